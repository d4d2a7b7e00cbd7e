// A keyed hash of texts, and the open-addressing index from texts to numbers built on it.
//
// Every table of this system that files texts from an input (node ids, the values a run groups
// by) goes through `TextIndex`. Its hash is keyed: `processTextHashKey()` is drawn once per process
// from the system's random source, so that an input cannot be built to make its texts meet in the
// table (with a fixed, public hash, 200,000 crafted ids made reading quadratic). A test passes a
// key of its own to make the table's layout reproducible. What a caller sees never depends on the
// key: the index answers numbers, never an order of its own.
//
// `TextHasher` is a multiply-and-fold hash in the style of wyhash: the text is read 16 bytes at a
// time, each half xored with key material, the two halves multiplied to 128 bits and the halves of
// the product folded. It costs a few nanoseconds for a short text, about as much as an unkeyed
// hash of the same build.
//
// `TextIndex` keeps only 8-byte slots: the high half of the text's hash (the tag, beside which a
// probe compares no text bytes unless the tags agree) and the number filed + 1 (0: free). The
// texts stay with the caller, who answers `textOf(number)` for a filed number, so the index holds
// no copy of any text and costs 16 bytes or less per text at its worst load. The home slot is the
// tag's low bits, so growing (doubling when more than half full) re-reads no text.
//
// Cost: `find` and `findOrInsert` O(length of the text) expected, whatever the input; `prefetch`
// and `peek` O(1), for callers that file many texts and fetch ahead what a lookup will touch;
// growth O(slots) amortised. `displacement()` is O(slots), for tests and diagnostics. Numbers go up
// to 2^32 - 2. A texts' storage that moves must keep `textOf` valid for every filed number; nothing
// else of the caller's is referred to. Not copyable; not thread-safe.
#ifndef KORVANE_HOST_TEXTHASHTABLE_H
#define KORVANE_HOST_TEXTHASHTABLE_H

#include "host/Export.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace kor {

struct TextHashKey {
  std::uint64_t k0, k1, k2;
};

/// The key of this process, drawn from std::random_device at its first use.
KOR_API const TextHashKey& processTextHashKey();

class TextHasher {
public:
  explicit TextHasher(const TextHashKey& key = processTextHashKey()) : key(key) {}

  std::uint64_t operator()(std::string_view text) const noexcept {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::uint64_t seed = key.k0 ^ fold(n ^ key.k1, key.k2);
    std::uint64_t a, b;
    if (n <= 16) {
      if (n >= 4) {
        // Two overlapping pairs of 4-byte words cover every byte of 4 to 16.
        const std::size_t step = (n >> 3) << 2;
        a = std::uint64_t(load4(p)) << 32 | load4(p + step);
        b = std::uint64_t(load4(p + n - 4)) << 32 | load4(p + n - 4 - step);
      } else if (n > 0) {
        a = std::uint64_t(p[0]) << 16 | std::uint64_t(p[n >> 1]) << 8 | p[n - 1];
        b = 0;
      } else {
        a = b = 0;
      }
    } else {
      std::size_t left = n;
      for (; left > 16; p += 16, left -= 16)
        seed = fold(load8(p) ^ key.k1, load8(p + 8) ^ seed);
      // The last 16 bytes, which may overlap the block before.
      a = load8(p + left - 16);
      b = load8(p + left - 8);
    }
    const unsigned __int128 product = static_cast<unsigned __int128>(a ^ key.k1) * (b ^ seed);
    return fold(static_cast<std::uint64_t>(product) ^ key.k0 ^ n,
                static_cast<std::uint64_t>(product >> 64) ^ key.k1);
  }

private:
  static std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  }
  static std::uint64_t load8(const unsigned char* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }
  static std::uint32_t load4(const unsigned char* p) noexcept {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }

  TextHashKey key;
};

class TextIndex {
public:
  static constexpr std::uint32_t none = ~0u;

  /// An empty index of minimumSlots slots (a power of two, at least 2).
  explicit TextIndex(const TextHashKey& key = processTextHashKey(), std::size_t minimumSlots = 16)
      : hasher(key), slots(minimumSlots < 2 ? 2 : minimumSlots) {}
  TextIndex(const TextIndex&) = delete;
  TextIndex& operator=(const TextIndex&) = delete;

