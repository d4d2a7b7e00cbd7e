// Texts that all have one hash under a given key of kor::TextHasher, for tests of the tables built
// on it: what a hash-flooding input would be if the key were known.
//
// Every text is 16 bytes long. Its words at bytes 0 and 8 cancel the key's k1 out of the hasher's
// final product, so that the hash depends on the length alone; bytes 4-7 and 12-15 number the text.
#ifndef KORVANE_TESTS_SUPPORT_COLLIDINGTEXTS_H
#define KORVANE_TESTS_SUPPORT_COLLIDINGTEXTS_H

#include "host/TextHashTable.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korvane::test {

inline std::vector<std::string> collidingTexts(const kor::TextHashKey& key, std::size_t count) {
  std::vector<std::string> texts;
  texts.reserve(count);
  const std::uint32_t high = static_cast<std::uint32_t>(key.k1 >> 32);
  const std::uint32_t low = static_cast<std::uint32_t>(key.k1);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t a = static_cast<std::uint32_t>(i), b = static_cast<std::uint32_t>(i >> 32);
    char bytes[16];
    std::memcpy(bytes, &high, 4);
    std::memcpy(bytes + 4, &a, 4);
    std::memcpy(bytes + 8, &low, 4);
    std::memcpy(bytes + 12, &b, 4);
    texts.emplace_back(bytes, sizeof bytes);
  }
  return texts;
}

/// Two fixed keys for tests: the texts of one are spread by the other.
constexpr kor::TextHashKey testKeyA{0x0123456789ABCDEFull, 0x5A5A5A5AC3C3C3C3ull,
                                    0x1F2E3D4C5B6A7988ull};
constexpr kor::TextHashKey testKeyB{0xFEDCBA9876543210ull, 0x3C3C3C3CA5A5A5A5ull,
                                    0x8897A6B5C4D3E2F1ull};

} // namespace korvane::test

#endif
