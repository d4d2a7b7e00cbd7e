// kor::MutableContainer<std::string> beside the plain structures it stands in for: reads against
// a std::vector (dense) and a std::unordered_map (sparse) of string pointers, stores against
// allocating a std::string and storing the pointer, and the bulk operations (switches, setAll,
// enumeration) against the same work done on the plain structures. Each pair runs the same index
// pattern; set-up stays outside the timed loop.
#include "container/MutableContainer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

typedef kor::MutableContainer<std::string> Container;

constexpr unsigned int DENSE_SIZE = 1u << 16;  // values at 0 .. DENSE_SIZE - 1
constexpr unsigned int SPARSE_STEP = 8;        // sparse values at every 8th index ...
constexpr unsigned int SPARSE_SIZE = 1u << 14; // ... SPARSE_SIZE of them
constexpr unsigned int SPARSE_SPAN = SPARSE_STEP * SPARSE_SIZE;
constexpr unsigned int PATTERN = 1u << 12; // length of a random index pattern (a power of 2)

const std::string VALUES[] = {"red", "green", "blue", "a value longer than the inline buffer"};
const std::string NEW_VALUE = "freshly stored";

const std::string& valueFor(unsigned int i) {
  return VALUES[i % 4];
}

/// Makes a read happen: the pointer must be in a register. benchmark::DoNotOptimize accepts a
/// memory operand, which lets the compiler hand over the slot's address and skip the load.
inline void consume(const std::string* p) {
  asm volatile("" : : "r"(p) : "memory");
}

/// Random indices below `limit`, drawn from a fixed seed so that each pair reads the same ones.
std::vector<unsigned int> randomIndices(unsigned int limit) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<unsigned int> pick(0, limit - 1);
  std::vector<unsigned int> out(PATTERN);
  for (unsigned int& i : out)
    i = pick(rng);
  return out;
}

bool isSparse(const Container& c) {
  std::unique_ptr<kor::Iterator<unsigned int>> it(c.findAll(std::string(), false));
  return dynamic_cast<kor::IteratorHash<std::string>*>(it.get()) != nullptr;
}

void fillDense(Container& c) {
  for (unsigned int i = 0; i < DENSE_SIZE; ++i)
    c.set(i, valueFor(i));
}

void fillSparse(Container& c) {
  for (unsigned int k = 0; k < SPARSE_SIZE; ++k)
    c.set(k * SPARSE_STEP, valueFor(k));
}

/// The plain dense structure: one pointer per index, the default shared.
struct PlainVector {
  std::string def;
  std::vector<std::string*> slots;
  PlainVector() : slots(DENSE_SIZE) {
    for (unsigned int i = 0; i < DENSE_SIZE; ++i)
      slots[i] = new std::string(valueFor(i));
  }
  ~PlainVector() {
    for (std::string* s : slots)
      if (s != &def)
        delete s;
  }
};

/// The plain sparse structure: a map of the indices with a value.
struct PlainMap {
  std::unordered_map<unsigned int, std::string*> map;
  PlainMap() {
    for (unsigned int k = 0; k < SPARSE_SIZE; ++k)
      map.emplace(k * SPARSE_STEP, new std::string(valueFor(k)));
  }
  ~PlainMap() {
    for (const auto& entry : map)
      delete entry.second;
  }
};

//===----------------------------------------------------------------------===//
// Reads
//===----------------------------------------------------------------------===//

void BM_DenseGetSequential(benchmark::State& state) {
  Container c;
  fillDense(c);
  unsigned int i = 0;
  for (auto _ : state) {
    consume(&c.get(i));
    i = (i + 1) & (DENSE_SIZE - 1);
  }
}
BENCHMARK(BM_DenseGetSequential);

void BM_DenseGetSequential_Vector(benchmark::State& state) {
  PlainVector v;
  benchmark::DoNotOptimize(&v);
  unsigned int i = 0;
  for (auto _ : state) {
    consume(v.slots[i]);
    i = (i + 1) & (DENSE_SIZE - 1);
  }
}
BENCHMARK(BM_DenseGetSequential_Vector);

// The dense storage's own structure read bare, behind a pointer as the container holds it: how
// much of a dense read is the double-ended queue's two-level indexing rather than the container.
struct PlainDeque {
  std::string def;
  std::deque<std::string*>* slots;
  PlainDeque() : slots(new std::deque<std::string*>()) {
    for (unsigned int i = 0; i < DENSE_SIZE; ++i)
      slots->push_back(new std::string(valueFor(i)));
  }
  ~PlainDeque() {
    for (std::string* s : *slots)
      delete s;
    delete slots;
  }
};

