// Listing and counting the elements that hold a value of their own: the two iterator adapters on
// their own, then one table of the graph-filter rules run over nodes and edges in dense and in
// sparse storage, checked against a model of the values set.
#include "tests/container/ContainerInspector.h"
#include "tests/property/PropertyTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using kor::edge;
using kor::Graph;
using kor::node;
using kortest::drain;
using kortest::InspectableProperty;
using kortest::Kind;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

//===----------------------------------------------------------------------===//
// The adapters
//===----------------------------------------------------------------------===//

/// An iterator that checks how it is used: next() only while hasNext() is true. It tells its
/// owner when it is deleted.
template <class T> class StrictIterator : public kor::Iterator<T> {
public:
  StrictIterator(std::vector<T> items, bool* deleted) : items(std::move(items)), deleted(deleted) {}
  ~StrictIterator() override { *deleted = true; }
  T next() override {
    ++nexts;
    if (pos >= items.size()) {
      ADD_FAILURE() << "next() called on an exhausted iterator";
      return T();
    }
    return items[pos++];
  }
  bool hasNext() override {
    ++hasNexts;
    return pos < items.size();
  }
  std::vector<T> items;
  std::size_t pos = 0;
  bool* deleted;
  unsigned int nexts = 0, hasNexts = 0;
};

struct FilterCase {
  const char* name;
  std::vector<unsigned int> items;
  bool withGraph; // false: a null graph, which lets everything through
  std::set<unsigned int> members;
  std::vector<unsigned int> expected;
};

std::ostream& operator<<(std::ostream& os, const FilterCase& c) {
  return os << c.name;
}

class GraphEltIteratorFilter : public ::testing::TestWithParam<FilterCase> {};

