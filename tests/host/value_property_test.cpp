// Properties of plain values (double, integer, boolean): defaults, own values against a model,
// setAll, text, stream and boxed access, enumeration with a graph filter, copies and prototypes.
#include "host/Graph.h"
#include "host/Streams.h"
#include "host/ValueProperty.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Collects what the iterator yields, in its own order, so that tests can count the elements and
// match them as a plain vector.
template <class T> std::vector<T> drain(kor::Iterator<T>* it) {
  std::vector<T> items;
  for (T item : kor::iterate(it))
    items.push_back(item);
  return items;
}

// Compares object bytes instead of using ==, because == takes 0.0 and -0.0 as equal and a NaN as
// unequal to itself. It suits plain types without padding, such as the three tested here.
template <class T> bool sameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Per type: a pool of values (the type's default first), a text accepted with the value it gives,
// and a text the type rejects.
template <class P> struct Samples;
template <> struct Samples<kor::DoubleProperty> {
  // Many tests rely on the order: pool[0] is the default and pool[1] an ordinary other value. The
  // last entry, -0.0, equals the default under == but not bit for bit, so it shows whether the
  // sign survives storage, text and streams.
  static std::vector<double> pool() { return {0.0, 1.5, -2.25, 1e300, -0.0}; }
  static constexpr const char* goodText = "-7.5";
  static double goodValue() { return -7.5; }
  static constexpr const char* badText = "seven";
  static constexpr const char* typeName = "double";
};
template <> struct Samples<kor::IntegerProperty> {
  static std::vector<std::int64_t> pool() {
    // The smallest 64-bit value and 2^40 (1099511627776) do not fit in 32 bits, so a narrowing
    // anywhere on the way would show.
    return {0, 5, -7, std::numeric_limits<std::int64_t>::min(), 1ll << 40};
  }
  static constexpr const char* goodText = "-12";
  static std::int64_t goodValue() { return -12; }
  // The text begins with a valid integer, so a parser that stopped after the 1 and ignored the
  // rest would wrongly accept it.
  static constexpr const char* badText = "1.5";
  static constexpr const char* typeName = "integer";
};
template <> struct Samples<kor::BooleanProperty> {
  // With two values, pool[1] is also pool.back(). Tests keep the pool const, so that indexing this
  // vector<bool> gives a plain bool and not a proxy object.
  static std::vector<bool> pool() { return {false, true}; }
  static constexpr const char* goodText = "YES";
  static bool goodValue() { return true; }
  static constexpr const char* badText = "maybe";
  static constexpr const char* typeName = "boolean";
};

// Node and edge twins behind one name, so that each check runs for both kinds of element.
template <class P> struct Nodes {
  using Elt = kor::node;
  using Value = typename P::Value;
  static Value get(const P& p, unsigned int id) { return p.getNodeValue(kor::node(id)); }
  static void set(P& p, unsigned int id, Value v) { p.setNodeValue(kor::node(id), v); }
  static void setAll(P& p, Value v) { p.setAllNodeValue(v); }
  static Value byDefault(const P& p) { return p.getNodeDefaultValue(); }
  static void erase(P& p, unsigned int id) { p.erase(kor::node(id)); }
  static bool setText(P& p, unsigned int id, const std::string& t) {
    return p.setNodeStringValue(kor::node(id), t);
  }
  static std::string text(const P& p, unsigned int id) {
    return p.getNodeStringValue(kor::node(id));
  }
  // A null graph means no filter: ids that belong to no graph are counted as well.
  static unsigned int count(const P& p, const kor::Graph* g = nullptr) {
    return p.numberOfNonDefaultValuatedNodes(g);
  }
  // Reduces the handles to bare ids so that node and edge results compare alike. No order is
  // promised, so callers with several ids use unordered matchers.
  static std::vector<unsigned int> own(const P& p, const kor::Graph* g = nullptr) {
    std::vector<unsigned int> ids;
    for (kor::node n : drain(p.getNonDefaultValuatedNodes(g)))
      ids.push_back(n.id);
    return ids;
  }
  // The caller owns the returned box. It is null when the element merely reads the default.
  static kor::DataMem* ownBox(const P& p, unsigned int id) {
    return p.getNonDefaultDataMemValue(kor::node(id));
  }
};
template <class P> struct Edges {
  using Elt = kor::edge;
  using Value = typename P::Value;
  static Value get(const P& p, unsigned int id) { return p.getEdgeValue(kor::edge(id)); }
  static void set(P& p, unsigned int id, Value v) { p.setEdgeValue(kor::edge(id), v); }
  static void setAll(P& p, Value v) { p.setAllEdgeValue(v); }
  static Value byDefault(const P& p) { return p.getEdgeDefaultValue(); }
  static void erase(P& p, unsigned int id) { p.erase(kor::edge(id)); }
  static bool setText(P& p, unsigned int id, const std::string& t) {
    return p.setEdgeStringValue(kor::edge(id), t);
  }
  static std::string text(const P& p, unsigned int id) {
    return p.getEdgeStringValue(kor::edge(id));
  }
  static unsigned int count(const P& p, const kor::Graph* g = nullptr) {
    return p.numberOfNonDefaultValuatedEdges(g);
  }
  static std::vector<unsigned int> own(const P& p, const kor::Graph* g = nullptr) {
    std::vector<unsigned int> ids;
    for (kor::edge e : drain(p.getNonDefaultValuatedEdges(g)))
      ids.push_back(e.id);
    return ids;
  }
  static kor::DataMem* ownBox(const P& p, unsigned int id) {
    return p.getNonDefaultDataMemValue(kor::edge(id));
  }
};

// Recovers the traits class from a property type. The primary template has no definition, so this
// compiles only for types that are exactly a kor::ValueProperty<T>; a class derived from one would
// not match.
template <class P> struct TraitsOf;
template <class T> struct TraitsOf<kor::ValueProperty<T>> { using type = T; };

/// Records the notifications a property sends.
class Counter : public kor::Observable {
public:
  // Keeps only the kind, in order of arrival, so a test can check both which events were sent and
  // their sequence. Nothing is recorded until the counter is added as a listener.
  void treatEvent(const kor::Event& e) override { kinds.push_back(e.kind()); }
  std::vector<kor::Event::Kind> kinds;
};

// The fixture has the same name as the library template, which is why the latter is written with
// its namespace. Derived tests reach these members through TestFixture or this->, since the base
// depends on the type parameter.
template <class P> class ValueProperty : public ::testing::Test {
protected:
  using Value = typename P::Value;
  using Traits = typename TraitsOf<P>::type;
  using S = Samples<P>;
  // Error output goes to a member stream so that tests can count the reported lines.
  void SetUp() override { kor::setErrorStream(&errors); }
  // The stream dies with the fixture, so the library must drop its pointer first; otherwise later
  // errors would be written to a destroyed object.
  void TearDown() override { kor::setErrorStream(nullptr); }
  // Counts line ends, so a message without a final newline would not be counted.
  std::size_t errorLines() const {
    const std::string text = errors.str();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  // Random sets (direct or through text), erasures and rare setAlls, checked after each step
  // against a map of the elements holding a value of their own.
  template <class A> void checkAgainstModel() {
    P p(nullptr, "p");
    const std::vector<Value> pool = S::pool();
    Value def = A::byDefault(p);
    // Invariant: no entry has the same bits as def. The map's size is therefore the expected count
    // of own values, and its keys are the expected enumeration.
    std::map<unsigned int, Value> model; // only values differing from def
    // The fixed seed makes a failing step reproducible. Id, value and operation are drawn in
    // separate statements, so the order of the draws is fixed too.
    std::mt19937 rng(99);
    // Few ids and many steps: an id comes up about 75 times in 3000 steps, so overwriting, erasing
    // and setting again all happen often.
    const unsigned int ids = 40;
    for (int step = 0; step < 3000; ++step) {
      unsigned int id = rng() % ids;
      Value v = pool[rng() % pool.size()];
      // Of the 16 outcomes, 0 is a setAll, 1 and 2 erase, 3 to 5 set through text and 6 to 15 set
      // directly. That gives roughly 190 setAlls in a run, leaving about 16 steps between them for
      // own values to build up.
      unsigned int op = rng() % 16;
      if (op == 0) {
        A::setAll(p, v);
        def = v;
        // A setAll removes all own values, including those that differ from the new default.
        model.clear();
      } else if (op <= 2) {
        A::erase(p, id);
        model.erase(id);
      } else {
        // The text form must be accepted back and give the same bits, so this branch also checks
        // that toString loses nothing, even for 1e300 or -0.0.
        if (op <= 5)
          ASSERT_TRUE(A::setText(p, id, Traits::toString(v)));
        else
          A::set(p, id, v);
        // Setting the current default removes an own value instead of storing one. The test is by
        // bits: with def 0.0, setting -0.0 adds an entry, while with def -0.0 it erases one.
        if (sameBits<Value>(v, def))
          model.erase(id);
        else
          model[id] = v;
      }
      ASSERT_TRUE(sameBits<Value>(A::byDefault(p), def)) << "step " << step;
      std::vector<unsigned int> expectedOwn;
      // Goes three past the ids in use: 40, 41 and 42 are never set, so they must read the default
      // whatever happened to the others.
      for (unsigned int i = 0; i < ids + 3; ++i) {
        auto it = model.find(i);
        Value expected = it == model.end() ? def : it->second;
        ASSERT_TRUE(sameBits<Value>(A::get(p, i), expected)) << "step " << step << " id " << i;
        ASSERT_EQ(A::text(p, i), Traits::toString(expected));
        // The box is handed over to the caller, so it is held in a unique_ptr and freed on each
        // pass, even when an assertion leaves the function early.
        std::unique_ptr<kor::DataMem> box(A::ownBox(p, i));
        // This tells an own value from a default that merely reads the same, which the value check
        // above cannot do.
        ASSERT_EQ(box != nullptr, it != model.end()) << "step " << step << " id " << i;
        if (it != model.end())
          expectedOwn.push_back(i);
      }
      // The count and the enumeration are checked separately, since one could go wrong while the
      // other stays right.
      ASSERT_EQ(A::count(p), model.size()) << "step " << step;
      ASSERT_THAT(A::own(p), UnorderedElementsAreArray(expectedOwn)) << "step " << step;
    }
  }

  std::ostringstream errors;
};

using Types = ::testing::Types<kor::DoubleProperty, kor::IntegerProperty, kor::BooleanProperty>;
// The tests run once per listed type. A type added to the list also needs a Samples specialisation
// and must match TraitsOf.
TYPED_TEST_SUITE(ValueProperty, Types);

TYPED_TEST(ValueProperty, ANewPropertyReadsTheTypesDefaultEverywhere) {
  using Traits = typename TestFixture::Traits;
  kor::Graph g;
  TypeParam p(&g, "p");
  EXPECT_EQ(p.getGraph(), &g);
  EXPECT_EQ(p.getName(), "p");
  EXPECT_EQ(p.getTypename(), TestFixture::S::typeName);
  // Ids far beyond anything stored, and even the invalid id, can be read and give the default.
  for (unsigned int id : {0u, 1u, 1000u, 4000000000u, kor::INVALID_ID}) {
    EXPECT_EQ(p.getNodeValue(kor::node(id)), Traits::defaultValue());
    EXPECT_EQ(p.getEdgeValue(kor::edge(id)), Traits::defaultValue());
  }
  EXPECT_EQ(p.getNodeDefaultStringValue(), Traits::toString(Traits::defaultValue()));
  EXPECT_EQ(p.getEdgeDefaultStringValue(), Traits::toString(Traits::defaultValue()));
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 0u);
  EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(), 0u);
  // The size is that of the value in memory, for example 8 bytes for a 64-bit integer, not the
  // length of its text.
  EXPECT_EQ(p.nodeValueSize(), sizeof(typename TypeParam::Value));
  EXPECT_EQ(p.edgeValueSize(), sizeof(typename TypeParam::Value));
}

