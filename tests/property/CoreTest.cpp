// The string property's core: construction, values and defaults with their notifications,
// set-all, erase, element copy, comparison, meta-value calculators, and which operations reach
// the typed getters and setters through the dispatch table.
#include "tests/container/ContainerInspector.h"
#include "tests/property/PropertyTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using kor::edge;
using kor::Event;
using kor::INVALID_ID;
using kor::node;
using kor::StringProperty;
using kortest::Call;
using kortest::EventLog;
using kortest::getValue;
using kortest::Kind;
using kortest::PickyProperty;
using kortest::RecordingProperty;
using kortest::setValue;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The string property's base class. The calculator classes below derive from its nested
// MetaValueCalculator and receive the property as a Base pointer; the assignment case casts to it
// so that the assignment of this class runs.
typedef kor::AbstractProperty<kor::StringType, kor::StringType, kor::PropertyInterface> Base;

//===----------------------------------------------------------------------===//
// Construction
//===----------------------------------------------------------------------===//

TEST(StringPropertyConstruction, EveryElementReadsTheDefaultAndNothingIsHeld) {
  // The graph gets nodes 0 to 4 and no edges, so the ids read further down lie on both sides of
  // its end: 4 is its last node, 5 is no element of it.
  kor::Graph g;
  for (int i = 0; i < 5; ++i)
    g.addNode();
  StringProperty p(&g, "labels");
  EventLog log;
  // The log is attached before the first read, so an event sent by a getter or by a meta-value
  // request would be caught by the final check of this test.
  p.addListener(&log);

  EXPECT_EQ(p.getGraph(), &g);
  EXPECT_EQ(p.getName(), "labels");
  EXPECT_EQ(p.getMetaValueCalculator(), nullptr);
  const std::string def = kor::StringType::defaultValue();
  EXPECT_EQ(p.getNodeDefaultValue(), def);
  EXPECT_EQ(p.getEdgeDefaultValue(), def);
  // Reading does not depend on the graph having the element. Ids 5, 1000 and 4294967294 read the
  // default just as 0 and 4 do, and no id may gain a value of its own by being read.
  for (unsigned int id : {0u, 4u, 5u, 1000u, 4294967294u}) {
    EXPECT_EQ(p.getNodeValue(node(id)), def) << id;
    EXPECT_EQ(p.getEdgeValue(edge(id)), def) << id;
    EXPECT_FALSE(kortest::holdsOwnValue(p, Kind::NODE, id)) << id;
    EXPECT_FALSE(kortest::holdsOwnValue(p, Kind::EDGE, id)) << id;
  }
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 0u);
  EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(), 0u);
  // With a graph to filter by, the count must be zero as well, although the graph does have five
  // nodes: nodes that only read the default are not counted.
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(&g), 0u);

  // Without a calculator the meta-value requests do nothing and tell nobody.
  p.computeMetaValue(node(0), &g, &g);
  p.computeMetaValue(edge(0), nullptr, &g);
  EXPECT_THAT(log.events, IsEmpty());
  // After reads at ids as far out as 4294967294, the contents must equal those of an untouched
  // property. The two differ in graph and name, so the comparison is about values and defaults.
  EXPECT_EQ(kortest::snapshot(p), kortest::snapshot(StringProperty(nullptr)));
}

TEST(StringPropertyConstruction, TheTraitsDefaultFillsBothContainers) {
  // PickyType's default is not the empty string the containers start with.
  PickyProperty p(nullptr, "picky");
  // If the constructor left the containers with the empty string they start with, these reads
  // would give "" instead of "none". Defaults and elements are read separately, for nodes and for
  // edges, because each kind has its own container.
  EXPECT_EQ(p.getNodeDefaultValue(), "none");
  EXPECT_EQ(p.getEdgeDefaultValue(), "none");
  EXPECT_EQ(p.getNodeValue(node(3)), "none");
  EXPECT_EQ(p.getEdgeValue(edge(3)), "none");
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 0u);
  // Setting the traits' default is an erase, not a value of its own.
  p.setNodeValue(node(3), "none");
  // The count cannot tell whether a default was stored as an own value or dropped in every case,
  // so the container itself is asked about node 3.
  EXPECT_FALSE(kortest::holdsOwnValue(p, Kind::NODE, 3));
}

TEST(StringPropertyConstruction, DestroyingThroughTheInterfaceReleasesEverything) {
  // The sanitizer build checks that nothing leaks.
  kor::PropertyInterface* p = new StringProperty(nullptr, "p");
  // A string of 100 characters does not fit the small buffer of the common std::string
  // implementations. It owns heap memory, which shows as a leak if the container does not destroy
  // its values.
  p->setNodeStringValue(node(1), std::string(100, 'x'));
  p->setEdgeStringValue(edge(500), "far");
  // The pointer has the interface's type, so the string containers are released only if the
  // destructor call is dispatched to StringProperty.
  delete p;
}

//===----------------------------------------------------------------------===//
// Notifications
//===----------------------------------------------------------------------===//

struct Heard {
  // Kind and id are what the expected lists state. The sender is left out because the table has no
  // address to name it by; the test checks it separately.
  Event::Kind kind;
  // The id of the node or edge concerned, or INVALID_ID for a set-all, which concerns no single
  // element.
  unsigned int id;
  bool operator==(const Heard& o) const { return kind == o.kind && id == o.id; }
};
// GoogleTest prints mismatching list entries through this operator, which it finds because it
// stands in the namespace of Heard. The kind is shown as its number.
std::ostream& operator<<(std::ostream& os, const Heard& h) {
  return os << "kind " << int(h.kind) << " on " << h.id;
}

// This and the next three functions build the expected entries. A set is expected as a before and
// after pair with the same id, so a table row such as {beforeNode(3), afterNode(3)} describes one
// complete set.
const Heard beforeNode(unsigned int id) {
  return {Event::BEFORE_SET_NODE_VALUE, id};
}
const Heard afterNode(unsigned int id) {
  return {Event::AFTER_SET_NODE_VALUE, id};
}
const Heard beforeEdge(unsigned int id) {
  return {Event::BEFORE_SET_EDGE_VALUE, id};
}
const Heard afterEdge(unsigned int id) {
  return {Event::AFTER_SET_EDGE_VALUE, id};
}
// Set-all entries need no argument, since their id is fixed to INVALID_ID; they are constants
// rather than functions for that reason.
const Heard beforeAllNodes{Event::BEFORE_SET_ALL_NODE_VALUE, INVALID_ID};
const Heard afterAllNodes{Event::AFTER_SET_ALL_NODE_VALUE, INVALID_ID};
const Heard beforeAllEdges{Event::BEFORE_SET_ALL_EDGE_VALUE, INVALID_ID};
const Heard afterAllEdges{Event::AFTER_SET_ALL_EDGE_VALUE, INVALID_ID};

/// A string property and a picky one, both already holding a few values, each heard by a log.
struct Subjects {
  // The three properties have no graph. The body runs once every member exists, so the log can be
  // handed to the properties although it is declared after them.
  Subjects() : p(nullptr, "p"), other(nullptr, "other"), picky(nullptr, "picky") {
    p.setNodeValue(node(1), "one");
    p.setNodeValue(node(2), "two");
    p.setEdgeValue(edge(1), "one");
    // The default comes before the single values because a set-all drops the values held; in the
    // other order node 7 would lose "seven". Only the node default changes, the edge default stays
    // the type's own.
    other.setAllNodeValue("other default");
    other.setNodeValue(node(7), "seven");
    other.setEdgeValue(edge(7), "seven");
    // This gives a copy from the picky property something to take at node 1, so that the refusal
    // in CopyFromAnotherClass cannot come from an absent value.
    picky.setNodeValue(node(1), "one");
    // Listening starts after the values are in place, so the log is empty when a case begins. The
    // property named other gets no listener and its events would not be recorded.
    p.addListener(&log);
    picky.addListener(&log);
  }
  StringProperty p;
  StringProperty other;
  PickyProperty picky;
  EventLog log;
};

