// Text, binary-stream and boxed-value access to a string property: what each form stores and
// hands out, and that a rejected text, a failed read or a box of the wrong kind changes nothing.
#include "tests/property/PropertyTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kor::DataMem;
using kor::edge;
using kor::node;
using kor::StringProperty;
using kor::TypedValueContainer;
using kortest::CapturedErrors;
using kortest::EventLog;
using kortest::getValue;
using kortest::Kind;
using kortest::PickyProperty;
using kortest::setValue;
using kortest::snapshot;
using kortest::Snapshot;
using ::testing::IsEmpty;

/// The host's binary form, spelt out: a 4-byte little-endian length, then the bytes.
std::string encoded(const std::string& value) {
  // For "ab" this yields the bytes 2, 0, 0, 0, 'a', 'b'. The count is in bytes and no terminator
  // follows, so a value with embedded nul bytes is encoded like any other.
  const std::size_t n = value.size();
  std::string out;
  // The shifts pick the low byte first whatever the byte order of the machine: 300 is 0x12c and
  // gives 44, 1, 0, 0.
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  return out + value;
}

//===----------------------------------------------------------------------===//
// Text
//===----------------------------------------------------------------------===//

TEST(StringPropertyText, AnUnsetElementReadsTheDefaultText) {
  // Element 4 is never set, so both getters have to fall back. The node and edge defaults differ
  // so that a mix-up of the two kinds would show.
  StringProperty p(nullptr, "p");
  p.setAllNodeValue("node default");
  p.setAllEdgeValue("edge default");
  EXPECT_EQ(p.getNodeStringValue(node(4)), "node default");
  EXPECT_EQ(p.getNodeDefaultStringValue(), "node default");
  EXPECT_EQ(p.getEdgeStringValue(edge(4)), "edge default");
  EXPECT_EQ(p.getEdgeDefaultStringValue(), "edge default");
}

// With no listener a text is stored as it is given; with one, through a copy of the call's own.
// Both must store the same values.
class StringPropertyTextListened : public ::testing::TestWithParam<bool> {};

TEST_P(StringPropertyTextListened, EveryTextIsAStringValueAndReadsBackAsItWas) {
  // The explicit length 10 keeps the embedded nul, at which a plain literal would end. The bytes
  // of "\xE9t\xE9" are not valid UTF-8, so the value must pass through byte for byte. "<looks
  // picky>" must keep its brackets here, as a plain string property gives them no meaning.
  const std::vector<std::string> texts = {"",
                                          " padded ",
                                          std::string("nul\0inside", 10),
                                          "\xE9t\xE9",
                                          std::string(5000, 'L'),
                                          "<looks picky>"};
  StringProperty p(nullptr, "p");
  EventLog log;
  if (GetParam())
    p.addListener(&log);
  // The index doubles as the element id, so texts[4], the 5000-character one, ends up on node 4
  // and edge 4. The lines after the loop rely on that.
  for (unsigned int i = 0; i < texts.size(); ++i) {
    EXPECT_TRUE(p.setNodeStringValue(node(i), texts[i]));
    EXPECT_TRUE(p.setEdgeStringValue(edge(i), texts[i]));
  }
  // A stored value handed back in, to its own element and to another one.
  EXPECT_TRUE(p.setNodeStringValue(node(4), p.getNodeValue(node(4))));
  // Edge 9 has no value of its own until this call, while node 4 above is given the value it
  // already holds. Both count as ordinary stores in the event total below.
  EXPECT_TRUE(p.setEdgeStringValue(edge(9), p.getEdgeValue(edge(4))));
  for (unsigned int i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(p.getNodeValue(node(i)), texts[i]);
    EXPECT_EQ(p.getNodeStringValue(node(i)), texts[i]);
    EXPECT_EQ(p.getEdgeStringValue(edge(i)), texts[i]);
  }
  EXPECT_EQ(p.getEdgeValue(edge(9)), texts[4]);
  // Six texts on nodes, six on edges and the two handed back make 14 stores at two events each, 4
  // * (6 + 1) = 28. Storing "" on element 0, which equals the untouched default, notifies as well.
  // The count is taken before the set-all below adds its own events.
  EXPECT_EQ(log.size(), GetParam() ? 4 * (texts.size() + 1) : 0);
  // Edge 0 held texts[0] until now; after the set-all it has to read the new default, embedded nul
  // included.
  EXPECT_TRUE(p.setAllEdgeStringValue(texts[2]));
  EXPECT_EQ(p.getEdgeDefaultValue(), texts[2]);
  EXPECT_EQ(p.getEdgeStringValue(edge(0)), texts[2]);
}