void BM_DenseGetSequential_Deque(benchmark::State& state) {
  PlainDeque d;
  benchmark::DoNotOptimize(&d);
  unsigned int i = 0;
  for (auto _ : state) {
    consume((*d.slots)[i]);
    i = (i + 1) & (DENSE_SIZE - 1);
  }
}
BENCHMARK(BM_DenseGetSequential_Deque);

void BM_DenseGetRandom(benchmark::State& state) {
  Container c;
  fillDense(c);
  const std::vector<unsigned int> indices = randomIndices(DENSE_SIZE);
  unsigned int k = 0;
  for (auto _ : state) {
    consume(&c.get(indices[k]));
    k = (k + 1) & (PATTERN - 1);
  }
}
BENCHMARK(BM_DenseGetRandom);

void BM_DenseGetRandom_Vector(benchmark::State& state) {
  PlainVector v;
  benchmark::DoNotOptimize(&v);
  const std::vector<unsigned int> indices = randomIndices(DENSE_SIZE);
  unsigned int k = 0;
  for (auto _ : state) {
    consume(v.slots[indices[k]]);
    k = (k + 1) & (PATTERN - 1);
  }
}
BENCHMARK(BM_DenseGetRandom_Vector);

void BM_DenseGetRandom_Deque(benchmark::State& state) {
  PlainDeque d;
  benchmark::DoNotOptimize(&d);
  const std::vector<unsigned int> indices = randomIndices(DENSE_SIZE);
  unsigned int k = 0;
  for (auto _ : state) {
    consume((*d.slots)[indices[k]]);
    k = (k + 1) & (PATTERN - 1);
  }
}
BENCHMARK(BM_DenseGetRandom_Deque);

void BM_DenseGetFlagRandom(benchmark::State& state) {
  Container c;
  fillDense(c);
  const std::vector<unsigned int> indices = randomIndices(DENSE_SIZE);
  unsigned int k = 0;
  for (auto _ : state) {
    bool notDefault;
    consume(&c.get(indices[k], notDefault));
    benchmark::DoNotOptimize(notDefault);
    k = (k + 1) & (PATTERN - 1);
  }
}
BENCHMARK(BM_DenseGetFlagRandom);

void BM_SparseGetSequential(benchmark::State& state) {
  Container c;
  fillSparse(c);
  if (!isSparse(c))
    state.SkipWithError("the container is not in sparse storage");
  unsigned int i = 0;
  for (auto _ : state) {
    consume(&c.get(i));
    i = (i + 1) & (SPARSE_SPAN - 1);
  }
}
BENCHMARK(BM_SparseGetSequential);

void BM_SparseGetSequential_Map(benchmark::State& state) {
  PlainMap m;
  benchmark::DoNotOptimize(&m);
  const std::string def;
  unsigned int i = 0;
  for (auto _ : state) {
    auto found = m.map.find(i);
    consume(found != m.map.end() ? found->second : &def);
    i = (i + 1) & (SPARSE_SPAN - 1);
  }
}
BENCHMARK(BM_SparseGetSequential_Map);

void BM_SparseGetRandom(benchmark::State& state) {
  Container c;
  fillSparse(c);
  if (!isSparse(c))
    state.SkipWithError("the container is not in sparse storage");
  const std::vector<unsigned int> indices = randomIndices(SPARSE_SPAN);
  unsigned int k = 0;
  for (auto _ : state) {
    consume(&c.get(indices[k]));
    k = (k + 1) & (PATTERN - 1);
  }
}
BENCHMARK(BM_SparseGetRandom);

void BM_SparseGetRandom_Map(benchmark::State& state) {
  PlainMap m;
  benchmark::DoNotOptimize(&m);
  const std::string def;
  const std::vector<unsigned int> indices = randomIndices(SPARSE_SPAN);
  unsigned int k = 0;
  for (auto _ : state) {
    auto found = m.map.find(indices[k]);
    consume(found != m.map.end() ? found->second : &def);
    k = (k + 1) & (PATTERN - 1);
  }
}
BENCHMARK(BM_SparseGetRandom_Map);

//===----------------------------------------------------------------------===//
// Stores of a non-default value: each allocates a new copy and releases the one it replaces
//===----------------------------------------------------------------------===//

void BM_DenseSet(benchmark::State& state) {
  Container c;
  fillDense(c);
  unsigned int i = 0;
  for (auto _ : state) {
    c.set(i, NEW_VALUE);
    i = (i + 1) & (DENSE_SIZE - 1);
  }
}
BENCHMARK(BM_DenseSet);

