/*
 * Implements the graph object that Python holds: ids, property values and graph-level values,
 * converted between Python objects and the framework's typed storage. Two records are kept side by
 * side: the framework's graph holds the values, while the document holds the ids, their number
 * flags and the marks of which elements were given a value. setValue updates both, and the getters
 * combine them to tell a stored default from no value. Public methods that change the graph first
 * check the busy flag, which BusyScope sets while other code works without the GIL.
 */
#include "python/src/GraphHandle.h"

#include "host/ValueProperty.h"
#include "property/StringProperty.h"

#include <cmath>
#include <limits>
#include <memory>

namespace py = pybind11;

namespace korvane::python {

namespace {

bool isBool(py::handle value) {
  return PyBool_Check(value.ptr());
}

// Overflow is reported through the flag with no Python exception set, so it is tested first and
// worded here: 2**63 gives a ValueError with the name in it, while 2**63 - 1 passes.
std::int64_t toInteger(py::handle value, const std::string& name) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow != 0)
    throw py::value_error("the value of \"" + name + "\" does not fit a 64-bit integer: " +
                          py::str(value).cast<std::string>());
  // -1 is both a legal value and the error return, so the error state decides which one it is.
  if (v == -1 && PyErr_Occurred())
    throw py::error_already_set();
  return static_cast<std::int64_t>(v);
}

std::string typeNameOf(py::handle value) {
  return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// PyLong_FromLongLong returns a new reference, so it is stolen; borrowing it would leak one int
// per call.
py::object integerObject(std::int64_t v) {
  return py::reinterpret_steal<py::object>(PyLong_FromLongLong(v));
}

} // namespace

GraphHandle::GraphHandle(bool directed, bool multigraph) {
  doc.directed = directed;
  doc.multigraph = multigraph;
}

GraphHandle::GraphHandle(Document document) : doc(std::move(document)) {}

void GraphHandle::checkIdle() const {
  if (busy)
    throw std::runtime_error("the graph is in use by another thread (a read, write or run); wait "
                             "for it to finish");
}

GraphHandle::BusyScope::BusyScope(GraphHandle& handle) : handle(handle) {
  // The check comes before the flag is set. If the handle is already busy the constructor throws,
  // the destructor of this scope never runs, and the flag of the first scope stays set until that
  // scope ends.
  handle.checkIdle();
  handle.busy = true;
}

GraphHandle::BusyScope::~BusyScope() {
  handle.busy = false;
}

void GraphHandle::checkNode(unsigned int n) const {
  if (n >= graph().numberOfNodes())
    throw py::index_error("no node " + std::to_string(n) + ": the graph has " +
                          std::to_string(graph().numberOfNodes()) + " nodes");
}

void GraphHandle::checkEdge(unsigned int e) const {
  if (e >= graph().numberOfEdges())
    throw py::index_error("no edge " + std::to_string(e) + ": the graph has " +
                          std::to_string(graph().numberOfEdges()) + " edges");
}

namespace {

/// The text of an id, and whether it is a number; TypeError for another kind.
std::string idText(py::handle id, bool& numeric) {
  // Python's bool is a subclass of int, so without the second test True would pass for the number
  // 1 instead of ending in the TypeError below.
  numeric = PyLong_Check(id.ptr()) && !PyBool_Check(id.ptr());
  if (numeric)
    return py::str(id).cast<std::string>();
  if (PyUnicode_Check(id.ptr()))
    return id.cast<std::string>();
  throw py::type_error("an id is a str or an int, not " + typeNameOf(id));
}

/// Sets ids[index] (padding with what pad gives) and its number flag, kept only once some id is a
/// number, as the readers keep them.
void setId(std::vector<std::string>& ids, std::vector<bool>& numbers, unsigned int index,
           std::string text, bool numeric, const char* padPrefix) {
  // Elements added without an id leave the list short, so the gap is filled before the new id goes
  // in at its index. With nodes 0 and 1 unnamed and node 2 called "x", the list becomes n0, n1, x.
  // Edges pass no prefix and get empty texts.
  while (ids.size() < index)
    ids.push_back(padPrefix ? padPrefix + std::to_string(ids.size()) : std::string());
  // Cuts entries at or past index, so that the push below lands exactly there.
  ids.resize(index);
  ids.push_back(std::move(text));
  // The flags stay empty while the ids are texts. After "a" and "b", the id 7 grows them to false,
  // false, true, and from then on a text id adds its own false.
  if (numeric || !numbers.empty()) {
    numbers.resize(ids.size(), false);
    numbers[index] = numeric;
  }
}

py::object idObject(const std::string& text, bool numeric) {
  // Python's own int parses the decimal text, so a number wider than 64 bits comes back unchanged.
  if (numeric)
    return py::int_(py::str(text));
  return py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
}

} // namespace

