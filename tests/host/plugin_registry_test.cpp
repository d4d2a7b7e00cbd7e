// The plug-in registry with real plug-in libraries: two small test libraries whose global factory
// registers itself at load, loaded one by one and by folder, plus copies and files that are no
// library.
//
// Each test loads what it needs: the registry lives as long as the process, and the tests may run
// in one process or each in its own.
#include "host/DataSet.h"
#include "host/Graph.h"
#include "host/PluginLister.h"
#include "host/PluginProgress.h"
#include "host/Streams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const char* const alphaPath = TEST_PLUGIN_ALPHA;
const char* const betaPath = TEST_PLUGIN_BETA;
const char* const alphaName = "HostTestAlpha";
const char* const betaName = "HostTestBeta";

std::size_t occurrences(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
    ++n;
  return n;
}

void copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  ASSERT_TRUE(in && out) << from << " -> " << to;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  ASSERT_TRUE(out) << path;
}

/// A fresh folder, and the warning stream captured.
class Registry : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "korvane-registry-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    folder = buffer.data();
    kor::setWarningStream(&warnings);
  }
  void TearDown() override {
    kor::setWarningStream(nullptr);
    // The libraries stay loaded; removing their files does not disturb them.
    std::string command = "rm -rf '" + folder + "'";
    (void)std::system(command.c_str());
  }

  static void loadAlpha() {
    std::string message;
    ASSERT_TRUE(kor::loadPluginLibrary(alphaPath, message)) << message;
  }

  std::string folder;
  std::ostringstream warnings;
};

TEST_F(Registry, LoadingALibraryRegistersItsFactoryOnce) {
  bool known = kor::PluginLister::pluginExists(alphaName);
  std::size_t before = kor::PluginLister::numberOfPlugins();
  loadAlpha();
  EXPECT_TRUE(kor::PluginLister::pluginExists(alphaName));
  EXPECT_EQ(kor::PluginLister::numberOfPlugins(), before + (known ? 0 : 1));
  EXPECT_EQ(occurrences(kor::PluginLister::availablePlugins(), alphaName), 1u);
  EXPECT_NE(kor::PluginLister::factory(alphaName), nullptr);

  // Loading the same file again is the same library: nothing registers twice.
  loadAlpha();
  EXPECT_EQ(kor::PluginLister::numberOfPlugins(), before + (known ? 0 : 1));
  EXPECT_EQ(warnings.str(), "");
  EXPECT_EQ(kor::PluginLister::availablePlugins().size(), kor::PluginLister::numberOfPlugins());
}

TEST_F(Registry, PluginInformationGivesIdentityAndParameters) {
  loadAlpha();
  const kor::Plugin* info = kor::PluginLister::pluginInformation(alphaName);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->name(), alphaName);
  EXPECT_EQ(info->group(), "Testing");
  EXPECT_EQ(info->category(), "Algorithm");
  EXPECT_EQ(info->icon(), ":/korvane/gui/icons/32/plugin_algorithm.png");
  EXPECT_EQ(info->release(), "2.13.4");
  EXPECT_EQ(info->major(), "2");
  EXPECT_EQ(info->minor(), "13");
  EXPECT_EQ(info->korvaneRelease(), "4.8");
  EXPECT_EQ(info->korvaneMajor(), "4");
  EXPECT_EQ(info->korvaneMinor(), "8");
  EXPECT_EQ(info->id(), 0);
  EXPECT_EQ(info->programmingLanguage(), "C++");

  const kor::ParameterDescriptionList& parameters = info->getParameters();
  ASSERT_EQ(parameters.size(), 2u);
  EXPECT_EQ(parameters[0].name, "count");
  EXPECT_EQ(parameters[0].type, typeid(int).name());
  EXPECT_EQ(parameters[0].defaultValue, "3");
  EXPECT_TRUE(parameters[0].mandatory);
  EXPECT_EQ(parameters[0].direction, kor::IN_PARAM);
  EXPECT_EQ(parameters[1].name, "score");
  EXPECT_EQ(parameters[1].direction, kor::OUT_PARAM);
  EXPECT_FALSE(parameters[1].mandatory);

  // The reference object was built without a context.
  auto* algorithm = dynamic_cast<const kor::Algorithm*>(info);
  ASSERT_NE(algorithm, nullptr);
  EXPECT_EQ(algorithm->graph, nullptr);
  EXPECT_EQ(kor::PluginLister::pluginInformation("NoSuchPlugin"), nullptr);
}

