// One suite for every property type of the framework: the string property and the plain-value
// properties (double, integer, boolean) run the same checks of what they share, so that a
// behaviour one type gets right and another gets wrong shows here: defaults and set-all,
// notifications, counting, the graph filter of listings (also for an unnamed property), element
// and whole copies, and prototypes.
#include "PropertyTestSupport.h"

#include "host/ValueProperty.h"
#include "property/StringProperty.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

/// Per type: its value type, two values other than the type's default, and its type name.
template <class P> struct Values;
template <> struct Values<kor::StringProperty> {
  using Value = std::string;
  static Value a() { return "Physics"; }
  static Value b() { return "Linguistics"; }
  static constexpr const char* typeName = "string";
};
template <> struct Values<kor::DoubleProperty> {
  using Value = double;
  static Value a() { return 1.5; }
  static Value b() { return -2.25; }
  static constexpr const char* typeName = "double";
};
template <> struct Values<kor::IntegerProperty> {
  using Value = std::int64_t;
  static Value a() { return 42; }
  static Value b() { return -7; }
  static constexpr const char* typeName = "integer";
};
template <> struct Values<kor::BooleanProperty> {
  using Value = bool;
  static Value a() { return true; }
  // A boolean has one value besides its default: b() is the default itself, which set-all makes
  // a value of its own once the default changes.
  static Value b() { return false; }
  static constexpr const char* typeName = "boolean";
};

template <class T> std::vector<unsigned int> ids(kor::Iterator<T>* it) {
  std::vector<unsigned int> result;
  for (T x : kor::iterate(it))
    result.push_back(x.id);
  return result;
}

template <class P> class PropertyConformance : public ::testing::Test {
protected:
  using V = Values<P>;
  using Value = typename V::Value;
  static Value typeDefault() { return P(nullptr, "probe").getNodeDefaultValue(); }
};

using PropertyTypes = ::testing::Types<kor::StringProperty, kor::DoubleProperty,
                                       kor::IntegerProperty, kor::BooleanProperty>;
TYPED_TEST_SUITE(PropertyConformance, PropertyTypes);

TYPED_TEST(PropertyConformance, DefaultsSetAllAndErase) {
  using V = typename TestFixture::V;
  const auto none = TestFixture::typeDefault();
  kor::Graph g;
  TypeParam p(&g, "p");
  EXPECT_EQ(p.getTypename(), V::typeName);
  for (unsigned int id : {0u, 1u, 4000000000u}) {
    EXPECT_EQ(p.getNodeValue(kor::node(id)), none);
    EXPECT_EQ(p.getEdgeValue(kor::edge(id)), none);
  }
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 0u);

  p.setNodeValue(kor::node(1), V::a());
  p.setEdgeValue(kor::edge(1), V::a());
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 1u);
  EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(), 1u);
  // Setting the default is an erase: the element is no longer counted.
  p.setNodeValue(kor::node(1), none);
  p.erase(kor::edge(1));
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 0u);
  EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(), 0u);

  // Set-all makes a new default and drops every own value; the old default is then a value.
  p.setNodeValue(kor::node(3), V::a());
  p.setAllNodeValue(V::a());
  EXPECT_EQ(p.getNodeDefaultValue(), V::a());
  EXPECT_EQ(p.getNodeValue(kor::node(99)), V::a());
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 0u);
  p.setNodeValue(kor::node(7), none);
  EXPECT_THAT(ids(p.getNonDefaultValuatedNodes()), ElementsAre(7u));
  EXPECT_EQ(p.getEdgeDefaultValue(), none) << "nodes and edges keep separate defaults";
}