unsigned int GraphHandle::addNode(py::handle id) {
  checkIdle();
  bool numeric = false;
  std::string text;
  // The id is converted before the node is made, so a TypeError for an unusable id leaves no stray
  // node behind.
  if (!id.is_none())
    text = idText(id, numeric);
  const kor::node n = graph().addNode();
  // Nothing is stored for a node without an id: nodeId makes up its text on request, and setId
  // pads with the same text once a later node is named.
  if (!id.is_none())
    setId(doc.nodeIds, doc.numericNodeIds, n.id, std::move(text), numeric, "n");
  return n.id;
}

unsigned int GraphHandle::addEdge(unsigned int source, unsigned int target, py::handle id) {
  checkIdle();
  // Both ends are checked before the edge is made, since the index is turned into a node with no
  // further test here.
  checkNode(source);
  checkNode(target);
  bool numeric = false;
  std::string text;
  if (!id.is_none())
    text = idText(id, numeric);
  const kor::edge e = graph().addEdge(kor::node(source), kor::node(target));
  if (!id.is_none())
    setId(doc.edgeIds, doc.numericEdgeIds, e.id, std::move(text), numeric, nullptr);
  return e.id;
}

py::object GraphHandle::nodeId(unsigned int n) const {
  checkNode(n);
  if (n >= doc.nodeIds.size())
    return py::str("n" + std::to_string(n));
  // The flags may be fewer than the ids, or none at all; an id without a flag is a text.
  return idObject(doc.nodeIds[n], n < doc.numericNodeIds.size() && doc.numericNodeIds[n]);
}

py::object GraphHandle::edgeId(unsigned int e) const {
  checkEdge(e);
  // An empty text is the padding setId leaves for an unnamed edge, so it counts as no id, as does
  // an index past the end of the list.
  if (e >= doc.edgeIds.size() || doc.edgeIds[e].empty())
    return py::none();
  return idObject(doc.edgeIds[e], e < doc.numericEdgeIds.size() && doc.numericEdgeIds[e]);
}

std::vector<std::pair<std::string, std::string>> GraphHandle::properties() const {
  checkIdle();
  std::vector<std::pair<std::string, std::string>> result;
  std::unique_ptr<kor::Iterator<std::string>> names(graph().getPropertyNames());
  while (names->hasNext()) {
    std::string name = names->next();
    const std::string type = graph().getProperty(name)->getTypename();
    result.emplace_back(std::move(name), type);
  }
  return result;
}

kor::PropertyInterface& GraphHandle::property(const std::string& name) const {
  checkIdle();
  kor::PropertyInterface* p = graph().getProperty(name);
  if (p == nullptr) {
    std::string list;
    for (const auto& entry : properties())
      list += (list.empty() ? "" : ", ") + entry.first;
    throw py::key_error("the graph has no property \"" + name +
                        "\"; its properties: " + (list.empty() ? "none" : list));
  }
  return *p;
}