// The name generator turns the parameter into a readable suffix: true becomes "Listened", false
// "Unheard".
INSTANTIATE_TEST_SUITE_P(WithAndWithoutAListener, StringPropertyTextListened, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Listened" : "Unheard"; });

// A listener told of a store that changes the value the text refers to: what is stored is the text
// as it was when the call was made.
class Rewriter : public kor::Observable {
public:
  explicit Rewriter(StringProperty& p) : p(p) {}
  void treatEvent(const kor::Event& event) override {
    // Testing for node 1 also ends the recursion: the nested setNodeValue on node 0 notifies this
    // same listener again, and that event must not trigger another rewrite.
    if (event.kind() == kor::Event::BEFORE_SET_NODE_VALUE && event.getNode().id == 1)
      p.setNodeValue(node(0), "rewritten by the listener");
  }

private:
  StringProperty& p;
};

TEST(StringPropertyText, AListenerChangingTheTextsSourceDoesNotChangeWhatIsStored) {
  StringProperty p(nullptr, "p");
  // Forty characters exceed the inline buffer of the common std::string implementations, so the
  // characters live on the heap, where a stale reference would matter most.
  p.setNodeValue(node(0), std::string(40, 'o'));
  Rewriter rewriter(p);
  p.addListener(&rewriter);
  // The order inside this call is the point: the text is taken from node 0, the event for node 1
  // fires before the store, the listener overwrites node 0, and then node 1 is written. Node 1
  // must still receive the forty 'o's.
  EXPECT_TRUE(p.setNodeStringValue(node(1), p.getNodeValue(node(0))));
  EXPECT_EQ(p.getNodeValue(node(1)), std::string(40, 'o'));
  EXPECT_EQ(p.getNodeValue(node(0)), "rewritten by the listener");
}

enum class TextOp { NODE, EDGE, ALL_NODES, ALL_EDGES };

// One row of the text table. It is combined with each TextOp, so a row must hold for single
// elements and for defaults alike.
struct TextCase {
  const char* name;
  const char* text;
  bool accepted;
  const char* value; // what the text stands for, when accepted
};

// GoogleTest prints the parameter of a failing test through this operator, so the message shows
// the case name instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const TextCase& c) {
  return os << c.name;
}

class PickyPropertyText : public ::testing::TestWithParam<std::tuple<TextCase, TextOp>> {};

// The result becomes part of a test name, so it must stay alphanumeric and differ for each
// operation.
const char* textOpName(TextOp op) {
  switch (op) {
  case TextOp::NODE:
    return "Node";
  case TextOp::EDGE:
    return "Edge";
  case TextOp::ALL_NODES:
    return "AllNodes";
  case TextOp::ALL_EDGES:
    return "AllEdges";
  }
  // No enumerator gets here. The return gives the function a value on every path, and leaving out
  // a default label lets compilers warn when a new TextOp is not handled above.
  return "";
}

