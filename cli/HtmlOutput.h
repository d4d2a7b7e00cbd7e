// The HTML page as a command writes it: what it shows of the run, and what it leaves undrawn.
//
// `prepareHtmlPage` completes a command's `HtmlView` from the output's options (--color-by,
// --draw-limit) and the document, and plans the drawing; the page is then written by the
// PendingFile that `pendingFiles` makes of it. Without a run and without --color-by, a graph whose
// added edges all carry one label naming a node property (a Twinlink result read back) is coloured
// by that property. Cost: that of planHtmlDrawing, one pass over nodes and edges.
#ifndef KORVANE_CLI_HTMLOUTPUT_H
#define KORVANE_CLI_HTMLOUTPUT_H

#include "formats/HtmlPage.h"

#include <string>

namespace korvane::cli {

struct GraphOutput;

struct HtmlPage {
  HtmlView view;
  HtmlDrawing drawing;
};

/// Throws Failure (exit 2) when --color-by names no node property; the message lists them.
HtmlPage prepareHtmlPage(const Document& document, const GraphOutput& output, HtmlView view);

/// The line a command prints when the page leaves part of the graph undrawn, else "".
std::string drawingNote(const HtmlPage& page, const Document& document, const std::string& path);

} // namespace korvane::cli

#endif
