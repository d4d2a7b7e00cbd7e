// Small text helpers shared by the readers and writers of graph files (internal to formats/).
//
// `LineIndex` turns byte offsets of a buffer into line:column positions. It scans the buffer once
// when built and keeps the offset of every line start (one word per line), so a reader can ask for
// many positions, also after the buffer was changed in place (pugixml unescapes text where it
// stands). Lines end at LF, CR LF or a lone CR; lines and columns count from 1, columns in bytes.
#ifndef KORVANE_FORMATS_TEXT_H
#define KORVANE_FORMATS_TEXT_H

#include "host/PlainText.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {
namespace detail {

struct TextPosition {
  unsigned long line = 0; // 0: unknown
  unsigned long column = 0;
};

class LineIndex {
public:
  LineIndex() = default;
  explicit LineIndex(std::string_view text);
  /// The position of the byte at offset (an offset past the end counts from the last line).
  TextPosition at(std::size_t offset) const;

private:
  std::vector<std::size_t> lineStarts;
};

// ASCII case and blanks, and comparing short texts: one home for every layer (host/PlainText.h).
using kor::equalsIgnoringCase;
using kor::lowerAscii;
using kor::sameBytes;
inline std::string_view trim(std::string_view text) {
  return kor::trimBlanks(text);
}

/// Reads what is left of in; throws std::ios_base::failure when the stream goes bad.
std::string readAll(std::istream& in);

/// The length of the UTF-8 sequence at text[i] (1 to 4), or 0 (host/PlainText.h).
using kor::utf8Length;

/// text for a message: quoted, cut after 60 bytes.
std::string quote(std::string_view text);

} // namespace detail
} // namespace korvane

#endif
