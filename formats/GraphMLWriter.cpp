// The GraphML writer streams the document element by element: keys, then the graph's data, its
// nodes (each with the graphs nested in it) and its edges, through a WriteBuffer; without nesting,
// nodes and edges are formatted in blocks on WriteOptions::threads threads and written in order
// (OrderedBlocks.h). Nothing but the key table (and, for nested graphs, their layout) is built
// beforehand; each key's opening <data> tag is formatted once, and text is copied in runs, escaped
// only where a byte needs it. What the file held beyond the graph model (keys of other domains,
// the graphml element's data, namespace declarations, data kept as XML) is written back as it was
// read.
#include "formats/Formats.h"
#include "formats/Hierarchy.h"
#include "formats/OrderedBlocks.h"
#include "formats/Output.h"
#include "formats/WriteBuffer.h"

#include "host/Types.h"

#include <cstdint>
#include <limits>
#include <pugixml.hpp>
#include <sstream>

namespace korvane {

namespace {

using namespace std::string_view_literals;
using detail::OutputAttribute;
using detail::OutputProperty;
using detail::ValueType;
using NestedGraph = korvane::NestedGraph;

// Which bytes need escaping: bit 1 in text, bit 2 in attribute values. The four markup
// characters everywhere, and the characters that XML would normalise away: CR in text, tab, LF and
// CR in attribute values. Other control characters cannot appear in XML 1.0 at all; they are
// written as character references, which pugixml reads back. NUL cannot be read back even so
// (pugixml's text ends there, cutting the value short): it becomes U+FFFD.
struct EscapeTable {
  unsigned char bits[256] = {};
  EscapeTable() {
    for (unsigned c = 0; c < 0x20; ++c)
      bits[c] = 3;
    bits[static_cast<unsigned char>('\n')] = 2;
    bits[static_cast<unsigned char>('\t')] = 2;
    for (unsigned char c : {'&', '<', '>', '"'})
      bits[c] = 3;
  }
};
const EscapeTable escapes;

void writeReplacement(detail::WriteBuffer& out, unsigned char c) {
  switch (c) {
  case '&':
    return out.append("&amp;");
  case '<':
    return out.append("&lt;");
  case '>':
    return out.append("&gt;");
  case '"':
    return out.append("&quot;");
  case '\0':
    return out.append("\xEF\xBF\xBD");
  default: // a control character
    out.append("&#");
    out.appendNumber(unsigned(c));
    out.put(';');
  }
}

void writeEscaped(detail::WriteBuffer& out, std::string_view text, bool attribute) {
  const unsigned char mask = attribute ? 2 : 1;
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!(escapes.bits[c] & mask))
      continue;
    out.append(text.substr(run, i - run));
    writeReplacement(out, c);
    run = i + 1;
  }
  out.append(text.substr(run));
}

bool isDoubleType(const std::string& graphmlType) {
  return graphmlType == "double" || graphmlType == "float";
}

// Doubles in the XML Schema forms of the infinities and NaN, which every reader accepts; a text
// that is no double is written as it is.
void writeDoubleText(detail::WriteBuffer& out, std::string_view text) {
  double v;
  if (!detail::parseDouble(text, v))
    return writeEscaped(out, text, false);
  if (v != v)
    out.append("NaN");
  else if (v == std::numeric_limits<double>::infinity())
    out.append("INF");
  else if (v == -std::numeric_limits<double>::infinity())
    out.append("-INF");
  else
    out.appendNumber(v);
}

// The text of a key's value as writeDoubleText writes it, before escaping.
std::string valueText(const std::string& graphmlType, std::string text) {
  double v;
  if (!isDoubleType(graphmlType) || !detail::parseDouble(text, v))
    return text;
  if (v != v)
    return "NaN";
  if (v == std::numeric_limits<double>::infinity())
    return "INF";
  if (v == -std::numeric_limits<double>::infinity())
    return "-INF";
  return kor::DoubleType::toString(v);
}

