// Fuzz target: the CSV reader on arbitrary bytes.
//
// The first byte chooses the separator, whether there is an edge table (the input is then cut at
// its first form feed: the node table before it, the edge table after it), whether column
// types are forced, and (its high half) the size of the pieces the table is also read in on
// several threads, which must give what the stream gives; the rest is the tables. The reader must
// either reject the input with a FormatError or return a consistent document; anything else is a
// fault. What it accepts must survive our own writer: written back and read again with the column
// types it got, it must describe the same graph (unless two property names differ only by case,
// which forced types cannot tell apart).
#include "formats/Text.h"
#include "fuzz/DocumentText.h"

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// A table tells an undirected graph only through its edges, and holds no graph values.
std::string describeTables(const korvane::Document& doc) {
  korfuzz::Aspects aspects;
  aspects.graphDirected = false;
  aspects.marks = false;
  aspects.directions = true;
  aspects.graphValues = false;
  return korfuzz::describe(doc, aspects);
}

/// An error as a user sees it: where, and what.
std::string errorText(const korvane::FormatError& e) {
  return e.file + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.what();
}

/// Whether two properties' names differ only by case: forced column types cannot tell them apart.
bool namesClash(const kor::Graph& g) {
  std::set<std::string> seen;
  for (const std::string& name : kor::iterate(g.getPropertyNames()))
    if (!seen.insert(korvane::detail::lowerAscii(name)).second)
      return true;
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t flags = data[0];
  const char separators[] = {',', ';', '\t', '|'};
  korvane::ReadOptions options = korfuzz::quietOptions();
  options.separator = separators[flags & 3];
  if (flags & 8) {
    options.columnTypes["n"] = "integer";
    options.columnTypes["d"] = "double";
    options.columnTypes["b"] = "boolean";
    options.columnTypes["s"] = "string";
  }
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool withEdges = flags & 4;
  const std::size_t cut = withEdges ? text.find('\f') : std::string::npos;
  std::istringstream nodes(text.substr(0, cut));
  std::istringstream edges(cut == std::string::npos ? std::string() : text.substr(cut + 1));
  korvane::Document doc;
  std::string streamError;
  try {
    doc = korvane::readCSV(nodes, withEdges ? &edges : nullptr, options);
  } catch (const korvane::FormatError& e) {
    streamError = errorText(e);
  }
  // In memory, on threads, in pieces of 1 to 16 bytes: what the stream gave, error or document.
  const std::string_view nodeText = std::string_view(text).substr(0, cut);
  const std::string_view edgeText =
      cut == std::string::npos ? std::string_view() : std::string_view(text).substr(cut + 1);
  korvane::ReadOptions pieces = options;
  pieces.threads = 3;
  pieces.csvChunkBytes = 1 + (flags >> 4);
  std::string piecesError;
  korvane::Document inPieces;
  try {
    inPieces = korvane::readCSV(nodeText, withEdges ? &edgeText : nullptr, pieces);
  } catch (const korvane::FormatError& e) {
    piecesError = errorText(e);
  }
  if (piecesError != streamError)
    korfuzz::fail("the table read in pieces fails otherwise than the stream",
                  "stream: " + streamError + "\npieces: " + piecesError);
  if (!streamError.empty())
    return 0;
  if (describeTables(inPieces) != describeTables(doc) || inPieces.nodeIds != doc.nodeIds)
    korfuzz::fail("the table read in pieces differs from the stream",
                  describeTables(doc) + "then\n" + describeTables(inPieces));
  korfuzz::checkConsistent(doc);
  if (namesClash(*doc.graph))
    return 0;

  std::stringstream nodesOut, edgesOut;
  korvane::writeCSVNodes(nodesOut, doc, options.separator);
  korvane::writeCSVEdges(edgesOut, doc, options.separator);
  korvane::ReadOptions again = korfuzz::quietOptions();
  again.separator = options.separator;
  for (const std::string& name : kor::iterate(doc.graph->getPropertyNames()))
    again.columnTypes[name] = doc.graph->getProperty(name)->getTypename();
  korvane::Document back;
  try {
    back = korvane::readCSV(nodesOut, &edgesOut, again);
  } catch (const korvane::FormatError& e) {
    korfuzz::fail("what the reader accepted does not read back once written",
                  e.what() + ("\n" + nodesOut.str() + "--\n" + edgesOut.str()));
  }
  korfuzz::checkConsistent(back);
  const std::string before = describeTables(doc);
  const std::string after = describeTables(back);
  if (after != before)
    korfuzz::fail("what the reader accepted changed once written and read again",
                  "read\n" + before + "then\n" + after + "as\n" + nodesOut.str() + "--\n" +
                      edgesOut.str());
  return 0;
}
