// Groups nodes by a text key.
//
// `TextPartition` takes (text, node) pairs one at a time and keeps one group per distinct text
// (texts equal when they have the same length and the same bytes). Groups are numbered in the order
// their text first arrived, and a group's members keep the order in which they arrived. After
// `seal()`, the members of each group lie contiguous in one array, and only that layout is kept.
//
// Layout: a `kor::TextIndex` from each text to its group (8-byte slots over a keyed hash, see
// host/TextHashTable.h), starting at 16 slots and doubling when more than half full. Each group is
// one 32-byte record, aligned to its own half cache line: its size, its text's length and the text
// itself when it has 24 bytes or fewer, else the text's place in one byte arena that holds the
// longer texts. Each node costs 8 bytes (its id and its group number) until `seal()`, 4 after. The
// hash is keyed per process, so that values crafted to meet in the table cannot make grouping
// quadratic; the groups and their order never depend on the key.
// Nodes and groups are kept in blocks of 65536 that are never moved, so growing copies nothing.
// So grouping allocates nothing per node and once per block or doubling, and walking a group is a
// walk over consecutive memory.
//
// Speed: on large inputs neither the table nor the records fit in cache, and each text costs a miss
// on its slot and, once the slot names a group, one on that group's record, where the text to
// compare lies. `add` therefore files each pair `lag` calls late, in a pipeline: a new text is
// hashed and its slot asked for; halfway, its slot is read and the record of the group it names (a
// hint: `kor::TextIndex::peek`) asked for, and a longer text's arena bytes a quarter later; then
// the pair is filed, in arrival order, by the ordinary lookup. The hints change no result.
// `seal()` files the pairs still held back and then scatters the members group by group, asking
// for each destination a few nodes ahead.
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
  /// How many calls late `add` files a pair: the distance, in nodes, at which the memory a lookup
  /// touches is asked for. A power of two.
  static constexpr std::size_t lag = 16;

  explicit TextPartition(const kor::TextHashKey& key = kor::processTextHashKey()) : index(key) {}
  TextPartition(const TextPartition&) = delete;
  TextPartition& operator=(const TextPartition&) = delete;

  /// Appends n to the group of text, starting a new group for a text met for the first time. The
  /// text is copied; the caller's may change as soon as add returns.
  void add(std::string_view text, kor::node n) {
    if (added - filed == lag)
      fileOldest();
    Pending& p = pending[added % lag];
    p.text.assign(text.data(), text.size());
    p.hash = index.hash(text);
    p.n = n;
    index.prefetch(p.hash);
    ++added;
    fetchAhead();
  }

  /// Lays the members out group by group and releases everything else. Call once, after the
  /// last add.
  void seal() {
    while (filed < added)
      fileOldest();
    std::vector<std::uint32_t> next(groups.size());
    std::uint32_t offset = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      next[g] = offset;
      offset += groups[g].size;
    }
    members.resize(arrivals.size());
    // Each arrival goes to its group's next place: two misses, on the group's counter and on the
    // place, when there are many groups. The counter is asked for `scatterAhead` arrivals early,
    // the place half as early (from the counter as it stands then, almost always the right line).
    const std::size_t count = arrivals.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (i + scatterAhead < count)
        prefetchFor(&next[arrivals[i + scatterAhead].group]);
      if (i + scatterAhead / 2 < count)
        prefetchFor(&members[next[arrivals[i + scatterAhead / 2].group]]);
      const Arrival& a = arrivals[i];
      members[next[a.group]++] = a.n;
    }
    // next[g] now marks the end of group g; its start is the previous group's end.
    memberEnd.swap(next);
    // The edge pass needs only the layout: give the table and the texts back before it starts.
    arrivals.clear();
    index.release();
    groups.clear();
    longTexts = ByteArena();
    for (Pending& p : pending)
      std::string().swap(p.text);
  }

  // After seal(): the groups in the order their text first arrived, and the members of group g,
  // in arrival order, as [begin(g), end(g)). The texts themselves are gone by then.
  std::size_t numberOfGroups() const { return memberEnd.size(); }
  const kor::node* begin(std::size_t g) const {
    return members.data() + (g == 0 ? 0 : memberEnd[g - 1]);
  }
  const kor::node* end(std::size_t g) const { return members.data() + memberEnd[g]; }

  /// Before seal(): see kor::TextIndex::displacement. Pairs still held back are not counted.
  std::size_t displacement() const { return index.displacement(); }

