// Shared pieces of the string-property suites: a listener that records what a property tells it,
// value traits that reject some texts and some streams, the small concrete property built on them,
// a string property that records the typed calls made on it, and helpers that drain listings.
//
// Everything here is test scaffolding: one thread, nothing owned beyond what each comment says.
#ifndef KORVANE_TESTS_PROPERTY_PROPERTYTESTSUPPORT_H
#define KORVANE_TESTS_PROPERTY_PROPERTYTESTSUPPORT_H

#include "host/Graph.h"
#include "host/Observable.h"
#include "host/Streams.h"
#include "host/Types.h"
#include "property/AbstractProperty.h"
#include "property/StringProperty.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kortest {

/// Nodes or edges: most behaviours come in twins, and the tables run both.
enum class Kind { NODE, EDGE };

inline const char* kindName(Kind k) {
  return k == Kind::NODE ? "node" : "edge";
}

/// Records every event it hears, in order.
class EventLog : public kor::Observable {
public:
  void treatEvent(const kor::Event& event) override { events.push_back(event); }

  unsigned int count(kor::Event::Kind kind) const {
    return static_cast<unsigned int>(std::count_if(
        events.begin(), events.end(), [kind](const kor::Event& e) { return e.kind() == kind; }));
  }
  std::size_t size() const { return events.size(); }
  void clear() { events.clear(); }

  std::vector<kor::Event> events;
};

/// Value traits over strings that are pickier than the host's: only texts written "<...>" are
/// values (the value is what lies between the brackets), and both readers scribble over their
/// output when they fail, so that a property which trusts a failed conversion shows it.
struct PickyType {
  using RealType = std::string;
  static constexpr const char* SCRIBBLE = "scribbled by a failed conversion";

  static RealType defaultValue() { return "none"; }
  static std::string toString(const RealType& v) { return "<" + v + ">"; }
  static bool fromString(RealType& out, const std::string& text) {
    if (text.size() < 2 || text.front() != '<' || text.back() != '>') {
      out = SCRIBBLE;
      return false;
    }
    out = text.substr(1, text.size() - 2);
    return true;
  }
  static void writeb(std::ostream& oss, const RealType& v) { kor::StringType::writeb(oss, v); }
  static bool readb(std::istream& iss, RealType& out) {
    if (kor::StringType::readb(iss, out))
      return true;
    out = SCRIBBLE;
    return false;
  }
};

/// The smallest concrete property over PickyType: the class leaves these two abstract.
class PickyProperty : public kor::AbstractProperty<PickyType, PickyType, kor::PropertyInterface> {
public:
  explicit PickyProperty(kor::Graph* g, const std::string& n = std::string())
      : kor::AbstractProperty<PickyType, PickyType, kor::PropertyInterface>(g, n) {}
  kor::PropertyInterface* clonePrototype(kor::Graph* g, const std::string& n) const override {
    return new PickyProperty(g, n);
  }
  std::string getTypename() const override { return "picky"; }
};

