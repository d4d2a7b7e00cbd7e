// The DOT writer: every node, then every edge, each with its properties as attributes.
#include "formats/Formats.h"
#include "formats/Output.h"

namespace korvane {

namespace {

void writeQuoted(std::ostream& out, std::string_view text) {
  out << '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"' && text[i] != '\\')
      continue;
    out.write(text.data() + run, std::streamsize(i - run));
    out << '\\' << text[i];
    run = i + 1;
  }
  out.write(text.data() + run, std::streamsize(text.size() - run));
  out << '"';
}

bool isIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
    return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

class DotWriter {
public:
  DotWriter(std::ostream& out, const Document& doc)
      : out(out), doc(doc), properties(detail::outputProperties(doc)), nodeIds(doc) {}

  void write() {
    out << (doc.directed ? "digraph {\n" : "graph {\n");
    unsigned int nodes = doc.graph->numberOfNodes();
    for (unsigned int id = 0; id < nodes; ++id) {
      out << "  ";
      writeQuoted(out, nodeIds[id]);
      AttributeList list(*this);
      for (const detail::OutputProperty& p : properties)
        if (p.forNodes && p.nodes[id])
          list.add(p.name(), p.property->getNodeStringValue(kor::node(id)));
      list.close();
      out << ";\n";
    }
    unsigned int edges = doc.graph->numberOfEdges();
    for (unsigned int id = 0; id < edges; ++id)
      writeEdge(kor::edge(id));
    out << "}\n";
  }

private:
  // " [a="1", b="2"]" once something is added.
  class AttributeList {
  public:
    explicit AttributeList(DotWriter& writer) : writer(writer) {}
    void add(std::string_view name, std::string_view value) {
      writer.out << (first ? " [" : ", ");
      first = false;
      if (isIdentifier(name))
        writer.out << name;
      else
        writeQuoted(writer.out, name);
      writer.out << '=';
      writeQuoted(writer.out, value);
    }
    void close() {
      if (!first)
        writer.out << ']';
    }

  private:
    DotWriter& writer;
    bool first = true;
  };

  void writeEdge(kor::edge e) {
    out << "  ";
    writeQuoted(out, nodeIds[doc.graph->source(e).id]);
    out << (doc.directed ? " -> " : " -- ");
    writeQuoted(out, nodeIds[doc.graph->target(e).id]);
    AttributeList list(*this);
    for (const detail::OutputProperty& p : properties)
      if (p.forEdges && p.edges[e.id])
        list.add(p.name(), p.property->getEdgeStringValue(e));
    // One kind of edge per DOT graph: an edge of the other kind says so with dir.
    bool directed = detail::edgeIsDirected(doc, e.id);
    if (directed != doc.directed)
      list.add("dir", directed ? "forward" : "none");
    list.close();
    out << ";\n";
  }

  std::ostream& out;
  const Document& doc;
  std::vector<detail::OutputProperty> properties;
  detail::NodeIdTexts nodeIds;
};

} // namespace

void writeDOT(std::ostream& out, const Document& doc) {
  DotWriter(out, doc).write();
}

} // namespace korvane
