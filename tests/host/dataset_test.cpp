// kor::DataSet: exact-name, exact-type look-up, replacement in place, and deep copies.
#include "host/DataSet.h"
#include "host/ValueProperty.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace {

using ::testing::ElementsAre;

TEST(DataSet, ValuesOfSeveralTypesComeBackAsTheyWentIn) {
  kor::DataSet ds;
  kor::DoubleProperty property(nullptr, "p");
  ds.set("int", 42);
  ds.set("double", -0.5);
  // The length of 3 carries the zero byte into the string; built from the literal alone it would
  // end after "a".
  ds.set("text", std::string("a\0b", 3));
  ds.set("flag", true);
  // The entry's type is the static type of the argument. Without the cast it would be a
  // DoubleProperty*, and the read into a PropertyInterface* below would be refused.
  ds.set("property", static_cast<kor::PropertyInterface*>(&property));
  ds.set("list", std::vector<int>{1, 2, 3});

  int i = 0;
  double d = 0;
  std::string s;
  bool b = false;
  kor::PropertyInterface* p = nullptr;
  std::vector<int> list;
  EXPECT_TRUE(ds.get("int", i));
  EXPECT_TRUE(ds.get("double", d));
  EXPECT_TRUE(ds.get("text", s));
  EXPECT_TRUE(ds.get("flag", b));
  EXPECT_TRUE(ds.get("property", p));
  EXPECT_TRUE(ds.get("list", list));
  EXPECT_EQ(i, 42);
  EXPECT_EQ(d, -0.5);
  EXPECT_EQ(s, std::string("a\0b", 3));
  EXPECT_TRUE(b);
  EXPECT_EQ(p, &property);
  EXPECT_THAT(list, ElementsAre(1, 2, 3));
  EXPECT_EQ(ds.size(), 6u);
  // Names come in the order in which they were first set, not sorted.
  EXPECT_THAT(ds.names(), ElementsAre("int", "double", "text", "flag", "property", "list"));
}

// Every refused read answers false and leaves the output as it was.
TEST(DataSet, MissingNameOrOtherTypeAnswersFalseAndLeavesTheOutputAlone) {
  kor::DataSet ds;
  kor::DoubleProperty property(nullptr, "p");
  ds.set("Property", &property); // stored as a DoubleProperty*, not a PropertyInterface*
  ds.set("count", 7);

  // A marker that is never followed, only compared. Unlike null, it would show a refused read that
  // cleared its output.
  kor::PropertyInterface* asInterface = reinterpret_cast<kor::PropertyInterface*>(0x1);
  EXPECT_FALSE(ds.get("Property", asInterface));
  EXPECT_EQ(asInterface, reinterpret_cast<kor::PropertyInterface*>(0x1));

  long asLong = -3;
  unsigned int asUnsigned = 9;
  double asDouble = 2.5;
  // The stored 7 is an int. No number is converted on reading, not even to an unsigned int of the
  // same size.
  EXPECT_FALSE(ds.get("count", asLong));
  EXPECT_FALSE(ds.get("count", asUnsigned));
  EXPECT_FALSE(ds.get("count", asDouble));
  EXPECT_EQ(asLong, -3);
  EXPECT_EQ(asUnsigned, 9u);
  EXPECT_EQ(asDouble, 2.5);

  int asInt = 5;
  // Near misses of "count": empty, another case, a space at either end, one letter short and one
  // too many.
  for (const char* name : {"", "Count", "count ", " count", "coun", "counts"}) {
    EXPECT_FALSE(ds.get(name, asInt)) << '"' << name << '"';
    EXPECT_FALSE(ds.exists(name));
  }
  EXPECT_EQ(asInt, 5);

  // The entry refused above is found under its own pointer type, so it was the type and not the
  // name that failed.
  kor::DoubleProperty* asDerived = nullptr;
  EXPECT_TRUE(ds.get("Property", asDerived));
  EXPECT_EQ(asDerived, &property);
  EXPECT_EQ(*ds.typeOf("Property"), typeid(kor::DoubleProperty*));
  EXPECT_EQ(ds.typeOf("missing"), nullptr);
}

TEST(DataSet, AnEntryHoldingNullIsFoundAndGivesNull) {
  kor::DataSet ds;
  ds.set("Property", static_cast<kor::PropertyInterface*>(nullptr));
  kor::DoubleProperty property(nullptr, "p");
  // Starts out pointing at a real property, so the null afterwards proves that the read wrote it.
  kor::PropertyInterface* out = &property;
  EXPECT_TRUE(ds.get("Property", out));
  EXPECT_EQ(out, nullptr);
}

TEST(DataSet, SetReplacesInPlaceWhateverTheOldType) {
  kor::DataSet ds;
  ds.set("a", 1);
  ds.set("b", 2);
  ds.set("c", 3);
  // The text takes over the int's place in the middle, so neither the size nor the order of the
  // names changes.
  ds.set("b", std::string("two"));
  EXPECT_EQ(ds.size(), 3u);
  EXPECT_THAT(ds.names(), ElementsAre("a", "b", "c"));
  int asInt = 0;
  EXPECT_FALSE(ds.get("b", asInt)); // the old value is gone with its type
  std::string asText;
  EXPECT_TRUE(ds.get("b", asText));
  EXPECT_EQ(asText, "two");
  ds.set("a", 10);
  EXPECT_TRUE(ds.get("a", asInt));
  EXPECT_EQ(asInt, 10);
  EXPECT_THAT(ds.names(), ElementsAre("a", "b", "c"));
}

// Removing a name that is not there has no effect.
TEST(DataSet, RemoveTakesOnlyThatEntry) {
  kor::DataSet ds;
  ds.set("a", 1);
  ds.set("b", 2);
  ds.set("c", 3);
  ds.remove("b");
  ds.remove("missing");
  EXPECT_THAT(ds.names(), ElementsAre("a", "c"));
  // A removed name has lost its place and is appended when set again, unlike the replacement in
  // place tested above.
  ds.set("b", 4);
  EXPECT_THAT(ds.names(), ElementsAre("a", "c", "b"));
  EXPECT_FALSE(ds.empty());
}

TEST(DataSet, CopiesAreDeepBothWays) {
  kor::DataSet original;
  original.set("text", std::string("original"));
  original.set("list", std::vector<int>{1, 2});

  kor::DataSet copy(original);
  copy.set("text", std::string("changed"));
  copy.set("extra", 1);
  std::string text;
  ASSERT_TRUE(original.get("text", text));
  EXPECT_EQ(text, "original");
  EXPECT_FALSE(original.exists("extra"));

  // Now the other direction: a change to the original must not reach the copy.
  original.set("list", std::vector<int>{9});
  std::vector<int> list;
  ASSERT_TRUE(copy.get("list", list));
  EXPECT_THAT(list, ElementsAre(1, 2));

  kor::DataSet assigned;
  // This entry has to vanish, since assignment replaces the contents and does not merge them.
  assigned.set("old", 1);
  assigned = copy;
  EXPECT_THAT(assigned.names(), ElementsAre("text", "list", "extra"));
  copy.set("text", std::string("again"));
  ASSERT_TRUE(assigned.get("text", text));
  EXPECT_EQ(text, "changed");

  // Self-assignment must not clear the entries before copying them.
  kor::DataSet& self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.size(), 3u);
  ASSERT_TRUE(assigned.get("text", text));
  EXPECT_EQ(text, "changed");

  kor::DataSet moved(std::move(assigned));
  // Only the new object is examined; nothing is expected of the one moved from.
  EXPECT_EQ(moved.size(), 3u);
}

} // namespace
