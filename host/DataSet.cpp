#include "host/DataSet.h"

namespace kor {

DataSet::DataSet(const DataSet& other) { *this = other; }

DataSet& DataSet::operator=(const DataSet& other) {
  if (this == &other)
    return *this;
  decltype(entries) copy;
  copy.reserve(other.entries.size());
  for (const auto& entry : other.entries)
    copy.emplace_back(entry.first, std::unique_ptr<Value>(entry.second->clone()));
  entries.swap(copy);
  return *this;
}

DataSet::~DataSet() {}

const std::type_info* DataSet::typeOf(const std::string& name) const {
  const Value* v = find(name);
  return v ? &v->type() : nullptr;
}

void DataSet::remove(const std::string& name) {
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (it->first == name) {
      entries.erase(it);
      return;
    }
}

std::vector<std::string> DataSet::names() const {
  std::vector<std::string> result;
  result.reserve(entries.size());
  for (const auto& entry : entries)
    result.push_back(entry.first);
  return result;
}

const DataSet::Value* DataSet::find(const std::string& name) const {
  for (const auto& entry : entries)
    if (entry.first == name)
      return entry.second.get();
  return nullptr;
}

void DataSet::put(const std::string& name, std::unique_ptr<Value> value) {
  for (auto& entry : entries)
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  entries.emplace_back(name, std::move(value));
}

} // namespace kor
