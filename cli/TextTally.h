// Counts how often each distinct text occurs.
//
// `TextTally` (`BasicTextTally` over `TextHash`; a test may give it a poorer hash to force
// collisions) takes texts one at a time and keeps one count per distinct text; texts are equal
// when they have the same length and the same bytes. It is the edge guard's grouping table: it
// must count exactly what the plug-in groups, so a hash match is always confirmed byte for byte.
//
// Layout: an open-addressing table of 8-byte slots (the high half of the text's 64-bit hash, and
// the entry number) that starts at 1024 slots and doubles when it is more than half full; one
// 24-byte entry per distinct text (its hash, where its copy starts, its length, its count); the
// texts themselves copied once, end to end, into one byte arena. So counting allocates nothing per
// text, and only a handful of times per doubling.
//
// Cost: `add` O(length of the text) expected; memory about 40 bytes plus the length of each
// distinct text. Holds no reference to the texts it is given. Not copyable.
#ifndef KORVANE_CLI_TEXTTALLY_H
#define KORVANE_CLI_TEXTTALLY_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::cli {

/// A 64-bit hash of every byte, read eight at a time; the length goes in first, so that texts that
/// differ only by trailing zero bytes differ.
struct TextHash {
  std::uint64_t operator()(std::string_view text) const {
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t h = 0x243F6A8885A308D3ull ^ (n * 0x9E3779B97F4A7C15ull);
    for (; n >= 8; p += 8, n -= 8)
      h = mix(h ^ word(p, 8));
    if (n > 0)
      h = mix(h ^ word(p, n));
    return mix(h ^ (h >> 29));
  }

private:
  static std::uint64_t word(const char* p, std::size_t n) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    return w;
  }
  static std::uint64_t mix(std::uint64_t h) {
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
  }
};

template <class Hash> class BasicTextTally {
public:
  BasicTextTally() : slots(1024) {}
  BasicTextTally(const BasicTextTally&) = delete;
  BasicTextTally& operator=(const BasicTextTally&) = delete;

  /// Counts one more occurrence of text; answers how many occurrences came before this one.
  std::uint32_t add(std::string_view text) {
    const std::uint64_t hash = hashOf(text);
    const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.entry == 0) {
        slot = {tag, static_cast<std::uint32_t>(entries.size() + 1)};
        entries.push_back({hash, arena.size(), static_cast<std::uint32_t>(text.size()), 1});
        arena.append(text);
        if (2 * entries.size() > slots.size())
          grow();
        return 0;
      }
      if (slot.tag == tag) {
        Entry& entry = entries[slot.entry - 1];
        if (entry.length == text.size() &&
            (text.empty() ||
             std::memcmp(arena.data() + entry.offset, text.data(), text.size()) == 0))
          return entry.count++;
      }
    }
  }

  /// The number of distinct texts added.
  std::size_t distinct() const { return entries.size(); }

  /// Calls visit(count) once per distinct text, in the order the texts first came.
  template <class Visit> void forEachCount(Visit visit) const {
    for (const Entry& entry : entries)
      visit(entry.count);
  }

private:
  struct Slot {
    std::uint32_t tag;   // the high half of the text's hash
    std::uint32_t entry; // entry number + 1; 0 marks a free slot
  };
  struct Entry {
    std::uint64_t hash;
    std::size_t offset; // of its copy in arena
    std::uint32_t length;
    std::uint32_t count;
  };

  void grow() {
    std::vector<Slot> bigger(2 * slots.size());
    const std::size_t mask = bigger.size() - 1;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      std::size_t i = entries[e].hash & mask;
      while (bigger[i].entry != 0)
        i = (i + 1) & mask;
      bigger[i] = {static_cast<std::uint32_t>(entries[e].hash >> 32),
                   static_cast<std::uint32_t>(e + 1)};
    }
    slots.swap(bigger);
  }

  Hash hashOf;
  std::vector<Slot> slots;
  std::vector<Entry> entries;
  std::string arena;
};

using TextTally = BasicTextTally<TextHash>;

} // namespace korvane::cli

#endif
