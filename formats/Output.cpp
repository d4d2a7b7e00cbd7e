/*
 * Works out what a graph writer has to emit before it formats anything. For properties and graph
 * attributes alike, the entries with a meta come first in their declared order, then those only
 * the graph knows, with a set of names already handled keeping each name to one entry. The
 * per-element bits computed for a property decide in turn whether it and its defaults are
 * declared. The remaining functions choose ids and names that do not collide, and limit the thread
 * count to what the properties allow.
 */
#include "formats/Output.h"

#include "host/Types.h"
#include "host/ValueProperty.h"

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <unordered_set>

namespace korvane {
namespace detail {

namespace {

// Compares text, not values: a default counts as the type's own only when it reads exactly
// "false", "0" or empty, so an integer default of "5" does not.
bool isTypeDefault(ValueType type, const std::string& text) {
  switch (type) {
  case ValueType::Boolean:
    return text == "false";
  case ValueType::Integer:
  case ValueType::Double:
    return text == "0";
  case ValueType::String:
    break;
  }
  return text.empty();
}

template <class Element>
std::vector<bool> elementsToWrite(const kor::PropertyInterface& property,
                                  const std::vector<bool>* hasValue, unsigned int count) {
  // Element ids run from 0 to count - 1, each held once: when as many hold a value of their own,
  // every one does, and the listing (a virtual call or three per element) is not needed.
  unsigned int own = 0;
  if constexpr (std::is_same<Element, kor::node>::value)
    own = property.numberOfNonDefaultValuatedNodes();
  else
    own = property.numberOfNonDefaultValuatedEdges();
  if (count > 0 && own == count)
    return std::vector<bool>(count, true);
  std::vector<bool> write(count, false);
  // hasValue may be null or shorter than count. Elements it does not cover start as false and can
  // still be set by the pass over own values below.
  if (hasValue)
    for (unsigned int id = 0; id < count && id < hasValue->size(); ++id)
      write[id] = (*hasValue)[id];
  std::unique_ptr<kor::Iterator<Element>> values;
  if constexpr (std::is_same<Element, kor::node>::value)
    values.reset(property.getNonDefaultValuatedNodes());
  else
    values.reset(property.getNonDefaultValuatedEdges());
  while (values && values->hasNext()) {
    unsigned int id = values->next().id;
    if (id < count)
      write[id] = true;
  }
  return write;
}

bool any(const std::vector<bool>& bits) {
  for (bool b : bits)
    if (b)
      return true;
  return false;
}

OutputProperty describe(kor::PropertyInterface* property, const PropertyMeta* meta,
                        const kor::Graph& graph) {
  OutputProperty out;
  out.property = property;
  // typeid of the dereferenced pointer gives the object's exact class, so a subclass of
  // StringProperty does not match and strings stays null. The exact match is also what makes the
  // static_cast valid.
  const std::type_info& type = typeid(*property);
  if (type == typeid(kor::StringProperty))
    out.strings = static_cast<const kor::StringProperty*>(property);
  out.sharedReads = type == typeid(kor::StringProperty) || type == typeid(kor::IntegerProperty) ||
                    type == typeid(kor::DoubleProperty) || type == typeid(kor::BooleanProperty);
  out.meta = meta;
  out.type = typeOf(*property);
  out.nodes = elementsToWrite<kor::node>(*property, meta ? &meta->nodeHasValue : nullptr,
                                         graph.numberOfNodes());
  out.edges = elementsToWrite<kor::edge>(*property, meta ? &meta->edgeHasValue : nullptr,
                                         graph.numberOfEdges());
  // A default unlike the type's forces a declaration even when no element is written: an integer
  // property with node default "5" and no values still gets forNodes and nodeDefault.
  bool ownNodeDefault = !isTypeDefault(out.type, property->getNodeDefaultStringValue());
  bool ownEdgeDefault = !isTypeDefault(out.type, property->getEdgeDefaultStringValue());
  out.forNodes = (meta && meta->forNodes) || any(out.nodes) || ownNodeDefault;
  out.forEdges = (meta && meta->forEdges) || any(out.edges) || ownEdgeDefault;
  out.nodeDefault =
      out.forNodes && ((meta && meta->forNodes && meta->hasDefault) || ownNodeDefault);
  out.edgeDefault =
      out.forEdges && ((meta && meta->forEdges && meta->edgeDefault()) || ownEdgeDefault);
  return out;
}

} // namespace

std::vector<OutputProperty> outputProperties(const Document& doc) {
  const kor::Graph& graph = *doc.graph;
  std::vector<OutputProperty> out;
  std::unordered_set<std::string> done;
  for (const PropertyMeta& meta : doc.properties) {
    kor::PropertyInterface* property = graph.getProperty(meta.name);
    // The null test runs first, so a name is marked done only when the graph has the property. A
    // repeated declaration is dropped and the first one's meta is kept.
    if (property == nullptr || !done.insert(meta.name).second)
      continue;
    out.push_back(describe(property, &meta, graph));
  }
  for (const std::string& name : kor::iterate(graph.getPropertyNames())) {
    if (done.count(name))
      continue;
    done.insert(name);
    OutputProperty p = describe(graph.getProperty(name), nullptr, graph);
    // Without a meta, a property that holds no own values and has plain type defaults has nothing
    // to write and is left out.
    if (p.forNodes || p.forEdges)
      out.push_back(std::move(p));
  }
  return out;
}

unsigned int formattingThreads(const std::vector<const OutputProperty*>& used,
                               unsigned int threads) {
  for (const OutputProperty* p : used)
    if (p != nullptr && !p->sharedReads)
      return 1;
  return threads;
}

unsigned int formattingThreads(const std::vector<OutputProperty>& used, unsigned int threads) {
  for (const OutputProperty& p : used)
    if (!p.sharedReads)
      return 1;
  return threads;
}

// Works on the result of outputProperties: assign keeps the bit count found there and turns every
// bit on. Kinds without a declared default keep their selection.
void writeEveryDefault(std::vector<OutputProperty>& properties) {
  for (OutputProperty& p : properties) {
    if (p.nodeDefault)
      p.nodes.assign(p.nodes.size(), true);
    if (p.edgeDefault)
      p.edges.assign(p.edges.size(), true);
  }
}

namespace {

// Returns false for a missing entry or a type other than these four, and then leaves type and text
// as they were.
bool attributeText(const kor::DataSet& attributes, const std::string& name, ValueType& type,
                   std::string& text) {
  const std::type_info* t = attributes.typeOf(name);
  if (t == nullptr)
    return false;
  if (*t == typeid(std::string)) {
    type = ValueType::String;
    attributes.get(name, text);
  } else if (*t == typeid(std::int64_t)) {
    std::int64_t v = 0;
    attributes.get(name, v);
    type = ValueType::Integer;
    text = kor::IntegerType::toString(v);
  } else if (*t == typeid(double)) {
    double v = 0;
    attributes.get(name, v);
    type = ValueType::Double;
    text = kor::DoubleType::toString(v);
  } else if (*t == typeid(bool)) {
    bool v = false;
    attributes.get(name, v);
    type = ValueType::Boolean;
    text = kor::BooleanType::toString(v);
  } else {
    return false;
  }
  return true;
}

} // namespace

std::vector<OutputAttribute> outputAttributes(const Document& doc) {
  const kor::DataSet& attributes = doc.graph->getAttributes();
  std::vector<OutputAttribute> out;
  std::unordered_set<std::string> done;
  for (const GraphAttributeMeta& meta : doc.graphAttributes) {
    if (!done.insert(meta.name).second)
      continue;
    OutputAttribute a;
    a.name = meta.name;
    a.meta = &meta;
    a.present = attributeText(attributes, meta.name, a.type, a.text);
    // A value can be present in the graph although the file gave none, as with a default. Then
    // hasValue is false and only the declaration is written.
    a.hasValue = a.present && meta.hasValue;
    out.push_back(std::move(a));
  }
  for (const std::string& name : attributes.names()) {
    if (done.count(name))
      continue;
    OutputAttribute a;
    a.name = name;
    if (attributeText(attributes, name, a.type, a.text)) {
      a.hasValue = a.present = true;
      done.insert(name);
      out.push_back(std::move(a));
    }
  }
  return out;
}

// Keeps a reference to doc.nodeIds, so the document must outlive this object. generated[0] belongs
// to the first node past the file's ids, which is the offset operator[] subtracts.
NodeIdTexts::NodeIdTexts(const Document& doc) : fileIds(doc.nodeIds) {
  unsigned int count = doc.graph->numberOfNodes();
  if (count <= fileIds.size())
    return;
  std::unordered_set<std::string> taken(fileIds.begin(), fileIds.end());
  for (unsigned int id = unsigned(fileIds.size()); id < count; ++id) {
    std::string text = "n" + std::to_string(id);
    // With file ids {"n2", "x"} and 3 nodes, node 2 would be "n2", which is taken, so it becomes
    // "n2_".
    while (taken.count(text))
      text += "_";
    taken.insert(text);
    generated.push_back(std::move(text));
  }
}

std::string freeName(const std::string& name,
                     const std::function<bool(const std::string&)>& taken) {
  std::string free = "_" + name;
  while (taken(free))
    free.insert(0, "_");
  return free;
}

std::vector<std::string> declarationIds(const std::vector<std::string_view>& preferred,
                                        const std::string& prefix) {
  std::vector<std::string> ids(preferred.size());
  std::unordered_set<std::string> taken;
  // All preferred ids are settled before any is generated, so a generated id cannot take one that
  // a later declaration prefers.
  for (std::size_t i = 0; i < preferred.size(); ++i)
    if (!preferred[i].empty() && taken.insert(std::string(preferred[i])).second)
      ids[i] = preferred[i];
  std::size_t next = 0;
  for (std::string& id : ids) {
    if (!id.empty())
      continue;
    // next carries on across declarations. With preferred {"d0", "", "d0"} and prefix "d", the
    // first keeps "d0", the second skips it and gets "d1", and the duplicate gets "d2".
    do
      id = prefix + std::to_string(next++);
    while (taken.count(id));
    taken.insert(id);
  }
  return ids;
}

bool edgeIsDirected(const Document& doc, unsigned int e) {
  // Mark 0 means the edge has none of its own and follows the document; 1 is directed, and any
  // other mark is undirected.
  std::uint8_t mark = edgeMark(doc, e);
  return mark == 0 ? doc.directed : mark == 1;
}

const std::string& edgeIdText(const Document& doc, unsigned int e) {
  // Static, so that the returned reference stays valid after the call for an edge without an
  // entry.
  static const std::string none;
  return e < doc.edgeIds.size() ? doc.edgeIds[e] : none;
}

} // namespace detail
} // namespace korvane