TYPED_TEST(ValueProperty, NodeValuesFollowTheModel) {
  this->template checkAgainstModel<Nodes<TypeParam>>();
}

TYPED_TEST(ValueProperty, EdgeValuesFollowTheModel) {
  this->template checkAgainstModel<Edges<TypeParam>>();
}

// Uses the same id, 2, on both sides and a setAll on one side only, so storage or defaults shared
// between nodes and edges would show. The edge count stays 0 because a new default is not an own
// value.
TYPED_TEST(ValueProperty, NodeAndEdgeValuesAreSeparate) {
  const auto pool = TestFixture::S::pool();
  TypeParam p(nullptr, "p");
  p.setNodeValue(kor::node(2), pool[1]);
  p.setAllEdgeValue(pool[1]);
  EXPECT_EQ(p.getEdgeValue(kor::edge(2)), pool[1]);
  EXPECT_EQ(p.getNodeValue(kor::node(3)), pool[0]);
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 1u);
  EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(), 0u);
}

TYPED_TEST(ValueProperty, SetAllResetsEveryElementToTheNewDefault) {
  const auto pool = TestFixture::S::pool();
  TypeParam p(nullptr, "p");
  p.setNodeValue(kor::node(1), pool[1]);
  p.setNodeValue(kor::node(7), pool[1]);
  // Nodes 1 and 7 already hold this very value, yet they must stop counting as own values once it
  // becomes the default.
  p.setAllNodeValue(pool[1]);
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 0u);
  EXPECT_EQ(p.getNodeDefaultValue(), pool[1]);
  EXPECT_EQ(p.getNodeValue(kor::node(99)), pool[1]);
  // The old default is now a value of its own.
  p.setNodeValue(kor::node(7), pool[0]);
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 1u);
  EXPECT_THAT(Nodes<TypeParam>::own(p), ElementsAre(7u));
  // Erasing goes back to the current default, pool[1], and not to the type's initial one.
  p.erase(kor::node(7));
  EXPECT_EQ(p.getNodeValue(kor::node(7)), pool[1]);
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 0u);
}

