// Every value kept exactly across formats: numbers a type cannot hold stay text, a property named
// like a format's own field is renamed (never dropped), defaults reach formats without defaults.
#include "FormatsTestSupport.h"

#include <gmock/gmock.h>

namespace korvane {
namespace {

using testing::HasSubstr;
using testing::Not;

// Opens the graphml element without closing it, so each text built on it must end with its own
// closing tag.
const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n";

// A format other than "csv" or "json" is read as GraphML, so a misspelt name ends up there too.
// CSV gets a node table only. Warnings collect in c, which the caller keeps to inspect after the
// read.
Document readAs(const std::string& format, const std::string& text, test::Collecting& c) {
  if (format == "csv")
    return readCSV(std::string_view(text), nullptr, c.options);
  if (format == "json")
    return readJSON(text, c.options);
  return readGraphML(text, c.options);
}

struct Written {
  std::string text;
  std::vector<std::string> warnings;
};

// The edges flag matters only for CSV, which puts nodes and edges in separate tables; the other
// formats ignore it. An unrecognised format name falls through to GraphML, as in readAs.
Written writeAs(const std::string& format, const Document& doc, bool edges = false) {
  Written w;
  WriteOptions options;
  // The callback holds a reference to the local w, so it is valid only while the writer runs
  // inside this function.
  options.warn = [&w](const std::string& what) { w.warnings.push_back(what); };
  std::ostringstream out;
  if (format == "csv" && edges)
    writeCSVEdges(out, doc, ',', options);
  else if (format == "csv")
    writeCSVNodes(out, doc, ',', options);
  else if (format == "json")
    writeJSON(out, doc, options);
  else if (format == "cyjs")
    writeCytoscapeJSON(out, doc, options);
  else
    writeGraphML(out, doc, options);
  w.text = out.str();
  return w;
}

// --- numbers ---

struct NumberCase {
  // Becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  const char* format;
  std::string text;
  const char* property;
  const char* type;                // the property's type once read
  // Compared as text after reading, so these are the forms the property prints: a double read from
  // "1.50" is expected as "1.5" and "1e3" as "1000".
  std::vector<std::string> values; // node 0, 1, ...
  std::size_t warnings;
};

// The type is settled for a whole column: one value that a number would alter turns its plain
// neighbours to text as well. As an integer 02134 would come back as 2134, and as doubles the
// three 20-digit ids would round to one value. 9223372036854775807 is the largest signed 64-bit
// integer and still counts as one. New cases belong at the end, because a later test picks the
// GraphML long case by its index, 7.
std::vector<NumberCase> numberCases() {
  return {
      {"csv_ids_of_20_digits",
       "csv",
       "Id,account\na,89440000000000000001\nb,89440000000000000002\nc,89440000000000000003\n",
       "account",
       "string",
       {"89440000000000000001", "89440000000000000002", "89440000000000000003"},
       0},
      {"csv_postcodes",
       "csv",
       "Id,zip\na,02134\nb,10001\n",
       "zip",
       "string",
       {"02134", "10001"},
       0},
      {"csv_plus_sign",
       "csv",
       "Id,phone\na,+1234\nb,5678\n",
       "phone",
       "string",
       {"+1234", "5678"},
       0},
      {"csv_doubles_in_any_form",
       "csv",
       "Id,x\na,1.50\nb,3.0\nc,1e3\nd,-0.25\n",
       "x",
       "double",
       {"1.5", "3", "1000", "-0.25"},
       0},
      {"csv_too_many_digits_for_a_double",
       "csv",
       "Id,x\na,0.10000000000000000001\nb,2.5\n",
       "x",
       "string",
       {"0.10000000000000000001", "2.5"},
       0},
      {"csv_plain_integers",
       "csv",
       "Id,n\na,0\nb,-7\nc,9223372036854775807\n",
       "n",
       "integer",
       {"0", "-7", "9223372036854775807"},
       0},
      {"json_integers_past_64_bits",
       "json",
       R"({"directed": true, "nodes": [{"id": 1, "n": 89440000000000000001},
           {"id": 2, "n": 89440000000000000002}, {"id": 3, "n": 7}]})",
       "n",
       "string",
       {"89440000000000000001", "89440000000000000002", "7"},
       0},
      {"graphml_long_past_64_bits",
       "graphml",
       head + "<key id=\"k\" for=\"node\" attr.name=\"n\" attr.type=\"long\"/>"
              "<graph edgedefault=\"directed\"><node id=\"a\"><data key=\"k\">5</data></node>"
              "<node id=\"b\"><data key=\"k\">89440000000000000001</data></node>"
              "<node id=\"c\"><data key=\"k\">89440000000000000002</data></node></graph></graphml>",
       "n",
       "string",
       {"5", "89440000000000000001", "89440000000000000002"},
       1},
      {"graphml_int_past_32_bits",
       "graphml",
       head + "<key id=\"k\" for=\"node\" attr.name=\"n\" attr.type=\"int\"/>"
              "<graph edgedefault=\"directed\"><node id=\"a\"><data key=\"k\">4294967296</data>"
              "</node></graph></graphml>",
       "n",
       "integer",
       {"4294967296"},
       1},
  };
}

