/*
 * Feeds literal GEXF texts to readGEXF and compares the Document that comes back, then hands
 * documents to writeGEXF and searches the text that comes out. The string-based read and write
 * helpers near the top carry both directions, so a round trip is a chain of write, read and
 * describe. Properties are looked up by title and by node or edge number, which follows the order
 * of the elements in the text and not their ids. Rejected input is checked through FormatError,
 * whose line and column are compared with the place of a marker text in the input.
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

// The caller keeps the collector, so it can look at c.warnings after the call; the options handed
// to the reader belong to it and must outlive the read.
Document read(const std::string& text, Collecting& c) {
  std::istringstream in(text);
  return readGEXF(in, c.options);
}

// The collector dies with this call, so a test that uses this overload says nothing about
// warnings. Use the other one where their absence or position matters.
Document read(const std::string& text) {
  Collecting c;
  return read(text, c);
}

// The version picks the dialect: "1.2" gives the 1.2draft namespaces, while the default gives
// those of 1.3. Tests that loop over both pass the version themselves.
std::string write(const Document& doc, const std::string& version = "1.3") {
  std::ostringstream out;
  WriteOptions options;
  options.gexfVersion = version;
  writeGEXF(out, doc, options);
  return out.str();
}

std::string value(const Document& doc, const char* property, unsigned int node) {
  kor::PropertyInterface* p = doc.graph->getProperty(property);
  return p ? p->getNodeStringValue(kor::node(node)) : "<none>";
}

// The number is the edge's place in the text, not its id: the edge with id "7" in gephiFile is
// number 1.
std::string edgeValue(const Document& doc, const char* property, unsigned int edge) {
  kor::PropertyInterface* p = doc.graph->getProperty(property);
  return p ? p->getEdgeStringValue(kor::edge(edge)) : "<none>";
}

// As Gephi 0.9 exports a laid-out graph: 1.2draft, ids as attribute ids, viz: of every kind.
const char* const gephiFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<gexf xmlns="http://www.gexf.net/1.2draft" xmlns:viz="http://www.gexf.net/1.2draft/viz" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.gexf.net/1.2draft http://www.gexf.net/1.2draft/gexf.xsd" version="1.2">
  <meta lastmodifieddate="2026-12-01">
    <creator>Gephi 0.9</creator>
    <description></description>
  </meta>
  <graph defaultedgetype="undirected" mode="static">
    <attributes class="node" mode="static">
      <attribute id="modularity_class" title="Modularity Class" type="integer"/>
      <attribute id="city" title="city" type="string">
        <default>Paris</default>
      </attribute>
    </attributes>
    <attributes class="edge" mode="static">
      <attribute id="since" title="since" type="long"/>
    </attributes>
    <nodes>
      <node id="0" label="Myriel">
        <attvalues>
          <attvalue for="modularity_class" value="1"/>
        </attvalues>
        <viz:size value="28.685715"/>
        <viz:position x="-87.93029" y="6.8120565" z="0.0"/>
        <viz:color r="235" g="81" b="72"/>
        <viz:shape value="disc"/>
      </node>
      <node id="1" label="Napoleon">
        <attvalues>
          <attvalue for="modularity_class" value="0"/>
          <attvalue for="city" value="Ajaccio &amp; &lt;Corsica&gt;"/>
        </attvalues>
        <viz:size value="4.0"/>
        <viz:position x="-418.08344" y="-31.07056" z="0.0"/>
        <viz:color r="235" g="81" b="72" a="0.5"/>
      </node>
    </nodes>
    <edges>
      <edge id="0" source="1" target="0" weight="1.0">
        <attvalues>
          <attvalue for="since" value="1815"/>
        </attvalues>
        <viz:color r="235" g="81" b="72"/>
        <viz:thickness value="2.0"/>
        <viz:shape value="dashed"/>
      </edge>
      <edge id="7" source="1" target="0" type="directed" label="again" weight="2.5" kind="k"/>
    </edges>
  </graph>
</gexf>
)";

// As networkx writes a MultiDiGraph: attributes referred to by id, its own edge "kind" data
// declared as an attribute, parallel edges with their keys.
const char* const networkxFile = R"(<?xml version='1.0' encoding='utf-8'?>
<gexf xmlns="http://www.gexf.net/1.2draft" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.gexf.net/1.2draft http://www.gexf.net/1.2draft/gexf.xsd" version="1.2">
  <meta lastmodifieddate="2026-12-22">
    <creator>NetworkX 2.8.8</creator>
  </meta>
  <graph defaultedgetype="directed" mode="static" name="G">
    <attributes mode="static" class="edge">
      <attribute id="4" title="kind" type="string" />
      <attribute id="5" title="networkx_key" type="long" />
    </attributes>
    <attributes mode="static" class="node">
      <attribute id="0" title="age" type="long" />
      <attribute id="1" title="score" type="double" />
      <attribute id="2" title="ok" type="boolean" />
    </attributes>
    <nodes>
      <node id="a" label="Ann">
        <attvalues>
          <attvalue for="0" value="3" />
          <attvalue for="1" value="0.5" />
          <attvalue for="2" value="true" />
        </attvalues>
      </node>
      <node id="b" label="b">
        <attvalues>
          <attvalue for="0" value="4" />
          <attvalue for="1" value="inf" />
        </attvalues>
      </node>
    </nodes>
    <edges>
      <edge source="a" target="b" id="0" weight="2.5">
        <attvalues>
          <attvalue for="4" value="k1" />
          <attvalue for="5" value="0" />
        </attvalues>
      </edge>
      <edge source="a" target="b" id="1" weight="1.0">
        <attvalues>
          <attvalue for="5" value="1" />
        </attvalues>
      </edge>
    </edges>
  </graph>
</gexf>
)";

// GEXF 1.3: hex colours, nested nodes and pid, dynamic values, mutual edges, spells.
const char* const hierarchyFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<gexf xmlns="http://gexf.net/1.3" xmlns:viz="http://gexf.net/1.3/viz" version="1.3">
  <graph defaultedgetype="mutual" mode="dynamic" timeformat="double">
    <attributes class="node" mode="dynamic">
      <attribute id="s" title="score" type="float"/>
    </attributes>
    <nodes>
      <node id="g" label="Group">
        <nodes>
          <node id="a" label="A" start="1.0">
            <attvalues>
              <attvalue for="s" value="1.5" start="1.0" end="2.0"/>
              <attvalue for="s" value="2.5" start="2.0"/>
            </attvalues>
            <spells><spell start="1.0" end="3.0"/></spells>
            <viz:color hex="#ff8000"/>
          </node>
          <node id="b"/>
        </nodes>
      </node>
      <node id="c" pid="a"/>
    </nodes>
    <edges>
      <edge id="e" source="a" target="b"/>
      <edge id="f" source="b" target="c" type="directed"/>
    </edges>
  </graph>
</gexf>
)";

TEST(GexfRead, GephiFile) {
  Collecting c;
  Document doc = read(gephiFile, c);
  // Schema location, viz elements and the empty description must all pass without a warning; a new
  // warning for ordinary Gephi output would fail here.
  EXPECT_TRUE(c.warnings.empty());
  EXPECT_FALSE(doc.directed);
  EXPECT_EQ(doc.nodeIds, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(doc.edgeIds, (std::vector<std::string>{"0", "7"}));
  // One entry for each edge, in edge order. Edge 0 names no type and reads as 0 under the
  // undirected default; edge 1 says type="directed" and reads as 1, although the document as a
  // whole stays undirected.
  EXPECT_EQ(doc.edgeDirected, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(value(doc, "label", 1), "Napoleon");
  // Properties are named by the attribute's title. The id "modularity_class" matters for resolving
  // attvalues and is not the property's name.
  EXPECT_EQ(doc.graph->getProperty("Modularity Class")->getTypename(), "integer");
  // Node 0 has no attvalue for city, so the declared default fills in; node 1 overrides it below.
  EXPECT_EQ(value(doc, "city", 0), "Paris") << "the default";
  EXPECT_EQ(value(doc, "city", 1), "Ajaccio & <Corsica>");
  // The three coordinates of viz:position become separate properties, and so do the channels of
  // viz:color.
  EXPECT_EQ(value(doc, "viz:x", 1), "-418.08344");
  EXPECT_EQ(value(doc, "viz:size", 0), "28.685715");
  EXPECT_EQ(value(doc, "viz:r", 0), "235");
  EXPECT_EQ(value(doc, "viz:a", 1), "0.5");
  EXPECT_EQ(value(doc, "viz:shape", 0), "disc");
  // Thickness is held as a number and not as text, so "2.0" in the file comes back as "2". The
  // same happens to z="0.0" when the file is written.
  EXPECT_EQ(edgeValue(doc, "viz:thickness", 0), "2");
  EXPECT_EQ(edgeValue(doc, "viz:shape", 0), "dashed");
  EXPECT_EQ(edgeValue(doc, "weight", 1), "2.5");
  // Here kind is an XML attribute of the edge itself; in networkxFile it is a declared attribute
  // with attvalues. Both end up in a property called "kind".
  EXPECT_EQ(edgeValue(doc, "kind", 1), "k");
  EXPECT_EQ(edgeValue(doc, "label", 1), "again");
  EXPECT_EQ(edgeValue(doc, "since", 0), "1815");
  // Children of meta become values of the graph, next to the attributes of the graph element.
  EXPECT_THAT(describe(doc), HasSubstr("graph 'creator' = string 'Gephi 0.9'"));
}

TEST(GexfRead, NetworkxFile) {
  Document doc = read(networkxFile);
  EXPECT_TRUE(doc.directed);
  // GEXF's long and integer both map to the host's integer property; the Gephi test sees the same
  // type for a declared "integer".
  EXPECT_EQ(doc.graph->getProperty("age")->getTypename(), "integer");
  EXPECT_EQ(doc.graph->getProperty("ok")->getTypename(), "boolean");
  // An infinite score is a legal double and must not be refused as a malformed number.
  EXPECT_EQ(value(doc, "score", 1), "inf");
  EXPECT_EQ(edgeValue(doc, "kind", 0), "k1");
  // Both edges run from a to b, so the key is what tells them apart: edge 0 carries 0 and edge 1
  // carries 1.
  EXPECT_EQ(edgeValue(doc, "networkx_key", 1), "1");
  // Parallel edges stay separate edges; merging them by their ends would leave one.
  EXPECT_EQ(doc.graph->numberOfEdges(), 2u);
  EXPECT_THAT(describe(doc), HasSubstr("graph 'name' = string 'G'"));
}

// Nesting and pid are two spellings of one relation. The test checks that both give the same kind
// of parent value and the same tree of subgraphs.
TEST(GexfRead, HierarchyDynamicValuesAndMutualEdges) {
  Document doc = read(hierarchyFile);
  // A mutual default leaves the document undirected, and the direction moves to the edges: e
  // inherits mutual and is stored as 3, f names its own type and is stored as 1.
  EXPECT_FALSE(doc.directed);
  EXPECT_EQ(doc.edgeDirected, (std::vector<std::uint8_t>{3, 1}));
  // a and b have no pid attribute; the value comes from the node element that encloses them. Node
  // 3 is c, whose pid is written out in the file.
  EXPECT_EQ(value(doc, "pid", 1), "g");
  EXPECT_EQ(value(doc, "pid", 2), "g");
  EXPECT_EQ(value(doc, "pid", 3), "a");
  // A top node has no parent, which is recorded as having no value rather than as a parent with an
  // empty id.
  EXPECT_FALSE(doc.meta("pid")->nodeHasValue[0]);
  // g holds a subgraph with a, b and c; a holds one with c.
  ASSERT_EQ(doc.graph->numberOfSubGraphs(), 1u);
  // getSubGraphs hands over an iterator that the caller must delete, hence the unique_ptr; the
  // graphs it yields are used through plain pointers.
  std::unique_ptr<kor::Iterator<kor::Graph*>> top(doc.graph->getSubGraphs());
  kor::Graph* group = top->next();
  EXPECT_EQ(group->getName(), "g");
  // The three are a, b and c. A group holds its descendants at every depth but not the node it is
  // named after, so c counts here and again inside a.
  EXPECT_EQ(group->numberOfNodes(), 3u);
  std::unique_ptr<kor::Iterator<kor::Graph*>> inner(group->getSubGraphs());
  kor::Graph* a = inner->next();
  EXPECT_EQ(a->getName(), "a");
  EXPECT_TRUE(a->contains(kor::node(3)));
  EXPECT_EQ(a->numberOfNodes(), 1u);
  // A dynamic attribute can have several values for one node, so its attvalue elements are kept as
  // XML text, joined in file order. Parsing them to one float would lose the intervals.
  EXPECT_EQ(value(doc, "score", 1), "<attvalue for=\"s\" value=\"1.5\" start=\"1.0\" end=\"2.0\"/>"
                                    "<attvalue for=\"s\" value=\"2.5\" start=\"2.0\"/>");
  EXPECT_EQ(value(doc, "spells", 1), "<spells><spell start=\"1.0\" end=\"3.0\"/></spells>");
  // Times stay texts, so "1.0" keeps its zero, unlike the viz numbers.
  EXPECT_EQ(value(doc, "start", 1), "1.0");
  // The hex form is split into the same channel properties as r, g and b: in #ff8000 the green
  // part is 80, which is 128.
  EXPECT_EQ(value(doc, "viz:g", 1), "128");
  EXPECT_THAT(describe(doc), HasSubstr("graph 'timeformat' = string 'double'"));
}

// An attvalue may name its attribute by id or by title. "colour" matches no id and is found by
// title, while "1" is found by id.
TEST(GexfRead, AttvalueByTitleAndUnknownTypes) {
  Collecting c;
  const std::string text = R"(<gexf><graph defaultedgetype="directed">
<attributes class="node"><attribute id="0" title="colour" type="color"/>
<attribute id="1" title="when" type="date"/></attributes>
<nodes><node id="n"><attvalues><attvalue for="colour" value="red"/><attvalue for="1" value="2020-01-01"/></attvalues></node></nodes>
</graph></gexf>)";
  Document doc = read(text, c);
  EXPECT_EQ(value(doc, "colour", 0), "red");
  EXPECT_EQ(value(doc, "when", 0), "2020-01-01");
  // The unknown type is reported once, at its declaration, and its values are still read as text.
  // The date type raises no warning.
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_THAT(c.warnings[0].what, HasSubstr("unknown type 'color'"));
  EXPECT_EQ(test::position(c.warnings[0].line, c.warnings[0].column),
            test::positionOf(text, "<attribute id=\"0\""));
  // The writer puts the type name from the file back into a 1.3 file, even one it does not know.
  // In 1.2 the date type becomes string.
  EXPECT_THAT(write(doc), HasSubstr("title=\"colour\" type=\"color\""));
  EXPECT_THAT(write(doc, "1.2"), HasSubstr("title=\"when\" type=\"string\""));
}

// One rejected input. The needle is a piece of text that starts where the error must be reported,
// so it has to be long enough for its first occurrence to be the right one.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string needle;
  const char* message;
};

// Wraps a body in the smallest accepted file, without namespaces. The body starts on the third
// line, so a position that ignores line breaks fails. The second argument replaces the graph's
// attributes altogether, including defaultedgetype.
std::string inGraph(const std::string& body,
                    const std::string& graph = "defaultedgetype=\"directed\"") {
  return "<gexf>\n<graph " + graph + ">\n" + body + "\n</graph>\n</gexf>\n";
}

TEST(GexfRead, RejectsWithPosition) {
  // Id "0" and title "n" differ on purpose: the "second value" case gives one value by id and one
  // by title, and the reader must see that both mean the same attribute.
  const std::string decl = "<attributes class=\"node\"><attribute id=\"0\" title=\"n\" "
                           "type=\"integer\"/></attributes>\n";
  // Most errors point at the start of the element that holds the bad value, but a bad character
  // reference points at the reference itself. In the duplicate case the needle ends in "</", which
  // picks the second node, as the first is followed by a line break. 4294967296 is 2 to the power
  // 32, one more than 32 bits can hold.
  const std::vector<ErrorCase> cases = {
      {"edge to a missing node",
       inGraph("<nodes><node id=\"a\"/></nodes>\n<edges><edge source=\"a\" target=\"z\"/></edges>"),
       "<edge ", "edge target 'z' is not a node of the graph"},
      {"duplicate node", inGraph("<nodes><node id=\"a\"/>\n<node id=\"a\"/></nodes>"),
       "<node id=\"a\"/></", "duplicate node id 'a'"},
      {"undeclared attvalue",
       inGraph("<nodes><node id=\"a\"><attvalues><attvalue for=\"x\" value=\"1\"/></attvalues>"
               "</node></nodes>"),
       "<attvalue ", "names no attribute of nodes"},
      {"bad integer",
       inGraph(decl + "<nodes><node id=\"a\"><attvalues><attvalue for=\"0\" value=\"1.5\"/>"
                      "</attvalues></node></nodes>"),
       "<attvalue ", "is not a valid integer"},
      {"integer beyond 32 bits",
       inGraph(decl + "<nodes><node id=\"a\"><attvalues><attvalue for=\"0\" value=\"4294967296\"/>"
                      "</attvalues></node></nodes>"),
       "<attvalue ", "is not a valid integer"},
      {"second value",
       inGraph(decl + "<nodes><node id=\"a\"><attvalues><attvalue for=\"0\" value=\"1\"/>\n"
                      "<attvalue for=\"n\" value=\"2\"/></attvalues></node></nodes>"),
       "<attvalue for=\"n\"", "second value of 'n'"},
      {"bad weight",
       inGraph("<nodes><node id=\"a\"/></nodes>\n<edges><edge source=\"a\" "
               "target=\"a\" weight=\"heavy\"/></edges>"),
       "<edge ", "value 'heavy' of 'weight'"},
      {"bad edge type",
       inGraph("<nodes><node id=\"a\"/></nodes>\n<edges><edge source=\"a\" "
               "target=\"a\" type=\"sideways\"/></edges>"),
       "<edge ", "edge type must be"},
      {"bad defaultedgetype", inGraph("", "defaultedgetype=\"both\""), "<graph", "defaultedgetype"},
      {"node without an id", inGraph("<nodes>\n<node label=\"x\"/></nodes>"), "<node ",
       "node without an id"},
      {"forbidden reference", inGraph("<nodes><node id=\"a&#1;\"/></nodes>"), "&#1;",
       "names no XML character"},
      {"surrogate reference", inGraph("<nodes><node id=\"a\" label=\"&#xD800;\"/></nodes>"),
       "&#xD800;", "names no XML character"},
      {"malformed", inGraph("<nodes><node id=\"a\"></nodes>"), "</nodes>", "malformed XML"},
      {"not gexf", "<graphml/>", "<graphml", "not a GEXF file"},
      {"no graph", "<gexf>\n</gexf>", "<gexf", "no graph element"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      read(c.text);
      // Reached when the reader accepts the text. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      // For malformed XML the message alone is compared; the position is left open.
      if (std::string(c.message) != "malformed XML") {
        EXPECT_EQ(test::position(e.line, e.column), test::positionOf(c.text, c.needle));
      }
    }
  }
}

// The first body is a cycle, a under b under a, which also refers forward to a node not yet read;
// the second names a parent that does not exist. Neither can be turned into a tree of subgraphs.
TEST(GexfRead, PidErrors) {
  for (const char* body : {"<nodes><node id=\"a\" pid=\"b\"/><node id=\"b\" pid=\"a\"/></nodes>",
                           "<nodes><node id=\"a\" pid=\"nobody\"/></nodes>"}) {
    SCOPED_TRACE(body);
    EXPECT_THROW(read(inGraph(body)), FormatError);
  }
}

// --- written back ---

TEST(GexfWrite, SameFormatRoundTripsChangeNothing) {
  // Two things are compared: the document survives a write and a read, and a second write gives
  // the same bytes as the first. The output need not match the original text, since "2.0" is
  // written as "2" and nested nodes become pid attributes.
  for (const char* text : {gephiFile, networkxFile, hierarchyFile}) {
    Document doc = read(text);
    for (const char* version : {"1.3", "1.2"}) {
      std::string once = write(doc, version);
      Document back = read(once);
      EXPECT_EQ(describe(back), describe(doc)) << once;
      EXPECT_EQ(write(back, version), once);
    }
  }
}

TEST(GexfWrite, GraphAttributesOfEveryNameXmlAllowsGoBack) {
  // A name may start with ':' or '_' or a UTF-8 letter: each is kept on reading, so each must be
  // written back rather than dropped.
  const std::string text = inGraph("<nodes><node id=\"a\"/></nodes>",
                                   "defaultedgetype=\"directed\" :tag=\"x\" _id=\"y\" "
                                   "\xC3\xA9t\xC3\xA9=\"z\" a.b-c=\"w\"");
  // None of these names means anything to GEXF, so they are kept as values of the graph. The bytes
  // C3 A9 are the letter é in UTF-8.
  Document doc = read(text);
  for (const char* version : {"1.3", "1.2"}) {
    std::string once = write(doc, version);
    // One needle holds all four attributes, so their order is checked as well as their presence.
    EXPECT_THAT(once, HasSubstr(":tag=\"x\" _id=\"y\" \xC3\xA9t\xC3\xA9=\"z\" a.b-c=\"w\""));
    EXPECT_EQ(describe(read(once)), describe(doc)) << once;
  }
}

TEST(GexfWrite, ATextNamedSpellsThatIsNoSpellsElementIsKept) {
  // spells is GEXF's element of time intervals; a column of that name read from elsewhere holds
  // plain texts, which must go out as an attribute, not vanish as a malformed element.
  std::istringstream nodes("Id,spells\na,A\nb,\n");
  Document doc = readCSV(nodes, nullptr, ReadOptions());
  for (const char* version : {"1.3", "1.2"}) {
    std::string once = write(doc, version);
    // The title shows that the column was declared as an ordinary attribute, with its values in
    // attvalues.
    EXPECT_THAT(once, HasSubstr("title=\"spells\""));
    Document back = read(once);
    EXPECT_EQ(value(back, "spells", 0), "A") << once;
    EXPECT_EQ(write(back, version), once);
  }
  // In a GEXF file the name is no attribute of a node: one there is ignored, as any unknown one.
  Document odd = read(inGraph("<nodes><node id=\"a\" spells=\"A\" start=\"1.0\"/></nodes>"));
  // A property that was not created comes back as null. The start attribute on the same node is a
  // known one and is kept.
  EXPECT_EQ(odd.graph->getProperty("spells"), nullptr);
  EXPECT_EQ(value(odd, "start", 0), "1.0");
}

TEST(GexfWrite, TextsOfADeclaredNumberGoBackAsTheyWere) {
  // A float attribute titled like the node's start field: the values are start's texts, which
  // fit the declared type and must be written as they stand, not reformatted as numbers.
  Document doc = read(inGraph("<attributes class=\"node\"><attribute id=\"s\" title=\"start\" "
                              "type=\"float\"/></attributes>\n"
                              "<nodes><node id=\"a\" start=\"1.0\"/><node id=\"b\" "
                              "start=\"2.50\"/></nodes>"));
  // Passing the values through a float would give "1" and "2.5", so the exact texts "1.0" and
  // "2.50" show that they were copied.
  for (const char* version : {"1.3", "1.2"}) {
    std::string once = write(doc, version);
    Document back = read(once);
    EXPECT_EQ(describe(back), describe(doc)) << once;
    EXPECT_EQ(value(back, "start", 0), "1.0");
    EXPECT_EQ(value(back, "start", 1), "2.50");
  }
}

TEST(GexfWrite, OddlyNamedOrTypedPartsReadTheSameOnceWritten) {
  // Each is accepted on reading; what was read must come back from our own file unchanged (the
  // data: GEXF 1.2 has no place for an unknown type's name).
  const struct {
    // Printed when a comparison fails, since this loop sets no SCOPED_TRACE.
    const char* what;
    std::string text;
  } cases[] = {
      {"a prefixed attvalue of a dynamic attribute",
       inGraph("<attributes class=\"node\" mode=\"dynamic\"><attribute id=\"s\" title=\"score\" "
               "type=\"float\"/></attributes>\n<nodes><node id=\"a\"><attvalues><x:attvalue "
               "for=\"s\" value=\"1.5\" start=\"1.0\"/></attvalues></node></nodes>",
               "defaultedgetype=\"directed\" mode=\"dynamic\"")},
      {"prefixed spells",
       inGraph("<nodes><node id=\"a\"><x:spells><spell start=\"1.0\"/></x:spells></node></nodes>")},
      {"a static attribute typed dynamic:integer",
       inGraph("<attributes class=\"node\"><attribute id=\"m\" title=\"m\" "
               "type=\"dynamic:integer\"/></attributes>\n<nodes><node id=\"a\"><attvalues>"
               "<attvalue for=\"m\" value=\"1\"/></attvalues></node></nodes>")},
      {"a carriage return in spells",
       inGraph("<nodes><node id=\"a\"><spells><spell start=\"1&#13;0\"/>&#13;</spells></node>"
               "</nodes>")},
      {"meta elements with two colons and a colon last",
       "<gexf><meta><viz:a:b>t</viz:a:b><viz:>u</viz:></meta><graph defaultedgetype=\"directed\">"
       "<nodes><node id=\"a\"/></nodes></graph></gexf>"},
  };
  // The carriage return case depends on escaping: an XML parser turns a bare carriage return into
  // a line feed, so the writer has to put out a character reference for the value to survive. The
  // prefixed cases need the elements to be recognised under a prefix that is not declared.
  for (const auto& c : cases) {
    Document doc = read(c.text);
    for (const char* version : {"1.3", "1.2"}) {
      std::string once = write(doc, version);
      // The false narrows the comparison to the data, so the type lost in a 1.2 file does not
      // count as a difference.
      EXPECT_EQ(describe(read(once), false), describe(doc, false)) << c.what << "\n" << once;
    }
  }
}

// Properties that came from viz elements or from attributes of a node or edge must return to those
// places, and not turn into declared attributes with attvalues.
TEST(GexfWrite, GephiFieldsGoBackWhereTheyWere) {
  std::string out = write(read(gephiFile), "1.2");
  EXPECT_THAT(out, HasSubstr("xmlns=\"http://www.gexf.net/1.2draft\""));
  EXPECT_THAT(out, HasSubstr("xmlns:viz=\"http://www.gexf.net/1.2draft/viz\""));
  EXPECT_THAT(out, HasSubstr("<node id=\"1\" label=\"Napoleon\">"));
  EXPECT_THAT(out, HasSubstr("<viz:color r=\"235\" g=\"81\" b=\"72\" a=\"0.5\"/>"));
  // x, y and z are gathered from three properties into one element again; z was "0.0" and is
  // written in its short form.
  EXPECT_THAT(out, HasSubstr("<viz:position x=\"-418.08344\" y=\"-31.07056\" z=\"0\"/>"));
  EXPECT_THAT(out, HasSubstr("<viz:size value=\"28.685715\"/>"));
  EXPECT_THAT(out, HasSubstr("<viz:thickness value=\"2\"/>"));
  // The type is written because this edge differs from the undirected default of the graph. The
  // needle also fixes the order of the attributes.
  EXPECT_THAT(out, HasSubstr("<edge id=\"7\" source=\"1\" target=\"0\" type=\"directed\" "
                             "label=\"again\" weight=\"2.5\" kind=\"k\"/>"));
  // The original id is written, not the title or a new number, so attvalues can go on referring to
  // it.
  EXPECT_THAT(out, HasSubstr("<attribute id=\"modularity_class\" title=\"Modularity Class\" "
                             "type=\"integer\"/>"));
  EXPECT_THAT(out, HasSubstr("<default>Paris</default>"));
  EXPECT_THAT(out, HasSubstr("value=\"Ajaccio &amp; &lt;Corsica&gt;\""));
  // "viz:x" is the property's name inside the Document; finding it in the output would mean that
  // the coordinate was also declared as an attribute.
  EXPECT_THAT(out, Not(HasSubstr("viz:x")));
  EXPECT_THAT(write(read(gephiFile)), HasSubstr("xmlns=\"http://gexf.net/1.3\" "));
}

TEST(GexfWrite, HierarchyAndTimesGoBack) {
  std::string out = write(read(hierarchyFile));
  // The default was mutual in the input. The document is held as undirected, so the header says
  // that, and the mutual edge below has to state its type.
  EXPECT_THAT(out, HasSubstr("<graph defaultedgetype=\"undirected\" mode=\"dynamic\" "
                             "timeformat=\"double\">"));
  EXPECT_THAT(out, HasSubstr("<edge id=\"e\" source=\"a\" target=\"b\" type=\"mutual\"/>"));
  // The node element is no longer nested: the parent is written as pid, which reads back to the
  // same hierarchy.
  EXPECT_THAT(out, HasSubstr("<node id=\"a\" label=\"A\" pid=\"g\" start=\"1.0\">"));
  EXPECT_THAT(out, HasSubstr("<attributes class=\"node\" mode=\"dynamic\">"));
  EXPECT_THAT(out, HasSubstr("<attvalue for=\"s\" value=\"1.5\" start=\"1.0\" end=\"2.0\"/>"));
  EXPECT_THAT(out, HasSubstr("<spells><spell start=\"1.0\" end=\"3.0\"/></spells>"));
  // Colours go out as channels whatever form they were read in: #ff8000 is 255, 128, 0.
  EXPECT_THAT(out, HasSubstr("<viz:color r=\"255\" g=\"128\" b=\"0\"/>"));
  EXPECT_THAT(out, HasSubstr("<edge id=\"f\" source=\"b\" target=\"c\" type=\"directed\"/>"));
}

// GraphML nests a graph inside a node. Here g holds a and h, and h holds b, so each inner node
// must get the id of its nearest enclosing node as pid.
TEST(GexfWrite, GraphMLGroupsBecomeParents) {
  std::istringstream in(
      "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\"><graph edgedefault=\"directed\">"
      "<node id=\"g\"><graph id=\"g:\" edgedefault=\"directed\"><node id=\"g::a\"/>"
      "<node id=\"g::h\"><graph id=\"g::h:\" edgedefault=\"directed\"><node id=\"g::h::b\"/>"
      "</graph></node></graph></node><node id=\"c\"/></graph></graphml>");
  std::string out = write(readGraphML(in, ReadOptions()));
  EXPECT_THAT(out, HasSubstr("<node id=\"g::a\" pid=\"g\"/>"));
  EXPECT_THAT(out, HasSubstr("<node id=\"g::h::b\" pid=\"g::h\"/>"));
  EXPECT_THAT(out, HasSubstr("<node id=\"c\"/>"));
  Document back = read(out);
  // Numbers follow the order of the nodes: g, g::a, g::h, g::h::b, c. The fourth is number 3.
  EXPECT_EQ(value(back, "pid", 3), "g::h");
  // One group at the top, since the group of g::h sits inside that of g and c has none.
  EXPECT_EQ(back.graph->numberOfSubGraphs(), 1u);
}

// Starts from a graph built in code, with no file to take declarations or types from, so the
// writer has to derive them from the properties and their values.
TEST(GexfWrite, ARunsGraphGetsDeclarationsIdsAndTypes) {
  Document doc;
  kor::Graph& g = *doc.graph;
  auto* big = g.getLocalProperty<kor::IntegerProperty>("big");
  auto* x = g.getLocalProperty<kor::DoubleProperty>("viz:x");
  auto* text = g.getLocalProperty<kor::StringProperty>("text");
  for (int i = 0; i < 2; ++i) {
    kor::node n = g.addNode();
    // Each node added needs its entry in nodeIds, in the same order. The second id is "0" although
    // that node is number 1, so mixing up ids and numbers shows in the edges.
    doc.nodeIds.push_back(i == 0 ? "a<b" : "0");
    // The cast comes before the shift because an int cannot hold 2 to the power 40. The value is
    // also beyond GEXF's 32-bit integer, which is why the attribute is declared as long.
    big->setNodeValue(n, std::int64_t(1) << 40);
    // Dividing by zero gives infinity, which is written as "Infinity" and read back as "inf". With
    // no y or z property, viz:position has x alone.
    x->setNodeValue(n, i == 0 ? 0.5 : 1.0 / 0.0);
  }
  // The length counts all 17 bytes, the last being the control character.
  text->setNodeValue(kor::node(0), std::string("tab\tline\ncontrol\x01", 17));
  test::simulateRun(doc, {{0, 1}, {1, 0}}, "text");
  // An empty edge id means none: the first edge is written without an id attribute, the second
  // with "1".
  doc.edgeIds = {"", "1"};
  std::string out = write(doc);
  EXPECT_THAT(out, HasSubstr("title=\"big\" type=\"long\""));
  EXPECT_THAT(out, HasSubstr("<node id=\"a&lt;b\">"));
  EXPECT_THAT(out, HasSubstr("<viz:position x=\"Infinity\"/>"));
  // Tab and line feed go out as references because an XML parser turns bare ones in an attribute
  // into spaces. XML 1.0 has no way to write character 1, so it is replaced by U+FFFD, and the
  // value read back at the end differs from the original in that one place.
  EXPECT_THAT(out, HasSubstr("value=\"tab&#9;line&#10;control\xEF\xBF\xBD\""));
  EXPECT_THAT(out, HasSubstr("<edge source=\"a&lt;b\" target=\"0\">"));
  EXPECT_THAT(out, HasSubstr("<edge id=\"1\" source=\"0\" target=\"a&lt;b\">"));
  EXPECT_THAT(out, HasSubstr("title=\"addEdgeProperty\" type=\"string\""));
  Document back = read(out);
  EXPECT_EQ(value(back, "viz:x", 1), "inf");
  EXPECT_EQ(value(back, "text", 0), "tab\tline\ncontrol\xEF\xBF\xBD");
}

} // namespace
} // namespace korvane
