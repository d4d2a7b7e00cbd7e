// The graph model: membership across the subgraph hierarchy, misuse of handles, property
// visibility and typed look-ups, ownership of properties, and what iteration allocates.
#include "tests/support/AllocationCounter.h"

#include "host/Graph.h"
#include "host/Streams.h"
#include "host/ValueProperty.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Gathers the whole sequence, so that tests can compare its order and length at once. The iterator
// is handed over to kor::iterate and not touched afterwards.
template <class T> std::vector<T> drain(kor::Iterator<T>* it) {
  std::vector<T> items;
  for (T item : kor::iterate(it))
    items.push_back(item);
  return items;
}

std::vector<unsigned int> nodeIds(const kor::Graph& g) {
  std::vector<unsigned int> ids;
  for (kor::node n : drain(g.getNodes()))
    ids.push_back(n.id);
  return ids;
}

std::vector<unsigned int> edgeIds(const kor::Graph& g) {
  std::vector<unsigned int> ids;
  for (kor::edge e : drain(g.getEdges()))
    ids.push_back(e.id);
  return ids;
}

// Counts line ends, so a message is counted once its newline is written.
std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

/// Captures kor::error() for the length of a test.
class ErrorCapture : public ::testing::Test {
protected:
  void SetUp() override { kor::setErrorStream(&errors); }
  // The stream is a member of the fixture, so it has to be unhooked before the fixture is
  // destroyed; otherwise the error stream would be left pointing at a dead object.
  void TearDown() override { kor::setErrorStream(nullptr); }
  // A running total since the start of the test. Tests compare it with the sum so far or with a
  // value taken before the step.
  std::size_t errorLines() const { return lineCount(errors.str()); }
  std::ostringstream errors;
};

// A double property that records its destruction, to follow who owns it.
class TrackedProperty : public kor::DoubleProperty {
public:
  // Without a log the destruction goes unrecorded.
  TrackedProperty(kor::Graph* g, const std::string& n) : kor::DoubleProperty(g, n) {}
  TrackedProperty(kor::Graph* g, const std::string& n, std::vector<std::string>* log)
      : kor::DoubleProperty(g, n), log(log) {}
  ~TrackedProperty() override {
    // The base class is still alive in this destructor, so getName() can be used here.
    if (log != nullptr)
      log->push_back(getName());
  }

private:
  std::vector<std::string>* log = nullptr;
};

// --- membership -------------------------------------------------------------------------------

// root
// +-- a
// |   +-- b
// +-- c
class Hierarchy : public ErrorCapture {
protected:
  // Members are initialised in the order of their declaration: root has to stay first, and a
  // before b, which is made from it.
  Hierarchy() : a(root.addSubGraph("a")), b(a->addSubGraph("b")), c(root.addSubGraph("c")) {}
  kor::Graph root;
  kor::Graph* a;
  kor::Graph* b;
  kor::Graph* c;
};

TEST_F(Hierarchy, StructureAndNames) {
  EXPECT_TRUE(root.isRoot());
  EXPECT_EQ(root.getSuperGraph(), nullptr);
  EXPECT_EQ(a->getSuperGraph(), &root);
  EXPECT_EQ(b->getSuperGraph(), a);
  EXPECT_EQ(b->getRoot(), &root);
  EXPECT_EQ(b->getName(), "b");
  // Counts a and c; b is a subgraph of a and not listed here.
  EXPECT_EQ(root.numberOfSubGraphs(), 2u);
  EXPECT_THAT(drain(root.getSubGraphs()), ElementsAre(a, c));
  EXPECT_THAT(drain(b->getSubGraphs()), IsEmpty());
}

TEST_F(Hierarchy, DeletingASubgraphKeepsItsElementsInTheParent) {
  kor::node n = b->addNode();
  EXPECT_FALSE(root.delSubGraph(b)); // not a direct subgraph of the root
  EXPECT_EQ(errorLines(), 1u);
  // From here on a and b point to deleted graphs; only root and c may be used.
  EXPECT_TRUE(root.delSubGraph(a)); // b goes with it
  EXPECT_THAT(drain(root.getSubGraphs()), ElementsAre(c));
  EXPECT_TRUE(root.contains(n));
  EXPECT_EQ(root.numberOfNodes(), 1u);
}

