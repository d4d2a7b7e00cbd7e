// Fuzz target: kor::MutableContainer<std::string> against a model.
//
// The input is decoded into operations: single stores and erasures, stores and erasures of a run
// of indices (so that a few bytes carry the container across the switching thresholds), setAll
// (also with a reference into the container), copies of one index's value to another, searches,
// and references held across later operations. The model is a std::map with a default, plus the
// storage, range and count that the switching rule gives, computed independently here.
//
// After every store the container's storage, range and count are compared with the model's; after
// every operation everything is: the live storage slot by slot, the reads, the searches, the held
// reference, and the ownership invariants: every owned copy is referenced once, none equals the
// default, default slots point at the shared default, and the heap strings alive are exactly the
// owned copies plus the default. The last one needs the allocations themselves: this target
// replaces the global operator new and delete to track the string objects the container makes.
#include "container/MutableContainer.h"
#include "fuzz/FuzzCheck.h"
#include "tests/support/ReplacedAllocation.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace kor {

/// Read-only access to the container's internals for this target.
template <class TYPE> struct MutableContainerInspector {
  typedef MutableContainer<TYPE> Container;
  static constexpr unsigned int VECT = Container::VECT;
  static constexpr unsigned int HASH = Container::HASH;
  static unsigned int state(const Container& c) { return c.state; }
  static unsigned int minIndex(const Container& c) { return c.minIndex; }
  static unsigned int maxIndex(const Container& c) { return c.maxIndex; }
  static const std::string* defaultPointer(const Container& c) { return c.defaultValue; }
  static const typename Container::Dense* dense(const Container& c) { return c.vData; }
  static const typename Container::Sparse* sparse(const Container& c) { return c.hData; }
  static bool compressing(const Container& c) { return c.compressing; }
};

} // namespace kor

namespace {

using korfuzz::check;
using Inspect = kor::MutableContainerInspector<std::string>;
using Container = kor::MutableContainer<std::string>;

constexpr unsigned int INVALID = kor::INVALID_ID;
constexpr unsigned int LAST = INVALID - 1;

//===----------------------------------------------------------------------===//
// Tracking the string objects the container allocates
//===----------------------------------------------------------------------===//

// Only requests of exactly sizeof(std::string) made inside a container call are tracked: inside
// one, nothing else the container allocates has that size (deque blocks and maps, hash nodes and
// prime-sized bucket arrays, string buffers of the values below, which avoid the one length whose
// buffer would).
template <class T> struct MallocAllocator {
  typedef T value_type;
  MallocAllocator() = default;
  template <class U> MallocAllocator(const MallocAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (void* p = std::malloc(n * sizeof(T)))
      return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  template <class U> bool operator==(const MallocAllocator<U>&) const { return true; }
  template <class U> bool operator!=(const MallocAllocator<U>&) const { return false; }
};

typedef std::unordered_set<const void*, std::hash<const void*>, std::equal_to<const void*>,
                           MallocAllocator<const void*>>
    PointerSet;

bool tracking = false;

PointerSet& liveStrings() {
  static PointerSet* set = new (std::malloc(sizeof(PointerSet))) PointerSet();
  return *set;
}

/// Tracks string allocations while it lives: wrap every call that may create or release one.
class InContainer {
public:
  InContainer() { tracking = true; }
  ~InContainer() { tracking = false; }
  InContainer(const InContainer&) = delete;
  InContainer& operator=(const InContainer&) = delete;
};

} // namespace

// The container's string copies are new std::string objects: track them through the process's
// allocation hooks.
void allocation_hooks::allocated(void* p, std::size_t n) noexcept {
  if (tracking && n == sizeof(std::string)) {
    tracking = false; // the set's own allocations go to malloc, but stay safe
    liveStrings().insert(p);
    tracking = true;
  }
}

void allocation_hooks::released(void* p) noexcept {
  if (!liveStrings().empty())
    liveStrings().erase(p);
}

namespace {

//===----------------------------------------------------------------------===//
// The model
//===----------------------------------------------------------------------===//

/// The values, and the storage, range and count the switching rule gives, computed from the rule
/// as stated (in exact integer arithmetic) rather than from the container's code.
struct Model {
  std::string def;
  std::map<unsigned int, std::string> values;
  unsigned int state = Inspect::VECT;
  unsigned int min = INVALID;
  unsigned int max = INVALID;

  const std::string& get(unsigned int i) const {
    auto found = values.find(i);
    return found == values.end() ? def : found->second;
  }

