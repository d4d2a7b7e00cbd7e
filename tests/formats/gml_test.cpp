/*
 * Runs readGML on texts in the styles of several GML tools and on small hand-made ones, then
 * checks what writeGML makes of documents that were read or built in code. Reading is where types
 * arise, since GML declares none: the kinds of values found under a key decide its property's
 * type. Writing has to respect GML's limits on ids, keys and characters, so those tests look at
 * renumbering, renaming and escapes. Many checks search the text that describe gives for a
 * Document, and round trips compare two such texts.
 */
#include "FormatsTestSupport.h"

#include "host/ValueProperty.h"

#include <gmock/gmock.h>

namespace korvane {
namespace {

using test::Collecting;
using test::describe;
using testing::HasSubstr;
using testing::Not;

// Warnings land in the caller's collector, which has to outlive the call.
Document read(const std::string& text, Collecting& c) {
  std::istringstream in(text);
  return readGML(in, c.options);
}

// Drops the warnings; tests that check them pass their own collector.
Document read(const std::string& text) {
  Collecting c;
  return read(text, c);
}

std::string write(const Document& doc) {
  std::ostringstream out;
  writeGML(out, doc);
  return out.str();
}

// Files as the tools that exchange GML write them.
const char* const networkxFile = R"(graph [
  directed 1
  multigraph 1
  name "G"
  node [
    id 0
    label "a"
    age 3
    score 0.5
    city "S&#227;o Paulo &amp; &quot;Rio&quot;"
  ]
  node [
    id 1
    label "b"
    age 4
    score +INF
  ]
  edge [
    source 0
    target 1
    key 0
    weight 2.5
  ]
  edge [
    source 0
    target 1
    key 1
    weight NAN
  ]
]
)";

// Differs from the networkx style where a parser could trip: each bracket stands on its own line,
// keys come before the graph, and nodes have a name but no label.
const char* const igraphFile = R"(Creator "igraph version 0.10.4 Tue Dec 22 10:00:00 2026"
Version 1
graph
[
  directed 0
  node
  [
    id 0
    name "ann"
  ]
  node
  [
    id 1
    name "bob"
  ]
  edge
  [
    source 1
    target 0
    weight 1
  ]
]
)";

// yEd: tabs, keys before the graph, graphics lists nested two deep, a label on the graph.
const char* const yedFile =
    "Creator\t\"yFiles\"\nVersion\t\"2.17\"\ngraph\n[\n\thierarchic\t1\n"
    "\tlabel\t\"\"\n\tdirected\t1\n\tnode\n\t[\n\t\tid\t0\n\t\tlabel\t\"A\"\n"
    "\t\tgraphics\n\t\t[\n\t\t\tx\t100.0\n\t\t\ty\t50.0\n\t\t\tw\t30.0\n"
    "\t\t\ttype\t\"rectangle\"\n\t\t\tfill\t\"#FFCC00\"\n\t\t]\n"
    "\t\tLabelGraphics\n\t\t[\n\t\t\ttext\t\"A\"\n\t\t\tfontSize\t12\n\t\t]\n"
    "\t]\n\tnode\n\t[\n\t\tid\t1\n\t\tlabel\t\"A\"\n\t]\n\tedge\n\t[\n"
    "\t\tsource\t0\n\t\ttarget\t1\n\t\tgraphics\n\t\t[\n\t\t\tfill\t"
    "\"#000000\"\n\t\t\tLine [ point [ x 1.0 y 2.0 ] point [ x 3.0 y 4.0 ] ]"
    "\n\t\t]\n\t]\n]\n";

TEST(GmlRead, NetworkxFile) {
  Document doc = read(networkxFile);
  const std::string d = describe(doc);
  EXPECT_TRUE(doc.directed);
  EXPECT_TRUE(doc.multigraph);
  EXPECT_EQ(doc.nodeIds, (std::vector<std::string>{"0", "1"}));
  EXPECT_THAT(d, HasSubstr("property 'age' integer"));
  // One real among the values is enough for double; +INF counts as a real and is shown as 'inf'.
  EXPECT_THAT(d, HasSubstr("property 'score' double"));
  EXPECT_THAT(d, HasSubstr("node 1 = 'inf'"));
  // Character references are decoded to UTF-8: &#227; is the letter ã, bytes C3 A3.
  EXPECT_THAT(d, HasSubstr("node 0 = 'S\xC3\xA3o Paulo & \"Rio\"'"));
  EXPECT_THAT(d, HasSubstr("property 'label' string"));
  EXPECT_THAT(d, HasSubstr("edge 1 0->1\n"));
  EXPECT_THAT(d, HasSubstr("edge 1 = 'nan'"));
  EXPECT_THAT(d, HasSubstr("graph 'name' = string 'G'"));
}