TEST_F(Hierarchy, NodeAddedTwoLevelsDownReachesEveryAncestorOnly) {
  kor::node n = b->addNode();
  ASSERT_TRUE(n.isValid());
  EXPECT_TRUE(b->contains(n));
  EXPECT_TRUE(a->contains(n));
  EXPECT_TRUE(root.contains(n));
  EXPECT_FALSE(c->contains(n));
}

TEST_F(Hierarchy, EdgeAddedToSubgraphReachesEveryAncestor) {
  kor::node x = b->addNode(), y = b->addNode();
  kor::edge e = b->addEdge(x, y);
  ASSERT_TRUE(e.isValid());
  // The handles belong to the whole hierarchy: the same edge id has the same ends in each graph
  // that holds it.
  for (kor::Graph* g : {b, a, &root}) {
    EXPECT_TRUE(g->contains(e)) << g->getName();
    EXPECT_EQ(g->numberOfEdges(), 1u) << g->getName();
    EXPECT_EQ(g->source(e), x);
    EXPECT_EQ(g->target(e), y);
  }
  EXPECT_FALSE(c->contains(e));
  EXPECT_EQ(c->numberOfEdges(), 0u);
  EXPECT_EQ(errorLines(), 0u);
}

TEST_F(Hierarchy, AddingAnExistingElementToASubgraphFillsTheGapsUpward) {
  kor::node x = root.addNode(), y = root.addNode();
  kor::edge e = root.addEdge(x, y);
  ASSERT_TRUE(b->addNode(x));
  ASSERT_TRUE(b->addNode(y));
  EXPECT_TRUE(a->contains(x));
  // Works only because x and y were added to b first: a graph refuses an edge whose ends it lacks.
  ASSERT_TRUE(b->addEdge(e));
  EXPECT_TRUE(a->contains(e));
  // Adding again changes nothing.
  EXPECT_TRUE(b->addNode(x));
  EXPECT_TRUE(b->addEdge(e));
  EXPECT_EQ(b->numberOfNodes(), 2u);
  EXPECT_EQ(a->numberOfEdges(), 1u);
  EXPECT_EQ(errorLines(), 0u);
}

TEST_F(Hierarchy, SiblingElementsAreNotContained) {
  // Siblings share the root's numbering but not their members, so a handle made in c is a valid id
  // that a must still deny.
  kor::node inA = a->addNode(), inC1 = c->addNode(), inC2 = c->addNode();
  kor::edge edgeOfC = c->addEdge(inC1, inC2);
  EXPECT_FALSE(a->contains(inC1));
  EXPECT_FALSE(b->contains(inC1));
  EXPECT_FALSE(a->contains(edgeOfC));
  EXPECT_FALSE(c->contains(inA));
  EXPECT_TRUE(root.contains(inA) && root.contains(inC1) && root.contains(edgeOfC));
}

TEST_F(Hierarchy, MultiEdgesAndLoopsAreKept) {
  kor::node x = a->addNode(), y = a->addNode();
  // Three separate edges: the second x to y is not merged with the first, and the loop is listed
  // once although both of its ends are x.
  kor::edge e1 = a->addEdge(x, y), e2 = a->addEdge(x, y), loop = a->addEdge(x, x);
  EXPECT_NE(e1, e2);
  EXPECT_EQ(a->source(loop), x);
  EXPECT_EQ(a->target(loop), x);
  EXPECT_THAT(edgeIds(*a), ElementsAre(e1.id, e2.id, loop.id));
}

