// The JSON writers, node-link and Cytoscape: stream one node or link per line, through a
// WriteBuffer; the lines are formatted in blocks on WriteOptions::threads threads and written in
// order (OrderedBlocks.h).
#include "formats/Formats.h"
#include "formats/OrderedBlocks.h"
#include "formats/Output.h"
#include "formats/WriteBuffer.h"

#include "host/Types.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <unordered_set>

namespace korvane {

namespace {

using detail::OutputAttribute;
using detail::OutputProperty;
using detail::ValueType;
using detail::WriteBuffer;

// A JSON string. Bytes that are not UTF-8 become U+FFFD: JSON text is Unicode, and a reader
// refuses the whole file over one bad byte. Runs of printable ASCII are copied as they are.
void writeString(WriteBuffer& out, std::string_view text) {
  out.put('"');
  // The bytes from run up to i are plain text not yet written. They go out in one append when a
  // byte needs treatment or the text ends, so both branches below must move run past what they
  // wrote themselves.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    // The pending run has to go out before the escape, or the bytes would change places. It is
    // empty when two special bytes stand side by side.
    out.append(text.substr(run, i - run));
    switch (c) {
    case '"':
      out.append("\\\"");
      break;
    case '\\':
      out.append("\\\\");
      break;
    case '\n':
      out.append("\\n");
      break;
    case '\r':
      out.append("\\r");
      break;
    case '\t':
      out.append("\\t");
      break;
    case '\b':
      out.append("\\b");
      break;
    case '\f':
      out.append("\\f");
      break;
    // Two kinds of byte arrive here: control characters without a short escape, and bytes from
    // 0x80 up. The inner break leaves the switch so that the shared step at the bottom moves past
    // the one byte.
    default:
      if (c < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
        out.append(escape);
        break;
      }
      // A length of 0 marks a byte that starts no valid sequence. Only that one byte is replaced,
      // so decoding resumes at the next byte and valid text after it is kept.
      std::size_t length = detail::utf8Length(text, i);
      if (length == 0) {
        out.append("\\ufffd");
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      // i already stands past the sequence or the bad byte, so continue skips the ++i below, which
      // would drop a byte.
      run = i;
      continue;
    }
    ++i;
    run = i;
  }
  out.append(text.substr(run));
  out.put('"');
}

// A double as a JSON number that reads back as a float ("1.0", not "1"). JSON has no infinities
// or NaN: they are written as the strings that the reader turns back into doubles.
void writeDouble(WriteBuffer& out, double v) {
  if (std::isnan(v)) {
    out.append("\"NaN\"");
    return;
  }
  if (std::isinf(v)) {
    out.append(v > 0 ? std::string_view("\"Infinity\"") : std::string_view("\"-Infinity\""));
    return;
  }
  std::string text = kor::DoubleType::toString(v);
  // Text with an exponent is left alone, since 1e+20 already reads back as a float; only bare
  // digits such as 12 get the suffix and become 12.0.
  if (text.find_first_of(".e") == std::string::npos)
    text += ".0";
  out.append(text);
}

bool isNumberText(std::string_view text);

// Maps the type name a file declared to the type its text can be parsed as. Other names, "json",
// "number" and the empty string among them, give String, which writeValue takes to mean that there
// is no typed form to try.
ValueType typeNamed(const std::string& fileType) {
  if (fileType == "boolean")
    return ValueType::Boolean;
  if (fileType == "int" || fileType == "long" || fileType == "integer")
    return ValueType::Integer;
  if (fileType == "float" || fileType == "double")
    return ValueType::Double;
  return ValueType::String;
}

// One value of a property of type `type` whose file type was fileType: a string property that
// holds the text of typed values (see Document.h) writes them as such when they still are.
void writeValue(WriteBuffer& out, std::string_view text, ValueType type,
                const std::string& fileType) {
  if (type == ValueType::String) {
    // Text that passes is copied byte for byte, not parsed and printed again, so a number such as
    // 1.10 keeps its digits. The check comes first because unchecked text could break the syntax
    // of the whole file.
    if ((fileType == "json" && nlohmann::json::accept(text)) ||
        (fileType == "number" && isNumberText(text))) {
      out.append(text);
      return;
    }
    ValueType typed = typeNamed(fileType);
    // The text must still parse as the declared type. With the file type "int", 42 goes on to the
    // switch and is written bare, while abc is written as a quoted string.
    if (typed == ValueType::String || !detail::parseAs(typed, text)) {
      writeString(out, text);
      return;
    }
    type = typed;
  }
  switch (type) {
  case ValueType::Boolean: {
    bool v = false;
    detail::parseBoolean(text, v);
    out.append(v ? std::string_view("true") : std::string_view("false"));
    return;
  }
  case ValueType::Integer: {
    std::int64_t v = 0;
    detail::parseInteger(text, v);
    out.appendNumber(v);
    return;
  }
  case ValueType::Double: {
    double v = 0;
    detail::parseDouble(text, v);
    writeDouble(out, v);
    return;
  }
  case ValueType::String:
    break;
  }
  writeString(out, text);
}

// JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isNumberText(std::string_view text) {
  std::size_t i = 0;
  // Moves i past a run of digits and reports whether there was at least one, which the grammar
  // asks for after a point and after an exponent.
  auto digits = [&] {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-')
    ++i;
  // A leading zero is taken alone. In 012 the 12 stays unread, so the final comparison fails; 0.5
  // goes on to the fraction.
  if (i < text.size() && text[i] == '0')
    ++i;
  else if (!digits())
    return false;
  // The comma expression steps over the point before it looks for digits, so "1." is refused.
  if (i < text.size() && text[i] == '.' && (++i, !digits()))
    return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    if (!digits())
      return false;
  }
  return i == text.size();
}

// An id is written as a bare number only if it is flagged numeric and its text is a valid JSON
// number. A flagged 007 is therefore quoted, as is an id past the end of the flags.
void writeId(WriteBuffer& out, const std::string& text, const std::vector<bool>& numeric,
             unsigned int id) {
  if (id < numeric.size() && numeric[id] && isNumberText(text))
    out.append(text);
  else
    writeString(out, text);
}

// Looks for two edges with the same ends, putting each pair into a set and stopping at the first
// repeat. Two loops on one node count as parallel, a single loop does not.
bool hasParallelEdges(const Document& doc) {
  std::unordered_set<std::uint64_t> seen;
  unsigned int count = doc.graph->numberOfEdges();
  for (unsigned int id = 0; id < count; ++id) {
    std::uint64_t s = doc.graph->source(kor::edge(id)).id;
    std::uint64_t t = doc.graph->target(kor::edge(id)).id;
    // Without direction, 2-1 and 1-2 are the same pair, so the smaller id goes first. In a
    // directed graph they stay distinct.
    if (!doc.directed && s > t)
      std::swap(s, t);
    // The two ids share one 64-bit key, source in the high half and target in the low half. The
    // shift binds tighter than the or, and it needs the 64-bit type of s.
    if (!seen.insert(s << 32 | t).second)
      return true;
  }
  return false;
}

// The two forms differ in their frame and in how an element opens; the values are written alike.
enum class Form { NodeLink, Cytoscape };

class JsonWriter {
public:
  // The writer keeps references to the document and the options, so both must outlive it. The
  // progress total is nodes plus edges, added in 64 bits so that two large counts cannot wrap.
  JsonWriter(std::ostream& stream, const Document& doc, const WriteOptions& options, Form form)
      : out(stream), doc(doc), options(options), form(form),
        properties(detail::outputProperties(doc)), nodeIds(doc),
        meter(options.progress,
              std::uint64_t(doc.graph->numberOfNodes()) + doc.graph->numberOfEdges(), 16384) {
    // This changes the property list in place, so it has to run before the thread count is worked
    // out from that list and before members() takes pointers into it.
    detail::writeEveryDefault(properties);
    threads = detail::formattingThreads(properties, options.threads);
  }

