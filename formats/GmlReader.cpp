// The GML reader: one pass of the lexer over the text, without recursion. The `graph` list's
// nodes and edges are read as they come; deeper lists (graphics, nested attributes) are taken as
// their GML text, counted by depth. Edges are joined to their nodes once every node is known, so
// that edges before nodes work.
#include "formats/Formats.h"
#include "formats/GmlLexer.h"
#include "formats/IdTable.h"
#include "formats/Text.h"
#include "formats/Values.h"

#include "host/Types.h"

#include <cstdint>
#include <unordered_map>

namespace korvane {

namespace {

using detail::GmlLexer;
using detail::GmlToken;
using detail::quote;
using detail::TextPosition;
using detail::ValueType;

// What kind of value a GML value is; bits, so that an attribute can tell which kinds it met.
enum Kind : std::uint8_t { Integer = 1, BigInteger = 2, Real = 4, String = 8, List = 16 };

// Both integer kinds share one word, so warnMixed does not take a 64-bit integer and a larger one
// for a mix. List is the default case.
const char* kindWord(std::uint8_t kind) {
  switch (kind) {
  case Integer:
  case BigInteger:
    return "integer";
  case Real:
    return "real";
  case String:
    return "string";
  default:
    return "list";
  }
}

struct Value {
  Kind kind = String;
  std::string text; // canonical number text, decoded string, or the list's GML text
  std::size_t offset = 0;
};

// The values one attribute takes on one kind of element.
struct Side {
  std::uint8_t kinds = 0;
  std::vector<std::uint8_t> kindOf; // parallel to values
  detail::TextColumn values;
  std::size_t firstOffset[5] = {}; // per kind bit: where first met
  unsigned int lastElement = ~0u;  // the element that gave the last value, to refuse a second one
};

// One entry per name, shared by nodes and edges, so a name used on both counts once towards the
// attribute limit. The two sides are still typed independently.
struct Attribute {
  std::string name;
  Side nodes;
  Side edges;
};

// An edge whose ends are still id texts. Its index in the pending list is the element number its
// attributes are gathered under, and the offsets let a later lookup failure point at the value in
// the text.
struct PendingEdge {
  std::string source, target;
  std::size_t sourceOffset = 0, targetOffset = 0;
};

// Turns a single kind bit into an index for firstOffset: Integer (1) gives 0, Real (4) gives 2,
// List (16) gives 4, the last of the five slots. It must get one kind, not a combined mask.
int bitIndex(std::uint8_t kind) {
  int i = 0;
  while (kind > 1)
    kind >>= 1, ++i;
  return i;
}

class GmlReader {
public:
  GmlReader(std::string text, const ReadOptions& options)
      : options(options), buffer(std::move(text)) {
    if (buffer.compare(0, 3, "\xEF\xBB\xBF") == 0)
      start = 3; // the BOM does not count in columns
    // The view points into this object's own buffer, and every token and offset is relative to it,
    // so the buffer must not change or move while reading.
    view = std::string_view(buffer).substr(start);
    lines = detail::LineIndex(view);
  }

  // Good for one call, since the document is moved out at the end. Top-level entries other than
  // the graph list are consumed and dropped; the first syntax or content error throws out of the
  // loop.
  Document read() {
    doc.multigraph = false; // GML's default, unlike node-link JSON's
    doc.directed = false;
    GmlLexer lexer(view);
    bool graphSeen = false;
    for (;;) {
      GmlToken key = lexer.nextKey();
      if (key.kind == GmlToken::End)
        break;
      expectKey(key);
      GmlToken value = valueToken(lexer, key);
      if (key.text == "graph" && value.kind == GmlToken::Open) {
        if (graphSeen) {
          // The warning is given, but the list still has to be consumed, or its keys would be read
          // as top-level ones. Its syntax is checked on the way, so a malformed second graph still
          // fails.
          warn(at(key.offset), "several graphs: only the first one is read");
          captureList(lexer, value);
          continue;
        }
        graphSeen = true;
        readGraph(lexer, value);
      } else if (value.kind == GmlToken::Open) {
        // A top-level scalar needs nothing more, because valueToken has already consumed it. This
        // includes a graph key with a scalar value, which does not count as a graph.
        captureList(lexer, value);
      }
    }
    if (!graphSeen)
      fail(TextPosition{1, 1}, "no graph list (graph [ ... ])");
    addEdges();
    buildProperties();
    return std::move(doc);
  }

private:
  [[noreturn]] void fail(TextPosition where, const std::string& what) const {
    throw FormatError(options.fileName, where.line, where.column, what);
  }
  void warn(TextPosition where, const std::string& what) const {
    if (options.warn)
      options.warn(options.fileName, where.line, where.column, what);
  }
  TextPosition at(std::size_t offset) const { return lines.at(offset); }

