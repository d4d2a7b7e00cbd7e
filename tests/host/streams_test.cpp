// What a host makes of the text a plug-in wrote to a captured stream: one message per line.
#include "host/Streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Streams, CapturedTextIsReportedLineByLineWithoutEmptyLines) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n\n", {}},
      {"one", {"one"}},
      {"Twinlink: first\n\nsecond\n", {"Twinlink: first", "second"}},
      {"  indented \n", {"  indented "}}, // a line is reported as written
  };
  for (const auto& c : cases)
    EXPECT_EQ(kor::messageLines(c.text), c.lines) << c.text;
}

} // namespace
