// Template bodies of kor::AbstractProperty; included by property/AbstractProperty.h only.

#include "host/Streams.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

/// Lets through the elements of one graph (every element when the graph is null). It looks one
/// element ahead: the element `next()` returns was taken from the wrapped iterator and tested by
/// the previous call, or by the constructor. Owns the wrapped iterator.
template <class T> class GraphEltIterator : public kor::Iterator<T> {
public:
  // Calls next() once for its side effect, which pulls the first matching element into curElt. The
  // value that call returns is only the T() placeholder and is dropped.
  GraphEltIterator(const kor::Graph* g, kor::Iterator<T>* itN)
      : it(itN), graph(g), curElt(T()), _hasnext(false) {
    next();
  }
  ~GraphEltIterator() override { delete it; }

  // Hands out the element found earlier, then searches for the following match. With a source of
  // 4, 7, 9 and a graph holding 4 and 9, the constructor stores 4; the first call returns 4, skips
  // 7 and stores 9; the second returns 9 and hasNext() turns false. Call it only while hasNext()
  // is true: after the end, curElt may still hold a rejected element.
  T next() override {
    // Saved first, because the search below overwrites curElt.
    T result = curElt;
    _hasnext = it->hasNext();
    while (_hasnext) {
      curElt = it->next();
      if (graph == nullptr || graph->contains(curElt))
        return result;
      _hasnext = it->hasNext();
    }
    // Reached when the source runs dry: _hasnext is now false, but the element saved above is
    // still due to the caller.
    return result;
  }

  bool hasNext() override { return _hasnext; }

private:
  kor::Iterator<T>* it;
  // Borrowed and not deleted here, so a graph given must outlive the iterator.
  const kor::Graph* graph;
  // Has a meaning only while _hasnext is true.
  T curElt;
  bool _hasnext;
};

namespace kor {

namespace detail {

/// The readable name of a type ("kor::StringType"), as the platform's run-time type system
/// gives it.
template <class T> std::string readableTypeName() {
  int status = 0;
  // The demangler allocates its result with malloc, so the owner releases it with std::free and
  // not with delete.
  std::unique_ptr<char, void (*)(void*)> text(
      abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status), std::free);
  // A status other than 0 means that the name could not be decoded; the raw typeid name is used
  // then.
  return status == 0 && text ? std::string(text.get()) : std::string(typeid(T).name());
}

/// A box's value as the given type, or nullptr (with an error line) when it holds none.
template <class V> const V* unboxOrReport(const DataMem* box, const char* operation) {
  // A null box and a box of another type both give null here. The type must match exactly: a box
  // of int does not unbox as double. The pointer returned points into the box, so it lasts no
  // longer than the box does.
  if (auto typed = dynamic_cast<const TypedValueContainer<V>*>(box))
    return &typed->value;
  error() << "kor::AbstractProperty::" << operation << ": "
          << (box ? "the box holds a value of another type" : "no box given") << "; nothing is set"
          << std::endl;
  return nullptr;
}

} // namespace detail

// Fills the defaults and the storage directly instead of through setAllNodeValue, so no
// notification goes out during construction. Each default field ends up equal to the value its
// storage was filled with; setAllNodeValue and readNodeDefaultValue keep that pairing, and the
// searches for non-default values compare against the field. The name is only stored: nothing here
// registers the property with the graph.
template <class Tnode, class Tedge, class Tprop>
AbstractProperty<Tnode, Tedge, Tprop>::AbstractProperty(Graph* sg, const std::string& n)
    : Tprop(), nodeDefaultValue(), edgeDefaultValue() {
  // Assigned in the body because a constructor's initializer list cannot name members inherited
  // from Tprop.
  Tprop::graph = sg;
  Tprop::name = n;
  nodeDefaultValue = Tnode::defaultValue();
  edgeDefaultValue = Tedge::defaultValue();
  nodeProperties.setAll(Tnode::defaultValue());
  edgeProperties.setAll(Tedge::defaultValue());
  Tprop::metaValueCalculator = nullptr;
}