void BM_DenseSet_NewAndStore(benchmark::State& state) {
  PlainVector v;
  benchmark::DoNotOptimize(&v);
  unsigned int i = 0;
  for (auto _ : state) {
    std::string* fresh = new std::string(NEW_VALUE);
    delete v.slots[i];
    v.slots[i] = fresh;
    i = (i + 1) & (DENSE_SIZE - 1);
  }
}
BENCHMARK(BM_DenseSet_NewAndStore);

void BM_SparseSet(benchmark::State& state) {
  Container c;
  fillSparse(c);
  if (!isSparse(c))
    state.SkipWithError("the container is not in sparse storage");
  unsigned int k = 0;
  for (auto _ : state) {
    c.set(k * SPARSE_STEP, NEW_VALUE);
    k = (k + 1) & (SPARSE_SIZE - 1);
  }
}
BENCHMARK(BM_SparseSet);

void BM_SparseSet_NewAndStore(benchmark::State& state) {
  PlainMap m;
  benchmark::DoNotOptimize(&m);
  unsigned int k = 0;
  for (auto _ : state) {
    std::string* fresh = new std::string(NEW_VALUE);
    std::string*& slot = m.map[k * SPARSE_STEP];
    delete slot;
    slot = fresh;
    k = (k + 1) & (SPARSE_SIZE - 1);
  }
}
BENCHMARK(BM_SparseSet_NewAndStore);

//===----------------------------------------------------------------------===//
// Stores that switch the storage (one switch per iteration, timed alone)
//===----------------------------------------------------------------------===//

constexpr unsigned int SWITCH_COUNT = 1u << 12;

template <class Body> void timeOnce(benchmark::State& state, Body body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  const auto stop = std::chrono::steady_clock::now();
  state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
}

// Dense over 0 .. SWITCH_COUNT - 1, fully used; a store far away goes sparse first.
void BM_SwitchToSparse(benchmark::State& state) {
  for (auto _ : state) {
    auto c = std::make_unique<Container>();
    for (unsigned int i = 0; i < SWITCH_COUNT; ++i)
      c->set(i, valueFor(i));
    timeOnce(state, [&] { c->set(100 * SWITCH_COUNT, NEW_VALUE); });
    if (!isSparse(*c))
      state.SkipWithError("the store did not switch to sparse storage");
  }
}
BENCHMARK(BM_SwitchToSparse)->UseManualTime()->Iterations(300);

void BM_SwitchToSparse_Plain(benchmark::State& state) {
  std::string def;
  for (auto _ : state) {
    std::vector<std::string*> slots(SWITCH_COUNT);
    for (unsigned int i = 0; i < SWITCH_COUNT; ++i)
      slots[i] = new std::string(valueFor(i));
    std::unordered_map<unsigned int, std::string*> map;
    timeOnce(state, [&] {
      map.reserve(SWITCH_COUNT);
      for (unsigned int i = 0; i < SWITCH_COUNT; ++i)
        if (slots[i] != &def)
          map.emplace(i, slots[i]);
      std::vector<std::string*>().swap(slots);
      map.emplace(100 * SWITCH_COUNT, new std::string(NEW_VALUE));
    });
    for (const auto& entry : map)
      delete entry.second;
  }
}
BENCHMARK(BM_SwitchToSparse_Plain)->UseManualTime()->Iterations(300);

// Sparse over 0 .. span - 1 with every other index used up to the threshold; one more value
// makes it dense.
constexpr unsigned int SWITCH_SPAN = 8 * SWITCH_COUNT / 3;

void fillAtThreshold(Container& c) {
  c.set(0, VALUES[0]);
  c.set(SWITCH_SPAN - 1, VALUES[1]); // far enough to go sparse at once
  unsigned int count = 2;
  for (unsigned int i = 2; 8ull * count <= 3ull * SWITCH_SPAN; i += 2, ++count)
    c.set(i, valueFor(i));
}

void BM_SwitchToDense(benchmark::State& state) {
  for (auto _ : state) {
    auto c = std::make_unique<Container>();
    fillAtThreshold(*c);
    if (!isSparse(*c))
      state.SkipWithError("the set-up is not in sparse storage");
    timeOnce(state, [&] { c->set(1, NEW_VALUE); });
    if (isSparse(*c))
      state.SkipWithError("the store did not switch to dense storage");
  }
}
BENCHMARK(BM_SwitchToDense)->UseManualTime()->Iterations(300);

