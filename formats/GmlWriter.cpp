// The GML writer streams the document through a WriteBuffer: the graph's flags and values, then
// each node and each edge as a list of its own. Before writing it settles the GML id of every
// node and the key of every property (GML keys are [A-Za-z_][A-Za-z0-9_]*, and a few names are
// GML's own).
#include "formats/Formats.h"
#include "formats/GmlLexer.h"
#include "formats/Output.h"
#include "formats/WriteBuffer.h"

#include "host/PlainText.h"
#include "host/Types.h"

#include <cmath>
#include <cstdint>
#include <unordered_set>

namespace korvane {

namespace {

using namespace std::string_view_literals;
using detail::GmlLexer;
using detail::GmlToken;
using detail::OutputProperty;
using detail::ValueType;

// Strings in ASCII, which networkx requires: printable ASCII as it is, '&' and '"' as &amp; and
// &quot; (which igraph decodes too), every other character as a numeric reference (which igraph
// 0.10 keeps as text); a byte that is not UTF-8 as U+FFFD.
void writeString(detail::WriteBuffer& out, std::string_view text) {
  out.put('"');
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '&' && c != '"') {
      ++i;
      continue;
    }
    out.append(text.substr(run, i - run));
    if (c == '&' || c == '"') {
      out.append(c == '&' ? "&amp;"sv : "&quot;"sv);
      run = ++i;
      continue;
    }
    std::uint32_t code = 0xFFFD;
    std::size_t length = kor::decodeUtf8(text, i, code);
    if (length == 0)
      length = 1; // not UTF-8: U+FFFD for this byte
    out.append("&#");
    out.appendNumber(code);
    out.put(';');
    i += length;
    run = i;
  }
  out.append(text.substr(run));
  out.put('"');
}

// A real as GML wants it: always with a decimal point, the infinities and NaN as networkx writes
// them.
void writeReal(detail::WriteBuffer& out, double v) {
  if (std::isnan(v))
    return out.append("NAN");
  if (std::isinf(v))
    return out.append(v > 0 ? "+INF"sv : "-INF"sv);
  std::string text = kor::DoubleType::toString(v);
  std::size_t e = text.find('e');
  if (text.find('.') == std::string::npos)
    text.insert(e == std::string::npos ? text.size() : e, ".0");
  out.append(text);
}

bool isCanonicalInteger(std::string_view text) {
  std::int64_t v;
  return detail::parseInteger(text, v) && kor::IntegerType::toString(v) == text;
}

bool isIntegerToken(std::string_view text) {
  GmlLexer lexer(text);
  GmlToken t = lexer.nextValue();
  return t.kind == GmlToken::Integer && t.text.size() == text.size();
}

// Whether text is one GML list, "[ key value ... ]", and nothing else.
bool isList(std::string_view text) {
  GmlLexer lexer(text);
  if (lexer.nextValue().kind != GmlToken::Open)
    return false;
  std::size_t depth = 1;
  while (depth > 0) {
    GmlToken key = lexer.nextKey();
    if (key.kind == GmlToken::Close) {
      --depth;
      continue;
    }
    if (key.kind != GmlToken::Key)
      return false;
    GmlToken value = lexer.nextValue();
    if (value.kind == GmlToken::Open)
      ++depth;
    else if (value.kind != GmlToken::Integer && value.kind != GmlToken::Real &&
             value.kind != GmlToken::String)
      return false;
  }
  return lexer.nextKey().kind == GmlToken::End;
}

// A key as GML allows it: bytes other than letters, digits and '_' become '_', and a name that
// starts with a digit (or is empty) gets a leading '_'.
std::string gmlKey(const std::string& name) {
  std::string key = name;
  for (char& c : key)
    if (!kor::isAsciiAlnum(c) && c != '_')
      c = '_';
  if (key.empty() || kor::isAsciiDigit(key[0]))
    key.insert(0, "_");
  return key;
}

