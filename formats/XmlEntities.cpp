/*
 * Expands the entities a document's DOCTYPE declares, leaving only character references and the
 * predefined names, and maps offsets in the result back to the source text. expand runs an
 * Expander: readDoctype gathers the declarations, then expandBody copies the text, replaces each
 * reference through expansionOf and records marks around it. originalOffset searches those marks,
 * so expand has to come first. Entities are expanded on first use and kept, and the bytes they add
 * are bounded, so nested declarations cannot make the output grow without end.
 */
#include "formats/XmlEntities.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace korvane {
namespace detail {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Names are told by their delimiters: any other byte counts, so the bytes of a UTF-8 name pass
// without decoding.
bool isNameChar(char c) {
  return !isSpace(c) && c != ';' && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'' &&
         c != '%' && c != '[' && c != ']' && c != '=';
}

// Expanded lazily: an entity the body never reaches stays at state 0, and its own references are
// never looked up.
struct Entity {
  std::string value; // the literal as declared
  std::size_t where; // offset of its declaration
  int state = 0;     // 0 not expanded yet, 1 being expanded, 2 expanded
  std::string expanded;
};

class Expander {
public:
  explicit Expander(std::string_view text) : text(text) {}

  // The offset where the DOCTYPE's internal subset ends (after its "]>"), or npos when the prolog
  // declares no entity.
  std::size_t readDoctype() {
    std::size_t i = prologDoctype();
    if (i == std::string_view::npos)
      return i;
    const std::size_t doctype = i;
    i += 9; // "<!DOCTYPE"
    // The name and the external id, up to '[' or '>'.
    while (i < text.size() && text[i] != '[' && text[i] != '>') {
      if (text[i] == '"' || text[i] == '\'')
        i = skipQuoted(i);
      else
        ++i;
    }
    if (i >= text.size() || text[i] == '>')
      return std::string_view::npos; // no internal subset: nothing declared here
    ++i;
    while (i < text.size()) {
      // The longer openings must be tried before the bare "<!", which they also match:
      // skipDeclaration would end a comment at its first '>'.
      if (isSpace(text[i])) {
        ++i;
      } else if (text[i] == ']') {
        break;
      } else if (text.compare(i, 4, "<!--") == 0) {
        i = skipPast(i, "-->");
      } else if (text.compare(i, 2, "<?") == 0) {
        i = skipPast(i, "?>");
      } else if (text[i] == '%') {
        throw EntityError(i, "the DOCTYPE uses a parameter entity, which is not read: remove "
                             "the DOCTYPE's declarations");
      } else if (text.compare(i, 8, "<!ENTITY") == 0) {
        i = readEntity(i);
      } else if (text.compare(i, 2, "<!") == 0) {
        i = skipDeclaration(i);
      } else {
        throw EntityError(i, "malformed DOCTYPE");
      }
    }
    if (entities.empty())
      return std::string_view::npos;
    (void)doctype;
    return std::min(i, text.size());
  }

  void expandBody(std::size_t from, std::string& out, std::vector<EntityExpansion::Mark>& marks) {
    out.reserve(text.size());
    out.append(text.substr(0, from));
    // The first mark maps the text before any replacement onto itself, and gives originalOffset a
    // mark at or before every offset.
    marks.push_back({0, 0, false});
    std::size_t i = from;
    std::size_t copied = from;
    while (i < text.size()) {
      const std::size_t next = text.find_first_of("<&", i);
      if (next == std::string_view::npos)
        break;
      i = next;
      // Comments, CDATA sections and processing instructions hold no references, so an '&' in them
      // stays. For a tag only the '<' is passed, so references in attribute values are expanded
      // too.
      if (text[i] == '<') {
        if (text.compare(i, 4, "<!--") == 0)
          i = skipPast(i, "-->");
        else if (text.compare(i, 9, "<![CDATA[") == 0)
          i = skipPast(i, "]]>");
        else if (text.compare(i, 2, "<?") == 0)
          i = skipPast(i, "?>");
        else
          ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < text.size() && isNameChar(text[end]))
        ++end;
      std::string_view name = text.substr(i + 1, end - i - 1);
      // Character references, the predefined names and a bare '&' stay as they are, for the
      // parser.
      if (end >= text.size() || text[end] != ';' || name.empty() || name[0] == '#' ||
          isPredefined(name)) {
        ++i;
        continue;
      }
      const std::string& replacement = expansionOf(std::string(name), i);
      // added sums over all references, because a large entity may be expanded once yet used many
      // times.
      added += replacement.size();
      if (added > MAX_EXPANSION)
        throw tooLarge(i);
      out.append(text.substr(copied, i - copied));
      // If the first reference, &x;, stands at 100 and becomes "hello", the marks are 100 to 100
      // inside and 105 to 103 outside.
      marks.push_back({out.size(), i, true});
      out.append(replacement);
      // The scan goes on behind the reference in the source, so replaced text is not searched
      // again; expansionOf has already resolved it.
      copied = i = end + 1;
      marks.push_back({out.size(), copied, false});
    }
    out.append(text.substr(copied));
  }

private:
  static bool isPredefined(std::string_view name) {
    return name == "amp" || name == "lt" || name == "gt" || name == "apos" || name == "quot";
  }

