// Turning `-p NAME=VALUE` texts into the data set of a plug-in run.
//
// A parameter's declared type is the platform's run-time type name (`typeid(T).name()`). korvane
// passes these types: `kor::PropertyInterface*` (the value names a property of the graph),
// `std::string`, the integer types int, unsigned int, long, unsigned long, long long and
// unsigned long long (decimal, range-checked), double and float (also inf, -inf, nan), and bool
// (true/false, yes/no, 1/0, any case), read as the host reads values (host/PlainText.h) once the
// blanks around them are trimmed. A parameter of any other type can be listed but not given.
//
// Values are checked in two steps so that a bad command line fails before a large input is read:
// `checkAssignments` needs only the plug-in's declarations, `buildDataSet` then needs the graph.
#ifndef KORVANE_CLI_PARAMETERS_H
#define KORVANE_CLI_PARAMETERS_H

#include "host/DataSet.h"
#include "host/Plugin.h"

#include <string>
#include <utility>
#include <vector>

namespace kor {
class Graph;
}

namespace korvane::cli {

/// The readable form of a type name: "kor::PropertyInterface*" for "PN3kor17PropertyInterfaceE",
/// "std::string" for the standard string; the raw name when it cannot be demangled.
std::string readableTypeName(const std::string& typeName);

/// Whether a parameter of that declared type names a property of the graph.
bool isPropertyParameter(const kor::ParameterDescription& description);

struct Assignment {
  std::string name;
  std::string value;
};

/// Splits "NAME=VALUE" texts (the first '=' separates). Throws Failure (usage) for a text without
/// '=' or with an empty name, and for a name given twice.
std::vector<Assignment> parseAssignments(const std::vector<std::string>& texts);

/// Throws Failure (usage) for a name the plug-in does not declare (listing the declared ones), a
/// type korvane cannot pass, or a value that is not of the declared type.
void checkAssignments(const std::string& pluginName, const kor::ParameterDescriptionList& declared,
                      const std::vector<Assignment>& assignments);

/// The run's data set: each assignment, then the default of each mandatory parameter not given
/// (a property default names a property of graph too). Throws Failure (usage) when a named
/// property is missing, listing the graph's properties; `inputName` is the input shown in that
/// message.
kor::DataSet buildDataSet(const kor::ParameterDescriptionList& declared,
                          const std::vector<Assignment>& assignments, kor::Graph& graph,
                          const std::string& inputName);

/// The graph's property names, comma-separated, or "none".
std::string propertyList(const kor::Graph& graph);

} // namespace korvane::cli

#endif
