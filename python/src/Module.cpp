// The korvane extension module (korvane._korvane): the graph, files, plug-ins and runs, and the
// pairs of a column. The package's Python side (korvane/__init__.py) builds the public functions
// on these; names starting with an underscore are its private helpers.

#include "host/PluginLister.h"
#include "host/Types.h"
#include "property/StringProperty.h"
#include "python/src/Files.h"
#include "python/src/GraphHandle.h"
#include "python/src/Networkx.h"
#include "python/src/Pairs.h"
#include "python/src/Plugins.h"
#include "python/src/Progress.h"
#include "python/src/Rollback.h"
#include "python/src/Take.h"
#include "python/src/Texts.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <typeinfo>

namespace py = pybind11;
using korvane::python::GraphHandle;

namespace {

struct Warning {
  std::string file;
  unsigned long line, column;
  std::string what;
};

/// Issues the collected warnings as Python warnings (GIL held).
void issue(const std::vector<Warning>& warnings) {
  for (const Warning& w : warnings) {
    std::string text = w.file;
    if (w.line > 0)
      text += ":" + std::to_string(w.line) + (w.column > 0 ? ":" + std::to_string(w.column) : "");
    text += ": " + w.what;
    // A nonzero return means that Python's warning filter turned the warning into an exception; it
    // is passed on and the remaining warnings are not issued.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0)
      throw py::error_already_set();
  }
}

// A library that cannot be loaded costs a warning and not the call, unless the filter turns
// warnings into exceptions.
void warnLoadFailures(const std::vector<korvane::python::LoadFailure>& failures) {
  for (const auto& f : failures) {
    const std::string text =
        "cannot load plug-in library " + f.file + ": " + f.message + "; skipped";
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0)
      throw py::error_already_set();
  }
}

// Loads with the GIL released and collects the failures, because a Python warning may be raised
// only with the GIL held. The inner block ends the release before the warnings go out.
void ensurePlugins() {
  std::vector<korvane::python::LoadFailure> failures;
  {
    py::gil_scoped_release release;
    failures = korvane::python::ensureLoaded();
  }
  warnLoadFailures(failures);
}

// Checks the separator and the column types before a file is touched, and raises ValueError for a
// bad one.
korvane::python::FileOptions fileOptions(const std::string& format, const std::string& edges,
                                         const std::string& sep,
                                         const std::map<std::string, std::string>& columnTypes) {
  korvane::python::FileOptions options;
  options.format = format;
  options.edges = edges;
  // The word and the character both name the tab. The length is counted in bytes of UTF-8, so a
  // character outside ASCII such as "é", which takes two bytes, is refused. A quote or a line
  // break is refused because CSV needs it for its own syntax.
  if (sep == "tab" || sep == "\t")
    options.separator = '\t';
  else if (sep.size() == 1 && sep != "\"" && sep != "\r" && sep != "\n")
    options.separator = sep[0];
  else
    throw py::value_error("sep takes one character (or \"tab\"), not \"" + sep + "\"");
  for (const auto& [name, type] : columnTypes) {
    if (!(type == "string" || type == "integer" || type == "double" || type == "boolean"))
      throw py::value_error("column_types takes string, integer, double or boolean, not \"" + type +
                            "\" (for \"" + name + "\")");
    options.columnTypes[name] = type;
  }
  return options;
}

/// A path as Python gives it: a str or an os.PathLike.
std::string pathText(py::handle path) {
  // os.fsdecode raises TypeError for an object that is no path, so a wrong argument fails here,
  // while the GIL is still held.
  return py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
}

std::string optionalPath(const py::object& path) {
  return path.is_none() ? std::string() : pathText(path);
}

// Turns the Python arguments into C++ values first, reads without the GIL, then issues the
// warnings and wraps the document. When a warning is turned into an exception, no graph is
// returned.
GraphHandle readGraph(py::object pathObject, const std::optional<std::string>& format,
                      py::object edgesObject, const std::string& sep,
                      const std::optional<std::map<std::string, std::string>>& columnTypes) {
  const std::string path = pathText(pathObject);
  const korvane::python::FileOptions options =
      fileOptions(format.value_or(""), optionalPath(edgesObject), sep,
                  columnTypes.value_or(std::map<std::string, std::string>()));
  std::vector<Warning> warnings;
  korvane::Document doc;
  {
    py::gil_scoped_release release;
    doc = korvane::python::readFile(path, options,
                                    [&warnings](const std::string& file, unsigned long line,
                                                unsigned long column, const std::string& what) {
                                      // Runs without the GIL, so it may do nothing but store C++
                                      // values; touching a Python object or raising a warning here
                                      // could corrupt the interpreter.
                                      warnings.push_back({file, line, column, what});
                                    });
  }
  issue(warnings);
  return GraphHandle(std::move(doc));
}