kor::PropertyInterface& GraphHandle::addProperty(const std::string& name, const std::string& type) {
  checkIdle();
  if (graph().getProperty(name) != nullptr)
    throw py::value_error("the graph already has a property \"" + name + "\"");
  // The type is settled before anything is allocated, so an unknown type name throws with nothing
  // added to the graph.
  kor::PropertyInterface* p = nullptr;
  if (type == "string")
    p = new kor::StringProperty(doc.graph.get(), name);
  else if (type == "integer")
    p = new kor::IntegerProperty(doc.graph.get(), name);
  else if (type == "double")
    p = new kor::DoubleProperty(doc.graph.get(), name);
  else if (type == "boolean")
    p = new kor::BooleanProperty(doc.graph.get(), name);
  else
    throw py::value_error("a property holds string, integer, double or boolean values, not \"" +
                          type + "\"");
  graph().addLocalProperty(name, p);
  return *p;
}

void GraphHandle::removeProperty(const std::string& name) {
  // Called for its checks: it raises when the graph is busy or the name is unknown, before
  // anything is deleted.
  property(name);
  graph().delLocalProperty(name);
  // The document's entry goes too; otherwise a later property of the same name would inherit the
  // old marks of which elements have a value.
  for (auto it = doc.properties.begin(); it != doc.properties.end(); ++it)
    if (it->name == name) {
      doc.properties.erase(it);
      break;
    }
}

// Finds the document's entry for a property or appends one that holds just the name. Do not keep
// the reference across another call, which may append and move the entries.
PropertyMeta& GraphHandle::metaFor(const std::string& name) {
  for (PropertyMeta& m : doc.properties)
    if (m.name == name)
      return m;
  PropertyMeta m;
  m.name = name;
  doc.properties.push_back(std::move(m));
  return doc.properties.back();
}

// The bool test has to come first, or True would be called an integer. Subclasses are accepted, so
// a numpy.float64, which derives from float, is a double, while a numpy.int64 is no Python int and
// gives the empty text.
const char* GraphHandle::typeOfValue(py::handle value) {
  if (isBool(value))
    return "boolean";
  if (PyLong_Check(value.ptr()))
    return "integer";
  if (PyFloat_Check(value.ptr()))
    return "double";
  if (PyUnicode_Check(value.ptr()))
    return "string";
  return "";
}

