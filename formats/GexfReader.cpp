// The GEXF reader: pugixml parses the whole file in place; one walk over the first <graph> reads
// its attribute declarations, then its nodes (nested <nodes> through an explicit stack, no
// recursion), then its edges, so that edges declared inside nodes or before the nodes work.
//
// Built-in fields become properties of fixed names and types: `label`, `pid`, `start`, `end`,
// `startopen`, `endopen`, `spells` (the XML text of the element), `weight` and `kind` of edges,
// and the viz: module's `viz:r`, `viz:g`, `viz:b` (integers), `viz:a`, `viz:x`, `viz:y`, `viz:z`,
// `viz:size`, `viz:thickness` (doubles), `viz:shape` and `viz:uri` (texts). The writer writes them
// back where they came from.
#include "formats/Formats.h"
#include "formats/GexfNames.h"
#include "formats/IdTable.h"
#include "formats/Text.h"
#include "formats/Values.h"
#include "formats/XmlPlaces.h"

#include "host/Types.h"

#include <pugixml.hpp>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <unordered_map>

namespace korvane {

namespace {

using detail::quote;
using detail::TextPosition;
using detail::ValueType;
namespace gexf = detail::gexf;

std::string_view localName(const pugi::xml_node& node) {
  return detail::localName(node.name());
}

// Tests for a colon and ignores which prefix it is. readContent therefore hands any prefixed child
// to readViz, whatever prefix the file bound to the viz namespace, and readNodes passes over
// prefixed children when it looks for nested lists.
bool hasPrefix(const pugi::xml_node& node) {
  return std::strchr(node.name(), ':') != nullptr;
}

// Joins the direct text and CDATA children and leaves out text inside child elements:
// "ab<i>c</i>d" gives "abd". An element with no text gives an empty string.
std::string textOf(const pugi::xml_node& element) {
  std::string text;
  for (pugi::xml_node child : element.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      text += child.value();
  return text;
}

// A character reference naming no XML character (&#0;, &#xD800;, &#x110000;, a control character
// other than tab, LF and CR), which pugixml would decode: the offset of its '&', or npos.
std::size_t forbiddenReference(std::string_view text, std::size_t from = 0) {
  for (std::size_t at = text.find("&#", from); at != std::string_view::npos;
       at = text.find("&#", at + 2)) {
    std::size_t i = at + 2;
    bool hex = i < text.size() && text[i] == 'x';
    if (hex)
      ++i;
    std::uint64_t code = 0;
    std::size_t digits = 0;
    // Twelve hexadecimal digits make at most 48 bits, so the cap keeps code from overflowing its
    // 64 bits.
    for (; i < text.size() && digits < 12; ++i, ++digits) {
      char c = text[i];
      int d = c >= '0' && c <= '9'          ? c - '0'
              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                            : -1;
      if (d < 0)
        break;
      code = code * (hex ? 16 : 10) + std::uint64_t(d);
    }
    if (digits == 0 || i >= text.size() || text[i] != ';')
      continue; // not a reference: pugixml keeps it as text
    // The ranges are those of XML 1.0 characters. For "&#x1F;" code becomes 1 * 16 + 15 = 31,
    // which is below 0x20 and none of the three exceptions, so the offset of its '&' is returned.
    bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                   (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    if (!allowed)
      return at;
  }
  return std::string_view::npos;
}

// The XML text of an element, as written back. pugixml writes a control character it holds as a
// reference XML forbids (&#30;): that becomes U+FFFD, as the writer writes one.
std::string xmlOf(const pugi::xml_node& element) {
  std::string text = detail::printedXml(element);
  std::string clean;
  // Start of the text not yet copied to clean. In "a&#30;b" the reference begins at 1 and its ';'
  // is at 5, so "a" and the replacement go out and run becomes 6, leaving "b" for the last append.
  std::size_t run = 0;
  for (std::size_t at = forbiddenReference(text); at != std::string_view::npos;
       at = forbiddenReference(text, run)) {
    clean.append(text, run, at - run);
    clean += "\xEF\xBF\xBD";
    // The ';' is sure to be there, because forbiddenReference reports a reference only once it has
    // seen its end.
    run = text.find(';', at) + 1;
  }
  // A replacement moves run past a ';', so zero means that nothing was found and the text can be
  // returned as it is.
  if (run == 0)
    return text;
  clean.append(text, run, std::string::npos);
  return clean;
}

// The values index the two-element arrays declared, byId, byTitle and Field::fileType, and
// declare() reaches the other class as 1 - c, so they must stay 0 and 1.
enum Class { NodeClass = 0, EdgeClass = 1 };

// One <attribute> of an <attributes class=...> block.
struct Declared {
  std::string id;
  std::string title;
  std::string type; // as the file named it
  // The type that values are checked against. It becomes String for an unknown type and for a
  // dynamic attribute, while type keeps the file's word so that it can be written back.
  ValueType host = ValueType::String;
  bool dynamic = false;
  bool hasDefault = false;
  std::string defaultText;
  TextPosition where;
  std::size_t field = 0; // index in fields
};

// A property the reader fills: a declared attribute, or a built-in field.
struct Field {
  std::string name;
  kor::PropertyInterface* property = nullptr;
  // An index into doc.properties rather than a pointer, because that vector grows while fields are
  // being created.
  std::size_t meta = 0;
  std::string fileType[2]; // per class; "" undeclared for that class
};

// Reads one document and is then spent. parse() fills dom, read() picks out the meta and graph
// elements, readGraph() builds doc from them, and finish() evens out the value flags and drops the
// lookup structures before doc is moved out. Values from attvalues, built-in attributes and viz
// elements all pass through set(), which checks them and refuses a second value for the same
// element.
class GexfReader {
public:
  // The text is taken by value because the in-place parse overwrites it. The options are kept by
  // reference, so the caller's object must outlive the reader.
  GexfReader(std::string text, const ReadOptions& options)
      : options(options), buffer(std::move(text)) {}

  Document read() {
    parse();
    pugi::xml_node root = dom.document_element();
    if (!root)
      fail(TextPosition{1, 1}, "no root element");
    if (localName(root) != "gexf")
      fail(at(root), "not a GEXF file: the root element is " + quote(root.name()));
    pugi::xml_node graph;
    for (pugi::xml_node child : root.children()) {
      if (child.type() != pugi::node_element)
        continue;
      if (localName(child) == "meta")
        readMeta(child);
      else if (localName(child) == "graph") {
        if (graph) {
          // Leaving the loop here also ends the search for meta elements, so one that follows the
          // second graph is not read. One standing between the first and second graph is.
          warn(at(child), "several graphs: only the first one is read");
          break;
        }
        graph = child;
      }
    }
    if (!graph)
      fail(at(root), "no graph element");
    readGraph(graph);
    finish();
    // doc is a member, so it would be copied without the explicit move.
    return std::move(doc);
  }

private:
  // The attribute lets callers treat the failing branch as the end of the path: in
  // readDeclarations, c has no value after the last else unless this does not return.
  [[noreturn]] void fail(TextPosition where, const std::string& what) const {
    places.fail(where, what);
  }
  void warn(TextPosition where, const std::string& what) const { places.warn(where, what); }
  TextPosition at(std::ptrdiff_t offset) const { return places.at(offset); }
  TextPosition at(const pugi::xml_node& element) const { return places.at(element); }

  void parse() {
    std::size_t start = 0;
    // A UTF-8 byte order mark is three bytes long. It is stepped over rather than erased, so the
    // indexing, the reference check and the parse all start at the same byte.
    if (buffer.compare(0, 3, "\xEF\xBB\xBF") == 0)
      start = 3;
    std::string_view text = std::string_view(buffer).substr(start);
    // Must come before the parse, which rewrites the buffer in place and so destroys the text that
    // the index is built from.
    places.index(text);
    // Also has to precede the parse: once a reference has been decoded, the tree holds the bare
    // character and the place and spelling of the reference are gone.
    std::size_t bad = forbiddenReference(text);
    if (bad != std::string_view::npos) {
      std::size_t end = text.find(';', bad);
      fail(places.original(bad), "character reference " + quote(text.substr(bad, end - bad + 1)) +
                                     " names no XML character");
    }
    places.parse(dom, &buffer[start], text.size());
  }

  // --- meta and graph values ---

  void readMeta(const pugi::xml_node& meta) {
    if (pugi::xml_attribute date = meta.attribute("lastmodifieddate"))
      graphValue("lastmodifieddate", date.value(), at(meta), gexf::metaPlace);
    for (pugi::xml_node child : meta.children())
      if (child.type() == pugi::node_element)
        graphValue(std::string(localName(child)), textOf(child), at(child), gexf::metaPlace);
  }

  // A value of the graph: place says where the file had it (<meta> or <graph>), for writing back.
  void graphValue(const std::string& name, const std::string& value, TextPosition where,
                  const char* place) {
    // Children of meta, its lastmodifieddate and the attributes of the graph element share one set
    // of names. Two <keywords> elements fail here, and so does a <creator> in meta next to a
    // creator attribute on the graph.
    if (doc.attributeMeta(name))
      fail(where, "second value of " + quote(name) + " for the graph");
    GraphAttributeMeta meta;
    meta.name = name;
    meta.fileType = "string";
    // The writer's inMeta() compares this key with the same two constants to decide between a meta
    // child and a graph attribute.
    meta.fileKey = place;
    meta.hasValue = true;
    doc.graph->getAttributes().set(name, value);
    doc.graphAttributes.push_back(std::move(meta));
  }

  void readGraph(const pugi::xml_node& graph) {
    readEdgeType(graph);
    for (pugi::xml_attribute a : graph.attributes()) {
      std::string_view name = a.name();
      // The mode follows from the content: the writer writes "dynamic" when times are written.
      if (name != "defaultedgetype" && name != "mode")
        graphValue(std::string(name), a.value(), at(graph), gexf::graphPlace);
    }
    // The declarations of both classes are gathered before declare() runs, since it can tell
    // whether a title is typed differently for nodes and edges only when it sees both.
    for (pugi::xml_node child : graph.children())
      if (child.type() == pugi::node_element && localName(child) == "attributes")
        readDeclarations(child);
    // Creates the properties and fills in Declared::field, which readValue uses, so it has to run
    // before any node is read.
    declare();
    // Holds handles into dom, in the order the lists are met. readNodes adds the lists it finds
    // inside nodes, and they are read after the last node has its id, so an edge may name a node
    // that stands further down.
    std::vector<pugi::xml_node> edgeLists;
    for (pugi::xml_node child : graph.children()) {
      if (child.type() != pugi::node_element)
        continue;
      if (localName(child) == "nodes")
        readNodes(child, edgeLists);
      else if (localName(child) == "edges")
        edgeLists.push_back(child);
    }
    for (const pugi::xml_node& edges : edgeLists)
      for (pugi::xml_node edge : edges.children())
        if (edge.type() == pugi::node_element && localName(edge) == "edge")
          readEdge(edge);
    // Comes after the nodes because a pid may name a node that appears later in the file.
    buildHierarchy();
  }

  void readEdgeType(const pugi::xml_node& graph) {
    pugi::xml_attribute type = graph.attribute("defaultedgetype");
    // A missing attribute means undirected, but one that is present and empty matches no branch
    // and fails.
    std::string_view value = type ? std::string_view(type.value()) : "undirected";
    if (value == "directed")
      doc.directed = true;
    else if (value == "undirected")
      doc.directed = false;
    else if (value == "mutual") {
      doc.directed = false;
      // The document as a whole counts as undirected. The mutual default is carried to the edges
      // by readEdge, which marks those without a type of their own.
      defaultMutual = true;
    } else
      fail(at(graph),
           "defaultedgetype must be 'directed', 'undirected' or 'mutual', not " + quote(value));
  }

  // --- declarations ---

  void readDeclarations(const pugi::xml_node& block) {
    std::string_view cls = block.attribute("class").value();
    Class c;
    if (cls == "node")
      c = NodeClass;
    else if (cls == "edge")
      c = EdgeClass;
    else
      fail(at(block), "attributes class must be 'node' or 'edge', not " + quote(cls));
    // Any other mode, or none, is read as static.
    bool dynamic = std::string_view(block.attribute("mode").value()) == "dynamic";
    for (pugi::xml_node element : block.children()) {
      if (element.type() != pugi::node_element || localName(element) != "attribute")
        continue;
      Declared d;
      d.where = at(element);
      d.dynamic = dynamic;
      // The limit covers both classes together and is tested before the new one is added, so
      // exactly MAX_ATTRIBUTES are accepted.
      if (declared[0].size() + declared[1].size() == detail::MAX_ATTRIBUTES)
        fail(d.where, "more than " + std::to_string(detail::MAX_ATTRIBUTES) + " attributes");
      pugi::xml_attribute id = element.attribute("id");
      if (!id)
        fail(d.where, "attribute without an id");
      d.id = id.value();
      // Ids need to be unique within one class only: nodes and edges may both have an attribute
      // "0".
      if (byId[c].count(d.id))
        fail(d.where, "duplicate attribute id " + quote(d.id) + " for " + classWord(c));
      pugi::xml_attribute title = element.attribute("title");
      d.title = title ? title.value() : d.id;
      if (!title)
        warn(d.where, "attribute " + quote(d.id) + " has no title: named after its id");
      readType(element, d);
      // A dynamic attribute's values are runs of attvalues, which GEXF's own field of that name
      // cannot share a property with.
      if (d.dynamic && (gexf::isBuiltIn(d.title, false) || gexf::isBuiltIn(d.title, true))) {
        warn(d.where, "dynamic attribute " + quote(d.title) +
                          " has the name of a GEXF field: read as " + quote(d.title + "_"));
        // Runs before the duplicate check below. A dynamic "label" becomes "label_", and if the
        // class already declares a "label_" the file fails instead of having two attributes share
        // one property.
        d.title += "_";
      }
      // The title names the property and can also stand in for the id in an attvalue, so within a
      // class it must point to one declaration.
      if (byTitle[c].count(d.title))
        fail(d.where, "attribute title " + quote(d.title) + " declared twice for " + classWord(c));
      if (pugi::xml_node def = element.child("default")) {
        d.hasDefault = true;
        d.defaultText = textOf(def);
        if (!d.dynamic && !fits(d, d.defaultText))
          fail(at(def), "default " + quote(d.defaultText) + " of attribute " + quote(d.id) +
                            " is not a valid " + d.type);
      }
      // Both maps store the position that push_back is about to fill, so they are updated first.
      // The move would also empty d.id and d.title before they could be used as keys.
      byId[c].emplace(d.id, declared[c].size());
      byTitle[c].emplace(d.title, declared[c].size());
      declared[c].push_back(std::move(d));
    }
  }

  void readType(const pugi::xml_node& element, Declared& d) const {
    pugi::xml_attribute type = element.attribute("type");
    d.type = type ? type.value() : "string";
    if (!type)
      warn(d.where, "attribute " + quote(d.id) + " has no type: read as string");
    if (!gexf::hostType(d.type, d.host)) {
      warn(d.where,
           "unknown type " + quote(d.type) + " of attribute " + quote(d.id) + ": read as string");
      d.host = ValueType::String;
    }
    // Comes after the type lookup so that an unknown type is still reported for a dynamic
    // attribute. The file's word stays in d.type and later forms the "dynamic:" file type.
    if (d.dynamic)
      d.host = ValueType::String; // its values are kept as the XML of their attvalues
  }

  static const char* classWord(Class c) { return c == NodeClass ? "nodes" : "edges"; }

  // Whether text is a valid value of the attribute's declared type, surrounding blanks aside.
  // canonical() relies on this check and does not look at the result of its own parse.
  bool fits(const Declared& d, const std::string& text) const {
    if (d.host == ValueType::String)
      return true;
    std::string_view trimmed = detail::trim(text);
    if (!detail::parseAs(d.host, trimmed))
      return false;
    if (d.type == "integer" || d.type == "short" || d.type == "byte") {
      std::int64_t v = 0;
      detail::parseInteger(trimmed, v);
      const std::int64_t limit = d.type == "integer" ? std::numeric_limits<std::int32_t>::max()
                                 : d.type == "short" ? 32767
                                                     : 127;
      // The lower bound is one further from zero, as in two's complement: for "byte" the limit is
      // 127, so -128 passes while 128 and -129 fail. The other types that reach parseAs have no
      // narrower range to check here.
      return v >= -limit - 1 && v <= limit;
    }
    return true;
  }

  // One property per title over both classes; a title typed differently for nodes and edges
  // (or for one class and a built-in field of the other) holds text.
  void declare() {
    // Nodes go first, so when the edge turn comes meta.forNodes already tells whether a node
    // declaration of the same title exists.
    for (int c = 0; c < 2; ++c)
      for (Declared& d : declared[c]) {
        ValueType type = d.host;
        std::string otherType;
        ValueType other;
        bool clash = false;
        if (const Declared* twin = find(1 - c, d.title)) {
          // The test gives the same answer from either side. If "rank" is double for nodes and
          // string for edges, both turns choose String, which matters because the property is
          // created in the first turn and merely looked up in the second.
          clash = twin->host != d.host;
          otherType = twin->type;
        } else if (gexf::builtInType(d.title, c != NodeClass, other) ||
                   gexf::builtInType(d.title, c == NodeClass, other)) {
          // GEXF's own field of that name, of the other class or of this one
          clash = other != d.host;
          otherType = typeName(other);
        }
        if (clash) {
          // Two clashing declarations both come through here, one per turn, so warning on the node
          // turn alone reports the pair once.
          if (c == NodeClass)
            warn(d.where, "attribute " + quote(d.title) + " is " + d.type + " for nodes and " +
                              otherType + " for edges: its values are kept as text");
          type = ValueType::String;
        }
        // The writer recognises the "dynamic:" prefix and cuts it off again to get back the
        // declared type.
        d.field = fieldFor(d.title, type, Class(c), d.dynamic ? "dynamic:" + d.type : d.type, d.id);
        // Taken after fieldFor, which may append to doc.properties and so invalidate an earlier
        // reference.
        PropertyMeta& meta = doc.properties[fields[d.field].meta];
        if (d.hasDefault) {
          // canonical() looks at the type of the property through d.field, so the field must be
          // set by now.
          std::string value = canonical(d, d.defaultText);
          if (c == NodeClass) {
            meta.hasDefault = true;
            fields[d.field].property->setAllNodeStringValue(value);
          } else {
            (meta.forNodes ? meta.edgeHasDefault : meta.hasDefault) = true;
            fields[d.field].property->setAllEdgeStringValue(value);
          }
        }
      }
  }

  // The pointer goes into declared[c] and would dangle if that vector grew. It is used from
  // declare(), after the last declaration has been read.
  const Declared* find(int c, const std::string& title) const {
    auto found = byTitle[c].find(title);
    return found == byTitle[c].end() ? nullptr : &declared[c][found->second];
  }

  // A number's text in its usual form; a text property (an attribute sharing the name of a GEXF
  // field, which holds texts) keeps the text as the file gives it.
  std::string canonical(const Declared& d, const std::string& text) const {
    if (d.host == ValueType::String ||
        detail::typeOf(*fields[d.field].property) == ValueType::String)
      return text;
    std::string out;
    // The result is ignored because callers have passed the same text through fits(), and text
    // kept for dynamic attributes has already returned above.
    detail::parseAs(d.host, detail::trim(text), &out);
    return out;
  }

  // The field of that name, created on first use, declared for class c with that file type and key.
  std::size_t fieldFor(const std::string& name, ValueType type, Class c,
                       const std::string& fileType, const std::string& key) {
    auto found = fieldByName.find(name);
    if (found == fieldByName.end()) {
      // The index is the position that the push_back below fills, so the two must stay together.
      found = fieldByName.emplace(name, fields.size()).first;
      Field f;
      f.name = name;
      // The type counts on creation only. A later caller asking for another type gets the existing
      // property, which is why declare() settles clashes beforehand and set() checks the result of
      // storing.
      f.property = detail::createProperty(*doc.graph, name, type);
      f.meta = doc.properties.size();
      fields.push_back(std::move(f));
      PropertyMeta meta;
      meta.name = name;
      doc.properties.push_back(std::move(meta));
    }
    Field& f = fields[found->second];
    PropertyMeta& meta = doc.properties[f.meta];
    // The first declaration for a class stands. The calls that setBuiltIn makes for later elements
    // find the type filled in and change nothing.
    if (f.fileType[c].empty()) {
      f.fileType[c] = fileType;
      if (c == NodeClass) {
        // The node declaration leads: a separate edge one moves to the edge fields.
        if (meta.forEdges) {
          // Reached when the field was first used for edges. For example, the file declares an
          // edge attribute titled "label" and then a node carries GEXF's own label: the edge's
          // key, type and default flag move over so that the node's can take the main fields.
          meta.edgeFileKey = meta.fileKey;
          meta.edgeFileType = meta.fileType;
          meta.edgeHasDefault = meta.hasDefault;
          meta.hasDefault = false;
        }
        meta.fileKey = key;
        meta.fileType = fileType;
        meta.forNodes = true;
      } else if (meta.forNodes) {
        meta.edgeFileKey = key;
        meta.edgeFileType = fileType;
        meta.forEdges = true;
      } else {
        // With no node declaration, the edge one uses the main fields, and declare() picks the
        // default flag by the same rule.
        meta.fileKey = key;
        meta.fileType = fileType;
        meta.forEdges = true;
      }
    }
    return found->second;
  }

  // A built-in field's value, for node or edge id.
  void setBuiltIn(const std::string& name, std::string_view value, Class c, unsigned int id,
                  const pugi::xml_node& where) {
    // This is the field's own GEXF type, which can differ from that of a property made text by a
    // clash. set() still checks the value against it, so an invalid number is refused even when it
    // would be stored as text.
    ValueType type = ValueType::String;
    gexf::builtInType(name, c == NodeClass, type);
    std::size_t field = fieldFor(name, type, c, gexf::builtInFileType, std::string());
    set(field, c, id, std::string(value), type, name, where);
  }

  void set(std::size_t field, Class c, unsigned int id, const std::string& text, ValueType type,
           const std::string& what, const pugi::xml_node& where) {
    Field& f = fields[field];
    PropertyMeta& meta = doc.properties[f.meta];
    std::vector<bool>& hasValue = c == NodeClass ? meta.nodeHasValue : meta.edgeHasValue;
    // The flags grow as ids come up, so they may be shorter than the number of elements until
    // finish() pads them.
    if (id >= hasValue.size())
      hasValue.resize(std::size_t(id) + 1, false);
    // Declared attributes and built-in fields of one name share these flags. A node with a label
    // attribute and also an attvalue for a declared attribute titled "label" fails here.
    if (hasValue[id])
      fail(at(where),
           "second value of " + quote(what) + " for one " + (c == NodeClass ? "node" : "edge"));
    // Text is stored untouched, blanks included. For other types parseAs replaces it with the
    // usual form of the trimmed value.
    std::string value = text;
    if (type != ValueType::String) {
      std::string_view trimmed = detail::trim(text);
      if (!detail::parseAs(type, trimmed, &value))
        fail(at(where), "value " + quote(text) + " of " + quote(what) + " is not a valid " +
                            detail::typeName(type));
    }
    hasValue[id] = true;
    bool ok = c == NodeClass ? f.property->setNodeStringValue(kor::node(id), value)
                             : f.property->setEdgeStringValue(kor::edge(id), value);
    if (!ok) // a property made text by a clash takes any text; a typed one took the check above
      fail(at(where), "value " + quote(text) + " of " + quote(what) + " does not fit its property");
  }

  // --- elements ---

  struct Frame {
    pugi::xml_node nodes; // a <nodes> element
    pugi::xml_node next;  // its next child to read
    unsigned int parent;  // the node it stands in, or none
  };

  // Walks the lists depth first, so a parent gets its id before its descendants, and nested nodes
  // are read before the siblings that follow their parent.
  void readNodes(const pugi::xml_node& top, std::vector<pugi::xml_node>& edgeLists) {
    std::vector<Frame> stack{{top, top.first_child(), none}};
    while (!stack.empty()) {
      // This reference dies as soon as a nested list is pushed, since the vector may reallocate.
      // Both the step to the next sibling and the copy of parent are therefore done before the
      // loop over the children.
      Frame& frame = stack.back();
      pugi::xml_node element = frame.next;
      if (!element) {
        stack.pop_back();
        continue;
      }
      frame.next = element.next_sibling();
      if (element.type() != pugi::node_element || localName(element) != "node")
        continue;
      const unsigned int parent = frame.parent;
      const unsigned int n = readNode(element, parent);
      for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element || hasPrefix(child))
          continue;
        if (localName(child) == "nodes") {
          // The outermost list is itself a frame, so this comparison leaves room for
          // gexf::maxNesting lists below it.
          if (stack.size() > gexf::maxNesting)
            fail(at(child), "nodes nested more than " + std::to_string(gexf::maxNesting) + " deep");
          // The last list pushed is the first read. If one node holds two <nodes> lists, the nodes
          // of the second get the lower ids.
          stack.push_back({child, child.first_child(), n});
        } else if (localName(child) == "edges") {
          edgeLists.push_back(child);
        }
      }
    }
  }

  unsigned int readNode(const pugi::xml_node& element, unsigned int parent) {
    pugi::xml_attribute id = element.attribute("id");
    if (!id)
      fail(at(element), "node without an id");
    // The id text has to be in doc.nodeIds first, because nodeById is built over that vector and
    // insert() is given just the index.
    doc.nodeIds.emplace_back(id.value());
    // Ids are handed out in order, so n is both the new node's id and the position of its text in
    // doc.nodeIds. The text, the table entry and the graph node must be added together to keep
    // that so.
    const unsigned int n = doc.graph->numberOfNodes();
    if (!nodeById.insert(n))
      fail(at(element), "duplicate node id " + quote(id.value()));
    doc.graph->addNode();
    for (pugi::xml_attribute a : element.attributes()) {
      std::string_view name = a.name();
      if (name == "id")
        continue;
      // Nesting wins over a written pid. Storing both would make set() fail on a second value.
      if (name == "pid" && parent != none)
        continue; // the nesting says it
      // spells is an element, never an attribute: an attribute of that name is unknown to GEXF
      if (gexf::isBuiltIn(std::string(name), false) && name.find(':') == std::string_view::npos &&
          name != "spells")
        setBuiltIn(std::string(name), a.value(), NodeClass, n, element);
    }
    // The parent is stored as its id text, the same form a pid attribute has, so buildHierarchy
    // needs one path for nested and flat files.
    if (parent != none)
      setBuiltIn("pid", doc.nodeIds[parent], NodeClass, n, element);
    readContent(element, NodeClass, n);
    return n;
  }

  void readEdge(const pugi::xml_node& element) {
    kor::node source = endOf(element, "source");
    kor::node target = endOf(element, "target");
    // 0 records that neither the edge nor a mutual default named a type, leaving it to
    // doc.directed. A type on the edge overrides the default: with a mutual default,
    // type="directed" gives 1.
    std::uint8_t mark = defaultMutual ? 3 : 0;
    if (pugi::xml_attribute type = element.attribute("type")) {
      std::string_view value = type.value();
      if (value == "directed")
        mark = 1;
      else if (value == "undirected")
        mark = 2;
      else if (value == "mutual")
        mark = 3;
      else
        fail(at(element),
             "edge type must be 'directed', 'undirected' or 'mutual', not " + quote(value));
    }
    kor::edge e = doc.graph->addEdge(source, target);
    // A missing id is stored as an empty text, so that edgeIds and edgeDirected keep one entry per
    // edge, in edge id order.
    doc.edgeIds.emplace_back(element.attribute("id").value());
    doc.edgeDirected.push_back(mark);
    for (pugi::xml_attribute a : element.attributes()) {
      std::string name = a.name();
      if (name != "id" && name != "source" && name != "target" && name != "type" &&
          gexf::isBuiltIn(name, true) && name.find(':') == std::string::npos && name != "spells")
        setBuiltIn(name, a.value(), EdgeClass, e.id, element);
    }
    readContent(element, EdgeClass, e.id);
  }

  // Resolves one end by its exact id text. A missing attribute and an id that no node has give
  // different errors, and both are raised before the edge is added to the graph.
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

  // The children of a node or an edge: attvalues, spells, and the viz: module.
  void readContent(const pugi::xml_node& element, Class c, unsigned int id) {
    // Stays empty until readValue meets a dynamic attribute, so elements with static values
    // allocate nothing here.
    std::vector<std::string> dynamicValues; // per declared attribute of class c, when dynamic
    for (pugi::xml_node child : element.children()) {
      if (child.type() != pugi::node_element)
        continue;
      std::string_view name = localName(child);
      if (hasPrefix(child) || name == "color" || name == "position" || name == "size" ||
          name == "thickness" || name == "shape") {
        readViz(child, name, c, id);
      } else if (name == "attvalues") {
        for (pugi::xml_node value : child.children())
          if (value.type() == pugi::node_element && localName(value) == "attvalue")
            readValue(value, c, id, dynamicValues);
      } else if (name == "spells") {
        // A second spells element in the same node or edge fails in set().
        setBuiltIn("spells", xmlOf(child), c, id, child);
      }
    }
    // Stored after the last child because set() takes one value per element, while a dynamic
    // attribute may have many attvalues spread over several blocks.
    for (std::size_t i = 0; i < dynamicValues.size(); ++i)
      if (!dynamicValues[i].empty())
        set(declared[c][i].field, c, id, dynamicValues[i], ValueType::String, declared[c][i].title,
            element);
  }

  void readValue(const pugi::xml_node& value, Class c, unsigned int id,
                 std::vector<std::string>& dynamicValues) {
    pugi::xml_attribute forAttribute = value.attribute("for");
    if (!forAttribute)
      forAttribute = value.attribute("id"); // GEXF 1.0
    if (!forAttribute)
      fail(at(value), "attvalue without a for");
    std::string key = forAttribute.value();
    std::size_t index = 0;
    auto found = byId[c].find(key);
    // The id is tried first. If attribute "0" is titled "1" and attribute "1" is titled "0", then
    // for="1" means the one with that id.
    if (found != byId[c].end()) {
      index = found->second;
    } else {
      // networkx and some Gephi versions refer to an attribute by its title
      auto titled = byTitle[c].find(key);
      if (titled == byTitle[c].end())
        fail(at(value), "attvalue for " + quote(key) + " names no attribute of " + classWord(c));
      index = titled->second;
    }
    const Declared& d = declared[c][index];
    pugi::xml_attribute text = value.attribute("value");
    if (!text)
      text = value.attribute("val");
    if (!text)
      fail(at(value), "attvalue without a value");
    // The whole attvalue is appended as XML, time bounds included, and its value is not checked
    // against the declared type. Two attvalues for one attribute become one text with both
    // elements in file order.
    if (d.dynamic) {
      if (dynamicValues.size() < declared[c].size())
        dynamicValues.resize(declared[c].size());
      dynamicValues[index] += xmlOf(value);
      return;
    }
    for (const char* bound : {"start", "end", "startopen", "endopen"})
      if (value.attribute(bound)) {
        warn(at(value), "attvalue of the static attribute " + quote(d.title) +
                            " has time bounds: read as static");
        // One warning per attvalue is enough, however many bounds it has.
        break;
      }
    if (!fits(d, text.value()))
      fail(at(value), "value " + quote(text.value()) + " of attribute " + quote(d.title) +
                          " is not a valid " + d.type);
    set(d.field, c, id, canonical(d, text.value()), detail::typeOf(*fields[d.field].property),
        d.title, value);
  }

  // Elements that do not apply to the class, such as a size on an edge, and prefixed elements of
  // other names match no branch and are ignored.
  void readViz(const pugi::xml_node& viz, std::string_view name, Class c, unsigned int id) {
    if (name == "color") {
      // When hex is present, the r, g and b attributes are not looked at, since reading both would
      // give the channels two values.
      if (pugi::xml_attribute hex = viz.attribute("hex")) {
        readHex(viz, hex.value(), c, id);
      } else {
        // A channel that is missing gets no value rather than zero.
        for (const char* channel : {"r", "g", "b"})
          if (pugi::xml_attribute a = viz.attribute(channel))
            setBuiltIn(std::string("viz:") + channel, a.value(), c, id, viz);
      }
      // Applies with or without hex. An explicit alpha goes before the last pair of an eight-digit
      // hex, and readHex leaves that pair out when this attribute exists.
      if (pugi::xml_attribute a = viz.attribute("a"))
        setBuiltIn("viz:a", a.value(), c, id, viz);
    } else if (name == "position" && c == NodeClass) {
      for (const char* axis : {"x", "y", "z"})
        if (pugi::xml_attribute a = viz.attribute(axis))
          setBuiltIn(std::string("viz:") + axis, a.value(), c, id, viz);
    } else if ((name == "size" && c == NodeClass) || (name == "thickness" && c == EdgeClass)) {
      if (pugi::xml_attribute a = viz.attribute("value"))
        setBuiltIn("viz:" + std::string(name), a.value(), c, id, viz);
    } else if (name == "shape") {
      if (pugi::xml_attribute a = viz.attribute("value"))
        setBuiltIn("viz:shape", a.value(), c, id, viz);
      if (pugi::xml_attribute a = viz.attribute("uri"))
        setBuiltIn("viz:uri", a.value(), c, id, viz);
    }
  }

  // GEXF 1.3's hex="#rrggbb" (or #rrggbbaa), as the channels 1.2 writes.
  void readHex(const pugi::xml_node& viz, std::string_view hex, Class c, unsigned int id) {
    // The '#' is optional, and the test for an empty text keeps hex[0] from being read when there
    // is none.
    std::string_view digits = hex.substr(hex.empty() || hex[0] != '#' ? 0 : 1);
    if (digits.size() != 6 && digits.size() != 8)
      fail(at(viz), "colour " + quote(hex) + " is not #rrggbb");
    unsigned int v[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < digits.size() / 2; ++i) {
      unsigned int byte = 0;
      for (char ch : digits.substr(2 * i, 2)) {
        // The cast matters because std::isxdigit is undefined for negative values, which bytes
        // above 0x7F can be in a signed char.
        int d =
            std::isxdigit(static_cast<unsigned char>(ch))
                ? (ch <= '9' ? ch - '0' : (std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10))
                : -1;
        if (d < 0)
          fail(at(viz), "colour " + quote(hex) + " is not #rrggbb");
        // In "#ff8000" the second pair is "80", giving 8 * 16 + 0 = 128 for green, next to 255 for
        // red and 0 for blue.
        byte = byte * 16 + unsigned(d);
      }
      v[i] = byte;
    }
    setBuiltIn("viz:r", std::to_string(v[0]), c, id, viz);
    setBuiltIn("viz:g", std::to_string(v[1]), c, id, viz);
    setBuiltIn("viz:b", std::to_string(v[2]), c, id, viz);
    // Alpha goes from a byte to the range 0 to 1: "80" gives 128 / 255, about 0.502. Six digits
    // set no alpha at all.
    if (digits.size() == 8 && !viz.attribute("a"))
      setBuiltIn("viz:a", kor::DoubleType::toString(v[3] / 255.0), c, id, viz);
  }

  // --- hierarchy ---

  // Each node that is the parent of others (by nesting or pid) holds a subgraph of its own
  // parent's subgraph (or of the root), named after its id, with its descendants.
  void buildHierarchy() {
    // The lookup is by name, so a declared node attribute titled "pid" shapes the hierarchy just
    // as GEXF's own field does.
    auto found = fieldByName.find("pid");
    if (found == fieldByName.end())
      return;
    const Field& pid = fields[found->second];
    const PropertyMeta& meta = doc.properties[pid.meta];
    const unsigned int count = doc.graph->numberOfNodes();
    std::vector<unsigned int> parent(count, none);
    // The second bound is needed because finish() has not yet padded the flags, which end at the
    // last node given a pid.
    for (unsigned int n = 0; n < count && n < meta.nodeHasValue.size(); ++n) {
      if (!meta.nodeHasValue[n])
        continue;
      std::string text = pid.property->getNodeStringValue(kor::node(n));
      unsigned int p = nodeById.find(text);
      if (p == detail::IdTable::none)
        fail(TextPosition(), "pid " + quote(text) + " of node " + quote(doc.nodeIds[n]) +
                                 " is not a node of the graph");
      parent[n] = p;
    }
    // The subgraph made for each parent node, or null while it has none. A parent with many
    // children gets its subgraph from the first of them and the others reuse it.
    std::vector<kor::Graph*> held(count, nullptr);
    std::size_t subgraphs = 0;
    for (unsigned int n = 0; n < count; ++n) {
      if (parent[n] == none)
        continue;
      // The chain of ancestors without a subgraph yet, nearest first.
      std::vector<unsigned int> chain;
      for (unsigned int p = parent[n]; p != none && !held[p]; p = parent[p]) {
        // In a cycle the climb meets neither a root nor a finished subgraph, so the chain grows
        // until this limit stops it. A node that is its own pid ends here too.
        if (chain.size() > gexf::maxNesting)
          fail(TextPosition(), "the pid of node " + quote(doc.nodeIds[n]) +
                                   " leads to a cycle or nests more than " +
                                   std::to_string(gexf::maxNesting) + " deep");
        chain.push_back(p);
      }
      // Goes from the outermost ancestor inwards, since a subgraph is created inside that of its
      // parent. If c has pid b and b has pid a, and c comes first in the file, the chain is b, a:
      // a is made under the root, then b under a.
      for (auto p = chain.rbegin(); p != chain.rend(); ++p) {
        if (++subgraphs > gexf::maxSubgraphs)
          fail(TextPosition(), "more than " + std::to_string(gexf::maxSubgraphs) + " parent nodes");
        kor::Graph* outer = parent[*p] == none ? doc.graph.get() : held[parent[*p]];
        held[*p] = outer->addSubGraph(doc.nodeIds[*p]);
      }
      held[parent[n]]->addNode(kor::node(n));
    }
  }

  void finish() {
    for (PropertyMeta& meta : doc.properties) {
      // From here on, the flags can be indexed by any node or edge id, including those past the
      // last one that had a value.
      meta.nodeHasValue.resize(doc.graph->numberOfNodes(), false);
      meta.edgeHasValue.resize(doc.graph->numberOfEdges(), false);
    }
    // The table works on doc.nodeIds, so it is emptied before doc is moved out to the caller.
    nodeById.clear();
    dom.reset();
  }

  static constexpr unsigned int none = ~0u;

  // Declared ahead of places, whose initialiser reads it. Members are initialised in the order of
  // declaration.
  const ReadOptions& options;
  // The nodes of dom point into this text after the in-place parse, so it must not change while
  // dom is in use. Standing before dom, it is also destroyed after it.
  std::string buffer;
  detail::XmlPlaces places{options};
  pugi::xml_document dom;
  // Must stay above nodeById, which is constructed from doc.nodeIds.
  Document doc;
  bool defaultMutual = false;
  std::vector<Declared> declared[2];
  std::unordered_map<std::string, std::size_t> byId[2];
  std::unordered_map<std::string, std::size_t> byTitle[2];
  std::vector<Field> fields;
  std::unordered_map<std::string, std::size_t> fieldByName;
  detail::IdTable nodeById{doc.nodeIds};
};

} // namespace

// Takes in the whole stream before parsing starts, because the parser works on one contiguous
// buffer.
Document readGEXF(std::istream& in, const ReadOptions& options) {
  return GexfReader(detail::readAll(in), options).read();
}

// The text is consumed by the parse. A caller that is done with its string can move it in and save
// a copy.
Document readGEXF(std::string text, const ReadOptions& options) {
  return GexfReader(std::move(text), options).read();
}

} // namespace korvane
