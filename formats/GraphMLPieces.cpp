#include "formats/GraphMLPieces.h"

#include "formats/XmlPlaces.h"

#include <cstring>

namespace korvane {
namespace detail {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What may start a tag's name (pugixml's set: letters, '_', ':', and any byte of a multi-byte
// UTF-8 character).
bool isNameStart(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool startsXmlWord(std::string_view text, std::size_t at) {
  if (at + 3 > text.size())
    return false;
  return (text[at] | 0x20) == 'x' && (text[at + 1] | 0x20) == 'm' && (text[at + 2] | 0x20) == 'l';
}

// The end of the tag whose name ends at from: just past its '>', skipping quoted attribute
// values; npos where the tag is not closed or holds a '<'.
std::size_t tagEnd(std::string_view text, std::size_t from) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin + from;
  while (p < end) {
    const char c = *p;
    if (c == '>')
      return std::size_t(p - begin) + 1;
    if (c == '<')
      return std::string_view::npos;
    if (c == '"' || c == '\'') {
      const void* close = std::memchr(p + 1, c, std::size_t(end - p - 1));
      if (close == nullptr)
        return std::string_view::npos;
      p = static_cast<const char*>(close) + 1;
      continue;
    }
    ++p;
  }
  return std::string_view::npos;
}

} // namespace

std::optional<GraphMLPieces> planPieces(std::string_view text, std::size_t pieceBytes) {
  constexpr std::size_t npos = std::string_view::npos;
  // pugixml ends its text at a NUL byte: a piece would go on after it where the whole stops.
  if (std::memchr(text.data(), '\0', text.size()) != nullptr)
    return std::nullopt;
  GraphMLPieces plan;
  std::size_t depth = 0;      // elements open
  std::size_t graphDepth = 0; // the depth of the graph's children; 0 before the graph
  std::size_t pieceBegin = 0;
  bool edgeSeen = false;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = text.find('<', pos);
    if (open == npos || open + 1 >= text.size())
      return std::nullopt; // the graph is missing or left open
    const char kind = text[open + 1];
    std::size_t after; // just past the markup
    if (kind == '!') {
      std::size_t close;
      if (text.compare(open, 4, "<!--") == 0)
        close = text.find("-->", open + 4);
      else if (text.compare(open, 9, "<![CDATA[") == 0)
        close = text.find("]]>", open + 9);
      else
        return std::nullopt; // a DOCTYPE (entities) or a malformed declaration
      if (close == npos)
        return std::nullopt;
      after = close + 3;
    } else if (kind == '?') {
      if (graphDepth != 0 && startsXmlWord(text, open + 2))
        return std::nullopt;
      const std::size_t close = text.find("?>", open + 2);
      if (close == npos)
        return std::nullopt;
      after = close + 2;
    } else if (kind == '/') {
      const std::size_t close = text.find('>', open + 2);
      if (close == npos || depth == 0)
        return std::nullopt;
      after = close + 1;
      --depth;
      if (graphDepth != 0 && depth + 1 == graphDepth) {
        plan.bodyEnd = open;
        return plan;
      }
    } else if (isNameStart(kind)) {
      std::size_t nameEnd = open + 1;
      while (nameEnd < text.size() && !isSpace(text[nameEnd]) && text[nameEnd] != '/' &&
             text[nameEnd] != '>')
        ++nameEnd;
      const std::string_view local = localName(text.substr(open + 1, nameEnd - open - 1));
      after = tagEnd(text, nameEnd);
      if (after == npos)
        return std::nullopt;
      const bool empty = text[after - 2] == '/';
      if (graphDepth == 0) {
        if (depth == 1 && local == "graph") {
          if (empty)
            return std::nullopt;
          depth = graphDepth = 2;
          plan.bodyBegin = pieceBegin = pos = after;
          continue;
        }
      } else {
        if (local == "graph")
          return std::nullopt; // nested graphs are read in another order
        if (depth == graphDepth) {
          if (local == "edge")
            edgeSeen = true;
          else if (edgeSeen && (local == "node" || local == "data"))
            return std::nullopt; // read before the edges in the whole document
        }
      }
      if (!empty)
        ++depth;
    } else {
      return std::nullopt; // a '<' that opens nothing
    }
    pos = after;
    if (graphDepth != 0 && depth == graphDepth && after - pieceBegin >= pieceBytes) {
      plan.cuts.push_back(after);
      pieceBegin = after;
    }
  }
}

} // namespace detail
} // namespace korvane
