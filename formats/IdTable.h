// The readers' table of node ids (internal to formats/): which node a text id names.
//
// `IdTable` finds ids among texts the reader keeps anyway, the document's `nodeIds` (index = node
// id): the table itself holds no text, only an open-addressing array of 8-byte slots (the high half
// of the text's 64-bit hash, and the node id + 1) that doubles when it is more than half full. A
// hash match is confirmed against the text byte for byte. So a node costs 16 bytes or less in the
// table and no allocation of its own, where a node-based hash map costs a heap node per id.
//
// The table refers to the vector it was built over, which must outlive it; `insert(id)` reads
// texts[id], so the text goes into the vector first. Texts already inserted must not change.
//
// Cost: `insert` and `find` O(length of the text) expected. Not copyable.
#ifndef KORVANE_FORMATS_IDTABLE_H
#define KORVANE_FORMATS_IDTABLE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {
namespace detail {

/// A 64-bit hash of every byte of text, read eight at a time; the length goes in first, so that
/// texts that differ only by trailing zero bytes differ.
inline std::uint64_t hashText(std::string_view text) {
  auto mix = [](std::uint64_t h) {
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
  };
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t h = 0x243F6A8885A308D3ull ^ (n * 0x9E3779B97F4A7C15ull);
  std::uint64_t word;
  for (; n >= 8; p += 8, n -= 8) {
    std::memcpy(&word, p, 8);
    h = mix(h ^ word);
  }
  if (n > 0) {
    word = 0;
    std::memcpy(&word, p, n);
    h = mix(h ^ word);
  }
  return mix(h ^ (h >> 29));
}

class IdTable {
public:
  static constexpr unsigned int none = ~0u;

  explicit IdTable(const std::vector<std::string>& texts) : texts(texts), slots(1024) {}
  IdTable(const IdTable&) = delete;
  IdTable& operator=(const IdTable&) = delete;

  /// Files id under the text texts[id]; false, and nothing filed, when an id filed before has the
  /// same text.
  bool insert(unsigned int id) {
    const std::string& text = texts[id];
    const std::uint64_t hash = hashText(text);
    std::size_t i = locate(text, hash);
    if (slots[i].id != 0)
      return false;
    slots[i] = {static_cast<std::uint32_t>(hash >> 32), id + 1};
    if (2 * ++filed > slots.size())
      grow();
    return true;
  }

  /// The id whose text is text, or `none`.
  unsigned int find(std::string_view text) const {
    const Slot& slot = slots[locate(text, hashText(text))];
    return slot.id == 0 ? none : slot.id - 1;
  }

  /// Gives the table's memory back; the table may then only be destroyed.
  void clear() { std::vector<Slot>().swap(slots); }

private:
  struct Slot {
    std::uint32_t tag; // the high half of the text's hash
    std::uint32_t id;  // node id + 1; 0 marks a free slot
  };

  // The slot holding text, or the free slot where it would go.
  std::size_t locate(std::string_view text, std::uint64_t hash) const {
    const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots[i];
      if (slot.id == 0 || (slot.tag == tag && texts[slot.id - 1] == text))
        return i;
    }
  }

  void grow() {
    std::vector<Slot> bigger(2 * slots.size());
    const std::size_t mask = bigger.size() - 1;
    for (const Slot& slot : slots) {
      if (slot.id == 0)
        continue;
      std::size_t i = hashText(texts[slot.id - 1]) & mask;
      while (bigger[i].id != 0)
        i = (i + 1) & mask;
      bigger[i] = slot;
    }
    slots.swap(bigger);
  }

  const std::vector<std::string>& texts;
  std::vector<Slot> slots;
  std::size_t filed = 0;
};

} // namespace detail
} // namespace korvane

#endif
