/*
 * Stores one default and one id-indexed array for nodes and another pair for edges, and offers
 * them through typed, text, boxed and binary calls. Text and boxed setters convert first and then
 * go through the typed setters, which refuse the invalid id for single elements and wrap the
 * change in before/after notifications. Stream readers write to the columns directly, so they skip
 * those notifications. Both columns rely on ownCount matching the number of stored values that
 * differ from the default. When loading, the default has to be read before the single values,
 * because reading it empties the column.
 */
#include "host/ValueProperty.h"

#include "host/Graph.h"
#include "host/Streams.h"

#include <cstring>
#include <type_traits>

namespace kor {

namespace {

// Floating-point values are compared by their bytes because == would call a NaN different from
// itself, so under a NaN default each stored slot would count as own, and it would merge -0.0 with
// 0.0.
template <class T> bool sameValue(T a, T b) {
  if constexpr (std::is_floating_point<T>::value)
    return std::memcmp(&a, &b, sizeof a) == 0;
  else
    return a == b;
}

// Gives null for a null box as well as for one of another type, since dynamic_cast passes null
// through. The pointer leads into the box, so it is good only while the box lives.
template <class T> const T* unbox(const DataMem* box) {
  auto typed = dynamic_cast<const TypedValueContainer<T>*>(box);
  return typed ? &typed->value : nullptr;
}

// The invalid id is never stored (storing it would also grow the array to four billion values).
bool refuseInvalid(const char* operation, const char* kind, unsigned int id) {
  if (id != INVALID_ID)
    return false;
  error() << "kor::ValueProperty::" << operation << ": the invalid " << kind
          << " holds no value; nothing changed" << std::endl;
  return true;
}

} // namespace

// An id past the end reads the default, so it is never own. A slot inside the array may hold the
// default too, as filler or after an erase, hence the comparison.
template <class Traits> bool ValueProperty<Traits>::Column::isOwn(unsigned int id) const {
  return id < values.size() && !sameValue<Value>(values[id], defaultValue);
}

template <class Traits> void ValueProperty<Traits>::Column::set(unsigned int id, Value v) {
  // Has to be asked before the slot is overwritten, or the old state is lost and ownCount drifts.
  bool wasOwn = isOwn(id);
  bool becomesOwn = !sameValue(v, defaultValue);
  if (id >= values.size()) {
    // Writing the default past the end would change nothing readable, so the array is not grown
    // for it.
    if (!becomesOwn)
      return;
    // The gap is filled with the default so that skipped ids still read it: with 3 slots, setting
    // id 7 grows the array to 8, and ids 3 to 6 stay without a value of their own.
    values.resize(std::size_t(id) + 1, defaultValue);
  }
  values[id] = v;
  // Own to own leaves the count as it was, default to own adds 1, own to default takes 1 away.
  ownCount = ownCount - wasOwn + becomesOwn;
}

template <class Traits> void ValueProperty<Traits>::Column::setAll(Value v) {
  defaultValue = v;
  // Swapping with an empty vector gives the memory back, which clear() would not promise.
  std::vector<Value>().swap(values);
  ownCount = 0;
}

// Tests each slot, so the ids come out in ascending order, not in the order they were set.
template <class Traits> std::vector<unsigned int> ValueProperty<Traits>::Column::ownIds() const {
  std::vector<unsigned int> ids;
  for (unsigned int id = 0; id < values.size(); ++id)
    if (isOwn(id))
      ids.push_back(id);
  return ids;
}

template <class Traits> ValueProperty<Traits>::ValueProperty(Graph* g, const std::string& n) {
  // Only records the graph and the name; registering with the graph is done in clonePrototype or
  // by the caller.
  graph = g;
  name = n;
}

template <class Traits> ValueProperty<Traits>::~ValueProperty() {}

template <class Traits> void ValueProperty<Traits>::setNodeValue(const node n, const Value v) {
  if (refuseInvalid("setNodeValue", "node", n.id))
    return;
  // The first notification goes out while the old value is still readable, the second once the new
  // one is stored; keep the write between them.
  notifyBeforeSetNodeValue(n);
  nodes.set(n.id, v);
  notifyAfterSetNodeValue(n);
}

template <class Traits> void ValueProperty<Traits>::setEdgeValue(const edge e, const Value v) {
  if (refuseInvalid("setEdgeValue", "edge", e.id))
    return;
  notifyBeforeSetEdgeValue(e);
  edges.set(e.id, v);
  notifyAfterSetEdgeValue(e);
}

template <class Traits> void ValueProperty<Traits>::setAllNodeValue(const Value v) {
  notifyBeforeSetAllNodeValue();
  nodes.setAll(v);
  notifyAfterSetAllNodeValue();
}

template <class Traits> void ValueProperty<Traits>::setAllEdgeValue(const Value v) {
  notifyBeforeSetAllEdgeValue();
  edges.setAll(v);
  notifyAfterSetAllEdgeValue();
}

template <class Traits>
bool ValueProperty<Traits>::copy(const node destination, const node source,
                                 PropertyInterface* property, bool ifNotDefault) {
  // The cast also gives null for a null property, so both cases answer false. With ifNotDefault, a
  // source element that merely reads its default is skipped and the destination keeps its value.
  auto from = dynamic_cast<ValueProperty*>(property);
  if (from == nullptr || (ifNotDefault && !from->nodes.isOwn(source.id)))
    return false;
  // The value is copied, not its being default: a source reading its default 1 becomes an own
  // value in a destination whose default is 0.
  setNodeValue(destination, from->nodes.get(source.id));
  return true;
}

template <class Traits>
bool ValueProperty<Traits>::copy(const edge destination, const edge source,
                                 PropertyInterface* property, bool ifNotDefault) {
  auto from = dynamic_cast<ValueProperty*>(property);
  if (from == nullptr || (ifNotDefault && !from->edges.isOwn(source.id)))
    return false;
  setEdgeValue(destination, from->edges.get(source.id));
  return true;
}

template <class Traits> void ValueProperty<Traits>::copy(PropertyInterface* property) {
  auto from = dynamic_cast<ValueProperty*>(property);
  if (from == nullptr) {
    error() << "kor::ValueProperty::copy: cannot copy a property of type \""
            << (property ? property->getTypename() : std::string("none"))
            << "\" into one of type \"" << Traits::typeName() << "\"; nothing copied" << std::endl;
    return;
  }
  // Copying onto itself would change nothing, so it returns without notifying.
  if (from == this)
    return;
  notifyBeforeSetAllNodeValue();
  // Takes default, array and count together, so the count stays right and the destination's former
  // values are dropped.
  nodes = from->nodes;
  notifyAfterSetAllNodeValue();
  notifyBeforeSetAllEdgeValue();
  edges = from->edges;
  notifyAfterSetAllEdgeValue();
}

template <class Traits>
PropertyInterface* ValueProperty<Traits>::clonePrototype(Graph* g, const std::string& n) const {
  auto* p = new ValueProperty(g, n);
  // The defaults are set before registration, so the graph receives a property that already has
  // them. Only defaults are taken over, no element values.
  p->setAllNodeValue(nodes.defaultValue);
  p->setAllEdgeValue(edges.defaultValue);
  // An empty name or a null graph skips registration, and the caller then holds the only pointer.
  // If the graph refuses the property, it is deleted here and null is returned.
  if (!n.empty() && g != nullptr && !g->addLocalProperty(n, p)) {
    delete p;
    return nullptr;
  }
  return p;
}

template <class Traits> std::string ValueProperty<Traits>::getNodeStringValue(const node n) const {
  return Traits::toString(nodes.get(n.id));
}

template <class Traits> std::string ValueProperty<Traits>::getEdgeStringValue(const edge e) const {
  return Traits::toString(edges.get(e.id));
}

template <class Traits>
bool ValueProperty<Traits>::setNodeStringValue(const node n, const std::string& text) {
  Value v;
  // Parsing into a local first means that rejected text leaves the stored value alone and notifies
  // nobody.
  if (!Traits::fromString(v, text))
    return false;
  setNodeValue(n, v);
  return true;
}

template <class Traits>
bool ValueProperty<Traits>::setEdgeStringValue(const edge e, const std::string& text) {
  Value v;
  if (!Traits::fromString(v, text))
    return false;
  setEdgeValue(e, v);
  return true;
}

template <class Traits> std::string ValueProperty<Traits>::getNodeDefaultStringValue() const {
  return Traits::toString(nodes.defaultValue);
}

template <class Traits> std::string ValueProperty<Traits>::getEdgeDefaultStringValue() const {
  return Traits::toString(edges.defaultValue);
}

template <class Traits> bool ValueProperty<Traits>::setAllNodeStringValue(const std::string& text) {
  Value v;
  if (!Traits::fromString(v, text))
    return false;
  setAllNodeValue(v);
  return true;
}

template <class Traits> bool ValueProperty<Traits>::setAllEdgeStringValue(const std::string& text) {
  Value v;
  if (!Traits::fromString(v, text))
    return false;
  setAllEdgeValue(v);
  return true;
}

// Each call allocates a new box with a copy of the value; the property keeps no pointer to it.
template <class Traits> DataMem* ValueProperty<Traits>::getNodeDefaultDataMemValue() const {
  return new TypedValueContainer<Value>(nodes.defaultValue);
}

template <class Traits> DataMem* ValueProperty<Traits>::getEdgeDefaultDataMemValue() const {
  return new TypedValueContainer<Value>(edges.defaultValue);
}

template <class Traits> void ValueProperty<Traits>::setAllNodeDataMemValue(const DataMem* v) {
  if (const Value* value = unbox<Value>(v))
    setAllNodeValue(*value);
}

template <class Traits> void ValueProperty<Traits>::setAllEdgeDataMemValue(const DataMem* v) {
  if (const Value* value = unbox<Value>(v))
    setAllEdgeValue(*value);
}

template <class Traits> DataMem* ValueProperty<Traits>::getNodeDataMemValue(const node n) const {
  return new TypedValueContainer<Value>(nodes.get(n.id));
}

template <class Traits> DataMem* ValueProperty<Traits>::getEdgeDataMemValue(const edge e) const {
  return new TypedValueContainer<Value>(edges.get(e.id));
}

template <class Traits>
DataMem* ValueProperty<Traits>::getNonDefaultDataMemValue(const node n) const {
  // Null tells the caller that the element reads the default, without a box to compare.
  return nodes.isOwn(n.id) ? new TypedValueContainer<Value>(nodes.get(n.id)) : nullptr;
}

template <class Traits>
DataMem* ValueProperty<Traits>::getNonDefaultDataMemValue(const edge e) const {
  return edges.isOwn(e.id) ? new TypedValueContainer<Value>(edges.get(e.id)) : nullptr;
}

template <class Traits>
void ValueProperty<Traits>::setNodeDataMemValue(const node n, const DataMem* v) {
  if (const Value* value = unbox<Value>(v))
    setNodeValue(n, *value);
}

template <class Traits>
void ValueProperty<Traits>::setEdgeDataMemValue(const edge e, const DataMem* v) {
  if (const Value* value = unbox<Value>(v))
    setEdgeValue(e, *value);
}

template <class Traits>
Iterator<node>* ValueProperty<Traits>::getNonDefaultValuatedNodes(const Graph* g) const {
  // An unnamed property is registered in no graph and may hold values of elements its graph
  // does not have: without a graph to filter by, its own filters.
  const Graph* filter = g != nullptr ? g : (name.empty() ? graph : nullptr);
  // The ids are gathered up front, so later changes to the property do not disturb an iterator
  // already handed out.
  std::vector<node> list;
  for (unsigned int id : nodes.ownIds())
    if (filter == nullptr || filter->contains(node(id)))
      list.push_back(node(id));
  return new VectorIterator<node>(std::move(list));
}

template <class Traits>
unsigned int ValueProperty<Traits>::numberOfNonDefaultValuatedNodes(const Graph* g) const {
  // The count kept by the column answers at once and is not filtered, so for an unnamed property
  // it can exceed the length of the listing asked without a graph.
  if (g == nullptr)
    return nodes.ownCount;
  unsigned int count = 0;
  for (unsigned int id : nodes.ownIds())
    count += g->contains(node(id));
  return count;
}

template <class Traits>
Iterator<edge>* ValueProperty<Traits>::getNonDefaultValuatedEdges(const Graph* g) const {
  // As for nodes: an unnamed property is filtered by its own graph.
  const Graph* filter = g != nullptr ? g : (name.empty() ? graph : nullptr);
  std::vector<edge> list;
  for (unsigned int id : edges.ownIds())
    if (filter == nullptr || filter->contains(edge(id)))
      list.push_back(edge(id));
  return new VectorIterator<edge>(std::move(list));
}

template <class Traits>
unsigned int ValueProperty<Traits>::numberOfNonDefaultValuatedEdges(const Graph* g) const {
  if (g == nullptr)
    return edges.ownCount;
  unsigned int count = 0;
  for (unsigned int id : edges.ownIds())
    count += g->contains(edge(id));
  return count;
}

template <class Traits> void ValueProperty<Traits>::writeNodeDefaultValue(std::ostream& oss) const {
  Traits::writeb(oss, nodes.defaultValue);
}

template <class Traits>
void ValueProperty<Traits>::writeNodeValue(std::ostream& oss, node n) const {
  // Writes the default for an element without a value of its own; the bytes do not tell the two
  // apart.
  Traits::writeb(oss, nodes.get(n.id));
}

template <class Traits> bool ValueProperty<Traits>::readNodeDefaultValue(std::istream& iss) {
  Value v;
  if (!Traits::readb(iss, v))
    return false;
  // Drops the node values held so far, so values read earlier from the stream would be lost.
  nodes.setAll(v);
  return true;
}

template <class Traits> bool ValueProperty<Traits>::readNodeValue(std::istream& iss, node n) {
  if (refuseInvalid("readNodeValue", "node", n.id))
    return false;
  Value v;
  // Decoding into a local keeps the old value when the input is truncated or corrupt.
  if (!Traits::readb(iss, v))
    return false;
  nodes.set(n.id, v);
  return true;
}

template <class Traits> void ValueProperty<Traits>::writeEdgeDefaultValue(std::ostream& oss) const {
  Traits::writeb(oss, edges.defaultValue);
}

template <class Traits>
void ValueProperty<Traits>::writeEdgeValue(std::ostream& oss, edge e) const {
  Traits::writeb(oss, edges.get(e.id));
}

template <class Traits> bool ValueProperty<Traits>::readEdgeDefaultValue(std::istream& iss) {
  Value v;
  if (!Traits::readb(iss, v))
    return false;
  // Empties the edge column only; node values are untouched.
  edges.setAll(v);
  return true;
}

template <class Traits> bool ValueProperty<Traits>::readEdgeValue(std::istream& iss, edge e) {
  if (refuseInvalid("readEdgeValue", "edge", e.id))
    return false;
  Value v;
  if (!Traits::readb(iss, v))
    return false;
  edges.set(e.id, v);
  return true;
}

template <class Traits> int ValueProperty<Traits>::compare(const node n1, const node n2) const {
  Value a = nodes.get(n1.id), b = nodes.get(n2.id);
  // Uses only <, since subtracting could overflow for 64-bit integers: 2 against 5 gives -1, 5
  // against 2 gives 1. Here -0.0 and 0.0 compare as 0, although they are stored as different
  // values.
  return a < b ? -1 : (b < a ? 1 : 0);
}

template <class Traits> int ValueProperty<Traits>::compare(const edge e1, const edge e2) const {
  Value a = edges.get(e1.id), b = edges.get(e2.id);
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The member templates are defined in this source file, so other sources can link only against the
// types instantiated here. A further type needs a line here and a matching extern declaration in
// the header.
template class ValueProperty<DoubleType>;
template class ValueProperty<IntegerType>;
template class ValueProperty<BooleanType>;

} // namespace kor
