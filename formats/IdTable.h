// The readers' table of node ids (internal to formats/): which node a text id names.
//
// `IdTable` finds ids among texts the reader keeps anyway, the document's `nodeIds` (index = node
// id): the table itself holds no text, only `kor::TextIndex`es (8-byte slots, keyed hash, see
// host/TextHashTable.h) over them. So a node costs 16 bytes or less in the table and no allocation
// of its own, where a node-based hash map costs a heap node per id, and ids crafted to meet in the
// table cannot make reading quadratic.
//
// Ids are filed one at a time (`insert`) or all at once from their hashes (`insertAll`), which a
// reader computes while it parses, possibly on several threads. `insertAll` sizes the table once,
// asks for each slot's memory a few ids ahead of its use, and on several threads splits the table
// into shards by the low bits of the hash (the slot within a shard comes from the high bits), each
// shard filled by one thread in id order: the duplicate it answers is the first in id order, as
// one thread filing one id after the other would find it. The shards keep the keyed hash, so no
// input can crowd one of them either.
//
// The table refers to the vector it was built over, which must outlive it; `insert(id)` reads
// texts[id], so the text goes into the vector first. Texts already inserted must not change (the
// vector may grow: texts are found by index).
//
// Cost: `insert` and `find` O(length of the text) expected; `insertAll` O(ids / threads) expected
// plus one pass over the hashes per thread. `find` may run on several threads at once while
// nothing is filed. Not copyable.
#ifndef KORVANE_FORMATS_IDTABLE_H
#define KORVANE_FORMATS_IDTABLE_H

#include "formats/Threads.h"
#include "host/TextHashTable.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {
namespace detail {

class IdTable {
public:
  static constexpr unsigned int none = kor::TextIndex::none;

  explicit IdTable(const std::vector<std::string>& texts,
                   const kor::TextHashKey& key = kor::processTextHashKey())
      : texts(texts), key(key) {
    shards.push_back(std::make_unique<kor::TextIndex>(key, 1024));
  }
  IdTable(const IdTable&) = delete;
  IdTable& operator=(const IdTable&) = delete;

  /// The hash `insertAll` takes for a text.
  std::uint64_t hash(std::string_view text) const { return shards[0]->hash(text); }

  /// Files id under the text texts[id]; false, and nothing filed, when an id filed before has the
  /// same text.
  bool insert(unsigned int id) {
    const std::string& text = texts[id];
    const std::uint64_t h = hash(text);
    return shardOf(h).findOrInsert(text, h, id, textOf()) == id;
  }

  /// Files ids 0 to hashes.size() - 1 (hashes[i] = hash(texts[i])) into a table where nothing is
  /// filed yet, on up to `threads` threads. Answers the first id whose text an earlier id has, or
  /// `none`; after a duplicate the table may hold any part of the ids and may only be destroyed.
  unsigned int insertAll(const std::vector<std::uint64_t>& hashes, unsigned int threads);

  /// The id whose text is text, or `none`.
  unsigned int find(std::string_view text) const {
    const std::uint64_t h = hash(text);
    return shardOf(h).find(text, h, textOf());
  }

  /// Gives the table's memory back; the table may then only be destroyed.
  void clear() {
    for (auto& shard : shards)
      shard->release();
  }

  /// See kor::TextIndex::displacement (summed over the shards).
  std::size_t displacement() const {
    std::size_t total = 0;
    for (const auto& shard : shards)
      total += shard->displacement();
    return total;
  }

private:
  struct TextOf {
    const std::vector<std::string>* texts;
    std::string_view operator()(std::uint32_t id) const { return (*texts)[id]; }
  };
  TextOf textOf() const { return TextOf{&texts}; }

  kor::TextIndex& shardOf(std::uint64_t h) const {
    return *shards[static_cast<std::size_t>(h) & (shards.size() - 1)];
  }

  // Files the ids whose shard `owns` approves, in id order; the first duplicate, or none.
  template <class Owns>
  unsigned int fileInOrder(const std::vector<std::uint64_t>& hashes, const Owns& owns) {
    constexpr std::size_t ahead = 16;
    const std::size_t n = hashes.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + ahead < n && owns(hashes[i + ahead])) {
        shardOf(hashes[i + ahead]).prefetch(hashes[i + ahead]);
        // The id's string too: on several threads each files a few ids of every cache line of
        // strings, which is then seldom there when the id is filed.
        __builtin_prefetch(&texts[i + ahead]);
      }
      const std::uint64_t h = hashes[i];
      if (!owns(h))
        continue;
      const auto id = static_cast<std::uint32_t>(i);
      if (shardOf(h).findOrInsert(texts[id], h, id, textOf()) != id)
        return id;
    }
    return none;
  }

  static std::size_t slotsFor(std::size_t texts) {
    std::size_t slots = 16;
    while (slots < 2 * texts)
      slots *= 2;
    return slots;
  }

  const std::vector<std::string>& texts;
  kor::TextHashKey key;
  std::vector<std::unique_ptr<kor::TextIndex>> shards; // a power of two of them
};

inline unsigned int IdTable::insertAll(const std::vector<std::uint64_t>& hashes,
                                       unsigned int threads) {
  const std::size_t n = hashes.size();
  // Below this, threads cost more than they save.
  constexpr std::size_t fewIds = std::size_t(1) << 16;
  const std::size_t workers = threads > 1 && n >= fewIds ? threads : 1;
  std::size_t count = 1;
  while (count < 4 * workers && workers > 1)
    count *= 2;
  shards.clear();
  shards.resize(count);
  const std::size_t slots = slotsFor(n / count + 1);
  if (workers == 1) {
    shards[0] = std::make_unique<kor::TextIndex>(key, slotsFor(n));
    return fileInOrder(hashes, [](std::uint64_t) { return true; });
  }

  // Each thread makes its own shards: their first touch is spread over the threads too.
  std::vector<std::size_t> owner(count);
  for (std::size_t s = 0; s < count; ++s)
    owner[s] = s % workers;
  std::vector<unsigned int> first(workers, none);
  onThreads(workers, [&](std::size_t t) {
    for (std::size_t s = t; s < count; s += workers)
      shards[s] = std::make_unique<kor::TextIndex>(key, slots);
    first[t] = fileInOrder(hashes, [&](std::uint64_t h) {
      return owner[static_cast<std::size_t>(h) & (count - 1)] == t;
    });
  });
  unsigned int found = none;
  for (unsigned int id : first)
    if (id < found)
      found = id;
  return found;
}

} // namespace detail
} // namespace korvane

#endif
