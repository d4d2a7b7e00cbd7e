/*
 * Checks readJSON and writeJSON through strings: small helpers turn a text into a Document and a
 * Document back into text, and the tests compare descriptions, typed properties or pieces of the
 * output. A table of sample documents feeds both the parameterized round trips and several single
 * tests, which pick their sample by index. A second table pairs faulty inputs with the message and
 * the line:column that the FormatError must carry. The remaining tests cover input that is
 * accepted but draws a warning, bare NaN and Infinity, and very deep nesting.
 */
#include "FormatsTestSupport.h"

#include "host/ValueProperty.h"

#include <gmock/gmock.h>

namespace korvane {
namespace {

using test::Collecting;
using test::describe;
using testing::HasSubstr;

// Warnings gather in the caller's Collecting, so a test that counts them needs a fresh one for its
// read.
Document read(const std::string& text, Collecting& c) {
  std::istringstream in(text);
  return readJSON(in, c.options);
}

// The Collecting here ends with the call and its warnings with it: tests that use this overload
// show nothing about warnings.
Document read(const std::string& text) {
  Collecting c;
  return read(text, c);
}

std::string write(const Document& doc) {
  std::ostringstream out;
  writeJSON(out, doc);
  return out.str();
}

// --- round trips ---

struct RoundTripCase {
  const char* name;
  std::string text;
};

// Other tests take entries 0, 1 and 3 by position, so a new case belongs at the end. The entries
// also carry deliberate oddities: value_kinds names its list "edges" rather than "links" and
// leaves one edge without an id, and the last case claims "multigraph": false while holding two
// links with the same source and target.
std::vector<RoundTripCase> roundTripCases() {
  return {
      {"networkx_style",
       R"({"directed": false, "multigraph": false, "graph": {"name": "karate"},
           "nodes": [{"id": 0, "club": "Mr. Hi"}, {"id": 1, "club": "Officer"}],
           "links": [{"source": 0, "target": 1, "weight": 4}]})"},
      {"value_kinds",
       R"({"directed": true, "multigraph": true, "graph": {"n": 3, "ratio": 0.5, "ok": true, "meta": {"a": [1, 2]}},
           "nodes": [{"id": "a", "i": 1, "f": 1.0, "b": true, "s": "x", "gone": null, "pos": [0.5, 1]},
                     {"id": 7, "i": -9223372036854775808, "f": -0.0, "b": false, "s": "", "pos": {"x": 1}},
                     {"id": 2.5}],
           "edges": [{"source": "a", "target": 7, "id": "e1", "w": 2},
                     {"source": 7, "target": 2.5, "id": 12, "w": 0.25},
                     {"source": "a", "target": "a"}]})"},
      {"non_finite_doubles",
       R"({"directed": true, "nodes": [{"id": "a", "v": 1.5}, {"id": "b", "v": "NaN"},
           {"id": "c", "v": "Infinity"}, {"id": "d", "v": "-Infinity"}], "links": []})"},
      {"parallel_edges_and_escapes",
       R"({"directed": true, "multigraph": false,
           "nodes": [{"id": "q\"uote\\back\nline\u00e9\ud83d\ude00"}, {"id": "tab\there"}],
           "links": [{"source": "tab\there", "target": "q\"uote\\back\nline\u00e9\ud83d\ude00"},
                     {"source": "tab\there", "target": "q\"uote\\back\nline\u00e9\ud83d\ude00"}]})"},
  };
}

class JsonRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Compares the graphs rather than the texts, since the input may be spelled differently from what
// the writer produces.
TEST_P(JsonRoundTrip, ReadWriteReadKeepsTheGraph) {
  Document first = read(GetParam().text);
  std::string written = write(first);
  Document second = read(written);
  EXPECT_EQ(describe(first), describe(second)) << written;
  // Ids are held as text, so the number 7 and the string "7" both become "7". These flags alone
  // tell them apart, and losing one would turn a numeric id into a quoted one on the next write.
  EXPECT_EQ(first.numericNodeIds, second.numericNodeIds);
  EXPECT_EQ(first.numericEdgeIds, second.numericEdgeIds);
}

