// One description of what a graph document says, shared by the format tests and the fuzz
// targets: two documents hold the same graph exactly when their descriptions are equal.
//
// `describe` lists the nodes with their file ids, the edges with ends, ids and directedness, each
// property (by name) with its type, defaults and the value of every element that has one (the
// file gave one, or it holds one of its own), and the graph's values (by name). `Aspects` leaves
// out what a format cannot say. A property that no file declared and that says nothing is left
// out too: writers do not write it, by design. Cost: linear in the document; owns nothing.
#ifndef KORVANE_TESTS_SUPPORT_DOCUMENTTEXT_H
#define KORVANE_TESTS_SUPPORT_DOCUMENTTEXT_H

#include "formats/Formats.h"
#include "formats/Hierarchy.h"
#include "host/Types.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace korvane {
namespace test {

/// Whether element x has a value: the file gave one, or it holds one of its own.
template <class Element>
bool holds(const kor::PropertyInterface* p, const std::vector<bool>* hasValue, Element x) {
  if (hasValue && x.id < hasValue->size() && (*hasValue)[x.id])
    return true;
  std::unique_ptr<kor::DataMem> own(p->getNonDefaultDataMemValue(x));
  return own != nullptr;
}

/// Whether text is the default of the property's value type.
inline bool isTypeDefault(const kor::PropertyInterface& p, const std::string& text) {
  const std::string type = p.getTypename();
  if (type == "string")
    return text.empty();
  if (type == "boolean")
    return text == "false";
  return text == "0";
}

/// Which parts of a document a description holds; formats that cannot say something leave it
/// out.
struct Aspects {
  bool graphDirected = true; // the graph's own directedness
  bool marks = true;         // an edge's own directedness, where it differs from the graph's
  bool directions = false;   // every edge's directedness, its own or the graph's
  bool graphValues = true;
  bool nanSign = true;    // whether a NaN keeps its sign ("-nan")
  bool fileTypes = false; // the types as the file named them, and what it declared them for
  bool nesting = true;    // the graphs nested in nodes, with their nodes and edges
};

/// Nodes with their ids, edges with ends, ids and directedness, each property with its type,
/// defaults and the value of every element that has one, and the graph's values.
inline std::string describe(const Document& doc, const Aspects& aspects) {
  std::ostringstream out;
  const kor::Graph& g = *doc.graph;
  const auto shown = [&aspects](const std::string& text) {
    return !aspects.nanSign && text == "-nan" ? std::string("nan") : text;
  };
  if (aspects.graphDirected)
    out << (doc.directed ? "directed" : "undirected") << "\n";
  for (unsigned int n = 0; n < g.numberOfNodes(); ++n)
    out << "node " << n << " '" << (n < doc.nodeIds.size() ? doc.nodeIds[n] : "?") << "'\n";
  for (unsigned int e = 0; e < g.numberOfEdges(); ++e) {
    out << "edge " << e << " " << g.source(kor::edge(e)).id << "->" << g.target(kor::edge(e)).id;
    if (e < doc.edgeIds.size() && !doc.edgeIds[e].empty())
      out << " id '" << doc.edgeIds[e] << "'";
    const std::uint8_t mark = e < doc.edgeDirected.size() ? doc.edgeDirected[e] : 0;
    // An edge's own mark that says what the graph says anyway is no difference.
    if (aspects.marks && mark != 0 && (mark == 1) != doc.directed)
      out << " mark " << int(mark);
    if (aspects.directions)
      out << ((mark == 0 ? doc.directed : mark == 1) ? " directed" : " undirected");
    out << "\n";
  }
  for (std::size_t i = 0; aspects.nesting && i < doc.nestedGraphs.size(); ++i) {
    const NestedGraph& nested = doc.nestedGraphs[i];
    out << "nested graph " << i + 1 << " '" << nested.id << "' in " << nested.parent << " held by "
        << nested.owner << " edgedefault '"
        << detail::effectiveEdgeDefault(doc, static_cast<std::uint32_t>(i + 1)) << "' nodes";
    for (kor::node n : kor::iterate(nested.graph->getNodes()))
      out << " " << n.id;
    out << " edges";
    for (kor::edge e : kor::iterate(nested.graph->getEdges()))
      out << " " << e.id;
    out << "\n";
  }
  // By name: the order of properties is a writer's choice (CSV puts its special columns first).
  std::vector<std::string> names;
  for (const std::string& name : kor::iterate(g.getPropertyNames()))
    names.push_back(name);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    kor::PropertyInterface* p = g.getProperty(name);
    const PropertyMeta* meta = doc.meta(name);
    std::ostringstream values;
    for (unsigned int n = 0; n < g.numberOfNodes(); ++n)
      if (holds(p, meta ? &meta->nodeHasValue : nullptr, kor::node(n)))
        values << "  node " << n << " = '" << shown(p->getNodeStringValue(kor::node(n))) << "'\n";
    for (unsigned int e = 0; e < g.numberOfEdges(); ++e)
      if (holds(p, meta ? &meta->edgeHasValue : nullptr, kor::edge(e)))
        values << "  edge " << e << " = '" << shown(p->getEdgeStringValue(kor::edge(e))) << "'\n";
    // A property that no file declared and that says nothing is not written, by design.
    if (!meta && values.str().empty() && isTypeDefault(*p, p->getNodeDefaultStringValue()) &&
        isTypeDefault(*p, p->getEdgeDefaultStringValue()))
      continue;
    out << "property '" << name << "' " << p->getTypename() << " defaults '"
        << shown(p->getNodeDefaultStringValue()) << "' '" << shown(p->getEdgeDefaultStringValue())
        << "'";
    if (aspects.fileTypes && meta)
      out << " file " << meta->fileType << "/" << meta->edgeType() << " for " << meta->forNodes
          << meta->forEdges;
    out << "\n" << values.str();
  }
  const kor::DataSet& attributes = g.getAttributes();
  // By name too: writers put graph values in the order of their keys.
  std::vector<std::string> valueNames = attributes.names();
  std::sort(valueNames.begin(), valueNames.end());
  for (const std::string& name : valueNames) {
    if (!aspects.graphValues)
      break;
    const GraphAttributeMeta* meta = doc.attributeMeta(name);
    if (meta && !meta->hasValue)
      continue;
    std::string s;
    std::int64_t i;
    double d;
    bool b;
    out << "graph '" << name << "' = ";
    if (attributes.get(name, s))
      out << "string '" << s << "'";
    else if (attributes.get(name, i))
      out << "integer " << i;
    else if (attributes.get(name, d))
      out << "double " << shown(kor::DoubleType::toString(d));
    else if (attributes.get(name, b))
      out << "boolean " << b;
    out << "\n";
  }
  return out.str();
}

} // namespace test
} // namespace korvane

#endif