// The root holds nodes 0..9; the filter graph is a subgraph holding the members.
TEST_P(GraphEltIteratorFilter, LetsThroughTheGraphsElementsInOrder) {
  const FilterCase& c = GetParam();
  Graph root;
  for (int i = 0; i < 10; ++i)
    root.addNode();
  Graph* sub = root.addSubGraph("filter");
  for (unsigned int m : c.members)
    sub->addNode(node(m));
  std::vector<node> items;
  for (unsigned int id : c.items)
    items.push_back(node(id));

  bool deleted = false;
  auto* inner = new StrictIterator<node>(items, &deleted);
  auto* filter = new GraphEltIterator<node>(c.withGraph ? sub : nullptr, inner);
  // Built one element ahead: asking again does not touch the wrapped iterator.
  const unsigned int pulled = inner->nexts;
  const bool first = filter->hasNext();
  EXPECT_EQ(filter->hasNext(), first);
  EXPECT_EQ(inner->nexts, pulled);
  EXPECT_EQ(first, !c.expected.empty());

  std::vector<unsigned int> out;
  while (filter->hasNext())
    out.push_back(filter->next().id);
  EXPECT_THAT(out, ElementsAreArray(c.expected));
  EXPECT_FALSE(deleted);
  delete filter;
  EXPECT_TRUE(deleted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphEltIteratorFilter,
    ::testing::Values(FilterCase{"NothingToFilter", {}, true, {1, 2}, {}},
                      FilterCase{"NoneContained", {1, 2, 3}, true, {0, 9}, {}},
                      FilterCase{"OnlyTheLast", {1, 2, 3}, true, {3}, {3}},
                      FilterCase{"OnlyTheFirst", {1, 2, 3}, true, {1}, {1}},
                      FilterCase{"EveryOther", {1, 2, 3, 4, 5}, true, {2, 4}, {2, 4}},
                      FilterCase{"AllContained", {5, 1, 7}, true, {1, 5, 7}, {5, 1, 7}},
                      FilterCase{"NullGraph", {5, 1, 7}, false, {}, {5, 1, 7}},
                      FilterCase{"LastTwoAfterAGap", {0, 1, 2, 3, 8, 9}, true, {8, 9}, {8, 9}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST(GraphEltIteratorEdges, FiltersEdgesByTheGraphsEdges) {
  Graph root;
  for (int i = 0; i < 4; ++i)
    root.addNode();
  for (unsigned int i = 0; i < 3; ++i)
    root.addEdge(node(i), node(i + 1));
  Graph* sub = root.addSubGraph("sub");
  sub->addNode(node(1));
  sub->addNode(node(2));
  sub->addEdge(edge(1));
  bool deleted = false;
  EXPECT_THAT(drain(new GraphEltIterator<edge>(
                  sub, new StrictIterator<edge>({edge(0), edge(1), edge(2)}, &deleted))),
              ElementsAre(1u));
  EXPECT_TRUE(deleted);
}

TEST(UINTIterator, TurnsIdsIntoHandlesAndOwnsWhatItWraps) {
  bool deleted = false;
  EXPECT_THAT(
      drain(new kor::UINTIterator<node>(new StrictIterator<unsigned int>({4, 0, 9}, &deleted))),
      ElementsAre(4u, 0u, 9u));
  EXPECT_TRUE(deleted);
  deleted = false;
  EXPECT_THAT(drain(new kor::UINTIterator<edge>(new StrictIterator<unsigned int>({}, &deleted))),
              IsEmpty());
  EXPECT_TRUE(deleted);
  // A search the container could not build yields nothing and deletes nothing.
  EXPECT_THAT(drain(new kor::UINTIterator<node>(nullptr)), IsEmpty());
}

//===----------------------------------------------------------------------===//
// The property's listings and counts
//===----------------------------------------------------------------------===//

enum class Layout { DENSE, SPARSE };

/// The ids given a value of their own, then those given one and set back to the default.
struct LayoutIds {
  std::vector<unsigned int> kept;
  std::vector<unsigned int> reset;
};

LayoutIds idsOf(Layout l) {
  return l == Layout::DENSE ? LayoutIds{{1, 2, 3, 5, 7}, {4, 8}}
                            : LayoutIds{{3, 40, 90, 150, 198}, {120, 41}};
}

enum class Own { ROOT, SUBGRAPH, NONE };
enum class Query { NONE, OWN, ROOT, SOME, NONE_OF_THEM, ONLY_LAST, OTHER_ROOT };
enum class Filter { NOTHING, BY_QUERY, BY_OWN };

struct RuleCase {
  const char* name;
  bool named;
  Own own;
  Query query;
  Filter filter;
};

std::ostream& operator<<(std::ostream& os, const RuleCase& c) {
  return os << c.name;
}

const RuleCase RULES[] = {
    {"Named_OwnRoot_Null", true, Own::ROOT, Query::NONE, Filter::NOTHING},
    {"Named_OwnRoot_Own", true, Own::ROOT, Query::OWN, Filter::NOTHING},
    {"Named_OwnRoot_Some", true, Own::ROOT, Query::SOME, Filter::BY_QUERY},
    {"Named_OwnRoot_NoneOfThem", true, Own::ROOT, Query::NONE_OF_THEM, Filter::BY_QUERY},
    {"Named_OwnRoot_OnlyLast", true, Own::ROOT, Query::ONLY_LAST, Filter::BY_QUERY},
    {"Named_OwnRoot_OtherRoot", true, Own::ROOT, Query::OTHER_ROOT, Filter::BY_QUERY},
    {"Unnamed_OwnRoot_Null", false, Own::ROOT, Query::NONE, Filter::BY_OWN},
    {"Unnamed_OwnRoot_Own", false, Own::ROOT, Query::OWN, Filter::BY_OWN},
    {"Unnamed_OwnRoot_Some", false, Own::ROOT, Query::SOME, Filter::BY_QUERY},
    {"Unnamed_OwnRoot_OtherRoot", false, Own::ROOT, Query::OTHER_ROOT, Filter::BY_QUERY},
    {"Named_OwnSub_Null", true, Own::SUBGRAPH, Query::NONE, Filter::NOTHING},
    {"Named_OwnSub_Own", true, Own::SUBGRAPH, Query::OWN, Filter::NOTHING},
    {"Named_OwnSub_Root", true, Own::SUBGRAPH, Query::ROOT, Filter::BY_QUERY},
    {"Named_OwnSub_Some", true, Own::SUBGRAPH, Query::SOME, Filter::BY_QUERY},
    {"Named_OwnSub_NoneOfThem", true, Own::SUBGRAPH, Query::NONE_OF_THEM, Filter::BY_QUERY},
    {"Unnamed_OwnSub_Null", false, Own::SUBGRAPH, Query::NONE, Filter::BY_OWN},
    {"Unnamed_OwnSub_Own", false, Own::SUBGRAPH, Query::OWN, Filter::BY_OWN},
    {"Unnamed_OwnSub_Root", false, Own::SUBGRAPH, Query::ROOT, Filter::BY_QUERY},
    {"Unnamed_OwnSub_OnlyLast", false, Own::SUBGRAPH, Query::ONLY_LAST, Filter::BY_QUERY},
    {"Named_NoGraph_Null", true, Own::NONE, Query::NONE, Filter::NOTHING},
    {"Named_NoGraph_Some", true, Own::NONE, Query::SOME, Filter::BY_QUERY},
    {"Named_NoGraph_OnlyLast", true, Own::NONE, Query::ONLY_LAST, Filter::BY_QUERY},
    {"Unnamed_NoGraph_Null", false, Own::NONE, Query::NONE, Filter::NOTHING},
    {"Unnamed_NoGraph_NoneOfThem", false, Own::NONE, Query::NONE_OF_THEM, Filter::BY_QUERY},
    {"Unnamed_NoGraph_OnlyLast", false, Own::NONE, Query::ONLY_LAST, Filter::BY_QUERY},
};

class NonDefaultEnumeration : public ::testing::TestWithParam<std::tuple<RuleCase, Kind, Layout>> {
protected:
  static constexpr unsigned int SIZE = 200;

  NonDefaultEnumeration() {
    // Root: nodes 0..199, edge i from node i to node i + 1. Another root with 50 of each.
    for (unsigned int i = 0; i < SIZE; ++i)
      root.addNode();
    for (unsigned int i = 0; i + 1 < SIZE; ++i)
      root.addEdge(node(i), node(i + 1));
    for (unsigned int i = 0; i < 50; ++i)
      otherRoot.addNode();
    for (unsigned int i = 0; i + 1 < 50; ++i)
      otherRoot.addEdge(node(i), node(i + 1));
    ownSub = root.addSubGraph("own");
    some = root.addSubGraph("some");
    noneOfThem = root.addSubGraph("none of them");
    onlyLast = root.addSubGraph("only the last");
  }

  /// Adds element id of the kind under test to a subgraph, with its ends for an edge.
  void addTo(Graph* g, unsigned int id) {
    if (kind() == Kind::NODE) {
      g->addNode(node(id));
    } else {
      g->addNode(node(id));
      g->addNode(node(id + 1));
      g->addEdge(edge(id));
    }
  }

  bool contains(const Graph* g, unsigned int id) const {
    return kind() == Kind::NODE ? g->contains(node(id)) : g->contains(edge(id));
  }

  Kind kind() const { return std::get<1>(GetParam()); }

  std::vector<unsigned int> list(const kor::PropertyInterface& p, const Graph* g) const {
    return kind() == Kind::NODE ? drain(p.getNonDefaultValuatedNodes(g))
                                : drain(p.getNonDefaultValuatedEdges(g));
  }
  unsigned int count(const kor::PropertyInterface& p, const Graph* g) const {
    return kind() == Kind::NODE ? p.numberOfNonDefaultValuatedNodes(g)
                                : p.numberOfNonDefaultValuatedEdges(g);
  }

  Graph root, otherRoot;
  Graph* ownSub;
  Graph* some;
  Graph* noneOfThem;
  Graph* onlyLast;
};

TEST_P(NonDefaultEnumeration, ListsAndCountsWhatTheFilterRuleLetsThrough) {
  const RuleCase& c = std::get<0>(GetParam());
  const Kind k = kind();
  const Layout layout = std::get<2>(GetParam());
  Graph* own = c.own == Own::ROOT ? &root : c.own == Own::SUBGRAPH ? ownSub : nullptr;
  InspectableProperty p(own, c.named ? "p" : "");
  p.setAllNodeValue("nd");
  p.setAllEdgeValue("ed");
  const LayoutIds ids = idsOf(layout);
  for (unsigned int id : ids.kept)
    kortest::setValue(p, k, id, "v" + std::to_string(id));
  for (unsigned int id : ids.reset) {
    kortest::setValue(p, k, id, "briefly");
    kortest::setValue(p, k, id, k == Kind::NODE ? "nd" : "ed");
  }
  ASSERT_EQ(kor::Inspect::state(p.storage(k)),
            layout == Layout::DENSE ? kor::Inspect::VECT : kor::Inspect::HASH);

  // The container's own search order, checked against the model as a set.
  const std::vector<unsigned int> order = drain(
      new kor::UINTIterator<node>(p.storage(k).findAll(k == Kind::NODE ? "nd" : "ed", false)));
  ASSERT_EQ(std::set<unsigned int>(order.begin(), order.end()),
            std::set<unsigned int>(ids.kept.begin(), ids.kept.end()));
  ASSERT_EQ(order.size(), ids.kept.size());

  // The subgraphs, by position in that order: the property's own graph holds the 1st, 3rd and
  // 5th; "some" the 2nd and 3rd; "only the last" the last; each also holds an element without a
  // value of its own, and "none of them" holds only such elements.
  const unsigned int idle = 0; // never given a value in either layout
  addTo(ownSub, order[0]);
  addTo(ownSub, order[2]);
  addTo(ownSub, order[4]);
  addTo(some, order[1]);
  addTo(some, order[2]);
  addTo(onlyLast, order.back());
  for (Graph* g : {ownSub, some, noneOfThem, onlyLast})
    addTo(g, idle);
  addTo(noneOfThem, 100);
  // Building the subgraphs may add end nodes of edges; what matters is the kind under test.
  ASSERT_FALSE(contains(noneOfThem, order[0]));

  const Graph* query = nullptr;
  switch (c.query) {
  case Query::NONE:
    break;
  case Query::OWN:
    query = own;
    break;
  case Query::ROOT:
    query = &root;
    break;
  case Query::SOME:
    query = some;
    break;
  case Query::NONE_OF_THEM:
    query = noneOfThem;
    break;
  case Query::ONLY_LAST:
    query = onlyLast;
    break;
  case Query::OTHER_ROOT:
    query = &otherRoot;
    break;
  }
  const Graph* filter = c.filter == Filter::NOTHING    ? nullptr
                        : c.filter == Filter::BY_QUERY ? query
                                                       : own;
  std::vector<unsigned int> expected;
  for (unsigned int id : order)
    if (filter == nullptr || contains(filter, id))
      expected.push_back(id);

  EXPECT_THAT(list(p, query), ElementsAreArray(expected));
  // Counting without a graph is the container's count, filter or not; with one, the listing's.
  EXPECT_EQ(count(p, query), query == nullptr ? ids.kept.size() : expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, NonDefaultEnumeration,
    ::testing::Combine(::testing::ValuesIn(RULES), ::testing::Values(Kind::NODE, Kind::EDGE),
                       ::testing::Values(Layout::DENSE, Layout::SPARSE)),
    [](const ::testing::TestParamInfo<std::tuple<RuleCase, Kind, Layout>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             kortest::kindName(std::get<1>(info.param)) +
             (std::get<2>(info.param) == Layout::DENSE ? "_dense" : "_sparse");
    });

TEST(NonDefaultEnumerationEmpty, NothingHeldListsNothingWithOrWithoutAGraph) {
  Graph root;
  for (int i = 0; i < 5; ++i)
    root.addNode();
  root.addEdge(node(0), node(1));
  Graph* sub = root.addSubGraph("sub");
  for (const char* name : {"p", ""}) {
    kor::StringProperty p(&root, name);
    p.setNodeValue(node(2), "x");
    p.erase(node(2)); // set back to the default: neither listed nor counted
    for (const Graph* g : {static_cast<const Graph*>(nullptr), static_cast<const Graph*>(&root),
                           static_cast<const Graph*>(sub)}) {
      std::unique_ptr<kor::Iterator<node>> nodes(p.getNonDefaultValuatedNodes(g));
      std::unique_ptr<kor::Iterator<edge>> edges(p.getNonDefaultValuatedEdges(g));
      EXPECT_FALSE(nodes->hasNext());
      EXPECT_FALSE(edges->hasNext());
      EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(g), 0u);
      EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(g), 0u);
    }
  }
}

TEST(NonDefaultEnumerationEmpty, AValueEqualToANewDefaultIsNoLongerListed) {
  kor::StringProperty p(nullptr, "p");
  p.setNodeValue(node(1), "a");
  p.setNodeValue(node(2), "b");
  p.setAllNodeValue("a");
  p.setNodeValue(node(3), "b");
  EXPECT_THAT(drain(p.getNonDefaultValuatedNodes()), ElementsAre(3u));
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 1u);
}

/// Counts the listings it hands out, to show that counting with a graph goes through them.
class CountingListings : public kor::StringProperty {
public:
  using kor::StringProperty::StringProperty;
  kor::Iterator<node>* getNonDefaultValuatedNodes(const Graph* g) const override {
    ++nodeListings;
    return kor::StringProperty::getNonDefaultValuatedNodes(g);
  }
  kor::Iterator<edge>* getNonDefaultValuatedEdges(const Graph* g) const override {
    ++edgeListings;
    return kor::StringProperty::getNonDefaultValuatedEdges(g);
  }
  mutable unsigned int nodeListings = 0, edgeListings = 0;
};

TEST(NonDefaultEnumerationCount, WithAGraphCountsThroughTheListingWithoutOneDoesNot) {
  Graph root;
  for (int i = 0; i < 5; ++i)
    root.addNode();
  root.addEdge(node(0), node(1));
  CountingListings p(&root, "p");
  p.setNodeValue(node(1), "x");
  p.setEdgeValue(edge(0), "x");
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(nullptr), 1u);
  EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(nullptr), 1u);
  EXPECT_EQ(p.nodeListings + p.edgeListings, 0u);
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(&root), 1u);
  EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(&root), 1u);
  EXPECT_EQ(p.nodeListings, 1u);
  EXPECT_EQ(p.edgeListings, 1u);
}