TYPED_TEST(ValueProperty, TextIsReadAndRejectedTextChangesNothing) {
  using S = typename TestFixture::S;
  TypeParam p(nullptr, "p");
  Counter counter;
  p.addListener(&counter);
  ASSERT_TRUE(p.setNodeStringValue(kor::node(1), S::goodText));
  ASSERT_TRUE(p.setEdgeStringValue(kor::edge(1), S::goodText));
  EXPECT_EQ(p.getNodeValue(kor::node(1)), S::goodValue());
  EXPECT_EQ(p.getEdgeValue(kor::edge(1)), S::goodValue());
  // The accepted texts above sent events; clearing them means that only the rejected calls are
  // judged below.
  counter.kinds.clear();

  EXPECT_FALSE(p.setNodeStringValue(kor::node(1), S::badText));
  EXPECT_FALSE(p.setEdgeStringValue(kor::edge(2), S::badText));
  EXPECT_FALSE(p.setAllNodeStringValue(S::badText));
  EXPECT_FALSE(p.setAllEdgeStringValue(""));
  EXPECT_EQ(p.getNodeValue(kor::node(1)), S::goodValue());
  // The one own value is that of edge 1: the rejected text for edge 2 must not leave an entry
  // behind.
  EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(), 1u);
  EXPECT_EQ(p.getNodeDefaultValue(), S::pool()[0]);
  EXPECT_THAT(counter.kinds, IsEmpty());

  ASSERT_TRUE(p.setAllEdgeStringValue(S::goodText));
  EXPECT_EQ(p.getEdgeDefaultValue(), S::goodValue());
  // Compared with toString and not with goodText, because several texts may give one value: a
  // boolean set from "YES" need not be written back that way.
  EXPECT_EQ(p.getEdgeDefaultStringValue(), TestFixture::Traits::toString(S::goodValue()));
  // Edge 1 held the value that has just become the default, so no own value is left.
  EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(), 0u);
}

