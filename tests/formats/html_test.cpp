// The HTML page writer without a browser: the embedded data cannot end its element and reads back
// as the values were, and the drawing plan takes the largest groups that fit. tests/html/ opens
// the pages in Chromium.
#include "FormatsTestSupport.h"

#include "formats/HtmlPage.h"
#include "host/ValueProperty.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace korvane {
namespace {

using testing::HasSubstr;
using testing::Not;

std::string write(const Document& doc, const HtmlView& view = HtmlView()) {
  std::ostringstream out;
  writeHTML(out, doc, view, planHtmlDrawing(doc, view));
  return out.str();
}

/// The text of the page's data element, which must end at its first "</script".
std::string dataText(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"korvane-data\">";
  const std::size_t start = page.find(open);
  EXPECT_NE(start, std::string::npos);
  const std::size_t end = page.find("</script", start);
  return page.substr(start + open.size(), end - start - open.size());
}

/// nodes with the given ids and one value each of property "team".
Document teams(const std::vector<std::pair<std::string, std::string>>& nodes) {
  Document doc;
  kor::StringProperty* team = doc.graph->getLocalProperty<kor::StringProperty>("team");
  for (const auto& [id, value] : nodes) {
    team->setNodeValue(doc.graph->addNode(), value);
    doc.nodeIds.push_back(id);
  }
  return doc;
}

TEST(HtmlWrite, HostileTextsStayInsideTheDataAndReadBackAsTheyWere) {
  const std::vector<std::string> hostile = {
      "</script><script>alert(1)</script>",
      "</SCRIPT >",
      "<!-- <script>",
      "\"quotes\" 'and' \\backslashes\\ \\u0041",
      std::string("nul\0bell\a\x1b\x7f", 12),
      "line\nbreak\r\ttab",
      "a\u2028b\u2029c",
      "&amp; ]]> <![CDATA[",
      std::string(100000, 'x') + "</script>",
  };
  std::vector<std::pair<std::string, std::string>> nodes;
  for (const std::string& text : hostile)
    nodes.emplace_back(text, text);
  Document doc = teams(nodes);
  kor::StringProperty* named = doc.graph->getLocalProperty<kor::StringProperty>("</script>");
  named->setNodeValue(kor::node(0), "<b>");
  HtmlView view;
  view.colorBy = "team";
  view.title = "</title><script>";
  view.summary = "</script>";
  const std::string page = write(doc, view);

  const std::string data = dataText(page);
  EXPECT_EQ(data.find_first_of("<>&"), std::string::npos);
  EXPECT_THAT(data, Not(HasSubstr("\u2028")));
  EXPECT_THAT(data, Not(HasSubstr("\u2029")));
  // The data element is followed by the renderer's script: nothing ended it early.
  EXPECT_THAT(page.substr(page.find(data) + data.size(), 18), HasSubstr("</script>\n<script>"));

  const nlohmann::json json = nlohmann::json::parse(data);
  EXPECT_EQ(json["title"], view.title);
  EXPECT_EQ(json["summary"], view.summary);
  ASSERT_EQ(json["nodeData"].size(), hostile.size());
  const auto& names = json["attributes"];
  const std::size_t teamAt = std::find(names.begin(), names.end(), "team") - names.begin();
  const std::size_t namedAt = std::find(names.begin(), names.end(), "</script>") - names.begin();
  ASSERT_LT(teamAt, names.size());
  ASSERT_LT(namedAt, names.size());
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    EXPECT_EQ(json["nodeData"][i][0], hostile[i]) << i;
    EXPECT_EQ(json["nodeData"][i][4][teamAt], hostile[i]) << i;
  }
  EXPECT_EQ(json["nodeData"][0][4][namedAt], "<b>");
  EXPECT_TRUE(json["nodeData"][1][4][namedAt].is_null());
}