// The key of each name, unique among those taken (GML's own keys first), in order.
std::vector<std::string> assignKeys(const std::vector<std::string>& names,
                                    std::unordered_set<std::string> taken) {
  std::vector<std::string> keys;
  for (const std::string& name : names) {
    std::string key = gmlKey(name);
    while (!taken.insert(key).second)
      key += '_';
    keys.push_back(std::move(key));
  }
  return keys;
}

class GmlWriter {
public:
  GmlWriter(std::ostream& stream, const Document& doc)
      : out(stream), doc(doc), properties(detail::outputProperties(doc)),
        attributes(detail::outputAttributes(doc)), nodeIds(doc) {}

  void write() {
    planIds();
    planKeys();
    out.append("graph [\n");
    out.append(doc.directed ? "  directed 1\n"sv : "  directed 0\n"sv);
    if (doc.multigraph || hasParallelEdges())
      out.append("  multigraph 1\n");
    writeGraphValues();
    writeNodes();
    writeEdges();
    out.append("]\n");
    out.flush();
  }

private:
  // GML ids are integers: the file's own when every node has one, else each node's index.
  void planIds() {
    const unsigned int count = doc.graph->numberOfNodes();
    ownIds = true;
    for (unsigned int id = 0; id < count && ownIds; ++id)
      ownIds = isCanonicalInteger(nodeIds[id]);
    for (std::size_t i = 0; i < properties.size(); ++i)
      if (properties[i].name() == "label" && properties[i].forNodes)
        labelProperty = i;
    // networkx names each node by its label: without a label property the id text is the label;
    // with one, ids that had to be renumbered keep their text as igraph's vertex name.
    writeIdAsLabel = labelProperty == npos;
    writeIdAsName = !ownIds && !writeIdAsLabel && !doc.graph->getProperty("name");
  }

  void planKeys() {
    std::vector<std::string> names;
    for (const OutputProperty& p : properties)
      names.push_back(p.name());
    std::unordered_set<std::string> nodeTaken{"id"};
    if (writeIdAsLabel)
      nodeTaken.insert("label");
    if (writeIdAsName)
      nodeTaken.insert("name");
    nodeKeys = assignKeys(names, nodeTaken);
    if (labelProperty != npos)
      nodeKeys[labelProperty] = "label";
    edgeKeys = assignKeys(names, {"source", "target", "id"});
    std::vector<std::string> graphNames;
    for (const detail::OutputAttribute& a : attributes)
      graphNames.push_back(a.name);
    graphKeys = assignKeys(graphNames, {"directed", "multigraph", "node", "edge"});
  }

  bool hasParallelEdges() const {
    const kor::Graph& g = *doc.graph;
    std::unordered_set<std::uint64_t> seen;
    for (unsigned int e = 0; e < g.numberOfEdges(); ++e) {
      std::uint64_t s = g.source(kor::edge(e)).id, t = g.target(kor::edge(e)).id;
      if (!doc.directed && s > t)
        std::swap(s, t);
      if (!seen.insert(s << 32 | t).second)
        return true;
    }
    return false;
  }

  void key(std::string_view indent, const std::string& name) {
    out.append(indent);
    out.append(name);
    out.put(' ');
  }

  void writeId(unsigned int node) {
    if (ownIds)
      out.append(nodeIds[node]);
    else
      out.appendNumber(node);
  }

  // A list's text, one key per line below indent.
  void writeList(std::string_view text, std::size_t indent) {
    GmlLexer lexer(text);
    lexer.nextValue();
    out.append("[\n");
    std::size_t depth = 1;
    while (depth > 0) {
      GmlToken k = lexer.nextKey();
      if (k.kind == GmlToken::Close) {
        --depth;
        out.append(std::string(2 * (indent + depth), ' '));
        out.append(depth == 0 ? "]"sv : "]\n"sv);
        continue;
      }
      out.append(std::string(2 * (indent + depth), ' '));
      out.append(k.text);
      out.put(' ');
      GmlToken v = lexer.nextValue();
      if (v.kind == GmlToken::Open) {
        ++depth;
        out.append("[\n");
        continue;
      }
      if (v.kind == GmlToken::String) {
        out.put('"');
        out.append(v.text);
        out.put('"');
      } else {
        out.append(v.text);
      }
      out.put('\n');
    }
  }