  void expectKey(const GmlToken& token) const {
    if (token.kind == GmlToken::Key)
      return;
    if (token.kind == GmlToken::Close)
      fail(at(token.offset), "']' closes no list");
    fail(at(token.offset), "expected a key, found " + quote(token.text));
  }

  // The value token after key: a scalar, or the '[' of a list.
  GmlToken valueToken(GmlLexer& lexer, const GmlToken& key) const {
    GmlToken value = lexer.nextValue();
    // The failing cases do not fall through, because fail never returns. Callers can therefore
    // rely on getting an Integer, Real, String or Open token.
    switch (value.kind) {
    case GmlToken::End:
    case GmlToken::Close:
      fail(at(key.offset), "key " + quote(key.text) + " has no value");
    case GmlToken::Unterminated:
      fail(at(value.offset), "string not closed: a '\"' is missing");
    case GmlToken::Invalid:
      fail(at(value.offset), "value " + quote(value.text) + " of key " + quote(key.text) +
                                 " is not a number, a quoted string or a list");
    default:
      return value;
    }
  }

  // The rest of a list whose '[' was just read, as GML text: tokens separated by one space,
  // strings as written (escapes kept), comments left out.
  std::string captureList(GmlLexer& lexer, const GmlToken& open) const {
    // Depth counts the open lists, starting with the one whose bracket was already read, so deep
    // nesting uses no call stack. For [ x 1.50 y [ z "a" ] ] the depth goes 1, 2, 1, 0 and the
    // result is that same text; an empty list gives "[ ]". Numbers keep their written form, so
    // 1.50 does not become 1.5.
    std::string text = "[";
    std::size_t depth = 1;
    for (;;) {
      GmlToken key = lexer.nextKey();
      if (key.kind == GmlToken::End)
        fail(at(open.offset), "list not closed: a ']' is missing");
      if (key.kind == GmlToken::Close) {
        text += " ]";
        if (--depth == 0)
          return text;
        continue;
      }
      expectKey(key);
      text += ' ';
      text.append(key.text);
      GmlToken value = valueToken(lexer, key);
      text += ' ';
      if (value.kind == GmlToken::Open) {
        text += '[';
        ++depth;
      } else if (value.kind == GmlToken::String) {
        // The token's text lacks its quotes but its offset is that of the opening one, so two more
        // bytes from there take in both quotes.
        text.append(view.substr(value.offset, value.text.size() + 2));
      } else {
        text.append(value.text);
      }
    }
  }

  Value readValue(GmlLexer& lexer, const GmlToken& key) const {
    GmlToken token = valueToken(lexer, key);
    Value v;
    v.offset = token.offset;
    switch (token.kind) {
    case GmlToken::Open:
      v.kind = List;
      v.text = captureList(lexer, token);
      break;
    case GmlToken::Integer: {
      std::int64_t n;
      // A failed parse of a well-formed integer word is not an error: the value becomes a
      // BigInteger and keeps its digits as written. One that parses is printed anew, so equal
      // numbers get equal text, which id lookup and duplicate checks depend on.
      if (detail::parseInteger(token.text, n)) {
        v.kind = Integer;
        v.text = kor::IntegerType::toString(n);
      } else {
        v.kind = BigInteger;
        v.text.assign(token.text);
      }
      break;
    }
    case GmlToken::Real: {
      double d = 0;
      detail::parseDouble(token.text, d);
      v.kind = Real;
      v.text = kor::DoubleType::toString(d);
      break;
    }
    default:
      v.kind = String;
      v.text = detail::decodeGmlString(token.text);
      break;
    }
    return v;
  }

  // --- the graph list ---

  void readGraph(GmlLexer& lexer, const GmlToken& open) {
    // Handles the entries directly inside the graph list. Nested lists are consumed whole by
    // readNode, readEdge or readValue, so a closing bracket seen here can only be the graph's own.
    for (;;) {
      GmlToken key = lexer.nextKey();
      if (key.kind == GmlToken::End)
        fail(at(open.offset), "list not closed: a ']' is missing");
      if (key.kind == GmlToken::Close)
        return;
      expectKey(key);
      if (key.text == "node" || key.text == "edge") {
        GmlToken value = valueToken(lexer, key);
        if (value.kind != GmlToken::Open)
          fail(at(value.offset),
               std::string(key.text) + " must be a list: " + std::string(key.text) + " [ ... ]");
        if (key.text == "node")
          readNode(lexer, key, value);
        else
          readEdge(lexer, value);
        continue;
      }
      Value value = readValue(lexer, key);
      // These two set document flags and skip setGraphValue, so they are not stored as graph
      // attributes, and a repeated one replaces the earlier value instead of failing.
      if (key.text == "directed")
        doc.directed = flag(key, value);
      else if (key.text == "multigraph")
        doc.multigraph = flag(key, value);
      else
        setGraphValue(std::string(key.text), value, key.offset);
    }
  }

