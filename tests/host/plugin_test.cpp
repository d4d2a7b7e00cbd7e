// The plug-in interface in process: parameter declaration, the algorithm's contexts, the release
// numbers derived from the release texts, the category names, and progress reporting.
#include "host/DataSet.h"
#include "host/Graph.h"
#include "host/Plugin.h"
#include "host/PluginProgress.h"
#include "host/PropertyInterface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::ElementsAre;

// Checks the plug-in interface with small subclasses of the host's own types, with no plug-in
// library loaded. ReleasedAlgorithm fills in the descriptive operations with fixed texts, takes
// its two release texts from the constructor, and makes the parameter-declaring helpers public so
// that a test can call them from outside. The context classes are handed to its constructor to see
// which pointers it takes over. ShowingProgress records what the progress base class passes to its
// display hooks. Each test builds its own objects, so no state passes from one to another.
class ReleasedAlgorithm : public kor::Algorithm {
public:
  explicit ReleasedAlgorithm(const kor::PluginContext* context, std::string release = "1.0",
                             std::string korvaneRelease = "4.8")
      : kor::Algorithm(context), releaseText(std::move(release)),
        korvaneText(std::move(korvaneRelease)) {}
  std::string name() const override { return "Released"; }
  std::string group() const override { return "Testing"; }
  std::string author() const override { return "tests"; }
  std::string date() const override { return "01/01/01"; }
  std::string info() const override { return ""; }
  std::string release() const override { return releaseText; }
  std::string korvaneRelease() const override { return korvaneText; }
  bool run() override { return true; }

  using kor::WithParameter::addInOutParameter;
  using kor::WithParameter::addInParameter;
  using kor::WithParameter::addOutParameter;

private:
  // Fixed at construction. The major and minor numbers under test are derived from what release()
  // and korvaneRelease() return from here.
  std::string releaseText, korvaneText;
};

TEST(ParameterDeclaration, TheFirstDeclarationOfANameWins) {
  kor::ParameterDescriptionList list;
  list.add<int>("count", "<p>first</p>", "3");
  // Differs from the first declaration in type, help, default, mandatory flag and direction, so a
  // partial overwrite of the first entry would show in the checks below.
  list.add<double>("count", "<p>second</p>", "4.5", false, kor::OUT_PARAM);
  list.add<std::string>("label", "<p>text</p>", "none", false, kor::INOUT_PARAM);
  list.add<std::string>("Count", "<p>other case</p>", "x"); // another name

  // Four calls leave three entries, since the second "count" is dropped. The assertion stops the
  // test here on another size, because the lines below index up to list[2].
  ASSERT_EQ(list.size(), 3u);
  const kor::ParameterDescription& count = list[0];
  EXPECT_EQ(count.name, "count");
  EXPECT_EQ(count.type, typeid(int).name());
  EXPECT_EQ(count.help, "<p>first</p>");
  EXPECT_EQ(count.defaultValue, "3");
  // The first declaration passed neither a mandatory flag nor a direction, so this and the next
  // check pin the defaults: mandatory, and an input.
  EXPECT_TRUE(count.mandatory);
  EXPECT_EQ(count.direction, kor::IN_PARAM);
  // The address is compared, so find must point at the stored entry itself and not at a copy.
  EXPECT_EQ(list.find("count"), &list[0]);
  EXPECT_EQ(list[1].name, "label");
  EXPECT_FALSE(list[1].mandatory);
  EXPECT_EQ(list[1].direction, kor::INOUT_PARAM);
  EXPECT_EQ(list[2].name, "Count");
  EXPECT_EQ(list.find("missing"), nullptr);
}

TEST(ParameterDeclaration, ThePropertyTypeHasTheNameHostsRecognise) {
  kor::ParameterDescriptionList list;
  list.add<kor::PropertyInterface*>("Property", "<p>help</p>", "viewMetric");
  // This is the Itanium C++ ABI spelling that GCC and Clang give: P for pointer, N...E around a
  // nested name, and each part preceded by its length, 3 for kor and 17 for PropertyInterface.
  // Renaming the class or moving it to another namespace changes the text.
  EXPECT_EQ(list[0].type, "PN3kor17PropertyInterfaceE");
}

