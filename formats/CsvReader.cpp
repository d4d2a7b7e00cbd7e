// The CSV reader: a small tokenizer (RFC 4180 quoting, positions of every field), then the node
// and edge tables of the spreadsheet conventions on top of it. Cells are gathered per column and
// typed once the whole table is read.
#include "formats/Formats.h"
#include "formats/IdTable.h"
#include "formats/Text.h"
#include "formats/Values.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace korvane {

namespace {

using detail::GatheredAttribute;
using detail::quote;
using detail::TextPosition;
using detail::ValueType;

struct CsvField {
  std::string text;
  bool quoted = false;
  TextPosition where;
};

// Splits a stream, or a text in memory, into records of fields. A stream is read in blocks; a text
// in memory is one block. Each field is copied once; a field costs its size (a record: the sum of
// its fields), whatever the length of its line.
class CsvTokenizer {
public:
  CsvTokenizer(std::istream& in, char separator, const std::string& fileName)
      : stream(&in), separator(separator), fileName(fileName), storage(1 << 16) {
    skipByteOrderMark();
  }
  CsvTokenizer(std::string_view text, char separator, const std::string& fileName)
      : separator(separator), fileName(fileName), block(text.data()), end(text.size()) {
    skipByteOrderMark();
  }

  /// The fields of the next record that is not a blank line; false at the end of the input.
  bool next(std::vector<CsvField>& fields, std::size_t& count, TextPosition& start) {
    while (true) {
      if (!skipBlankLines())
        return false;
      start = here();
      count = 0;
      bool more = true;
      while (more) {
        if (count == detail::MAX_ATTRIBUTES)
          throw FormatError(fileName, line, column,
                            "more than " + std::to_string(detail::MAX_ATTRIBUTES) +
                                " fields in one record");
        if (count == fields.size())
          fields.emplace_back();
        more = readField(fields[count++]);
      }
      return true;
    }
  }

  TextPosition here() const { return {line, column}; }
  /// Bytes of the input consumed so far.
  std::size_t offset() const { return consumed + pos; }

private:
  void skipByteOrderMark() {
    if (fill() && end - pos >= 3 && std::memcmp(&block[pos], "\xEF\xBB\xBF", 3) == 0)
      pos += 3;
  }
  // Whether nothing is left to read beyond the current block.
  bool exhausted() const { return stream == nullptr || !*stream; }
  bool fill() {
    if (pos < end)
      return true;
    if (exhausted())
      return false;
    consumed += end;
    stream->read(storage.data(), std::streamsize(storage.size()));
    if (stream->bad())
      throw std::ios_base::failure("cannot read " + fileName);
    block = storage.data();
    pos = 0;
    end = std::size_t(stream->gcount());
    return end > 0;
  }
  int peek() { return fill() ? static_cast<unsigned char>(block[pos]) : -1; }
  // Consumes one character that is not a line break.
  void skip() {
    ++pos;
    ++column;
  }
  // Consumes a line break (CR LF, LF or CR) at the cursor.
  void skipLineBreak() {
    bool cr = block[pos] == '\r';
    ++pos;
    if (cr && peek() == '\n')
      ++pos;
    ++line;
    column = 1;
  }
  bool isBlank(int c) const { return (c == ' ' || c == '\t') && c != separator; }

  // Skips lines holding nothing but blanks; false at the end of the input.
  bool skipBlankLines() {
    while (true) {
      int c = peek();
      if (c < 0)
        return false;
      if (c == '\r' || c == '\n') {
        skipLineBreak();
        continue;
      }
      // A line of blanks only: look ahead within the block (a blank run longer than the block is
      // taken as fields).
      std::size_t ahead = pos;
      while (ahead < end && isBlank(static_cast<unsigned char>(block[ahead])))
        ++ahead;
      bool lineEnds = ahead < end ? block[ahead] == '\r' || block[ahead] == '\n' : exhausted();
      if (ahead > pos && lineEnds) {
        column += ahead - pos;
        pos = ahead;
        continue;
      }
      return true;
    }
  }

  void skipBlanks() {
    while (isBlank(peek()))
      skip();
  }

  // Reads one field; true when another field of the same record follows.
  bool readField(CsvField& field) {
    field.text.clear();
    skipBlanks();
    field.where = here();
    field.quoted = peek() == '"';
    if (field.quoted)
      readQuoted(field);
    else
      readPlain(field);
    int c = peek();
    if (c == separator) {
      skip();
      return true;
    }
    if (c == '\r' || c == '\n')
      skipLineBreak();
    else if (c >= 0)
      throw FormatError(fileName, line, column, "unexpected character after a closing quote");
    return false;
  }

