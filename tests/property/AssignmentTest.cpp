// Assignment and whole-property copy between string properties: on one graph, across graphs, into
// a property without a graph and onto itself; what each writes, notifies and leaves; and the
// sources the class refuses.
#include "tests/property/PropertyTestSupport.h"

#include "host/ValueProperty.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using kor::edge;
using kor::Graph;
using kor::node;
using kor::StringProperty;
using kortest::Call;
using kortest::CapturedErrors;
using kortest::EventLog;
using kortest::RecordingProperty;
using kortest::snapshot;
using kortest::Snapshot;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

typedef kor::AbstractProperty<kor::StringType, kor::StringType, kor::PropertyInterface> Base;

constexpr unsigned int WIDTH = 10;

/// The destination's values: defaults "dn" / "de", values of its own at 0, 4, 5 and 8.
void fillDestination(StringProperty& d) {
  d.setAllNodeValue("dn");
  d.setAllEdgeValue("de");
  for (unsigned int i : {0u, 4u, 5u, 8u}) {
    d.setNodeValue(node(i), "d" + std::to_string(i));
    d.setEdgeValue(edge(i), "d" + std::to_string(i));
  }
}
/// The source's values: defaults "sn" / "se", values of its own at 0, 3, 4 and 7; element 5
/// holds the source's default.
void fillSource(StringProperty& s) {
  s.setAllNodeValue("sn");
  s.setAllEdgeValue("se");
  for (unsigned int i : {0u, 3u, 4u, 7u}) {
    s.setNodeValue(node(i), "s" + std::to_string(i));
    s.setEdgeValue(edge(i), "s" + std::to_string(i));
  }
}

/// A root with nodes 0..9 and edges i = (i, i + 1) for i in 0..8; subgraph A holds nodes 0..5
/// and edges 0..4, subgraph B nodes 3..9 and edges 3..8. Both hold nodes 3..5 and edges 3..4.
class Assignment : public ::testing::Test {
protected:
  Assignment() {
    for (unsigned int i = 0; i < WIDTH; ++i)
      root.addNode();
    for (unsigned int i = 0; i + 1 < WIDTH; ++i)
      root.addEdge(node(i), node(i + 1));
    a = root.addSubGraph("A");
    b = root.addSubGraph("B");
    for (unsigned int i = 0; i <= 5; ++i)
      a->addNode(node(i));
    for (unsigned int i = 0; i <= 4; ++i)
      a->addEdge(edge(i));
    for (unsigned int i = 3; i < WIDTH; ++i)
      b->addNode(node(i));
    for (unsigned int i = 3; i + 1 < WIDTH; ++i)
      b->addEdge(edge(i));
  }

  Graph root;
  Graph* a;
  Graph* b;
};

TEST_F(Assignment, OntoItselfChangesNothingNotifiesNobodyAndSkipsTheHandler) {
  RecordingProperty p(&root, "p");
  fillDestination(p);
  EventLog log;
  p.addListener(&log);
  p.calls.clear();
  const Snapshot before = snapshot(p);
  Base& asBase = p;
  EXPECT_EQ(&(asBase = p), &p);
  p.copy(&p);
  EXPECT_EQ(snapshot(p), before);
  EXPECT_THAT(log.events, IsEmpty());
  EXPECT_THAT(p.calls, IsEmpty());
}

TEST_F(Assignment, OnOneGraphTakesTheDefaultsThenOnlyTheSourcesOwnValues) {
  RecordingProperty d(&root, "d");
  StringProperty s(&root, "s");
  fillDestination(d);
  fillSource(s);
  EventLog log;
  d.addListener(&log);
  d.calls.clear();

  Base& asBase = d;
  EXPECT_EQ(&(asBase = s), &d);

  // Every element reads what it reads in the source, and holds a value of its own exactly where
  // the source does: 8, held only here, reads the new default.
  EXPECT_EQ(snapshot(d), snapshot(s));
  EXPECT_EQ(d.getNodeValue(node(8)), "sn");
  EXPECT_EQ(d.getEdgeValue(edge(5)), "se");
  // Two resets and one write per value of the source's own, then the handler.
  std::vector<Call> expected = {kortest::setAllNode("sn"), kortest::setAllEdge("se")};
  for (unsigned int i : {0u, 3u, 4u, 7u})
    expected.push_back(kortest::setNode(i, "s" + std::to_string(i)));
  for (unsigned int i : {0u, 3u, 4u, 7u})
    expected.push_back(kortest::setEdge(i, "s" + std::to_string(i)));
  expected.push_back(kortest::cloneHandler(&s));
  EXPECT_THAT(d.calls, ElementsAreArray(expected));
  EXPECT_EQ(log.size(), 2u * (2 + 4 + 4));
  EXPECT_EQ(d.getGraph(), &root);
}

