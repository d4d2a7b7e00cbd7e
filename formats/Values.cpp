/*
 * Checks texts against value types, judges whether a number survives being read, and turns
 * gathered attributes into graph properties. parseAs does the checking, and isExactNumber builds
 * on it for texts its quick scan cannot settle. Readers fill one TextColumn per side of an
 * attribute; buildProperties then picks the property's type from both sides and lets setValues
 * store each text and mark its element as having a value. The graph's elements must exist by then,
 * because those marks are sized from its node and edge counts.
 */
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

// Compares with what typeName gives, so the two cannot disagree on a spelling; the match is exact,
// case included. type is left alone when no name fits.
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
  // An unknown type name leaves type at String, so such a property is treated as text.
  typeFromName(property.getTypename(), type);
  return type;
}

bool parseBoolean(std::string_view text, bool& out) {
  // The kor:: matters here and in the next two: without it each function would call itself.
  return kor::parseBoolean(text, out);
}

bool parseInteger(std::string_view text, std::int64_t& out) {
  return kor::parseInteger(text, out);
}

bool parseDouble(std::string_view text, double& out) {
  return kor::parseReal(text, out);
}

// canonical is written only on success, so a caller's string survives a refused text. A String
// takes any text, empty included, and is its own canonical form.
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

namespace {

// A decimal number as its significant digits (no leading or trailing zeros) and the power of ten
// of the last one; false for a text that is no plain decimal (inf, nan, hexadecimal).
bool decimalDigits(std::string_view text, bool& negative, std::string& digits, long& exponent) {
  std::size_t i = 0;
  negative = i < text.size() && text[i] == '-';
  if (negative)
    ++i;
  std::string all;
  long pointShift = 0;
  bool point = false, any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      all += c;
      any = true;
      if (point)
        --pointShift;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any)
    return false;
  long e = 0;
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E')
      return false;
    ++i;
    bool minus = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
      ++i;
    if (i == text.size())
      return false;
    for (; i < text.size(); ++i) {
      // The bound on e is tested before each further digit, so e ends near a million at most and
      // cannot overflow.
      if (text[i] < '0' || text[i] > '9' || e > 100000)
        return false;
      e = e * 10 + (text[i] - '0');
    }
    e = minus ? -e : e;
  }
  // Zero has no significant digits: "0.00" gives empty digits and exponent 0, however it was
  // written.
  std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) {
    digits.clear();
    exponent = 0;
    return true;
  }
  std::size_t last = all.find_last_not_of('0');
  digits = all.substr(first, last - first + 1);
  // For "1.50", all is "150", pointShift is -2 and one trailing zero is dropped, so digits is "15"
  // and exponent -1. "1e3" and "1000" both give "1" and 3, and so compare equal.
  exponent = e + pointShift + long(all.size() - 1 - last);
  return true;
}

// No '+' and no leading zero before another digit of the integer part.
bool plainlyWritten(std::string_view text) {
  std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  if (i < text.size() && text[i] == '+')
    return false;
  return !(i + 1 < text.size() && text[i] == '0' && text[i + 1] >= '0' && text[i + 1] <= '9');
}

} // namespace

bool isExactNumber(ValueType type, std::string_view text) {
  // The common forms are decided by one scan, without allocating: a plain integer, or a plain
  // decimal of at most 15 significant digits, which a double holds and writes back digit for digit.
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-')
    ++i;
  const std::size_t intStart = i;
  while (i < n && text[i] >= '0' && text[i] <= '9')
    ++i;
  const std::size_t intDigits = i - intStart;
  if (intDigits > 1 && text[intStart] == '0')
    return false; // "02134"
  if (type == ValueType::Integer) {
    std::int64_t v;
    // "-0" is refused because the integer would write itself back as "0"; the range is left to
    // parseInteger.
    return i == n && intDigits > 0 && text != "-0" && parseInteger(text, v);
  }
  if (type != ValueType::Double)
    return parseAs(type, text);
  if (intDigits > 0 && (i == n || text[i] == '.')) {
    // Counts digits from the first nonzero one; trailing zeros are taken off again below, since
    // they need no precision. "0.00120" has significant 3 and trailingZeros 1, so 2 digits count.
    std::size_t significant = 0;
    bool leading = true;
    std::size_t trailingZeros = 0;
    for (std::size_t k = intStart; k < n; ++k) {
      const char c = text[k];
      if (c == '.')
        continue;
      if (c < '0' || c > '9') {
        significant = 100; // an exponent: the full comparison below
        break;
      }
      if (leading && c == '0')
        continue;
      leading = false;
      ++significant;
      trailingZeros = c == '0' ? trailingZeros + 1 : 0;
    }
    double v;
    // A text ending in a point, such as "5.", is left to the full comparison.
    if (significant - trailingZeros <= 15 && text.back() != '.')
      return parseDouble(text, v);
  }
  std::string canonical;
  if (!parseAs(type, text, &canonical))
    return false;
  if (!plainlyWritten(text))
    return false;
  bool negative = false, canonicalNegative = false;
  std::string digits, canonicalDigits;
  long exponent = 0, canonicalExponent = 0;
  if (!decimalDigits(text, negative, digits, exponent))
    return true; // inf, nan: exact by nature
  if (!decimalDigits(canonical, canonicalNegative, canonicalDigits, canonicalExponent))
    return false;
  // A text whose digits were rounded on the way into the double differs here from the canonical
  // one. A difference in form alone does not count, as both are reduced to digits and exponent.
  return negative == canonicalNegative && digits == canonicalDigits &&
         (digits.empty() || exponent == canonicalExponent);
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

// ends holds the offset just past each text, which is where the next begins: "ab", "" and "c" give
// 2, 2 and 3, so an empty text shows as two equal ends.
void TextColumn::add(unsigned int id, std::string_view text) {
  ids.push_back(id);
  bytes.append(text);
  ends.push_back(bytes.size());
}

void TextColumn::reserve(std::size_t count, std::size_t more) {
  ids.reserve(ids.size() + count);
  ends.reserve(ends.size() + count);
  bytes.reserve(bytes.size() + more);
}

namespace {

// Sets the gathered values of one side; a side typed apart from the property stores canonical text.
template <class Element>
void setValues(kor::PropertyInterface& property, ValueType propertyType,
               const GatheredAttribute::Side& side, std::vector<bool>& hasValue) {
  std::string text;
  for (std::size_t i = 0; i < side.values.size(); ++i) {
    unsigned int id = side.values.id(i);
    // For a declared side the types differ only when buildProperties fell back to String for the
    // whole property. The result of parseAs is not looked at: each text must already be a value of
    // its side's type.
    if (propertyType == side.type)
      text.assign(side.values.text(i));
    else
      parseAs(side.type, side.values.text(i), &text);
    if constexpr (std::is_same<Element, kor::node>::value)
      property.setNodeStringValue(kor::node(id), text);
    else
      property.setEdgeStringValue(kor::edge(id), text);
    // There is no bounds check: ids must run below the element count the vector was sized with.
    hasValue[id] = true;
  }
}

} // namespace

void buildProperties(Document& doc, std::vector<GatheredAttribute>& attributes,
                     const WarnAt& warn) {
  kor::Graph& graph = *doc.graph;
  for (GatheredAttribute& attribute : attributes) {
    // An attribute declared for both takes its key and file type from the node side; the edge
    // side's are kept apart below only when they differ.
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
    // The gathered texts are dropped once stored, so a second call with the same attributes would
    // find no values.
    attribute.nodes.values = TextColumn();
    attribute.edges.values = TextColumn();
  }
}

} // namespace detail
} // namespace korvane
