// The JSON reader: nlohmann-json's SAX parser (which does not recurse) feeds a small state
// machine that keeps the nodes, links and attribute values it meets; no JSON tree is built. It
// reads three forms: node-link JSON (networkx), d3's (nodes without ids, links by index) and
// Cytoscape's ("elements" with nodes and edges as {"data": {...}}, or as one array with "group").
// The parser reads through an iterator that records how far it got, which gives every event a
// position. Attribute types are decided once everything is read.
#include "formats/Formats.h"
#include "formats/Hierarchy.h"
#include "formats/IdTable.h"
#include "formats/Text.h"
#include "formats/Values.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace korvane {

namespace {

using detail::GatheredAttribute;
using detail::quote;
using detail::TextPosition;
using detail::ValueType;

// A char iterator that publishes its position to the reader after each step.
class CountingIterator {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, const char** cursor) : p(p), cursor(cursor) {}
  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    *cursor = ++p;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return p == other.p; }
  bool operator!=(const CountingIterator& other) const { return p != other.p; }

private:
  const char* p;
  const char** cursor;
};

enum class Kind { Null, Boolean, Integer, Float, String, Structured };

const char* kindWord(Kind kind) {
  switch (kind) {
  case Kind::Null:
    return "null";
  case Kind::Boolean:
    return "boolean";
  case Kind::Integer:
    return "integer";
  case Kind::Float:
    return "float";
  case Kind::String:
    return "string";
  case Kind::Structured:
    break;
  }
  return "object or array";
}

struct Value {
  Kind kind = Kind::Null;
  std::string text; // the number's text, "true"/"false", the string, or the JSON text
};

// The values one attribute takes on one kind of element.
struct AttributeSide {
  bool declared = false;
  std::vector<Kind> kinds; // parallel to values
  detail::TextColumn values;
  std::size_t firstOf[6] = {npos, npos, npos, npos, npos, npos}; // per kind: offset where first met

  // null is a missing value: an attribute that is only ever null is no attribute.
  static constexpr std::size_t npos = std::size_t(-1);

  void add(unsigned int id, const Value& v, std::size_t where) {
    if (v.kind == Kind::Null)
      return;
    declared = true;
    kinds.push_back(v.kind);
    values.add(id, v.text);
    std::size_t& first = firstOf[int(v.kind)];
    if (first == npos)
      first = where;
  }
};

// A Cytoscape element while it is read: its data members wait until its group is known.
struct PendingElement {
  int group = -1; // 0 node, 1 edge, -1 not known yet
  std::size_t where = 0;
  std::vector<std::pair<std::string, Value>> data;
  std::vector<std::size_t> offsets; // parallel to data: where each member's key is
};

struct Element {
  Value id;
  bool hasId = false;
  Value parent; // Cytoscape's compound node holding this one
  bool hasParent = false;
  Value source, target;
  bool hasSource = false, hasTarget = false;
  std::size_t where = 0; // offset of its '{'
};

bool isNonFiniteName(std::string_view text) {
  return text == "NaN" || text == "Infinity" || text == "-Infinity";
}

class JsonReader : public nlohmann::json_sax<nlohmann::json> {
public:
  JsonReader(std::string text, const ReadOptions& options)
      : options(options), buffer(std::move(text)), meter(options.progress, buffer.size(), 1 << 20) {
    quoteNonFiniteNumbers();
    cursor = buffer.data();
  }

  Document read() {
    CountingIterator first(buffer.data(), &cursor);
    CountingIterator last(buffer.data() + buffer.size(), &cursor);
    nlohmann::json::sax_parse(first, last, this);
    checkForm();
    // d3's files never say: their links are drawn without direction.
    if (!sawDirected && !sawElements) {
      if (!d3Ids())
        warn(TextPosition{1, 1}, "no \"directed\" member: the graph is read as undirected");
      doc.directed = false;
    }
    buildNodes();
    buildLinks();
    std::vector<GatheredAttribute> gathered = gatherAttributes();
    detail::buildProperties(doc, gathered,
                            [this](TextPosition at, const std::string& what) { warn(at, what); });
    meter.finish();
    return std::move(doc);
  }

  // --- SAX events ---

