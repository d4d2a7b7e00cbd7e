// The GraphML reader: pugixml parses the whole file in place; one walk over the elements that
// matter (keys, the first graph, its nodes, nested graphs, edges and data) builds the document,
// without recursion (pugixml's own parser, printer and destructor do not recurse either). Keys are
// read first wherever they stand, then nodes (nested graphs in document order), then edges, so
// that nodes after edges, and edges to nodes of other nested graphs, work.
//
// A file whose graph can be cut (GraphMLPieces.h: most files, whose nodes come before their edges)
// is read in pieces instead: the file without the graph's content first, then each piece of that
// content parsed, read and released in turn, so that the tree of the whole file never exists. That
// attempt holds its warnings back and gives up at its first error (or where it meets what the plan
// could not foresee); the whole document is then read as above, so that every message, and its
// place among the warnings, is the one the whole document gives.
#include "formats/Formats.h"
#include "formats/GraphMLPieces.h"
#include "formats/Hierarchy.h"
#include "formats/IdTable.h"
#include "formats/Text.h"
#include "formats/Values.h"
#include "formats/XmlEntities.h"
#include "formats/XmlPlaces.h"

#include "host/Types.h"
#include "property/StringProperty.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace korvane {

namespace {

using detail::quote;
using detail::TextPosition;
using detail::ValueType;

const char* const graphmlNamespace = "http://graphml.graphdrawing.org/xmlns";

// Other: the schema's graphml, hyperedge, port and endpoint, which the graph model has no place
// for.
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
  std::string type;        // boolean, int, long, float, double or string
  std::string foreignType; // a type outside the schema, read as string; "" none
  std::string extra;       // attributes beyond id, for, attr.name and attr.type, as XML
  Domain domain = Domain::All;
  bool hasDefault = false;
  std::string defaultText;
  std::ptrdiff_t where = -1; // the file offset of its '<': positions are worked out when needed
  kor::PropertyInterface* property = nullptr; // nodes and edges
  std::size_t meta = 0;                       // index in doc.properties
  std::size_t attribute = 0;                  // index in doc.graphAttributes
  bool rangeWarned = false;
  bool textual = false;   // integers out of range met: the values are kept as text
  bool xml = false;       // XML content met: every value is kept as XML text
  bool plainText = false; // type "string": values are kept as the file writes them