// PickyType turns the text "<v>" into v and rejects every other text, scribbling over its output
// as it does; the property must store nothing of what a rejection leaves behind.
TEST_P(PickyPropertyText, RejectedTextChangesNothingAndAcceptedTextIsConverted) {
  const TextCase& c = std::get<0>(GetParam());
  const TextOp op = std::get<1>(GetParam());
  PickyProperty p(nullptr, "picky");
  // Node 2 and edge 2 start at "two", which makes "<two>" a store of the value already held and
  // the bare "two" a rejected text that happens to equal it.
  p.setNodeValue(node(2), "two");
  p.setEdgeValue(edge(2), "two");
  p.setAllEdgeValue("edge default");
  p.setEdgeValue(edge(3), "three");
  EventLog log;
  // Attached after the values are set up, so the log holds events of the tested call alone.
  p.addListener(&log);
  const Snapshot before = snapshot(p);

  bool result = false;
  // One setter runs per test. The switch after the checks has the same shape and reads back
  // through the getters that belong to that setter.
  switch (op) {
  case TextOp::NODE:
    result = p.setNodeStringValue(node(2), c.text);
    break;
  case TextOp::EDGE:
    result = p.setEdgeStringValue(edge(2), c.text);
    break;
  case TextOp::ALL_NODES:
    result = p.setAllNodeStringValue(c.text);
    break;
  case TextOp::ALL_EDGES:
    result = p.setAllEdgeStringValue(c.text);
    break;
  }
  EXPECT_EQ(result, c.accepted);
  // A rejection ends here: the snapshot must match the one taken before and no event may have been
  // sent, not even one announcing a change. The value column is just a filler for these rows.
  if (!c.accepted) {
    EXPECT_EQ(snapshot(p), before);
    EXPECT_THAT(log.events, IsEmpty());
    return;
  }
  // One accepted text gives two events. That holds for a set-all too, however many elements it
  // affects, and for "<two>" on an element that already holds "two".
  EXPECT_EQ(log.size(), 2u);
  switch (op) {
  case TextOp::NODE:
    EXPECT_EQ(p.getNodeValue(node(2)), c.value);
    // The text form puts the brackets back: "<a b>" is stored as "a b" and reads as "<a b>", and
    // the empty value reads as "<>".
    EXPECT_EQ(p.getNodeStringValue(node(2)), std::string("<") + c.value + ">");
    break;
  case TextOp::EDGE:
    EXPECT_EQ(p.getEdgeValue(edge(2)), c.value);
    EXPECT_EQ(p.getEdgeStringValue(edge(2)), std::string("<") + c.value + ">");
    break;
  case TextOp::ALL_NODES:
    EXPECT_EQ(p.getNodeDefaultValue(), c.value);
    EXPECT_EQ(p.getNodeValue(node(2)), c.value);
    EXPECT_EQ(p.getNodeDefaultStringValue(), std::string("<") + c.value + ">");
    break;
  case TextOp::ALL_EDGES:
    EXPECT_EQ(p.getEdgeDefaultValue(), c.value);
    // Edge 3 held "three", which no accepted row stands for, so it can equal c.value only if the
    // set-all replaced the values edges held of their own.
    EXPECT_EQ(p.getEdgeValue(edge(3)), c.value);
    EXPECT_EQ(p.getEdgeDefaultStringValue(), std::string("<") + c.value + ">");
    break;
  }
}

// Eight texts by four operations give 32 tests; three of the texts are accepted. "<" is the
// shortest trap: a check of the first character alone would let it through, yet it has no closing
// bracket.
INSTANTIATE_TEST_SUITE_P(
    Texts, PickyPropertyText,
    ::testing::Combine(
        ::testing::Values(
            TextCase{"Bracketed", "<a b>", true, "a b"}, TextCase{"EmptyBrackets", "<>", true, ""},
            TextCase{"TheCurrentValue", "<two>", true, "two"}, TextCase{"Bare", "two", false, ""},
            TextCase{"Empty", "", false, ""}, TextCase{"OneBracket", "<", false, ""},
            TextCase{"Unclosed", "<two", false, ""}, TextCase{"Unopened", "two>", false, ""}),
        ::testing::Values(TextOp::NODE, TextOp::EDGE, TextOp::ALL_NODES, TextOp::ALL_EDGES)),
    [](const ::testing::TestParamInfo<std::tuple<TextCase, TextOp>>& info) {
      // Yields names such as "Bracketed_AllNodes". Each pair gives a different name, which
      // GoogleTest requires within one instantiation.
      return std::string(std::get<0>(info.param).name) + "_" + textOpName(std::get<1>(info.param));
    });

