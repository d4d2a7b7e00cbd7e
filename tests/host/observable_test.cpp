// Change notification: delivery order and content, unhooking by removal or destruction of either
// end, and listeners that change the listener list while they are told.
#include "host/Observable.h"
#include "host/ValueProperty.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks who is told of an event, in what order and with what content. Each test hooks Listener
// objects to a Sender or a property and triggers events; every delivery passes through
// Listener::treatEvent, which appends a Heard record to the log held by the fixture. Tests then
// compare the whole log, so a missing, extra or misplaced delivery fails as surely as a wrong one.
// Listeners must be added before the event is sent, and an onEvent action set before it is due,
// since nothing is replayed.
struct Heard {
  std::string listener;
  kor::Observable* sender;
  kor::Event::Kind kind;
  unsigned int element;
  // Senders are compared by address, so equal events from two senders count as different.
  // ElementsAre needs this operator to match records.
  bool operator==(const Heard& o) const {
    return listener == o.listener && sender == o.sender && kind == o.kind && element == o.element;
  }
};

// GoogleTest finds this by argument-dependent lookup and uses it to print records when a match
// fails. The sender is not printed, so records differing only in sender look alike in the message.
std::ostream& operator<<(std::ostream& os, const Heard& h) {
  return os << h.listener << " heard kind " << int(h.kind) << " on " << h.element;
}

/// Writes what it hears to a log shared by all listeners, then runs an optional action.
class Listener : public kor::Observable {
public:
  // Inside the initializers the parameters hide the members, so std::move(name) moves from the
  // parameter.
  Listener(std::string name, std::vector<Heard>* log) : name(std::move(name)), log(log) {}
  // The record is written before the action runs, so a listener that unhooks itself in onEvent has
  // still logged the event. The id is read through getNode() for edge events too: setting edge 8
  // logs 8.
  void treatEvent(const kor::Event& event) override {
    log->push_back({name, event.sender(), event.kind(), event.getNode().id});
    // Calling an empty std::function throws, and most tests set no action.
    if (onEvent)
      onEvent(event);
  }
  std::string name;
  // Not owned. It points to the fixture's log, which outlives the listeners because they are
  // locals of the test body.
  std::vector<Heard>* log;
  std::function<void(const kor::Event&)> onEvent;
};

class Sender : public kor::Observable {
public:
  // The event names this object as its sender, which is the address the log is checked against.
  void send(kor::Event::Kind kind, unsigned int element = kor::INVALID_ID) {
    sendEvent(kor::Event(this, kind, element));
  }
};

class Notification : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so every log starts empty.
  std::vector<Heard> log;
};

TEST_F(Notification, EveryListenerHearsEachEventInTheOrderItWasAdded) {
  Sender sender;
  // Declared in a different order from the one they are added in below, so the log can only match
  // if delivery follows the adding.
  Listener first("first", &log), second("second", &log), third("third", &log);
  sender.addListener(&second);
  sender.addListener(&first);
  sender.addListener(&third);
  // Adding again must neither deliver twice nor move the listener: "first" keeps its middle place
  // and the count stays 3.
  sender.addListener(&first); // already there
  EXPECT_EQ(sender.numberOfListeners(), 3u);

  sender.send(kor::Event::BEFORE_SET_NODE_VALUE, 4);
  sender.send(kor::Event::AFTER_SET_EDGE_VALUE, 9);
  EXPECT_THAT(log, ElementsAre(Heard{"second", &sender, kor::Event::BEFORE_SET_NODE_VALUE, 4},
                               Heard{"first", &sender, kor::Event::BEFORE_SET_NODE_VALUE, 4},
                               Heard{"third", &sender, kor::Event::BEFORE_SET_NODE_VALUE, 4},
                               Heard{"second", &sender, kor::Event::AFTER_SET_EDGE_VALUE, 9},
                               Heard{"first", &sender, kor::Event::AFTER_SET_EDGE_VALUE, 9},
                               Heard{"third", &sender, kor::Event::AFTER_SET_EDGE_VALUE, 9}));
}