void BM_SwitchToDense_Plain(benchmark::State& state) {
  std::string def;
  for (auto _ : state) {
    std::unordered_map<unsigned int, std::string*> map;
    map.emplace(0, new std::string(VALUES[0]));
    map.emplace(SWITCH_SPAN - 1, new std::string(VALUES[1]));
    unsigned int count = 2;
    for (unsigned int i = 2; 8ull * count <= 3ull * SWITCH_SPAN; i += 2, ++count)
      map.emplace(i, new std::string(valueFor(i)));
    std::deque<std::string*> slots;
    timeOnce(state, [&] {
      slots.assign(SWITCH_SPAN, &def);
      for (const auto& entry : map)
        slots[entry.first] = entry.second;
      decltype(map)().swap(map);
      slots[1] = new std::string(NEW_VALUE);
    });
    for (std::string* s : slots)
      if (s != &def)
        delete s;
  }
}
BENCHMARK(BM_SwitchToDense_Plain)->UseManualTime()->Iterations(300);

//===----------------------------------------------------------------------===//
// setAll
//===----------------------------------------------------------------------===//

// Nothing stored: setAll only replaces the default.
void BM_SetAllEmpty(benchmark::State& state) {
  Container c;
  unsigned int k = 0;
  for (auto _ : state)
    c.setAll(VALUES[k++ & 3]);
}
BENCHMARK(BM_SetAllEmpty);

void BM_SetAllEmpty_Plain(benchmark::State& state) {
  std::string* def = new std::string();
  unsigned int k = 0;
  for (auto _ : state) {
    std::string* fresh = new std::string(VALUES[k++ & 3]);
    delete def;
    def = fresh;
    benchmark::DoNotOptimize(def);
  }
  delete def;
}
BENCHMARK(BM_SetAllEmpty_Plain);

// A full dense container: setAll releases every copy.
void BM_SetAllFull(benchmark::State& state) {
  for (auto _ : state) {
    Container c;
    fillDense(c);
    timeOnce(state, [&] { c.setAll(VALUES[0]); });
  }
}
BENCHMARK(BM_SetAllFull)->UseManualTime()->Iterations(100);

void BM_SetAllFull_Plain(benchmark::State& state) {
  for (auto _ : state) {
    auto v = std::make_unique<PlainVector>();
    timeOnce(state, [&] {
      for (std::string* s : v->slots)
        if (s != &v->def)
          delete s;
      v->slots.clear();
      v->def = VALUES[0];
    });
  }
}
BENCHMARK(BM_SetAllFull_Plain)->UseManualTime()->Iterations(100);

//===----------------------------------------------------------------------===//
// Whole enumerations of the values of their own: findAll(default, false)
//===----------------------------------------------------------------------===//

// Dense with every other index erased, so that half the slots are skipped.
void BM_DenseEnumerate(benchmark::State& state) {
  Container c;
  fillDense(c);
  for (unsigned int i = 1; i < DENSE_SIZE; i += 2)
    c.set(i, std::string());
  for (auto _ : state) {
    std::unique_ptr<kor::Iterator<unsigned int>> it(c.findAll(std::string(), false));
    while (it->hasNext())
      benchmark::DoNotOptimize(it->next());
  }
  state.SetItemsProcessed(state.iterations() * DENSE_SIZE);
}
BENCHMARK(BM_DenseEnumerate);

void BM_DenseEnumerate_Vector(benchmark::State& state) {
  PlainVector v;
  for (unsigned int i = 1; i < DENSE_SIZE; i += 2) {
    delete v.slots[i];
    v.slots[i] = &v.def;
  }
  for (auto _ : state) {
    for (unsigned int i = 0; i < DENSE_SIZE; ++i)
      if (*v.slots[i] != v.def)
        benchmark::DoNotOptimize(i);
  }
  state.SetItemsProcessed(state.iterations() * DENSE_SIZE);
}
BENCHMARK(BM_DenseEnumerate_Vector);

void BM_SparseEnumerate(benchmark::State& state) {
  Container c;
  fillSparse(c);
  if (!isSparse(c))
    state.SkipWithError("the container is not in sparse storage");
  for (auto _ : state) {
    std::unique_ptr<kor::Iterator<unsigned int>> it(c.findAll(std::string(), false));
    while (it->hasNext())
      benchmark::DoNotOptimize(it->next());
  }
  state.SetItemsProcessed(state.iterations() * SPARSE_SIZE);
}
BENCHMARK(BM_SparseEnumerate);

void BM_SparseEnumerate_Map(benchmark::State& state) {
  PlainMap m;
  const std::string def;
  for (auto _ : state) {
    for (const auto& entry : m.map)
      if (*entry.second != def)
        benchmark::DoNotOptimize(entry.first);
  }
  state.SetItemsProcessed(state.iterations() * SPARSE_SIZE);
}
BENCHMARK(BM_SparseEnumerate_Map);

} // namespace
