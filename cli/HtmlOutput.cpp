/*
 * Settles what an HTML output shows and words the note for a drawing that leaves part of the graph
 * out. prepareHtmlPage completes the caller's view with the output's options, then plans the
 * drawing from that finished view, so the two kept in the page agree. drawingNote later reads the
 * plan's counts from the same page.
 */
#include "cli/HtmlOutput.h"

#include "cli/ExitCode.h"
#include "cli/GraphFiles.h"

#include "host/Graph.h"

#include <fmt/core.h>

#include <memory>

namespace korvane::cli {

namespace {

std::string nodePropertyList(const kor::Graph& graph) {
  std::string list;
  for (const std::string& name : kor::iterate(graph.getPropertyNames()))
    list += (list.empty() ? "" : ", ") + name;
  return list.empty() ? "none" : list;
}

/// The one label of the edges added by an earlier run, when it names a property; "" otherwise.
std::string earlierGrouping(const kor::Graph& graph, const std::string& addedLabel) {
  kor::PropertyInterface* label = graph.getProperty(addedLabel);
  if (label == nullptr)
    return "";
  std::string found;
  // Assumes edge ids run from 0 without gaps. Empty labels are skipped and a second distinct one
  // ends the search: "", "city", "city" finds "city", while "city", "age" finds nothing.
  for (unsigned int id = 0; id < graph.numberOfEdges(); ++id) {
    const std::string text = label->getEdgeStringValue(kor::edge(id));
    if (text.empty() || text == found)
      continue;
    if (!found.empty())
      return "";
    found = text;
  }
  return !found.empty() && found != addedLabel && graph.getProperty(found) ? found : "";
}

} // namespace

HtmlPage prepareHtmlPage(const Document& document, const GraphOutput& output, HtmlView view) {
  const kor::Graph& graph = *document.graph;
  view.drawLimit = output.drawLimit;
  if (!output.colorBy.empty()) {
    if (graph.getProperty(output.colorBy) == nullptr)
      throw Failure(EXIT_USAGE, "--color-by: the graph has no property \"" + output.colorBy +
                                    "\"; its properties: " + nodePropertyList(graph));
    // An explicit --color-by replaces the view's own choice; the guess from edge labels is made
    // only when neither names a property and firstAddedEdge is negative.
    view.colorBy = output.colorBy;
  } else if (view.colorBy.empty() && view.firstAddedEdge < 0) {
    view.colorBy = earlierGrouping(graph, view.addedLabel);
  }
  HtmlPage page{std::move(view), {}};
  // view has been moved from, so the plan must read page.view.
  page.drawing = planHtmlDrawing(document, page.view);
  return page;
}

std::string drawingNote(const HtmlPage& page, const Document& document, const std::string& path) {
  const HtmlDrawing& d = page.drawing;
  if (!d.limited)
    return "";
  const kor::Graph& graph = *document.graph;
  // The wording for nodes stands when there are no groups. With 40 groups, 0 drawn gives "none of
  // the 40 groups", 1 gives "only the largest of 40 groups" and 12 gives "only the 12 largest of
  // 40 groups".
  std::string what = fmt::format("only the first {} nodes", d.drawnNodes);
  if (d.groups > 0 && d.drawnGroups == 0)
    what = fmt::format("none of the {} groups, the largest alone being over the limit", d.groups);
  else if (d.groups > 0 && d.drawnGroups == 1)
    what = fmt::format("only the largest of {} groups", d.groups);
  else if (d.groups > 0)
    what = fmt::format("only the {} largest of {} groups", d.drawnGroups, d.groups);
  return fmt::format("{} draws {} ({} of {} nodes, {} of {} edges): a page draws at most {} "
                     "nodes and edges (--draw-limit); its counts and every other output are whole",
                     outputDisplayName(path), what, d.drawnNodes, graph.numberOfNodes(),
                     d.drawnEdges, graph.numberOfEdges(), page.view.drawLimit);
}

} // namespace korvane::cli