// The first write may change the input, for instance "edges" becomes "links", but a second pass
// must change nothing. Comparing text also catches drift in number spelling, member order and
// spacing.
TEST_P(JsonRoundTrip, WritingWhatWeWroteGivesTheSameText) {
  std::string once = write(read(GetParam().text));
  EXPECT_EQ(once, write(read(once)));
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, JsonRoundTrip, testing::ValuesIn(roundTripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonRead, ValueKindsBecomeTypes) {
  Document doc = read(roundTripCases()[1].text);
  kor::Graph& g = *doc.graph;
  EXPECT_EQ(doc.nodeIds, (std::vector<std::string>{"a", "7", "2.5"}));
  EXPECT_EQ(doc.numericNodeIds, (std::vector<bool>{false, true, true}));
  // The third edge has no id in the text and gets an empty one, which keeps the list in step with
  // the edges.
  EXPECT_EQ(doc.edgeIds, (std::vector<std::string>{"e1", "12", ""}));
  EXPECT_EQ(g.getProperty("i")->getTypename(), "integer");
  EXPECT_EQ(g.getProperty("f")->getTypename(), "double");
  EXPECT_EQ(g.getProperty("b")->getTypename(), "boolean");
  EXPECT_EQ(g.getProperty("s")->getTypename(), "string");
  // The values of w are 2 and 0.25; one fraction is enough to make the whole property double,
  // without falling back to text.
  EXPECT_EQ(g.getProperty("w")->getTypename(), "double") << "integers with floats are doubles";
  EXPECT_EQ(doc.meta("gone"), nullptr) << "null is a missing value";
  // Node 1 has "s": "", and an empty string counts as a value, unlike the null above.
  EXPECT_TRUE(doc.meta("s")->nodeHasValue[1]);
  // Arrays and objects are kept as their JSON text. The fileType checked next marks that text as
  // JSON, and the write test below expects it to come out unquoted again.
  EXPECT_EQ(g.getProperty("pos")->getNodeStringValue(kor::node(0)), "[0.5, 1]");
  EXPECT_EQ(doc.meta("pos")->fileType, "json");
  std::int64_t n = 0;
  EXPECT_TRUE(g.getAttributes().get("n", n));
  EXPECT_EQ(n, 3);
}

// The 1.0 must keep its fraction: written as 1 it would be read back as an integer. The closing
// brace in the first expectation also shows that the null member "gone", which stood between s and
// pos, is left out.
TEST(JsonWrite, KeepsNumbersAsNumbersFloatsAsFloatsAndJsonAsJson) {
  std::string out = write(read(roundTripCases()[1].text));
  EXPECT_THAT(out, HasSubstr("{\"id\": \"a\", \"i\": 1, \"f\": 1.0, \"b\": true, \"s\": \"x\", "
                             "\"pos\": [0.5, 1]}"));
  EXPECT_THAT(out, HasSubstr("{\"id\": 7, \"i\": -9223372036854775808, \"f\": -0.0"));
  EXPECT_THAT(out, HasSubstr("{\"source\": 7, \"target\": 2.5, \"id\": 12, \"w\": 0.25}"));
  EXPECT_THAT(
      out,
      HasSubstr("\"graph\": {\"n\": 3, \"ratio\": 0.5, \"ok\": true, \"meta\": {\"a\": [1, 2]}}"));
  EXPECT_THAT(out, HasSubstr("\"links\": ["));
}

// This sample says "multigraph": false but links the same pair twice in the same direction, so the
// written value has to follow from the edges and not from what was read.
TEST(JsonWrite, ParallelEdgesMakeAMultigraph) {
  std::string out = write(read(roundTripCases()[3].text));
  EXPECT_THAT(out, HasSubstr("\"multigraph\": true"));
}

TEST(JsonWrite, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  Document doc;
  doc.graph->addNode();
  doc.nodeIds = {std::string("ok\xC3\xA9 bad\xFF\xC3 ctl\x01")};
  std::string out = write(doc);
  EXPECT_THAT(out, HasSubstr("\"ok\xC3\xA9 bad\\ufffd\\ufffd ctl\\u0001\""));
  EXPECT_EQ(read(out).nodeIds[0], "ok\xC3\xA9 bad\xEF\xBF\xBD\xEF\xBF\xBD ctl\x01");
}

// The added edge 1 to 0 has no weight and the old edge has no label, so each link carries just the
// members it has a value for. The expected text ends without a comma, which places the new edge
// last.
TEST(JsonWrite, GraphAfterARunHasTheNewEdgesAndTheirLabels) {
  Document doc = read(roundTripCases()[0].text);
  test::simulateRun(doc, {{1, 0}}, "club");
  std::string out = write(doc);
  EXPECT_THAT(out,
              HasSubstr("{\"source\": 0, \"target\": 1, \"weight\": 4},\n"
                        "    {\"source\": 1, \"target\": 0, \"addEdgeProperty\": \"club\"}\n"));
  Document back = read(out);
  EXPECT_EQ(describe(doc, false), describe(back, false));
}

// --- rejected input ---

struct Rejected {
  // The message need only occur somewhere in the error's text, while the position must match
  // exactly as "line:column", both counted from 1.
  const char* name;
  std::string text;
  const char* message;
  const char* position;
};

class JsonRejects : public testing::TestWithParam<Rejected> {};

TEST_P(JsonRejects, WithMessageAndPosition) {
  const Rejected& r = GetParam();
  try {
    read(r.text);
    // Reached when the read returns normally; an exception other than FormatError leaves the
    // handler unmatched and also fails the test.
    FAIL() << "accepted";
  } catch (const FormatError& e) {
    EXPECT_THAT(e.what(), HasSubstr(r.message));
    EXPECT_EQ(test::position(e.line, e.column), r.position) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRejects,
    testing::Values(
        Rejected{"malformed", "{\"directed\": true,\n \"nodes\": [tru]}",
                 "malformed JSON: syntax error", "2:15"},
        Rejected{"truncated", "{\"nodes\": [\n", "malformed JSON", "2:1"},
        Rejected{"top_level_array", "[1, 2]", "the top level must be an object", "1:1"},
        Rejected{"node_without_id", "{\"nodes\": [{\"id\": 1},\n  {\"name\": 2}]}",
                 "node without an id", "2:3"},
        Rejected{"duplicate_node_id", "{\"nodes\": [{\"id\": \"a\"},\n {\"id\": \"a\"}]}",
                 "duplicate node id 'a'", "2:2"},
        Rejected{"link_to_missing_node",
                 "{\"nodes\": [{\"id\": 1}],\n \"links\": [{\"source\": 1, \"target\": 2}]}",
                 "link target '2' is not a node of the graph", "2:12"},
        Rejected{"link_without_source", "{\"nodes\": [{\"id\": 1}], \"links\": [{\"target\": 1}]}",
                 "link without a source", "1:34"},
        Rejected{"nodes_not_an_array", "{\"nodes\": {}}", "'nodes' must be an array", "1:11"},
        Rejected{"node_not_an_object", "{\"nodes\": [1]}", "a node must be an object", "1:13"},
        Rejected{"boolean_id", "{\"nodes\": [{\"id\": true}]}",
                 "a node id must be a string or a number", "1:16"},
        Rejected{"repeated_key", "{\"nodes\": [{\"id\": 1, \"x\": 1, \"x\": 2}]}",
                 "key 'x' repeated in one object", "1:32"},
        Rejected{"links_and_edges", "{\"nodes\": [], \"links\": [], \"edges\": []}",
                 "both \"links\" and \"edges\"", "1:34"},
        Rejected{"number_out_of_range", "{\"nodes\": [{\"id\": 1, \"v\": 1e999}]}",
                 "malformed JSON: number overflow parsing '1e999'", "1:31"},
        Rejected{"directed_not_boolean", "{\"directed\": 1}", "'directed' must be true or false",
                 "1:11"},
        // A document of none of the forms is no empty graph.
        Rejected{"empty_object", "{}", "no \"nodes\" array and no \"elements\"", "1:1"},
        Rejected{"graph_only", "{\"directed\": true, \"graph\": {}}", "not node-link JSON", "1:1"},
        Rejected{"links_only", "{\"links\": []}", "links without a \"nodes\" array", "1:1"},
        Rejected{"some_d3_nodes_with_ids", "{\"nodes\": [{\"name\": \"a\"},\n {\"id\": 1}]}",
                 "node without an id", "1:12"},
        Rejected{"d3_link_past_the_nodes",
                 "{\"nodes\": [{\"name\": \"a\"}], \"links\": [{\"source\": 0, \"target\": 1}]}",
                 "link target '1' is not a node of the graph", "1:38"},
        Rejected{"cytoscape_and_node_link", "{\"elements\": [], \"nodes\": []}",
                 "both \"elements\" (Cytoscape) and \"nodes\"", "1:1"},
        Rejected{"cytoscape_element_not_an_object", "{\"elements\": {\"nodes\": [3]}}",
                 "an element must be an object", "1:26"},
        Rejected{"cytoscape_unknown_group", "{\"elements\": [{\"group\": \"ways\"}]}",
                 "an element's \"group\" must be \"nodes\" or \"edges\"", "1:22"},
        Rejected{"cytoscape_data_not_an_object", "{\"elements\": [{\"data\": 1}]}",
                 "an element's \"data\" must be an object", "1:21"},
        Rejected{
            "cytoscape_edge_to_missing_node",
            "{\"elements\": {\"nodes\": [{\"data\": {\"id\": \"a\"}}],\n \"edges\": [{\"data\": "
            "{\"source\": \"a\", \"target\": \"b\"}}]}}",
            "link target 'b' is not a node of the graph", "2:12"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- accepted with a warning ---

TEST(JsonRead, MissingDirectedIsUndirectedWithAWarning) {
  Collecting c;
  Document doc = read(R"({"nodes": [{"id": 1}], "links": []})", c);
  EXPECT_FALSE(doc.directed);
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_THAT(c.warnings[0].what, HasSubstr("no \"directed\" member"));
}

// One warning covers the whole property: it names the first two kinds met, integer and string, and
// the later boolean adds none. Position 2:15 is the closing quote of the key "x" in the second
// node. The earlier 5 becomes text too.
TEST(JsonRead, MixedKindsAreReadAsTextWithAWarningAtTheFirstOddValue) {
  Collecting c;
  Document doc = read("{\"directed\": true, \"nodes\": [{\"id\": 1, \"x\": 5},\n"
                      "  {\"id\": 2, \"x\": \"five\"}, {\"id\": 3, \"x\": true}]}",
                      c);
  kor::PropertyInterface* x = doc.graph->getProperty("x");
  EXPECT_EQ(x->getTypename(), "string");
  EXPECT_EQ(x->getNodeStringValue(kor::node(0)), "5");
  EXPECT_EQ(x->getNodeStringValue(kor::node(2)), "true");
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_THAT(c.warnings[0].what, HasSubstr("mixes integer and string values: read as text"));
  EXPECT_EQ(test::position(c.warnings[0].line, c.warnings[0].column), "2:15");
}

// JSON has no such literals, yet they must be taken as numbers outside strings and left alone
// inside them, which the member s checks. The plain 2 in the same property does not stop it from
// being double.
TEST(JsonRead, BareNaNAndInfinityAsPythonWritesThemAreDoubles) {
  Document doc =
      read("{\"directed\": true, \"nodes\": [{\"id\": 1, \"v\": NaN}, {\"id\": 2, \"v\": "
           "-Infinity}, {\"id\": 3, \"v\": 2, \"s\": \"NaN Infinity\"}, {\"id\": 4, \"v\": "
           "Infinity}]}");
  kor::PropertyInterface* v = doc.graph->getProperty("v");
  EXPECT_EQ(v->getTypename(), "double");
  EXPECT_EQ(v->getNodeStringValue(kor::node(0)), "nan");
  EXPECT_EQ(v->getNodeStringValue(kor::node(1)), "-inf");
  EXPECT_EQ(v->getNodeStringValue(kor::node(3)), "inf");
  EXPECT_EQ(doc.graph->getProperty("s")->getNodeStringValue(kor::node(2)), "NaN Infinity");

  std::string text = "{\"nodes\": [{\"id\": 1, \"v\": NaN}, {\"id\": 1}]}";
  try {
    read(text);
    FAIL() << "accepted";
  } catch (const FormatError& e) {
    // The first node begins with the same characters but continues with a comma, so the searched
    // text matches the second, duplicate node. The NaN before it must not shift the reported
    // column.
    EXPECT_EQ(test::position(e.line, e.column), test::positionOf(text, "{\"id\": 1}"))
        << "positions are those of the text as written";
  }
}

// With 100000 nested arrays, handling that recursed once per level could exhaust the stack. The
// unknown top-level member is dropped, whereas the same value on a node is kept as text, and its
// length of 200000 shows that no bracket was lost.
TEST(JsonRead, UnknownMembersAreSkippedWhateverTheirDepth) {
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  Document doc = read("{\"directed\": true, \"extra\": " + deep +
                      ", \"nodes\": [{\"id\": \"a\", \"v\": " + deep + "}]}");
  EXPECT_EQ(doc.nodeIds, (std::vector<std::string>{"a"}));
  EXPECT_EQ(doc.graph->getProperty("v")->getNodeStringValue(kor::node(0)).size(), deep.size());
}

} // namespace
} // namespace korvane