TEST(GmlRead, IgraphFile) {
  Document doc = read(igraphFile);
  EXPECT_FALSE(doc.directed);
  // The file has no multigraph key, which reads as false.
  EXPECT_FALSE(doc.multigraph);
  // The ends keep their order from the file even though the graph is undirected: source 1, target
  // 0.
  EXPECT_THAT(describe(doc), HasSubstr("edge 0 1->0\n"));
  EXPECT_EQ(doc.graph->getProperty("name")->getNodeStringValue(kor::node(1)), "bob");
  // The type comes from how the value is spelled: "1" gives an integer, where "1.0" would give a
  // double.
  EXPECT_EQ(doc.graph->getProperty("weight")->getTypename(), "integer");
}

TEST(GmlRead, YedGraphicsAreKeptAsLists) {
  Document doc = read(yedFile);
  kor::PropertyInterface* graphics = doc.graph->getProperty("graphics");
  ASSERT_NE(graphics, nullptr);
  // The values are plain strings, so this mark is what tells the writer to lay them out as lists
  // again.
  EXPECT_EQ(doc.meta("graphics")->fileType, "list");
  // Tabs and line breaks shrink to single spaces, but numbers keep their spelling: "100.0" is not
  // shortened.
  EXPECT_EQ(graphics->getNodeStringValue(kor::node(0)),
            "[ x 100.0 y 50.0 w 30.0 type \"rectangle\" fill \"#FFCC00\" ]");
  EXPECT_EQ(graphics->getEdgeStringValue(kor::edge(0)),
            "[ fill \"#000000\" Line [ point [ x 1.0 y 2.0 ] point [ x 3.0 y 4.0 ] ] ]");
  EXPECT_EQ(doc.graph->getProperty("LabelGraphics")->getNodeStringValue(kor::node(0)),
            "[ text \"A\" fontSize 12 ]");
  // Two nodes with one label are two nodes.
  EXPECT_EQ(doc.graph->numberOfNodes(), 2u);
}

// Each key tries one mix of values: i has integers alone, r an integer and a real, m an integer
// and a string, and big an integer of 24 digits, too long for 64 bits.
TEST(GmlRead, ValueKindsGiveTypes) {
  Collecting c;
  const std::string text = "graph [ directed 1\n"
                           "node [ id 1 i 5 r 2 s \"&lt;&amp;&gt;&apos;&#x263A;&bogus;\" "
                           "big 123456789012345678901234 m 1 ]\n"
                           "node [ id 2 i -7 r 0.25 s \"\" big 1 m \"one\" ]\n"
                           "node [ id \"three\" ]\n"
                           "edge [ source 2 target \"three\" id 9 ] ]";
  Document doc = read(text, c);
  const kor::Graph& g = *doc.graph;
  EXPECT_EQ(g.getProperty("i")->getTypename(), "integer");
  EXPECT_EQ(g.getProperty("r")->getTypename(), "double");
  EXPECT_EQ(g.getProperty("s")->getTypename(), "string");
  EXPECT_EQ(g.getProperty("big")->getTypename(), "string");
  // As a string the long number keeps every digit; a double would round it.
  EXPECT_EQ(g.getProperty("big")->getNodeStringValue(kor::node(0)), "123456789012345678901234");
  EXPECT_EQ(g.getProperty("m")->getTypename(), "string");
  // Known entities are decoded, and an unknown one such as &bogus; stays as it is written.
  EXPECT_EQ(g.getProperty("s")->getNodeStringValue(kor::node(0)), "<&>'\xE2\x98\xBA&bogus;");
  // The single warning is for m. Widening r to double and big to string is silent. The position is
  // that of the value that broke the type, not of the key's first use.
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_EQ(test::position(c.warnings[0].line, c.warnings[0].column),
            test::positionOf(text, "\"one\""));
  EXPECT_THAT(c.warnings[0].what, HasSubstr("mixes integer and string"));
  EXPECT_EQ(doc.nodeIds, (std::vector<std::string>{"1", "2", "three"}));
  EXPECT_EQ(doc.edgeIds, (std::vector<std::string>{"9"}));
  // An empty string is a value, so node 1 counts as having s; node 2 does not mention it.
  EXPECT_EQ(doc.meta("s")->nodeHasValue, (std::vector<bool>{true, true, false}));
}

// The ends can be resolved once all nodes are known, not while the edge is read. Id 1 becomes node
// 0 and id 2 becomes node 1, so source 2, target 1 is 1->0.
TEST(GmlRead, EdgesBeforeNodesAndComments) {
  Document doc = read("# made by hand\ngraph [\n  edge [ source 2 target 1 ] # the only edge\n"
                      "  node [ id 1 ]\n  node [ id 2 ]\n]\n");
  EXPECT_THAT(describe(doc), HasSubstr("edge 0 1->0"));
}

