// One graph through every format: what each keeps, and a graph after a run written in each.
#include "FormatsTestSupport.h"

#include "host/ValueProperty.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace korvane {
namespace {

using test::describe;
using testing::HasSubstr;

// The values are picked for what a format might lose: a comma and quotes that CSV has to quote,
// ids that are not integers, bob without an age, and cy with an explicit age of 0 that must not
// turn into a missing one.
const char* const source =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
    "  <key id=\"c\" for=\"node\" attr.name=\"city\" attr.type=\"string\"/>\n"
    "  <key id=\"a\" for=\"node\" attr.name=\"age\" attr.type=\"long\"/>\n"
    "  <key id=\"w\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>\n"
    "  <graph edgedefault=\"directed\">\n"
    "    <node id=\"ann\"><data key=\"c\">Paris, \"left bank\"</data><data "
    "key=\"a\">30</data></node>\n"
    "    <node id=\"bob\"><data key=\"c\">Paris, \"left bank\"</data></node>\n"
    "    <node id=\"cy\"><data key=\"c\">Rome</data><data key=\"a\">0</data></node>\n"
    "    <edge id=\"e0\" source=\"ann\" target=\"cy\"><data key=\"w\">0.5</data></edge>\n"
    "  </graph>\n"
    "</graphml>\n";

Document readSource() {
  std::istringstream in(source);
  return readGraphML(in, ReadOptions());
}

// The document after a run that linked ann and bob, which share a city.
Document afterRun() {
  Document doc = readSource();
  // Nodes are numbered in the order they are read, so {0, 1} is ann and bob. The new edge becomes
  // number 1, after e0, and has no weight and no id of its own.
  test::simulateRun(doc, {{0, 1}}, "city");
  return doc;
}

// Each of these helpers writes a document and reads the text back with default options, so that a
// test can treat all formats alike through Route.
Document throughGraphML(const Document& doc) {
  std::stringstream s;
  writeGraphML(s, doc);
  return readGraphML(s, ReadOptions());
}

Document throughJSON(const Document& doc) {
  std::stringstream s;
  writeJSON(s, doc);
  return readJSON(s, ReadOptions());
}

// CSV needs two tables. The edge table goes in by pointer because the reader also accepts a node
// table alone.
Document throughCSV(const Document& doc) {
  std::stringstream nodes, edges;
  writeCSVNodes(nodes, doc);
  writeCSVEdges(edges, doc);
  return readCSV(nodes, &edges, ReadOptions());
}

// GML ids are integers: text ids are written as the nodes' labels, and taken back from there.
Document throughGML(const Document& doc) {
  std::stringstream s;
  writeGML(s, doc);
  Document back = readGML(s, ReadOptions());
  kor::PropertyInterface* label = back.graph->getProperty("label");
  // Labels count as ids only if the original had no "label" property; otherwise they are real data
  // and stay, along with the ids as read. Once moved into nodeIds the property is deleted, or
  // describe would show a property that the original lacks.
  if (label && !doc.graph->getProperty("label")) {
    // Relies on the nodes coming back in the order they were written, since label n is stored as
    // the id of node n.
    for (unsigned int n = 0; n < back.graph->numberOfNodes(); ++n)
      back.nodeIds[n] = label->getNodeStringValue(kor::node(n));
    back.graph->delLocalProperty("label");
  }
  return back;
}

Document throughGEXF(const Document& doc) {
  std::stringstream s;
  writeGEXF(s, doc);
  return readGEXF(s, ReadOptions());
}

struct Route {
  const char* name;
  Document (*through)(const Document&);
};

class EveryFormat : public testing::TestWithParam<Route> {};

TEST_P(EveryFormat, KeepsTheGraphAfterARun) {
  Document doc = afterRun();
  Document back = GetParam().through(doc);
  // Type names are left out of the comparison because each format has its own names for them; the
  // checks below look at the graph's own types instead.
  EXPECT_EQ(describe(doc, false), describe(back, false));
  kor::PropertyInterface* label = back.graph->getProperty("addEdgeProperty");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->getTypename(), "string");
  // Edge 1 is the one the run added; edge 0 must keep the id it was read with.
  EXPECT_EQ(label->getEdgeStringValue(kor::edge(1)), "city");
  EXPECT_EQ(back.edgeIds[0], "e0");
  EXPECT_EQ(back.graph->getProperty("age")->getTypename(), "integer");
}

