// Fuzz target: the node-link JSON reader on arbitrary bytes.
//
// The reader must either reject the input with a FormatError or return a consistent document;
// anything else is a fault. What it accepts must survive our own writer when its texts are UTF-8
// (the writer turns other bytes into U+FFFD, as documented): written back and read again, it must
// describe the same graph.
#include "fuzz/DocumentText.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  korvane::Document doc;
  try {
    doc = korvane::readJSON(in, korfuzz::quietOptions());
  } catch (const korvane::FormatError&) {
    return 0;
  }
  korfuzz::checkConsistent(doc);
  std::stringstream out;
  korvane::writeJSON(out, doc);
  korvane::Document back;
  try {
    back = korvane::readJSON(out, korfuzz::quietOptions());
  } catch (const korvane::FormatError& e) {
    korfuzz::fail("what the reader accepted does not read back once written",
                  e.what() + ("\n" + out.str()));
  }
  korfuzz::checkConsistent(back);
  // The format has one NaN, without a sign.
  korfuzz::Aspects aspects;
  aspects.nanSign = false;
  const std::string before = korfuzz::describe(doc, aspects);
  const std::string after = korfuzz::describe(back, aspects);
  if (after != before)
    korfuzz::fail("what the reader accepted changed once written and read again",
                  "read\n" + before + "then\n" + after + "as\n" + out.str());
  return 0;
}
