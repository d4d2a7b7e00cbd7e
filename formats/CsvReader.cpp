// The CSV reader: a small tokenizer (RFC 4180 quoting, positions of every field), then the node
// and edge tables of the spreadsheet conventions on top of it. Cells are gathered per column and
// typed once the whole table is read.
//
// A node table in memory is read on several threads: a first pass over pieces of about equal size
// (each starting on a new line) finds, piece by piece, what the piece does to the quoting from
// either state a line can start in (between records, or inside a quoted field); put together in
// order, that tells which pieces start between two records. Runs of such pieces are then read
// apart, each id hashed where it is read, and joined in file order; the ids are checked against
// each other only once all are read, so that every run reading ahead changes neither the document
// nor which error is reported first.
#include "formats/Formats.h"
#include "formats/IdTable.h"
#include "formats/Text.h"
#include "formats/Threads.h"
#include "formats/Values.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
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
  /// In a text in memory: text is the input's bytes from `begin` on, unless a doubled quote was
  /// read as one.
  bool verbatim = true;
  std::size_t begin = 0;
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
  /// A piece of a text in memory that starts a line (firstLine) between records: no byte order
  /// mark is looked for, positions are those of the whole text.
  CsvTokenizer(std::string_view piece, char separator, const std::string& fileName,
               unsigned long firstLine)
      : separator(separator), fileName(fileName), block(piece.data()), end(piece.size()),
        line(firstLine) {}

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
    field.verbatim = true;
    field.begin = offset();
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
    field.verbatim = true;
    field.begin = offset();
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
        field.verbatim = false;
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

// What the values of one property column allow its type to be.
struct ColumnTypes {
  bool canBeInteger = true, canBeDouble = true, canBeBoolean = true;
  bool anyValue = false;

  void merge(const ColumnTypes& other) {
    canBeInteger = canBeInteger && other.canBeInteger;
    canBeDouble = canBeDouble && other.canBeDouble;
    canBeBoolean = canBeBoolean && other.canBeBoolean;
    anyValue = anyValue || other.anyValue;
  }
};

// What one property column gathered.
struct ColumnValues {
  ColumnTypes types;
  detail::TextColumn values;
  std::vector<unsigned int> quotedEmpty; // present empty texts, kept for string columns
};

// One property column of a table while it is read.
struct Column {
  std::size_t index = 0; // in the record
  std::string header;
  std::string name; // of the property
  bool forced = false;
  ValueType type = ValueType::String; // when forced
  TextPosition where;
  ColumnValues gathered; // the whole table's, once read

  void add(ColumnValues& into, unsigned int id, const CsvField& cell,
           const std::string& fileName) const {
    if (check(into.types, cell, fileName))
      into.values.add(id, cell.text);
    else if (cell.quoted)
      into.quotedEmpty.push_back(id);
  }

  // Whether cell holds a value (an empty one holds none), which must be of the forced type;
  // types learns what the value allows.
  bool check(ColumnTypes& types, const CsvField& cell, const std::string& fileName) const {
    if (cell.text.empty())
      return false;
    if (forced) {
      if (!detail::parseAs(type, cell.text))
        throw FormatError(fileName, cell.where.line, cell.where.column,
                          "value " + quote(cell.text) + " in column " + quote(header) +
                              " is not a valid " + detail::typeName(type));
    } else {
      // Numeric only while every value reads back as itself: ids of 20 digits, postcodes with a
      // leading zero, "+1234" stay text.
      types.canBeInteger =
          types.canBeInteger && detail::isExactNumber(ValueType::Integer, cell.text);
      types.canBeDouble = types.canBeDouble && detail::isExactNumber(ValueType::Double, cell.text);
      types.canBeBoolean = types.canBeBoolean && detail::parseAs(ValueType::Boolean, cell.text);
    }
    types.anyValue = true;
    return true;
  }