  std::uint64_t hash(std::string_view text) const noexcept { return hasher(text); }

  /// Asks for the memory of text's home slot, for a lookup a little later. Inlined always: GCC
  /// counts a prefetch as no effect and may drop a call made of nothing else.
  [[gnu::always_inline]] void prefetch(std::uint64_t hash) const noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(&slots[tagOf(hash) & (slots.size() - 1)]);
#else
    (void)hash;
#endif
  }

  /// The number in the first slot from hash's home whose tag is hash's, looking no further than a
  /// free slot or the home's next three; `none` when there is none. It compares no text, so the
  /// number may be another text's: a hint of what a lookup of hash will compare (fetch that
  /// number's text ahead of the lookup), never an answer. O(1), reads only slots.
  std::uint32_t peek(std::uint64_t hash) const noexcept {
    const std::uint32_t tag = tagOf(hash);
    const std::size_t mask = slots.size() - 1;
    std::size_t i = tag & mask;
    for (int probes = 0; probes < 4; ++probes, i = (i + 1) & mask) {
      const Slot& slot = slots[i];
      if (slot.value == 0)
        return none;
      if (slot.tag == tag)
        return slot.value - 1;
    }
    return none;
  }

  /// The number filed under text (whose hash is hash), or `none`.
  template <class TextOf>
  std::uint32_t find(std::string_view text, std::uint64_t hash, const TextOf& textOf) const {
    const Slot& slot = slots[locate(text, hash, textOf)];
    return slot.value == 0 ? none : slot.value - 1;
  }

  /// The number filed under text; when there is none, files number under it and answers number.
  /// textOf is not asked for number.
  template <class TextOf>
  std::uint32_t findOrInsert(std::string_view text, std::uint64_t hash, std::uint32_t number,
                             const TextOf& textOf) {
    Slot& slot = slots[locate(text, hash, textOf)];
    if (slot.value != 0)
      return slot.value - 1;
    slot = {tagOf(hash), number + 1};
    if (2 * ++filed > slots.size())
      grow();
    return number;
  }

  /// The number of texts filed.
  std::size_t size() const {
    return filed;
  }

  /// The sum, over the filed texts, of the slots between a text's home and where it lies: the
  /// probes that finding every text once costs beyond the first.
  std::size_t displacement() const {
    const std::size_t mask = slots.size() - 1;
    std::size_t total = 0;
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (slots[i].value != 0)
        total += (i - (slots[i].tag & mask)) & mask;
    return total;
  }

  /// Gives the memory back; the index may then only be destroyed.
  void release() {
    std::vector<Slot>().swap(slots);
  }

private:
  struct Slot {
    std::uint32_t tag;   // the high half of the text's hash
    std::uint32_t value; // number + 1; 0 marks a free slot
  };

  static std::uint32_t tagOf(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32);
  }

  // The slot holding text, or the free slot where it would go.
  template <class TextOf>
  std::size_t locate(std::string_view text, std::uint64_t hash, const TextOf& textOf) const {
    const std::uint32_t tag = tagOf(hash);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots[i];
      if (slot.value == 0)
        return i;
      if (slot.tag == tag) {
        const std::string_view filed = textOf(slot.value - 1);
        if (filed.size() == text.size() &&
            (text.empty() || std::memcmp(filed.data(), text.data(), text.size()) == 0))
          return i;
      }
    }
  }

  void grow() {
    std::vector<Slot> bigger(2 * slots.size());
    const std::size_t mask = bigger.size() - 1;
    for (const Slot& slot : slots) {
      if (slot.value == 0)
        continue;
      std::size_t i = slot.tag & mask;
      while (bigger[i].value != 0)
        i = (i + 1) & mask;
      bigger[i] = slot;
    }
    slots.swap(bigger);
  }

  TextHasher hasher;
  std::vector<Slot> slots;
  std::size_t filed = 0;
};

} // namespace kor

#endif
