// The CSV writers: one row per node or edge, the special columns first, then one column per
// property written for that kind of element, through a WriteBuffer; rows are formatted in blocks
// on WriteOptions::threads threads and written in order (OrderedBlocks.h).
#include "formats/Formats.h"
#include "formats/OrderedBlocks.h"
#include "formats/Output.h"
#include "formats/Text.h"
#include "formats/WriteBuffer.h"

#include <atomic>
#include <string>
#include <unordered_set>

namespace korvane {

namespace {

using detail::OutputProperty;
using detail::WriteBuffer;

// A cell a spreadsheet would take for a formula: one that begins with '=', '+', '-' or '@' and is
// not a plain number ("-3" and "+1.5e3" are read as numbers, harmless).
bool mayRunAsFormula(std::string_view text) {
  if (text.empty())
    return false;
  const char first = text.front();
  if (first == '=' || first == '@')
    return true;
  if (first != '+' && first != '-')
    return false;
  std::size_t i = 1, digits = 0;
  while (i < text.size() && kor::isAsciiDigit(text[i]))
    ++i, ++digits;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && kor::isAsciiDigit(text[i]); ++i)
      ++digits;
  if (digits > 0 && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-'))
      ++j;
    std::size_t exponent = j;
    while (j < text.size() && kor::isAsciiDigit(text[j]))
      ++j;
    if (j > exponent)
      i = j;
  }
  return digits == 0 || i != text.size();
}

// A cell's text gathered in a string, with the calls a WriteBuffer takes.
struct TextOut {
  std::string& text;
  void put(char c) { text.push_back(c); }
  void append(std::string_view more) { text.append(more); }
};

// The last text one column formatted on one thread, and its cell: a column that repeats a text from
// row to row (the label a run gives every edge it adds) formats it once.
struct RepeatedCell {
  bool known = false;
  bool formula = false;
  bool plain = false; // the cell is the text itself
  std::string text;
  std::string cell;
};

// Writes the cells of one table. A cell that may run as a formula is counted (the writer warns once
// per table) and, when the user asked for files meant for spreadsheets, written with a leading
// apostrophe, which spreadsheets take as "this is text".
class CellWriter {
public:
  CellWriter(char separator, bool escapeFormulas)
      : separator(separator), escapeFormulas(escapeFormulas) {}

  // Quotes a field that holds the separator, a quote or a line break, that starts or ends with a
  // blank, or that is a present empty value (an unquoted empty cell is a missing value).
  template <class Out> void operator()(Out& out, std::string_view text, bool present) const {
    if (format(out, text, present))
      formulas.fetch_add(1, std::memory_order_relaxed);
  }

  // The cell of text, present, in a column whose text is often the one it formatted last on this
  // thread. A text written as it is is its own cell, returned as it is when `lasting` (its bytes
  // stay where they are until the row is written); any other cell is copied into slot.
  std::string_view repeated(std::string_view text, bool lasting, RepeatedCell& last,
                            std::string& slot) const {
    if (!last.known || !detail::sameBytes(text, last.text)) {
      last.text.assign(text.data(), text.size());
      last.cell.clear();
      TextOut into{last.cell};
      last.formula = format(into, text, true);
      // Formatting only adds characters (quotes, an apostrophe).
      last.plain = last.cell.size() == text.size();
      last.known = true;
    }
    if (last.formula)
      formulas.fetch_add(1, std::memory_order_relaxed);
    if (last.plain && lasting)
      return text;
    slot.assign(last.cell);
    return slot;
  }

  // Whether text, present, is written as it is: unquoted, and not a formula.
  bool plain(std::string_view text) const {
    return !mayRunAsFormula(text) && !needsQuotes(text, true);
  }

  // Rows are formatted on several threads; the count is only read once they are all done.
  std::size_t formulaCells() const { return formulas.load(std::memory_order_relaxed); }

