// The type-neutral face of every graph property.
//
// A property gives every node and every edge of a graph one value of its type; elements without a
// value of their own read the node or edge default. This interface lets the framework and plug-ins
// read and write values without knowing the type: as text, as a binary stream, as boxed values.
//
// Ownership: a property registered with a graph (`Graph::addLocalProperty`) belongs to that graph
// and dies with it. `graph` and `metaValueCalculator` are plain pointers, never owned. Iterators
// and boxes returned by the operations below are new and belong to the caller.
//
// Notifications: every setting operation of a concrete property tells the listeners once before and
// once after the change (see `Observable`); reading and stream input notify nobody.
//
// No operation checks that an element belongs to the property's graph; ids the property has never
// seen read the default.
#ifndef KORVANE_HOST_PROPERTYINTERFACE_H
#define KORVANE_HOST_PROPERTYINTERFACE_H

#include "host/DataMem.h"
#include "host/Elements.h"
#include "host/Export.h"
#include "host/Iterator.h"
#include "host/Observable.h"

#include <istream>
#include <ostream>
#include <string>

namespace kor {

class Graph;

class KOR_API PropertyInterface : public Observable {
public:
  /// Computes the value of a meta element (an element standing for a group) from its members.
  /// Concrete properties define a typed calculator derived from this one.
  class KOR_API MetaValueCalculator {
  public:
    virtual ~MetaValueCalculator();
  };

  PropertyInterface() {}
  ~PropertyInterface() override;

  // The virtual operations below are declared in the order of their slots.

  virtual void erase(const node n) = 0;
  virtual void erase(const edge e) = 0;
  /// destination takes the value of source in property; with ifNotDefault, only a value of its own.
  /// Returns whether a value was set.
  virtual bool copy(const node destination, const node source, PropertyInterface* property,
                    bool ifNotDefault = false) = 0;
  virtual bool copy(const edge destination, const edge source, PropertyInterface* property,
                    bool ifNotDefault = false) = 0;
  /// This property becomes a copy of property (of the same concrete type).
  virtual void copy(PropertyInterface* property) = 0;

  /// A new property of the same type for graph g, with this property's defaults and no value of
  /// its own. With a non-empty name it is registered with g under that name and owned by g
  /// (nullptr when g already has a local property of that name); otherwise the caller owns it.
  virtual PropertyInterface* clonePrototype(Graph* g, const std::string& name) const = 0;
  /// The name of the value type: "string", "double", "integer" or "boolean" for the host's types.
  virtual std::string getTypename() const = 0;

  virtual std::string getNodeStringValue(const node n) const = 0;
  virtual std::string getEdgeStringValue(const edge e) const = 0;
  /// False, and nothing changes, when the text is not a value of the property's type.
  virtual bool setNodeStringValue(const node n, const std::string& text) = 0;
  virtual bool setEdgeStringValue(const edge e, const std::string& text) = 0;
  virtual std::string getNodeDefaultStringValue() const = 0;
  virtual std::string getEdgeDefaultStringValue() const = 0;
  virtual bool setAllNodeStringValue(const std::string& text) = 0;
  virtual bool setAllEdgeStringValue(const std::string& text) = 0;

  virtual DataMem* getNodeDefaultDataMemValue() const = 0;
  virtual DataMem* getEdgeDefaultDataMemValue() const = 0;
  virtual void setAllNodeDataMemValue(const DataMem* v) = 0;
  virtual void setAllEdgeDataMemValue(const DataMem* v) = 0;
  virtual DataMem* getNodeDataMemValue(const node n) const = 0;
  virtual DataMem* getEdgeDataMemValue(const edge e) const = 0;
  /// A box with the element's own value, or nullptr when it reads the default.
  virtual DataMem* getNonDefaultDataMemValue(const node n) const = 0;
  virtual DataMem* getNonDefaultDataMemValue(const edge e) const = 0;
  virtual void setNodeDataMemValue(const node n, const DataMem* v) = 0;
  virtual void setEdgeDataMemValue(const edge e, const DataMem* v) = 0;

  /// The elements holding a value of their own, restricted to the elements of g when given.
  virtual Iterator<node>* getNonDefaultValuatedNodes(const Graph* g = nullptr) const = 0;
  virtual unsigned int numberOfNonDefaultValuatedNodes(const Graph* g = nullptr) const = 0;
  virtual Iterator<edge>* getNonDefaultValuatedEdges(const Graph* g = nullptr) const = 0;
  virtual unsigned int numberOfNonDefaultValuatedEdges(const Graph* g = nullptr) const = 0;

  virtual unsigned int nodeValueSize() const = 0;
  virtual void writeNodeDefaultValue(std::ostream& oss) const = 0;
  virtual void writeNodeValue(std::ostream& oss, node n) const = 0;
  /// False when no value could be read; the property is then as it was.
  virtual bool readNodeDefaultValue(std::istream& iss) = 0;
  virtual bool readNodeValue(std::istream& iss, node n) = 0;
  virtual unsigned int edgeValueSize() const = 0;
  virtual void writeEdgeDefaultValue(std::ostream& oss) const = 0;
  virtual void writeEdgeValue(std::ostream& oss, edge e) const = 0;
  virtual bool readEdgeDefaultValue(std::istream& iss) = 0;
  virtual bool readEdgeValue(std::istream& iss, edge e) = 0;

  virtual void computeMetaValue(node n, Graph* sg, Graph* mg) = 0;
  virtual void computeMetaValue(edge e, Iterator<edge>* itE, Graph* mg) = 0;
  virtual void setMetaValueCalculator(MetaValueCalculator* mvCalc) = 0;

  /// -1, 0 or 1 as the value of the first element is less than, equal to or greater than the
  /// value of the second.
  virtual int compare(const node n1, const node n2) const = 0;
  virtual int compare(const edge e1, const edge e2) const = 0;

  const std::string& getName() const { return name; }
  Graph* getGraph() const { return graph; }
  MetaValueCalculator* getMetaValueCalculator() const { return metaValueCalculator; }

protected:
  // Each test for listeners comes before the event is even built: a run sets millions of values
  // that nobody may be listening to.
  void notifyBeforeSetNodeValue(const node n) { notify(Event::BEFORE_SET_NODE_VALUE, n.id); }
  void notifyAfterSetNodeValue(const node n) { notify(Event::AFTER_SET_NODE_VALUE, n.id); }
  void notifyBeforeSetEdgeValue(const edge e) { notify(Event::BEFORE_SET_EDGE_VALUE, e.id); }
  void notifyAfterSetEdgeValue(const edge e) { notify(Event::AFTER_SET_EDGE_VALUE, e.id); }
  void notifyBeforeSetAllNodeValue() { notify(Event::BEFORE_SET_ALL_NODE_VALUE, INVALID_ID); }
  void notifyAfterSetAllNodeValue() { notify(Event::AFTER_SET_ALL_NODE_VALUE, INVALID_ID); }
  void notifyBeforeSetAllEdgeValue() { notify(Event::BEFORE_SET_ALL_EDGE_VALUE, INVALID_ID); }
  void notifyAfterSetAllEdgeValue() { notify(Event::AFTER_SET_ALL_EDGE_VALUE, INVALID_ID); }

  Graph* graph = nullptr;
  std::string name;
  MetaValueCalculator* metaValueCalculator = nullptr;

private:
  void notify(Event::Kind kind, unsigned int id) {
    if (hasListeners())
      sendEvent(Event(this, kind, id));
  }
};

} // namespace kor

#endif
