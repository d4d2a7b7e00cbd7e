// A minimal algorithm plug-in for the registry tests. Built twice, under the plug-in names and
// releases given by TEST_PLUGIN_NAME and TEST_PLUGIN_RELEASE; its global factory registers itself
// when the library is loaded, as every plug-in library's does.
#include "host/Graph.h"
#include "host/Plugin.h"
#include "host/PluginLister.h"

#include <string>

namespace {

class TestAlgorithm : public kor::Algorithm {
public:
  explicit TestAlgorithm(const kor::PluginContext* context) : kor::Algorithm(context) {
    addInParameter<int>("count", "<p>How many nodes to add</p>", "3");
    addOutParameter<double>("score", "<p>What the run measured</p>", "0", false);
  }

  std::string name() const override { return TEST_PLUGIN_NAME; }
  std::string group() const override { return "Testing"; }
  std::string author() const override { return "The host test suite"; }
  std::string date() const override { return "01/02/03"; }
  std::string info() const override { return "Adds nodes"; }
  std::string release() const override { return TEST_PLUGIN_RELEASE; }
  std::string korvaneRelease() const override { return "4.8"; }

  bool run() override {
    if (graph == nullptr)
      return false;
    int count = 3;
    if (dataSet != nullptr)
      dataSet->get("count", count);
    for (int i = 0; i < count; ++i)
      graph->addNode();
    if (dataSet != nullptr)
      dataSet->set("score", double(count));
    return true;
  }
};

class TestAlgorithmFactory : public kor::FactoryInterface {
public:
  TestAlgorithmFactory() { kor::PluginLister::registerPlugin(this); }
  kor::Plugin* createPluginObject(kor::PluginContext* context) override {
    return new TestAlgorithm(context);
  }
};

TestAlgorithmFactory factoryInitializer;

} // namespace