// Produces the stream form of one string with the type's own writer, so the stream cases need not
// know the byte layout. The result holds exactly one value, enough for one read.
std::string bytesOf(const std::string& value) {
  std::ostringstream out;
  kor::StringType::writeb(out, value);
  return out.str();
}

struct NotificationCase {
  const char* name;
  // Runs on a fresh Subjects and may hold expectations of its own, for example on the result of a
  // copy.
  std::function<void(Subjects&)> op;
  // The exact events in the order sent. An empty list means that the operation must be silent,
  // which also rules out a lone before event ahead of a refusal.
  std::vector<Heard> heard;
};

// Lets GoogleTest print a case by its name; it would otherwise fall back to dumping the bytes of
// the structure.
std::ostream& operator<<(std::ostream& os, const NotificationCase& c) {
  return os << c.name;
}

class StringPropertyNotifications : public ::testing::TestWithParam<NotificationCase> {};

TEST_P(StringPropertyNotifications, EachOperationSendsExactlyItsEvents) {
  Subjects s;
  // The operation works on the objects built just above, so no case sees what another case
  // changed.
  GetParam().op(s);
  std::vector<Heard> heard;
  for (const Event& e : s.log.events) {
    // The id is taken through getNode() for edge events too. The edge rows of the table rely on
    // that giving the edge's id, and the set-all rows on it giving INVALID_ID.
    heard.push_back({e.kind(), e.getNode().id});
    // Both listened properties write to the same log, so the sender is checked to be one of them
    // and not some other object involved in the operation.
    EXPECT_TRUE(e.sender() == &s.p || e.sender() == &s.picky);
  }
  // Order and number must both match: an extra event, a missing one or an after ahead of its
  // before fails the case.
  EXPECT_THAT(heard, ElementsAreArray(GetParam().heard));
}

// Wraps a string in the typed box that the DataMem setters take. The callers keep the result in a
// local variable, because those setters are given its address and a temporary has none to take.
kor::TypedValueContainer<std::string> box(const std::string& v) {
  return kor::TypedValueContainer<std::string>(v);
}

// The rows rely on the state Subjects sets up: p holds "one" at node 1, "two" at node 2 and "one"
// at edge 1, other holds "seven" at node 7 and edge 7. Changing those values can turn a row into a
// different case, for instance SetNodeToTheValueItHolds into a real change.
INSTANTIATE_TEST_SUITE_P(
    Operations, StringPropertyNotifications,
    ::testing::Values(
        NotificationCase{"SetNode", [](Subjects& s) { s.p.setNodeValue(node(3), "x"); },
                         {beforeNode(3), afterNode(3)}},
        NotificationCase{"SetNodeToTheValueItHolds",
                         [](Subjects& s) { s.p.setNodeValue(node(1), "one"); },
                         {beforeNode(1), afterNode(1)}},
        NotificationCase{"SetNodeToTheDefaultItReads",
                         [](Subjects& s) { s.p.setNodeValue(node(9), ""); },
                         {beforeNode(9), afterNode(9)}},
        NotificationCase{"SetEdge", [](Subjects& s) { s.p.setEdgeValue(edge(4), "x"); },
                         {beforeEdge(4), afterEdge(4)}},
        NotificationCase{"SetEdgeToTheValueItHolds",
                         [](Subjects& s) { s.p.setEdgeValue(edge(1), "one"); },
                         {beforeEdge(1), afterEdge(1)}},
        NotificationCase{"SetTwice",
                         [](Subjects& s) {
                           // The first call changes node 5 and the second finds "a" already there.
                           // Both must send their pair, so four events are expected.
                           s.p.setNodeValue(node(5), "a");
                           s.p.setNodeValue(node(5), "a");
                         },
                         {beforeNode(5), afterNode(5), beforeNode(5), afterNode(5)}},
        NotificationCase{"SetAllNodes", [](Subjects& s) { s.p.setAllNodeValue("d"); },
                         {beforeAllNodes, afterAllNodes}},
        NotificationCase{"SetAllEdges", [](Subjects& s) { s.p.setAllEdgeValue("d"); },
                         {beforeAllEdges, afterAllEdges}},
        NotificationCase{"EraseNode", [](Subjects& s) { s.p.erase(node(2)); },
                         {beforeNode(2), afterNode(2)}},
        NotificationCase{"EraseEdge", [](Subjects& s) { s.p.erase(edge(1)); },
                         {beforeEdge(1), afterEdge(1)}},
        NotificationCase{"CopyNode",
                         [](Subjects& s) { EXPECT_TRUE(s.p.copy(node(3), node(7), &s.other)); },
                         {beforeNode(3), afterNode(3)}},
        NotificationCase{"CopyEdge",
                         [](Subjects& s) { EXPECT_TRUE(s.p.copy(edge(3), edge(7), &s.other)); },
                         {beforeEdge(3), afterEdge(3)}},
        NotificationCase{"CopyOfADefaultIfNotDefault",
                         [](Subjects& s) {
                           // Node 8 of other has no value of its own and only reads "other
                           // default". With ifNotDefault set, the copy returns false before any
                           // event is sent; the edge copy does the same.
                           EXPECT_FALSE(s.p.copy(node(3), node(8), &s.other, true));
                           EXPECT_FALSE(s.p.copy(edge(3), edge(8), &s.other, true));
                         },
                         {}},
        NotificationCase{"CopyFromNull",
                         [](Subjects& s) {
                           // With ifNotDefault false a default would be copied too, so the false
                           // result can only come from the null source.
                           EXPECT_FALSE(s.p.copy(node(3), node(7), nullptr, false));
                           EXPECT_FALSE(s.p.copy(edge(3), edge(7), nullptr, false));
                         },
                         {}},
        NotificationCase{"CopyFromAnotherClass",
                         [](Subjects& s) {
                           // Node 1 of picky holds "one" while its edge 1 holds nothing. Since
                           // ifNotDefault is false, either would be copied if the class were
                           // accepted; the refusal rests on the class alone.
                           EXPECT_FALSE(s.p.copy(node(3), node(1), &s.picky, false));
                           EXPECT_FALSE(s.p.copy(edge(3), edge(1), &s.picky, false));
                         },
                         {}},
        NotificationCase{"NodeText",
                         [](Subjects& s) { EXPECT_TRUE(s.p.setNodeStringValue(node(6), "t")); },
                         {beforeNode(6), afterNode(6)}},
        NotificationCase{"EdgeText",
                         [](Subjects& s) { EXPECT_TRUE(s.p.setEdgeStringValue(edge(6), "t")); },
                         {beforeEdge(6), afterEdge(6)}},
        NotificationCase{"AllNodesText",
                         [](Subjects& s) { EXPECT_TRUE(s.p.setAllNodeStringValue("t")); },
                         {beforeAllNodes, afterAllNodes}},
        NotificationCase{"AllEdgesText",
                         [](Subjects& s) { EXPECT_TRUE(s.p.setAllEdgeStringValue("t")); },
                         {beforeAllEdges, afterAllEdges}},
        NotificationCase{"RejectedText",
                         [](Subjects& s) {
                           // PickyType does not accept "bare", whereas the next case shows it
                           // accepting "<a>". The text has to be parsed before the before event
                           // goes out, or a rejected text would leave a lone event in the log.
                           EXPECT_FALSE(s.picky.setNodeStringValue(node(1), "bare"));
                           EXPECT_FALSE(s.picky.setEdgeStringValue(edge(1), "bare"));
                           EXPECT_FALSE(s.picky.setAllNodeStringValue("bare"));
                           EXPECT_FALSE(s.picky.setAllEdgeStringValue("bare"));
                         },
                         {}},
        NotificationCase{"AcceptedPickyText",
                         [](Subjects& s) { EXPECT_TRUE(s.picky.setNodeStringValue(node(2), "<a>")); },
                         {beforeNode(2), afterNode(2)}},
        NotificationCase{"NodeBox",
                         [](Subjects& s) {
                           // The box lives on this stack frame and is passed by address, so the
                           // setter must not take ownership of it. The same holds for the other
                           // box cases.
                           auto b = box("b");
                           s.p.setNodeDataMemValue(node(4), &b);
                         },
                         {beforeNode(4), afterNode(4)}},
        NotificationCase{"EdgeBox",
                         [](Subjects& s) {
                           auto b = box("b");
                           s.p.setEdgeDataMemValue(edge(4), &b);
                         },
                         {beforeEdge(4), afterEdge(4)}},
        NotificationCase{"AllNodesBox",
                         [](Subjects& s) {
                           auto b = box("b");
                           s.p.setAllNodeDataMemValue(&b);
                         },
                         {beforeAllNodes, afterAllNodes}},
        NotificationCase{"AllEdgesBox",
                         [](Subjects& s) {
                           auto b = box("b");
                           s.p.setAllEdgeDataMemValue(&b);
                         },
                         {beforeAllEdges, afterAllEdges}},
        NotificationCase{"StreamInput",
                         [](Subjects& s) {
                           // Each read gets a stream of its own holding one complete value, so no
                           // read depends on where the previous one stopped.
                           std::istringstream a(bytesOf("read")), b(bytesOf("read")),
                               c(bytesOf("read")), d(bytesOf("read"));
                           // Node 1 and edge 1 already hold "one", and the two defaults are
                           // replaced as well. Even reads that change something like this are not
                           // announced.
                           EXPECT_TRUE(s.p.readNodeValue(a, node(1)));
                           EXPECT_TRUE(s.p.readEdgeValue(b, edge(1)));
                           EXPECT_TRUE(s.p.readNodeDefaultValue(c));
                           EXPECT_TRUE(s.p.readEdgeDefaultValue(d));
                         },
                         {}},
        NotificationCase{"FailedStreamInput",
                         [](Subjects& s) {
                           // The single byte is no complete value for the readers, so all four
                           // return false. A failed read must be as silent as a successful one.
                           std::istringstream a("\x05"), b("\x05"), c("\x05"), d("\x05");
                           EXPECT_FALSE(s.p.readNodeValue(a, node(1)));
                           EXPECT_FALSE(s.p.readEdgeValue(b, edge(1)));
                           EXPECT_FALSE(s.p.readNodeDefaultValue(c));
                           EXPECT_FALSE(s.p.readEdgeDefaultValue(d));
                         },
                         {}},
        NotificationCase{"ReadingAndCounting",
                         [](Subjects& s) {
                           (void)s.p.getNodeStringValue(node(1));
                           (void)s.p.compare(node(1), node(2));
                           // The caller owns the box it gets back, hence the unique_ptr. The casts
                           // to void around it only mark results as unused on purpose.
                           std::unique_ptr<kor::DataMem> b(s.p.getNodeDataMemValue(node(1)));
                           (void)s.p.numberOfNonDefaultValuatedNodes();
                           std::ostringstream out;
                           s.p.writeNodeValue(out, node(1));
                           s.p.writeEdgeDefaultValue(out);
                         },
                         {}}),
    [](const ::testing::TestParamInfo<NotificationCase>& info) { return info.param.name; });

