// The GraphML reader: pugixml parses the whole file in place; one walk over the elements that
// matter (keys, the first graph, its nodes, edges and data) builds the document, without recursion
// (pugixml's own parser and destructor do not recurse either). Keys are read first wherever they
// stand, then nodes, then edges, so that nodes after edges work.
#include "formats/Formats.h"
#include "formats/IdTable.h"
#include "formats/Text.h"
#include "formats/Values.h"

#include "host/Types.h"

#include <pugixml.hpp>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace korvane {

namespace {

using detail::quote;
using detail::TextPosition;
using detail::ValueType;

const char* const graphmlNamespace = "http://graphml.graphdrawing.org/xmlns";

enum class Domain { All, Graph, Node, Edge, Other };

const char* domainWord(Domain d) {
  switch (d) {
  case Domain::Graph:
    return "the graph";
  case Domain::Node:
    return "nodes";
  case Domain::Edge:
    return "edges";
  default:
    return "all";
  }
}

struct Key {
  std::string id;
  std::string name;
  std::string type; // boolean, int, long, float, double or string
  Domain domain = Domain::All;
  bool hasDefault = false;
  std::string defaultText;
  TextPosition where;
  kor::PropertyInterface* property = nullptr; // nodes and edges
  std::size_t meta = 0;                       // index in doc.properties
  std::size_t attribute = 0;                  // index in doc.graphAttributes
  bool nestedWarned = false;

