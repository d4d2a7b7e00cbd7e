#include "cli/Commands.h"

#include "cli/ExitCode.h"
#include "cli/HelpText.h"
#include "cli/Parameters.h"
#include "cli/PluginFolders.h"
#include "host/PluginLister.h"

#include <cstdlib>
#include <iostream>

namespace korvane::cli {

namespace {

void printField(const char* indent, const char* label, const std::string& value) {
  std::cout << indent << label << std::string(11 - std::string(label).size(), ' ') << value << '\n';
}

void printPlugin(const kor::Plugin& plugin) {
  std::cout << plugin.name() << '\n';
  printField("  ", "category", plugin.category());
  printField("  ", "group", plugin.group());
  printField("  ", "release", plugin.release());
  printField("  ", "info", plugin.info());
  const kor::ParameterDescriptionList& parameters = plugin.getParameters();
  if (parameters.empty()) {
    printField("  ", "parameters", "none");
    return;
  }
  std::cout << "  parameters\n";
  for (const kor::ParameterDescription& p : parameters) {
    std::cout << "    " << p.name << '\n';
    printField("      ", "type", readableTypeName(p.type));
    printField("      ", "default", p.defaultValue.empty() ? "(none)" : p.defaultValue);
    printField("      ", "mandatory", p.mandatory ? "yes" : "no");
    if (p.direction != kor::IN_PARAM)
      printField("      ", "direction", p.direction == kor::OUT_PARAM ? "out" : "in and out");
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
      std::cout << '\n';
    first = false;
    printPlugin(*kor::PluginLister::pluginInformation(name));
  }
  std::cout << std::flush;
  if (!std::cout)
    throw Failure(EXIT_CANNOT_CREATE, "<stdout>", 0, 0, "cannot write");
  return EXIT_OK;
}

} // namespace korvane::cli