/// Reads, at each event, what the element (or the default, for a set-all) holds at that moment.
class ValueProbe : public kor::Observable {
public:
  // Keeps a reference to the property, which therefore has to outlive the probe's last event.
  explicit ValueProbe(const StringProperty& p) : p(p) {}
  // The getters are called while the setter is still running, so the entry shows the container's
  // state at the moment of the event. A set-all names no element, so the default is read instead.
  void treatEvent(const Event& e) override {
    if (e.concernsAllValues())
      seen.push_back(e.concernsEdges() ? p.getEdgeDefaultValue() : p.getNodeDefaultValue());
    else
      seen.push_back(e.concernsEdges() ? p.getEdgeValue(e.getEdge()) : p.getNodeValue(e.getNode()));
  }
  // A reference and not a copy: a copy would show the state from when the probe was built, not
  // from when the event arrived.
  const StringProperty& p;
  std::vector<std::string> seen;
};

TEST(StringPropertyNotificationTiming, BeforeSeesTheOldValueAndAfterTheNewOne) {
  StringProperty p(nullptr, "p");
  p.setNodeValue(node(2), "old");
  p.setEdgeValue(edge(2), "old edge");
  // The probe joins after the first two sets, so "old" and "old edge" are already in place and no
  // entries exist for storing them.
  ValueProbe probe(p);
  p.addListener(&probe);
  p.setNodeValue(node(2), "new");
  p.setEdgeValue(edge(2), "new edge");
  p.erase(node(2));
  p.setAllNodeValue("all");
  p.setAllEdgeValue("all edges");
  // Ten entries for five operations, two each. The node set gives "old" and "new", the edge set
  // "old edge" and "new edge". The erase reads "new" and then the default "", and each set-all
  // reads its default "" first and its new one after.
  EXPECT_THAT(probe.seen, ElementsAre("old", "new", "old edge", "new edge", "new", "", "", "all",
                                      "", "all edges"));
}

//===----------------------------------------------------------------------===//
// Set-all and erase
//===----------------------------------------------------------------------===//

class StringPropertyTwins : public ::testing::TestWithParam<Kind> {};

// Runs each test of this suite once for nodes and once for edges, since the two kinds have
// separate containers and separate setters that could differ.
INSTANTIATE_TEST_SUITE_P(Kinds, StringPropertyTwins, ::testing::Values(Kind::NODE, Kind::EDGE),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           // The kind's name becomes the suffix of the test name. GoogleTest
                           // accepts only letters, digits and underscores there.
                           return std::string(kortest::kindName(info.param));
                         });

TEST_P(StringPropertyTwins, SetAllResetsEveryElementOfThatKindOnly) {
  // Here other is the opposite kind, the one that must come through the set-all unchanged.
  const Kind k = GetParam(), other = k == Kind::NODE ? Kind::EDGE : Kind::NODE;
  StringProperty p(nullptr, "p");
  // Both kinds get values at the same ids but with different texts, so a set-all that reached the
  // wrong container would be visible. The ids mix neighbours such as 40 and 41 with a distant 900.
  for (unsigned int id : {0u, 3u, 40u, 41u, 900u}) {
    setValue(p, k, id, "own " + std::to_string(id));
    setValue(p, other, id, "kept " + std::to_string(id));
  }
  // Taken after the values are stored and before the set-all, as the reference for the kind that
  // must not change.
  const kortest::Snapshot before = kortest::snapshot(p);

  kortest::setAll(p, k, "s");
  const kortest::Snapshot after = kortest::snapshot(p);
  EXPECT_EQ(kortest::getDefault(p, k), "s");
  // Ids 7 and 100000 never had a value of their own. They must follow the new default just like
  // the five ids whose values were dropped.
  for (unsigned int id : {0u, 3u, 7u, 40u, 41u, 900u, 100000u}) {
    EXPECT_EQ(getValue(p, k, id), "s") << id;
    EXPECT_FALSE(kortest::holdsOwnValue(p, k, id)) << id;
  }
  EXPECT_EQ(k == Kind::NODE ? p.numberOfNonDefaultValuatedNodes()
                            : p.numberOfNonDefaultValuatedEdges(),
            0u);
  // The other kind is untouched.
  if (k == Kind::NODE) {
    // Comparing the snapshot covers values and default together; the count of 5 then confirms that
    // the five stored values are still held as own values.
    EXPECT_EQ(after.edges, before.edges);
    EXPECT_EQ(after.edgeDefault, before.edgeDefault);
    EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(), 5u);
  } else {
    EXPECT_EQ(after.nodes, before.nodes);
    EXPECT_EQ(after.nodeDefault, before.nodeDefault);
    EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 5u);
  }
  // The new default is what erasing goes back to, and storing it holds nothing of one's own.
  setValue(p, k, 3, "again");
  // Element 3 was just given "again", so there is a real value for the erase to remove.
  if (k == Kind::NODE)
    p.erase(node(3));
  else
    p.erase(edge(3));
  // The expected text is "s" and not the type's default "": erasing returns to the default in
  // force now, not to the one from construction.
  EXPECT_EQ(getValue(p, k, 3), "s");
  setValue(p, k, 4, "s");
  // Element 4 is set to a text that equals the current default. It must be treated like an erase,
  // although the same text would have been a value of its own before the set-all.
  EXPECT_FALSE(kortest::holdsOwnValue(p, k, 4));
}

