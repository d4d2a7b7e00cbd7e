/*
 * Keeps one redirection pointer per message stream, null meaning standard error, and splits
 * captured text into lines.
 */
#include "host/Streams.h"

#include <iostream>
#include <sstream>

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

std::vector<std::string> messageLines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  // A last line without a line end counts too: "a\n\nb" gives "a" and "b". A '\r' stays in its
  // line.
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      result.push_back(line);
  return result;
}

} // namespace kor
