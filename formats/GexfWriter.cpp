// The GEXF writer streams the document through a WriteBuffer: <meta>, the attribute declarations
// of each class, then the nodes and the edges. Before writing it sorts each property, for nodes and
// for edges, into a GEXF field of its own name (label, weight, the viz: module, ...) or a declared
// attribute, and settles each attribute's id and type.
#include "formats/Formats.h"
#include "formats/GexfNames.h"
#include "formats/Output.h"
#include "formats/WriteBuffer.h"
#include "formats/XmlPlaces.h"

#include "host/Types.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace korvane {

namespace {

using namespace std::string_view_literals;
using detail::OutputProperty;
using detail::ValueType;
namespace gexf = detail::gexf;

// XML 1.0 holds no control character but tab, LF and CR, not even as a reference (Gephi's
// parser refuses one): those become U+FFFD. Tab, LF and CR in attribute values are written as
// references, which keep them from being normalised to spaces.
void writeEscaped(detail::WriteBuffer& out, std::string_view text, bool attribute) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::string_view replacement;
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
      replacement = attribute ? "&quot;"sv : ""sv;
      break;
    case '\t':
      replacement = attribute ? "&#9;"sv : ""sv;
      break;
    case '\n':
      replacement = attribute ? "&#10;"sv : ""sv;
      break;
    case '\r':
      replacement = "&#13;";
      break;
    default:
      if (c < 0x20)
        replacement = "\xEF\xBF\xBD";
    }
    if (replacement.empty())
      continue;
    out.append(text.substr(run, i - run));
    out.append(replacement);
    run = i + 1;
  }
  out.append(text.substr(run));
}

// Doubles as Java (Gephi) and Python (networkx) read them back.
void writeDouble(detail::WriteBuffer& out, double v) {
  if (std::isnan(v))
    out.append("NaN");
  else if (std::isinf(v))
    out.append(v > 0 ? "Infinity"sv : "-Infinity"sv);
  else
    out.appendNumber(v);
}

// A value's text as GEXF writes it for a field of that type.
void writeValue(detail::WriteBuffer& out, std::string_view text, ValueType type) {
  double v = 0;
  if (type == ValueType::Double && detail::parseDouble(text, v))
    writeDouble(out, v);
  else
    writeEscaped(out, text, true);
}

bool isGexf12Type(const std::string& type) {
  for (const char* t :
       {"integer", "long", "double", "float", "boolean", "liststring", "string", "anyURI"})
    if (type == t)
      return true;
  return false;
}