// DOT is absent here because these tests need a way back from the text; DotDrawsTheNewEdge checks
// its output directly.
INSTANTIATE_TEST_SUITE_P(Routes, EveryFormat,
                         testing::Values(Route{"graphml", throughGraphML},
                                         Route{"json", throughJSON}, Route{"csv", throughCSV},
                                         Route{"gml", throughGML}, Route{"gexf", throughGEXF}),
                         [](const auto& info) { return std::string(info.param.name); });

// Several megabytes of output, so that writers fill and hand over their buffer many times: escaped
// texts across a buffer's end, a value larger than the buffer, and more edges than nodes (the
// GraphML writer then escapes each node id once, up front).
TEST_P(EveryFormat, KeepsALargeGraph) {
  Document doc;
  auto* text = doc.graph->getLocalProperty<kor::StringProperty>("text");
  auto* count = doc.graph->getLocalProperty<kor::IntegerProperty>("count");
  for (unsigned int i = 0; i < 3000; ++i) {
    kor::node n = doc.graph->addNode();
    // Every third id needs escaping in XML, and its quote needs it in JSON and CSV too.
    doc.nodeIds.push_back(i % 3 == 0 ? "n<" + std::to_string(i) + ">&\"" : "n" + std::to_string(i));
    // The padding grows from 0 to 699 characters and starts over, so the characters to escape keep
    // landing at other offsets in the output buffer.
    text->setNodeValue(n, std::string(i % 700, 'x') + "<&>\"" + std::to_string(i));
    // Runs from -1500000000 for node 0 to 1499008997 for node 2999. The product alone passes the
    // signed 32-bit range, hence the cast before multiplying.
    count->setNodeValue(n, std::int64_t(i) * 1000003 - 1500000000);
  }
  // Replaces the text of node 7 with 3 MiB that end in a character to escape, so the writer must
  // still escape correctly after a very long plain stretch.
  text->setNodeValue(kor::node(7), std::string(3 << 20, 'y') + "&end");
  test::simulateRun(doc, {}, "");
  // Each pair of ends comes up three times, at i, i + 3000 and i + 6000, with the same label each
  // time because the parity of i does not change. Parallel edges and loops such as 500 to 500 must
  // therefore survive without being merged.
  for (unsigned int i = 0; i < 9000; ++i)
    test::simulateRun(doc, {{i % 3000, (i * 7) % 3000}}, i % 2 ? "a, \"b\" <c>" : "plain");
  Document back = GetParam().through(doc);
  EXPECT_EQ(describe(doc, false), describe(back, false));
}

TEST(EveryFormat, DotDrawsTheNewEdge) {
  std::ostringstream out;
  writeDOT(out, afterRun());
  // The closing bracket is part of the match: the new edge must carry no weight, and the old one
  // below no addEdgeProperty.
  EXPECT_THAT(out.str(), HasSubstr("\"ann\" -> \"bob\" [addEdgeProperty=\"city\"];"));
  EXPECT_THAT(out.str(), HasSubstr("\"ann\" -> \"cy\" [weight=\"0.5\"];"));
}

TEST(EveryFormat, GraphMLThroughJsonKeepsLongAsLong) {
  // The trip through JSON drops the GraphML type names, so "long" has to be derived again from the
  // property's type, "integer".
  std::ostringstream out;
  writeGraphML(out, throughJSON(readSource()));
  EXPECT_THAT(out.str(), HasSubstr("attr.name=\"age\" attr.type=\"long\""));
  std::istringstream in(out.str());
  Document back = readGraphML(in, ReadOptions());
  // Bob's missing age stays missing, which keeps it apart from cy's 0.
  EXPECT_EQ(back.meta("age")->nodeHasValue, (std::vector<bool>{true, false, true}))
      << "an age of 0 survives the trip";
}

TEST(EveryFormat, NodesAddedSinceReadingGetUniqueGeneratedIds) {
  Document doc;
  doc.graph->addNode();
  doc.graph->addNode();
  doc.graph->addNode();
  // Only node 0 has an id, so nodeIds is shorter than the graph and the writers must name the
  // other two. A generated id is "n" and the node's number, with "_" added when that is taken:
  // node 1 becomes "n1_" and node 2 "n2". The three formats must agree on this.
  doc.nodeIds = {"n1"}; // node 1 would be "n1" too
  doc.graph->addEdge(kor::node(1), kor::node(2));
  Document back = throughGraphML(doc);
  EXPECT_EQ(back.nodeIds, (std::vector<std::string>{"n1", "n1_", "n2"}));
  EXPECT_EQ(throughJSON(doc).nodeIds, back.nodeIds);
  EXPECT_EQ(throughCSV(doc).nodeIds, back.nodeIds);
}

