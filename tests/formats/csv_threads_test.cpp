// The node table read in pieces on several threads gives what reading it as a stream gives: the
// same document, the same warnings, or the same first error at the same place. Pieces are made a
// few bytes long, so that they start inside quoted fields, between a CR and its LF, right after a
// doubled quote, everywhere a fixture allows.
#include "FormatsTestSupport.h"

#include <random>

namespace korvane {
namespace {

using test::Collecting;
using test::describe;

struct Outcome {
  std::string document; // the description, or the error with its place
  std::vector<std::string> warnings;
  std::vector<std::string> ids;
};

Outcome outcome(const std::function<Document(const ReadOptions&)>& read,
                const std::map<std::string, std::string>& columnTypes) {
  Collecting c;
  c.options.columnTypes = columnTypes;
  Outcome o;
  try {
    Document doc = read(c.options);
    o.document = describe(doc);
    o.ids = doc.nodeIds;
  } catch (const FormatError& e) {
    o.document = "error " + e.file + ":" + test::position(e.line, e.column) + ": " + e.what();
  }
  for (const test::Warning& w : c.warnings)
    o.warnings.push_back(test::position(w.line, w.column) + " " + w.what);
  return o;
}

// As a stream: one thread, each id checked as it is read.
Outcome fromStream(const std::string& nodes, const std::string* edges,
                   const std::map<std::string, std::string>& types) {
  return outcome(
      [&](const ReadOptions& options) {
        std::istringstream in(nodes);
        std::istringstream edgeIn(edges ? *edges : std::string());
        return readCSV(in, edges ? &edgeIn : nullptr, options, "edges.csv");
      },
      types);
}

Outcome inMemory(const std::string& nodes, const std::string* edges,
                 const std::map<std::string, std::string>& types, unsigned int threads,
                 std::size_t chunkBytes) {
  return outcome(
      [&](ReadOptions options) {
        options.threads = threads;
        options.csvChunkBytes = chunkBytes;
        const std::string_view edgeText = edges ? *edges : std::string_view();
        return readCSV(std::string_view(nodes), edges ? &edgeText : nullptr, options, "edges.csv");
      },
      types);
}

struct Table {
  const char* name;
  std::string nodes;
  std::map<std::string, std::string> columnTypes = {};
  std::string edges = "-"; // "-": none
  const char* expect = ""; // part of the document or of the error, to show the case is read
};

// Records of every kind of quoting, with a fixed seed: many places for a piece to start.
std::string mixedTable(std::size_t rows, const char* lineEnd) {
  std::mt19937 random(7);
  const char* const values[] = {"plain",
                                "\"quoted, with comma\"",
                                "\"two\nlines\"",
                                "\"say \"\"hi\"\"\"",
                                "  padded  ",
                                "\"\"",
                                "",
                                "a\"b",
                                "\"cr\r\nlf\"",
                                "\"\"\"\"",
                                "\"x\"  ",
                                "12"};
  std::string text = "Id,value,n\n";
  for (std::size_t r = 0; r < rows; ++r) {
    text += "n" + std::to_string(r) + "," + values[random() % 12] + "," +
            std::to_string(random() % 100) + lineEnd;
  }
  return text;
}

std::vector<Table> tables() {
  return {
      {"quotes_across_lines",
       "\xEF\xBB\xBFId,Label,note\r\n"
       "a,\"A, the first\",\"line one\r\nline two\"\r\n"
       "\r\n"
       "b,\"\"\"B\"\"\",  spaced  \r\n"
       "c,\"\",\"\n"
       "d,looks,like a record\n"
       "\"\r\n"
       "d,x\"y,\"\"\"\"\r\n"
       "e,last,no newline",
       {},
       "-",
       "like a record"},
      {"lone_cr_line_ends", "Id,v\rx,1\ry,\"two\rlines\"\rz,3", {}, "-", "two"},
      {"blank_lines_and_blank_fields", "Id,v,w\n\n   \nx, , \n\t\ny,\"\",\n\n", {}, "-", "y"},
      {"typed_columns",
       "Id,count,ratio,flag,text\n"
       "a,1,0.5,true,01\n"
       "b,-2,1e3,no,\"7\"\n"
       "c,,2,,x\n",
       {{"text", "string"}},
       "-",
       "count"},
      {"edge_table_after",
       "Id,v\na,\"1\n2\"\nb,3\nc,\"4\"\n",
       {},
       "Source,Target,kind\na,b,x\nb,c,\"y\nz\"\n",
       "kind"},
      {"mixed_lf", mixedTable(120, "\n"), {}, "-", "n119"},
      {"mixed_crlf", mixedTable(120, "\r\n"), {}, "-", "n119"},
      {"mixed_cr", mixedTable(60, "\r"), {}, "-", "n59"},
      // Errors: the first one in the file, whatever runs read ahead.
      {"duplicate_id_then_bad_quote",
       "Id,v\na,1\nb,2\nc,3\na,4\nd,\"x\"y\n",
       {},
       "-",
       "duplicate node id 'a'"},
      {"bad_quote_then_duplicate_id",
       "Id,v\na,1\nb,\"x\"y\nc,3\na,4\n",
       {},
       "-",
       "unexpected character after a closing quote"},
      {"duplicate_id_before_bad_value_of_its_record",
       "Id,n\na,1\nb,2\na,x\n",
       {{"n", "integer"}},
       "-",
       "duplicate node id"},
      {"bad_value_before_duplicate_id",
       "Id,n\na,1\nb,x\na,3\n",
       {{"n", "integer"}},
       "-",
       "not a valid integer"},
      {"duplicate_id_quoted_across_lines",
       "Id,v\n\"a\nb\",1\nc,2\n\"a\nb\",3\n",
       {},
       "-",
       "duplicate node id"},
      {"duplicate_quoted_empty_id", "Id,v\n\"\",1\nb,2\n\"\",3\n", {}, "-", "duplicate node id ''"},
      {"field_count_late", "Id,v\na,1\nb,2\nc,3\nd,4,5\ne,5\n", {}, "-", "row has 3 fields"},
      {"empty_id_late", "Id,v\na,1\nb,\"2\n\"\n,3\n", {}, "-", "empty node id"},
      {"quote_never_closed", "Id,v\na,1\nb,\"2\nc,3\nd,4\n", {}, "-", "quoted field not closed"},
      {"error_inside_a_long_quoted_run",
       "Id,v\na,\"1\n\n\n\n\n\n\n\"x\nb,2\n",
       {},
       "-",
       "unexpected character after a closing quote"},
  };
}

void PrintTo(const Table& t, std::ostream* out) {
  *out << t.name;
}

class CsvPieces : public testing::TestWithParam<Table> {};

TEST_P(CsvPieces, EveryThreadCountAndPieceSizeReadsAsTheStreamDoes) {
  const Table& t = GetParam();
  const std::string* edges = t.edges == "-" ? nullptr : &t.edges;
  const Outcome expected = fromStream(t.nodes, edges, t.columnTypes);
  ASSERT_NE(expected.document.find(t.expect), std::string::npos) << expected.document;
  for (unsigned int threads : {1u, 2u, 3u, 8u})
    for (std::size_t chunk : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(3),
                              std::size_t(7), std::size_t(16), std::size_t(64)}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", pieces of " + std::to_string(chunk) +
                   " bytes");
      const Outcome got = inMemory(t.nodes, edges, t.columnTypes, threads, chunk);
      EXPECT_EQ(got.document, expected.document);
      EXPECT_EQ(got.warnings, expected.warnings);
      EXPECT_EQ(got.ids, expected.ids);
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, CsvPieces, testing::ValuesIn(tables()),
                         [](const testing::TestParamInfo<Table>& info) { return info.param.name; });

// A table large enough for the reader's own choice of pieces and for the table of ids to be
// filled on several threads, with a duplicate far into it.
TEST(CsvPieces, ALargeTableReadsTheSameOnEveryThreadCount) {
  std::string nodes = "Id,group,weight\n";
  for (int i = 0; i < 150000; ++i)
    nodes += "node" + std::to_string(i) + ",g" + std::to_string(i % 977) + "," +
             std::to_string(i % 13) + (i % 5000 == 0 ? ".5" : "") + "\n";
  const Outcome expected = fromStream(nodes, nullptr, {});
  for (unsigned int threads : {2u, 8u})
    EXPECT_EQ(inMemory(nodes, nullptr, {}, threads, 0).document, expected.document);

  nodes += "node149999x,g,1\nnode123456,g,2\nnode7,g,3\n";
  const Outcome repeated = fromStream(nodes, nullptr, {});
  ASSERT_NE(repeated.document.find("duplicate node id 'node123456'"), std::string::npos)
      << repeated.document;
  for (unsigned int threads : {2u, 8u})
    EXPECT_EQ(inMemory(nodes, nullptr, {}, threads, 0).document, repeated.document);
}

} // namespace
} // namespace korvane