TYPED_TEST(ValueProperty, ValuesAndDefaultsRoundTripThroughAStreamSilently) {
  const auto pool = TestFixture::S::pool();
  TypeParam from(nullptr, "from");
  // Defaults other than the type's own show that they really travel through the stream. For
  // doubles this one is -0.0, so its sign must survive as well.
  from.setAllNodeValue(pool.back());
  from.setAllEdgeValue(pool[1]);
  for (unsigned int id = 0; id < 6; ++id) {
    // Some elements receive the default on purpose. With five values in the pool, node 4 gets
    // pool[4], the node default, leaving 5 own nodes; edges 0 and 5 get pool[1], the edge default,
    // leaving 4 own edges. Booleans leave 3 of each.
    from.setNodeValue(kor::node(id), pool[id % pool.size()]);
    from.setEdgeValue(kor::edge(id), pool[(id + 1) % pool.size()]);
  }
  std::stringstream ss;
  from.writeNodeDefaultValue(ss);
  from.writeEdgeDefaultValue(ss);
  for (unsigned int id = 0; id < 6; ++id) {
    from.writeNodeValue(ss, kor::node(id));
    from.writeEdgeValue(ss, kor::edge(id));
  }

  TypeParam to(nullptr, "to");
  Counter counter;
  to.addListener(&counter);
  // The reader names the element itself, so the reads must follow the order of the writes exactly:
  // both defaults, then a node and an edge in turn. With the defaults in place first, later values
  // are told apart from the right ones.
  ASSERT_TRUE(to.readNodeDefaultValue(ss));
  ASSERT_TRUE(to.readEdgeDefaultValue(ss));
  for (unsigned int id = 0; id < 6; ++id) {
    ASSERT_TRUE(to.readNodeValue(ss, kor::node(id)));
    ASSERT_TRUE(to.readEdgeValue(ss, kor::edge(id)));
  }
  // Unlike the setters, stream reads send no events, so a listener learns nothing of values loaded
  // this way.
  EXPECT_THAT(counter.kinds, IsEmpty());
  EXPECT_TRUE(sameBits(to.getNodeDefaultValue(), from.getNodeDefaultValue()));
  EXPECT_TRUE(sameBits(to.getEdgeDefaultValue(), from.getEdgeDefaultValue()));
  // Ids 6 and 7 were never written and must read the transferred defaults.
  for (unsigned int id = 0; id < 8; ++id) {
    EXPECT_TRUE(sameBits(to.getNodeValue(kor::node(id)), from.getNodeValue(kor::node(id)))) << id;
    EXPECT_TRUE(sameBits(to.getEdgeValue(kor::edge(id)), from.getEdgeValue(kor::edge(id)))) << id;
  }
  EXPECT_EQ(to.numberOfNonDefaultValuatedNodes(), from.numberOfNonDefaultValuatedNodes());
  EXPECT_EQ(to.numberOfNonDefaultValuatedEdges(), from.numberOfNonDefaultValuatedEdges());

  // Nothing left to read: the reads fail and change nothing.
  EXPECT_FALSE(to.readNodeValue(ss, kor::node(0)));
  EXPECT_FALSE(to.readEdgeDefaultValue(ss));
  EXPECT_TRUE(sameBits(to.getNodeValue(kor::node(0)), from.getNodeValue(kor::node(0))));
  EXPECT_TRUE(sameBits(to.getEdgeDefaultValue(), from.getEdgeDefaultValue()));
}

