// The reflected containers through ContainerInterface alone: one table of cases
// per container kind, all holding Strings (a map maps String to String).
#include "ContainerTestUtil.h"

#include "core/DCArray.h"
#include "core/Deque.h"
#include "core/GlobalHeap.h"
#include "core/Map.h"
#include "core/Set.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using ContainerTest::ConsoleCapture;
using ContainerTest::KeyTextStandIn;
using ContainerTest::NextCounter;
using ContainerTest::Probe;

namespace {

using Texts = std::vector<std::string>;

// Element texts; a map's entries read "key=value".
void Fill(DCArray<String>& c, const std::string& text) { c.Add(String(text.c_str())); }
void Fill(Deque<String>& c, const std::string& text) { c.push_back(String(text.c_str())); }
void Fill(Set<String>& c, const std::string& text) { c.insert(String(text.c_str())); }
// Splits at the first '=', so "a=1" stores "1" under "a" and "k=" stores an empty value. A text
// without '=' would become both key and value, because npos + 1 wraps round to 0.
void Fill(Map<String, String>& c, const std::string& text)
{
    size_t eq = text.find('=');
    c[String(text.substr(0, eq).c_str())] = String(text.substr(eq + 1).c_str());
}

std::string Text(const String& s) { return s.c_str(); }
// Undoes the split that Fill makes, so a map's contents can be compared with the same strings that
// filled it.
std::string Text(const std::pair<const String, String>& entry) { return Text(entry.first) + "=" + Text(entry.second); }

// Hides the container's type behind two function pointers, so one test body serves all four kinds
// and sees only ContainerInterface. Both pointers must be instantiated for the same container
// type, because mRead casts back to it unchecked.
struct Kind {
    const char* mName;
    std::unique_ptr<ContainerInterface> (*mMake)(const Texts&);
    Texts (*mRead)(ContainerInterface&);
    // Decided by the name, which also starts the expected console lines. Renaming the map kind
    // would make Run expect the index message instead of "no key".
    bool IsKeyed() const { return std::string(mName) == "Map"; }
};

// Builds a Probe around the container, which is what lets the iteration test reach the call
// counter. Elements go in through the container's own methods, not through AddElement, so a broken
// interface method cannot spoil the starting contents.
template <class C>
std::unique_ptr<ContainerInterface> Make(const Texts& texts)
{
    auto c = std::make_unique<Probe<C>>();
    for (const std::string& text : texts)
        Fill(*c, text);
    return c;
}

// Casts without a check, so the container must come from Make with the same C. It walks the
// container's own range rather than GetElement or a cursor, which keeps this view of the contents
// independent of the operations under test.
template <class C>
Texts Read(ContainerInterface& container)
{
    Texts out;
    for (const auto& element : static_cast<C&>(container))
        out.push_back(Text(element));
    return out;
}

const Kind kArray{"DCArray", Make<DCArray<String>>, Read<DCArray<String>>};
const Kind kMap{"Map", Make<Map<String, String>>, Read<Map<String, String>>};
const Kind kSet{"Set", Make<Set<String>>, Read<Set<String>>};
const Kind kDeque{"Deque", Make<Deque<String>>, Read<Deque<String>>};

// The order matters: Run treats every value up to eGetKey as a read, and uses the value as an
// index into its table of method names. A new operation has to be placed on the right side of
// eGetKey and added to that table too.
enum Op { eGetSize, eGet, eGetName, eGetKey, eRemove, eAdd, eSet };

// One operation on a freshly filled container, with everything expected of it. The tables fill the
// fields by position, so reordering them means rewriting every row.
struct Case {
    const char* mLabel;
    Texts mBefore;
    Op mOp;
    int mIndex;
    const char* mKey;   // null: no key pointer
    const char* mValue; // null: null value pointer (a default element)
    Texts mAfter;       // contents afterwards; reads must leave mBefore
    const char* mRead;  // expected text of a read; null for a null address
    // The table holds no message text; Run composes the line from the kind, the operation and the
    // index.
    bool mMessage;      // a console line is expected
};

// Listed in ascending order because Run first checks that a filled container reads back as exactly
// mBefore, and sets and maps give their elements back sorted.
const Texts kAbc{"a", "b", "c"};
const Texts kMapAbc{"a=1", "b=2", "c=3"};

// With three elements, reads and sets accept indices 0 to 2 and adds accept 0 to 3, where 3
// appends. Removal is looser: 3 and above take the last element, and just a negative index is
// refused with a message. Names are not checked against the size, so index 7 gives "7". INT_MIN
// and INT_MAX would expose a bounds check that overflows.
const Case kArrayCases[] = {
    {"size", kAbc, eGetSize, 0, nullptr, nullptr, {}, "3", false},
    {"get_middle", kAbc, eGet, 1, nullptr, nullptr, {}, "b", false},
    {"get_negative", kAbc, eGet, -1, nullptr, nullptr, {}, nullptr, true},
    {"get_size", kAbc, eGet, 3, nullptr, nullptr, {}, nullptr, true},
    {"get_size_plus_1", kAbc, eGet, 4, nullptr, nullptr, {}, nullptr, true},
    {"get_huge", kAbc, eGet, INT_MAX, nullptr, nullptr, {}, nullptr, true},
    {"get_most_negative", kAbc, eGet, INT_MIN, nullptr, nullptr, {}, nullptr, true},
    {"name_is_index", kAbc, eGetName, 1, nullptr, nullptr, {}, "1", false},
    {"name_of_any_index", kAbc, eGetName, 7, nullptr, nullptr, {}, "7", false},
    {"no_key", kAbc, eGetKey, 0, nullptr, nullptr, {}, nullptr, false},
    {"remove_from_empty", {}, eRemove, 0, nullptr, nullptr, {}, nullptr, false},
    {"remove_first", kAbc, eRemove, 0, nullptr, nullptr, {"b", "c"}, nullptr, false},
    {"remove_middle", kAbc, eRemove, 1, nullptr, nullptr, {"a", "c"}, nullptr, false},
    {"remove_last", kAbc, eRemove, 2, nullptr, nullptr, {"a", "b"}, nullptr, false},
    {"remove_size_removes_last", kAbc, eRemove, 3, nullptr, nullptr, {"a", "b"}, nullptr, false},
    {"remove_size_plus_1_removes_last", kAbc, eRemove, 4, nullptr, nullptr, {"a", "b"}, nullptr, false},
    {"remove_huge_removes_last", kAbc, eRemove, INT_MAX, nullptr, nullptr, {"a", "b"}, nullptr, false},
    {"remove_negative", kAbc, eRemove, -1, nullptr, nullptr, kAbc, nullptr, true},
    {"remove_most_negative", kAbc, eRemove, INT_MIN, nullptr, nullptr, kAbc, nullptr, true},
    {"add_into_empty", {}, eAdd, 0, nullptr, "x", {"x"}, nullptr, false},
    {"add_front", kAbc, eAdd, 0, nullptr, "x", {"x", "a", "b", "c"}, nullptr, false},
    {"add_middle", kAbc, eAdd, 1, nullptr, "x", {"a", "x", "b", "c"}, nullptr, false},
    {"add_default", kAbc, eAdd, 1, nullptr, nullptr, {"a", "", "b", "c"}, nullptr, false},
    {"add_at_size_appends", kAbc, eAdd, 3, nullptr, "x", {"a", "b", "c", "x"}, nullptr, false},
    {"add_size_plus_1", kAbc, eAdd, 4, nullptr, "x", kAbc, nullptr, true},
    {"add_huge", kAbc, eAdd, INT_MAX, nullptr, "x", kAbc, nullptr, true},
    {"add_negative", kAbc, eAdd, -1, nullptr, "x", kAbc, nullptr, true},
    {"add_most_negative", kAbc, eAdd, INT_MIN, nullptr, "x", kAbc, nullptr, true},
    {"set", kAbc, eSet, 1, nullptr, "x", {"a", "x", "c"}, nullptr, false},
    {"set_default", kAbc, eSet, 1, nullptr, nullptr, {"a", "", "c"}, nullptr, false},
    {"set_size", kAbc, eSet, 3, nullptr, "x", kAbc, nullptr, true},
    {"set_size_plus_1", kAbc, eSet, 4, nullptr, "x", kAbc, nullptr, true},
    {"set_huge", kAbc, eSet, INT_MAX, nullptr, "x", kAbc, nullptr, true},
    {"set_negative", kAbc, eSet, -1, nullptr, "x", kAbc, nullptr, true},
};

// Here an index outside the entries is silent: a null element or key, an empty name, or a removal
// that changes nothing. Adding and setting go by key and ignore the index, so both overwrite an
// existing key and insert a new one. The one reported mistake is a null key, which leaves the map
// as it was.
const Case kMapCases[] = {
    {"size", kMapAbc, eGetSize, 0, nullptr, nullptr, {}, "3", false},
    {"get_value", kMapAbc, eGet, 1, nullptr, nullptr, {}, "2", false},
    {"get_from_empty", {}, eGet, 0, nullptr, nullptr, {}, nullptr, false},
    {"get_negative", kMapAbc, eGet, -1, nullptr, nullptr, {}, nullptr, false},
    {"get_size", kMapAbc, eGet, 3, nullptr, nullptr, {}, nullptr, false},
    {"get_size_plus_1", kMapAbc, eGet, 4, nullptr, nullptr, {}, nullptr, false},
    {"get_huge", kMapAbc, eGet, INT_MAX, nullptr, nullptr, {}, nullptr, false},
    {"name_is_key", kMapAbc, eGetName, 0, nullptr, nullptr, {}, "a", false},
    {"name_past_end", kMapAbc, eGetName, 3, nullptr, nullptr, {}, "", false},
    {"name_negative", kMapAbc, eGetName, -1, nullptr, nullptr, {}, "", false},
    {"key", kMapAbc, eGetKey, 2, nullptr, nullptr, {}, "c", false},
    {"key_past_end", kMapAbc, eGetKey, 3, nullptr, nullptr, {}, nullptr, false},
    {"key_negative", kMapAbc, eGetKey, -1, nullptr, nullptr, {}, nullptr, false},
    {"remove_from_empty", {}, eRemove, 0, nullptr, nullptr, {}, nullptr, false},
    {"remove_middle", kMapAbc, eRemove, 1, nullptr, nullptr, {"a=1", "c=3"}, nullptr, false},
    {"remove_size", kMapAbc, eRemove, 3, nullptr, nullptr, kMapAbc, nullptr, false},
    {"remove_size_plus_1", kMapAbc, eRemove, 4, nullptr, nullptr, kMapAbc, nullptr, false},
    {"remove_huge", kMapAbc, eRemove, INT_MAX, nullptr, nullptr, kMapAbc, nullptr, false},
    {"remove_negative", kMapAbc, eRemove, -1, nullptr, nullptr, kMapAbc, nullptr, false},
    {"add_new_key", kMapAbc, eAdd, 0, "d", "4", {"a=1", "b=2", "c=3", "d=4"}, nullptr, false},
    {"add_existing_key_overwrites", kMapAbc, eAdd, 0, "b", "x", {"a=1", "b=x", "c=3"}, nullptr, false},
    {"add_default", kMapAbc, eAdd, 0, "d", nullptr, {"a=1", "b=2", "c=3", "d="}, nullptr, false},
    {"add_index_unused", kMapAbc, eAdd, INT_MIN, "0", "z", {"0=z", "a=1", "b=2", "c=3"}, nullptr, false},
    {"add_without_key", kMapAbc, eAdd, 0, nullptr, "x", kMapAbc, nullptr, true},
    {"set_existing_key", kMapAbc, eSet, 0, "c", "x", {"a=1", "b=2", "c=x"}, nullptr, false},
    {"set_default", kMapAbc, eSet, 0, "a", nullptr, {"a=", "b=2", "c=3"}, nullptr, false},
    {"set_new_key", {}, eSet, 9, "k", nullptr, {"k="}, nullptr, false},
    {"set_index_unused", kMapAbc, eSet, -1, "b", "x", {"a=1", "b=x", "c=3"}, nullptr, false},
    {"set_without_key", kMapAbc, eSet, 0, nullptr, "x", kMapAbc, nullptr, true},
};

// Indices count in sorted order, and a bad one is silent. Adding ignores the index and the element
// finds its own place: "b" lands between "a" and "c", a second "b" changes nothing, and the
// default empty string sorts first. SetElement leaves the set alone.
const Case kSetCases[] = {
    {"size", kAbc, eGetSize, 0, nullptr, nullptr, {}, "3", false},
    {"get", kAbc, eGet, 1, nullptr, nullptr, {}, "b", false},
    {"get_from_empty", {}, eGet, 0, nullptr, nullptr, {}, nullptr, false},
    {"get_negative", kAbc, eGet, -1, nullptr, nullptr, {}, nullptr, false},
    {"get_size", kAbc, eGet, 3, nullptr, nullptr, {}, nullptr, false},
    {"get_size_plus_1", kAbc, eGet, 4, nullptr, nullptr, {}, nullptr, false},
    {"get_huge", kAbc, eGet, INT_MAX, nullptr, nullptr, {}, nullptr, false},
    {"name_is_index", kAbc, eGetName, 2, nullptr, nullptr, {}, "2", false},
    {"no_key", kAbc, eGetKey, 0, nullptr, nullptr, {}, nullptr, false},
    {"remove_from_empty", {}, eRemove, 0, nullptr, nullptr, {}, nullptr, false},
    {"remove_middle", kAbc, eRemove, 1, nullptr, nullptr, {"a", "c"}, nullptr, false},
    {"remove_size", kAbc, eRemove, 3, nullptr, nullptr, kAbc, nullptr, false},
    {"remove_size_plus_1", kAbc, eRemove, 4, nullptr, nullptr, kAbc, nullptr, false},
    {"remove_huge", kAbc, eRemove, INT_MAX, nullptr, nullptr, kAbc, nullptr, false},
    {"remove_negative", kAbc, eRemove, -1, nullptr, nullptr, kAbc, nullptr, false},
    {"add_inserts_in_order", {"a", "c"}, eAdd, 0, nullptr, "b", kAbc, nullptr, false},
    {"add_duplicate", kAbc, eAdd, 0, nullptr, "b", kAbc, nullptr, false},
    {"add_default", kAbc, eAdd, 0, nullptr, nullptr, {"", "a", "b", "c"}, nullptr, false},
    {"add_index_unused", kAbc, eAdd, INT_MIN, nullptr, "d", {"a", "b", "c", "d"}, nullptr, false},
    {"set_does_nothing", kAbc, eSet, 0, nullptr, "x", kAbc, nullptr, false},
};

// Adding ignores the index and appends, even for -1. Unlike DCArray, removing at the size or
// beyond leaves the contents unchanged and no bad index is reported. SetElement has no effect.
const Case kDequeCases[] = {
    {"size", kAbc, eGetSize, 0, nullptr, nullptr, {}, "3", false},
    {"get", kAbc, eGet, 2, nullptr, nullptr, {}, "c", false},
    {"get_from_empty", {}, eGet, 0, nullptr, nullptr, {}, nullptr, false},
    {"get_negative", kAbc, eGet, -1, nullptr, nullptr, {}, nullptr, false},
    {"get_size", kAbc, eGet, 3, nullptr, nullptr, {}, nullptr, false},
    {"get_size_plus_1", kAbc, eGet, 4, nullptr, nullptr, {}, nullptr, false},
    {"get_huge", kAbc, eGet, INT_MAX, nullptr, nullptr, {}, nullptr, false},
    {"name_is_index", kAbc, eGetName, 0, nullptr, nullptr, {}, "0", false},
    {"no_key", kAbc, eGetKey, 0, nullptr, nullptr, {}, nullptr, false},
    {"remove_from_empty", {}, eRemove, 0, nullptr, nullptr, {}, nullptr, false},
    {"remove_first", kAbc, eRemove, 0, nullptr, nullptr, {"b", "c"}, nullptr, false},
    {"remove_size", kAbc, eRemove, 3, nullptr, nullptr, kAbc, nullptr, false},
    {"remove_size_plus_1", kAbc, eRemove, 4, nullptr, nullptr, kAbc, nullptr, false},
    {"remove_huge", kAbc, eRemove, INT_MAX, nullptr, nullptr, kAbc, nullptr, false},
    {"remove_negative", kAbc, eRemove, -1, nullptr, nullptr, kAbc, nullptr, false},
    {"add_appends", kAbc, eAdd, 0, nullptr, "x", {"a", "b", "c", "x"}, nullptr, false},
    {"add_default", kAbc, eAdd, 0, nullptr, nullptr, {"a", "b", "c", ""}, nullptr, false},
    {"add_index_unused", kAbc, eAdd, -1, nullptr, "x", {"a", "b", "c", "x"}, nullptr, false},
    {"set_does_nothing", kAbc, eSet, 1, nullptr, "x", kAbc, nullptr, false},
};

struct KindCase {
    // Points at one of the namespace-scope kinds, which outlive every test; the case itself is
    // copied.
    const Kind* mpKind;
    Case mCase;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// KindCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.mpKind->mName << " " << c.mCase.mLabel;
}

// Taking the array by reference lets N be deduced, so the tables can differ in length and grow
// without a count to maintain.
template <size_t N>
std::vector<KindCase> CasesOf(const Kind& kind, const Case (&cases)[N])
{
    std::vector<KindCase> out;
    for (const Case& c : cases)
        out.push_back({&kind, c});
    return out;
}

// Gives a null address a text of its own, so it stays distinct from an element that is an empty
// string. The cast is valid just for String, which is why every element, map key and map value in
// these tables is one.
std::string TextAt(const void* element)
{
    return element ? Text(*static_cast<const String*>(element)) : std::string("<null>");
}

class ContainerCaseTest : public ::testing::TestWithParam<KindCase> {};

} // namespace

