// The HTML page writer: the page's assets, inlined, around the graph as JSON (see HtmlPage.h).
#include "formats/HtmlPage.h"
#include "formats/Output.h"
#include "formats/Text.h"
#include "formats/Values.h"
#include "formats/WriteBuffer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace korvane {

namespace detail {
// Generated from formats/html/ by formats/html/embed.cmake.
extern const char rendererScript[];
extern const std::size_t rendererScript_size;
extern const char viewScript[];
extern const std::size_t viewScript_size;
extern const char viewStyle[];
extern const std::size_t viewStyle_size;
extern const char viewBody[];
extern const std::size_t viewBody_size;
} // namespace detail

namespace {

using detail::OutputProperty;
using detail::WriteBuffer;

// The groups the page's legend names one by one; the page has a colour for each.
constexpr std::size_t legendGroups = 20;

// A JSON string that is also safe inside a <script> element: '<', '>' and '&' as \u escapes, so
// that no "</script" or "<!--" can appear; U+2028 and U+2029 escaped too, as old script parsers
// took them for line ends. Bytes that are not UTF-8 become U+FFFD: JSON.parse reads Unicode.
void writeString(WriteBuffer& out, std::string_view text) {
  out.put('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      ++i;
      continue;
    }
    out.append(text.substr(run, i - run));
    if (c == '"' || c == '\\') {
      out.put('\\');
      out.put(char(c));
      ++i;
    } else if (c < 0x80) {
      static const char hex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out.append(std::string_view(escape, sizeof escape));
      ++i;
    } else {
      const std::size_t length = detail::utf8Length(text, i);
      if (length == 0) {
        out.append("\\ufffd");
        ++i;
      } else if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
        out.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
        i += 3;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
    }
    run = i;
  }
  out.append(text.substr(run));
  out.put('"');
}

void writeNumber(WriteBuffer& out, double v) {
  if (std::isfinite(v))
    out.appendNumber(v);
  else
    out.append("null");
}

std::string_view asset(const char* bytes, std::size_t size) {
  return std::string_view(bytes, size);
}

// A number as the text of a file gives it, blanks around it allowed; false unless finite.
bool finiteNumber(std::string_view text, double& v) {
  return detail::parseDouble(detail::trim(text), v) && std::isfinite(v);
}

// The centre of the first yEd Geometry element in the XML text a GraphML reader keeps of yEd's
// node graphics: <y:Geometry height="30.0" width="30.0" x="100.0" y="50.0"/>, x and y its corner.
bool yedGeometry(std::string_view text, double& x, double& y) {
  std::size_t at = text.find(":Geometry ");
  if (at == std::string_view::npos)
    at = text.find("<Geometry ");
  if (at == std::string_view::npos)
    return false;
  const std::string_view tag = text.substr(at, text.find('>', at) - at);
  auto attribute = [&](std::string_view name, double& v) {
    const std::string key = " " + std::string(name) + "=\"";
    const std::size_t from = tag.find(key);
    if (from == std::string_view::npos)
      return false;
    const std::size_t begin = from + key.size();
    return finiteNumber(tag.substr(begin, tag.find('"', begin) - begin), v);
  };
  double width = 0, height = 0;
  if (!attribute("x", x) || !attribute("y", y))
    return false;
  if (attribute("width", width))
    x += width / 2;
  if (attribute("height", height))
    y += height / 2;
  return true;
}

// x and y of a GML graphics list as a GML reader keeps its text: [ x 100.0 y 50.0 w 30.0 ... ],
// the keys of the list itself, not of lists nested in it (a Line's points).
bool gmlGraphics(std::string_view text, double& x, double& y) {
  text = detail::trim(text);
  if (text.size() < 2 || text.front() != '[')
    return false;
  bool hasX = false, hasY = false;
  int depth = 0;
  std::string_view key;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '[' || c == ']') {
      depth += c == '[' ? 1 : -1;
      key = {};
      ++i;
    } else if (c == '"') {
      const std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos)
        return false;
      key = {};
      i = close + 1;
    } else {
      std::size_t end = i;
      // Past the token; at least one byte, whatever it is (a NUL included).
      while (++end < text.size() &&
             std::string_view(" \t\n\r[]\"").find(text[end]) == std::string_view::npos) {
      }
      const std::string_view token = text.substr(i, end - i);
      if (depth == 1 && key.empty()) {
        key = token;
      } else {
        if (depth == 1 && key == "x")
          hasX = finiteNumber(token, x);
        else if (depth == 1 && key == "y")
          hasY = finiteNumber(token, y);
        key = {};
      }
      i = end;
    }
  }
  return hasX && hasY;
}