TEST_F(Hierarchy, SubgraphListsElementsInTheOrderTheyWereAddedToIt) {
  std::vector<kor::node> made;
  for (int i = 0; i < 5; ++i)
    made.push_back(root.addNode());
  for (int i : {3, 0, 4})
    ASSERT_TRUE(a->addNode(made[i]));
  // The subgraph gives 3, 0, 4 as added, while the root keeps the order of creation.
  EXPECT_THAT(nodeIds(*a), ElementsAre(3u, 0u, 4u));
  EXPECT_THAT(nodeIds(root), ElementsAre(0u, 1u, 2u, 3u, 4u));
}

// Each bad handle fails with one error line and a refusal, and changes nothing anywhere.
TEST_F(Hierarchy, BadHandlesFailCleanlyAndChangeNothing) {
  // inA lies in a and the root, inB in b, a and the root, inC in c and the root. The cases below
  // build their mismatches from this.
  kor::node inA = a->addNode(), inB = b->addNode(), inC = c->addNode();
  kor::edge edgeOfC = c->addEdge(inC, c->addNode());
  // Only four nodes and one edge exist, so id 1000 is unknown in every graph.
  kor::node unknownNode(1000);
  kor::edge unknownEdge(1000);

  struct Case {
    const char* what;
    std::function<bool()> refused; // performs the misuse; true when it was refused
  };
  // The calls that make a new edge show a refusal by an invalid handle, the others by false; each
  // lambda turns its own form into true. The lambdas use the fixture and the handles by reference
  // and run within this test.
  const std::vector<Case> cases = {
      {"edge to a sibling's node", [&] { return !a->addEdge(inA, inC).isValid(); }},
      {"edge from a sibling's node", [&] { return !b->addEdge(inC, inB).isValid(); }},
      {"edge to an ancestor-only node", [&] { return !b->addEdge(inB, inA).isValid(); }},
      {"edge to an unknown node", [&] { return !root.addEdge(inA, unknownNode).isValid(); }},
      {"edge from the invalid node", [&] { return !root.addEdge(kor::node(), inA).isValid(); }},
      {"unknown node added to a subgraph", [&] { return !b->addNode(unknownNode); }},
      {"unknown node added to the root", [&] { return !root.addNode(unknownNode); }},
      {"unknown edge id", [&] { return !a->addEdge(unknownEdge); }},
      {"invalid edge", [&] { return !root.addEdge(kor::edge()); }},
      {"edge whose ends the subgraph lacks", [&] { return !a->addEdge(edgeOfC); }},
  };

  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // All four graphs are recorded, because a refused call could otherwise leave the element
    // behind in an ancestor it had already reached.
    std::vector<std::vector<unsigned int>> nodesBefore, edgesBefore;
    for (kor::Graph* g : {&root, a, b, c}) {
      nodesBefore.push_back(nodeIds(*g));
      edgesBefore.push_back(edgeIds(*g));
    }
    std::size_t linesBefore = errorLines();
    EXPECT_TRUE(test.refused());
    // Exactly one line, however many levels the call would have passed through.
    EXPECT_EQ(errorLines(), linesBefore + 1);
    std::size_t i = 0;
    for (kor::Graph* g : {&root, a, b, c}) {
      EXPECT_EQ(nodeIds(*g), nodesBefore[i]) << g->getName();
      EXPECT_EQ(edgeIds(*g), edgesBefore[i]) << g->getName();
      ++i;
    }
  }
}

TEST_F(Hierarchy, EndsOfAnEdgeTheGraphDoesNotHoldAreInvalid) {
  // On an empty root nothing backs the id at all.
  EXPECT_FALSE(root.source(kor::edge(7)).isValid());
  EXPECT_FALSE(root.target(kor::edge(7)).isValid());
  EXPECT_EQ(errorLines(), 2u);

  kor::node x = c->addNode(), y = c->addNode();
  kor::edge e = c->addEdge(x, y);
  // The first id past the last edge, the nearest one that is not in use.
  EXPECT_FALSE(root.source(kor::edge(e.id + 1)).isValid());
  EXPECT_FALSE(root.target(kor::edge()).isValid());
  EXPECT_FALSE(a->source(e).isValid()); // an edge of the sibling
  EXPECT_FALSE(b->target(e).isValid());
  // The two lines from the empty root and one for each of the four queries above.
  EXPECT_EQ(errorLines(), 6u);
  EXPECT_EQ(c->source(e), x);
  EXPECT_EQ(root.target(e), y);
  EXPECT_EQ(errorLines(), 6u);
}

