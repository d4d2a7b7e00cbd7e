/*
 * Finds positions in text, reads streams whole and quotes text for messages. A LineIndex scans its
 * text once in the constructor and afterwards answers from lineStarts alone, by binary search.
 * Since it keeps no view of the text, the text may change or go away.
 */
#include "formats/Text.h"

#include <algorithm>
#include <cstring>
#include <istream>

namespace korvane {
namespace detail {

LineIndex::LineIndex(std::string_view text) {
  lineStarts.push_back(0);
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.empty())
    return;
  if (std::memchr(begin, '\r', text.size()) == nullptr) {
    // LF alone ends lines, as in most files: found by memchr, many bytes at a time.
    for (const char* p = begin;
         (p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)))) != nullptr;)
      lineStarts.push_back(std::size_t(++p - begin));
    return;
  }
  for (const char* p = begin; p != end; ++p) {
    // In CR LF the CR is passed over and the LF records the line start, so the pair counts once.
    if (*p == '\n')
      lineStarts.push_back(std::size_t(p - begin) + 1);
    else if (*p == '\r' && (p + 1 == end || p[1] != '\n'))
      lineStarts.push_back(std::size_t(p - begin) + 1);
  }
}

TextPosition LineIndex::at(std::size_t offset) const {
  if (lineStarts.empty())
    return {1, offset + 1};
  auto after = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
  std::size_t line = std::size_t(after - lineStarts.begin()); // at least 1: lineStarts[0] == 0
  return {line, offset - lineStarts[line - 1] + 1};
}

std::string readAll(std::istream& in) {
  std::string text;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    text.append(chunk, std::size_t(in.gcount()));
  if (in.bad())
    throw std::ios_base::failure("cannot read the input");
  return text;
}

std::string quote(std::string_view text) {
  constexpr std::size_t limit = 60;
  std::string out = "'";
  out.append(text.substr(0, limit));
  if (text.size() > limit)
    out += "...";
  out += "'";
  return out;
}

} // namespace detail
} // namespace korvane
