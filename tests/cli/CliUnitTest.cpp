// Unit tests of the parts of korvane that scan text: the help stripper, the parameter values, the
// progress bar's layout and the edge guard's count. The end-to-end behaviour is tested by
// test_korvane.py.

#include "cli/EdgeGuard.h"
#include "cli/ExitCode.h"
#include "cli/HelpText.h"
#include "cli/Interrupt.h"
#include "cli/Messages.h"
#include "cli/Parameters.h"
#include "cli/TerminalProgress.h"
#include "cli/TextTally.h"
#include "host/Graph.h"
#include "host/Grouping.h"
#include "host/ValueProperty.h"
#include "property/StringProperty.h"
#include "tests/support/CollidingTexts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <map>
#include <random>

using namespace korvane::cli;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

struct HelpCase {
  const char* name;
  const char* html;
  std::vector<std::string> lines;
};

class HelpTextTest : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpTextTest, Lines) {
  EXPECT_EQ(htmlToText(GetParam().html), GetParam().lines);
}

const char* const twinlinkHelp =
    "<!DOCTYPE html><html><head><style type=\"text/css\">.body { font-family: \"Segoe UI\", "
    "Candara, sans-serif; }    .help { font-style: italic; }</style></head><body><table "
    "border=\"0\" class=\"paramtable\"><tr><td><b>type</b><td>PropertyInterface*</td></tr>"
    "</table><p class=\"help\">Specify the property that will be used to connect the nodes</p>"
    "</body></html>";

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpTextTest,
    ::testing::Values(
        HelpCase{"PluginHelpPage",
                 twinlinkHelp,
                 {"type PropertyInterface*",
                  "Specify the property that will be used to connect the nodes"}},
        HelpCase{"Entities",
                 "a &amp; b &lt;c&gt; &quot;d&quot; &#233;&#x263A; &nbsp;e",
                 {"a & b <c> \"d\" \xC3\xA9\xE2\x98\xBA e"}},
        HelpCase{"UnknownEntityKept", "AT&T &bogus; &#xZZ;", {"AT&T &bogus; &#xZZ;"}},
        HelpCase{"BlanksCollapse", "  many \n\t  blanks  <br>  here ", {"many blanks", "here"}},
        HelpCase{"InlineTagsJoinWords", "bo<b>ld</b> and <i>it</i>alic", {"bold and italic"}},
        HelpCase{"LessThanThatOpensNoTag", "1 < 2 and 3 <= 4", {"1 < 2 and 3 <= 4"}},
        HelpCase{"UnclosedTagIsText", "x <b unclosed", {"x <b unclosed"}},
        HelpCase{"CommentDropped", "a<!-- <p>hidden</p> -->b", {"ab"}},
        HelpCase{
            "ScriptAndUpperCaseTags", "<SCRIPT>var x = '<p>';</SCRIPT><P>Shown</P>", {"Shown"}},
        HelpCase{"QuotedGreaterThanInAttribute", "<a title=\"x > y\">link</a>", {"link"}},
        HelpCase{"HeadWithoutCloseKeepsRest", "<head>text", {"text"}}, HelpCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LowerFirst, LowersTheStartOfASentenceOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"Could not open the file", "could not open the file"},
      {"A subcommand is required", "a subcommand is required"},
      {"XML declaration allowed only at the start", "XML declaration allowed only at the start"},
      {"GraphML has no such key", "GraphML has no such key"},
      {"Another day", "another day"},
      {"I", "I"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(korvane::cli::lowerFirst(text), expected) << text;
}