  bool null() override { return scalar(Value{Kind::Null, "null"}); }
  bool boolean(bool v) override { return scalar(Value{Kind::Boolean, v ? "true" : "false"}); }
  bool number_integer(number_integer_t v) override {
    return scalar(Value{Kind::Integer, std::to_string(v)});
  }
  // Above the 64-bit signed range an integer is kept as a double.
  bool number_unsigned(number_unsigned_t v) override {
    return scalar(
        Value{v > number_unsigned_t(INT64_MAX) ? Kind::Float : Kind::Integer, std::to_string(v)});
  }
  // nlohmann-json refuses numbers out of the double range itself.
  bool number_float(number_float_t, const string_t& text) override {
    return scalar(Value{Kind::Float, text});
  }
  bool string(string_t& v) override { return scalar(Value{Kind::String, v}); }
  bool binary(binary_t&) override { return scalar(Value{Kind::Structured, "null"}); }

  bool start_object(std::size_t) override { return open(State::Object); }
  bool start_array(std::size_t) override { return open(State::Array); }
  bool end_object() override {
    meter.at(offset());
    return close();
  }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (capturing())
      return true;
    currentKey = name;
    keyPosition = here();
    // A set per object, not a scan of its keys: an object of many members costs linear time.
    std::unordered_set<std::string>* seen = nullptr;
    if (stack.back() == State::Node || stack.back() == State::Link || stack.back() == State::CyData)
      seen = &elementKeys;
    else if (stack.back() == State::Graph || stack.back() == State::CyGraph)
      seen = &graphKeys;
    if (seen && !seen->insert(name).second)
      fail(keyPosition, "key " + quote(name) + " repeated in one object");
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ...": the
    // position is given apart.
    std::string what = error.what();
    std::size_t bracket = what.find("] ");
    if (!what.empty() && what[0] == '[' && bracket != std::string::npos)
      what = what.substr(bracket + 2);
    std::size_t colon = what.find(": ");
    if (what.rfind("parse error", 0) == 0 && colon != std::string::npos)
      what = what.substr(colon + 2);
    fail(position > 0 ? position - 1 : 0, "malformed JSON: " + what);
  }