//===----------------------------------------------------------------------===//
// Binary streams
//===----------------------------------------------------------------------===//

TEST(StringPropertyStream, WritesTheHostsBinaryForm) {
  StringProperty p(nullptr, "p");
  p.setAllNodeValue("dflt");
  p.setNodeValue(node(1), std::string("a\0b", 3));
  // A length of 300 needs the second length byte, so a writer that put out a single byte would be
  // caught.
  p.setEdgeValue(edge(1), std::string(300, 'e'));
  std::ostringstream out;
  p.writeNodeValue(out, node(1));
  p.writeNodeValue(out, node(2)); // no value of its own: the default
  p.writeNodeDefaultValue(out);
  p.writeEdgeValue(out, edge(1));
  // Edge 7 was never set and the edge default was left empty, so this call and the next each write
  // four zero bytes and nothing more.
  p.writeEdgeValue(out, edge(7));
  p.writeEdgeDefaultValue(out);
  // The comparison covers the whole stream, 7 + 8 + 8 + 304 + 4 + 4 = 335 bytes, so any separator
  // or padding between values would fail it.
  EXPECT_EQ(out.str(), encoded(std::string("a\0b", 3)) + encoded("dflt") + encoded("dflt") +
                           encoded(std::string(300, 'e')) + encoded("") + encoded(""));
}

TEST(StringPropertyStream, ReadingStoresWithoutNotifying) {
  StringProperty p(nullptr, "p");
  p.setAllEdgeValue("edge default");
  EventLog log;
  p.addListener(&log);
  // Four values lie back to back in one stream, so each read must consume exactly its own bytes or
  // the next one starts in the wrong place. The order here has to match the order of the reads
  // below.
  std::istringstream in(encoded("first") + encoded("second") + encoded("edge default") +
                        encoded(""));
  EXPECT_TRUE(p.readNodeValue(in, node(3)));
  EXPECT_TRUE(p.readEdgeValue(in, edge(3)));
  EXPECT_TRUE(p.readEdgeValue(in, edge(4))); // the default: no value of its own
  // The node default was left empty, so the empty text read here is the default for nodes, just as
  // "edge default" is for edges.
  EXPECT_TRUE(p.readNodeValue(in, node(5)));
  EXPECT_EQ(p.getNodeValue(node(3)), "first");
  EXPECT_EQ(p.getEdgeValue(edge(3)), "second");
  EXPECT_FALSE(kortest::holdsOwnValue(p, Kind::EDGE, 4));
  EXPECT_FALSE(kortest::holdsOwnValue(p, Kind::NODE, 5));
  // Node 3 and edge 3 are the two elements left with a value of their own; reading a default into
  // node 5 and edge 4 must not raise the counts.
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 1u);
  EXPECT_EQ(p.numberOfNonDefaultValuatedEdges(), 1u);
  EXPECT_THAT(log.events, IsEmpty());
  // Whereas the text form notifies.
  p.setNodeStringValue(node(3), "first");
  // Node 3 already holds "first", so the two events come from the store itself and not from a
  // change of value.
  EXPECT_EQ(log.size(), 2u);
}

TEST(StringPropertyStream, AValueWrittenByOnePropertyReadsBackIntoAnother) {
  StringProperty p(nullptr, "p"), q(nullptr, "q");
  // 70000 is 0x11170 and needs three length bytes: 112, 17, 1, 0. The three nul bytes can be told
  // from an empty value by the length alone.
  const std::vector<std::string> values = {"", "x", std::string(70000, 'y'), std::string(3, '\0')};
  std::ostringstream out;
  for (unsigned int i = 0; i < values.size(); ++i) {
    p.setNodeValue(node(i), values[i]);
    p.writeNodeValue(out, node(i));
  }
  std::istringstream in(out.str());
  for (unsigned int i = 0; i < values.size(); ++i)
    ASSERT_TRUE(q.readNodeValue(in, node(i)));
  for (unsigned int i = 0; i < values.size(); ++i)
    EXPECT_EQ(q.getNodeValue(node(i)), values[i]);
  // Nothing may be left over: the reads together consumed exactly what the writes produced.
  EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
}