  void readPlain(CsvField& field) {
    while (fill()) {
      std::size_t stop = pos;
      while (stop < end && block[stop] != separator && block[stop] != '\r' && block[stop] != '\n')
        ++stop;
      field.text.append(&block[pos], stop - pos);
      column += stop - pos;
      pos = stop;
      if (stop < end)
        break;
    }
    std::size_t last = field.text.find_last_not_of(" \t");
    field.text.resize(last == std::string::npos ? 0 : last + 1);
  }

  void readQuoted(CsvField& field) {
    skip(); // the opening quote
    while (true) {
      if (!fill())
        throw FormatError(fileName, field.where.line, field.where.column,
                          "quoted field not closed");
      char c = block[pos];
      if (c == '"') {
        skip();
        if (peek() != '"')
          break;
        skip();
        field.text += '"';
      } else if (c == '\r' || c == '\n') {
        field.text += c;
        if (c == '\r' && pos + 1 < end && block[pos + 1] == '\n') {
          field.text += '\n';
          ++pos;
        }
        ++pos;
        ++line;
        column = 1;
      } else {
        std::size_t stop = pos;
        while (stop < end && block[stop] != '"' && block[stop] != '\r' && block[stop] != '\n')
          ++stop;
        field.text.append(&block[pos], stop - pos);
        column += stop - pos;
        pos = stop;
      }
    }
    skipBlanks();
  }

  std::istream* stream = nullptr; // nullptr: the text in memory is the only block
  char separator;
  const std::string& fileName;
  std::vector<char> storage; // the block of a stream
  const char* block = nullptr;
  std::size_t pos = 0;
  std::size_t end = 0;
  std::size_t consumed = 0; // bytes of the blocks before this one
  unsigned long line = 1;
  unsigned long column = 1;
};

// One property column of a table while it is read.
struct Column {
  std::size_t index = 0; // in the record
  std::string header;
  std::string name; // of the property
  bool forced = false;
  ValueType type = ValueType::String; // when forced
  bool canBeInteger = true, canBeDouble = true, canBeBoolean = true;
  bool anyValue = false;
  TextPosition where;
  detail::TextColumn values;
  std::vector<unsigned int> quotedEmpty; // present empty texts, kept for string columns

  void add(unsigned int id, const CsvField& cell, const std::string& fileName) {
    if (cell.text.empty()) {
      if (cell.quoted)
        quotedEmpty.push_back(id);
      return;
    }
    if (forced) {
      if (!detail::parseAs(type, cell.text))
        throw FormatError(fileName, cell.where.line, cell.where.column,
                          "value " + quote(cell.text) + " in column " + quote(header) +
                              " is not a valid " + detail::typeName(type));
    } else {
      // Numeric only while every value reads back as itself: ids of 20 digits, postcodes with a
      // leading zero, "+1234" stay text.
      canBeInteger = canBeInteger && detail::isExactNumber(ValueType::Integer, cell.text);
      canBeDouble = canBeDouble && detail::isExactNumber(ValueType::Double, cell.text);
      canBeBoolean = canBeBoolean && detail::parseAs(ValueType::Boolean, cell.text);
    }
    anyValue = true;
    values.add(id, cell.text);
  }

  ValueType finalType() const {
    if (forced || !anyValue)
      return type;
    if (canBeInteger)
      return ValueType::Integer;
    if (canBeDouble)
      return ValueType::Double;
    if (canBeBoolean)
      return ValueType::Boolean;
    return ValueType::String;
  }

  GatheredAttribute::Side side() {
    GatheredAttribute::Side s;
    s.declared = true;
    s.type = finalType();
    s.fileKey = header;
    s.fileType = forced ? detail::typeName(type) : "";
    s.where = where;
    if (s.type == ValueType::String)
      for (unsigned int id : quotedEmpty)
        values.add(id, std::string_view());
    s.values = std::move(values);
    return s;
  }
};

// A table's header: the special columns found, and the others as property columns.
struct Header {
  std::vector<std::string> names; // trimmed
  std::size_t count = 0;
  std::unordered_map<std::string, std::size_t> special; // lower-case special name -> index
  std::vector<Column> columns;

  bool has(const char* name) const { return special.count(name) != 0; }
  std::size_t at(const char* name) const { return special.at(name); }
};

class CsvReader {
public:
  CsvReader(const ReadOptions& options, const std::string& edgesFileName)
      : options(options), edgesFileName(edgesFileName.empty() ? options.fileName : edgesFileName) {
    checkColumnTypes();
  }