/// Texts from the input reach the terminal with their control characters escaped: an ESC in a
/// node id must not retitle or clear the user's terminal.
TEST(Printable, EscapesControlsAndBrokenUtf8Only) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, 100% ok", "plain text, 100% ok"},
      {"\x1b]0;owned\x07title", "\\x1b]0;owned\\x07title"},
      {"clear\x1b[2J\x1b[H", "clear\\x1b[2J\\x1b[H"},
      {"tab\tnew\nline\rcr\x7f", "tab\\x09new\\x0aline\\x0dcr\\x7f"},
      {"nul\0byte"s, "nul\\x00byte"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // C1 controls: U+009B is CSI on terminals that honour 8-bit controls.
      {"\xc2\x9b"
       "2J\xc2\x85",
       "\\xc2\\x9b2J\\xc2\\x85"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
      // Bytes outside a valid sequence: lone, cut off, overlong, a surrogate.
      {"\x9b"
       "2J",
       "\\x9b2J"},
      {"cut\xe2\x82", "cut\\xe2\\x82"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(korvane::cli::printable(text), expected) << expected;
}

TEST(ReadableTypeName, DemanglesTypeNames) {
  EXPECT_EQ(readableTypeName("PN3kor17PropertyInterfaceE"), "kor::PropertyInterface*");
  EXPECT_EQ(readableTypeName(typeid(std::string).name()), "std::string");
  EXPECT_EQ(readableTypeName(typeid(double).name()), "double");
  EXPECT_EQ(readableTypeName("not a mangled name"), "not a mangled name");
}

/// A plug-in's declarations of every type korvane passes, and a graph with two properties.
class ParametersTest : public ::testing::Test {
protected:
  ParametersTest() {
    declared.add<kor::PropertyInterface*>("Property", "", "viewMetric");
    declared.add<int>("count", "", "3", false);
    declared.add<unsigned int>("limit", "", "10", true);
    declared.add<double>("ratio", "", "0.5", false);
    declared.add<bool>("flag", "", "false", false);
    declared.add<std::string>("text", "", "", false);
    declared.add<std::uint8_t>("byte", "", "", false);
    department = new kor::IntegerProperty(&graph, "department");
    graph.addLocalProperty("department", department);
    graph.addLocalProperty("viewMetric", new kor::DoubleProperty(&graph, "viewMetric"));
  }

  int usageCode(const std::vector<std::string>& texts) {
    try {
      checkAssignments("Plug", declared, parseAssignments(texts));
    } catch (const Failure& f) {
      message = f.what();
      return f.exitCode;
    }
    return 0;
  }

  kor::ParameterDescriptionList declared;
  kor::Graph graph;
  kor::IntegerProperty* department;
  std::string message;
};

TEST_F(ParametersTest, AcceptsValuesOfEachType) {
  EXPECT_EQ(usageCode({"count=-12", "limit=+7", "ratio=-inf", "flag=YES", "text=a=b",
                       "Property=anything"}),
            0);
  kor::DataSet set = buildDataSet(
      declared, parseAssignments({"count=-12", "flag=no", "text=a=b", "Property=department"}),
      graph, "g");
  int count = 0;
  bool flag = true;
  std::string text;
  kor::PropertyInterface* property = nullptr;
  unsigned int limit = 0;
  ASSERT_TRUE(set.get("count", count));
  ASSERT_TRUE(set.get("flag", flag));
  ASSERT_TRUE(set.get("text", text));
  ASSERT_TRUE(set.get("Property", property));
  EXPECT_EQ(count, -12);
  EXPECT_FALSE(flag);
  EXPECT_EQ(text, "a=b");
  EXPECT_EQ(property, department);
  // The mandatory one not given takes its default; optional ones are left to the plug-in.
  ASSERT_TRUE(set.get("limit", limit));
  EXPECT_EQ(limit, 10u);
  EXPECT_FALSE(set.exists("ratio"));
}

TEST_F(ParametersTest, DefaultPropertyIsLookedUp) {
  kor::DataSet set = buildDataSet(declared, {}, graph, "g");
  kor::PropertyInterface* property = nullptr;
  ASSERT_TRUE(set.get("Property", property));
  EXPECT_EQ(property, graph.getProperty("viewMetric"));
}

TEST_F(ParametersTest, RejectsBadValues) {
  const std::vector<std::vector<std::string>> bad = {{"count=12x"},  {"count=99999999999"},
                                                     {"limit=-1"},   {"limit=4294967296"},
                                                     {"ratio=abc"},  {"ratio=1e999"},
                                                     {"flag=maybe"}, {"count="},
                                                     {"Property="},  {"byte=1"},
                                                     {"nope=1"},     {"=1"},
                                                     {"count"},      {"count=1", "count=2"}};
  for (const auto& texts : bad)
    EXPECT_EQ(usageCode(texts), EXIT_USAGE) << texts[0];
  usageCode({"nope=1"});
  EXPECT_THAT(message, HasSubstr("its parameters: Property, count, limit"));
  usageCode({"byte=1"});
  EXPECT_THAT(message, HasSubstr("unsigned char"));
}

TEST_F(ParametersTest, MissingPropertyListsTheGraphs) {
  try {
    buildDataSet(declared, parseAssignments({"Property=salary"}), graph, "g.graphml");
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.exitCode, EXIT_USAGE);
    EXPECT_EQ(f.file, "g.graphml");
    EXPECT_STREQ(f.what(), "the graph has no property \"salary\"; its properties: department, "
                           "viewMetric");
  }
}

TEST(ProgressBar, FitsItsWidthAndClampsThePercentage) {
  EXPECT_EQ(TerminalProgress::render(50, 100, "Working...", 80),
            "[###############               ]  50% Working...");
  EXPECT_EQ(TerminalProgress::render(0, 0, "", 80), "[                              ]   0%");
  EXPECT_EQ(TerminalProgress::render(300, 100, "", 80), "[##############################] 100%");
  EXPECT_EQ(TerminalProgress::render(-5, 100, "", 80), "[                              ]   0%");
  EXPECT_EQ(TerminalProgress::render(1, 2, "a long comment", 20).size(), 19u);
  // No overflow for counts near the int limit.
  EXPECT_EQ(TerminalProgress::render(2147483647, 2147483647, "", 80),
            "[##############################] 100%");
  // Phases of the host count past the int limit: 5 billion edges of 10 billion.
  EXPECT_EQ(TerminalProgress::render(5000000000LL, 10000000000LL, "linking", 80),
            "[###############               ]  50% linking");
  // A total not known beforehand (a pipe) shows the count so far.
  EXPECT_EQ(TerminalProgress::renderCount(123456789, "bytes", "loading <stdin>", 80),
            "loading <stdin>: 123456789 bytes");
  EXPECT_EQ(TerminalProgress::renderCount(1, "bytes", "loading a-very-long-name", 12).size(), 11u);
}

// Raises SIGINT in this process: the flag stays raised for the rest of it, which no other test
// here reads.
TEST(ProgressCancel, SigintDuringARunCancelsAtTheNextReport) {
  interrupt::install();
  interrupt::setMode(interrupt::Mode::Run);
  TerminalProgress progress(false);
  EXPECT_EQ(progress.progress(1, 100), kor::KOR_CONTINUE);
  std::raise(SIGINT); // in Run mode the handler only raises the flag
  EXPECT_TRUE(interrupt::requested());
  EXPECT_EQ(progress.state(), kor::KOR_CONTINUE);
  EXPECT_EQ(progress.progress(2, 100), kor::KOR_CANCEL);
  EXPECT_EQ(progress.state(), kor::KOR_CANCEL);
  EXPECT_THROW(interrupt::throwIfInterrupted(), Failure);
}

/// Texts that a hash table can get wrong: empty, zero bytes, one byte apart at every position,
/// prefixes of each other, and long ones; each drawn many times, in a random order.
std::vector<std::string> trickyTexts(std::size_t count) {
  std::vector<std::string> pool = {"",  std::string(1, '\0'),  std::string(2, '\0'),
                                   "a", std::string("a\0", 2), std::string(1000, 'x')};
  for (std::size_t length = 1; length <= 24; ++length)
    for (std::size_t at = 0; at < length; ++at) {
      std::string text(length, 'k');
      text[at] = 'K';
      pool.push_back(text);
      pool.push_back(std::string(length, 'k'));
    }
  std::mt19937_64 random(7);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      texts.push_back(pool[random() % pool.size()]);
    } else {
      // Many distinct texts, enough to grow the table and to meet equal hash halves.
      std::string text = std::to_string(random() % (count / 2));
      texts.push_back(text + std::string(random() % 3, '\0'));
    }
  }
  return texts;
}