TYPED_TEST(PropertyConformance, EverySetNotifiesOnceBeforeAndAfterAndStreamsNotifyNobody) {
  using V = typename TestFixture::V;
  TypeParam p(nullptr, "p");
  kortest::EventLog log;
  p.addListener(&log);
  p.setNodeValue(kor::node(1), V::a());
  p.setNodeValue(kor::node(1), V::a()); // no change, told all the same
  p.setAllEdgeValue(V::a());
  std::vector<kor::Event::Kind> kinds;
  for (const kor::Event& e : log.events)
    kinds.push_back(e.kind());
  EXPECT_THAT(kinds,
              ElementsAre(kor::Event::BEFORE_SET_NODE_VALUE, kor::Event::AFTER_SET_NODE_VALUE,
                          kor::Event::BEFORE_SET_NODE_VALUE, kor::Event::AFTER_SET_NODE_VALUE,
                          kor::Event::BEFORE_SET_ALL_EDGE_VALUE,
                          kor::Event::AFTER_SET_ALL_EDGE_VALUE));

  std::stringstream stream;
  p.writeNodeValue(stream, kor::node(1));
  p.writeEdgeDefaultValue(stream);
  TypeParam q(nullptr, "q");
  kortest::EventLog quiet;
  q.addListener(&quiet);
  ASSERT_TRUE(q.readNodeValue(stream, kor::node(5)));
  ASSERT_TRUE(q.readEdgeDefaultValue(stream));
  EXPECT_EQ(q.getNodeValue(kor::node(5)), V::a());
  EXPECT_EQ(q.getEdgeDefaultValue(), V::a());
  EXPECT_THAT(quiet.events, IsEmpty());
}

/// A graph of 10 nodes and 9 edges in a chain, a subgraph of some of them, and values on
/// elements inside and outside the graph (node 20 and edge 30 are no elements of it).
struct FilterScene {
  kor::Graph root;
  kor::Graph* sub = nullptr;
  FilterScene() {
    for (int i = 0; i < 10; ++i)
      root.addNode();
    for (unsigned int i = 0; i < 9; ++i)
      root.addEdge(kor::node(i), kor::node(i + 1));
    sub = root.addSubGraph();
    for (unsigned int i : {1u, 2u, 3u, 5u, 7u})
      sub->addNode(kor::node(i));
    for (unsigned int i : {1u, 2u})
      sub->addEdge(kor::edge(i));
  }
  template <class P, class Value> void fill(P& p, Value v) {
    for (unsigned int i : {0u, 2u, 3u, 7u, 9u, 20u})
      p.setNodeValue(kor::node(i), v);
    for (unsigned int i : {1u, 4u, 30u})
      p.setEdgeValue(kor::edge(i), v);
  }
};

TYPED_TEST(PropertyConformance, ListingsKeepOnlyTheFilterGraphsElements) {
  using V = typename TestFixture::V;
  FilterScene scene;
  TypeParam named(&scene.root, "p");
  scene.fill(named, V::a());
  EXPECT_THAT(ids(named.getNonDefaultValuatedNodes()),
              UnorderedElementsAreArray({0u, 2u, 3u, 7u, 9u, 20u}));
  EXPECT_THAT(ids(named.getNonDefaultValuatedNodes(scene.sub)),
              UnorderedElementsAreArray({2u, 3u, 7u}));
  EXPECT_THAT(ids(named.getNonDefaultValuatedEdges(scene.sub)), ElementsAre(1u));
  EXPECT_EQ(named.numberOfNonDefaultValuatedNodes(), 6u);
  EXPECT_EQ(named.numberOfNonDefaultValuatedNodes(scene.sub), 3u);
  EXPECT_EQ(named.numberOfNonDefaultValuatedEdges(scene.sub), 1u);
}

// An unnamed property is registered in no graph and may hold values of elements its graph does
// not have: its listings are filtered by its own graph even when asked without one. The count
// asked without a graph stays the plain count of values held.
TYPED_TEST(PropertyConformance, AnUnnamedPropertyIsFilteredByItsOwnGraph) {
  using V = typename TestFixture::V;
  FilterScene scene;
  TypeParam unnamed(&scene.root, "");
  scene.fill(unnamed, V::a());
  EXPECT_THAT(ids(unnamed.getNonDefaultValuatedNodes()),
              UnorderedElementsAreArray({0u, 2u, 3u, 7u, 9u}));
  EXPECT_THAT(ids(unnamed.getNonDefaultValuatedEdges()), UnorderedElementsAreArray({1u, 4u}));
  EXPECT_THAT(ids(unnamed.getNonDefaultValuatedNodes(scene.sub)),
              UnorderedElementsAreArray({2u, 3u, 7u}));
  EXPECT_EQ(unnamed.numberOfNonDefaultValuatedNodes(), 6u);
  EXPECT_EQ(unnamed.numberOfNonDefaultValuatedNodes(scene.sub), 3u);

  // Without a graph of its own there is nothing to filter by.
  TypeParam loose(nullptr, "");
  scene.fill(loose, V::a());
  EXPECT_THAT(ids(loose.getNonDefaultValuatedNodes()),
              UnorderedElementsAreArray({0u, 2u, 3u, 7u, 9u, 20u}));
  EXPECT_THAT(ids(loose.getNonDefaultValuatedEdges()), UnorderedElementsAreArray({1u, 4u, 30u}));
}