  bool flag(const GmlToken& key, const Value& value) const {
    // Only integers pass: the string "1" and the real 1.0 are both refused. Comparing text is
    // enough because the integer was already put in canonical form.
    if (value.kind != Integer || (value.text != "0" && value.text != "1"))
      fail(at(value.offset), std::string(key.text) + " must be 0 or 1, not " + quote(value.text));
    return value.text == "1";
  }

  void setGraphValue(const std::string& name, const Value& value, std::size_t offset) {
    // The entry appended at the end of this method is what makes a second value of the same name
    // fail here.
    if (doc.attributeMeta(name))
      fail(at(offset), "second value of " + quote(name) + " for the graph");
    if (doc.graphAttributes.size() == detail::MAX_ATTRIBUTES)
      fail(at(offset), "more than " + std::to_string(detail::MAX_ATTRIBUTES) + " graph values");
    GraphAttributeMeta meta;
    meta.name = name;
    meta.hasValue = true;
    kor::DataSet& attributes = doc.graph->getAttributes();
    // Numbers are parsed back from their canonical text so that they are stored typed. A
    // BigInteger is stored as text, yet its file type stays "int", which records that the file had
    // an unquoted number.
    switch (value.kind) {
    case Integer: {
      std::int64_t n = 0;
      detail::parseInteger(value.text, n);
      attributes.set(name, n);
      meta.fileType = "int";
      break;
    }
    case Real: {
      double d = 0;
      detail::parseDouble(value.text, d);
      attributes.set(name, d);
      meta.fileType = "real";
      break;
    }
    case BigInteger:
      attributes.set(name, value.text);
      meta.fileType = "int";
      break;
    case String:
      attributes.set(name, value.text);
      meta.fileType = "string";
      break;
    case List:
      attributes.set(name, value.text);
      meta.fileType = "list";
      break;
    }
    doc.graphAttributes.push_back(std::move(meta));
  }

  // An id, source or target: an integer (its canonical text) or a string.
  std::string idText(const GmlToken& key, const Value& value) const {
    if (value.kind != Integer && value.kind != BigInteger && value.kind != String)
      fail(at(value.offset), std::string(key.text) + " must be an integer or a string");
    return value.text;
  }

  void readNode(GmlLexer& lexer, const GmlToken& nodeKey, const GmlToken& open) {
    // The number this node will get. The node itself is added only after its list closes, so the
    // count holds still while attributes are gathered under it, even those that come before the
    // id.
    const unsigned int id = doc.graph->numberOfNodes();
    bool hasId = false;
    std::size_t idOffset = 0;
    for (;;) {
      GmlToken key = lexer.nextKey();
      if (key.kind == GmlToken::End)
        fail(at(open.offset), "list not closed: a ']' is missing");
      if (key.kind == GmlToken::Close)
        break;
      expectKey(key);
      Value value = readValue(lexer, key);
      if (key.text == "id") {
        if (hasId)
          fail(at(key.offset), "second id for one node");
        hasId = true;
        idOffset = value.offset;
        doc.nodeIds.push_back(idText(key, value));
        continue;
      }
      gather(key, value, id, true);
    }
    if (!hasId)
      fail(at(nodeKey.offset), "node without an id");
    // The id text must already be in doc.nodeIds at this index, because the table is built over
    // that vector and is given only the index. Hence the order: append the text, insert the index,
    // then add the node.
    if (!nodeById.insert(id))
      fail(at(idOffset), "duplicate node id " + quote(doc.nodeIds.back()));
    doc.graph->addNode();
  }