TEST(FormatNames, FromFileNamesAndOptionNames) {
  struct Case {
    const char* name;
    bool known;
    // Not compared when `known` is false; it is then only a filler.
    Format format;
  };
  // Extensions match in any case, but only in the last part of the path, so "dir.json/file" has
  // none. A bare "graphml" is not an extension either.
  for (Case c : {Case{"g.graphml", true, Format::GraphML}, Case{"G.XML", true, Format::GraphML},
                 Case{"t.csv", true, Format::CSV}, Case{"t.TSV", true, Format::CSV},
                 Case{"x.json", true, Format::JSON}, Case{"d.gv", true, Format::DOT},
                 Case{"d.Dot", true, Format::DOT}, Case{"notes.txt", false, Format::DOT},
                 Case{"g.GML", true, Format::GML}, Case{"g.gexf", true, Format::GEXF},
                 Case{"dir.json/file", false, Format::DOT}, Case{"graphml", false, Format::DOT}}) {
    Format f = Format::DOT;
    EXPECT_EQ(formatFromFileName(c.name, f), c.known) << c.name;
    if (c.known) {
      EXPECT_EQ(f, c.format) << c.name;
    }
  }
  Format f;
  EXPECT_TRUE(formatFromName("json", f));
  EXPECT_EQ(f, Format::JSON);
  // Unlike extensions, option names must be in lower case.
  EXPECT_FALSE(formatFromName("JSON", f));
}

// --- formatting on several threads ---

// A GraphML file as yEd and networkx write them, of 40,000 nodes and edges (several blocks of
// elements): an internal entity, escaped texts, every attribute type, values left out (and a
// default), yEd's graphics kept as XML (their labels become a "label" property), attributes of
// nodes and edges the model has no place for, an edge's own direction, and an id on some edges.
std::string tricky(unsigned int count) {
  // Key d2 is declared for all elements with a default, so the edges, which never write it, and
  // every fourth node fall back on 0.5.
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE graphml [ <!ENTITY co \"Acme &amp; Sons\"> ]>\n"
                     "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
                     "xmlns:y=\"http://www.yworks.com/xml/graphml\">\n"
                     "  <key id=\"d0\" for=\"node\" attr.name=\"name\" attr.type=\"string\"/>\n"
                     "  <key id=\"d1\" for=\"node\" attr.name=\"count\" attr.type=\"int\"/>\n"
                     "  <key id=\"d2\" for=\"all\" attr.name=\"share\" attr.type=\"double\">"
                     "<default>0.5</default></key>\n"
                     "  <key id=\"d3\" for=\"node\" attr.name=\"flag\" attr.type=\"boolean\"/>\n"
                     "  <key id=\"d4\" for=\"node\" yfiles.type=\"nodegraphics\"/>\n"
                     "  <key id=\"d5\" for=\"edge\" attr.name=\"weight\" attr.type=\"long\"/>\n"
                     "  <graph id=\"G\" edgedefault=\"directed\">\n";
  // The periods 2, 3, 4, 5, 7, 9, 11 and 13 drift against each other, so neighbouring nodes differ
  // in which values they have, and an element formatted from the wrong row stands out.
  for (unsigned int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "    <node id=\"n" + n + (i % 9 == 0 ? "\" yfiles.foldertype=\"group\">" : "\">");
    if (i % 7 != 0)
      text += "<data key=\"d0\">" +
              (i % 5 == 0 ? "&lt;b&gt; &amp; &co; \"q\" " + n : std::string("v") + n) + "</data>";
    // The cast to int is needed for the negative half: node 0 gets -200000 and node 15384 gets -8,
    // where unsigned arithmetic would wrap.
    if (i % 3 != 0)
      text += "<data key=\"d1\">" + std::to_string(int(i) * 13 - 200000) + "</data>";
    if (i % 4 != 0)
      text += "<data key=\"d2\">" + (i % 13 == 0 ? std::string("INF") : n + ".25") + "</data>";
    text += "<data key=\"d3\">" + std::string(i % 2 ? "true" : "false") + "</data>";
    if (i % 11 == 0)
      text += "<data key=\"d4\"><y:ShapeNode><y:NodeLabel>L&amp;" + n +
              "</y:NodeLabel></y:ShapeNode></data>";
    text += "</node>\n";
  }
  // 7919 shares no factor with 40000, so at that count each node is the target of exactly one
  // edge. Targets lie far from their sources, often in another block.
  for (unsigned int i = 0; i < count; ++i) {
    text += "    <edge" + (i % 6 == 0 ? " id=\"e" + std::to_string(i) + "\"" : std::string()) +
            " source=\"n" + std::to_string(i) + "\" target=\"n" +
            std::to_string((i * 7919) % count) + "\"" + (i % 10 == 0 ? " directed=\"false\"" : "") +
            ">";
    // The shift pushes the values past 32 bits: edge 1 has 8589934592. Even edges have no weight.
    if (i % 2)
      text += "<data key=\"d5\">" + std::to_string(std::int64_t(i) << 33) + "</data>";
    text += "</edge>\n";
  }
  return text + "  </graph>\n</graphml>\n";
}

TEST(ThreadedWriting, EveryThreadCountWritesTheSameBytes) {
  test::Collecting reading;
  Document doc = readGraphML(tricky(40000), reading.options);
  // Links 0 with 1, 2 with 3 and so on, adding 20,000 edges that have a label but no id or weight
  // from the file.
  std::vector<std::pair<unsigned, unsigned>> pairs;
  for (unsigned int i = 0; i + 1 < 40000; i += 2)
    pairs.emplace_back(i, i + 1);
  test::simulateRun(doc, pairs, "name");
  using Writer = void (*)(std::ostream&, const Document&, const WriteOptions&);
  const std::pair<const char*, Writer> writers[] = {
      {"graphml", writeGraphML}, {"json", writeJSON}, {"cyjs", writeCytoscapeJSON}};
  for (const auto& [name, writer] : writers) {
    std::vector<std::uint64_t> reported;
    // A C++17 lambda cannot capture a structured binding by reference, so `writer` is captured
    // through an initializer.
    auto written = [&, writer = writer](unsigned int threads) {
      WriteOptions options;
      options.threads = threads;
      options.progress = [&](std::uint64_t done, std::uint64_t) { reported.push_back(done); };
      std::ostringstream out;
      writer(out, doc, options);
      return out.str();
    };
    const std::string one = written(1);
    // Makes sure that there is enough output to be divided between threads; on a short text the
    // comparison would prove little.
    ASSERT_GT(one.size(), 4000000u) << name;
    for (unsigned int threads : {2u, 3u, 8u}) {
      // The single-threaded run and the previous thread count reported into the same vector, which
      // would break the sorted check.
      reported.clear();
      // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
      EXPECT_TRUE(written(threads) == one) << name << " on " << threads << " threads";
      EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end())) << name;
      // Progress counts nodes and edges together, so its last report must equal their sum.
      EXPECT_EQ(reported.back(), 40000u + doc.graph->numberOfEdges()) << name;
    }
  }
}

