// Node and edge properties of plain values: doubles, 64-bit integers and booleans.
//
// `kor::ValueProperty<Traits>` keeps, for nodes and for edges, a default and a growable array of
// values indexed by element id. An element holds a value of its own exactly when its value differs
// from the default (bit for bit, so -0.0 differs from 0.0 and a NaN equals the same NaN); setting
// an element to the default erases its own value, and setting all values resets every element.
// Strings have a storage of their own (`kor::StringProperty`), built for the sparse case.
//
// Every setting operation notifies before and after, also when the value does not change; stream
// input (`readNodeValue`, ...) notifies nobody, as for every property. The invalid element
// (`kor::node()`, `kor::edge()`) never holds a value: setting it, or reading a value for it from a
// stream, writes one line to `kor::error()`, notifies nobody and changes nothing (the read answers
// false and consumes nothing). The type-neutral operations
// are those of `kor::PropertyInterface`; a box handed in that holds another value type, or none,
// is ignored. A whole-property copy from a property of another type is ignored with an error line.
//
// Listings of the elements holding a value of their own keep those of the graph asked with; an
// unnamed property, registered in no graph, is filtered by its own graph when asked with none.
// Counting without a graph counts every value held.
//
// Cost: reads O(1); a write O(1) amortised (the array grows to the highest id written); setAll
// O(number of ids written); counting or listing values of their own O(highest id written).
// References are never handed out: values are returned by copy.
#ifndef KORVANE_HOST_VALUEPROPERTY_H
#define KORVANE_HOST_VALUEPROPERTY_H

#include "host/Export.h"
#include "host/PropertyInterface.h"
#include "host/Types.h"

#include <vector>

namespace kor {

template <class Traits> class KOR_API ValueProperty : public PropertyInterface {
public:
  using Value = typename Traits::RealType;

  ValueProperty(Graph* g, const std::string& n);
  ~ValueProperty() override;

  Value getNodeValue(const node n) const { return nodes.get(n.id); }
  Value getEdgeValue(const edge e) const { return edges.get(e.id); }
  Value getNodeDefaultValue() const { return nodes.defaultValue; }
  Value getEdgeDefaultValue() const { return edges.defaultValue; }
  void setNodeValue(const node n, const Value v);
  void setEdgeValue(const edge e, const Value v);
  void setAllNodeValue(const Value v);
  void setAllEdgeValue(const Value v);

  void erase(const node n) override { setNodeValue(n, nodes.defaultValue); }
  void erase(const edge e) override { setEdgeValue(e, edges.defaultValue); }
  bool copy(const node destination, const node source, PropertyInterface* property,
            bool ifNotDefault = false) override;
  bool copy(const edge destination, const edge source, PropertyInterface* property,
            bool ifNotDefault = false) override;
  void copy(PropertyInterface* property) override;
  PropertyInterface* clonePrototype(Graph* g, const std::string& n) const override;
  std::string getTypename() const override { return Traits::typeName(); }

  std::string getNodeStringValue(const node n) const override;
  std::string getEdgeStringValue(const edge e) const override;
  bool setNodeStringValue(const node n, const std::string& text) override;
  bool setEdgeStringValue(const edge e, const std::string& text) override;
  std::string getNodeDefaultStringValue() const override;
  std::string getEdgeDefaultStringValue() const override;
  bool setAllNodeStringValue(const std::string& text) override;
  bool setAllEdgeStringValue(const std::string& text) override;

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

  Iterator<node>* getNonDefaultValuatedNodes(const Graph* g = nullptr) const override;
  unsigned int numberOfNonDefaultValuatedNodes(const Graph* g = nullptr) const override;
  Iterator<edge>* getNonDefaultValuatedEdges(const Graph* g = nullptr) const override;
  unsigned int numberOfNonDefaultValuatedEdges(const Graph* g = nullptr) const override;

  unsigned int nodeValueSize() const override { return sizeof(Value); }
  void writeNodeDefaultValue(std::ostream& oss) const override;
  void writeNodeValue(std::ostream& oss, node n) const override;
  bool readNodeDefaultValue(std::istream& iss) override;
  bool readNodeValue(std::istream& iss, node n) override;
  unsigned int edgeValueSize() const override { return sizeof(Value); }
  void writeEdgeDefaultValue(std::ostream& oss) const override;
  void writeEdgeValue(std::ostream& oss, edge e) const override;
  bool readEdgeDefaultValue(std::istream& iss) override;
  bool readEdgeValue(std::istream& iss, edge e) override;

  void computeMetaValue(node, Graph*, Graph*) override {}
  void computeMetaValue(edge, Iterator<edge>*, Graph*) override {}
  void setMetaValueCalculator(MetaValueCalculator* mvCalc) override {
    metaValueCalculator = mvCalc;
  }

  int compare(const node n1, const node n2) const override;
  int compare(const edge e1, const edge e2) const override;

private:
  /// The values of one kind of element.
  struct Column {
    Value defaultValue = Traits::defaultValue();
    std::vector<Value> values; // index = element id; ids past the end read the default
    unsigned int ownCount = 0; // elements whose value differs from the default

    Value get(unsigned int id) const { return id < values.size() ? values[id] : defaultValue; }
    bool isOwn(unsigned int id) const;
    void set(unsigned int id, Value v);
    void setAll(Value v);
    std::vector<unsigned int> ownIds() const;
  };

  Column nodes;
  Column edges;
};

using DoubleProperty = ValueProperty<DoubleType>;
using IntegerProperty = ValueProperty<IntegerType>;
using BooleanProperty = ValueProperty<BooleanType>;

extern template class ValueProperty<DoubleType>;
extern template class ValueProperty<IntegerType>;
extern template class ValueProperty<BooleanType>;

} // namespace kor

#endif
