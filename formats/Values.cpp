#include "formats/Values.h"

#include "host/PlainText.h"
#include "host/Types.h"
#include "host/ValueProperty.h"
#include "property/StringProperty.h"

#include <type_traits>

namespace korvane {
namespace detail {

const char* typeName(ValueType type) {
  switch (type) {
  case ValueType::Boolean:
    return "boolean";
  case ValueType::Integer:
    return "integer";
  case ValueType::Double:
    return "double";
  case ValueType::String:
    break;
  }
  return "string";
}

bool typeFromName(std::string_view name, ValueType& type) {
  for (ValueType t : {ValueType::Boolean, ValueType::Integer, ValueType::Double, ValueType::String})
    if (name == typeName(t)) {
      type = t;
      return true;
    }
  return false;
}

ValueType typeOf(const kor::PropertyInterface& property) {
  ValueType type = ValueType::String;
  typeFromName(property.getTypename(), type);
  return type;
}

bool parseBoolean(std::string_view text, bool& out) {
  return kor::parseBoolean(text, out);
}

bool parseInteger(std::string_view text, std::int64_t& out) {
  return kor::parseInteger(text, out);
}

bool parseDouble(std::string_view text, double& out) {
  return kor::parseReal(text, out);
}

bool parseAs(ValueType type, std::string_view text, std::string* canonical) {
  switch (type) {
  case ValueType::Boolean: {
    bool v;
    if (!parseBoolean(text, v))
      return false;
    if (canonical)
      *canonical = kor::BooleanType::toString(v);
    return true;
  }
  case ValueType::Integer: {
    std::int64_t v;
    if (!parseInteger(text, v))
      return false;
    if (canonical)
      *canonical = kor::IntegerType::toString(v);
    return true;
  }
  case ValueType::Double: {
    double v;
    if (!parseDouble(text, v))
      return false;
    if (canonical)
      *canonical = kor::DoubleType::toString(v);
    return true;
  }
  case ValueType::String:
    break;
  }
  if (canonical)
    canonical->assign(text);
  return true;
}

kor::PropertyInterface* createProperty(kor::Graph& graph, const std::string& name, ValueType type) {
  switch (type) {
  case ValueType::Boolean:
    return graph.getLocalProperty<kor::BooleanProperty>(name);
  case ValueType::Integer:
    return graph.getLocalProperty<kor::IntegerProperty>(name);
  case ValueType::Double:
    return graph.getLocalProperty<kor::DoubleProperty>(name);
  case ValueType::String:
    break;
  }
  return graph.getLocalProperty<kor::StringProperty>(name);
}

void TextColumn::add(unsigned int id, std::string_view text) {
  ids.push_back(id);
  bytes.append(text);
  ends.push_back(bytes.size());
}

namespace {

// Sets the gathered values of one side; a side typed apart from the property stores canonical text.
template <class Element>
void setValues(kor::PropertyInterface& property, ValueType propertyType,
               const GatheredAttribute::Side& side, std::vector<bool>& hasValue) {
  std::string text;
  for (std::size_t i = 0; i < side.values.size(); ++i) {
    unsigned int id = side.values.id(i);
    if (propertyType == side.type)
      text.assign(side.values.text(i));
    else
      parseAs(side.type, side.values.text(i), &text);
    if constexpr (std::is_same<Element, kor::node>::value)
      property.setNodeStringValue(kor::node(id), text);
    else
      property.setEdgeStringValue(kor::edge(id), text);
    hasValue[id] = true;
  }
}

} // namespace

void buildProperties(Document& doc, std::vector<GatheredAttribute>& attributes,
                     const WarnAt& warn) {
  kor::Graph& graph = *doc.graph;
  for (GatheredAttribute& attribute : attributes) {
    const GatheredAttribute::Side& first =
        attribute.nodes.declared ? attribute.nodes : attribute.edges;
    ValueType type = first.type;
    if (attribute.nodes.declared && attribute.edges.declared &&
        attribute.nodes.type != attribute.edges.type) {
      type = ValueType::String;
      warn(attribute.edges.where, "attribute " + quote(attribute.name) + " is " +
                                      typeName(attribute.nodes.type) + " for nodes and " +
                                      typeName(attribute.edges.type) +
                                      " for edges: its values are kept as text");
    }
    kor::PropertyInterface* property = createProperty(graph, attribute.name, type);

    PropertyMeta meta;
    meta.name = attribute.name;
    meta.fileKey = first.fileKey;
    meta.fileType = first.fileType;
    meta.forNodes = attribute.nodes.declared;
    meta.forEdges = attribute.edges.declared;
    if (meta.forNodes && meta.forEdges) {
      if (attribute.edges.fileKey != attribute.nodes.fileKey)
        meta.edgeFileKey = attribute.edges.fileKey;
      if (attribute.edges.fileType != attribute.nodes.fileType)
        meta.edgeFileType = attribute.edges.fileType;
    }
    meta.nodeHasValue.assign(graph.numberOfNodes(), false);
    meta.edgeHasValue.assign(graph.numberOfEdges(), false);
    setValues<kor::node>(*property, type, attribute.nodes, meta.nodeHasValue);
    setValues<kor::edge>(*property, type, attribute.edges, meta.edgeHasValue);
    doc.properties.push_back(std::move(meta));
    attribute.nodes.values = TextColumn();
    attribute.edges.values = TextColumn();
  }
}

} // namespace detail
} // namespace korvane