TEST_P(StringPropertyTwins, SetAllToAValueTheContainerHolds) {
  // The argument may be a reference into the property itself: the element's own value, or the
  // default as an element without a value of its own reads it.
  const Kind k = GetParam();
  StringProperty p(nullptr, "p");
  // 64 characters put the text on the heap with the common std::string implementations, so reading
  // it after the container released it would be noticed by a memory checker.
  setValue(p, k, 2, std::string(64, 'v'));
  setValue(p, k, 5, "five");
  // The set-all drops element 2's value, which may be the very string its argument refers to. It
  // has to secure the new default before releasing the old values.
  if (k == Kind::NODE)
    p.setAllNodeValue(p.getNodeValue(node(2)));
  else
    p.setAllEdgeValue(p.getEdgeValue(edge(2)));
  // The full text must have survived as the default, element 5 must read it in place of "five",
  // and element 2 no longer holds it as a value of its own.
  EXPECT_EQ(kortest::getDefault(p, k), std::string(64, 'v'));
  EXPECT_EQ(getValue(p, k, 5), std::string(64, 'v'));
  EXPECT_FALSE(kortest::holdsOwnValue(p, k, 2));

  // Element 9 has no value, so the getter yields the default, and the set-all replaces the default
  // by itself. Overwriting or clearing it before reading the argument would lose the text.
  if (k == Kind::NODE)
    p.setAllNodeValue(p.getNodeValue(node(9)));
  else
    p.setAllEdgeValue(p.getEdgeValue(edge(9)));
  EXPECT_EQ(kortest::getDefault(p, k), std::string(64, 'v'));
  EXPECT_EQ(getValue(p, k, 9), std::string(64, 'v'));
}

TEST_P(StringPropertyTwins, EraseGoesBackToTheCurrentDefault) {
  const Kind k = GetParam();
  StringProperty p(nullptr, "p");
  // The default is moved away from the type's "" first. An erase that went back to the type's
  // default instead of the current one would then read "" and not "d".
  kortest::setAll(p, k, "d");
  setValue(p, k, 6, "six");
  setValue(p, k, 7, "seven");
  if (k == Kind::NODE)
    p.erase(node(6));
  else
    p.erase(edge(6));
  // Only element 6 goes back to "d"; its neighbour 7 keeps its value.
  EXPECT_EQ(getValue(p, k, 6), "d");
  EXPECT_FALSE(kortest::holdsOwnValue(p, k, 6));
  EXPECT_EQ(getValue(p, k, 7), "seven");
  // Erasing an element without a value of its own leaves it so.
  if (k == Kind::NODE)
    p.erase(node(8));
  else
    p.erase(edge(8));
  EXPECT_EQ(getValue(p, k, 8), "d");
  // One value remains, that of element 7. Erasing element 8, which had none, must not lower the
  // count a second time.
  EXPECT_EQ(k == Kind::NODE ? p.numberOfNonDefaultValuatedNodes()
                            : p.numberOfNonDefaultValuatedEdges(),
            1u);
}

//===----------------------------------------------------------------------===//
// Element copy
//===----------------------------------------------------------------------===//

enum class Source { OTHER, SELF, NONE, ANOTHER_CLASS };

struct CopyCase {
  const char* name;
  // Picks the property to copy from: another string property, the destination property itself, a
  // null pointer or a property of a different class.
  Source source;
  unsigned int destination;
  unsigned int from;
  // With this set, a source element that only reads its default is not copied and the call returns
  // false.
  bool ifNotDefault;
  // True when the destination was set, also if that only put back the value it had.
  bool result;
  const char* destinationReads; // afterwards; the destination holds "dest" before
  bool ownValue;                // whether the destination then holds a value of its own
  // Two for a copy that happens, the before and after of one set, and zero for one that is
  // refused.
  unsigned int events;
};

std::ostream& operator<<(std::ostream& os, const CopyCase& c) {
  return os << c.name;
}

class StringPropertyElementCopy : public ::testing::TestWithParam<std::tuple<CopyCase, Kind>> {};

// In every case this property's default is "", it holds "dest" at 1 and "src" at 2; the other
// property's default is "theirs" and it holds "their value" at 2; the picky one holds "picky" at 2.
TEST_P(StringPropertyElementCopy, SetsWhatTheSourceElementReads) {
  // Combine delivers a tuple, the case first and the kind second.
  const CopyCase& c = std::get<0>(GetParam());
  const Kind k = std::get<1>(GetParam());
  StringProperty p(nullptr, "p"), other(nullptr, "other");
  PickyProperty picky(nullptr, "picky");
  setValue(p, k, 1, "dest");
  setValue(p, k, 2, "src");
  // The default is set before the value at 2, because the set-all would otherwise drop it.
  kortest::setAll(other, k, "theirs");
  setValue(other, k, 2, "their value");
  setValue(picky, k, 2, "picky");
  EventLog log;
  p.addListener(&log);

  // The cast in the last branch gives the whole expression the interface pointer type.
  // StringProperty and PickyProperty pointers have no common type that the conditional operator
  // could choose on its own.
  kor::PropertyInterface* source = c.source == Source::OTHER  ? &other
                                   : c.source == Source::SELF ? &p
                                   : c.source == Source::NONE
                                       ? nullptr
                                       : static_cast<kor::PropertyInterface*>(&picky);
  const bool result = k == Kind::NODE
                          ? p.copy(node(c.destination), node(c.from), source, c.ifNotDefault)
                          : p.copy(edge(c.destination), edge(c.from), source, c.ifNotDefault);
  EXPECT_EQ(result, c.result);
  // The text alone is not enough. A destination can read "" because its value was dropped, and the
  // next check tells that apart from a value stored for it.
  EXPECT_EQ(getValue(p, k, c.destination), c.destinationReads);
  EXPECT_EQ(kortest::holdsOwnValue(p, k, c.destination), c.ownValue);
  // The listener was attached after the values were stored, so only the events of the copy are
  // counted.
  EXPECT_EQ(log.size(), c.events);
  // The source is never changed, nor any other element of this property.
  EXPECT_EQ(getValue(other, k, 2), "their value");
  // Elements 1 and 2 are checked for being untouched only when they are not the destination, whose
  // value was checked above. In the OntoItself cases 2 is source and destination at once.
  if (c.destination != 2) {
    EXPECT_EQ(getValue(p, k, 2), "src");
  }
  if (c.destination != 1) {
    EXPECT_EQ(getValue(p, k, 1), "dest");
  }
}

// Fourteen cases for two kinds give 28 tests. In TheirDefault, source element 5 reads "theirs";
// that is not the default of p, so element 1 ends with an own value. In OwnDefaultWithinItself,
// element 5 reads "", the default of p, so element 1 loses "dest" and holds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringPropertyElementCopy,
    ::testing::Combine(
        ::testing::Values(
            CopyCase{"OwnValue", Source::OTHER, 1, 2, false, true, "their value", true, 2},
            CopyCase{"OwnValueIfNotDefault", Source::OTHER, 1, 2, true, true, "their value", true,
                     2},
            CopyCase{"TheirDefaultIfNotDefault", Source::OTHER, 1, 5, true, false, "dest", true, 0},
            // The destination receives the source's default, which is not this property's.
            CopyCase{"TheirDefault", Source::OTHER, 1, 5, false, true, "theirs", true, 2},
            CopyCase{"TheirDefaultIntoAnElementWithout", Source::OTHER, 7, 5, false, true, "theirs",
                     true, 2},
            CopyCase{"NullSource", Source::NONE, 1, 2, false, false, "dest", true, 0},
            CopyCase{"NullSourceIfNotDefault", Source::NONE, 1, 2, true, false, "dest", true, 0},
            CopyCase{"AnotherClass", Source::ANOTHER_CLASS, 1, 2, false, false, "dest", true, 0},
            CopyCase{"WithinItself", Source::SELF, 1, 2, false, true, "src", true, 2},
            CopyCase{"OwnDefaultWithinItself", Source::SELF, 1, 5, false, true, "", false, 2},
            CopyCase{"OwnDefaultWithinItselfIfNotDefault", Source::SELF, 1, 5, true, false, "dest",
                     true, 0},
            CopyCase{"OntoItself", Source::SELF, 2, 2, false, true, "src", true, 2},
            CopyCase{"OntoItselfIfNotDefault", Source::SELF, 2, 2, true, true, "src", true, 2},
            CopyCase{"DefaultOntoItself", Source::SELF, 5, 5, false, true, "", false, 2}),
        ::testing::Values(Kind::NODE, Kind::EDGE)),
    [](const ::testing::TestParamInfo<std::tuple<CopyCase, Kind>>& info) {
      // The case name repeats for both kinds, so the kind is appended to keep test names unique.
      return std::string(std::get<0>(info.param).name) + "_" +
             kortest::kindName(std::get<1>(info.param));
    });

