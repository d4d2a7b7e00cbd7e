// Where a GraphML file's graph can be cut into pieces that pugixml parses one at a time (internal
// to formats/).
//
// The reader parses a large file piece by piece so that only one piece's tree is alive at a time,
// instead of the tree of the whole file beside the graph being built (the tree costs several times
// the text it holds). `planPieces` finds, with a small scanner of XML's markup (comments, CDATA
// sections, processing instructions, quoted attribute values, start, end and empty tags, depth),
// the content of the root's first <graph> child and the boundaries between that graph's children:
// the rest of the file (the prolog, the keys, the graph's own start and end tags, what follows it)
// forms the skeleton, parsed as one document.
//
// The plan is only given where reading the pieces in turn gives exactly what the whole document
// gives: whenever the scanner meets anything it is not sure of, it gives none and the reader parses
// the whole file as before. That is: a DOCTYPE or any other "<!" declaration, a NUL byte, a graph
// nested anywhere in the graph (yEd's groups), an empty first graph, a node or a graph's <data>
// after an edge (the reader reads nodes before edges), an XML declaration inside the graph, a '<'
// that opens no markup or stands inside a tag, and anything left open at the end. A malformed
// stretch the scanner does not notice is noticed by pugixml in its piece; the reader then falls
// back on the whole document too, so that the message is the one it has always given.
//
// Cost: one pass over the text, no allocation beyond one offset per piece. Holds nothing.
#ifndef KORVANE_FORMATS_GRAPHMLPIECES_H
#define KORVANE_FORMATS_GRAPHMLPIECES_H

#include "formats/Formats.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace korvane {
namespace detail {

struct GraphMLPieces {
  /// The graph's content: from just past its start tag to its end tag's '<'.
  std::size_t bodyBegin = 0;
  std::size_t bodyEnd = 0;
  /// Where each piece after the first begins, in increasing order, within the content; every
  /// boundary lies between two children of the graph.
  std::vector<std::size_t> cuts;

  std::size_t count() const { return cuts.size() + 1; }
  std::size_t begin(std::size_t piece) const { return piece == 0 ? bodyBegin : cuts[piece - 1]; }
  std::size_t end(std::size_t piece) const { return piece < cuts.size() ? cuts[piece] : bodyEnd; }
};

/// The pieces of text (a UTF-8 file without its byte-order mark) of at least pieceBytes each (but
/// the last), or none where the file must be parsed whole.
std::optional<GraphMLPieces> planPieces(std::string_view text, std::size_t pieceBytes);

/// The reader's attempt in pieces alone (readGraphML falls back on the whole document where it
/// gives none): the document, with the warnings given, or none, with none given. Tests show with
/// it that the files meant to be read in pieces are.
std::optional<Document> readGraphMLInPieces(std::string text, const ReadOptions& options);

} // namespace detail
} // namespace korvane

#endif
