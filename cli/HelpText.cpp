#include "cli/HelpText.h"
#include "host/PlainText.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace korvane::cli {

namespace {

bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == n)
      return true;
  return false;
}

bool startsTag(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '/' || c == '!' || c == '?';
}

/// The end of the tag opening at html[start] (one past its '>'), skipping quoted attribute values;
/// npos when it never closes.
std::size_t tagEnd(const std::string& html, std::size_t start) {
  char quote = 0;
  for (std::size_t i = start + 1; i < html.size(); ++i) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string::npos;
}

/// Decodes the entity whose '&' is at html[i] into out; answers the index after it, or i when it
/// is not an entity this scanner knows.
std::size_t decodeEntity(const std::string& html, std::size_t i, std::string& out) {
  const std::size_t semicolon = html.find(';', i);
  if (semicolon == std::string::npos || semicolon - i > 10)
    return i;
  std::uint32_t code = 0;
  if (!kor::characterReference(std::string_view(html).substr(i + 1, semicolon - i - 1), code) ||
      code == 0)
    return i;
  // A terminal shows a no-break space as any other.
  kor::appendUtf8(out, code == 0xA0 ? ' ' : code);
  return semicolon + 1;
}

std::vector<std::string> splitAndCollapse(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool blank = false;
  auto endLine = [&] {
    if (!line.empty())
      lines.push_back(line);
    line.clear();
    blank = false;
  };
  for (char c : text) {
    if (c == '\n') {
      endLine();
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      blank = !line.empty();
    } else {
      if (blank)
        line += ' ';
      blank = false;
      line += c;
    }
  }
  endLine();
  return lines;
}

} // namespace

std::vector<std::string> htmlToText(const std::string& html) {
  std::string text;
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '&') {
      const std::size_t next = decodeEntity(html, i, text);
      if (next == i) {
        text += c;
        ++i;
      } else {
        i = next;
      }
      continue;
    }
    if (c != '<' || i + 1 >= html.size() || !startsTag(html[i + 1])) {
      // Line breaks in the source are blanks in HTML; lines come from the tags alone.
      text += (c == '\n' || c == '\r') ? ' ' : c;
      ++i;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t close = html.find("-->", i + 4);
      i = close == std::string::npos ? html.size() : close + 3;
      continue;
    }
    const std::size_t end = tagEnd(html, i);
    if (end == std::string::npos) {
      text += c;
      ++i;
      continue;
    }
    const bool closing = html[i + 1] == '/';
    std::size_t nameStart = i + (closing ? 2 : 1), nameEnd = nameStart;
    while (nameEnd < end && (std::isalnum(static_cast<unsigned char>(html[nameEnd]))))
      ++nameEnd;
    const std::string name = kor::lowerAscii(html.substr(nameStart, nameEnd - nameStart));
    i = end;
    if (!closing && isOneOf(name, {"head", "style", "script", "title"})) {
      // Skip up to the matching closing tag; without one, only the tag itself goes.
      const std::string lowerRest = kor::lowerAscii(html.substr(i));
      const std::size_t close = lowerRest.find("</" + name);
      if (close != std::string::npos) {
        const std::size_t after = tagEnd(html, i + close);
        i = after == std::string::npos ? html.size() : after;
      }
      continue;
    }
    if (isOneOf(name, {"p",  "br", "div", "tr",         "table", "li",  "ul", "ol",
                       "dl", "dt", "dd",  "h1",         "h2",    "h3",  "h4", "h5",
                       "h6", "hr", "pre", "blockquote", "body",  "html"}))
      text += '\n';
    else if (isOneOf(name, {"td", "th"}))
      text += ' ';
  }
  return splitAndCollapse(text);
}

} // namespace korvane::cli
