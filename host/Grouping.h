// Grouping nodes by the value of a property: the rule the grouping algorithms follow, and what
// such an algorithm tells its host before it runs.
//
// The rule. Nodes fall into one group when the chosen property gives them the same text
// (`getNodeStringValue`: the same length and the same bytes). The chosen property is the
// `kor::PropertyInterface*` the run's data set holds under "Property", else the graph's
// "viewMetric". `groupingProperty` makes that choice, so that every algorithm and host that groups
// chooses alike; it costs two lookups by name and owns nothing.
//
// The interface. `kor::GroupingAlgorithm` is an optional second base of an algorithm that groups
// by that rule. A host finds it with dynamic_cast on an algorithm it created with a context, and
// before run() asks it which property the run will group by and how many edges it will add to a
// group of k nodes. korvane counts the groups with these answers to refuse a run above its edge
// limit and to describe the grouping in its summary; it knows no algorithm by name. Both answers
// read the object's graph and data set, as run() will: they must not change in between.
#ifndef KORVANE_HOST_GROUPING_H
#define KORVANE_HOST_GROUPING_H

#include "host/Export.h"

#include <cstdint>

namespace kor {

class DataSet;
class Graph;
class PropertyInterface;

/// The property of dataSet's "Property", else graph's "viewMetric"; null when there is neither.
/// dataSet may be null; graph must not be.
KOR_API PropertyInterface* groupingProperty(const Graph* graph, const DataSet* dataSet);

class KOR_API GroupingAlgorithm {
public:
  virtual ~GroupingAlgorithm();
  /// The property run() will group by; null when there is none (run() then fails).
  virtual PropertyInterface* groupingProperty() const = 0;
  /// The edges run() adds to a group of `size` nodes (0 for an algorithm that adds none).
  virtual std::uint64_t edgesAddedToGroup(std::uint64_t size) const = 0;
};

} // namespace kor

#endif