std::size_t expectExactCounts(const std::vector<std::string>& texts,
                              const kor::TextHashKey& key = kor::processTextHashKey()) {
  TextTally tally(key);
  std::map<std::string, std::uint32_t> reference;
  for (const std::string& text : texts)
    EXPECT_EQ(tally.add(text), reference[text]++) << "text of length " << text.size();
  EXPECT_EQ(tally.distinct(), reference.size());
  return tally.displacement();
}

TEST(TextTally, CountsEachTextExactly) {
  expectExactCounts(trickyTexts(400000));
}

TEST(TextTally, CountsExactlyWhenEveryHashIsEqualAndStaysLinearUnderAnotherKey) {
  using korvane::test::collidingTexts;
  // Texts with one hash under key A: only their bytes tell them apart. Each comes twice.
  std::vector<std::string> small = collidingTexts(korvane::test::testKeyA, 1500);
  const std::vector<std::string> again = small;
  small.insert(small.end(), again.begin(), again.end());
  const std::size_t flooded = expectExactCounts(small, korvane::test::testKeyA);
  EXPECT_EQ(flooded, 1500u * 1499u / 2);
  // Under another key the same kind of input costs a few probes per text, at any size.
  const std::size_t n = 50000;
  const std::size_t spreadSmall =
      expectExactCounts(collidingTexts(korvane::test::testKeyA, n), korvane::test::testKeyB);
  const std::size_t spreadLarge =
      expectExactCounts(collidingTexts(korvane::test::testKeyA, 2 * n), korvane::test::testKeyB);
  EXPECT_LT(double(spreadLarge) / double(spreadSmall), 3.0);
  EXPECT_LT(double(spreadLarge) / double(2 * n), 2.0);
}

