// Value traits of the host's property types: the value type, its default, and its text and binary
// forms. Each traits class is stateless; every operation is static.
//
// Text forms (`toString` / `fromString`); `fromString` fills `out` only on success:
// - StringType: the text is the value itself; every text is accepted.
// - DoubleType: the shortest decimal text that reads back to the same double ("0.1", "1e+300",
//   "-0", "inf", "-inf", "nan"). Accepts what `std::from_chars` accepts for the whole text, with an
//   optional leading '+'; "inf", "infinity" and "nan" in any case. Out-of-range text is rejected.
// - IntegerType: a signed 64-bit decimal integer, optional leading '+' or '-'.
// - BooleanType: "true" or "false"; accepts true/false, yes/no, 1/0 in any case.
// No form accepts surrounding blanks: readers of text files trim before they convert.
//
// Binary forms (`writeb` / `readb`), all little-endian:
// - StringType: a 4-byte length, then the bytes as they are (NUL bytes included). A string of 4 GiB
//   or more cannot be written: `writeb` sets the stream's failbit and writes nothing.
// - DoubleType: the 8 bytes of the IEEE-754 pattern. IntegerType: 8 bytes, two's complement.
//   BooleanType: one byte, 0 or 1 (any other byte is corrupt).
// `readb` answers false on truncated or corrupt input and then leaves `out` unchanged; it grows
// its buffer only as bytes actually arrive, so a huge announced length on a short stream costs no
// huge allocation.
#ifndef KORVANE_HOST_TYPES_H
#define KORVANE_HOST_TYPES_H

#include "host/Export.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace kor {

class KOR_API StringType {
public:
  using RealType = std::string;
  static const char* typeName() { return "string"; }
  static RealType defaultValue() { return std::string(); }
  static std::string toString(const RealType& v) { return v; }
  static bool fromString(RealType& out, const std::string& text) {
    out = text;
    return true;
  }
  static void writeb(std::ostream& oss, const RealType& v);
  static bool readb(std::istream& iss, RealType& out);
};

class KOR_API DoubleType {
public:
  using RealType = double;
  static const char* typeName() { return "double"; }
  static RealType defaultValue() { return 0.0; }
  static std::string toString(RealType v);
  static bool fromString(RealType& out, const std::string& text);
  static void writeb(std::ostream& oss, RealType v);
  static bool readb(std::istream& iss, RealType& out);
};

class KOR_API IntegerType {
public:
  using RealType = std::int64_t;
  static const char* typeName() { return "integer"; }
  static RealType defaultValue() { return 0; }
  static std::string toString(RealType v);
  static bool fromString(RealType& out, const std::string& text);
  static void writeb(std::ostream& oss, RealType v);
  static bool readb(std::istream& iss, RealType& out);
};

class KOR_API BooleanType {
public:
  using RealType = bool;
  static const char* typeName() { return "boolean"; }
  static RealType defaultValue() { return false; }
  static std::string toString(RealType v) { return v ? "true" : "false"; }
  static bool fromString(RealType& out, const std::string& text);
  static void writeb(std::ostream& oss, RealType v);
  static bool readb(std::istream& iss, RealType& out);
};

} // namespace kor

#endif
