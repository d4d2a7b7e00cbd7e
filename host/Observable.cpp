/*
 * Maintains the links between senders and listeners and passes events along them. Each link sits
 * in two lists, the sender's listeners and the listener's observed, so adding, removing and
 * destroying must update both. An event goes through deliver to each listener's treatEvent.
 */
#include "host/Observable.h"

#include "host/PropertyInterface.h"

#include <algorithm>

namespace kor {

namespace {
void eraseOne(std::vector<Observable*>& list, Observable* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end())
    list.erase(it);
}
} // namespace

PropertyInterface* Event::property() const {
  return dynamic_cast<PropertyInterface*>(sender_);
}

Observable::~Observable() {
  for (Observable* l : listeners)
    eraseOne(l->observed, this);
  for (Observable* o : observed)
    eraseOne(o->listeners, this);
}

void Observable::treatEvents(const std::vector<Event>& events) {
  for (const Event& e : events)
    treatEvent(e);
}

void Observable::treatEvent(const Event&) {}

void Observable::addListener(Observable* listener) {
  if (listener == nullptr ||
      std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
    return;
  listeners.push_back(listener);
  listener->observed.push_back(this);
}

void Observable::removeListener(Observable* listener) {
  auto it = std::find(listeners.begin(), listeners.end(), listener);
  if (it == listeners.end())
    return;
  listeners.erase(it);
  eraseOne(listener->observed, this);
}

void Observable::deliver(const Event& event) const {
  // A listener may unhook itself or others while it is told; walk a copy and skip the departed.
  const std::vector<Observable*> snapshot = listeners;
  // The membership test comes before l is dereferenced, because a listener destroyed earlier in
  // this loop has already erased itself from listeners. With A, B and C hooked, if A deletes B, C
  // is told next.
  for (Observable* l : snapshot)
    if (std::find(listeners.begin(), listeners.end(), l) != listeners.end())
      l->treatEvent(event);
}

} // namespace kor