  // Writes the frame and the sections strictly in sequence. The graph and node sections end with a
  // comma of their own and the link section does not, so links must stay last.
  void write() {
    if (form == Form::NodeLink) {
      out.append("{\n  \"directed\": ");
      out.append(doc.directed ? std::string_view("true") : std::string_view("false"));
      out.append(",\n  \"multigraph\": ");
      // The scan over the edges runs only when the document does not already declare itself a
      // multigraph.
      out.append(doc.multigraph || hasParallelEdges(doc) ? std::string_view("true")
                                                         : std::string_view("false"));
      out.append(",\n");
      writeGraph("  \"graph\": {");
      writeNodes("  \"nodes\": [");
      writeLinks("  \"links\": [", "  ]\n");
      out.append("}\n");
    } else {
      out.append("{\n  \"format_version\": \"1.0\",\n  \"generated_by\": \"korvane\",\n"
                 "  \"target_cytoscapejs_version\": \"~2.1\",\n");
      writeGraph("  \"data\": {");
      out.append("  \"elements\": {\n");
      writeNodes("  \"nodes\": [");
      writeLinks("  \"edges\": [", "  ]\n");
      out.append("  }\n}\n");
    }
    // Text may still sit in the buffer, so it is flushed before progress is reported as finished.
    out.flush();
    meter.finish();
  }

private:
  // A property as one kind of element writes it: its key, already written as `, "NAME": `, and
  // the file type its values keep.
  struct Member {
    // Points into the writer's properties, which must not grow or be reordered while a Member list
    // is in use.
    const OutputProperty* property;
    std::string key;
    std::string fileType;
  };