TYPED_TEST(ValueProperty, BoxesCarryTheValueAndForeignBoxesAreIgnored) {
  using Value = typename TestFixture::Value;
  using Box = kor::TypedValueContainer<Value>;
  const auto pool = TestFixture::S::pool();
  TypeParam p(nullptr, "p");

  Box value(pool[1]);
  // The box lives on the stack and is passed again for the edge and later for a setAll, so the
  // setters must neither delete it nor keep hold of it.
  p.setNodeDataMemValue(kor::node(4), &value);
  p.setEdgeDataMemValue(kor::edge(4), &value);
  std::unique_ptr<kor::DataMem> got(p.getNodeDataMemValue(kor::node(4)));
  // The cast also checks the box's exact type, and it is asserted before the pointer is used in
  // the next check.
  ASSERT_NE(dynamic_cast<Box*>(got.get()), nullptr);
  EXPECT_EQ(dynamic_cast<Box*>(got.get())->value, pool[1]);
  std::unique_ptr<kor::DataMem> own(p.getNonDefaultDataMemValue(kor::edge(4)));
  ASSERT_NE(dynamic_cast<Box*>(own.get()), nullptr);
  EXPECT_EQ(dynamic_cast<Box*>(own.get())->value, pool[1]);
  // Wrapped in a unique_ptr so that a box returned by mistake would be freed while the check
  // fails.
  EXPECT_EQ(std::unique_ptr<kor::DataMem>(p.getNonDefaultDataMemValue(kor::node(5))), nullptr);
  // The plain getter boxes the default where the non-default getter returns null.
  std::unique_ptr<kor::DataMem> plain(p.getNodeDataMemValue(kor::node(5)));
  EXPECT_EQ(dynamic_cast<Box*>(plain.get())->value, pool[0]);

  Counter counter;
  p.addListener(&counter);
  kor::TypedValueContainer<std::string> foreign("1");
  // A float could be converted to all three value types, but the box type must match exactly: no
  // conversion is tried, even for doubles.
  kor::TypedValueContainer<float> near(1.0f);
  for (const kor::DataMem* bad :
       {static_cast<const kor::DataMem*>(&foreign), static_cast<const kor::DataMem*>(&near),
        static_cast<const kor::DataMem*>(nullptr)}) {
    p.setNodeDataMemValue(kor::node(4), bad);
    p.setEdgeDataMemValue(kor::edge(6), bad);
    p.setAllNodeDataMemValue(bad);
    p.setAllEdgeDataMemValue(bad);
  }
  // Node 4 keeps its own value and edge 6 stays at the default, so a refused box neither
  // overwrites nor creates anything.
  EXPECT_EQ(p.getNodeValue(kor::node(4)), pool[1]);
  EXPECT_EQ(p.getEdgeValue(kor::edge(6)), pool[0]);
  EXPECT_EQ(p.getNodeDefaultValue(), pool[0]);
  EXPECT_THAT(counter.kinds, IsEmpty());

  p.setAllNodeDataMemValue(&value);
  EXPECT_EQ(p.getNodeDefaultValue(), pool[1]);
  std::unique_ptr<kor::DataMem> def(p.getNodeDefaultDataMemValue());
  EXPECT_EQ(dynamic_cast<Box*>(def.get())->value, pool[1]);
  // Node 4 held the value that is now the default and so no longer counts.
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 0u);
}