TEST(NonDefaultEnumerationOwnership, DeletingTheOutermostIteratorFreesTheWholeChain) {
  // Every shape of chain, deleted fresh, half-walked and walked to the end; the sanitizer build
  // reports any link left behind.
  Graph root;
  for (int i = 0; i < 100; ++i)
    root.addNode();
  for (unsigned int i = 0; i + 1 < 100; ++i)
    root.addEdge(node(i), node(i + 1));
  Graph* sub = root.addSubGraph("sub");
  sub->addNode(node(3));
  for (Layout layout : {Layout::DENSE, Layout::SPARSE})
    for (const char* name : {"p", ""}) {
      kor::StringProperty p(&root, name);
      for (unsigned int id : idsOf(layout).kept) {
        p.setNodeValue(node(id % 100), "x");
        p.setEdgeValue(edge(id % 99), "x");
      }
      for (const Graph* g : {static_cast<const Graph*>(nullptr), static_cast<const Graph*>(&root),
                             static_cast<const Graph*>(sub)})
        for (int steps : {0, 1, 1000}) {
          kor::Iterator<node>* nodes = p.getNonDefaultValuatedNodes(g);
          kor::Iterator<edge>* edges = p.getNonDefaultValuatedEdges(g);
          for (int s = 0; s < steps && nodes->hasNext(); ++s)
            nodes->next();
          for (int s = 0; s < steps && edges->hasNext(); ++s)
            edges->next();
          delete nodes;
          delete edges;
        }
    }
}

} // namespace