class ExactNumbers : public testing::TestWithParam<NumberCase> {};

// Reads the case, checks type, values and warning count, then sends the document through three
// formats and compares the values again. The type is not compared after the round trip, since only
// the values are required to survive it.
TEST_P(ExactNumbers, KeepEveryValueAndJoinOnlyEqualOnes) {
  const NumberCase& c = GetParam();
  test::Collecting collecting;
  Document doc = readAs(c.format, c.text, collecting);
  kor::PropertyInterface* p = doc.graph->getProperty(c.property);
  // Must stop the test here, as p is dereferenced on the next lines.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->getTypename(), c.type);
  // Relies on nodes being numbered from 0 in the order they stand in the text.
  for (unsigned int n = 0; n < c.values.size(); ++n)
    EXPECT_EQ(p->getNodeStringValue(kor::node(n)), c.values[n]) << n;
  EXPECT_EQ(collecting.warnings.size(), c.warnings);
  // Written back in every format and read again, each value is the same.
  for (const char* format : {"graphml", "json", "csv"}) {
    test::Collecting again;
    // Without the edges flag CSV carries the node table alone, which is enough because the cases
    // hold only node values.
    Document back = readAs(format, writeAs(format, doc).text, again);
    for (unsigned int n = 0; n < c.values.size(); ++n)
      EXPECT_EQ(back.graph->getProperty(c.property)->getNodeStringValue(kor::node(n)), c.values[n])
          << format << " " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactNumbers, testing::ValuesIn(numberCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExactNumbers, AGraphMLKeyPast64BitsIsWrittenBackAsText) {
  test::Collecting c;
  Document doc = readAs("graphml", numberCases()[7].text, c);
  // Node a's 5 fits a long, so the message quotes node b's value, the first that does not. Node
  // c's is too large as well, yet the case expects a single warning for the key.
  EXPECT_THAT(c.warnings[0].what,
              HasSubstr("value '89440000000000000001' of key 'k' does not fit a long"));
  // The key was declared long, but its values are now text, so the declaration written must say
  // string for them to be read back unchanged.
  EXPECT_THAT(writeAs("graphml", doc).text, HasSubstr("attr.name=\"n\" attr.type=\"string\""));
}

// --- names that are a format's own fields ---

struct CollisionCase {
  const char* format;
  bool edges;
  std::vector<std::string> present; // in the output
  std::string warning;
};

// The node property "id" cannot simply become "_id", because the document already has a property
// of that name with the value "taken"; it takes a second underscore instead. The edge property
// "source" has no such rival and becomes "_source".
TEST(FieldNames, APropertyNamedLikeAFieldIsRenamedWithAWarning) {
  // Bioinformatics tools write an attribute "id" beside the node's own id.
  const std::string text =
      head +
      "<key id=\"k\" for=\"node\" attr.name=\"id\" attr.type=\"string\"/>"
      "<key id=\"s\" for=\"edge\" attr.name=\"source\" attr.type=\"string\"/>"
      "<key id=\"u\" for=\"node\" attr.name=\"_id\" attr.type=\"string\"/>"
      "<graph edgedefault=\"directed\"><node id=\"n1\"><data key=\"k\">P04637</data>"
      "<data key=\"u\">taken</data></node><node id=\"n2\"/>"
      "<edge source=\"n1\" target=\"n2\"><data key=\"s\">lab</data></edge></graph></graphml>";
  test::Collecting c;
  Document doc = readAs("graphml", text, c);
  // CSV heads its own column "Id", yet the property "id" still counts as a clash, so the
  // comparison there ignores case. The JSON case expects both renames in one output, while CSV
  // shows the edge rename only in its edge table.
  const std::vector<CollisionCase> cases = {
      {"json",
       false,
       {"{\"id\": \"n1\", \"__id\": \"P04637\", \"_id\": \"taken\"}", "\"_source\": \"lab\""},
       "node attribute \"id\" is written as \"__id\""},
      {"cyjs",
       false,
       {"{\"data\": {\"id\": \"n1\", \"__id\": \"P04637\""},
       "node attribute \"id\" is written as \"__id\""},
      {"csv", false, {"Id,__id,_id\nn1,P04637,taken\n"}, "node attribute \"id\" is written as"},
      {"csv",
       true,
       {"Source,Target,_source\nn1,n2,lab\n"},
       "edge attribute \"source\" is written as \"_source\""},
  };
  for (const CollisionCase& k : cases) {
    Written w = writeAs(k.format, doc, k.edges);
    for (const std::string& piece : k.present)
      EXPECT_THAT(w.text, HasSubstr(piece)) << k.format;
    // Guards the access to the first warning below. Only that one is compared, so for JSON the
    // node rename has to be reported ahead of the edge rename.
    ASSERT_FALSE(w.warnings.empty()) << k.format;
    EXPECT_THAT(w.warnings[0], HasSubstr(k.warning)) << k.format;
  }
}

// --- defaults ---

TEST(Defaults, ReachFormatsWithoutDefaultsAsEveryElementsValue) {
  // Node a overrides the color default, while node b and the edge carry no data, so whatever is
  // written for those two can come only from the defaults. The title default belongs to the graph
  // itself.
  const std::string text =
      head + "<key id=\"c\" for=\"node\" attr.name=\"color\" attr.type=\"string\">"
             "<default>yellow</default></key>"
             "<key id=\"w\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\">"
             "<default>1.5</default></key>"
             "<key id=\"g\" for=\"graph\" attr.name=\"title\" attr.type=\"string\">"
             "<default>untitled</default></key>"
             "<graph edgedefault=\"directed\"><node id=\"a\"><data key=\"c\">red</data></node>"
             "<node id=\"b\"/><edge source=\"a\" target=\"b\"/></graph></graphml>";
  test::Collecting c;
  Document doc = readAs("graphml", text, c);
  Written json = writeAs("json", doc);
  EXPECT_THAT(json.text, HasSubstr("{\"id\": \"b\", \"color\": \"yellow\"}"));
  EXPECT_THAT(json.text, HasSubstr("\"weight\": 1.5"));
  EXPECT_THAT(json.text, HasSubstr("\"graph\": {\"title\": \"untitled\"}"));
  EXPECT_THAT(json.text, HasSubstr("\"multigraph\": false")) << "no parallel edges";
  EXPECT_THAT(writeAs("csv", doc).text, HasSubstr("b,yellow\n"));
  EXPECT_THAT(writeAs("csv", doc, true).text, HasSubstr("a,b,1.5\n"));
  Written csv = writeAs("csv", doc);
  // Exactly one warning: the node table has room for color but none for a graph attribute, so
  // title is reported rather than silently lost.
  ASSERT_EQ(csv.warnings.size(), 1u);
  EXPECT_THAT(csv.warnings[0], HasSubstr("(\"title\") have no place in CSV"));
  EXPECT_THAT(writeAs("graphml", doc).text, HasSubstr("<node id=\"b\"/>"))
      << "GraphML keeps the default as a default";
}

TEST(Multigraph, IsSaidOnlyWhenEdgesAreParallel) {
  // The two edges run a to b and b to a, which makes them parallel only because the graph is
  // undirected.
  const std::string text = head + "<graph edgedefault=\"undirected\"><node id=\"a\"/>"
                                  "<node id=\"b\"/><edge source=\"a\" target=\"b\"/>"
                                  "<edge source=\"b\" target=\"a\"/></graph></graphml>";
  test::Collecting c;
  Document doc = readAs("graphml", text, c);
  EXPECT_THAT(writeAs("json", doc).text, HasSubstr("\"multigraph\": true"));
}

} // namespace
} // namespace korvane