// The name of the other coordinate when name is one of a pair ("x", "pos.x", "viz:x", ...).
bool coordinatePair(const std::string& name, std::string& other) {
  if (name.empty())
    return false;
  const char last = name.back();
  if (last != 'x' && last != 'X')
    return false;
  if (name.size() > 1) {
    const char before = name[name.size() - 2];
    if (before != '.' && before != '_' && before != ':')
      return false;
  }
  other = name.substr(0, name.size() - 1) + (last == 'x' ? 'y' : 'Y');
  return true;
}

/// Where the file puts each node: a pair of numeric node properties, or one property holding
/// yEd's graphics XML or a GML graphics list. Found only when every drawn node has a position.
class Positions {
public:
  Positions(const std::vector<OutputProperty>& properties, const HtmlDrawing& drawing,
            unsigned int nodes) {
    auto everyNode = [&](auto&& has) {
      for (unsigned int id = 0; id < nodes; ++id)
        if (drawing.rank[id] < drawing.ranksDrawn && !has(id))
          return false;
      return true;
    };
    std::string scratch;
    double x = 0, y = 0;
    for (const OutputProperty& p : properties) {
      std::string otherName;
      if (!p.forNodes || !coordinatePair(p.name(), otherName))
        continue;
      for (const OutputProperty& q : properties) {
        if (!q.forNodes || !detail::equalsIgnoringCase(q.name(), otherName))
          continue;
        if (everyNode([&](unsigned int id) {
              return p.nodes[id] && q.nodes[id] && finiteNumber(p.nodeText(id, scratch), x) &&
                     finiteNumber(q.nodeText(id, scratch), y);
            })) {
          xProperty = &p;
          yProperty = &q;
          return;
        }
      }
    }
    for (const OutputProperty& p : properties) {
      if (!p.forNodes || p.type != detail::ValueType::String)
        continue;
      for (auto parse : {yedGeometry, gmlGraphics})
        if (everyNode([&](unsigned int id) {
              return p.nodes[id] && parse(p.nodeText(id, scratch), x, y);
            })) {
          graphics = &p;
          parseGraphics = parse;
          return;
        }
    }
  }

  bool found() const { return xProperty != nullptr || graphics != nullptr; }

  /// The position of a drawn node, when found(), with y growing upwards as the page draws it:
  /// yEd and GML graphics count y downwards, as a screen does; Gephi (x and y in GraphML, viz:x
  /// and viz:y in GEXF) upwards.
  void at(unsigned int id, double& x, double& y, std::string& scratch) const {
    if (graphics) {
      parseGraphics(graphics->nodeText(id, scratch), x, y);
      y = -y;
      return;
    }
    finiteNumber(xProperty->nodeText(id, scratch), x);
    finiteNumber(yProperty->nodeText(id, scratch), y);
  }

private:
  const OutputProperty* xProperty = nullptr;
  const OutputProperty* yProperty = nullptr;
  const OutputProperty* graphics = nullptr;
  bool (*parseGraphics)(std::string_view, double&, double&) = nullptr;
};

class HtmlWriter {
public:
  HtmlWriter(std::ostream& stream, const Document& doc, const HtmlView& view,
             const HtmlDrawing& drawing)
      : out(stream), doc(doc), view(view), drawing(drawing),
        properties(detail::outputProperties(doc)), nodeIds(doc),
        positions(properties, drawing, doc.graph->numberOfNodes()) {
    for (const OutputProperty& p : properties)
      if (p.forNodes)
        nodeProperties.push_back(&p);
  }

  void write() {
    out.append("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               // Nothing may be fetched: the page is whole as it stands.
               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
               "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
               "<meta name=\"generator\" content=\"korvane\">\n"
               "<title>korvane</title>\n<style>\n");
    out.append(asset(detail::viewStyle, detail::viewStyle_size));
    out.append("</style>\n</head>\n<body>\n");
    out.append(asset(detail::viewBody, detail::viewBody_size));
    out.append("<script type=\"application/json\" id=\"korvane-data\">");
    writeData();
    out.append("</script>\n<script>\n");
    out.append(asset(detail::rendererScript, detail::rendererScript_size));
    out.append("\n</script>\n<script>\n");
    out.append(asset(detail::viewScript, detail::viewScript_size));
    out.append("</script>\n</body>\n</html>\n");
    out.flush();
  }

private:
  void key(std::string_view name) {
    out.append(",\n");
    writeString(out, name);
    out.put(':');
  }

