// The plug-in library as a framework meets it: registration at load, identity, parameters.

#include "PluginFixture.h"

#include "host/PluginLister.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

using testing_twinlink::libraryHandle;
using testing_twinlink::makeTwinlink;

namespace {

// The pieces join with no separator and the comparison is byte for byte, so each run of four
// blanks between the style rules counts.
const std::string expectedHelp =
    "<!DOCTYPE html><html><head><style type=\"text/css\">.body { font-family: \"Segoe UI\", "
    "Candara, \"Bitstream Vera Sans\", \"DejaVu Sans\", \"Bitstream Vera Sans\", \"Trebuchet MS\", "
    "Verdana, \"Verdana Ref\", sans-serif; }    .paramtable { width: 100%; border: 0px; "
    "border-bottom: 1px solid #C9C9C9; padding: 5px; }    .help { font-style: italic; font-size: "
    "90%; }</style></head><body><table border=\"0\" class=\"paramtable\"><tr><td><b>type</b>"
    "<td>PropertyInterface*</td></tr></table><p class=\"help\">Specify the property that will be "
    "used to connect the nodes</p></body></html>";

// A plug-in that took this for an AlgorithmContext without checking its type could pick up the 0x1
// pointer, where the context test expects null.
class OtherContext : public kor::PluginContext {
public:
  kor::Graph* graph = reinterpret_cast<kor::Graph*>(0x1); // must never be read as a graph
};

// Holds for the registry's description object and for objects built from a null, an algorithm or a
// foreign context, so none of these values may depend on the context.
void expectIdentity(const kor::Algorithm& plugin) {
  EXPECT_EQ(plugin.name(), "Twinlink");
  EXPECT_EQ(plugin.group(), "General");
  EXPECT_EQ(plugin.category(), "Algorithm");
  EXPECT_EQ(plugin.date(), "26/03/10");
  EXPECT_EQ(plugin.info(), "Beta");
  EXPECT_EQ(plugin.release(), "1.0");
  EXPECT_EQ(plugin.korvaneRelease(), "4.8");
  EXPECT_EQ(plugin.icon(), ":/korvane/gui/icons/32/plugin_algorithm.png");
  EXPECT_FALSE(plugin.author().empty());
  // The parts are the two sides of the dot: "1.0" gives "1" and "0", "4.8" gives "4" and "8".
  EXPECT_EQ(plugin.major(), "1");
  EXPECT_EQ(plugin.minor(), "0");
  EXPECT_EQ(plugin.korvaneMajor(), "4");
  EXPECT_EQ(plugin.korvaneMinor(), "8");
  EXPECT_EQ(plugin.id(), 0);
  EXPECT_EQ(plugin.programmingLanguage(), "C++");

  const kor::ParameterDescriptionList& parameters = plugin.getParameters();
  // A failed ASSERT leaves this function before parameters[0] is read from an empty list, but the
  // calling test goes on.
  ASSERT_EQ(parameters.size(), 1u);
  const kor::ParameterDescription& p = parameters[0];
  EXPECT_EQ(p.name, "Property");
  // This is the mangled type name: P for pointer, N...E around the nested name, and each part
  // preceded by its length, 3 for kor and 17 for PropertyInterface.
  EXPECT_EQ(p.type, "PN3kor17PropertyInterfaceE");
  EXPECT_EQ(p.help.size(), 558u);
  EXPECT_EQ(p.help, expectedHelp);
  EXPECT_EQ(p.defaultValue, "viewMetric");
  EXPECT_TRUE(p.mandatory);
  EXPECT_EQ(p.direction, kor::IN_PARAM);
  EXPECT_TRUE(plugin.dependencies().empty());
}

TEST(TwinlinkLibrary, RegistersExactlyItsFactoryAtLoad) {
  void* handle = libraryHandle();
  ASSERT_NE(handle, nullptr);
  // The count was taken inside the first libraryHandle() call, so it does not matter which test
  // ran before this one.
  ASSERT_EQ(testing_twinlink::pluginsBeforeLoad(), 0u) << "nothing registers before the load";
  EXPECT_EQ(kor::PluginLister::numberOfPlugins(), 1u);
  EXPECT_EQ(kor::PluginLister::availablePlugins(), std::vector<std::string>{"Twinlink"});

  void* symbol = dlsym(handle, "TwinlinkFactoryInitializer");
  ASSERT_NE(symbol, nullptr) << "the factory is exported under its plain name";
  // A cast from void* adjusts no address, so equality also requires the FactoryInterface part to
  // sit at the very start of the exported object.
  EXPECT_EQ(static_cast<kor::FactoryInterface*>(symbol), kor::PluginLister::factory("Twinlink"));

  // The registry's own description object was built the way a framework builds one.
  const kor::Plugin* info = kor::PluginLister::pluginInformation("Twinlink");
  ASSERT_NE(info, nullptr);
  // A cast to a reference throws std::bad_cast when the type is wrong, which fails the test.
  expectIdentity(dynamic_cast<const kor::Algorithm&>(*info));
}

TEST(TwinlinkLibrary, ExportsNothingButTheFactory) {
  void* handle = libraryHandle();
  // The mangled names are Twinlink::run(), the TwinlinkFactory constructor, the type info of
  // Twinlink and kor::ALGORITHM_CATEGORY. dlsym gives null for a name it cannot find.
  for (const char* hidden : {"_ZN8Twinlink3runEv", "_ZN15TwinlinkFactoryC1Ev", "_ZTI8Twinlink",
                             "_ZN3kor18ALGORITHM_CATEGORYE"})
    EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;
}

TEST(TwinlinkLibrary, EachCreationIsANewObject) {
  libraryHandle();
  auto* factory = kor::PluginLister::factory("Twinlink");
  ASSERT_NE(factory, nullptr);
  // Both objects stay alive until the comparison: if the first were freed, the second could be
  // given the same address and look like the same object.
  std::unique_ptr<kor::Plugin> a(factory->createPluginObject(nullptr));
  std::unique_ptr<kor::Plugin> b(factory->createPluginObject(nullptr));
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(dynamic_cast<kor::Algorithm*>(a.get()), nullptr);
}

struct ContextCase {
  const char* what;
  int kind; // 0 null, 1 algorithm context, 2 context of another kind
};

class TwinlinkContext : public ::testing::TestWithParam<ContextCase> {};

TEST_P(TwinlinkContext, IdentityParametersAndFields) {
  kor::Graph graph;
  kor::DataSet dataSet;
  testing_twinlink::RecordingProgress progress;
  kor::AlgorithmContext algorithmContext(&graph, &dataSet, &progress);
  OtherContext otherContext;
  kor::PluginContext* context = nullptr;
  if (GetParam().kind == 1)
    context = &algorithmContext;
  if (GetParam().kind == 2)
    context = &otherContext;

  std::unique_ptr<kor::Algorithm> twinlink = makeTwinlink(context);
  ASSERT_NE(twinlink, nullptr);
  expectIdentity(*twinlink);

  // In the other two cases the object must still be built, with its three fields null.
  bool fromAlgorithmContext = GetParam().kind == 1;
  EXPECT_EQ(twinlink->graph, fromAlgorithmContext ? &graph : nullptr);
  EXPECT_EQ(twinlink->dataSet, fromAlgorithmContext ? &dataSet : nullptr);
  EXPECT_EQ(twinlink->pluginProgress, fromAlgorithmContext ? &progress : nullptr);

  // check() must accept both an empty and a filled text and leave each as it was, whichever
  // context built the object.
  for (std::string text : {std::string(), std::string("left alone")}) {
    std::string before = text;
    EXPECT_TRUE(twinlink->check(text));
    EXPECT_EQ(text, before);
  }
}

// The lambda turns what into the end of the test name, as in
// Contexts/TwinlinkContext.IdentityParametersAndFields/null, so what may hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Contexts, TwinlinkContext,
                         ::testing::Values(ContextCase{"null", 0}, ContextCase{"algorithm", 1},
                                           ContextCase{"other", 2}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
