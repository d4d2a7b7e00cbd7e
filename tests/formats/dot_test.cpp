/*
 * Builds small documents in memory, writes them with writeDOT and compares the text. The base
 * document has two nodes and two edges, the second a loop, with property values on only some of
 * them, so an element without a value must show no attribute for it. Tests then alter its
 * direction flags or simulate a run before writing.
 */
#include "FormatsTestSupport.h"

#include "host/ValueProperty.h"

#include <gmock/gmock.h>

namespace korvane {
namespace {

using testing::HasSubstr;

std::string write(const Document& doc) {
  std::ostringstream out;
  writeDOT(out, doc);
  return out.str();
}

Document sample(bool directed) {
  Document doc;
  doc.directed = directed;
  kor::Graph& g = *doc.graph;
  kor::node a = g.addNode(), b = g.addNode();
  doc.nodeIds = {"a \"quoted\" \\ back", "b"};
  g.addEdge(a, b);
  g.addEdge(b, b);
  g.getLocalProperty<kor::StringProperty>("label")->setNodeValue(a, "A\\B \"x\"");
  g.getLocalProperty<kor::DoubleProperty>("weight")->setEdgeValue(kor::edge(1), 2.5);
  g.getLocalProperty<kor::IntegerProperty>("odd name")->setNodeValue(b, 3);
  return doc;
}

TEST(DotWrite, DirectedGraphWithQuotedIdsAndEveryProperty) {
  EXPECT_EQ(write(sample(true)), "digraph {\n"
                                 "  \"a \\\"quoted\\\" \\\\ back\" [label=\"A\\\\B \\\"x\\\"\"];\n"
                                 "  \"b\" [\"odd name\"=\"3\"];\n"
                                 "  \"a \\\"quoted\\\" \\\\ back\" -> \"b\";\n"
                                 "  \"b\" -> \"b\" [weight=\"2.5\"];\n"
                                 "}\n");
}

TEST(DotWrite, UndirectedGraphUsesDoubleDashes) {
  std::string out = write(sample(false));
  // Checked at the start because "digraph {" also contains "graph {".
  EXPECT_EQ(out.substr(0, 8), "graph {\n");
  EXPECT_THAT(out, HasSubstr("\"b\" -- \"b\" [weight=\"2.5\"];"));
  EXPECT_THAT(out, testing::Not(HasSubstr("->")));
}

TEST(DotWrite, AnEdgeOfTheOtherKindSaysSoWithDir) {
  Document doc = sample(true);
  // One entry per edge in id order: 2 makes a->b undirected, 1 makes the loop directed. Only the
  // entry that differs from doc.directed yields a dir attribute, so flipping that flag moves it
  // from the first edge to the loop.
  doc.edgeDirected = {2, 1};
  EXPECT_THAT(write(doc), HasSubstr("\"b\" [dir=\"none\"];"));
  doc.directed = false;
  EXPECT_THAT(write(doc), HasSubstr("\"b\" -- \"b\" [weight=\"2.5\", dir=\"forward\"];"));
}

TEST(DotWrite, GraphAfterARunShowsTheNewEdgesWithTheirLabels) {
  Document doc = sample(true);
  test::simulateRun(doc, {{0, 1}}, "label");
  EXPECT_THAT(
      write(doc),
      HasSubstr("  \"a \\\"quoted\\\" \\\\ back\" -> \"b\" [addEdgeProperty=\"label\"];\n}\n"));
}

} // namespace
} // namespace korvane