/// One typed call seen by RecordingProperty.
struct Call {
  enum Kind { SET_NODE, SET_EDGE, SET_ALL_NODE, SET_ALL_EDGE, CLONE_HANDLER };
  Kind kind;
  unsigned int id; // the element, for SET_NODE / SET_EDGE
  std::string value;
  const void* source; // the argument of clone_handler
  bool operator==(const Call& o) const {
    return kind == o.kind && id == o.id && value == o.value && source == o.source;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Call& c) {
  static const char* names[] = {"setNodeValue", "setEdgeValue", "setAllNodeValue",
                                "setAllEdgeValue", "clone_handler"};
  os << names[c.kind] << "(";
  if (c.kind == Call::SET_NODE || c.kind == Call::SET_EDGE)
    os << c.id << ", ";
  return os << "\"" << c.value << "\")";
}

inline Call setNode(unsigned int id, const std::string& v) {
  return {Call::SET_NODE, id, v, nullptr};
}
inline Call setEdge(unsigned int id, const std::string& v) {
  return {Call::SET_EDGE, id, v, nullptr};
}
inline Call setAllNode(const std::string& v) {
  return {Call::SET_ALL_NODE, 0, v, nullptr};
}
inline Call setAllEdge(const std::string& v) {
  return {Call::SET_ALL_EDGE, 0, v, nullptr};
}
inline Call cloneHandler(const void* source) {
  return {Call::CLONE_HANDLER, 0, "", source};
}

/// A string property that logs every call of its typed setters and of clone_handler, then lets
/// the class do its work. Optionally it answers every getNodeValue / getEdgeValue (and the default
/// getters) with a fixed text of its own, to show which operations read through them.
class RecordingProperty : public kor::StringProperty {
public:
  explicit RecordingProperty(kor::Graph* g, const std::string& n = std::string())
      : kor::StringProperty(g, n) {}

  void setNodeValue(const kor::node n, const std::string& v) override {
    calls.push_back(setNode(n.id, v));
    kor::StringProperty::setNodeValue(n, v);
  }
  void setEdgeValue(const kor::edge e, const std::string& v) override {
    calls.push_back(setEdge(e.id, v));
    kor::StringProperty::setEdgeValue(e, v);
  }
  void setAllNodeValue(const std::string& v) override {
    calls.push_back(setAllNode(v));
    kor::StringProperty::setAllNodeValue(v);
  }
  void setAllEdgeValue(const std::string& v) override {
    calls.push_back(setAllEdge(v));
    kor::StringProperty::setAllEdgeValue(v);
  }

  const std::string& getNodeValue(const kor::node n) const override {
    return overrideReads ? readText : kor::StringProperty::getNodeValue(n);
  }
  const std::string& getEdgeValue(const kor::edge e) const override {
    return overrideReads ? readText : kor::StringProperty::getEdgeValue(e);
  }
  std::string getNodeDefaultValue() const override {
    return overrideReads ? readText : kor::StringProperty::getNodeDefaultValue();
  }
  std::string getEdgeDefaultValue() const override {
    return overrideReads ? readText : kor::StringProperty::getEdgeDefaultValue();
  }

  std::vector<Call> calls;
  bool overrideReads = false;
  std::string readText = "read through the override";

protected:
  void clone_handler(kor::AbstractProperty<kor::StringType, kor::StringType,
                                           kor::PropertyInterface>& prop) override {
    calls.push_back(cloneHandler(&prop));
  }
};

/// A string property whose containers a test can inspect (their storage state, for one).
class InspectableProperty : public kor::StringProperty {
public:
  explicit InspectableProperty(kor::Graph* g, const std::string& n = std::string())
      : kor::StringProperty(g, n) {}
  const kor::MutableContainer<std::string>& storage(Kind k) const {
    return k == Kind::NODE ? nodeProperties : edgeProperties;
  }
};

/// Points kor::error() at a string for the scope's lifetime.
class CapturedErrors {
public:
  CapturedErrors() { kor::setErrorStream(&text); }
  ~CapturedErrors() { kor::setErrorStream(nullptr); }
  CapturedErrors(const CapturedErrors&) = delete;
  CapturedErrors& operator=(const CapturedErrors&) = delete;
  std::string str() const { return text.str(); }
  /// The number of complete lines written so far.
  std::size_t lines() const {
    std::string s = text.str();
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
  }

private:
  std::ostringstream text;
};

template <class P> void setValue(P& p, Kind k, unsigned int id, const std::string& v) {
  if (k == Kind::NODE)
    p.setNodeValue(kor::node(id), v);
  else
    p.setEdgeValue(kor::edge(id), v);
}

template <class P> std::string getValue(const P& p, Kind k, unsigned int id) {
  return k == Kind::NODE ? p.getNodeValue(kor::node(id)) : p.getEdgeValue(kor::edge(id));
}

template <class P> void setAll(P& p, Kind k, const std::string& v) {
  if (k == Kind::NODE)
    p.setAllNodeValue(v);
  else
    p.setAllEdgeValue(v);
}

template <class P> std::string getDefault(const P& p, Kind k) {
  return k == Kind::NODE ? p.getNodeDefaultValue() : p.getEdgeDefaultValue();
}

/// Whether the element holds a value of its own, as the boxed-value access tells it.
inline bool holdsOwnValue(const kor::PropertyInterface& p, Kind k, unsigned int id) {
  std::unique_ptr<kor::DataMem> box(k == Kind::NODE ? p.getNonDefaultDataMemValue(kor::node(id))
                                                    : p.getNonDefaultDataMemValue(kor::edge(id)));
  return box != nullptr;
}

/// Everything a caller can read of a property over ids 0..width-1 and one id never stored.
struct Snapshot {
  std::string nodeDefault, edgeDefault;
  std::string farNode, farEdge; // what an element far outside every stored range reads
  std::vector<std::string> nodes, edges;
  std::vector<bool> ownNodes, ownEdges;
  unsigned int nodeCount = 0, edgeCount = 0;

