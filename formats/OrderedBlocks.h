// Formatting the rows of a file on several threads, written in order (internal to formats/).
//
// `writeInOrder(out, rows, threads, formatRow, written)` formats rows 0 to rows-1. With one thread
// it formats every row straight into out. With more, the calling thread formats the first
// `blockRows` rows straight into out too, and from their size cuts the other rows into blocks of
// about `blockBytes` (at most `blockRows` rows); worker threads format whole blocks, each into a
// text of its own, and the calling thread appends the texts to out in block order, so the bytes
// written are the same for every thread count (workers are as many as the system gives: with none,
// the calling thread formats the rest itself). At most two blocks per thread are held at once, so
// memory grows neither with the file nor much with the width of its rows. `written(rows so far)`
// is called on the calling thread at least every `blockRows` rows and at the end.
//
// formatRow(WriteBuffer&, row, State&) must only read what it shares with the other threads; each
// thread formats its rows with a State of its own (default-constructed, kept from row to row: a
// scratch text, or what the previous row formatted). An exception from formatRow (on any thread) or
// from out (on the calling thread) stops the workers; it is rethrown on the calling thread once
// every worker has ended, with nothing more written.
//
// `writeRangesInOrder` is the same with formatRows(WriteBuffer&, from, to, State&), which formats
// rows from to to - 1 (at most `blockRows` of them), ranges given in row order on each thread: for
// a writer that formats several rows at a time.
//
// Cost: one copy of each block's bytes beyond the single-threaded path; a lock taken twice per
// block on each side, and a thread woken only when it has something to do.
#ifndef KORVANE_FORMATS_ORDEREDBLOCKS_H
#define KORVANE_FORMATS_ORDEREDBLOCKS_H

#include "formats/WriteBuffer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace detail {

constexpr std::size_t blockRows = 16384;     // the first block; no block is longer
constexpr std::size_t blockBytes = 64 << 10; // what the other blocks aim at

/// A stream buffer that appends what is written to a string.
class StringSink : public std::streambuf {
public:
  void target(std::string* text) { into = text; }

protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      into->push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    into->append(s, static_cast<std::size_t>(n));
    return n;
  }

private:
  std::string* into = nullptr;
};

template <class State, class FormatRows, class Written>
void writeRangesInOrder(WriteBuffer& out, std::size_t rows, unsigned int threads,
                        FormatRows formatRows, Written written) {
  const std::size_t first = std::min(rows, blockRows);
  const std::size_t before = out.written();
  // The rows from `from` on, straight into out on this thread.
  auto formatHere = [&](std::size_t from, State& scratch) {
    for (std::size_t to; from < rows; from = to) {
      to = std::min(rows, from + blockRows);
      formatRows(out, from, to, scratch);
      written(to);
    }
  };
  {
    State scratch;
    formatRows(out, 0, first, scratch);
    if (threads <= 1 || first == rows) {
      written(first);
      formatHere(first, scratch);
      return;
    }
  }
  written(first);
  // Blocks of about blockBytes: wide rows (many columns, long texts) in shorter blocks, so that
  // the blocks held at once stay small.
  const std::size_t rowBytes = std::max<std::size_t>(1, (out.written() - before) / first);
  const std::size_t step = std::clamp<std::size_t>(blockBytes / rowBytes, 64, blockRows);
  const std::size_t blocks = (rows - first + step - 1) / step;
  auto blockEnd = [&](std::size_t block) { return std::min(rows, first + (block + 1) * step); };
  const std::size_t workers = std::min<std::size_t>(threads, blocks);
  const std::size_t window = 2 * workers;
  struct Slot {
    std::string bytes;
    bool ready = false;
  };
  std::vector<Slot> slots(window);
  // Texts the calling thread has written out, kept with their capacity for the blocks to come:
  // a fresh text per block would cost fresh pages, and the threads' page faults contend.
  std::vector<std::string> spare;
  std::mutex lock;
  std::condition_variable filled; // the calling thread waits on it for the next block in order
  std::condition_variable room;   // workers wait on it for a block they may claim
  std::size_t claimed = 0;        // blocks handed to a worker
  std::size_t handed = 0;         // blocks appended to out
  bool stop = false;
  std::exception_ptr failure;

  auto work = [&]() {
    StringSink sink;
    std::ostream stream(&sink);
    WriteBuffer buffer(stream, blockBytes); // it only fills the block's text
    State scratch;
    for (;;) {
      std::size_t block;
      std::string bytes;
      {
        std::unique_lock<std::mutex> guard(lock);
        room.wait(guard, [&] { return stop || claimed == blocks || claimed < handed + window; });
        if (stop || claimed == blocks)
          return;
        block = claimed++;
        if (!spare.empty()) {
          bytes.swap(spare.back());
          spare.pop_back();
        }
      }
      try {
        bytes.clear();
        sink.target(&bytes);
        formatRows(buffer, first + block * step, blockEnd(block), scratch);
        buffer.flush();
      } catch (...) {
        {
          std::lock_guard<std::mutex> guard(lock);
          if (!failure)
            failure = std::current_exception();
          stop = true;
        }
        filled.notify_all();
        room.notify_all();
        return;
      }
      bool awaited;
      {
        std::lock_guard<std::mutex> guard(lock);
        slots[block % window].bytes.swap(bytes);
        slots[block % window].ready = true;
        awaited = block == handed; // the calling thread waits for this very block
      }
      if (awaited)
        filled.notify_one();
    }
  };

  std::vector<std::thread> pool;
  auto finish = [&]() {
    {
      std::lock_guard<std::mutex> guard(lock);
      stop = true;
    }
    room.notify_all();
    for (std::thread& t : pool)
      t.join();
    pool.clear();
  };
  // As many workers as the system gives; with none, this thread formats the rest itself.
  pool.reserve(workers);
  for (std::size_t t = 0; t < workers; ++t) {
    try {
      pool.emplace_back(work);
    } catch (...) {
      break;
    }
  }
  if (pool.empty()) {
    State scratch;
    formatHere(first, scratch);
    return;
  }
  try {
    for (std::size_t block = 0; block < blocks; ++block) {
      std::string bytes;
      {
        std::unique_lock<std::mutex> guard(lock);
        Slot& slot = slots[block % window];
        filled.wait(guard, [&] { return slot.ready || failure; });
        if (!slot.ready)
          break;
        bytes.swap(slot.bytes);
        slot.ready = false;
      }
      out.append(bytes);
      {
        std::lock_guard<std::mutex> guard(lock);
        ++handed;
        spare.push_back(std::move(bytes));
      }
      room.notify_one();
      written(blockEnd(block));
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (failure)
    std::rethrow_exception(failure);
}

template <class State = std::string, class FormatRow, class Written>
void writeInOrder(WriteBuffer& out, std::size_t rows, unsigned int threads, FormatRow formatRow,
                  Written written) {
  writeRangesInOrder<State>(
      out, rows, threads,
      [&](WriteBuffer& into, std::size_t from, std::size_t to, State& state) {
        for (std::size_t row = from; row < to; ++row)
          formatRow(into, row, state);
      },
      written);
}

} // namespace detail
} // namespace korvane

#endif