// Fills a container, performs the single operation of the case, then checks four things: the text
// read, the contents, the size and the console output. Checking contents after reads as well
// catches a read that modifies the container.
TEST_P(ContainerCaseTest, Run)
{
    const Kind& kind = *GetParam().mpKind;
    const Case& c = GetParam().mCase;
    // Declared before the container so that it is in place for every call and is destroyed last. A
    // map's element names depend on it for the text of the key.
    KeyTextStandIn keyTexts;
    std::unique_ptr<ContainerInterface> container = kind.mMake(c.mBefore);
    // Checks the filling itself; if that is wrong, the comparisons below would mean nothing, so
    // the test stops here.
    ASSERT_EQ(kind.mRead(*container), c.mBefore);

    String key(c.mKey ? c.mKey : "");
    String value(c.mValue ? c.mValue : "");
    // A null in the table must reach the container as a null pointer, not as the address of an
    // empty String. For a value that means a default element, and for a map's key it is the
    // mistake that gets reported.
    const void* keyArg = c.mKey ? &key : nullptr;
    const void* valueArg = c.mValue ? &value : nullptr;
    MetaClassDescription* type = GetMetaClassDescription<String>();

    // Opened after the filling, so the lines checked below belong to the one operation under test.
    ConsoleCapture console;
    std::string read;
    switch (c.mOp) {
    case eGetSize: read = std::to_string(container->GetSize()); break;
    case eGet: read = TextAt(container->GetElement(c.mIndex)); break;
    case eGetName: read = Text(container->GetElementName(c.mIndex)); break;
    case eGetKey: read = TextAt(container->GetKey(c.mIndex)); break;
    case eRemove: container->RemoveElement(c.mIndex); break;
    case eAdd: container->AddElement(c.mIndex, keyArg, valueArg, type); break;
    case eSet: container->SetElement(c.mIndex, keyArg, valueArg, type); break;
    }

    // Relies on the reads coming first in Op.
    bool isRead = c.mOp <= eGetKey;
    if (isRead) {
        EXPECT_EQ(read, c.mRead ? c.mRead : "<null>");
    }
    // Reads are compared with mBefore, which is why their rows can leave mAfter empty.
    EXPECT_EQ(kind.mRead(*container), isRead ? c.mBefore : c.mAfter);
    EXPECT_EQ(container->GetSize(), int((isRead ? c.mBefore : c.mAfter).size()));
    std::vector<std::string> lines = console.Lines();
    if (c.mMessage) {
        // Indexed by Op, so the names must keep the order of the enumerators.
        static const char* const kOpNames[] = {"GetSize",       "GetElement",    "GetElementName", "GetKey",
                                               "RemoveElement", "AddElement",    "SetElement"};
        // Setting index 3 of the three-element array gives "DCArray::SetElement: index 3 out of
        // range", while adding to a map without a key gives "Map::AddElement: no key".
        std::string expected = std::string(kind.mName) + "::" + kOpNames[c.mOp] + ": " +
                               (kind.IsKeyed() ? "no key" : "index " + std::to_string(c.mIndex) + " out of range");
        // Must stop the test on failure, because the next line reads lines[0].
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], expected);
    } else {
        // The streamed lines[0] is evaluated just when the check fails, and then there is at least
        // one line.
        EXPECT_TRUE(lines.empty()) << lines[0];
    }
}