  void set(unsigned int i, const std::string& v) {
    if (v == def) {
      values.erase(i); // the range stays
      return;
    }
    decide(std::min(i, min), std::max(i, max));
    values[i] = v;
    if (state == Inspect::VECT && min == INVALID) {
      min = max = i;
    } else {
      min = std::min(min, i);
      max = std::max(max, i);
    }
  }

  void setAll(const std::string& v) {
    def = v;
    values.clear();
    state = Inspect::VECT;
    min = max = INVALID;
  }

  // The decision for a non-default store that would cover lo..hi, with the count before it.
  void decide(unsigned int lo, unsigned int hi) {
    if (hi == INVALID || hi - lo < 10)
      return;
    const std::uint64_t span = std::uint64_t(hi - lo) + 1;
    const std::uint64_t n = values.size();
    if (state == Inspect::VECT && 4 * n < span) {
      state = Inspect::HASH;
      min = values.empty() ? INVALID : values.begin()->first;
      max = values.empty() ? 0 : values.rbegin()->first;
    } else if (state == Inspect::HASH && 8 * n > 3 * span) {
      state = Inspect::VECT;
      min = values.empty() ? INVALID : values.begin()->first;
      max = values.empty() ? INVALID : values.rbegin()->first;
    }
  }
};

//===----------------------------------------------------------------------===//
// Checks
//===----------------------------------------------------------------------===//

/// What a store must leave at once: storage, range and count.
void checkShape(const Container& c, const Model& m) {
  const auto differs = [](const char* what, unsigned int got, std::size_t expected) {
    korfuzz::fail(what, std::to_string(got) + ", expected " + std::to_string(expected));
  };
  if (Inspect::state(c) != m.state)
    differs("storage differs from the switching rule", Inspect::state(c), m.state);
  if (Inspect::minIndex(c) != m.min)
    differs("minIndex differs", Inspect::minIndex(c), m.min);
  if (Inspect::maxIndex(c) != m.max)
    differs("maxIndex differs", Inspect::maxIndex(c), m.max);
  if (c.numberOfNonDefaultValues() != m.values.size())
    differs("count differs", c.numberOfNonDefaultValues(), m.values.size());
  check(!Inspect::compressing(c), "compressing left raised");
}

/// An owned copy in a slot or entry of index i: alive, the model's value; gathered in seen, so
/// that the caller can check that no copy is referenced twice.
void checkOwned(const std::string* p, unsigned int i, const Model& m,
                std::vector<const std::string*>& seen) {
  check(liveStrings().count(p) != 0, "a slot points at a released or foreign string", i);
  seen.push_back(p);
  auto found = m.values.find(i);
  check(found != m.values.end(), "a value of its own where the model has none", i);
  check(*p == found->second, "wrong value", i);
  check(*p != m.def, "an owned copy equals the default", i);
}

void checkStorage(const Container& c, const Model& m) {
  const std::string* def = Inspect::defaultPointer(c);
  check(def != nullptr && liveStrings().count(def) != 0, "the default is not a live string");
  check(*def == m.def, "wrong default");
  std::vector<const std::string*> seen;
  seen.reserve(m.values.size());
  if (Inspect::state(c) == Inspect::VECT) {
    check(Inspect::dense(c) != nullptr && Inspect::sparse(c) == nullptr,
          "dense state without exactly a queue");
    const auto& q = *Inspect::dense(c);
    if (m.min == INVALID) {
      check(q.empty(), "an empty range with slots");
    } else {
      check(q.size() == std::size_t(m.max - m.min) + 1, "queue length differs from the range");
      unsigned int i = m.min;
      for (const std::string* p : q) {
        check(p != nullptr, "a null slot", i);
        if (p != def)
          checkOwned(p, i, m, seen);
        else
          check(m.values.count(i) == 0, "a default slot where the model has a value", i);
        ++i;
      }
    }
  } else {
    check(Inspect::sparse(c) != nullptr && Inspect::dense(c) == nullptr,
          "sparse state without exactly a map");
    for (const auto& entry : *Inspect::sparse(c)) {
      check(entry.second != def, "a map entry holds the default pointer", entry.first);
      check(entry.first >= m.min && entry.first <= m.max, "a key outside the range", entry.first);
      checkOwned(entry.second, entry.first, m, seen);
    }
  }
  check(seen.size() == m.values.size(), "values missing from the storage");
  std::sort(seen.begin(), seen.end());
  check(std::adjacent_find(seen.begin(), seen.end()) == seen.end(),
        "one copy referenced by two slots");
  if (liveStrings().size() != seen.size() + 1)
    korfuzz::fail("live strings are not the copies plus the default",
                  std::to_string(liveStrings().size()) + " alive, " + std::to_string(seen.size()) +
                      " copies");
}

void checkReads(const Container& c, const Model& m) {
  for (const auto& entry : m.values) {
    bool own = false;
    const std::string& v = c.get(entry.first, own);
    check(own && v == entry.second, "flag read of a stored value", entry.first);
    check(&c.get(entry.first) == &v, "the two reads differ", entry.first);
  }
  // Around and inside the range, and at both ends of the index space.
  std::vector<unsigned int> probes = {0, LAST, m.min, m.max};
  if (m.min != INVALID && m.min > 0)
    probes.push_back(m.min - 1);
  if (m.max < LAST)
    probes.push_back(m.max + 1);
  if (m.min != INVALID && m.max != INVALID && m.min <= m.max)
    probes.push_back(m.min + (m.max - m.min) / 2);
  for (unsigned int i : probes) {
    if (i == INVALID)
      continue;
    bool own = true;
    const std::string& v = c.get(i, own);
    const bool expected = m.values.count(i) != 0;
    check(own == expected && v == m.get(i) && c.get(i) == v, "read", i);
  }
}

/// findAll(value, equal) yields exactly the indices it visits that match, ascending in dense
/// storage, each once.
void checkSearch(const Container& c, const Model& m, const std::string& value, bool equal,
                 bool boxed) {
  std::unique_ptr<kor::Iterator<unsigned int>> it(c.findAll(value, equal));
  if (equal && value == m.def) {
    check(it == nullptr, "a search for the default with equal true returned an iterator");
    return;
  }
  check(it != nullptr, "search returned null");
  // Dense storage visits every slot of the range, default slots included; sparse storage only its
  // entries.
  std::vector<unsigned int> expected;
  if (m.state == Inspect::VECT && m.min != INVALID) {
    // The model's values in step with the range, rather than a lookup per index.
    auto own = m.values.lower_bound(m.min);
    for (std::uint64_t i = m.min; i <= m.max; ++i) {
      const bool hasOwn = own != m.values.end() && own->first == i;
      if (((hasOwn ? own->second : m.def) == value) == equal)
        expected.push_back(unsigned(i));
      if (hasOwn)
        ++own;
    }
  } else if (m.state == Inspect::HASH) {
    for (const auto& entry : m.values)
      if ((entry.second == value) == equal)
        expected.push_back(entry.first);
  }
  std::vector<unsigned int> got;
  kor::TypedValueContainer<std::string> box;
  while (it->hasNext()) {
    check(got.size() <= expected.size(), "search yields too much");
    unsigned int i;
    if (boxed) {
      i = static_cast<kor::IteratorValue*>(it.get())->nextValue(box);
      check(box.value == m.get(i), "nextValue gave the wrong value", i);
    } else {
      i = it->next();
    }
    got.push_back(i);
  }
  if (Inspect::state(c) == Inspect::HASH)
    std::sort(got.begin(), got.end());
  check(got == expected, "search yields the wrong indices");
}

//===----------------------------------------------------------------------===//
// Decoding the input
//===----------------------------------------------------------------------===//

// Short, long (past the small-string buffer) and empty values; none has the one length whose
// buffer would be tracked as a string object.
const std::string VALUES[] = {"", "a", "b", "ab",
                              "a value long enough to live in a heap buffer of its own"};
constexpr std::size_t NVALUES = sizeof VALUES / sizeof VALUES[0];

class Driver {
public:
  Driver(const std::uint8_t* data, std::size_t size) : in(data, size) {
    for (const std::string& v : VALUES)
      check(v.size() + 1 != sizeof(std::string), "a value whose buffer looks like a string");
    // Where the indices cluster: at 0, in the middle, or at the top of the index space.
    switch (in.ConsumeIntegral<std::uint8_t>() % 4) {
    case 0:
      base = 0;
      break;
    case 1:
      base = 1000;
      break;
    case 2:
      base = 0x80000000u;
      break;
    default:
      base = LAST - 0x10000;
      break;
    }
    InContainer scope;
    c.reset(new Container());
  }