void writeGraph(GraphHandle& graph, py::object pathObject, const std::optional<std::string>& format,
                py::object edgesObject, const std::string& sep) {
  const std::string path = pathText(pathObject);
  const korvane::python::FileOptions options =
      fileOptions(format.value_or(""), optionalPath(edgesObject), sep, {});
  std::vector<Warning> warnings;
  {
    // The order of these two lines matters. The busy flag is set while the GIL is still held, and
    // as destructors run in reverse, the GIL is taken back before the flag is cleared, also when
    // writeFile throws.
    GraphHandle::BusyScope busy(graph);
    py::gil_scoped_release release;
    korvane::python::writeFile(graph.document(), path, options,
                               [&warnings](const std::string& file, const std::string& what) {
                                 warnings.push_back({file, 0, 0, what});
                               });
  }
  // The write has finished by now, so a warning that is turned into an exception does not undo it.
  issue(warnings);
}

// --- plug-ins ---

std::string readableType(const std::string& typeName) {
  // The texts that typeid gives differ between compilers, so the table is built from typeid itself
  // and not from literals. With GCC or Clang, int is named "i", which is shown as "int". Types of
  // equal size, such as long and long long on many platforms, still have separate names and need
  // separate rows.
  struct Known {
    const char* name;
    const char* readable;
  };
  static const Known known[] = {
      {typeid(kor::PropertyInterface*).name(), "property"},
      {typeid(std::string).name(), "str"},
      {typeid(int).name(), "int"},
      {typeid(long).name(), "int"},
      {typeid(long long).name(), "int"},
      {typeid(unsigned).name(), "int"},
      {typeid(unsigned long).name(), "int"},
      {typeid(unsigned long long).name(), "int"},
      {typeid(double).name(), "float"},
      {typeid(float).name(), "float"},
      {typeid(bool).name(), "bool"},
  };
  for (const Known& k : known)
    if (typeName == k.name)
      return k.readable;
  // A type outside the table keeps its raw name, so a message can still tell it apart.
  return typeName;
}

py::list plugins() {
  ensurePlugins();
  py::list result;
  for (const std::string& name : kor::PluginLister::availablePlugins()) {
    const kor::Plugin* info = kor::PluginLister::pluginInformation(name);
    py::list parameters;
    for (const kor::ParameterDescription& p : info->getParameters()) {
      py::dict d;
      d["name"] = p.name;
      d["type"] = readableType(p.type);
      d["default"] = p.defaultValue;
      d["mandatory"] = p.mandatory;
      // A direction that is neither plain input nor plain output is shown as both.
      d["direction"] = p.direction == kor::IN_PARAM    ? "in"
                       : p.direction == kor::OUT_PARAM ? "out"
                                                       : "inout";
      d["help"] = p.help;
      parameters.append(d);
    }
    py::dict d;
    d["name"] = info->name();
    d["category"] = info->category();
    d["group"] = info->group();
    d["release"] = info->release();
    d["author"] = info->author();
    d["date"] = info->date();
    d["info"] = info->info();
    d["parameters"] = parameters;
    result.append(d);
  }
  return result;
}

std::vector<std::string> loadPlugins(const std::string& folder) {
  // The default plug-ins are loaded before the names are counted, so that they are not reported as
  // coming from this folder.
  ensurePlugins();
  const auto before = kor::PluginLister::availablePlugins();
  std::vector<korvane::python::LoadFailure> failures;
  {
    py::gil_scoped_release release;
    failures = korvane::python::loadFolder(folder);
  }
  warnLoadFailures(failures);
  const auto after = kor::PluginLister::availablePlugins();
  // The new names are read off as the tail of the list, which relies on PluginLister adding names
  // at the end. With 10 names before and 12 after, the last two are returned; with nothing added
  // the result is empty.
  return std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before.size()),
                                  after.end());
}

