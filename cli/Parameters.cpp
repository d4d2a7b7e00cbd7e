/*
 * Checks `-p` texts against a plug-in's declared parameters and turns them into typed entries of a
 * kor::DataSet. The table valueKinds ties each run-time type name to a conversion;
 * checkAssignments and buildDataSet both go through it, so they accept the same texts. Properties
 * take a separate path, because their value is a pointer that only the loaded graph can supply.
 * The order is parseAssignments, checkAssignments, then buildDataSet, which does not itself report
 * unknown names or texts that fail to convert.
 */
#include "cli/Parameters.h"

#include "cli/ExitCode.h"
#include "host/Graph.h"
#include "host/PlainText.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace korvane::cli {

namespace {

/// How korvane passes one value type: its run-time name, a word for messages, and the conversion
/// into a data set (false when the text is no value of the type).
struct ValueKind {
  const char* typeName;
  // Includes its article, since it is put straight into "takes an integer, not ...".
  const char* word;
  bool (*set)(kor::DataSet& dataSet, const std::string& name, const std::string& text);
};

// Parse is a template argument, so each instantiation is a plain function whose address fits
// ValueKind::set. The data set is touched only after a successful parse: for an int, " 12 " stores
// 12, while "12x" returns false and stores nothing.
template <class T, bool (*Parse)(std::string_view, T&)>
bool setParsed(kor::DataSet& dataSet, const std::string& name, const std::string& text) {
  T value{};
  if (!Parse(kor::trimBlanks(text), value))
    return false;
  dataSet.set<T>(name, value);
  return true;
}

// Takes the text as it is, blanks included, and accepts an empty one, so a string parameter cannot
// fail its check.
bool setString(kor::DataSet& dataSet, const std::string& name, const std::string& text) {
  dataSet.set<std::string>(name, text);
  return true;
}

// In each row the type given to typeid and the one given to setParsed must be the same, since the
// value is stored under the latter. long and long long need separate rows even where they have the
// same width: they are distinct types with distinct names.
const ValueKind valueKinds[] = {
    {typeid(std::string).name(), "a text", setString},
    {typeid(int).name(), "an integer", setParsed<int, kor::parseInteger<int>>},
    {typeid(long).name(), "an integer", setParsed<long, kor::parseInteger<long>>},
    {typeid(long long).name(), "an integer", setParsed<long long, kor::parseInteger<long long>>},
    {typeid(unsigned).name(), "a non-negative integer",
     setParsed<unsigned, kor::parseInteger<unsigned>>},
    {typeid(unsigned long).name(), "a non-negative integer",
     setParsed<unsigned long, kor::parseInteger<unsigned long>>},
    {typeid(unsigned long long).name(), "a non-negative integer",
     setParsed<unsigned long long, kor::parseInteger<unsigned long long>>},
    {typeid(double).name(), "a number", setParsed<double, kor::parseReal<double>>},
    {typeid(float).name(), "a number", setParsed<float, kor::parseReal<float>>},
    {typeid(bool).name(), "true or false", setParsed<bool, kor::parseBoolean>},
};

// Compares the characters of the names, not their addresses. Null means that korvane cannot pass
// the type; property pointers are not in the table either, so callers test isPropertyParameter
// first.
const ValueKind* valueKind(const std::string& typeName) {
  for (const ValueKind& kind : valueKinds)
    if (typeName == kind.typeName)
      return &kind;
  return nullptr;
}

std::string declaredList(const kor::ParameterDescriptionList& declared) {
  std::string text;
  for (const kor::ParameterDescription& p : declared)
    text += (text.empty() ? "" : ", ") + p.name;
  return text.empty() ? "none" : text;
}

// The result points into the vector and is valid only until the vector changes.
const Assignment* findAssignment(const std::vector<Assignment>& assignments,
                                 const std::string& name) {
  for (const Assignment& a : assignments)
    if (a.name == name)
      return &a;
  return nullptr;
}

// Stores the pointer, not the property, so the graph must outlive the use of the data set.
// isDefault only changes the message: a user who never typed the missing name is told which
// parameter it came from.
void setProperty(kor::DataSet& dataSet, const kor::ParameterDescription& description,
                 const std::string& propertyName, bool isDefault, kor::Graph& graph,
                 const std::string& inputName) {
  kor::PropertyInterface* property = graph.getProperty(propertyName);
  if (property == nullptr)
    throw Failure(EXIT_USAGE, inputName, 0, 0,
                  "the graph has no property \"" + propertyName + "\"" +
                      (isDefault ? " (the default of parameter \"" + description.name +
                                       "\"; choose one with -p " + description.name + "=NAME)"
                                 : std::string()) +
                      "; its properties: " + propertyList(graph));
  dataSet.set<kor::PropertyInterface*>(description.name, property);
}

} // namespace