class OtherContext : public kor::PluginContext {
public:
  kor::Graph* graph = reinterpret_cast<kor::Graph*>(0x10);
};

TEST_F(Registry, ObjectsAreMadeByNameFromEachKindOfContext) {
  loadAlpha();
  kor::Graph graph;
  kor::DataSet dataSet;
  dataSet.set("count", 4);
  kor::SimplePluginProgress progress;
  kor::AlgorithmContext context(&graph, &dataSet, &progress);

  std::unique_ptr<kor::Plugin> plugin(kor::PluginLister::getPluginObject(alphaName, &context));
  auto* algorithm = dynamic_cast<kor::Algorithm*>(plugin.get());
  ASSERT_NE(algorithm, nullptr);
  EXPECT_EQ(algorithm->graph, &graph);
  EXPECT_EQ(algorithm->dataSet, &dataSet);
  EXPECT_EQ(algorithm->pluginProgress, &progress);
  ASSERT_TRUE(algorithm->run());
  EXPECT_EQ(graph.numberOfNodes(), 4u);
  double score = 0;
  EXPECT_TRUE(dataSet.get("score", score));
  EXPECT_EQ(score, 4.0);

  // Each call makes a new object.
  std::unique_ptr<kor::Plugin> second(kor::PluginLister::getPluginObject(alphaName, &context));
  EXPECT_NE(second.get(), plugin.get());

  std::unique_ptr<kor::Plugin> bare(kor::PluginLister::getPluginObject(alphaName, nullptr));
  auto* bareAlgorithm = dynamic_cast<kor::Algorithm*>(bare.get());
  ASSERT_NE(bareAlgorithm, nullptr);
  EXPECT_EQ(bareAlgorithm->graph, nullptr);
  EXPECT_EQ(bareAlgorithm->dataSet, nullptr);
  EXPECT_EQ(bareAlgorithm->pluginProgress, nullptr);
  EXPECT_EQ(bare->name(), alphaName);
  EXPECT_EQ(bare->getParameters().size(), 2u);

  OtherContext other;
  std::unique_ptr<kor::Plugin> foreign(kor::PluginLister::getPluginObject(alphaName, &other));
  auto* foreignAlgorithm = dynamic_cast<kor::Algorithm*>(foreign.get());
  ASSERT_NE(foreignAlgorithm, nullptr);
  EXPECT_EQ(foreignAlgorithm->graph, nullptr);
  EXPECT_EQ(foreignAlgorithm->dataSet, nullptr);
  EXPECT_EQ(foreignAlgorithm->pluginProgress, nullptr);

  EXPECT_EQ(kor::PluginLister::getPluginObject("NoSuchPlugin", &context), nullptr);
}

TEST_F(Registry, ASecondLibraryUnderATakenNameIsRefusedWithAWarning) {
  loadAlpha();
  kor::FactoryInterface* original = kor::PluginLister::factory(alphaName);
  std::size_t before = kor::PluginLister::numberOfPlugins();
  std::string copy = folder + "/libalpha-copy.so", message;
  copyFile(alphaPath, copy);

  EXPECT_TRUE(kor::loadPluginLibrary(copy, message)) << message; // it loads, but registers nothing
  EXPECT_EQ(kor::PluginLister::numberOfPlugins(), before);
  EXPECT_EQ(kor::PluginLister::factory(alphaName), original);
  EXPECT_EQ(occurrences(kor::PluginLister::availablePlugins(), alphaName), 1u);
  EXPECT_EQ(countOf(warnings.str(), "\n"), 1u);
  EXPECT_THAT(warnings.str(), HasSubstr(alphaName));
}

TEST_F(Registry, AFileThatIsNoLibraryIsAFailureWithTheLoadersMessage) {
  std::size_t before = kor::PluginLister::numberOfPlugins();
  std::string bogus = folder + "/libbogus.so", message;
  writeFile(bogus, "this is a text file, not a shared library\n");
  EXPECT_FALSE(kor::loadPluginLibrary(bogus, message));
  EXPECT_THAT(message, HasSubstr("libbogus.so"));
  EXPECT_EQ(kor::PluginLister::numberOfPlugins(), before);

  std::string missingMessage;
  EXPECT_FALSE(kor::loadPluginLibrary(folder + "/libmissing.so", missingMessage));
  EXPECT_THAT(missingMessage, HasSubstr("libmissing.so"));
  EXPECT_NE(missingMessage, message);
}