TEST_F(Notification, PropertyChangesArriveBeforeAndAfterWithTheElement) {
  kor::DoubleProperty property(nullptr, "p");
  Listener listener("l", &log);
  std::vector<kor::PropertyInterface*> senders;
  // Runs once per logged record, so senders collects one entry for each of the ten events.
  listener.onEvent = [&](const kor::Event& e) { senders.push_back(e.property()); };
  property.addListener(&listener);

  property.setNodeValue(kor::node(3), 1.5);
  property.setEdgeValue(kor::edge(8), 2.5);
  property.setAllNodeValue(1.0);
  property.setAllEdgeValue(2.0);
  // Erasing a node's value is reported as an ordinary change of that node, giving the same before
  // and after pair as setNodeValue.
  property.erase(kor::node(3));

  // Changes to all values concern no single element, so their events carry the invalid id.
  const unsigned int none = kor::INVALID_ID;
  EXPECT_THAT(log, ElementsAre(Heard{"l", &property, kor::Event::BEFORE_SET_NODE_VALUE, 3},
                               Heard{"l", &property, kor::Event::AFTER_SET_NODE_VALUE, 3},
                               Heard{"l", &property, kor::Event::BEFORE_SET_EDGE_VALUE, 8},
                               Heard{"l", &property, kor::Event::AFTER_SET_EDGE_VALUE, 8},
                               Heard{"l", &property, kor::Event::BEFORE_SET_ALL_NODE_VALUE, none},
                               Heard{"l", &property, kor::Event::AFTER_SET_ALL_NODE_VALUE, none},
                               Heard{"l", &property, kor::Event::BEFORE_SET_ALL_EDGE_VALUE, none},
                               Heard{"l", &property, kor::Event::AFTER_SET_ALL_EDGE_VALUE, none},
                               Heard{"l", &property, kor::Event::BEFORE_SET_NODE_VALUE, 3},
                               Heard{"l", &property, kor::Event::AFTER_SET_NODE_VALUE, 3}));
  for (kor::PropertyInterface* p : senders)
    EXPECT_EQ(p, &property);
}

TEST_F(Notification, TheListenerSeesTheValueBeforeAndAfterTheChange) {
  kor::IntegerProperty property(nullptr, "p");
  Listener listener("l", &log);
  std::vector<std::int64_t> seen;
  // Reads the property in the middle of its own change, so the result depends on the first event
  // being sent before the value is stored and the second after.
  listener.onEvent = [&](const kor::Event& e) {
    seen.push_back(property.getNodeValue(e.getNode()));
  };
  property.addListener(&listener);
  property.setNodeValue(kor::node(1), 10);
  property.setNodeValue(kor::node(1), 20);
  // Setting 10 shows the default 0, then 10; setting 20 shows 10, then 20.
  EXPECT_THAT(seen, ElementsAre(0, 10, 10, 20));
}

TEST(EventKinds, EachKindAnswersItsQuestions) {
  const struct {
    kor::Event::Kind kind;
    bool before, edges, all;
  } cases[] = {
      {kor::Event::BEFORE_SET_NODE_VALUE, true, false, false},
      {kor::Event::AFTER_SET_NODE_VALUE, false, false, false},
      {kor::Event::BEFORE_SET_EDGE_VALUE, true, true, false},
      {kor::Event::AFTER_SET_EDGE_VALUE, false, true, false},
      {kor::Event::BEFORE_SET_ALL_NODE_VALUE, true, false, true},
      {kor::Event::AFTER_SET_ALL_NODE_VALUE, false, false, true},
      {kor::Event::BEFORE_SET_ALL_EDGE_VALUE, true, true, true},
      {kor::Event::AFTER_SET_ALL_EDGE_VALUE, false, true, true},
  };
  Sender plain;
  for (const auto& c : cases) {
    kor::Event e(&plain, c.kind, 5);
    EXPECT_EQ(e.isBefore(), c.before) << int(c.kind);
    EXPECT_EQ(e.concernsEdges(), c.edges) << int(c.kind);
    EXPECT_EQ(e.concernsAllValues(), c.all) << int(c.kind);
    // The id is stored alike for every kind, so getEdge() gives 5 even for a node event.
    EXPECT_EQ(e.getEdge().id, 5u);
    EXPECT_EQ(e.property(), nullptr); // not sent by a property
  }
}