// --- element values and copies ---

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::setNodeValue(const node n, const NodeValue& v) {
  // The two notifications enclose the write, so a listener that reads the property sees the old
  // value in the first and the new one in the second. Writes to single nodes from copy, erase, the
  // text and box setters and operator= all come through here and are announced too; readNodeValue
  // goes around it.
  Tprop::notifyBeforeSetNodeValue(n);
  nodeProperties.set(n.id, v);
  Tprop::notifyAfterSetNodeValue(n);
}

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::setEdgeValue(const edge e, const EdgeValue& v) {
  Tprop::notifyBeforeSetEdgeValue(e);
  edgeProperties.set(e.id, v);
  Tprop::notifyAfterSetEdgeValue(e);
}

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::setAllNodeValue(const NodeValue& v) {
  Tprop::notifyBeforeSetAllNodeValue();
  // The field and the storage must change together, between the two notifications. Values that
  // nodes held of their own are replaced, which is why operator= sets the default first and single
  // values afterwards.
  nodeDefaultValue = v;
  nodeProperties.setAll(v);
  Tprop::notifyAfterSetAllNodeValue();
}

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::setAllEdgeValue(const EdgeValue& v) {
  Tprop::notifyBeforeSetAllEdgeValue();
  edgeDefaultValue = v;
  edgeProperties.setAll(v);
  Tprop::notifyAfterSetAllEdgeValue();
}

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::erase(const node n) {
  // Erasing is an ordinary write of the current default, so listeners hear of it as of any other
  // change.
  setNodeValue(n, nodeDefaultValue);
}

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::erase(const edge e) {
  setEdgeValue(e, edgeDefaultValue);
}

template <class Tnode, class Tedge, class Tprop>
bool AbstractProperty<Tnode, Tedge, Tprop>::copy(const node destination, const node source,
                                                 PropertyInterface* property, bool ifNotDefault) {
  // A null property and one of another class both end in false, without the error line that the
  // whole-property copy writes.
  auto* from = dynamic_cast<AbstractProperty<Tnode, Tedge, Tprop>*>(property);
  if (from == nullptr)
    return false;
  bool notDefault;
  // One lookup gives both the value and whether it is the source's own.
  const NodeValue& value = from->nodeProperties.get(source.id, notDefault);
  // With ifNotDefault set, a source node that merely reads its default is skipped and the
  // destination keeps what it had. Without it, the source's default is written as a value: if the
  // source defaults to "x" and this property to "y", the destination becomes "x".
  if (ifNotDefault && !notDefault)
    return false;
  setNodeValue(destination, value);
  return true;
}

// Takes the same steps as the node version. False again means that nothing was written and no
// listener was called.
template <class Tnode, class Tedge, class Tprop>
bool AbstractProperty<Tnode, Tedge, Tprop>::copy(const edge destination, const edge source,
                                                 PropertyInterface* property, bool ifNotDefault) {
  auto* from = dynamic_cast<AbstractProperty<Tnode, Tedge, Tprop>*>(property);
  if (from == nullptr)
    return false;
  bool notDefault;
  const EdgeValue& value = from->edgeProperties.get(source.id, notDefault);
  if (ifNotDefault && !notDefault)
    return false;
  setEdgeValue(destination, value);
  return true;
}

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::copy(PropertyInterface* property) {
  auto* from = dynamic_cast<AbstractProperty<Tnode, Tedge, Tprop>*>(property);
  if (from == nullptr) {
    error() << "kor::AbstractProperty::copy: "
            << (property ? "the source property is of another type" : "no source property given")
            << "; nothing is copied" << std::endl;
    return;
  }
  // Which elements are copied depends on the graphs of the two properties, and operator= decides
  // that.
  operator=(*from);
}

template <class Tnode, class Tedge, class Tprop>
int AbstractProperty<Tnode, Tedge, Tprop>::compare(const node n1, const node n2) const {
  NodeConstRef a = getNodeValue(n1);
  NodeConstRef b = getNodeValue(n2);
  // Needs only operator< from the value type. The strings "a" and "b" give -1, the same two
  // swapped give 1, and 0 means that neither sorts before the other.
  return a < b ? -1 : (b < a ? 1 : 0);
}

