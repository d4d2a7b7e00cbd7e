// What the writers of graph files share (internal to formats/): which properties and graph values
// to write, for which elements, and the text ids of nodes.
//
// A property with a `PropertyMeta` is written for the elements the file gave a value and for those
// holding a value of their own; one without, for those holding a value of their own. It is
// declared for a kind of element when the file declared it so, when some element of that kind is
// written, or when its default for that kind is not its type's default.
//
// Building an `OutputProperty` costs one bit per element and one pass over the values held; the
// writers build them once per write. `nodeText` / `edgeText` read a value of the framework's own
// string property in place (a reference into its storage, valid while the property is not
// changed), and convert the values of other properties into the scratch string they are given.
#ifndef KORVANE_FORMATS_OUTPUT_H
#define KORVANE_FORMATS_OUTPUT_H

#include "formats/Document.h"
#include "formats/Values.h"
#include "property/StringProperty.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {
namespace detail {

struct OutputProperty {
  kor::PropertyInterface* property = nullptr;
  /// property itself when it is exactly a kor::StringProperty (no subclass may override how its
  /// values read as text), else nullptr.
  const kor::StringProperty* strings = nullptr;
  const PropertyMeta* meta = nullptr; // nullptr: created since the file was read
  ValueType type = ValueType::String;
  std::vector<bool> nodes; // index = node id: write this node's value
  std::vector<bool> edges;
  bool forNodes = false; // declare it for nodes
  bool forEdges = false;
  bool nodeDefault = false; // declare the node default
  bool edgeDefault = false;
  /// The property is of one of the framework's own classes, whose values may be read from several
  /// threads at once (reading changes nothing in them); a class of a plug-in's own might cache.
  bool sharedReads = false;

  const std::string& name() const { return property->getName(); }

  // The framework's own string property is read with a direct call (it overrides neither read,
  // and `strings` is set for that exact class only): no virtual call per value.
  std::string_view nodeText(unsigned int id, std::string& scratch) const {
    if (strings)
      return strings->kor::StringProperty::getNodeValue(kor::node(id));
    scratch = property->getNodeStringValue(kor::node(id));
    return scratch;
  }
  std::string_view edgeText(unsigned int id, std::string& scratch) const {
    if (strings)
      return strings->kor::StringProperty::getEdgeValue(kor::edge(id));
    scratch = property->getEdgeStringValue(kor::edge(id));
    return scratch;
  }
};

/// The properties to write, those of doc.properties in their order, then the others in the
/// graph's order.
std::vector<OutputProperty> outputProperties(const Document& doc);

/// The threads that may format elements reading these properties (nullptr entries ignored):
/// threads, or 1 when one of them is not `sharedReads`.
unsigned int formattingThreads(const std::vector<const OutputProperty*>& used,
                               unsigned int threads);
unsigned int formattingThreads(const std::vector<OutputProperty>& used, unsigned int threads);

/// For formats without defaults (JSON, CSV): a property with a default is written for every
/// element of that kind, each element that has no value of its own holding the default.
void writeEveryDefault(std::vector<OutputProperty>& properties);

struct OutputAttribute {
  std::string name;
  const GraphAttributeMeta* meta = nullptr;
  ValueType type = ValueType::String;
  bool hasValue = false; // write the value (otherwise only the declaration)
  bool present = false;  // the graph holds a value, the file's or its default
  std::string text;      // the value's text when present
};

/// The graph-level values: declared ones in doc.graphAttributes order, then the entries of
/// graph->getAttributes() of the four value types that have no meta.
std::vector<OutputAttribute> outputAttributes(const Document& doc);

/// The text id of every node: the file's, or "n<id>" (made unique) for nodes it did not have.
class NodeIdTexts {
public:
  explicit NodeIdTexts(const Document& doc);
  const std::string& operator[](unsigned int id) const {
    return id < fileIds.size() ? fileIds[id] : generated[id - fileIds.size()];
  }

private:
  const std::vector<std::string>& fileIds;
  std::vector<std::string> generated;
};

/// The name under which a property is written where its own is one of the format's fields (a
/// node attribute "id" in JSON, a column "ID" in CSV): "_" + name, with more "_" until taken(name)
/// is false.
std::string freeName(const std::string& name, const std::function<bool(const std::string&)>& taken);

/// The ids of a file's declarations (GraphML keys, GEXF attributes), in their order: each keeps
/// the id it prefers ("" none) where no declaration before it kept that id; the others get
/// prefix + 0, 1, 2, ..., skipping ids already kept.
std::vector<std::string> declarationIds(const std::vector<std::string_view>& preferred,
                                        const std::string& prefix);

/// Whether edge e is directed: its own mark, else the document's.
bool edgeIsDirected(const Document& doc, unsigned int e);
/// Whether e carries a directedness of its own.
inline std::uint8_t edgeMark(const Document& doc, unsigned int e) {
  return e < doc.edgeDirected.size() ? doc.edgeDirected[e] : 0;
}
/// The file id of edge e, or "".
const std::string& edgeIdText(const Document& doc, unsigned int e);

} // namespace detail
} // namespace korvane

#endif
