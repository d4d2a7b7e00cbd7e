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
// Nodes and groups are kept in blocks of 65536 that are never moved, so growing copies nothing.
// So grouping allocates nothing per node and once per block or doubling, and walking a group is a
// walk over consecutive memory.
//
// Speed: on large inputs the table no longer fits in cache and each new text costs a miss on its
// slot. `add` therefore holds each pair back until the next one arrives: it hashes the new text and
// asks for its slot's memory, then files the pair before, whose slot was asked for one call
// earlier. `seal()` files the last one.
//
// Cost: `add` O(length of the text) expected; `seal` O(nodes + groups). Not copyable.
#ifndef KORVANE_PLUGIN_TEXTPARTITION_H
#define KORVANE_PLUGIN_TEXTPARTITION_H

#include "host/Elements.h"
#include "host/SegmentedArray.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TextPartition {
public:
  TextPartition() : slots(16) {}
  TextPartition(const TextPartition&) = delete;
  TextPartition& operator=(const TextPartition&) = delete;

  /// Appends n to the group of text, starting a new group for a text met for the first time.
  void add(std::string text, kor::node n) {
    std::uint64_t hash = hashOf(text);
    prefetch(&slots[hash & (slots.size() - 1)]);
    if (pending)
      file(pendingText, pendingHash, pendingNode);
    pendingText = std::move(text);
    pendingHash = hash;
    pendingNode = n;
    pending = true;
  }

  /// Lays the members out group by group and releases everything else. Call once, after the
  /// last add.
  void seal() {
    if (pending)
      file(pendingText, pendingHash, pendingNode);
    pending = false;
    std::vector<std::uint32_t> next(groups.size());
    std::uint32_t offset = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      next[g] = offset;
      offset += groups[g].size;
    }
    members.resize(arrivals.size());
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
      const Arrival& a = arrivals[i];
      members[next[a.group]++] = a.n;
    }
    // next[g] now marks the end of group g; its start is the previous group's end.
    memberEnd.swap(next);
    // The edge pass needs only the layout: give the table and the texts back before it starts.
    arrivals.clear();
    std::vector<Slot>().swap(slots);
    groups.clear();
    keyBytes = ByteArena();
    std::string().swap(pendingText);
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
  /// Bytes appended one text after another: appending copies the text, growing doubles.
  struct ByteArena {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
    void append(std::string_view text) {
      if (text.empty()) // memcpy must not see a null pointer, even for no bytes
        return;
      if (text.size() > capacity - size) {
        std::size_t bigger = std::max(2 * capacity, size + text.size() + 64);
        std::unique_ptr<char[]> moved(new char[bigger]);
        if (size > 0)
          std::memcpy(moved.get(), bytes.get(), size);
        bytes.swap(moved);
        capacity = bigger;
      }
      std::memcpy(bytes.get() + size, text.data(), text.size());
      size += text.size();
    }
  };

  /// A 64-bit hash of every byte of text, read eight at a time: each word is folded in with a
  /// multiply and a shift, the length is folded in first, and the end is mixed once more.
  static std::uint64_t hashOf(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (; n >= 8; p += 8, n -= 8)
      h = mix(h ^ load8(p));
    if (n >= 4) // the last 1 to 7 bytes, as two words that may overlap
      h = mix(h ^ (std::uint64_t(load4(p)) << 32 | load4(p + n - 4)));
    else if (n > 0)
      h = mix(h ^ (std::uint64_t(std::uint8_t(p[0])) << 16 |
                   std::uint64_t(std::uint8_t(p[n / 2])) << 8 | std::uint8_t(p[n - 1])));
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
  }
  static std::uint64_t mix(std::uint64_t h) {
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
  }
  static std::uint64_t load8(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }
  static std::uint32_t load4(const char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }
  static void prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
  }

  void file(const std::string& text, std::uint64_t hash, kor::node n) {
    std::uint32_t group = findOrAddGroup(text, static_cast<std::uint32_t>(hash));
    ++groups[group].size;
    arrivals.push_back({n, group});
  }

  std::uint32_t findOrAddGroup(std::string_view text, std::uint32_t tag) {
    std::size_t mask = slots.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.group == 0) {
        std::uint32_t group = static_cast<std::uint32_t>(groups.size());
        groups.push_back({keyBytes.size, static_cast<std::uint32_t>(text.size()), 0});
        keyBytes.append(text);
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
           (text.empty() ||
            std::memcmp(keyBytes.bytes.get() + g.keyOffset, text.data(), text.size()) == 0);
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
  kor::SegmentedArray<Group> groups; // blocks: growing copies nothing
  ByteArena keyBytes;
  kor::SegmentedArray<Arrival> arrivals;
  std::vector<kor::node> members;
  std::vector<std::uint32_t> memberEnd;

  // The pair held back for one call (see Speed above).
  std::string pendingText;
  std::uint64_t pendingHash = 0;
  kor::node pendingNode;
  bool pending = false;
};

#endif