  bool operator==(const Snapshot& o) const {
    return nodeDefault == o.nodeDefault && edgeDefault == o.edgeDefault && farNode == o.farNode &&
           farEdge == o.farEdge && nodes == o.nodes && edges == o.edges && ownNodes == o.ownNodes &&
           ownEdges == o.ownEdges && nodeCount == o.nodeCount && edgeCount == o.edgeCount;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
  os << "defaults \"" << s.nodeDefault << "\" / \"" << s.edgeDefault << "\", far \"" << s.farNode
     << "\" / \"" << s.farEdge << "\", counts " << s.nodeCount << " / " << s.edgeCount << ", nodes";
  for (std::size_t i = 0; i < s.nodes.size(); ++i)
    os << " " << i << (s.ownNodes[i] ? "=" : "~") << "\"" << s.nodes[i] << "\"";
  os << ", edges";
  for (std::size_t i = 0; i < s.edges.size(); ++i)
    os << " " << i << (s.ownEdges[i] ? "=" : "~") << "\"" << s.edges[i] << "\"";
  return os;
}

template <class P> Snapshot snapshot(const P& p, unsigned int width = 12) {
  constexpr unsigned int FAR = 3000000000u;
  Snapshot s;
  s.nodeDefault = p.getNodeDefaultValue();
  s.edgeDefault = p.getEdgeDefaultValue();
  s.farNode = p.getNodeValue(kor::node(FAR));
  s.farEdge = p.getEdgeValue(kor::edge(FAR));
  for (unsigned int i = 0; i < width; ++i) {
    s.nodes.push_back(p.getNodeValue(kor::node(i)));
    s.edges.push_back(p.getEdgeValue(kor::edge(i)));
    s.ownNodes.push_back(holdsOwnValue(p, Kind::NODE, i));
    s.ownEdges.push_back(holdsOwnValue(p, Kind::EDGE, i));
  }
  s.nodeCount = p.numberOfNonDefaultValuatedNodes(nullptr);
  s.edgeCount = p.numberOfNonDefaultValuatedEdges(nullptr);
  return s;
}

/// Drains a heap iterator into a vector of ids and deletes it.
template <class T> std::vector<unsigned int> drain(kor::Iterator<T>* it) {
  std::unique_ptr<kor::Iterator<T>> owner(it);
  std::vector<unsigned int> ids;
  while (owner->hasNext())
    ids.push_back(owner->next().id);
  return ids;
}

/// The string a box holds; the box must be a string box.
inline std::string unbox(const kor::DataMem* box) {
  return dynamic_cast<const kor::TypedValueContainer<std::string>&>(*box).value;
}

} // namespace kortest

#endif