TYPED_TEST(ValueProperty, EnumerationKeepsOnlyTheGraphsElementsWhenFiltered) {
  const auto pool = TestFixture::S::pool();
  kor::Graph root;
  for (int i = 0; i < 10; ++i)
    root.addNode();
  // Edge i joins nodes i and i + 1, giving edges 0 to 8 over nodes 0 to 9.
  for (unsigned int i = 0; i < 9; ++i)
    root.addEdge(kor::node(i), kor::node(i + 1));
  kor::Graph* sub = root.addSubGraph();
  for (unsigned int i : {1u, 2u, 3u, 5u, 7u})
    sub->addNode(kor::node(i));
  // Edges 1 (from node 1 to 2) and 2 (from 2 to 3) have both ends among the nodes just added to
  // the subgraph.
  for (unsigned int i : {1u, 2u})
    sub->addEdge(kor::edge(i));

  TypeParam p(&root, "p");
  for (unsigned int i : {0u, 2u, 3u, 7u, 9u, 20u}) // 20 is no element of the graph
    p.setNodeValue(kor::node(i), pool[1]);
  // Edge 30 plays the part of node 20: it has a value but is not in the graph.
  for (unsigned int i : {1u, 4u, 30u})
    p.setEdgeValue(kor::edge(i), pool[1]);

  EXPECT_THAT(Nodes<TypeParam>::own(p), UnorderedElementsAreArray({0u, 2u, 3u, 7u, 9u, 20u}));
  EXPECT_THAT(Nodes<TypeParam>::own(p, &root), UnorderedElementsAreArray({0u, 2u, 3u, 7u, 9u}));
  // Nodes 1 and 5 are in the subgraph but have no own value, while 0, 9 and 20 have one but are
  // outside, which leaves 2, 3 and 7.
  EXPECT_THAT(Nodes<TypeParam>::own(p, sub), UnorderedElementsAreArray({2u, 3u, 7u}));
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 6u);
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(&root), 5u);
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(sub), 3u);

  EXPECT_THAT(Edges<TypeParam>::own(p), UnorderedElementsAreArray({1u, 4u, 30u}));
  EXPECT_THAT(Edges<TypeParam>::own(p, &root), UnorderedElementsAreArray({1u, 4u}));
  // Edge 2 is in the subgraph without an own value, and edge 4 has one but is only in the root, so
  // edge 1 alone remains.
  EXPECT_THAT(Edges<TypeParam>::own(p, sub), UnorderedElementsAreArray({1u}));
  EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(sub), 1u);
  EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(&root), 2u);
}

TYPED_TEST(ValueProperty, ElementCopyTakesTheSourceValue) {
  const auto pool = TestFixture::S::pool();
  TypeParam from(nullptr, "from"), to(nullptr, "to");
  from.setNodeValue(kor::node(1), pool[1]);
  from.setEdgeValue(kor::edge(1), pool[1]);
  to.setNodeValue(kor::node(3), pool[1]);

  // The destination comes first and the source second. The result tells whether anything was
  // copied.
  EXPECT_TRUE(to.copy(kor::node(2), kor::node(1), &from));
  // Edge 1 has an own value in the source, so ifNotDefault does not hold the copy back.
  EXPECT_TRUE(to.copy(kor::edge(2), kor::edge(1), &from, true));
  EXPECT_EQ(to.getNodeValue(kor::node(2)), pool[1]);
  EXPECT_EQ(to.getEdgeValue(kor::edge(2)), pool[1]);

  // With ifNotDefault, a source reading the default copies nothing.
  EXPECT_FALSE(to.copy(kor::node(3), kor::node(9), &from, true));
  EXPECT_EQ(to.getNodeValue(kor::node(3)), pool[1]);
  // Without it, the default is copied too, which drops the destination's own value.
  EXPECT_TRUE(to.copy(kor::node(3), kor::node(9), &from));
  EXPECT_EQ(to.getNodeValue(kor::node(3)), pool[0]);
  // Only node 2 is left: node 3 lost its entry instead of storing a copy of the default.
  EXPECT_EQ(to.numberOfNonDefaultValuatedNodes(), 1u);

  kor::Graph g;
  auto* other = new kor::BooleanProperty(&g, "other");
  auto* otherDouble = new kor::DoubleProperty(&g, "otherDouble");
  g.addLocalProperty("other", other);
  g.addLocalProperty("otherDouble", otherDouble);
  // Picks a type that differs from the tested one: doubles for the boolean property, booleans for
  // the other two. The cast gives both branches a common pointer type.
  kor::PropertyInterface* foreign = std::is_same<TypeParam, kor::BooleanProperty>::value
                                        ? static_cast<kor::PropertyInterface*>(otherDouble)
                                        : other;
  EXPECT_FALSE(to.copy(kor::node(2), kor::node(1), foreign));
  // A null source is refused through the result, just like one of another type.
  EXPECT_FALSE(to.copy(kor::edge(2), kor::edge(1), nullptr));
  EXPECT_EQ(to.getNodeValue(kor::node(2)), pool[1]);
}