  bool covers(Domain d) const { return domain == Domain::All || domain == d; }
  bool overlaps(const Key& other) const {
    if (domain == Domain::Other || other.domain == Domain::Other)
      return false;
    return domain == Domain::All || other.domain == Domain::All || domain == other.domain;
  }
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

// The characters a reference may name: XML's own, and the other C0 controls (U+0001 to U+001F),
// which XML 1.0 forbids but GraphML writers (this one included) write as references and which read
// back exactly. Any other reference (&#0;, a surrogate, U+FFFE, past U+10FFFF) is refused: pugixml
// would turn &#0; into the end of the text, and a surrogate into bytes that are not UTF-8.
bool isXmlCharacter(unsigned long c) {
  return (c >= 0x1 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

/// A character reference that XML forbids, found in text by `forbiddenReference`.
struct ForbiddenReference {
  std::size_t offset = std::string_view::npos; // of its '&'
  std::string_view text;                       // "&#...;"
  unsigned long code = 0;                      // capped just past U+10FFFF
};

// The reference at text[at] ("&#" seen), when it is well formed and names a character XML does
// not allow. A reference that is not well formed is pugixml's to judge.
bool isForbiddenReference(std::string_view text, std::size_t at, ForbiddenReference& found) {
  if (at + 1 >= text.size() || text[at + 1] != '#')
    return false;
  std::size_t i = at + 2;
  const bool hex = i < text.size() && text[i] == 'x';
  if (hex)
    ++i;
  const std::size_t digits = i;
  unsigned long code = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int value;
    if (c >= '0' && c <= '9')
      value = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      value = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      value = c - 'A' + 10;
    else
      break;
    code = std::min(code * (hex ? 16 : 10) + static_cast<unsigned long>(value), 0x110000ul);
  }
  if (i == digits || i >= text.size() || text[i] != ';' || isXmlCharacter(code))
    return false;
  found = {at, text.substr(at, i + 1 - at), code};
  return true;
}

std::string characterName(unsigned long code) {
  if (code > 0x10FFFF)
    return "no character (past U+10FFFF)";
  char name[16];
  std::snprintf(name, sizeof name, "U+%04lX", code);
  return name;
}

// A UTF-16 or UTF-32 file, by its byte-order mark or its first '<'.
bool startsUtf16(std::string_view text) {
  return text.compare(0, 2, "\xFE\xFF") == 0 || text.compare(0, 2, "\xFF\xFE") == 0 ||
         (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0'));
}

/// The first character reference of text (UTF-8) that names a character XML does not allow,
/// outside comments, CDATA sections and processing instructions, where "&#" is plain text.
ForbiddenReference forbiddenReference(std::string_view text) {
  ForbiddenReference found;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t markup = text.find('<', pos);
    const std::size_t end = markup == std::string_view::npos ? text.size() : markup;
    // References between pos and the next '<' (in character data, or in the tag at pos); the
    // search for '&' stays within that stretch, or a file of many '<' and no '&' would cost the
    // square of its size.
    const std::string_view stretch = text.substr(pos, end - pos);
    for (std::size_t amp = stretch.find('&'); amp != std::string_view::npos;
         amp = stretch.find('&', amp + 1))
      if (isForbiddenReference(text, pos + amp, found))
        return found;
    if (markup == std::string_view::npos)
      break;
    const std::string_view rest = text.substr(markup);
    std::string_view close;
    if (rest.size() < 2 || (rest[1] != '!' && rest[1] != '?')) {
      pos = markup + 1; // a tag: most of them
      continue;
    }
    if (rest.compare(0, 4, "<!--") == 0)
      close = "-->";
    else if (rest.compare(0, 9, "<![CDATA[") == 0)
      close = "]]>";
    else if (rest.compare(0, 2, "<?") == 0)
      close = "?>";
    if (close.empty()) {
      pos = markup + 1;
      continue;
    }
    const std::size_t closed = text.find(close, markup + 2);
    if (closed == std::string_view::npos)
      break; // unclosed: pugixml reports it
    pos = closed + close.size();
  }
  return ForbiddenReference();
}

// The name without its namespace prefix: elements are matched by local name.
std::string_view localName(const pugi::xml_node& node) {
  return detail::localName(node.name());
}

// The character data of an element (text and CDATA pieces, comments left out). The tree keeps an
// element's first piece of text as the element's value (one node fewer per element of text).
std::string textOf(const pugi::xml_node& element) {
  std::string text = element.value();
  for (pugi::xml_node child : element.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      text += child.value();
  return text;
}

// The content of an element as XML, without the element itself and without indentation: the
// element as pugixml prints it (its first text included), without its start and end tags.
std::string innerXml(const pugi::xml_node& element) {
  const std::string text = detail::printedXml(element);
  // The start tag ends at the first '>' outside an attribute value (pugixml writes them in double
  // quotes, escaping the quotes within, but not '>').
  std::size_t start = 0;
  for (bool quoted = false; start < text.size(); ++start) {
    if (text[start] == '"')
      quoted = !quoted;
    else if (text[start] == '>' && !quoted)
      break;
  }
  ++start;
  const std::size_t end = text.size() - std::strlen(element.name()) - 3;
  return start <= end ? text.substr(start, end - start) : std::string();
}

std::string outerXml(const pugi::xml_node& element) {
  return detail::printedXml(element);
}

// Text as XML character data (for a value kept with XML values of the same key).
std::string escapeText(std::string_view text, bool attribute) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += attribute ? "&quot;" : "\"";
      break;
    case '\r':
      out += "&#13;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// The text of the first element named localName under element (in document order) that has
// any, without recursion; false when there is none.
bool findLabel(const pugi::xml_node& element, std::string_view name, std::string& text) {
  pugi::xml_node n = element.first_child();
  while (n && n != element) {
    if (n.type() == pugi::node_element) {
      std::string_view local = n.name();
      std::size_t colon = local.find(':');
      if (colon != std::string_view::npos)
        local = local.substr(colon + 1);
      if (local == name) {
        std::string found = textOf(n);
        if (!found.empty()) {
          text = std::move(found);
          return true;
        }
      }
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != element && !n.next_sibling())
      n = n.parent();
    if (n && n != element)
      n = n.next_sibling();
  }
  return false;
}

// Whether text is an integer written in decimal (a sign, digits), whatever its size.
bool isIntegerText(std::string_view text) {
  std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size())
    return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9')
      return false;
  return true;
}

bool hasElementChild(const pugi::xml_node& element) {
  for (pugi::xml_node child : element.children())
    if (child.type() == pugi::node_element)
      return true;
  return false;
}

// The bytes of a piece when the options leave it to the reader: large enough that the cost per
// piece does not show, small enough that its tree (a few times its size) is a small part of the
// graph of a large file.
constexpr std::size_t defaultPieceBytes = std::size_t(1) << 20;

// Thrown where reading in pieces gives up: the whole document is read instead.
struct Fallback {};

// The input and where its places are: shared by the attempt in pieces and the read of the whole
// document that follows it where the attempt gives up.
struct Source {
  Source(std::string text, const ReadOptions& options)
      : options(options), buffer(std::move(text)), meter(options.progress, buffer.size(), 1 << 20) {
  }

  // What comes before any parse: the lines indexed, the DOCTYPE's entities expanded, the character
  // references XML forbids refused.
  void prepare() {
    if (buffer.compare(0, 3, "\xEF\xBB\xBF") == 0)
      start = 3; // the BOM does not count in columns
    std::string_view text = std::string_view(buffer).substr(start);
    places.index(text);
    try {
      std::string expandedText;
      if (entities.expand(text, expandedText)) {
        places.indexNow(); // before the text it indexes goes
        buffer.swap(expandedText);
        start = 0;
        text = buffer;
        places.expandedBy(entities);
        expanded = true;
      }
    } catch (const detail::EntityError& e) {
      places.fail(places.original(e.offset), e.what());
    }
    // Before pugixml, which parses in place and would turn the reference into its character.
    // (A UTF-16 file is converted by pugixml first; such a file is not checked.)
    if (!startsUtf16(text)) {
      const ForbiddenReference bad = forbiddenReference(text);
      if (bad.offset != std::string_view::npos)
        places.fail(places.at(std::ptrdiff_t(bad.offset)),
                    "character reference \"" + std::string(bad.text) + "\" names " +
                        characterName(bad.code) + ", which XML does not allow; remove it");
    }
  }

  // The text parsed: without its byte-order mark, its entities expanded.
  std::string_view text() const { return std::string_view(buffer).substr(start); }

  // How the graph's content is cut, or none where the whole document is to be parsed.
  std::optional<detail::GraphMLPieces> pieces() const {
    if (expanded || options.graphmlPieceBytes == ReadOptions::wholeDocument || startsUtf16(text()))
      return std::nullopt;
    const std::size_t bytes =
        options.graphmlPieceBytes ? options.graphmlPieceBytes : defaultPieceBytes;
    return detail::planPieces(text(), bytes);
  }

  const ReadOptions& options;
  std::string buffer;
  std::size_t start = 0; // past a byte-order mark
  bool expanded = false; // by the DOCTYPE's entities
  detail::ProgressMeter meter;
  detail::EntityExpansion entities;
  detail::XmlPlaces places{options};
};

class GraphMLReader {
public:
  // pieces: how to read the graph's content in pieces, null to parse the whole document.
  GraphMLReader(Source& source, const detail::GraphMLPieces* pieces)
      : options(source.options), source(source), buffer(source.buffer), meter(source.meter),
        places(source.places), pieces(pieces) {}

  Document read() {
    parse();
    pugi::xml_node root = rootElement();
    readKeys(root);
    declare();
    readRootData(root);
    if (pieces)
      readGraphInPieces(firstGraph(root));
    else
      readGraph(firstGraph(root));
    deriveLabels();
    warnXmlData();
    finish();
    return std::move(doc);
  }

  // The warnings an attempt in pieces held back, given once it has succeeded.
  void giveHeld() const {
    for (const Deferred& w : held)
      places.warn(w.where, w.what);
  }

private:
  [[noreturn]] void fail(TextPosition where, const std::string& what) const {
    places.fail(where, what);
  }
  // While nodes are read, their ids are not yet filed (see fileNodeIds): warnings wait until the
  // ids read before them are known to hold no duplicate.
  void warn(TextPosition where, const std::string& what) const {
    if (walking)
      deferred.push_back({where, what, doc.nodeIds.size()});
    else
      give(where, what);
  }
  // An attempt in pieces holds its warnings until it has succeeded.
  void give(TextPosition where, const std::string& what) const {
    if (pieces)
      held.push_back({where, what, 0});
    else
      places.warn(where, what);
  }

  // The offset in the file of an offset in the tree being read: the whole document's, the
  // skeleton's (the graph's content cut out) or a piece's.
  std::size_t fileOffset(std::size_t offset) const {
    return offset + base + (offset >= cutAt ? cutLength : 0);
  }
  // An element's place is that of its '<': its file offset, or pugixml's answer where it has none.
  std::ptrdiff_t offsetOf(const pugi::xml_node& element) const {
    const std::ptrdiff_t offset = element.offset_debug();
    return offset > 0 ? std::ptrdiff_t(fileOffset(std::size_t(offset) - 1)) : offset;
  }
  TextPosition at(const pugi::xml_node& element) const { return place(offsetOf(element)); }
  TextPosition place(std::ptrdiff_t offset) const { return places.at(offset); }
  std::uint64_t progressAt(const pugi::xml_node& element) const {
    const std::ptrdiff_t offset = element.offset_debug();
    return offset > 0 ? fileOffset(std::size_t(offset)) : 0;
  }

  void parse() {
    if (!pieces) {
      places.parse(dom, &buffer[source.start], buffer.size() - source.start,
                   pugi::parse_embed_pcdata);
      return;
    }
    // The skeleton: the file without the graph's content, which the pieces hold.
    const std::string_view text = source.text();
    skeleton.reserve(text.size() - (pieces->bodyEnd - pieces->bodyBegin));
    skeleton.assign(text.substr(0, pieces->bodyBegin));
    skeleton.append(text.substr(pieces->bodyEnd));
    places.parseCopy(dom, skeleton.data(), skeleton.size(), pugi::parse_embed_pcdata);
    if (!places.knowsPositions())
      throw Fallback(); // converted from another encoding: the pieces would need the same
    cutAt = pieces->bodyBegin;
    cutLength = pieces->bodyEnd - pieces->bodyBegin;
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
    for (pugi::xml_attribute a : root.attributes()) {
      std::string_view name = a.name();
      if (name.substr(0, 6) == "xmlns:" && name != "xmlns:xsi")
        doc.graphml.namespaces.emplace_back(a.name(), a.value());
    }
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
    key.where = offsetOf(element);
    if (keys.size() == detail::MAX_ATTRIBUTES)
      fail(place(key.where), "more than " + std::to_string(detail::MAX_ATTRIBUTES) + " keys");
    pugi::xml_attribute id = element.attribute("id");
    if (!id)
      fail(place(key.where), "key without an id");
    key.id = id.value();
    key.domain = domainOf(element, key);
    // One id may name a node key and an edge key (TinkerPop writes them so): the element a
    // <data> stands in tells them apart. Only keys whose domains overlap clash.
    std::vector<std::size_t>& sameId = keyById[key.id];
    for (std::size_t other : sameId)
      if (keys[other].overlaps(key) || keys[other].domain == key.domain)
        fail(place(key.where), "duplicate key id " + quote(key.id));
    if (key.domain == Domain::Other) {
      doc.graphml.keys.push_back(outerXml(element));
      sameId.push_back(keys.size());
      keys.push_back(std::move(key));
      return;
    }
    key.name = nameOf(element, key);
    key.type = typeOf(element, key);
    key.plainText = key.type == "string";
    for (pugi::xml_attribute a : element.attributes()) {
      std::string_view name = a.name();
      if (name != "id" && name != "for" && name != "attr.name" && name != "attr.type")
        key.extra += " " + std::string(name) + "=\"" + escapeText(a.value(), true) + "\"";
    }
    if (pugi::xml_node def = childElement(element, "default")) {
      key.hasDefault = true;
      key.defaultText = textOf(def);
      std::string checked;
      if (!check(key, key.defaultText, checked)) {
        if (!outOfRange(key, key.defaultText))
          fail(at(def), "default " + quote(key.defaultText) + " of key " + quote(key.id) +
                            " is not a valid " + key.type);
        warnOutOfRange(key, key.defaultText, place(key.where));
        key.textual = true;
      }
    }
    checkNameIsFree(key);
    sameId.push_back(keys.size());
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
    if (value == "graphml" || value == "hyperedge" || value == "port" || value == "endpoint")
      return Domain::Other;
    fail(place(key.where), "unknown key domain " + quote(value) + " of key " + quote(key.id));
  }

  std::string nameOf(const pugi::xml_node& element, const Key& key) const {
    pugi::xml_attribute name = element.attribute("attr.name");
    if (name)
      return name.value();
    // yEd's graphics keys have no attr.name by design: only a missing name elsewhere is news.
    if (!element.attribute("yfiles.type"))
      warn(place(key.where), "key " + quote(key.id) + " has no attr.name: named after its id");
    return key.id;
  }

  std::string typeOf(const pugi::xml_node& element, Key& key) {
    pugi::xml_attribute type = element.attribute("attr.type");
    if (!type) {
      if (!element.attribute("yfiles.type"))
        warn(place(key.where), "key " + quote(key.id) + " has no attr.type: read as string");
      return "string";
    }
    std::string value = type.value();
    if (value == "integer") {
      warn(place(key.where), "attr.type 'integer' of key " + quote(key.id) + " read as int");
      return "int";
    }
    for (const char* known : {"boolean", "int", "long", "float", "double", "string"})
      if (value == known)
        return value;
    // graph-tool's vector_float, python_object, ...: the text is kept, the type written back.
    warn(place(key.where), "attr.type " + quote(value) + " of key " + quote(key.id) +
                               " is not a GraphML type: its values are read as text");
    key.foreignType = value;
    bool known = false;
    for (const std::string& t : doc.graphml.foreignTypes)
      known = known || t == value;
    if (!known)
      doc.graphml.foreignTypes.push_back(value);
    return "string";
  }

  // Whether value is an integer that does not fit the key's type: kept exactly, as text.
  static bool outOfRange(const Key& key, const std::string& value) {
    return (key.type == "long" || key.type == "int") && isIntegerText(detail::trim(value));
  }

  void warnOutOfRange(Key& key, const std::string& value, TextPosition where) {
    if (key.rangeWarned)
      return;
    key.rangeWarned = true;
    warn(where, "value " + quote(value) + " of key " + quote(key.id) + " does not fit a " +
                    (key.type == "int" && !key.textual ? std::string("long") : key.type) +
                    ": the key's values are kept as text");
  }

  // A name is declared once per kind of element: two keys would give one property two meanings.
  // Only the keys of the same name are looked at, so that many keys cost linear time.
  void checkNameIsFree(const Key& key) {
    std::vector<std::size_t>& named = keysByName[key.name];
    for (std::size_t i : named) {
      const Key& other = keys[i];
      for (Domain d : {Domain::Graph, Domain::Node, Domain::Edge})
        if (key.covers(d) && other.covers(d))
          fail(place(key.where), "key " + quote(key.id) + " declares " + quote(key.name) + " for " +
                                     domainWord(d) + " again (key " + quote(other.id) + ")");
    }
    named.push_back(keys.size());
  }

  // Whether text is a value of the key's type; out receives what the property is to be set to.
  // An int outside 32 bits is kept as the 64-bit integer it is (and written back as a long).
  bool check(const Key& key, const std::string& value, std::string& out) const {
    if (key.type == "string") {
      out = value;
      return true;
    }
    std::string_view trimmed = detail::trim(value);
    if (key.textual && isIntegerText(trimmed)) {
      out.assign(trimmed);
      return true;
    }
    if (detail::parseAs(hostType(key.type), trimmed, &out))
      return true;
    return hostType(key.type) == ValueType::Double && parseHexDouble(trimmed, out);
  }

  // graph-tool writes doubles in C's hexadecimal form ("0x1.8p+0"), which loses no bit: read
  // exactly, kept as the value's decimal text.
  static bool parseHexDouble(std::string_view text, std::string& out) {
    bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
      text.remove_prefix(1);
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
      return false;
    text.remove_prefix(2);
    double v = 0;
    auto result =
        std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::hex);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
      return false;
    out = kor::DoubleType::toString(negative ? -v : v);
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
    auto valueType = [](const Key* key) {
      return key->textual ? ValueType::String : hostType(key->type);
    };
    ValueType type = valueType(nodeKey ? nodeKey : edgeKey);
    if (nodeKey && edgeKey && valueType(nodeKey) != valueType(edgeKey)) {
      type = ValueType::String;
      warn(place(edgeKey->where), "attribute " + quote(edgeKey->name) + " is " + nodeKey->type +
                                      " for nodes and " + edgeKey->type +
                                      " for edges: its values are kept as text");
    }
    kor::PropertyInterface* property = detail::createProperty(*doc.graph, keys[first].name, type);

    PropertyMeta meta;
    meta.name = keys[first].name;
    const Key& main = nodeKey ? *nodeKey : *edgeKey;
    auto fileType = [](const Key& key) {
      return key.foreignType.empty() ? key.type : key.foreignType;
    };
    meta.fileKey = main.id;
    meta.fileType = fileType(main);
    meta.keyAttributes = main.extra;
    meta.hasDefault = main.hasDefault;
    meta.forNodes = nodeKey != nullptr;
    meta.forEdges = edgeKey != nullptr;
    if (nodeKey && edgeKey && nodeKey != edgeKey) {
      meta.edgeFileKey = edgeKey->id;
      meta.edgeFileType = fileType(*edgeKey);
      meta.edgeKeyAttributes = edgeKey->extra;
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
      if (detail::parseInteger(trimmed, v))
        attributes.set(key.name, v);
      else
        attributes.set(key.name, std::string(trimmed));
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

  // <data> of the graphml element (yEd's resources): kept as XML for writing back.
  void readRootData(const pugi::xml_node& root) {
    for (pugi::xml_node child : root.children())
      if (child.type() == pugi::node_element && localName(child) == "data")
        doc.graphml.data.push_back(outerXml(child));
  }

  // The nodes of the graph and of the graphs nested in its nodes, in document order, then the
  // edges, each in the graph that declares it. An explicit stack: nesting costs no call depth.
  void readGraph(const pugi::xml_node& graph) {
    readGraphHeader(graph);
    struct Frame {
      pugi::xml_node next; // the next child to look at
      std::uint32_t index; // the graph: 0 the root, i + 1 doc.nestedGraphs[i]
      int directed;        // its edges' direction where they say none: -1 the document's
    };
    std::vector<Frame> stack{{graph.first_child(), 0, -1}};
    std::vector<std::pair<pugi::xml_node, const Frame*>> edges;
    std::vector<int> graphDirected{-1}; // index = graph
    walking = true;
    try {
      walk(stack, edges, graphDirected);
    } catch (const FormatError&) {
      fileNodeIds(); // a duplicate id before the failure fails first
      throw;
    }
    fileNodeIds();
    for (std::size_t i = 0; i < edges.size(); ++i) {
      int directed = graphDirected[edgeGraphs[i]];
      readEdge(edges[i].first, edgeGraphs[i], directed);
    }
  }

  void readGraphHeader(const pugi::xml_node& graph) {
    readEdgeDefault(graph);
    if (pugi::xml_attribute id = graph.attribute("id"))
      doc.graph->setName(id.value());
  }

  // The graph's content piece by piece, as readGraph reads it: the plan has made sure that it holds
  // no nested graph and no node or data after an edge, so that nodes and the graph's data come in
  // the order of the walk, and edges are read, once every node is filed, in the order of the file.
  void readGraphInPieces(const pugi::xml_node& graph) {
    readGraphHeader(graph);
    const std::string_view text = source.text();
    cutAt = std::numeric_limits<std::size_t>::max();
    cutLength = 0;
    walking = true;
    bool edgesBegun = false;
    for (std::size_t i = 0; i < pieces->count(); ++i) {
      base = pieces->begin(i);
      const std::size_t size = pieces->end(i) - base;
      pugi::xml_document piece;
      if (size == 0)
        continue;
      if (!detail::XmlPlaces::parsePiece(piece, text.data() + base, size, pugi::parse_embed_pcdata))
        throw Fallback();
      for (pugi::xml_node child : piece.children()) {
        if (child.type() != pugi::node_element)
          continue;
        const std::string_view name = localName(child);
        if (name == "node") {
          if (edgesBegun)
            throw Fallback();
          readNode(child, 0);
          for (pugi::xml_node inner : child.children())
            if (inner.type() == pugi::node_element && localName(inner) == "graph")
              throw Fallback();
        } else if (name == "edge") {
          if (!edgesBegun) {
            edgesBegun = true;
            fileNodeIds();
          }
          readEdge(child, 0, -1);
        } else if (name == "data") {
          if (edgesBegun)
            throw Fallback();
          dataIndex = 0;
          readData(child, Domain::Graph, 0);
        } else if (name == "hyperedge") {
          fail(at(child), "hyperedges are not supported");
        }
      }
    }
    if (!edgesBegun)
      fileNodeIds();
    base = 0;
  }

  // Files the ids of the nodes read so far all at once (sized once, on the threads the options
  // give), then gives the warnings that waited. A duplicate fails where filing each id in turn
  // would have failed: after the warnings that came before it, and before the later ones.
  void fileNodeIds() {
    walking = false;
    const unsigned int repeated = nodeById.insertAll(idHashes, options.threads);
    std::vector<std::uint64_t>().swap(idHashes);
    for (const Deferred& w : deferred) {
      if (repeated != detail::IdTable::none && w.nodes > repeated)
        break;
      give(w.where, w.what);
    }
    deferred.clear();
    if (repeated != detail::IdTable::none && pieces)
      throw Fallback(); // the elements, which tell where, are gone
    if (repeated != detail::IdTable::none)
      fail(at(nodeElements[repeated]), "duplicate node id " + quote(doc.nodeIds[repeated]));
    std::vector<pugi::xml_node>().swap(nodeElements);
  }

  // The nodes in document order, nested graphs opened as they come; edges are only gathered.
  template <class Frame>
  void walk(std::vector<Frame>& stack, std::vector<std::pair<pugi::xml_node, const Frame*>>& edges,
            std::vector<int>& graphDirected) {
    bool edgeSeen = false;
    bool lateNodeWarned = false;
    bool nestedDataWarned = false;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      pugi::xml_node child = frame.next;
      if (!child) {
        stack.pop_back();
        continue;
      }
      frame.next = child.next_sibling();
      if (child.type() != pugi::node_element)
        continue;
      const std::uint32_t in = frame.index;
      std::string_view name = localName(child);
      if (name == "node") {
        if (in == 0 && edgeSeen && !lateNodeWarned) {
          warn(at(child), "nodes after edges");
          lateNodeWarned = true;
        }
        kor::node n = readNode(child, in);
        // Opened in file order, as the writer writes them back, and pushed last first, so that
        // they are also read in file order.
        const std::size_t frames = stack.size();
        for (pugi::xml_node inner : child.children()) {
          if (inner.type() != pugi::node_element || localName(inner) != "graph")
            continue;
          std::uint32_t index = openNested(inner, in, n.id);
          int directed = graphDirected[in];
          if (pugi::xml_attribute d = inner.attribute("edgedefault"))
            directed = std::string_view(d.value()) == "directed" ? 1 : 0;
          graphDirected.push_back(directed);
          stack.push_back({inner.first_child(), index, directed});
        }
        std::reverse(stack.begin() + std::ptrdiff_t(frames), stack.end());
      } else if (name == "edge") {
        if (in == 0)
          edgeSeen = true;
        edges.emplace_back(child, nullptr);
        edgeGraphs.push_back(in);
      } else if (name == "data") {
        if (in == 0) {
          dataIndex = 0;
          readData(child, Domain::Graph, 0);
        } else if (!nestedDataWarned) {
          warn(at(child), "data of a nested graph is not read");
          nestedDataWarned = true;
        }
      } else if (name == "hyperedge") {
        fail(at(child), "hyperedges are not supported");
      }
    }
  }

  std::uint32_t openNested(const pugi::xml_node& element, std::uint32_t in, unsigned int owner) {
    std::string edgeDefault;
    if (pugi::xml_attribute d = element.attribute("edgedefault")) {
      edgeDefault = d.value();
      if (edgeDefault != "directed" && edgeDefault != "undirected")
        fail(at(element),
             "edgedefault must be 'directed' or 'undirected', not " + quote(edgeDefault));
    }
    try {
      return hierarchy.open(in, owner, element.attribute("id").value(), edgeDefault);
    } catch (const std::length_error& e) {
      fail(at(element), e.what());
    }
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

  kor::node readNode(const pugi::xml_node& element, std::uint32_t in) {
    meter.at(progressAt(element));
    pugi::xml_attribute id = element.attribute("id");
    if (!id)
      fail(at(element), "node without an id");
    doc.nodeIds.emplace_back(id.value());
    idHashes.push_back(nodeById.hash(doc.nodeIds.back()));
    if (!pieces)
      nodeElements.push_back(element);
    kor::node n = hierarchy.addNode(in);
    keepAttributes(element, doc.graphml.nodeAttributes, n.id, {"id"});
    dataIndex = 0;
    for (pugi::xml_node child : element.children())
      if (child.type() == pugi::node_element && localName(child) == "data") {
        readData(child, Domain::Node, n.id);
        ++dataIndex;
      }
    return n;
  }

  // The attributes of element beyond the known ones, as XML, under its id.
  static void keepAttributes(const pugi::xml_node& element, std::vector<std::string>& kept,
                             unsigned int id, std::initializer_list<std::string_view> known) {
    pugi::xml_attribute a = element.first_attribute();
    if (!a || (!a.next_attribute() && std::string_view(a.name()) == *known.begin()))
      return; // the common case: nothing but the id
    std::string text;
    for (; a; a = a.next_attribute()) {
      std::string_view name = a.name();
      bool isKnown = false;
      for (std::string_view k : known)
        isKnown = isKnown || k == name;
      if (!isKnown)
        text += " " + std::string(name) + "=\"" + escapeText(a.value(), true) + "\"";
    }
    if (text.empty())
      return;
    if (kept.size() <= id)
      kept.resize(std::size_t(id) + 1);
    kept[id] = std::move(text);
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

  // directed: the direction of the graph declaring the edge, where it differs from the
  // document's (-1 when it does not).
  void readEdge(const pugi::xml_node& element, std::uint32_t in, int directed) {
    meter.at(progressAt(element));
    kor::node source = endOf(element, "source");
    kor::node target = endOf(element, "target");
    std::uint8_t mark = 0;
    if (pugi::xml_attribute attribute = element.attribute("directed")) {
      std::string_view value = detail::trim(attribute.value());
      if (value == "true" || value == "1")
        mark = 1;
      else if (value == "false" || value == "0")
        mark = 2;
      else
        fail(at(element), "directed must be 'true' or 'false', not " + quote(attribute.value()));
    } else if (directed >= 0 && (directed == 1) != doc.directed) {
      mark = directed == 1 ? 1 : 2;
    }
    kor::edge e = doc.graph->addEdge(source, target);
    hierarchy.placeEdge(in, e);
    doc.edgeIds.emplace_back(element.attribute("id").value());
    doc.edgeDirected.push_back(mark);
    keepAttributes(element, doc.graphml.edgeAttributes, e.id,
                   {"id", "source", "target", "directed"});
    dataIndex = 0;
    for (pugi::xml_node child : element.children()) {
      if (child.type() != pugi::node_element)
        continue;
      std::string_view name = localName(child);
      if (name == "data") {
        readData(child, Domain::Edge, e.id);
        ++dataIndex;
      } else if (name == "graph")
        fail(at(child), "graphs nested in edges are not supported");
    }
  }

  Key& keyFor(const pugi::xml_node& data, Domain domain) {
    pugi::xml_attribute keyAttribute = data.attribute("key");
    if (!keyAttribute)
      fail(at(data), "data without a key");
    // Elements mostly give their data in the order of the one before: the key found last for
    // this kind of element, at the same place among its data, is tried first.
    Key*& recent = recentKeys[std::size_t(domain)][std::min<std::size_t>(dataIndex, maxRecent - 1)];
    if (recent != nullptr && std::strcmp(recent->id.c_str(), keyAttribute.value()) == 0)
      return *recent;
    Key& key = lookUpKey(data, keyAttribute, domain);
    recent = &key;
    return key;
  }

  Key& lookUpKey(const pugi::xml_node& data, const pugi::xml_attribute& keyAttribute,
                 Domain domain) {
    auto found = keyById.find(keyAttribute.value());
    if (found == keyById.end())
      fail(at(data), "data key " + quote(keyAttribute.value()) + " is not declared");
    for (std::size_t i : found->second)
      if (keys[i].covers(domain))
        return keys[i];
    fail(at(data),
         "key " + quote(keyAttribute.value()) + " is not declared for " + domainWord(domain));
  }

  void readData(const pugi::xml_node& data, Domain domain, unsigned int id) {
    Key& key = keyFor(data, domain);
    // The common case, a string key's text in one piece (or none), is set as it stands.
    if (domain != Domain::Graph && key.plainText && !key.xml && !data.first_child()) {
      setElementValue(key, data, domain, id, data.value());
      return;
    }
    std::string value;
    if (hasElementChild(data)) {
      if (domain == Domain::Graph || hostType(key.type) != ValueType::String || key.textual) {
        // Typed keys cannot hold XML: skipped, as before, with the one warning of the file.
        noteXml(key, data, false);
        return;
      }
      if (!key.xml)
        keepAsXml(key);
      noteXml(key, data, true);
      value = innerXml(data);
      if (domain == Domain::Node)
        takeLabel(data, "NodeLabel", nodeLabels, id);
      else
        takeLabel(data, "EdgeLabel", edgeLabels, id);
    } else {
      value = textOf(data);
    }
    std::string checked;
    if (!check(key, value, checked)) {
      if (!outOfRange(key, value))
        fail(at(data),
             "value " + quote(value) + " of key " + quote(key.id) + " is not a valid " + key.type);
      warnOutOfRange(key, value, at(data));
      keepAsText(key);
      checked.assign(detail::trim(value));
    } else if (key.xml && !hasElementChild(data)) {
      checked = escapeText(checked, false);
    } else if (key.type == "int" && !key.rangeWarned && !key.textual) {
      std::int64_t v = 0;
      if (detail::parseInteger(detail::trim(value), v) &&
          (v < std::numeric_limits<std::int32_t>::min() ||
           v > std::numeric_limits<std::int32_t>::max()))
        warnOutOfRange(key, value, at(data));
    }
    if (domain == Domain::Graph)
      setGraphValue(key, data, checked);
    else
      setElementValue(key, data, domain, id, checked);
  }

  void takeLabel(const pugi::xml_node& data, std::string_view name,
                 std::vector<std::pair<unsigned int, std::string>>& labels, unsigned int id) {
    std::string text;
    if (findLabel(data, name, text))
      labels.emplace_back(id, std::move(text));
  }

  void noteXml(const Key& key, const pugi::xml_node& data, bool kept) {
    if (xmlKeys.empty())
      xmlWhere = offsetOf(data);
    for (const XmlKey& k : xmlKeys)
      if (k.key == &key)
        return;
    xmlKeys.push_back({&key, kept});
  }

  // One line for the file, however many keys hold XML.
  void warnXmlData() const {
    if (xmlKeys.empty())
      return;
    std::string kept, skipped;
    std::size_t keptCount = 0, skippedCount = 0;
    for (const XmlKey& k : xmlKeys) {
      std::string& list = k.kept ? kept : skipped;
      (k.kept ? keptCount : skippedCount)++;
      if (list.size() < 60)
        list += (list.empty() ? "" : ", ") + quote(k.key->id);
      else if (list.back() != '.')
        list += ", ...";
    }
    std::string what;
    if (keptCount)
      what = "data of " + std::string(keptCount == 1 ? "key " : "keys ") + kept +
             " holds XML (yEd graphics, ...): kept as XML text and written back as it is";
    if (skippedCount)
      what += std::string(what.empty() ? "" : "; ") + "data of typed " +
              (skippedCount == 1 ? "key " : "keys ") + skipped + " holds XML: skipped";
    warn(place(xmlWhere), what);
  }

  // Replaces the property of key (and of the keys sharing it) by a string property holding the
  // same texts: values of another type or form follow (integers out of range, XML).
  kor::PropertyInterface* retype(Key& key) {
    kor::PropertyInterface* old = key.property;
    PropertyMeta& meta = doc.properties[key.meta];
    if (old == nullptr || old->getTypename() == std::string("string"))
      return old;
    std::vector<std::pair<unsigned int, std::string>> nodeValues, edgeValues;
    for (unsigned int n = 0; n < meta.nodeHasValue.size(); ++n)
      if (meta.nodeHasValue[n])
        nodeValues.emplace_back(n, old->getNodeStringValue(kor::node(n)));
    for (unsigned int e = 0; e < meta.edgeHasValue.size(); ++e)
      if (meta.edgeHasValue[e])
        edgeValues.emplace_back(e, old->getEdgeStringValue(kor::edge(e)));
    const std::string nodeDefault = old->getNodeDefaultStringValue();
    const std::string edgeDefault = old->getEdgeDefaultStringValue();
    const std::string name = old->getName();
    doc.graph->delLocalProperty(name);
    auto* strings = doc.graph->getLocalProperty<kor::StringProperty>(name);
    if (meta.hasDefault || meta.edgeDefault()) {
      strings->setAllNodeStringValue(nodeDefault);
      strings->setAllEdgeStringValue(edgeDefault);
    }
    for (const auto& [n, text] : nodeValues)
      strings->setNodeStringValue(kor::node(n), text);
    for (const auto& [e, text] : edgeValues)
      strings->setEdgeStringValue(kor::edge(e), text);
    for (Key& k : keys)
      if (k.property == old)
        k.property = strings;
    return strings;
  }

  void keepAsText(Key& key) {
    for (Key& k : keys)
      if (k.property == key.property && k.property != nullptr)
        k.textual = true;
    key.textual = true;
    retype(key);
  }

  // From the first XML value of a key on, each of its values is kept as XML: those read before
  // are escaped.
  void keepAsXml(Key& key) {
    PropertyMeta& meta = doc.properties[key.meta];
    kor::PropertyInterface* p = key.property;
    for (unsigned int n = 0; n < meta.nodeHasValue.size(); ++n)
      if (meta.nodeHasValue[n])
        p->setNodeStringValue(kor::node(n), escapeText(p->getNodeStringValue(kor::node(n)), false));
    for (unsigned int e = 0; e < meta.edgeHasValue.size(); ++e)
      if (meta.edgeHasValue[e])
        p->setEdgeStringValue(kor::edge(e), escapeText(p->getEdgeStringValue(kor::edge(e)), false));
    for (Key& k : keys)
      if (k.property == p)
        k.xml = true;
    meta.fileType = "xml";
    if (!meta.edgeFileType.empty())
      meta.edgeFileType = "xml";
  }

  // yEd's label texts as the property "label", as networkx gives them, when the file has none.
  void deriveLabels() {
    if ((nodeLabels.empty() && edgeLabels.empty()) || doc.graph->getProperty("label") != nullptr)
      return;
    auto* label = doc.graph->getLocalProperty<kor::StringProperty>("label");
    PropertyMeta meta;
    meta.name = "label";
    meta.fileType = "string";
    meta.derivedFrom = "yEd labels";
    meta.forNodes = !nodeLabels.empty();
    meta.forEdges = !edgeLabels.empty();
    meta.nodeHasValue.assign(doc.graph->numberOfNodes(), false);
    meta.edgeHasValue.assign(doc.graph->numberOfEdges(), false);
    for (const auto& [n, text] : nodeLabels) {
      label->setNodeStringValue(kor::node(n), text);
      meta.nodeHasValue[n] = true;
    }
    for (const auto& [e, text] : edgeLabels) {
      label->setEdgeStringValue(kor::edge(e), text);
      meta.edgeHasValue[e] = true;
    }
    doc.properties.push_back(std::move(meta));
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
    // Nothing points into the file any more.
    std::string().swap(buffer);
  }

  const ReadOptions& options;
  Source& source;
  std::string& buffer;
  detail::ProgressMeter& meter;
  detail::XmlPlaces& places;
  const detail::GraphMLPieces* pieces; // null: the whole document
  std::string skeleton;                // the file without the graph's content, when in pieces
  // How offsets in the tree being read map to the file's (fileOffset).
  std::size_t base = 0;
  std::size_t cutAt = std::numeric_limits<std::size_t>::max();
  std::size_t cutLength = 0;
  pugi::xml_document dom;
  Document doc;
  std::vector<Key> keys;
  // The keys of each id: one, or a node key and an edge key of one id.
  std::unordered_map<std::string, std::vector<std::size_t>> keyById;
  // Per domain and place among an element's data (the last place for all further ones): the key
  // its data named last.
  static constexpr std::size_t maxRecent = 8;
  std::array<std::array<Key*, maxRecent>, 5> recentKeys{};
  std::size_t dataIndex = 0; // of the data being read among its element's
  detail::HierarchyBuilder hierarchy{doc};
  std::vector<std::uint32_t> edgeGraphs; // per edge element: the graph declaring it
  struct XmlKey {
    const Key* key;
    bool kept;
  };
  std::vector<XmlKey> xmlKeys;  // the keys whose data held XML
  std::ptrdiff_t xmlWhere = -1; // the offset of the first data holding XML
  std::vector<std::pair<unsigned int, std::string>> nodeLabels, edgeLabels;
  // The indices in keys of each name's keys, in file order; keys for other domains left out.
  std::unordered_map<std::string, std::vector<std::size_t>> keysByName;
  detail::IdTable nodeById{doc.nodeIds};
  // While nodes are read: each one's element and the hash of its id, to be filed all at once.
  std::vector<pugi::xml_node> nodeElements;
  std::vector<std::uint64_t> idHashes;
  bool walking = false;
  struct Deferred {
    TextPosition where;
    std::string what;
    std::size_t nodes; // node ids read when it was given
  };
  mutable std::vector<Deferred> deferred;
  mutable std::vector<Deferred> held; // the warnings of an attempt in pieces
};

// The attempt in pieces: the document, or none where it gave up.
std::optional<Document> readInPieces(Source& source) {
  std::optional<detail::GraphMLPieces> pieces = source.pieces();
  if (!pieces)
    return std::nullopt;
  try {
    GraphMLReader attempt(source, &*pieces);
    std::optional<Document> doc = attempt.read();
    attempt.giveHeld();
    return doc;
  } catch (const Fallback&) {
  } catch (const FormatError&) {
  }
  return std::nullopt;
}

Document read(std::string text, const ReadOptions& options) {
  Source source(std::move(text), options);
  source.prepare();
  std::optional<Document> doc = readInPieces(source);
  if (!doc)
    doc = GraphMLReader(source, nullptr).read();
  source.meter.finish();
  return std::move(*doc);
}

} // namespace

Document readGraphML(std::istream& in, const ReadOptions& options) {
  return read(detail::readAll(in), options);
}

Document readGraphML(std::string text, const ReadOptions& options) {
  return read(std::move(text), options);
}

std::optional<Document> detail::readGraphMLInPieces(std::string text, const ReadOptions& options) {
  Source source(std::move(text), options);
  source.prepare();
  return readInPieces(source);
}

} // namespace korvane