std::string declaredList(const kor::ParameterDescriptionList& declared) {
  std::string text;
  for (const kor::ParameterDescription& p : declared)
    text += (text.empty() ? "" : ", ") + p.name;
  return text.empty() ? "none" : text;
}

// Returns false for a value of the wrong kind, so that the caller can word the TypeError, and
// throws ValueError for an int that T cannot hold.
template <class T> bool setInteger(kor::DataSet& data, const std::string& name, py::handle value) {
  if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
    return false;
  if constexpr (std::is_signed<T>::value) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    // The flag catches values beyond long long, and the comparisons catch those beyond T. For a
    // 32-bit int, 2147483648 converts without overflow and is refused by the upper bound.
    if (overflow != 0 || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
      throw py::value_error("parameter \"" + name +
                            "\" is out of range: " + py::str(value).cast<std::string>());
    data.set<T>(name, static_cast<T>(v));
  } else {
    // Asks Python whether 0 > value before converting, because PyLong_AsUnsignedLongLong reports a
    // negative int as an overflow and the message would then speak of the range.
    if (py::int_(0).attr("__gt__")(value).cast<bool>())
      throw py::value_error("parameter \"" + name + "\" takes a non-negative integer, not " +
                            py::str(value).cast<std::string>());
    const unsigned long long v = PyLong_AsUnsignedLongLong(value.ptr());
    // The largest unsigned long long equals the error return, so it is an error only with an
    // exception set: for a 64-bit type, 2**64 - 1 passes and 2**64 fails.
    if ((v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) ||
        v > std::numeric_limits<T>::max()) {
      // The pending OverflowError is cleared before value is turned into text, since Python code
      // must not be called with an exception set.
      PyErr_Clear();
      throw py::value_error("parameter \"" + name +
                            "\" is out of range: " + py::str(value).cast<std::string>());
    }
    data.set<T>(name, static_cast<T>(v));
  }
  return true;
}

/// One parameter's Python value into the data set; false when it is not of the declared type.
bool setParameter(kor::DataSet& data, const kor::ParameterDescription& p, py::handle value) {
  // The declared type is a typeid name, and the value is stored as exactly that C++ type; this is
  // why int, long and long long have separate branches even where their sizes agree.
  const std::string& t = p.type;
  if (t == typeid(std::string).name()) {
    if (!PyUnicode_Check(value.ptr()))
      return false;
    data.set<std::string>(p.name, value.cast<std::string>());
    return true;
  }
  if (t == typeid(bool).name()) {
    if (!PyBool_Check(value.ptr()))
      return false;
    data.set<bool>(p.name, value.ptr() == Py_True);
    return true;
  }
  if (t == typeid(double).name() || t == typeid(float).name()) {
    // An int is accepted where a float is declared, but a bool is not, although Python counts it
    // as an int: 1 becomes 1.0, and True ends in the caller's TypeError.
    if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())))
      return false;
    const double v = value.cast<double>();
    if (t == typeid(double).name())
      data.set<double>(p.name, v);
    else
      data.set<float>(p.name, static_cast<float>(v));
    return true;
  }
  if (t == typeid(int).name())
    return setInteger<int>(data, p.name, value);
  if (t == typeid(long).name())
    return setInteger<long>(data, p.name, value);
  if (t == typeid(long long).name())
    return setInteger<long long>(data, p.name, value);
  if (t == typeid(unsigned).name())
    return setInteger<unsigned>(data, p.name, value);
  if (t == typeid(unsigned long).name())
    return setInteger<unsigned long>(data, p.name, value);
  if (t == typeid(unsigned long long).name())
    return setInteger<unsigned long long>(data, p.name, value);
  // Thrown instead of returning false, because no Python value would fit such a parameter and a
  // TypeError about the value would mislead.
  throw py::value_error("parameter \"" + p.name + "\" is of type " + t +
                        ", which korvane cannot pass");
}