TEST_F(Notification, ARemovedListenerHearsNothing) {
  Sender sender;
  Listener kept("kept", &log), removed("removed", &log);
  sender.addListener(&kept);
  sender.addListener(&removed);
  sender.removeListener(&removed);
  sender.removeListener(&removed); // not there any more: nothing happens
  sender.send(kor::Event::AFTER_SET_NODE_VALUE, 1);
  EXPECT_THAT(log, ElementsAre(Heard{"kept", &sender, kor::Event::AFTER_SET_NODE_VALUE, 1}));
  // The count shows that the entry has left the list, not merely that it is passed over.
  EXPECT_EQ(sender.numberOfListeners(), 1u);
}

TEST_F(Notification, AListenerDestroyedBeforeTheSenderIsUnhooked) {
  Sender sender;
  Listener kept("kept", &log);
  {
    // Destroyed at the closing brace while still hooked. It was added first, so its removal must
    // leave the later entry, "kept", in place.
    Listener gone("gone", &log);
    sender.addListener(&gone);
    sender.addListener(&kept);
  }
  EXPECT_EQ(sender.numberOfListeners(), 1u);
  sender.send(kor::Event::AFTER_SET_NODE_VALUE, 2);
  EXPECT_THAT(log, ElementsAre(Heard{"kept", &sender, kor::Event::AFTER_SET_NODE_VALUE, 2}));
}

