// An iterator over its own copy of a sequence.
//
// `kor::StableIterator<T>` reads another iterator to its end when it is built and then yields the
// copied elements in the order received, so what it yields cannot change while it is read: the
// graph may gain elements meanwhile. It owns its copy; with deleteIterator it also deletes the
// iterator it copied, right after copying. Building costs one pass and one element of memory per
// element; `next()` and `hasNext()` are O(1). `next()` may be called only while `hasNext()` is
// true.
#ifndef KORVANE_PLUGIN_STABLEITERATOR_H
#define KORVANE_PLUGIN_STABLEITERATOR_H

#include "host/Iterator.h"

#include <cstddef>
#include <vector>

namespace kor {

template <class T> class StableIterator : public Iterator<T> {
public:
  /// nbElements is only a size hint; every element is copied whatever it says.
  explicit StableIterator(Iterator<T>* inputIterator, std::size_t nbElements = 0,
                          bool deleteIterator = true) {
    sequenceCopy.reserve(nbElements);
    while (inputIterator->hasNext())
      sequenceCopy.push_back(inputIterator->next());
    if (deleteIterator)
      delete inputIterator;
    copyIterator = sequenceCopy.begin();
  }
  ~StableIterator() override {}

  T next() override { return *copyIterator++; }
  bool hasNext() override { return copyIterator != sequenceCopy.end(); }

  StableIterator(const StableIterator&) = delete;
  StableIterator& operator=(const StableIterator&) = delete;

private:
  std::vector<T> sequenceCopy;
  typename std::vector<T>::const_iterator copyIterator;
};

} // namespace kor

#endif