// Random operations on every graph of the hierarchy, checked against a plain model of who holds
// what: a refused operation must be exactly one the model refuses, and the graphs must always list
// the model's elements in the model's order.
TEST_F(Hierarchy, RandomOperationsMatchAModel) {
  // The set answers membership, the vector keeps the order. A second add of the same id is ignored
  // and leaves it at its first position.
  struct Members {
    std::vector<unsigned int> order;
    std::set<unsigned int> set;
    void add(unsigned int id) {
      if (set.insert(id).second)
        order.push_back(id);
    }
  };
  const std::vector<kor::Graph*> graphs = {&root, a, b, c};
  // The root has no entry, which is what ends the climb in addUpward.
  const std::map<kor::Graph*, kor::Graph*> parentOf = {{a, &root}, {b, a}, {c, &root}};
  std::map<kor::Graph*, Members> nodes, edges;
  // Indexed by edge id, which works because the edges are numbered from 0 without gaps.
  std::vector<std::pair<unsigned int, unsigned int>> ends;
  unsigned int nodeCount = 0;

  // Adding to b also records the id in a and the root. Graphs that already have it keep their
  // order, so adding a known element again changes nothing.
  auto addUpward = [&](std::map<kor::Graph*, Members>& model, kor::Graph* g, unsigned int id) {
    for (kor::Graph* at = g; at != nullptr; at = parentOf.count(at) ? parentOf.at(at) : nullptr)
      model[at].add(id);
  };
  auto checkAll = [&] {
    for (kor::Graph* g : graphs) {
      SCOPED_TRACE(g->getName());
      ASSERT_EQ(nodeIds(*g), nodes[g].order);
      ASSERT_EQ(edgeIds(*g), edges[g].order);
      ASSERT_EQ(g->numberOfNodes(), nodes[g].order.size());
      ASSERT_EQ(g->numberOfEdges(), edges[g].order.size());
      // Goes two ids past the last one, so that ids not yet given out must be denied too.
      for (unsigned int id = 0; id < nodeCount + 2; ++id)
        ASSERT_EQ(g->contains(kor::node(id)), nodes[g].set.count(id) == 1) << id;
      for (unsigned int id = 0; id < ends.size() + 2; ++id)
        ASSERT_EQ(g->contains(kor::edge(id)), edges[g].set.count(id) == 1) << id;
    }
    // The root is asked since it holds every edge, whichever graph made it.
    for (unsigned int id = 0; id < ends.size(); ++id) {
      ASSERT_EQ(root.source(kor::edge(id)).id, ends[id].first);
      ASSERT_EQ(root.target(kor::edge(id)).id, ends[id].second);
    }
  };

  // The fixed seed makes every run perform the same operations, so the step named in a failure can
  // be reached again.
  std::mt19937 rng(20240611);
  for (int step = 0; step < 4000; ++step) {
    kor::Graph* g = graphs[rng() % graphs.size()];
    std::size_t linesBefore = errorLines();
    bool expectError = false;
    switch (rng() % 4) {
    case 0: {
      kor::node n = g->addNode();
      // Nodes are numbered through the whole hierarchy: the next id is the count so far, whichever
      // graph adds the node.
      ASSERT_EQ(n.id, nodeCount);
      addUpward(nodes, g, nodeCount++);
      break;
    }
    case 1: {
      // Two of the possible ids are unknown, so the refusal is drawn too, and the divisor is not 0
      // while there are no nodes.
      unsigned int id = rng() % (nodeCount + 2);
      // Any existing node may be added to any graph, as the root holds them all; g need not have
      // it yet.
      bool known = id < nodeCount;
      ASSERT_EQ(g->addNode(kor::node(id)), known);
      if (known)
        addUpward(nodes, g, id);
      expectError = !known;
      break;
    }
    case 2: {
      unsigned int s = rng() % (nodeCount + 1), t = rng() % (nodeCount + 1);
      // Both ends have to be in g itself. A node that only an ancestor or a sibling has makes the
      // edge impossible.
      bool possible = nodes[g].set.count(s) && nodes[g].set.count(t);
      kor::edge e = g->addEdge(kor::node(s), kor::node(t));
      ASSERT_EQ(e.isValid(), possible);
      if (possible) {
        // Holds only if a refused edge uses up no id.
        ASSERT_EQ(e.id, ends.size());
        ends.push_back({s, t});
        addUpward(edges, g, e.id);
      }
      expectError = !possible;
      break;
    }
    case 3: {
      unsigned int id = rng() % (ends.size() + 1);
      // The range test comes first so that ends[id] is not read beyond its end. An edge g already
      // holds counts as possible, since its ends are there.
      bool possible = id < ends.size() && nodes[g].set.count(ends[id].first) &&
                      nodes[g].set.count(ends[id].second);
      ASSERT_EQ(g->addEdge(kor::edge(id)), possible);
      if (possible)
        addUpward(edges, g, id);
      expectError = !possible;
      break;
    }
    }
    ASSERT_EQ(errorLines(), linesBefore + (expectError ? 1 : 0)) << "step " << step;
    // The full comparison runs at steps 0, 250 and so on up to 3750, sixteen times, and once more
    // after the loop. The checks of each operation's result and error count run at every step.
    if (step % 250 == 0)
      checkAll();
  }
  checkAll();
}