TYPED_TEST(ValueProperty, WholeCopyTakesDefaultsAndValuesAndReplacesTheOldOnes) {
  const auto pool = TestFixture::S::pool();
  TypeParam from(nullptr, "from"), to(nullptr, "to");
  from.setAllNodeValue(pool[1]);
  from.setNodeValue(kor::node(4), pool[0]);
  from.setEdgeValue(kor::edge(5), pool[1]);
  to.setNodeValue(kor::node(9), pool[1]);
  to.setEdgeValue(kor::edge(8), pool[1]);

  Counter counter;
  to.addListener(&counter);
  to.copy(&from);
  EXPECT_EQ(to.getNodeDefaultValue(), pool[1]);
  EXPECT_EQ(to.getNodeValue(kor::node(4)), pool[0]);
  // Node 9 reads pool[1] because that is the new default, not because its old value survived; the
  // enumeration below, which lists only node 4, proves the difference.
  EXPECT_EQ(to.getNodeValue(kor::node(9)), pool[1]);
  EXPECT_EQ(to.getEdgeValue(kor::edge(8)), pool[0]);
  EXPECT_EQ(to.getEdgeValue(kor::edge(5)), pool[1]);
  EXPECT_THAT(Nodes<TypeParam>::own(to), ElementsAre(4u));
  EXPECT_THAT(Edges<TypeParam>::own(to), ElementsAre(5u));
  // A whole copy is announced as two setAlls. No event names node 4 or edge 5, so a listener must
  // read values again after the AFTER events instead of waiting for single sets.
  EXPECT_THAT(counter.kinds, ElementsAre(kor::Event::BEFORE_SET_ALL_NODE_VALUE,
                                         kor::Event::AFTER_SET_ALL_NODE_VALUE,
                                         kor::Event::BEFORE_SET_ALL_EDGE_VALUE,
                                         kor::Event::AFTER_SET_ALL_EDGE_VALUE));
  // The copy is independent of its source.
  from.setNodeValue(kor::node(4), pool[1]);
  EXPECT_EQ(to.getNodeValue(kor::node(4)), pool[0]);

  // Copying onto itself must keep the values; clearing the destination before reading the source
  // would lose node 4.
  to.copy(&to);
  EXPECT_THAT(Nodes<TypeParam>::own(to), ElementsAre(4u));
  EXPECT_TRUE(this->errors.str().empty());
}

TYPED_TEST(ValueProperty, WholeCopyFromAnotherTypeIsRefusedWithAnErrorLine) {
  const auto pool = TestFixture::S::pool();
  TypeParam to(nullptr, "to");
  to.setNodeValue(kor::node(1), pool[1]);
  kor::IntegerProperty integers(nullptr, "i");
  kor::DoubleProperty doubles(nullptr, "d");
  // Again a type other than the tested one: doubles for the integer property, integers for the
  // other two.
  kor::PropertyInterface* foreign = std::is_same<TypeParam, kor::IntegerProperty>::value
                                        ? static_cast<kor::PropertyInterface*>(&doubles)
                                        : &integers;
  to.copy(foreign);
  to.copy(static_cast<kor::PropertyInterface*>(nullptr));
  // A whole copy has no result checked here; a refusal shows as one error line, so the foreign
  // source and the null one make two.
  EXPECT_EQ(this->errorLines(), 2u);
  EXPECT_EQ(to.getNodeValue(kor::node(1)), pool[1]);
  EXPECT_EQ(to.numberOfNonDefaultValuatedNodes(), 1u);
}

TYPED_TEST(ValueProperty, APrototypeHasTheDefaultsAndNoValues) {
  const auto pool = TestFixture::S::pool();
  kor::Graph g;
  TypeParam p(&g, "p");
  p.setAllNodeValue(pool[1]);
  // This own value must not reach the prototype, where node 1 has to read the default, pool[1].
  p.setNodeValue(kor::node(1), pool[0]);
  p.setEdgeValue(kor::edge(1), pool[1]);

  kor::PropertyInterface* named = p.clonePrototype(&g, "twin");
  ASSERT_NE(named, nullptr);
  // A prototype with a name is registered in the graph under that name.
  EXPECT_EQ(g.getProperty("twin"), named);
  auto* typed = dynamic_cast<TypeParam*>(named);
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->getNodeDefaultValue(), pool[1]);
  EXPECT_EQ(typed->getNodeValue(kor::node(1)), pool[1]);
  EXPECT_EQ(typed->numberOfNonDefaultValuatedNodes(), 0u);
  EXPECT_EQ(typed->numberOfNonDefaultValuatedEdges(), 0u);
  EXPECT_EQ(typed->getGraph(), &g);

  // A taken name gives null, and the property already registered stays in place.
  EXPECT_EQ(p.clonePrototype(&g, "twin"), nullptr); // the name is taken
  EXPECT_EQ(g.getProperty("twin"), named);

  // Without a name the prototype is not registered, so the caller owns it and must delete it.
  std::unique_ptr<kor::PropertyInterface> unnamed(p.clonePrototype(&g, ""));
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(unnamed->getNodeDefaultStringValue(), p.getNodeDefaultStringValue());
  // "p" is missing as well: constructing a property with a graph does not register it there.
  EXPECT_THAT(drain(g.getLocalPropertyNames()), ElementsAre("twin"));
}

