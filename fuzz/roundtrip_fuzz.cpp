// Fuzz target: a graph generated from the input, written in every format that is also read
// (GraphML, CSV, node-link JSON) and read back, must come back as it was, as far as the format can
// say it. DOT is written too (it must not fail), but not read.
//
// What each format cannot hold is left out of its comparison, not out of the graph:
// - GraphML writes NUL bytes as U+FFFD (XML cannot hold them). GraphML and JSON have one NaN,
//   without a sign.
// - CSV has no defaults and no graph values, and says a graph is undirected only through its
//   edges; its column types are given to the reader (as --column-type does), since a column of
//   texts that all look like numbers is read as numbers otherwise.
// - JSON has no per-edge directedness and no defaults; it is compared only when every text is
//   UTF-8 (other bytes are written as U+FFFD, as documented) and every double property has a
//   finite value (see jsonKeepsTypes).
#include "formats/Values.h"
#include "fuzz/DocumentText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

using korfuzz::check;
using korfuzz::describe;
using korvane::Document;
using korvane::detail::ValueType;

// Pieces of text: plain, markup and separator characters, blanks, line breaks, control
// characters, NUL, multi-byte UTF-8, and (last, only when not restricted to UTF-8) bytes that are
// not UTF-8.
const std::string_view PIECES[] = {"a",
                                   "B",
                                   "7",
                                   "-",
                                   ".",
                                   " ",
                                   ",",
                                   ";",
                                   "\t",
                                   "\"",
                                   "'",
                                   "<",
                                   ">",
                                   "&",
                                   "\\",
                                   "\n",
                                   "\r",
                                   "\r\n",
                                   "\x01",
                                   "\x1f",
                                   "\x7f",
                                   "é",
                                   "€",
                                   "\xF0\x9F\x98\x80",
                                   "&amp;",
                                   "]]>",
                                   "e5",
                                   "inf",
                                   "NaN",
                                   "true",
                                   std::string_view("\0", 1),
                                   "\xff",
                                   "\xc3",
                                   "\xed\xa0\x80"};
constexpr std::size_t NPIECES = sizeof PIECES / sizeof PIECES[0];
constexpr std::size_t NON_UTF8 = 3; // the last pieces

// Names of properties and graph values: none is a special CSV column or a JSON member, and no two
// are equal ignoring case.
const char* const NAMES[] = {"p", "city, \"quoted\"", "naïve name", "x y", "n\tab", "value"};
constexpr std::size_t NNAMES = sizeof NAMES / sizeof NAMES[0];

class Generator {
public:
  Generator(const std::uint8_t* data, std::size_t size) : in(data, size) {}

  bool utf8Only = false;