// --- properties -------------------------------------------------------------------------------

// root (owns "weight" and "size")
// +-- child
// |   +-- grandchild
// +-- sibling
class Properties : public ErrorCapture {
protected:
  // The graph that registers a property deletes it later, so the fixture does not. The root must
  // be declared first, because the other members are made from it.
  Properties()
      : child(root.addSubGraph("child")), grandchild(child->addSubGraph("grandchild")),
        sibling(root.addSubGraph("sibling")), weight(new kor::DoubleProperty(&root, "weight")),
        size(new kor::IntegerProperty(&root, "size")) {
    root.addLocalProperty("weight", weight);
    root.addLocalProperty("size", size);
  }
  kor::Graph root;
  kor::Graph* child;
  kor::Graph* grandchild;
  kor::Graph* sibling;
  kor::DoubleProperty* weight;
  kor::IntegerProperty* size;
};

TEST_F(Properties, RootPropertyIsVisibleTwoLevelsDown) {
  EXPECT_EQ(grandchild->getProperty("weight"), weight);
  EXPECT_TRUE(grandchild->hasProperty("weight"));
  // hasProperty() also counts what is inherited, hasLocalProperty() only what the graph itself
  // registered.
  EXPECT_FALSE(grandchild->hasLocalProperty("weight"));
  EXPECT_TRUE(root.hasLocalProperty("weight"));
  EXPECT_EQ(grandchild->getProperty("missing"), nullptr);
  EXPECT_FALSE(grandchild->hasProperty("missing"));
  EXPECT_EQ(grandchild->getProperty("Weight"), nullptr); // names are matched exactly
}

TEST_F(Properties, LocalPropertyShadowsTheInheritedOneBelowItOnly) {
  auto* own = new kor::DoubleProperty(child, "weight");
  ASSERT_TRUE(child->addLocalProperty("weight", own));
  // The search starts at the graph asked and moves up, so the nearest property wins. The root and
  // the sibling never pass through child and still see the root's.
  EXPECT_EQ(child->getProperty("weight"), own);
  EXPECT_EQ(grandchild->getProperty("weight"), own);
  EXPECT_EQ(root.getProperty("weight"), weight);
  EXPECT_EQ(sibling->getProperty("weight"), weight);

  // Removing the shadow uncovers the root's property again.
  ASSERT_TRUE(child->delLocalProperty("weight"));
  EXPECT_EQ(grandchild->getProperty("weight"), weight);
  // Nothing local is left to remove. The inherited "weight" is still visible, but it cannot be
  // deleted through child.
  EXPECT_FALSE(child->delLocalProperty("weight"));
}