  void warnOfFormulas(const WriteOptions& options, const char* table) const {
    const std::size_t count = formulaCells();
    if (count == 0 || !options.warn)
      return;
    options.warn(std::to_string(count) + " cell" + (count == 1 ? "" : "s") + " of the " + table +
                 " table " + (count == 1 ? "begins" : "begin") +
                 " with '=', '+', '-' or '@' and may run as formulas when a "
                 "spreadsheet opens the file; " +
                 (escapeFormulas ? "they are written with a leading apostrophe"
                                 : "they are written unchanged (--csv-escape-formulas writes "
                                   "them with a leading apostrophe, for spreadsheets)"));
  }

private:
  // Writes the cell; answers whether it may run as a formula.
  template <class Out> bool format(Out& out, std::string_view text, bool present) const {
    if (!mayRunAsFormula(text)) {
      write(out, text, present);
      return false;
    }
    if (escapeFormulas) {
      std::string escaped = "'";
      escaped += text;
      write(out, escaped, present);
    } else {
      write(out, text, present);
    }
    return true;
  }

  bool needsQuotes(std::string_view text, bool present) const {
    if (text.empty())
      return present;
    if (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t')
      return true;
    for (char c : text)
      if (c == separator || c == '"' || c == '\r' || c == '\n')
        return true;
    return false;
  }

  template <class Out> void write(Out& out, std::string_view text, bool present) const {
    if (!needsQuotes(text, present)) {
      out.append(text);
      return;
    }
    out.put('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '"')
        continue;
      out.append(text.substr(run, i - run + 1));
      out.put('"');
      run = i + 1;
    }
    out.append(text.substr(run));
    out.put('"');
  }

  char separator;
  bool escapeFormulas;
  mutable std::atomic<std::size_t> formulas{0};
};

// The property columns of one table: the special ones named, the others in order. A property whose
// name would repeat a column already there (names are matched case-insensitively, as readers
// match them) is written under a free name, with a warning: never left out.
struct Columns {
  std::vector<std::string> headers;
  std::vector<const OutputProperty*> properties; // parallel to headers; nullptr: a fixed column
  std::unordered_set<std::string> taken;         // lower-case
  std::unordered_set<std::string> names;         // lower-case names of the table's properties
  const WriteOptions* options = nullptr;
  const char* table = "node";

