// Plain text from the HTML help of a plug-in parameter.
//
// Plug-in help pages are HTML fragments that are often not well-formed (a table cell without its
// closing tag, say), so they are scanned leniently rather than parsed: the head, style, script and
// title elements are dropped with their content, comments and declarations are dropped, every
// other tag is removed, character entities are decoded (the XML five, &nbsp; and numeric ones;
// unknown ones stay as written), and blanks are collapsed. Block-level tags (p, br, div, tr,
// li, headings, ...) end a line; table cells are separated by a blank. A '<' that does not open a
// tag is kept as text. Linear in the length of the input.
#ifndef KORVANE_CLI_HELPTEXT_H
#define KORVANE_CLI_HELPTEXT_H

#include <string>
#include <vector>

namespace korvane::cli {

/// The text lines of html, each trimmed and with runs of blanks collapsed; no empty line.
std::vector<std::string> htmlToText(const std::string& html);

} // namespace korvane::cli

#endif