  void readEdge(GmlLexer& lexer, const GmlToken& open) {
    const unsigned int id = unsigned(pending.size());
    PendingEdge edge;
    bool hasSource = false, hasTarget = false, hasId = false;
    std::string edgeId;
    for (;;) {
      GmlToken key = lexer.nextKey();
      if (key.kind == GmlToken::End)
        fail(at(open.offset), "list not closed: a ']' is missing");
      if (key.kind == GmlToken::Close)
        break;
      expectKey(key);
      Value value = readValue(lexer, key);
      // Points at the flag of the matching special key, or is null for an ordinary attribute. One
      // test then refuses a repeated source, target or id alike.
      bool* seen = key.text == "source"   ? &hasSource
                   : key.text == "target" ? &hasTarget
                   : key.text == "id"     ? &hasId
                                          : nullptr;
      if (!seen) {
        gather(key, value, id, false);
        continue;
      }
      if (*seen)
        fail(at(key.offset), "second " + std::string(key.text) + " for one edge");
      *seen = true;
      if (key.text == "source") {
        edge.source = idText(key, value);
        edge.sourceOffset = value.offset;
      } else if (key.text == "target") {
        edge.target = idText(key, value);
        edge.targetOffset = value.offset;
      } else {
        edgeId = idText(key, value);
      }
    }
    // If both ends are missing, the message names the source.
    if (!hasSource || !hasTarget)
      fail(at(open.offset), std::string("edge without a ") + (hasSource ? "target" : "source"));
    // Both lists grow together, so an edge has the same index in each. An edge without an id adds
    // an empty string to keep them aligned.
    pending.push_back(std::move(edge));
    doc.edgeIds.push_back(std::move(edgeId));
  }

  // Files one value under its attribute and side. Elements must come in one at a time with their
  // numbers rising, since only the last element of each side is remembered to detect a repeated
  // key.
  void gather(const GmlToken& key, const Value& value, unsigned int element, bool node) {
    std::string name(key.text);
    auto found = attributeByName.find(name);
    if (found == attributeByName.end()) {
      if (attributes.size() == detail::MAX_ATTRIBUTES)
        fail(at(key.offset), "more than " + std::to_string(detail::MAX_ATTRIBUTES) + " attributes");
      found = attributeByName.emplace(name, attributes.size()).first;
      attributes.push_back(Attribute{name, {}, {}});
    }
    // Taken after the possible push_back above, which may reallocate the vector and would leave an
    // earlier reference dangling. The map holds indexes for the same reason.
    Side& side = node ? attributes[found->second].nodes : attributes[found->second].edges;
    if (side.lastElement == element)
      fail(at(key.offset),
           "second value of " + quote(name) + " for one " + (node ? "node" : "edge"));
    side.lastElement = element;
    // Only the first offset of each kind is kept: one for the attribute's position and one to show
    // where a mix begins.
    if (!(side.kinds & value.kind))
      side.firstOffset[bitIndex(value.kind)] = value.offset;
    side.kinds |= value.kind;
    side.kindOf.push_back(value.kind);
    side.values.add(element, value.text);
  }

  // Runs once the text is read. Edges go in file order, the order in which their attributes were
  // numbered; an end that names no node throws.
  void addEdges() {
    kor::Graph& graph = *doc.graph;
    for (const PendingEdge& edge : pending)
      graph.addEdge(endOf(edge.source, edge.sourceOffset, "source"),
                    endOf(edge.target, edge.targetOffset, "target"));
    // Swapping with an empty vector frees the storage, which clear would keep, before the
    // properties are built.
    std::vector<PendingEdge>().swap(pending);
    nodeById.clear();
  }

  // Compares texts, so the integer 1 and the string "1" name the same node.
  kor::node endOf(const std::string& text, std::size_t offset, const char* which) const {
    unsigned int found = nodeById.find(text);
    if (found == detail::IdTable::none)
      fail(at(offset),
           std::string("edge ") + which + " " + quote(text) + " is not a node of the graph");
    return kor::node(found);
  }

  // --- properties ---

  // The type of one side: integers give integers, reals (with integers that a double holds
  // exactly) doubles, strings strings, lists their GML text; integers beyond 64 bits their text.
  // Any other mix is read as text, with a warning.
  detail::GatheredAttribute::Side resolve(const std::string& name, Side& side,
                                          const char* elements) {
    detail::GatheredAttribute::Side out;
    out.declared = side.kinds != 0;
    out.type = ValueType::String;
    // The branches below test the set of kinds met. For example, 1 and 2.5 give Integer | Real,
    // which becomes Double if the integers survive the conversion; adding a string to them leads
    // to the last branch.
    const std::uint8_t k = side.kinds;
    if (k == Integer) {
      out.type = ValueType::Integer;
      out.fileType = "int";
    } else if ((k & Real) && !(k & ~(Integer | Real)) && integersAreExactDoubles(side)) {
      // The values stay text here, and the type says how that text is to be read. Reals alone also
      // arrive here, as there is then no integer to check.
      out.type = ValueType::Double;
      out.fileType = "real";
    } else if (!(k & ~(Integer | BigInteger))) {
      // Reached when at least one integer is beyond 64 bits, so the type remains String for the
      // whole side. A side without values gets here too, with declared false.
      out.fileType = "int";
    } else if (k == String) {
      out.fileType = "string";
    } else if (k == List) {
      out.fileType = "list";
    } else {
      out.fileType = "string";
      warnMixed(name, side, elements);
    }
    // The first offset of the first value's kind is the offset of the first value itself. The
    // guard matters because kindOf is empty on an undeclared side.
    if (out.declared)
      out.where = at(side.firstOffset[bitIndex(side.kindOf.front())]);
    // Moves the column out, so the exactness check above has to come first.
    out.values = std::move(side.values);
    return out;
  }

