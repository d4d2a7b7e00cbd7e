// The writers' output buffer (internal to formats/).
//
// A writer gathers its bytes in a `WriteBuffer` (of 256 KiB unless told) and hands them to the
// stream in large `write` calls, so that it pays one stream operation per quarter megabyte instead
// of several per element (a buffer that stays in the cache takes the bytes faster than a larger
// one); numbers are formatted in place with std::to_chars. A writer calls `flush()` once at the
// end; the destructor writes nothing, so a writer that throws leaves the rest unwritten. The
// stream's state is the caller's to check, as for any writer.
//
// Cost: appending is a bounds check and a copy (inlined for texts of up to 16 bytes); a row of
// cells (`appendRow`) one bounds check for the whole row. Not copyable.
#ifndef KORVANE_FORMATS_WRITEBUFFER_H
#define KORVANE_FORMATS_WRITEBUFFER_H

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string_view>

namespace korvane {
namespace detail {

class WriteBuffer {
public:
  static constexpr std::size_t defaultCapacity = 1 << 18;

  explicit WriteBuffer(std::ostream& out, std::size_t capacity = defaultCapacity)
      : out(out), capacity(capacity < 64 ? 64 : capacity), bytes(new char[this->capacity]) {}
  WriteBuffer(const WriteBuffer&) = delete;
  WriteBuffer& operator=(const WriteBuffer&) = delete;

  void put(char c) {
    if (used == capacity)
      drain();
    bytes[used++] = c;
  }

  void append(std::string_view text) {
    if (text.size() <= capacity - used) {
      copy(bytes.get() + used, text.data(), text.size());
      used += text.size();
      return;
    }
    drain();
    if (text.size() >= capacity) {
      out.write(text.data(), std::streamsize(text.size()));
      handedOver += text.size();
    } else {
      append(text);
    }
  }

  /// Cells cells[0], cells[stride], ... (n of them) joined by separator, then a line break.
  void appendRow(const std::string_view* cells, std::size_t stride, std::size_t n, char separator) {
    std::size_t size = n;
    for (std::size_t i = 0; i < n; ++i)
      size += cells[i * stride].size();
    if (size > capacity - used) {
      for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
          put(separator);
        append(cells[i * stride]);
      }
      put('\n');
      return;
    }
    char* to = bytes.get() + used;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0)
        *to++ = separator;
      copy(to, cells[i * stride].data(), cells[i * stride].size());
      to += cells[i * stride].size();
    }
    *to++ = '\n';
    used = std::size_t(to - bytes.get());
  }

  /// The decimal text of v, as std::to_chars writes it.
  template <class Number> void appendNumber(Number v) {
    constexpr std::size_t room = 32; // enough for any 64-bit integer and any shortest double
    if (capacity - used < room)
      drain();
    char* begin = bytes.get() + used;
    used += std::size_t(std::to_chars(begin, begin + room, v).ptr - begin);
  }

  /// Hands everything gathered to the stream.
  void flush() { drain(); }

  /// The number of bytes appended so far.
  std::size_t written() const { return handedOver + used; }

private:
  // Most texts a writer appends are a few bytes (an id, a number, a label): those are copied in
  // two fixed-size moves, which the compiler inlines, where a call to memcpy costs more than the
  // copy. Both moves stay inside the n bytes of from and of to.
  static void copy(char* to, const char* from, std::size_t n) {
    if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n >= 2) {
      std::memcpy(to, from, 2);
      std::memcpy(to + n - 2, from + n - 2, 2);
    } else if (n == 1) {
      *to = *from;
    }
  }

  void drain() {
    if (used > 0)
      out.write(bytes.get(), std::streamsize(used));
    handedOver += used;
    used = 0;
  }

  std::ostream& out;
  std::size_t capacity;
  std::unique_ptr<char[]> bytes;
  std::size_t used = 0;
  std::size_t handedOver = 0; // to the stream
};

} // namespace detail
} // namespace korvane

#endif
