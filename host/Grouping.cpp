/*
 * Picks the property that grouping reads: the data set's entry if that gives a non-null pointer,
 * otherwise whatever the graph returns.
 */
#include "host/Grouping.h"

#include "host/DataSet.h"
#include "host/Graph.h"

namespace kor {

PropertyInterface* groupingProperty(const Graph* graph, const DataSet* dataSet) {
  PropertyInterface* property = nullptr;
  if (dataSet != nullptr)
    dataSet->get<PropertyInterface*>("Property", property);
  if (property == nullptr)
    property = graph->getProperty("viewMetric");
  return property;
}

GroupingAlgorithm::~GroupingAlgorithm() {}

} // namespace kor
