// The framework's cursor interface and the small adapters the host builds on it.
//
// Ownership: an iterator is created on the heap by whoever returns it and deleted by the caller;
// an adapter that wraps another iterator owns it. `next()` may be called only while `hasNext()` is
// true. An iterator reads its source live: changing the graph, property or container it walks
// while it is in use is a misuse whose result is unspecified (take a snapshot first).
#ifndef KORVANE_HOST_ITERATOR_H
#define KORVANE_HOST_ITERATOR_H

#include <memory>
#include <utility>
#include <vector>

namespace kor {

template <class T> class Iterator {
public:
  virtual ~Iterator() {}
  virtual T next() = 0;
  virtual bool hasNext() = 0;
};

/// Walks a sequence that it owns (a copy taken when it is built).
template <class T> class VectorIterator : public Iterator<T> {
public:
  explicit VectorIterator(std::vector<T> items) : items(std::move(items)) {}
  T next() override { return items[pos++]; }
  bool hasNext() override { return pos < items.size(); }

private:
  std::vector<T> items;
  std::size_t pos = 0;
};

/// Walks [begin, end) of storage it does not own; the storage must outlive it and stay unchanged.
template <class T> class SpanIterator : public Iterator<T> {
public:
  SpanIterator(const T* begin, const T* end) : cur(begin), end(end) {}
  T next() override { return *cur++; }
  bool hasNext() override { return cur != end; }

private:
  const T* cur;
  const T* end;
};

/// Yields the handles with ids first, first + 1, ..., last - 1.
template <class T> class IdRangeIterator : public Iterator<T> {
public:
  IdRangeIterator(unsigned int first, unsigned int last) : cur(first), last(last) {}
  T next() override { return T(cur++); }
  bool hasNext() override { return cur < last; }

private:
  unsigned int cur;
  unsigned int last;
};

/// Range-for over a heap iterator, which the range owns and deletes:
///   for (kor::node n : kor::iterate(graph->getNodes())) ...
template <class T> class IteratorRange {
public:
  explicit IteratorRange(Iterator<T>* it) : it(it) {}

  class Cursor {
  public:
    explicit Cursor(Iterator<T>* it) : it(it) { advance(); }
    T operator*() const { return current; }
    Cursor& operator++() {
      advance();
      return *this;
    }
    bool operator!=(const Cursor&) const { return !done; }

  private:
    void advance() {
      done = it == nullptr || !it->hasNext();
      if (!done)
        current = it->next();
    }
    Iterator<T>* it;
    T current{};
    bool done = true;
  };

  Cursor begin() const { return Cursor(it.get()); }
  Cursor end() const { return Cursor(nullptr); }

private:
  std::unique_ptr<Iterator<T>> it;
};

template <class T> IteratorRange<T> iterate(Iterator<T>* it) {
  return IteratorRange<T>(it);
}

} // namespace kor

#endif