TEST_F(Properties, PropertyNamesListEachVisibleNameOnceNearestFirst) {
  child->addLocalProperty("weight", new kor::DoubleProperty(child, "weight"));
  child->addLocalProperty("label", new kor::BooleanProperty(child, "label"));
  grandchild->addLocalProperty("size", new kor::IntegerProperty(grandchild, "size"));
  grandchild->addLocalProperty("depth", new kor::IntegerProperty(grandchild, "depth"));

  // The grandchild gives size and depth, and the child adds weight and label. The root's weight
  // and size are both listed by then, so they do not appear a second time.
  std::vector<std::string> names = drain(grandchild->getPropertyNames());
  // Own names first, then the child's, then what the root adds.
  EXPECT_THAT(names, ElementsAre("size", "depth", "weight", "label"));
  // Each listed name leads to the property that the graph sees under it.
  for (const std::string& name : names)
    EXPECT_NE(grandchild->getProperty(name), nullptr) << name;

  EXPECT_THAT(drain(child->getPropertyNames()), ElementsAre("weight", "label", "size"));
  EXPECT_THAT(drain(sibling->getPropertyNames()), ElementsAre("weight", "size"));
  EXPECT_THAT(drain(grandchild->getLocalPropertyNames()), ElementsAre("size", "depth"));
}

TEST_F(Properties, TypedLookUpReturnsTheVisiblePropertyOfThatType) {
  EXPECT_EQ(grandchild->getProperty<kor::DoubleProperty>("weight"), weight);
  EXPECT_FALSE(grandchild->hasLocalProperty("weight")); // found, so nothing was created
  EXPECT_EQ(root.getProperty<kor::IntegerProperty>("size"), size);
}

TEST_F(Properties, TypedLookUpOfAnotherTypeAnswersNullAndCreatesNothing) {
  // The name is taken by a double property, so the answer is null and no integer property is made
  // to hide it.
  EXPECT_EQ(grandchild->getProperty<kor::IntegerProperty>("weight"), nullptr);
  EXPECT_FALSE(grandchild->hasLocalProperty("weight"));
  EXPECT_EQ(root.getProperty<kor::BooleanProperty>("weight"), nullptr);
  EXPECT_EQ(root.getProperty("weight"), weight);
  // A base-class property is not one of a derived type.
  EXPECT_EQ(root.getProperty<TrackedProperty>("weight"), nullptr);
  // The local look-up refuses as well when the graph's own property has another type.
  EXPECT_EQ(root.getLocalProperty<kor::IntegerProperty>("weight"), nullptr);
  EXPECT_EQ(root.getProperty("weight"), weight);
  EXPECT_EQ(errorLines(), 0u);
}

TEST_F(Properties, TypedLookUpAcceptsADerivedPropertyAsItsBase) {
  auto* tracked = new TrackedProperty(child, "tracked");
  child->addLocalProperty("tracked", tracked);
  // The type of the object counts, not an exact match: a TrackedProperty is a DoubleProperty and
  // answers to both.
  EXPECT_EQ(grandchild->getProperty<kor::DoubleProperty>("tracked"), tracked);
  EXPECT_EQ(grandchild->getProperty<TrackedProperty>("tracked"), tracked);
}