  void writeData() {
    const kor::Graph& graph = *doc.graph;
    const bool grouped = !view.colorBy.empty() && graph.getProperty(view.colorBy) != nullptr;
    std::uint64_t added = 0;
    for (bool a : drawing.added)
      added += a;
    out.append("{\"title\":");
    writeString(out, view.title);
    key("summary");
    writeString(out, view.summary);
    key("colorBy");
    if (grouped)
      writeString(out, view.colorBy);
    else
      out.append("null");
    key("directed");
    out.append(doc.directed ? "true" : "false");
    key("nodes");
    out.appendNumber(graph.numberOfNodes());
    key("edgesBefore");
    out.appendNumber(graph.numberOfEdges() - added);
    key("edgesAdded");
    out.appendNumber(added);
    key("groups");
    out.appendNumber(drawing.groups);
    writeGroups(grouped);
    key("drawn");
    out.append("{\"limited\":");
    out.append(drawing.limited ? "true" : "false");
    out.append(",\"limit\":");
    out.appendNumber(view.drawLimit);
    out.append(",\"groups\":");
    out.appendNumber(drawing.drawnGroups);
    out.append(",\"nodes\":");
    out.appendNumber(drawing.drawnNodes);
    out.append(",\"edges\":");
    out.appendNumber(drawing.drawnEdges);
    out.put('}');
    key("positions");
    out.append(positions.found() ? "true" : "false");
    key("attributes");
    out.put('[');
    for (std::size_t i = 0; i < nodeProperties.size(); ++i) {
      if (i)
        out.put(',');
      writeString(out, nodeProperties[i]->name());
    }
    out.put(']');
    writeNodes(grouped);
    writeEdges();
    out.append("}\n");
  }

  void writeGroups(bool grouped) {
    const std::size_t listed = grouped ? std::min(legendGroups, drawing.sizes.size()) : 0;
    key("legend");
    out.put('[');
    std::string scratch;
    const kor::PropertyInterface* property =
        grouped ? doc.graph->getProperty(view.colorBy) : nullptr;
    for (std::size_t r = 0; r < listed; ++r) {
      out.append(r ? ",\n[" : "\n[");
      scratch = property->getNodeStringValue(kor::node(drawing.first[r]));
      writeString(out, scratch);
      out.put(',');
      out.appendNumber(drawing.sizes[r]);
      out.put(']');
    }
    out.put(']');
    std::uint64_t otherNodes = 0;
    for (std::size_t r = listed; grouped && r < drawing.sizes.size(); ++r)
      otherNodes += drawing.sizes[r];
    key("otherGroups");
    out.put('[');
    out.appendNumber(grouped ? drawing.sizes.size() - listed : 0);
    out.put(',');
    out.appendNumber(otherNodes);
    out.put(']');
    // How many groups have each size, smallest size first: the chart's bars.
    key("sizes");
    out.put('[');
    if (grouped) {
      bool first = true;
      for (std::size_t r = drawing.sizes.size(); r > 0;) {
        const std::uint32_t size = drawing.sizes[--r];
        std::size_t count = 1;
        while (r > 0 && drawing.sizes[r - 1] == size) {
          --r;
          ++count;
        }
        out.append(first ? "[" : ",[");
        first = false;
        out.appendNumber(size);
        out.put(',');
        out.appendNumber(count);
        out.put(']');
      }
    }
    out.put(']');
  }

  void writeNodes(bool grouped) {
    key("nodeData");
    out.put('[');
    std::string scratch;
    const unsigned int count = doc.graph->numberOfNodes();
    index.assign(count, 0);
    std::uint32_t next = 0;
    for (unsigned int id = 0; id < count; ++id) {
      const std::uint32_t rank = drawing.rank[id];
      if (rank >= drawing.ranksDrawn)
        continue;
      index[id] = next;
      out.append(next++ ? ",\n[" : "\n[");
      writeString(out, nodeIds[id]);
      out.put(',');
      if (grouped)
        out.appendNumber(std::min<std::uint32_t>(rank, legendGroups));
      else
        out.append("-1");
      out.put(',');
      if (positions.found()) {
        double x = 0, y = 0;
        positions.at(id, x, y, scratch);
        writeNumber(out, x);
        out.put(',');
        writeNumber(out, y);
      } else {
        out.append("null,null");
      }
      out.append(",[");
      for (std::size_t i = 0; i < nodeProperties.size(); ++i) {
        if (i)
          out.put(',');
        if (nodeProperties[i]->nodes[id])
          writeString(out, nodeProperties[i]->nodeText(id, scratch));
        else
          out.append("null");
      }
      out.append("]]");
    }
    out.put(']');
  }

  void writeEdges() {
    key("edgeData");
    out.put('[');
    const kor::Graph& graph = *doc.graph;
    const unsigned int count = graph.numberOfEdges();
    bool first = true;
    for (unsigned int id = 0; id < count; ++id) {
      const unsigned int s = graph.source(kor::edge(id)).id;
      const unsigned int t = graph.target(kor::edge(id)).id;
      if (drawing.rank[s] >= drawing.ranksDrawn || drawing.rank[t] >= drawing.ranksDrawn)
        continue;
      out.append(first ? "\n[" : ",\n[");
      first = false;
      out.appendNumber(index[s]);
      out.put(',');
      out.appendNumber(index[t]);
      out.append(drawing.added[id] ? ",1]" : ",0]");
    }
    out.put(']');
  }