TEST(HtmlWrite, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  Document doc = teams({{"caf\xe9", "\xff\xfe"}, {"ok \xc3\xa9", "\xed\xa0\x80"}});
  const nlohmann::json json = nlohmann::json::parse(dataText(write(doc)));
  EXPECT_EQ(json["nodeData"][0][0], "caf\xef\xbf\xbd");
  EXPECT_EQ(json["nodeData"][0][4][0], "\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(json["nodeData"][1][0], "ok \xc3\xa9");
  EXPECT_EQ(json["nodeData"][1][4][0], "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(HtmlWrite, AddedEdgesComeFromTheRunOrFromTheirLabel) {
  Document doc = teams({{"a", "x"}, {"b", "x"}, {"c", "y"}});
  kor::Graph& g = *doc.graph;
  g.addEdge(kor::node(0), kor::node(2));
  g.addEdge(kor::node(0), kor::node(1));
  g.getLocalProperty<kor::StringProperty>("addEdgeProperty")->setEdgeValue(kor::edge(1), "team");
  HtmlView run;
  run.firstAddedEdge = 1;
  EXPECT_EQ(planHtmlDrawing(doc, run).added, (std::vector<bool>{false, true}));
  HtmlView file; // no run: the label tells
  EXPECT_EQ(planHtmlDrawing(doc, file).added, (std::vector<bool>{false, true}));
  run.firstAddedEdge = 0;
  const nlohmann::json json = nlohmann::json::parse(dataText(write(doc, run)));
  EXPECT_EQ(json["edgesBefore"], 0);
  EXPECT_EQ(json["edgesAdded"], 2);
  EXPECT_EQ(json["edgeData"], nlohmann::json::parse("[[0,2,1],[0,1,1]]"));
}

TEST(HtmlPlan, TakesTheLargestGroupsWhoseNodesAndEdgesFit) {
  // Groups by size: b (3 nodes, ranks first), a (2), c (1); ties keep the order of appearance.
  Document doc =
      teams({{"a1", "a"}, {"b1", "b"}, {"b2", "b"}, {"a2", "a"}, {"b3", "b"}, {"c", "c"}});
  kor::Graph& g = *doc.graph;
  g.addEdge(kor::node(1), kor::node(2)); // b-b
  g.addEdge(kor::node(2), kor::node(4)); // b-b
  g.addEdge(kor::node(0), kor::node(3)); // a-a
  g.addEdge(kor::node(0), kor::node(1)); // a-b: drawn once both are
  g.addEdge(kor::node(5), kor::node(0)); // c-a
  struct Case {
    std::uint64_t limit;
    std::uint64_t groups;
    std::uint64_t nodes;
    std::uint64_t edges;
  };
  // b costs 3 + 2, then a 2 + 2 more, then c 1 + 1 more.
  for (const Case& c : {Case{100, 3, 6, 5}, Case{11, 3, 6, 5}, Case{10, 2, 5, 4}, Case{9, 2, 5, 4},
                        Case{8, 1, 3, 2}, Case{5, 1, 3, 2}, Case{4, 0, 0, 0}}) {
    HtmlView view;
    view.colorBy = "team";
    view.drawLimit = c.limit;
    const HtmlDrawing d = planHtmlDrawing(doc, view);
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(d.groups, 3u);
    EXPECT_EQ(d.drawnGroups, c.groups);
    EXPECT_EQ(d.drawnNodes, c.nodes);
    EXPECT_EQ(d.drawnEdges, c.edges);
    EXPECT_EQ(d.limited, c.groups < 3);
    EXPECT_EQ(d.sizes, (std::vector<std::uint32_t>{3, 2, 1}));
    EXPECT_EQ(d.rank, (std::vector<std::uint32_t>{1, 0, 0, 1, 0, 2}));
    const nlohmann::json json = nlohmann::json::parse(dataText(write(doc, view)));
    EXPECT_EQ(json["nodeData"].size(), c.nodes);
    EXPECT_EQ(json["edgeData"].size(), c.edges);
    EXPECT_EQ(json["nodes"], 6);
    EXPECT_EQ(json["sizes"], nlohmann::json::parse("[[1,1],[2,1],[3,1]]"));
  }
  // Without a grouping the nodes are taken in id order: a1, b1 and their edge fit in 4; b2 and
  // the edge b1-b2 would make it 5.
  HtmlView plain;
  plain.drawLimit = 4;
  const HtmlDrawing d = planHtmlDrawing(doc, plain);
  EXPECT_EQ(d.groups, 0u);
  EXPECT_EQ(d.drawnNodes, 2u);
  EXPECT_EQ(d.drawnEdges, 1u);
}

TEST(HtmlWrite, PositionsComeFromAPairOfNumericNodeProperties) {
  struct Case {
    std::string x, y;
    bool used;
  };
  for (const Case& c : {Case{"x", "y", true}, Case{"X", "Y", true}, Case{"viz.x", "viz.y", true},
                        Case{"pos_x", "pos_y", true}, Case{"viz:x", "viz:y", true},
                        Case{"box", "boy", false}, Case{"x", "y2", false}}) {
    Document doc = teams({{"a", "t"}, {"b", "t"}});
    auto* x = doc.graph->getLocalProperty<kor::DoubleProperty>(c.x);
    auto* y = doc.graph->getLocalProperty<kor::DoubleProperty>(c.y);
    x->setNodeValue(kor::node(0), 1.5);
    y->setNodeValue(kor::node(0), 2);
    x->setNodeValue(kor::node(1), -3);
    y->setNodeValue(kor::node(1), 4);
    const nlohmann::json json = nlohmann::json::parse(dataText(write(doc)));
    SCOPED_TRACE(c.x + "/" + c.y);
    EXPECT_EQ(json["positions"], c.used);
    if (c.used) {
      EXPECT_EQ(json["nodeData"][0][2], 1.5);
      EXPECT_EQ(json["nodeData"][0][3], 2); // upwards, as Gephi counts it and the page draws
      EXPECT_EQ(json["nodeData"][1][2], -3);
    }
  }
  // One property holding each node's graphics: yEd's XML text (the centre of its Geometry) or a
  // GML graphics list (its own x and y, not those of a nested list).
  struct Graphics {
    std::string a, b;
    double ax, ay;
  };
  for (const Graphics& c :
       {Graphics{"<y:ShapeNode><y:Geometry height=\"30.0\" width=\"20.0\" x=\"100.0\" "
                 "y=\"50.0\"/><y:NodeLabel x=\"7\" y=\"8\">A</y:NodeLabel></y:ShapeNode>",
                 "<y:ShapeNode><y:Geometry x=\"1\" y=\"2\"/></y:ShapeNode>", 110, 65},
        Graphics{"[ Line [ point [ x 5 y 6 ] ] x 10.5 type \"a [ x 9\" y -4 w 30.0 ]",
                 "[\n  x 1\n  y 2\n]", 10.5, -4}}) {
    Document doc = teams({{"a", "t"}, {"b", "t"}});
    auto* graphics = doc.graph->getLocalProperty<kor::StringProperty>("graphics");
    graphics->setNodeValue(kor::node(0), c.a);
    graphics->setNodeValue(kor::node(1), c.b);
    const nlohmann::json json = nlohmann::json::parse(dataText(write(doc)));
    SCOPED_TRACE(c.a);
    EXPECT_EQ(json["positions"], true);
    EXPECT_EQ(json["nodeData"][0][2], c.ax);
    EXPECT_EQ(json["nodeData"][0][3], -c.ay); // yEd and GML count y downwards
    // One node without: no positions.
    graphics->setNodeValue(kor::node(1), "[ w 3 ]");
    EXPECT_EQ(nlohmann::json::parse(dataText(write(doc)))["positions"], false);
  }
  // A GML list with a NUL byte where a key would be: no position, and no endless scan.
  {
    Document doc = teams({{"a", "t"}});
    doc.graph->getLocalProperty<kor::StringProperty>("graphics")
        ->setNodeValue(kor::node(0), std::string("[ x 1 y 2 \0 ]", 14));
    EXPECT_EQ(nlohmann::json::parse(dataText(write(doc)))["positions"], true);
    doc.graph->getLocalProperty<kor::StringProperty>("graphics")
        ->setNodeValue(kor::node(0), std::string("[ \0", 3));
    EXPECT_EQ(nlohmann::json::parse(dataText(write(doc)))["positions"], false);
  }
  // A node without a position: the page lays them all out.
  Document doc = teams({{"a", "t"}, {"b", "t"}});
  doc.graph->getLocalProperty<kor::DoubleProperty>("x")->setNodeValue(kor::node(0), 1);
  doc.graph->getLocalProperty<kor::StringProperty>("y")->setNodeValue(kor::node(0), "2");
  EXPECT_EQ(nlohmann::json::parse(dataText(write(doc)))["positions"], false);
}

TEST(HtmlWrite, ThePageIsWhole) {
  const std::string page = write(teams({{"a", "t"}}));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_THAT(page, HasSubstr("default-src 'none'"));
  EXPECT_THAT(page, HasSubstr("var KorvaneRenderer="));
  EXPECT_THAT(page, HasSubstr("window.korvaneView"));
  EXPECT_THAT(page, Not(HasSubstr("src=\"")));
  EXPECT_THAT(page, Not(HasSubstr("href=\"")));
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

} // namespace
} // namespace korvane
