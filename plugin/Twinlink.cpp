// The Twinlink plug-in library: the plug-in, its factory, and the run.

#include <iostream> // the standard streams are ready before anything below is built

#include "plugin/Twinlink.h"

#include "host/DataSet.h"
#include "host/Graph.h"
#include "host/PluginLister.h"
#include "host/PluginProgress.h"
#include "host/Streams.h"
#include "plugin/BucketedTextPartition.h"
#include "plugin/StableIterator.h"
#include "plugin/TextPartition.h"
#include "property/StringProperty.h"

#include <memory>
#include <typeinfo>

namespace {

const char* const propertyHelp =
    "<!DOCTYPE html><html><head><style type=\"text/css\">.body { font-family: \"Segoe UI\", "
    "Candara, \"Bitstream Vera Sans\", \"DejaVu Sans\", \"Bitstream Vera Sans\", \"Trebuchet MS\", "
    "Verdana, \"Verdana Ref\", sans-serif; }    .paramtable { width: 100%; border: 0px; "
    "border-bottom: 1px solid #C9C9C9; padding: 5px; }    .help { font-style: italic; font-size: "
    "90%; }</style></head><body><table border=\"0\" class=\"paramtable\"><tr><td><b>type</b><td>"
    "PropertyInterface*</td></tr></table><p class=\"help\">Specify the property that will be used "
    "to connect the nodes</p></body></html>";

const char* const labelPropertyName = "addEdgeProperty";

/// The number of nodes from which a run groups them with BucketedTextPartition.
constexpr unsigned int bucketedFrom = 1u << 20;

/// The first name under which the graph shows property; empty when there is none.
std::string registeredName(const kor::Graph* graph, const kor::PropertyInterface* property) {
  std::string propertyName;
  std::unique_ptr<kor::Iterator<std::string>> propertiesIt(graph->getPropertyNames());
  while (propertiesIt->hasNext() && propertyName.empty()) {
    std::string name = propertiesIt->next();
    if (graph->getProperty(name) == property)
      propertyName = name;
  }
  return propertyName;
}

} // namespace

Twinlink::Twinlink(const kor::PluginContext* context) : kor::Algorithm(context) {
  addInParameter<kor::PropertyInterface*>("Property", propertyHelp, "viewMetric");
}

Twinlink::~Twinlink() {}

kor::PropertyInterface* Twinlink::groupingProperty() const {
  return graph != nullptr ? kor::groupingProperty(graph, dataSet) : nullptr;
}

std::uint64_t Twinlink::edgesAddedToGroup(std::uint64_t size) const {
  return size < 2 ? 0 : size * (size - 1) / 2;
}

void Twinlink::fail(const std::string& reason) const {
  kor::error() << "Twinlink: " << reason << std::endl;
  if (pluginProgress != nullptr)
    pluginProgress->setError(reason);
}

bool Twinlink::run() {
  kor::PropertyInterface* property = groupingProperty();
  if (property == nullptr) {
    fail("no property to group the nodes by: the parameter \"Property\" names none and the "
         "graph has no \"viewMetric\" property; pass a node property as \"Property\"; the graph "
         "is unchanged");
    return false;
  }
  // One table of every text stays in the processor's cache up to about a million nodes; past
  // that, grouping bucket by bucket costs less.
  if (graph->numberOfNodes() < bucketedFrom)
    return groupAndLink<TextPartition>(property);
  return groupAndLink<BucketedTextPartition>(property);
}

template <class Partition> bool Twinlink::groupAndLink(kor::PropertyInterface* property) {
  Partition partitions;
  {
    // The snapshot lives for the partition pass only: the edge pass needs none of it.
    kor::StableIterator<kor::node> itN(graph->getNodes(), 0, true);
    int maxSteps = static_cast<int>(graph->numberOfNodes());
    if (maxSteps < 100)
      maxSteps = 100;
    int step = 0;
    const int interval = maxSteps / 100;

    if (pluginProgress != nullptr)
      pluginProgress->setComment("Partitioning nodes...");

    // The framework's own string property holds each node's text form as it is: read it in
    // place rather than as a fresh copy per node. Any other class, a subclass included, may give
    // its text form a meaning of its own, so it is asked.
    const kor::StringProperty* strings = typeid(*property) == typeid(kor::StringProperty)
                                             ? static_cast<const kor::StringProperty*>(property)
                                             : nullptr;
    while (itN.hasNext()) {
      kor::node n = itN.next();
      if (strings != nullptr)
        partitions.add(strings->getNodeValue(n), n);
      else
        partitions.add(property->getNodeStringValue(n), n);
      ++step;
      if (step % interval == 0 && pluginProgress != nullptr) {
        pluginProgress->progress(step, maxSteps);
        if (pluginProgress->state() != kor::KOR_CONTINUE)
          return pluginProgress->state() != kor::KOR_CANCEL;
      }
    }
  }
  partitions.seal();

  kor::StringProperty* addEdgeProperty = graph->getProperty<kor::StringProperty>(labelPropertyName);
  if (addEdgeProperty == nullptr) {
    kor::PropertyInterface* other = graph->getProperty(labelPropertyName);
    fail(std::string("the graph's property \"") + labelPropertyName + "\" holds values of type \"" +
         (other ? other->getTypename() : "unknown") +
         "\", not strings, so the new edges cannot be labelled in it; rename or delete that "
         "property and run again; the graph is unchanged");
    return false;
  }

  const std::string propertyName = registeredName(graph, property);

  for (std::size_t g = 0; g < partitions.numberOfGroups(); ++g) {
    const kor::node* first = partitions.begin(g);
    const kor::node* last = partitions.end(g);
    for (const kor::node* i = first; i != last; ++i)
      for (const kor::node* j = i + 1; j != last; ++j) {
        kor::edge e = graph->addEdge(*i, *j);
        addEdgeProperty->setEdgeStringValue(e, propertyName);
      }
  }
  return true;
}

TwinlinkFactory::TwinlinkFactory() {
  kor::PluginLister::registerPlugin(this);
}

TwinlinkFactory::~TwinlinkFactory() {}

kor::Plugin* TwinlinkFactory::createPluginObject(kor::PluginContext* context) {
  return new Twinlink(context);
}

// The one factory, exported under its plain name so that hosts can find it with dlsym.
extern "C" __attribute__((visibility("default"))) TwinlinkFactory TwinlinkFactoryInitializer;
TwinlinkFactory TwinlinkFactoryInitializer;