template <class Tnode, class Tedge, class Tprop>
int AbstractProperty<Tnode, Tedge, Tprop>::compare(const edge e1, const edge e2) const {
  EdgeConstRef a = getEdgeValue(e1);
  EdgeConstRef b = getEdgeValue(e2);
  return a < b ? -1 : (b < a ? 1 : 0);
}

// --- meta values ---

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::computeMetaValue(node n, Graph* sg, Graph* mg) {
  // Only calculators of this class are ever stored (see setMetaValueCalculator).
  if (Tprop::metaValueCalculator)
    static_cast<MetaValueCalculator*>(Tprop::metaValueCalculator)
        ->computeMetaValue(this, n, sg, mg);
}

// Does nothing until a calculator is set. The iterator itE is passed on without being advanced or
// deleted here.
template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::computeMetaValue(edge e, Iterator<edge>* itE,
                                                             Graph* mg) {
  if (Tprop::metaValueCalculator)
    static_cast<MetaValueCalculator*>(Tprop::metaValueCalculator)
        ->computeMetaValue(this, e, itE, mg);
}

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::setMetaValueCalculator(
    PropertyInterface::MetaValueCalculator* mvCalc) {
  // Null is accepted and clears the calculator: the cast keeps it null and the check below lets it
  // through.
  MetaValueCalculator* typed = dynamic_cast<MetaValueCalculator*>(mvCalc);
  if (mvCalc != nullptr && typed == nullptr) {
    warning() << "Warning : "
              << "void kor::AbstractProperty<Tnode, Tedge, Tprop>::setMetaValueCalculator("
                 "kor::PropertyInterface::MetaValueCalculator*) [with Tnode = "
              << detail::readableTypeName<Tnode>()
              << "; Tedge = " << detail::readableTypeName<Tedge>()
              << "; Tprop = " << detail::readableTypeName<Tprop>() << "]"
              << " ... invalid conversion of " << typeid(mvCalc).name() << " into "
              << typeid(MetaValueCalculator*).name() << std::endl;
    // A calculator of the wrong class ends the process instead of being ignored. The std::endl
    // above has already flushed the message, which abort need not do.
    std::abort();
  }
  // Keep the generic base of the typed part: a calculator that serves several property classes
  // has one such base per class, and the one handed in may belong to another class's part, which
  // computeMetaValue, converting back without a run-time test, would then misread.
  Tprop::metaValueCalculator = typed;
}

// --- text ---

template <class Tnode, class Tedge, class Tprop>
std::string AbstractProperty<Tnode, Tedge, Tprop>::getNodeStringValue(const node n) const {
  return Tnode::toString(getNodeValue(n));
}

template <class Tnode, class Tedge, class Tprop>
std::string AbstractProperty<Tnode, Tedge, Tprop>::getEdgeStringValue(const edge e) const {
  return Tedge::toString(getEdgeValue(e));
}

template <class Tnode, class Tedge, class Tprop>
std::string AbstractProperty<Tnode, Tedge, Tprop>::getNodeDefaultStringValue() const {
  return Tnode::toString(getNodeDefaultValue());
}

template <class Tnode, class Tedge, class Tprop>
std::string AbstractProperty<Tnode, Tedge, Tprop>::getEdgeDefaultStringValue() const {
  return Tedge::toString(getEdgeDefaultValue());
}

template <class Tnode, class Tedge, class Tprop>
bool AbstractProperty<Tnode, Tedge, Tprop>::setNodeStringValue(const node n,
                                                               const std::string& text) {
  // A string's text is its value, which fromString would only copy: a run labels every edge it
  // adds through here, and the copy is a fifth of its time. With listeners the copy is kept, so
  // that a listener changing the value that text refers to cannot change what is stored.
  if constexpr (std::is_same_v<Tnode, StringType>)
    if (!Tprop::hasListeners()) {
      // For other value types the compiler drops this call, since a text need not convert to their
      // NodeValue.
      setNodeValue(n, text);
      return true;
    }
  // Parsed into a local, so a text that fromString rejects leaves the stored value alone and
  // triggers no notification.
  NodeValue v;
  if (!Tnode::fromString(v, text))
    return false;
  setNodeValue(n, v);
  return true;
}