TYPED_TEST(PropertyConformance, CopiesTakeTheSourceValuesAndRefuseOtherTypes) {
  using V = typename TestFixture::V;
  const auto none = TestFixture::typeDefault();
  kor::Graph g;
  TypeParam from(&g, "from"), to(&g, "to");
  from.setNodeValue(kor::node(1), V::a());
  from.setEdgeValue(kor::edge(1), V::a());
  to.setNodeValue(kor::node(3), V::a());

  EXPECT_TRUE(to.copy(kor::node(2), kor::node(1), &from));
  EXPECT_TRUE(to.copy(kor::edge(2), kor::edge(1), &from, true));
  EXPECT_EQ(to.getNodeValue(kor::node(2)), V::a());
  EXPECT_EQ(to.getEdgeValue(kor::edge(2)), V::a());
  // With ifNotDefault a source element without a value of its own copies nothing; without it,
  // the default is copied and drops the destination's value.
  EXPECT_FALSE(to.copy(kor::node(3), kor::node(9), &from, true));
  EXPECT_EQ(to.getNodeValue(kor::node(3)), V::a());
  EXPECT_TRUE(to.copy(kor::node(3), kor::node(9), &from));
  EXPECT_EQ(to.getNodeValue(kor::node(3)), none);

  // A property of another type is no source, for an element or for the whole.
  kor::IntegerProperty integers(&g, "i");
  kor::StringProperty strings(&g, "s");
  kor::PropertyInterface* foreign = std::is_same<TypeParam, kor::StringProperty>::value
                                        ? static_cast<kor::PropertyInterface*>(&integers)
                                        : &strings;
  EXPECT_FALSE(to.copy(kor::node(2), kor::node(1), foreign));
  EXPECT_FALSE(to.copy(kor::edge(2), kor::edge(1), nullptr));
  std::ostringstream errors;
  kor::setErrorStream(&errors);
  to.copy(foreign);
  kor::setErrorStream(nullptr);
  EXPECT_EQ(to.getNodeValue(kor::node(2)), V::a());
  EXPECT_FALSE(errors.str().empty()) << "a refused whole copy says so";

  // A whole copy takes the defaults and the values, and keeps none of the old ones.
  from.setAllEdgeValue(V::a());
  from.setEdgeValue(kor::edge(5), none);
  to.copy(&from);
  EXPECT_EQ(to.getNodeValue(kor::node(1)), V::a());
  EXPECT_EQ(to.getNodeValue(kor::node(2)), none);
  EXPECT_EQ(to.getEdgeDefaultValue(), V::a());
  EXPECT_THAT(ids(to.getNonDefaultValuatedNodes()), ElementsAre(1u));
  EXPECT_THAT(ids(to.getNonDefaultValuatedEdges()), ElementsAre(5u));
}

TYPED_TEST(PropertyConformance, APrototypeHasTheDefaultsAndNoValues) {
  using V = typename TestFixture::V;
  kor::Graph g;
  auto* p = new TypeParam(&g, "p");
  ASSERT_TRUE(g.addLocalProperty("p", p));
  p->setAllNodeValue(V::a());
  p->setNodeValue(kor::node(1), TestFixture::typeDefault());

  kor::PropertyInterface* twin = p->clonePrototype(&g, "twin");
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(g.getProperty("twin"), twin);
  auto* typed = dynamic_cast<TypeParam*>(twin);
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->getNodeDefaultValue(), V::a());
  EXPECT_EQ(typed->numberOfNonDefaultValuatedNodes(), 0u);
  EXPECT_EQ(p->clonePrototype(&g, "twin"), nullptr) << "the name is taken";
  EXPECT_EQ(g.getProperty("twin"), twin);
}

} // namespace
