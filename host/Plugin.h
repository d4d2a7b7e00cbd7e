// The plug-in interface: what a plug-in is, how it declares its parameters, and how it is created.
//
// A plug-in library holds one global factory per plug-in; constructing it at library load hands it
// to `kor::PluginLister::registerPlugin`. A host then creates plug-in objects through the registry
// (`PluginLister::getPluginObject`) with a context: for an algorithm, a `kor::AlgorithmContext`
// naming the graph, the parameter values and the progress reporter. The host owns what it
// creates and deletes it through the virtual destructor; the plug-in never owns the context's
// graph, data set or progress reporter.
//
// Identity operations return a new text on each call. A plug-in built with no context serves for
// its identity, `check()` and its parameter list only.
#ifndef KORVANE_HOST_PLUGIN_H
#define KORVANE_HOST_PLUGIN_H

#include "host/DataSet.h"
#include "host/Export.h"
#include "host/PluginProgress.h"

#include <list>
#include <string>
#include <typeinfo>
#include <vector>

namespace kor {

class Graph;

// The framework's category names. Every library that includes this header gets its own copies,
// created when it is loaded, in this order.
static const std::string ALGORITHM_CATEGORY("Algorithm");
static const std::string PROPERTY_ALGORITHM_CATEGORY("Property");
static const std::string BOOLEAN_ALGORITHM_CATEGORY("Selection");
static const std::string COLOR_ALGORITHM_CATEGORY("Coloring");
static const std::string DOUBLE_ALGORITHM_CATEGORY("Measure");
static const std::string INTEGER_ALGORITHM_CATEGORY("Measure");
static const std::string LAYOUT_ALGORITHM_CATEGORY("Layout");
static const std::string SIZE_ALGORITHM_CATEGORY("Resizing");
static const std::string STRING_ALGORITHM_CATEGORY("Labeling");
static const std::string IMPORT_CATEGORY("Import");
static const std::string EXPORT_CATEGORY("Export");

enum ParameterDirection { IN_PARAM = 0, OUT_PARAM = 1, INOUT_PARAM = 2 };

/// One declared parameter. `type` is the platform's run-time type name of the value type
/// (`typeid(T).name()`), by which hosts recognise what to pass: "PN3kor17PropertyInterfaceE" for a
/// `kor::PropertyInterface*`. `help` is HTML.
struct ParameterDescription {
  std::string name;
  std::string type;
  std::string help;
  std::string defaultValue;
  bool mandatory;
  ParameterDirection direction;
};

/// The declared parameters, in declaration order; the first declaration of a name wins.
class ParameterDescriptionList {
public:
  template <class T>
  void add(const std::string& parameterName, const std::string& help,
           const std::string& defaultValue, bool isMandatory = true,
           ParameterDirection direction = IN_PARAM) {
    for (const ParameterDescription& p : parameters)
      if (p.name == parameterName)
        return;
    parameters.push_back(
        {parameterName, typeid(T).name(), help, defaultValue, isMandatory, direction});
  }

  /// The description of that name, or nullptr.
  const ParameterDescription* find(const std::string& parameterName) const {
    for (const ParameterDescription& p : parameters)
      if (p.name == parameterName)
        return &p;
    return nullptr;
  }

  std::size_t size() const { return parameters.size(); }
  bool empty() const { return parameters.empty(); }
  const ParameterDescription& operator[](std::size_t i) const { return parameters[i]; }
  std::vector<ParameterDescription>::const_iterator begin() const { return parameters.begin(); }
  std::vector<ParameterDescription>::const_iterator end() const { return parameters.end(); }

private:
  std::vector<ParameterDescription> parameters;
};

class WithParameter {
public:
  const ParameterDescriptionList& getParameters() const { return parameters; }

