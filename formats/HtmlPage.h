// The HTML view of a graph: one self-contained page that draws it in a browser.
//
// `writeHTML` writes a page holding everything it needs: the renderer (sigma.js over graphology,
// with the ForceAtlas2 layout; vendored in third_party/sigma/), the page's own script and style,
// and the graph as JSON in a <script type="application/json"> element. The page fetches nothing
// (its Content-Security-Policy forbids it), so it opens from disk with no network. The JSON escapes
// '<', '>', '&', U+2028 and U+2029 and writes bytes that are not UTF-8 as U+FFFD, so no value
// can end the element or be read as markup; the page reads it with JSON.parse and puts every text
// on the screen through textContent.
//
// The page colours the nodes by the text of their value of `HtmlView::colorBy` (the grouping a
// run used; none: one colour), lists the groups largest first with their sizes, draws the edges a
// run added apart from the others, and shows `HtmlView::summary`. Positions: when every drawn
// node has one, the page draws the nodes where the file put them, from the first of: finite
// numeric values of a pair of node properties "x" and "y" (any case), or "PREFIX.x" and
// "PREFIX.y" (also with '_' or ':' before the letter); a string property holding yEd's node
// graphics XML (the centre of its Geometry); one holding a GML graphics list (its own x and y).
// Pairs count y upwards (Gephi), yEd and GML graphics downwards.
// Otherwise the page computes a force layout.
//
// Size: above `HtmlView::drawLimit` nodes and edges, the page draws only the largest groups, as
// many as fit (their nodes and the edges between them), and says so; the counts, the legend and
// the chart still cover the whole graph. `planHtmlDrawing` decides that before anything is
// written, so that a command can report it; it costs one pass over the nodes and edges, one hash
// lookup per node and a sort of the groups. The page holds only what it draws.
#ifndef KORVANE_FORMATS_HTMLPAGE_H
#define KORVANE_FORMATS_HTMLPAGE_H

#include "formats/Document.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace korvane {

/// What the page shows beside the graph; a command fills it from its run (or leaves it empty).
struct HtmlView {
  std::string title;   // the page's heading, e.g. the input's name
  std::string summary; // the run's summary line; "" without a run
  std::string colorBy; // the node property whose value texts group the nodes; "" for none
  /// The edge property in which a run labels the edges it added.
  std::string addedLabel = "addEdgeProperty";
  /// Edges with an id from this one on were added by the run; -1 without a run: then an edge is
  /// an added one when it has a non-empty value of addedLabel.
  std::int64_t firstAddedEdge = -1;
  /// Nodes plus edges drawn at most (see the README for how it was measured).
  std::uint64_t drawLimit = 30000;
};

/// What a page draws of a document.
struct HtmlDrawing {
  bool limited = false;          // not everything is drawn
  std::uint64_t groups = 0;      // groups of the whole graph (0 without colorBy)
  std::uint64_t drawnGroups = 0; // the largest ones drawn (without colorBy: nodes)
  std::uint64_t drawnNodes = 0;
  std::uint64_t drawnEdges = 0;
  std::vector<std::uint32_t> rank;  // per node: its group's rank, 0 for the largest
  std::uint32_t ranksDrawn = 0;     // nodes of rank below this are drawn
  std::vector<std::uint32_t> sizes; // per rank: the group's size
  std::vector<std::uint32_t> first; // per rank: a node of the group (its lowest id)
  std::vector<bool> added;          // per edge: added by the run
};

/// Groups the nodes and decides what the page draws; a colorBy naming no property groups nothing.
HtmlDrawing planHtmlDrawing(const Document& doc, const HtmlView& view);

void writeHTML(std::ostream& out, const Document& doc, const HtmlView& view,
               const HtmlDrawing& drawing);

} // namespace korvane

#endif
