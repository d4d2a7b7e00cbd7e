// The internal entities of an XML file's DOCTYPE, expanded before the file is parsed (internal to
// formats/; pugixml expands none).
//
// An internal general entity (`<!ENTITY co "Acme &amp; Sons">`) stands for its text wherever the
// document names it (`&co;`), in text and in attribute values; its text may name other entities.
// Left unexpanded, `&co;` would be read as those four characters, and two values naming one
// entity would not be the same text. External entities (SYSTEM, PUBLIC) and parameter entities
// (`<!ENTITY % ...>`, `%name;`) would have the reader open files or fetch addresses the file
// names: refused, as is an expansion beyond `MAX_EXPANSION` bytes in all (a billion laughs asks
// for gigabytes in a kilobyte), an entity that names itself, and a reference to an entity that is
// not declared. References inside comments, CDATA sections and processing instructions are text.
//
// Cost: one scan of the document when its DOCTYPE declares an entity, none of the text otherwise
// (only the prolog is looked at). The expanded text is a copy; `originalOffset` maps its offsets
// back (an offset inside an expansion maps to its reference) by a binary search over one entry
// per reference.
#ifndef KORVANE_FORMATS_XMLENTITIES_H
#define KORVANE_FORMATS_XMLENTITIES_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {
namespace detail {

constexpr std::size_t MAX_EXPANSION = std::size_t(16) << 20;

/// Input the expansion refuses, at a byte offset of the original text.
struct EntityError : std::runtime_error {
  EntityError(std::size_t offset, const std::string& what)
      : std::runtime_error(what), offset(offset) {}
  std::size_t offset;
};

class EntityExpansion {
public:
  /// Expands text's internal entities; false, leaving out untouched, when it declares none.
  /// Throws EntityError.
  bool expand(std::string_view text, std::string& out);
  /// The offset in the original text of an offset in the expanded one.
  std::size_t originalOffset(std::size_t offset) const;

  /// Where the expanded text changes course: from `expanded` on, it is the original from
  /// `original` on, or (inside) the expansion of the reference at `original`.
  struct Mark {
    std::size_t expanded;
    std::size_t original;
    bool inside;
  };

private:
  std::vector<Mark> marks;
};

} // namespace detail
} // namespace korvane

#endif