/// An algorithm that adds every pair of a group, as Twinlink does.
struct PairsPerGroup : kor::GroupingAlgorithm {
  kor::PropertyInterface* groupingProperty() const override { return nullptr; }
  std::uint64_t edgesAddedToGroup(std::uint64_t size) const override {
    return size * (size - 1) / 2;
  }
};

/// The guard's count against a count of its own, over the framework's string property (read in
/// place) and over an integer property (read as text), on the root and on a subgraph (whose nodes
/// are listed, not numbered from 0).
TEST(EdgeGuard, CountsGroupsPairsAndTheLargestGroup) {
  kor::Graph graph;
  auto* strings = new kor::StringProperty(&graph, "s");
  graph.addLocalProperty("s", strings);
  auto* numbers = new kor::IntegerProperty(&graph, "i");
  graph.addLocalProperty("i", numbers);
  kor::Graph* most = graph.addSubGraph("all but every tenth node");
  const std::vector<std::string> texts = trickyTexts(80000);
  std::map<std::string, std::uint64_t> groups[2][2]; // [root, subgraph][strings, numbers]
  for (std::size_t i = 0; i < texts.size(); ++i) {
    kor::node n = graph.addNode();
    const std::string number = std::to_string(std::int64_t(i % 97) - 40);
    strings->setNodeValue(n, texts[i]);
    numbers->setNodeStringValue(n, number);
    for (int g = 0; g < 2; ++g) {
      if (g == 1 && i % 10 == 0)
        continue;
      ++groups[g][0][texts[i]];
      ++groups[g][1][number];
    }
    if (i % 10 != 0)
      most->addNode(n);
  }
  const kor::Graph* graphs[2] = {&graph, most};
  const kor::PropertyInterface* properties[2] = {strings, numbers};
  for (int g = 0; g < 2; ++g)
    for (int p = 0; p < 2; ++p) {
      GroupCount expected;
      expected.nodes = graphs[g]->numberOfNodes();
      expected.groups = groups[g][p].size();
      for (const auto& group : groups[g][p]) {
        expected.edges += group.second * (group.second - 1) / 2;
        expected.largest = std::max(expected.largest, group.second);
      }
      // One thread, and shares counted at once (the string property's, on 72,000 nodes or more);
      // more threads than shares are kept.
      for (unsigned int threads : {1u, 3u, 8u, 300u}) {
        const GroupCount count =
            countGroups(*graphs[g], *properties[p], PairsPerGroup(), {}, threads);
        const std::string where = (g == 0 ? "root " : "subgraph ") + properties[p]->getName() +
                                  " " + std::to_string(threads);
        EXPECT_EQ(count.nodes, expected.nodes) << where;
        EXPECT_EQ(count.groups, expected.groups) << where;
        EXPECT_EQ(count.largest, expected.largest) << where;
        EXPECT_EQ(count.edges, expected.edges) << where;
      }
    }
}

/// The string property's texts are counted a few nodes behind their reading: graphs with fewer
/// nodes than that, and the last nodes of any graph, are counted all the same.
TEST(EdgeGuard, CountsEveryNodeOfSmallGraphsAndTheLastNodes) {
  for (unsigned int size : {0u, 1u, 2u, 15u, 16u, 17u, 33u}) {
    kor::Graph graph;
    auto* strings = new kor::StringProperty(&graph, "s");
    graph.addLocalProperty("s", strings);
    std::map<std::string, std::uint64_t> groups;
    for (unsigned int i = 0; i < size; ++i) {
      // The last node alone in its group; the others in three.
      const std::string text = i + 1 == size ? "last" : "g" + std::to_string(i % 3);
      strings->setNodeValue(graph.addNode(), text);
      ++groups[text];
    }
    std::uint64_t edges = 0, largest = 0;
    for (const auto& group : groups) {
      edges += group.second * (group.second - 1) / 2;
      largest = std::max(largest, group.second);
    }
    const GroupCount count = countGroups(graph, *strings, PairsPerGroup());
    EXPECT_EQ(count.nodes, size);
    EXPECT_EQ(count.groups, groups.size()) << size << " nodes";
    EXPECT_EQ(count.largest, largest) << size << " nodes";
    EXPECT_EQ(count.edges, edges) << size << " nodes";
  }
}

} // namespace