private:
  // Where the parser stands: the top level, or inside what.
  // Cy...: Cytoscape's "elements" (object or array), its "nodes" and "edges", one element, its
  // "data", and the top level's "data" (the graph's).
  enum class State {
    Top,
    Object,
    Array,
    Graph,
    Nodes,
    Node,
    Links,
    Link,
    Capture,
    CyElements,
    CyArray,
    CyNodes,
    CyEdges,
    CyElement,
    CyData,
    CyGraph
  };

  // Events carry byte offsets; they become positions only for a message.
  [[noreturn]] void fail(std::size_t offset, const std::string& what) const {
    fail(positionOf(offset), what);
  }
  void warn(std::size_t offset, const std::string& what) const { warn(positionOf(offset), what); }
  [[noreturn]] void fail(TextPosition at, const std::string& what) const {
    throw FormatError(options.fileName, at.line, at.column, what);
  }
  void warn(TextPosition at, const std::string& what) const {
    if (options.warn)
      options.warn(options.fileName, at.line, at.column, what);
  }
  // Python's json writes NaN, Infinity and -Infinity bare, which is not JSON: they are quoted
  // before parsing (the strings are read back as doubles among numbers, see resolve()). Positions
  // are mapped back to the text as written.
  void quoteNonFiniteNumbers() {
    std::vector<std::pair<std::size_t, std::size_t>> found; // offset, length
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      char c = buffer[i];
      if (c == '"') {
        for (++i; i < buffer.size() && buffer[i] != '"'; ++i)
          if (buffer[i] == '\\')
            ++i;
        continue;
      }
      for (const char* word : {"NaN", "Infinity", "-Infinity"}) {
        std::size_t length = std::strlen(word);
        if (c == word[0] && buffer.compare(i, length, word) == 0) {
          found.emplace_back(i, length);
          i += length - 1;
          break;
        }
      }
    }
    if (found.empty())
      return;
    lines = detail::LineIndex(buffer);
    linesBuilt = true;
    std::string quoted;
    quoted.reserve(buffer.size() + 2 * found.size());
    std::size_t copied = 0;
    for (auto [at, length] : found) {
      quoted.append(buffer, copied, at - copied);
      quoted += '"';
      quoted.append(buffer, at, length);
      quoted += '"';
      copied = at + length;
      shifts.emplace_back(quoted.size(), 2 * (shifts.size() + 1));
    }
    quoted.append(buffer, copied, std::string::npos);
    buffer.swap(quoted);
  }

  TextPosition positionOf(std::size_t offset) const {
    auto after =
        std::upper_bound(shifts.begin(), shifts.end(), std::make_pair(offset, std::size_t(-1)));
    if (after != shifts.begin())
      offset -= std::min(offset, std::prev(after)->second);
    if (!linesBuilt) {
      lines = detail::LineIndex(buffer);
      linesBuilt = true;
    }
    return lines.at(offset);
  }
  std::size_t offset() const { return std::size_t(cursor - buffer.data()); }
  // The last character read.
  std::size_t here() const { return offset() > 0 ? offset() - 1 : 0; }
  bool capturing() const { return !stack.empty() && stack.back() == State::Capture; }

  // --- structure ---

  bool open(State kind) {
    if (capturing()) {
      ++captureDepth;
      return true;
    }
    if (stack.empty()) {
      if (kind != State::Object)
        fail(here(), "the top level must be an object");
      stack.push_back(State::Top);
      return true;
    }
    State parent = stack.back();
    State next = State::Capture;
    if (parent == State::Top)
      next = topLevelMember(kind);
    else if (parent == State::Nodes || parent == State::Links)
      next = arrayElement(parent, kind);
    else if (parent == State::CyElements)
      next = cytoscapeGroup(kind);
    else if (parent == State::CyNodes || parent == State::CyEdges || parent == State::CyArray)
      next = cytoscapeElement(parent, kind);
    else if (parent == State::CyElement && currentKey == "data") {
      if (kind != State::Object)
        fail(here(), "an element's \"data\" must be an object");
      elementKeys.clear();
      next = State::CyData;
    }
    if (next == State::Capture) {
      captureStart = offset() - 1;
      captureDepth = 1;
    }
    stack.push_back(next);
    return true;
  }

  State topLevelMember(State kind) {
    if (currentKey == "graph") {
      if (kind != State::Object)
        fail(here(), "\"graph\" must be an object");
      return State::Graph;
    }
    if (currentKey == "nodes" || currentKey == "links" || currentKey == "edges") {
      if (kind != State::Array)
        fail(here(), quote(currentKey) + " must be an array");
      if (currentKey == "nodes") {
        sawNodes = true;
        return State::Nodes;
      }
      if (sawLinks)
        fail(keyPosition, "both \"links\" and \"edges\"");
      sawLinks = true;
      return State::Links;
    }
    if (currentKey == "elements") {
      if (sawElements)
        fail(keyPosition, "key \"elements\" repeated in one object");
      sawElements = true;
      return kind == State::Object ? State::CyElements : State::CyArray;
    }
    if (currentKey == "data" && kind == State::Object) {
      graphKeys.clear();
      return State::CyGraph; // Cytoscape's graph data; used only if the file is Cytoscape's
    }
    if (currentKey == "directed" || currentKey == "multigraph")
      fail(here(), quote(currentKey) + " must be true or false");
    return State::Capture; // another member: skipped
  }

  State cytoscapeGroup(State kind) {
    if (currentKey != "nodes" && currentKey != "edges")
      return State::Capture;
    if (kind != State::Array)
      fail(here(), "\"elements\": " + quote(currentKey) + " must be an array");
    return currentKey == "nodes" ? State::CyNodes : State::CyEdges;
  }

  State cytoscapeElement(State list, State kind) {
    if (kind != State::Object)
      fail(here(), "an element must be an object");
    pending = PendingElement();
    pending.where = here();
    pending.group = list == State::CyNodes ? 0 : list == State::CyEdges ? 1 : -1;
    return State::CyElement;
  }

  State arrayElement(State array, State kind) {
    const char* what = array == State::Nodes ? "node" : "link";
    if (kind != State::Object)
      fail(here(), std::string("a ") + what + " must be an object");
    Element element;
    element.where = here();
    elementKeys.clear();
    (array == State::Nodes ? nodes : links).push_back(std::move(element));
    return array == State::Nodes ? State::Node : State::Link;
  }

  bool close() {
    if (capturing() && --captureDepth > 0)
      return true;
    State closing = stack.back();
    stack.pop_back();
    if (closing == State::Capture && !stack.empty())
      member(Value{Kind::Structured, buffer.substr(captureStart, offset() - captureStart)});
    else if (closing == State::CyElement)
      addPendingElement();
    return true;
  }

  bool scalar(const Value& v) {
    if (capturing())
      return true;
    if (stack.empty())
      fail(here(), "the top level must be an object");
    State where = stack.back();
    if (where == State::Nodes || where == State::Links)
      fail(here(),
           std::string("a ") + (where == State::Nodes ? "node" : "link") + " must be an object");
    if (where == State::CyNodes || where == State::CyEdges || where == State::CyArray)
      fail(here(), "an element must be an object");
    member(v);
    return true;
  }

  // A member value (scalar, or the text of a structured value) of the object on top.
  void member(const Value& v) {
    switch (stack.back()) {
    case State::Top:
      topLevelValue(v);
      break;
    case State::Graph:
      graphValue(v);
      break;
    case State::Node:
      nodeValue(v);
      break;
    case State::Link:
      linkValue(v);
      break;
    case State::CyElement:
      if (currentKey == "group") {
        if (v.kind != Kind::String || (v.text != "nodes" && v.text != "edges"))
          fail(keyPosition, "an element's \"group\" must be \"nodes\" or \"edges\"");
        pending.group = v.text == "nodes" ? 0 : 1;
      } else if (currentKey == "data") {
        fail(keyPosition, "an element's \"data\" must be an object");
      }
      break;
    case State::CyData:
      pending.data.emplace_back(currentKey, v);
      pending.offsets.push_back(keyPosition);
      break;
    case State::CyGraph:
      cytoscapeGraph.emplace_back(currentKey, v);
      cytoscapeGraphOffsets.push_back(keyPosition);
      break;
    default:
      break;
    }
  }

  // An element of the array form is an edge when its data has a source and a target.
  void addPendingElement() {
    int group = pending.group;
    if (group < 0) {
      bool source = false, target = false;
      for (const auto& [name, value] : pending.data) {
        source = source || name == "source";
        target = target || name == "target";
      }
      group = source && target ? 1 : 0;
    }
    std::vector<Element>& list = group == 0 ? nodes : links;
    Element element;
    element.where = pending.where;
    list.push_back(std::move(element));
    for (std::size_t i = 0; i < pending.data.size(); ++i) {
      currentKey = pending.data[i].first;
      keyPosition = pending.offsets[i];
      if (group == 0)
        nodeValue(pending.data[i].second);
      else
        linkValue(pending.data[i].second);
    }
    pending = PendingElement();
  }

  // Which form the file is in, once it is read; a file of none of them is refused, not read as
  // an empty graph.
  void checkForm() {
    if (sawElements && sawNodes)
      fail(TextPosition{1, 1}, "both \"elements\" (Cytoscape) and \"nodes\" (node-link)");
    if (!sawElements && !sawNodes)
      fail(TextPosition{1, 1},
           sawLinks ? "links without a \"nodes\" array"
                    : "no \"nodes\" array and no \"elements\": not node-link JSON ({\"nodes\", "
                      "\"links\"}), d3 JSON or Cytoscape JSON ({\"elements\"})");
    if (sawElements) {
      doc.directed = true; // Cytoscape's edges go from source to target
      for (std::size_t i = 0; i < cytoscapeGraph.size(); ++i) {
        currentKey = cytoscapeGraph[i].first;
        keyPosition = cytoscapeGraphOffsets[i];
        graphValue(cytoscapeGraph[i].second);
      }
    }
  }

  // d3's form: no node has an id; each is known by its index, which the links name.
  bool d3Ids() const {
    for (const Element& node : nodes)
      if (node.hasId)
        return false;
    return !nodes.empty();
  }

  void topLevelValue(const Value& v) {
    if (currentKey == "graph")
      fail(keyPosition, "\"graph\" must be an object");
    if (currentKey == "nodes" || currentKey == "links" || currentKey == "edges")
      fail(keyPosition, quote(currentKey) + " must be an array");
    if (currentKey != "directed" && currentKey != "multigraph")
      return;
    if (v.kind != Kind::Boolean)
      fail(keyPosition, quote(currentKey) + " must be true or false");
    if (currentKey == "directed") {
      doc.directed = v.text == "true";
      sawDirected = true;
    } else {
      doc.multigraph = v.text == "true";
    }
  }

  void graphValue(const Value& v) {
    checkAttributeCount();
    GraphAttributeMeta meta;
    meta.name = currentKey;
    meta.hasValue = v.kind != Kind::Null;
    kor::DataSet& attributes = doc.graph->getAttributes();
    switch (v.kind) {
    case Kind::Null:
      break;
    case Kind::Boolean:
      attributes.set(currentKey, v.text == "true");
      break;
    case Kind::Integer: {
      std::int64_t n = 0;
      detail::parseInteger(v.text, n);
      attributes.set(currentKey, n);
      break;
    }
    case Kind::Float: {
      double d = 0;
      detail::parseDouble(v.text, d);
      attributes.set(currentKey, d);
      break;
    }
    case Kind::Structured:
      meta.fileType = "json";
      attributes.set(currentKey, v.text);
      break;
    case Kind::String:
      attributes.set(currentKey, v.text);
      break;
    }
    doc.graphAttributes.push_back(std::move(meta));
  }

  static bool isId(const Value& v) {
    return v.kind == Kind::String || v.kind == Kind::Integer || v.kind == Kind::Float;
  }

  void nodeValue(const Value& v) {
    Element& node = nodes.back();
    if (currentKey == "id") {
      if (!isId(v))
        fail(keyPosition, "a node id must be a string or a number");
      node.id = v;
      node.hasId = true;
      return;
    }
    if (sawElements && currentKey == "parent" && isId(v)) {
      node.parent = v;
      node.hasParent = true;
      return;
    }
    attribute(nodeAttributes, currentKey).add(unsigned(nodes.size() - 1), v, keyPosition);
  }

  void linkValue(const Value& v) {
    Element& link = links.back();
    if (currentKey == "source" || currentKey == "target" || currentKey == "id") {
      if (!isId(v))
        fail(keyPosition, "link " + currentKey + " must be a string or a number");
      if (currentKey == "id") {
        link.id = v;
        link.hasId = true;
      } else if (currentKey == "source") {
        link.source = v;
        link.hasSource = true;
      } else {
        link.target = v;
        link.hasTarget = true;
      }
      return;
    }
    attribute(linkAttributes, currentKey).add(unsigned(links.size() - 1), v, keyPosition);
  }

  struct NamedSide {
    std::string name;
    AttributeSide side;
  };
  AttributeSide& attribute(std::vector<NamedSide>& list, const std::string& name) {
    auto& index = &list == &nodeAttributes ? nodeAttributeIndex : linkAttributeIndex;
    auto found = index.find(name);
    if (found == index.end()) {
      checkAttributeCount();
      found = index.emplace(name, list.size()).first;
      list.push_back(NamedSide{name, AttributeSide()});
    }
    return list[found->second].side;
  }

  void checkAttributeCount() const {
    if (nodeAttributes.size() + linkAttributes.size() + doc.graphAttributes.size() >=
        detail::MAX_ATTRIBUTES)
      fail(keyPosition, "more than " + std::to_string(detail::MAX_ATTRIBUTES) + " attributes");
  }

  // --- building ---

  void buildNodes() {
    if (d3Ids()) {
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].id = Value{Kind::Integer, std::to_string(i)};
        nodes[i].hasId = true;
      }
    }
    for (Element& node : nodes) {
      if (!node.hasId)
        fail(node.where, "node without an id (nodes are known by their index only when none has "
                         "one)");
      unsigned int id = doc.graph->numberOfNodes();
      doc.nodeIds.push_back(std::move(node.id.text));
      if (!nodeById.insert(id))
        fail(node.where, "duplicate node id " + quote(doc.nodeIds.back()));
      doc.graph->addNode();
      doc.numericNodeIds.push_back(node.id.kind != Kind::String);
    }
    nestCompoundNodes();
    std::vector<Element>().swap(nodes);
  }

  // Cytoscape's compound nodes: a node naming a "parent" is a node of the graph nested in that
  // node, as a GraphML group holds its members. Parents are nested before their children, whatever
  // the order of the file.
  void nestCompoundNodes() {
    std::vector<unsigned int> parentOf(nodes.size(), detail::IdTable::none);
    bool any = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (!nodes[i].hasParent)
        continue;
      unsigned int parent = nodeById.find(nodes[i].parent.text);
      if (parent == detail::IdTable::none)
        fail(nodes[i].where,
             "node parent " + quote(nodes[i].parent.text) + " is not a node of the graph");
      parentOf[i] = parent;
      any = true;
    }
    if (!any)
      return;
    std::vector<std::uint32_t> held(nodes.size(), 0); // node -> the nested graph it holds
    std::vector<std::uint8_t> state(nodes.size(), 0); // 0 not placed, 1 on the path, 2 placed
    for (std::size_t start = 0; start < nodes.size(); ++start) {
      // The chain of unplaced ancestors, outermost placed last.
      std::vector<unsigned int> chain;
      for (unsigned int n = unsigned(start); state[n] == 0;) {
        state[n] = 1;
        chain.push_back(n);
        if (parentOf[n] == detail::IdTable::none)
          break;
        n = parentOf[n];
        if (state[n] == 1)
          fail(nodes[n].where, "node " + quote(doc.nodeIds[n]) + " is its own ancestor");
      }
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const unsigned int n = *it;
        state[n] = 2;
        const unsigned int parent = parentOf[n];
        if (parent == detail::IdTable::none)
          continue;
        if (held[parent] == 0) {
          std::uint32_t outer =
              parentOf[parent] == detail::IdTable::none ? 0 : held[parentOf[parent]];
          try {
            held[parent] = hierarchy.open(outer, parent, "", "");
          } catch (const std::length_error& e) {
            fail(nodes[n].where, e.what());
          }
        }
        hierarchy.placeNode(held[parent], kor::node(n));
      }
    }
  }

  kor::node endOf(const Element& link, const Value& end, bool has, const char* which) const {
    if (!has)
      fail(link.where, std::string("link without a ") + which);
    unsigned int found = nodeById.find(end.text);
    if (found == detail::IdTable::none)
      fail(link.where,
           std::string("link ") + which + " " + quote(end.text) + " is not a node of the graph");
    return kor::node(found);
  }

  void buildLinks() {
    for (const Element& link : links) {
      kor::node source = endOf(link, link.source, link.hasSource, "source");
      kor::node target = endOf(link, link.target, link.hasTarget, "target");
      doc.graph->addEdge(source, target);
      doc.edgeIds.push_back(link.hasId ? link.id.text : std::string());
      doc.numericEdgeIds.push_back(link.hasId && link.id.kind != Kind::String);
    }
    std::vector<Element>().swap(links);
    nodeById.clear();
  }

  // The type of one side: one kind gives its type; integers with floats, doubles; numbers with
  // the strings NaN, Infinity and -Infinity (how the writer writes those), doubles; objects and
  // arrays, their JSON text. Any other mix is read as text, with a warning.
  GatheredAttribute::Side resolve(const std::string& name, AttributeSide& side,
                                  const char* elements) {
    GatheredAttribute::Side out;
    out.declared = side.declared;
    bool has[6] = {};
    for (Kind k : side.kinds)
      has[int(k)] = true;
    bool numbers = has[int(Kind::Integer)] || has[int(Kind::Float)];
    bool onlyNonFiniteStrings = true;
    for (std::size_t i = 0; i < side.kinds.size(); ++i)
      if (side.kinds[i] == Kind::String && !isNonFiniteName(side.values.text(i)))
        onlyNonFiniteStrings = false;
    int kinds = 0;
    for (bool h : has)
      kinds += h;
    // A number a double cannot hold (an integer past 64 bits, more digits than 17) keeps its text:
    // the attribute is text, written back as the numbers it holds.
    bool exact = true;
    for (std::size_t i = 0; i < side.kinds.size() && exact; ++i)
      if (side.kinds[i] == Kind::Float)
        exact = detail::isExactNumber(ValueType::Double, side.values.text(i));
    out.fileType = "string";
    if (!exact && numbers && kinds == int(has[int(Kind::Integer)]) + int(has[int(Kind::Float)]))
      out.fileType = "number";
    else if (!exact && numbers)
      warnMixed(name, side, elements);
    else if (has[int(Kind::Boolean)] && kinds == 1)
      out.type = ValueType::Boolean;
    else if (has[int(Kind::Integer)] && kinds == 1)
      out.type = ValueType::Integer;
    else if (numbers && !has[int(Kind::Boolean)] && !has[int(Kind::Structured)] &&
             (!has[int(Kind::String)] || onlyNonFiniteStrings))
      out.type = ValueType::Double;
    else if (has[int(Kind::Structured)] && kinds == 1)
      out.fileType = "json";
    else if (kinds > 1)
      warnMixed(name, side, elements);
    if (out.fileType != "json" && out.fileType != "number")
      out.fileType = detail::typeName(out.type);
    out.values = std::move(side.values);
    return out;
  }

  void warnMixed(const std::string& name, const AttributeSide& side, const char* elements) {
    Kind first = side.kinds.front();
    for (Kind k : side.kinds)
      if (k != first) {
        warn(side.firstOf[int(k)], "attribute " + quote(name) + " of " + elements + " mixes " +
                                       kindWord(first) + " and " + kindWord(k) +
                                       " values: read as text");
        return;
      }
  }

  std::vector<GatheredAttribute> gatherAttributes() {
    std::vector<GatheredAttribute> out;
    std::unordered_map<std::string, std::size_t> byName;
    for (NamedSide& a : nodeAttributes) {
      if (!a.side.declared)
        continue;
      byName.emplace(a.name, out.size());
      out.emplace_back();
      out.back().name = a.name;
      out.back().nodes = resolve(a.name, a.side, "nodes");
      out.back().nodes.where = firstPosition(a.side);
    }
    for (NamedSide& a : linkAttributes) {
      if (!a.side.declared)
        continue;
      auto found = byName.find(a.name);
      if (found == byName.end()) {
        found = byName.emplace(a.name, out.size()).first;
        out.emplace_back();
        out.back().name = a.name;
      }
      GatheredAttribute::Side side = resolve(a.name, a.side, "links");
      side.where = firstPosition(a.side);
      out[found->second].edges = std::move(side);
    }
    return out;
  }

  TextPosition firstPosition(const AttributeSide& side) const {
    for (std::size_t offset : side.firstOf)
      if (offset != AttributeSide::npos)
        return positionOf(offset);
    return TextPosition();
  }

  const ReadOptions& options;
  std::string buffer;
  detail::ProgressMeter meter;
  const char* cursor = nullptr;
  std::vector<std::pair<std::size_t, std::size_t>> shifts; // quoted offset, bytes added before
  mutable detail::LineIndex lines;
  mutable bool linesBuilt = false;

  std::vector<State> stack;
  std::string currentKey;
  std::size_t keyPosition = 0;
  std::size_t captureStart = 0;
  std::size_t captureDepth = 0;
  bool sawDirected = false;
  bool sawLinks = false;
  bool sawNodes = false;
  bool sawElements = false;
  PendingElement pending;
  std::vector<std::pair<std::string, Value>> cytoscapeGraph;
  std::vector<std::size_t> cytoscapeGraphOffsets;

  std::vector<Element> nodes;
  std::vector<Element> links;
  std::unordered_set<std::string> elementKeys; // of the node or link being read
  std::unordered_set<std::string> graphKeys;
  std::vector<NamedSide> nodeAttributes;
  std::vector<NamedSide> linkAttributes;
  std::unordered_map<std::string, std::size_t> nodeAttributeIndex;
  std::unordered_map<std::string, std::size_t> linkAttributeIndex;
  Document doc;
  detail::IdTable nodeById{doc.nodeIds};
  detail::HierarchyBuilder hierarchy{doc};
};

} // namespace

Document readJSON(std::istream& in, const ReadOptions& options) {
  return JsonReader(detail::readAll(in), options).read();
}

Document readJSON(std::string text, const ReadOptions& options) {
  return JsonReader(std::move(text), options).read();
}

} // namespace korvane