// Tedge is tested separately from Tnode, so a property with two different types can take the
// shortcut for its edges and not for its nodes.
template <class Tnode, class Tedge, class Tprop>
bool AbstractProperty<Tnode, Tedge, Tprop>::setEdgeStringValue(const edge e,
                                                               const std::string& text) {
  // See setNodeStringValue.
  if constexpr (std::is_same_v<Tedge, StringType>)
    if (!Tprop::hasListeners()) {
      setEdgeValue(e, text);
      return true;
    }
  EdgeValue v;
  if (!Tedge::fromString(v, text))
    return false;
  setEdgeValue(e, v);
  return true;
}

// The text is parsed into a separate value before anything changes, for strings as well. False
// means that the default and the node values are as they were.
template <class Tnode, class Tedge, class Tprop>
bool AbstractProperty<Tnode, Tedge, Tprop>::setAllNodeStringValue(const std::string& text) {
  NodeValue v;
  if (!Tnode::fromString(v, text))
    return false;
  setAllNodeValue(v);
  return true;
}

template <class Tnode, class Tedge, class Tprop>
bool AbstractProperty<Tnode, Tedge, Tprop>::setAllEdgeStringValue(const std::string& text) {
  EdgeValue v;
  if (!Tedge::fromString(v, text))
    return false;
  setAllEdgeValue(v);
  return true;
}

// --- binary streams ---

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::writeNodeDefaultValue(std::ostream& oss) const {
  Tnode::writeb(oss, nodeDefaultValue);
}

// Writes what the node currently reads, so a node without a value of its own writes the default.
template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::writeNodeValue(std::ostream& oss, node n) const {
  Tnode::writeb(oss, nodeProperties.get(n.id));
}

// Replaces the default and, through setAll, the values already stored, so a loader must call this
// before readNodeValue. Unlike setAllNodeValue, it notifies no listener.
template <class Tnode, class Tedge, class Tprop>
bool AbstractProperty<Tnode, Tedge, Tprop>::readNodeDefaultValue(std::istream& iss) {
  // Read aside: a reader may leave its output half-written when it fails, and the default must
  // stay the one every element without a value of its own reads.
  NodeValue v;
  if (!Tnode::readb(iss, v))
    return false;
  nodeDefaultValue = std::move(v);
  // Takes the field and not v, which was moved from on the line above.
  nodeProperties.setAll(nodeDefaultValue);
  return true;
}

template <class Tnode, class Tedge, class Tprop>
bool AbstractProperty<Tnode, Tedge, Tprop>::readNodeValue(std::istream& iss, node n) {
  NodeValue v;
  if (!Tnode::readb(iss, v))
    return false;
  // Goes straight to the storage, without notifications. A failed read has returned before this
  // point, so the node keeps its value.
  nodeProperties.set(n.id, v);
  return true;
}

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::writeEdgeDefaultValue(std::ostream& oss) const {
  Tedge::writeb(oss, edgeDefaultValue);
}

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::writeEdgeValue(std::ostream& oss, edge e) const {
  Tedge::writeb(oss, edgeProperties.get(e.id));
}

// The order matters for edges too: this comes first, then readEdgeValue for single edges, or their
// values are lost to setAll.
template <class Tnode, class Tedge, class Tprop>
bool AbstractProperty<Tnode, Tedge, Tprop>::readEdgeDefaultValue(std::istream& iss) {
  EdgeValue v;
  if (!Tedge::readb(iss, v))
    return false;
  edgeDefaultValue = std::move(v);
  edgeProperties.setAll(edgeDefaultValue);
  return true;
}

template <class Tnode, class Tedge, class Tprop>
bool AbstractProperty<Tnode, Tedge, Tprop>::readEdgeValue(std::istream& iss, edge e) {
  EdgeValue v;
  if (!Tedge::readb(iss, v))
    return false;
  edgeProperties.set(e.id, v);
  return true;
}

// --- boxes ---