  // One value of a property of that type and file type, then the end of its line.
  void writeValue(std::string_view text, ValueType type, const std::string& fileType,
                  std::size_t indent) {
    switch (type) {
    case ValueType::Integer:
      out.append(text);
      break;
    case ValueType::Double: {
      double v = 0;
      detail::parseDouble(text, v);
      writeReal(out, v);
      break;
    }
    case ValueType::Boolean: {
      bool v = false;
      detail::parseBoolean(text, v);
      out.put(v ? '1' : '0');
      break;
    }
    case ValueType::String:
      if (fileType == "list" && isList(text))
        writeList(text, indent);
      else if (fileType == "int" && isIntegerToken(text))
        out.append(text);
      else if (fileType == "real" && detail::parseAs(ValueType::Double, text)) {
        double v = 0;
        detail::parseDouble(text, v);
        writeReal(out, v);
      } else
        writeString(out, text);
      break;
    }
    out.put('\n');
  }

  void writeGraphValues() {
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      const detail::OutputAttribute& a = attributes[i];
      if (!a.hasValue)
        continue;
      key("  ", graphKeys[i]);
      writeValue(a.text, a.type, a.meta ? a.meta->fileType : std::string(), 1);
    }
  }

  void writeNodes() {
    std::string scratch;
    const unsigned int count = doc.graph->numberOfNodes();
    for (unsigned int id = 0; id < count; ++id) {
      out.append("  node [\n    id ");
      writeId(id);
      out.put('\n');
      if (writeIdAsLabel) {
        out.append("    label ");
        writeString(out, nodeIds[id]);
        out.put('\n');
      }
      if (writeIdAsName) {
        out.append("    name ");
        writeString(out, nodeIds[id]);
        out.put('\n');
      }
      for (std::size_t i = 0; i < properties.size(); ++i) {
        const OutputProperty& p = properties[i];
        if (!p.nodes[id])
          continue;
        key("    ", nodeKeys[i]);
        writeValue(p.nodeText(id, scratch), p.type, p.meta ? p.meta->fileType : std::string(), 2);
      }
      out.append("  ]\n");
    }
  }

  void writeEdges() {
    std::string scratch;
    const kor::Graph& g = *doc.graph;
    const unsigned int count = g.numberOfEdges();
    for (unsigned int id = 0; id < count; ++id) {
      out.append("  edge [\n    source ");
      writeId(g.source(kor::edge(id)).id);
      out.append("\n    target ");
      writeId(g.target(kor::edge(id)).id);
      out.put('\n');
      const std::string& edgeId = detail::edgeIdText(doc, id);
      if (!edgeId.empty()) {
        out.append("    id ");
        if (isCanonicalInteger(edgeId))
          out.append(edgeId);
        else
          writeString(out, edgeId);
        out.put('\n');
      }
      for (std::size_t i = 0; i < properties.size(); ++i) {
        const OutputProperty& p = properties[i];
        if (!p.edges[id])
          continue;
        key("    ", edgeKeys[i]);
        writeValue(p.edgeText(id, scratch), p.type, p.meta ? p.meta->edgeType() : std::string(), 2);
      }
      out.append("  ]\n");
    }
  }

  static constexpr std::size_t npos = std::size_t(-1);

  detail::WriteBuffer out;
  const Document& doc;
  std::vector<OutputProperty> properties;
  std::vector<detail::OutputAttribute> attributes;
  detail::NodeIdTexts nodeIds;
  bool ownIds = true;
  std::size_t labelProperty = npos;
  bool writeIdAsLabel = true;
  bool writeIdAsName = false;
  std::vector<std::string> nodeKeys; // index = property
  std::vector<std::string> edgeKeys;
  std::vector<std::string> graphKeys; // index = attribute
};

} // namespace

void writeGML(std::ostream& out, const Document& doc) {
  GmlWriter(out, doc).write();
}

} // namespace korvane