TEST_F(Assignment, OnOneGraphWritesNoElementTheSourceHoldsNothingOfItsOwnFor) {
  // A source in sparse storage with three values of its own among many ids: three writes.
  for (unsigned int i = WIDTH; i < 5000; ++i)
    root.addNode();
  RecordingProperty d(&root, "d");
  StringProperty s(&root, "s");
  for (unsigned int i = 0; i < 5000; i += 7)
    d.setNodeValue(node(i), "old");
  s.setNodeValue(node(17), "x");
  s.setNodeValue(node(2500), "y");
  s.setNodeValue(node(4999), "z");
  d.calls.clear();
  static_cast<Base&>(d) = s;
  unsigned int nodeWrites = 0;
  for (const Call& c : d.calls)
    nodeWrites += c.kind == Call::SET_NODE;
  EXPECT_EQ(nodeWrites, 3u);
  EXPECT_EQ(snapshot(d, 5000), snapshot(s, 5000));
}

TEST_F(Assignment, AcrossGraphsCopiesWhatBothGraphsHoldAndKeepsTheDefaults) {
  RecordingProperty d(a, "d");
  StringProperty s(b, "s");
  fillDestination(d);
  fillSource(s);
  const Snapshot before = snapshot(d);
  EventLog log;
  d.addListener(&log);
  d.calls.clear();

  static_cast<Base&>(d) = s;

  const Snapshot after = snapshot(d);
  EXPECT_EQ(after.nodeDefault, "dn");
  EXPECT_EQ(after.edgeDefault, "de");
  for (unsigned int i = 0; i < WIDTH; ++i) {
    const bool both = a->contains(node(i)) && b->contains(node(i));
    EXPECT_EQ(after.nodes[i], both ? s.getNodeValue(node(i)) : before.nodes[i]) << "node " << i;
    const bool bothEdges = a->contains(edge(i)) && b->contains(edge(i));
    EXPECT_EQ(after.edges[i], bothEdges ? s.getEdgeValue(edge(i)) : before.edges[i])
        << "edge " << i;
  }
  // Element 5 is in both and holds the source's default, which it now holds as its own.
  EXPECT_EQ(d.getNodeValue(node(5)), "sn");
  EXPECT_TRUE(kortest::holdsOwnValue(d, kortest::Kind::NODE, 5));
  // 8 is outside this property's graph: kept although the source's graph holds it.
  EXPECT_EQ(d.getNodeValue(node(8)), "d8");

  // One write per element of this property's graph that the source's graph holds, in the
  // order this graph lists them; no reset.
  EXPECT_THAT(d.calls, ElementsAreArray({kortest::setNode(3, "s3"), kortest::setNode(4, "s4"),
                                         kortest::setNode(5, "sn"), kortest::setEdge(3, "s3"),
                                         kortest::setEdge(4, "s4"), kortest::cloneHandler(&s)}));
  EXPECT_EQ(log.size(), 2u * 5);
  EXPECT_EQ(d.getGraph(), a);
}

TEST_F(Assignment, IntoAPropertyWithoutAGraphTakesTheSourcesGraphAndCopiesAsOnOne) {
  RecordingProperty d(nullptr, "d");
  StringProperty s(a, "s");
  fillDestination(d);
  fillSource(s);
  d.calls.clear();
  static_cast<Base&>(d) = s;
  EXPECT_EQ(d.getGraph(), a);
  EXPECT_EQ(snapshot(d), snapshot(s));
  ASSERT_GE(d.calls.size(), 2u);
  EXPECT_EQ(d.calls[0], kortest::setAllNode("sn"));
  EXPECT_EQ(d.calls[1], kortest::setAllEdge("se"));
  EXPECT_EQ(d.calls.back(), kortest::cloneHandler(&s));
}

TEST_F(Assignment, BetweenPropertiesWithoutAGraphCopiesAsOnOne) {
  RecordingProperty d(nullptr, "d");
  StringProperty s(nullptr, "s");
  fillDestination(d);
  fillSource(s);
  static_cast<Base&>(d) = s;
  EXPECT_EQ(d.getGraph(), nullptr);
  EXPECT_EQ(snapshot(d), snapshot(s));
}