template <class Tnode, class Tedge, class Tprop>
DataMem* AbstractProperty<Tnode, Tedge, Tprop>::getNodeDefaultDataMemValue() const {
  // Each call creates a new box and keeps no pointer to it, so the caller has to delete it. The
  // same holds for the other box getters below.
  return new TypedValueContainer<NodeValue>(getNodeDefaultValue());
}

template <class Tnode, class Tedge, class Tprop>
DataMem* AbstractProperty<Tnode, Tedge, Tprop>::getEdgeDefaultDataMemValue() const {
  return new TypedValueContainer<EdgeValue>(getEdgeDefaultValue());
}

template <class Tnode, class Tedge, class Tprop>
DataMem* AbstractProperty<Tnode, Tedge, Tprop>::getNodeDataMemValue(const node n) const {
  return new TypedValueContainer<NodeValue>(getNodeValue(n));
}

template <class Tnode, class Tedge, class Tprop>
DataMem* AbstractProperty<Tnode, Tedge, Tprop>::getEdgeDataMemValue(const edge e) const {
  return new TypedValueContainer<EdgeValue>(getEdgeValue(e));
}

// Null is a normal answer here and means that the node has no value of its own, so callers must
// test for it. getNodeDataMemValue boxes the default in that case.
template <class Tnode, class Tedge, class Tprop>
DataMem* AbstractProperty<Tnode, Tedge, Tprop>::getNonDefaultDataMemValue(const node n) const {
  bool notDefault;
  const NodeValue& value = nodeProperties.get(n.id, notDefault);
  return notDefault ? new TypedValueContainer<NodeValue>(value) : nullptr;
}

template <class Tnode, class Tedge, class Tprop>
DataMem* AbstractProperty<Tnode, Tedge, Tprop>::getNonDefaultDataMemValue(const edge e) const {
  bool notDefault;
  const EdgeValue& value = edgeProperties.get(e.id, notDefault);
  return notDefault ? new TypedValueContainer<EdgeValue>(value) : nullptr;
}

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::setNodeDataMemValue(const node n, const DataMem* v) {
  // With a null box or one of another type, neither the value nor the listeners are touched. The
  // method returns nothing, so the error line is the only sign. The string is the method name
  // shown in that line and has to follow a renaming.
  if (const NodeValue* value = detail::unboxOrReport<NodeValue>(v, "setNodeDataMemValue"))
    setNodeValue(n, *value);
}

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::setEdgeDataMemValue(const edge e, const DataMem* v) {
  if (const EdgeValue* value = detail::unboxOrReport<EdgeValue>(v, "setEdgeDataMemValue"))
    setEdgeValue(e, *value);
}

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::setAllNodeDataMemValue(const DataMem* v) {
  if (const NodeValue* value = detail::unboxOrReport<NodeValue>(v, "setAllNodeDataMemValue"))
    setAllNodeValue(*value);
}

template <class Tnode, class Tedge, class Tprop>
void AbstractProperty<Tnode, Tedge, Tprop>::setAllEdgeDataMemValue(const DataMem* v) {
  if (const EdgeValue* value = detail::unboxOrReport<EdgeValue>(v, "setAllEdgeDataMemValue"))
    setAllEdgeValue(*value);
}

// --- elements holding a value of their own ---

template <class Tnode, class Tedge, class Tprop>
Iterator<node>*
AbstractProperty<Tnode, Tedge, Tprop>::getNonDefaultValuatedNodes(const Graph* g) const {
  // The storage knows only numeric ids: findAll with false picks those whose value differs from
  // the default, and UINTIterator turns them into nodes. The caller owns whichever iterator is
  // returned; a filter deletes the inner one along with itself.
  Iterator<node>* it = new UINTIterator<node>(nodeProperties.findAll(nodeDefaultValue, false));
  // An unnamed property is not registered in any graph: it may hold values of elements its graph
  // does not have, so it is always filtered.
  if (Tprop::name.empty())
    return new GraphEltIterator<node>(g != nullptr ? g : Tprop::graph, it);
  // The ids of a named property are taken to belong to its own graph, so no membership test is
  // spent when that graph, or none, is asked for.
  if (g == nullptr || g == Tprop::graph)
    return it;
  // Another graph, such as a subgraph, gets only the elements it contains.
  return new GraphEltIterator<node>(g, it);
}

