// Named, typed values: the parameters of a plug-in run, or the attributes of a graph.
//
// Entries keep their insertion order. `set<T>` replaces the value of an entry of that name in
// place (whatever its type) or appends a new entry; `get<T>` reads the first entry of that name
// and answers false, leaving `out` alone, when there is none or it holds another type. Types are
// matched exactly (no conversion): a `kor::PropertyInterface*` entry is not a
// `kor::StringProperty*` one. Values are copied in and out; a DataSet copy is deep. Pointers stored
// in a DataSet are not owned.
//
// Cost: get and set take expected constant time (an index by name beside the entries, since a
// graph's attributes come from files and may be many); remove is linear.
#ifndef KORVANE_HOST_DATASET_H
#define KORVANE_HOST_DATASET_H

#include "host/Export.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kor {

class KOR_API DataSet {
public:
  DataSet() {}
  DataSet(const DataSet& other);
  DataSet& operator=(const DataSet& other);
  DataSet(DataSet&&) noexcept = default;
  DataSet& operator=(DataSet&&) noexcept = default;
  ~DataSet();

  template <class T> void set(const std::string& name, const T& value) {
    put(name, std::unique_ptr<Value>(new TypedValue<T>(value)));
  }

  template <class T> bool get(const std::string& name, T& out) const {
    const Value* v = find(name);
    if (v == nullptr || v->type() != typeid(T))
      return false;
    out = static_cast<const TypedValue<T>*>(v)->value;
    return true;
  }

  bool exists(const std::string& name) const { return find(name) != nullptr; }
  /// The type of the named entry, or nullptr when there is none.
  const std::type_info* typeOf(const std::string& name) const;
  void remove(const std::string& name);
  /// Entry names in insertion order.
  std::vector<std::string> names() const;
  std::size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }

private:
  struct Value {
    virtual ~Value() {}
    virtual const std::type_info& type() const = 0;
    virtual Value* clone() const = 0;
  };
  template <class T> struct TypedValue : Value {
    explicit TypedValue(const T& v) : value(v) {}
    const std::type_info& type() const override { return typeid(T); }
    Value* clone() const override { return new TypedValue<T>(value); }
    T value;
  };

  const Value* find(const std::string& name) const;
  void put(const std::string& name, std::unique_ptr<Value> value);

  std::vector<std::pair<std::string, std::unique_ptr<Value>>> entries;
  std::unordered_map<std::string, std::size_t> index; // name -> position in entries
};

} // namespace kor

#endif
