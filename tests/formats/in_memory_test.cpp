// The readers over a text in memory against the same readers over a stream: the same document,
// the same warnings, the same error at the same position, for inputs that exercise the edges of
// the text (a byte-order mark, no final line break, blank lines, quoted line breaks, a cut-off
// input) and an input longer than the CSV reader's stream block.
#include "FormatsTestSupport.h"

#include <functional>

namespace korvane {
namespace {

using test::Collecting;
using test::describe;

// What a read gave: the document described, or the error with its position, and the warnings.
std::string outcome(const std::function<Document(const ReadOptions&)>& read) {
  Collecting collecting;
  std::string text;
  try {
    text = describe(read(collecting.options));
  } catch (const FormatError& e) {
    text = "error " + e.file + ":" + test::position(e.line, e.column) + " " + e.what();
  }
  for (const test::Warning& w : collecting.warnings)
    text += "\nwarning " + test::position(w.line, w.column) + " " + w.what;
  return text;
}

struct Case {
  const char* name;
  std::string text;
};

// Reads every case both ways, from a stream and from memory, and expects the same outcome.
void expectTheSameBothWays(const std::vector<Case>& cases,
                           Document (*fromStream)(std::istream&, const ReadOptions&),
                           Document (*fromMemory)(std::string, const ReadOptions&)) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream = outcome([&](const ReadOptions& options) {
      std::istringstream in(c.text);
      return fromStream(in, options);
    });
    std::string memory =
        outcome([&](const ReadOptions& options) { return fromMemory(c.text, options); });
    EXPECT_EQ(memory, stream);
  }
}

// A node table longer than the stream reader's 64 KiB block, with a quoted field across the
// first block's end.
std::string longTable() {
  std::string text = "Id,v\r\n";
  for (int i = 0; i < 6000; ++i)
    text += "n" + std::to_string(i) + (i % 7 == 0 ? ",\"multi\nline, quoted\"\r\n" : ",plain\r\n");
  return text;
}

TEST(InMemory, GraphMLReadsAsFromAStream) {
  const std::string graph = "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">"
                            "<key id=\"k\" for=\"node\" attr.name=\"v\" attr.type=\"int\"/>"
                            "<graph edgedefault=\"directed\"><node id=\"a\"><data key=\"k\">"
                            " 7 </data></node><node id=\"b\"/><edge source=\"a\" target=\"b\"/>"
                            "</graph></graphml>";
  const std::vector<Case> cases = {
      {"plain", graph},
      {"byte-order mark", "\xEF\xBB\xBF" + graph},
      {"cut off", graph.substr(0, graph.size() / 2)},
      {"bad value on line 2", "<graphml>\n<key id=\"k\" for=\"node\" attr.name=\"v\" "
                              "attr.type=\"int\"/><graph><node id=\"a\"><data key=\"k\">x</data>"
                              "</node></graph></graphml>"},
      {"empty", ""},
  };
  expectTheSameBothWays(cases, readGraphML, readGraphML);
}

TEST(InMemory, JsonReadsAsFromAStream) {
  const std::string graph = "{\"directed\": true, \"graph\": {\"g\": 1},\n \"nodes\": [{\"id\": "
                            "\"a\", \"v\": NaN}, {\"id\": 2, \"v\": 1.5}],\n \"links\": "
                            "[{\"source\": \"a\", \"target\": 2}]}";
  const std::vector<Case> cases = {
      {"plain", graph},
      {"cut off", graph.substr(0, graph.size() - 3)},
      {"no directed", "{\"nodes\": [{\"id\": 1}], \"links\": []}"},
      {"empty", ""},
  };
  expectTheSameBothWays(cases, readJSON, readJSON);
}

TEST(InMemory, CsvReadsAsFromAStream) {
  const std::string edges = "Source,Target,Type\na,b,Undirected\n\n  \nb,a,\n";
  const std::vector<Case> cases = {
      {"plain", "Id,Label,n\na,Ann,1\nb,Bob,2\n"},
      {"byte-order mark, CRLF, no final line break", "\xEF\xBB\xBFId,n\r\na,1\r\nb, 2 "},
      {"blank lines and a blank line without its break", "Id,n\n\na,1\n   \nb,2\n  "},
      {"quoted field across lines", "Id,n\na,\"x\r\ny\"\"z\"\nb,\"\"\n"},
      {"quoted field not closed", "Id,n\na,1\nb,\"open\n"},
      {"short row", "Id,n\na,1\nb\n"},
      {"only a byte-order mark", "\xEF\xBB"},
      {"longer than a block", longTable()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool withEdges : {false, true}) {
      std::string stream = outcome([&](const ReadOptions& options) {
        std::istringstream in(c.text), edgeTable(edges);
        return readCSV(in, withEdges ? &edgeTable : nullptr, options, "e.csv");
      });
      const std::string_view edgeView = edges;
      std::string memory = outcome([&](const ReadOptions& options) {
        return readCSV(std::string_view(c.text), withEdges ? &edgeView : nullptr, options, "e.csv");
      });
      EXPECT_EQ(memory, stream) << (withEdges ? "with the edge table" : "nodes only");
    }
  }
}

} // namespace
} // namespace korvane
