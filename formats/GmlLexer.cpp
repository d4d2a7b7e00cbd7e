/*
 * Splits GML text into tokens by moving one cursor forward, and decodes the character references
 * in quoted strings. Each read first skips blanks and comments, then consumes one token and leaves
 * the cursor just behind it. At the end of the text the cursor stays put, so End comes back on
 * every further read. Bad input never throws here: it becomes an Invalid or Unterminated token
 * with its offset, and the caller decides what to report. Number words are only classified; their
 * value is not computed.
 */
#include "formats/GmlLexer.h"

#include "host/PlainText.h"

#include <cstdint>

namespace korvane {
namespace detail {

namespace {

bool isDigit(char c) {
  return kor::isAsciiDigit(c);
}
bool isKeyStart(char c) {
  return kor::isAsciiLetter(c) || c == '_';
}
bool isKeyByte(char c) {
  return isKeyStart(c) || isDigit(c);
}
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The kind of a number word: Integer, Real or Invalid.
GmlToken::Kind numberKind(std::string_view w) {
  // The whole word must match, so leftover bytes make it Invalid. One digit on either side of the
  // point is enough: "1." and ".5" are Real, "." is Invalid. "1e5" is Real although it has no
  // point, and "1e" is Invalid because its exponent has no digits.
  std::size_t i = 0;
  if (i < w.size() && (w[i] == '+' || w[i] == '-'))
    ++i;
  std::string_view rest = w.substr(i);
  if (rest == "INF" || rest == "NAN" || rest == "inf" || rest == "nan" || rest == "Infinity")
    return GmlToken::Real;
  std::size_t digits = 0, fraction = 0;
  while (i < w.size() && isDigit(w[i]))
    ++i, ++digits;
  bool real = false;
  if (i < w.size() && w[i] == '.') {
    real = true;
    ++i;
    while (i < w.size() && isDigit(w[i]))
      ++i, ++fraction;
  }
  if (digits + fraction == 0)
    return GmlToken::Invalid;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    real = true;
    ++i;
    if (i < w.size() && (w[i] == '+' || w[i] == '-'))
      ++i;
    std::size_t exponent = 0;
    while (i < w.size() && isDigit(w[i]))
      ++i, ++exponent;
    if (exponent == 0)
      return GmlToken::Invalid;
  }
  if (i != w.size())
    return GmlToken::Invalid;
  return real ? GmlToken::Real : GmlToken::Integer;
}

} // namespace

bool isGmlKey(std::string_view text) {
  if (text.empty() || !isKeyStart(text[0]))
    return false;
  for (char c : text)
    if (!isKeyByte(c))
      return false;
  return true;
}

void GmlLexer::skipBlanks() {
  while (at < text.size()) {
    if (isBlank(text[at])) {
      ++at;
    } else if (text[at] == '#') {
      while (at < text.size() && text[at] != '\n' && text[at] != '\r')
        ++at;
    } else {
      break;
    }
  }
}

// A run of bytes up to the next blank, bracket, quote or comment.
GmlToken GmlLexer::word(std::size_t begin) {
  std::size_t end = begin;
  while (end < text.size() && !isBlank(text[end]) && text[end] != '[' && text[end] != ']' &&
         text[end] != '"' && text[end] != '#')
    ++end;
  // Happens for a '[' or '"' where a key was expected. Taking one byte keeps the token non-empty
  // and the cursor moving. Callers have already ruled out the end of the text, so begin is a valid
  // index.
  if (end == begin)
    ++end; // a lone byte that starts nothing
  at = end;
  return GmlToken{GmlToken::Invalid, text.substr(begin, end - begin), begin};
}

GmlToken GmlLexer::nextKey() {
  skipBlanks();
  if (at == text.size())
    return GmlToken{GmlToken::End, {}, at};
  std::size_t begin = at;
  if (text[at] == ']') {
    ++at;
    return GmlToken{GmlToken::Close, text.substr(begin, 1), begin};
  }
  // A key ends at the first byte that cannot belong to it, with or without a blank: id"a" gives
  // the key id and leaves the quote for nextValue.
  if (isKeyStart(text[at])) {
    std::size_t end = at;
    while (end < text.size() && isKeyByte(text[end]))
      ++end;
    at = end;
    return GmlToken{GmlToken::Key, text.substr(begin, end - begin), begin};
  }
  return word(begin);
}

GmlToken GmlLexer::nextValue() {
  skipBlanks();
  if (at == text.size())
    return GmlToken{GmlToken::End, {}, at};
  std::size_t begin = at;
  char c = text[at];
  if (c == '[' || c == ']') {
    ++at;
    return GmlToken{c == '[' ? GmlToken::Open : GmlToken::Close, text.substr(begin, 1), begin};
  }
  if (c == '"') {
    // The next quote ends the string, as there is no backslash escape; a quote inside must be
    // written as a reference. The token's offset is that of the opening quote, one byte before its
    // text.
    std::size_t close = text.find('"', begin + 1);
    if (close == std::string_view::npos) {
      at = text.size();
      return GmlToken{GmlToken::Unterminated, text.substr(begin), begin};
    }
    at = close + 1;
    return GmlToken{GmlToken::String, text.substr(begin + 1, close - begin - 1), begin};
  }
  GmlToken token = word(begin);
  token.kind = numberKind(token.text);
  return token;
}

std::string decodeGmlString(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos)
      break;
    out.append(raw.substr(i, amp - i));
    std::size_t semi = raw.find(';', amp + 1);
    // A reference name has at most 11 bytes. Otherwise the '&' is copied alone and the search
    // resumes right after it, so a real reference further on is still found: "&x&amp;" gives
    // "&x&".
    if (semi == std::string_view::npos || semi - amp > 12) {
      out += '&';
      i = amp + 1;
      continue;
    }
    std::string_view name = raw.substr(amp + 1, semi - amp - 1);
    std::uint32_t code = 0;
    const bool known = kor::characterReference(name, code);
    if (!known) {
      out += '&';
      i = amp + 1;
      continue;
    }
    kor::appendUtf8(out, code);
    // Continuing behind the semicolon means decoded output is not decoded again: "&amp;lt;" gives
    // "&lt;".
    i = semi + 1;
  }
  out.append(raw.substr(i));
  return out;
}

} // namespace detail
} // namespace korvane
