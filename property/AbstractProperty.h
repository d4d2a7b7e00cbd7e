// The typed property storage of the framework: one value per node and per edge, with a node default
// and an edge default, change notifications, text, stream and boxed access, enumeration of the
// elements holding a value of their own, and assignment.
//
// `kor::AbstractProperty<Tnode, Tedge, Tprop>` is written over value traits (`Tnode` for nodes,
// `Tedge` for edges, each with `RealType`, `defaultValue`, `toString`, `fromString`, `writeb`,
// `readb`) and a base `Tprop` (the framework's `kor::PropertyInterface`). The framework uses it for
// strings: `kor::StringProperty` (property/StringProperty.h) derives from
// `AbstractProperty<kor::StringType, kor::StringType, kor::PropertyInterface>` and supplies the two
// operations the base leaves abstract (`clonePrototype`, `getTypename`).
//
// Storage. Values live in two `kor::MutableContainer` (container/MutableContainer.h), one for nodes
// and one for edges, indexed by element id; each container's default is the property's default.
// An element holds a value of its own exactly when its value differs from the default: setting an
// element to the default erases its value.
//
// References. `getNodeValue` / `getEdgeValue` return a reference into the container, valid until
// that element is set or erased again, until a set-all or a default read from a stream, or until
// the property dies. The default getters return copies.
//
// Dispatch. Every operation that uses another operation of the same object calls it virtually, so
// overrides in derived classes take effect (erase calls setNodeValue, getNodeStringValue calls
// getNodeValue, assignment calls the setters, and so on).
//
// Notifications. `setNodeValue` / `setEdgeValue` tell the listeners once before and once after the
// change, also when the value does not change; `setAllNodeValue` / `setAllEdgeValue` once before
// and once after, none per element. Construction, stream input (`readNodeValue`,
// `readNodeDefaultValue` and their edge twins), rejected text and element copies that set nothing
// notify nobody.
//
// Failed conversions. Text the traits' `fromString` rejects and a stream read the traits' `readb`
// cannot complete answer false and leave the property exactly as it was, the defaults included,
// whatever the traits leave in their output argument on failure.
//
// Ownership. The property belongs to the graph it is registered with. It keeps the graph and the
// meta-value calculator by plain pointer and deletes neither. Iterators and boxes it returns are
// new and belong to the caller; a listing reads the containers live, so the property must not
// change while one is in use. A box passed in is only read.
//
// Cost. Reads and writes cost what the container's do (O(1); a write allocates one string); set-all
// is linear in the values held; counting without a graph is O(1), with a graph linear in the values
// held; assignment on one graph costs two set-alls and one write per value held by the source,
// across graphs one membership test per element of this property's graph.
//
// Misuse. A meta-value calculator of another property class is fatal: one line on `kor::warning()`,
// then the process aborts. An element copy from a null property or one of another class answers
// false; a whole-property copy from either, a box that holds no value of this type, or an
// assignment from a property without a graph into one with a graph write one line on `kor::error()`
// and change nothing.
#ifndef KORVANE_PROPERTY_ABSTRACTPROPERTY_H
#define KORVANE_PROPERTY_ABSTRACTPROPERTY_H

#include "container/MutableContainer.h"
#include "host/DataMem.h"
#include "host/Elements.h"
#include "host/Graph.h"
#include "host/Iterator.h"
#include "host/PropertyInterface.h"
#include "host/Types.h"

#include <istream>
#include <ostream>
#include <string>

namespace kor {

template <class Tnode, class Tedge, class Tprop = PropertyInterface>
class AbstractProperty : public Tprop {
public:
  using NodeValue = typename Tnode::RealType;
  using EdgeValue = typename Tedge::RealType;
  using NodeConstRef = typename StoredType<NodeValue>::ReturnedConstValue;
  using EdgeConstRef = typename StoredType<EdgeValue>::ReturnedConstValue;

  /// Computes the values of meta elements for properties of this class. Callers supply it; the
  /// property keeps it by plain pointer and never deletes it. Both operations do nothing unless
  /// overridden.
  class MetaValueCalculator : public PropertyInterface::MetaValueCalculator {
  public:
    virtual void computeMetaValue(AbstractProperty<Tnode, Tedge, Tprop>* property, node n,
                                  Graph* sg, Graph* mg) {
      (void)property, (void)n, (void)sg, (void)mg;
    }
    virtual void computeMetaValue(AbstractProperty<Tnode, Tedge, Tprop>* property, edge e,
                                  Iterator<edge>* itE, Graph* mg) {
      (void)property, (void)e, (void)itE, (void)mg;
    }
  };

  /// A property of graph sg named n; every element reads the traits' default. Notifies nobody.
  AbstractProperty(Graph* sg, const std::string& n);
  ~AbstractProperty() override {}

  // --- element values and copies ---
  void erase(const node n) override;
  void erase(const edge e) override;
  bool copy(const node destination, const node source, PropertyInterface* property,
            bool ifNotDefault = false) override;
  bool copy(const edge destination, const edge source, PropertyInterface* property,
            bool ifNotDefault = false) override;
  /// As assignment from property, which must be of this class.
  void copy(PropertyInterface* property) override;

