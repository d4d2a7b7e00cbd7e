// Where a reader of an XML format (GraphML, GEXF) is in its file, and the messages it gives there
// (internal to formats/); and two helpers of the XML readers: `localName`, how element names are
// matched (GraphML and GEXF alike), and `printedXml`, an element kept as XML text.
//
// `XmlPlaces` parses the file in place with pugixml and turns what pugixml knows of an element (its
// byte offset) into the line:column of the file as the user has it: before a UTF-8 byte-order
// mark's removal, and before the expansion of the DOCTYPE's entities when the reader expanded them
// (the offsets then map back through the `EntityExpansion`, which must outlive this object). When
// pugixml had to convert the file from another encoding, offsets are in the converted text and
// positions are unknown (0:0). `fail` throws the FormatError of the reader's file, `warn` passes a
// warning to ReadOptions::warn.
//
// The lines are indexed when a position is first asked for, or before pugixml parses the text in
// place (which changes it): a file read without a warning costs no index. The text given to
// `index` must stay as it is until then, or until `indexNow`.
//
// Cost: indexing the lines is one scan of the text and one word per line; a position is a binary
// search. Holds a reference to the options.
#ifndef KORVANE_FORMATS_XMLPLACES_H
#define KORVANE_FORMATS_XMLPLACES_H

#include "formats/Formats.h"
#include "formats/Text.h"
#include "formats/XmlEntities.h"

#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {
namespace detail {

/// An element's name without its namespace prefix: what follows the last ':', or the whole name
/// when nothing does. (A name with two colons, or ending in one, belongs to no namespace; cut
/// so, it reads the same once written back.)
inline std::string_view localName(std::string_view name) {
  std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos || colon + 1 == name.size() ? name
                                                                     : name.substr(colon + 1);
}

/// An element as pugixml prints it, without indentation, a carriage return in its texts and
/// attribute values written as "&#13;": pugixml writes it raw, and any XML reader turns a raw one
/// into a line feed.
inline std::string printedXml(const pugi::xml_node& element) {
  struct Collect : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override {
      std::string_view bytes(static_cast<const char*>(data), size);
      for (std::size_t cr; (cr = bytes.find('\r')) != std::string_view::npos;
           bytes.remove_prefix(cr + 1)) {
        text.append(bytes.substr(0, cr));
        text += "&#13;";
      }
      text.append(bytes);
    }
  } out;
  element.print(out, "", pugi::format_raw | pugi::format_no_declaration);
  return std::move(out.text);
}

class XmlPlaces {
public:
  explicit XmlPlaces(const ReadOptions& options) : options(options) {}

  /// The lines of text, the file without its byte-order mark, whose offsets positions count in,
  /// are to be indexed (when first needed).
  void index(std::string_view text) {
    pending = text;
    indexed = false;
  }
  /// Indexes the lines now, if not done yet.
  void indexNow() const {
    if (indexed)
      return;
    lines = LineIndex(pending);
    pending = std::string_view();
    indexed = true;
  }
  /// From now on, offsets are in entities' expanded text.
  void expandedBy(const EntityExpansion& expansion) { entities = &expansion; }

  /// Parses size bytes at text (which the tree then points into) into dom, with pugixml's default
  /// options, whitespace kept where it is an element's only content, and the extra options given;
  /// a malformed file fails at the position pugixml gives.
  void parse(pugi::xml_document& dom, char* text, std::size_t size, unsigned int extra = 0) {
    indexNow();
    parseCopy(dom, text, size, extra);
  }
  /// As `parse`, for a text that is not the one indexed (a copy of parts of it): the index waits.
  void parseCopy(pugi::xml_document& dom, char* text, std::size_t size, unsigned int extra = 0) {
    const unsigned int flags = pugi::parse_default | pugi::parse_ws_pcdata_single | extra;
    pugi::xml_parse_result result = dom.load_buffer_inplace(text, size, flags, pugi::encoding_auto);
    positionsKnown = result.encoding == pugi::encoding_utf8;
    if (!result) {
      std::string what = result.description();
      if (!what.empty())
        what[0] = kor::lowerAscii(what[0]);
      fail(at(result.offset), "malformed XML: " + what);
    }
  }

  /// Parses size bytes of UTF-8 at text, a run of an element's content, into dom (a copy: text
  /// stays as it is), with the options of `parse` and the extra ones given; false where pugixml
  /// rejects it (the caller then parses the whole file, which gives the message).
  static bool parsePiece(pugi::xml_document& dom, const char* text, std::size_t size,
                         unsigned int extra = 0) {
    const unsigned int flags =
        pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_fragment | extra;
    return bool(dom.load_buffer(text, size, flags, pugi::encoding_utf8));
  }
  /// Whether positions are known (the file was UTF-8, not converted by pugixml).
  bool knowsPositions() const { return positionsKnown; }

  /// The position of an offset into the parsed (expanded) text.
  TextPosition at(std::ptrdiff_t offset) const {
    if (!positionsKnown || offset < 0)
      return TextPosition();
    return original(entities ? entities->originalOffset(std::size_t(offset)) : std::size_t(offset));
  }
  /// An element's position is that of its '<'.
  TextPosition at(const pugi::xml_node& element) const {
    std::ptrdiff_t offset = element.offset_debug();
    return at(offset > 0 ? offset - 1 : offset);
  }
  /// The position of an offset into the text as indexed, before any expansion.
  TextPosition original(std::size_t offset) const {
    indexNow();
    return lines.at(offset);
  }

  [[noreturn]] void fail(TextPosition where, const std::string& what) const {
    throw FormatError(options.fileName, where.line, where.column, what);
  }
  void warn(TextPosition where, const std::string& what) const {
    if (options.warn)
      options.warn(options.fileName, where.line, where.column, what);
  }

private:
  const ReadOptions& options;
  mutable LineIndex lines;
  mutable std::string_view pending; // the text to index
  mutable bool indexed = true;
  const EntityExpansion* entities = nullptr;
  bool positionsKnown = true;
};

} // namespace detail
} // namespace korvane

#endif
