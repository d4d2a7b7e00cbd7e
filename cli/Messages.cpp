/*
 * Builds each message whole in memory, then sends it to standard error with plain `write` calls,
 * past stdio and iostreams. Text passes through `printable` before the status line is erased, so a
 * message that fails to format leaves the bar standing. The framework's streams join the same
 * path: their characters gather in a line buffer, which hands finished lines to `printDiagnostic`.
 * `statusLineShown` is the state shared by the drawing, erasing and message functions.
 */
#include "cli/Messages.h"

#include "host/PlainText.h"
#include "host/Streams.h"

#include <fmt/core.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace korvane::cli {

volatile std::sig_atomic_t statusLineShown = 0;

// A column without a line is dropped: ("a.xml", 0, 7) gives "a.xml: ", while ("", 3, 7) gives
// "3:7: ".
std::string position(const std::string& file, unsigned long line, unsigned long column) {
  if (line == 0)
    return file.empty() ? std::string() : fmt::format("{}: ", file);
  const std::string where = file.empty() ? std::string() : file + ":";
  if (column == 0)
    return fmt::format("{}{}: ", where, line);
  return fmt::format("{}{}:{}: ", where, line, column);
}

namespace {} // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // A length of 0 leads to the escape below, which consumes one byte, so scanning resumes right
    // after a bad byte.
    const std::size_t length = c >= 0x80 ? kor::utf8Length(text, i) : 0;
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (length > 0 && !c1) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    static const char digits[] = "0123456789abcdef";
    // Byte 0x1B has the halves 1 and 11 and becomes \x1b.
    out += "\\x";
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
    ++i;
  }
  return out;
}

void writeToStderr(std::string_view text) noexcept {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    // An interrupted call is retried and a short write continues where it stopped; any other
    // failure drops the rest.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void printDiagnostic(const char* kind, const std::string& file, unsigned long line,
                     unsigned long column, const std::string& what) noexcept {
  try {
    // A newline inside `what` becomes \x0a, which keeps the diagnostic on one line. `kind` is not
    // escaped.
    const std::string text = fmt::format(
        "korvane: {}{}: {}\n", printable(position(file, line, column)), kind, printable(what));
    clearStatusLine();
    writeToStderr(text);
  } catch (...) {
    // Out of memory while formatting a message: the message is lost, the command goes on.
  }
}

void printNote(const std::string& what) noexcept {
  try {
    const std::string text = fmt::format("korvane: {}\n", printable(what));
    clearStatusLine();
    writeToStderr(text);
  } catch (...) {
  }
}

void showStatusLine(const std::string& text) noexcept {
  try {
    // The erase sequence is added after `printable`, which would turn it into visible text.
    writeToStderr("\r\033[K" + printable(text));
    statusLineShown = 1;
  } catch (...) {
  }
}

void clearStatusLine() noexcept {
  if (!statusLineShown)
    return;
  writeToStderr("\r\033[K");
  // Reset after the erase, so a signal arriving in between still finds the flag set and erases
  // again.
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
  // "Cannot open" and "A file" qualify; "I/O error" does not, its first word being a single letter
  // other than A.
  bool sentence = end > 1 || (text[0] == 'A' && end < text.size() && text[end] == ' ');
  for (std::size_t i = 1; i < end && sentence; ++i)
    sentence = std::islower(static_cast<unsigned char>(text[i]));
  if (sentence)
    text[0] = kor::lowerAscii(text[0]);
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
  // The base is built before `buffer` exists, hence the null pointer first; setting the buffer
  // here also clears the badbit that null caused.
  rdbuf(&buffer);
}

ForwardingStream::~ForwardingStream() {
  buffer.flushPartial();
}

void ForwardingStream::LineBuffer::flushPartial() {
  // Blank lines produce no diagnostic.
  if (!pending.empty()) {
    printDiagnostic(kind, "", 0, 0, pending);
    pending.clear();
  }
}

// No put area is set, so each character written arrives here. Flushing the stream prints nothing;
// a newline or the destructor does.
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
