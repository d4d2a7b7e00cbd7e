/*
 * Reads node and edge tables from text and writes documents back as CSV, checking both directions
 * and the round trip between them. Most tests go through the read and write helpers below, which
 * wrap the two tables in string streams; the tables in roundTripCases also serve several reading
 * tests. Parameterized cases cover type inference, rejected input with its position, quoting, and
 * cells that a spreadsheet would take for formulas. The last part compares output across thread
 * counts, drives WriteBuffer directly past its end, and makes a stream fail in the middle of
 * writing.
 */
#include "FormatsTestSupport.h"
#include "formats/WriteBuffer.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <stdexcept>

namespace korvane {
namespace {

using test::Collecting;
using test::describe;
using testing::HasSubstr;

// A null `edges` means that there is no edge table, which is not the same as an empty one. Errors
// name the node table "in", from Collecting, and the edge table "edges.csv". Collecting is taken
// by reference because its warn callback holds the address of the object and would write to the
// wrong one after a copy.
Document read(const std::string& nodes, const std::string* edges, Collecting& c) {
  std::istringstream nodeStream(nodes);
  std::istringstream edgeStream(edges ? *edges : std::string());
  return readCSV(nodeStream, edges ? &edgeStream : nullptr, c.options, "edges.csv");
}

// Drops warnings; tests that look at them pass their own Collecting to the overload above.
Document read(const std::string& nodes, const std::string& edges) {
  Collecting c;
  return read(nodes, &edges, c);
}

Document readNodes(const std::string& nodes) {
  Collecting c;
  return read(nodes, nullptr, c);
}

struct Tables {
  std::string nodes;
  std::string edges;
};

// The separator is not stored in the text, so the same one must be set again to read the result.
Tables write(const Document& doc, char separator = ',') {
  std::ostringstream nodes, edges;
  writeCSVNodes(nodes, doc, separator);
  writeCSVEdges(edges, doc, separator);
  return {nodes.str(), edges.str()};
}

// --- round trips ---

struct RoundTripCase {
  const char* name;
  Tables tables;
  char separator = ',';
};

// CsvRead tests pick the first three cases by index, so their order matters; add new ones at the
// end.
std::vector<RoundTripCase> roundTripCases() {
  return {
      {"gephi_style",
       {"Id,Label,age,score,member,city\n"
        "1,Ann,30,1.5,true,Paris\n"
        "2,Bob,,2,no,\n"
        "3,,41,,yes,Rome\n",
        "Source,Target,Type,Id,Label,Weight,kind\n"
        "1,2,Directed,e1,knows,0,a\n"
        "2,3,Undirected,,likes,2.5,\n"
        "3,1,,e3,,,b\n"}},
      {"quoting",
       {"Id,Label,note\n"
        "\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\"\n"
        "\" padded \",\"\",plain\n",
        "Source,Target\n\"a,b\",\" padded \"\n"}},
      {"undirected", {"Id\nx\ny\n", "Source,Target,Type\nx,y,Undirected\ny,y,undirected\n"}},
      {"semicolons", {"Id;Label;ratio\na;x,y;0,5\nb;\"p;q\";1\n", "Source;Target\na;b\n"}, ';'},
      {"tabs", {"Id\tLabel\na\t\"x\ty\"\nb\t  spaced  \n", "Source\tTarget\na\tb\n"}, '\t'},
  };
}

class CsvRoundTrip : public testing::TestWithParam<RoundTripCase> {};

Document readWith(const Tables& t, char separator) {
  Collecting c;
  c.options.separator = separator;
  return read(t.nodes, &t.edges, c);
}

TEST_P(CsvRoundTrip, ReadWriteReadKeepsTheGraph) {
  const RoundTripCase& c = GetParam();
  Document first = readWith(c.tables, c.separator);
  Tables written = write(first, c.separator);
  // Comparing documents rather than texts allows the writer to normalize spelling while no value,
  // type or missing cell may change.
  Document second = readWith(written, c.separator);
  EXPECT_EQ(describe(first), describe(second)) << written.nodes << written.edges;
}

// The yardstick is the first output, not the case's own text, because spellings such as the
// lower-case "undirected" need not survive. From the first output on, nothing may change any more.
TEST_P(CsvRoundTrip, WritingWhatWeWroteGivesTheSameText) {
  const RoundTripCase& c = GetParam();
  Tables once = write(readWith(c.tables, c.separator), c.separator);
  Tables twice = write(readWith(once, c.separator), c.separator);
  EXPECT_EQ(once.nodes, twice.nodes);
  EXPECT_EQ(once.edges, twice.edges);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvRoundTrip, testing::ValuesIn(roundTripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CsvRead, GephiConventions) {
  Document doc = read(roundTripCases()[0].tables.nodes, roundTripCases()[0].tables.edges);
  kor::Graph& g = *doc.graph;
  EXPECT_EQ(doc.nodeIds, (std::vector<std::string>{"1", "2", "3"}));
  // Edge 1 has an empty Id cell and keeps an empty id; none is made up on reading.
  EXPECT_EQ(doc.edgeIds, (std::vector<std::string>{"e1", "", "e3"}));
  // One code per edge: 1 for a stated direction, 2 for an undirected edge in a directed graph, 0
  // for an edge that follows the graph, here because its Type cell is empty.
  EXPECT_EQ(doc.edgeDirected, (std::vector<std::uint8_t>{1, 2, 0}));
  EXPECT_TRUE(doc.directed);
  EXPECT_EQ(g.getProperty("label")->getTypename(), "string");
  // The Label columns of both tables feed one property, named in lower case whatever the header's
  // spelling.
  EXPECT_EQ(g.getProperty("label")->getEdgeStringValue(kor::edge(0)), "knows");
  EXPECT_EQ(g.getProperty("weight")->getTypename(), "double");
  // The property cannot tell an absent number from 0, so presence is kept apart in the meta data.
  EXPECT_TRUE(doc.meta("weight")->edgeHasValue[0]) << "a weight of 0 is a value";
  EXPECT_FALSE(doc.meta("weight")->edgeHasValue[2]) << "an empty cell is a missing value";
  EXPECT_EQ(g.getProperty("age")->getTypename(), "integer");
  EXPECT_EQ(g.getProperty("score")->getTypename(), "double");
  EXPECT_EQ(g.getProperty("member")->getTypename(), "boolean");
  EXPECT_EQ(g.getProperty("city")->getTypename(), "string");
  EXPECT_FALSE(doc.meta("city")->nodeHasValue[1]);
}

TEST(CsvRead, QuotedFieldsKeepSeparatorsQuotesLineBreaksAndBlanks) {
  Document doc = read(roundTripCases()[1].tables.nodes, roundTripCases()[1].tables.edges);
  EXPECT_EQ(doc.nodeIds, (std::vector<std::string>{"a,b", " padded "}));
  kor::PropertyInterface* label = doc.graph->getProperty("label");
  EXPECT_EQ(label->getNodeStringValue(kor::node(0)), "say \"hi\"");
  // Only the quotes tell a present empty text from a missing value, so the reader has to remember
  // whether a field was quoted.
  EXPECT_TRUE(doc.meta("label")->nodeHasValue[1]) << "\"\" is a present empty text";
  EXPECT_EQ(doc.graph->getProperty("note")->getNodeStringValue(kor::node(0)), "two\r\nlines");
  // The edge finds node 1 only if the blanks in its quoted target are kept, as they are in the
  // node's id.
  EXPECT_EQ(doc.graph->target(kor::edge(0)).id, 1u);
}

TEST(CsvRead, AllUndirectedEdgesMakeAnUndirectedGraph) {
  Document doc = read(roundTripCases()[2].tables.nodes, roundTripCases()[2].tables.edges);
  EXPECT_FALSE(doc.directed);
  // When every edge is undirected the graph itself takes that on, and no edge needs a mark of its
  // own; compare the 2 in GephiConventions.
  EXPECT_EQ(doc.edgeDirected, (std::vector<std::uint8_t>{0, 0}));
}

TEST(CsvRead, NodeTableAloneIsComplete) {
  Document doc = readNodes("Id,Label\na,A\nb,B\n");
  EXPECT_EQ(doc.graph->numberOfNodes(), 2u);
  EXPECT_EQ(doc.graph->numberOfEdges(), 0u);
}

// The byte order mark must be removed before the header is matched, or " id " would not be found
// as Id. A line of blanks counts as empty rather than as a row with one field, and the last edge
// row has no line end.
TEST(CsvRead, BomCrlfBlankLinesAndSpacesAroundPlainFields) {
  Document doc =
      read("\xEF\xBB\xBF id , LABEL \r\n\r\n a , b c \r\n   \r\nz,\r\n", "SOURCE,target\r\na,z");
  EXPECT_EQ(doc.nodeIds, (std::vector<std::string>{"a", "z"}));
  EXPECT_EQ(doc.graph->getProperty("label")->getNodeStringValue(kor::node(0)), "b c");
  EXPECT_FALSE(doc.meta("label")->nodeHasValue[1]);
  EXPECT_EQ(doc.graph->numberOfEdges(), 1u);
}

TEST(CsvRead, TypeNamedCaseInsensitivelyUndirectedIsUndirected) {
  Document doc = read("Id\na\nb\n", "Source,Target,Type\na,b,UNDIRECTED\nb,a,whatever\n");
  // Any other word, such as "whatever", is taken as directed and raises no error.
  EXPECT_EQ(doc.edgeDirected, (std::vector<std::uint8_t>{2, 1}));
}

// --- types ---

struct InferenceCase {
  const char* name;
  std::vector<std::string> cells; // as written in the file
  const char* type;
};

class CsvInference : public testing::TestWithParam<InferenceCase> {};

// Cells are pasted into the text as they stand, so a case can bring its own quotes. Row numbers
// serve as ids.
TEST_P(CsvInference, ColumnTypeIsTheFirstThatEveryValueParsesAs) {
  std::string text = "Id,c\n";
  int id = 0;
  for (const std::string& cell : GetParam().cells)
    text += std::to_string(id++) + "," + cell + "\n";
  Document doc = readNodes(text);
  EXPECT_EQ(doc.graph->getProperty("c")->getTypename(), GetParam().type);
}

// Integer is tried before boolean, so 1 and 0 stay numbers. Empty cells have no say, and a column
// of nothing else falls back to string. 9223372036854775808 is one more than a signed 64-bit
// integer holds and becomes a double. The quoted " 5" keeps its blank and so does not parse as a
// number.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvInference,
    testing::Values(InferenceCase{"integers_with_gaps", {"1", "", "-2"}, "integer"},
                    InferenceCase{"integers_and_a_double", {"1", "2.5"}, "double"},
                    InferenceCase{"ones_and_zeros", {"1", "0"}, "integer"},
                    InferenceCase{"booleans", {"true", "no", "YES"}, "boolean"},
                    InferenceCase{"booleans_and_numbers", {"true", "2"}, "string"},
                    InferenceCase{"one_word", {"1", "x"}, "string"},
                    InferenceCase{"all_empty", {"", ""}, "string"},
                    InferenceCase{"beyond_64_bits", {"9223372036854775808"}, "double"},
                    InferenceCase{"quoted_blanks_are_text", {"\" 5\""}, "string"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvTypes, ForcedTypesWinAndMatchNamesCaseInsensitively) {
  Collecting c;
  // Left to inference, both columns would be integers and 01234 would lose its leading zero. The
  // blanks around SCORE are ignored as well as its case.
  c.options.columnTypes = {{"zip", "string"}, {" SCORE ", "double"}};
  std::string nodes = "Id,zip,score\na,01234,1\nb,75001,2\n";
  Document doc = read(nodes, nullptr, c);
  EXPECT_EQ(doc.graph->getProperty("zip")->getTypename(), "string");
  EXPECT_EQ(doc.graph->getProperty("zip")->getNodeStringValue(kor::node(0)), "01234");
  EXPECT_EQ(doc.graph->getProperty("score")->getTypename(), "double");
  EXPECT_TRUE(c.warnings.empty());
}

TEST(CsvTypes, AForcedTypeForNoColumnIsAWarningAndAnUnknownTypeAnError) {
  Collecting c;
  c.options.columnTypes = {{"missing", "integer"}};
  read("Id\na\n", nullptr, c);
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_THAT(c.warnings[0].what, HasSubstr("no column 'missing'"));

  Collecting bad;
  bad.options.columnTypes = {{"x", "decimal"}};
  // Column x exists and its value is a number, so only the unknown type name can be what is
  // rejected.
  EXPECT_THROW(read("Id,x\na,1\n", nullptr, bad), FormatError);
}

// Nodes and edges share one property per name, and the edge weight is a double. A double is exact
// only up to 2^53, about 9.0e15, so 12345678901234567 would be rounded; as text it keeps every
// digit.
TEST(CsvTypes, ANodeColumnNamedLikeTheEdgeWeightIsKeptAsText) {
  Collecting c;
  std::string edges = "Source,Target,Weight\na,b,0.5\n";
  Document doc = read("Id,weight\na,12345678901234567\nb,\n", &edges, c);
  kor::PropertyInterface* weight = doc.graph->getProperty("weight");
  EXPECT_EQ(weight->getTypename(), "string");
  EXPECT_EQ(weight->getNodeStringValue(kor::node(0)), "12345678901234567");
  EXPECT_EQ(weight->getEdgeStringValue(kor::edge(0)), "0.5");
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_THAT(c.warnings[0].what, HasSubstr("kept as text"));
}

// --- rejected input ---

struct Rejected {
  const char* name;
  std::string nodes;
  std::string edges; // "-": none
  const char* message;
  const char* file;
  // As "line:column", both from 1, in the form that test::position builds.
  const char* position;
  std::map<std::string, std::string> columnTypes = {};
};

class CsvRejects : public testing::TestWithParam<Rejected> {};

TEST_P(CsvRejects, WithMessageFileAndPosition) {
  const Rejected& r = GetParam();
  Collecting c;
  c.options.columnTypes = r.columnTypes;
  try {
    read(r.nodes, r.edges == "-" ? nullptr : &r.edges, c);
    // Reached only if the reader takes the input; without it a case that no longer throws would
    // pass.
    FAIL() << "accepted";
  } catch (const FormatError& e) {
    EXPECT_THAT(e.what(), HasSubstr(r.message));
    EXPECT_EQ(e.file, r.file);
    EXPECT_EQ(test::position(e.line, e.column), r.position) << e.what();
  }
}

// Positions point at the offending field or character. In "a, b" the target is reported at column
// 4, after the skipped blank, and in "Id,Color,color" the repeat is at column 10. An unclosed
// quote is reported where it opens, and a wrong field count at the start of its row, even if a
// quoted line break carries the row on to the next line.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRejects,
    testing::Values(
        Rejected{"field_count", "Id,a\nx,1\ny,2,3\n", "-", "row has 3 fields, the header has 2",
                 "in", "3:1"},
        Rejected{"unclosed_quote", "Id\nx\n\"abc\n", "-", "quoted field not closed", "in", "3:1"},
        Rejected{"text_after_quote", "Id,x\n\"a\"b,1\n", "-",
                 "unexpected character after a closing quote", "in", "2:4"},
        Rejected{"no_id_column", "Name\nx\n", "-", "the node table has no Id column", "in", "1:1"},
        Rejected{"empty_node_table", "", "-", "the node table has no header", "in", "1:1"},
        Rejected{"repeated_header", "Id,Color,color\n", "-",
                 "column 'color' appears twice in the header", "in", "1:10"},
        Rejected{"duplicate_id", "Id\na\nb\na\n", "-", "duplicate node id 'a'", "in", "4:1"},
        Rejected{"empty_id", "Id,x\n,1\n", "-", "empty node id", "in", "2:1"},
        Rejected{"edge_to_missing_node", "Id\na\n", "Source,Target\na,a\na, b\n",
                 "edge target 'b' is not in the node table", "edges.csv", "3:4"},
        Rejected{"no_target_column", "Id\na\n", "Source,To\na,a\n",
                 "needs a Source and a Target column", "edges.csv", "1:1"},
        Rejected{"edge_field_count", "Id\na\n", "Source,Target\na\n",
                 "row has 1 fields, the header has 2", "edges.csv", "2:1"},
        Rejected{"weight_not_a_number", "Id\na\n", "Source,Target,Weight\na,a,heavy\n",
                 "value 'heavy' in column 'Weight' is not a valid double", "edges.csv", "2:5"},
        Rejected{"forced_type_violated",
                 "Id,n\na,1\nb,x\n",
                 "-",
                 "value 'x' in column 'n' is not a valid integer",
                 "in",
                 "3:3",
                 {{"n", "integer"}}},
        Rejected{"position_after_a_quoted_line_break", "Id,x\n\"a\nb\",1,2\n", "-",
                 "row has 3 fields", "in", "2:1"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- writing ---

struct QuotingCase {
  const char* name;
  const char* value; // nullptr: no value
  char separator;
  const char* field;
};

class CsvQuoting : public testing::TestWithParam<QuotingCase> {};

// The document is built by hand instead of read, so that the writer is tested without help from
// the reader.
TEST_P(CsvQuoting, FieldsAreQuotedOnlyWhenNeeded) {
  const QuotingCase& q = GetParam();
  Document doc;
  doc.graph->addNode();
  doc.nodeIds = {"n"};
  auto* p = doc.graph->getLocalProperty<kor::StringProperty>("p");
  PropertyMeta meta;
  meta.name = "p";
  meta.forNodes = true;
  // This flag decides between an empty field and a quoted one: without a value nothing is written,
  // while a present empty text becomes "".
  meta.nodeHasValue = {q.value != nullptr};
  doc.properties.push_back(meta);
  if (q.value)
    p->setNodeValue(kor::node(0), q.value);
  std::ostringstream out;
  writeCSVNodes(out, doc, q.separator);
  std::string sep(1, q.separator);
  EXPECT_EQ(out.str(), "Id" + sep + "p\nn" + sep + q.field + "\n");
}

// What needs quotes depends on the separator in use: a,b stays plain between semicolons. Blanks at
// either end are quoted because the reader trims plain fields; a blank inside is not.
INSTANTIATE_TEST_SUITE_P(Cases, CsvQuoting,
                         testing::Values(QuotingCase{"plain", "plain", ',', "plain"},
                                         QuotingCase{"separator", "a,b", ',', "\"a,b\""},
                                         QuotingCase{"other_separator", "a,b", ';', "a,b"},
                                         QuotingCase{"semicolon", "a;b", ';', "\"a;b\""},
                                         QuotingCase{"quote", "say \"hi\"", ',',
                                                     "\"say \"\"hi\"\"\""},
                                         QuotingCase{"line_feed", "a\nb", ',', "\"a\nb\""},
                                         QuotingCase{"carriage_return", "a\rb", ',', "\"a\rb\""},
                                         QuotingCase{"leading_space", " a", ',', "\" a\""},
                                         QuotingCase{"trailing_tab", "a\t", ',', "\"a\t\""},
                                         QuotingCase{"inner_space", "a b", ',', "a b"},
                                         QuotingCase{"present_empty", "", ',', "\"\""},
                                         QuotingCase{"missing", nullptr, ',', ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Cells a spreadsheet would run: counted and warned of once per table, written unchanged unless
// the user asks for files meant for spreadsheets; numbers with a sign are no formulas.
struct FormulaCase {
  const char* name;
  const char* value;
  bool formula;
  const char* escaped; // the field written with escapeFormulas
};

class CsvFormulas : public testing::TestWithParam<FormulaCase> {};

TEST_P(CsvFormulas, RiskyCellsAreWarnedOfAndEscapedOnlyOnRequest) {
  const FormulaCase& f = GetParam();
  // The value is put in quotes so that it is read unchanged; it must not contain a quote itself.
  Document doc = readNodes(std::string("Id,note\nn,\"") + f.value + "\"\n");
  for (bool escape : {false, true}) {
    std::vector<std::string> warnings;
    WriteOptions options;
    options.escapeFormulas = escape;
    options.warn = [&](const std::string& w) { warnings.push_back(w); };
    std::ostringstream out;
    writeCSVNodes(out, doc, ',', options);
    const std::string field = escape ? f.escaped : f.value;
    EXPECT_EQ(out.str(), "Id,note\nn," + field + "\n") << (escape ? "escaped" : "as is");
    // The warning comes in both modes. Its text says either that an apostrophe was put in front or
    // which option would do so.
    if (f.formula) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_THAT(warnings[0], HasSubstr("1 cell of the node table"));
      EXPECT_THAT(warnings[0], HasSubstr(escape ? "leading apostrophe" : "--csv-escape-formulas"));
    } else {
      // The message is only evaluated when the check fails, and then there is a first warning to
      // show.
      EXPECT_TRUE(warnings.empty()) << warnings[0];
    }
  }
}

// The first character raises the suspicion, and a cell that starts with a sign is cleared only if
// the whole of it is a number. So -3 and +1.5e3 pass, while -2+3 and a lone minus do not.
INSTANTIATE_TEST_SUITE_P(Cases, CsvFormulas,
                         testing::Values(FormulaCase{"equals", "=1+1", true, "'=1+1"},
                                         FormulaCase{"hyperlink", "=HYPERLINK(B2)", true,
                                                     "'=HYPERLINK(B2)"},
                                         FormulaCase{"plus_call", "+SUM(A1)", true, "'+SUM(A1)"},
                                         FormulaCase{"minus_call", "-2+3", true, "'-2+3"},
                                         FormulaCase{"at_call", "@cmd", true, "'@cmd"},
                                         FormulaCase{"negative_number", "-3", false, "-3"},
                                         FormulaCase{"signed_real", "+1.5e3", false, "+1.5e3"},
                                         FormulaCase{"lone_minus", "-", true, "'-"},
                                         FormulaCase{"inner_equals", "a=b", false, "a=b"},
                                         FormulaCase{"plain", "plain", false, "plain"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CsvWrite, FormulaCellsOfBothTablesAndEveryThreadCountAreCountedOnce) {
  std::string nodes = "Id,note\n", edges = "Source,Target,why\n";
  // Every fourth node gives 10,000 formulas and every eighth edge 5,000. The -1 in the other edge
  // rows starts with a sign but must not be counted.
  for (int i = 0; i < 40000; ++i) {
    nodes += "n" + std::to_string(i) + "," + (i % 4 ? "ok" : "=A1") + "\n";
    edges += "n" + std::to_string(i) + ",n0," + (i % 8 ? "-1" : "@x") + "\n";
  }
  Document doc = read(nodes, edges);
  for (unsigned int threads : {1u, 4u}) {
    std::vector<std::string> warnings;
    WriteOptions options;
    options.threads = threads;
    options.warn = [&](const std::string& w) { warnings.push_back(w); };
    std::ostringstream n, e;
    writeCSVNodes(n, doc, ',', options);
    writeCSVEdges(e, doc, ',', options);
    // One warning per table, however many threads share the rows, so their counts have to be added
    // up before warning.
    ASSERT_EQ(warnings.size(), 2u) << threads << " threads";
    EXPECT_THAT(warnings[0], HasSubstr("10000 cells of the node table"));
    EXPECT_THAT(warnings[1], HasSubstr("5000 cells of the edge table"));
  }
}

// An edge row writes each end's id and a repeating column's text as that cell alone is written:
// quoted where it must be, escaped or counted as a formula at each occurrence, with a text that
// changes and comes back.
TEST(CsvWrite, EdgeRowsQuoteAndCountEveryCellOfSharedIdsAndRepeatedTexts) {
  // The five formula cells are =e in the second, third and fourth rows and =x in the third and
  // fourth. The text "same" returns in the last row after two others, so a cell remembered from
  // the row before must not be reused wrongly.
  const Document doc = read("Id\na\n\"b,c\"\n\" d\"\n=e\n\"f\"\"g\"\n", "Source,Target,why\n"
                                                                        "a,\"b,c\",same\n"
                                                                        "\" d\",=e,same\n"
                                                                        "=e,\"f\"\"g\",=x\n"
                                                                        "a,=e,=x\n"
                                                                        "\"f\"\"g\",a,\"a,b\"\n"
                                                                        "\"b,c\",a,same\n");
  struct Case {
    bool escape;
    const char* edges;
  };
  // The two outputs differ only by the apostrophe in those five cells; an escaped cell needs no
  // quotes on that account.
  for (const Case& c : {Case{false, "Source,Target,why\n"
                                    "a,\"b,c\",same\n"
                                    "\" d\",=e,same\n"
                                    "=e,\"f\"\"g\",=x\n"
                                    "a,=e,=x\n"
                                    "\"f\"\"g\",a,\"a,b\"\n"
                                    "\"b,c\",a,same\n"},
                        Case{true, "Source,Target,why\n"
                                   "a,\"b,c\",same\n"
                                   "\" d\",'=e,same\n"
                                   "'=e,\"f\"\"g\",'=x\n"
                                   "a,'=e,'=x\n"
                                   "\"f\"\"g\",a,\"a,b\"\n"
                                   "\"b,c\",a,same\n"}}) {
    std::vector<std::string> warnings;
    WriteOptions options;
    options.escapeFormulas = c.escape;
    options.warn = [&](const std::string& w) { warnings.push_back(w); };
    std::ostringstream edges;
    writeCSVEdges(edges, doc, ',', options);
    EXPECT_EQ(edges.str(), c.edges);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("5 cells of the edge table"));
  }
}

TEST(CsvWrite, ColumnsInConventionalOrderOnlyWhenTheyExist) {
  Tables t = write(read(roundTripCases()[0].tables.nodes, roundTripCases()[0].tables.edges));
  EXPECT_EQ(t.nodes.substr(0, t.nodes.find('\n')), "Id,Label,age,score,member,city");
  // The conventional names come back with their capitals although the properties are called
  // "label" and "weight".
  EXPECT_EQ(t.edges.substr(0, t.edges.find('\n')), "Source,Target,Type,Id,Label,Weight,kind");
  Tables bare = write(readNodes("Id\na\nb\n"));
  EXPECT_EQ(bare.nodes, "Id\na\nb\n");
  // Without edges the table still has its header, so it can be read back as an edge table.
  EXPECT_EQ(bare.edges, "Source,Target\n");
}

TEST(CsvWrite, GraphAfterARunHasTheNewEdgesAndTheirLabels) {
  Document doc = read("Id,group\na,x\nb,x\nc,x\n", "Source,Target,Weight\na,b,1\n");
  // The first pair already has an edge, so the run must give a second row for a and b rather than
  // change the old one.
  test::simulateRun(doc, {{0, 1}, {0, 2}, {1, 2}}, "group");
  Tables t = write(doc);
  // The old edge has no label and the new ones have no weight, and both must come out as empty
  // cells.
  EXPECT_EQ(t.edges, "Source,Target,Weight,addEdgeProperty\n"
                     "a,b,1,\n"
                     "a,b,,group\n"
                     "a,c,,group\n"
                     "b,c,,group\n");
  Document back = read(t.nodes, t.edges);
  EXPECT_EQ(describe(doc, false), describe(back, false));
}

TEST(CsvRead, AVeryLongFieldIsReadWhole) {
  // 8 MiB, once plain and once in quotes, since both kinds of field must be able to outgrow
  // whatever the reader takes in at a time.
  std::string big(8 << 20, 'x');
  Document doc = readNodes("Id,blob\na," + big + "\nb,\"" + big + "\"\n");
  EXPECT_EQ(doc.graph->getProperty("blob")->getNodeStringValue(kor::node(0)).size(), big.size());
  EXPECT_EQ(doc.graph->getProperty("blob")->getNodeStringValue(kor::node(1)), big);
}

} // namespace
// --- formatting on several threads ---

// 60,000 rows cross several blocks of rows; the values need quoting, go missing, and are of
// every type, so that a block formatted out of place or a value read from the wrong row shows.
Document manyRows() {
  std::string nodes = "Id,name,count,share,flag\n";
  // Each value is derived from i, so a cell taken from another row differs. Row 5 has a name with
  // quotes and a comma, row 7 has no name, and row 3 no count.
  for (int i = 0; i < 60000; ++i) {
    nodes += "n" + std::to_string(i) + ",";
    if (i % 7 != 0)
      nodes +=
          i % 5 == 0 ? "\"a, \"\"quoted\"\" " + std::to_string(i) + "\"" : "v" + std::to_string(i);
    nodes += "," + (i % 3 ? std::to_string(i * 13) : std::string()) + ",";
    nodes += std::to_string(i) + ".5," + (i % 2 ? "true" : "false") + "\n";
  }
  // 7919 shares no factor with 60000, so each node is the target of one edge, usually far from the
  // source: edge 8 goes to node 3352.
  std::string edges = "Source,Target,Type,weight\n";
  for (int i = 0; i < 60000; ++i)
    edges += "n" + std::to_string(i) + ",n" + std::to_string((i * 7919) % 60000) + "," +
             (i % 4 ? "Directed" : "Undirected") + "," + std::to_string(i % 11) + "\n";
  return read(nodes, edges);
}

TEST(CsvWrite, EveryThreadCountWritesTheSameBytes) {
  const Document doc = manyRows();
  std::vector<std::uint64_t> reported;
  auto tables = [&](unsigned int threads) {
    WriteOptions options;
    options.threads = threads;
    options.progress = [&](std::uint64_t done, std::uint64_t) { reported.push_back(done); };
    std::ostringstream nodes, edges;
    // Written with semicolons although the source used commas, so fields cannot simply be passed
    // through as they were read.
    writeCSVNodes(nodes, doc, ';', options);
    writeCSVEdges(edges, doc, ';', options);
    return Tables{nodes.str(), edges.str()};
  };
  const Tables one = tables(1);
  // Keeps the comparison meaningful: there must be enough text to be split into blocks.
  ASSERT_GT(one.nodes.size(), 1000000u);
  for (unsigned int threads : {2u, 3u, 8u}) {
    // Otherwise the counts of the run before would come first in the sorted check.
    reported.clear();
    const Tables many = tables(threads);
    EXPECT_TRUE(many.nodes == one.nodes) << threads << " threads";
    EXPECT_TRUE(many.edges == one.edges) << threads << " threads";
    // Progress only rises, and ends at the whole table.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.begin() + reported.size() / 2));
    // The node table reports first and the edge table then counts from the start again, so the
    // last report is 60,000 and not 120,000. For the same reason the vector as a whole is not
    // sorted.
    EXPECT_EQ(reported.back(), 60000u);
  }
}

// A stream that fails part way: the failure comes out of the writer, and the workers end.
// Every writer's bytes pass through the buffer: texts of every short length (copied inline) and
// longer ones, past its end again and again, arrive whole and in order.
TEST(WriteBuffer, TextsOfEveryLengthArriveWholeAcrossItsEnd) {
  std::ostringstream out;
  std::string expected;
  {
    detail::WriteBuffer buffer(out);
    std::string text;
    // Lengths 0 to 40 with a separator each make 861 bytes a round and 344,400 in all. The pieces
    // therefore meet the end of the buffer at many different offsets.
    for (int round = 0; round < 400; ++round)
      for (std::size_t length = 0; length <= 40; ++length) {
        text.assign(length, ' ');
        // The letters depend on both the round and the place in the text, so bytes that are lost,
        // repeated or shifted change the result.
        for (std::size_t i = 0; i < length; ++i)
          text[i] = static_cast<char>('a' + (round + i * 7) % 26);
        buffer.append(text);
        buffer.put('|');
        expected += text + '|';
      }
    buffer.append(std::string(700000, 'z')); // longer than the buffer itself
    expected.append(700000, 'z');
    // Must come before written() is compared, so that the count covers bytes that were still
    // waiting in the buffer.
    buffer.flush();
    EXPECT_EQ(buffer.written(), expected.size());
  }
  EXPECT_TRUE(out.str() == expected);
}

// Rows of cells taken a stride apart, as the edge table's groups hold them: rows that fit, rows
// that reach past the buffer's end, and a row longer than the whole buffer, all whole and in order.
TEST(WriteBuffer, RowsOfCellsArriveWholeAcrossItsEnd) {
  std::ostringstream out;
  std::string expected;
  {
    // A capacity of 100 bytes makes the end come up every few rows.
    detail::WriteBuffer buffer(out, 100);
    const std::size_t stride = 3;
    std::vector<std::string> texts;
    // Room for four cells at slots 0, 3, 6 and 9; the slots between stay empty views, so a wrong
    // stride would show as missing text.
    std::vector<std::string_view> cells(4 * stride);
    for (int round = 0; round < 300; ++round) {
      const std::size_t n = 1 + round % 4;
      // Sized before any view is taken, because growing the vector later would move the strings
      // and leave the views dangling. Slots beyond n may still refer to strings of an earlier
      // round, so appendRow must read no more than n cells.
      texts.assign(n, std::string());
      std::string row;
      for (std::size_t c = 0; c < n; ++c) {
        // Usual cells have at most 22 bytes, so four of them with separators and line end make at
        // most 92 and fit an empty buffer. Every fiftieth round goes up to 89 bytes a cell: round
        // 49 has cells of 65 and 76, a row of 143 bytes.
        texts[c].assign((round * 5 + c * 11) % (round % 50 == 49 ? 90 : 23), char('a' + c));
        cells[c * stride] = texts[c];
        row += (c ? ";" : "") + texts[c];
      }
      buffer.appendRow(cells.data(), stride, n, ';');
      // appendRow ends the row with a line feed itself, and puts separators only between cells.
      expected += row + '\n';
    }
    buffer.flush();
    EXPECT_EQ(buffer.written(), expected.size());
  }
  EXPECT_TRUE(out.str() == expected);
}

TEST(CsvWrite, AFailingStreamStopsEveryThread) {
  const Document doc = manyRows();
  struct Failing : std::streambuf {
    std::size_t left = 300000;
    // Throws on the first write that would go past 300,000 bytes. The edge table is larger than
    // that, so the failure comes after some output has already been accepted.
    std::streamsize xsputn(const char*, std::streamsize n) override {
      if (static_cast<std::size_t>(n) > left)
        throw std::runtime_error("disk full");
      left -= static_cast<std::size_t>(n);
      return n;
    }
    int_type overflow(int_type c) override { return c; }
  } failing;
  std::ostream out(&failing);
  // Without this the stream would swallow the exception and only set its bad bit; with it the
  // original runtime_error is thrown on to the writer.
  out.exceptions(std::ios::badbit); // as korvane's output streams do
  WriteOptions options;
  options.threads = 4;
  // The exception has to reach this thread, and the call has to return at all, which it could not
  // do while waiting for a worker that never ends.
  EXPECT_THROW(writeCSVEdges(out, doc, ',', options), std::runtime_error);
}

} // namespace korvane
