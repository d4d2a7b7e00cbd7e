// Helpers of the format tests: reading from text, collecting warnings, the shared description of
// a document to compare round trips against, and a simulated run of the plug-in.
#ifndef KORVANE_TESTS_FORMATS_FORMATSTESTSUPPORT_H
#define KORVANE_TESTS_FORMATS_FORMATSTESTSUPPORT_H

#include "formats/Formats.h"
#include "property/StringProperty.h"
#include "tests/support/DocumentText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace korvane {
namespace test {

struct Warning {
  unsigned long line;
  unsigned long column;
  std::string what;
};

/// Options that collect warnings into `warnings`.
struct Collecting {
  ReadOptions options;
  std::vector<Warning> warnings;
  Collecting() {
    options.fileName = "in";
    options.warn = [this](const std::string&, unsigned long line, unsigned long column,
                          const std::string& what) {
      warnings.push_back({line, column, what});
    };
  }
};

inline std::string position(unsigned long line, unsigned long column) {
  return std::to_string(line) + ":" + std::to_string(column);
}

/// The line:column of the first occurrence of needle in text, counted independently of the
/// readers (LF ends a line; columns in bytes from 1).
inline std::string positionOf(const std::string& text, const std::string& needle) {
  std::size_t at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  unsigned long line = 1, column = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return position(line, column);
}

/// The shared description (tests/support/DocumentText.h), with the file's own type names unless
/// withMeta is false (a trip through another format names them its own way).
inline std::string describe(const Document& doc, bool withMeta = true) {
  Aspects aspects;
  aspects.fileTypes = withMeta;
  return describe(doc, aspects);
}

/// What the plug-in does to a graph: edges between nodes, each labelled in "addEdgeProperty".
inline void simulateRun(Document& doc, const std::vector<std::pair<unsigned, unsigned>>& pairs,
                        const std::string& label) {
  kor::Graph& g = *doc.graph;
  auto* property = g.getLocalProperty<kor::StringProperty>("addEdgeProperty");
  for (auto [s, t] : pairs) {
    kor::edge e = g.addEdge(kor::node(s), kor::node(t));
    property->setEdgeStringValue(e, label);
  }
}

} // namespace test
} // namespace korvane

#endif
