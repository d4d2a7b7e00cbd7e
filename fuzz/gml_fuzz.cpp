// Fuzz target: the GML reader on arbitrary bytes.
//
// The reader must either reject the input with a FormatError or return a consistent document;
// anything else is a fault. What it accepts must survive our own writer, written back and read
// again, when the writer can keep everything: every node id an integer (GML's own; other ids are
// renumbered, by design) and every text UTF-8 (other bytes are written as U+FFFD).
#include "fuzz/DocumentText.h"

#include "host/Types.h"

#include <cstdint>

namespace {

bool isUtf8(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t c = data[i];
    std::size_t need = 0;
    std::uint32_t v = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF)
      need = 1, v = c & 0x1Fu;
    else if (c >= 0xE0 && c <= 0xEF)
      need = 2, v = c & 0x0Fu;
    else if (c >= 0xF0 && c <= 0xF4)
      need = 3, v = c & 0x07u;
    else
      return false;
    if (i + need >= size)
      return false;
    for (std::size_t k = 1; k <= need; ++k) {
      if ((data[i + k] & 0xC0) != 0x80)
        return false;
      v = (v << 6) | (data[i + k] & 0x3Fu);
    }
    if ((need == 2 && v < 0x800) || (need == 3 && (v < 0x10000 || v > 0x10FFFF)) ||
        (v >= 0xD800 && v <= 0xDFFF))
      return false;
    i += need + 1;
  }
  return true;
}

bool integerIds(const korvane::Document& doc) {
  for (const std::string& id : doc.nodeIds) {
    std::int64_t v;
    if (!kor::IntegerType::fromString(v, id) || kor::IntegerType::toString(v) != id)
      return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvane::Document doc;
  try {
    doc = korvane::readGML(std::string(reinterpret_cast<const char*>(data), size),
                           korfuzz::quietOptions());
  } catch (const korvane::FormatError&) {
    return 0;
  }
  korfuzz::checkConsistent(doc);
  std::stringstream out;
  korvane::writeGML(out, doc);
  korvane::Document back;
  try {
    back = korvane::readGML(out.str(), korfuzz::quietOptions());
  } catch (const korvane::FormatError& e) {
    korfuzz::fail("what the reader accepted does not read back once written",
                  e.what() + ("\n" + out.str()));
  }
  korfuzz::checkConsistent(back);
  if (!isUtf8(data, size) || !integerIds(doc))
    return 0;
  korfuzz::Aspects aspects;
  aspects.marks = false; // GML has no directedness of an edge's own
  aspects.nanSign = false;
  const std::string before = korfuzz::describe(doc, aspects);
  const std::string after = korfuzz::describe(back, aspects);
  if (after != before)
    korfuzz::fail("what the reader accepted changed once written and read again",
                  "read\n" + before + "then\n" + after + "as\n" + out.str());
  return 0;
}
