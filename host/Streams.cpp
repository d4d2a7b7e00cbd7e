#include "host/Streams.h"

#include <iostream>

namespace kor {

namespace {
std::ostream* errorStream = nullptr;
std::ostream* warningStream = nullptr;
} // namespace

std::ostream& error() {
  return errorStream ? *errorStream : std::cerr;
}
std::ostream& warning() {
  return warningStream ? *warningStream : std::cerr;
}
void setErrorStream(std::ostream* stream) {
  errorStream = stream;
}
void setWarningStream(std::ostream* stream) {
  warningStream = stream;
}

} // namespace kor
