// kor::MutableContainer: one value per element index (0 to 4294967294) with a shared default,
// kept in dense or sparse storage and moved between the two by the container itself.
//
// Storage. Dense storage (`VECT`) is a std::deque of value pointers covering every index from
// `minIndex` to `maxIndex`; an index without a value of its own points at the single default
// string. Sparse storage (`HASH`) is a hash map from index to value pointer holding only the
// indices whose value differs from the default. Exactly one of the two exists at a time.
//
// Ownership. The container owns the default string and one heap copy of every value that differs
// from the default; `set` and `setAll` copy what they are given and keep no reference to it. A
// store of a value equal (by content) to the default is an erase, so no owned copy ever equals the
// default. A storage switch moves pointers only: no string is copied or released. The container is
// never copied (copy construction and assignment are private and undefined).
//
// Switching rule. Just before each store of a non-default value, the container takes the range
// the store would cover (from the lesser of the index and `minIndex` to the greater of the index
// and `maxIndex`), its span = max - min + 1, and the number n of non-default values before the
// store. When max - min is at least 10 (the range spans more than 10 indices), dense storage
// becomes sparse if 4 n < span, and sparse storage becomes dense if 8 n > 3 span; in between, and
// for any range of at most 10 indices, nothing changes. Erasing never switches and never narrows
// the range; `setAll` empties the container into dense storage.
//
// References. A reference returned by either form of `get` for an index with a value of its own
// stays valid until that index is stored or erased again, until `setAll`, or until the container
// is destroyed. A reference to the default (what `get` returns for every other index) stays valid
// until `setAll` or destruction. Storage switches invalidate no reference. The flag form's
// reference is mutable only because its callers' signature asks for one: writing through it is a
// misuse that can make a stored copy equal the default, or change the default of every index.
//
// Iterators. `findAll` returns a new heap iterator that walks the live storage; the caller deletes
// it. Any `set` or `setAll` (which may also switch the storage) or the container's destruction
// invalidates it.
//
// Costs (n = number of non-default values, span = maxIndex - minIndex + 1):
//   get, both forms    dense: O(1) index arithmetic; sparse: one hash lookup; never allocate.
//   set, non-default   one heap copy plus an O(1) decision. Dense: O(1) inside the range, growing
//                      by d slots at either end costs O(d). Sparse: one expected-O(1) map store.
//                      A switch to sparse costs O(span); a switch to dense O(n + new span).
//   set, default       (an erase) dense: O(1); sparse: one expected-O(1) lookup and removal.
//   setAll             dense: O(span); sparse: O(n); releases every owned copy and the old default.
//   numberOfNonDefaultValues   O(1).
//   findAll            one copy of the searched value and one iterator; a full enumeration visits
//                      every dense slot in the range once (ascending), or every map entry once (in
//                      the map's unspecified order), and allocates nothing more.
//   destructor         as setAll.
// After a non-default store that leaves the container dense, the queue spans at most the greater
// of 10 and 4 n indices (n counted before the store); erasures can thin it further until the next
// non-default store.
//
// Misuse and faults. Index 4294967295 (the invalid element id) must never be passed: it marks
// "nothing stored" in `minIndex` and `maxIndex`. An iterator must not be used after its container
// changed. A `state` other than `VECT` or `HASH` is an internal fault: each operation that branches
// on it writes one line to `kor::error()` (its signature text, then "unexpected state value
// (serious bug)", a newline and a flush) and falls back: reads return the default, `set` stores
// nothing, `setAll` still installs the new default and an empty dense storage, the search returns
// null, and the destructor releases only the default. Running out of memory throws
// std::bad_alloc out of the failing call; every value stays what it was and the container stays
// sound.
//
// Threads. No locks and no atomic state: one thread at a time uses a container, reads included.
#ifndef KORVANE_CONTAINER_MUTABLECONTAINER_H
#define KORVANE_CONTAINER_MUTABLECONTAINER_H

#include "host/DataMem.h"
#include "host/Elements.h"
#include "host/Iterator.h"
#include "host/Streams.h"

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>

