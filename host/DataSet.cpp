/*
 * Keeps the values in a vector, in insertion order, with a hash index from name to position beside
 * it. Lookups go through the index, so each change to the vector must leave every indexed position
 * correct.
 */
#include "host/DataSet.h"

namespace kor {

DataSet::DataSet(const DataSet& other) {
  *this = other;
}

DataSet& DataSet::operator=(const DataSet& other) {
  if (this == &other)
    return *this;
  // Cloning may throw, so both copies are finished before the swaps; a failure leaves this set as
  // it was.
  decltype(entries) copy;
  copy.reserve(other.entries.size());
  for (const auto& entry : other.entries)
    copy.emplace_back(entry.first, std::unique_ptr<Value>(entry.second->clone()));
  decltype(index) copiedIndex = other.index;
  entries.swap(copy);
  index.swap(copiedIndex);
  return *this;
}

DataSet::~DataSet() {}

const std::type_info* DataSet::typeOf(const std::string& name) const {
  const Value* v = find(name);
  return v ? &v->type() : nullptr;
}

void DataSet::remove(const std::string& name) {
  auto found = index.find(name);
  if (found == index.end())
    return;
  const std::size_t position = found->second;
  index.erase(found);
  entries.erase(entries.begin() + std::ptrdiff_t(position));
  // Closes the gap in the index: removing position 0 of three moves positions 1 and 2 to 0 and 1.
  for (auto& entry : index)
    if (entry.second > position)
      --entry.second;
}

std::vector<std::string> DataSet::names() const {
  std::vector<std::string> result;
  result.reserve(entries.size());
  for (const auto& entry : entries)
    result.push_back(entry.first);
  return result;
}

const DataSet::Value* DataSet::find(const std::string& name) const {
  auto found = index.find(name);
  return found == index.end() ? nullptr : entries[found->second].second.get();
}

void DataSet::put(const std::string& name, std::unique_ptr<Value> value) {
  auto found = index.find(name);
  if (found != index.end()) {
    entries[found->second].second = std::move(value);
    return;
  }
  entries.emplace_back(name, std::move(value));
  try {
    index.emplace(name, entries.size() - 1);
  } catch (...) {
    // Without its index entry the appended value could never be found by name, so it is taken out
    // again.
    entries.pop_back();
    throw;
  }
}

} // namespace kor
