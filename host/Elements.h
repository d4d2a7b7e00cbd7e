// Graph element handles.
//
// A `kor::node` or `kor::edge` is a plain value holding one 32-bit id; it owns nothing and is never
// invalidated (the graph never deletes elements). The id 4294967295 (all bits set) marks the
// invalid element: a default-constructed handle is invalid, and no graph or container ever stores
// that id. Handles of different kinds are distinct types so that node/edge twins overload cleanly.
#ifndef KORVANE_HOST_ELEMENTS_H
#define KORVANE_HOST_ELEMENTS_H

#include <cstdint>
#include <functional>

namespace kor {

/// The id that marks an invalid element and, in containers, "nothing stored".
constexpr unsigned int INVALID_ID = 4294967295u;

struct node {
  unsigned int id;
  constexpr node() : id(INVALID_ID) {}
  constexpr explicit node(unsigned int j) : id(j) {}
  constexpr bool isValid() const { return id != INVALID_ID; }
  constexpr bool operator==(node n) const { return id == n.id; }
  constexpr bool operator!=(node n) const { return id != n.id; }
  constexpr bool operator<(node n) const { return id < n.id; }
};

struct edge {
  unsigned int id;
  constexpr edge() : id(INVALID_ID) {}
  constexpr explicit edge(unsigned int j) : id(j) {}
  constexpr bool isValid() const { return id != INVALID_ID; }
  constexpr bool operator==(edge e) const { return id == e.id; }
  constexpr bool operator!=(edge e) const { return id != e.id; }
  constexpr bool operator<(edge e) const { return id < e.id; }
};

} // namespace kor

template <> struct std::hash<kor::node> {
  std::size_t operator()(kor::node n) const noexcept { return std::hash<unsigned int>()(n.id); }
};
template <> struct std::hash<kor::edge> {
  std::size_t operator()(kor::edge e) const noexcept { return std::hash<unsigned int>()(e.id); }
};

#endif