  ~Driver() {
    InContainer scope;
    c.reset();
    if (!liveStrings().empty())
      korfuzz::fail("the destructor left strings alive", std::to_string(liveStrings().size()));
  }

  void run() {
    checkAll();
    while (in.remaining_bytes() > 0) {
      step();
      checkAll();
    }
  }

private:
  unsigned int index() {
    const std::uint8_t kind = in.ConsumeIntegral<std::uint8_t>();
    if (kind < 224)
      return base + kind;
    if (kind < 240)
      return base + 224 + (kind - 224) * 61u;
    if (kind < 244)
      return in.ConsumeIntegralInRange<unsigned int>(0, LAST);
    if (kind < 248)
      return kind & 1 ? LAST : 0;
    return base + in.ConsumeIntegral<std::uint16_t>();
  }
  /// An index holding a value of its own, when there is one; any index otherwise.
  unsigned int storedIndex() {
    const std::uint8_t k = in.ConsumeIntegral<std::uint8_t>();
    if (m.values.empty() || k == 255)
      return index();
    auto it = m.values.begin();
    std::advance(it, k % m.values.size());
    return it->first;
  }
  const std::string& value() { return VALUES[in.ConsumeIntegral<std::uint8_t>() % NVALUES]; }

  void store(unsigned int i, const std::string& v) {
    if (held && heldIndex == i)
      held = false;
    {
      InContainer scope;
      c->set(i, v);
    }
    m.set(i, v);
    checkShape(*c, m);
  }

