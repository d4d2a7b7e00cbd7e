// Files as the tools people use write them (yEd, pyyed, the GraphML primer, TinkerPop,
// graph-tool, d3, Cytoscape desktop and Cytoscape.js): what is read, which nodes a run by a
// property joins, and what is written back.
#include "FormatsTestSupport.h"

#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <map>

namespace korvane {
namespace {

using testing::HasSubstr;
using testing::Not;

// Looks for the file in "files" beside this source, by cutting __FILE__ at its last slash. Binary
// mode keeps line ends as the tool wrote them. A file that does not open fails the test but does
// not stop it: the caller goes on with an empty text.
std::string fixture(const std::string& name) {
  std::string here = __FILE__;
  std::ifstream in(here.substr(0, here.find_last_of('/')) + "/files/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only the name decides, never the content, so a test may pair a made-up name such as "x.graphml"
// with text from elsewhere.
bool isGraphML(const std::string& name) {
  return name.find(".graphml") != std::string::npos;
}

// Whatever is not GraphML goes to the one JSON reader, .cyjs files too. That reader is given no
// name, so it has to tell the dialects apart by the text alone.
Document readText(const std::string& name, const std::string& text, test::Collecting& c) {
  return isGraphML(name) ? readGraphML(text, c.options) : readJSON(text, c.options);
}

// Any format besides "graphml" and "cyjs" falls through to node-link JSON, so a misspelt format
// would go unnoticed here.
std::string writeAs(const std::string& format, const Document& doc) {
  std::ostringstream out;
  if (format == "graphml")
    writeGraphML(out, doc);
  else if (format == "cyjs")
    writeCytoscapeJSON(out, doc);
  else
    writeJSON(out, doc);
  return out.str();
}

// The pairs of node ids a run by property would join: nodes the file gave a value, grouped by
// its text, each pair in node order.
std::vector<std::string> joined(const Document& doc, const std::string& property) {
  const kor::PropertyInterface* p = doc.graph->getProperty(property);
  EXPECT_NE(p, nullptr) << property;
  const PropertyMeta* meta = doc.meta(property);
  std::map<std::string, std::vector<unsigned int>> groups;
  std::vector<std::string> order;
  for (unsigned int n = 0; n < doc.graph->numberOfNodes(); ++n) {
    // Without meta data every node takes part. With it, a node beyond the end of nodeHasValue
    // counts as having no value, so the vector may be shorter than the node list.
    if (meta && !(n < meta->nodeHasValue.size() && meta->nodeHasValue[n]))
      continue;
    std::string text = p->getNodeStringValue(kor::node(n));
    // The map sorts its groups by text, so the order of first appearance is kept apart. The
    // look-up must come before groups[text], which would itself create the entry.
    if (!groups.count(text))
      order.push_back(text);
    groups[text].push_back(n);
  }
  std::vector<std::string> pairs;
  for (const std::string& text : order) {
    const std::vector<unsigned int>& g = groups[text];
    // A group of nodes 0, 1 and 2 gives 0-1, 0-2 and 1-2, and a group of one gives nothing. In the
    // TinkerPop case four nodes give six pairs and the other two give "3-5".
    for (std::size_t i = 0; i < g.size(); ++i)
      for (std::size_t j = i + 1; j < g.size(); ++j)
        pairs.push_back(doc.nodeIds[g[i]] + "-" + doc.nodeIds[g[j]]);
  }
  return pairs;
}

// A node's position in nodeIds is also its id in the graph, so the search by text yields the
// handle. A missing property or an unknown id fails the test and returns an empty string.
std::string nodeValue(const Document& doc, const std::string& property, const std::string& id) {
  const kor::PropertyInterface* p = doc.graph->getProperty(property);
  EXPECT_NE(p, nullptr) << property;
  for (unsigned int n = 0; n < doc.nodeIds.size(); ++n)
    if (doc.nodeIds[n] == id)
      return p ? p->getNodeStringValue(kor::node(n)) : "";
  ADD_FAILURE() << "no node " << id;
  return "";
}

// One fixture with the expectations of both parameterised tests: the counts, pairs, warnings and
// check serve the reading test, writtenBack the writing one. The table fills it by position, so a
// new field must be added to each entry in the same place.
struct ToolCase {
  const char* file;
  unsigned int nodes;
  unsigned int edges;
  std::size_t nestedGraphs;
  // Has to name a property the file yields, as joined() fails the test for an unknown one.
  std::string groupBy;
  std::vector<std::string> pairs; // what a run by groupBy joins
  std::size_t warnings;           // at most this many lines
  std::function<void(const Document&)> check;
  std::vector<std::string> writtenBack; // in the same format
};

std::vector<ToolCase> toolCases() {
  return {
      {"yed-3.23-group.graphml",
       4,
       2,
       1,
       "department",
       {"n0-n1", "n1::n0-n1::n1"},
       1,
       [](const Document& d) {
         EXPECT_EQ(nodeValue(d, "label", "n0"), "Alice & co") << "yEd's label text, unescaped";
         EXPECT_EQ(nodeValue(d, "label", "n1"), "Team") << "a group's label";
         EXPECT_EQ(d.graph->getProperty("label")->getEdgeStringValue(kor::edge(0)), "reports to");
         // The graphics markup stays available as text under its key's id, besides the label
         // property checked above.
         EXPECT_THAT(nodeValue(d, "d7", "n1::n1"),
                     HasSubstr("<y:ShapeNode><y:NodeLabel>Carol</y:NodeLabel></y:ShapeNode>"));
         const NestedGraph& group = d.nestedGraphs[0];
         EXPECT_EQ(group.id, "n1:");
         EXPECT_EQ(d.nodeIds[group.owner], "n1");
         EXPECT_EQ(group.graph->numberOfNodes(), 2u);
         EXPECT_EQ(group.graph->numberOfEdges(), 0u) << "yEd declares every edge at the top";
         // One entry for each edge, naming the graph that declares it: 0 is the top graph. An edge
         // may therefore be declared at the top whatever nodes it joins.
         EXPECT_EQ(d.edgeGraph, (std::vector<std::uint32_t>{0, 0}));
       },
       {"<key id=\"d7\" for=\"node\" attr.name=\"d7\" attr.type=\"string\" "
        "yfiles.type=\"nodegraphics\"/>",
        "<key for=\"graphml\" id=\"d8\" yfiles.type=\"resources\"/>",
        "<key for=\"port\" id=\"d1\" yfiles.type=\"portgraphics\"/>",
        "xmlns:y=\"http://www.yworks.com/xml/graphml\"",
        "<node id=\"n1\" yfiles.foldertype=\"group\">",
        "      <graph id=\"n1:\" edgedefault=\"directed\">\n        <node id=\"n1::n0\">",
        ">Alice &amp; co<y:LabelModel>", "  <data key=\"d8\"><y:Resources/></data>\n</graphml>"}},
      {"pyyed-groups.graphml",
       5,
       2,
       2,
       "team",
       {"n1-n2"},
       1,
       [](const Document& d) {
         EXPECT_EQ(nodeValue(d, "label", "G2"), "Group 2");
         EXPECT_EQ(nodeValue(d, "label", "n2"), "bar");
         // Parents are counted from 1, so 1 means nestedGraphs[0], the graph G1:.
         EXPECT_EQ(d.nestedGraphs[1].parent, 1u) << "G2: is nested in G1:";
         EXPECT_TRUE(d.nestedGraphs[0].graph->contains(kor::node(3)))
             << "a node of the inner group is a node of the outer one";
       },
       {"<graph id=\"G2:\" edgedefault=\"directed\">", "<node id=\"n3\">"}},
      {"graphml-primer-nested.graphml",
       14,
       12,
       3,
       "color",
       {"n0-n5::n2", "n0-n6::n0::n0", "n5::n2-n6::n0::n0"},
       0,
       [](const Document& d) {
         EXPECT_FALSE(d.directed);
         const NestedGraph& n6 = d.nestedGraphs[1];
         EXPECT_EQ(n6.id, "n6:");
         // The three nodes n6::n0, n6::n1 and n6::n2, and n6::n0::n0 from the graph one level
         // further down.
         EXPECT_EQ(n6.graph->numberOfNodes(), 4u);
         EXPECT_EQ(n6.graph->numberOfEdges(), 2u) << "e10 reaches into the graph nested in n6::n0";
         // The file has three nested graphs, but the one inside n6::n0 hangs below n6:, and only
         // direct subgraphs are counted.
         EXPECT_EQ(d.graph->numberOfSubGraphs(), 2u);
       },
       {"        <node id=\"n6::n0\">\n          <graph id=\"n6::n0:\" "
        "edgedefault=\"undirected\">\n            <node id=\"n6::n0::n0\">",
        "<edge id=\"e11\" source=\"n6::n1\" target=\"n6::n2\"/>\n      </graph>\n    </node>\n"
        "    <edge id=\"e2\""}},
      {"tinkerpop-modern.graphml",
       6,
       6,
       0,
       "labelV",
       {"1-2", "1-4", "1-6", "2-4", "2-6", "4-6", "3-5"},
       0,
       [](const Document& d) {
         const PropertyMeta* weight = d.meta("weight");
         // Stops the check here on a null, since the next line reads through the pointer.
         ASSERT_NE(weight, nullptr);
         EXPECT_TRUE(weight->forNodes && weight->forEdges) << "key id 'weight' for both";
         EXPECT_EQ(nodeValue(d, "weight", "2"), "1");
         EXPECT_EQ(d.graph->getProperty("weight")->getEdgeStringValue(kor::edge(0)), "0.5");
       },
       {"attr.name=\"weight\" attr.type=\"double\"", "<data key=\"labelE\">knows</data>"}},
      {"graph-tool.graphml",
       3,
       2,
       0,
       "group",
       {"n0-n2"},
       2,
       [](const Document& d) {
         EXPECT_EQ(nodeValue(d, "pos", "n0"), "0x1p+0, 0x1.8p+1") << "the text, as written";
         EXPECT_EQ(nodeValue(d, "obj", "n0"), "(dp0\n.");
         EXPECT_EQ(d.graph->getProperty("weight")->getEdgeStringValue(kor::edge(0)), "1.5")
             << "a hexadecimal double, exactly";
         // 0.1 has no exact binary form, yet its text must come out short and not as a long tail
         // of digits.
         EXPECT_EQ(d.graph->getProperty("weight")->getEdgeStringValue(kor::edge(1)), "0.1");
       },
       {"attr.name=\"pos\" attr.type=\"vector_float\"",
        "attr.name=\"obj\" attr.type=\"python_object\"", "<data key=\"key4\">1.5</data>"}},
      {"d3-miserables.json",
       5,
       4,
       0,
       "group",
       {"0-1", "0-2", "1-2"},
       0,
       [](const Document& d) {
         // The ids equal the positions of the nodes, and the expected output below writes them as
         // bare numbers, "id": 3, not as strings.
         EXPECT_EQ(d.nodeIds, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
         EXPECT_EQ(d.graph->source(kor::edge(3)).id, 4u) << "links name nodes by index";
         EXPECT_EQ(nodeValue(d, "name", "3"), "Valjean");
         EXPECT_FALSE(d.directed);
       },
       {"{\"id\": 3, \"name\": \"Valjean\", \"group\": 2}", "{\"source\": 4, \"target\": 3"}},
      {"cytoscape-3.9-desktop.cyjs",
       2,
       1,
       0,
       "pathway",
       {"110-108"},
       0,
       [](const Document& d) {
         EXPECT_TRUE(d.directed);
         // The expected pair is "110-108", so nodes keep an order of their own and are not sorted
         // by id.
         EXPECT_EQ(nodeValue(d, "name", "108"), "MDM2");
         EXPECT_EQ(d.edgeIds, (std::vector<std::string>{"120"}));
         EXPECT_EQ(d.graph->getProperty("interaction")->getEdgeStringValue(kor::edge(0)), "pp");
         // The output has to be a std::string, because a DataSet answers only for the exact type
         // stored. After a failed read it would stay empty and the comparison below would fail as
         // well.
         std::string name;
         EXPECT_TRUE(d.graph->getAttributes().get("name", name)) << "the network's own data";
         EXPECT_EQ(name, "string_interactions.tsv");
       },
       {"{\"data\": {\"id\": \"120\", \"source\": \"110\", \"target\": \"108\"",
        "\"generated_by\": \"korvane\""}},
      {"cytoscapejs-array.json",
       3,
       2,
       0,
       "type",
       {"a-b"},
       1,
       [](const Document& d) {
         EXPECT_EQ(d.nodeIds, (std::vector<std::string>{"a", "b", "c"}));
         EXPECT_EQ(d.graph->source(kor::edge(1)).id, 2u) << "an edge told by its group";
       },
       {}},
  };
}

// Holds no state: both parameterised tests read their file afresh. They run under the prefix
// Cases/ToolFiles, which keeps them apart from the plain tests of the same suite name further
// down.
class ToolFiles : public testing::TestWithParam<ToolCase> {};

TEST_P(ToolFiles, AreReadWhole) {
  const ToolCase& c = GetParam();
  test::Collecting collecting;
  Document doc = readText(c.file, fixture(c.file), collecting);
  EXPECT_EQ(doc.graph->numberOfNodes(), c.nodes);
  EXPECT_EQ(doc.graph->numberOfEdges(), c.edges);
  EXPECT_EQ(doc.nestedGraphs.size(), c.nestedGraphs);
  // An upper limit, so a reader that warns less still passes. On failure the last warning is
  // printed.
  EXPECT_LE(collecting.warnings.size(), c.warnings)
      << (collecting.warnings.empty() ? "" : collecting.warnings.back().what);
  // The vectors are compared in order, so this also pins the order of the nodes and not just the
  // grouping.
  EXPECT_EQ(joined(doc, c.groupBy), c.pairs);
  c.check(doc);
}

// Goes round twice: read the fixture, write it, look for the expected pieces, read the result,
// compare the two documents, then write again and compare the two texts.
TEST_P(ToolFiles, AreWrittenBackAsTheToolWroteThem) {
  const ToolCase& c = GetParam();
  test::Collecting collecting;
  Document doc = readText(c.file, fixture(c.file), collecting);
  // Reading treats .cyjs as any other JSON, but writing has to choose between two JSON forms, so
  // the extension is examined here. An array of Cytoscape.js elements in a .json file is thus
  // written as node-link JSON.
  const std::string format = isGraphML(c.file)                                        ? "graphml"
                             : std::string(c.file).find(".cyjs") != std::string::npos ? "cyjs"
                                                                                      : "json";
  std::string once = writeAs(format, doc);
  // An empty list checks nothing here, as for cytoscapejs-array.json, but the round trip below
  // still runs for that file.
  for (const std::string& piece : c.writtenBack)
    EXPECT_THAT(once, HasSubstr(piece));
  test::Collecting again;
  // The name only picks the reader, so "x.json" serves for both JSON forms.
  Document back = readText(isGraphML(c.file) ? "x.graphml" : "x.json", once, again);
  // Compares what was read and not the bytes of the fixture, so the spacing of the tool's own file
  // may differ from ours.
  EXPECT_EQ(test::describe(back, false), test::describe(doc, false)) << once;
  EXPECT_EQ(writeAs(format, back), once) << "a second round changes nothing";
}

// GoogleTest allows only letters, digits and underscores in a parameter's name, so
// "yed-3.23-group.graphml" becomes "yed_3_23_group_graphml". Two files must not become the same
// name this way, as names have to be unique.
INSTANTIATE_TEST_SUITE_P(Cases, ToolFiles, testing::ValuesIn(toolCases()), [](const auto& info) {
  std::string name = info.param.file;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  return name;
});

// Every form of JSON that carries a graph is read in every format it can be written to.
TEST(ToolFiles, CytoscapeAndNestingSurviveEveryFormat) {
  // One collector serves both reads, and its warnings are not checked in this test.
  test::Collecting c;
  Document yed = readText("x.graphml", fixture("yed-3.23-group.graphml"), c);
  std::string cyjs = writeAs("cyjs", yed);
  EXPECT_THAT(cyjs, HasSubstr("{\"data\": {\"id\": \"n1::n0\", \"parent\": \"n1\""))
      << "a nested node names its group as Cytoscape's compound nodes do";
  Document back = readText("x.json", cyjs, c);
  // Compares the joins before and after the detour, so both the values and the order of the nodes
  // must survive it.
  EXPECT_EQ(joined(back, "department"), joined(yed, "department"));
  EXPECT_EQ(nodeValue(back, "label", "n1"), "Team");
  // Fatal, because the next lines index the first nested graph.
  ASSERT_EQ(back.nestedGraphs.size(), 1u) << "Cytoscape's compound node is a group again";
  EXPECT_EQ(back.nodeIds[back.nestedGraphs[0].owner], "n1");
  EXPECT_EQ(back.nestedGraphs[0].graph->numberOfNodes(), 2u);
  // The tag closes right after the id. The yfiles.foldertype attribute, which a direct GraphML
  // round trip keeps, is not carried through Cytoscape JSON.
  EXPECT_THAT(writeAs("graphml", back),
              HasSubstr("<node id=\"n1\">\n      <data key=\"d0\">sales</data>"));
  EXPECT_THAT(writeAs("json", back), HasSubstr("{\"id\": \"n1::n0\", \"parent\": \"n1\""))
      << "node-link JSON, which cannot nest, says the group as an attribute";
}

TEST(ToolFiles, CytoscapeCompoundNodesNestInAnyOrder) {
  test::Collecting c;
  // The worst order for a reader: c names b, and b names a, each before its parent has appeared.
  // The ids follow the text, so c is node 0, b is node 1 and a is node 2.
  Document doc = readText("x.json",
                          R"({"elements": [{"data": {"id": "c", "parent": "b"}},
                              {"data": {"id": "b", "parent": "a"}}, {"data": {"id": "a"}},
                              {"data": {"id": "e", "source": "c", "target": "a"}}]})",
                          c);
  // Only a and b have children, so only they own a group; c is a leaf.
  ASSERT_EQ(doc.nestedGraphs.size(), 2u);
  EXPECT_EQ(doc.nodeIds[doc.nestedGraphs[0].owner], "a") << "the outer group first";
  // Counted from 1 again: b's group lies in the first one, which is a's.
  EXPECT_EQ(doc.nestedGraphs[1].parent, 1u);
  EXPECT_TRUE(doc.nestedGraphs[0].graph->contains(kor::node(0))) << "c is in a's group too";
  EXPECT_EQ(doc.graph->getProperty("parent"), nullptr) << "structure, not an attribute";
  // Two structures that cannot be built: a parent that is no node, and a and b inside each other,
  // which leaves no outermost group. Both must throw and not just warn.
  for (const char* bad : {R"({"elements": [{"data": {"id": "a", "parent": "nope"}}]})",
                          R"({"elements": [{"data": {"id": "a", "parent": "b"}},
                              {"data": {"id": "b", "parent": "a"}}]})"}) {
    test::Collecting again;
    EXPECT_THROW(readText("x.json", bad, again), FormatError) << bad;
  }
}

} // namespace
} // namespace korvane
