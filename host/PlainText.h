// Plain text as every layer reads it: ASCII case and blanks, and the one parser of numbers and
// truth values (the value types' `fromString`, the file readers, and korvane's -p values and
// options all read numbers through it, so that they all accept the same texts).
//
// Case and blanks are ASCII only: bytes above 127 are never changed or trimmed, whatever the
// locale, so UTF-8 passes through untouched.
//
// Numbers take the whole text, without blanks (trim first where blanks are allowed):
// - `parseInteger<T>`: decimal digits with one optional sign, '+' for every T and '-' for signed
//   T only ("-0" too); a value outside T's range is rejected.
// - `parseReal<T>` (float, double): what `std::from_chars` reads in its general format (also "inf",
//   "infinity" and "nan" in any case), with one optional leading '+'; a finite text beyond T's
//   range is rejected.
// - `parseBoolean`: true/false, yes/no, 1/0, in any case.
// Each answers false and leaves `out` as it was when the text is no such value. No allocation;
// cost linear in the text. Header-only, nothing to own.
#ifndef KORVANE_HOST_PLAINTEXT_H
#define KORVANE_HOST_PLAINTEXT_H

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace kor {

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

template <class T> bool parseInteger(std::string_view text, T& out) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "an integer type");
  const char* last = text.data() + text.size();
  const char* first = detail::afterPlus(text.data(), last);
  T value;
  const std::from_chars_result result = std::from_chars(first, last, value, 10);
  if (result.ec != std::errc() || result.ptr != last)
    return false;
  out = value;
  return true;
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

} // namespace kor

#endif