TEST_F(Properties, TypedLookUpCreatesAMissingPropertyOnThisGraphOnceAndReusesIt) {
  // Nobody in the hierarchy has "fresh", so it is created on the graph that was asked and not on
  // the root; child does not see it.
  kor::DoubleProperty* made = grandchild->getProperty<kor::DoubleProperty>("fresh");
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(grandchild->hasLocalProperty("fresh"));
  EXPECT_FALSE(child->hasProperty("fresh"));
  EXPECT_EQ(made->getGraph(), grandchild);
  EXPECT_EQ(made->getName(), "fresh");
  EXPECT_EQ(grandchild->getProperty("fresh"), made);
  EXPECT_EQ(grandchild->getProperty<kor::DoubleProperty>("fresh"), made);
  EXPECT_EQ(grandchild->getLocalProperty<kor::DoubleProperty>("fresh"), made);
  // Asking again with another type finds it and refuses it; nothing is replaced.
  EXPECT_EQ(grandchild->getProperty<kor::IntegerProperty>("fresh"), nullptr);
  EXPECT_EQ(grandchild->getProperty("fresh"), made);
  EXPECT_THAT(drain(grandchild->getLocalPropertyNames()), ElementsAre("fresh"));
}

TEST_F(Properties, LocalLookUpCreatesALocalShadowOfAnInheritedProperty) {
  // Looks at this graph alone, so the root's weight does not count as found and a second one is
  // created here. The plain typed look-up would have returned the root's.
  kor::DoubleProperty* local = grandchild->getLocalProperty<kor::DoubleProperty>("weight");
  ASSERT_NE(local, nullptr);
  EXPECT_NE(local, weight);
  EXPECT_EQ(local->getGraph(), grandchild);
  EXPECT_EQ(grandchild->getProperty("weight"), local);
  EXPECT_EQ(child->getProperty("weight"), weight);
  EXPECT_EQ(grandchild->getLocalProperty<kor::DoubleProperty>("weight"), local);
  // Even of another type than the inherited one: the local look-up ignores ancestors.
  kor::BooleanProperty* flag = child->getLocalProperty<kor::BooleanProperty>("size");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(child->getProperty("size"), flag);
  EXPECT_EQ(root.getProperty("size"), size);
}

TEST_F(Properties, RegisteringTwiceUnderOneNameOrNothingIsRefused) {
  // On the stack on purpose: a refused property is not owned by the graph. Had it been accepted,
  // the graph would later delete an object that was never allocated.
  kor::DoubleProperty second(&root, "weight"); // refused, so it stays ours
  EXPECT_FALSE(root.addLocalProperty("weight", &second));
  EXPECT_EQ(errorLines(), 1u);
  EXPECT_EQ(root.getProperty("weight"), weight);
  EXPECT_FALSE(root.addLocalProperty("nothing", nullptr));
  EXPECT_EQ(errorLines(), 2u);
  EXPECT_FALSE(root.hasLocalProperty("nothing"));
}

// The watcher hears of the first edge and of every 65536th, whichever graph of the hierarchy adds
// them, and nothing once removed.
TEST(GraphGrowth, AWatcherHearsOfEvery65536thEdgeOfTheRoot) {
  // Notes the number passed in, which is the number of edges the root holds before the new one is
  // added.
  struct Recorder : kor::EdgeWatcher {
    std::vector<unsigned int> heard;
    void addingEdges(unsigned int edges) override { heard.push_back(edges); }
  };
  kor::Graph root;
  kor::Graph* sub = root.addSubGraph("sub");
  kor::node a = sub->addNode(), b = sub->addNode();
  Recorder recorder;
  sub->watchEdges(&recorder); // a subgraph sets the root's watcher
  for (unsigned int i = 0; i < 65536; ++i)
    root.addEdge(a, b);
  // The loop made edges 0 to 65535, so the count is 65536 when this one arrives and the watcher is
  // called for the second time.
  sub->addEdge(b, a); // edge 65536, added through the subgraph
  // The count goes from 65537 to 131072, and only the last edge of this loop reaches a multiple of
  // 65536.
  for (unsigned int i = 0; i < 65536; ++i)
    root.addEdge(a, b);
  EXPECT_THAT(recorder.heard, ElementsAre(0u, 65536u, 131072u));
  root.watchEdges(nullptr);
  // The last edge of this loop would be announced at 196608, three times 65536, so the silence is
  // due to the removal of the watcher.
  for (unsigned int i = 0; i < 65536; ++i)
    root.addEdge(a, b);
  EXPECT_EQ(recorder.heard.size(), 3u);
}

