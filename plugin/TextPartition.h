// Groups nodes by a text key.
//
// `TextPartition` takes (text, node) pairs one at a time and keeps one group per distinct text
// (texts equal when they have the same length and the same bytes). Groups are numbered in the order
// their text first arrived, and a group's members keep the order in which they arrived. After
// `seal()`, the members of each group lie contiguous in one array, and only that layout is kept.
//
// Layout: an open-addressing table of 8-byte slots (hash tag, group number) that starts at 16 slots
// and doubles when it is more than half full; the texts themselves are copied once, into one byte
// arena; each node costs 8 bytes (its id and its group number), each group 16 bytes plus its text.
// So grouping allocates nothing per node and a handful of times per doubling, and walking a group
// is a walk over consecutive memory.
//
// Cost: `add` O(length of the text) expected; `seal` O(nodes + groups). Not copyable.
#ifndef KORVANE_PLUGIN_TEXTPARTITION_H
#define KORVANE_PLUGIN_TEXTPARTITION_H

#include "host/Elements.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TextPartition {
public:
  TextPartition() : slots(16) {}
  TextPartition(const TextPartition&) = delete;
  TextPartition& operator=(const TextPartition&) = delete;

  /// Appends n to the group of text, starting a new group for a text met for the first time.
  void add(std::string_view text, kor::node n) {
    std::uint32_t group = findOrAddGroup(text);
    ++groups[group].size;
    arrivals.push_back({n, group});
  }

  /// Lays the members out group by group and releases everything else. Call once, after the
  /// last add.
  void seal() {
    std::vector<std::uint32_t> next(groups.size());
    std::uint32_t offset = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      next[g] = offset;
      offset += groups[g].size;
    }
    members.resize(arrivals.size());
    for (const Arrival& a : arrivals)
      members[next[a.group]++] = a.n;
    // next[g] now marks the end of group g; its start is the previous group's end.
    memberEnd.swap(next);
    // The edge pass needs only the layout: give the table and the texts back before it starts.
    std::vector<Arrival>().swap(arrivals);
    std::vector<Slot>().swap(slots);
    std::vector<Group>().swap(groups);
    std::string().swap(keyBytes);
  }

  // After seal(): the groups in the order their text first arrived, and the members of group g,
  // in arrival order, as [begin(g), end(g)). The texts themselves are gone by then.
  std::size_t numberOfGroups() const { return memberEnd.size(); }
  const kor::node* begin(std::size_t g) const {
    return members.data() + (g == 0 ? 0 : memberEnd[g - 1]);
  }
  const kor::node* end(std::size_t g) const { return members.data() + memberEnd[g]; }

private:
  struct Slot {
    std::uint32_t tag;   // low bits of the text's hash
    std::uint32_t group; // group number + 1; 0 marks a free slot
  };
  struct Group {
    std::size_t keyOffset;
    std::uint32_t keyLength;
    std::uint32_t size;
  };
  struct Arrival {
    kor::node n;
    std::uint32_t group;
  };

  std::uint32_t findOrAddGroup(std::string_view text) {
    std::uint32_t tag = static_cast<std::uint32_t>(std::hash<std::string_view>()(text));
    std::size_t mask = slots.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.group == 0) {
        std::uint32_t group = static_cast<std::uint32_t>(groups.size());
        groups.push_back({keyBytes.size(), static_cast<std::uint32_t>(text.size()), 0});
        keyBytes.append(text.data(), text.size());
        slot = {tag, group + 1};
        if (2 * groups.size() > slots.size())
          grow();
        return group;
      }
      if (slot.tag == tag && sameText(slot.group - 1, text))
        return slot.group - 1;
    }
  }

  bool sameText(std::uint32_t group, std::string_view text) const {
    const Group& g = groups[group];
    return g.keyLength == text.size() &&
           std::memcmp(keyBytes.data() + g.keyOffset, text.data(), text.size()) == 0;
  }

  void grow() {
    std::vector<Slot> bigger(slots.size() * 2);
    std::size_t mask = bigger.size() - 1;
    for (const Slot& slot : slots) {
      if (slot.group == 0)
        continue;
      std::size_t i = slot.tag & mask;
      while (bigger[i].group != 0)
        i = (i + 1) & mask;
      bigger[i] = slot;
    }
    slots.swap(bigger);
  }

  std::vector<Slot> slots;
  std::vector<Group> groups;
  std::string keyBytes;
  std::vector<Arrival> arrivals;
  std::vector<kor::node> members;
  std::vector<std::uint32_t> memberEnd;
};

#endif
