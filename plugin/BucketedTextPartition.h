// Groups nodes by a text key, for inputs too large for one table to stay in cache.
//
// `BucketedTextPartition` does what `TextPartition` (plugin/TextPartition.h) does, with the same
// interface and the same results: one group per distinct text (texts equal when they have the same
// length and the same bytes), groups numbered in the order their text first arrived, a group's
// members in the order they arrived, and after `seal()` the members of each group contiguous in one
// array. It costs more per node while `TextPartition`'s table fits the cache, and less once it does
// not (from about two million nodes in groups of four on a 32 MiB cache); the caller chooses.
//
// Layout: `add` hashes the text (a keyed hash, see host/TextHashTable.h) and appends one record to
// one of `buckets` buckets, chosen by bits of the hash that the tables below do not read: the hash,
// the node, its arrival number, the text's length and the text itself (20 bytes and the text,
// rounded up to 4). A bucket's records lie in blocks that start small and double up to a cap, never
// moved. `seal()` then groups one bucket at a time with a `kor::TextIndex` of its own (16 slots at
// first, doubling when more than half full), numbers the groups of all buckets by the arrival of
// their first member (a bit per arrival marks the firsts; a group's number is the count of marks
// before its own), and writes the members group by group. The hash is keyed per process, so that
// values crafted to meet in a table cannot make grouping quadratic; the groups and their order
// never depend on the key.
//
// Speed: one table of every text outgrows the cache on large inputs, and then each text costs two
// misses (its slot, then its group's text). Here `add` only appends, to one of a few hundred
// places that stay in cache, and each bucket's table holds about one bucket's share of the texts,
// so for inputs up to a few million nodes the lookups `seal()` makes hit the processor's own cache.
// The one scattered step left is writing each member to its group's place; `seal()` asks for that
// place `lag` records ahead.
//
// Memory: about 24 bytes and the text per node until `seal()`, 4 after (plus 4 per group); the
// records are given back before `seal()` returns.
//
// Cost: `add` O(length of the text); `seal` O(nodes + total length) expected, whatever the input.
// Not copyable. Pairs added after `seal()` are never grouped; a second `seal()` leaves no groups.
#ifndef KORVANE_PLUGIN_BUCKETEDTEXTPARTITION_H
#define KORVANE_PLUGIN_BUCKETEDTEXTPARTITION_H

