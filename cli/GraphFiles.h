// Which graph files a command reads and writes, in which format, and reading and writing them.
//
// The format of a file follows its name (.graphml/.xml, .gexf, .gml, .csv/.tsv, .json, .dot/.gv,
// .html/.htm) unless --from / --to names it; "-" (standard input or output) needs the option. DOT
// and HTML are written only.
//
// CSV is two tables. On input, INPUT is the node table and --edges FILE the edge table (no edge
// table: a graph without edges). On output, OUT.csv receives the node table and OUT.edges.csv
// the edge table (OUT.tsv: OUT.edges.tsv; another name: NAME.edges.csv), or --edges-output FILE.
// With "-" as OUTPUT the node table goes to standard output and --edges-output must name the edge
// table's file; --edges-output - sends the edge table there instead. A table named .tsv is
// tab-separated; any other uses --sep (default ','), for the tables read and written alike.
//
// Resolving checks the command line alone (exit 2), before anything is read, so that a mistake in
// it costs no time on a large input.
#ifndef KORVANE_CLI_GRAPHFILES_H
#define KORVANE_CLI_GRAPHFILES_H

#include "cli/HtmlOutput.h"
#include "cli/OutputFiles.h"
#include "cli/TerminalProgress.h"
#include "formats/Formats.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvane::cli {

struct InputOptions {
  std::string path;                     // "-" for standard input
  std::string format;                   // --from; "" to follow the name
  std::string edgesPath;                // --edges; "" for none
  std::string separator;                // --sep as given; "" for the default
  std::vector<std::string> columnTypes; // --column-type NAME=TYPE
};

struct OutputOptions {
  std::string path;            // "" for no output, "-" for standard output
  std::string format;          // --to
  std::string edgesPath;       // --edges-output
  std::string separator;       // --sep
  std::string colorBy;         // --color-by (html)
  std::string drawLimit;       // --draw-limit (html); "" for the default
  std::string gexfVersion;     // --gexf-version (gexf); "" for the default
  bool escapeFormulas = false; // --csv-escape-formulas
};

/// An input whose format and options are settled.
struct GraphInput {
  std::string path;
  std::string edgesPath;
  Format format = Format::GraphML;
  ReadOptions options;
};

/// An output whose format and files are settled; `path` empty for none.
struct GraphOutput {
  std::string path;
  std::string edgesPath; // CSV only
  Format format = Format::GraphML;
  char separator = ',';
  std::string colorBy;                            // HTML only
  std::uint64_t drawLimit = HtmlView().drawLimit; // HTML only
  std::string gexfVersion = "1.3";                // GEXF only
  bool escapeFormulas = false;                    // CSV only
};

/// The name of an input in messages: "<stdin>" for "-".
std::string inputDisplayName(const std::string& path);

GraphInput resolveInput(const InputOptions& options);
GraphOutput resolveOutput(const OutputOptions& options);

/// Reads the input, showing the phases "loading FILE" (bytes read of its size) and "reading FILE"
/// (bytes parsed) on progress, parsing on up to `threads` threads (see ReadOptions). Throws
/// Failure: exit 66 when a file cannot be read, 65 when its contents are rejected (with the
/// reader's position).
Document readGraph(const GraphInput& input, TerminalProgress& progress, unsigned int threads);

/// The files of output, each with the writer that streams it (document, progress and page must
/// outlive them), in the phase "writing FILE"; none when output has no path. An HTML output needs
/// page (see HtmlOutput.h). threads: see WriteOptions.
std::vector<PendingFile> pendingFiles(const Document& document, const GraphOutput& output,
                                      TerminalProgress& progress, unsigned int threads,
                                      const HtmlPage* page = nullptr);

} // namespace korvane::cli

#endif