bool fitsType(const std::string& type, std::string_view text) {
  ValueType host;
  if (!gexf::hostType(type, host))
    return true;
  if (host == ValueType::String)
    return true;
  if (!detail::parseAs(host, text))
    return false;
  if (type == "integer" || type == "short" || type == "byte") {
    std::int64_t v = 0;
    detail::parseInteger(text, v);
    const std::int64_t limit = type == "integer" ? std::numeric_limits<std::int32_t>::max()
                               : type == "short" ? 32767
                                                 : 127;
    return v >= -limit - 1 && v <= limit;
  }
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

// Whether text is a run of <attvalue> elements, as the reader keeps a dynamic attribute's values.
bool isAttvalueRun(std::string_view text) {
  pugi::xml_document fragment;
  if (!fragment.load_buffer(text.data(), text.size(), pugi::parse_fragment))
    return false;
  for (pugi::xml_node child : fragment.children())
    if (child.type() != pugi::node_element || detail::localName(child.name()) != "attvalue")
      return false;
  return fragment.first_child();
}

bool isSpells(std::string_view text) {
  pugi::xml_document fragment;
  if (!fragment.load_buffer(text.data(), text.size(), pugi::parse_fragment))
    return false;
  pugi::xml_node first = fragment.first_child();
  return first && !first.next_sibling() && detail::localName(first.name()) == "spells";
}

// How one property is written for one class of elements.
struct Side {
  bool written = false;
  bool builtIn = false; // as GEXF's own field of the property's name
  bool dynamic = false; // values are runs of <attvalue> kept from the file
  std::string id;       // a declared attribute's id
  std::string type;
  bool hasDefault = false;
  std::string defaultText;
  std::string preferredId;
};

class GexfWriter {
public:
  GexfWriter(std::ostream& stream, const Document& doc, const gexf::Version& version)
      : out(stream), doc(doc), version(version), properties(detail::outputProperties(doc)),
        attributes(detail::outputAttributes(doc)), nodeIds(doc) {}

  void write() {
    plan();
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gexf xmlns=\"");
    out.append(version.ns);
    out.append("\" xmlns:viz=\"");
    out.append(version.viz);
    out.append("\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xsi:schemaLocation=\"");
    out.append(version.ns);
    out.put(' ');
    out.append(version.schema);
    out.append("\" version=\"");
    out.append(version.number);
    out.append("\">\n");
    writeMeta();
    writeGraphStart();
    for (int c = 0; c < 2; ++c) {
      writeDeclarations(c, false);
      writeDeclarations(c, true);
    }
    writeNodes();
    writeEdges();
    out.append("  </graph>\n</gexf>\n");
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

  // --- planning ---

  void plan() {
    for (int c = 0; c < 2; ++c)
      sides[c].resize(properties.size());
    for (std::size_t i = 0; i < properties.size(); ++i) {
      planSide(i, 0);
      planSide(i, 1);
    }
    for (int c = 0; c < 2; ++c)
      assignIds(c);
  }

  void planSide(std::size_t i, int c) {
    const OutputProperty& p = properties[i];
    Side& side = sides[c][i];
    side.written = c == 0 ? p.forNodes : p.forEdges;
    if (!side.written)
      return;
    const bool declared = p.meta && (c == 0 ? p.meta->forNodes : p.meta->forEdges);
    const std::string fileType =
        declared ? (c == 0 ? p.meta->fileType : p.meta->edgeType()) : std::string();
    ValueType builtInType;
    // A property named like a GEXF field is that field, unless the file declared it as an attribute
    // (networkx declares its edges' "kind" data so).
    // A "spells" text that is no <spells> element (a column of that name from another format)
    // would be lost as the field, so it is written as an attribute.
    if (gexf::builtInType(p.name(), c == 0, builtInType) && fitsBuiltIn(builtInType, p.type) &&
        (!declared || fileType == gexf::builtInFileType) &&
        (p.name() != "spells" || allValues(i, c, isSpells))) {
      side.builtIn = true;
      return;
    }
    // Dynamic only while every value is still the attvalues read: a plain text in a dynamic
    // block would come back as an attvalue's XML.
    if (fileType.compare(0, 8, "dynamic:") == 0 && p.type == ValueType::String &&
        allValues(i, c, isAttvalueRun)) {
      side.dynamic = true;
      side.type = fileType.substr(8);
      if (version.number == std::string("1.2") && !isGexf12Type(side.type))
        side.type = "string";
    } else {
      side.type = chooseType(p, c, fileType);
    }
    side.preferredId = declared ? (c == 0 ? p.meta->fileKey : p.meta->edgeKey()) : std::string();
    side.hasDefault = c == 0 ? p.nodeDefault : p.edgeDefault;
    if (side.hasDefault)
      side.defaultText = c == 0 ? p.property->getNodeDefaultStringValue()
                                : p.property->getEdgeDefaultStringValue();
  }

  bool allValues(std::size_t i, int c, bool (*test)(std::string_view)) {
    const unsigned int count = c == 0 ? doc.graph->numberOfNodes() : doc.graph->numberOfEdges();
    for (unsigned int id = 0; id < count; ++id)
      if (has(i, c, id) && !test(text(i, c, id)))
        return false;
    return true;
  }

  // A built-in field takes a property of its own type (a double field also integers); a text
  // field any property.
  static bool fitsBuiltIn(ValueType field, ValueType property) {
    if (field == ValueType::String)
      return true;
    if (field == ValueType::Double)
      return property == ValueType::Double || property == ValueType::Integer;
    return field == property;
  }

  // The file's type where it still holds every value, else the plain type of the property.
  std::string chooseType(const OutputProperty& p, int c, const std::string& fileType) const {
    ValueType host;
    bool known = gexf::hostType(fileType, host) && !fileType.empty();
    if (version.number == std::string("1.2") && known && !isGexf12Type(fileType))
      known = false;
    if (!known)
      return p.type == ValueType::String && !fileType.empty() && fileType != gexf::builtInFileType
                 ? (version.number == std::string("1.2") ? "string" : fileType)
                 : plainType(p.type);
    if (p.type != ValueType::String && host != p.type)
      return plainType(p.type);
    const bool check = (p.type == ValueType::String && host != ValueType::String) ||
                       fileType == "integer" || fileType == "short" || fileType == "byte";
    if (!check)
      return fileType;
    const std::vector<bool>& write = c == 0 ? p.nodes : p.edges;
    for (unsigned int id = 0; id < write.size(); ++id) {
      if (!write[id])
        continue;
      std::string text = c == 0 ? p.property->getNodeStringValue(kor::node(id))
                                : p.property->getEdgeStringValue(kor::edge(id));
      if (!fitsType(fileType, text))
        return plainType(p.type);
    }
    std::string def =
        c == 0 ? p.property->getNodeDefaultStringValue() : p.property->getEdgeDefaultStringValue();
    if ((c == 0 ? p.nodeDefault : p.edgeDefault) && !fitsType(fileType, def))
      return plainType(p.type);
    return fileType;
  }

  // The file's ids where unique, then 0, 1, 2, ... for the others.
  void assignIds(int c) {
    std::vector<Side*> declared;
    std::vector<std::string_view> preferred;
    for (Side& side : sides[c])
      if (side.written && !side.builtIn) {
        declared.push_back(&side);
        preferred.push_back(side.preferredId);
      }
    std::vector<std::string> ids = detail::declarationIds(preferred, "");
    for (std::size_t i = 0; i < declared.size(); ++i)
      declared[i]->id = std::move(ids[i]);
  }

  // --- the graph ---

  static bool isMetaName(const std::string& name) {
    return name == "creator" || name == "description" || name == "keywords" ||
           name == "lastmodifieddate";
  }

  static bool isXmlName(const std::string& name) {
    if (name.empty())
      return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(name[i]);
      // The characters a name may start with and go on with, as XML 1.0 and pugixml read them
      // (bytes of UTF-8 sequences count as letters; a name may start with ':'), so that every
      // attribute the reader took from a file can be written back.
      bool letter =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
      bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
      if (!(letter || (i > 0 && other)))
        return false;
    }
    return true;
  }

  bool inMeta(const detail::OutputAttribute& a) const {
    if (a.meta && a.meta->fileKey == gexf::metaPlace)
      return true;
    if (a.meta && a.meta->fileKey == gexf::graphPlace)
      return false;
    return isMetaName(a.name);
  }

  void writeMeta() {
    const detail::OutputAttribute* date = nullptr;
    std::vector<const detail::OutputAttribute*> children;
    for (const detail::OutputAttribute& a : attributes) {
      if (!a.hasValue || !inMeta(a))
        continue;
      if (a.name == "lastmodifieddate")
        date = &a;
      else if (isXmlName(a.name))
        children.push_back(&a);
    }
    if (!date && children.empty())
      return;
    out.append("  <meta");
    if (date)
      attribute("lastmodifieddate", date->text);
    out.append(">\n");
    for (const detail::OutputAttribute* a : children) {
      out.append("    <");
      out.append(a->name);
      out.put('>');
      writeEscaped(out, a->text, false);
      out.append("</");
      out.append(a->name);
      out.append(">\n");
    }
    out.append("  </meta>\n");
  }

  void writeGraphStart() {
    bool allMutual = !doc.directed && doc.graph->numberOfEdges() > 0;
    for (unsigned int e = 0; e < doc.graph->numberOfEdges() && allMutual; ++e)
      allMutual = detail::edgeMark(doc, e) == 3;
    defaultMutual = allMutual;
    out.append("  <graph defaultedgetype=\"");
    out.append(doc.directed ? "directed"sv : allMutual ? "mutual"sv : "undirected"sv);
    out.put('"');
    out.append(isDynamic() ? " mode=\"dynamic\""sv : " mode=\"static\""sv);
    for (const detail::OutputAttribute& a : attributes) {
      if (!a.hasValue || inMeta(a) || !isXmlName(a.name) || a.name == "defaultedgetype" ||
          a.name == "mode")
        continue;
      attribute(a.name, a.text);
    }
    out.append(">\n");
  }

  bool isDynamic() const {
    for (int c = 0; c < 2; ++c)
      for (std::size_t i = 0; i < properties.size(); ++i) {
        const Side& side = sides[c][i];
        const std::string& name = properties[i].name();
        if (side.written && (side.dynamic || (side.builtIn && (name == "start" || name == "end" ||
                                                               name == "spells"))))
          return true;
      }
    return false;
  }

  void writeDeclarations(int c, bool dynamic) {
    bool open = false;
    for (std::size_t i = 0; i < properties.size(); ++i) {
      const Side& side = sides[c][i];
      if (!side.written || side.builtIn || side.dynamic != dynamic)
        continue;
      if (!open) {
        out.append(c == 0 ? "    <attributes class=\"node\""sv
                          : "    <attributes class=\"edge\""sv);
        out.append(dynamic ? " mode=\"dynamic\">\n"sv : " mode=\"static\">\n"sv);
        open = true;
      }
      out.append("      <attribute");
      attribute("id", side.id);
      attribute("title", properties[i].name());
      attribute("type", side.type);
      if (!side.hasDefault) {
        out.append("/>\n");
        continue;
      }
      out.append(">\n        <default>");
      ValueType host = ValueType::String;
      gexf::hostType(side.type, host);
      double v = 0;
      if (host == ValueType::Double && detail::parseDouble(side.defaultText, v))
        writeDouble(out, v);
      else
        writeEscaped(out, side.defaultText, false);
      out.append("</default>\n      </attribute>\n");
    }
    if (open)
      out.append("    </attributes>\n");
  }

  // --- elements ---

  std::string_view text(std::size_t i, int c, unsigned int id) {
    return c == 0 ? properties[i].nodeText(id, scratch) : properties[i].edgeText(id, scratch);
  }
  bool has(std::size_t i, int c, unsigned int id) const {
    const Side& side = sides[c][i];
    return side.written && (c == 0 ? properties[i].nodes[id] : properties[i].edges[id]);
  }
  // The built-in field of that name with a value for the element, or npos.
  std::size_t builtIn(const char* name, int c, unsigned int id) const {
    auto found = builtInIndex[c].find(name);
    if (found == builtInIndex[c].end() || !has(found->second, c, id))
      return npos;
    return found->second;
  }

  void indexBuiltIns() {
    for (int c = 0; c < 2; ++c)
      for (std::size_t i = 0; i < properties.size(); ++i)
        if (sides[c][i].written && sides[c][i].builtIn)
          builtInIndex[c].emplace(properties[i].name(), i);
  }

  // The element's GEXF attributes of built-in fields.
  void writeFieldAttributes(int c, unsigned int id) {
    static const char* const nodeFields[] = {"label", "pid",       "start",
                                             "end",   "startopen", "endopen"};
    static const char* const edgeFields[] = {"label", "weight",    "kind",   "start",
                                             "end",   "startopen", "endopen"};
    auto write = [&](const char* name) {
      std::size_t i = builtIn(name, c, id);
      if (i == npos) {
        if (c == 0 && std::string_view(name) == "pid")
          writeNestingParent(id);
        return;
      }
      out.put(' ');
      out.append(name);
      out.append("=\"");
      writeValue(out, text(i, c, id),
                 std::string_view(name) == "weight" ? ValueType::Double : ValueType::String);
      out.put('"');
    };
    if (c == 0)
      for (const char* name : nodeFields)
        write(name);
    else
      for (const char* name : edgeFields)
        write(name);
  }

  // A node of a graph nested in another node (a GraphML group read by another reader) without a
  // pid of its own: the node holding that graph is its parent, in GEXF's flat form.
  void writeNestingParent(unsigned int id) {
    if (id >= doc.nodeGraph.size() || doc.nodeGraph[id] == 0 ||
        doc.nodeGraph[id] > doc.nestedGraphs.size())
      return;
    attribute("pid", nodeIds[doc.nestedGraphs[doc.nodeGraph[id] - 1].owner]);
  }

  // attvalues, spells and the viz: module; false when there is none (the element closes empty).
  bool writeContent(int c, unsigned int id, std::string_view indent) {
    bool open = false;
    auto openElement = [&] {
      if (!open)
        out.append(">\n");
      open = true;
    };
    bool values = false;
    for (std::size_t i = 0; i < properties.size(); ++i) {
      const Side& side = sides[c][i];
      if (side.builtIn || !has(i, c, id))
        continue;
      openElement();
      if (!values) {
        out.append(indent);
        out.append("  <attvalues>\n");
        values = true;
      }
      std::string_view value = text(i, c, id);
      out.append(indent);
      out.append("    ");
      if (side.dynamic && isAttvalueRun(value)) {
        out.append(value);
        out.put('\n');
        continue;
      }
      out.append("<attvalue");
      attribute("for", side.id);
      out.append(" value=\"");
      // A text property's texts already fit the declared type (chooseType checked each) and go
      // out as they are: reformatted as a number, "1.0" would come back as "1".
      ValueType host = ValueType::String;
      if (properties[i].type != ValueType::String)
        gexf::hostType(side.type, host);
      writeValue(out, value, host);
      out.append("\"/>\n");
    }
    if (values) {
      out.append(indent);
      out.append("  </attvalues>\n");
    }
    std::size_t spells = builtIn("spells", c, id);
    if (spells != npos && isSpells(text(spells, c, id))) {
      openElement();
      out.append(indent);
      out.append("  ");
      out.append(text(spells, c, id));
      out.put('\n');
    }
    writeViz(c, id, indent, openElement);
    return open;
  }

  template <class Open>
  void writeViz(int c, unsigned int id, std::string_view indent, const Open& openElement) {
    auto element = [&](const char* tag,
                       std::initializer_list<std::pair<const char*, const char*>> parts) {
      bool any = false;
      for (const auto& part : parts)
        any = any || builtIn(part.second, c, id) != npos;
      if (!any)
        return;
      openElement();
      out.append(indent);
      out.append("  <viz:");
      out.append(tag);
      for (const auto& part : parts) {
        std::size_t i = builtIn(part.second, c, id);
        if (i == npos)
          continue;
        out.put(' ');
        out.append(part.first);
        out.append("=\"");
        writeValue(out, text(i, c, id), properties[i].type);
        out.put('"');
      }
      out.append("/>\n");
    };
    element("color", {{"r", "viz:r"}, {"g", "viz:g"}, {"b", "viz:b"}, {"a", "viz:a"}});
    if (c == 0) {
      element("position", {{"x", "viz:x"}, {"y", "viz:y"}, {"z", "viz:z"}});
      element("size", {{"value", "viz:size"}});
      element("shape", {{"value", "viz:shape"}, {"uri", "viz:uri"}});
    } else {
      element("thickness", {{"value", "viz:thickness"}});
      element("shape", {{"value", "viz:shape"}});
    }
  }

  void writeNodes() {
    indexBuiltIns();
    out.append("    <nodes>\n");
    const unsigned int count = doc.graph->numberOfNodes();
    for (unsigned int id = 0; id < count; ++id) {
      out.append("      <node");
      attribute("id", nodeIds[id]);
      writeFieldAttributes(0, id);
      out.append(writeContent(0, id, "      ") ? "      </node>\n"sv : "/>\n"sv);
    }
    out.append("    </nodes>\n");
  }

  void writeEdges() {
    const kor::Graph& g = *doc.graph;
    const unsigned int count = g.numberOfEdges();
    out.append("    <edges>\n");
    for (unsigned int id = 0; id < count; ++id) {
      out.append("      <edge");
      // Gephi and networkx give an edge without an id one of their own.
      if (!detail::edgeIdText(doc, id).empty())
        attribute("id", detail::edgeIdText(doc, id));
      attribute("source", nodeIds[g.source(kor::edge(id)).id]);
      attribute("target", nodeIds[g.target(kor::edge(id)).id]);
      std::uint8_t mark = detail::edgeMark(doc, id);
      if (mark == 3 && !defaultMutual)
        out.append(" type=\"mutual\"");
      else if (mark == 1 && !doc.directed)
        out.append(" type=\"directed\"");
      else if (mark == 2 && (doc.directed || defaultMutual))
        out.append(" type=\"undirected\"");
      writeFieldAttributes(1, id);
      out.append(writeContent(1, id, "      ") ? "      </edge>\n"sv : "/>\n"sv);
    }
    out.append("    </edges>\n");
  }

  static constexpr std::size_t npos = std::size_t(-1);

  detail::WriteBuffer out;
  const Document& doc;
  const gexf::Version& version;
  std::vector<OutputProperty> properties;
  std::vector<detail::OutputAttribute> attributes;
  detail::NodeIdTexts nodeIds;
  std::vector<Side> sides[2]; // per class, index = property
  std::unordered_map<std::string, std::size_t> builtInIndex[2];
  bool defaultMutual = false;
  std::string scratch;
};

} // namespace

bool gexfVersionFromName(const std::string& name) {
  return name == "1.2" || name == "1.3";
}

void writeGEXF(std::ostream& out, const Document& doc, const WriteOptions& options) {
  GexfWriter(out, doc, options.gexfVersion == "1.2" ? gexf::version12 : gexf::version13).write();
}

} // namespace korvane
