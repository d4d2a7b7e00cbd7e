// The readers' table of node ids (internal to formats/): which node a text id names.
//
// `IdTable` finds ids among texts the reader keeps anyway, the document's `nodeIds` (index = node
// id): the table itself holds no text, only a `kor::TextIndex` (8-byte slots, keyed hash, see
// host/TextHashTable.h) over them. So a node costs 16 bytes or less in the table and no allocation
// of its own, where a node-based hash map costs a heap node per id, and ids crafted to meet in the
// table cannot make reading quadratic.
//
// The table refers to the vector it was built over, which must outlive it; `insert(id)` reads
// texts[id], so the text goes into the vector first. Texts already inserted must not change (the
// vector may grow: texts are found by index).
//
// Cost: `insert` and `find` O(length of the text) expected. Not copyable.
#ifndef KORVANE_FORMATS_IDTABLE_H
#define KORVANE_FORMATS_IDTABLE_H

#include "host/TextHashTable.h"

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
      : texts(texts), index(key, 1024) {}
  IdTable(const IdTable&) = delete;
  IdTable& operator=(const IdTable&) = delete;

  /// Files id under the text texts[id]; false, and nothing filed, when an id filed before has the
  /// same text.
  bool insert(unsigned int id) {
    const std::string& text = texts[id];
    return index.findOrInsert(text, index.hash(text), id, textOf()) == id;
  }

  /// The id whose text is text, or `none`.
  unsigned int find(std::string_view text) const {
    return index.find(text, index.hash(text), textOf());
  }

  /// Gives the table's memory back; the table may then only be destroyed.
  void clear() { index.release(); }

  /// See kor::TextIndex::displacement.
  std::size_t displacement() const { return index.displacement(); }

private:
  struct TextOf {
    const std::vector<std::string>* texts;
    std::string_view operator()(std::uint32_t id) const { return (*texts)[id]; }
  };
  TextOf textOf() const { return TextOf{&texts}; }

  const std::vector<std::string>& texts;
  kor::TextIndex index;
};

} // namespace detail
} // namespace korvane

#endif
