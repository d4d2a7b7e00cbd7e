/*
 * Converts values to and from text and a binary form whose numbers are little-endian on every
 * machine. The binary readers store their result only once the whole value has arrived, so a
 * failed read leaves it as it was, although the stream has moved on.
 */
#include "host/Types.h"

#include "host/PlainText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace kor {

namespace {

// bytes may be at most 8, the size of buf. The lowest byte goes first: 258 in 4 bytes becomes 2,
// 1, 0, 0.
void writeLittleEndian(std::ostream& oss, std::uint64_t v, unsigned int bytes) {
  char buf[8];
  for (unsigned int i = 0; i < bytes; ++i)
    buf[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  oss.write(buf, bytes);
}

bool readLittleEndian(std::istream& iss, std::uint64_t& v, unsigned int bytes) {
  unsigned char buf[8];
  if (!iss.read(reinterpret_cast<char*>(buf), bytes))
    return false;
  v = 0;
  for (unsigned int i = 0; i < bytes; ++i)
    v |= std::uint64_t(buf[i]) << (8 * i);
  return true;
}

} // namespace

void StringType::writeb(std::ostream& oss, const RealType& v) {
  // The length field has 4 bytes and would keep only the low 32 bits of a larger size, so the
  // stream is marked failed and nothing is written.
  if (v.size() > std::numeric_limits<std::uint32_t>::max()) {
    oss.setstate(std::ios::failbit);
    return;
  }
  writeLittleEndian(oss, v.size(), 4);
  oss.write(v.data(), static_cast<std::streamsize>(v.size()));
}

bool StringType::readb(std::istream& iss, RealType& out) {
  std::uint64_t length;
  if (!readLittleEndian(iss, length, 4))
    return false;
  // Grow with what arrives, not with what is announced.
  constexpr std::uint64_t chunk = 1 << 16;
  std::string value;
  value.reserve(static_cast<std::size_t>(std::min(length, chunk)));
  while (value.size() < length) {
    // A length of 150,000 is read in steps of 65,536, 65,536 and 18,928 bytes.
    std::size_t want = static_cast<std::size_t>(std::min(length - value.size(), chunk));
    std::size_t have = value.size();
    value.resize(have + want);
    if (!iss.read(&value[have], static_cast<std::streamsize>(want)))
      return false;
  }
  out.swap(value);
  return true;
}

std::string DoubleType::toString(RealType v) {
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same value. It
  // writes no terminating null, hence the end pointer.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

bool DoubleType::fromString(RealType& out, const std::string& text) {
  return parseReal(text, out);
}

void DoubleType::writeb(std::ostream& oss, RealType v) {
  std::uint64_t bits;
  // Copying the bit pattern keeps negative zero and NaN payloads.
  std::memcpy(&bits, &v, sizeof bits);
  writeLittleEndian(oss, bits, 8);
}

bool DoubleType::readb(std::istream& iss, RealType& out) {
  std::uint64_t bits;
  if (!readLittleEndian(iss, bits, 8))
    return false;
  std::memcpy(&out, &bits, sizeof out);
  return true;
}

std::string IntegerType::toString(RealType v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

bool IntegerType::fromString(RealType& out, const std::string& text) {
  return parseInteger(text, out);
}

void IntegerType::writeb(std::ostream& oss, RealType v) {
  // Negative values travel as two's complement: -1 becomes eight 0xff bytes, which the cast in
  // readb turns back into -1.
  writeLittleEndian(oss, static_cast<std::uint64_t>(v), 8);
}

bool IntegerType::readb(std::istream& iss, RealType& out) {
  std::uint64_t bits;
  if (!readLittleEndian(iss, bits, 8))
    return false;
  out = static_cast<std::int64_t>(bits);
  return true;
}

bool BooleanType::fromString(RealType& out, const std::string& text) {
  return parseBoolean(text, out);
}

void BooleanType::writeb(std::ostream& oss, RealType v) {
  oss.put(v ? 1 : 0);
}

bool BooleanType::readb(std::istream& iss, RealType& out) {
  char c;
  // A byte other than 0 or 1 is refused, but it has been consumed.
  if (!iss.get(c) || (c != 0 && c != 1))
    return false;
  out = c == 1;
  return true;
}

} // namespace kor
