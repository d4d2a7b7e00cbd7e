// Groups nodes by a text key.
//
// `TextPartition` takes (text, node) pairs one at a time and keeps one group per distinct text
// (texts equal when they have the same length and the same bytes). Groups are numbered in the order
// their text first arrived, and a group's members keep the order in which they arrived. After
// `seal()`, the members of each group lie contiguous in one array, and only that layout is kept.
//
// Layout: a `kor::TextIndex` from each text to its group (8-byte slots over a keyed hash, see
// host/TextHashTable.h), starting at 16 slots and doubling when more than half full; the texts
// themselves are copied once, into one byte arena; each node costs 8 bytes (its id and its group
// number), each group 16 bytes plus its text. The hash is keyed per process, so that values
// crafted to meet in the table cannot make grouping quadratic; the groups and their order never
// depend on the key.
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
#include "host/TextHashTable.h"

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
  explicit TextPartition(const kor::TextHashKey& key = kor::processTextHashKey()) : index(key) {}
  TextPartition(const TextPartition&) = delete;
  TextPartition& operator=(const TextPartition&) = delete;

  /// Appends n to the group of text, starting a new group for a text met for the first time.
  void add(std::string text, kor::node n) {
    const std::uint64_t hash = index.hash(text);
    index.prefetch(hash);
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
    index.release();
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

  /// Before seal(): see kor::TextIndex::displacement.
  std::size_t displacement() const { return index.displacement(); }

private:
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

  void file(const std::string& text, std::uint64_t hash, kor::node n) {
    const std::uint32_t group = findOrAddGroup(text, hash);
    ++groups[group].size;
    arrivals.push_back({n, group});
  }

  std::uint32_t findOrAddGroup(std::string_view text, std::uint64_t hash) {
    const std::uint32_t next = static_cast<std::uint32_t>(groups.size());
    const std::uint32_t group = index.findOrInsert(text, hash, next, KeyOf{this});
    if (group == next) {
      groups.push_back({keyBytes.size, static_cast<std::uint32_t>(text.size()), 0});
      keyBytes.append(text);
    }
    return group;
  }

  struct KeyOf {
    const TextPartition* partition;
    std::string_view operator()(std::uint32_t group) const {
      const Group& g = partition->groups[group];
      return std::string_view(partition->keyBytes.bytes.get() + g.keyOffset, g.keyLength);
    }
  };

  kor::TextIndex index;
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