namespace kor {

/// How a container holds values of TYPE. Only std::string exists in this system.
template <class TYPE> struct StoredType;

/// Strings are held as owned heap copies, handed out by reference and compared by content.
template <> struct StoredType<std::string> {
  typedef std::string* Value;
  typedef std::string& ReturnedValue;
  typedef const std::string& ReturnedConstValue;
  enum { isPointer = 1 };

  static std::string& get(Value v) { return *v; }
  static bool equal(Value v, const std::string& s) { return sameContent(*v, s); }
  static bool equal(const std::string& s, Value v) { return sameContent(s, *v); }
  static Value clone(const std::string& s) { return new std::string(s); }
  /// A null pointer is ignored.
  static void destroy(Value v) { delete v; }
  /// A new heap empty string.
  static Value defaultValue() { return new std::string(); }

private:
  // Lengths first: most unequal strings differ in length, and then no byte is read.
  static bool sameContent(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::char_traits<char>::compare(a.data(), b.data(), a.size()) == 0;
  }
};

namespace container_detail {

template <class TYPE> using DenseStorage = std::deque<typename StoredType<TYPE>::Value>;
// The identity hash (std::hash of an unsigned int) and the standard bucket policy: element ids
// are dense small integers, which the prime bucket counts spread well.
template <class TYPE>
using SparseStorage =
    std::unordered_map<unsigned int, typename StoredType<TYPE>::Value, std::hash<unsigned int>>;

// The state-fault signature texts. They name the only instance there is, TYPE = std::string,
// and are written out because compilers spell their own function signatures differently.
inline constexpr char SET_SIGNATURE[] = "void kor::MutableContainer<TYPE>::set(unsigned int, const "
                                        "TYPE&) [with TYPE = std::basic_string<char>]";
inline constexpr char COMPRESS_SIGNATURE[] =
    "void kor::MutableContainer<TYPE>::compress(unsigned int, unsigned int, unsigned int) [with "
    "TYPE = std::basic_string<char>]";
inline constexpr char SETALL_SIGNATURE[] =
    "void kor::MutableContainer<TYPE>::setAll(const TYPE&) [with TYPE = std::basic_string<char>]";
inline constexpr char DESTRUCTOR_SIGNATURE[] =
    "kor::MutableContainer<TYPE>::~MutableContainer() [with TYPE = std::basic_string<char>]";
inline constexpr char GET_SIGNATURE[] =
    "typename kor::StoredType<TYPE>::ReturnedConstValue kor::MutableContainer<TYPE>::get(unsigned "
    "int) const [with TYPE = std::basic_string<char>; typename "
    "kor::StoredType<TYPE>::ReturnedConstValue = const std::basic_string<char>&]";
inline constexpr char GET_FLAG_SIGNATURE[] =
    "typename kor::StoredType<TYPE>::ReturnedValue kor::MutableContainer<TYPE>::get(unsigned int, "
    "bool&) const [with TYPE = std::basic_string<char>; typename "
    "kor::StoredType<TYPE>::ReturnedValue = std::basic_string<char>&]";
inline constexpr char FINDALLVALUES_SIGNATURE[] =
    "kor::IteratorValue* kor::MutableContainer<TYPE>::findAllValues(const TYPE&, bool) const "
    "[with TYPE = std::basic_string<char>]";
inline constexpr char STATE_FAULT_MESSAGE[] = "unexpected state value (serious bug)";

/// Writes the state-fault line of the operation named by `signature` to kor::error() and flushes.
/// Kept out of line and cold so that the reads it guards stay small.
[[gnu::cold, gnu::noinline]] inline void reportStateFault(const char* signature) {
  std::ostream& out = error();
  out << signature << STATE_FAULT_MESSAGE << '\n';
  out.flush();
}

/// Releases an owned value unless it was handed on: keeps a fresh copy safe until it is stored.
template <class TYPE> class OwnedValue {
public:
  typedef typename StoredType<TYPE>::Value Value;
  explicit OwnedValue(Value v) : v(v) {}
  OwnedValue(const OwnedValue&) = delete;
  OwnedValue& operator=(const OwnedValue&) = delete;
  ~OwnedValue() { StoredType<TYPE>::destroy(v); }
  Value get() const { return v; }
  Value release() {
    Value r = v;
    v = nullptr;
    return r;
  }

private:
  Value v;
};

} // namespace container_detail

/// An index iterator that can also hand out each value it passes, boxed.
class IteratorValue : public Iterator<unsigned int> {
public:
  ~IteratorValue() override {}
  /// As next(), and first assigns the value under the cursor to the `value` field of `val`, which
  /// must be a kor::TypedValueContainer of the container's TYPE.
  virtual unsigned int nextValue(DataMem& val) = 0;
};

/// Walks dense storage in ascending index order, yielding the indices whose value equals
/// (`equal` true) or differs from (`equal` false) the searched value. Every slot of the range is
/// visited, default slots included. Holds its own copy of the searched value and reads the queue
/// live; it owns nothing else.
template <class TYPE> class IteratorVect : public IteratorValue {
public:
  typedef container_detail::DenseStorage<TYPE> Storage;

  /// Stands on the first match at or after `minIndex`, the index of the queue's first slot.
  IteratorVect(const TYPE& value, bool equal, const Storage* vData, unsigned int minIndex);
  ~IteratorVect() override {}
  unsigned int next() override;
  bool hasNext() override;
  unsigned int nextValue(DataMem& val) override;

private:
  bool matches() const { return StoredType<TYPE>::equal(*it, _value) == _equal; }
  void advance();

  const TYPE _value;
  bool _equal;
  unsigned int _pos;
  const Storage* vData;
  typename Storage::const_iterator it;
};

/// Walks sparse storage in the map's own (unspecified) order, yielding the keys whose value
/// equals or differs from the searched value. Holds its own copy of the searched value and reads
/// the map live; it owns nothing else.
template <class TYPE> class IteratorHash : public IteratorValue {
public:
  typedef container_detail::SparseStorage<TYPE> Storage;

  /// Stands on the first matching entry.
  IteratorHash(const TYPE& value, bool equal, const Storage* hData);
  ~IteratorHash() override {}
  unsigned int next() override;
  bool hasNext() override;
  unsigned int nextValue(DataMem& val) override;

private:
  bool matches() const { return StoredType<TYPE>::equal(it->second, _value) == _equal; }
  void advance();

  const TYPE _value;
  bool _equal;
  const Storage* hData;
  typename Storage::const_iterator it;
};

template <class TYPE> class MutableContainer {
  // Tests define this to read and corrupt the internal state; nothing else does.
  template <class> friend struct MutableContainerInspector;

public:
  /// An empty container in dense storage whose default is StoredType<TYPE>::defaultValue().
  MutableContainer();
  ~MutableContainer();

  /// From now on every index has `value` and nothing else is stored. `value` may refer into this
  /// container (the default or a stored value).
  void setAll(const TYPE& value);
  /// Index i has `value` from now on; a value equal to the default erases i's own value.
  void set(const unsigned int i, const TYPE& value);
  /// The value of i: its own, or the default.
  typename StoredType<TYPE>::ReturnedConstValue get(const unsigned int i) const;
  /// The value of i; `notDefault` tells whether i has a value of its own.
  typename StoredType<TYPE>::ReturnedValue get(const unsigned int i, bool& notDefault) const;
  /// The number of indices with a value of their own.
  unsigned int numberOfNonDefaultValues() const;
  /// A new iterator over the indices whose value equals (or, `equal` false, differs from)
  /// `value`, or null for a search of the default with `equal` true. See IteratorVect and
  /// IteratorHash for what each storage visits.
  Iterator<unsigned int>* findAll(const TYPE& value, bool equal = true) const;

private:
  typedef typename StoredType<TYPE>::Value Value;
  typedef container_detail::DenseStorage<TYPE> Dense;
  typedef container_detail::SparseStorage<TYPE> Sparse;
  enum State : unsigned int { VECT = 0, HASH = 1 };

  MutableContainer(const MutableContainer&);
  MutableContainer& operator=(const MutableContainer&);

  /// The switching decision for a store that would cover min..max with nbElements values before.
  void compress(unsigned int min, unsigned int max, unsigned int nbElements);
  void vecttohash();
  void hashtovect();
  /// Stores the owned copy `value` at i in dense storage, growing the range to cover i.
  void vectset(unsigned int i, Value value);
  IteratorValue* findAllValues(const TYPE& value, bool equal = true) const;

  void eraseDense(unsigned int i);
  void eraseSparse(unsigned int i);
  void storeSparse(unsigned int i, Value value);
  /// Releases every owned copy in the live storage (not the default), leaving the storage itself.
  void releaseCopies();

  Dense* vData;
  Sparse* hData;
  unsigned int minIndex;
  unsigned int maxIndex;
  Value defaultValue;
  State state;
  unsigned int elementInserted;
  double ratio;
  bool compressing;
};

} // namespace kor

#include "container/cxx/MutableContainer.cxx"

#endif
