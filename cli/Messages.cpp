#include "cli/Messages.h"

#include "host/Streams.h"

#include <fmt/core.h>

#include <cctype>
#include <cstdio>

namespace korvane::cli {

volatile std::sig_atomic_t statusLineShown = 0;

std::string position(const std::string& file, unsigned long line, unsigned long column) {
  if (line == 0)
    return file.empty() ? std::string() : fmt::format("{}: ", file);
  const std::string where = file.empty() ? std::string() : file + ":";
  if (column == 0)
    return fmt::format("{}{}: ", where, line);
  return fmt::format("{}{}:{}: ", where, line, column);
}

void printDiagnostic(const char* kind, const std::string& file, unsigned long line,
                     unsigned long column, const std::string& what) {
  clearStatusLine();
  fmt::print(stderr, "korvane: {}{}: {}\n", position(file, line, column), kind, what);
}

void printNote(const std::string& what) {
  clearStatusLine();
  fmt::print(stderr, "korvane: {}\n", what);
}

void showStatusLine(const std::string& text) {
  fmt::print(stderr, "\r\033[K{}", text);
  statusLineShown = 1;
}

void clearStatusLine() {
  if (!statusLineShown)
    return;
  std::fputs("\r\033[K", stderr);
  statusLineShown = 0;
}

std::string lowerFirst(std::string text) {
  // Leave acronyms and names alone ("XML", "GraphML"): a sentence starts with a capital followed
  // by lower-case letters up to the end of the word, or with the word "A".
  if (text.empty() || !std::isupper(static_cast<unsigned char>(text[0])))
    return text;
  std::size_t end = 1;
  while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])))
    ++end;
  bool sentence = end > 1 || (text[0] == 'A' && end < text.size() && text[end] == ' ');
  for (std::size_t i = 1; i < end && sentence; ++i)
    sentence = std::islower(static_cast<unsigned char>(text[i]));
  if (sentence)
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

namespace {
ForwardingStream& errorForwarder() {
  // Never destroyed: the framework may still write to it from static destructors.
  static ForwardingStream* stream = new ForwardingStream("error");
  return *stream;
}
ForwardingStream& warningForwarder() {
  static ForwardingStream* stream = new ForwardingStream("warning");
  return *stream;
}
} // namespace

void routeFrameworkStreams() {
  kor::setErrorStream(&errorForwarder());
  kor::setWarningStream(&warningForwarder());
}

std::ostream* frameworkErrorStream() {
  return &errorForwarder();
}

ForwardingStream::ForwardingStream(const char* kind) : std::ostream(nullptr), buffer(kind) {
  rdbuf(&buffer);
}

ForwardingStream::~ForwardingStream() {
  buffer.flushPartial();
}

void ForwardingStream::LineBuffer::flushPartial() {
  if (!pending.empty()) {
    printDiagnostic(kind, "", 0, 0, pending);
    pending.clear();
  }
}

ForwardingStream::LineBuffer::int_type ForwardingStream::LineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::not_eof(c);
  if (traits_type::to_char_type(c) == '\n')
    flushPartial();
  else
    pending.push_back(traits_type::to_char_type(c));
  return c;
}

} // namespace korvane::cli