struct ErrorCase {
  const char* name;
  std::string text;
  std::string needle; // the error's position is that of its first occurrence
  const char* message;
};

TEST(GmlRead, RejectsWithPosition) {
  // An unclosed list is reported at the innermost bracket still open: in the nested case the one
  // closing bracket ends the list of y, which leaves "[ x". Integer ids are compared by value, so
  // 01 repeats 1 and the message shows it as '1'.
  const std::vector<ErrorCase> cases = {
      {"edge to an unknown id", "graph [\nnode [ id 1 ]\nedge [ source 1 target 7 ] ]", "7 ]",
       "edge target '7' is not a node of the graph"},
      {"duplicate id", "graph [\n node [ id 1 ]\n node [ id 01 ] ]", "01", "duplicate node id '1'"},
      {"unterminated string", "graph [\n node [ id 1 label \"open ] ]\n", "\"open",
       "string not closed"},
      {"unterminated list", "graph [\n node [ id 1 graphics [ x 1.0 ]\n", "[ id",
       "list not closed"},
      {"unterminated nested list", "graph [ node [ id 1 graphics [ x [ y 1.0 ]", "[ x",
       "list not closed"},
      {"unterminated graph", "graph [\n node [ id 1 ]\n", "[\n", "list not closed"},
      {"key without a value", "graph [\n node [ id 1 label ] ]", "label",
       "key 'label' has no value"},
      {"key at the end", "graph [ node [ id 1 ] ] label", "label", "key 'label' has no value"},
      {"bare word as value", "graph [ node [ id 1 color red ] ]", "red", "is not a number"},
      {"value in key position", "graph [ node [ id 1 ] 5 ]", "5 ]", "expected a key"},
      {"stray bracket", "]\ngraph [ ]", "]", "']' closes no list"},
      {"node without an id", "graph [\n node [ label \"x\" ] ]", "node", "node without an id"},
      {"edge without a target", "graph [ node [ id 1 ] edge [ source 1 ] ]", "[ source",
       "edge without a target"},
      {"second value", "graph [ node [ id 1 w 1 w 2 ] ]", "w 2", "second value of 'w'"},
      {"real id", "graph [ node [ id 1.5 ] ]", "1.5", "id must be an integer or a string"},
      {"directed 2", "graph [ directed 2 ]", "2", "directed must be 0 or 1"},
      {"node as a scalar", "graph [ node 1 ]", "1", "node must be a list"},
      {"no graph", "Creator \"x\"\n", "Creator", "no graph list"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      read(c.text);
      // Reached when a bad text is read without an error; later cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      EXPECT_EQ(test::position(e.line, e.column), test::positionOf(c.text, c.needle));
    }
  }
}

// --- written back ---

TEST(GmlWrite, SameFormatRoundTripsChangeNothing) {
  // The second write must match the first byte for byte, which the original need not: the igraph
  // and yEd layouts are not reproduced.
  for (const char* text : {networkxFile, igraphFile, yedFile}) {
    Document doc = read(text);
    std::string once = write(doc);
    Document back = read(once);
    EXPECT_EQ(describe(back), describe(doc)) << once;
    EXPECT_EQ(write(back), once);
  }
}

TEST(GmlWrite, NetworkxFileIsWrittenAsNetworkxWroteIt) {
  // Exact equality pins down the indentation, the order of keys, the escapes and the spellings
  // +INF and NAN.
  EXPECT_EQ(write(read(networkxFile)), networkxFile);
}

TEST(GmlWrite, ListsAreWrittenBackAsLists) {
  std::string out = write(read(yedFile));
  // The stored single-line text is parsed again and spread out, one key to a line and two spaces
  // deeper for each level.
  EXPECT_THAT(out, HasSubstr("    graphics [\n      x 100.0\n"));
  EXPECT_THAT(out, HasSubstr("      Line [\n        point [\n          x 1.0\n"));
  // A list property a run set to text that is no list is written as a string.
  Document doc = read(yedFile);
  // The bracket opens a list that does not close, so the text cannot be written bare without
  // spoiling the file.
  doc.graph->getProperty("graphics")->setNodeStringValue(kor::node(1), "not [ a list");
  EXPECT_THAT(write(doc), HasSubstr("graphics \"not [ a list\""));
}