class StringPropertyElementCopySwitching : public ::testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, StringPropertyElementCopySwitching,
                         ::testing::Values(Kind::NODE, Kind::EDGE),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(kortest::kindName(info.param));
                         });

// Source and destination belong to the same property, and ifNotDefault is left at its default.
// Called with equal ids, it reads an element and stores it back into the container it came from.
bool copyWithin(StringProperty& p, Kind k, unsigned int destination, unsigned int source) {
  return k == Kind::NODE ? p.copy(node(destination), node(source), &p)
                         : p.copy(edge(destination), edge(source), &p);
}

// An element copied onto itself is read from the container and stored back into it. When that
// store makes the container switch storage first, the value read must survive the switch and the
// release of the element's old copy.
TEST_P(StringPropertyElementCopySwitching, OntoItselfWhileTheStorageGoesSparse) {
  const Kind k = GetParam();
  kortest::InspectableProperty p(nullptr, "p");
  // Elements 0 to 11 get 40 letters each, from 'a' for 0 to 'l' for 11. Strings of that length
  // live on the heap in the common implementations, so a stale reference would be noticeable.
  for (unsigned int i = 0; i <= 11; ++i)
    setValue(p, k, i, std::string(40, char('a' + i)));
  for (unsigned int i = 1; i <= 10; ++i)
    setValue(p, k, i, ""); // erasing never switches: dense over 0..11 with 2 values
  // The copy tests the switch only if the storage is still dense here. If the thresholds of the
  // container change, this stops the test instead of letting it pass without a switch.
  ASSERT_EQ(kor::Inspect::state(p.storage(k)), kor::Inspect::VECT);
  EXPECT_TRUE(copyWithin(p, k, 11, 11)); // 2 < 12 / 4: sparse before the store
  // Confirms that the switch happened during the copy, as nothing else was stored in between.
  ASSERT_EQ(kor::Inspect::state(p.storage(k)), kor::Inspect::HASH);
  // Element 11 was written as 'a' + 11, which is 'l'. Element 0 was not part of the copy and shows
  // that the switch carried the other value across.
  EXPECT_EQ(getValue(p, k, 11), std::string(40, 'l'));
  EXPECT_EQ(getValue(p, k, 0), std::string(40, 'a'));
  EXPECT_EQ(k == Kind::NODE ? p.numberOfNonDefaultValuatedNodes()
                            : p.numberOfNonDefaultValuatedEdges(),
            2u);
}

TEST_P(StringPropertyElementCopySwitching, OntoItselfWhileTheStorageGoesDense) {
  const Kind k = GetParam();
  kortest::InspectableProperty p(nullptr, "p");
  // Elements 0 and 40 span 41 ids with two values, which is the thin spread that makes the
  // container choose sparse storage.
  setValue(p, k, 0, std::string(40, '0'));
  setValue(p, k, 40, std::string(40, 'x')); // sparse over 0..40
  // The last of these stores finds 15 values, and 8 * 15 = 120 does not exceed 3 * 41 = 123, so
  // the storage stays sparse. One value more in the loop would already switch it before the copy.
  for (unsigned int i = 1; i <= 14; ++i)    // up to 16 values: 8 * 15 > 3 * 41 is false
    setValue(p, k, i, std::string(40, char('a' + i)));
  ASSERT_EQ(kor::Inspect::state(p.storage(k)), kor::Inspect::HASH);
  // The copy adds no element, but its store finds 16 values and 8 * 16 = 128 exceeds 123. The
  // switch therefore comes between reading element 40 and storing it again.
  EXPECT_TRUE(copyWithin(p, k, 40, 40)); // 8 * 16 > 3 * 41: dense before the store
  ASSERT_EQ(kor::Inspect::state(p.storage(k)), kor::Inspect::VECT);
  EXPECT_EQ(getValue(p, k, 40), std::string(40, 'x'));
  EXPECT_EQ(getValue(p, k, 0), std::string(40, '0'));
  // Element 7 was written as 'a' + 7, which is 'h'; it checks a value from the middle of the range
  // after the move to dense storage.
  EXPECT_EQ(getValue(p, k, 7), std::string(40, 'h'));
  // Still 16: storing element 40 again must not count it twice after the switch.
  EXPECT_EQ(k == Kind::NODE ? p.numberOfNonDefaultValuatedNodes()
                            : p.numberOfNonDefaultValuatedEdges(),
            16u);
}

//===----------------------------------------------------------------------===//
// Comparison
//===----------------------------------------------------------------------===//

struct CompareCase {
  const char* name;
  // Real strings instead of C strings, so that a text can contain a zero byte.
  std::string first, second;
  // The exact result expected for first against second: -1, 0 or 1, not just a sign.
  int expected;
};

std::ostream& operator<<(std::ostream& os, const CompareCase& c) {
  return os << c.name;
}

class StringPropertyCompare : public ::testing::TestWithParam<std::tuple<CompareCase, Kind>> {};

TEST_P(StringPropertyCompare, OrdersByteByByteAsUnsigned) {
  const CompareCase& c = std::get<0>(GetParam());
  const Kind k = std::get<1>(GetParam());
  StringProperty p(nullptr, "p");
  // For BothDefault this stores nothing, as "" is the default; the comparison then works on two
  // elements that only read it.
  setValue(p, k, 10, c.first);
  setValue(p, k, 20, c.second);
  if (k == Kind::NODE) {
    EXPECT_EQ(p.compare(node(10), node(20)), c.expected);
    // Swapping the operands must give the negated result. For equal texts that is again 0.
    EXPECT_EQ(p.compare(node(20), node(10)), -c.expected);
  } else {
    EXPECT_EQ(p.compare(edge(10), edge(20)), c.expected);
    EXPECT_EQ(p.compare(edge(20), edge(10)), -c.expected);
  }
}

// The rows separate the byte order from likely mistakes. As a signed char, \xE9 would be -23 and
// sort below 'z'. A comparison that stops at a zero byte would call the EmbeddedNul texts equal,
// and these need the explicit length 3 to keep what follows the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringPropertyCompare,
    ::testing::Combine(
        ::testing::Values(
            CompareCase{"Equal", "abc", "abc", 0}, CompareCase{"BothDefault", "", "", 0},
            CompareCase{"ProperPrefix", "abc", "abcd", -1}, CompareCase{"EmptyFirst", "", "a", -1},
            CompareCase{"EmptyAgainstNul", "", std::string(1, '\0'), -1},
            CompareCase{"HighByte", "\xE9", "z", 1}, // 233 against 122
            CompareCase{"HighByteAfterACommonStart", "ab\xE9", "abz", 1},
            CompareCase{"FirstDifferenceDecides", "abz", "aca", -1},
            CompareCase{"ShorterButGreater", "b", "abcdef", 1},
            CompareCase{"EmbeddedNul", std::string("a\0b", 3), std::string("a\0c", 3), -1}),
        ::testing::Values(Kind::NODE, Kind::EDGE)),
    [](const ::testing::TestParamInfo<std::tuple<CompareCase, Kind>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             kortest::kindName(std::get<1>(info.param));
    });