  bool covers(Domain d) const { return domain == Domain::All || domain == d; }
};

ValueType hostType(const std::string& fileType) {
  if (fileType == "boolean")
    return ValueType::Boolean;
  if (fileType == "int" || fileType == "long")
    return ValueType::Integer;
  if (fileType == "float" || fileType == "double")
    return ValueType::Double;
  return ValueType::String;
}

// The name without its namespace prefix: elements are matched by local name.
std::string_view localName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The character data of an element (text and CDATA pieces, comments left out).
std::string textOf(const pugi::xml_node& element) {
  std::string text;
  for (pugi::xml_node child : element.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      text += child.value();
  return text;
}

bool hasElementChild(const pugi::xml_node& element) {
  for (pugi::xml_node child : element.children())
    if (child.type() == pugi::node_element)
      return true;
  return false;
}

class GraphMLReader {
public:
  GraphMLReader(std::string text, const ReadOptions& options)
      : options(options), buffer(std::move(text)) {}

  Document read() {
    parse();
    warnEntities();
    pugi::xml_node root = rootElement();
    readKeys(root);
    declare();
    readGraph(firstGraph(root));
    finish();
    return std::move(doc);
  }

private:
  [[noreturn]] void fail(TextPosition at, const std::string& what) const {
    throw FormatError(options.fileName, at.line, at.column, what);
  }
  void warn(TextPosition at, const std::string& what) const {
    if (options.warn)
      options.warn(options.fileName, at.line, at.column, what);
  }
  TextPosition at(std::ptrdiff_t offset) const {
    if (!positionsKnown || offset < 0)
      return TextPosition();
    return lines.at(std::size_t(offset));
  }
  // An element's position is that of its '<'.
  TextPosition at(const pugi::xml_node& element) const {
    std::ptrdiff_t offset = element.offset_debug();
    return at(offset > 0 ? offset - 1 : offset);
  }

  void parse() {
    std::size_t start = 0;
    if (buffer.compare(0, 3, "\xEF\xBB\xBF") == 0)
      start = 3; // the BOM does not count in columns
    std::string_view text = std::string_view(buffer).substr(start);
    lines = detail::LineIndex(text);
    // The DOCTYPE is kept only to tell whether it declares entities (see warnEntities).
    constexpr unsigned int flags =
        pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;
    pugi::xml_parse_result result =
        dom.load_buffer_inplace(&buffer[start], text.size(), flags, pugi::encoding_auto);
    // Offsets are in the converted text when pugixml had to convert: positions are then unknown.
    positionsKnown = result.encoding == pugi::encoding_utf8;
    if (!result) {
      std::string what = result.description();
      if (!what.empty())
        what[0] = char(std::tolower(static_cast<unsigned char>(what[0])));
      fail(at(result.offset), "malformed XML: " + what);
    }
  }

  // pugixml expands no entity a DOCTYPE declares, internal (a billion laughs cost nothing) or
  // external (no file is read, nothing fetched): a reference to one stays as its own text, which
  // the user should know.
  void warnEntities() const {
    for (pugi::xml_node child : dom.children())
      if (child.type() == pugi::node_doctype && std::strstr(child.value(), "<!ENTITY"))
        warn(at(child.offset_debug()), "the DOCTYPE declares entities, which are not expanded: "
                                       "a reference to one is read as its own text");
  }

  pugi::xml_node rootElement() {
    pugi::xml_node root = dom.document_element();
    if (!root)
      fail(TextPosition{1, 1}, "no root element");
    if (localName(root) != "graphml")
      fail(at(root), "not a GraphML file: the root element is " + quote(root.name()));
    bool inNamespace = false;
    for (pugi::xml_attribute a : root.attributes()) {
      std::string_view name = a.name();
      if ((name == "xmlns" || name.substr(0, 6) == "xmlns:") &&
          std::strcmp(a.value(), graphmlNamespace) == 0)
        inNamespace = true;
    }
    if (!inNamespace)
      warn(at(root), "no GraphML namespace: read as GraphML");
    return root;
  }

  pugi::xml_node firstGraph(const pugi::xml_node& root) {
    pugi::xml_node graph;
    for (pugi::xml_node child : root.children()) {
      if (child.type() != pugi::node_element || localName(child) != "graph")
        continue;
      if (!graph)
        graph = child;
      else {
        warn(at(child), "several graphs: only the first one is read");
        break;
      }
    }
    if (!graph)
      fail(at(root), "no graph element");
    return graph;
  }

  // --- keys ---

  void readKeys(const pugi::xml_node& root) {
    for (pugi::xml_node child : root.children())
      if (child.type() == pugi::node_element && localName(child) == "key")
        readKey(child);
  }

  void readKey(const pugi::xml_node& element) {
    Key key;
    key.where = at(element);
    if (keys.size() == detail::MAX_ATTRIBUTES)
      fail(key.where, "more than " + std::to_string(detail::MAX_ATTRIBUTES) + " keys");
    pugi::xml_attribute id = element.attribute("id");
    if (!id)
      fail(key.where, "key without an id");
    key.id = id.value();
    if (keyById.count(key.id))
      fail(key.where, "duplicate key id " + quote(key.id));
    key.domain = domainOf(element, key);
    key.name = nameOf(element, key);
    key.type = typeOf(element, key);
    if (pugi::xml_node def = childElement(element, "default")) {
      key.hasDefault = true;
      key.defaultText = textOf(def);
      std::string checked;
      if (!check(key, key.defaultText, checked))
        fail(at(def), "default " + quote(key.defaultText) + " of key " + quote(key.id) +
                          " is not a valid " + key.type);
    }
    if (key.domain != Domain::Other)
      checkNameIsFree(key);
    keyById.emplace(key.id, keys.size());
    keys.push_back(std::move(key));
  }

  static pugi::xml_node childElement(const pugi::xml_node& element, std::string_view name) {
    for (pugi::xml_node child : element.children())
      if (child.type() == pugi::node_element && localName(child) == name)
        return child;
    return pugi::xml_node();
  }

  Domain domainOf(const pugi::xml_node& element, const Key& key) const {
    pugi::xml_attribute forAttribute = element.attribute("for");
    if (!forAttribute)
      return Domain::All;
    std::string_view value = forAttribute.value();
    if (value == "all")
      return Domain::All;
    if (value == "graph")
      return Domain::Graph;
    if (value == "node")
      return Domain::Node;
    if (value == "edge")
      return Domain::Edge;
    if (value == "hyperedge" || value == "port" || value == "endpoint")
      return Domain::Other;
    fail(key.where, "unknown key domain " + quote(value) + " of key " + quote(key.id));
  }

  std::string nameOf(const pugi::xml_node& element, const Key& key) const {
    pugi::xml_attribute name = element.attribute("attr.name");
    if (name)
      return name.value();
    warn(key.where, "key " + quote(key.id) + " has no attr.name: named after its id");
    return key.id;
  }

  std::string typeOf(const pugi::xml_node& element, const Key& key) const {
    pugi::xml_attribute type = element.attribute("attr.type");
    if (!type) {
      warn(key.where, "key " + quote(key.id) + " has no attr.type: read as string");
      return "string";
    }
    std::string value = type.value();
    if (value == "integer") {
      warn(key.where, "attr.type 'integer' of key " + quote(key.id) + " read as int");
      return "int";
    }
    for (const char* known : {"boolean", "int", "long", "float", "double", "string"})
      if (value == known)
        return value;
    fail(key.where, "unknown attr.type " + quote(value) + " of key " + quote(key.id));
  }

  // A name is declared once per kind of element: two keys would give one property two meanings.
  // Only the keys of the same name are looked at, so that many keys cost linear time.
  void checkNameIsFree(const Key& key) {
    std::vector<std::size_t>& named = keysByName[key.name];
    for (std::size_t i : named) {
      const Key& other = keys[i];
      for (Domain d : {Domain::Graph, Domain::Node, Domain::Edge})
        if (key.covers(d) && other.covers(d))
          fail(key.where, "key " + quote(key.id) + " declares " + quote(key.name) + " for " +
                              domainWord(d) + " again (key " + quote(other.id) + ")");
    }
    named.push_back(keys.size());
  }

  // Whether text is a value of the key's type; out receives what the property is to be set to.
  bool check(const Key& key, const std::string& value, std::string& out) const {
    if (key.type == "string") {
      out = value;
      return true;
    }
    std::string_view trimmed = detail::trim(value);
    ValueType type = hostType(key.type);
    if (!detail::parseAs(type, trimmed, &out))
      return false;
    if (key.type == "int") {
      std::int64_t v = 0;
      detail::parseInteger(trimmed, v);
      if (v < std::numeric_limits<std::int32_t>::min() ||
          v > std::numeric_limits<std::int32_t>::max())
        return false;
    }
    return true;
  }

  // --- properties ---

  // One property per name over the node and edge keys, one graph attribute per graph key.
  void declare() {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      Key& key = keys[i];
      if (key.covers(Domain::Graph) && key.domain != Domain::Other)
        declareAttribute(key);
      if ((key.covers(Domain::Node) || key.covers(Domain::Edge)) && key.domain != Domain::Other &&
          key.property == nullptr)
        declareProperty(i);
    }
  }

  void declareAttribute(Key& key) {
    GraphAttributeMeta meta;
    meta.name = key.name;
    meta.fileType = key.type;
    meta.fileKey = key.id;
    meta.hasDefault = key.hasDefault;
    meta.defaultText = key.defaultText;
    if (key.hasDefault)
      setAttribute(key, key.defaultText);
    key.attribute = doc.graphAttributes.size();
    doc.graphAttributes.push_back(std::move(meta));
  }

  void declareProperty(std::size_t first) {
    Key* nodeKey = nullptr;
    Key* edgeKey = nullptr;
    for (std::size_t i : keysByName[keys[first].name]) {
      Key& key = keys[i];
      if (i < first)
        continue;
      if (key.covers(Domain::Node) && !nodeKey)
        nodeKey = &key;
      if (key.covers(Domain::Edge) && !edgeKey)
        edgeKey = &key;
    }
    ValueType type = hostType((nodeKey ? nodeKey : edgeKey)->type);
    if (nodeKey && edgeKey && hostType(nodeKey->type) != hostType(edgeKey->type)) {
      type = ValueType::String;
      warn(edgeKey->where, "attribute " + quote(edgeKey->name) + " is " + nodeKey->type +
                               " for nodes and " + edgeKey->type +
                               " for edges: its values are kept as text");
    }
    kor::PropertyInterface* property = detail::createProperty(*doc.graph, keys[first].name, type);

    PropertyMeta meta;
    meta.name = keys[first].name;
    const Key& main = nodeKey ? *nodeKey : *edgeKey;
    meta.fileKey = main.id;
    meta.fileType = main.type;
    meta.hasDefault = main.hasDefault;
    meta.forNodes = nodeKey != nullptr;
    meta.forEdges = edgeKey != nullptr;
    if (nodeKey && edgeKey && nodeKey != edgeKey) {
      meta.edgeFileKey = edgeKey->id;
      meta.edgeFileType = edgeKey->type;
      meta.edgeHasDefault = edgeKey->hasDefault;
    }
    for (Key* key : {nodeKey, edgeKey}) {
      if (!key)
        continue;
      key->property = property;
      key->meta = doc.properties.size();
    }
    std::string value;
    if (nodeKey && nodeKey->hasDefault && check(*nodeKey, nodeKey->defaultText, value))
      property->setAllNodeStringValue(value);
    if (edgeKey && edgeKey->hasDefault && check(*edgeKey, edgeKey->defaultText, value))
      property->setAllEdgeStringValue(value);
    doc.properties.push_back(std::move(meta));
  }

  void setAttribute(const Key& key, const std::string& value) {
    kor::DataSet& attributes = doc.graph->getAttributes();
    std::string_view trimmed = detail::trim(value);
    switch (hostType(key.type)) {
    case ValueType::Boolean: {
      bool v = false;
      detail::parseBoolean(trimmed, v);
      attributes.set(key.name, v);
      break;
    }
    case ValueType::Integer: {
      std::int64_t v = 0;
      detail::parseInteger(trimmed, v);
      attributes.set(key.name, v);
      break;
    }
    case ValueType::Double: {
      double v = 0;
      detail::parseDouble(trimmed, v);
      attributes.set(key.name, v);
      break;
    }
    case ValueType::String:
      attributes.set(key.name, value);
      break;
    }
  }

  // --- the graph ---

  void readGraph(const pugi::xml_node& graph) {
    readEdgeDefault(graph);
    if (pugi::xml_attribute id = graph.attribute("id"))
      doc.graph->setName(id.value());
    bool edgeSeen = false;
    bool lateNodeWarned = false;
    for (pugi::xml_node child : graph.children()) {
      if (child.type() != pugi::node_element)
        continue;
      std::string_view name = localName(child);
      if (name == "node") {
        if (edgeSeen && !lateNodeWarned) {
          warn(at(child), "nodes after edges");
          lateNodeWarned = true;
        }
        readNode(child);
      } else if (name == "edge") {
        edgeSeen = true;
      } else if (name == "data") {
        readData(child, Domain::Graph, 0);
      } else if (name == "hyperedge") {
        fail(at(child), "hyperedges are not supported");
      }
    }
    for (pugi::xml_node child : graph.children())
      if (child.type() == pugi::node_element && localName(child) == "edge")
        readEdge(child);
  }

  void readEdgeDefault(const pugi::xml_node& graph) {
    pugi::xml_attribute edgeDefault = graph.attribute("edgedefault");
    if (!edgeDefault) {
      warn(at(graph), "no edgedefault: the graph is read as undirected");
      doc.directed = false;
      return;
    }
    std::string_view value = edgeDefault.value();
    if (value != "directed" && value != "undirected")
      fail(at(graph), "edgedefault must be 'directed' or 'undirected', not " + quote(value));
    doc.directed = value == "directed";
  }

  void readNode(const pugi::xml_node& element) {
    pugi::xml_attribute id = element.attribute("id");
    if (!id)
      fail(at(element), "node without an id");
    doc.nodeIds.emplace_back(id.value());
    if (!nodeById.insert(doc.graph->numberOfNodes()))
      fail(at(element), "duplicate node id " + quote(id.value()));
    kor::node n = doc.graph->addNode();
    for (pugi::xml_node child : element.children()) {
      if (child.type() != pugi::node_element)
        continue;
      std::string_view name = localName(child);
      if (name == "data")
        readData(child, Domain::Node, n.id);
      else if (name == "graph")
        fail(at(child), "nested graphs are not supported");
    }
  }

  kor::node endOf(const pugi::xml_node& element, const char* which) const {
    pugi::xml_attribute end = element.attribute(which);
    if (!end)
      fail(at(element), std::string("edge without a ") + which);
    unsigned int found = nodeById.find(end.value());
    if (found == detail::IdTable::none)
      fail(at(element),
           std::string("edge ") + which + " " + quote(end.value()) + " is not a node of the graph");
    return kor::node(found);
  }

  void readEdge(const pugi::xml_node& element) {
    kor::node source = endOf(element, "source");
    kor::node target = endOf(element, "target");
    std::uint8_t mark = 0;
    if (pugi::xml_attribute directed = element.attribute("directed")) {
      std::string_view value = detail::trim(directed.value());
      if (value == "true" || value == "1")
        mark = 1;
      else if (value == "false" || value == "0")
        mark = 2;
      else
        fail(at(element), "directed must be 'true' or 'false', not " + quote(directed.value()));
    }
    kor::edge e = doc.graph->addEdge(source, target);
    doc.edgeIds.emplace_back(element.attribute("id").value());
    doc.edgeDirected.push_back(mark);
    for (pugi::xml_node child : element.children()) {
      if (child.type() != pugi::node_element)
        continue;
      std::string_view name = localName(child);
      if (name == "data")
        readData(child, Domain::Edge, e.id);
      else if (name == "graph")
        fail(at(child), "nested graphs are not supported");
    }
  }

  void readData(const pugi::xml_node& data, Domain domain, unsigned int id) {
    pugi::xml_attribute keyAttribute = data.attribute("key");
    if (!keyAttribute)
      fail(at(data), "data without a key");
    auto found = keyById.find(keyAttribute.value());
    if (found == keyById.end())
      fail(at(data), "data key " + quote(keyAttribute.value()) + " is not declared");
    Key& key = keys[found->second];
    if (!key.covers(domain))
      fail(at(data), "key " + quote(key.id) + " is not declared for " + domainWord(domain));
    if (hasElementChild(data)) {
      if (!key.nestedWarned)
        warn(at(data), "data of key " + quote(key.id) + " holds elements: skipped");
      key.nestedWarned = true;
      return;
    }
    std::string value = textOf(data);
    std::string checked;
    if (!check(key, value, checked))
      fail(at(data),
           "value " + quote(value) + " of key " + quote(key.id) + " is not a valid " + key.type);
    if (domain == Domain::Graph)
      setGraphValue(key, data, value);
    else
      setElementValue(key, data, domain, id, checked);
  }

  void setGraphValue(const Key& key, const pugi::xml_node& data, const std::string& value) {
    GraphAttributeMeta& meta = doc.graphAttributes[key.attribute];
    if (meta.hasValue)
      fail(at(data), "second value of key " + quote(key.id) + " for the graph");
    meta.hasValue = true;
    setAttribute(key, value);
  }

  void setElementValue(const Key& key, const pugi::xml_node& data, Domain domain, unsigned int id,
                       const std::string& checked) {
    PropertyMeta& meta = doc.properties[key.meta];
    std::vector<bool>& hasValue = domain == Domain::Node ? meta.nodeHasValue : meta.edgeHasValue;
    if (id >= hasValue.size())
      hasValue.resize(std::size_t(id) + 1, false);
    if (hasValue[id])
      fail(at(data), "second value of key " + quote(key.id) + " for one element");
    hasValue[id] = true;
    if (domain == Domain::Node)
      key.property->setNodeStringValue(kor::node(id), checked);
    else
      key.property->setEdgeStringValue(kor::edge(id), checked);
  }

  void finish() {
    for (PropertyMeta& meta : doc.properties) {
      meta.nodeHasValue.resize(doc.graph->numberOfNodes(), false);
      meta.edgeHasValue.resize(doc.graph->numberOfEdges(), false);
    }
    nodeById.clear();
    dom.reset();
  }

  const ReadOptions& options;
  std::string buffer;
  detail::LineIndex lines;
  bool positionsKnown = true;
  pugi::xml_document dom;
  Document doc;
  std::vector<Key> keys;
  std::unordered_map<std::string, std::size_t> keyById;
  // The indices in keys of each name's keys, in file order; keys for other domains left out.
  std::unordered_map<std::string, std::vector<std::size_t>> keysByName;
  detail::IdTable nodeById{doc.nodeIds};
};

} // namespace

Document readGraphML(std::istream& in, const ReadOptions& options) {
  return GraphMLReader(detail::readAll(in), options).read();
}

Document readGraphML(std::string text, const ReadOptions& options) {
  return GraphMLReader(std::move(text), options).read();
}

} // namespace korvane