// The label becomes the end of the test's name, so within a table labels must be unique and use
// letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<KindCase>& info)
{
    return info.param.mCase.mLabel;
}

// The prefix separates the kinds, giving names such as DCArray/ContainerCaseTest.Run/get_middle,
// so labels like "size" can recur in all four tables.
INSTANTIATE_TEST_SUITE_P(DCArray, ContainerCaseTest, ::testing::ValuesIn(CasesOf(kArray, kArrayCases)), CaseName);
INSTANTIATE_TEST_SUITE_P(Map, ContainerCaseTest, ::testing::ValuesIn(CasesOf(kMap, kMapCases)), CaseName);
INSTANTIATE_TEST_SUITE_P(Set, ContainerCaseTest, ::testing::ValuesIn(CasesOf(kSet, kSetCases)), CaseName);
INSTANTIATE_TEST_SUITE_P(Deque, ContainerCaseTest, ::testing::ValuesIn(CasesOf(kDeque, kDequeCases)), CaseName);

// The iteration protocol: no cursor for an empty container; N elements take N
// calls of IteratorNext, the last of which frees the cursor.
namespace {

struct WalkCase {
    const Kind* mpKind;
    Texts mTexts;
};

void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.mpKind->mName << " of " << c.mTexts.size();
}

class ContainerIterationTest : public ::testing::TestWithParam<WalkCase> {};

} // namespace