#include "host/Elements.h"
#include "host/TextHashTable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class BucketedTextPartition {
public:
  /// How many records ahead `seal()` asks for the place a member will be written to.
  static constexpr std::size_t lag = 16;
  /// The number of buckets, and the bucket of a text whose hash is hash.
  static constexpr std::size_t buckets = 256;
  static std::size_t bucketOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash) >> 24; }

  explicit BucketedTextPartition(const kor::TextHashKey& key = kor::processTextHashKey())
      : key(key), hasher(key) {}
  BucketedTextPartition(const BucketedTextPartition&) = delete;
  BucketedTextPartition& operator=(const BucketedTextPartition&) = delete;

  /// Appends n to the group of text, starting a new group for a text met for the first time. The
  /// text is copied; the caller's may change as soon as add returns.
  void add(std::string_view text, kor::node n) {
    const std::uint64_t hash = hasher(text);
    char* record = bins[bucketOf(hash)].append(recordSize(text.size()));
    const std::uint32_t length = static_cast<std::uint32_t>(text.size());
    const std::uint32_t arrival = static_cast<std::uint32_t>(added);
    std::memcpy(record + hashAt, &hash, sizeof hash);
    std::memcpy(record + nodeAt, &n.id, sizeof n.id);
    std::memcpy(record + arrivalAt, &arrival, sizeof arrival);
    std::memcpy(record + lengthAt, &length, sizeof length);
    copyText(record + textAt, text);
    ++added;
  }

  /// Lays the members out group by group and releases everything else. Call once, after the
  /// last add.
  void seal() {
    // Each bucket's groups, in the order their first member arrived: that arrival, and the size.
    std::vector<std::vector<std::uint32_t>> firsts(buckets), sizes(buckets);
    std::vector<Local> locals;
    std::size_t groups = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
      if (bins[b].count == 0)
        continue;
      std::vector<std::uint32_t>& first = firsts[b];
      std::vector<std::uint32_t>& size = sizes[b];
      groupBucket(bins[b], locals, [&first, &size](char* record, std::uint32_t group, bool isNew) {
        if (isNew) {
          first.push_back(field(record, arrivalAt));
          size.push_back(1);
        } else {
          ++size[group];
        }
        // The hash is not needed any more: the record keeps its group in its place.
        std::memcpy(record + hashAt, &group, sizeof group);
      });
      groups += locals.size();
    }

    // A group's number is how many groups began before it: mark each first arrival, then count.
    const std::size_t words = (added + 63) / 64;
    std::vector<std::uint64_t> marks(words);
    for (const auto& list : firsts)
      for (std::uint32_t a : list)
        marks[a >> 6] |= std::uint64_t(1) << (a & 63);
    std::vector<std::uint32_t> before(words);
    std::uint32_t running = 0;
    for (std::size_t w = 0; w < words; ++w) {
      before[w] = running;
      running += static_cast<std::uint32_t>(__builtin_popcountll(marks[w]));
    }
    auto numberOf = [&](std::uint32_t a) {
      const std::uint64_t lower = marks[a >> 6] & ((std::uint64_t(1) << (a & 63)) - 1);
      return before[a >> 6] + static_cast<std::uint32_t>(__builtin_popcountll(lower));
    };

    // memberEnd holds each group's size, then (summed) its end; a bucket's sizes become the next
    // free place of each of its groups.
    // With many groups, each of a bucket's groups is a scattered place in ends: asked for lag
    // groups ahead.
    std::vector<std::uint32_t> ends(groups);
    for (std::vector<std::uint32_t>& numbers : firsts)
      for (std::uint32_t& a : numbers)
        a = numberOf(a);
    std::vector<std::uint64_t>().swap(marks);
    std::vector<std::uint32_t>().swap(before);
    for (std::size_t b = 0; b < buckets; ++b) {
      const std::uint32_t* number = firsts[b].data();
      for (std::size_t l = 0, count = firsts[b].size(); l < count; ++l) {
        if (l + lag < count)
          prefetchFor(&ends[number[l + lag]]);
        ends[number[l]] = sizes[b][l];
      }
    }
    std::uint32_t offset = 0;
    for (std::uint32_t& e : ends)
      e = offset += e;
    for (std::size_t b = 0; b < buckets; ++b) {
      const std::uint32_t* number = firsts[b].data();
      for (std::size_t l = 0, count = firsts[b].size(); l < count; ++l) {
        if (l + lag < count)
          prefetchFor(&ends[number[l + lag]]);
        sizes[b][l] = ends[number[l]] - sizes[b][l];
      }
    }

    members.resize(added);
    for (std::size_t b = 0; b < buckets; ++b) {
      if (bins[b].count == 0)
        continue;
      std::uint32_t* next = sizes[b].data();
      // Each record goes to its group's next place, a miss when there are many groups: the lead
      // walks lag records ahead and asks for the place its record will go to.
      Bin::Cursor lead(bins[b]);
      for (std::size_t i = 0; i < lag && !lead.done(); ++i)
        lead.advance();
      for (Bin::Cursor at(bins[b]); !at.done(); at.advance()) {
        if (!lead.done()) {
          prefetchFor(&members[next[field(lead.record(), hashAt)]]);
          lead.advance();
        }
        members[next[field(at.record(), hashAt)]++] = kor::node(field(at.record(), nodeAt));
      }
      bins[b] = Bin();
    }
    memberEnd.swap(ends);
  }

  // After seal(): the groups in the order their text first arrived, and the members of group g,
  // in arrival order, as [begin(g), end(g)). The texts themselves are gone by then.
  std::size_t numberOfGroups() const { return memberEnd.size(); }
  const kor::node* begin(std::size_t g) const {
    return members.data() + (g == 0 ? 0 : memberEnd[g - 1]);
  }
  const kor::node* end(std::size_t g) const { return members.data() + memberEnd[g]; }

  /// Before seal(): the sum over the buckets of their tables' displacement (see
  /// kor::TextIndex::displacement), the tables being built for the count. O(nodes).
  std::size_t displacement() const {
    std::size_t total = 0;
    std::vector<Local> locals;
    for (const Bin& bin : bins)
      if (bin.count != 0)
        total += groupBucket(bin, locals, [](const char*, std::uint32_t, bool) {});
    return total;
  }