  template <class T>
  void addInParameter(const std::string& name, const std::string& help,
                      const std::string& defaultValue, bool isMandatory = true) {
    parameters.add<T>(name, help, defaultValue, isMandatory, IN_PARAM);
  }
  template <class T>
  void addOutParameter(const std::string& name, const std::string& help,
                       const std::string& defaultValue, bool isMandatory = true) {
    parameters.add<T>(name, help, defaultValue, isMandatory, OUT_PARAM);
  }
  template <class T>
  void addInOutParameter(const std::string& name, const std::string& help,
                         const std::string& defaultValue, bool isMandatory = true) {
    parameters.add<T>(name, help, defaultValue, isMandatory, INOUT_PARAM);
  }

protected:
  ParameterDescriptionList parameters;
};

struct Dependency {
  std::string pluginName;
  std::string pluginRelease;
};

class WithDependency {
public:
  void addDependency(const std::string& pluginName, const std::string& pluginRelease) {
    _dependencies.push_back({pluginName, pluginRelease});
  }
  const std::list<Dependency>& dependencies() const { return _dependencies; }

protected:
  std::list<Dependency> _dependencies;
};

class KOR_API Plugin : public WithParameter, public WithDependency {
public:
  virtual ~Plugin();
  virtual std::string icon() const = 0;
  virtual std::string category() const = 0;
  virtual std::string name() const = 0;
  virtual std::string group() const = 0;
  virtual std::string author() const = 0;
  virtual std::string date() const = 0;
  virtual std::string info() const = 0;
  virtual std::string release() const = 0;
  virtual std::string korvaneRelease() const = 0;
  /// The text of release() before its first '.' ("1" for "1.0").
  virtual std::string major() const;
  /// The text of release() after its first '.', up to the next one ("0" for "1.0").
  virtual std::string minor() const;
  /// As major() and minor(), from korvaneRelease().
  virtual std::string korvaneMajor() const;
  virtual std::string korvaneMinor() const;
  /// 0: the framework numbers no plug-in.
  virtual int id() const;
  /// "C++".
  virtual std::string programmingLanguage() const;
};

/// What a plug-in is created from; each kind of plug-in has a context of its own.
class KOR_API PluginContext {
public:
  virtual ~PluginContext();
};

class KOR_API AlgorithmContext : public PluginContext {
public:
  AlgorithmContext(Graph* graph = nullptr, DataSet* dataSet = nullptr,
                   PluginProgress* pluginProgress = nullptr)
      : graph(graph), dataSet(dataSet), pluginProgress(pluginProgress) {}
  ~AlgorithmContext() override;
  Graph* graph;
  DataSet* dataSet;
  PluginProgress* pluginProgress;
};

/// A plug-in that works on a graph. `graph` is null for an object built without an algorithm
/// context; `pluginProgress` and `dataSet` may be null.
class Algorithm : public Plugin {
public:
  explicit Algorithm(const PluginContext* context) {
    // A context of another kind carries nothing an algorithm can use.
    if (const AlgorithmContext* ac = dynamic_cast<const AlgorithmContext*>(context)) {
      graph = ac->graph;
      pluginProgress = ac->pluginProgress;
      dataSet = ac->dataSet;
    }
  }
  ~Algorithm() override {}

  std::string icon() const override { return ":/korvane/gui/icons/32/plugin_algorithm.png"; }
  std::string category() const override { return ALGORITHM_CATEGORY; }

  /// Does the work; true on success.
  virtual bool run() = 0;
  /// Whether run() can be called; may fill errorMessage. True and untouched by default.
  virtual bool check(std::string& errorMessage) {
    (void)errorMessage;
    return true;
  }

  Graph* graph = nullptr;
  PluginProgress* pluginProgress = nullptr;
  DataSet* dataSet = nullptr;
};

/// Creates the objects of one plug-in. A plug-in library defines one global instance, whose
/// constructor registers it; its destruction (when the library is unloaded, or at exit)
/// withdraws it from the registry.
class KOR_API FactoryInterface {
public:
  virtual ~FactoryInterface();
  /// A new plug-in object built from context (which may be null); the caller owns it.
  virtual Plugin* createPluginObject(PluginContext* context) = 0;
};

} // namespace kor

#endif