  std::string text(std::size_t maxPieces) {
    std::string s;
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, maxPieces);
    const std::size_t last = utf8Only ? NPIECES - NON_UTF8 - 1 : NPIECES - 1;
    for (std::size_t k = 0; k < n; ++k) {
      s += PIECES[in.ConsumeIntegralInRange<std::size_t>(0, last)];
    }
    return s;
  }

  std::string valueText(ValueType type) {
    switch (type) {
    case ValueType::Boolean:
      return in.ConsumeBool() ? "true" : "false";
    case ValueType::Integer: {
      switch (in.ConsumeIntegral<std::uint8_t>() % 4) {
      case 0:
        return std::to_string(std::numeric_limits<std::int64_t>::min());
      case 1:
        return std::to_string(std::numeric_limits<std::int64_t>::max());
      case 2:
        return std::to_string(in.ConsumeIntegral<std::int32_t>());
      default:
        return std::to_string(in.ConsumeIntegral<std::int64_t>());
      }
    }
    case ValueType::Double: {
      double v;
      switch (in.ConsumeIntegral<std::uint8_t>() % 6) {
      case 0:
        v = std::numeric_limits<double>::infinity();
        break;
      case 1:
        v = -std::numeric_limits<double>::infinity();
        break;
      case 2:
        v = std::numeric_limits<double>::quiet_NaN();
        break;
      case 3:
        v = -0.0;
        break;
      case 4:
        v = double(in.ConsumeIntegral<std::int32_t>());
        break;
      default: {
        // Any bit pattern: denormals, extremes, NaNs with payloads.
        const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
        std::memcpy(&v, &bits, sizeof v);
        break;
      }
      }
      return kor::DoubleType::toString(v);
    }
    case ValueType::String:
      break;
    }
    return text(6);
  }

  Document generate(bool& customDefaults) {
    utf8Only = in.ConsumeBool();
    Document doc;
    doc.directed = in.ConsumeBool();
    const unsigned int nodes = in.ConsumeIntegralInRange<unsigned int>(0, 12);
    std::unordered_set<std::string> ids;
    for (unsigned int n = 0; n < nodes; ++n) {
      std::string id = text(4);
      while (!ids.insert(id).second)
        id += "_";
      doc.graph->addNode();
      doc.nodeIds.push_back(id);
    }
    const unsigned int edges = nodes == 0 ? 0 : in.ConsumeIntegralInRange<unsigned int>(0, 16);
    for (unsigned int e = 0; e < edges; ++e) {
      const unsigned int s = in.ConsumeIntegralInRange<unsigned int>(0, nodes - 1);
      const unsigned int t = in.ConsumeIntegralInRange<unsigned int>(0, nodes - 1);
      doc.graph->addEdge(kor::node(s), kor::node(t));
      doc.edgeIds.push_back(in.ConsumeBool() ? text(3) : std::string());
      doc.edgeDirected.push_back(in.ConsumeIntegralInRange<std::uint8_t>(0, 2));
    }
    customDefaults = false;
    const unsigned int properties = in.ConsumeIntegralInRange<unsigned int>(0, 3);
    for (unsigned int k = 0; k < properties; ++k) {
      const ValueType type = ValueType(in.ConsumeIntegralInRange<int>(0, 3));
      const std::string name = NAMES[k * 2 + in.ConsumeIntegralInRange<unsigned int>(0, 1)];
      kor::PropertyInterface* p = korvane::detail::createProperty(*doc.graph, name, type);
      if (in.ConsumeIntegral<std::uint8_t>() < 32) {
        customDefaults = true;
        p->setAllNodeStringValue(valueText(type));
        p->setAllEdgeStringValue(valueText(type));
      }
      for (unsigned int n = 0; n < nodes; ++n)
        if (in.ConsumeBool())
          p->setNodeStringValue(kor::node(n), valueText(type));
      for (unsigned int e = 0; e < edges; ++e)
        if (in.ConsumeBool())
          p->setEdgeStringValue(kor::edge(e), valueText(type));
    }
    const unsigned int values = in.ConsumeIntegralInRange<unsigned int>(0, 2);
    kor::DataSet& attributes = doc.graph->getAttributes();
    for (unsigned int k = 0; k < values; ++k) {
      const std::string name = std::string(NAMES[NNAMES - 1 - k]) + " of the graph";
      switch (in.ConsumeIntegral<std::uint8_t>() % 4) {
      case 0:
        attributes.set(name, text(5));
        break;
      case 1:
        attributes.set(name, in.ConsumeIntegral<std::int64_t>());
        break;
      case 2: {
        double v = 0;
        korvane::detail::parseDouble(valueText(ValueType::Double), v);
        attributes.set(name, v);
        break;
      }
      default:
        attributes.set(name, in.ConsumeBool());
        break;
      }
    }
    return doc;
  }

private:
  FuzzedDataProvider in;
};

/// What a pair of CSV tables can say: no defaults (the generator made none), no graph values, and
/// directedness only per edge.
korfuzz::Aspects tables() {
  korfuzz::Aspects aspects;
  aspects.graphDirected = false;
  aspects.marks = false;
  aspects.directions = true;
  aspects.graphValues = false;
  return aspects;
}

