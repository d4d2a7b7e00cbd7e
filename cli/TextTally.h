// Counts how often each distinct text occurs.
//
// `TextTally` takes texts one at a time and keeps one count per distinct text; texts are equal
// when they have the same length and the same bytes. It is the edge guard's grouping table: it
// must count exactly what the plug-in groups, so a hash match is always confirmed byte for byte.
//
// Layout: a `kor::TextIndex` (8-byte slots over a keyed hash, see host/TextHashTable.h) from each
// text to its entry; one 16-byte entry per distinct text (where its copy starts, its length, its
// count); the texts themselves copied once, end to end, into one byte arena. So counting allocates
// nothing per text, only a handful of times per doubling, and texts crafted to meet in the table
// cannot make the count quadratic.
//
// Cost: `add` O(length of the text) expected, `hash` the same, `prefetch` O(1); memory about 32
// bytes plus the length of each distinct text. Holds no reference to the texts it is given. Not
// copyable.
#ifndef KORVANE_CLI_TEXTTALLY_H
#define KORVANE_CLI_TEXTTALLY_H

#include "host/TextHashTable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::cli {

class TextTally {
public:
  explicit TextTally(const kor::TextHashKey& key = kor::processTextHashKey()) : index(key, 1024) {}
  TextTally(const TextTally&) = delete;
  TextTally& operator=(const TextTally&) = delete;

  /// Counts one more occurrence of text; answers how many occurrences came before this one.
  std::uint32_t add(std::string_view text) { return add(text, index.hash(text)); }

  /// As add(text), for the text's hash(text) computed before.
  std::uint32_t add(std::string_view text, std::uint64_t hash) {
    const std::uint32_t next = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t entry = index.findOrInsert(text, hash, next, textOf());
    if (entry != next)
      return entries[entry].count++;
    entries.push_back({arena.size(), static_cast<std::uint32_t>(text.size()), 1});
    arena.append(text);
    return 0;
  }

  /// The hash a text is counted under (the same for every tally of one key). A caller that knows
  /// its next texts hashes them and calls prefetch a few texts ahead of adding each, so that the
  /// table's memory is on its way when the text is counted.
  std::uint64_t hash(std::string_view text) const { return index.hash(text); }
  void prefetch(std::uint64_t hash) const { index.prefetch(hash); }

  /// The number of distinct texts added.
  std::size_t distinct() const { return entries.size(); }

  /// Calls visit(count) once per distinct text, in the order the texts first came.
  template <class Visit> void forEachCount(Visit visit) const {
    for (const Entry& entry : entries)
      visit(entry.count);
  }

  /// See kor::TextIndex::displacement.
  std::size_t displacement() const { return index.displacement(); }

private:
  struct Entry {
    std::size_t offset; // of its copy in arena
    std::uint32_t length;
    std::uint32_t count;
  };
  struct TextOf {
    const TextTally* tally;
    std::string_view operator()(std::uint32_t entry) const {
      const Entry& e = tally->entries[entry];
      return std::string_view(tally->arena).substr(e.offset, e.length);
    }
  };
  TextOf textOf() const { return TextOf{this}; }

  kor::TextIndex index;
  std::vector<Entry> entries;
  std::string arena;
};

} // namespace korvane::cli

#endif