bool isGraphMLType(const std::string& type) {
  for (const char* t : {"boolean", "int", "long", "float", "double", "string"})
    if (type == t)
      return true;
  return false;
}

bool fitsInt(std::string_view text) {
  std::int64_t v;
  return detail::parseInteger(text, v) && v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

bool fits(const std::string& graphmlType, std::string_view text) {
  if (graphmlType == "int")
    return fitsInt(text);
  if (graphmlType == "long")
    return detail::parseAs(ValueType::Integer, text);
  if (graphmlType == "float" || graphmlType == "double")
    return detail::parseAs(ValueType::Double, text);
  if (graphmlType == "boolean")
    return detail::parseAs(ValueType::Boolean, text);
  return true;
}

const char* plainType(ValueType type) {
  switch (type) {
  case ValueType::Boolean:
    return "boolean";
  case ValueType::Integer:
    return "long";
  case ValueType::Double:
    return "double";
  case ValueType::String:
    break;
  }
  return "string";
}

ValueType hostOf(const std::string& graphmlType) {
  if (graphmlType == "boolean")
    return ValueType::Boolean;
  if (graphmlType == "int" || graphmlType == "long")
    return ValueType::Integer;
  if (graphmlType == "float" || graphmlType == "double")
    return ValueType::Double;
  return ValueType::String;
}

// The file's type where it still holds: a typed property keeps a file type of its own value type
// ("int" only while every value fits in 32 bits); a string property that holds the text of typed
// values (see Document.h) keeps the file type while every text is a value of it, and one of a type
// outside the schema that the file named keeps that name.
std::string chooseType(const std::string& fileType, ValueType type,
                       const std::vector<std::string>& texts, const Document& doc) {
  if (!isGraphMLType(fileType)) {
    if (type == ValueType::String)
      for (const std::string& foreign : doc.graphml.foreignTypes)
        if (foreign == fileType)
          return fileType;
    return plainType(type);
  }
  if (type != ValueType::String && hostOf(fileType) != type)
    return plainType(type);
  for (const std::string& text : texts)
    if (!fits(fileType, text))
      return plainType(type);
  return fileType;
}

struct OutputKey {
  std::string id;
  std::string preferredId;
  const char* domain = "node"; // "all", "node", "edge" or "graph"
  std::string name;
  std::string type;
  bool hasDefault = false;
  std::string defaultText;
  std::string dataTag; // `<data key="ID">`, once the id is assigned
  std::string extra;   // the file's further attributes of the key, as XML
  bool xml = false;    // the values are XML, written as they are
};

// Whether text is XML content that can stand in an element as it is (a value kept as XML that
// has since been changed to plain text is escaped instead).
bool isXmlContent(std::string_view text) {
  if (text.find('<') == std::string_view::npos && text.find('&') == std::string_view::npos)
    return true;
  std::string wrapped = "<x>" + std::string(text) + "</x>";
  pugi::xml_document dom;
  return bool(
      dom.load_buffer(wrapped.data(), wrapped.size(), pugi::parse_default, pugi::encoding_utf8));
}

// Texts whose fit to an int / typed string decides a key's type: the values and the default.
template <class Element>
std::vector<std::string> textsOf(const OutputProperty& p, const std::vector<bool>& write,
                                 bool withDefault, const std::string& fileType) {
  std::vector<std::string> texts;
  bool needed = p.type == ValueType::String ? isGraphMLType(fileType) && fileType != "string"
                                            : fileType == "int";
  if (!needed)
    return texts;
  for (unsigned int id = 0; id < write.size(); ++id) {
    if (!write[id])
      continue;
    if constexpr (std::is_same<Element, kor::node>::value)
      texts.push_back(p.property->getNodeStringValue(kor::node(id)));
    else
      texts.push_back(p.property->getEdgeStringValue(kor::edge(id)));
  }
  if (withDefault) {
    if constexpr (std::is_same<Element, kor::node>::value)
      texts.push_back(p.property->getNodeDefaultStringValue());
    else
      texts.push_back(p.property->getEdgeDefaultStringValue());
  }
  return texts;
}

class GraphMLWriter {
public:
  GraphMLWriter(std::ostream& stream, const Document& doc, const WriteOptions& options)
      : file(stream), doc(doc), properties(withoutDerived(detail::outputProperties(doc))),
        attributes(detail::outputAttributes(doc)), nodeIds(doc), layout(doc),
        meter(options.progress,
              std::uint64_t(doc.graph->numberOfNodes()) + doc.graph->numberOfEdges(), 16384) {
    threads = detail::formattingThreads(properties, options.threads);
  }

  void write() {
    planKeys();
    file.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                "xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
                "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\"");
    for (const auto& [name, value] : doc.graphml.namespaces)
      attribute(file, name, value);
    file.append(">\n");
    for (const OutputKey& key : keys)
      writeKey(key);
    for (const std::string& key : doc.graphml.keys) {
      file.append("  ");
      file.append(key);
      file.put('\n');
    }
    file.append("  <graph");
    if (!doc.graph->getName().empty())
      attribute(file, "id", doc.graph->getName());
    file.append(doc.directed ? " edgedefault=\"directed\">\n"sv
                             : " edgedefault=\"undirected\">\n"sv);
    writeGraphData();
    if (layout.nested()) {
      writeNested();
    } else {
      writeNodes();
      writeEdges();
    }
    file.append("  </graph>\n");
    for (const std::string& data : doc.graphml.data) {
      file.append("  ");
      file.append(data);
      file.put('\n');
    }
    file.append("</graphml>\n");
    file.flush();
    meter.finish();
  }

private:
  // Properties derived from the file's own data (yEd's labels) go back as the data they came from.
  static std::vector<OutputProperty> withoutDerived(std::vector<OutputProperty> all) {
    std::vector<OutputProperty> kept;
    for (OutputProperty& p : all)
      if (!p.meta || p.meta->derivedFrom.empty())
        kept.push_back(std::move(p));
    return kept;
  }

  static void attribute(detail::WriteBuffer& out, std::string_view name, std::string_view value) {
    out.put(' ');
    out.append(name);
    out.append("=\"");
    writeEscaped(out, value, true);
    out.put('"');
  }

  // --- keys ---

  void planKeys() {
    nodeKey.assign(properties.size(), npos);
    edgeKey.assign(properties.size(), npos);
    attributeKey.assign(attributes.size(), npos);
    for (std::size_t i = 0; i < properties.size(); ++i)
      planPropertyKeys(i);
    for (std::size_t i = 0; i < attributes.size(); ++i)
      if (attributeKey[i] == npos)
        attributeKey[i] = addKey(attributeKeyOf(attributes[i]));
    assignIds();
  }

  OutputKey nodeKeyOf(const OutputProperty& p) {
    OutputKey key;
    key.domain = "node";
    key.name = p.name();
    bool declared = p.meta && p.meta->forNodes;
    key.preferredId = declared ? p.meta->fileKey : std::string();
    std::string fileType = declared ? p.meta->fileType : std::string();
    key.type =
        chooseType(fileType, p.type, textsOf<kor::node>(p, p.nodes, p.nodeDefault, fileType), doc);
    key.xml = fileType == "xml" && p.type == ValueType::String;
    key.extra = declared ? p.meta->keyAttributes : std::string();
    key.hasDefault = p.nodeDefault;
    key.defaultText = valueText(key.type, p.property->getNodeDefaultStringValue());
    return key;
  }

  OutputKey edgeKeyOf(const OutputProperty& p) {
    OutputKey key;
    key.domain = "edge";
    key.name = p.name();
    bool declared = p.meta && p.meta->forEdges;
    key.preferredId = declared ? p.meta->edgeKey() : std::string();
    std::string fileType = declared ? p.meta->edgeType() : std::string();
    key.type =
        chooseType(fileType, p.type, textsOf<kor::edge>(p, p.edges, p.edgeDefault, fileType), doc);
    key.xml = fileType == "xml" && p.type == ValueType::String;
    bool separate = declared && !p.meta->edgeFileKey.empty();
    key.extra = !declared  ? std::string()
                : separate ? p.meta->edgeKeyAttributes
                           : p.meta->keyAttributes;
    key.hasDefault = p.edgeDefault;
    key.defaultText = valueText(key.type, p.property->getEdgeDefaultStringValue());
    return key;
  }

  OutputKey attributeKeyOf(const OutputAttribute& a) {
    OutputKey key;
    key.domain = "graph";
    key.name = a.name;
    std::string fileType = a.meta ? a.meta->fileType : std::string();
    if (a.hasValue)
      key.type = chooseType(fileType, a.type, {a.text}, doc);
    else
      key.type = isGraphMLType(fileType) ? fileType : "string";
    if (a.meta) {
      key.preferredId = a.meta->fileKey;
      key.hasDefault = a.meta->hasDefault && fits(key.type, detail::trim(a.meta->defaultText));
      key.defaultText = a.meta->defaultText;
    }
    return key;
  }

  void planPropertyKeys(std::size_t i) {
    const OutputProperty& p = properties[i];
    OutputKey nodes, edges;
    if (p.forNodes)
      nodes = nodeKeyOf(p);
    if (p.forEdges)
      edges = edgeKeyOf(p);
    // A key for="all" read from the file is written back as one when its parts still agree.
    std::size_t shared = p.forNodes && p.forEdges ? sharedAttribute(p) : npos;
    if (shared != npos) {
      OutputKey graph = attributeKeyOf(attributes[shared]);
      bool agree = nodes.type == edges.type && nodes.type == graph.type &&
                   nodes.hasDefault == edges.hasDefault &&
                   (!nodes.hasDefault || nodes.defaultText == edges.defaultText);
      if (agree) {
        nodes.domain = "all";
        nodeKey[i] = edgeKey[i] = attributeKey[shared] = addKey(std::move(nodes));
        return;
      }
    }
    if (p.forNodes)
      nodeKey[i] = addKey(std::move(nodes));
    if (p.forEdges)
      edgeKey[i] = addKey(std::move(edges));
  }

  std::size_t sharedAttribute(const OutputProperty& p) const {
    if (!p.meta || !p.meta->edgeFileKey.empty() || p.meta->fileKey.empty())
      return npos;
    for (std::size_t i = 0; i < attributes.size(); ++i)
      if (attributes[i].meta && attributes[i].name == p.name() &&
          attributes[i].meta->fileKey == p.meta->fileKey)
        return i;
    return npos;
  }

  std::size_t addKey(OutputKey key) {
    keys.push_back(std::move(key));
    return keys.size() - 1;
  }

  static bool isToken(const std::string& id) {
    if (id.empty())
      return false;
    for (char c : id)
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        return false;
    return true;
  }

  // The file's ids where they are usable and unique, "d<n>" for the others.
  void assignIds() {
    std::vector<std::string_view> preferred;
    for (const OutputKey& key : keys)
      preferred.push_back(isToken(key.preferredId) ? key.preferredId : std::string_view());
    std::vector<std::string> ids = detail::declarationIds(preferred, "d");
    for (std::size_t i = 0; i < keys.size(); ++i)
      keys[i].id = std::move(ids[i]);
    for (OutputKey& key : keys) {
      std::ostringstream tag;
      detail::WriteBuffer buffer(tag);
      buffer.append("<data key=\"");
      writeEscaped(buffer, key.id, true);
      buffer.append("\">");
      buffer.flush();
      key.dataTag = tag.str();
    }
  }

  void writeKey(const OutputKey& key) {
    file.append("  <key");
    attribute(file, "id", key.id);
    file.append(" for=\"");
    file.append(key.domain);
    file.put('"');
    attribute(file, "attr.name", key.name);
    file.append(" attr.type=\"");
    file.append(key.type);
    file.put('"');
    file.append(key.extra);
    if (!key.hasDefault) {
      file.append("/>\n");
      return;
    }
    file.append(">\n    <default>");
    writeEscaped(file, key.defaultText, false);
    file.append("</default>\n  </key>\n");
  }

  // --- elements ---

  static void writeData(detail::WriteBuffer& out, std::string_view indent, const OutputKey& key,
                        std::string_view text) {
    out.append(indent);
    out.append(key.dataTag);
    if (isDoubleType(key.type))
      writeDoubleText(out, text);
    else if (key.xml && isXmlContent(text))
      out.append(text);
    else
      writeEscaped(out, text, false);
    out.append("</data>\n");
  }

  void writeGraphData() {
    for (std::size_t i = 0; i < attributes.size(); ++i)
      if (attributes[i].hasValue)
        writeData(file, "    ", keys[attributeKey[i]], attributes[i].text);
  }

  std::vector<std::size_t> declaredFor(bool nodes) const {
    std::vector<std::size_t> declared;
    for (std::size_t i = 0; i < properties.size(); ++i)
      if (nodes ? properties[i].forNodes : properties[i].forEdges)
        declared.push_back(i);
    return declared;
  }

  // A node with its data; left open (no closing tag) when keepOpen, for the graphs it holds.
  void writeNode(detail::WriteBuffer& out, unsigned int id, std::string_view indent,
                 const std::vector<std::size_t>& declared, std::string& scratch,
                 bool keepOpen) const {
    out.append(indent);
    out.append("<node id=\"");
    writeEscaped(out, nodeIds[id], true);
    out.put('"');
    if (id < doc.graphml.nodeAttributes.size())
      out.append(doc.graphml.nodeAttributes[id]);
    bool open = false;
    for (std::size_t i : declared) {
      if (!properties[i].nodes[id])
        continue;
      if (!open)
        out.append(">\n");
      open = true;
      out.append(indent);
      writeData(out, "  ", keys[nodeKey[i]], properties[i].nodeText(id, scratch));
    }
    if (keepOpen) {
      if (!open)
        out.append(">\n");
      return;
    }
    if (!open) {
      out.append("/>\n");
      return;
    }
    out.append(indent);
    out.append("</node>\n");
  }

  void writeEdge(detail::WriteBuffer& out, unsigned int id, std::string_view indent,
                 const std::vector<std::size_t>& declared, std::string& scratch) const {
    kor::edge e(id);
    out.append(indent);
    out.append("<edge");
    if (!detail::edgeIdText(doc, id).empty())
      attribute(out, "id", detail::edgeIdText(doc, id));
    out.append(" source=\"");
    writeNodeId(out, doc.graph->source(e).id);
    out.append("\" target=\"");
    writeNodeId(out, doc.graph->target(e).id);
    out.put('"');
    if (std::uint8_t mark = detail::edgeMark(doc, id))
      out.append(mark == 1 ? " directed=\"true\""sv : " directed=\"false\""sv);
    if (id < doc.graphml.edgeAttributes.size())
      out.append(doc.graphml.edgeAttributes[id]);
    bool open = false;
    for (std::size_t i : declared) {
      if (!properties[i].edges[id])
        continue;
      if (!open)
        out.append(">\n");
      open = true;
      out.append(indent);
      writeData(out, "  ", keys[edgeKey[i]], properties[i].edgeText(id, scratch));
    }
    if (!open) {
      out.append("/>\n");
      return;
    }
    out.append(indent);
    out.append("</edge>\n");
  }

  // Without nesting, nodes and edges are formatted in blocks on the threads the options give,
  // and written in order.
  void writeNodes() {
    const std::vector<std::size_t> declared = declaredFor(true);
    detail::writeInOrder(
        file, doc.graph->numberOfNodes(), threads,
        [&](detail::WriteBuffer& out, std::size_t id, std::string& scratch) {
          writeNode(out, static_cast<unsigned int>(id), "    ", declared, scratch, false);
        },
        [&](std::size_t done) { meter.at(done); });
  }

  void writeEdges() {
    const std::vector<std::size_t> declared = declaredFor(false);
    if (doc.graph->numberOfEdges() > doc.graph->numberOfNodes())
      escapeNodeIds();
    const std::uint64_t nodes = doc.graph->numberOfNodes();
    detail::writeInOrder(
        file, doc.graph->numberOfEdges(), threads,
        [&](detail::WriteBuffer& out, std::size_t id, std::string& scratch) {
          writeEdge(out, static_cast<unsigned int>(id), "    ", declared, scratch);
        },
        [&](std::size_t done) { meter.at(nodes + done); });
  }

  static constexpr unsigned int noEdge = ~0u;

  /// For each graph, the lowest-numbered edge declared in it or in any graph nested in it (noEdge
  /// for none). A nested graph comes after the graph it stands in, so one pass from the last graph
  /// to the first carries each graph's figure to its parent.
  std::vector<unsigned int> firstEdgeWithin() const {
    std::vector<unsigned int> first(layout.graphs(), noEdge);
    for (std::size_t g = layout.graphs(); g-- > 0;) {
      if (!layout.edgesOf(g).empty())
        first[g] = std::min(first[g], layout.edgesOf(g).front());
      if (g != 0) {
        unsigned int& parent = first[doc.nestedGraphs[g - 1].parent];
        parent = std::min(parent, first[g]);
      }
    }
    return first;
  }

  // The graphs nested in nodes, each inside the node holding it, with the nodes and edges the
  // file declared in it; an explicit stack, so that nesting costs no call depth. A reader numbers
  // the edges in the order the file gives them, wherever they are nested: so a graph's own edges
  // numbered before the first edge inside a node's graphs are written before that node.
  void writeNested() {
    const std::vector<std::size_t> nodeDeclared = declaredFor(true);
    const std::vector<std::size_t> edgeDeclared = declaredFor(false);
    const std::vector<unsigned int> firstEdge = firstEdgeWithin();
    std::string scratch;
    if (doc.graph->numberOfEdges() > doc.graph->numberOfNodes())
      escapeNodeIds();
    struct Frame {
      std::uint32_t graph; // a graph to write, or with closeNode the node to close
      std::size_t next = 0;
      std::string indent; // of the graph's elements
      bool started = false;
      bool closeNode = false;
      std::size_t nextEdge = 0; // of the graph's own edges, the first not written yet
    };
    std::vector<Frame> stack;
    stack.push_back({0, 0, "    ", true, false});
    auto writeEdgesBefore = [&](Frame& frame, unsigned int bound) {
      const std::vector<unsigned int>& edges = layout.edgesOf(frame.graph);
      for (; frame.nextEdge < edges.size() && edges[frame.nextEdge] < bound; ++frame.nextEdge) {
        meter.at(std::uint64_t(doc.graph->numberOfNodes()) + edges[frame.nextEdge]);
        writeEdge(file, edges[frame.nextEdge], frame.indent, edgeDeclared, scratch);
      }
    };
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.closeNode) {
        file.append(frame.indent);
        file.append("</node>\n");
        stack.pop_back();
        continue;
      }
      const std::string outer = frame.indent.substr(2);
      if (!frame.started) {
        frame.started = true;
        const NestedGraph& nested = doc.nestedGraphs[frame.graph - 1];
        file.append(outer);
        file.append("<graph");
        if (!nested.id.empty())
          attribute(file, "id", nested.id);
        // The schema asks every graph for one: where the file gave none, the one it inherits.
        attribute(file, "edgedefault", detail::effectiveEdgeDefault(doc, frame.graph));
        file.append(">\n");
      }
      const std::vector<unsigned int>& nodes = layout.nodesOf(frame.graph);
      if (frame.next < nodes.size()) {
        const unsigned int n = nodes[frame.next++];
        const std::vector<std::uint32_t>& held = layout.heldBy(n);
        if (!held.empty()) {
          unsigned int within = noEdge;
          for (std::uint32_t g : held)
            within = std::min(within, firstEdge[g]);
          if (within != noEdge) // no edge inside: nothing to write first
            writeEdgesBefore(frame, within);
        }
        const std::string indent = frame.indent; // frame may move when the stack grows
        meter.at(n);
        writeNode(file, n, indent, nodeDeclared, scratch, !held.empty());
        if (held.empty())
          continue;
        stack.push_back({0, 0, indent, true, true});
        for (auto g = held.rbegin(); g != held.rend(); ++g)
          stack.push_back({*g, 0, indent + "    ", false, false});
        continue;
      }
      writeEdgesBefore(frame, noEdge);
      if (frame.graph != 0) {
        file.append(outer);
        file.append("</graph>\n");
      }
      stack.pop_back();
    }
  }

  // Each edge writes two node ids: with more edges than nodes, each id is escaped once, up front,
  // into one string (built where it stays: a copy would double its peak) with where each ends, in
  // 4 bytes a node; ids of 4 GiB in all or more are escaped as they are written instead.
  void escapeNodeIds() {
    const unsigned int count = doc.graph->numberOfNodes();
    std::size_t total = 0;
    for (unsigned int id = 0; id < count; ++id)
      total += nodeIds[id].size();
    if (total >= std::numeric_limits<std::uint32_t>::max() / 2)
      return;
    escapedIds.reserve(total + total / 16);
    StringAppender sink(escapedIds);
    std::ostream bytes(&sink);
    detail::WriteBuffer buffer(bytes);
    escapedIdEnds.reserve(count);
    for (unsigned int id = 0; id < count; ++id) {
      writeEscaped(buffer, nodeIds[id], true);
      if (buffer.written() > std::numeric_limits<std::uint32_t>::max()) {
        std::string().swap(escapedIds);
        std::vector<std::uint32_t>().swap(escapedIdEnds);
        return;
      }
      escapedIdEnds.push_back(std::uint32_t(buffer.written()));
    }
    buffer.flush();
  }

  // Appends what a stream is given to a string.
  struct StringAppender : std::streambuf {
    explicit StringAppender(std::string& text) : text(text) {}
    std::streamsize xsputn(const char* bytes, std::streamsize n) override {
      text.append(bytes, std::size_t(n));
      return n;
    }
    int_type overflow(int_type c) override {
      if (!traits_type::eq_int_type(c, traits_type::eof()))
        text.push_back(traits_type::to_char_type(c));
      return c;
    }
    std::string& text;
  };

  void writeNodeId(detail::WriteBuffer& out, unsigned int id) const {
    if (escapedIdEnds.empty()) {
      writeEscaped(out, nodeIds[id], true);
      return;
    }
    const std::size_t begin = id == 0 ? 0 : escapedIdEnds[id - 1];
    out.append(std::string_view(escapedIds).substr(begin, escapedIdEnds[id] - begin));
  }

  static constexpr std::size_t npos = std::size_t(-1);

  detail::WriteBuffer file;
  const Document& doc;
  unsigned int threads;
  std::vector<OutputProperty> properties;
  std::vector<OutputAttribute> attributes;
  detail::NodeIdTexts nodeIds;
  detail::HierarchyLayout layout;
  std::vector<OutputKey> keys;
  std::vector<std::size_t> nodeKey; // index = property: its node key in keys
  std::vector<std::size_t> edgeKey;
  std::vector<std::size_t> attributeKey;
  std::string escapedIds;                   // when prepared: every node id escaped, end to end
  std::vector<std::uint32_t> escapedIdEnds; // index = node id: where its escaped id ends
  detail::ProgressMeter meter;
};

} // namespace

void writeGraphML(std::ostream& out, const Document& doc, const WriteOptions& options) {
  GraphMLWriter(out, doc, options).write();
}

} // namespace korvane