  // --- text ---
  std::string getNodeStringValue(const node n) const override;
  std::string getEdgeStringValue(const edge e) const override;
  bool setNodeStringValue(const node n, const std::string& text) override;
  bool setEdgeStringValue(const edge e, const std::string& text) override;
  std::string getNodeDefaultStringValue() const override;
  std::string getEdgeDefaultStringValue() const override;
  bool setAllNodeStringValue(const std::string& text) override;
  bool setAllEdgeStringValue(const std::string& text) override;

  // --- boxes ---
  DataMem* getNodeDefaultDataMemValue() const override;
  DataMem* getEdgeDefaultDataMemValue() const override;
  void setAllNodeDataMemValue(const DataMem* v) override;
  void setAllEdgeDataMemValue(const DataMem* v) override;
  DataMem* getNodeDataMemValue(const node n) const override;
  DataMem* getEdgeDataMemValue(const edge e) const override;
  DataMem* getNonDefaultDataMemValue(const node n) const override;
  DataMem* getNonDefaultDataMemValue(const edge e) const override;
  void setNodeDataMemValue(const node n, const DataMem* v) override;
  void setEdgeDataMemValue(const edge e, const DataMem* v) override;

  // --- elements holding a value of their own ---
  /// Unfiltered when g is null or this property's graph, filtered by g otherwise. A property with
  /// an empty name is always filtered: by g, or by its own graph when g is null.
  Iterator<node>* getNonDefaultValuatedNodes(const Graph* g = nullptr) const override;
  /// O(1) when g is null (whatever the name); otherwise counts what the listing yields.
  unsigned int numberOfNonDefaultValuatedNodes(const Graph* g = nullptr) const override;
  Iterator<edge>* getNonDefaultValuatedEdges(const Graph* g = nullptr) const override;
  unsigned int numberOfNonDefaultValuatedEdges(const Graph* g = nullptr) const override;

  // --- binary streams ---
  unsigned int nodeValueSize() const override { return 4; }
  void writeNodeDefaultValue(std::ostream& oss) const override;
  void writeNodeValue(std::ostream& oss, node n) const override;
  bool readNodeDefaultValue(std::istream& iss) override;
  bool readNodeValue(std::istream& iss, node n) override;
  unsigned int edgeValueSize() const override { return 4; }
  void writeEdgeDefaultValue(std::ostream& oss) const override;
  void writeEdgeValue(std::ostream& oss, edge e) const override;
  bool readEdgeDefaultValue(std::istream& iss) override;
  bool readEdgeValue(std::istream& iss, edge e) override;

  // --- meta values ---
  void computeMetaValue(node n, Graph* sg, Graph* mg) override;
  void computeMetaValue(edge e, Iterator<edge>* itE, Graph* mg) override;
  /// Keeps mvCalc, which must be a MetaValueCalculator of this class; null removes the current one.
  /// What is kept is the generic base of mvCalc's typed part: the same pointer unless mvCalc is a
  /// calculator for several property classes handed in through another class's part.
  void setMetaValueCalculator(PropertyInterface::MetaValueCalculator* mvCalc) override;

  int compare(const node n1, const node n2) const override;
  int compare(const edge e1, const edge e2) const override;

  // --- typed values ---
  virtual NodeValue getNodeDefaultValue() const { return nodeDefaultValue; }
  virtual EdgeValue getEdgeDefaultValue() const { return edgeDefaultValue; }
  virtual NodeConstRef getNodeValue(const node n) const { return nodeProperties.get(n.id); }
  virtual EdgeConstRef getEdgeValue(const edge e) const { return edgeProperties.get(e.id); }
  virtual void setNodeValue(const node n, const NodeValue& v);
  virtual void setEdgeValue(const edge e, const EdgeValue& v);
  /// v becomes the node default and every node reads it.
  virtual void setAllNodeValue(const NodeValue& v);
  virtual void setAllEdgeValue(const EdgeValue& v);

  /// On the same graph (or into a property without one): the defaults, then every value the
  /// source holds of its own. Across graphs: the value of every element both graphs hold; the
  /// defaults stay. Then clone_handler(prop). Assigning a property to itself does nothing.
  virtual AbstractProperty<Tnode, Tedge, Tprop>&
  operator=(AbstractProperty<Tnode, Tedge, Tprop>& prop);

protected:
  /// The last step of an assignment, where a derived class copies data of its own.
  virtual void clone_handler(AbstractProperty<Tnode, Tedge, Tprop>& prop) { (void)prop; }

  MutableContainer<NodeValue> nodeProperties;
  MutableContainer<EdgeValue> edgeProperties;
  NodeValue nodeDefaultValue;
  EdgeValue edgeDefaultValue;
};

/// Turns the element ids of a container search into node or edge handles. Owns the search.
template <class T> class UINTIterator : public Iterator<T> {
public:
  explicit UINTIterator(Iterator<unsigned int>* it) : it(it) {}
  ~UINTIterator() override { delete it; }
  T next() override { return T(it->next()); }
  /// A search the container could not build (null) yields nothing.
  bool hasNext() override { return it != nullptr && it->hasNext(); }

private:
  Iterator<unsigned int>* it;
};

} // namespace kor

#include "property/cxx/AbstractProperty.cxx"

#endif
