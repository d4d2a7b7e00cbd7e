/*
 * Maps a Format value to its name and to the reader or writer that handles it, so a caller can
 * pick the format at run time. Reading takes the whole input as text and returns a Document;
 * writing sends a Document to one stream, or to two for CSV. The formats that isReadable refuses
 * are those for which readDocument throws.
 */
#include "formats/Formats.h"
#include "formats/HtmlPage.h"

#include <stdexcept>

namespace korvane {

namespace {

// The order here is the order of formatNameList's text; a format left out would still dispatch but
// go unlisted.
constexpr Format allFormats[] = {Format::GraphML, Format::CSV, Format::JSON, Format::CYJS,
                                 Format::DOT,     Format::GML, Format::GEXF, Format::HTML};

} // namespace

const char* formatName(Format format) {
  switch (format) {
  case Format::GraphML:
    return "graphml";
  case Format::CSV:
    return "csv";
  case Format::JSON:
    return "json";
  case Format::CYJS:
    return "cyjs";
  case Format::DOT:
    return "dot";
  case Format::GML:
    return "gml";
  case Format::GEXF:
    return "gexf";
  case Format::HTML:
    return "html";
  }
  // Reached only by a value outside the cases above, such as an integer cast to Format.
  return "unknown";
}

std::string formatNameList() {
  std::string text;
  // The separator goes before each name but the first: "graphml, csv, json, ...".
  for (Format format : allFormats)
    text += (text.empty() ? "" : ", ") + std::string(formatName(format));
  return text;
}

bool isReadable(Format format) {
  return format != Format::DOT && format != Format::HTML;
}

Document readDocument(Format format, std::string text, const std::string_view* edges,
                      const ReadOptions& options, const std::string& edgesFileName) {
  switch (format) {
  // The text goes to the reader, which parses it where it stands: the input is in memory once.
  case Format::GraphML:
    return readGraphML(std::move(text), options);
  case Format::CSV:
    // The view points into this function's own parameter, so it is valid only until the return.
    return readCSV(std::string_view(text), edges, options, edgesFileName);
  case Format::JSON:
  case Format::CYJS: // one reader tells node-link, d3 and Cytoscape JSON apart
    return readJSON(std::move(text), options);
  case Format::GML:
    return readGML(std::move(text), options);
  case Format::GEXF:
    return readGEXF(std::move(text), options);
  case Format::DOT:
  case Format::HTML:
    break;
  }
  throw std::invalid_argument(std::string(formatName(format)) + " is written only");
}

void writeDocument(Format format, std::ostream& out, std::ostream* edgesOut, const Document& doc,
                   char separator, const WriteOptions& options) {
  switch (format) {
  case Format::GraphML:
    writeGraphML(out, doc, options);
    return;
  case Format::CSV:
    // Checked before the node table is written, so a missing edge stream leaves out untouched.
    if (edgesOut == nullptr)
      throw std::invalid_argument("csv is written as two tables and needs an edge table's stream");
    writeCSVNodes(out, doc, separator, options);
    writeCSVEdges(*edgesOut, doc, separator, options);
    return;
  case Format::JSON:
    writeJSON(out, doc, options);
    return;
  case Format::CYJS:
    writeCytoscapeJSON(out, doc, options);
    return;
  case Format::DOT:
    writeDOT(out, doc);
    return;
  case Format::GML:
    writeGML(out, doc);
    return;
  case Format::GEXF:
    writeGEXF(out, doc, options);
    return;
  case Format::HTML: {
    // The graph alone, as a page without a run shows it; a host that has a run fills a view.
    const HtmlView view;
    // The plan is made from the same document and view that are written.
    writeHTML(out, doc, view, planHtmlDrawing(doc, view));
    return;
  }
  }
}

} // namespace korvane