  // The tables as streams (std::istream) or as texts in memory (std::string_view).
  template <class Nodes, class Edges> Document read(Nodes& nodes, Edges* edges) {
    detail::ProgressMeter meter(options.progress, sizeOf(nodes) + (edges ? sizeOf(*edges) : 0),
                                1 << 20);
    progress = &meter;
    readNodes(nodes);
    if (edges) {
      tableStart = sizeOf(nodes);
      readEdges(*edges);
    }
    meter.finish();
    decideDirectedness();
    warnUnusedColumnTypes();
    // What reading needed goes before the values are copied into the properties.
    std::vector<CsvField>().swap(fields);
    nodeById.clear();
    std::vector<GatheredAttribute> attributes = gather();
    detail::buildProperties(doc, attributes, [this](TextPosition at, const std::string& what) {
      warn(edgesFileName, at, what);
    });
    return std::move(doc);
  }

private:
  void warn(const std::string& file, TextPosition at, const std::string& what) const {
    if (options.warn)
      options.warn(file, at.line, at.column, what);
  }
  [[noreturn]] static void fail(const std::string& file, TextPosition at, const std::string& what) {
    throw FormatError(file, at.line, at.column, what);
  }

  void checkColumnTypes() {
    for (const auto& entry : options.columnTypes) {
      ValueType type;
      if (!detail::typeFromName(entry.second, type))
        fail(options.fileName, TextPosition(),
             "unknown type " + quote(entry.second) + " for column " + quote(entry.first));
      forcedTypes.emplace(detail::lowerAscii(detail::trim(entry.first)), type);
    }
  }

  void warnUnusedColumnTypes() const {
    for (const auto& entry : options.columnTypes)
      if (!usedTypes.count(detail::lowerAscii(detail::trim(entry.first))))
        warn(options.fileName, TextPosition(),
             "no column " + quote(entry.first) + " to give the type " + entry.second);
  }

  // Reads the header record: special names (case-insensitive, trimmed) and property columns.
  Header readHeader(CsvTokenizer& tokenizer, const std::string& file,
                    std::initializer_list<const char*> specials, const char* table) {
    Header header;
    TextPosition start;
    if (!tokenizer.next(fields, header.count, start))
      fail(file, TextPosition{1, 1}, std::string("the ") + table + " table has no header");
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < header.count; ++i) {
      std::string name(detail::trim(fields[i].text));
      std::string lower = detail::lowerAscii(name);
      if (!seen.emplace(lower, i).second)
        fail(file, fields[i].where, "column " + quote(name) + " appears twice in the header");
      header.names.push_back(name);
      bool isSpecial = false;
      for (const char* s : specials)
        if (lower == s)
          isSpecial = true;
      if (isSpecial)
        header.special.emplace(lower, i);
      // Label and Weight are properties with a type of their own; the other special columns are
      // the graph's structure.
      if (!isSpecial || lower == "label" || lower == "weight")
        header.columns.push_back(makeColumn(i, name, lower, isSpecial, fields[i].where));
    }
    return header;
  }

  Column makeColumn(std::size_t index, const std::string& name, const std::string& lower,
                    bool isSpecial, TextPosition where) {
    Column column;
    column.index = index;
    column.header = name;
    column.name = name;
    column.where = where;
    if (isSpecial && lower == "label") {
      column.name = "label";
      column.forced = true;
      column.type = ValueType::String;
    } else if (isSpecial && lower == "weight") {
      column.name = "weight";
      column.forced = true;
      column.type = ValueType::Double;
    }
    auto forcedType = forcedTypes.find(lower);
    if (forcedType != forcedTypes.end()) {
      column.forced = true;
      column.type = forcedType->second;
      usedTypes.insert(lower);
    }
    return column;
  }

  // The next data record, checked against the header's field count; false at the end.
  bool nextRow(CsvTokenizer& tokenizer, const Header& header, const std::string& file) {
    std::size_t count;
    TextPosition start;
    progress->at(tableStart + tokenizer.offset());
    if (!tokenizer.next(fields, count, start))
      return false;
    if (count != header.count)
      fail(file, start,
           "row has " + std::to_string(count) + " fields, the header has " +
               std::to_string(header.count));
    return true;
  }