  // Round trip: an integer passes if the double parsed from its text prints as the same text.
  // 9007199254740993 fails, because the nearest double is 9007199254740992, and one such value
  // sends the whole attribute to text.
  static bool integersAreExactDoubles(const Side& side) {
    for (std::size_t i = 0; i < side.kindOf.size(); ++i) {
      if (side.kindOf[i] != Integer)
        continue;
      std::string_view text = side.values.text(i);
      double d = 0;
      detail::parseDouble(text, d);
      if (kor::DoubleType::toString(d) != text)
        return false;
    }
    return true;
  }

  // Reports once, at the first value whose kind word differs from that of the first value. For
  // integers followed by a real this is the first real, even when the cause is an integer that a
  // double cannot hold.
  void warnMixed(const std::string& name, const Side& side, const char* elements) const {
    std::uint8_t first = side.kindOf.front();
    for (std::uint8_t k : side.kindOf)
      if (kindWord(k) != kindWord(first)) {
        warn(at(side.firstOffset[bitIndex(k)]), "attribute " + quote(name) + " of " + elements +
                                                    " mixes " + kindWord(first) + " and " +
                                                    kindWord(k) + " values: read as text");
        return;
      }
  }

  // A label that repeats every node's id says nothing of its own: it is what writers give nodes
  // that have no label (networkx names nodes by their label), so it is not read as a property,
  // and a file without labels written back and read again stays without them.
  bool labelsAreIds(const Side& side) const {
    // A node has at most one value per attribute, so equal counts mean that every node has a
    // label. One missing or different label keeps them all.
    if (side.values.size() != doc.nodeIds.size())
      return false;
    for (std::size_t i = 0; i < side.values.size(); ++i)
      if (side.values.text(i) != doc.nodeIds[side.values.id(i)])
        return false;
    return true;
  }

  // Resolves each attribute's two sides and hands them on together, in the order the names first
  // appeared in the text.
  void buildProperties() {
    std::vector<detail::GatheredAttribute> gathered;
    gathered.reserve(attributes.size());
    for (Attribute& a : attributes) {
      if (a.name == "label" && labelsAreIds(a.nodes)) {
        // Emptying the side makes resolve report it as undeclared, so labels on edges still become
        // a property. Without any, the attribute is dropped altogether.
        a.nodes = Side();
        if (a.edges.kinds == 0)
          continue;
      }
      detail::GatheredAttribute g;
      g.name = a.name;
      g.nodes = resolve(a.name, a.nodes, "nodes");
      g.edges = resolve(a.name, a.edges, "edges");
      gathered.push_back(std::move(g));
    }
    // The columns were moved into the gathered list, so what remains is released before the
    // properties are built.
    std::vector<Attribute>().swap(attributes);
    detail::buildProperties(
        doc, gathered, [this](TextPosition where, const std::string& what) { warn(where, what); });
  }

  // A reference, so the caller's options must outlive the reader.
  const ReadOptions& options;
  std::string buffer;
  std::size_t start = 0;
  std::string_view view;
  detail::LineIndex lines;
  Document doc;
  std::vector<Attribute> attributes;
  std::unordered_map<std::string, std::size_t> attributeByName;
  std::vector<PendingEdge> pending;
  // Must stay declared after doc: members are initialised in declaration order, and this one is
  // built from doc.nodeIds.
  detail::IdTable nodeById{doc.nodeIds};
};

} // namespace

Document readGML(std::istream& in, const ReadOptions& options) {
  return GmlReader(detail::readAll(in), options).read();
}

Document readGML(std::string text, const ReadOptions& options) {
  return GmlReader(std::move(text), options).read();
}

} // namespace korvane