TYPED_TEST(ValueProperty, CompareOrdersByValue) {
  const auto pool = TestFixture::S::pool();
  TypeParam p(nullptr, "p");
  for (unsigned int i = 0; i < pool.size(); ++i) {
    p.setNodeValue(kor::node(i), pool[i]);
    p.setEdgeValue(kor::edge(i), pool[i]);
  }
  for (unsigned int i = 0; i < pool.size(); ++i)
    for (unsigned int j = 0; j < pool.size(); ++j) {
      // Built from < alone, so 0.0 and -0.0 compare as equal here although they are stored as
      // different values. For doubles, elements 0 and 4 therefore give 0.
      int expected = pool[i] < pool[j] ? -1 : (pool[j] < pool[i] ? 1 : 0);
      EXPECT_EQ(p.compare(kor::node(i), kor::node(j)), expected) << i << ' ' << j;
      EXPECT_EQ(p.compare(kor::edge(i), kor::edge(j)), expected) << i << ' ' << j;
    }
}

TYPED_TEST(ValueProperty, EverySetNotifiesEvenWithoutAChange) {
  const auto pool = TestFixture::S::pool();
  TypeParam p(nullptr, "p");
  Counter counter;
  p.addListener(&counter);
  // Node 1 already reads this default, so nothing changes, yet both events are sent.
  p.setNodeValue(kor::node(1), pool[0]);
  // Erasing is announced with the same events as a set, even when there was nothing to erase.
  p.erase(kor::edge(1));
  EXPECT_THAT(counter.kinds,
              ElementsAre(kor::Event::BEFORE_SET_NODE_VALUE, kor::Event::AFTER_SET_NODE_VALUE,
                          kor::Event::BEFORE_SET_EDGE_VALUE, kor::Event::AFTER_SET_EDGE_VALUE));
}

// The invalid handle is never stored: setting it leaves the property as it was, and does not try
// to grow the values to four billion elements.
TYPED_TEST(ValueProperty, TheInvalidElementIsNeverStored) {
  const auto pool = TestFixture::S::pool();
  TypeParam p(nullptr, "p");
  p.setNodeValue(kor::node(), pool[1]);
  p.setEdgeValue(kor::edge(), pool[1]);
  // A set on a valid node still works afterwards and gives the single own value counted below.
  EXPECT_TRUE(p.setNodeStringValue(kor::node(3), TestFixture::S::goodText));
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 1u);
  EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(), 0u);
  EXPECT_EQ(p.getNodeValue(kor::node()), pool[0]);
  std::stringstream ss;
  // The stream holds a readable value, so the read below can fail only because of the handle.
  p.writeNodeValue(ss, kor::node(3));
  EXPECT_FALSE(p.readNodeValue(ss, kor::node()));
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 1u);
  // One line for each of the two refused sets and one for the refused read; getting the value of
  // the invalid element adds none.
  EXPECT_EQ(this->errorLines(), 3u);
}

// --- doubles: own values are told apart bit for bit -------------------------------------------

TEST(DoublePropertyBits, NegativeZeroIsAValueOfItsOwnAndNaNEqualsItself) {
  kor::DoubleProperty p(nullptr, "p");
  p.setNodeValue(kor::node(1), -0.0);
  // With ==, -0.0 would pass for the default 0.0 and its sign would be lost.
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 1u);
  EXPECT_TRUE(std::signbit(p.getNodeValue(kor::node(1))));
  EXPECT_EQ(p.getNodeStringValue(kor::node(1)), "-0");

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // This also drops the -0.0 of node 1, so the next count starts from zero.
  p.setAllNodeValue(nan);
  p.setNodeValue(kor::node(2), nan);
  // A NaN is never == to itself, so a comparison by == would keep node 2 as an own value; by bits
  // it matches the default and is not stored.
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 0u);
  p.setNodeValue(kor::node(2), 0.0);
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 1u);
  // Node 3 was never set and reads the NaN default. It takes isnan to check this, because
  // EXPECT_EQ would fail on a NaN.
  EXPECT_TRUE(std::isnan(p.getNodeValue(kor::node(3))));
}

} // namespace
