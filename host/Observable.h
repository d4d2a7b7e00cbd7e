// Change notification between framework objects.
//
// An `Observable` keeps a list of listeners, themselves observables, and delivers each `Event` it
// sends to every listener's `treatEvent`, synchronously, on the sending thread, in the order the
// listeners were added. Listeners are not owned. The link is kept on both sides, so destroying
// either end unhooks it: a listener that dies stops hearing, and a sender that dies leaves no
// dangling pointer behind. A listener added while an event is being delivered hears from the next
// event on; one removed or destroyed while an event is being delivered, before its turn, is not
// told that event (so no call ever reaches a destroyed listener).
//
// Cost: sending with no listener is one test; with k listeners it is k virtual calls plus one copy
// of the listener list (so that listeners may unhook themselves while they are told).
#ifndef KORVANE_HOST_OBSERVABLE_H
#define KORVANE_HOST_OBSERVABLE_H

#include "host/Elements.h"
#include "host/Export.h"

#include <vector>

namespace kor {

class Observable;
class PropertyInterface;

/// What changed: one value or all values, of nodes or edges, before or after the change.
class KOR_API Event {
public:
  enum Kind : unsigned char {
    BEFORE_SET_NODE_VALUE,
    AFTER_SET_NODE_VALUE,
    BEFORE_SET_EDGE_VALUE,
    AFTER_SET_EDGE_VALUE,
    BEFORE_SET_ALL_NODE_VALUE,
    AFTER_SET_ALL_NODE_VALUE,
    BEFORE_SET_ALL_EDGE_VALUE,
    AFTER_SET_ALL_EDGE_VALUE,
  };

  Event(Observable* sender, Kind kind, unsigned int elementId = INVALID_ID)
      : sender_(sender), kind_(kind), elementId(elementId) {}

  Observable* sender() const { return sender_; }
  Kind kind() const { return kind_; }
  /// The property that sent the event, or nullptr when the sender is not a property.
  PropertyInterface* property() const;
  /// The element concerned by a one-value event; invalid for all-values events.
  node getNode() const { return node(elementId); }
  edge getEdge() const { return edge(elementId); }

  bool isBefore() const { return kind_ % 2 == 0; }
  bool concernsEdges() const {
    return kind_ == BEFORE_SET_EDGE_VALUE || kind_ == AFTER_SET_EDGE_VALUE ||
           kind_ == BEFORE_SET_ALL_EDGE_VALUE || kind_ == AFTER_SET_ALL_EDGE_VALUE;
  }
  bool concernsAllValues() const { return kind_ >= BEFORE_SET_ALL_NODE_VALUE; }

private:
  Observable* sender_;
  Kind kind_;
  unsigned int elementId;
};

class KOR_API Observable {
public:
  Observable() {}
  /// A copy starts with no listeners: listening is a relation of objects, not a value.
  Observable(const Observable&) {}
  Observable& operator=(const Observable&) { return *this; }
  virtual ~Observable();

  /// Receives a batch of events; by default hands each to `treatEvent` in order.
  virtual void treatEvents(const std::vector<Event>& events);
  /// Receives one event; does nothing by default.
  virtual void treatEvent(const Event& event);

  /// Adds `listener` (once; adding it again does nothing).
  void addListener(Observable* listener);
  void removeListener(Observable* listener);
  bool hasListeners() const { return !listeners.empty(); }
  unsigned int numberOfListeners() const { return static_cast<unsigned int>(listeners.size()); }

protected:
  void sendEvent(const Event& event) const {
    if (!listeners.empty())
      deliver(event);
  }

private:
  void deliver(const Event& event) const;
  std::vector<Observable*> listeners; // who hears this object
  std::vector<Observable*> observed;  // whom this object hears
};

} // namespace kor

#endif