TEST_F(Assignment, AnUnnamedSourceHandsOnlyTheValuesOfItsGraphsElements) {
  // An unnamed property's listing is filtered by its graph, and assignment walks that listing.
  StringProperty d(a, "d");
  StringProperty s(a, "");
  s.setNodeValue(node(2), "in A");
  s.setNodeValue(node(8), "outside A");
  static_cast<Base&>(d) = s;
  EXPECT_EQ(d.getNodeValue(node(2)), "in A");
  EXPECT_EQ(d.getNodeValue(node(8)), "");
}

//===----------------------------------------------------------------------===//
// copy(property) against assignment
//===----------------------------------------------------------------------===//

enum class Graphs { SAME, ACROSS, DESTINATION_WITHOUT, NEITHER };

struct CopyScenario {
  const char* name;
  Graphs graphs;
};

std::ostream& operator<<(std::ostream& os, const CopyScenario& c) {
  return os << c.name;
}

class WholePropertyCopy : public Assignment, public ::testing::WithParamInterface<CopyScenario> {};

TEST_P(WholePropertyCopy, GivesWhatAssignmentGives) {
  Graph* dg = nullptr;
  Graph* sg = nullptr;
  switch (GetParam().graphs) {
  case Graphs::SAME:
    dg = sg = &root;
    break;
  case Graphs::ACROSS:
    dg = a;
    sg = b;
    break;
  case Graphs::DESTINATION_WITHOUT:
    sg = b;
    break;
  case Graphs::NEITHER:
    break;
  }
  RecordingProperty assigned(dg, "assigned"), copied(dg, "copied");
  StringProperty s(sg, "s");
  fillDestination(assigned);
  fillDestination(copied);
  fillSource(s);
  EventLog assignedLog, copiedLog;
  assigned.addListener(&assignedLog);
  copied.addListener(&copiedLog);
  assigned.calls.clear();
  copied.calls.clear();

  static_cast<Base&>(assigned) = s;
  copied.copy(&s);

  EXPECT_EQ(snapshot(copied), snapshot(assigned));
  EXPECT_EQ(copied.getGraph(), assigned.getGraph());
  EXPECT_THAT(copied.calls, ElementsAreArray(assigned.calls));
  EXPECT_EQ(copiedLog.size(), assignedLog.size());
  // The handler runs once, last, with the source.
  ASSERT_FALSE(copied.calls.empty());
  EXPECT_EQ(copied.calls.back(), kortest::cloneHandler(&s));
  EXPECT_EQ(std::count(copied.calls.begin(), copied.calls.end(), kortest::cloneHandler(&s)), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, WholePropertyCopy,
    ::testing::Values(CopyScenario{"SameGraph", Graphs::SAME},
                      CopyScenario{"AcrossGraphs", Graphs::ACROSS},
                      CopyScenario{"IntoAGraphlessProperty", Graphs::DESTINATION_WITHOUT},
                      CopyScenario{"NeitherHasAGraph", Graphs::NEITHER}),
    [](const ::testing::TestParamInfo<CopyScenario>& info) { return info.param.name; });

/// The handler of a derived class sees the values already copied.
class HandlerReadsTheResult : public StringProperty {
public:
  using StringProperty::StringProperty;
  std::string seenAtHandler;

protected:
  void clone_handler(Base& prop) override {
    seenAtHandler = getNodeValue(node(3)) + "|" + getNodeDefaultValue() + "|" + prop.getName();
  }
};

TEST_F(Assignment, TheHandlerRunsAfterEveryValueIsCopied) {
  HandlerReadsTheResult d(&root, "d");
  StringProperty s(&root, "s");
  fillSource(s);
  static_cast<Base&>(d) = s;
  EXPECT_EQ(d.seenAtHandler, "s3|sn|s");
}

//===----------------------------------------------------------------------===//
// Refused sources
//===----------------------------------------------------------------------===//

struct RefusedCase {
  const char* name;
  std::function<void(RecordingProperty& d, Graph& root)> op;
};

std::ostream& operator<<(std::ostream& os, const RefusedCase& c) {
  return os << c.name;
}

class RefusedSource : public Assignment, public ::testing::WithParamInterface<RefusedCase> {};

// Each is a misuse the class answers safely: one error line, nothing changes, nobody is told and
// the handler does not run.
TEST_P(RefusedSource, WritesOneErrorLineAndChangesNothing) {
  RecordingProperty d(a, "d");
  fillDestination(d);
  EventLog log;
  d.addListener(&log);
  d.calls.clear();
  const Snapshot before = snapshot(d);
  CapturedErrors errors;
  GetParam().op(d, root);
  EXPECT_EQ(errors.lines(), 1u) << errors.str();
  EXPECT_EQ(snapshot(d), before);
  EXPECT_EQ(d.getGraph(), a);
  EXPECT_THAT(log.events, IsEmpty());
  EXPECT_THAT(d.calls, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RefusedSource,
    ::testing::Values(RefusedCase{"NullCopy",
                                  [](RecordingProperty& d, Graph&) { d.copy(nullptr); }},
                      RefusedCase{"CopyOfAnotherStringClass",
                                  [](RecordingProperty& d, Graph& root) {
                                    kortest::PickyProperty picky(&root, "picky");
                                    picky.setNodeValue(node(3), "picky");
                                    d.copy(&picky);
                                  }},
                      RefusedCase{"CopyOfADoubleProperty",
                                  [](RecordingProperty& d, Graph& root) {
                                    kor::DoubleProperty number(&root, "number");
                                    number.setNodeValue(node(3), 2.5);
                                    d.copy(&number);
                                  }},
                      RefusedCase{"AssignmentFromAGraphlessSource",
                                  [](RecordingProperty& d, Graph&) {
                                    StringProperty s(nullptr, "s");
                                    fillSource(s);
                                    static_cast<Base&>(d) = s;
                                  }},
                      RefusedCase{"CopyOfAGraphlessSource",
                                  [](RecordingProperty& d, Graph&) {
                                    StringProperty s(nullptr, "s");
                                    fillSource(s);
                                    d.copy(&s);
                                  }}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(RefusedElementCopy, AnElementCopyFromAnotherClassAnswersFalseSilently) {
  StringProperty p(nullptr, "p");
  kor::DoubleProperty number(nullptr, "number");
  number.setNodeValue(node(1), 2.5);
  number.setEdgeValue(edge(1), 2.5);
  CapturedErrors errors;
  EXPECT_FALSE(p.copy(node(1), node(1), &number, false));
  EXPECT_FALSE(p.copy(edge(1), edge(1), &number, false));
  EXPECT_EQ(p.getNodeValue(node(1)), "");
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 0u);
  EXPECT_EQ(errors.str(), "");
}

//===----------------------------------------------------------------------===//
// The prototype clone of kor::StringProperty
//===----------------------------------------------------------------------===//

TEST(StringPropertyPrototype, CopiesTheDefaultsAndNoValue) {
  Graph root;
  for (int i = 0; i < 4; ++i)
    root.addNode();
  StringProperty p(&root, "p");
  p.setAllNodeValue("nd");
  p.setAllEdgeValue("ed");
  p.setNodeValue(node(1), "one");
  p.setEdgeValue(edge(1), "one");
  EXPECT_EQ(p.getTypename(), "string");

  // Unnamed: not registered, the caller owns it.
  std::unique_ptr<kor::PropertyInterface> unnamed(p.clonePrototype(&root, ""));
  ASSERT_NE(dynamic_cast<StringProperty*>(unnamed.get()), nullptr);
  auto& clone = static_cast<StringProperty&>(*unnamed);
  EXPECT_EQ(clone.getGraph(), &root);
  EXPECT_EQ(clone.getNodeDefaultValue(), "nd");
  EXPECT_EQ(clone.getEdgeDefaultValue(), "ed");
  EXPECT_EQ(clone.getNodeValue(node(1)), "nd");
  EXPECT_EQ(clone.numberOfNonDefaultValuatedNodes(), 0u);
  EXPECT_EQ(clone.numberOfNonDefaultValuatedEdges(), 0u);
  EXPECT_EQ(clone.getTypename(), "string");
  EXPECT_FALSE(root.hasLocalProperty(""));

  // Named: registered with the graph, which owns it.
  kor::PropertyInterface* named = p.clonePrototype(&root, "clone");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(root.getProperty("clone"), named);
  EXPECT_EQ(named->getName(), "clone");
  EXPECT_EQ(named->getNodeDefaultStringValue(), "nd");
  EXPECT_EQ(named->getEdgeDefaultStringValue(), "ed");

  // Refused when the name is taken: nothing registered in its place, nothing leaked.
  CapturedErrors errors;
  EXPECT_EQ(p.clonePrototype(&root, "clone"), nullptr);
  EXPECT_EQ(root.getProperty("clone"), named);
  EXPECT_EQ(errors.lines(), 1u);

  // Without a graph there is nothing to register with: the caller owns the clone.
  std::unique_ptr<kor::PropertyInterface> loose(p.clonePrototype(nullptr, "loose"));
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->getGraph(), nullptr);
  EXPECT_EQ(loose->getName(), "loose");
  EXPECT_EQ(loose->getNodeDefaultStringValue(), "nd");
}

} // namespace
