/*
 * Loads the plug-ins, then prints each registered one with its parameters as indented text on
 * standard output. Loading must come first, because the listing reads the registry that it fills.
 * Output is buffered, so the command succeeds only after a final flush.
 */
#include "cli/Commands.h"

#include "cli/ExitCode.h"
#include "cli/HelpText.h"
#include "cli/Parameters.h"
#include "cli/PluginFolders.h"
#include "host/PluginLister.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>

namespace korvane::cli {

namespace {

// Pads the label to 11 columns, one more than "parameters", so values line up; an empty label
// continues the field above.
void printField(const char* indent, const char* label, const std::string& value) {
  fmt::print("{}{:<11}{}\n", indent, label, value);
}

void printPlugin(const kor::Plugin& plugin) {
  fmt::print("{}\n", plugin.name());
  printField("  ", "category", plugin.category());
  printField("  ", "group", plugin.group());
  printField("  ", "release", plugin.release());
  printField("  ", "info", plugin.info());
  const kor::ParameterDescriptionList& parameters = plugin.getParameters();
  if (parameters.empty()) {
    printField("  ", "parameters", "none");
    return;
  }
  std::fputs("  parameters\n", stdout);
  for (const kor::ParameterDescription& p : parameters) {
    fmt::print("    {}\n", p.name);
    printField("      ", "type", readableTypeName(p.type));
    // An empty default is shown as "(none)" too, so the two cases look alike.
    printField("      ", "default", p.defaultValue.empty() ? "(none)" : p.defaultValue);
    printField("      ", "mandatory", p.mandatory ? "yes" : "no");
    // Input is the usual direction and goes unmentioned.
    if (p.direction != kor::IN_PARAM)
      printField("      ", "direction", p.direction == kor::OUT_PARAM ? "out" : "in and out");
    // Only the first line carries the label; a help text that yields no lines prints no field.
    const std::vector<std::string> help = htmlToText(p.help);
    for (std::size_t i = 0; i < help.size(); ++i)
      printField("      ", i == 0 ? "help" : "", help[i]);
  }
}

} // namespace

int pluginsCommand(const std::vector<std::string>& pluginDirs) {
  loadPlugins(pluginFolders(pluginDirs, std::getenv("KORVANE_PLUGIN_PATH"), executableFolder()));
  bool first = true;
  for (const std::string& name : kor::PluginLister::availablePlugins()) {
    if (!first)
      std::fputc('\n', stdout);
    first = false;
    printPlugin(*kor::PluginLister::pluginInformation(name));
  }
  // ferror also catches a write that failed before this flush, for instance on a full disk.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    throw Failure(EXIT_CANNOT_CREATE, "<stdout>", 0, 0, "cannot write");
  return EXIT_OK;
}

} // namespace korvane::cli
