// The DOT writer: every node, then every edge, each with its properties as attributes, through a
// WriteBuffer.
#include "formats/Formats.h"
#include "formats/Output.h"
#include "formats/WriteBuffer.h"
#include "host/PlainText.h"

#include <sstream>

namespace korvane {

namespace {

using detail::WriteBuffer;

void writeQuoted(WriteBuffer& out, std::string_view text) {
  out.put('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"' && text[i] != '\\')
      continue;
    out.append(text.substr(run, i - run));
    out.put('\\');
    out.put(text[i]);
    run = i + 1;
  }
  out.append(text.substr(run));
  out.put('"');
}

// An attribute name as written: bare when it is an identifier, quoted otherwise.
std::string attributeName(std::string_view name);

// An empty name or one starting with a digit is refused, so "2nd" and "viz:r" end up quoted while
// "_id" stays bare.
bool isIdentifier(std::string_view name) {
  if (name.empty() || kor::isAsciiDigit(name[0]))
    return false;
  for (char c : name)
    if (!kor::isAsciiAlnum(c) && c != '_')
      return false;
  return true;
}

class DotWriter {
public:
  // Each attribute name is escaped once here rather than for every element. The meter's total is
  // nodes plus edges, because write() counts both loops on one scale.
  DotWriter(std::ostream& stream, const Document& doc, const WriteOptions& options)
      : out(stream), doc(doc), properties(detail::outputProperties(doc)), nodeIds(doc),
        meter(options.progress,
              std::uint64_t(doc.graph->numberOfNodes()) + doc.graph->numberOfEdges(), 16384) {
    for (const detail::OutputProperty& p : properties)
      names.push_back(attributeName(p.name()));
  }

  void write() {
    out.append(doc.directed ? std::string_view("digraph {\n") : std::string_view("graph {\n"));
    std::string scratch;
    unsigned int nodes = doc.graph->numberOfNodes();
    for (unsigned int id = 0; id < nodes; ++id) {
      meter.at(id);
      out.append("  ");
      writeQuoted(out, nodeIds[id]);
      AttributeList list(out);
      // forNodes is tested first, so nodes is indexed only for a property that covers nodes. add()
      // writes the value at once, which leaves scratch free for the next property.
      for (std::size_t i = 0; i < properties.size(); ++i)
        if (properties[i].forNodes && properties[i].nodes[id])
          list.add(names[i], properties[i].nodeText(id, scratch));
      list.close();
      out.append(";\n");
    }
    unsigned int edges = doc.graph->numberOfEdges();
    for (unsigned int id = 0; id < edges; ++id) {
      // Edge progress continues where the nodes stopped: with 3 nodes, edge 0 reports 3.
      meter.at(std::uint64_t(nodes) + id);
      writeEdge(kor::edge(id), scratch);
    }
    out.append("}\n");
    out.flush();
    meter.finish();
  }

private:
  // " [a="1", b="2"]" once something is added.
  class AttributeList {
  public:
    explicit AttributeList(WriteBuffer& out) : out(out) {}
    /// name as attributeName gives it.
    void add(std::string_view name, std::string_view value) {
      // The first attribute opens the bracket and later ones are preceded by a comma, so an
      // element without attributes gets no brackets and close() must know whether add() ever ran.
      out.append(first ? std::string_view(" [") : std::string_view(", "));
      first = false;
      out.append(name);
      out.put('=');
      writeQuoted(out, value);
    }
    void close() {
      if (!first)
        out.put(']');
    }

  private:
    WriteBuffer& out;
    bool first = true;
  };

  void writeEdge(kor::edge e, std::string& scratch) {
    out.append("  ");
    writeQuoted(out, nodeIds[doc.graph->source(e).id]);
    out.append(doc.directed ? std::string_view(" -> ") : std::string_view(" -- "));
    writeQuoted(out, nodeIds[doc.graph->target(e).id]);
    AttributeList list(out);
    for (std::size_t i = 0; i < properties.size(); ++i)
      if (properties[i].forEdges && properties[i].edges[e.id])
        list.add(names[i], properties[i].edgeText(e.id, scratch));
    // One kind of edge per DOT graph: an edge of the other kind says so with dir.
    bool directed = detail::edgeIsDirected(doc, e.id);
    // The operator above follows doc.directed alone, so a directed edge in an undirected document
    // is written with -- and dir="forward", and an undirected one in a digraph with -> and
    // dir="none".
    if (directed != doc.directed)
      list.add("dir", directed ? "forward" : "none");
    list.close();
    out.append(";\n");
  }

  WriteBuffer out;
  // Held by reference, so the document must outlive the writer.
  const Document& doc;
  std::vector<detail::OutputProperty> properties;
  std::vector<std::string> names; // parallel to properties: each name as attributeName gives it
  detail::NodeIdTexts nodeIds;
  detail::ProgressMeter meter;
};

std::string attributeName(std::string_view name) {
  if (isIdentifier(name))
    return std::string(name);
  std::ostringstream quoted;
  WriteBuffer buffer(quoted);
  writeQuoted(buffer, name);
  // The text sits in the buffer until flushed, so this has to come before quoted.str().
  buffer.flush();
  return quoted.str();
}

} // namespace

void writeDOT(std::ostream& out, const Document& doc, const WriteOptions& options) {
  DotWriter(out, doc, options).write();
}

} // namespace korvane
