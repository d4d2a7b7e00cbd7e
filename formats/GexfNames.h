// What the GEXF reader and writer agree on (internal to formats/): the namespaces of each version,
// the properties that hold GEXF's own fields, and the attribute types.
//
// GEXF's own fields of nodes and edges (label, weight, the viz: module, ...) are properties of
// fixed names and types, so that a user finds them under those names in every format and the
// writer puts them back where they came from. Their meta's file type is `builtInFileType`.
#ifndef KORVANE_FORMATS_GEXFNAMES_H
#define KORVANE_FORMATS_GEXFNAMES_H

#include "formats/Values.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {
namespace detail {
namespace gexf {

constexpr const char* builtInFileType = "gexf";
/// GraphAttributeMeta::fileKey of a graph value read from <meta> / from an attribute of <graph>.
constexpr const char* metaPlace = "meta";
constexpr const char* graphPlace = "graph";

/// Bounds of the hierarchy: a subgraph keeps a bit per node id, a level costs a step per node.
constexpr std::size_t maxNesting = 100;
constexpr std::size_t maxSubgraphs = 16384;

struct BuiltIn {
  const char* name;
  ValueType type;
  bool nodes;
  bool edges;
};

// Attributes of <node> / <edge>, then the viz: module's values.
constexpr BuiltIn builtIns[] = {
    {"label", ValueType::String, true, true},          {"pid", ValueType::String, true, false},
    {"weight", ValueType::Double, false, true},        {"kind", ValueType::String, false, true},
    {"start", ValueType::String, true, true},          {"end", ValueType::String, true, true},
    {"startopen", ValueType::String, true, true},      {"endopen", ValueType::String, true, true},
    {"spells", ValueType::String, true, true}, // the <spells> element's XML
    {"viz:r", ValueType::Integer, true, true},         {"viz:g", ValueType::Integer, true, true},
    {"viz:b", ValueType::Integer, true, true},         {"viz:a", ValueType::Double, true, true},
    {"viz:x", ValueType::Double, true, false},         {"viz:y", ValueType::Double, true, false},
    {"viz:z", ValueType::Double, true, false},         {"viz:size", ValueType::Double, true, false},
    {"viz:thickness", ValueType::Double, false, true}, {"viz:shape", ValueType::String, true, true},
    {"viz:uri", ValueType::String, true, false},
};

/// The type of the built-in field of that name for nodes (or edges); false when there is none.
inline bool builtInType(std::string_view name, bool nodes, ValueType& type) {
  for (const BuiltIn& b : builtIns)
    if (name == b.name && (nodes ? b.nodes : b.edges)) {
      type = b.type;
      return true;
    }
  return false;
}

inline bool isBuiltIn(const std::string& name, bool edges) {
  ValueType type;
  return builtInType(name, !edges, type);
}

/// The host type of a GEXF attribute type; false for a type GEXF does not define.
inline bool hostType(std::string_view type, ValueType& out) {
  if (type == "integer" || type == "long" || type == "short" || type == "byte") {
    out = ValueType::Integer;
  } else if (type == "float" || type == "double") {
    out = ValueType::Double;
  } else if (type == "boolean") {
    out = ValueType::Boolean;
  } else {
    out = ValueType::String;
    for (const char* known :
         {"string", "liststring", "anyURI", "date", "char", "bigdecimal", "biginteger",
          "listboolean", "listinteger", "listlong", "listfloat", "listdouble", "listbyte",
          "listshort", "listchar", "listbigdecimal", "listbiginteger"})
      if (type == known)
        return true;
    return false;
  }
  return true;
}

struct Version {
  const char* number;
  const char* ns;
  const char* viz;
  const char* schema;
};

constexpr Version version13{"1.3", "http://gexf.net/1.3", "http://gexf.net/1.3/viz",
                            "http://gexf.net/1.3/gexf.xsd"};
constexpr Version version12{"1.2", "http://www.gexf.net/1.2draft",
                            "http://www.gexf.net/1.2draft/viz",
                            "http://www.gexf.net/1.2draft/gexf.xsd"};

} // namespace gexf
} // namespace detail
} // namespace korvane

#endif
