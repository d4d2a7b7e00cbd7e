// Helpers of the format tests: reading from text, collecting warnings, a canonical description of
// a document to compare round trips against, and a simulated run of the plug-in.
#ifndef KORVANE_TESTS_FORMATS_FORMATSTESTSUPPORT_H
#define KORVANE_TESTS_FORMATS_FORMATSTESTSUPPORT_H

#include "formats/Formats.h"
#include "property/StringProperty.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace korvane {
namespace test {

struct Warning {
  unsigned long line;
  unsigned long column;
  std::string what;
};

/// Options that collect warnings into `warnings`.
struct Collecting {
  ReadOptions options;
  std::vector<Warning> warnings;
  Collecting() {
    options.fileName = "in";
    options.warn = [this](const std::string&, unsigned long line, unsigned long column,
                          const std::string& what) {
      warnings.push_back({line, column, what});
    };
  }
};

inline std::string position(unsigned long line, unsigned long column) {
  return std::to_string(line) + ":" + std::to_string(column);
}

/// The line:column of the first occurrence of needle in text, counted independently of the
/// readers (LF ends a line; columns in bytes from 1).
inline std::string positionOf(const std::string& text, const std::string& needle) {
  std::size_t at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  unsigned long line = 1, column = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return position(line, column);
}

/// Whether element x has a value: the file gave one, or it holds one of its own.
template <class Element>
bool holds(const kor::PropertyInterface* p, const std::vector<bool>* hasValue, Element x) {
  if (hasValue && x.id < hasValue->size() && (*hasValue)[x.id])
    return true;
  std::unique_ptr<kor::DataMem> own(p->getNonDefaultDataMemValue(x));
  return own != nullptr;
}

/// Everything a document says, in one text: nodes with ids, edges with ends, ids and marks, each
/// property with its type and the value of every element that has one (per the meta, else own
/// values), defaults, and graph attributes. Two documents describing alike hold the same graph.
inline std::string describe(const Document& doc, bool withMeta = true) {
  std::ostringstream out;
  const kor::Graph& g = *doc.graph;
  out << (doc.directed ? "directed" : "undirected") << "\n";
  for (unsigned int n = 0; n < g.numberOfNodes(); ++n)
    out << "node " << n << " '" << (n < doc.nodeIds.size() ? doc.nodeIds[n] : "?") << "'\n";
  for (unsigned int e = 0; e < g.numberOfEdges(); ++e) {
    out << "edge " << e << " " << g.source(kor::edge(e)).id << "->" << g.target(kor::edge(e)).id;
    if (e < doc.edgeIds.size() && !doc.edgeIds[e].empty())
      out << " id '" << doc.edgeIds[e] << "'";
    if (e < doc.edgeDirected.size() && doc.edgeDirected[e])
      out << " mark " << int(doc.edgeDirected[e]);
    out << "\n";
  }
  for (const std::string& name : kor::iterate(g.getPropertyNames())) {
    kor::PropertyInterface* p = g.getProperty(name);
    const PropertyMeta* meta = doc.meta(name);
    out << "property '" << name << "' " << p->getTypename() << " defaults '"
        << p->getNodeDefaultStringValue() << "' '" << p->getEdgeDefaultStringValue() << "'";
    if (withMeta && meta)
      out << " file " << meta->fileType << "/" << meta->edgeType() << " for " << meta->forNodes
          << meta->forEdges;
    out << "\n";
    for (unsigned int n = 0; n < g.numberOfNodes(); ++n)
      if (holds(p, meta ? &meta->nodeHasValue : nullptr, kor::node(n)))
        out << "  node " << n << " = '" << p->getNodeStringValue(kor::node(n)) << "'\n";
    for (unsigned int e = 0; e < g.numberOfEdges(); ++e)
      if (holds(p, meta ? &meta->edgeHasValue : nullptr, kor::edge(e)))
        out << "  edge " << e << " = '" << p->getEdgeStringValue(kor::edge(e)) << "'\n";
  }
  const kor::DataSet& attributes = g.getAttributes();
  for (const std::string& name : attributes.names()) {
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
      out << "double " << kor::DoubleType::toString(d);
    else if (attributes.get(name, b))
      out << "boolean " << b;
    out << "\n";
  }
  return out.str();
}

/// What the plug-in does to a graph: edges between nodes, each labelled in "addEdgeProperty".
inline void simulateRun(Document& doc, const std::vector<std::pair<unsigned, unsigned>>& pairs,
                        const std::string& label) {
  kor::Graph& g = *doc.graph;
  auto* property = g.getLocalProperty<kor::StringProperty>("addEdgeProperty");
  for (auto [s, t] : pairs) {
    kor::edge e = g.addEdge(kor::node(s), kor::node(t));
    property->setEdgeStringValue(e, label);
  }
}

} // namespace test
} // namespace korvane

#endif