  template <class Input> void readNodes(Input& in) {
    const std::string& file = options.fileName;
    CsvTokenizer tokenizer(in, options.separator, file);
    nodeHeader = readHeader(tokenizer, file, {"id", "label"}, "node");
    if (!nodeHeader.has("id"))
      fail(file, TextPosition{1, 1}, "the node table has no Id column");
    std::size_t idColumn = nodeHeader.at("id");
    while (nextRow(tokenizer, nodeHeader, file)) {
      const CsvField& idCell = fields[idColumn];
      if (idCell.text.empty() && !idCell.quoted)
        fail(file, idCell.where, "empty node id");
      unsigned int id = doc.graph->numberOfNodes();
      doc.nodeIds.push_back(idCell.text);
      if (!nodeById.insert(id))
        fail(file, idCell.where, "duplicate node id " + quote(idCell.text));
      doc.graph->addNode();
      for (Column& column : nodeHeader.columns)
        column.add(id, fields[column.index], file);
    }
  }

  unsigned int endOf(const CsvField& cell, const char* which) const {
    unsigned int found = nodeById.find(cell.text);
    if (found == detail::IdTable::none)
      fail(edgesFileName, cell.where,
           std::string("edge ") + which + " " + quote(cell.text) + " is not in the node table");
    return found;
  }

  template <class Input> void readEdges(Input& in) {
    const std::string& file = edgesFileName;
    CsvTokenizer tokenizer(in, options.separator, file);
    edgeHeader =
        readHeader(tokenizer, file, {"source", "target", "type", "id", "label", "weight"}, "edge");
    if (!edgeHeader.has("source") || !edgeHeader.has("target"))
      fail(file, TextPosition{1, 1}, "the edge table needs a Source and a Target column");
    std::size_t sourceColumn = edgeHeader.at("source");
    std::size_t targetColumn = edgeHeader.at("target");
    while (nextRow(tokenizer, edgeHeader, file)) {
      kor::node source(endOf(fields[sourceColumn], "source"));
      kor::node target(endOf(fields[targetColumn], "target"));
      kor::edge e = doc.graph->addEdge(source, target);
      doc.edgeIds.push_back(edgeHeader.has("id") ? fields[edgeHeader.at("id")].text : "");
      doc.edgeDirected.push_back(edgeHeader.has("type") ? mark(fields[edgeHeader.at("type")]) : 0);
      for (Column& column : edgeHeader.columns)
        column.add(e.id, fields[column.index], file);
    }
  }

  static std::uint8_t mark(const CsvField& type) {
    std::string_view text = detail::trim(type.text);
    if (text.empty())
      return 0;
    return detail::equalsIgnoringCase(text, "undirected") ? 2 : 1;
  }

  // A table whose every edge says undirected is an undirected graph.
  void decideDirectedness() {
    if (doc.edgeDirected.empty())
      return;
    for (std::uint8_t m : doc.edgeDirected)
      if (m != 2)
        return;
    doc.directed = false;
    doc.edgeDirected.assign(doc.edgeDirected.size(), 0);
  }

  std::vector<GatheredAttribute> gather() {
    std::vector<GatheredAttribute> attributes;
    std::unordered_map<std::string, std::size_t> byName;
    for (Column& column : nodeHeader.columns) {
      byName.emplace(column.name, attributes.size());
      attributes.emplace_back();
      attributes.back().name = column.name;
      attributes.back().nodes = column.side();
    }
    for (Column& column : edgeHeader.columns) {
      auto found = byName.find(column.name);
      if (found == byName.end()) {
        found = byName.emplace(column.name, attributes.size()).first;
        attributes.emplace_back();
        attributes.back().name = column.name;
      }
      attributes[found->second].edges = column.side();
    }
    return attributes;
  }

  static std::uint64_t sizeOf(std::string_view text) { return text.size(); }
  static std::uint64_t sizeOf(std::istream&) { return 0; } // not known beforehand

  const ReadOptions& options;
  detail::ProgressMeter* progress = nullptr;
  std::uint64_t tableStart = 0; // of the table being read, in the bytes of both
  std::string edgesFileName;
  std::unordered_map<std::string, ValueType> forcedTypes; // lower-case trimmed name
  std::unordered_set<std::string> usedTypes;
  std::vector<CsvField> fields;
  Header nodeHeader;
  Header edgeHeader;
  Document doc;
  detail::IdTable nodeById{doc.nodeIds};
};

} // namespace

Document readCSV(std::istream& nodes, std::istream* edges, const ReadOptions& options,
                 const std::string& edgesFileName) {
  return CsvReader(options, edgesFileName).read(nodes, edges);
}

Document readCSV(std::string_view nodes, const std::string_view* edges, const ReadOptions& options,
                 const std::string& edgesFileName) {
  return CsvReader(options, edgesFileName).read(nodes, edges);
}

} // namespace korvane
