#include "host/Types.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace kor {

namespace {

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

// from_chars refuses a leading '+', which other tools write; accept exactly one.
const char* skipPlus(const char* first, const char* last) {
  return (first != last && *first == '+' && first + 1 != last && first[1] != '-') ? first + 1
                                                                                  : first;
}

bool equalsIgnoringCase(const std::string& text, const char* word) {
  std::size_t n = std::strlen(word);
  if (text.size() != n)
    return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i])
      return false;
  }
  return true;
}

} // namespace

void StringType::writeb(std::ostream& oss, const RealType& v) {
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
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

bool DoubleType::fromString(RealType& out, const std::string& text) {
  const char* last = text.data() + text.size();
  const char* first = skipPlus(text.data(), last);
  double v;
  auto res = std::from_chars(first, last, v);
  if (res.ec != std::errc() || res.ptr != last)
    return false;
  out = v;
  return true;
}

void DoubleType::writeb(std::ostream& oss, RealType v) {
  std::uint64_t bits;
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
  const char* last = text.data() + text.size();
  const char* first = skipPlus(text.data(), last);
  std::int64_t v;
  auto res = std::from_chars(first, last, v);
  if (res.ec != std::errc() || res.ptr != last)
    return false;
  out = v;
  return true;
}

void IntegerType::writeb(std::ostream& oss, RealType v) {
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
  for (const char* word : {"true", "yes", "1"})
    if (equalsIgnoringCase(text, word)) {
      out = true;
      return true;
    }
  for (const char* word : {"false", "no", "0"})
    if (equalsIgnoringCase(text, word)) {
      out = false;
      return true;
    }
  return false;
}

void BooleanType::writeb(std::ostream& oss, RealType v) {
  oss.put(v ? 1 : 0);
}

bool BooleanType::readb(std::istream& iss, RealType& out) {
  char c;
  if (!iss.get(c) || (c != 0 && c != 1))
    return false;
  out = c == 1;
  return true;
}

} // namespace kor
