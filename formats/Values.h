// Value types and the building of properties from gathered text (internal to formats/).
//
// Readers meet values as text. `ValueType` names the four value types of the graph; `parseAs`
// checks a text against one (numbers and booleans as the host reads them: no blanks, booleans
// true/false/yes/no/1/0 in any case, doubles also inf/infinity/nan) and gives the value's canonical
// text, the one the host's property of that type would give back.
//
// Readers that learn a column's type only after reading all of it (CSV, JSON) gather its texts in
// `TextColumn`s, one per kind of element, and hand them to `buildProperties`, which decides each
// property's type, creates it and fills in the values and the `PropertyMeta`. A `TextColumn` keeps
// its texts end to end in one buffer: one allocation per growth, none per value.
#ifndef KORVANE_FORMATS_VALUES_H
#define KORVANE_FORMATS_VALUES_H

#include "formats/Document.h"
#include "formats/Text.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {
namespace detail {

enum class ValueType { Boolean, Integer, Double, String };

/// The most attributes a file may declare: GraphML keys, columns of a CSV record, distinct JSON
/// attribute names. Each becomes a property (or a graph value) of about a kilobyte, while a few
/// bytes of input declare one: without a bound, a 100 MB line of column names would need gigabytes.
constexpr std::size_t MAX_ATTRIBUTES = 65536;

/// "boolean", "integer", "double", "string": the host's type names.
const char* typeName(ValueType type);
bool typeFromName(std::string_view name, ValueType& type);
ValueType typeOf(const kor::PropertyInterface& property);

bool parseBoolean(std::string_view text, bool& out);
bool parseInteger(std::string_view text, std::int64_t& out);
bool parseDouble(std::string_view text, double& out);
/// Whether text is a value of type; when canonical is given, its canonical text goes there.
bool parseAs(ValueType type, std::string_view text, std::string* canonical = nullptr);

/// Whether text is a number of type (Integer or Double) that the type holds exactly, written as
/// the number would write itself back: no leading '+', no leading zero ("02134" is a postcode, not
/// 2134), no digit the type cannot hold (a 20-digit id is no double). A double may differ from its
/// own text in form only ("1.50", "1e3"). Readers that infer a column's type (CSV, JSON) give it a
/// numeric type only when every value is exact, so that no value changes by being read.
bool isExactNumber(ValueType type, std::string_view text);

/// A new property of that type registered with graph under name (which must be free).
kor::PropertyInterface* createProperty(kor::Graph& graph, const std::string& name, ValueType type);

/// Texts of one attribute for one kind of element, each with its element id.
class TextColumn {
public:
  void add(unsigned int id, std::string_view text);
  /// Room for count more texts of `bytes` bytes in all.
  void reserve(std::size_t count, std::size_t bytes);
  std::size_t size() const { return ids.size(); }
  unsigned int id(std::size_t i) const { return ids[i]; }
  std::string_view text(std::size_t i) const {
    std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(begin, ends[i] - begin);
  }

private:
  std::vector<unsigned int> ids;
  std::vector<std::size_t> ends;
  std::string bytes;
};

/// One attribute as gathered from a file, for nodes and for edges; every text is a value of its
/// side's type.
struct GatheredAttribute {
  struct Side {
    bool declared = false;
    ValueType type = ValueType::String;
    std::string fileKey;
    std::string fileType;
    TextPosition where; // where it was declared, for the warning on differing types
    TextColumn values;
  };
  std::string name;
  Side nodes;
  Side edges;
};

using WarnAt = std::function<void(TextPosition, const std::string&)>;

/// For each attribute, in order: a property of the graph (string when the two sides differ in
/// type, with a warning at the edge side's declaration), its values, and its meta appended to
/// doc.properties. The graph's nodes and edges must exist already.
void buildProperties(Document& doc, std::vector<GatheredAttribute>& attributes, const WarnAt& warn);

} // namespace detail
} // namespace korvane

#endif
