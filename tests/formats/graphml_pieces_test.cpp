// Reading GraphML in pieces must give what reading the whole document gives: the same document,
// the same warnings at the same places in the same order, the same first error. Each file is read
// whole and cut into pieces of a few bytes to many kilobytes, and the two outcomes compared.
#include "FormatsTestSupport.h"

#include "formats/GraphMLPieces.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

namespace korvane {
namespace {

using test::Collecting;
using testing::HasSubstr;

const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n";
// Closes the graph element and the root. Text joined to it must still have its graph open, or the
// document turns into malformed XML.
const std::string end = "  </graph>\n</graphml>\n";

// Sizes handed to the reader one after another. At 1 and 7 bytes an element is already longer than
// the size asked for, so the reader has to stretch pieces to whole elements. 64 << 10 is 65536,
// more than the short texts here hold, yet less than the generated document of 3000 nodes and 3000
// edges.
const std::size_t pieceSizes[] = {1, 7, 64, 1000, 64 << 10, 0};

// Loads a sample from the "files" directory beside this source file, located through __FILE__, so
// that directory must still be where it was when the test was compiled. A file that can't be
// opened is recorded as a failure but does not stop the run: the function goes on and returns an
// empty string.
std::string fixture(const std::string& name) {
  std::string here = __FILE__;
  // Binary mode keeps carriage returns and any other bytes as they are on disk; the comparisons
  // depend on exact line and column numbers.
  std::ifstream in(here.substr(0, here.find_last_of('/')) + "/files/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything a read tells its caller, as text.
std::string outcome(const std::string& text, std::size_t pieceBytes) {
  // A fresh collector for every read, so warnings of one piece size can't leak into the text for
  // another.
  Collecting c;
  c.options.graphmlPieceBytes = pieceBytes;
  // Declared outside the try block because the warnings are added to it after either ending, a
  // document or an error.
  std::string told;
  try {
    // If the read throws, no description is made, so the text starts with the error alone and not
    // with part of a document.
    Document doc = readGraphML(text, c.options);
    told = test::describe(doc);
  } catch (const FormatError& e) {
    told = "error " + test::position(e.line, e.column) + " " + e.what() + "\n";
  }
  // Runs after a failure too, which is how the warnings given before an error come to be compared.
  // They are added in the order received, so the same warnings in another order make the texts
  // differ.
  for (const test::Warning& w : c.warnings)
    told += "warning " + test::position(w.line, w.column) + " " + w.what + "\n";
  return told;
}

// Takes the whole-document read as the truth and compares it with one read per entry of
// pieceSizes. EXPECT is used rather than ASSERT, so one run shows which of the sizes disagree. It
// checks sameness only: a text that fails in the same way everywhere passes, and callers test for
// more where that matters.
void expectSameInPieces(const std::string& text) {
  const std::string whole = outcome(text, ReadOptions::wholeDocument);
  for (std::size_t bytes : pieceSizes)
    EXPECT_EQ(outcome(text, bytes), whole) << "pieces of " << bytes << " bytes";
}

// Asks only whether the planner returns a plan at 64 bytes; an empty optional means that the file
// has to be read whole. It parses nothing, so true does not yet say that reading in pieces will
// succeed, as the Latin-1 case further down shows.
bool cutIntoPieces(const std::string& text) {
  return detail::planPieces(text, 64).has_value();
}

// One named document. The name becomes part of the test's name, so it must be unique within its
// list and hold only letters, digits and underscores, as GoogleTest requires. The text is a
// std::string and not a C string because one case contains a NUL byte.
struct Fixture {
  const char* name;
  std::string text;
  // Whether the scanner itself sees that the file must be read whole (for the files that must).
  bool seenByTheScanner = true;
};

// As networkx, igraph, Gephi and yEd write their files (flat graphs, nodes before edges), and the
// markup a file may hold between the graph's children.
std::vector<Fixture> cutFixtures() {
  // The generated document that is large enough to be split even at 65536 bytes. Key d0 mixes
  // text, a reference and CDATA, d1 holds signed edge numbers, and d2 stands on a few nodes only
  // and changes its type late.
  std::string many = head +
                     "  <key id=\"d0\" for=\"node\" attr.name=\"value\" attr.type=\"string\"/>\n"
                     "  <key id=\"d1\" for=\"edge\" attr.name=\"w\" attr.type=\"int\"/>\n"
                     "  <key id=\"d2\" for=\"node\" attr.name=\"big\" attr.type=\"long\"/>\n"
                     "  <graph id=\"G\" edgedefault=\"directed\">\n";
  // Nodes n0 to n2999. For i = 40 the d0 value is "v3 & <x>", as 40 % 37 is 3; the "<x>" sits in
  // CDATA and must not be taken for a tag when cut points are looked for. Key d2 appears at i = 0,
  // 500, 1000, 1500, 2000 and 2500, the last of them with 24 digits.
  for (int i = 0; i < 3000; ++i) {
    many += "    <node id=\"n" + std::to_string(i) + "\"><data key=\"d0\">v" +
            std::to_string(i % 37) + " &amp; <![CDATA[<x>]]></data>";
    // A long past 64 bits late in the file turns the values read before it into text.
    if (i % 500 == 0)
      many += "<data key=\"d2\">" + std::string(i == 2500 ? "123456789012345678901234" : "7") +
              "</data>";
    many += "</node>\n";
    // At i = 0, 700, 1400, 2100 and 2800 a comment and a processing instruction stand between two
    // nodes. Both hold text that looks like an element, which must neither be counted as a child
    // nor end the run of nodes before the edges.
    if (i % 700 == 0)
      many += "    <!-- <node id=\"not\"/> --><?pi <edge/> ?>\n";
  }
  // Edges come after the last node, as a file read in pieces needs. The targets stay within n0 to
  // n2999 through the modulo: edge 500 goes to 3500 % 3000 = 500, a loop. Odd numbers give
  // positive weights and even ones negative, so e3 holds 3 and e4 holds -4.
  for (int i = 0; i < 3000; ++i)
    many += "    <edge id=\"e" + std::to_string(i) + "\" source=\"n" + std::to_string(i) +
            "\" target=\"n" + std::to_string((i * 7) % 3000) + "\"><data key=\"d1\">" +
            std::to_string(i % 2 ? i : -i) + "</data></edge>\n";
  many += end;
  // An entry added here must be one the pieces can read without falling back, since the test below
  // demands that. The later entries press on single points: a key declared after the graph that
  // uses it, values too large for an int, and '<' or '>' inside quoted attribute values, where
  // counting angle brackets alone would cut in the wrong place.
  return {
      {"networkx", head +
                       "  <key id=\"d0\" for=\"node\" attr.name=\"club\" attr.type=\"string\"/>\n"
                       "  <key id=\"d1\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>\n"
                       "  <key id=\"d2\" for=\"graph\" attr.name=\"name\" attr.type=\"string\"/>\n"
                       "  <graph edgedefault=\"undirected\">\n"
                       "    <data key=\"d2\">Zachary's Karate Club</data>\n"
                       "    <node id=\"0\">\n      <data key=\"d0\">Mr. Hi</data>\n    </node>\n"
                       "    <node id=\"1\">\n      <data key=\"d0\">Officer</data>\n    </node>\n"
                       "    <node id=\"2\" />\n"
                       "    <edge source=\"0\" target=\"1\">\n      <data key=\"d1\">4.0</data>\n"
                       "    </edge>\n    <edge source=\"1\" target=\"2\" />\n" +
                       end},
      {"igraph", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\"\n"
                 "         xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                 "         xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
                 "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n"
                 "<!-- Created by igraph -->\n"
                 "  <key id=\"g_name\" for=\"graph\" attr.name=\"name\" attr.type=\"string\"/>\n"
                 "  <key id=\"v_name\" for=\"node\" attr.name=\"name\" attr.type=\"string\"/>\n"
                 "  <key id=\"v_size\" for=\"node\" attr.name=\"size\" attr.type=\"double\"/>\n"
                 "  <key id=\"e_w\" for=\"edge\" attr.name=\"w\" attr.type=\"boolean\"/>\n"
                 "  <graph id=\"G\" edgedefault=\"directed\">\n"
                 "    <data key=\"g_name\">Ring</data>\n"
                 "    <node id=\"n0\">\n      <data key=\"v_name\">a</data>\n"
                 "      <data key=\"v_size\">NaN</data>\n    </node>\n"
                 "    <node id=\"n1\">\n      <data key=\"v_name\">b</data>\n"
                 "      <data key=\"v_size\">2.5</data>\n    </node>\n"
                 "    <edge source=\"n0\" target=\"n1\">\n      <data key=\"e_w\">true</data>\n"
                 "    </edge>\n"
                 "    <edge source=\"n1\" target=\"n0\">\n      <data key=\"e_w\">FALSE</data>\n"
                 "    </edge>\n" +
                     end},
      {"gephi",
       head + "<key attr.name=\"label\" attr.type=\"string\" for=\"node\" id=\"label\"/>\n"
              "<key attr.name=\"Edge Label\" attr.type=\"string\" for=\"edge\" id=\"edgelabel\"/>\n"
              "<key attr.name=\"weight\" attr.type=\"double\" for=\"edge\" id=\"weight\"/>\n"
              "<key attr.name=\"r\" attr.type=\"int\" for=\"node\" id=\"r\"/>\n"
              "<key attr.name=\"x\" attr.type=\"float\" for=\"node\" id=\"x\"/>\n"
              "<key attr.name=\"Modularity Class\" attr.type=\"integer\" for=\"node\" "
              "id=\"modularity_class\"/>\n"
              "<graph edgedefault=\"undirected\">\n"
              "<node id=\"0\">\n<data key=\"label\">Myriel</data>\n<data key=\"r\">245</data>\n"
              "<data key=\"x\">-418.08</data>\n<data key=\"modularity_class\">0</data>\n</node>\n"
              "<node id=\"1\">\n<data key=\"label\">Napoleon</data>\n<data key=\"r\">9</data>\n"
              "<data key=\"x\">-212.0</data>\n<data key=\"modularity_class\">0</data>\n</node>\n"
              "<edge id=\"0\" source=\"1\" target=\"0\">\n<data key=\"weight\">1.0</data>\n"
              "<data key=\"edgelabel\">met</data>\n</edge>\n"
              "</graph>\n</graphml>\n"},
      {"yed_flat_graphics",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
       "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
       "xmlns:y=\"http://www.yworks.com/xml/graphml\" "
       "xmlns:yed=\"http://www.yworks.com/xml/yed/3\">\n"
       "  <!--Created by yEd 3.23-->\n"
       "  <key attr.name=\"description\" attr.type=\"string\" for=\"node\" id=\"d5\"/>\n"
       "  <key for=\"node\" id=\"d6\" yfiles.type=\"nodegraphics\"/>\n"
       "  <key for=\"graphml\" id=\"d7\" yfiles.type=\"resources\"/>\n"
       "  <key for=\"edge\" id=\"d10\" yfiles.type=\"edgegraphics\"/>\n"
       "  <graph edgedefault=\"directed\" id=\"G\">\n"
       "    <node id=\"n0\">\n      <data key=\"d5\"><![CDATA[first & only]]></data>\n"
       "      <data key=\"d6\">\n        <y:ShapeNode>\n"
       "          <y:Geometry height=\"30.0\" width=\"30.0\" x=\"10.0\" y=\"20.0\"/>\n"
       "          <y:Fill color=\"#FFCC00\" transparent=\"false\"/>\n"
       "          <y:NodeLabel alignment=\"center\" visible=\"true\">Start &gt; "
       "here</y:NodeLabel>\n"
       "        </y:ShapeNode>\n      </data>\n    </node>\n"
       "    <node id=\"n1\">\n      <data key=\"d6\"><y:ShapeNode><y:NodeLabel>End</y:NodeLabel>"
       "</y:ShapeNode></data>\n    </node>\n"
       "    <edge id=\"e0\" source=\"n0\" target=\"n1\">\n      <data key=\"d10\">\n"
       "        <y:PolyLineEdge><y:Arrows source=\"none\" target=\"standard\"/>"
       "<y:EdgeLabel>go</y:EdgeLabel></y:PolyLineEdge>\n      </data>\n    </edge>\n"
       "  </graph>\n  <data key=\"d7\">\n    <y:Resources/>\n  </data>\n</graphml>\n"},
      {"graph_tool", fixture("graph-tool.graphml")},
      {"tinkerpop_shared_key_ids", fixture("tinkerpop-modern.graphml")},
      {"byte_order_mark_and_crlf",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<graphml "
       "xmlns=\"http://graphml.graphdrawing.org/xmlns\">\r\n<graph edgedefault=\"directed\">\r\n"
       "<node id=\"a\"/>\r\n<node id=\"b\"/>\r\n<edge source=\"a\" target=\"b\"/>\r\n"
       "</graph>\r\n</graphml>\r\n"},
      {"keys_a_second_graph_and_data_after_the_graph",
       head + "  <graph edgedefault=\"directed\">\n"
              "    <node id=\"a\"><data key=\"late\">x</data></node>\n"
              "    <edge source=\"a\" target=\"a\"/>\n  </graph>\n"
              "  <key id=\"late\" for=\"node\" attr.name=\"late\"/>\n"
              "  <graph edgedefault=\"undirected\"><node id=\"z\"/></graph>\n"
              "</graphml>\n"},
      {"warnings_among_the_nodes",
       head +
           "  <key id=\"i\" for=\"all\" attr.name=\"n\" attr.type=\"int\"/>\n"
           "  <key id=\"s\" for=\"node\" attr.name=\"t\" attr.type=\"string\"/>\n"
           "  <graph edgedefault=\"directed\">\n"
           "    <node id=\"a\"><data key=\"i\">3000000000</data></node>\n"
           "    <data key=\"i\">4</data>\n"
           "    <node id=\"b\"><data key=\"s\">plain</data></node>\n"
           "    <node id=\"c\"><data key=\"s\">x<b>bold</b></data></node>\n"
           "    <edge source=\"a\" target=\"c\"><data key=\"i\">99999999999999999999</data>"
           "</edge>\n" +
           end},
      {"lt_and_gt_in_attribute_values",
       head + "  <graph edgedefault=\"directed\">\n    <node id=\"a<b\"/><node id='>'/>\n" + end},
      {"many_elements", many},
  };
}

// Adds nothing to the GoogleTest base; it exists to give the suite its name and its parameter
// type.
class GraphMLPiecesRead : public testing::TestWithParam<Fixture> {};

// Checks three things in turn: that the planner accepts the file, that the piece reader finishes
// it, and that the results are equal. The first two are needed because readGraphML falls back to a
// whole read, so equal results alone would also come from a reader that never worked in pieces.
TEST_P(GraphMLPiecesRead, GivesWhatTheWholeDocumentGives) {
  EXPECT_TRUE(cutIntoPieces(GetParam().text));
  ReadOptions options;
  // Seven bytes is shorter than any node or edge element, so the work is spread over as many
  // pieces as the file allows.
  options.graphmlPieceBytes = 7;
  // Calls the piece reader directly, past the fallback. A false result means that it gave up,
  // which is wrong for the files of this list.
  EXPECT_TRUE(detail::readGraphMLInPieces(GetParam().text, options)) << "gave up";
  expectSameInPieces(GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Writers, GraphMLPiecesRead, testing::ValuesIn(cutFixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

// Files the pieces cannot give exactly are read whole.
std::vector<Fixture> wholeFixtures() {
  // Opens a graph without an id. The entries that use it close it again through the shared ending.
  const std::string g = "  <graph edgedefault=\"directed\">\n";
  // Each entry has one feature that rules out pieces: nested graphs, a DOCTYPE, nodes or graph
  // data after edges, or markup the scanner can't step over. The NUL byte is made with
  // std::string(1, '\0') because a string literal joined with + would end at it. Only the Latin-1
  // entry sets the third member to false.
  return {
      {"yed_groups", fixture("yed-3.23-group.graphml")},
      {"pyyed_groups", fixture("pyyed-groups.graphml")},
      {"primer_nested", fixture("graphml-primer-nested.graphml")},
      {"internal_entities", "<?xml version=\"1.0\"?>\n<!DOCTYPE graphml [<!ENTITY who \"Ada\">]>\n"
                            "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n" +
                                g + "    <node id=\"&who;\"/>\n" + end},
      {"doctype_alone", "<?xml version=\"1.0\"?>\n<!DOCTYPE graphml>\n"
                        "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n" +
                            g + "    <node id=\"a\"/>\n" + end},
      {"nodes_after_edges", head + g +
                                "    <node id=\"a\"/>\n    <edge source=\"a\" target=\"b\"/>\n"
                                "    <node id=\"b\"/>\n" +
                                end},
      {"graph_data_after_edges", head + "  <key id=\"k\" for=\"graph\" attr.name=\"k\"/>\n" + g +
                                     "    <node id=\"a\"/>\n    <edge source=\"a\" target=\"a\"/>\n"
                                     "    <data key=\"k\">late</data>\n" +
                                     end},
      // pugixml converts it, and tells so when the skeleton is parsed.
      {"latin1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
       "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n" +
           g + "    <node id=\"caf\xE9\"/>\n" + end,
       false},
      {"nul_byte",
       head + g + "    <node id=\"a\"/>\n" + std::string(1, '\0') + "    <node id=\"a\"/>\n" + end},
      {"empty_graph", head + "  <graph edgedefault=\"directed\"/>\n</graphml>\n"},
      {"unclosed_comment", head + g + "    <node id=\"a\"/>\n    <!-- open\n" + end},
      {"declaration_in_the_graph",
       head + g + "    <?xml version=\"1.0\"?><node id=\"a\"/>\n" + end},
      {"no_graph", head + "</graphml>\n"},
  };
}

// Kept apart from GraphMLPiecesRead though the parameter type is the same, since these files must
// satisfy the opposite condition.
class GraphMLPiecesFallBack : public testing::TestWithParam<Fixture> {};

TEST_P(GraphMLPiecesFallBack, ToTheWholeDocument) {
  // The two flags must differ. With seenByTheScanner true the planner has to refuse, so
  // cutIntoPieces gives false. For Latin-1 it is false, so the planner must return a plan and the
  // need for a whole read comes to light only later.
  EXPECT_NE(cutIntoPieces(GetParam().text), GetParam().seenByTheScanner);
  // The caller must not be able to tell that a fallback took place, nor receive a warning twice
  // because the read was started over.
  expectSameInPieces(GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphMLPiecesFallBack, testing::ValuesIn(wholeFixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure found in a piece is reported as the whole document reports it: where it stands, after
// the warnings before it, and before a failure of a later piece that the whole document finds first
// (malformed XML anywhere comes before any other error).
struct Failure {
  // Serves as the test's suffix, so the same rules hold as for the name of a Fixture.
  const char* name;
  std::string text;
  // A part of the expected message, searched for in the whole outcome.
  const char* message;
  // Text whose first character is where the error stands. It must be found first at that spot in
  // the document; empty means that the position is not checked against a fixed place, only
  // compared between the reads.
  std::string at;
};

// Builds the failing documents on a common run of good nodes, so that the fault comes late in the
// file and good pieces have been read before it.
std::vector<Failure> failures() {
  std::string nodes = head + "  <key id=\"k\" for=\"node\" attr.name=\"x\"/>\n"
                             "  <graph edgedefault=\"directed\">\n";
  // Forty nodes of about 50 bytes make roughly 1980 bytes, so the body can be split even at a
  // piece size of 1000. Their ids n0 to n39 are what the duplicate and the edges below refer to.
  for (int i = 0; i < 40; ++i)
    nodes += "    <node id=\"n" + std::to_string(i) + "\"><data key=\"k\">" + std::to_string(i) +
             "</data></node>\n";
  // In the first entry the edge to "gone" comes before the mismatched tag, yet the malformed XML
  // has to win, so a piece's error can't be reported until the rest is known to parse. In
  // "duplicate_id" the repeated node is written as an empty element, which sets its text apart
  // from the first n7. The last entry leaves out the closing tags.
  return {
      {"malformed_element_in_a_later_piece",
       nodes +
           "    <edge source=\"n0\" target=\"gone\"/>\n    <edge source=\"n1\" target=\"n2\">"
           "</node>\n" +
           end,
       "malformed XML: start-end tags mismatch", "node>\n  </graph>"},
      {"undeclared_key", nodes + "    <node id=\"x\"><data key=\"nope\">1</data></node>\n" + end,
       "data key 'nope' is not declared", "<data key=\"nope\""},
      {"duplicate_id", nodes + "    <node id=\"n7\"/>\n" + end, "duplicate node id 'n7'",
       "<node id=\"n7\"/>"},
      {"edge_to_a_missing_node",
       nodes +
           "    <edge source=\"n0\" target=\"n1\"/>\n    <edge source=\"n0\" target=\"gone\"/>\n" +
           end,
       "edge target 'gone' is not a node of the graph", "<edge source=\"n0\" target=\"gone\""},
      {"hyperedge", nodes + "    <hyperedge><endpoint node=\"n0\"/></hyperedge>\n" + end,
       "hyperedges are not supported", "<hyperedge"},
      {"unclosed_graph", nodes, "malformed XML", ""},
  };
}

class GraphMLPiecesFail : public testing::TestWithParam<Failure> {};

// First pins down what the whole read reports, then compares the pieces with it. Without the first
// half, a change that broke both ways of reading alike would go unnoticed.
TEST_P(GraphMLPiecesFail, WhereTheWholeDocumentFails) {
  const Failure& f = GetParam();
  const std::string whole = outcome(f.text, ReadOptions::wholeDocument);
  EXPECT_THAT(whole, HasSubstr(f.message));
  if (!f.at.empty()) {
    // The word "error" in front keeps a warning's position from matching, and the space behind
    // keeps a column such as 2 from matching 20.
    EXPECT_THAT(whole, HasSubstr("error " + test::positionOf(f.text, f.at) + " "));
  }
  expectSameInPieces(f.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphMLPiecesFail, testing::ValuesIn(failures()),
                         [](const auto& info) { return std::string(info.param.name); });

// Fixes the exact cut points and the offsets of a plan, which the tests above see only through
// their results.
TEST(GraphMLPieces, AreCutBetweenTheGraphsChildrenOnly) {
  const std::string text = head +
                           "  <graph edgedefault=\"directed\">\n"
                           "    <node id=\"a\"><data key=\"k\">x</data></node>\n"
                           "    <!-- c --><node id=\"b\"/>\n"
                           "    <edge source=\"a\" target=\"b\"></edge>\n" +
                           end;
  // With a size of 1 the planner cuts wherever it may, so the pieces show the full set of allowed
  // cut points.
  std::optional<detail::GraphMLPieces> plan = detail::planPieces(text, 1);
  // ASSERT and not EXPECT, because the lines below dereference the plan.
  ASSERT_TRUE(plan);
  // The body ends at the first character of the closing graph tag; what follows belongs to no
  // piece.
  EXPECT_EQ(text.substr(plan->bodyEnd), "</graph>\n</graphml>\n");
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < plan->count(); ++i)
    pieces.push_back(text.substr(plan->begin(i), plan->end(i) - plan->begin(i)));
  // Blanks go with the child after them, and the comment makes a piece of its own. The data
  // element inside node a causes no cut, since only direct children of the graph count. The blanks
  // before the closing tag form the last piece, so the pieces joined together give the body
  // without a gap.
  EXPECT_EQ(pieces,
            (std::vector<std::string>{"\n    <node id=\"a\"><data key=\"k\">x</data></node>",
                                      "\n    <!-- c -->", "<node id=\"b\"/>",
                                      "\n    <edge source=\"a\" target=\"b\"></edge>", "\n  "}));
  // 1 << 20 is 1048576 bytes, far more than this text, so nothing is split and one piece is left.
  EXPECT_EQ(detail::planPieces(text, 1 << 20)->count(), 1u);
}

// The progress of a read in pieces only goes forward, to the file's size.
TEST(GraphMLPieces, ProgressGoesForwardToTheEnd) {
  std::string text = head + "  <graph edgedefault=\"directed\">\n";
  // A line takes 19 bytes plus the digits of its number, so 150000 of them come to about 3.7
  // million bytes, enough for the three reports demanded below.
  for (int i = 0; i < 150000; ++i) // a few MiB: reports come every MiB at most
    text += "    <node id=\"n" + std::to_string(i) + "\"/>\n";
  text += end;
  ReadOptions options;
  options.graphmlPieceBytes = 4096;
  std::vector<std::uint64_t> done;
  // Runs during the read and refers to locals of the test, which live until the read has returned.
  // The vector is filled without a lock, so the reports must come one at a time.
  options.progress = [&](std::uint64_t at, std::uint64_t total) {
    EXPECT_EQ(total, text.size());
    done.push_back(at);
  };
  readGraphML(text, options);
  // Stops here on too few reports, as back() below must not be called on an empty vector.
  ASSERT_GE(done.size(), 3u);
  // Equal neighbours pass: progress may stand still but must not go back, even when pieces finish
  // out of order.
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  EXPECT_EQ(done.back(), text.size());
}

} // namespace
} // namespace korvane