  void warn(const std::string& what) const {
    if (options.warn)
      options.warn(what);
  }

  // Names that are the format's own fields are written under a free name, with a warning.
  std::vector<Member> members(bool nodes) const {
    std::vector<std::string> reserved{"id"};
    if (!nodes) {
      reserved.push_back("source");
      reserved.push_back("target");
    } else if (!doc.nestedGraphs.empty()) {
      // "parent" is the format's own field only when nodes can lie in nested graphs. Otherwise a
      // property of that name keeps it.
      reserved.push_back("parent");
    }
    auto isReserved = [&](const std::string& name) {
      for (const std::string& r : reserved)
        if (r == name)
          return true;
      return false;
    };
    // A replacement name must avoid the reserved fields and also the other properties of the same
    // kind of element, or one object would hold the same key twice.
    auto taken = [&](const std::string& name) {
      if (isReserved(name))
        return true;
      for (const OutputProperty& p : properties)
        if ((nodes ? p.forNodes : p.forEdges) && p.name() == name)
          return true;
      return false;
    };
    std::vector<Member> list;
    for (const OutputProperty& p : properties) {
      if (!(nodes ? p.forNodes : p.forEdges))
        continue;
      std::string name = p.name();
      if (isReserved(name)) {
        name = detail::freeName(name, taken);
        warn(std::string(nodes ? "node" : "edge") + " attribute \"" + p.name() +
             "\" is written as \"" + name + "\": \"" + p.name() + "\" is the " +
             (nodes ? "node's" : "edge's") + " own field in JSON");
      }
      // The key is escaped here once per property rather than once per element. The buffer must be
      // flushed before key.str() is read, as the text may not have reached the stream yet.
      std::ostringstream key;
      WriteBuffer buffer(key);
      buffer.append(", ");
      writeString(buffer, name);
      buffer.append(": ");
      buffer.flush();
      std::string fileType;
      // The declared file type counts only if the declaration covers this kind of element.
      // Otherwise it stays empty, and writeValue goes by the property's own type.
      if (nodes && p.meta && p.meta->forNodes)
        fileType = p.meta->fileType;
      else if (!nodes && p.meta && p.meta->forEdges)
        fileType = p.meta->edgeType();
      list.push_back({&p, key.str(), fileType});
    }
    return list;
  }

  static void writeKey(WriteBuffer& out, std::string_view name) {
    out.append(", ");
    writeString(out, name);
    out.append(": ");
  }

  // Graph-level values: the file's, and the defaults it declared (JSON has no defaults).
  void writeGraph(std::string_view open) {
    out.append(open);
    bool first = true;
    for (const OutputAttribute& a : detail::outputAttributes(doc)) {
      // An attribute without a value is still written if it is present and its declaration has a
      // default; the rest are left out.
      if (!a.hasValue && !(a.present && a.meta && a.meta->hasDefault))
        continue;
      // The separator goes before every entry but the first, because skipped attributes make it
      // impossible to tell in advance which entry is last.
      out.append(first ? "" : ", ");
      first = false;
      writeString(out, a.name);
      out.append(": ");
      writeValue(out, a.text, a.type, a.meta ? a.meta->fileType : std::string());
    }
    out.append("},\n");
  }