private:
  // A record: the hash (after grouping, the group within its bucket), the node, the arrival
  // number, the text's length, the text. Fields are copied in and out, so none needs alignment.
  static constexpr std::size_t hashAt = 0, nodeAt = 8, arrivalAt = 12, lengthAt = 16, textAt = 20;
  static std::size_t recordSize(std::size_t length) {
    return (textAt + length + 3) & ~std::size_t(3);
  }
  /// Copies text to to, short texts (the usual values) in overlapping words without a call.
  static void copyText(char* to, std::string_view text) {
    const char* from = text.data();
    const std::size_t n = text.size();
    if (n >= 8 && n <= 32) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      if (n > 16) {
        std::uint64_t second, third;
        std::memcpy(&second, from + 8, 8);
        std::memcpy(&third, from + n - 16, 8);
        std::memcpy(to + 8, &second, 8);
        std::memcpy(to + n - 16, &third, 8);
      }
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n != 0) { // memcpy must not see a null pointer, even for no bytes
      std::memcpy(to, from, n);
    }
  }
  static std::uint32_t field(const char* record, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, record + at, sizeof value);
    return value;
  }

  /// One bucket's records, in blocks that are never moved: the first small, each next one twice
  /// the size of the one before up to maxBlock (one larger record gets a block of its own size).
  struct Bin {
    static constexpr std::size_t firstBlock = 512, maxBlock = std::size_t(1) << 17;
    struct Block {
      std::unique_ptr<char[]> bytes;
      std::size_t used;
    };
    std::vector<Block> blocks;
    std::size_t room = 0; // in the last block
    std::size_t count = 0;

    char* append(std::size_t size) {
      if (size > room) {
        const std::size_t last = blocks.empty() ? firstBlock / 2 : capacityOf(blocks.size() - 1);
        const std::size_t capacity = std::max(std::min(2 * last, maxBlock), size);
        blocks.push_back({std::unique_ptr<char[]>(new char[capacity]), 0});
        room = capacity;
      }
      Block& block = blocks.back();
      char* record = block.bytes.get() + block.used;
      block.used += size;
      room -= size;
      ++count;
      return record;
    }
    std::size_t capacityOf(std::size_t b) const {
      return b + 1 == blocks.size() ? blocks[b].used + room : blocks[b].used;
    }

    /// Walks the records in the order they were appended.
    class Cursor {
    public:
      explicit Cursor(const Bin& bin) : bin(&bin) {}
      bool done() const { return block == bin->blocks.size(); }
      char* record() const { return bin->blocks[block].bytes.get() + at; }
      void advance() {
        at += recordSize(field(record(), lengthAt));
        if (at == bin->blocks[block].used) {
          ++block;
          at = 0;
        }
      }

    private:
      const Bin* bin;
      std::size_t block = 0, at = 0;
    };
  };

  /// A group of the bucket being grouped: where its text lies (in its first record).
  struct Local {
    const char* text;
    std::uint32_t length;
  };

  /// Groups bin's records in a table of its own, calling filed(record, group, first) for each in
  /// order (first: the record starts its group), with locals left holding the bucket's groups.
  /// Answers the table's displacement.
  template <class Filed>
  std::size_t groupBucket(const Bin& bin, std::vector<Local>& locals, const Filed& filed) const {
    locals.clear();
    kor::TextIndex index(key);
    auto textOf = [&locals](std::uint32_t group) {
      return std::string_view(locals[group].text, locals[group].length);
    };
    for (Bin::Cursor at(bin); !at.done(); at.advance()) {
      char* record = at.record();
      std::uint64_t hash;
      std::memcpy(&hash, record + hashAt, sizeof hash);
      const std::string_view text(record + textAt, field(record, lengthAt));
      const std::uint32_t next = static_cast<std::uint32_t>(locals.size());
      const std::uint32_t group = index.findOrInsert(text, hash, next, textOf);
      if (group == next)
        locals.push_back({text.data(), static_cast<std::uint32_t>(text.size())});
      filed(record, group, group == next);
    }
    return index.displacement();
  }

  // The hint is inlined always: GCC counts a prefetch as no effect, so a call made only of
  // prefetches may be dropped whole once it is not inlined.
  [[gnu::always_inline]] static void prefetchFor(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address, 1);
#else
    (void)address;
#endif
  }

  kor::TextHashKey key;
  kor::TextHasher hasher;
  Bin bins[buckets];
  std::size_t added = 0;
  std::vector<kor::node> members;
  std::vector<std::uint32_t> memberEnd;
};

#endif