  static EntityError tooLarge(std::size_t at) {
    return EntityError(at, "the DOCTYPE's entities expand to more than " +
                               std::to_string(MAX_EXPANSION >> 20) +
                               " MiB (entities nested to blow up): not read");
  }

  // The offset of "<!DOCTYPE" when it stands in the prolog, before the root element.
  std::size_t prologDoctype() const {
    std::size_t i = 0;
    while (i < text.size()) {
      i = text.find('<', i);
      if (i == std::string_view::npos)
        return i;
      if (text.compare(i, 9, "<!DOCTYPE") == 0)
        return i;
      if (text.compare(i, 4, "<!--") == 0) {
        i = skipPast(i, "-->");
        continue;
      }
      if (text.compare(i, 2, "<?") == 0) {
        i = skipPast(i, "?>");
        continue;
      }
      return std::string_view::npos; // the root element: no DOCTYPE
    }
    return std::string_view::npos;
  }

  // An end that is not found gives the text's size, which ends the calling loops.
  std::size_t skipPast(std::size_t i, const char* end) const {
    std::size_t found = text.find(end, i);
    return found == std::string_view::npos ? text.size() : found + std::strlen(end);
  }

  std::size_t skipQuoted(std::size_t i) const {
    std::size_t found = text.find(text[i], i + 1);
    return found == std::string_view::npos ? text.size() : found + 1;
  }

  // <!ELEMENT ...>, <!ATTLIST ...>, <!NOTATION ...>: up to their '>', quotes skipped.
  std::size_t skipDeclaration(std::size_t i) const {
    i += 2;
    while (i < text.size() && text[i] != '>') {
      if (text[i] == '"' || text[i] == '\'')
        i = skipQuoted(i);
      else
        ++i;
    }
    return std::min(i + 1, text.size());
  }

  std::size_t readEntity(std::size_t start) {
    std::size_t i = start + 8;
    while (i < text.size() && isSpace(text[i]))
      ++i;
    if (i < text.size() && text[i] == '%')
      throw EntityError(start, "the DOCTYPE declares a parameter entity, which is not read: "
                               "remove the DOCTYPE's declarations");
    std::size_t nameStart = i;
    while (i < text.size() && isNameChar(text[i]))
      ++i;
    std::string name(text.substr(nameStart, i - nameStart));
    while (i < text.size() && isSpace(text[i]))
      ++i;
    if (name.empty() || i >= text.size())
      throw EntityError(start, "malformed entity declaration");
    if (text[i] != '"' && text[i] != '\'')
      throw EntityError(start, "entity " + name +
                                   " is external (SYSTEM or PUBLIC): korvane reads no file and "
                                   "fetches nothing a file names; give the value in the file");
    // The value ends at the same kind of quote that opened it, so it may hold the other kind.
    std::size_t close = text.find(text[i], i + 1);
    if (close == std::string_view::npos)
      throw EntityError(start, "malformed entity declaration");
    Entity entity;
    entity.value.assign(text.substr(i + 1, close - i - 1));
    entity.where = start;
    entities.emplace(name, std::move(entity)); // the first declaration holds
    std::size_t end = text.find('>', close + 1);
    return end == std::string_view::npos ? text.size() : end + 1;
  }