// The ids here are texts, which are replaced by the node's number and kept under label. Property
// names are adapted too: "team name" has a space and becomes team_name, and "id" would clash with
// the node's own key and becomes id_.
TEST(GmlWrite, TextIdsAreNumberedAndKeptAsLabels) {
  Document doc;
  kor::Graph& g = *doc.graph;
  auto* team = g.getLocalProperty<kor::StringProperty>("team name");
  auto* ok = g.getLocalProperty<kor::BooleanProperty>("ok");
  auto* id = g.getLocalProperty<kor::IntegerProperty>("id");
  // The literal is split after \xA9 because the letter a is a hex digit and would otherwise be
  // taken into the escape.
  for (const char* name : {"ann",
                           "b\xC3\xA9"
                           "a",
                           "c\"d"}) {
    kor::node n = g.addNode();
    doc.nodeIds.push_back(name);
    team->setNodeValue(n, std::string("t&") + name);
  }
  ok->setNodeValue(kor::node(0), true);
  id->setNodeValue(kor::node(1), 7);
  g.addEdge(kor::node(0), kor::node(2));
  doc.multigraph = false;
  std::string out = write(doc);
  EXPECT_THAT(out, HasSubstr("  node [\n    id 1\n    label \"b&#233;a\"\n"));
  EXPECT_THAT(out, HasSubstr("label \"c&quot;d\""));
  EXPECT_THAT(out, HasSubstr("team_name \"t&amp;ann\""));
  // GML has no boolean, so true is written as 1.
  EXPECT_THAT(out, HasSubstr("ok 1\n"));
  EXPECT_THAT(out, HasSubstr("id_ 7\n"));
  EXPECT_THAT(out, HasSubstr("source 0\n    target 2\n"));
  // With one edge and the flag off there is nothing to mark as a multigraph.
  EXPECT_THAT(out, Not(HasSubstr("multigraph")));
  Document back = read(out);
  EXPECT_EQ(back.graph->getProperty("label")->getNodeStringValue(kor::node(1)), "b\xC3\xA9"
                                                                                "a");
  // The property returns under its adapted name, with its text intact after unescaping.
  EXPECT_EQ(back.graph->getProperty("team_name")->getNodeStringValue(kor::node(2)), "t&c\"d");
}

TEST(GmlWrite, RenumberedIdsWithALabelPropertyKeepTheirTextAsName) {
  Document doc = read(yedFile);
  // One new id for each of the two nodes. As they are texts the writer numbers the nodes, but
  // label already holds "A", so the id's text goes to name.
  doc.nodeIds = {"x", "y"};
  std::string out = write(doc);
  EXPECT_THAT(out, HasSubstr("  node [\n    id 0\n    name \"x\"\n    label \"A\"\n"));
}

TEST(GmlWrite, RealsAndBytes) {
  Document doc;
  auto* r = doc.graph->getLocalProperty<kor::DoubleProperty>("r");
  auto* s = doc.graph->getLocalProperty<kor::StringProperty>("s");
  // The values cover a whole number, an exponent, a plain fraction and infinity. A real needs its
  // decimal point in the output: a bare 1 would read back as an integer.
  const double values[] = {1.0, 1e300, -0.5, 1.0 / 0.0};
  for (double v : values) {
    kor::node n = doc.graph->addNode();
    doc.nodeIds.push_back(std::to_string(n.id));
    r->setNodeValue(n, v);
  }
  // The explicit length keeps the zero byte and the z after it. The byte FF is not valid UTF-8.
  s->setNodeValue(kor::node(0), std::string("a\nb\x01\xFF\0z", 7));
  std::string out = write(doc);
  EXPECT_THAT(out, HasSubstr("r 1.0\n"));
  EXPECT_THAT(out, HasSubstr("r 1.0e+300\n"));
  EXPECT_THAT(out, HasSubstr("r -0.5\n"));
  EXPECT_THAT(out, HasSubstr("r +INF\n"));
  // Control characters, zero included, are written as references and so survive; FF cannot be, and
  // becomes U+FFFD, which is 65533.
  EXPECT_THAT(out, HasSubstr("s \"a&#10;b&#1;&#65533;&#0;z\""));
  Document back = read(out);
  EXPECT_EQ(back.graph->getProperty("r")->getNodeStringValue(kor::node(1)), "1e+300");
  // Nine bytes instead of seven, because the single FF came back as the three bytes of U+FFFD.
  EXPECT_EQ(back.graph->getProperty("s")->getNodeStringValue(kor::node(0)),
            std::string("a\nb\x01\xEF\xBF\xBD\0z", 9));
}

TEST(GmlWrite, ParallelEdgesMakeAMultigraph) {
  Document doc = read("graph [ node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 ] "
                      "edge [ source 2 target 1 ] ]");
  // The text has no directed key, so the graph is undirected, and 1 to 2 and 2 to 1 join the same
  // pair twice. The writer finds this from the edges.
  EXPECT_THAT(write(doc), HasSubstr("multigraph 1"));
  // Once directed, the two edges run in opposite directions and are no longer parallel, so the
  // flag disappears.
  doc.directed = true;
  EXPECT_THAT(write(doc), Not(HasSubstr("multigraph")));
}

} // namespace
} // namespace korvane