TEST(StringPropertyStream, ReadingTheDefaultResetsEveryElementOfThatKind) {
  StringProperty p(nullptr, "p");
  // Gives values to ids 0, 3, up to 27, ten of each kind, with gaps between them, so the reset is
  // checked on elements that held a value and on elements that did not.
  for (unsigned int i = 0; i < 30; i += 3) {
    p.setNodeValue(node(i), "n" + std::to_string(i));
    p.setEdgeValue(edge(i), "e" + std::to_string(i));
  }
  const Snapshot before = snapshot(p, 30);
  EventLog log;
  p.addListener(&log);
  std::istringstream in(encoded("new default"));
  ASSERT_TRUE(p.readNodeDefaultValue(in));
  EXPECT_EQ(p.getNodeDefaultValue(), "new default");
  for (unsigned int i = 0; i < 30; ++i) {
    EXPECT_EQ(p.getNodeValue(node(i)), "new default");
    EXPECT_FALSE(kortest::holdsOwnValue(p, Kind::NODE, i));
  }
  EXPECT_EQ(p.numberOfNonDefaultValuatedNodes(), 0u);
  EXPECT_THAT(log.events, IsEmpty());
  const Snapshot after = snapshot(p, 30);
  // Reading the node default must leave the edge side alone, both the values and the default.
  EXPECT_EQ(after.edges, before.edges);
  EXPECT_EQ(after.edgeDefault, before.edgeDefault);
  // A value read afterwards equal to the new default is not a value of its own.
  std::istringstream again(encoded("new default"));
  ASSERT_TRUE(p.readNodeValue(again, node(3)));
  EXPECT_FALSE(kortest::holdsOwnValue(p, Kind::NODE, 3));
}

/// Every truncation of the encoded value, from nothing up to one byte short.
std::vector<std::string> truncations(const std::string& value) {
  const std::string whole = encoded(value);
  std::vector<std::string> cuts;
  // The bound leaves out the whole encoding. For "replacement", 15 bytes encoded, the cuts have 0
  // to 14 bytes: below 4 the length itself is incomplete, from 4 on the length is complete but the
  // content falls short.
  for (std::size_t k = 0; k < whole.size(); ++k)
    cuts.push_back(whole.substr(0, k));
  return cuts;
}

template <class P> class FailedStreamRead : public ::testing::Test {
protected:
  FailedStreamRead() : p(nullptr, "p") {
    p.setAllNodeValue("old node default");
    p.setAllEdgeValue("old edge default");
    // Odd ids 1 to 11 get values of their own and even ids read the defaults, so the tests can aim
    // a failed read at either sort of element.
    for (unsigned int i = 1; i < 12; i += 2) {
      p.setNodeValue(node(i), "node " + std::to_string(i));
      p.setEdgeValue(edge(i), "edge " + std::to_string(i));
    }
    p.addListener(&log);
  }
  P p;
  EventLog log;
};

// The host's reader leaves its output alone on failure; PickyType's scribbles over it.
typedef ::testing::Types<StringProperty, PickyProperty> Properties;
// Each TYPED_TEST below runs once per type in the list. Members of the fixture need this-> there
// because the base class depends on the type parameter.
TYPED_TEST_SUITE(FailedStreamRead, Properties);