  ValueType finalType() const {
    if (forced || !gathered.types.anyValue)
      return type;
    if (gathered.types.canBeInteger)
      return ValueType::Integer;
    if (gathered.types.canBeDouble)
      return ValueType::Double;
    if (gathered.types.canBeBoolean)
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
      for (unsigned int id : gathered.quotedEmpty)
        gathered.values.add(id, std::string_view());
    s.values = std::move(gathered.values);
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

// A run of whole records of a text in memory: bytes [begin, end), starting on line `line`, with at
// most `records` records (its lines that start outside a quoted field and hold more than blanks:
// each record begins on one, a quoted field spanning many lines counts once).
struct Span {
  std::size_t begin = 0, end = 0;
  unsigned long line = 1;
  std::size_t records = 0;
};

// A value of a run: where its text lies (in the input, or in the run's own texts when reading
// changed it) and its node, counted in the run.
struct ValueRef {
  std::size_t at;
  std::uint32_t length;
  std::uint32_t node;
};

// What one column gathered in a run: the calling thread gives `values` room for every record of
// the run beforehand, so that what the run leaves is memory the calling thread reuses.
struct RunColumn {
  ColumnTypes types;
  std::vector<ValueRef> values;
  std::vector<unsigned int> quotedEmpty; // in the run's count
};

// The outcome of a run, read apart from the others. Its ids and their hashes go straight to the
// places the calling thread set aside for them.
struct Run {
  std::size_t records = 0;
  std::vector<RunColumn> columns; // as the header's property columns
  std::string texts;              // values that differ from their bytes in the input
  /// The first error of the run, which ends it. An error after the record's id was taken (a
  /// value not of its column's forced type) counts that id among the records: whether it repeats
  /// an earlier one is decided first.
  std::exception_ptr error;
};

// How far the quoting of a table has come, byte by byte, as the tokenizer reads it (without the
// positions). A text is cut into pieces only where this says a record starts.
enum QuoteState : std::uint8_t {
  FieldStart,    // a record or a field begins (blanks before it change nothing)
  Plain,         // inside a plain field, where a quote is an ordinary character
  Quoted,        // inside a quoted field, where separators and line breaks are text
  QuoteInQuoted, // a quote inside a quoted field: its end, or the first of a doubled quote
  AfterQuoted,   // blanks after a closing quote
  Broken,        // past an error the tokenizer reports; stays so
  quoteStates
};

class QuoteAutomaton {
public:
  explicit QuoteAutomaton(char separator) {
    enum Kind : std::uint8_t { Other, Quote, Separator, LineBreak, Blank, kinds };
    for (int c = 0; c < 256; ++c)
      kindOf[c] = c == '"'                                     ? Quote
                  : c == '\r' || c == '\n'                     ? LineBreak
                  : c == static_cast<unsigned char>(separator) ? Separator
                  : c == ' ' || c == '\t'                      ? Blank
                                                               : Other;
    const QuoteState table[quoteStates][kinds] = {
        // Other, Quote, Separator, LineBreak, Blank
        {Plain, Quoted, FieldStart, FieldStart, FieldStart},   // FieldStart
        {Plain, Plain, FieldStart, FieldStart, Plain},         // Plain
        {Quoted, QuoteInQuoted, Quoted, Quoted, Quoted},       // Quoted
        {Broken, Quoted, FieldStart, FieldStart, AfterQuoted}, // QuoteInQuoted
        {Broken, Broken, FieldStart, FieldStart, AfterQuoted}, // AfterQuoted
        {Broken, Broken, Broken, Broken, Broken},              // Broken
    };
    for (int s = 0; s < quoteStates; ++s)
      for (int c = 0; c < 256; ++c)
        next[s][c] = table[s][kindOf[c]];
  }

  QuoteState step(QuoteState state, unsigned char c) const { return next[state][c]; }

private:
  std::uint8_t kindOf[256];
  QuoteState next[quoteStates][256];
};

// What a piece of a table does to the quoting, from the two states a piece can start in (it
// starts right after a line break: between records, or inside a quoted field), and its lines.
struct PieceScan {
  QuoteState fromFieldStart = FieldStart;
  QuoteState fromQuoted = Quoted;
  unsigned long lines = 0;
  // Lines that start outside a quoted field and hold more than blanks, from either state: each
  // record (each id) begins on a line of its own of these.
  std::size_t recordsFromFieldStart = 0;
  std::size_t recordsFromQuoted = 0;
};

// A line that may begin a record: it starts outside a quoted field and holds more than blanks.
class RecordLines {
public:
  explicit RecordLines(QuoteState start) : outside(start == FieldStart) {}
  void at(char c, QuoteState after) {
    if (c == '\n' || c == '\r') {
      count += outside && filled;
      filled = false;
      outside = after == FieldStart;
    } else {
      filled = filled || (c != ' ' && c != '\t');
    }
  }
  std::size_t total() const { return count + (outside && filled); }

private:
  bool outside;
  bool filled = false;
  std::size_t count = 0;
};

PieceScan scanPiece(std::string_view piece, const QuoteAutomaton& automaton) {
  PieceScan scan;
  // Lines as the tokenizer counts them: CR LF, LF and CR each end one (a piece never ends between
  // the CR and the LF of a pair).
  unsigned long lf = 0, cr = 0, pairs = 0;
  for (char c : piece) {
    lf += c == '\n';
    cr += c == '\r';
  }
  if (cr > 0)
    for (std::size_t i = 0; i + 1 < piece.size(); ++i)
      pairs += piece[i] == '\r' && piece[i + 1] == '\n';
  scan.lines = lf + cr - pairs;
  // Without a quote, a piece leaves the quoting as it found it: from inside a quoted field it
  // starts no record.
  if (std::memchr(piece.data(), '"', piece.size()) == nullptr) {
    RecordLines lines(FieldStart);
    for (char c : piece)
      lines.at(c, FieldStart);
    scan.recordsFromFieldStart = lines.total();
    return scan;
  }
  QuoteState a = FieldStart, b = Quoted;
  RecordLines linesA(a), linesB(b);
  for (char c : piece) {
    a = automaton.step(a, static_cast<unsigned char>(c));
    b = automaton.step(b, static_cast<unsigned char>(c));
    linesA.at(c, a);
    linesB.at(c, b);
  }
  scan.fromFieldStart = a;
  scan.fromQuoted = b;
  scan.recordsFromFieldStart = linesA.total();
  scan.recordsFromQuoted = linesB.total();
  return scan;
}

// Where the line after the one holding text[from] starts (text.size() when none follows).
std::size_t nextLineStart(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      return i + 1;
  return text.size();
}

// Runs work(i) for i = 0 to count - 1 on up to `threads` threads, the calling thread among them,
// which calls reached(k) whenever the first k are done. An exception from work or reached stops
// the others before their next i and is rethrown once every thread has ended.
template <class Work, class Reached>
void forEachOnThreads(std::size_t count, unsigned int threads, const Work& work,
                      const Reached& reached) {
  const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, count));
  std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[count]);
  for (std::size_t i = 0; i < count; ++i)
    done[i].store(false, std::memory_order_relaxed);
  std::atomic<std::size_t> claimed{0};
  std::atomic<bool> stop{false};
  detail::onThreads(workers, [&](std::size_t t) {
    std::size_t prefix = 0;
    try {
      while (!stop.load(std::memory_order_relaxed)) {
        const std::size_t i = claimed.fetch_add(1);
        if (i >= count)
          break;
        work(i);
        done[i].store(true, std::memory_order_release);
        if (t == 0) {
          while (prefix < count && done[prefix].load(std::memory_order_acquire))
            ++prefix;
          reached(prefix);
        }
      }
    } catch (...) {
      stop = true;
      throw;
    }
  });
}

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

  // The next data record into cells, checked against the header's field count; false at the end.
  static bool nextRecord(CsvTokenizer& tokenizer, const Header& header, const std::string& file,
                         std::vector<CsvField>& cells) {
    std::size_t count;
    TextPosition start;
    if (!tokenizer.next(cells, count, start))
      return false;
    if (count != header.count)
      fail(file, start,
           "row has " + std::to_string(count) + " fields, the header has " +
               std::to_string(header.count));
    return true;
  }

  // As nextRecord into fields, after telling the progress meter how far reading is.
  bool nextRow(CsvTokenizer& tokenizer, const Header& header, const std::string& file) {
    progress->at(tableStart + tokenizer.offset());
    return nextRecord(tokenizer, header, file, fields);
  }

  void readNodeHeader(CsvTokenizer& tokenizer) {
    nodeHeader = readHeader(tokenizer, options.fileName, {"id", "label"}, "node");
    if (!nodeHeader.has("id"))
      fail(options.fileName, TextPosition{1, 1}, "the node table has no Id column");
  }

  // Reads node records up to the end of what tokenizer reads: each id goes to ids (its node is
  // the id's index there), then afterId(where) runs, then the values go to columns.
  // beforeRecord(tokenizer) runs before each record.
  template <class BeforeRecord, class AfterId>
  void readNodeRecords(CsvTokenizer& tokenizer, std::vector<CsvField>& cells,
                       std::vector<std::string>& ids, std::vector<ColumnValues>& columns,
                       const BeforeRecord& beforeRecord, const AfterId& afterId) const {
    const std::string& file = options.fileName;
    const std::size_t idColumn = nodeHeader.at("id");
    for (;;) {
      beforeRecord(tokenizer);
      if (!nextRecord(tokenizer, nodeHeader, file, cells))
        return;
      CsvField& idCell = cells[idColumn];
      if (idCell.text.empty() && !idCell.quoted)
        fail(file, idCell.where, "empty node id");
      const auto id = static_cast<unsigned int>(ids.size());
      ids.push_back(std::move(idCell.text));
      afterId(idCell.where);
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const Column& column = nodeHeader.columns[c];
        column.add(columns[c], id, cells[column.index], file);
      }
    }
  }

  // A stream is read as it comes, each id checked as it is read.
  void readNodes(std::istream& in) {
    const std::string& file = options.fileName;
    CsvTokenizer tokenizer(in, options.separator, file);
    readNodeHeader(tokenizer);
    std::vector<ColumnValues> columns(nodeHeader.columns.size());
    readNodeRecords(
        tokenizer, fields, doc.nodeIds, columns,
        [this](const CsvTokenizer& t) { progress->at(tableStart + t.offset()); },
        [&](TextPosition where) {
          if (!nodeById.insert(static_cast<unsigned int>(doc.nodeIds.size() - 1)))
            fail(file, where, "duplicate node id " + quote(doc.nodeIds.back()));
        });
    for (std::size_t n = 0; n < doc.nodeIds.size(); ++n)
      doc.graph->addNode();
    for (std::size_t c = 0; c < columns.size(); ++c)
      nodeHeader.columns[c].gathered = std::move(columns[c]);
  }

  // A text in memory is cut into runs of whole records, read on options.threads threads; the
  // ids are checked once all are read, so that what is found, and the first error, are those of
  // reading it in one piece.
  void readNodes(std::string_view text) {
    CsvTokenizer tokenizer(text, options.separator, options.fileName);
    readNodeHeader(tokenizer);
    const std::vector<Span> spans = cut(text, tokenizer.offset(), tokenizer.here().line);
    if (spans.size() == 1)
      readWhole(text, spans[0]);
    else
      readRuns(text, spans);
  }

  // One run on the calling thread, its values gathered where they stay.
  void readWhole(std::string_view text, const Span& span) {
    const std::string_view piece = text.substr(span.begin, span.end - span.begin);
    // Room for a record a line, short of what a table of very short lines would make it.
    std::size_t lines = 1;
    for (char c : piece)
      lines += c == '\n';
    lines = std::min(lines, piece.size() / 8 + 1);
    doc.nodeIds.reserve(lines);
    std::vector<std::uint64_t> hashes;
    hashes.reserve(lines);
    std::vector<ColumnValues> columns(nodeHeader.columns.size());
    CsvTokenizer tokenizer(piece, options.separator, options.fileName, span.line);
    std::exception_ptr error;
    try {
      readNodeRecords(
          tokenizer, fields, doc.nodeIds, columns,
          [&](const CsvTokenizer& t) { progress->at(span.begin + t.offset()); },
          [&](TextPosition) { hashes.push_back(nodeById.hash(doc.nodeIds.back())); });
    } catch (const FormatError&) {
      error = std::current_exception();
    }
    checkIds(hashes, error, [&](std::size_t node) { return idCellOf(text, span, node); });
    for (std::size_t c = 0; c < columns.size(); ++c)
      nodeHeader.columns[c].gathered = std::move(columns[c]);
  }

  // Runs read on several threads, then joined in file order.
  void readRuns(std::string_view text, const std::vector<Span>& spans) {
    // The places of each run's ids, and room for its values, set aside on this thread.
    std::vector<std::size_t> first(spans.size() + 1, 0);
    for (std::size_t i = 0; i < spans.size(); ++i)
      first[i + 1] = first[i] + spans[i].records;
    doc.nodeIds.resize(first.back());
    std::vector<std::uint64_t> hashes(first.back());
    std::vector<Run> runs(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      runs[i].columns.resize(nodeHeader.columns.size());
      for (RunColumn& column : runs[i].columns)
        column.values.reserve(spans[i].records);
    }
    forEachOnThreads(
        spans.size(), options.threads,
        [&](std::size_t i) { readRun(text, spans[i], first[i], runs[i], hashes); },
        [&](std::size_t done) {
          if (done > 0)
            progress->at(spans[done - 1].end);
        });

    // The runs after the first that failed cannot matter: its error comes before theirs.
    std::size_t kept = runs.size();
    for (std::size_t i = 0; i < runs.size(); ++i)
      if (runs[i].error) {
        kept = i + 1;
        break;
      }
    // Ids end to end: a run with fewer records than lines leaves a gap.
    std::vector<std::size_t> start(kept + 1, 0);
    for (std::size_t i = 0; i < kept; ++i) {
      start[i + 1] = start[i] + runs[i].records;
      if (start[i] != first[i]) {
        std::move(doc.nodeIds.begin() + first[i], doc.nodeIds.begin() + first[i] + runs[i].records,
                  doc.nodeIds.begin() + start[i]);
        std::copy(hashes.begin() + first[i], hashes.begin() + first[i] + runs[i].records,
                  hashes.begin() + start[i]);
      }
    }
    doc.nodeIds.resize(start[kept]);
    hashes.resize(start[kept]);
    checkIds(hashes, kept > 0 ? runs[kept - 1].error : nullptr, [&](std::size_t node) {
      const std::size_t run =
          std::size_t(std::upper_bound(start.begin(), start.end(), node) - start.begin()) - 1;
      return idCellOf(text, spans[run], node - start[run]);
    });

    // Each column's values in order, into storage of this thread's; a run's room goes as soon as
    // its values are taken.
    for (std::size_t c = 0; c < nodeHeader.columns.size(); ++c) {
      ColumnValues& gathered = nodeHeader.columns[c].gathered;
      std::size_t count = 0, bytes = 0;
      for (std::size_t i = 0; i < kept; ++i) {
        count += runs[i].columns[c].values.size();
        for (const ValueRef& value : runs[i].columns[c].values)
          bytes += value.length;
      }
      gathered.values.reserve(count, bytes);
      for (std::size_t i = 0; i < kept; ++i) {
        RunColumn& column = runs[i].columns[c];
        gathered.types.merge(column.types);
        const auto offset = static_cast<unsigned int>(start[i]);
        for (const ValueRef& value : column.values) {
          const std::string_view from =
              value.at & inRunTexts
                  ? std::string_view(runs[i].texts).substr(value.at & ~inRunTexts, value.length)
                  : text.substr(value.at, value.length);
          gathered.values.add(value.node + offset, from);
        }
        for (unsigned int node : column.quotedEmpty)
          gathered.quotedEmpty.push_back(node + offset);
        column = RunColumn();
      }
    }
  }

  // The mark of a ValueRef whose text lies in the run's own texts.
  static constexpr std::size_t inRunTexts = std::size_t(1) << (sizeof(std::size_t) * 8 - 1);

  // Reads the records of span: ids to ids[first...], their hashes beside them, values to run;
  // a format error is kept in run.
  void readRun(std::string_view text, const Span& span, std::size_t first, Run& run,
               std::vector<std::uint64_t>& hashes) {
    const std::string& file = options.fileName;
    const std::size_t idColumn = nodeHeader.at("id");
    CsvTokenizer tokenizer(text.substr(span.begin, span.end - span.begin), options.separator, file,
                           span.line);
    std::vector<CsvField> cells;
    try {
      while (nextRecord(tokenizer, nodeHeader, file, cells)) {
        CsvField& idCell = cells[idColumn];
        if (idCell.text.empty() && !idCell.quoted)
          fail(file, idCell.where, "empty node id");
        if (run.records == span.records)
          throw std::logic_error("a run of the node table holds more records than lines");
        std::string& id = doc.nodeIds[first + run.records];
        id = std::move(idCell.text);
        hashes[first + run.records] = nodeById.hash(id);
        const auto node = static_cast<std::uint32_t>(run.records++);
        for (std::size_t c = 0; c < run.columns.size(); ++c) {
          const Column& column = nodeHeader.columns[c];
          const CsvField& cell = cells[column.index];
          RunColumn& into = run.columns[c];
          if (!column.check(into.types, cell, file)) {
            if (cell.quoted)
              into.quotedEmpty.push_back(node);
            continue;
          }
          if (cell.text.size() > UINT32_MAX)
            throw std::length_error("a value of more than 4 GiB");
          std::size_t at = span.begin + cell.begin;
          if (!cell.verbatim) {
            at = run.texts.size() | inRunTexts;
            run.texts += cell.text;
          }
          into.values.push_back(ValueRef{at, static_cast<std::uint32_t>(cell.text.size()), node});
        }
      }
    } catch (const FormatError&) {
      run.error = std::current_exception();
    }
  }

  // Files every id read (doc.nodeIds, with their hashes); then reports the first error of the
  // file: a repeated id before `error` (placed by idCell(node)), or error itself.
  template <class IdCell>
  void checkIds(const std::vector<std::uint64_t>& hashes, const std::exception_ptr& error,
                const IdCell& idCell) {
    const unsigned int repeated = nodeById.insertAll(hashes, options.threads);
    if (repeated != detail::IdTable::none)
      fail(options.fileName, idCell(repeated), "duplicate node id " + quote(doc.nodeIds[repeated]));
    if (error)
      std::rethrow_exception(error);
    for (std::size_t n = 0; n < doc.nodeIds.size(); ++n)
      doc.graph->addNode();
  }

  // The runs of records of the node table's body, text[bodyStart...], which starts on line
  // bodyLine: one, or on several threads pieces of about options.csvChunkBytes bytes that start
  // between two records.
  std::vector<Span> cut(std::string_view text, std::size_t bodyStart,
                        unsigned long bodyLine) const {
    const std::size_t body = text.size() - bodyStart;
    std::size_t piece = options.csvChunkBytes;
    if (piece == 0) {
      // A few pieces a thread; each run keeps a little for every column, so a wide table gets
      // larger pieces.
      const std::size_t least = std::max<std::size_t>(std::size_t(1) << 16, 256 * nodeHeader.count);
      piece = std::max(body / (4 * std::max(1u, options.threads)), least);
    }
    const char separator = options.separator;
    // A separator that is a quote or a line break leaves no place that surely starts a record.
    const bool cuttable = options.threads > 1 && piece > 0 && piece < body && separator != '"' &&
                          separator != '\r' && separator != '\n';
    if (!cuttable)
      return {Span{bodyStart, text.size(), bodyLine, 0}};
    std::vector<std::size_t> starts{bodyStart};
    for (std::size_t at = nextLineStart(text, bodyStart + piece - 1); at < text.size();
         at = nextLineStart(text, at + piece - 1))
      starts.push_back(at);
    std::vector<PieceScan> scans(starts.size());
    const QuoteAutomaton automaton(separator);
    forEachOnThreads(
        starts.size(), options.threads,
        [&](std::size_t i) {
          const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
          scans[i] = scanPiece(text.substr(starts[i], end - starts[i]), automaton);
        },
        [](std::size_t) {});
    std::vector<Span> spans;
    QuoteState state = FieldStart;
    unsigned long line = bodyLine;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
      // A piece that starts inside a quoted field, or past an error, goes on the run before.
      if (state == FieldStart)
        spans.push_back(Span{starts[i], end, line, 0});
      else
        spans.back().end = end;
      // Past an error no record is read: what the piece would hold from the field start is plenty.
      spans.back().records +=
          state == Quoted ? scans[i].recordsFromQuoted : scans[i].recordsFromFieldStart;
      line += scans[i].lines;
      state = state == FieldStart ? scans[i].fromFieldStart
              : state == Quoted   ? scans[i].fromQuoted
                                  : Broken;
    }
    return spans;
  }

  // Where the id of the record-th record of span is.
  TextPosition idCellOf(std::string_view text, const Span& span, std::size_t record) const {
    CsvTokenizer tokenizer(text.substr(span.begin, span.end - span.begin), options.separator,
                           options.fileName, span.line);
    std::vector<CsvField> cells;
    std::size_t count;
    TextPosition start;
    for (std::size_t r = 0; r <= record; ++r)
      tokenizer.next(cells, count, start);
    return cells[nodeHeader.at("id")].where;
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
        column.add(column.gathered, e.id, fields[column.index], file);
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