TEST(GraphOwnership, GraphDeletesItsPropertiesSubgraphsFirst) {
  // Declared outside the block so that it outlives the graph, whose properties write to it as they
  // are destroyed.
  std::vector<std::string> destroyed;
  {
    kor::Graph root;
    kor::Graph* sub = root.addSubGraph();
    root.addLocalProperty("r1", new TrackedProperty(&root, "r1", &destroyed));
    sub->addLocalProperty("s1", new TrackedProperty(sub, "s1", &destroyed));
    root.addLocalProperty("r2", new TrackedProperty(&root, "r2", &destroyed));
    // Removing a property destroys it at once, so r2 comes first in the log, before the graph
    // itself goes.
    ASSERT_TRUE(root.delLocalProperty("r2"));
    EXPECT_THAT(destroyed, ElementsAre("r2"));
  }
  ASSERT_EQ(destroyed.size(), 3u);
  EXPECT_EQ(destroyed[1], "s1");
  EXPECT_EQ(destroyed[2], "r1");
}

TEST(GraphAttributes, AttributesAreTheGraphsOwn) {
  kor::Graph root;
  kor::Graph* sub = root.addSubGraph();
  root.getAttributes().set("name", std::string("demo"));
  std::string name;
  EXPECT_TRUE(root.getAttributes().get("name", name));
  EXPECT_EQ(name, "demo");
  // Attributes are not looked up in the ancestors, unlike properties.
  EXPECT_FALSE(sub->getAttributes().exists("name"));
}

// --- memory -----------------------------------------------------------------------------------

TEST(GraphMemory, IteratingAllocatesOnlyTheIterator) {
  kor::Graph root;
  kor::Graph* sub = root.addSubGraph();
  const unsigned int nodeCount = 1000, edgeCount = 100000;
  for (unsigned int i = 0; i < nodeCount; ++i)
    sub->addNode();
  // Edge 0 runs from node 0 to node 1, edge 1 from 1 to 8. The pattern repeats after 1000 edges,
  // so there are many parallel ones. The largest product, 699994, fits an unsigned int.
  for (unsigned int i = 0; i < edgeCount; ++i)
    sub->addEdge(kor::node(i % nodeCount), kor::node((i * 7 + 1) % nodeCount));
  ASSERT_EQ(root.numberOfEdges(), edgeCount);

  for (kor::Graph* g : {&root, sub}) {
    unsigned long long sum = 0;
    std::size_t visited = 0;
    kortest::AllocationStats edgesLoop, nodesLoop;
    {
      // Opened just before the iterator is made. Nothing else inside the block may allocate, so
      // the expectations wait until the scope has closed.
      kortest::AllocationScope scope;
      kor::Iterator<kor::edge>* it = g->getEdges();
      while (it->hasNext()) {
        kor::edge e = it->next();
        // Asks for both ends of each edge, so the count also shows that source() and target()
        // allocate nothing.
        sum += g->source(e).id + g->target(e).id;
        ++visited;
      }
      // Written by hand, this loop has to delete its iterator itself. Releasing memory is not
      // counted.
      delete it;
      edgesLoop = scope.stats();
    }
    {
      // A new scope starts again from zero, so the edge loop does not add to this figure.
      kortest::AllocationScope scope;
      for (kor::node n : kor::iterate(g->getNodes()))
        sum += n.id;
      nodesLoop = scope.stats();
    }
    EXPECT_EQ(visited, edgeCount);
    // One allocation for 100000 edges: it is the iterator itself, with no copy of the list behind
    // it.
    EXPECT_EQ(edgesLoop.count, 1u) << (g == &root ? "root" : "subgraph");
    EXPECT_EQ(nodesLoop.count, 1u) << (g == &root ? "root" : "subgraph");
    // Uses the sums, so that the work of both loops has a visible result.
    EXPECT_GT(sum, 0u);
  }
}

} // namespace
