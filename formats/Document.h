// A graph as read from, or to be written to, a file.
//
// `Document` holds the graph (owned) together with what a file says beyond the graph model: the
// text ids of nodes and edges, the directedness, and for each property read from the file the type
// the file gave it and which elements the file gave a value for. Writers use that to write back
// what was read, and only that, plus what was added since (new elements, new properties, values of
// their own): reading a file and writing it back in the same format changes nothing but formatting.
//
// Properties of the graph that have no `PropertyMeta` (those a run created) are written with every
// element that holds a value of its own.
#ifndef KORVANE_FORMATS_DOCUMENT_H
#define KORVANE_FORMATS_DOCUMENT_H

#include "host/Graph.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {

/// What a file said about one of the graph's properties.
struct PropertyMeta {
  std::string name;       // the property's name in the graph
  std::string fileType;   // the type as the file named it ("int", "long", "float", ...); "" if inferred
  std::string fileKey;    // the file's own key for it (a GraphML key id, a CSV header); "" if none
  bool forNodes = false;  // the file declared it for nodes
  bool forEdges = false;  // the file declared it for edges
  bool hasDefault = false;   // the file declared a default, now the property's default
  std::vector<bool> nodeHasValue; // index = node id: the file gave this node a value
  std::vector<bool> edgeHasValue; // index = edge id
};

struct Document {
  std::unique_ptr<kor::Graph> graph = std::make_unique<kor::Graph>();
  bool directed = true;
  std::vector<std::string> nodeIds; // index = node id; nodes past the end get generated ids
  std::vector<std::string> edgeIds; // index = edge id; "" or past the end: the file gave none
  /// Per edge: 0 follows `directed`, 1 directed, 2 undirected (GraphML's per-edge attribute).
  std::vector<std::uint8_t> edgeDirected;
  std::vector<PropertyMeta> properties; // in file order

  /// The meta of the property of that name, or nullptr.
  const PropertyMeta* meta(const std::string& name) const {
    for (const PropertyMeta& m : properties)
      if (m.name == name)
        return &m;
    return nullptr;
  }
};

/// A file that cannot be read as what it claims to be. Line and column count from 1; 0 when the
/// position is unknown. `what()` is the bare message, lower-case, without a final period.
class FormatError : public std::runtime_error {
public:
  FormatError(std::string file, unsigned long line, unsigned long column, const std::string& what)
      : std::runtime_error(what), file(std::move(file)), line(line), column(column) {}
  std::string file;
  unsigned long line;
  unsigned long column;
};

} // namespace korvane

#endif