  // A run of count indices from start, step apart, with values by pattern: one value, that value
  // alternating with the default, or the values in turn.
  void run(bool erase) {
    const unsigned int start = index();
    const unsigned int count = 1 + in.ConsumeIntegral<std::uint8_t>();
    const std::uint8_t shape = in.ConsumeIntegral<std::uint8_t>();
    const unsigned int step = 1 + (shape & 3);
    const bool down = shape & 4;
    const unsigned int pattern = (shape >> 3) % 3;
    const std::string& first = value();
    const std::string eraser = m.def; // a separate string equal to the default
    for (unsigned int k = 0; k < count; ++k) {
      const std::uint64_t offset = std::uint64_t(k) * step;
      if (down ? offset > start : offset > LAST - start)
        break;
      const unsigned int i = down ? start - unsigned(offset) : start + unsigned(offset);
      if (erase)
        store(i, eraser);
      else if (pattern == 0)
        store(i, first);
      else if (pattern == 1)
        store(i, k % 2 ? eraser : first);
      else
        store(i, VALUES[k % NVALUES]);
    }
  }

  void step() {
    switch (in.ConsumeIntegral<std::uint8_t>() % 8) {
    case 0: {
      const unsigned int i = index();
      store(i, value());
      break;
    }
    case 1: {
      const unsigned int i = index();
      const std::string eraser = m.def;
      store(i, eraser);
      break;
    }
    case 2:
      run(false);
      break;
    case 3:
      run(true);
      break;
    case 4: {
      // setAll with a fresh value, or with a reference into the container: the value of an
      // index, which may be the default itself or a stored value.
      const std::uint8_t how = in.ConsumeIntegral<std::uint8_t>() % 3;
      if (how == 0) {
        const std::string& v = value();
        {
          InContainer scope;
          c->setAll(v);
        }
        m.setAll(v);
      } else {
        const unsigned int i = how == 1 ? index() : storedIndex();
        const std::string v = m.get(i);
        {
          InContainer scope;
          c->setAll(c->get(i));
        }
        m.setAll(v);
      }
      held = false;
      checkShape(*c, m);
      break;
    }
    case 5: {
      // One index's value stored at another (or at itself) by reference.
      const unsigned int from = storedIndex();
      const unsigned int to = index();
      const std::string v = m.get(from);
      if (held && heldIndex == to)
        held = false;
      {
        InContainer scope;
        c->set(to, c->get(from));
      }
      m.set(to, v);
      checkShape(*c, m);
      break;
    }
    case 6:
      checkSearch(*c, m, value(), in.ConsumeBool(), in.ConsumeBool());
      break;
    default: {
      // Hold a reference to an index's value (its own, or the default) across what follows.
      heldIndex = storedIndex();
      heldPointer = &c->get(heldIndex);
      held = true;
      break;
    }
    }
  }

  void checkAll() {
    checkShape(*c, m);
    checkStorage(*c, m);
    checkReads(*c, m);
    checkSearch(*c, m, m.def, false, (m.values.size() & 1) != 0);
    if (held)
      check(&c->get(heldIndex) == heldPointer && *heldPointer == m.get(heldIndex),
            "a held reference moved", heldIndex);
  }

  FuzzedDataProvider in;
  unsigned int base = 0;
  std::unique_ptr<Container> c;
  Model m;
  bool held = false;
  unsigned int heldIndex = 0;
  const std::string* heldPointer = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Driver(data, size).run();
  return 0;
}