  void fixed(const std::string& header) {
    headers.push_back(header);
    properties.push_back(nullptr);
    taken.insert(detail::lowerAscii(header));
  }
  void add(const std::string& header, const OutputProperty* p) {
    for (const OutputProperty* done : properties)
      if (done == p)
        return; // Label and Weight come first, under their column's name
    std::string name = header;
    if (taken.count(detail::lowerAscii(name))) {
      name = detail::freeName(header, [this](const std::string& n) {
        return taken.count(detail::lowerAscii(n)) || names.count(detail::lowerAscii(n));
      });
      if (options && options->warn)
        options->warn(std::string(table) + " attribute \"" + header + "\" is written as \"" + name +
                      "\": the " + table + " table's column \"" + header + "\" is another");
    }
    taken.insert(detail::lowerAscii(name));
    headers.push_back(name);
    properties.push_back(p);
  }
  void writeHeader(WriteBuffer& out, char separator, const CellWriter& cell) const {
    for (std::size_t i = 0; i < headers.size(); ++i) {
      if (i)
        out.put(separator);
      cell(out, headers[i], false);
    }
    out.put('\n');
  }
};

const OutputProperty* find(const std::vector<OutputProperty>& properties, const char* name,
                           bool nodes) {
  for (const OutputProperty& p : properties)
    if (p.name() == name && (nodes ? p.forNodes : p.forEdges))
      return &p;
  return nullptr;
}

// CSV has no place for graph-level values: the user hears of them, once per document.
void warnGraphValues(const Document& doc, const WriteOptions& options) {
  if (!options.warn)
    return;
  std::string names;
  std::size_t count = 0;
  for (const detail::OutputAttribute& a : detail::outputAttributes(doc)) {
    if (!a.present)
      continue;
    if (++count <= 3)
      names += (names.empty() ? "\"" : ", \"") + a.name + "\"";
  }
  if (count > 3)
    names += ", ...";
  if (count)
    options.warn("the graph's own values (" + names + ") have no place in CSV and are not written");
}

} // namespace

void writeCSVNodes(std::ostream& stream, const Document& doc, char separator,
                   const WriteOptions& options) {
  WriteBuffer out(stream);
  std::vector<OutputProperty> properties = detail::outputProperties(doc);
  detail::writeEveryDefault(properties);
  detail::NodeIdTexts nodeIds(doc);
  warnGraphValues(doc, options);
  Columns columns;
  columns.options = &options;
  for (const OutputProperty& p : properties)
    if (p.forNodes)
      columns.names.insert(detail::lowerAscii(p.name()));
  columns.fixed("Id");
  if (const OutputProperty* label = find(properties, "label", true))
    columns.add("Label", label);
  for (const OutputProperty& p : properties)
    if (p.forNodes)
      columns.add(p.name(), &p);
  CellWriter cell(separator, options.escapeFormulas);
  columns.writeHeader(out, separator, cell);

  unsigned int count = doc.graph->numberOfNodes();
  detail::ProgressMeter meter(options.progress, count, 16384);
  auto row = [&](WriteBuffer& into, std::size_t row, std::string& scratch) {
    const unsigned int id = static_cast<unsigned int>(row);
    cell(into, nodeIds[id], true);
    for (std::size_t c = 1; c < columns.headers.size(); ++c) {
      into.put(separator);
      const OutputProperty& p = *columns.properties[c];
      if (p.nodes[id])
        cell(into, p.nodeText(id, scratch), true);
    }
    into.put('\n');
  };
  detail::writeInOrder(out, count, detail::formattingThreads(columns.properties, options.threads),
                       row, [&](std::size_t rows) { meter.at(rows); });
  out.flush();
  meter.finish();
  cell.warnOfFormulas(options, "node");
}

void writeCSVEdges(std::ostream& stream, const Document& doc, char separator,
                   const WriteOptions& options) {
  WriteBuffer out(stream);
  std::vector<OutputProperty> properties = detail::outputProperties(doc);
  detail::writeEveryDefault(properties);
  detail::NodeIdTexts nodeIds(doc);
  const kor::Graph& graph = *doc.graph;
  unsigned int count = graph.numberOfEdges();
  // Edges past the ends of these two lists have no mark and no id of their own.
  bool withType = !doc.directed;
  for (std::size_t id = 0; id < count && id < doc.edgeDirected.size() && !withType; ++id)
    withType = doc.edgeDirected[id] != 0;
  bool withId = false;
  for (std::size_t id = 0; id < count && id < doc.edgeIds.size() && !withId; ++id)
    withId = !doc.edgeIds[id].empty();

  Columns columns;
  columns.options = &options;
  columns.table = "edge";
  for (const OutputProperty& p : properties)
    if (p.forEdges)
      columns.names.insert(detail::lowerAscii(p.name()));
  columns.fixed("Source");
  columns.fixed("Target");
  if (withType)
    columns.fixed("Type");
  if (withId)
    columns.fixed("Id");
  std::size_t firstProperty = columns.headers.size();
  if (const OutputProperty* label = find(properties, "label", false))
    columns.add("Label", label);
  if (const OutputProperty* weight = find(properties, "weight", false))
    columns.add("Weight", weight);
  for (const OutputProperty& p : properties)
    if (p.forEdges)
      columns.add(p.name(), &p);
  CellWriter cell(separator, options.escapeFormulas);
  columns.writeHeader(out, separator, cell);

  // Each node's id is its cell in every row of its edges: which ids go in unchanged is found once
  // per node, not once per end of an edge.
  std::vector<bool> plainId;
  if (count > 0) {
    const unsigned int nodes = graph.numberOfNodes();
    plainId.resize(nodes);
    for (unsigned int n = 0; n < nodes; ++n)
      plainId[n] = cell.plain(nodeIds[n]);
  }

  // Rows are formatted a group at a time, column by column, and then written. A loop over one
  // column reads one property (or the edges' ends) with what it needs at hand, where formatting
  // rows one after the other writes bytes between every two reads: the compiler must take each
  // byte written as possibly changing anything, and loads every pointer on the way again (32 ns
  // per row of a run's edge table, 23 ns by columns). The cells are views into the node ids, the
  // properties' own texts or the group's slots, all unchanged until the group is written.
  constexpr std::size_t groupRows = 64;
  const std::size_t cellCount = columns.headers.size();
  const std::vector<const OutputProperty*> edgeColumns(columns.properties.begin() + firstProperty,
                                                       columns.properties.end());
  struct RowGroup {
    std::vector<std::string_view> cells; // cells[column * groupRows + row in the group]
    std::vector<std::string> slots;      // the same places: cells formatted for the group
    std::vector<RepeatedCell> last;      // per property column
    std::string scratch;
  };
  auto quoted = [&](unsigned int n, std::string& slot) -> std::string_view {
    slot.clear();
    TextOut text{slot};
    cell(text, nodeIds[n], true);
    return slot;
  };
  auto formatGroup = [&](WriteBuffer& into, unsigned int from, unsigned int rows, RowGroup& group) {
    if (group.cells.empty()) {
      group.cells.resize(cellCount * groupRows);
      group.slots.resize(cellCount * groupRows);
      group.last.resize(edgeColumns.size());
    }
    std::string_view* column = group.cells.data();
    std::string* slot = group.slots.data();
    auto nextColumn = [&]() {
      column += groupRows;
      slot += groupRows;
    };
    for (unsigned int r = 0; r < rows; ++r) {
      const kor::edge e(from + r);
      const unsigned int source = graph.source(e).id, target = graph.target(e).id;
      column[r] = plainId[source] ? std::string_view(nodeIds[source]) : quoted(source, slot[r]);
      column[groupRows + r] =
          plainId[target] ? std::string_view(nodeIds[target]) : quoted(target, slot[groupRows + r]);
    }
    nextColumn();
    nextColumn();
    if (withType) {
      for (unsigned int r = 0; r < rows; ++r) {
        const unsigned int id = from + r;
        column[r] = detail::edgeMark(doc, id) == 0 && doc.directed ? std::string_view()
                    : detail::edgeIsDirected(doc, id)              ? std::string_view("Directed")
                                                                   : std::string_view("Undirected");
      }
      nextColumn();
    }
    if (withId) {
      for (unsigned int r = 0; r < rows; ++r) {
        slot[r].clear();
        TextOut text{slot[r]};
        if (const std::string& id = detail::edgeIdText(doc, from + r); !id.empty())
          cell(text, id, true);
        column[r] = slot[r];
      }
      nextColumn();
    }
    for (std::size_t c = 0; c < edgeColumns.size(); ++c, nextColumn()) {
      const OutputProperty& p = *edgeColumns[c];
      RepeatedCell& last = group.last[c];
      const bool lasting = p.strings != nullptr; // its texts are read in place
      for (unsigned int r = 0; r < rows; ++r) {
        const unsigned int id = from + r;
        column[r] = p.edges[id]
                        ? cell.repeated(p.edgeText(id, group.scratch), lasting, last, slot[r])
                        : std::string_view();
      }
    }
    for (unsigned int r = 0; r < rows; ++r)
      into.appendRow(group.cells.data() + r, groupRows, cellCount, separator);
  };

  detail::ProgressMeter meter(options.progress, count, 16384);
  detail::writeRangesInOrder<RowGroup>(
      out, count, detail::formattingThreads(columns.properties, options.threads),
      [&](WriteBuffer& into, std::size_t from, std::size_t to, RowGroup& group) {
        for (std::size_t start = from; start < to; start += groupRows)
          formatGroup(into, static_cast<unsigned int>(start),
                      static_cast<unsigned int>(std::min(groupRows, to - start)), group);
      },
      [&](std::size_t rows) { meter.at(rows); });
  out.flush();
  meter.finish();
  cell.warnOfFormulas(options, "edge");
}

} // namespace korvane