  WriteBuffer out;
  const Document& doc;
  const HtmlView& view;
  const HtmlDrawing& drawing;
  std::vector<OutputProperty> properties;
  std::vector<const OutputProperty*> nodeProperties;
  detail::NodeIdTexts nodeIds;
  Positions positions;
  std::vector<std::uint32_t> index; // per node: its place in the page's node list
};

std::vector<bool> addedEdges(const Document& doc, const HtmlView& view) {
  const kor::Graph& graph = *doc.graph;
  const unsigned int count = graph.numberOfEdges();
  std::vector<bool> added(count, false);
  if (view.firstAddedEdge >= 0) {
    for (std::int64_t id = view.firstAddedEdge; id < std::int64_t(count); ++id)
      added[std::size_t(id)] = true;
    return added;
  }
  kor::PropertyInterface* label = graph.getProperty(view.addedLabel);
  if (label == nullptr)
    return added;
  for (unsigned int id = 0; id < count; ++id)
    added[id] = !label->getEdgeStringValue(kor::edge(id)).empty();
  return added;
}

} // namespace

HtmlDrawing planHtmlDrawing(const Document& doc, const HtmlView& view) {
  const kor::Graph& graph = *doc.graph;
  const unsigned int nodes = graph.numberOfNodes();
  const unsigned int edges = graph.numberOfEdges();
  HtmlDrawing drawing;
  drawing.added = addedEdges(doc, view);
  drawing.rank.resize(nodes);

  const kor::PropertyInterface* property =
      view.colorBy.empty() ? nullptr : graph.getProperty(view.colorBy);
  if (property != nullptr) {
    // Groups by value text, numbered in order of first appearance, then ranked by size.
    std::unordered_map<std::string, std::uint32_t> groupOf;
    std::vector<std::uint32_t> group(nodes);
    std::vector<std::uint32_t> size;
    std::vector<std::uint32_t> first;
    for (unsigned int id = 0; id < nodes; ++id) {
      auto found =
          groupOf.emplace(property->getNodeStringValue(kor::node(id)), std::uint32_t(size.size()));
      if (found.second) {
        size.push_back(0);
        first.push_back(id);
      }
      group[id] = found.first->second;
      ++size[group[id]];
    }
    std::vector<std::uint32_t> order(size.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return size[a] > size[b]; });
    std::vector<std::uint32_t> rankOf(size.size());
    for (std::uint32_t r = 0; r < order.size(); ++r) {
      rankOf[order[r]] = r;
      drawing.sizes.push_back(size[order[r]]);
      drawing.first.push_back(first[order[r]]);
    }
    for (unsigned int id = 0; id < nodes; ++id)
      drawing.rank[id] = rankOf[group[id]];
    drawing.groups = size.size();
  } else {
    // No groups: nodes in id order, each a unit of its own.
    std::iota(drawing.rank.begin(), drawing.rank.end(), 0);
    drawing.sizes.assign(nodes, 1);
    drawing.first.resize(nodes);
    std::iota(drawing.first.begin(), drawing.first.end(), 0);
  }

  // An edge is drawn once the units of both its ends are: take the largest units while their
  // nodes and edges fit.
  const std::size_t units = drawing.sizes.size();
  std::vector<std::uint64_t> edgesAt(units, 0);
  for (unsigned int id = 0; id < edges; ++id) {
    const std::uint32_t a = drawing.rank[graph.source(kor::edge(id)).id];
    const std::uint32_t b = drawing.rank[graph.target(kor::edge(id)).id];
    ++edgesAt[std::max(a, b)];
  }
  std::uint64_t drawnNodes = 0, drawnEdges = 0;
  std::size_t taken = 0;
  for (; taken < units; ++taken) {
    const std::uint64_t moreNodes = drawnNodes + drawing.sizes[taken];
    const std::uint64_t moreEdges = drawnEdges + edgesAt[taken];
    if (moreNodes + moreEdges > view.drawLimit)
      break;
    drawnNodes = moreNodes;
    drawnEdges = moreEdges;
  }
  drawing.ranksDrawn = std::uint32_t(taken);
  drawing.drawnGroups = taken;
  drawing.drawnNodes = drawnNodes;
  drawing.drawnEdges = drawnEdges;
  drawing.limited = taken < units;
  return drawing;
}

void writeHTML(std::ostream& out, const Document& doc, const HtmlView& view,
               const HtmlDrawing& drawing) {
  HtmlWriter(out, doc, view, drawing).write();
}

} // namespace korvane