TYPED_TEST(FailedStreamRead, ATruncatedElementValueLeavesTheElementAsItWas) {
  const Snapshot before = snapshot(this->p);
  for (const std::string& cut : truncations("replacement")) {
    // A read uses up its stream, so each of the four gets a fresh one over the same cut.
    std::istringstream a(cut), b(cut), c(cut), d(cut);
    EXPECT_FALSE(this->p.readNodeValue(a, node(1))) << cut.size();
    EXPECT_FALSE(this->p.readNodeValue(b, node(2))) << cut.size();
    EXPECT_FALSE(this->p.readEdgeValue(c, edge(1))) << cut.size();
    EXPECT_FALSE(this->p.readEdgeValue(d, edge(2))) << cut.size();
    // Checked inside the loop against the one snapshot taken at the start, so a failure names the
    // length of the cut that did the damage.
    EXPECT_EQ(snapshot(this->p), before) << "after a cut of " << cut.size() << " bytes";
  }
  EXPECT_THAT(this->log.events, IsEmpty());
  // The whole encoding does read.
  std::istringstream whole(encoded("replacement"));
  // The stream form carries no brackets, so the same bytes read into both property types,
  // PickyProperty included.
  EXPECT_TRUE(this->p.readNodeValue(whole, node(1)));
  EXPECT_EQ(this->p.getNodeValue(node(1)), "replacement");
}

TYPED_TEST(FailedStreamRead, ATruncatedDefaultLeavesEveryElementAndTheDefaultAsTheyWere) {
  const Snapshot before = snapshot(this->p);
  for (const std::string& cut : truncations("replacement default")) {
    std::istringstream a(cut), b(cut);
    EXPECT_FALSE(this->p.readNodeDefaultValue(a)) << cut.size();
    EXPECT_FALSE(this->p.readEdgeDefaultValue(b)) << cut.size();
    EXPECT_EQ(snapshot(this->p), before) << "after a cut of " << cut.size() << " bytes";
  }
  // What the failed read left must not leak into later operations either: erasing goes back to
  // the default every element reads, and the listing still holds exactly the values set.
  this->p.erase(node(1));
  // Erasing makes the element fall back to the default, which would bring out a default
  // overwritten by one of the failed reads.
  this->p.erase(edge(1));
  EXPECT_EQ(this->p.getNodeValue(node(1)), "old node default");
  EXPECT_EQ(this->p.getEdgeValue(edge(1)), "old edge default");
  EXPECT_EQ(kortest::drain(this->p.getNonDefaultValuatedNodes()),
            (std::vector<unsigned int>{3, 5, 7, 9, 11}));
  EXPECT_EQ(kortest::drain(this->p.getNonDefaultValuatedEdges()),
            (std::vector<unsigned int>{3, 5, 7, 9, 11}));
  EXPECT_EQ(this->log.size(), 4u); // the two erasures only
}

//===----------------------------------------------------------------------===//
// Boxed values
//===----------------------------------------------------------------------===//

std::string taken(DataMem* box) {
  // Takes ownership first, so the box is freed on each path. The returned string is built before
  // the owner is destroyed.
  std::unique_ptr<DataMem> owner(box);
  // The fatal ASSERT macros cannot be used in a function that returns a value, hence the non-fatal
  // check here and the null test on the next line.
  EXPECT_NE(box, nullptr);
  return box ? kortest::unbox(box) : "(null)";
}

TEST(StringPropertyBoxes, EveryBoxIsANewIndependentCopy) {
  StringProperty p(nullptr, "p");
  p.setAllNodeValue("nd");
  p.setAllEdgeValue("ed");
  p.setNodeValue(node(1), "one");
  p.setEdgeValue(edge(1), "edge one");

  std::unique_ptr<DataMem> n1(p.getNodeDataMemValue(node(1)));
  std::unique_ptr<DataMem> n1again(p.getNodeDataMemValue(node(1)));
  std::unique_ptr<DataMem> n2(p.getNodeDataMemValue(node(2)));
  std::unique_ptr<DataMem> e1(p.getEdgeDataMemValue(edge(1)));
  std::unique_ptr<DataMem> nd(p.getNodeDefaultDataMemValue());
  std::unique_ptr<DataMem> ed(p.getEdgeDefaultDataMemValue());
  std::unique_ptr<DataMem> own(p.getNonDefaultDataMemValue(node(1)));
  // Fatal on purpose: the static_cast below is valid only if the box really holds a string.
  for (DataMem* b : {n1.get(), n1again.get(), n2.get(), e1.get(), nd.get(), ed.get(), own.get()})
    ASSERT_NE(dynamic_cast<TypedValueContainer<std::string>*>(b), nullptr);
  EXPECT_NE(n1.get(), n1again.get());

  // Changing the property reaches no box, and changing a box reaches neither the property nor
  // another box.
  p.setNodeValue(node(1), "changed");
  // The set-all also drops the "changed" just given to node 1, which is why node 1 reads "new nd"
  // at the end.
  p.setAllNodeValue("new nd");
  p.setAllEdgeValue("new ed");
  static_cast<TypedValueContainer<std::string>&>(*n1again).value = "scribbled";
  EXPECT_EQ(kortest::unbox(n1.get()), "one");
  EXPECT_EQ(kortest::unbox(n2.get()), "nd");
  EXPECT_EQ(kortest::unbox(e1.get()), "edge one");
  EXPECT_EQ(kortest::unbox(nd.get()), "nd");
  EXPECT_EQ(kortest::unbox(ed.get()), "ed");
  EXPECT_EQ(kortest::unbox(own.get()), "one");
  EXPECT_EQ(p.getNodeValue(node(1)), "new nd");
}

