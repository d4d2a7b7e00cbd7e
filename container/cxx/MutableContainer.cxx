// Template bodies of kor::MutableContainer and its search iterators; included by
// container/MutableContainer.h, whose opening comment is the contract.

#include <algorithm>
#include <memory>

namespace kor {

//===----------------------------------------------------------------------===//
// Search iterators
//===----------------------------------------------------------------------===//

template <class TYPE>
IteratorVect<TYPE>::IteratorVect(const TYPE& value, bool equal, const Storage* vData,
                                 unsigned int minIndex)
    : _value(value), _equal(equal), _pos(minIndex), vData(vData), it(vData->begin()) {
  while (it != vData->end() && !matches()) {
    ++it;
    ++_pos;
  }
}

template <class TYPE> void IteratorVect<TYPE>::advance() {
  do {
    ++it;
    ++_pos;
  } while (it != vData->end() && !matches());
}

template <class TYPE> unsigned int IteratorVect<TYPE>::next() {
  const unsigned int index = _pos;
  advance();
  return index;
}

template <class TYPE> bool IteratorVect<TYPE>::hasNext() {
  return _pos != INVALID_ID && it != vData->end();
}

template <class TYPE> unsigned int IteratorVect<TYPE>::nextValue(DataMem& val) {
  static_cast<TypedValueContainer<TYPE>&>(val).value = StoredType<TYPE>::get(*it);
  return next();
}

template <class TYPE>
IteratorHash<TYPE>::IteratorHash(const TYPE& value, bool equal, const Storage* hData)
    : _value(value), _equal(equal), hData(hData), it(hData->begin()) {
  while (it != hData->end() && !matches())
    ++it;
}

template <class TYPE> void IteratorHash<TYPE>::advance() {
  do
    ++it;
  while (it != hData->end() && !matches());
}

template <class TYPE> unsigned int IteratorHash<TYPE>::next() {
  const unsigned int index = it->first;
  advance();
  return index;
}

template <class TYPE> bool IteratorHash<TYPE>::hasNext() {
  return it != hData->end();
}

template <class TYPE> unsigned int IteratorHash<TYPE>::nextValue(DataMem& val) {
  static_cast<TypedValueContainer<TYPE>&>(val).value = StoredType<TYPE>::get(it->second);
  return next();
}

//===----------------------------------------------------------------------===//
// MutableContainer
//===----------------------------------------------------------------------===//

template <class TYPE>
MutableContainer<TYPE>::MutableContainer()
    : vData(new Dense()), hData(nullptr), minIndex(INVALID_ID), maxIndex(INVALID_ID),
      defaultValue(nullptr), state(VECT), elementInserted(0), ratio(0.25), compressing(false) {
  // Allocated in the body so that a failure here cannot leak the queue.
  try {
    defaultValue = StoredType<TYPE>::defaultValue();
  } catch (...) {
    delete vData;
    throw;
  }
}

template <class TYPE> MutableContainer<TYPE>::~MutableContainer() {
  switch (state) {
  case VECT:
    releaseCopies();
    delete vData;
    break;
  case HASH:
    releaseCopies();
    delete hData;
    break;
  default:
    // The storage cannot be trusted: leaking it is safer than releasing what may not be ours.
    container_detail::reportStateFault(container_detail::DESTRUCTOR_SIGNATURE);
    break;
  }
  StoredType<TYPE>::destroy(defaultValue);
}

template <class TYPE> void MutableContainer<TYPE>::releaseCopies() {
  if (state == VECT) {
    for (Value v : *vData)
      if (v != defaultValue)
        StoredType<TYPE>::destroy(v);
  } else {
    for (const auto& entry : *hData)
      StoredType<TYPE>::destroy(entry.second);
  }
}

template <class TYPE> void MutableContainer<TYPE>::setAll(const TYPE& value) {
  // Copy first: `value` may be the default or a stored value of this very container, and both
  // are released below.
  container_detail::OwnedValue<TYPE> newDefault(StoredType<TYPE>::clone(value));
  switch (state) {
  case VECT:
    releaseCopies();
    vData->clear();
    break;
  case HASH: {
    std::unique_ptr<Dense> fresh(new Dense());
    releaseCopies();
    delete hData;
    hData = nullptr;
    vData = fresh.release();
    break;
  }
  default:
    container_detail::reportStateFault(container_detail::SETALL_SIGNATURE);
    // The container leaves here in dense storage, so an empty queue must exist: a missing one
    // would be dereferenced by the next store, stale slots would be read as values. What the
    // slots or a map point at cannot be trusted, so nothing is released.
    if (vData == nullptr)
      vData = new Dense();
    else
      vData->clear();
    break;
  }
  StoredType<TYPE>::destroy(defaultValue);
  defaultValue = newDefault.release();
  state = VECT;
  maxIndex = minIndex = INVALID_ID;
  elementInserted = 0;
}

template <class TYPE> void MutableContainer<TYPE>::set(const unsigned int i, const TYPE& value) {
  // The decision cannot change the default, so one comparison serves both steps.
  const bool isDefault = StoredType<TYPE>::equal(defaultValue, value);
  if (!compressing && !isDefault) {
    compressing = true;
    try {
      compress(std::min(i, minIndex), std::max(i, maxIndex), elementInserted);
    } catch (...) {
      compressing = false;
      throw;
    }
    compressing = false;
  }

  switch (state) {
  case VECT:
    if (isDefault) {
      eraseDense(i);
    } else {
      container_detail::OwnedValue<TYPE> newVal(StoredType<TYPE>::clone(value));
      vectset(i, newVal.get());
      newVal.release();
    }
    return;
  case HASH:
    if (isDefault) {
      eraseSparse(i);
    } else {
      container_detail::OwnedValue<TYPE> newVal(StoredType<TYPE>::clone(value));
      storeSparse(i, newVal.get());
      newVal.release();
    }
    return;
  }
  container_detail::reportStateFault(container_detail::SET_SIGNATURE);
}

template <class TYPE> void MutableContainer<TYPE>::eraseDense(unsigned int i) {
  if (i < minIndex || i > maxIndex)
    return;
  Value& slot = (*vData)[i - minIndex];
  if (slot == defaultValue)
    return;
  Value old = slot;
  slot = defaultValue;
  StoredType<TYPE>::destroy(old);
  --elementInserted;
}

template <class TYPE> void MutableContainer<TYPE>::eraseSparse(unsigned int i) {
  auto found = hData->find(i);
  if (found == hData->end())
    return;
  StoredType<TYPE>::destroy(found->second);
  hData->erase(found);
  --elementInserted;
}

template <class TYPE> inline void MutableContainer<TYPE>::storeSparse(unsigned int i, Value value) {
  auto inserted = hData->try_emplace(i, value);
  if (inserted.second) {
    ++elementInserted;
  } else {
    StoredType<TYPE>::destroy(inserted.first->second);
    inserted.first->second = value;
  }
  maxIndex = std::max(maxIndex, i);
  minIndex = std::min(minIndex, i);
}

template <class TYPE>
inline void MutableContainer<TYPE>::compress(unsigned int min, unsigned int max,
                                             unsigned int nbElements) {
  if (max == INVALID_ID || max - min < 10)
    return;
  const double limitValue = ratio * ((max - min) + 1.0);
  switch (state) {
  case VECT:
    if (nbElements < limitValue)
      vecttohash();
    return;
  case HASH:
    if (nbElements > limitValue * 1.5)
      hashtovect();
    return;
  }
  container_detail::reportStateFault(container_detail::COMPRESS_SIGNATURE);
}

template <class TYPE> inline void MutableContainer<TYPE>::vectset(unsigned int i, Value value) {
  if (minIndex == INVALID_ID) {
    vData->push_back(value);
    minIndex = maxIndex = i;
    ++elementInserted;
    return;
  }
  // New slots point at the default; the bounds move only once the queue has grown.
  if (i > maxIndex) {
    // Ids mostly arrive in order: then the new value simply becomes the new last slot.
    if (i - maxIndex > 1)
      vData->insert(vData->end(), i - maxIndex - 1, defaultValue);
    vData->push_back(value);
    maxIndex = i;
    ++elementInserted;
    return;
  }
  if (i < minIndex) {
    vData->insert(vData->begin(), minIndex - i, defaultValue);
    minIndex = i;
  }
  Value& slot = (*vData)[i - minIndex];
  Value old = slot;
  slot = value;
  if (old == defaultValue)
    ++elementInserted;
  else
    StoredType<TYPE>::destroy(old);
}

// Both conversions build the new storage completely before they touch the old one, so an
// allocation failure leaves the container as it was.
template <class TYPE> void MutableContainer<TYPE>::vecttohash() {
  std::unique_ptr<Sparse> map(new Sparse());
  map->reserve(elementInserted);
  unsigned int newMaxIndex = 0;
  unsigned int newMinIndex = INVALID_ID;
  unsigned int count = 0;
  unsigned int index = minIndex;
  for (Value v : *vData) {
    if (v != defaultValue) {
      map->emplace(index, v);
      // Slots come in ascending index order.
      if (count == 0)
        newMinIndex = index;
      newMaxIndex = index;
      ++count;
    }
    ++index;
  }
  delete vData;
  vData = nullptr;
  hData = map.release();
  minIndex = newMinIndex;
  maxIndex = newMaxIndex;
  elementInserted = count;
  state = HASH;
}

template <class TYPE> void MutableContainer<TYPE>::hashtovect() {
  // Sized once from the keys' span rather than grown entry by entry: the same slots, one pass.
  unsigned int newMinIndex = INVALID_ID;
  unsigned int newMaxIndex = 0;
  for (const auto& entry : *hData) {
    newMinIndex = std::min(newMinIndex, entry.first);
    newMaxIndex = std::max(newMaxIndex, entry.first);
  }
  std::unique_ptr<Dense> queue;
  if (hData->empty()) {
    queue.reset(new Dense());
    newMaxIndex = INVALID_ID;
  } else {
    queue.reset(new Dense(std::size_t(newMaxIndex - newMinIndex) + 1, defaultValue));
    for (const auto& entry : *hData)
      (*queue)[entry.first - newMinIndex] = entry.second;
  }
  elementInserted = static_cast<unsigned int>(hData->size());
  delete hData;
  hData = nullptr;
  vData = queue.release();
  minIndex = newMinIndex;
  maxIndex = newMaxIndex;
  state = VECT;
}

// Reads are inline and flattened so that the compiler folds them, the map lookup included, into
// their callers: left to itself it calls the map's find out of line, which made sparse reads a
// quarter slower than a plain map's.
template <class TYPE>
[[gnu::flatten]] inline typename StoredType<TYPE>::ReturnedConstValue
MutableContainer<TYPE>::get(const unsigned int i) const {
  if (maxIndex == INVALID_ID)
    return StoredType<TYPE>::get(defaultValue);
  switch (state) {
  case VECT: {
    // One unsigned comparison tests both bounds: below minIndex the offset wraps to a large value.
    const unsigned int offset = i - minIndex;
    if (offset > maxIndex - minIndex)
      return StoredType<TYPE>::get(defaultValue);
    return StoredType<TYPE>::get((*vData)[offset]);
  }
  case HASH: {
    auto found = hData->find(i);
    return StoredType<TYPE>::get(found != hData->end() ? found->second : defaultValue);
  }
  }
  container_detail::reportStateFault(container_detail::GET_SIGNATURE);
  return StoredType<TYPE>::get(defaultValue);
}

template <class TYPE>
[[gnu::flatten]] inline typename StoredType<TYPE>::ReturnedValue
MutableContainer<TYPE>::get(const unsigned int i, bool& notDefault) const {
  notDefault = false;
  if (maxIndex == INVALID_ID)
    return StoredType<TYPE>::get(defaultValue);
  switch (state) {
  case VECT: {
    const unsigned int offset = i - minIndex;
    if (offset > maxIndex - minIndex)
      return StoredType<TYPE>::get(defaultValue);
    Value v = (*vData)[offset];
    notDefault = v != defaultValue;
    return StoredType<TYPE>::get(v);
  }
  case HASH: {
    auto found = hData->find(i);
    if (found == hData->end())
      return StoredType<TYPE>::get(defaultValue);
    notDefault = true;
    return StoredType<TYPE>::get(found->second);
  }
  }
  container_detail::reportStateFault(container_detail::GET_FLAG_SIGNATURE);
  return StoredType<TYPE>::get(defaultValue);
}

template <class TYPE> unsigned int MutableContainer<TYPE>::numberOfNonDefaultValues() const {
  return elementInserted;
}

template <class TYPE>
Iterator<unsigned int>* MutableContainer<TYPE>::findAll(const TYPE& value, bool equal) const {
  return findAllValues(value, equal);
}

template <class TYPE>
IteratorValue* MutableContainer<TYPE>::findAllValues(const TYPE& value, bool equal) const {
  if (equal && StoredType<TYPE>::equal(defaultValue, value))
    return nullptr;
  switch (state) {
  case VECT:
    return new IteratorVect<TYPE>(value, equal, vData, minIndex);
  case HASH:
    return new IteratorHash<TYPE>(value, equal, hData);
  }
  container_detail::reportStateFault(container_detail::FINDALLVALUES_SIGNATURE);
  return nullptr;
}

} // namespace kor
