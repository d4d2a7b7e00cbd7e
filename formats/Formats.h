// Reading and writing graph files: GraphML, CSV tables, node-link JSON; DOT for drawing.
//
// Readers throw `FormatError` (file, line, column, what) for input they reject and report what they
// accept with a remark through `ReadOptions::warn` (same position fields). They never leave a
// half-built document behind: on error nothing is returned. Writers stream to the given output and
// report nothing; the caller checks the stream. Output order is deterministic: nodes and edges in
// id order, properties in file order then in the graph's order.
#ifndef KORVANE_FORMATS_FORMATS_H
#define KORVANE_FORMATS_FORMATS_H

#include "formats/Document.h"

#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <string>

namespace korvane {

enum class Format { GraphML, CSV, JSON, DOT };

/// The format a file name implies (".graphml", ".xml", ".csv", ".tsv", ".json", ".dot", ".gv", any
/// case); false when it implies none.
bool formatFromFileName(const std::string& fileName, Format& format);
/// The format of a name as given to --from / --to ("graphml", "csv", "json", "dot").
bool formatFromName(const std::string& name, Format& format);

struct ReadOptions {
  std::string fileName = "-"; // used in messages
  /// Called for each warning: (file, line, column, what).
  std::function<void(const std::string&, unsigned long, unsigned long, const std::string&)> warn;
  // CSV only:
  char separator = ',';
  /// CSV column types forced by the user: column name -> "string", "integer", "double", "boolean".
  std::map<std::string, std::string> columnTypes;
};

Document readGraphML(std::istream& in, const ReadOptions& options);
void writeGraphML(std::ostream& out, const Document& doc);

/// A node table, and optionally an edge table (edges may be null).
Document readCSV(std::istream& nodes, std::istream* edges, const ReadOptions& options,
                 const std::string& edgesFileName = std::string());
void writeCSVNodes(std::ostream& out, const Document& doc, char separator = ',');
void writeCSVEdges(std::ostream& out, const Document& doc, char separator = ',');

Document readJSON(std::istream& in, const ReadOptions& options);
void writeJSON(std::ostream& out, const Document& doc);

void writeDOT(std::ostream& out, const Document& doc);

} // namespace korvane

#endif