TEST(ParameterDeclaration, EachDeclaringHelperGivesItsDirection) {
  ReleasedAlgorithm algorithm(nullptr);
  algorithm.addInParameter<int>("in", "", "1");
  algorithm.addOutParameter<int>("out", "", "2", false);
  algorithm.addInOutParameter<int>("both", "", "3");
  // First wins across helpers too: "in" stays an input with default "1", and the list keeps three
  // entries in declaration order.
  algorithm.addOutParameter<int>("in", "", "9"); // already declared as an input
  std::vector<std::pair<std::string, kor::ParameterDirection>> seen;
  for (const kor::ParameterDescription& p : algorithm.getParameters())
    seen.push_back({p.name, p.direction});
  EXPECT_THAT(seen, ElementsAre(std::make_pair(std::string("in"), kor::IN_PARAM),
                                std::make_pair(std::string("out"), kor::OUT_PARAM),
                                std::make_pair(std::string("both"), kor::INOUT_PARAM)));
  EXPECT_EQ(algorithm.getParameters().find("in")->defaultValue, "1");
  EXPECT_FALSE(algorithm.getParameters().find("out")->mandatory);
}

class OtherContext : public kor::PluginContext {
public:
  // Fields where an algorithm context has its own, so that a wrong down-cast would read them.
  kor::Graph* graph = reinterpret_cast<kor::Graph*>(0x10);
  // Neither made-up address is ever dereferenced. They only have to be non-null, so that reading
  // them as an algorithm context's fields would fail the null checks in the test below.
  kor::DataSet* dataSet = reinterpret_cast<kor::DataSet*>(0x20);
};

// Adds nothing but a different dynamic type. A constructor that accepted only the exact type
// AlgorithmContext would leave the pointers null for this one.
class DerivedContext : public kor::AlgorithmContext {
public:
  using kor::AlgorithmContext::AlgorithmContext;
};

TEST(AlgorithmContext, TheConstructorTakesWhatAnAlgorithmContextNames) {
  kor::Graph graph;
  kor::DataSet dataSet;
  kor::SimplePluginProgress progress;

  // A null context is legal and leaves all three pointers null; the identity tests below rely on
  // that.
  ReleasedAlgorithm none(nullptr);
  EXPECT_EQ(none.graph, nullptr);
  EXPECT_EQ(none.dataSet, nullptr);
  EXPECT_EQ(none.pluginProgress, nullptr);

  kor::AlgorithmContext full(&graph, &dataSet, &progress);
  ReleasedAlgorithm withContext(&full);
  EXPECT_EQ(withContext.graph, &graph);
  EXPECT_EQ(withContext.dataSet, &dataSet);
  EXPECT_EQ(withContext.pluginProgress, &progress);

  // Arguments left out of the context's constructor come through as null, so an algorithm may have
  // a graph but no data set or progress.
  kor::AlgorithmContext graphOnly(&graph);
  ReleasedAlgorithm partial(&graphOnly);
  EXPECT_EQ(partial.graph, &graph);
  EXPECT_EQ(partial.dataSet, nullptr);
  EXPECT_EQ(partial.pluginProgress, nullptr);

  DerivedContext derived(&graph, &dataSet);
  ReleasedAlgorithm fromDerived(&derived);
  EXPECT_EQ(fromDerived.graph, &graph);
  EXPECT_EQ(fromDerived.dataSet, &dataSet);

  // A context of an unrelated kind is treated like none at all: the algorithm is still
  // constructed, with all three pointers null.
  OtherContext other;
  ReleasedAlgorithm fromOther(&other);
  EXPECT_EQ(fromOther.graph, nullptr);
  EXPECT_EQ(fromOther.dataSet, nullptr);
  EXPECT_EQ(fromOther.pluginProgress, nullptr);
}

TEST(AlgorithmIdentity, InheritedOperationsGiveTheFrameworksTexts) {
  ReleasedAlgorithm algorithm(nullptr);
  EXPECT_EQ(algorithm.icon(), ":/korvane/gui/icons/32/plugin_algorithm.png");
  EXPECT_EQ(algorithm.category(), "Algorithm");
  EXPECT_EQ(algorithm.id(), 0);
  EXPECT_EQ(algorithm.programmingLanguage(), "C++");
  // The inherited check accepts, and must leave the message alone whether it arrives empty or
  // already holds text.
  for (std::string message : {std::string(), std::string("kept as it was")}) {
    std::string before = message;
    EXPECT_TRUE(algorithm.check(message));
    EXPECT_EQ(message, before);
  }
  EXPECT_TRUE(algorithm.getParameters().empty());
  EXPECT_TRUE(algorithm.dependencies().empty());
}

