// Plain text as every layer reads it: ASCII case and blanks, UTF-8 sequences, markup character
// references, and the one parser of numbers and truth values (the value types' `fromString`, the
// file readers, and korvane's -p values and options all read numbers through it, so that they all
// accept the same texts).
//
// `sameBytes` is equality of two texts with the short ones (ids, labels) compared inline.
//
// Case and blanks are ASCII only: bytes above 127 are never changed or trimmed, whatever the
// locale, so UTF-8 passes through untouched. UTF-8 is valid when it is the shortest form of a
// scalar value (no overlong form, no surrogate, nothing past U+10FFFF).
//
// Numbers take the whole text, without blanks (trim first where blanks are allowed):
// - `parseInteger<T>`: digits (decimal, or of another base) with one optional sign, '+' for every
//   T and '-' for signed T only ("-0" too); a value outside T's range is rejected.
// - `parseReal<T>` (float, double): what `std::from_chars` reads in its general format (also "inf",
//   "infinity" and "nan" in any case), with one optional leading '+'; a finite text beyond T's
//   range is rejected.
// - `parseBoolean`: true/false, yes/no, 1/0, in any case.
// Each answers false and leaves `out` as it was when the text is no such value. No allocation;
// cost linear in the text. Header-only, nothing to own.
#ifndef KORVANE_HOST_PLAINTEXT_H
#define KORVANE_HOST_PLAINTEXT_H

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace kor {

constexpr bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isAsciiAlnum(char c) {
  return isAsciiDigit(c) || isAsciiLetter(c);
}

constexpr char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = lowerAscii(c);
  return out;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i]))
      return false;
  return true;
}

/// Whether a and b hold the same bytes. Texts of up to 16 bytes (an id, a label) are compared in
/// two loads of each that may overlap, where a call to memcmp costs more than the comparison.
inline bool sameBytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size())
    return false;
  if (n > 16)
    return a == b;
  auto same = [&](auto word) {
    decltype(word) x, y, u, v;
    std::memcpy(&x, a.data(), sizeof x);
    std::memcpy(&y, b.data(), sizeof y);
    std::memcpy(&u, a.data() + n - sizeof u, sizeof u);
    std::memcpy(&v, b.data() + n - sizeof v, sizeof v);
    return ((x ^ y) | (u ^ v)) == 0;
  };
  if (n >= 8)
    return same(std::uint64_t());
  if (n >= 4)
    return same(std::uint32_t());
  if (n >= 2)
    return same(std::uint16_t());
  return n == 0 || a[0] == b[0];
}

/// text without the spaces, tabs, CRs and LFs around it.
inline std::string_view trimBlanks(std::string_view text) {
  const char* blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos)
    return std::string_view();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

namespace detail {
/// Past one leading '+' that a sign or digit follows (std::from_chars reads no '+').
inline const char* afterPlus(const char* first, const char* last) {
  return last - first >= 2 && *first == '+' && first[1] != '-' && first[1] != '+' ? first + 1
                                                                                  : first;
}
} // namespace detail

template <class T> bool parseInteger(std::string_view text, T& out, int base) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "an integer type");
  const char* last = text.data() + text.size();
  const char* first = detail::afterPlus(text.data(), last);
  T value;
  const std::from_chars_result result = std::from_chars(first, last, value, base);
  if (result.ec != std::errc() || result.ptr != last)
    return false;
  out = value;
  return true;
}

template <class T> bool parseInteger(std::string_view text, T& out) {
  return parseInteger(text, out, 10);
}

template <class T> bool parseReal(std::string_view text, T& out) {
  static_assert(std::is_floating_point_v<T>, "a floating-point type");
  const char* last = text.data() + text.size();
  const char* first = detail::afterPlus(text.data(), last);
  T value;
  const std::from_chars_result result = std::from_chars(first, last, value);
  if (result.ec != std::errc() || result.ptr != last)
    return false;
  out = value;
  return true;
}

inline bool parseBoolean(std::string_view text, bool& out) {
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

/// Whether code is a Unicode scalar value: at most U+10FFFF and no surrogate.
constexpr bool isScalarValue(std::uint32_t code) {
  return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

/// Appends the UTF-8 form of code, which must be a scalar value.
inline void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
    return;
  }
  const int tail = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
  static constexpr unsigned char lead[] = {0, 0xC0, 0xE0, 0xF0};
  out += static_cast<char>(lead[tail] | (code >> (6 * tail)));
  for (int k = tail - 1; k >= 0; --k)
    out += static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F));
}

/// The length of the valid UTF-8 sequence that starts at text[i] (1 for an ASCII byte), its code
/// point in code; 0, with code untouched, when the bytes there are no such sequence.
inline std::size_t decodeUtf8(std::string_view text, std::size_t i, std::uint32_t& code) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    code = c;
    return 1;
  }
  const std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xF0 && c <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || text.size() - i < length)
    return 0;
  std::uint32_t v = c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char t = static_cast<unsigned char>(text[i + k]);
    if ((t & 0xC0) != 0x80)
      return 0;
    v = v << 6 | (t & 0x3F);
  }
  const bool overlong = (length == 3 && v < 0x800) || (length == 4 && v < 0x10000);
  if (overlong || !isScalarValue(v))
    return 0;
  code = v;
  return length;
}

/// As decodeUtf8, without the code point.
inline std::size_t utf8Length(std::string_view text, std::size_t i) {
  std::uint32_t code;
  return decodeUtf8(text, i, code);
}

/// The character a markup reference names, given without its '&' and ';': "amp", "lt", "gt",
/// "quot", "apos", "nbsp", or a number of a scalar value, "#65" or "#x41" (at most 8 digits).
/// False, with code untouched, for any other name.
inline bool characterReference(std::string_view name, std::uint32_t& code) {
  static constexpr struct {
    std::string_view name;
    std::uint32_t code;
  } named[] = {{"amp", '&'},  {"lt", '<'},    {"gt", '>'},
               {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
  for (const auto& entity : named)
    if (name == entity.name) {
      code = entity.code;
      return true;
    }
  if (name.size() < 2 || name[0] != '#')
    return false;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  std::uint32_t v = 0;
  if (digits.empty() || digits.size() > 8 || digits[0] == '+' || digits[0] == '-' ||
      !parseInteger(digits, v, hex ? 16 : 10) || !isScalarValue(v))
    return false;
  code = v;
  return true;
}

} // namespace kor

#endif