TEST(StringPropertyBoxes, NonDefaultBoxesOnlyForValuesOfTheirOwn) {
  StringProperty p(nullptr, "p");
  p.setAllNodeValue("nd");
  p.setNodeValue(node(1), "one");
  p.setNodeValue(node(2), "two");
  p.setNodeValue(node(2), "nd"); // set to the default: no value of its own any more
  p.setNodeValue(node(3), "nd"); // set to the default from the start
  p.setEdgeValue(edge(1), "one");
  EXPECT_EQ(taken(p.getNonDefaultDataMemValue(node(1))), "one");
  EXPECT_EQ(taken(p.getNonDefaultDataMemValue(edge(1))), "one");
  // Ids 0 and 4 were never set, nodes 2 and 3 were set to the default, and 100000 lies far beyond
  // any id in use. For edges, none of the five was set.
  for (unsigned int id : {0u, 2u, 3u, 4u, 100000u}) {
    EXPECT_EQ(p.getNonDefaultDataMemValue(node(id)), nullptr) << id;
    EXPECT_EQ(p.getNonDefaultDataMemValue(edge(id)), nullptr) << id;
    // The plain boxes are never null.
    EXPECT_EQ(taken(p.getNodeDataMemValue(node(id))), "nd") << id;
    EXPECT_EQ(taken(p.getEdgeDataMemValue(edge(id))), "") << id;
  }
  // A set-all to the value node 1 held leaves it none of its own either.
  p.setAllNodeValue("one");
  // Node 1 still reads "one", but now as the default, so there is no value of its own to box.
  EXPECT_EQ(p.getNonDefaultDataMemValue(node(1)), nullptr);
}

TEST(StringPropertyBoxes, ABoxPassedInIsOnlyRead) {
  StringProperty p(nullptr, "p");
  TypedValueContainer<std::string> in("boxed");
  p.setNodeDataMemValue(node(4), &in);
  p.setEdgeDataMemValue(edge(4), &in);
  EXPECT_EQ(p.getNodeValue(node(4)), "boxed");
  EXPECT_EQ(p.getEdgeValue(edge(4)), "boxed");
  TypedValueContainer<std::string> all("all");
  p.setAllNodeDataMemValue(&all);
  p.setAllEdgeDataMemValue(&all);
  EXPECT_EQ(p.getNodeDefaultValue(), "all");
  // Edge 4 held "boxed" from the earlier call; the set-all replaces that as well as the default.
  EXPECT_EQ(p.getEdgeValue(edge(4)), "all");
  EXPECT_EQ(in.value, "boxed");
  EXPECT_EQ(all.value, "all");
  // The boxes live on this stack: a property that kept or deleted them would show here.
  in.value = "changed after";
  EXPECT_EQ(p.getNodeDefaultValue(), "all");
}

