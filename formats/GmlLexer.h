// The tokens of GML (internal to formats/): keys, integers, reals, quoted strings and the brackets
// of lists, with `#` comments to the end of the line skipped.
//
// GML alternates keys and values, and a word like INF is a key in one place and a real in the
// other, so the caller says which it expects: `nextKey` reads a key or a closing bracket,
// `nextValue` a value or an opening bracket. Both leave the lexer after the token.
//
// The lexer refers to the text it was built over, which must outlive it; token texts are views
// into it. A string token's text is the raw text between its quotes (escapes not yet decoded:
// see `decodeGmlString`). Cost: each call is linear in the bytes it passes; nothing is allocated.
#ifndef KORVANE_FORMATS_GMLLEXER_H
#define KORVANE_FORMATS_GMLLEXER_H

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {
namespace detail {

struct GmlToken {
  enum Kind {
    End,          // the end of the text
    Key,          // [A-Za-z_][A-Za-z0-9_]*
    Integer,      // [+-]?[0-9]+
    Real,         // [+-]?digits with a fraction or an exponent, or [+-]?INF / NAN
    String,       // "..." (text: the bytes between the quotes)
    Open,         // [
    Close,        // ]
    Unterminated, // a quote never closed (text: from the quote to the end)
    Invalid,      // anything else (text: the offending word)
  };
  Kind kind = End;
  std::string_view text;
  std::size_t offset = 0; // of the token's first byte in the text
};

class GmlLexer {
public:
  explicit GmlLexer(std::string_view text) : text(text) {}

  GmlToken nextKey();
  GmlToken nextValue();
  std::size_t offset() const { return at; }

private:
  void skipBlanks();
  GmlToken word(std::size_t begin);

  std::string_view text;
  std::size_t at = 0;
};

/// The text of a string token with its HTML-style references decoded: &amp; &quot; &lt; &gt;
/// &apos; &nbsp;, &#N; and &#xH;. Any other reference, or one naming no Unicode scalar value, is
/// kept as it is.
std::string decodeGmlString(std::string_view raw);

/// Whether text is a GML key.
bool isGmlKey(std::string_view text);

} // namespace detail
} // namespace korvane

#endif
