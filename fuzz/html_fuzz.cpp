// Fuzz target: the HTML page of a graph generated from the input, with ids, values, property
// names, title and summary of arbitrary bytes and a random draw limit.
//
// The page's data element must hold no '<', '>' or '&' (so no text can end it or open markup), no
// raw U+2028 or U+2029, must end where the renderer's script begins, and must parse as JSON; what
// it holds must agree with the plan: the drawn nodes and edges, every drawn id as given when it is
// UTF-8 (other bytes become U+FFFD, as documented).
#include "formats/HtmlPage.h"
#include "fuzz/FuzzCheck.h"
#include "property/StringProperty.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using korfuzz::check;

bool isUtf8(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  korvane::Document doc;
  kor::Graph& graph = *doc.graph;
  const std::string groupName = input.ConsumeRandomLengthString(16);
  const std::string otherName = input.ConsumeRandomLengthString(16);
  kor::StringProperty* group =
      graph.getLocalProperty<kor::StringProperty>(groupName.empty() ? "g" : groupName);
  kor::StringProperty* other = otherName.empty() || otherName == group->getName()
                                   ? nullptr
                                   : graph.getLocalProperty<kor::StringProperty>(otherName);
  const unsigned int nodes = input.ConsumeIntegralInRange<unsigned int>(0, 24);
  for (unsigned int i = 0; i < nodes; ++i) {
    const kor::node n = graph.addNode();
    doc.nodeIds.push_back(input.ConsumeRandomLengthString(24));
    group->setNodeValue(n, input.ConsumeRandomLengthString(8));
    if (other && input.ConsumeBool())
      other->setNodeValue(n, input.ConsumeRandomLengthString(32));
  }
  // Generated ids ("n3") stand in for the ones a file would give; duplicates are the writer's
  // to carry as they are.
  const unsigned int edges = nodes ? input.ConsumeIntegralInRange<unsigned int>(0, 40) : 0;
  for (unsigned int i = 0; i < edges; ++i)
    graph.addEdge(kor::node(input.ConsumeIntegralInRange<unsigned int>(0, nodes - 1)),
                  kor::node(input.ConsumeIntegralInRange<unsigned int>(0, nodes - 1)));

  korvane::HtmlView view;
  view.title = input.ConsumeRandomLengthString(24);
  view.summary = input.ConsumeRandomLengthString(24);
  view.colorBy = input.ConsumeBool() ? group->getName() : std::string();
  view.firstAddedEdge = input.ConsumeIntegralInRange<std::int64_t>(-1, edges);
  view.drawLimit = input.ConsumeIntegralInRange<std::uint64_t>(1, 80);
  if (input.ConsumeBool())
    view.drawLimit = 1u << 20;

  const korvane::HtmlDrawing drawing = korvane::planHtmlDrawing(doc, view);
  check(drawing.drawnNodes + drawing.drawnEdges <= view.drawLimit, "the plan exceeds the limit");
  check(drawing.limited || (drawing.drawnNodes == nodes && drawing.drawnEdges == edges),
        "an unlimited plan leaves something out");
  std::ostringstream out;
  korvane::writeHTML(out, doc, view, drawing);
  const std::string page = out.str();

  const std::string open = "<script type=\"application/json\" id=\"korvane-data\">";
  const std::size_t start = page.find(open);
  check(start != std::string::npos, "no data element");
  const std::size_t end = page.find("</script", start);
  const std::string text = page.substr(start + open.size(), end - start - open.size());
  check(text.find_first_of("<>&") == std::string::npos, "markup characters in the data");
  check(text.find("\xe2\x80\xa8") == std::string::npos &&
            text.find("\xe2\x80\xa9") == std::string::npos,
        "a raw line separator in the data");
  check(page.compare(end, 18, "</script>\n<script>") == 0, "the data element ends early");

  nlohmann::json json;
  try {
    json = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    korfuzz::fail("the data is not JSON", e.what());
  }
  check(json["nodeData"].size() == drawing.drawnNodes, "drawn nodes differ from the plan");
  check(json["edgeData"].size() == drawing.drawnEdges, "drawn edges differ from the plan");
  check(json["nodes"] == nodes, "the node count");
  std::size_t next = 0;
  for (unsigned int id = 0; id < nodes; ++id) {
    if (drawing.rank[id] >= drawing.ranksDrawn)
      continue;
    const std::string& given = doc.nodeIds[id];
    if (isUtf8(given))
      check(json["nodeData"][next][0] == given, "an id changed", id);
    ++next;
  }
  if (isUtf8(view.title))
    check(json["title"] == view.title, "the title changed");
  return 0;
}