// Does the work of both setters, with forNode picking the node or the edge side. The value is
// stored in the property and then marked in the document, so that a value equal to the default
// still counts as set.
void GraphHandle::setValue(bool forNode, const std::string& name, unsigned int id,
                           py::handle value) {
  checkIdle();
  forNode ? checkNode(id) : checkEdge(id);
  kor::PropertyInterface* p = graph().getProperty(name);
  if (value.is_none()) {
    // Removing a value from a property that does not exist is no error and creates nothing.
    if (p == nullptr)
      return;
    forNode ? p->erase(kor::node(id)) : p->erase(kor::edge(id));
    // The mark is cleared with the stored value; if it stayed set, the getters would report the
    // default as a real value. The search is written out because metaFor would add an entry when
    // there is none.
    for (PropertyMeta& m : doc.properties)
      if (m.name == name) {
        std::vector<bool>& has = forNode ? m.nodeHasValue : m.edgeHasValue;
        if (id < has.size())
          has[id] = false;
      }
    return;
  }
  const char* type = typeOfValue(value);
  if (*type == '\0')
    throw py::type_error("the value of \"" + name + "\" is a " + typeNameOf(value) +
                         "; a property holds str, int, float or bool values");
  if (p == nullptr)
    p = &addProperty(name, type);
  const std::string held = p->getTypename();
  const kor::node n(id);
  const kor::edge e(id);
  // The held type name is what makes each static_cast below valid, as the cast itself checks
  // nothing at run time.
  if (held == "string" && std::string(type) == "string") {
    auto* s = static_cast<kor::StringProperty*>(p);
    const std::string text = value.cast<std::string>();
    forNode ? s->setNodeValue(n, text) : s->setEdgeValue(e, text);
  } else if (held == "boolean" && isBool(value)) {
    auto* b = static_cast<kor::BooleanProperty*>(p);
    const bool v = value.ptr() == Py_True;
    forNode ? b->setNodeValue(n, v) : b->setEdgeValue(e, v);
  } else if (held == "integer" && std::string(type) == "integer") {
    auto* i = static_cast<kor::IntegerProperty*>(p);
    const std::int64_t v = toInteger(value, name);
    forNode ? i->setNodeValue(n, v) : i->setEdgeValue(e, v);
  } else if (held == "double" &&
             (std::string(type) == "double" || std::string(type) == "integer")) {
    auto* d = static_cast<kor::DoubleProperty*>(p);
    double v;
    if (std::string(type) == "integer") {
      // An int beyond the range of a double gives -1.0 with an OverflowError set, and -1.0 is also
      // a legal value, hence the test of the error state.
      v = PyLong_AsDouble(value.ptr());
      if (v == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
      // Converting back and comparing as Python ints catches rounding: 2**53 + 1 becomes
      // 9007199254740992.0, which returns as 2**53 and is refused, while 2**53 itself passes.
      if (!py::int_(py::float_(v)).equal(value))
        throw py::value_error("the integer " + py::str(value).cast<std::string>() + " of \"" +
                              name + "\" has no exact double value");
    } else {
      v = value.cast<double>();
    }
    forNode ? d->setNodeValue(n, v) : d->setEdgeValue(e, v);
  } else {
    throw py::type_error("property \"" + name + "\" holds " + held + " values, not " +
                         typeNameOf(value));
  }
  // Reached only after the value is stored, because the errors above throw first; an element whose
  // value was refused is not marked.
  PropertyMeta& m = metaFor(name);
  std::vector<bool>& has = forNode ? m.nodeHasValue : m.edgeHasValue;
  if (has.size() <= id)
    has.resize(id + 1, false);
  has[id] = true;
  (forNode ? m.forNodes : m.forEdges) = true;
}

void GraphHandle::setNodeValue(const std::string& name, unsigned int n, py::handle value) {
  setValue(true, name, n, value);
}

void GraphHandle::setEdgeValue(const std::string& name, unsigned int e, py::handle value) {
  setValue(false, name, e, value);
}

py::object GraphHandle::valueOf(const kor::PropertyInterface& p, bool forNode,
                                unsigned int id) const {
  const std::string type = p.getTypename();
  const kor::node n(id);
  const kor::edge e(id);
  if (type == "string") {
    const auto& s = static_cast<const kor::StringProperty&>(p);
    const std::string& text = forNode ? s.getNodeValue(n) : s.getEdgeValue(e);
    // Texts are bytes; those that are not UTF-8 come back with the bytes escaped, never an error.
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
  }
  if (type == "integer") {
    const auto& i = static_cast<const kor::IntegerProperty&>(p);
    return integerObject(forNode ? i.getNodeValue(n) : i.getEdgeValue(e));
  }
  if (type == "double") {
    const auto& d = static_cast<const kor::DoubleProperty&>(p);
    return py::float_(forNode ? d.getNodeValue(n) : d.getEdgeValue(e));
  }
  if (type == "boolean") {
    const auto& b = static_cast<const kor::BooleanProperty&>(p);
    return py::bool_(forNode ? b.getNodeValue(n) : b.getEdgeValue(e));
  }
  // A property of some other type is shown through its text form instead of being refused.
  return py::str(forNode ? p.getNodeStringValue(n) : p.getEdgeStringValue(e));
}

namespace {

// Merges two sources into one flag per element: the document's marks and the elements whose stored
// value differs from the default. With four nodes, marks true, false and a non-default value on
// node 3, the result is true, false, false, true. The marks may be shorter or longer than count.
template <class Element>
std::vector<bool> withValue(const kor::PropertyInterface& p, const std::vector<bool>* fromFile,
                            unsigned int count) {
  std::vector<bool> has(count, false);
  if (fromFile)
    for (unsigned int id = 0; id < count && id < fromFile->size(); ++id)
      has[id] = (*fromFile)[id];
  std::unique_ptr<kor::Iterator<Element>> own;
  if constexpr (std::is_same<Element, kor::node>::value)
    own.reset(p.getNonDefaultValuatedNodes());
  else
    own.reset(p.getNonDefaultValuatedEdges());
  while (own && own->hasNext()) {
    const unsigned int id = own->next().id;
    if (id < count)
      has[id] = true;
  }
  return has;
}

} // namespace

std::vector<bool> GraphHandle::nodesWithValue(const kor::PropertyInterface& p) const {
  // A property fresh from addProperty has no entry in the document until a value is set, so the
  // marks may be missing altogether.
  const PropertyMeta* m = doc.meta(p.getName());
  return withValue<kor::node>(p, m ? &m->nodeHasValue : nullptr, graph().numberOfNodes());
}

std::vector<bool> GraphHandle::edgesWithValue(const kor::PropertyInterface& p) const {
  const PropertyMeta* m = doc.meta(p.getName());
  return withValue<kor::edge>(p, m ? &m->edgeHasValue : nullptr, graph().numberOfEdges());
}

py::object GraphHandle::nodeValue(const std::string& name, unsigned int n) const {
  const kor::PropertyInterface& p = property(name);
  checkNode(n);
  const PropertyMeta* m = doc.meta(name);
  // A marked element returns its value even when that equals the default. For an unmarked one,
  // comparing the two texts answers for this single element without walking the non-default values
  // as nodesWithValue does.
  const bool fromFile = m && n < m->nodeHasValue.size() && m->nodeHasValue[n];
  if (!fromFile && p.getNodeStringValue(kor::node(n)) == p.getNodeDefaultStringValue())
    return py::none();
  return valueOf(p, true, n);
}

py::object GraphHandle::edgeValue(const std::string& name, unsigned int e) const {
  const kor::PropertyInterface& p = property(name);
  checkEdge(e);
  const PropertyMeta* m = doc.meta(name);
  const bool fromFile = m && e < m->edgeHasValue.size() && m->edgeHasValue[e];
  if (!fromFile && p.getEdgeStringValue(kor::edge(e)) == p.getEdgeDefaultStringValue())
    return py::none();
  return valueOf(p, false, e);
}

py::list GraphHandle::nodeValues(const std::string& name) const {
  const kor::PropertyInterface& p = property(name);
  const std::vector<bool> has = nodesWithValue(p);
  py::list values(has.size());
  for (std::size_t i = 0; i < has.size(); ++i)
    values[i] = has[i] ? valueOf(p, true, static_cast<unsigned int>(i)) : py::none();
  return values;
}

py::list GraphHandle::edgeValues(const std::string& name) const {
  const kor::PropertyInterface& p = property(name);
  const std::vector<bool> has = edgesWithValue(p);
  py::list values(has.size());
  for (std::size_t i = 0; i < has.size(); ++i)
    values[i] = has[i] ? valueOf(p, false, static_cast<unsigned int>(i)) : py::none();
  return values;
}

py::dict GraphHandle::attributes() const {
  checkIdle();
  py::dict result;
  const kor::DataSet& data = graph().getAttributes();
  for (const std::string& name : data.names()) {
    std::string s;
    std::int64_t i;
    double d;
    bool b;
    // A value that matches none of these four types is left out of the dict.
    if (data.get(name, b))
      result[py::str(name)] = py::bool_(b);
    else if (data.get(name, i))
      result[py::str(name)] = integerObject(i);
    else if (data.get(name, d))
      result[py::str(name)] = py::float_(d);
    else if (data.get(name, s))
      result[py::str(name)] = py::str(s);
  }
  return result;
}

void GraphHandle::setAttribute(const std::string& name, py::handle value) {
  checkIdle();
  kor::DataSet& data = graph().getAttributes();
  if (value.is_none()) {
    data.remove(name);
    return;
  }
  // Unlike setValue, this does not look at the type an earlier value of that name had.
  const std::string type = typeOfValue(value);
  if (type == "boolean")
    data.set<bool>(name, value.ptr() == Py_True);
  else if (type == "integer")
    data.set<std::int64_t>(name, toInteger(value, name));
  else if (type == "double")
    data.set<double>(name, value.cast<double>());
  else if (type == "string")
    data.set<std::string>(name, value.cast<std::string>());
  else
    throw py::type_error("the graph value \"" + name + "\" is a " + typeNameOf(value) +
                         "; a graph value is a str, int, float or bool");
}

} // namespace korvane::python
