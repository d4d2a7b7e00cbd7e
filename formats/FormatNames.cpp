/*
 * Maps a file name's extension, or a format name given by the user, to a Format through fixed
 * comparisons; both functions return false and leave the output argument untouched when nothing
 * matches.
 */
#include "formats/Formats.h"
#include "formats/Text.h"

namespace korvane {

bool formatFromFileName(const std::string& fileName, Format& format) {
  std::size_t dot = fileName.find_last_of('.');
  std::size_t slash = fileName.find_last_of('/');
  // A dot before the last slash belongs to a directory: "runs.v2/graph" has its dot at 4 and slash
  // at 7, so it has no extension. A trailing dot gives an empty extension, which matches nothing
  // below.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return false;
  std::string extension = detail::lowerAscii(std::string_view(fileName).substr(dot + 1));
  if (extension == "graphml" || extension == "xml")
    format = Format::GraphML;
  else if (extension == "csv" || extension == "tsv")
    format = Format::CSV;
  else if (extension == "json")
    format = Format::JSON;
  else if (extension == "cyjs")
    format = Format::CYJS;
  else if (extension == "dot" || extension == "gv")
    format = Format::DOT;
  else if (extension == "gml")
    format = Format::GML;
  else if (extension == "gexf")
    format = Format::GEXF;
  else if (extension == "html" || extension == "htm")
    format = Format::HTML;
  else
    return false;
  return true;
}

// Matches exactly, without lowering case or accepting extension aliases: "GraphML", "gv" and "tsv"
// are all refused.
bool formatFromName(const std::string& name, Format& format) {
  if (name == "graphml")
    format = Format::GraphML;
  else if (name == "csv")
    format = Format::CSV;
  else if (name == "json")
    format = Format::JSON;
  else if (name == "cyjs")
    format = Format::CYJS;
  else if (name == "dot")
    format = Format::DOT;
  else if (name == "gml")
    format = Format::GML;
  else if (name == "gexf")
    format = Format::GEXF;
  else if (name == "html")
    format = Format::HTML;
  else
    return false;
  return true;
}

} // namespace korvane
