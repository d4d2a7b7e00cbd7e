// Boxed values: a value of any type handed across the type-neutral property interface.
//
// A box returned by an operation is new and belongs to the caller, who deletes it through
// `kor::DataMem`'s virtual destructor; a box passed in is only read or filled, never kept.
#ifndef KORVANE_HOST_DATAMEM_H
#define KORVANE_HOST_DATAMEM_H

namespace kor {

struct DataMem {
  DataMem() {}
  DataMem(const DataMem&) {}
  virtual ~DataMem() {}
};

template <class T> struct TypedValueContainer : public DataMem {
  T value;
  TypedValueContainer() : value() {}
  TypedValueContainer(const T& v) : value(v) {}
  TypedValueContainer(const TypedValueContainer& other) : DataMem(other), value(other.value) {}
  ~TypedValueContainer() override {}
};

} // namespace kor

#endif
