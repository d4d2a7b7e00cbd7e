// Twinlink: joins every two nodes that share the text of a property.
//
// A run groups the graph's nodes by the text of their value in the input property "Property"
// (by default the graph's "viewMetric") and adds one edge between every two nodes of a group,
// directed from the node met earlier in the graph's node order to the node met later. Each new
// edge is labelled, in the graph's string property "addEdgeProperty" (created when missing), with
// the name under which the grouping property is registered in the graph. A group of k nodes gets
// k(k-1)/2 edges: there is no cap, and nothing checks for edges already present.
//
// The grouping pass reports progress (at most 199 reports) and ends early when the progress state
// turns to cancel (run() answers false) or stop (true); the graph is then unchanged. A run without
// a property to group by, or on a graph whose "addEdgeProperty" is not a string property, writes
// one line to kor::error() (and, without the plug-in's name, to the progress reporter's
// setError), answers false and leaves the graph unchanged.
//
// As a kor::GroupingAlgorithm it tells a host, before the run, the property it will group by and
// the k(k-1)/2 edges it adds to a group of k nodes.
//
// Ownership: the framework owns the Twinlink object, its graph, data set and progress reporter;
// a run keeps nothing between calls.
#ifndef KORVANE_PLUGIN_TWINLINK_H
#define KORVANE_PLUGIN_TWINLINK_H

#include "host/Grouping.h"
#include "host/Plugin.h"
#include "host/Version.h"

#include <string>

class Twinlink : public kor::Algorithm, public kor::GroupingAlgorithm {
public:
  /// context may be null (the object then serves for its identity and parameters only) or of
  /// another kind than kor::AlgorithmContext (then it carries nothing).
  explicit Twinlink(const kor::PluginContext* context);
  ~Twinlink() override;

  std::string name() const override { return "Twinlink"; }
  std::string group() const override { return "General"; }
  std::string author() const override { return "The Twinlink developers"; }
  std::string date() const override { return "26/03/10"; }
  std::string info() const override { return "Beta"; }
  std::string release() const override { return "1.0"; }
  std::string korvaneRelease() const override { return kor::korvaneRelease; }

  bool run() override;

  kor::PropertyInterface* groupingProperty() const override;
  std::uint64_t edgesAddedToGroup(std::uint64_t size) const override;

private:
  /// The run past its choice of property: groups the nodes in a Partition (plugin/TextPartition.h
  /// or plugin/BucketedTextPartition.h, the same groups either way) and links each group.
  template <class Partition> bool groupAndLink(kor::PropertyInterface* property);
  /// Reports why the run cannot go on, to kor::error() and to the progress reporter.
  void fail(const std::string& reason) const;
};

class TwinlinkFactory : public kor::FactoryInterface {
public:
  /// Registers this factory with the framework's plug-in registry.
  TwinlinkFactory();
  ~TwinlinkFactory() override;
  kor::Plugin* createPluginObject(kor::PluginContext* context) override;
};

#endif