// A folder of libraries under ordinary and versioned names, a name with ".so" in the middle of it,
// two files that are no library, and files that are no library by name.
TEST_F(Registry, LoadingAFolderLoadsEachLibraryInNameOrderAndReportsTheFailures) {
  loadAlpha();
  bool betaKnown = kor::PluginLister::pluginExists(betaName);
  std::size_t before = kor::PluginLister::numberOfPlugins();
  copyFile(betaPath, folder + "/libbeta.sorted.so");
  copyFile(alphaPath, folder + "/libalpha.so.2"); // a duplicate, so loading it warns
  writeFile(folder + "/zz-broken.so", "not a library");
  writeFile(folder + "/aa-broken.so", "");
  writeFile(folder + "/notes.txt", "not a library either, and not named like one");
  writeFile(folder + "/so", "");

  std::vector<kor::PluginLoadFailure> failures = kor::loadPluginLibraries(folder);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].file, folder + "/aa-broken.so");
  EXPECT_EQ(failures[1].file, folder + "/zz-broken.so");
  for (const kor::PluginLoadFailure& failure : failures)
    EXPECT_THAT(failure.message, HasSubstr(failure.file));

  EXPECT_TRUE(kor::PluginLister::pluginExists(betaName));
  EXPECT_EQ(kor::PluginLister::numberOfPlugins(), before + (betaKnown ? 0 : 1));
  // The versioned copy of alpha was loaded and refused.
  EXPECT_EQ(countOf(warnings.str(), alphaName), 1u);
  const kor::Plugin* beta = kor::PluginLister::pluginInformation(betaName);
  ASSERT_NE(beta, nullptr);
  EXPECT_EQ(beta->major(), "7");
  EXPECT_EQ(beta->minor(), "");
}

TEST_F(Registry, AFolderThatDoesNotExistLoadsNothingAndFailsNothing) {
  std::size_t before = kor::PluginLister::numberOfPlugins();
  EXPECT_THAT(kor::loadPluginLibraries(folder + "/absent"), IsEmpty());
  EXPECT_THAT(kor::loadPluginLibraries(folder), IsEmpty()); // empty
  EXPECT_EQ(kor::PluginLister::numberOfPlugins(), before);
}

/// A library unloaded with dlclose takes its factory out of the registry: the registry must never
/// call into code that is gone (at exit, its destructor used to delete the library's reference
/// object through an unmapped virtual table). Loaded again, it registers again, and the process
/// then exits with it loaded.
TEST(PluginUnload, AnUnloadedLibraryWithdrawsItsFactory) {
  const char* const gammaPath = TEST_PLUGIN_GAMMA;
  const std::string gammaName = "HostTestGamma";
  ASSERT_FALSE(kor::PluginLister::pluginExists(gammaName));
  const std::size_t before = kor::PluginLister::numberOfPlugins();
  void* handle = dlopen(gammaPath, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  ASSERT_TRUE(kor::PluginLister::pluginExists(gammaName));
  {
    std::unique_ptr<kor::Plugin> object(kor::PluginLister::getPluginObject(gammaName, nullptr));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->release(), "1.0");
  }
  ASSERT_EQ(dlclose(handle), 0);
  EXPECT_EQ(dlopen(gammaPath, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
  EXPECT_FALSE(kor::PluginLister::pluginExists(gammaName));
  EXPECT_EQ(kor::PluginLister::factory(gammaName), nullptr);
  EXPECT_EQ(kor::PluginLister::pluginInformation(gammaName), nullptr);
  EXPECT_EQ(kor::PluginLister::numberOfPlugins(), before);
  EXPECT_EQ(occurrences(kor::PluginLister::availablePlugins(), gammaName), 0u);

  std::string message;
  ASSERT_TRUE(kor::loadPluginLibrary(gammaPath, message)) << message;
  EXPECT_TRUE(kor::PluginLister::pluginExists(gammaName));
  EXPECT_EQ(kor::PluginLister::numberOfPlugins(), before + 1);
}

} // namespace

namespace {

// A search path's empty entries (leading, trailing, doubled colons) would name the current
// folder: they are skipped, never turned into "".
TEST(FolderList, SplitsAtColonsAndSkipsEmptyEntries) {
  struct Case {
    const char* path;
    std::vector<std::string> folders;
  };
  const std::vector<Case> cases = {
      {nullptr, {}},
      {"", {}},
      {":::", {}},
      {"/a", {"/a"}},
      {"/a:/b", {"/a", "/b"}},
      {":/a::/b:", {"/a", "/b"}},
      {"rel/x:/abs y", {"rel/x", "/abs y"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kor::splitFolderList(c.path), c.folders) << (c.path ? c.path : "(null)");
}

} // namespace
