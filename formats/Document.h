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
//
// One graph property covers nodes and edges, so a name declared for both is one property. When a
// file types it differently for nodes and for edges (GraphML "long" for nodes, "double" for
// edges; a CSV node column of integers named like the edge table's Weight), and the two types are
// different value types of the graph (integer, double, boolean, string), the property is a string
// property holding each value's text, and each kind of element keeps its file type for writing.
// Nothing is lost that way, where widening to one numeric type would round large integers.
//
// Graph-level values (GraphML `<data>` of the graph, node-link JSON "graph") live in
// `graph->getAttributes()` under their name, as std::string, std::int64_t, double or bool; their
// file details are in `graphAttributes`.
//
// Nested graphs (GraphML's <graph> inside a <node>: yEd groups, the primer's nesting) are subgraphs
// of the graph they stand in, recorded in `nestedGraphs` with the node that holds each; their nodes
// and edges are nodes and edges of the root, and `nodeGraph` / `edgeGraph` say where each was
// declared, so that writers that can nest write them back in place (formats/Hierarchy.h). A
// document without nesting leaves the three vectors empty.
//
// Vectors indexed by element id may be shorter than the graph's element count: elements past the
// end were added after reading and have nothing from a file.
#ifndef KORVANE_FORMATS_DOCUMENT_H
#define KORVANE_FORMATS_DOCUMENT_H

#include "host/Graph.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

/// What a file said about one of the graph's properties.
///
/// A file may declare the property for nodes and for edges under one declaration (a GraphML key
/// for="all", a JSON attribute name) or under one each (GraphML keys for="node" and for="edge").
/// `fileType`, `fileKey` and `hasDefault` describe the node declaration, or the only one; the
/// `edge...` fields describe a separate edge declaration and are empty when the edges share it.
struct PropertyMeta {
  std::string name; // the property's name in the graph
  std::string
      fileType; // the type as the file named it ("int", "long", "float", ...); "" if inferred
  std::string fileKey;     // the file's own key for it (a GraphML key id, a CSV header); "" if none
  bool forNodes = false;   // the file declared it for nodes
  bool forEdges = false;   // the file declared it for edges
  bool hasDefault = false; // the file declared a default, now the property's default
  std::vector<bool> nodeHasValue; // index = node id: the file gave this node a value
  std::vector<bool> edgeHasValue; // index = edge id

  /// Attributes of the file's declaration beyond those every writer writes, as XML (a GraphML key's
  /// ` yfiles.type="nodegraphics"`, which yEd needs back to read its graphics); node and edge side.
  std::string keyAttributes;
  std::string edgeKeyAttributes;
  /// Not read from a declaration of the file but derived from another one (yEd's label texts,
  /// taken from the graphics key named here): the format it came from does not write it back.
  std::string derivedFrom;

  std::string edgeFileKey;     // key of a separate edge declaration; "" = the edges share fileKey
  std::string edgeFileType;    // its type; "" = the edges share fileType
  bool edgeHasDefault = false; // the separate edge declaration declared a default

  const std::string& edgeKey() const { return edgeFileKey.empty() ? fileKey : edgeFileKey; }
  const std::string& edgeType() const { return edgeFileType.empty() ? fileType : edgeFileType; }
  bool edgeDefault() const { return edgeFileKey.empty() ? hasDefault : edgeHasDefault; }
};

/// What a file said about a graph-level value.
struct GraphAttributeMeta {
  std::string name;     // the entry's name in graph->getAttributes()
  std::string fileType; // as the file named it; "json" for JSON text kept as a string; "" inferred
  std::string fileKey;  // GraphML key id; "" if none. Shared with a PropertyMeta: one key for="all"
  bool hasValue = false;   // the file gave the graph a value; otherwise the entry is the default
  bool hasDefault = false; // the file declared a default, whose text is defaultText
  std::string defaultText;
};

/// A graph that the file nests in a node.
struct NestedGraph {
  kor::Graph* graph = nullptr; // a subgraph of its parent's graph, owned by the root
  std::uint32_t parent = 0;    // the graph it stands in: 0 the root, i + 1 nestedGraphs[i]
  unsigned int owner = 0;      // the node holding it
  std::string id;              // the file's id for it; "" none
  std::string edgeDefault;     // its own edgedefault as the file wrote it; "" none
};

/// What a GraphML file holds that the graph model has no place for, kept to be written back.
struct GraphMLExtras {
  /// The root element's namespace declarations (name, value) that the writer does not write itself,
  /// so that data kept as XML (yEd's y: elements) keeps its prefixes.
  std::vector<std::pair<std::string, std::string>> namespaces;
  std::vector<std::string> keys; // keys for graphml, hyperedges, ports or endpoints, as XML
  std::vector<std::string> data; // <data> of the graphml element itself (yEd's resources), as XML
  /// Types outside the GraphML schema the file named (graph-tool's vector_float, ...): properties
  /// of such a type hold their text and are written back under the type's name.
  std::vector<std::string> foreignTypes;
  /// Per node and per edge (index = id; shorter when the last had none): attributes the model has
  /// no place for (yEd's yfiles.foldertype, an edge's sourceport), as XML.
  std::vector<std::string> nodeAttributes;
  std::vector<std::string> edgeAttributes;
};

struct Document {
  std::unique_ptr<kor::Graph> graph = std::make_unique<kor::Graph>();
  bool directed = true;
  /// node-link JSON's "multigraph" as the file said; writers of JSON also write true when edges
  /// are parallel.
  bool multigraph = false;
  std::vector<std::string> nodeIds; // index = node id; nodes past the end get generated ids
  std::vector<std::string> edgeIds; // index = edge id; "" or past the end: the file gave none
  /// JSON ids given as numbers (their text is the number's text); empty for other formats.
  std::vector<bool> numericNodeIds;
  std::vector<bool> numericEdgeIds;
  /// Per edge: 0 follows `directed`, 1 directed, 2 undirected (GraphML's per-edge attribute, CSV's
  /// Type column).
  std::vector<std::uint8_t> edgeDirected;
  std::vector<PropertyMeta> properties;            // in file order
  std::vector<GraphAttributeMeta> graphAttributes; // in file order
  std::vector<NestedGraph> nestedGraphs;           // in file order; a parent before its children
  std::vector<std::uint32_t> nodeGraph; // index = node id: 0 the root, i + 1 nestedGraphs[i]
  std::vector<std::uint32_t> edgeGraph; // index = edge id: the graph the file declared it in
  GraphMLExtras graphml;

  /// The meta of the property of that name, or nullptr.
  const PropertyMeta* meta(const std::string& name) const {
    for (const PropertyMeta& m : properties)
      if (m.name == name)
        return &m;
    return nullptr;
  }
  /// The meta of the graph attribute of that name, or nullptr.
  const GraphAttributeMeta* attributeMeta(const std::string& name) const {
    for (const GraphAttributeMeta& m : graphAttributes)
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
