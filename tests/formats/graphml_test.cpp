/*
 * Turns GraphML text into a Document and back, and checks the values, the warnings and error
 * positions, and the written text. Text goes through a string stream into readGraphML, and the
 * Document is then inspected, described as text for comparison, or passed to writeGraphML and read
 * again. Tables of named cases drive the parameterised suites, and several single tests take their
 * input from the round-trip table by index, so the order of its first entries matters. Positions
 * are mostly found by searching the input for a marker text and not written as numbers. The last
 * tests cover entities declared in a DOCTYPE, with the limits on their expansion.
 */
#include "FormatsTestSupport.h"

#include "host/ValueProperty.h"

#include <gmock/gmock.h>

namespace korvane {
namespace {

using test::Collecting;
using test::describe;
using testing::HasSubstr;

const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n";

// The collector belongs to the caller, so the warnings given before a failure can still be looked
// at after the exception has left this function.
Document read(const std::string& text, Collecting& c) {
  std::istringstream in(text);
  return readGraphML(in, c.options);
}

// For tests that don't look at warnings: the collector and what it gathered are dropped on return.
Document read(const std::string& text) {
  Collecting c;
  return read(text, c);
}

// Returns the complete output as one string, so tests can search it or feed it straight back into
// read.
std::string write(const Document& doc) {
  std::ostringstream out;
  writeGraphML(out, doc);
  return out.str();
}

// --- round trips ---

struct RoundTripCase {
  // Used as the test's suffix; GoogleTest allows letters, digits and underscores there.
  const char* name;
  std::string text;
};

// Other tests pick entries by number: 0, 1, 3 and 5 are used below. Add new cases at the end, as
// one inserted near the front would silently give those tests a different document.
std::vector<RoundTripCase> roundTripCases() {
  // The entries hold values that are easily lost: both ends of the integer ranges, such as
  // -2147483648 and 9223372036854775807, a negative zero, 4.9e-324 as the smallest positive
  // double, and strings made of blanks only. A carriage return is written as a reference, because
  // XML turns a raw one into a line feed.
  return {
      {"networkx_style",
       head + "  <key id=\"d0\" for=\"node\" attr.name=\"weight\" attr.type=\"long\"/>\n"
              "  <key id=\"d1\" for=\"edge\" attr.name=\"weight\" attr.type=\"long\"/>\n"
              "  <key id=\"d2\" for=\"graph\" attr.name=\"name\" attr.type=\"string\"/>\n"
              "  <graph edgedefault=\"undirected\">\n"
              "    <data key=\"d2\">karate</data>\n"
              "    <node id=\"1\"><data key=\"d0\">0</data></node>\n"
              "    <node id=\"2\"/>\n"
              "    <edge source=\"1\" target=\"2\"><data key=\"d1\">7</data></edge>\n"
              "  </graph>\n</graphml>\n"},
      {"all_types_defaults_and_presence",
       head +
           "  <key id=\"b\" for=\"node\" attr.name=\"flag\" attr.type=\"boolean\">"
           "<default>true</default></key>\n"
           "  <key id=\"i\" for=\"node\" attr.name=\"small\" attr.type=\"int\"/>\n"
           "  <key id=\"l\" for=\"node\" attr.name=\"big\" attr.type=\"long\"/>\n"
           "  <key id=\"f\" for=\"edge\" attr.name=\"ratio\" attr.type=\"float\"/>\n"
           "  <key id=\"d\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\">"
           "<default>1.5</default></key>\n"
           "  <key id=\"s\" attr.name=\"note\" attr.type=\"string\"><default>none</default></key>\n"
           "  <graph id=\"G\" edgedefault=\"directed\">\n"
           "    <data key=\"s\">whole</data>\n"
           "    <node id=\"a\"><data key=\"b\">false</data><data key=\"i\">0</data>"
           "<data key=\"l\">9223372036854775807</data></node>\n"
           "    <node id=\"b\"><data key=\"b\">true</data><data key=\"s\">none</data></node>\n"
           "    <node id=\"c\"><data key=\"i\">-2147483648</data></node>\n"
           "    <edge source=\"a\" target=\"b\"><data key=\"f\">0.1</data>"
           "<data key=\"d\">1.5</data></edge>\n"
           "    <edge source=\"b\" target=\"c\"><data key=\"d\">0</data><data "
           "key=\"s\"></data></edge>\n"
           "    <edge source=\"c\" target=\"c\"/>\n"
           "  </graph>\n</graphml>\n"},
      {"edge_ids_marks_parallel_edges",
       head + "  <graph edgedefault=\"directed\">\n"
              "    <node id=\"x\"/><node id=\"y\"/>\n"
              "    <edge id=\"e1\" source=\"x\" target=\"y\"/>\n"
              "    <edge id=\"e2\" source=\"x\" target=\"y\" directed=\"false\"/>\n"
              "    <edge source=\"y\" target=\"x\" directed=\"true\"/>\n"
              "  </graph>\n</graphml>\n"},
      {"markup_and_blanks_in_text",
       head + "  <key id=\"t\" for=\"node\" attr.name=\"text\" attr.type=\"string\"/>\n"
              "  <graph edgedefault=\"directed\">\n"
              "    <node id=\"a&amp;b &lt;c&gt; &quot;d&quot; 'e'&#10;f&#9;g&#13;\">"
              "<data key=\"t\">  two  spaces &amp; a\nline&#13;</data></node>\n"
              "    <node id=\"ws\"><data key=\"t\">   </data></node>\n"
              "    <node id=\"cdata\"><data key=\"t\"><![CDATA[<raw> & ]]>tail</data></node>\n"
              "  </graph>\n</graphml>\n"},
      {"special_doubles",
       head + "  <key id=\"v\" for=\"node\" attr.name=\"v\" attr.type=\"double\"/>\n"
              "  <graph edgedefault=\"directed\">\n"
              "    <node id=\"1\"><data key=\"v\">INF</data></node>\n"
              "    <node id=\"2\"><data key=\"v\">-INF</data></node>\n"
              "    <node id=\"3\"><data key=\"v\">NaN</data></node>\n"
              "    <node id=\"4\"><data key=\"v\">-0</data></node>\n"
              "    <node id=\"5\"><data key=\"v\"> 0.1 </data></node>\n"
              "    <node id=\"6\"><data key=\"v\">1e300</data></node>\n"
              "    <node id=\"7\"><data key=\"v\">4.9e-324</data></node>\n"
              "  </graph>\n</graphml>\n"},
      {"one_name_two_types",
       head + "  <key id=\"n\" for=\"node\" attr.name=\"w\" attr.type=\"long\"/>\n"
              "  <key id=\"e\" for=\"edge\" attr.name=\"w\" attr.type=\"double\"/>\n"
              "  <graph edgedefault=\"directed\">\n"
              "    <node id=\"a\"><data key=\"n\">12345678901234567</data></node>\n"
              "    <node id=\"b\"/>\n"
              "    <edge source=\"a\" target=\"b\"><data key=\"e\">2.5</data></edge>\n"
              "  </graph>\n</graphml>\n"},
      {"yed_graphics_groups_and_resources",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<graphml "
       "xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
       "xmlns:y=\"http://www.yworks.com/xml/graphml\">\n"
       "  <key for=\"port\" id=\"d1\" yfiles.type=\"portgraphics\"/>\n"
       "  <key attr.name=\"team\" attr.type=\"string\" for=\"node\" id=\"d4\"/>\n"
       "  <key for=\"node\" id=\"d6\" yfiles.type=\"nodegraphics\"/>\n"
       "  <key for=\"graphml\" id=\"d7\" yfiles.type=\"resources\"/>\n"
       "  <key for=\"edge\" id=\"d10\" yfiles.type=\"edgegraphics\"/>\n"
       "  <graph edgedefault=\"directed\" id=\"G\">\n"
       "    <node id=\"n0\" yfiles.foldertype=\"group\">\n"
       "      <data key=\"d6\"><y:ProxyAutoBoundsNode><y:Realizers active=\"0\"><y:GroupNode>"
       "<y:NodeLabel>Team &amp; co</y:NodeLabel></y:GroupNode></y:Realizers>"
       "</y:ProxyAutoBoundsNode></data>\n"
       "      <graph edgedefault=\"directed\" id=\"n0:\">\n"
       "        <node id=\"n0::n0\"><data key=\"d4\">a</data><data key=\"d6\"><y:ShapeNode>"
       "<y:Fill color=\"#FFCC00\"/><y:NodeLabel>x</y:NodeLabel></y:ShapeNode></data></node>\n"
       "        <node id=\"n0::n1\"><data key=\"d4\">a</data></node>\n"
       "        <edge id=\"n0::e0\" source=\"n0::n0\" target=\"n0::n1\"><data key=\"d10\">"
       "<y:PolyLineEdge><y:EdgeLabel>in</y:EdgeLabel></y:PolyLineEdge></data></edge>\n"
       "      </graph>\n    </node>\n"
       "    <node id=\"n1\"/>\n"
       "    <edge id=\"e0\" source=\"n1\" target=\"n0::n0\" sourceport=\"p\"/>\n"
       "  </graph>\n  <data key=\"d7\"><y:Resources/></data>\n</graphml>\n"},
      {"nested_graphs_of_other_direction",
       head + "  <graph edgedefault=\"directed\">\n"
              "    <node id=\"a\">\n      <graph id=\"a:\" edgedefault=\"undirected\">\n"
              "        <node id=\"a::x\"/>\n        <node id=\"a::y\"/>\n"
              "        <edge source=\"a::x\" target=\"a::y\"/>\n"
              "        <edge source=\"a::x\" target=\"b\"/>\n      </graph>\n    </node>\n"
              "    <node id=\"b\"/>\n    <edge source=\"b\" target=\"a::y\"/>\n"
              "  </graph>\n</graphml>\n"},
      // An edge of the root declared before a node holding a graph with edges of its own: the
      // edges keep their order (their numbers) only if it is written before that node too.
      {"root_edge_before_a_nested_graph",
       head + "  <graph edgedefault=\"directed\">\n"
              "    <node id=\"a\"/>\n    <node id=\"b\"/>\n"
              "    <edge id=\"e0\" source=\"a\" target=\"b\"/>\n"
              "    <node id=\"c\">\n      <graph id=\"c:\" edgedefault=\"directed\">\n"
              "        <node id=\"c::x\"/>\n        <node id=\"c::y\"/>\n"
              "        <edge id=\"e1\" source=\"c::x\" target=\"c::y\"/>\n"
              "      </graph>\n    </node>\n"
              "    <edge id=\"e2\" source=\"b\" target=\"c::x\"/>\n"
              "  </graph>\n</graphml>\n"},
      // More than one graph in a node (the schema allows one; we read them all, in file order)
      {"two_graphs_in_one_node",
       head + "  <graph edgedefault=\"directed\">\n    <node id=\"a\">\n"
              "      <graph id=\"a:\" edgedefault=\"directed\"><node id=\"a::x\"/></graph>\n"
              "      <graph id=\"b:\" edgedefault=\"directed\"><node id=\"b::y\"/>"
              "<edge source=\"b::y\" target=\"a::x\"/></graph>\n    </node>\n"
              "  </graph>\n</graphml>\n"},
  };
}

// Shared by two tests that run over the same table, one comparing documents and the other
// comparing text.
class GraphMLRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Compares descriptions and not texts, since the input may be laid out differently from what the
// writer produces. The written text is printed on failure, which shows whether the reader or the
// writer lost something.
TEST_P(GraphMLRoundTrip, ReadWriteReadKeepsTheGraph) {
  Document first = read(GetParam().text);
  std::string written = write(first);
  Document second = read(written);
  EXPECT_EQ(describe(first), describe(second)) << written;
}

// The first output is the reference here, not the input. A key id, an order or a number format
// that shifted from one pass to the next would let the text drift with each save, even if the
// graph stayed the same.
TEST_P(GraphMLRoundTrip, WritingWhatWeWroteGivesTheSameText) {
  std::string once = write(read(GetParam().text));
  std::string twice = write(read(once));
  EXPECT_EQ(once, twice);
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphMLRoundTrip, testing::ValuesIn(roundTripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- what the reader makes of a file ---

TEST(GraphMLRead, TypesDefaultsAndPresence) {
  // Entry 1 has nodes a, b and c as numbers 0, 1 and 2, and three edges numbered in file order;
  // the indices below follow from that.
  Document doc = read(roundTripCases()[1].text);
  // A reference into the document, so the document has to outlive it.
  kor::Graph& g = *doc.graph;
  // The counts are asserted first because the checks below address nodes and edges by number.
  ASSERT_EQ(g.numberOfNodes(), 3u);
  ASSERT_EQ(g.numberOfEdges(), 3u);
  EXPECT_EQ(doc.nodeIds, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(g.getName(), "G");
  EXPECT_TRUE(doc.directed);

  // The cast gives null if the attr.type was mapped to another kind of property, so this checks
  // the type as well as the name.
  auto* flag = dynamic_cast<kor::BooleanProperty*>(g.getProperty("flag"));
  ASSERT_NE(flag, nullptr);
  // The file says false for node a while the key's default is true, so a stated value must win
  // over the default.
  EXPECT_FALSE(flag->getNodeValue(kor::node(0)));
  EXPECT_TRUE(flag->getNodeValue(kor::node(2))) << "the default applies to a node without data";
  auto* big = dynamic_cast<kor::IntegerProperty*>(g.getProperty("big"));
  ASSERT_NE(big, nullptr);
  // The largest 64-bit value shows that the number never passes through a double, which would
  // round it up to 9223372036854775808.
  EXPECT_EQ(big->getNodeValue(kor::node(0)), INT64_MAX);
  auto* weight = dynamic_cast<kor::DoubleProperty*>(g.getProperty("weight"));
  ASSERT_NE(weight, nullptr);
  // Edge 1 states 0 although the default is 1.5, and edge 2 states nothing. A reader that took
  // zero for "no value" would give 1.5 for both.
  EXPECT_EQ(weight->getEdgeValue(kor::edge(1)), 0.0);
  EXPECT_EQ(weight->getEdgeValue(kor::edge(2)), 1.5);

  const PropertyMeta* small = doc.meta("small");
  ASSERT_NE(small, nullptr);
  // The property holds integers whatever the file's width was; the word "int" is kept beside it so
  // that the writer can put it back.
  EXPECT_EQ(small->fileType, "int");
  EXPECT_EQ(small->nodeHasValue, (std::vector<bool>{true, false, true}))
      << "a value equal to the type's default is still a value from the file";
  const PropertyMeta* note = doc.meta("note");
  ASSERT_NE(note, nullptr);
  // The key has no "for" attribute, which counts as declared for nodes and edges alike.
  EXPECT_TRUE(note->forNodes && note->forEdges && note->hasDefault);
  EXPECT_EQ(note->edgeHasValue, (std::vector<bool>{false, true, false}));
  // An empty data element is a value, the empty string, and so does not fall back to the default
  // "none".
  EXPECT_EQ(g.getProperty("note")->getEdgeStringValue(kor::edge(1)), "");

  std::string name;
  // Data placed directly in the graph element goes to the attributes of the graph, under the key's
  // attr.name and not its id.
  EXPECT_TRUE(g.getAttributes().get("note", name));
  EXPECT_EQ(name, "whole");
}

// Uses entry 3, whose three nodes hold mixed text, blanks only, and CDATA followed by plain text.
TEST(GraphMLRead, StringDataKeepsItsBlanksMarkupAndCdata) {
  Document doc = read(roundTripCases()[3].text);
  kor::PropertyInterface* text = doc.graph->getProperty("text");
  // References in the attribute are decoded, line breaks and tabs among them. Had they been raw
  // characters, XML would have turned them into spaces.
  EXPECT_EQ(doc.nodeIds[0], "a&b <c> \"d\" 'e'\nf\tg\r");
  EXPECT_EQ(text->getNodeStringValue(kor::node(0)), "  two  spaces & a\nline\r");
  // A value of blanks only is data. A parser set to drop such text would leave it empty.
  EXPECT_EQ(text->getNodeStringValue(kor::node(1)), "   ");
  // The CDATA section and the text after it are two nodes in the parsed tree but one value, so
  // they have to be joined.
  EXPECT_EQ(text->getNodeStringValue(kor::node(2)), "<raw> & tail");
}

// Data holding elements is kept as the XML it was, the text around and between its elements
// included, whatever the attributes of the data element hold; and written back so.
TEST(GraphMLRead, DataHoldingElementsKeepsTheTextAroundThem) {
  // The first member goes into the file and the second is what must be stored. They are equal in
  // these cases: references and CDATA marks stay undecoded as soon as the data holds an element.
  const std::pair<const char*, const char*> cases[] = {
      {"lead &amp; <y:b>t</y:b> tail", "lead &amp; <y:b>t</y:b> tail"},
      {"<![CDATA[c<d]]><y:e/>z", "<![CDATA[c<d]]><y:e/>z"},
      {"<y:L>a</y:L><y:L>b</y:L>", "<y:L>a</y:L><y:L>b</y:L>"},
      // a carriage return stays a reference: raw, reading the file back would make it a line feed
      {"<y:L t=\"1&#13;\">a&#13;b</y:L>", "<y:L t=\"1&#13;\">a&#13;b</y:L>"},
  };
  for (const auto& [inner, kept] : cases) {
    // The key has no attr.name, so the property is named after the decoded id "g>". That id must
    // be escaped again when it is written, which the search at the end of the loop relies on.
    const std::string text = "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
                             "xmlns:y=\"http://www.yworks.com/xml/graphml\">\n"
                             "  <key id=\"g&gt;\" for=\"node\" yfiles.type=\"nodegraphics\"/>\n"
                             "  <graph edgedefault=\"directed\">\n"
                             "    <node id=\"a\"><data key=\"g&gt;\">" +
                             std::string(inner) + "</data></node>\n  </graph>\n</graphml>\n";
    Collecting c;
    Document doc = read(text, c);
    EXPECT_EQ(doc.graph->getProperty("g>")->getNodeStringValue(kor::node(0)), kept) << inner;
    // Looks for the stored XML verbatim between the data tags. If the writer escaped it like
    // ordinary text, "<y:b>" would come out as "&lt;y:b&gt;" and the search would fail.
    EXPECT_NE(write(doc).find("<data key=\"g&gt;\">" + std::string(kept) + "</data>"),
              std::string::npos)
        << inner;
  }
}

// In entry 5 the name "w" is a long on nodes and a double on edges. One property serves both, so
// it has to take a type that loses nothing.
TEST(GraphMLRead, NameTypedApartForNodesAndEdgesIsKeptAsText) {
  Collecting c;
  Document doc = read(roundTripCases()[5].text, c);
  kor::PropertyInterface* w = doc.graph->getProperty("w");
  EXPECT_EQ(w->getTypename(), "string");
  // The number is odd and above 2^53, so a double can't hold it: turning the property into doubles
  // would give 12345678901234568.
  EXPECT_EQ(w->getNodeStringValue(kor::node(0)), "12345678901234567") << "no rounding";
  EXPECT_EQ(w->getEdgeStringValue(kor::edge(0)), "2.5");
  // One warning for the name, not one per key or per value.
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_THAT(c.warnings[0].what, HasSubstr("kept as text"));
  std::string out = write(doc);
  // The text form is internal only. On writing, nodes and edges get their own keys back, with the
  // ids and types that the file declared.
  EXPECT_THAT(out, HasSubstr("<key id=\"n\" for=\"node\" attr.name=\"w\" attr.type=\"long\"/>"));
  EXPECT_THAT(out, HasSubstr("<key id=\"e\" for=\"edge\" attr.name=\"w\" attr.type=\"double\"/>"));
}

// --- what the writer writes ---

TEST(GraphMLWrite, KeepsFileTypesKeyIdsAndPresence) {
  // Entry 1 again, this time for what comes out; the reading test above checks what went in.
  std::string out = write(read(roundTripCases()[1].text));
  EXPECT_THAT(out, HasSubstr("<key id=\"i\" for=\"node\" attr.name=\"small\" attr.type=\"int\"/>"));
  EXPECT_THAT(out,
              HasSubstr("<key id=\"f\" for=\"edge\" attr.name=\"ratio\" attr.type=\"float\"/>"));
  // The file's key had no "for" attribute, and the writer spells the same meaning out as "all".
  EXPECT_THAT(out, HasSubstr("<key id=\"s\" for=\"all\" attr.name=\"note\" attr.type=\"string\">"));
  EXPECT_THAT(out, HasSubstr("<data key=\"i\">0</data>")) << "a zero from the file is written back";
  EXPECT_THAT(out, HasSubstr("<data key=\"d\">0</data>"));
  EXPECT_THAT(out, HasSubstr("<graph id=\"G\" edgedefault=\"directed\">"));
  // "integer" is the property's own type name and not a GraphML type, so it must not get into the
  // output.
  EXPECT_THAT(out, testing::Not(HasSubstr("integer")));
  // Node c had no flag in the file: nothing is written for it, though it reads the default.
  EXPECT_THAT(out,
              HasSubstr("<node id=\"c\">\n      <data key=\"i\">-2147483648</data>\n    </node>"));
}

// Builds the document by hand, with no file behind it, so the writer has no key ids or types to
// reuse.
TEST(GraphMLWrite, EscapesMarkupAndWhitespaceThatXmlWouldNormalise) {
  Document doc;
  doc.graph->addNode();
  // nodeIds runs parallel to the node numbers: entry 0 is the id of node 0, so there must be one
  // entry for the one node added.
  doc.nodeIds = {"a&b<c>\"d\"\n\t\r"};
  auto* text = doc.graph->getLocalProperty<kor::StringProperty>("t");
  text->setNodeValue(kor::node(0), "x<y>&\"z\"\r\n");
  std::string out = write(doc);
  // In an attribute the line feed, tab and carriage return all become references, since a parser
  // replaces the raw characters with spaces.
  EXPECT_THAT(out, HasSubstr("id=\"a&amp;b&lt;c&gt;&quot;d&quot;&#10;&#9;&#13;\""));
  // In element text only the carriage return needs a reference; a raw line feed there survives
  // reading, so it is written as it is.
  EXPECT_THAT(out, HasSubstr(">x&lt;y&gt;&amp;&quot;z&quot;&#13;\n</data>"));
  Document back = read(out);
  EXPECT_EQ(back.nodeIds, doc.nodeIds);
  EXPECT_EQ(back.graph->getProperty("t")->getNodeStringValue(kor::node(0)), "x<y>&\"z\"\r\n");
}

// The declared type int must give way when the value outgrows it after reading, or the file would
// state a type that its own data breaks.
TEST(GraphMLWrite, WidensAnIntThatNoLongerFits) {
  Document doc = read(head + "<key id=\"k\" for=\"node\" attr.name=\"n\" attr.type=\"int\"/>"
                             "<graph edgedefault=\"directed\"><node id=\"a\"><data key=\"k\">1"
                             "</data></node></graph></graphml>");
  // 1 shifted by 40 is 1099511627776, past the int limit of 2147483647. The operand is made 64
  // bits wide first, because shifting a 32-bit int by 40 is undefined.
  dynamic_cast<kor::IntegerProperty*>(doc.graph->getProperty("n"))
      ->setNodeValue(kor::node(0), std::int64_t(1) << 40);
  std::string out = write(doc);
  EXPECT_THAT(out, HasSubstr("attr.type=\"long\""));
  EXPECT_EQ(read(out).graph->getProperty("n")->getNodeStringValue(kor::node(0)), "1099511627776");
}

TEST(GraphMLWrite, AKindOfElementTheFileDidNotDeclareGetsAKeyOfItsOwn) {
  // The key is declared for edges only, and node a has no data for it.
  Document doc = read(head + "<key id=\"w\" for=\"edge\" attr.name=\"w\" attr.type=\"long\"/>"
                             "<graph edgedefault=\"directed\"><node id=\"a\"/>"
                             "<edge source=\"a\" target=\"a\"><data key=\"w\">3</data></edge>"
                             "</graph></graphml>");
  // Gives the node a value after the read. The file's key can't carry it, since data of an edge
  // key on a node is refused on reading.
  doc.graph->getProperty("w")->setNodeStringValue(kor::node(0), "5");
  std::string out = write(doc);
  // The new key gets an id of the writer's making, "d0", and takes name and type from the
  // property.
  EXPECT_THAT(out, HasSubstr("<key id=\"d0\" for=\"node\" attr.name=\"w\" attr.type=\"long\"/>"));
  // The edge key stays as it was and is not widened to "all", so the edge data of the file keeps
  // its id.
  EXPECT_THAT(out, HasSubstr("<key id=\"w\" for=\"edge\" attr.name=\"w\" attr.type=\"long\"/>"));
  EXPECT_THAT(out, HasSubstr("<data key=\"d0\">5</data>"));
}

TEST(GraphMLWrite, GraphAfterARunHasTheNewEdgesAndTheirLabels) {
  Document doc = read(roundTripCases()[0].text);
  // Adds the edges 0 to 1 and 1 to 0, given as node numbers, after the one edge of the file. The
  // checks below expect the old edge as number 0 and the new ones as 1 and 2.
  test::simulateRun(doc, {{0, 1}, {1, 0}}, "weight");
  std::string out = write(doc);
  EXPECT_THAT(out, HasSubstr("for=\"edge\" attr.name=\"addEdgeProperty\" attr.type=\"string\""));
  EXPECT_THAT(out, HasSubstr("<data key=\"d1\">7</data>")) << "the old edge keeps its data";
  Document back = read(out);
  ASSERT_EQ(back.graph->numberOfEdges(), 3u);
  kor::PropertyInterface* label = back.graph->getProperty("addEdgeProperty");
  ASSERT_NE(label, nullptr);
  // The old edge reads as an empty label because it has none. The presence flag checked further
  // down tells this from a label that was written as empty.
  EXPECT_EQ(label->getEdgeStringValue(kor::edge(0)), "");
  EXPECT_EQ(label->getEdgeStringValue(kor::edge(1)), "weight");
  EXPECT_EQ(label->getEdgeStringValue(kor::edge(2)), "weight");
  EXPECT_EQ(back.graph->source(kor::edge(2)).id, 1u);
  // The writer must leave out the data element for the old edge; an empty element would read back
  // as present.
  EXPECT_FALSE(back.meta("addEdgeProperty")->edgeHasValue[0]);
  // Neither the file's edge nor the new ones have an id, and the writer must not invent any.
  EXPECT_EQ(back.edgeIds, (std::vector<std::string>{"", "", ""}));
}

// With more edges than nodes the writer escapes each node id once, up front: every edge still
// names its ends exactly, ids that need escaping among ones that do not.
TEST(GraphMLWrite, EdgesNameTheirEndsExactlyWhenIdsAreEscapedOnce) {
  // The ids are given in escaped form, as they stand in the file. The first and third need
  // escaping again on writing, "plain" does not, and the last holds UTF-8 bytes that must pass
  // through unchanged.
  const std::vector<std::string> ids = {"a&amp;b", "plain", "&lt;&quot;&gt;", "caf\xC3\xA9"};
  std::string text = head + "  <graph edgedefault=\"directed\">\n";
  for (const std::string& id : ids)
    text += "    <node id=\"" + id + "\"/>\n";
  // Every id is paired with every id, itself included: 4 times 4 gives 16 edges on 4 nodes, so
  // there are more edges than nodes and each id is used both as source and as target.
  for (const std::string& source : ids)
    for (const std::string& target : ids)
      text += "    <edge source=\"" + source + "\" target=\"" + target + "\"/>\n";
  text += "  </graph>\n</graphml>\n";
  Document doc = read(text);
  ASSERT_EQ(doc.graph->numberOfEdges(), 16u);
  const std::string out = write(doc);
  // An id escaped twice would show up here as "a&amp;amp;b".
  EXPECT_THAT(out, HasSubstr("<edge source=\"a&amp;b\" target=\"&lt;&quot;&gt;\""));
  EXPECT_THAT(out, HasSubstr("<edge source=\"caf\xC3\xA9\" target=\"plain\""));
  EXPECT_EQ(describe(read(out)), describe(doc));
}

// --- rejected input ---

struct Rejected {
  const char* name;
  std::string text;
  // A part of the message; the full text may hold more around it.
  const char* message;
  std::string at; // text whose first character is where the error is; "" for an explicit position
  // Line and column as "line:column", used only when the marker above is empty. The default lets
  // the other entries leave it out.
  std::string position = "";
};

// One fault per document, so the message and the position can only come from that fault.
std::vector<Rejected> rejectedCases() {
  const std::string g = "  <graph edgedefault=\"directed\">\n";
  const std::string end = "  </graph>\n</graphml>\n";
  // A marker must first occur at the faulty place, so the repeated node is written with an extra
  // blank, "<node id=\"a\" />". The position 4:20 is the name in "</edge>": four blanks and the 13
  // characters of the node tag end at column 17, and "</" takes 18 and 19. The reference 1114112
  // is one past U+10FFFF, the last character.
  return {
      {"undeclared_data_key",
       head + g + "    <node id=\"a\"><data key=\"nope\">1</data></node>\n" + end,
       "data key 'nope' is not declared", "<data"},
      {"duplicate_node_id", head + g + "    <node id=\"a\"/>\n    <node id=\"a\" />\n" + end,
       "duplicate node id 'a'", "<node id=\"a\" />"},
      {"edge_to_missing_node",
       head + g + "    <node id=\"a\"/>\n    <edge source=\"a\" target=\"b\"/>\n" + end,
       "edge target 'b' is not a node of the graph", "<edge"},
      {"hyperedge",
       head + g + "    <node id=\"a\"/>\n    <hyperedge><endpoint node=\"a\"/></hyperedge>\n" + end,
       "hyperedges are not supported", "<hyperedge"},
      {"boolean_junk",
       head + "  <key id=\"k\" for=\"node\" attr.name=\"x\" attr.type=\"boolean\"/>\n" + g +
           "    <node id=\"a\"><data key=\"k\">maybe</data></node>\n" + end,
       "value 'maybe' of key 'k' is not a valid boolean", "<data"},
      {"long_junk",
       head + "  <key id=\"k\" for=\"node\" attr.name=\"x\" attr.type=\"long\"/>\n" + g +
           "    <node id=\"a\"><data key=\"k\">12abc</data></node>\n" + end,
       "value '12abc' of key 'k' is not a valid long", "<data"},
      {"double_out_of_range",
       head + "  <key id=\"k\" for=\"edge\" attr.name=\"x\" attr.type=\"double\"/>\n" + g +
           "    <node id=\"a\"/>\n    <edge source=\"a\" target=\"a\"><data "
           "key=\"k\">1e999</data></edge>\n" +
           end,
       "is not a valid double", "<data"},
      {"bad_default",
       head +
           "  <key id=\"k\" for=\"node\" attr.name=\"x\" attr.type=\"int\">\n    "
           "<default>x</default>\n  </key>\n" +
           g + end,
       "default 'x' of key 'k' is not a valid int", "<default"},
      {"data_of_an_edge_key_on_a_node",
       head + "  <key id=\"k\" for=\"edge\" attr.name=\"x\" attr.type=\"int\"/>\n" + g +
           "    <node id=\"a\"><data key=\"k\">1</data></node>\n" + end,
       "key 'k' is not declared for nodes", "<data"},
      {"second_value_for_a_key",
       head + "  <key id=\"k\" for=\"node\" attr.name=\"x\" attr.type=\"int\"/>\n" + g +
           "    <node id=\"a\"><data key=\"k\">1</data><data key=\"k\">2</data></node>\n" + end,
       "second value of key 'k'", "<data key=\"k\">2"},
      {"name_declared_twice_for_nodes",
       head +
           "  <key id=\"k\" for=\"node\" attr.name=\"x\" attr.type=\"int\"/>\n"
           "  <key id=\"j\" attr.name=\"x\" attr.type=\"int\"/>\n" +
           g + end,
       "key 'j' declares 'x' for nodes again (key 'k')", "<key id=\"j\""},
      {"bad_edge_direction",
       head + g +
           "    <node id=\"a\"/>\n    <edge source=\"a\" target=\"a\" directed=\"sometimes\"/>\n" +
           end,
       "directed must be 'true' or 'false'", "<edge"},
      {"not_graphml", "<?xml version=\"1.0\"?>\n<gexf/>\n", "not a GraphML file", "<gexf"},
      {"tags_mismatch", head + g + "    <node id=\"a\"></edge>\n" + end,
       "malformed XML: start-end tags mismatch", "", "4:20"},
      {"unclosed_document", head + g + "    <node id=\"a\">\n", "malformed XML", "", "4:18"},
      // Character references XML forbids: &#0; would cut the text short (two ids "&#0;Alice"
      // and "&#0;Bob" both ""), a surrogate or a code past U+10FFFF would become bytes that are
      // not UTF-8.
      {"reference_to_nul_in_an_id",
       head + g + "    <node id=\"&#0;Alice\"/>\n    <node id=\"&#0;Bob\"/>\n" + end,
       "character reference \"&#0;\" names U+0000, which XML does not allow", "&#0;Alice"},
      {"reference_to_nul_in_data",
       head + "  <key id=\"k\" for=\"node\" attr.name=\"x\" attr.type=\"string\"/>\n" + g +
           "    <node id=\"a\"><data key=\"k\">Carol&#x0;Dave</data></node>\n" + end,
       "\"&#x0;\" names U+0000", "&#x0;Dave"},
      {"reference_to_a_surrogate", head + g + "    <node id=\"a&#xD800;\"/>\n" + end,
       "\"&#xD800;\" names U+D800", "&#xD800;"},
      {"reference_past_the_last_character", head + g + "    <node id=\"&#1114112;\"/>\n" + end,
       "names no character", "&#1114112;"},
      {"huge_reference", head + g + "    <node id=\"&#99999999999999999999;\"/>\n" + end,
       "names no character", "&#9999"},
      {"reference_to_a_noncharacter", head + g + "    <node id=\"&#xFFFE;\"/>\n" + end,
       "names U+FFFE", "&#xFFFE;"},
  };
}

class GraphMLRejects : public testing::TestWithParam<Rejected> {};

// FAIL leaves the test if the input is accepted. An exception of another type is not caught here
// and fails the test through GoogleTest.
TEST_P(GraphMLRejects, WithMessageAndPosition) {
  const Rejected& c = GetParam();
  try {
    read(c.text);
    FAIL() << "accepted";
  } catch (const FormatError& e) {
    EXPECT_THAT(e.what(), HasSubstr(c.message));
    // Errors also name their input; for these stream reads it is "in".
    EXPECT_EQ(e.file, "in");
    // The marker takes precedence, and the fixed position is used only where no marker is given.
    std::string expected = c.at.empty() ? c.position : test::positionOf(c.text, c.at);
    EXPECT_EQ(test::position(e.line, e.column), expected) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphMLRejects, testing::ValuesIn(rejectedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- accepted oddities ---

struct Oddity {
  // Used as the test's suffix.
  const char* name;
  std::string text;
  // A part of the warning's text. Further warnings with other texts are allowed.
  const char* warning;
  // Marker whose first occurrence in the text is where the warning must point.
  std::string at;
  // Looks at the document after the warning has been checked, to show that the oddity was read
  // with the meaning the warning announces.
  std::function<void(const Document&)> check;
};

// Input that is accepted, unlike the rejected cases, but must not be accepted silently. An entry
// needs the warning, its place and a check of what was read.
std::vector<Oddity> oddityCases() {
  const std::string g = "  <graph edgedefault=\"directed\">\n";
  const std::string end = "  </graph>\n</graphml>\n";
  return {
      {"missing_attr_type",
       head + "  <key id=\"k\" for=\"node\" attr.name=\"x\"/>\n" + g +
           "    <node id=\"a\"><data key=\"k\"> 5 </data></node>\n" + end,
       "key 'k' has no attr.type: read as string", "<key",
       [](const Document& d) {
         EXPECT_EQ(d.graph->getProperty("x")->getTypename(), "string");
         // Without a type the value is a string, so the blanks around the 5 stay. Typed as a
         // number it would have been trimmed.
         EXPECT_EQ(d.graph->getProperty("x")->getNodeStringValue(kor::node(0)), " 5 ");
       }},
      {"integer_type",
       head + "  <key id=\"k\" for=\"node\" attr.name=\"x\" attr.type=\"integer\"/>\n" + g +
           "    <node id=\"a\"><data key=\"k\">5</data></node>\n" + end,
       "attr.type 'integer' of key 'k' read as int", "<key",
       [](const Document& d) {
         EXPECT_EQ(d.graph->getProperty("x")->getTypename(), "integer");
         // The misspelt type is corrected on reading, so a later write gives "int" and the warning
         // does not come back.
         EXPECT_EQ(d.meta("x")->fileType, "int");
       }},
      {"missing_attr_name",
       head + "  <key id=\"k\" for=\"node\" attr.type=\"double\"/>\n" + g +
           "    <node id=\"a\"><data key=\"k\">0.5</data></node>\n" + end,
       "key 'k' has no attr.name: named after its id", "<key",
       [](const Document& d) {
         EXPECT_EQ(d.graph->getProperty("k")->getNodeStringValue(kor::node(0)), "0.5");
       }},
      {"nodes_after_edges",
       head + g +
           "    <node id=\"a\"/>\n    <edge source=\"a\" target=\"b\"/>\n"
           "    <node id=\"b\"/>\n" +
           end,
       "nodes after edges", "<node id=\"b\"",
       [](const Document& d) {
         EXPECT_EQ(d.nodeIds, (std::vector<std::string>{"a", "b"}));
         // The edge names b before b is declared, so edge ends can be resolved only once the nodes
         // are known. Node b still gets number 1, its place among the nodes.
         EXPECT_EQ(d.graph->target(kor::edge(0)).id, 1u);
       }},
      {"no_namespace", "<?xml version=\"1.0\"?>\n<graphml>\n" + g + "    <node id=\"a\"/>\n" + end,
       "no GraphML namespace", "<graphml",
       [](const Document& d) { EXPECT_EQ(d.graph->numberOfNodes(), 1u); }},
      {"several_graphs",
       head + g +
           "    <node id=\"a\"/>\n  </graph>\n  <graph edgedefault=\"undirected\">\n"
           "    <node id=\"z\"/>\n" +
           end,
       "several graphs: only the first one is read", "<graph edgedefault=\"undirected\"",
       [](const Document& d) {
         // Node z of the second graph must not get in, and the second graph's edgedefault must not
         // replace the first one's, which the next line checks.
         EXPECT_EQ(d.nodeIds, (std::vector<std::string>{"a"}));
         EXPECT_TRUE(d.directed);
       }},
      {"missing_edgedefault", head + "  <graph>\n    <node id=\"a\"/>\n" + end,
       "no edgedefault: the graph is read as undirected", "<graph>",
       [](const Document& d) { EXPECT_FALSE(d.directed); }},
  };
}

class GraphMLAccepts : public testing::TestWithParam<Oddity> {};

TEST_P(GraphMLAccepts, WithAWarningAtItsPosition) {
  const Oddity& c = GetParam();
  Collecting collecting;
  Document doc = read(c.text, collecting);
  // Asserted because the failure message at the end reads the first warning.
  ASSERT_GE(collecting.warnings.size(), 1u);
  bool found = false;
  // Goes through the whole list and checks the position of each warning that matches, so a second
  // one at a wrong place fails too.
  for (const test::Warning& w : collecting.warnings) {
    if (w.what.find(c.warning) == std::string::npos)
      continue;
    found = true;
    EXPECT_EQ(test::position(w.line, w.column), test::positionOf(c.text, c.at)) << w.what;
  }
  EXPECT_TRUE(found) << collecting.warnings[0].what;
  c.check(doc);
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphMLAccepts, testing::ValuesIn(oddityCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Node ids are filed all at once after the nodes are read, on several threads for many nodes;
// what the reader reports is what filing each id in turn would give: the duplicate before a later
// failure, the warnings before the duplicate and none after it.
TEST(GraphMLRead, ADuplicateIdFailsWhereItStandsWhateverComesAfter) {
  // Five nodes take the short way; 70000 are meant to be enough for the work to be shared out,
  // with one and with four threads.
  for (unsigned int nodes : {5u, 70000u}) {
    for (unsigned int threads : {1u, 4u}) {
      // For five nodes the duplicate is number 2, so the ids run n0, n1, n1, n3, n4. Two nodes
      // follow it, leaving room for later faults that must not be reported.
      const unsigned int dup = nodes - 3;
      std::string text = head + "  <key id=\"k\" for=\"node\" attr.name=\"x\" attr.type=\"int\"/>\n"
                                "  <graph edgedefault=\"directed\">\n";
      for (unsigned int i = 0; i < nodes; ++i) {
        const std::string id = i == dup ? "n1" : "n" + std::to_string(i);
        // A value past 32 bits warns once, before the duplicate; a junk value after it fails.
        const std::string value = i == 0 ? "9999999999" : i == nodes - 1 ? "junk" : "1";
        text += "    <node id=\"" + id + "\"><data key=\"k\">" + value + "</data></node>\n";
        // An edge and then another node follow the node after the duplicate. Read on their own
        // they would give the "nodes after edges" warning, which must not appear since it would
        // stand after the error.
        if (i == dup + 1)
          text += "    <edge source=\"n0\" target=\"n1\"/>\n    <node id=\"late\"/>\n";
      }
      text += "  </graph>\n</graphml>\n";
      Collecting c;
      c.options.threads = threads;
      try {
        read(text, c);
        FAIL() << "accepted";
      } catch (const FormatError& e) {
        EXPECT_THAT(e.what(), HasSubstr("duplicate node id 'n1'"));
        // The same node text also stands at the real n1, so the start of the following node is
        // added to tell them apart. With five nodes the duplicate is followed by n3, the first n1
        // by the duplicate.
        const std::string at = "<node id=\"n1\"><data key=\"k\">1</data></node>\n    <node id=\"n" +
                               std::to_string(dup + 1) + "\"";
        EXPECT_EQ(test::position(e.line, e.column), test::positionOf(text, at)) << nodes;
      }
      // Only the oversized value on node 0 may warn. A second warning would mean that something
      // after the duplicate had been reported.
      ASSERT_EQ(c.warnings.size(), 1u) << nodes << " nodes, " << threads << " threads";
      EXPECT_THAT(c.warnings[0].what, HasSubstr("does not fit"));
    }
  }
}

TEST(GraphMLRead, AllowedCharacterReferencesAndPlainTextThatLooksLikeOne) {
  // References to characters XML allows are read as those characters, as are references to the
  // C0 controls that GraphML writers write so; "&#0;" in a comment, a CDATA section or a
  // processing instruction is no reference at all.
  const Document d =
      read(head + "  <key id=\"k\" for=\"node\" attr.name=\"x\" attr.type=\"string\"/>\n"
                  "  <!-- &#0; -->\n  <?note &#0; ?>\n"
                  "  <graph edgedefault=\"directed\">\n"
                  "    <node id=\"a&#9;b&#27;\"><data key=\"k\">&#x1F600;&#xE000;&#65;"
                  "<![CDATA[&#0;]]></data></node>\n"
                  "  </graph>\n</graphml>\n");
  // Asserted before the first id is used.
  ASSERT_EQ(d.nodeIds.size(), 1u);
  EXPECT_EQ(d.nodeIds[0], "a\tb\x1b");
  // U+1F600 takes the four bytes F0 9F 98 80 in UTF-8 and U+E000 the three bytes EE 80 80. The
  // literal is split before "A" because A is a hexadecimal digit and would otherwise be taken into
  // the escape \x80.
  EXPECT_EQ(d.graph->getProperty("x")->getNodeStringValue(kor::node(0)),
            "\xF0\x9F\x98\x80\xEE\x80\x80"
            "A&#0;");
}

TEST(GraphMLRead, BooleansAndNumbersAreTrimmedAndReadInAnyCase) {
  std::string text = head + "<key id=\"b\" for=\"node\" attr.name=\"b\" attr.type=\"boolean\"/>"
                            "<key id=\"n\" for=\"node\" attr.name=\"n\" attr.type=\"long\"/>"
                            "<graph edgedefault=\"directed\">";
  const char* truths[] = {" True ", "YES", "1", "\ttrue\n"};
  const char* lies[] = {"False", " no", "0 ", "FALSE"};
  // Counts on through both loops, so ids 0 to 3 are the true values and 4 to 7 the false ones.
  // Node numbers follow the same order.
  int id = 0;
  for (const char* t : truths)
    text += "<node id=\"" + std::to_string(id++) + "\"><data key=\"b\">" + t + "</data></node>";
  for (const char* f : lies)
    text += "<node id=\"" + std::to_string(id++) + "\"><data key=\"b\">" + f + "</data></node>";
  text += "<node id=\"n\"><data key=\"n\"> -42 </data></node></graph></graphml>";
  Document doc = read(text);
  auto* b = dynamic_cast<kor::BooleanProperty*>(doc.graph->getProperty("b"));
  // The first four nodes must read true and the next four false. The node with the number comes
  // last and is number 8.
  for (unsigned n = 0; n < 8; ++n)
    EXPECT_EQ(b->getNodeValue(kor::node(n)), n < 4) << n;
  EXPECT_EQ(doc.graph->getProperty("n")->getNodeStringValue(kor::node(8)), "-42");
}

TEST(GraphMLRead, DeeplyNestedInputDoesNotExhaustTheStack) {
  // Deep enough that a reader calling itself once per level would be likely to run out of stack,
  // on parsing, walking or freeing the tree.
  const int depth = 200000;
  std::string text = head + "<graph edgedefault=\"directed\"><node id=\"a\">";
  for (int i = 0; i < depth; ++i)
    text += "<x>";
  for (int i = 0; i < depth; ++i)
    text += "</x>";
  text += "</node></graph></graphml>";
  Document doc = read(text);
  // The unknown elements are passed over and the node around them is kept.
  EXPECT_EQ(doc.graph->numberOfNodes(), 1u);
}

// --- entities of the DOCTYPE ---

std::string withDoctype(const std::string& declarations, const std::string& value) {
  // A DOCTYPE has to stand between the XML declaration and the root, so a new declaration is
  // written and the head is used from its second line on. The declarations are placed directly
  // before the closing "]>", and the value becomes the string data of node a.
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE graphml [\n" + declarations + "]>\n" +
         head.substr(head.find('\n') + 1) +
         "<key id=\"t\" for=\"node\" attr.name=\"t\" attr.type=\"string\"/>\n"
         "<graph edgedefault=\"directed\"><node id=\"a\"><data key=\"t\">" +
         value + "</data></node></graph></graphml>";
}

TEST(GraphMLEntities, InternalOnesAreExpandedWhereverTheyStand) {
  struct Case {
    std::string declarations, value, expected;
  };
  // An entity may use one declared earlier: "&full;!" becomes "Acme Ltd & co!". Names in a comment
  // or in CDATA are not expanded, and other declarations are stepped over.
  const std::vector<Case> cases = {
      {"<!ENTITY co \"Acme &amp; Sons\">", "&co;", "Acme & Sons"},
      {"<!ENTITY co 'Acme'>\n<!ENTITY full \"&co; Ltd &#38; co\">", "&full;!", "Acme Ltd & co!"},
      {"<!-- a comment &co; -->\n<!ENTITY co \"x\">\n<!ELEMENT graphml ANY>", "&co;&co;", "xx"},
      {"<!ENTITY co \"x\">", "<![CDATA[&co;]]>", "&co;"},
      {"<!ENTITY co \"x\">\n<!ENTITY co \"second\">", "&co;", "x"}, // the first one holds
  };
  for (const Case& c : cases) {
    Document doc = read(withDoctype(c.declarations, c.value));
    EXPECT_EQ(doc.graph->getProperty("t")->getNodeStringValue(kor::node(0)), c.expected)
        << c.declarations;
  }
  // Entities also work in attributes. "&p;1" gives "node:1", and the edge names the node once
  // through the entity and once in plain text, so both must lead to the same id.
  Document ids = read("<?xml version=\"1.0\"?>\n<!DOCTYPE graphml [<!ENTITY p \"node:\">]>\n" +
                      head.substr(head.find('\n') + 1) +
                      "<graph edgedefault=\"directed\"><node id=\"&p;1\"/>"
                      "<edge source=\"&p;1\" target=\"node:1\"/></graph></graphml>");
  EXPECT_EQ(ids.nodeIds, (std::vector<std::string>{"node:1"}));
  EXPECT_EQ(ids.graph->numberOfEdges(), 1u);
}

TEST(GraphMLEntities, ExternalParameterUndeclaredAndExplodingOnesAreRefused) {
  // Builds entities that grow tenfold per level. l0 is 3 bytes, so l6 expands to 3000000 and l7 to
  // 30000000, past 16 MiB, which is 16777216. That is why the error is expected at l7 although the
  // document uses l9.
  std::string laughs = "<!ENTITY l0 \"lol\">\n";
  for (int k = 1; k <= 9; ++k) {
    laughs += "<!ENTITY l" + std::to_string(k) + " \"";
    for (int i = 0; i < 10; ++i)
      laughs += "&l" + std::to_string(k - 1) + ";";
    laughs += "\">\n";
  }
  struct Case {
    std::string declarations, value, message, at;
  };
  // The refusals are placed at the declaration where the trouble shows: a loop between a and b is
  // reported at b, where the way back to a is found. Only the undeclared entity is reported at its
  // use in the value.
  const std::vector<Case> cases = {
      {"<!ENTITY x SYSTEM \"file:///etc/passwd\">", "&x;", "entity x is external", "<!ENTITY x"},
      {"<!ENTITY x PUBLIC \"-//x\" \"http://127.0.0.1/x\">", "&x;", "entity x is external",
       "<!ENTITY x"},
      {"<!ENTITY % p \"x\">", "", "declares a parameter entity", "<!ENTITY %"},
      {"%p;", "", "uses a parameter entity", "%p;"},
      {"<!ENTITY a \"&b;\">\n<!ENTITY b \"&a;\">", "&a;", "names itself", "<!ENTITY b"},
      {"<!ENTITY a \"x\">", "&nope;", "entity &nope; is not declared", "&nope;"},
      {laughs, "&l9;", "expand to more than 16 MiB", "<!ENTITY l7"},
  };
  for (const Case& c : cases) {
    const std::string text = withDoctype(c.declarations, c.value);
    try {
      read(text);
      // ADD_FAILURE and not FAIL, so the remaining cases still run when one of them is accepted.
      ADD_FAILURE() << "accepted: " << c.declarations;
    } catch (const FormatError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      EXPECT_EQ(test::position(e.line, e.column), test::positionOf(text, c.at)) << e.what();
    }
  }
}

TEST(GraphMLEntities, PositionsAfterAnExpansionAreThoseOfTheFile) {
  // "&long;" takes 6 characters in the file and 500 once expanded, so places after it lie 494
  // bytes further on in the expanded text. The undeclared key comes after that, and its error must
  // be given in the file's own lines and columns.
  const std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE graphml [<!ENTITY long \"" + std::string(500, 'x') +
      "\">]>\n" + head.substr(head.find('\n') + 1) +
      "<graph edgedefault=\"directed\">\n<node id=\"&long;\"/>\n<node id=\"b\"><data "
      "key=\"none\"/></node></graph></graphml>";
  try {
    read(text);
    FAIL() << "accepted";
  } catch (const FormatError& e) {
    EXPECT_EQ(test::position(e.line, e.column), test::positionOf(text, "<data key=\"none\""));
  }
}

} // namespace
} // namespace korvane