  // The node that holds the nested graph a node was declared in (Cytoscape's "parent").
  const std::string* parentOf(unsigned int id) const {
    // nodeGraph holds 0 for a node outside any nested graph, and otherwise the position in
    // nestedGraphs plus one: 3 means nestedGraphs[2]. Nodes past its end have no parent either.
    if (id >= doc.nodeGraph.size() || doc.nodeGraph[id] == 0)
      return nullptr;
    return &nodeIds[doc.nestedGraphs[doc.nodeGraph[id] - 1].owner];
  }

  void writeNodes(std::string_view open) {
    // Built before the formatting starts, so renaming warnings come once per property, not once
    // per node, and the formatting threads only read the list.
    const std::vector<Member> list = members(true);
    unsigned int count = doc.graph->numberOfNodes();
    out.append(open);
    // With no nodes, no line break is written and the section closes on the same line, as "nodes":
    // [],
    out.append(count ? std::string_view("\n") : std::string_view(""));
    detail::writeInOrder(
        out, count, threads,
        [&](WriteBuffer& into, std::size_t id, std::string& scratch) {
          writeNode(into, static_cast<unsigned int>(id), count, list, scratch);
        },
        [&](std::size_t done) { meter.at(done); });
    out.append(count ? std::string_view("  ],\n") : std::string_view("],\n"));
  }

  // Formats one node as one line. The parameter out hides the member of the same name: the line
  // must go into the buffer handed in, since several threads may be formatting at once. The result
  // depends only on the id and on data that is not changed here.
  void writeNode(WriteBuffer& out, unsigned int id, unsigned int count,
                 const std::vector<Member>& list, std::string& scratch) const {
    const bool cytoscape = form == Form::Cytoscape;
    if (cytoscape) {
      out.append("    {\"data\": {\"id\": ");
      writeString(out, nodeIds[id]); // Cytoscape's ids are strings
      if (const std::string* parent = parentOf(id)) {
        writeKey(out, "parent");
        writeString(out, *parent);
      }
    } else {
      out.append("    {\"id\": ");
      writeId(out, nodeIds[id], doc.numericNodeIds, id);
      if (const std::string* parent = parentOf(id)) {
        writeKey(out, "parent");
        // The numeric flag looked up is that of the owner node, not of this one, so the reference
        // is written in the same form as the owner's own id.
        writeId(out, *parent, doc.numericNodeIds, doc.nestedGraphs[doc.nodeGraph[id] - 1].owner);
      }
    }
    for (const Member& m : list) {
      // A node for which the property is not marked gets no key at all, rather than a null or an
      // empty value.
      if (!m.property->nodes[id])
        continue;
      out.append(m.key);
      writeValue(out, m.property->nodeText(id, scratch), m.property->type, m.fileType);
    }
    // Cytoscape wraps the fields in a "data" object, which needs one more closing brace.
    out.append(cytoscape ? std::string_view("}") : std::string_view(""));
    // The last line takes no comma. With three nodes, ids 0 and 1 end with one and id 2 does not;
    // comparing with count lets a thread decide this without knowing its neighbours.
    out.append(id + 1 < count ? std::string_view("},\n") : std::string_view("}\n"));
  }

  // Cytoscape needs an id for every edge, unique among nodes and edges: edges the file gave
  // none get "e<n>", made unique.
  std::vector<std::string> cytoscapeEdgeIds() const {
    std::unordered_set<std::string> taken;
    unsigned int nodeCount = doc.graph->numberOfNodes();
    unsigned int count = doc.graph->numberOfEdges();
    // Node ids are entered first, so an edge whose id equals a node's id is the one that gives
    // way.
    for (unsigned int n = 0; n < nodeCount; ++n)
      taken.insert(nodeIds[n]);
    std::vector<std::string> ids(count);
    // Ids from the file are claimed before any are made up, so a generated id cannot take one that
    // a later edge brings along. Of several edges with the same id the first keeps it; the others
    // stay empty here and get a generated id below.
    for (unsigned int e = 0; e < count; ++e)
      if (!detail::edgeIdText(doc, e).empty() && taken.insert(detail::edgeIdText(doc, e)).second)
        ids[e] = detail::edgeIdText(doc, e);
    for (unsigned int e = 0; e < count; ++e) {
      if (!ids[e].empty())
        continue;
      std::string text = "e" + std::to_string(e);
      // Underscores are added until the name is free: if edge 2 has no id and a node is called e2,
      // the edge becomes e2_.
      while (!taken.insert(text).second)
        text += "_";
      ids[e] = std::move(text);
    }
    return ids;
  }