TEST(StringPropertyBoxes, ValueSizesAreFourWhateverIsHeld) {
  StringProperty p(nullptr, "p");
  // The figure does not follow the content: it is 4 for an empty property and stays 4 once strings
  // of 100000 characters are stored.
  EXPECT_EQ(p.nodeValueSize(), 4u);
  EXPECT_EQ(p.edgeValueSize(), 4u);
  p.setNodeValue(node(0), std::string(100000, 'n'));
  p.setAllEdgeValue(std::string(100000, 'e'));
  EXPECT_EQ(p.nodeValueSize(), 4u);
  EXPECT_EQ(p.edgeValueSize(), 4u);
  PickyProperty picky(nullptr);
  EXPECT_EQ(picky.nodeValueSize(), 4u);
  EXPECT_EQ(picky.edgeValueSize(), 4u);
}

//===----------------------------------------------------------------------===//
// Boxes that hold no string
//===----------------------------------------------------------------------===//

struct BadBoxCase {
  const char* name;
  // The setter under test, called with the property and the bad box. std::function gives the
  // different lambdas of the table one common type.
  std::function<void(StringProperty&, const DataMem*)> op;
};

std::ostream& operator<<(std::ostream& os, const BadBoxCase& c) {
  return os << c.name;
}

enum class BadBox { NONE, PLAIN, DOUBLE };
// Indexed by the value of BadBox, so the order here must follow the enumerators.
const char* const BAD_BOX_NAMES[] = {"Null", "PlainDataMem", "DoubleBox"};

class StringPropertyBadBox : public ::testing::TestWithParam<std::tuple<BadBoxCase, BadBox>> {};

// Such a box is a misuse the class answers safely: one error line, and nothing changes.
TEST_P(StringPropertyBadBox, WritesOneErrorLineAndChangesNothing) {
  StringProperty p(nullptr, "p");
  p.setNodeValue(node(1), "one");
  p.setEdgeValue(edge(1), "one");
  p.setAllEdgeValue("ed");
  // A value beside the edge default, so that a set-all which went ahead would show in the snapshot
  // as a lost "two".
  p.setEdgeValue(edge(2), "two");
  EventLog log;
  p.addListener(&log);
  const Snapshot before = snapshot(p);

  DataMem plain;
  TypedValueContainer<double> number(2.5);
  // PLAIN is a bare base object and DOUBLE a container of another type, so neither can be read as
  // a string. Both are locals that outlive the call.
  const DataMem* box = std::get<1>(GetParam()) == BadBox::NONE    ? nullptr
                       : std::get<1>(GetParam()) == BadBox::PLAIN ? &plain
                                                                  : &number;
  // Created just before the call, so the line count covers that call and nothing from the setup.
  CapturedErrors errors;
  std::get<0>(GetParam()).op(p, box);
  EXPECT_EQ(errors.lines(), 1u) << errors.str();
  EXPECT_EQ(errors.str().back(), '\n');
  EXPECT_EQ(snapshot(p), before);
  EXPECT_THAT(log.events, IsEmpty());
}

// Four setters by three kinds of box give 12 tests, with names such as "Node_Null".
INSTANTIATE_TEST_SUITE_P(
    Operations, StringPropertyBadBox,
    ::testing::Combine(
        ::testing::Values(
            BadBoxCase{"Node", [](StringProperty& p,
                                  const DataMem* b) { p.setNodeDataMemValue(node(1), b); }},
            BadBoxCase{"Edge", [](StringProperty& p,
                                  const DataMem* b) { p.setEdgeDataMemValue(edge(1), b); }},
            BadBoxCase{"AllNodes",
                       [](StringProperty& p, const DataMem* b) { p.setAllNodeDataMemValue(b); }},
            BadBoxCase{"AllEdges",
                       [](StringProperty& p, const DataMem* b) { p.setAllEdgeDataMemValue(b); }}),
        ::testing::Values(BadBox::NONE, BadBox::PLAIN, BadBox::DOUBLE)),
    [](const ::testing::TestParamInfo<std::tuple<BadBoxCase, BadBox>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             BAD_BOX_NAMES[static_cast<int>(std::get<1>(info.param))];
    });

} // namespace
