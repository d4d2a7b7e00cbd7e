// The node-link JSON writer: streams one node or link per line.
#include "formats/Formats.h"
#include "formats/Output.h"

#include "host/Types.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <unordered_set>

namespace korvane {

namespace {

using detail::OutputAttribute;
using detail::OutputProperty;
using detail::ValueType;

// The length of the UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t utf8Length(std::string_view text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  std::size_t length = c < 0x80           ? 1
                       : (c >> 5) == 0x6  ? 2
                       : (c >> 4) == 0xE  ? 3
                       : (c >> 3) == 0x1E ? 4
                                          : 0;
  if (length == 0 || i + length > text.size())
    return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
      return 0;
  if (length == 2 && c < 0xC2)
    return 0; // overlong
  if (length == 3) {
    unsigned char d = static_cast<unsigned char>(text[i + 1]);
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0))
      return 0; // overlong, or a surrogate
  }
  if (length == 4) {
    unsigned char d = static_cast<unsigned char>(text[i + 1]);
    if ((c == 0xF0 && d < 0x90) || c > 0xF4 || (c == 0xF4 && d >= 0x90))
      return 0;
  }
  return length;
}

// A JSON string. Bytes that are not UTF-8 become U+FFFD: JSON text is Unicode, and a reader
// refuses the whole file over one bad byte.
void writeString(std::ostream& out, std::string_view text) {
  out << '"';
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    switch (c) {
    case '"':
      out << "\\\"";
      break;
    case '\\':
      out << "\\\\";
      break;
    case '\n':
      out << "\\n";
      break;
    case '\r':
      out << "\\r";
      break;
    case '\t':
      out << "\\t";
      break;
    case '\b':
      out << "\\b";
      break;
    case '\f':
      out << "\\f";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
        out << escape;
        break;
      }
      std::size_t length = utf8Length(text, i);
      if (length == 0) {
        out << "\\ufffd";
        ++i;
      } else {
        out.write(text.data() + i, std::streamsize(length));
        i += length;
      }
      continue;
    }
    ++i;
  }
  out << '"';
}

// A double as a JSON number that reads back as a float ("1.0", not "1"). JSON has no infinities
// or NaN: they are written as the strings that the reader turns back into doubles.
void writeDouble(std::ostream& out, double v) {
  if (std::isnan(v)) {
    out << "\"NaN\"";
    return;
  }
  if (std::isinf(v)) {
    out << (v > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    return;
  }
  std::string text = kor::DoubleType::toString(v);
  if (text.find_first_of(".e") == std::string::npos)
    text += ".0";
  out << text;
}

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
void writeValue(std::ostream& out, const std::string& text, ValueType type,
                const std::string& fileType) {
  if (type == ValueType::String) {
    if (fileType == "json" && nlohmann::json::accept(text)) {
      out << text;
      return;
    }
    ValueType typed = typeNamed(fileType);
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
    out << (v ? "true" : "false");
    return;
  }
  case ValueType::Integer: {
    std::int64_t v = 0;
    detail::parseInteger(text, v);
    out << v;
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
  auto digits = [&] {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-')
    ++i;
  if (i < text.size() && text[i] == '0')
    ++i;
  else if (!digits())
    return false;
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

void writeId(std::ostream& out, const std::string& text, const std::vector<bool>& numeric,
             unsigned int id) {
  if (id < numeric.size() && numeric[id] && isNumberText(text))
    out << text;
  else
    writeString(out, text);
}

bool hasParallelEdges(const Document& doc) {
  std::unordered_set<std::uint64_t> seen;
  unsigned int count = doc.graph->numberOfEdges();
  for (unsigned int id = 0; id < count; ++id) {
    std::uint64_t s = doc.graph->source(kor::edge(id)).id;
    std::uint64_t t = doc.graph->target(kor::edge(id)).id;
    if (!doc.directed && s > t)
      std::swap(s, t);
    if (!seen.insert(s << 32 | t).second)
      return true;
  }
  return false;
}

class JsonWriter {
public:
  JsonWriter(std::ostream& out, const Document& doc)
      : out(out), doc(doc), properties(detail::outputProperties(doc)), nodeIds(doc) {}

  void write() {
    out << "{\n  \"directed\": " << (doc.directed ? "true" : "false") << ",\n";
    out << "  \"multigraph\": " << (doc.multigraph || hasParallelEdges(doc) ? "true" : "false")
        << ",\n";
    writeGraph();
    writeNodes();
    writeLinks();
    out << "}\n";
  }

private:
  void writeKey(std::string_view name) {
    out << ", ";
    writeString(out, name);
    out << ": ";
  }

  void writeGraph() {
    out << "  \"graph\": {";
    bool first = true;
    for (const OutputAttribute& a : detail::outputAttributes(doc)) {
      if (!a.hasValue)
        continue;
      out << (first ? "" : ", ");
      first = false;
      writeString(out, a.name);
      out << ": ";
      writeValue(out, a.text, a.type, a.meta ? a.meta->fileType : std::string());
    }
    out << "},\n";
  }

  void writeNodes() {
    unsigned int count = doc.graph->numberOfNodes();
    out << "  \"nodes\": [" << (count ? "\n" : "");
    for (unsigned int id = 0; id < count; ++id) {
      out << "    {\"id\": ";
      writeId(out, nodeIds[id], doc.numericNodeIds, id);
      for (const OutputProperty& p : properties) {
        if (!p.forNodes || !p.nodes[id] || p.name() == "id")
          continue;
        writeKey(p.name());
        writeValue(out, p.property->getNodeStringValue(kor::node(id)), p.type,
                   p.meta && p.meta->forNodes ? p.meta->fileType : std::string());
      }
      out << (id + 1 < count ? "},\n" : "}\n");
    }
    out << (count ? "  ],\n" : "],\n");
  }

  void writeLinks() {
    unsigned int count = doc.graph->numberOfEdges();
    out << "  \"links\": [" << (count ? "\n" : "");
    for (unsigned int id = 0; id < count; ++id) {
      kor::edge e(id);
      unsigned int source = doc.graph->source(e).id;
      unsigned int target = doc.graph->target(e).id;
      out << "    {\"source\": ";
      writeId(out, nodeIds[source], doc.numericNodeIds, source);
      out << ", \"target\": ";
      writeId(out, nodeIds[target], doc.numericNodeIds, target);
      const std::string& edgeId = detail::edgeIdText(doc, id);
      if (!edgeId.empty()) {
        writeKey("id");
        writeId(out, edgeId, doc.numericEdgeIds, id);
      }
      for (const OutputProperty& p : properties) {
        if (!p.forEdges || !p.edges[id] || p.name() == "source" || p.name() == "target" ||
            p.name() == "id")
          continue;
        writeKey(p.name());
        writeValue(out, p.property->getEdgeStringValue(e), p.type,
                   p.meta && p.meta->forEdges ? p.meta->edgeType() : std::string());
      }
      out << (id + 1 < count ? "},\n" : "}\n");
    }
    out << (count ? "  ]\n" : "]\n");
  }

  std::ostream& out;
  const Document& doc;
  std::vector<OutputProperty> properties;
  detail::NodeIdTexts nodeIds;
};

} // namespace

void writeJSON(std::ostream& out, const Document& doc) {
  JsonWriter(out, doc).write();
}

} // namespace korvane
