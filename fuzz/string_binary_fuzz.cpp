// Fuzz target: the binary form of strings, kor::StringType::writeb / readb.
//
// The input is read as a stream of binary strings until a read fails: each accepted string must be
// exactly the bytes its length prefix announced, taken from the stream in order, and must write
// back to those very bytes; a failed read must leave its output as it was. Then the input's bytes
// themselves are written as one string and read back, which must give them unchanged.
#include "fuzz/FuzzCheck.h"
#include "host/Types.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace {

using korfuzz::check;

std::uint32_t announced(const std::string& bytes, std::size_t at) {
  std::uint32_t length = 0;
  for (int k = 3; k >= 0; --k)
    length = (length << 8) | static_cast<unsigned char>(bytes[at + std::size_t(k)]);
  return length;
}

void readAll(const std::string& bytes) {
  std::istringstream in(bytes);
  std::size_t at = 0;
  while (true) {
    const std::string sentinel = "left as it was";
    std::string out = sentinel;
    const bool ok = kor::StringType::readb(in, out);
    const bool fits = bytes.size() - at >= 4 && bytes.size() - at - 4 >= announced(bytes, at);
    check(ok == fits,
          ok ? "a read past the end of the input succeeded" : "a read of a complete string failed");
    if (!ok) {
      check(out == sentinel, "a failed read changed its output");
      return;
    }
    const std::uint32_t length = announced(bytes, at);
    check(out.size() == length && std::memcmp(out.data(), bytes.data() + at + 4, length) == 0,
          "a read gave other bytes than those announced");
    std::ostringstream back;
    kor::StringType::writeb(back, out);
    check(back && back.str() == bytes.substr(at, 4 + std::size_t(length)),
          "a string read did not write back to its bytes");
    at += 4 + length;
  }
}

void roundTrip(const std::string& value) {
  std::stringstream s;
  kor::StringType::writeb(s, value);
  check(bool(s), "writing a string failed");
  check(s.str().size() == value.size() + 4, "a written string has the wrong size");
  std::string back;
  check(kor::StringType::readb(s, back) && back == value, "a string did not read back");
  std::string more = "unchanged";
  check(!kor::StringType::readb(s, more) && more == "unchanged",
        "a read after the last string succeeded or changed its output");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  readAll(bytes);
  roundTrip(bytes);
  return 0;
}