  // An entity's text with the entities it names expanded; iterative, so that a long chain costs
  // no call depth.
  const std::string& expansionOf(const std::string& name, std::size_t at) {
    auto found = entities.find(name);
    if (found == entities.end())
      throw EntityError(at, "entity &" + name + "; is not declared");
    if (found->second.state == 2)
      return found->second.expanded;
    struct Frame {
      Entity* entity;
      std::size_t pos;
    };
    // Works depth-first with a stack of its own. state 1 marks the entities on the stack, so
    // meeting one again is a cycle: with a as "&b;" and b as "&a;", expanding a reaches b, which
    // finds a at state 1.
    std::vector<Frame> stack{{&found->second, 0}};
    found->second.state = 1;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      Entity& e = *frame.entity;
      const std::string& v = e.value;
      bool descended = false;
      while (frame.pos < v.size()) {
        std::size_t amp = v.find('&', frame.pos);
        if (amp == std::string::npos) {
          e.expanded.append(v, frame.pos, std::string::npos);
          frame.pos = v.size();
          break;
        }
        std::size_t end = amp + 1;
        while (end < v.size() && isNameChar(v[end]))
          ++end;
        std::string inner = v.substr(amp + 1, end - amp - 1);
        if (end >= v.size() || v[end] != ';' || inner.empty() || inner[0] == '#' ||
            isPredefined(inner)) {
          e.expanded.append(v, frame.pos, amp + 1 - frame.pos);
          frame.pos = amp + 1;
          continue;
        }
        auto ref = entities.find(inner);
        if (ref == entities.end())
          throw EntityError(e.where, "entity &" + inner + "; is not declared");
        if (ref->second.state == 1)
          throw EntityError(e.where, "entity " + inner + " names itself");
        // On coming back from a nested entity pos stands on the '&', so nothing is appended here a
        // second time.
        e.expanded.append(v, frame.pos, amp - frame.pos);
        if (ref->second.state == 2) {
          // Tested before appending, so entities that each name the previous one several times
          // fail before the memory is taken.
          if (e.expanded.size() + ref->second.expanded.size() > MAX_EXPANSION)
            throw tooLarge(e.where);
          e.expanded.append(ref->second.expanded);
          frame.pos = end + 1;
          continue;
        }
        frame.pos = amp; // come back to this reference once it is expanded
        ref->second.state = 1;
        // push_back may move the frames, so frame is not used after it; the outer loop fetches the
        // top again.
        stack.push_back({&ref->second, 0});
        descended = true;
        break;
      }
      if (descended)
        continue;
      if (e.expanded.size() > MAX_EXPANSION)
        throw tooLarge(e.where);
      e.state = 2;
      stack.pop_back();
    }
    return found->second.expanded;
  }

  std::string_view text;
  std::unordered_map<std::string, Entity> entities;
  std::size_t added = 0;
};

} // namespace

bool EntityExpansion::expand(std::string_view text, std::string& out) {
  Expander expander(text);
  const std::size_t body = expander.readDoctype();
  if (body == std::string_view::npos)
    return false;
  // Built apart and swapped in at the end, so an EntityError leaves out as it was.
  std::string expanded;
  marks.clear();
  expander.expandBody(body, expanded, marks);
  out.swap(expanded);
  return true;
}

std::size_t EntityExpansion::originalOffset(std::size_t offset) const {
  // Finds the last mark at or before offset. An empty replacement leaves two marks at one place,
  // and the later one, behind the reference, wins.
  auto after = std::upper_bound(marks.begin(), marks.end(), offset,
                                [](std::size_t o, const Mark& m) { return o < m.expanded; });
  if (after == marks.begin())
    return offset;
  const Mark& mark = *(after - 1);
  // Inside a replacement every offset maps to its reference. With marks 100 to 100 inside and 105
  // to 103 outside, 102 gives 100, and 107 gives 103 + (107 - 105) = 105.
  return mark.inside ? mark.original : mark.original + (offset - mark.expanded);
}

} // namespace detail
} // namespace korvane