template <class Tnode, class Tedge, class Tprop>
Iterator<edge>*
AbstractProperty<Tnode, Tedge, Tprop>::getNonDefaultValuatedEdges(const Graph* g) const {
  Iterator<edge>* it = new UINTIterator<edge>(edgeProperties.findAll(edgeDefaultValue, false));
  if (Tprop::name.empty())
    return new GraphEltIterator<edge>(g != nullptr ? g : Tprop::graph, it);
  if (g == nullptr || g == Tprop::graph)
    return it;
  return new GraphEltIterator<edge>(g, it);
}

template <class Tnode, class Tedge, class Tprop>
unsigned int
AbstractProperty<Tnode, Tedge, Tprop>::numberOfNonDefaultValuatedNodes(const Graph* g) const {
  // Without a graph the storage supplies its count and no node is visited. With one, the iterator
  // is walked to its end, so the cost grows with the number of non-default values.
  if (g == nullptr)
    return nodeProperties.numberOfNonDefaultValues();
  unsigned int count = 0;
  std::unique_ptr<Iterator<node>> it(getNonDefaultValuatedNodes(g));
  while (it->hasNext()) {
    // Moves the iterator on; the node itself is not needed.
    it->next();
    ++count;
  }
  return count;
}

template <class Tnode, class Tedge, class Tprop>
unsigned int
AbstractProperty<Tnode, Tedge, Tprop>::numberOfNonDefaultValuatedEdges(const Graph* g) const {
  if (g == nullptr)
    return edgeProperties.numberOfNonDefaultValues();
  unsigned int count = 0;
  std::unique_ptr<Iterator<edge>> it(getNonDefaultValuatedEdges(g));
  while (it->hasNext()) {
    it->next();
    ++count;
  }
  return count;
}

// --- assignment ---

template <class Tnode, class Tedge, class Tprop>
AbstractProperty<Tnode, Tedge, Tprop>&
AbstractProperty<Tnode, Tedge, Tprop>::operator=(AbstractProperty<Tnode, Tedge, Tprop>& prop) {
  // Without this test, setting the default below would wipe the very values that are about to be
  // read.
  if (this == &prop)
    return *this;
  // A property without a graph adopts the source's, which makes the two equal and leads into the
  // full copy below.
  if (Tprop::graph == nullptr)
    Tprop::graph = prop.Tprop::graph;

  if (Tprop::graph == prop.Tprop::graph) {
    // The defaults go first because they reset every element; the loops then add only the values
    // that differ from them.
    setAllNodeValue(prop.getNodeDefaultValue());
    setAllEdgeValue(prop.getEdgeDefaultValue());
    for (node n : iterate(prop.getNonDefaultValuatedNodes()))
      setNodeValue(n, prop.getNodeValue(n));
    for (edge e : iterate(prop.getNonDefaultValuatedEdges()))
      setEdgeValue(e, prop.getEdgeValue(e));
  } else if (prop.Tprop::graph == nullptr) {
    // Membership in "both graphs" means nothing for a source without one.
    error() << "kor::AbstractProperty::operator=: the source property \"" << prop.Tprop::name
            << "\" belongs to no graph and this one does; nothing is copied" << std::endl;
    return *this;
  } else {
    // Between different graphs only shared elements are written, and this property's defaults stay
    // as they are. If this graph has nodes 1, 2, 3 and the source's has 2, 3, 4, then nodes 2 and
    // 3 are set and node 1 keeps its value. A shared node that reads the source's default receives
    // that default as a value.
    const Graph* source = prop.Tprop::graph;
    for (node n : iterate(Tprop::graph->getNodes()))
      if (source->contains(n))
        setNodeValue(n, prop.getNodeValue(n));
    for (edge e : iterate(Tprop::graph->getEdges()))
      if (source->contains(e))
        setEdgeValue(e, prop.getEdgeValue(e));
  }
  // Runs once the values are in place, and not after the early returns above.
  clone_handler(prop);
  return *this;
}

} // namespace kor
