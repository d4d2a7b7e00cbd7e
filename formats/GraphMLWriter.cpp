// The GraphML writer streams the document element by element: keys, then the graph's data, its
// nodes and its edges, through a WriteBuffer. Nothing but the key table is built beforehand; each
// key's opening <data> tag is formatted once, and text is copied in runs, escaped only where a
// byte needs it.
#include "formats/Formats.h"
#include "formats/Output.h"
#include "formats/WriteBuffer.h"

#include "host/Types.h"

#include <cstdint>
#include <limits>
#include <sstream>
#include <unordered_set>

namespace korvane {

namespace {

using namespace std::string_view_literals;
using detail::OutputAttribute;
using detail::OutputProperty;
using detail::ValueType;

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
// values (see Document.h) keeps the file type while every text is a value of it.
std::string chooseType(const std::string& fileType, ValueType type,
                       const std::vector<std::string>& texts) {
  if (!isGraphMLType(fileType))
    return plainType(type);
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
};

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
  GraphMLWriter(std::ostream& stream, const Document& doc)
      : out(stream), doc(doc), properties(detail::outputProperties(doc)),
        attributes(detail::outputAttributes(doc)), nodeIds(doc) {}

  void write() {
    planKeys();
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
               "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n");
    for (const OutputKey& key : keys)
      writeKey(key);
    out.append("  <graph");
    if (!doc.graph->getName().empty())
      attribute("id", doc.graph->getName());
    out.append(doc.directed ? " edgedefault=\"directed\">\n"sv
                            : " edgedefault=\"undirected\">\n"sv);
    writeGraphData();
    writeNodes();
    writeEdges();
    out.append("  </graph>\n</graphml>\n");
    out.flush();
  }

private:
  void attribute(std::string_view name, std::string_view value) {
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
        chooseType(fileType, p.type, textsOf<kor::node>(p, p.nodes, p.nodeDefault, fileType));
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
        chooseType(fileType, p.type, textsOf<kor::edge>(p, p.edges, p.edgeDefault, fileType));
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
      key.type = chooseType(fileType, a.type, {a.text});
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
    std::unordered_set<std::string> taken;
    for (OutputKey& key : keys)
      if (isToken(key.preferredId) && taken.insert(key.preferredId).second)
        key.id = key.preferredId;
    std::size_t next = 0;
    for (OutputKey& key : keys) {
      if (!key.id.empty())
        continue;
      do
        key.id = "d" + std::to_string(next++);
      while (taken.count(key.id));
      taken.insert(key.id);
    }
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
    out.append("  <key");
    attribute("id", key.id);
    out.append(" for=\"");
    out.append(key.domain);
    out.put('"');
    attribute("attr.name", key.name);
    out.append(" attr.type=\"");
    out.append(key.type);
    out.put('"');
    if (!key.hasDefault) {
      out.append("/>\n");
      return;
    }
    out.append(">\n    <default>");
    writeEscaped(out, key.defaultText, false);
    out.append("</default>\n  </key>\n");
  }

  // --- elements ---

  void writeData(std::string_view indent, const OutputKey& key, std::string_view text) {
    out.append(indent);
    out.append(key.dataTag);
    if (isDoubleType(key.type))
      writeDoubleText(out, text);
    else
      writeEscaped(out, text, false);
    out.append("</data>\n");
  }

  void writeGraphData() {
    for (std::size_t i = 0; i < attributes.size(); ++i)
      if (attributes[i].hasValue)
        writeData("    ", keys[attributeKey[i]], attributes[i].text);
  }

  void writeNodes() {
    std::vector<std::size_t> declared; // the properties declared for nodes
    for (std::size_t i = 0; i < properties.size(); ++i)
      if (properties[i].forNodes)
        declared.push_back(i);
    std::string scratch;
    unsigned int count = doc.graph->numberOfNodes();
    for (unsigned int id = 0; id < count; ++id) {
      out.append("    <node id=\"");
      writeEscaped(out, nodeIds[id], true);
      out.put('"');
      bool open = false;
      for (std::size_t i : declared) {
        if (!properties[i].nodes[id])
          continue;
        if (!open)
          out.append(">\n");
        open = true;
        writeData("      ", keys[nodeKey[i]], properties[i].nodeText(id, scratch));
      }
      out.append(open ? "    </node>\n"sv : "/>\n"sv);
    }
  }

  void writeEdges() {
    std::vector<std::size_t> declared; // the properties declared for edges
    for (std::size_t i = 0; i < properties.size(); ++i)
      if (properties[i].forEdges)
        declared.push_back(i);
    std::string scratch;
    unsigned int count = doc.graph->numberOfEdges();
    if (count > doc.graph->numberOfNodes())
      escapeNodeIds();
    for (unsigned int id = 0; id < count; ++id) {
      kor::edge e(id);
      out.append("    <edge");
      if (!detail::edgeIdText(doc, id).empty())
        attribute("id", detail::edgeIdText(doc, id));
      out.append(" source=\"");
      writeNodeId(doc.graph->source(e).id);
      out.append("\" target=\"");
      writeNodeId(doc.graph->target(e).id);
      out.put('"');
      if (std::uint8_t mark = detail::edgeMark(doc, id))
        out.append(mark == 1 ? " directed=\"true\""sv : " directed=\"false\""sv);
      bool open = false;
      for (std::size_t i : declared) {
        if (!properties[i].edges[id])
          continue;
        if (!open)
          out.append(">\n");
        open = true;
        writeData("      ", keys[edgeKey[i]], properties[i].edgeText(id, scratch));
      }
      out.append(open ? "    </edge>\n"sv : "/>\n"sv);
    }
  }

  // Each edge writes two node ids: with more edges than nodes, each id is escaped once, up front.
  void escapeNodeIds() {
    std::ostringstream bytes;
    detail::WriteBuffer buffer(bytes);
    unsigned int count = doc.graph->numberOfNodes();
    escapedIdEnds.reserve(count);
    for (unsigned int id = 0; id < count; ++id) {
      writeEscaped(buffer, nodeIds[id], true);
      escapedIdEnds.push_back(buffer.written());
    }
    buffer.flush();
    escapedIds = bytes.str();
  }

  void writeNodeId(unsigned int id) {
    if (escapedIdEnds.empty()) {
      writeEscaped(out, nodeIds[id], true);
      return;
    }
    std::size_t begin = id == 0 ? 0 : escapedIdEnds[id - 1];
    out.append(std::string_view(escapedIds).substr(begin, escapedIdEnds[id] - begin));
  }

  static constexpr std::size_t npos = std::size_t(-1);

  detail::WriteBuffer out;
  const Document& doc;
  std::vector<OutputProperty> properties;
  std::vector<OutputAttribute> attributes;
  detail::NodeIdTexts nodeIds;
  std::vector<OutputKey> keys;
  std::vector<std::size_t> nodeKey; // index = property: its node key in keys
  std::vector<std::size_t> edgeKey;
  std::vector<std::size_t> attributeKey;
  std::string escapedIds;                 // when prepared: every node id escaped, end to end
  std::vector<std::size_t> escapedIdEnds; // index = node id: where its escaped id ends
};

} // namespace

void writeGraphML(std::ostream& out, const Document& doc) {
  GraphMLWriter(out, doc).write();
}

} // namespace korvane