private:
  static constexpr std::size_t inlineBytes = 24;
  static constexpr std::size_t scatterAhead = 16;

  struct alignas(32) Group {
    std::uint32_t size;
    std::uint32_t length;
    union {
      char bytes[inlineBytes]; // length <= inlineBytes
      std::size_t offset;      // in longTexts, for longer texts
    } text;
  };
  struct Arrival {
    kor::node n;
    std::uint32_t group;
  };
  struct Pending {
    std::string text; // keeps its capacity from one pair to the next: no allocation per node
    std::uint64_t hash = 0;
    kor::node n;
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

  // The hints are inlined always: GCC counts a prefetch as no effect, so a call made only of
  // prefetches may be dropped whole once it is not inlined.
  [[gnu::always_inline]] static void prefetchFor(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
  }

  /// The hints of the pipeline (see Speed above) for the pairs lag/2 and 3*lag/4 calls old.
  [[gnu::always_inline]] void fetchAhead() const {
    const std::size_t held = added - filed;
    if (held > lag / 2) {
      const std::uint32_t group = index.peek(pending[(added - 1 - lag / 2) % lag].hash);
      if (group != kor::TextIndex::none)
        prefetchFor(&groups[group]);
    }
    // Only once some text is long, so that a run of short texts reads no record before its turn.
    if (held > 3 * lag / 4 && longTexts.size > 0) {
      const std::uint32_t group = index.peek(pending[(added - 1 - 3 * lag / 4) % lag].hash);
      if (group != kor::TextIndex::none && groups[group].length > inlineBytes) {
        const char* first = longTexts.bytes.get() + groups[group].text.offset;
        prefetchFor(first);
        prefetchFor(first + groups[group].length - 1);
      }
    }
  }

  void fileOldest() {
    const Pending& p = pending[filed % lag];
    const std::uint32_t group = findOrAddGroup(p.text, p.hash);
    ++groups[group].size;
    arrivals.push_back({p.n, group});
    ++filed;
  }

  std::uint32_t findOrAddGroup(std::string_view text, std::uint64_t hash) {
    const std::uint32_t next = static_cast<std::uint32_t>(groups.size());
    const std::uint32_t group = index.findOrInsert(text, hash, next, KeyOf{this});
    if (group == next) {
      Group g{};
      g.length = static_cast<std::uint32_t>(text.size());
      if (text.size() <= inlineBytes) {
        if (!text.empty())
          std::memcpy(g.text.bytes, text.data(), text.size());
      } else {
        g.text.offset = longTexts.size;
        longTexts.append(text);
      }
      groups.push_back(g);
    }
    return group;
  }

  struct KeyOf {
    const TextPartition* partition;
    std::string_view operator()(std::uint32_t group) const {
      const Group& g = partition->groups[group];
      if (g.length <= inlineBytes)
        return std::string_view(g.text.bytes, g.length);
      return std::string_view(partition->longTexts.bytes.get() + g.text.offset, g.length);
    }
  };

  kor::TextIndex index;
  kor::SegmentedArray<Group> groups; // blocks: growing copies nothing
  ByteArena longTexts;
  kor::SegmentedArray<Arrival> arrivals;
  std::vector<kor::node> members;
  std::vector<std::uint32_t> memberEnd;

  // The pairs held back (see Speed above): those that arrived as numbers filed..added-1 lie at
  // their number modulo lag.
  Pending pending[lag];
  std::size_t added = 0;
  std::size_t filed = 0;
};

#endif