// Nested graphs are written in the order of their nesting, on the calling thread: the same bytes
// whatever the options say, also with more elements than fit a block.
TEST(ThreadedWriting, NestedGraphsAreWrittenAsOnOneThread) {
  std::string text = "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
                     "  <graph edgedefault=\"directed\">\n";
  for (unsigned int i = 0; i < 30000; ++i) {
    const std::string n = std::to_string(i);
    text += "    <node id=\"g" + n + "\">";
    // Gives 100 nested graphs of two nodes and one edge, undirected inside a directed graph.
    if (i % 300 == 0)
      text += "<graph edgedefault=\"undirected\"><node id=\"in" + n + "\"/><node id=\"out" + n +
              "\"/><edge source=\"in" + n + "\" target=\"out" + n + "\"/></graph>";
    text += "</node>\n";
  }
  // Most edges form a chain, g1 to g2 and so on. Every 300th goes from a node into its own nested
  // graph, such as g300 to in300, so edges across levels are covered too.
  for (unsigned int i = 0; i + 1 < 30000; ++i)
    text += "    <edge source=\"g" + std::to_string(i) + "\" target=\"" +
            (i % 300 == 0 ? "in" : "g") + std::to_string(i % 300 == 0 ? i : i + 1) + "\"/>\n";
  text += "  </graph>\n</graphml>\n";
  test::Collecting reading;
  const Document doc = readGraphML(text, reading.options);
  std::ostringstream one, many;
  WriteOptions options;
  writeGraphML(one, doc, options);
  options.threads = 4;
  writeGraphML(many, doc, options);
  EXPECT_TRUE(one.str() == many.str());
  // Equal output alone would also pass if both runs flattened the nesting; this shows that the
  // inner graph really stands inside its node.
  EXPECT_NE(one.str().find("<node id=\"g300\">\n      <graph edgedefault=\"undirected\">"),
            std::string::npos);
}

} // namespace
} // namespace korvane