std::string readableTypeName(const std::string& typeName) {
  // Handled first because demangling would give the long std::basic_string<...> form.
  if (typeName == typeid(std::string).name())
    return "std::string";
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, hence std::free as the deleter; on failure it
  // returns null and the raw name is used.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(typeName.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : typeName;
}

bool isPropertyParameter(const kor::ParameterDescription& description) {
  return description.type == typeid(kor::PropertyInterface*).name();
}

std::vector<Assignment> parseAssignments(const std::vector<std::string>& texts) {
  std::vector<Assignment> assignments;
  for (const std::string& text : texts) {
    const std::size_t equal = text.find('=');
    // Position 0 means an empty name. An empty value passes: "label=" gives "label" and "", and
    // "label=a=b" gives "label" and "a=b".
    if (equal == std::string::npos || equal == 0)
      throw Failure(EXIT_USAGE, "-p takes NAME=VALUE, not \"" + text + "\"");
    Assignment a{text.substr(0, equal), text.substr(equal + 1)};
    if (findAssignment(assignments, a.name) != nullptr)
      throw Failure(EXIT_USAGE, "parameter \"" + a.name + "\" is given twice");
    assignments.push_back(std::move(a));
  }
  return assignments;
}

void checkAssignments(const std::string& pluginName, const kor::ParameterDescriptionList& declared,
                      const std::vector<Assignment>& assignments) {
  for (const Assignment& a : assignments) {
    const kor::ParameterDescription* description = declared.find(a.name);
    if (description == nullptr)
      throw Failure(EXIT_USAGE, "no parameter \"" + a.name + "\" in " + pluginName +
                                    "; its parameters: " + declaredList(declared));
    // The graph is not read yet, so only an empty name can be refused here; setProperty finds out
    // later whether the property exists.
    if (isPropertyParameter(*description)) {
      if (a.value.empty())
        throw Failure(EXIT_USAGE, "parameter \"" + a.name + "\" needs the name of a property");
      continue;
    }
    const ValueKind* kind = valueKind(description->type);
    if (kind == nullptr)
      throw Failure(EXIT_USAGE, "parameter \"" + a.name + "\" is of type " +
                                    readableTypeName(description->type) +
                                    ", which korvane cannot pass");
    // The conversion is run for its verdict alone, and the converted value is dropped with
    // scratch.
    kor::DataSet scratch;
    if (!kind->set(scratch, a.name, a.value))
      throw Failure(EXIT_USAGE, "parameter \"" + a.name + "\" takes " + kind->word + ", not \"" +
                                    a.value + "\"");
  }
}

kor::DataSet buildDataSet(const kor::ParameterDescriptionList& declared,
                          const std::vector<Assignment>& assignments, kor::Graph& graph,
                          const std::string& inputName) {
  kor::DataSet dataSet;
  // Goes through the declarations rather than the assignments, so an undeclared name would be
  // passed over silently here.
  for (const kor::ParameterDescription& description : declared) {
    const Assignment* given = findAssignment(assignments, description.name);
    if (given == nullptr && !description.mandatory)
      continue; // the plug-in applies its own default
    // From here on, either a value was given or the parameter is mandatory and its default is
    // used.
    const std::string& text = given ? given->value : description.defaultValue;
    if (isPropertyParameter(description)) {
      // Only an absent value is tested, since checkAssignments has already refused an empty one
      // that was given.
      if (given == nullptr && text.empty())
        throw Failure(EXIT_USAGE, inputName, 0, 0,
                      "parameter \"" + description.name + "\" is mandatory; give it with -p " +
                          description.name +
                          "=NAME; the graph's properties: " + propertyList(graph));
      setProperty(dataSet, description, text, given == nullptr, graph, inputName);
      continue;
    }
    const ValueKind* kind = valueKind(description.type);
    // Mandatory parameters of a type korvane cannot pass are left to the plug-in, which knows
    // its own default; checkAssignments already refused giving one.
    if (kind == nullptr)
      continue;
    if (!kind->set(dataSet, description.name, text) && given == nullptr)
      continue; // a default that is no value of its type: let the plug-in decide
  }
  return dataSet;
}

std::string propertyList(const kor::Graph& graph) {
  std::string text;
  // The caller owns the iterator, so the unique_ptr deletes it.
  std::unique_ptr<kor::Iterator<std::string>> names(graph.getPropertyNames());
  while (names->hasNext())
    text += (text.empty() ? "" : ", ") + names->next();
  return text.empty() ? "none" : text;
}

} // namespace korvane::cli
