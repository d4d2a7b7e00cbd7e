// Twinlink's run against small graphs and a brute-force reference.

#include "PluginFixture.h"

#include "host/Grouping.h"
#include "host/ValueProperty.h"
#include "property/StringProperty.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <tuple>
#include <unordered_map>

using testing_twinlink::ErrorCapture;
using testing_twinlink::RecordingProgress;
using testing_twinlink::runTwinlink;

namespace {

// The order covers all three fields, so two lists with the same edges sort into the same sequence.
// Duplicates are kept, which lets a test count how often an edge was added.
struct NewEdge {
  unsigned int source, target;
  std::string label;
  bool operator<(const NewEdge& o) const {
    return std::tie(source, target, label) < std::tie(o.source, o.target, o.label);
  }
  bool operator==(const NewEdge& o) const {
    return std::tie(source, target, label) == std::tie(o.source, o.target, o.label);
  }
};

// Lets a failed comparison print edges in readable form, for example 0->2 [viewMetric].
std::ostream& operator<<(std::ostream& os, const NewEdge& e) {
  return os << e.source << "->" << e.target << " [" << e.label << "]";
}

/// What a run must add: every pair of nodes sharing a text, earlier to later, in snapshot order.
std::vector<NewEdge> referenceEdges(kor::Graph& graph, kor::PropertyInterface& property,
                                    const std::string& label) {
  // Each vector keeps the order of getNodes(), which decides the direction of an edge: the node
  // met earlier is the source. A group of 3 gives the pairs 0-1, 0-2 and 1-2 of its positions.
  std::map<std::string, std::vector<kor::node>> groups;
  for (kor::node n : kor::iterate(graph.getNodes()))
    groups[property.getNodeStringValue(n)].push_back(n);
  std::vector<NewEdge> edges;
  for (auto& group : groups)
    for (std::size_t i = 0; i < group.second.size(); ++i)
      for (std::size_t j = i + 1; j < group.second.size(); ++j)
        edges.push_back({group.second[i].id, group.second[j].id, label});
  // The map walks the groups in text order, not in the order of their first node. Sorting removes
  // that difference, so tests built on this list check which edges exist and not the order they
  // were added in.
  std::sort(edges.begin(), edges.end());
  return edges;
}

/// The edges with ids from firstNew on, with their labels, sorted.
std::vector<NewEdge> edgesFrom(kor::Graph& graph, unsigned int firstNew,
                               kor::PropertyInterface* labels) {
  // Passing 0 as firstNew takes all edges. Null labels give a placeholder text, so a missing label
  // property shows up as a failed comparison instead of a crash.
  std::vector<NewEdge> edges;
  for (kor::edge e : kor::iterate(graph.getEdges()))
    if (e.id >= firstNew)
      edges.push_back({graph.source(e).id, graph.target(e).id,
                       labels ? labels->getEdgeStringValue(e) : std::string("<no labels>")});
  std::sort(edges.begin(), edges.end());
  return edges;
}

/// A graph of nodes whose "viewMetric" string values are given, in node order.
struct SmallGraph {
  kor::Graph graph;
  kor::StringProperty* viewMetric;
  // Nodes are added in the order of values to an empty graph, so the tests use the index of a
  // value as the node's id.
  explicit SmallGraph(const std::vector<std::string>& values) {
    viewMetric = graph.getLocalProperty<kor::StringProperty>("viewMetric");
    for (const std::string& v : values)
      viewMetric->setNodeValue(graph.addNode(), v);
  }
  kor::PropertyInterface* labels() { return graph.getProperty("addEdgeProperty"); }
};

TEST(TwinlinkRun, ThreeNodesSharingATextGetThreeEdgesEarlierToLater) {
  SmallGraph g({"x", "y", "x", "x"}); // a=0, c=2, d=3 share "x"
  ASSERT_TRUE(runTwinlink(&g.graph, nullptr, nullptr));
  std::vector<NewEdge> expected = {
      {0, 2, "viewMetric"}, {0, 3, "viewMetric"}, {2, 3, "viewMetric"}};
  EXPECT_EQ(edgesFrom(g.graph, 0, g.labels()), expected);
  // The type name is checked because the run itself had to create this property: the graph had
  // none.
  EXPECT_EQ(g.labels()->getTypename(), "string");
}

TEST(TwinlinkRun, MatchesTheReferenceOnAMixOfGroupSizes) {
  std::vector<std::string> values;
  // The remainders give the texts "0" to "8", with "0" far more common than "8", so group sizes
  // differ widely. For i = 8 the value is 8 % 9 = 8; for i = 10 it is 10 % 2 = 0.
  for (unsigned int i = 0; i < 300; ++i)
    values.push_back(std::to_string((i * 7919u) % 37u % (1 + i % 9)));
  values.push_back(""); // the default text forms a group like any other
  SmallGraph g(values);
  // Together with the "" at index 300 this node, 301, makes a group of two, so an edge 300->301 is
  // expected between a stored and a defaulted empty text.
  g.graph.addNode(); // reads the default, ""
  kor::edge existing = g.graph.addEdge(kor::node(0), kor::node(1));
  std::vector<NewEdge> expected = referenceEdges(g.graph, *g.viewMetric, "viewMetric");
  ASSERT_TRUE(runTwinlink(&g.graph, nullptr, nullptr));
  // Starting one past the existing edge leaves it out of the comparison; its label is checked
  // separately below.
  EXPECT_EQ(edgesFrom(g.graph, existing.id + 1, g.labels()), expected);
  EXPECT_EQ(g.labels()->getEdgeStringValue(existing), "") << "existing edges keep their label";
}

TEST(TwinlinkRun, AGraphPastAMillionNodesGetsEveryEdgeInTheSameOrder) {
  // Large graphs are grouped bucket by bucket: the edges and their order must not change. Groups
  // of about two nodes, texts of 1 to 15 bytes, met in a scattered order.
  const unsigned int count = (1u << 20) + 1000;
  std::vector<std::string> values(count);
  for (unsigned int i = 0; i < count; ++i) {
    // The product wraps modulo 2^32, which is well defined for unsigned values, and scatters
    // neighbouring i. For i = 1, 2654435761 % 524788 = 58057, and 58057 % 9 = 7, so the text is
    // "58057" followed by seven dots. The dots vary the length, while the digits alone tell groups
    // apart.
    const unsigned int group = (i * 2654435761u) % (count / 2);
    values[i] = std::to_string(group) + std::string(group % 9, '.');
  }
  // Maps a text to its index in groups, so groups stay in order of first arrival. A sorted map
  // walked in text order would not do here, as the order of the edges is part of the test.
  std::unordered_map<std::string, std::size_t> firstSeen;
  std::vector<std::vector<unsigned int>> groups;
  for (unsigned int i = 0; i < count; ++i) {
    // groups.size() is the index the group gets if the text is new. For a known text emplace
    // changes nothing and returns the entry already there.
    auto found = firstSeen.emplace(values[i], groups.size());
    if (found.second)
      groups.emplace_back();
    groups[found.first->second].push_back(i);
  }
  SmallGraph g(values);
  ASSERT_TRUE(runTwinlink(&g.graph, nullptr, nullptr));
  auto* labels = g.graph.getProperty<kor::StringProperty>("addEdgeProperty");
  ASSERT_NE(labels, nullptr);
  // id walks the edges in the order they must have been created, group by group. The range test
  // comes first in the condition, so a missing edge counts as wrong before its ends are looked up.
  // Counting mismatches gives one failure line instead of possibly hundreds of thousands.
  unsigned int id = 0, wrong = 0;
  for (const auto& group : groups)
    for (std::size_t i = 0; i < group.size(); ++i)
      for (std::size_t j = i + 1; j < group.size(); ++j, ++id)
        if (id >= g.graph.numberOfEdges() || g.graph.source(kor::edge(id)).id != group[i] ||
            g.graph.target(kor::edge(id)).id != group[j] ||
            labels->getEdgeValue(kor::edge(id)) != "viewMetric")
          ++wrong;
  EXPECT_EQ(wrong, 0u);
  // After the loops id is the expected total, so this also catches surplus edges, which the loops
  // never look at.
  EXPECT_EQ(g.graph.numberOfEdges(), id);
}

struct ChoiceCase {
  const char* what;
  int dataSet; // 0 none, 1 without "Property", 2 "Property" null, 3 "Property" = "other"
  const char* expectedLabel;
};

class TwinlinkPropertyChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(TwinlinkPropertyChoice, UsesTheDataSetsPropertyElseViewMetric) {
  SmallGraph g({"a", "a", "b", "b", "b"});
  // The two properties group the nodes differently: "other" joins 0, 2, 4 and 1, 3, while
  // viewMetric joins 0, 1 and 2, 3, 4. Each gives four edges, so the ends and labels, not the
  // count, show which one was used.
  auto* other = g.graph.getLocalProperty<kor::IntegerProperty>("other");
  for (unsigned int i = 0; i < 5; ++i)
    other->setNodeValue(kor::node(i), i % 2);
  kor::DataSet dataSet;
  if (GetParam().dataSet == 1)
    dataSet.set<int>("unrelated", 3);
  if (GetParam().dataSet == 2)
    dataSet.set<kor::PropertyInterface*>("Property", nullptr);
  if (GetParam().dataSet == 3)
    dataSet.set<kor::PropertyInterface*>("Property", other);
  // The two branches have unrelated pointer types, so one must be cast to the common base for the
  // conditional to compile.
  kor::PropertyInterface* chosen =
      GetParam().dataSet == 3 ? static_cast<kor::PropertyInterface*>(other) : g.viewMetric;
  std::vector<NewEdge> expected = referenceEdges(g.graph, *chosen, GetParam().expectedLabel);
  // What a host is told before the run is what the run then does.
  kor::AlgorithmContext context(&g.graph, GetParam().dataSet ? &dataSet : nullptr, nullptr);
  // This object is just asked for its choice. runTwinlink() below builds another from the same
  // graph and data set, and both must settle on the same property.
  std::unique_ptr<kor::Algorithm> twinlink = testing_twinlink::makeTwinlink(&context);
  const auto* grouping = dynamic_cast<const kor::GroupingAlgorithm*>(twinlink.get());
  ASSERT_NE(grouping, nullptr);
  EXPECT_EQ(grouping->groupingProperty(), chosen);
  ASSERT_TRUE(runTwinlink(&g.graph, GetParam().dataSet ? &dataSet : nullptr, nullptr));
  EXPECT_EQ(edgesFrom(g.graph, 0, g.labels()), expected);
}

TEST(TwinlinkRun, TellsTheHostTheEdgesOfEachGroupSize) {
  std::unique_ptr<kor::Algorithm> twinlink = testing_twinlink::makeTwinlink(nullptr);
  const auto* grouping = dynamic_cast<const kor::GroupingAlgorithm*>(twinlink.get());
  ASSERT_NE(grouping, nullptr);
  EXPECT_EQ(grouping->groupingProperty(), nullptr) << "no graph, no property";
  // The last size is the largest 32-bit value. 4294967295 * 4294967294 is still below 2^64, so the
  // product does not overflow before it is halved, and the expected result is 9223372030412324865.
  for (std::uint64_t k : {0ull, 1ull, 2ull, 3ull, 100ull, 4294967295ull})
    EXPECT_EQ(grouping->edgesAddedToGroup(k), k < 2 ? 0 : k * (k - 1) / 2) << k;
}

// The first three cases must all fall back to viewMetric: no data set, a data set without the
// entry, and an entry that is null.
INSTANTIATE_TEST_SUITE_P(Choices, TwinlinkPropertyChoice,
                         ::testing::Values(ChoiceCase{"NoDataSet", 0, "viewMetric"},
                                           ChoiceCase{"NoEntry", 1, "viewMetric"},
                                           ChoiceCase{"NullEntry", 2, "viewMetric"},
                                           ChoiceCase{"OtherProperty", 3, "other"}),
                         [](const auto& info) { return std::string(info.param.what); });

/// Values whose text is their remainder modulo 3: different values, one text.
class ModuloProperty : public kor::IntegerProperty {
public:
  using kor::IntegerProperty::IntegerProperty;
  // The stored integers stay as they were set; what changes is the text that the run must group
  // by.
  std::string getNodeStringValue(const kor::node n) const override {
    return std::to_string(getNodeValue(n) % 3);
  }
};

TEST(TwinlinkRun, GroupsByTextFormAlone) {
  kor::Graph graph;
  auto* modulo = new ModuloProperty(&graph, "modulo");
  graph.addLocalProperty("modulo", modulo);
  // The remainders are 1, 1, 1, 2, 2, so nodes 0 to 2 form one group and nodes 3 and 4 another.
  // Grouping by the stored values would add no edge, as all five differ.
  for (int v : {1, 4, 7, 2, 5})
    modulo->setNodeValue(graph.addNode(), v);
  kor::DataSet dataSet;
  dataSet.set<kor::PropertyInterface*>("Property", modulo);
  ASSERT_TRUE(runTwinlink(&graph, &dataSet, nullptr));
  std::vector<NewEdge> expected = {
      {0, 1, "modulo"}, {0, 2, "modulo"}, {1, 2, "modulo"}, {3, 4, "modulo"}};
  EXPECT_EQ(edgesFrom(graph, 0, graph.getProperty("addEdgeProperty")), expected);
}

/// A string property whose text form ignores case: the run reads the framework's own string
/// property in place, and must still ask a subclass of it.
class CaselessProperty : public kor::StringProperty {
public:
  using kor::StringProperty::StringProperty;
  std::string getNodeStringValue(const kor::node n) const override {
    std::string text = getNodeValue(n);
    // std::tolower is undefined for negative values other than EOF, and char may be signed, hence
    // the step through unsigned char.
    for (char& c : text)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
};

TEST(TwinlinkRun, AStringPropertySubclassIsGroupedByItsOwnTextForm) {
  kor::Graph graph;
  auto* caseless = new CaselessProperty(&graph, "caseless");
  graph.addLocalProperty("caseless", caseless);
  // All five stored strings differ, so a run that read them directly would add nothing. In lower
  // case nodes 0, 1 and 3 read "paris" and nodes 2 and 4 read "rome".
  for (const char* v : {"Paris", "paris", "Rome", "PARIS", "rome"})
    caseless->setNodeValue(graph.addNode(), v);
  kor::DataSet dataSet;
  dataSet.set<kor::PropertyInterface*>("Property", caseless);
  ASSERT_TRUE(runTwinlink(&graph, &dataSet, nullptr));
  std::vector<NewEdge> expected = {
      {0, 1, "caseless"}, {0, 3, "caseless"}, {1, 3, "caseless"}, {2, 4, "caseless"}};
  EXPECT_EQ(edgesFrom(graph, 0, graph.getProperty("addEdgeProperty")), expected);
}

TEST(TwinlinkRun, APropertyRegisteredUnderNoNameLabelsWithTheEmptyText) {
  SmallGraph g({"a", "a"});
  // The property is never added to the graph, so the label must come out empty and not as "ghost",
  // the name given here. It lives on the stack and outlasts the run that reads it.
  kor::StringProperty unregistered(&g.graph, "ghost");
  // Sets one value for all nodes. viewMetric would join the same two nodes, so the empty label is
  // what shows that this property was used.
  unregistered.setAllNodeValue("same");
  kor::DataSet dataSet;
  dataSet.set<kor::PropertyInterface*>("Property", &unregistered);
  ASSERT_TRUE(runTwinlink(&g.graph, &dataSet, nullptr));
  EXPECT_EQ(edgesFrom(g.graph, 0, g.labels()), (std::vector<NewEdge>{{0, 1, ""}}));
}

TEST(TwinlinkRun, CreatesTheLabelPropertyEvenWithoutEdges) {
  // Three different texts make three groups of one, which need no edge.
  SmallGraph g({"a", "b", "c"});
  ASSERT_TRUE(runTwinlink(&g.graph, nullptr, nullptr));
  EXPECT_EQ(g.graph.numberOfEdges(), 0u);
  ASSERT_TRUE(g.graph.hasLocalProperty("addEdgeProperty"));
  EXPECT_NE(dynamic_cast<kor::StringProperty*>(g.labels()), nullptr);
}

TEST(TwinlinkRun, ReusesALabelPropertyOfAnAncestorAndReachesEveryAncestor) {
  SmallGraph g({"a", "b", "a", "a"});
  auto* rootLabels = g.graph.getLocalProperty<kor::StringProperty>("addEdgeProperty");
  kor::Graph* middle = g.graph.addSubGraph("middle");
  kor::Graph* sub = middle->addSubGraph("sub");
  // Node 3 also holds "a" but stays out of the subgraph, so it must get no edge. Linking it as
  // well would give three edges instead of one.
  for (unsigned int id : {0u, 1u, 2u})
    sub->addNode(kor::node(id));
  ASSERT_TRUE(runTwinlink(sub, nullptr, nullptr));
  // Neither level below the root may get a property of its own: that would hide the root's labels
  // from a lookup made there.
  EXPECT_FALSE(sub->hasLocalProperty("addEdgeProperty"));
  EXPECT_FALSE(middle->hasLocalProperty("addEdgeProperty"));
  ASSERT_EQ(sub->numberOfEdges(), 1u) << "only nodes 0 and 2 of the subgraph share a text";
  // getEdges() hands over an iterator the caller must free. Calling next() without a check is fine
  // because the count of one was asserted just before.
  std::unique_ptr<kor::Iterator<kor::edge>> subEdges(sub->getEdges());
  kor::edge e = subEdges->next();
  EXPECT_TRUE(middle->contains(e));
  EXPECT_TRUE(g.graph.contains(e));
  // The edge is looked up in the root with the same handle, so its id and its ends must hold at
  // every level.
  EXPECT_EQ(g.graph.source(e), kor::node(0));
  EXPECT_EQ(g.graph.target(e), kor::node(2));
  EXPECT_EQ(rootLabels->getEdgeValue(e), "viewMetric");
}

TEST(TwinlinkRun, RunningTwiceDoublesEveryEdge) {
  SmallGraph g({"a", "a", "a", "b", "b"});
  ASSERT_TRUE(runTwinlink(&g.graph, nullptr, nullptr));
  std::vector<NewEdge> once = edgesFrom(g.graph, 0, g.labels());
  ASSERT_TRUE(runTwinlink(&g.graph, nullptr, nullptr));
  std::vector<NewEdge> twice = edgesFrom(g.graph, 0, g.labels());
  // The first run adds 3 + 1 = 4 edges and the second adds the same 4 again. Inserting two copies
  // of each edge side by side keeps the list sorted, so it compares directly with the sorted
  // result.
  std::vector<NewEdge> doubled;
  for (const NewEdge& e : once)
    doubled.insert(doubled.end(), 2, e);
  EXPECT_EQ(twice, doubled);
}

TEST(TwinlinkRun, AStringPropertyMadeByTheHostIsRecognisedAcrossTheLibraryBoundary) {
  // This test program, not the plug-in, instantiated this property's class.
  SmallGraph g({"a", "a"});
  auto* labels = g.graph.getLocalProperty<kor::StringProperty>("addEdgeProperty");
  // With this default in place, a new edge reads "preset default" until the run writes its own
  // label, so the last check proves the write.
  labels->setAllEdgeValue("preset default");
  ASSERT_TRUE(runTwinlink(&g.graph, nullptr, nullptr));
  EXPECT_EQ(g.graph.getProperty("addEdgeProperty"), labels) << "reused, not replaced";
  EXPECT_EQ(labels->getEdgeValue(kor::edge(0)), "viewMetric");
}

// --- progress ---

struct ProgressCase {
  const char* what;
  unsigned int nodes;
  int expectedMax;
  int interval; // reports at interval, 2 * interval, ...
};

class TwinlinkProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(TwinlinkProgress, ReportsAtAFixedIntervalOfAHundredthOfTheMaximum) {
  SmallGraph g(std::vector<std::string>(GetParam().nodes, "v"));
  RecordingProgress progress;
  ASSERT_TRUE(runTwinlink(&g.graph, nullptr, &progress));
  EXPECT_EQ(progress.comments, std::vector<std::string>{"Partitioning nodes..."});
  // The maximum is the node count but at least 100, and the interval is a hundredth of it in whole
  // numbers: 199 / 100 = 1 and 250 / 100 = 2. So 250 nodes give 125 reports, at 2, 4, up to 250,
  // and an empty graph gives none.
  std::vector<std::pair<int, int>> expected;
  for (int step = GetParam().interval; step <= int(GetParam().nodes); step += GetParam().interval)
    expected.emplace_back(step, GetParam().expectedMax);
  EXPECT_EQ(progress.reports, expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TwinlinkProgress,
                         ::testing::Values(ProgressCase{"Empty", 0, 100, 1},
                                           ProgressCase{"Forty", 40, 100, 1},
                                           ProgressCase{"OneNinetyNine", 199, 199, 1},
                                           ProgressCase{"TwoFifty", 250, 250, 2}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(TwinlinkRun, AnEmptyGraphGetsTheLabelPropertyAndSucceeds) {
  kor::Graph graph;
  // The property must exist even though there are no nodes: without one to group by, the run would
  // fail instead of succeeding on an empty graph.
  graph.getLocalProperty<kor::StringProperty>("viewMetric");
  RecordingProgress progress;
  EXPECT_TRUE(runTwinlink(&graph, nullptr, &progress));
  EXPECT_TRUE(graph.hasLocalProperty("addEdgeProperty"));
  EXPECT_TRUE(progress.reports.empty());
}

// Cancel and stop differ just in what run() returns: false for cancel, true for stop. Neither may
// leave edges or a label property behind.
struct EndCase {
  const char* what;
  kor::ProgressState state;
  bool expectedResult;
};

class TwinlinkEarlyEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(TwinlinkEarlyEnd, LeavesTheGraphUnchanged) {
  SmallGraph g(std::vector<std::string>(250, "same"));
  RecordingProgress progress;
  // RecordingProgress changes its state from within showProgress(), so the run must look at the
  // state after reporting. With 250 nodes the first report comes at step 2, when most nodes are
  // still to be grouped.
  progress.turnTo = GetParam().state;
  progress.atReport = 1;
  EXPECT_EQ(runTwinlink(&g.graph, nullptr, &progress), GetParam().expectedResult);
  EXPECT_EQ(progress.reports.size(), 1u) << "the run ends at the report that turned the state";
  EXPECT_EQ(g.graph.numberOfEdges(), 0u);
  EXPECT_FALSE(g.graph.hasProperty("addEdgeProperty"));
}

INSTANTIATE_TEST_SUITE_P(States, TwinlinkEarlyEnd,
                         ::testing::Values(EndCase{"Cancel", kor::KOR_CANCEL, false},
                                           EndCase{"Stop", kor::KOR_STOP, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(TwinlinkRun, WithoutAReporterRunsToTheEnd) {
  SmallGraph g(std::vector<std::string>(150, "same"));
  EXPECT_TRUE(runTwinlink(&g.graph, nullptr, nullptr));
  // One group of 150 nodes gives 150 * 149 / 2 = 11175 edges.
  EXPECT_EQ(g.graph.numberOfEdges(), 150u * 149u / 2u);
}

// --- runs that cannot be done ---

TEST(TwinlinkRun, WithoutAPropertyToGroupByFailsAndChangesNothing) {
  // The graph has nodes but no viewMetric, and no data set is passed, so both sources of a
  // property are missing.
  kor::Graph graph;
  graph.addNode();
  graph.addNode();
  // Must exist before the run, since it collects what is written to the error stream from its
  // construction until the end of the test.
  ErrorCapture errors;
  RecordingProgress progress;
  EXPECT_FALSE(runTwinlink(&graph, nullptr, &progress));
  const std::string reason =
      "no property to group the nodes by: the parameter \"Property\" names none and the graph "
      "has no \"viewMetric\" property; pass a node property as \"Property\"; the graph is "
      "unchanged";
  // The error stream gets the plug-in's name in front and a line break at the end; the reporter
  // gets the bare reason.
  EXPECT_EQ(errors.text(), "Twinlink: " + reason + "\n");
  EXPECT_EQ(progress.getError(), reason) << "the host gets the reason without parsing it";
  EXPECT_EQ(graph.numberOfEdges(), 0u);
  EXPECT_FALSE(graph.hasProperty("addEdgeProperty"));
}

TEST(TwinlinkRun, ALabelPropertyOfAnotherTypeIsRefusedAndNothingChanges) {
  SmallGraph g({"a", "a", "a"});
  // The name is already taken by a property that cannot hold the text labels. Grouping itself
  // would work here, as all three nodes share "a", so the refusal comes from the label property
  // alone.
  auto* wrong = g.graph.getLocalProperty<kor::DoubleProperty>("addEdgeProperty");
  ErrorCapture errors;
  RecordingProgress progress;
  EXPECT_FALSE(runTwinlink(&g.graph, nullptr, &progress));
  const std::string reason =
      "the graph's property \"addEdgeProperty\" holds values of type \"double\", not strings, so "
      "the new edges cannot be labelled in it; rename or delete that property and run again; the "
      "graph is unchanged";
  EXPECT_EQ(errors.text(), "Twinlink: " + reason + "\n");
  EXPECT_EQ(progress.getError(), reason);
  EXPECT_EQ(g.graph.numberOfEdges(), 0u);
  // The same pointer means the property was neither replaced nor removed.
  EXPECT_EQ(g.graph.getProperty("addEdgeProperty"), wrong);
}

} // namespace