// Walks a whole container with one cursor, collecting name, element and key at each stop, then
// checks the number of steps, the heap balance and agreement with the index operations.
TEST_P(ContainerIterationTest, WalkFreesItsCursor)
{
    KeyTextStandIn keyTexts;
    std::unique_ptr<ContainerInterface> container = GetParam().mpKind->mMake(GetParam().mTexts);
    // A cast across to a sibling base, which works because Make built a Probe. The reference form
    // throws if the container is anything else.
    auto& counter = dynamic_cast<NextCounter&>(*container);
    const int size = container->GetSize();
    ASSERT_EQ(size, int(GetParam().mTexts.size()));

    Texts names, elements, keys;
    // Reserved before the heap reading below, so the vectors' own buffers cannot account for a
    // change in it.
    names.reserve(size);
    elements.reserve(size);
    keys.reserve(size);

    // Taken with the container already filled, so the difference measured afterwards comes from
    // the walk alone.
    const uint32_t before = GlobalHeap::GetBytesInUse();
    if (size > 0) {
        void* cursor = container->AllocateIterator();
        ASSERT_NE(cursor, nullptr);
        EXPECT_GT(GlobalHeap::GetBytesInUse(), before);
        // A new cursor already stands on the first element, so it is read before the first step.
        // With three elements IteratorNext returns true, true, false. The false return has freed
        // the cursor, so nothing may use it after the loop, not even FreeIterator.
        do {
            names.push_back(Text(container->GetElementNameAtIterator(cursor)));
            elements.push_back(TextAt(container->GetElementAtIterator(cursor)));
            keys.push_back(TextAt(container->GetKeyAtIterator(cursor)));
        } while (container->IteratorNext(cursor));
    }
    // Holds for the empty container too: no cursor is requested and the count stays 0.
    EXPECT_EQ(counter.mNextCalls, size);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), before);

    // The cursor reads what the index operations read.
    for (int i = 0; i < size; ++i) {
        EXPECT_EQ(names[i], Text(container->GetElementName(i)));
        EXPECT_EQ(elements[i], TextAt(container->GetElement(i)));
        EXPECT_EQ(keys[i], TextAt(container->GetKey(i)));
    }
}