// The major number is the text before the first dot and the minor is the text between the first
// dot and the second, or the end. Thus "2.13.4" gives "2" and "13", "10" has an empty minor, and
// "1..2" has one too because nothing stands between its dots. The parts stay text, so "0.9-beta"
// gives "9-beta".
TEST(AlgorithmIdentity, ReleaseNumbersComeFromTheReleaseTexts) {
  const struct {
    const char* release;
    const char* major;
    const char* minor;
  } cases[] = {
      {"1.0", "1", "0"}, {"4.8", "4", "8"}, {"2.13.4", "2", "13"},
      {"10", "10", ""},  {"", "", ""},      {".5", "", "5"},
      {"3.", "3", ""},   {"1..2", "1", ""}, {"0.9-beta", "0", "9-beta"},
  };
  for (const auto& c : cases) {
    // The same text serves as both releases, so one table covers both pairs of operations.
    ReleasedAlgorithm algorithm(nullptr, c.release, c.release);
    EXPECT_EQ(algorithm.major(), c.major) << '"' << c.release << '"';
    EXPECT_EQ(algorithm.minor(), c.minor) << '"' << c.release << '"';
    EXPECT_EQ(algorithm.korvaneMajor(), c.major) << '"' << c.release << '"';
    EXPECT_EQ(algorithm.korvaneMinor(), c.minor) << '"' << c.release << '"';
  }
  // With two different texts, an operation that read the other release would give "4" or "0" here.
  ReleasedAlgorithm mixed(nullptr, "1.0", "4.8");
  EXPECT_EQ(mixed.major(), "1");
  EXPECT_EQ(mixed.korvaneMinor(), "8");
}

TEST(CategoryNames, EachConstantHasItsText) {
  EXPECT_EQ(kor::ALGORITHM_CATEGORY, "Algorithm");
  EXPECT_EQ(kor::PROPERTY_ALGORITHM_CATEGORY, "Property");
  EXPECT_EQ(kor::BOOLEAN_ALGORITHM_CATEGORY, "Selection");
  EXPECT_EQ(kor::COLOR_ALGORITHM_CATEGORY, "Coloring");
  // The double and integer categories share one text, so the constant cannot be told from the text
  // alone.
  EXPECT_EQ(kor::DOUBLE_ALGORITHM_CATEGORY, "Measure");
  EXPECT_EQ(kor::INTEGER_ALGORITHM_CATEGORY, "Measure");
  EXPECT_EQ(kor::LAYOUT_ALGORITHM_CATEGORY, "Layout");
  EXPECT_EQ(kor::SIZE_ALGORITHM_CATEGORY, "Resizing");
  EXPECT_EQ(kor::STRING_ALGORITHM_CATEGORY, "Labeling");
  EXPECT_EQ(kor::IMPORT_CATEGORY, "Import");
  EXPECT_EQ(kor::EXPORT_CATEGORY, "Export");
}

class ShowingProgress : public kor::SimplePluginProgress {
public:
  // Both lists keep the calls in order, including any repeats.
  std::vector<std::pair<int, int>> shown;
  std::vector<std::string> comments;

protected:
  void showProgress(int step, int max) override { shown.push_back({step, max}); }
  void showComment(const std::string& comment) override { comments.push_back(comment); }
};

TEST(PluginProgress, StateMovesOnlyByCancelOrStopAndProgressIsShown) {
  ShowingProgress progress;
  EXPECT_EQ(progress.state(), kor::KOR_CONTINUE);
  progress.setComment("Partitioning nodes...");
  EXPECT_EQ(progress.comment(), "Partitioning nodes...");
  // progress() answers with the current state, which is how a running algorithm learns that it
  // should end.
  EXPECT_EQ(progress.progress(1, 100), kor::KOR_CONTINUE);
  progress.stop();
  EXPECT_EQ(progress.progress(2, 100), kor::KOR_STOP);
  EXPECT_EQ(progress.state(), kor::KOR_STOP);
  // A cancel after a stop replaces it: the state becomes KOR_CANCEL.
  progress.cancel();
  EXPECT_EQ(progress.progress(3, 100), kor::KOR_CANCEL);
  EXPECT_EQ(progress.state(), kor::KOR_CANCEL);
  // Steps 2 and 3 were reported after the stop and the cancel, yet they are still shown.
  EXPECT_THAT(progress.shown,
              ElementsAre(std::make_pair(1, 100), std::make_pair(2, 100), std::make_pair(3, 100)));
  EXPECT_THAT(progress.comments, ElementsAre("Partitioning nodes..."));
}

} // namespace