/// Whether JSON can tell every double apart from text. It writes NaN and the infinities as the
/// strings "NaN", "Infinity" and "-Infinity", which read as doubles only among numbers: a double
/// property whose node (or edge) values are all of them, or such a graph value, comes back as
/// text.
bool jsonKeepsTypes(const Document& doc) {
  const auto finite = [](const std::string& text) {
    double v = 0;
    korvane::detail::parseDouble(text, v);
    return std::isfinite(v);
  };
  const kor::Graph& g = *doc.graph;
  for (const std::string& name : kor::iterate(g.getPropertyNames())) {
    kor::PropertyInterface* p = g.getProperty(name);
    if (p->getTypename() != "double")
      continue;
    bool anyNode = false, finiteNode = false, anyEdge = false, finiteEdge = false;
    for (unsigned int n = 0; n < g.numberOfNodes(); ++n)
      if (korfuzz::holds(p, nullptr, kor::node(n))) {
        anyNode = true;
        finiteNode = finiteNode || finite(p->getNodeStringValue(kor::node(n)));
      }
    for (unsigned int e = 0; e < g.numberOfEdges(); ++e)
      if (korfuzz::holds(p, nullptr, kor::edge(e))) {
        anyEdge = true;
        finiteEdge = finiteEdge || finite(p->getEdgeStringValue(kor::edge(e)));
      }
    if ((anyNode && !finiteNode) || (anyEdge && !finiteEdge))
      return false;
  }
  for (const std::string& name : g.getAttributes().names()) {
    double v = 0;
    if (g.getAttributes().get(name, v) && !std::isfinite(v))
      return false;
  }
  return true;
}

/// text with every NUL byte as U+FFFD, as GraphML writes them.
std::string nulReplaced(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c == '\0')
      out += "\xEF\xBF\xBD";
    else
      out += c;
  return out;
}

/// What GraphML and JSON can say: NaN without a sign.
korfuzz::Aspects unsignedNaN() {
  korfuzz::Aspects aspects;
  aspects.nanSign = false;
  return aspects;
}

void throughGraphML(const Document& doc) {
  const std::string expected = nulReplaced(describe(doc, unsignedNaN()));
  std::stringstream s;
  korvane::writeGraphML(s, doc);
  Document back;
  try {
    back = korvane::readGraphML(s, korfuzz::quietOptions());
  } catch (const korvane::FormatError& e) {
    korfuzz::fail("our GraphML does not read back", e.what() + ("\n" + s.str()));
  }
  korfuzz::checkConsistent(back);
  const std::string got = describe(back, unsignedNaN());
  if (got != expected)
    korfuzz::fail("GraphML changed the graph", "wrote\n" + expected + "read\n" + got);
}

void throughCSV(const Document& doc, const std::string& expected, char separator) {
  std::stringstream nodes, edges;
  korvane::writeCSVNodes(nodes, doc, separator);
  korvane::writeCSVEdges(edges, doc, separator);
  korvane::ReadOptions options = korfuzz::quietOptions();
  options.separator = separator;
  for (const std::string& name : kor::iterate(doc.graph->getPropertyNames()))
    options.columnTypes[name] = doc.graph->getProperty(name)->getTypename();
  Document back;
  try {
    back = korvane::readCSV(nodes, &edges, options);
  } catch (const korvane::FormatError& e) {
    korfuzz::fail("our CSV does not read back",
                  e.what() + ("\n" + nodes.str() + "--\n" + edges.str()));
  }
  korfuzz::checkConsistent(back);
  const std::string got = describe(back, tables());
  if (got != expected)
    korfuzz::fail("CSV changed the graph", "wrote\n" + expected + "read\n" + got + "as\n" +
                                               nodes.str() + "--\n" + edges.str());
}

void throughJSON(const Document& doc) {
  const std::string expected = describe(doc, unsignedNaN());
  std::stringstream s;
  korvane::writeJSON(s, doc);
  Document back;
  try {
    back = korvane::readJSON(s, korfuzz::quietOptions());
  } catch (const korvane::FormatError& e) {
    korfuzz::fail("our JSON does not read back", e.what() + ("\n" + s.str()));
  }
  korfuzz::checkConsistent(back);
  const std::string got = describe(back, unsignedNaN());
  if (got != expected)
    korfuzz::fail("JSON changed the graph",
                  "wrote\n" + expected + "read\n" + got + "as\n" + s.str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Generator generator(data, size);
  bool customDefaults = false;
  Document doc = generator.generate(customDefaults);
  throughGraphML(doc);
  if (!customDefaults) {
    throughCSV(doc, describe(doc, tables()), size % 2 ? ';' : ',');
  }
  std::ostringstream dot;
  korvane::writeDOT(dot, doc);
  check(bool(dot), "DOT failed");
  if (!customDefaults && generator.utf8Only && jsonKeepsTypes(doc)) {
    // JSON keeps no per-edge directedness: every edge follows the graph.
    doc.edgeDirected.assign(doc.edgeDirected.size(), 0);
    throughJSON(doc);
  }
  return 0;
}