namespace {

// Each kind is walked with zero, one and three elements. With one, the very first step both ends
// the walk and frees the cursor.
std::vector<WalkCase> WalkCases()
{
    std::vector<WalkCase> out;
    for (const Kind* kind : {&kArray, &kMap, &kSet, &kDeque}) {
        bool keyed = kind == &kMap;
        out.push_back({kind, {}});
        out.push_back({kind, {keyed ? "a=1" : "a"}});
        out.push_back({kind, keyed ? kMapAbc : kAbc});
    }
    return out;
}

// Names look like "Map_3", so the sizes used for one kind must differ.
std::string WalkName(const ::testing::TestParamInfo<WalkCase>& info)
{
    return std::string(info.param.mpKind->mName) + "_" + std::to_string(info.param.mTexts.size());
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Container, ContainerIterationTest, ::testing::ValuesIn(WalkCases()), WalkName);

// A map's cursor names and keys come from its keys; the base cursor has none.
TEST(ContainerIteration, MapCursorReadsKeysAndValues)
{
    KeyTextStandIn keyTexts;
    // Filled in reverse to show that the cursor follows key order, not insertion order.
    std::unique_ptr<ContainerInterface> map = kMap.mMake({"b=2", "a=1"});
    Texts seen;
    void* cursor = map->AllocateIterator();
    do {
        seen.push_back(Text(map->GetElementNameAtIterator(cursor)) + ":" +
                       TextAt(map->GetKeyAtIterator(cursor)) + ":" + TextAt(map->GetElementAtIterator(cursor)));
    } while (map->IteratorNext(cursor));
    // Each text is name, key and value joined by colons; name and key agree because the name is
    // the key's text.
    EXPECT_EQ(seen, (Texts{"a:a:1", "b:b:2"}));
}

// A walk abandoned before its end leaves the cursor with the caller, who has to release it.
TEST(ContainerIteration, EarlyExitFreesWithFreeIterator)
{
    for (const Kind* kind : {&kArray, &kMap, &kSet, &kDeque}) {
        SCOPED_TRACE(kind->mName);
        std::unique_ptr<ContainerInterface> container = kind->mMake(kind->IsKeyed() ? kMapAbc : kAbc);
        const uint32_t before = GlobalHeap::GetBytesInUse();
        void* cursor = container->AllocateIterator();
        // Must stop the test on failure: a false return would mean the cursor is already freed,
        // and the lines below still use it.
        ASSERT_TRUE(container->IteratorNext(cursor));
        // One step from the first element leads to index 1.
        EXPECT_EQ(TextAt(container->GetElementAtIterator(cursor)), TextAt(container->GetElement(1)));
        // Static, so a cursor can be released without the container it came from.
        ContainerInterface::FreeIterator(cursor);
        EXPECT_EQ(GlobalHeap::GetBytesInUse(), before);
    }
}