  void writeLinks(std::string_view open, std::string_view close) {
    const std::vector<Member> list = members(false);
    // The ids are worked out before formatting starts, as uniqueness depends on all nodes and
    // edges together. The node-link form passes an empty list, which writeLink does not index in
    // that form.
    const std::vector<std::string> edgeIds =
        form == Form::Cytoscape ? cytoscapeEdgeIds() : std::vector<std::string>();
    unsigned int count = doc.graph->numberOfEdges();
    out.append(open);
    out.append(count ? std::string_view("\n") : std::string_view(""));
    // Link progress continues where the nodes ended: with 100 nodes and 20 links done, the meter
    // is given 120.
    const std::uint64_t nodes = doc.graph->numberOfNodes();
    detail::writeInOrder(
        out, count, threads,
        [&](WriteBuffer& into, std::size_t id, std::string& scratch) {
          writeLink(into, static_cast<unsigned int>(id), count, list, edgeIds, scratch);
        },
        [&](std::size_t done) { meter.at(nodes + done); });
    // The closing text is used only when there are links. An empty list closes on its opening line
    // instead.
    out.append(count ? close : std::string_view("]\n"));
  }

  // Formats one link as one line, under the same conditions as writeNode: it writes to the buffer
  // passed in and only reads the shared lists.
  void writeLink(WriteBuffer& out, unsigned int id, unsigned int count,
                 const std::vector<Member>& list, const std::vector<std::string>& edgeIds,
                 std::string& scratch) const {
    const bool cytoscape = form == Form::Cytoscape;
    kor::edge e(id);
    unsigned int source = doc.graph->source(e).id;
    unsigned int target = doc.graph->target(e).id;
    if (cytoscape) {
      out.append("    {\"data\": {\"id\": ");
      writeString(out, edgeIds[id]);
      out.append(", \"source\": ");
      writeString(out, nodeIds[source]);
      out.append(", \"target\": ");
      writeString(out, nodeIds[target]);
    } else {
      out.append("    {\"source\": ");
      writeId(out, nodeIds[source], doc.numericNodeIds, source);
      out.append(", \"target\": ");
      writeId(out, nodeIds[target], doc.numericNodeIds, target);
      // The id is optional in this form: an edge without one gets no "id" field, and duplicate ids
      // are written as they are.
      const std::string& edgeId = detail::edgeIdText(doc, id);
      if (!edgeId.empty()) {
        writeKey(out, "id");
        writeId(out, edgeId, doc.numericEdgeIds, id);
      }
    }
    for (const Member& m : list) {
      if (!m.property->edges[id])
        continue;
      out.append(m.key);
      writeValue(out, m.property->edgeText(id, scratch), m.property->type, m.fileType);
    }
    out.append(cytoscape ? std::string_view("}") : std::string_view(""));
    out.append(id + 1 < count ? std::string_view("},\n") : std::string_view("}\n"));
  }

  // Receives the frame directly and the node and link lines through writeInOrder.
  WriteBuffer out;
  const Document& doc;
  const WriteOptions& options;
  Form form;
  // Members are initialised in the order they are declared here, so doc must stay above properties
  // and nodeIds, which are built from it.
  std::vector<OutputProperty> properties;
  detail::NodeIdTexts nodeIds;
  detail::ProgressMeter meter;
  unsigned int threads = 1; // that may format nodes and links
};

} // namespace

// The writer lives only for this one call, so the references it holds stay valid throughout.
void writeJSON(std::ostream& out, const Document& doc, const WriteOptions& options) {
  JsonWriter(out, doc, options, Form::NodeLink).write();
}

void writeCytoscapeJSON(std::ostream& out, const Document& doc, const WriteOptions& options) {
  JsonWriter(out, doc, options, Form::Cytoscape).write();
}

} // namespace korvane
