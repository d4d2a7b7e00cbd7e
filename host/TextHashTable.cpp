#include "host/TextHashTable.h"

#include <chrono>
#include <random>

namespace kor {

namespace {

TextHashKey drawKey() {
  TextHashKey key{};
  try {
    std::random_device source;
    auto word = [&source] { return std::uint64_t(source()) << 32 | source(); };
    key = {word(), word(), word()};
  } catch (...) {
    // No random source at all (a sandbox without getrandom or /dev/urandom): the clock and the
    // address of a local still differ between processes, which is better than a constant.
    const std::uint64_t clock =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t place = reinterpret_cast<std::uintptr_t>(&key);
    key = {clock * 0x9E3779B97F4A7C15ull, place * 0xD6E8FEB86659FD93ull, clock ^ place};
  }
  return key;
}

} // namespace

const TextHashKey& processTextHashKey() {
  static const TextHashKey key = drawKey();
  return key;
}

} // namespace kor