TEST_F(Notification, ASenderDestroyedBeforeItsListenersLeavesNothingDangling) {
  auto listener = std::make_unique<Listener>("l", &log);
  Sender other;
  {
    Sender gone;
    gone.addListener(listener.get());
    other.addListener(listener.get());
    // Destroying "gone" must now clear two links: the one to its listener and its own entry in
    // that listener's list.
    listener->addListener(&gone); // the same pair linked the other way too
  }
  EXPECT_FALSE(listener->hasListeners());
  other.send(kor::Event::BEFORE_SET_EDGE_VALUE, 3);
  EXPECT_THAT(log, ElementsAre(Heard{"l", &other, kor::Event::BEFORE_SET_EDGE_VALUE, 3}));
  // Destroying the listener now walks only live links (the sanitizer build checks it).
  listener.reset();
  // The listener's destruction must also take it off the surviving sender, so the send below
  // reaches nobody and the log stays at one record.
  EXPECT_FALSE(other.hasListeners());
  other.send(kor::Event::AFTER_SET_EDGE_VALUE, 3);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(Notification, AnObjectListeningToItselfDiesCleanly) {
  auto self = std::make_unique<Listener>("self", &log);
  // The object is now in its own list as both sender and listener, so its destructor meets itself
  // while undoing links. The link to the outside sender must be undone as well.
  self->addListener(self.get());
  Sender sender;
  sender.addListener(self.get());
  self.reset();
  EXPECT_FALSE(sender.hasListeners());
}

TEST_F(Notification, AListenerRemovingItselfHearsThatEventOnceAndNoMore) {
  Sender sender;
  Listener before("before", &log), leaving("leaving", &log), after("after", &log);
  // Changes the list while the sender is delivering from it. The neighbour "after" must not be
  // missed when the entry before it goes: the first event gives three records, the second two.
  leaving.onEvent = [&](const kor::Event&) { sender.removeListener(&leaving); };
  sender.addListener(&before);
  sender.addListener(&leaving);
  sender.addListener(&after);

  sender.send(kor::Event::AFTER_SET_NODE_VALUE, 1);
  sender.send(kor::Event::AFTER_SET_NODE_VALUE, 2);
  EXPECT_THAT(log, ElementsAre(Heard{"before", &sender, kor::Event::AFTER_SET_NODE_VALUE, 1},
                               Heard{"leaving", &sender, kor::Event::AFTER_SET_NODE_VALUE, 1},
                               Heard{"after", &sender, kor::Event::AFTER_SET_NODE_VALUE, 1},
                               Heard{"before", &sender, kor::Event::AFTER_SET_NODE_VALUE, 2},
                               Heard{"after", &sender, kor::Event::AFTER_SET_NODE_VALUE, 2}));
}

// A listener that unhooks or destroys one not yet told: the departed one is skipped at once, so
// that no call reaches a destroyed object.
TEST_F(Notification, AListenerUnhookedOrDestroyedDuringDeliveryIsSkipped) {
  Sender sender;
  Listener first("first", &log), removed("removed", &log);
  auto destroyed = std::make_unique<Listener>("destroyed", &log);
  Listener last("last", &log);
  // Runs as the first delivery, when the next two listeners in line are still waiting. "last"
  // stands behind both gaps and shows that delivery carries on past them.
  first.onEvent = [&](const kor::Event&) {
    sender.removeListener(&removed);
    destroyed.reset();
  };
  sender.addListener(&first);
  sender.addListener(&removed);
  sender.addListener(destroyed.get());
  sender.addListener(&last);

  sender.send(kor::Event::BEFORE_SET_NODE_VALUE, 5);
  EXPECT_THAT(log, ElementsAre(Heard{"first", &sender, kor::Event::BEFORE_SET_NODE_VALUE, 5},
                               Heard{"last", &sender, kor::Event::BEFORE_SET_NODE_VALUE, 5}));
  // Four were added and two left during delivery, one by removal and one by destruction.
  EXPECT_EQ(sender.numberOfListeners(), 2u);
}

TEST_F(Notification, AListenerAddedDuringDeliveryHearsFromTheNextEvent) {
  Sender sender;
  Listener adder("adder", &log), late("late", &log);
  // The second event adds "late" again, which changes nothing as it is already hooked, so it hears
  // that event once.
  adder.onEvent = [&](const kor::Event&) { sender.addListener(&late); };
  sender.addListener(&adder);
  sender.send(kor::Event::AFTER_SET_NODE_VALUE, 1);
  sender.send(kor::Event::AFTER_SET_NODE_VALUE, 2);
  EXPECT_THAT(log, ElementsAre(Heard{"adder", &sender, kor::Event::AFTER_SET_NODE_VALUE, 1},
                               Heard{"adder", &sender, kor::Event::AFTER_SET_NODE_VALUE, 2},
                               Heard{"late", &sender, kor::Event::AFTER_SET_NODE_VALUE, 2}));
}

TEST_F(Notification, ACopyStartsWithoutListenersAndAssignmentKeepsOnesOwn) {
  Sender original, target;
  Listener a("a", &log), b("b", &log);
  original.addListener(&a);
  target.addListener(&b);
  Sender copy(original);
  EXPECT_FALSE(copy.hasListeners());
  // Assignment must neither bring over "a" nor drop "b", so the event sent next yields exactly one
  // record, from "b".
  target = original;
  target.send(kor::Event::AFTER_SET_NODE_VALUE, 1);
  EXPECT_THAT(log, ElementsAre(Heard{"b", &target, kor::Event::AFTER_SET_NODE_VALUE, 1}));
}

TEST_F(Notification, ABatchIsHandedOutOneEventAtATimeInOrder) {
  Sender sender;
  Listener listener("l", &log);
  // Called directly, with no listener hooked up: the sender serves only as the events' origin.
  // Listener overrides just treatEvent, so the records show that the inherited treatEvents passes
  // each event on to it.
  listener.treatEvents({kor::Event(&sender, kor::Event::BEFORE_SET_NODE_VALUE, 1),
                        kor::Event(&sender, kor::Event::AFTER_SET_NODE_VALUE, 1),
                        kor::Event(&sender, kor::Event::BEFORE_SET_EDGE_VALUE, 2)});
  EXPECT_THAT(log, ElementsAre(Heard{"l", &sender, kor::Event::BEFORE_SET_NODE_VALUE, 1},
                               Heard{"l", &sender, kor::Event::AFTER_SET_NODE_VALUE, 1},
                               Heard{"l", &sender, kor::Event::BEFORE_SET_EDGE_VALUE, 2}));
}

TEST_F(Notification, NothingIsSentWithoutListeners) {
  Sender sender;
  // With an empty list, sending must simply return.
  sender.send(kor::Event::AFTER_SET_NODE_VALUE, 1);
  EXPECT_THAT(log, IsEmpty());
}

} // namespace