// Works in two passes, names first and then values in declared order, so a misspelled name is
// reported before a value is converted. Property parameters are stored as bare pointers into the
// graph, so the graph and those properties must outlive the returned set.
kor::DataSet parameterSet(const kor::Plugin& info, GraphHandle& graph, const py::dict& given) {
  const kor::ParameterDescriptionList& declared = info.getParameters();
  for (auto item : given) {
    const std::string name = py::str(item.first).cast<std::string>();
    if (declared.find(name) == nullptr)
      throw py::value_error("no parameter \"" + name + "\" in " + info.name() +
                            "; its parameters: " + declaredList(declared));
  }
  kor::DataSet data;
  for (const kor::ParameterDescription& p : declared) {
    const bool isGiven = given.contains(py::str(p.name));
    if (!isGiven && !p.mandatory)
      continue; // the plug-in applies its own default
    // A property is given by name and passed as a pointer. A mandatory one that was not given
    // falls back to the declared default, read as a property name, and that property must exist in
    // the graph; an optional one left out was skipped above.
    if (p.type == typeid(kor::PropertyInterface*).name()) {
      std::string propertyName = p.defaultValue;
      if (isGiven) {
        py::handle value = given[py::str(p.name)];
        if (!PyUnicode_Check(value.ptr()))
          throw py::type_error(
              "parameter \"" + p.name + "\" takes the name of a property, not " +
              py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
        propertyName = value.cast<std::string>();
      }
      kor::PropertyInterface* property = graph.graph().getProperty(propertyName);
      if (property == nullptr) {
        std::string list;
        for (const auto& entry : graph.properties())
          list += (list.empty() ? "" : ", ") + entry.first;
        // The message says when the missing name came from the default, because the caller never
        // typed it and needs to know which parameter to set.
        throw py::value_error("the graph has no property \"" + propertyName + "\"" +
                              (isGiven ? std::string()
                                       : " (the default of parameter \"" + p.name +
                                             "\"; choose one with " + p.name + "=NAME)") +
                              "; its properties: " + (list.empty() ? "none" : list));
      }
      data.set<kor::PropertyInterface*>(p.name, property);
      continue;
    }
    // Reached only by a mandatory parameter that was not given; it is left out of the set, not
    // refused here.
    if (!isGiven)
      continue; // a plain parameter's default is the plug-in's own
    py::handle value = given[py::str(p.name)];
    if (!setParameter(data, p, value))
      throw py::type_error(
          "parameter \"" + p.name + "\" takes " + readableType(p.type) + ", not " +
          py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
  }
  return data;
}

// Loads the plug-ins itself, so an algorithm can be run without an earlier call that lists them.
const kor::Plugin& pluginNamed(const std::string& algorithm) {
  ensurePlugins();
  const kor::Plugin* info = korvane::python::findPlugin(algorithm);
  if (info == nullptr)
    throw py::value_error("no algorithm \"" + algorithm +
                          "\" among the loaded plug-ins: " + korvane::python::pluginNameList());
  return *info;
}

// Runs a plug-in on the graph in place. Arguments are checked and the graph's extent is noted with
// the GIL held, and the algorithm runs without it. The outcomes are then tried in order: an
// exception or Ctrl-C met by the progress, a run that did not start, a run that failed, and
// success, whose messages become a warning.
bool run(const std::string& algorithm, GraphHandle& graph, const py::dict& given,
         py::object callback, bool includeMissing) {
  const kor::Plugin& info = pluginNamed(algorithm);
  const std::string name = info.name();
  // Comes before parameterSet, which looks up properties in the graph; BusyScope would notice
  // another thread's work only after that.
  graph.checkIdle();
  kor::DataSet parameters = parameterSet(info, graph, given);
  korvane::python::PythonProgress progress(callback);
  // Has to be taken before the run, as dropAdditions needs the earlier extent to tell what the run
  // added.
  const korvane::python::GraphExtent before = korvane::python::GraphExtent::of(graph.graph());
  korvane::python::RunResult result;
  {
    // The flag is set before the GIL is released and cleared after it is taken back, for the same
    // reason as in writeGraph.
    GraphHandle::BusyScope busy(graph);
    py::gil_scoped_release release;
    result = korvane::python::runAlgorithm(name, graph.graph(), parameters, &progress,
                                           &graph.document(), includeMissing);
  }
  // A Ctrl-C that came after the plug-in's last look at its progress still cancels the run.
  progress.checkSignals();
  // Tested before the result, so that an exception from the callback or a Ctrl-C reaches the
  // caller even when the plug-in reported success. The additions are dropped first, because the
  // rethrow leaves the function.
  if (progress.failed()) {
    korvane::python::dropAdditions(graph.document(), before);
    progress.rethrowIfFailed();
  }
  // Tested before succeeded, so that a run that never began gets its own message; nothing is
  // dropped in this case.
  if (!result.started)
    throw std::runtime_error("the run of " + name + " cannot start" +
                             (result.messages.empty() ? "" : ": " + result.messages));
  if (!result.succeeded) {
    korvane::python::dropAdditions(graph.document(), before);
    const std::string reason = korvane::python::failureReason(name, result);
    throw std::runtime_error("the run of " + name + " failed" +
                             (reason.empty() ? "" : ": " + reason));
  }
  const std::string message = korvane::python::joinedMessage(name, result.messages);
  // The results stay in the graph even when the filter turns this warning into an exception.
  if (!message.empty())
    if (PyErr_WarnEx(PyExc_RuntimeWarning, (name + ": " + message).c_str(), 1) != 0)
      throw py::error_already_set();
  return true;
}

// --- the pairs of a column ---

/// The pairs of rows sharing a text, as a (2, pairs) int64 array of row positions.
py::array_t<std::int64_t> pairsArray(const korvane::python::TextColumn& column, bool includeMissing,
                                     py::object callback) {
  korvane::python::PythonProgress progress(callback);
  // The capsule takes ownership at once, so the positions are freed if a later step throws. On
  // success the array holds the capsule, and the buffer lives as long as the array does.
  auto* positions = new korvane::python::PairPositions();
  py::capsule owner(positions,
                    [](void* p) { delete static_cast<korvane::python::PairPositions*>(p); });
  korvane::python::PairsRun outcome;
  {
    py::gil_scoped_release release;
    outcome = korvane::python::pairsOf(column, includeMissing, &progress, *positions);
  }
  // As in run, a late Ctrl-C and then a callback's exception are raised ahead of the outcome's own
  // message.
  progress.checkSignals();
  progress.rethrowIfFailed();
  if (!outcome.succeeded)
    throw std::runtime_error("the run of Twinlink failed" +
                             (outcome.message.empty() ? "" : ": " + outcome.message));
  const auto count = static_cast<py::ssize_t>(positions->count);
  // Passing owner as the base makes the array use the buffer without copying it. The steps are in
  // bytes: with 3 pairs the second row starts 24 bytes after the first and neighbours are 8 apart,
  // so the buffer must hold the 3 first positions followed directly by the 3 second ones.
  return py::array_t<std::int64_t>({py::ssize_t(2), count},
                                   {static_cast<py::ssize_t>(count * sizeof(std::int64_t)),
                                    static_cast<py::ssize_t>(sizeof(std::int64_t))},
                                   positions->rows.get(), owner);
}

/// find_missing: values is an object column, missing None, and its missing values are found on
/// the way; None (nothing run) when only pandas can tell them.
py::object pairs(py::array values, py::object missing, bool includeMissing, py::object callback,
                 bool findMissing) {
  ensurePlugins();
  if (findMissing) {
    const std::optional<korvane::python::TextColumn> column =
        korvane::python::objectColumnTexts(values);
    return column ? py::object(pairsArray(*column, includeMissing, callback)) : py::none();
  }
  return pairsArray(korvane::python::columnTexts(values, missing), includeMissing, callback);
}

py::array_t<std::int64_t> attributePairs(py::dict nodes, py::str attribute, bool includeMissing,
                                         py::object callback) {
  ensurePlugins();
  // The texts are taken from the Python dict while the GIL is held; pairsArray then releases it
  // for the run.
  return pairsArray(korvane::python::attributeTexts(nodes, attribute), includeMissing, callback);
}

py::array_t<std::int64_t> sequencePairs(py::list values, const std::string& attribute,
                                        bool includeMissing, py::object callback) {
  ensurePlugins();
  return pairsArray(korvane::python::sequenceTexts(values, attribute), includeMissing, callback);
}

/// The pairs as two lists, sources and targets, whose zip is the edge list igraph's add_edges
/// takes: zip hands out one (source, target) tuple at a time, which igraph reads and drops, so no
/// list of millions of tuples is made. Each position's int is made once and shared.
py::tuple pairColumns(py::array_t<std::int64_t> pairs) {
  // Expects the layout pairsArray returns, one row per end, and not the one row per edge that
  // edge_ends gives.
  if (pairs.ndim() != 2 || pairs.shape(0) != 2)
    throw py::value_error("the pairs must be a (2, n) array");
  const auto view = pairs.unchecked<2>();
  const py::ssize_t count = pairs.shape(1);
  // Starts at -1 so that an array without pairs gives a table of size 0 and two empty lists.
  std::int64_t largest = -1;
  for (py::ssize_t i = 0; i < count; ++i) {
    // Positions index the table below, so a negative one has to be stopped before it is used.
    if (view(0, i) < 0 || view(1, i) < 0)
      throw py::value_error("a pair names a negative position");
    largest = std::max({largest, view(0, i), view(1, i)});
  }
  // One slot per position up to the largest, filled on first use. The pairs (0, 2) and (0, 5) make
  // six slots, of which 0, 2 and 5 get an int, and both entries of sources share the int 0. Memory
  // therefore follows the largest position, not the number of pairs.
  std::vector<py::object> ints(static_cast<std::size_t>(largest + 1));
  auto intOf = [&ints](std::int64_t position) {
    py::object& held = ints[static_cast<std::size_t>(position)];
    if (!held)
      held = py::int_(position);
    // PyList_SET_ITEM takes over one reference, so one is added for the list while the table keeps
    // its own.
    return held.inc_ref().ptr();
  };
  // The lists start at full length with empty slots, as PyList_SET_ITEM needs: it checks no bounds
  // and does not release an item it replaces. The loop fills each slot exactly once before Python
  // sees the lists.
  py::list sources(count), targets(count);
  for (py::ssize_t i = 0; i < count; ++i) {
    PyList_SET_ITEM(sources.ptr(), i, intOf(view(0, i)));
    PyList_SET_ITEM(targets.ptr(), i, intOf(view(1, i)));
  }
  return py::make_tuple(sources, targets);
}

} // namespace

// The names, argument names and defaults set here are what the Python package calls, so a change
// to one has to be made on both sides.
PYBIND11_MODULE(_korvane, m) {
  m.doc() = "The C++ side of the korvane package: graphs, files, plug-ins and runs.";

  // An exception that no clause below catches leaves the lambda, and pybind11 hands it to its
  // other translators, where std::invalid_argument becomes ValueError. FileError needs its own
  // clause because, as a std::runtime_error, it would otherwise arrive as RuntimeError.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown)
        std::rethrow_exception(thrown);
    } catch (const korvane::FormatError& e) {
      // The exception class is defined in Python, so it is looked up when needed, and the file,
      // line and column are passed to it as separate arguments.
      py::object type = py::module_::import("korvane._errors").attr("FormatError");
      py::object error = type(std::string(e.what()), e.file, e.line, e.column);
      PyErr_SetObject(type.ptr(), error.ptr());
    } catch (const korvane::python::FileError& e) {
      // Calling OSError with an errno yields the fitting subclass, such as FileNotFoundError for
      // ENOENT. This is why the type is read back from the object below and not set to OSError.
      py::object error =
          py::module_::import("builtins").attr("OSError")(e.error, std::strerror(e.error), e.path);
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    } catch (const std::ios_base::failure& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    }
  });

  py::class_<GraphHandle>(m, "Graph")
      .def(py::init<bool, bool>(), py::arg("directed") = true, py::arg("multigraph") = false)
      .def_property(
          "directed", [](const GraphHandle& g) { return g.document().directed; },
          [](GraphHandle& g, bool directed) {
            // Refused while busy, because a write or a run may be reading the document without the
            // GIL.
            g.checkIdle();
            g.document().directed = directed;
          })
      .def("number_of_nodes",
           [](const GraphHandle& g) {
             g.checkIdle();
             return g.graph().numberOfNodes();
           })
      .def("number_of_edges",
           [](const GraphHandle& g) {
             g.checkIdle();
             return g.graph().numberOfEdges();
           })
      .def(
          "add_node", [](GraphHandle& g, py::object id) { return g.addNode(id); },
          py::arg("id") = py::none())
      .def(
          "add_edge",
          [](GraphHandle& g, unsigned int source, unsigned int target, py::object id) {
            return g.addEdge(source, target, id);
          },
          py::arg("source"), py::arg("target"), py::arg("id") = py::none())
      .def("node_id", &GraphHandle::nodeId)
      .def("edge_id", &GraphHandle::edgeId)
      .def("edge_ids",
           [](const GraphHandle& g) {
             g.checkIdle();
             py::list ids;
             for (unsigned int e = 0; e < g.graph().numberOfEdges(); ++e)
               ids.append(g.edgeId(e));
             return ids;
           })
      .def_property(
          "multigraph", [](const GraphHandle& g) { return g.document().multigraph; },
          [](GraphHandle& g, bool multigraph) {
            g.checkIdle();
            g.document().multigraph = multigraph;
          })
      .def("node_ids",
           [](const GraphHandle& g) {
             g.checkIdle();
             py::list ids;
             for (unsigned int n = 0; n < g.graph().numberOfNodes(); ++n)
               ids.append(g.nodeId(n));
             return ids;
           })
      .def("edge_ends",
           [](const GraphHandle& g) {
             g.checkIdle();
             const unsigned int count = g.graph().numberOfEdges();
             // One row per edge, source first, holding node indices and not ids: an edge 0 from
             // node 4 to node 7 gives the first row 4, 7.
             py::array_t<std::int64_t> ends({py::ssize_t(count), py::ssize_t(2)});
             auto view = ends.mutable_unchecked<2>();
             for (unsigned int i = 0; i < count; ++i) {
               view(i, 0) = g.graph().source(kor::edge(i)).id;
               view(i, 1) = g.graph().target(kor::edge(i)).id;
             }
             return ends;
           })
      .def("properties", &GraphHandle::properties)
      .def(
          "add_property",
          [](GraphHandle& g, const std::string& name, const std::string& type) {
            g.addProperty(name, type);
          },
          py::arg("name"), py::arg("type"))
      .def("remove_property", &GraphHandle::removeProperty)
      .def("node_value", &GraphHandle::nodeValue)
      .def("edge_value", &GraphHandle::edgeValue)
      .def("set_node_value", &GraphHandle::setNodeValue)
      .def("set_edge_value", &GraphHandle::setEdgeValue)
      .def("node_values", &GraphHandle::nodeValues)
      .def("edge_values", &GraphHandle::edgeValues)
      .def("attributes", &GraphHandle::attributes)
      .def("set_attribute", &GraphHandle::setAttribute)
      .def("write", &writeGraph, py::arg("path"), py::arg("format") = py::none(),
           py::arg("edges") = py::none(), py::arg("sep") = ",");

  m.def("read", &readGraph, py::arg("path"), py::arg("format") = py::none(),
        py::arg("edges") = py::none(), py::arg("sep") = ",", py::arg("column_types") = py::none());
  m.def("plugins", &plugins);
  m.def("load_plugins", &loadPlugins, py::arg("folder"));
  m.def("_plugin_folders", &korvane::python::defaultFolders);
  m.def("_run", &run, py::arg("algorithm"), py::arg("graph"), py::arg("parameters"),
        py::arg("progress"), py::arg("include_missing"));
  m.def("_pairs", &pairs, py::arg("values"), py::arg("missing"), py::arg("include_missing"),
        py::arg("progress"), py::arg("find_missing") = false);
  m.def("_take_objects", &korvane::python::takeObjects, py::arg("objects"), py::arg("positions"));
  m.def("_attribute_pairs", &attributePairs, py::arg("nodes"), py::arg("attribute"),
        py::arg("include_missing"), py::arg("progress"));
  m.def("_sequence_pairs", &sequencePairs, py::arg("values"), py::arg("attribute"),
        py::arg("include_missing"), py::arg("progress"));
  m.def("_copy_graph", &korvane::python::copyGraph, py::arg("nodes"), py::arg("adjacency"),
        py::arg("copied_nodes"), py::arg("successors"), py::arg("predecessors"),
        py::arg("multigraph"));
  m.def("_pair_columns", &pairColumns, py::arg("pairs"));
  m.def("_insert_edges", &korvane::python::insertEdges, py::arg("successors"),
        py::arg("predecessors"), py::arg("multigraph"), py::arg("nodes"), py::arg("pairs"),
        py::arg("label"), py::arg("value"));
  m.def("_check_signals", [] {
    // Runs the Python handlers of pending signals. A nonzero result means that one of them raised,
    // KeyboardInterrupt after a Ctrl-C for example, and that exception is passed on.
    if (PyErr_CheckSignals() != 0)
      throw py::error_already_set();
  });
  // Gives the empty text, not an error, for a value that no property could hold.
  m.def("_type_of_value", [](py::handle v) { return std::string(GraphHandle::typeOfValue(v)); });
}
