// The GraphML writer streams the document element by element: keys, then the graph's data, its
// nodes and its edges. Nothing but the key table is built beforehand.
#include "formats/Formats.h"
#include "formats/Output.h"

#include "host/Types.h"

#include <cstdint>
#include <limits>
#include <unordered_set>

namespace korvane {

namespace {

using detail::OutputAttribute;
using detail::OutputProperty;
using detail::ValueType;

// Escapes the four markup characters everywhere, and the characters that XML would normalise
// away: CR in text, tab, LF and CR in attribute values. Other control characters cannot appear in
// XML 1.0 at all; they are written as character references, which pugixml reads back. NUL cannot
// be read back even so (pugixml's text ends there, cutting the value short): it becomes U+FFFD.
void writeEscaped(std::ostream& out, std::string_view text, bool attribute) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    const char* replacement = nullptr;
    char reference[8];
    switch (c) {
    case '&':
      replacement = "&amp;";
      break;
    case '<':
      replacement = "&lt;";
      break;
    case '>':
      replacement = "&gt;";
      break;
    case '"':
      replacement = "&quot;";
      break;
    case '\n':
      if (attribute)
        replacement = "&#10;";
      break;
    case '\t':
      if (attribute)
        replacement = "&#9;";
      break;
    case '\r':
      replacement = "&#13;";
      break;
    case '\0':
      replacement = "\xEF\xBF\xBD";
      break;
    default:
      if (c < 0x20) {
        std::snprintf(reference, sizeof reference, "&#%u;", unsigned(c));
        replacement = reference;
      }
    }
    if (replacement == nullptr)
      continue;
    out.write(text.data() + run, std::streamsize(i - run));
    out << replacement;
    run = i + 1;
  }
  out.write(text.data() + run, std::streamsize(text.size() - run));
}

// Doubles in the XML Schema forms of the infinities and NaN, which every reader accepts.
std::string valueText(const std::string& graphmlType, std::string text) {
  if (graphmlType != "double" && graphmlType != "float")
    return text;
  double v;
  if (!detail::parseDouble(text, v))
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
  GraphMLWriter(std::ostream& out, const Document& doc)
      : out(out), doc(doc), properties(detail::outputProperties(doc)),
        attributes(detail::outputAttributes(doc)), nodeIds(doc) {}

  void write() {
    planKeys();
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
           "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n";
    for (const OutputKey& key : keys)
      writeKey(key);
    out << "  <graph";
    if (!doc.graph->getName().empty())
      attribute("id", doc.graph->getName());
    out << " edgedefault=\"" << (doc.directed ? "directed" : "undirected") << "\">\n";
    writeGraphData();
    writeNodes();
    writeEdges();
    out << "  </graph>\n</graphml>\n";
  }

private:
  void attribute(const char* name, std::string_view value) {
    out << ' ' << name << "=\"";
    writeEscaped(out, value, true);
    out << '"';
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
  }

  void writeKey(const OutputKey& key) {
    out << "  <key";
    attribute("id", key.id);
    out << " for=\"" << key.domain << '"';
    attribute("attr.name", key.name);
    out << " attr.type=\"" << key.type << '"';
    if (!key.hasDefault) {
      out << "/>\n";
      return;
    }
    out << ">\n    <default>";
    writeEscaped(out, key.defaultText, false);
    out << "</default>\n  </key>\n";
  }

  // --- elements ---

  void writeData(const char* indent, const OutputKey& key, const std::string& text) {
    out << indent << "<data";
    attribute("key", key.id);
    out << '>';
    writeEscaped(out, valueText(key.type, text), false);
    out << "</data>\n";
  }

  void writeGraphData() {
    for (std::size_t i = 0; i < attributes.size(); ++i)
      if (attributes[i].hasValue)
        writeData("    ", keys[attributeKey[i]], attributes[i].text);
  }

  void writeNodes() {
    unsigned int count = doc.graph->numberOfNodes();
    for (unsigned int id = 0; id < count; ++id) {
      out << "    <node";
      attribute("id", nodeIds[id]);
      bool open = false;
      for (std::size_t i = 0; i < properties.size(); ++i) {
        if (!properties[i].forNodes || !properties[i].nodes[id])
          continue;
        if (!open)
          out << ">\n";
        open = true;
        writeData("      ", keys[nodeKey[i]],
                  properties[i].property->getNodeStringValue(kor::node(id)));
      }
      out << (open ? "    </node>\n" : "/>\n");
    }
  }

  void writeEdges() {
    unsigned int count = doc.graph->numberOfEdges();
    for (unsigned int id = 0; id < count; ++id) {
      kor::edge e(id);
      out << "    <edge";
      if (!detail::edgeIdText(doc, id).empty())
        attribute("id", detail::edgeIdText(doc, id));
      attribute("source", nodeIds[doc.graph->source(e).id]);
      attribute("target", nodeIds[doc.graph->target(e).id]);
      if (std::uint8_t mark = detail::edgeMark(doc, id))
        out << " directed=\"" << (mark == 1 ? "true" : "false") << '"';
      bool open = false;
      for (std::size_t i = 0; i < properties.size(); ++i) {
        if (!properties[i].forEdges || !properties[i].edges[id])
          continue;
        if (!open)
          out << ">\n";
        open = true;
        writeData("      ", keys[edgeKey[i]], properties[i].property->getEdgeStringValue(e));
      }
      out << (open ? "    </edge>\n" : "/>\n");
    }
  }

  static constexpr std::size_t npos = std::size_t(-1);

  std::ostream& out;
  const Document& doc;
  std::vector<OutputProperty> properties;
  std::vector<OutputAttribute> attributes;
  detail::NodeIdTexts nodeIds;
  std::vector<OutputKey> keys;
  std::vector<std::size_t> nodeKey; // index = property: its node key in keys
  std::vector<std::size_t> edgeKey;
  std::vector<std::size_t> attributeKey;
};

} // namespace

void writeGraphML(std::ostream& out, const Document& doc) {
  GraphMLWriter(out, doc).write();
}

} // namespace korvane