TEST(StringPropertyCompareModel, AgreesWithAnUnsignedLexicographicOrderOnEveryPair) {
  // The 13 texts give 169 ordered pairs, each text against itself included. \x7F and \x80 are the
  // neighbours 127 and 128 at which signed and unsigned order part, and the two zero bytes test
  // length against the empty text.
  const std::vector<std::string> values = {"",         "a",    "ab",   "abc",
                                           "b",        "\x7F", "\x80", "\xFF",
                                           "\xFF\xFF", "z",    "Z",    std::string(2, '\0'),
                                           "a\xE9"};
  StringProperty p(nullptr, "p");
  // The index in the list is also the node id, so the loops below can address the same text in the
  // property and in the list.
  for (unsigned int i = 0; i < values.size(); ++i)
    p.setNodeValue(node(i), values[i]);
  for (unsigned int i = 0; i < values.size(); ++i)
    for (unsigned int j = 0; j < values.size(); ++j) {
      const auto& a = values[i];
      const auto& b = values[j];
      const bool less =
          std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            // The cast makes the model independent of whether plain char is signed on the
            // platform.
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
          });
      // The same test with the operands exchanged. If neither direction is less, the texts are
      // equal and 0 is expected.
      const bool greater =
          std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
          });
      EXPECT_EQ(p.compare(node(i), node(j)), less ? -1 : greater ? 1 : 0) << i << " " << j;
    }
}

//===----------------------------------------------------------------------===//
// Meta-value calculators
//===----------------------------------------------------------------------===//

/// Records the arguments of every request it receives.
class RecordingCalculator : public Base::MetaValueCalculator {
public:
  // Only stores what it was given and calculates nothing, so the property's values do not change
  // through a request.
  void computeMetaValue(Base* property, node n, kor::Graph* sg, kor::Graph* mg) override {
    nodeCalls.push_back({property, n, sg, mg});
  }
  // The iterator is recorded by address, neither advanced nor deleted. That lets the test pass one
  // from its stack and check afterwards that it still has elements.
  void computeMetaValue(Base* property, edge e, kor::Iterator<edge>* itE, kor::Graph* mg) override {
    edgeCalls.push_back({property, e, itE, mg});
  }
  // The pointers are borrowed from the test and mean something only while its objects live.
  struct NodeCall {
    Base* property;
    node n;
    kor::Graph* sg;
    kor::Graph* mg;
  };
  struct EdgeCall {
    Base* property;
    edge e;
    kor::Iterator<edge>* itE;
    kor::Graph* mg;
  };
  std::vector<NodeCall> nodeCalls;
  std::vector<EdgeCall> edgeCalls;
};

/// A calculator derived further: still of the right kind.
class DerivedCalculator : public RecordingCalculator {};

/// A calculator of no property class.
class ForeignCalculator : public kor::PropertyInterface::MetaValueCalculator {};

TEST(StringPropertyMetaValue, ARightKindCalculatorReceivesTheArgumentsUnchanged) {
  kor::Graph mg;
  // The subgraph is a different object from mg, so exchanged graph arguments would not go
  // unnoticed.
  kor::Graph* sg = mg.addSubGraph("sg");
  StringProperty p(&mg, "p");
  std::ostringstream warnings;
  // Warnings are collected from here on, so that the end of the test can show that neither
  // installing, replacing nor removing a calculator produced one.
  kor::setWarningStream(&warnings);

  // The type two steps below the expected one makes sure that the check on installing accepts
  // subclasses and not just an exact match.
  DerivedCalculator calc;
  p.setMetaValueCalculator(&calc);
  EXPECT_EQ(p.getMetaValueCalculator(), &calc);
  kor::VectorIterator<edge> itE({edge(1), edge(2)});
  p.computeMetaValue(node(4), sg, &mg);
  p.computeMetaValue(edge(9), &itE, &mg);
  // Null graphs are passed on as they are; the property neither skips the call nor puts its own
  // graph in their place.
  p.computeMetaValue(node(5), nullptr, nullptr);

  ASSERT_EQ(calc.nodeCalls.size(), 2u);
  EXPECT_EQ(calc.nodeCalls[0].property, &p);
  EXPECT_EQ(calc.nodeCalls[0].n, node(4));
  EXPECT_EQ(calc.nodeCalls[0].sg, sg);
  EXPECT_EQ(calc.nodeCalls[0].mg, &mg);
  EXPECT_EQ(calc.nodeCalls[1].n, node(5));
  EXPECT_EQ(calc.nodeCalls[1].sg, nullptr);
  EXPECT_EQ(calc.nodeCalls[1].mg, nullptr);
  ASSERT_EQ(calc.edgeCalls.size(), 1u);
  EXPECT_EQ(calc.edgeCalls[0].property, &p);
  EXPECT_EQ(calc.edgeCalls[0].e, edge(9));
  EXPECT_EQ(calc.edgeCalls[0].itE, &itE);
  EXPECT_EQ(calc.edgeCalls[0].mg, &mg);
  EXPECT_TRUE(itE.hasNext()); // handed on, not walked

  // Null removes it, silently; the calculator is not deleted (it lives on this stack).
  p.setMetaValueCalculator(nullptr);
  // With the calculator gone, the two requests that follow do nothing, and the counts stay at the
  // 2 node calls and 1 edge call from before.
  EXPECT_EQ(p.getMetaValueCalculator(), nullptr);
  p.computeMetaValue(node(4), sg, &mg);
  p.computeMetaValue(edge(9), &itE, &mg);
  EXPECT_EQ(calc.nodeCalls.size(), 2u);
  EXPECT_EQ(calc.edgeCalls.size(), 1u);

  // A replacement takes over from the one before.
  RecordingCalculator first, second;
  p.setMetaValueCalculator(&first);
  p.setMetaValueCalculator(&second);
  // One request after two installations reaches the second calculator alone; calculators are not
  // chained.
  p.computeMetaValue(node(1), nullptr, nullptr);
  EXPECT_TRUE(first.nodeCalls.empty());
  EXPECT_EQ(second.nodeCalls.size(), 1u);

  // The library is handed a null stream again before the local warnings object goes out of scope,
  // so it does not keep a pointer to a dead stream.
  kor::setWarningStream(nullptr);
  EXPECT_EQ(warnings.str(), "");
}

/// One calculator serving two property classes: a string calculator and a picky one.
class PickyRecorder : public PickyProperty::MetaValueCalculator {
public:
  void computeMetaValue(kor::AbstractProperty<kortest::PickyType, kortest::PickyType>*, node,
                        kor::Graph*, kor::Graph*) override {
    // Only counts, as the test needs no more than to know that this half was not called.
    ++pickyNodeCalls;
  }
  unsigned int pickyNodeCalls = 0;
};
// One object with two calculator bases for two different property classes, so a pointer to one
// base is not a pointer to the other.
class DualCalculator : public PickyRecorder, public RecordingCalculator {};

TEST(StringPropertyMetaValue, ACalculatorHandedInThroughAnotherOfItsBasesIsStillUsedAsOurs) {
  // The pointer handed in is the generic base inside the picky part of the object; the string
  // part is found by the run-time type test, and it is the string part that must be called.
  DualCalculator dual;
  // The cast decides which base the generic pointer is taken through. Reaching the string part
  // from there takes a dynamic_cast across the object; a static conversion would treat the picky
  // part as a string calculator.
  kor::PropertyInterface::MetaValueCalculator* throughPicky = static_cast<PickyRecorder*>(&dual);
  StringProperty p(nullptr, "p");
  p.setMetaValueCalculator(throughPicky);
  // Only checked for not being null, since the address may belong to either of the object's bases.
  EXPECT_NE(p.getMetaValueCalculator(), nullptr);
  p.computeMetaValue(node(2), nullptr, nullptr);
  // Empty, as only its address matters to the recording calculator.
  kor::VectorIterator<edge> itE({});
  p.computeMetaValue(edge(3), &itE, nullptr);
  // Zero calls on the picky half and one of each kind on the string half show that the pointer was
  // adjusted to the right base.
  EXPECT_EQ(dual.pickyNodeCalls, 0u);
  ASSERT_EQ(dual.nodeCalls.size(), 1u);
  EXPECT_EQ(dual.nodeCalls[0].property, &p);
  EXPECT_EQ(dual.nodeCalls[0].n, node(2));
  ASSERT_EQ(dual.edgeCalls.size(), 1u);
  EXPECT_EQ(dual.edgeCalls[0].e, edge(3));
  EXPECT_EQ(dual.edgeCalls[0].itE, &itE);
}

// Both death tests compare standard error with this entire text, final line break included. The
// function signature and the type names are part of it, so a change to either in the message needs
// the same change here.
const char* const WRONG_CALCULATOR_WARNING =
    "Warning : void kor::AbstractProperty<Tnode, Tedge, "
    "Tprop>::setMetaValueCalculator(kor::PropertyInterface::MetaValueCalculator*) [with Tnode = "
    "kor::StringType; Tedge = kor::StringType; Tprop = kor::PropertyInterface] ... invalid "
    "conversion of PN3kor17PropertyInterface19MetaValueCalculatorE into "
    "PN3kor16AbstractPropertyINS_10StringTypeES1_NS_17PropertyInterfaceEE19MetaValueCalculatorE\n";

/// Installs mvCalc with kor::warning() on standard error and kor::error() silenced, so that only
/// the warning stream can reach what the death test reads.
void installOnAStringProperty(kor::PropertyInterface::MetaValueCalculator* mvCalc) {
  // This runs in the child process of a death test, so the redirected streams do not affect the
  // parent and need no restoring. The sink has to be alive when the calculator is installed, which
  // is why it is a local of this function.
  std::ostringstream sink;
  kor::setErrorStream(&sink);
  kor::setWarningStream(nullptr);
  StringProperty p(nullptr, "p");
  // For a calculator of the wrong kind this call is expected not to return; if it did, the death
  // test would fail because the statement ended normally.
  p.setMetaValueCalculator(mvCalc);
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the suffix has a
// function and should stay.
TEST(StringPropertyMetaValueDeathTest, AForeignCalculatorWritesTheWarningThenAborts) {
  ForeignCalculator foreign;
  // The process has to end by SIGABRT, not merely with an error code. Eq demands the exact text; a
  // bare string would be used as a regular expression, in which the parentheses and asterisks of
  // the message have other meanings.
  EXPECT_EXIT(installOnAStringProperty(&foreign), ::testing::KilledBySignal(SIGABRT),
              ::testing::Eq(std::string(WRONG_CALCULATOR_WARNING)));
}

TEST(StringPropertyMetaValueDeathTest, TheCalculatorOfAnotherPropertyClassIsRefusedToo) {
  // This one does belong to a property class, only with other type arguments. The expected text is
  // the same as for the foreign calculator because it names the wanted type and not the actual
  // one.
  PickyProperty::MetaValueCalculator pickyCalc;
  EXPECT_EXIT(installOnAStringProperty(&pickyCalc), ::testing::KilledBySignal(SIGABRT),
              ::testing::Eq(std::string(WRONG_CALCULATOR_WARNING)));
}

//===----------------------------------------------------------------------===//
// Dispatch
//===----------------------------------------------------------------------===//

struct SetterCase {
  const char* name;
  // Works on the recording property and may use the second one as its source.
  std::function<void(RecordingProperty&, StringProperty& other)> op;
  // The typed setter calls expected in order; an empty list means that the operation bypasses the
  // overridable setters.
  std::vector<Call> calls;
};

std::ostream& operator<<(std::ostream& os, const SetterCase& c) {
  return os << c.name;
}

const char THE_OTHER = 0;

class StringPropertySetterDispatch : public ::testing::TestWithParam<SetterCase> {};

// The property holds "mine" at node 1 and edge 1 and its defaults are "d"; the other property
// holds "theirs" at node 2 and edge 2.
TEST_P(StringPropertySetterDispatch, AnOverrideSeesTheCallsOfTheOtherOperations) {
  RecordingProperty p(nullptr, "p");
  // The defaults are set first, since a set-all after the single values would drop them.
  p.setAllNodeValue("d");
  p.setAllEdgeValue("d");
  p.setNodeValue(node(1), "mine");
  p.setEdgeValue(edge(1), "mine");
  StringProperty other(nullptr, "other");
  other.setNodeValue(node(2), "theirs");
  other.setEdgeValue(edge(2), "theirs");
  // The setup itself went through the recorded setters. Clearing here leaves only the calls made
  // by the operation.
  p.calls.clear();
  // Called on the derived object, but the operations are inherited, so a call is recorded only if
  // it goes through the dispatch table.
  GetParam().op(p, other);
  // The table cannot hold the other property's address: it names it by THE_OTHER.
  for (Call& c : p.calls)
    if (c.source == &other)
      c.source = &THE_OTHER;
  // Compared after the source address was replaced, because the expected list knows the other
  // property only by THE_OTHER.
  EXPECT_THAT(p.calls, ElementsAreArray(GetParam().calls));
}

INSTANTIATE_TEST_SUITE_P(Operations, StringPropertySetterDispatch,
                         ::testing::Values(SetterCase{"EraseNode",
                                                      [](RecordingProperty& p, StringProperty&) {
                                                        // Erasing is expected as a set to the current
                                                        // default "d". A subclass that overrides the setter
                                                        // thus sees erasures as well.
                                                        p.erase(node(1));
                                                      },
                                                      {kortest::setNode(1, "d")}},
                                           SetterCase{"EraseEdge",
                                                      [](RecordingProperty& p, StringProperty&) {
                                                        p.erase(edge(1));
                                                      },
                                                      {kortest::setEdge(1, "d")}},
                                           SetterCase{"CopyNode",
                                                      [](RecordingProperty& p, StringProperty& o) {
                                                        // The destination property receives the value read
                                                        // from the source, "theirs" from node 2, through its
                                                        // own setter for node 5.
                                                        p.copy(node(5), node(2), &o);
                                                      },
                                                      {kortest::setNode(5, "theirs")}},
                                           SetterCase{"CopyEdge",
                                                      [](RecordingProperty& p, StringProperty& o) {
                                                        p.copy(edge(5), edge(2), &o);
                                                      },
                                                      {kortest::setEdge(5, "theirs")}},
                                           SetterCase{"CopyWithinItself",
                                                      [](RecordingProperty& p, StringProperty&) {
                                                        // Copying inside one property takes the same route:
                                                        // node 1 is read as "mine" and set at node 5 through
                                                        // the override.
                                                        p.copy(node(5), node(1), &p);
                                                      },
                                                      {kortest::setNode(5, "mine")}},
                                           SetterCase{"NodeText",
                                                      [](RecordingProperty& p, StringProperty&) {
                                                        p.setNodeStringValue(node(3), "t");
                                                      },
                                                      {kortest::setNode(3, "t")}},
                                           SetterCase{"EdgeText",
                                                      [](RecordingProperty& p, StringProperty&) {
                                                        p.setEdgeStringValue(edge(3), "t");
                                                      },
                                                      {kortest::setEdge(3, "t")}},
                                           SetterCase{"AllNodesText",
                                                      [](RecordingProperty& p, StringProperty&) {
                                                        p.setAllNodeStringValue("t");
                                                      },
                                                      {kortest::setAllNode("t")}},
                                           SetterCase{"AllEdgesText",
                                                      [](RecordingProperty& p, StringProperty&) {
                                                        p.setAllEdgeStringValue("t");
                                                      },
                                                      {kortest::setAllEdge("t")}},
                                           SetterCase{"NodeBox",
                                                      [](RecordingProperty& p, StringProperty&) {
                                                        auto b = box("b");
                                                        p.setNodeDataMemValue(node(3), &b);
                                                      },
                                                      {kortest::setNode(3, "b")}},
                                           SetterCase{"EdgeBox",
                                                      [](RecordingProperty& p, StringProperty&) {
                                                        auto b = box("b");
                                                        p.setEdgeDataMemValue(edge(3), &b);
                                                      },
                                                      {kortest::setEdge(3, "b")}},
                                           SetterCase{"AllNodesBox",
                                                      [](RecordingProperty& p, StringProperty&) {
                                                        auto b = box("b");
                                                        p.setAllNodeDataMemValue(&b);
                                                      },
                                                      {kortest::setAllNode("b")}},
                                           SetterCase{"AllEdgesBox",
                                                      [](RecordingProperty& p, StringProperty&) {
                                                        auto b = box("b");
                                                        p.setAllEdgeDataMemValue(&b);
                                                      },
                                                      {kortest::setAllEdge("b")}},
                                           // Both without a graph: the same graph, so the defaults
                                           // and then the values held.
                                           SetterCase{"Assignment",
                                                      [](RecordingProperty& p, StringProperty& o) {
                                                        // The cast selects the assignment of the base class.
                                                        // The order expected matters: the set-alls with the
                                                        // source's defaults drop "mine" at node 1 and edge
                                                        // 1, and only then can the source's own values be
                                                        // stored; the other way round they would be lost.
                                                        static_cast<Base&>(p) = o;
                                                      },
                                                      {kortest::setAllNode(""),
                                                       kortest::setAllEdge(""),
                                                       kortest::setNode(2, "theirs"),
                                                       kortest::setEdge(2, "theirs"),
                                                       kortest::cloneHandler(&THE_OTHER)}},
                                           // Stream input stores straight into the containers.
                                           SetterCase{"StreamInput",
                                                      [](RecordingProperty& p, StringProperty&) {
                                                        // Three streams with one value each, so that every
                                                        // read starts at the beginning of a complete value.
                                                        std::istringstream a(bytesOf("r")),
                                                            b(bytesOf("r")), c(bytesOf("r"));
                                                        p.readNodeValue(a, node(3));
                                                        p.readEdgeValue(b, edge(3));
                                                        p.readNodeDefaultValue(c);
                                                      },
                                                      {}}),
                         [](const ::testing::TestParamInfo<SetterCase>& info) {
                           return info.param.name;
                         });

struct ReadCase {
  const char* name;
  // Returns what the operation yields as text, so that strings, comparison results, boxes and
  // stream bytes can be compared in the same way.
  std::function<std::string(const RecordingProperty&)> read;
  // True if the result must change once the getters are overridden, false if the operation reads
  // the containers directly and must not notice.
  bool throughTheOverride;
};

std::ostream& operator<<(std::ostream& os, const ReadCase& c) {
  return os << c.name;
}

class StringPropertyGetterDispatch : public ::testing::TestWithParam<ReadCase> {};

// Takes ownership of the box and deletes it on return, after the text was taken out. A null box
// becomes "(null)", so it shows as a text instead of being unboxed.
std::string taken(kor::DataMem* box) {
  std::unique_ptr<kor::DataMem> owner(box);
  return box ? kortest::unbox(box) : "(null)";
}

// The property stores "stored" at node 1 and edge 1, "other" at node 2 and edge 2.
TEST_P(StringPropertyGetterDispatch, AnOverrideChangesWhatTheOperationsAboveItSee) {
  RecordingProperty p(nullptr, "p");
  p.setNodeValue(node(1), "stored");
  p.setEdgeValue(edge(1), "stored");
  // The second value differs from the first so that a comparison has a result to change: "stored"
  // against "other" gives 1, as 's' is greater than 'o'.
  p.setNodeValue(node(2), "other");
  p.setEdgeValue(edge(2), "other");
  // The baseline is read with the override off. The same read on the same stored values follows
  // with it on, so a difference can only come from the overridden getters.
  const std::string plain = GetParam().read(p);
  p.overrideReads = true;
  const std::string overridden = GetParam().read(p);
  // Checks both directions: an operation that stopped using the getters fails, and so does one
  // that began to use them.
  if (GetParam().throughTheOverride)
    EXPECT_NE(overridden, plain);
  else
    EXPECT_EQ(overridden, plain);
}

// Collects what a writer puts on a stream, so the stream operations fit the text result that
// ReadCase asks for.
std::string written(const std::function<void(std::ostream&)>& write) {
  std::ostringstream out;
  write(out);
  return out.str();
}

INSTANTIATE_TEST_SUITE_P(
    Operations, StringPropertyGetterDispatch,
    ::testing::Values(
        ReadCase{"NodeText",
                 [](const RecordingProperty& p) { return p.getNodeStringValue(node(1)); }, true},
        ReadCase{"EdgeText",
                 [](const RecordingProperty& p) { return p.getEdgeStringValue(edge(1)); }, true},
        ReadCase{"NodeDefaultText",
                 [](const RecordingProperty& p) { return p.getNodeDefaultStringValue(); }, true},
        ReadCase{"EdgeDefaultText",
                 [](const RecordingProperty& p) { return p.getEdgeDefaultStringValue(); }, true},
        ReadCase{
            "CompareNodes",
            [](const RecordingProperty& p) { return std::to_string(p.compare(node(1), node(2))); },
            true},
        ReadCase{
            "CompareEdges",
            [](const RecordingProperty& p) { return std::to_string(p.compare(edge(1), edge(2))); },
            true},
        ReadCase{"NodeBox",
                 [](const RecordingProperty& p) { return taken(p.getNodeDataMemValue(node(1))); },
                 true},
        ReadCase{"EdgeBox",
                 [](const RecordingProperty& p) { return taken(p.getEdgeDataMemValue(edge(1))); },
                 true},
        ReadCase{"NodeDefaultBox",
                 [](const RecordingProperty& p) { return taken(p.getNodeDefaultDataMemValue()); },
                 true},
        ReadCase{"EdgeDefaultBox",
                 [](const RecordingProperty& p) { return taken(p.getEdgeDefaultDataMemValue()); },
                 true},
        // These read the containers themselves.
        ReadCase{
            "NonDefaultNodeBox",
            [](const RecordingProperty& p) { return taken(p.getNonDefaultDataMemValue(node(1))); },
            false},
        ReadCase{
            "NonDefaultEdgeBox",
            [](const RecordingProperty& p) { return taken(p.getNonDefaultDataMemValue(edge(1))); },
            false},
        ReadCase{"WriteNode",
                 [](const RecordingProperty& p) {
                   return written([&](std::ostream& o) { p.writeNodeValue(o, node(1)); });
                 },
                 false},
        ReadCase{"WriteEdge",
                 [](const RecordingProperty& p) {
                   return written([&](std::ostream& o) { p.writeEdgeValue(o, edge(1)); });
                 },
                 false},
        ReadCase{"WriteNodeDefault",
                 [](const RecordingProperty& p) {
                   return written([&](std::ostream& o) { p.writeNodeDefaultValue(o); });
                 },
                 false},
        ReadCase{"CopyFromIt",
                 [](const RecordingProperty& p) {
                   // The destination is a plain StringProperty whose getters are not overridden,
                   // so only the reading of the source can make a difference. Both runs give
                   // "stored|stored".
                   StringProperty q(nullptr, "q");
                   // The table reads through a const reference while copy takes a pointer to a
                   // non-const source, hence the cast. The source is not changed by it.
                   q.copy(node(0), node(1), const_cast<RecordingProperty*>(&p));
                   q.copy(edge(0), edge(1), const_cast<RecordingProperty*>(&p));
                   return q.getNodeValue(node(0)) + "|" + q.getEdgeValue(edge(0));
                 },
                 false},
        // Assignment reads the source through its getters.
        ReadCase{"AssignFromIt",
                 [](const RecordingProperty& p) {
                   StringProperty q(nullptr, "q");
                   // Unlike the element copy above, this assigns the whole property, defaults and
                   // values together.
                   q = const_cast<RecordingProperty&>(p);
                   // Without the override this is "stored||other": node 1, the empty node default
                   // and edge 2. The bars keep the three parts apart, so a change in one cannot be
                   // hidden by its neighbour.
                   return q.getNodeValue(node(1)) + "|" + q.getNodeDefaultValue() + "|" +
                          q.getEdgeValue(edge(2));
                 },
                 true}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

} // namespace
