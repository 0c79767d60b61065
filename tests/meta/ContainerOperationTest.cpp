// The meta operations of the containers: one table of cases over every
// container kind, each container made with its description's New, filled and
// read back through the container interface (a List through its own members),
// and operated on through Meta::PerformOperation.
#include "ContainerTestTypes.h"
#include "MetaTestSupport.h"

#include "meta/MetaDefaults.h"
#include "meta/SArrayDescription.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using MetaTest::Bytes;
using Texts = std::vector<std::string>;

// ---- Byte pieces of the fixtures (little-endian) ----------------------------

Bytes Raw(std::initializer_list<uint8_t> bytes)
{
    return Bytes(bytes);
}

// Builds the counts and lengths of the expected streams; U32(2) is the bytes 02 00 00 00.
Bytes U32(uint32_t value)
{
    Bytes out;
    MetaTest::PutU32(out, value);
    return out;
}

Bytes I32(int32_t value)
{
    // The cast wraps modulo 2^32, so -2 becomes 0xFFFFFFFE and is stored as FE FF FF FF.
    return U32(static_cast<uint32_t>(value));
}

// A String as it serialises: u32 length, then the bytes.
Bytes Txt(const std::string& text)
{
    // For example "yz" gives 02 00 00 00 79 7A, and the empty text gives four zero bytes.
    Bytes out;
    MetaTest::PutText(out, text);
    return out;
}

// A String as it enters an object-state checksum: its bytes only.
Bytes Chars(const std::string& text)
{
    // Without lengths the borders between texts vanish: "x" followed by "yz" gives the same leaves
    // as "xy" followed by "z".
    return Bytes(text.begin(), text.end());
}

// Joins the pieces in the order given, with nothing between them, so each case can spell out its
// stream field by field.
Bytes Cat(std::initializer_list<Bytes> pieces)
{
    Bytes out;
    for (const Bytes& piece : pieces)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// ---- Elements as texts ---------------------------------------------------

// Ptr elements point into this array: "t0", "t1" ...; "null" for none.
TestTarget gTargets[3];

// Turns a table text into an element; ToText is the way back. Any type other than String and int
// takes the last branch and must be constructible from a TestTarget pointer. There "t2" becomes
// the address of gTargets[2], so the digit has to stay within the array's three elements. A text
// for an int must be a number, since std::stoi throws otherwise.
template <class T>
T FromText(const std::string& text)
{
    if constexpr (std::is_same_v<T, String>)
        return String(text.c_str());
    else if constexpr (std::is_same_v<T, int>)
        return std::stoi(text);
    else
        return text == "null" ? T() : T(&gTargets[std::stoi(text.substr(1))]);
}

std::string ToText(const String& value)
{
    return value.c_str();
}

std::string ToText(int value)
{
    return std::to_string(value);
}

// Recovers the index by subtracting the start of gTargets, so a non-null pointer must point into
// that array. The address of gTargets[2] gives "t2".
std::string ToText(const Ptr<TestTarget>& value)
{
    if (!value)
        return "null";
    std::string text = "t";
    return text.append(std::to_string(value.Get() - gTargets));
}

// ---- Container kinds -------------------------------------------------------

struct Kind {
    // A Kind hides the container's type behind functions on void*, so one test body can run every
    // container. All of them must be made for the same type, because the casts inside are
    // unchecked. The name becomes the first part of the test's name.
    const char* mName;
    MetaClassDescription* (*mType)();
    void (*mFill)(void* object, const Texts& texts);
    Texts (*mRead)(void* object);
};

// Its address is stored in the kinds, which are built before main; the description itself is
// requested when a test calls it.
template <class C>
MetaClassDescription* TypeOf()
{
    return MetaClassDescriptionStore<C>::Get();
}

// Appends (or inserts) each text through AddElement.
template <class C, class T>
void FillElements(void* object, const Texts& texts)
{
    // The cast goes to the concrete container first and from there to the interface, so the
    // compiler applies any offset of the base. Casting the void* straight to the interface would
    // depend on that offset being zero.
    ContainerInterface& container = *static_cast<C*>(object);
    for (const std::string& text : texts) {
        T value = FromText<T>(text);
        // The current size as index means "at the end" for arrays and deques. A Set places the
        // element by its order instead: "b", "a" reads back as "a", "b". The value is a local of
        // the loop, so the container has to keep its own copy.
        container.AddElement(container.GetSize(), nullptr, &value, container.GetContainerDataClassDescription());
    }
}

// "key=value" texts.
template <class C, class K, class V>
void FillEntries(void* object, const Texts& texts)
{
    ContainerInterface& container = *static_cast<C*>(object);
    for (const std::string& text : texts) {
        // Splits at the first '=', so "12=y" gives the key 12 and the value "y". Every entry text
        // needs the sign.
        size_t eq = text.find('=');
        K key = FromText<K>(text.substr(0, eq));
        V value = FromText<V>(text.substr(eq + 1));
        // The index is 0 for each entry because the key decides the place in a map; "b=2" before
        // "a=1" still reads back with "a" first.
        container.AddElement(0, &key, &value, container.GetContainerDataClassDescription());
    }
}

// A walk with the interface's cursor; keyed containers read "key=value".
template <class C, class K, class V>
Texts ReadThroughInterface(void* object)
{
    ContainerInterface& container = *static_cast<C*>(object);
    Texts out;
    // The loop below reads an element before it steps, so an empty container must leave here.
    if (container.GetSize() == 0)
        return out;
    void* cursor = container.AllocateIterator();
    do {
        // The interface returns void*, so V and K must be exactly the container's element and key
        // types.
        std::string text = ToText(*static_cast<V*>(container.GetElementAtIterator(cursor)));
        // Unkeyed containers pass void as K. The test is made at compile time because the key cast
        // would not compile for void.
        if constexpr (!std::is_void_v<K>)
            text = ToText(*static_cast<K*>(container.GetKeyAtIterator(cursor))) + "=" + text;
        out.push_back(text);
    } while (container.IteratorNext(cursor));
    return out;
}

// A List has no ContainerInterface, so it is filled through its own push_back, and ReadList walks
// it with its own iterators.
void FillList(void* object, const Texts& texts)
{
    for (const std::string& text : texts)
        static_cast<List<String>*>(object)->push_back(String(text.c_str()));
}

Texts ReadList(void* object)
{
    Texts out;
    for (const String& element : *static_cast<List<String>*>(object))
        out.push_back(element.c_str());
    return out;
}

// Binds the fill and read functions to one container type. T has to be the element type of C,
// since it is what the untyped pointers are read as.
template <class C, class T>
Kind Unkeyed(const char* name)
{
    return {name, &TypeOf<C>, &FillElements<C, T>, &ReadThroughInterface<C, void, T>};
}

// Takes the key and value types and forms the Map itself, so they cannot disagree with the
// container that is filled and read.
template <class K, class V>
Kind Keyed(const char* name)
{
    using C = Map<K, V>;
    return {name, &TypeOf<C>, &FillEntries<C, K, V>, &ReadThroughInterface<C, K, V>};
}

// The cases refer to these constants by address, so they have static lifetime and outlive every
// test that runs.
const Kind kInts = Unkeyed<DCArray<int>, int>("Ints");
const Kind kStrings = Unkeyed<DCArray<String>, String>("Strings");
const Kind kPtrs = Unkeyed<DCArray<Ptr<TestTarget>>, Ptr<TestTarget>>("Ptrs");
const Kind kDictionary = Keyed<String, String>("Dictionary");
const Kind kNumbered = Keyed<int, String>("Numbered");
const Kind kSet = Unkeyed<Set<String>, String>("Set");
const Kind kDeque = Unkeyed<Deque<String>, String>("Deque");
const Kind kList{"List", &TypeOf<List<String>>, &FillList, &ReadList};

// An object of the kind, made and deleted through its description.
class Instance {
public:
    // The object comes from the description's New rather than from a constructor call, so each
    // case also exercises that function. The fill uses the same kind and therefore the right type.
    Instance(const Kind& kind, const Texts& texts) : mpType(kind.mType()), mpObject(mpType->New())
    {
        kind.mFill(mpObject, texts);
    }
    ~Instance() { mpType->Delete(mpObject); }
    // The instance owns its object; a copy would delete the same object a second time.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void* Get() const { return mpObject; }

private:
    // Has to stay declared before mpObject: members are initialised in declaration order, and
    // mpObject is made by calling New on this pointer.
    MetaClassDescription* mpType;
    void* mpObject;
};

// ---- Cases -----------------------------------------------------------------

enum Op {
    eWrite,       // mBefore written: mBytes; read back into an empty container: mAfter
    eRead,        // mBytes read into mBefore: mAfter; mFlag = the stream failed
    eEquivalent,  // mBefore against mOther: mFlag = equal
    eObjectState, // the checksum of mBefore: the CRC-32 of mLeaves
    eToString,    // the type's eMetaOpToString on mBefore: mResult, the text untouched
    eFromString,  // the type's eMetaOpFromString on mBefore: mResult, mAfter
    eParseText,   // ContainerInterface::ParseText on mBefore: mAfter
};

// One row of the table. Which fields count depends on mOp, as listed at Op; the rest keep their
// defaults. Designated initialisers must follow the order of declaration, so moving a field means
// reordering the rows. A label may recur under another kind but not within one, since kind and
// label together form the test's name.
struct Case {
    const char* mLabel;
    const Kind* mpKind;
    Op mOp;
    Texts mBefore;
    Bytes mBytes = {};
    Texts mAfter = {};
    Texts mOther = {};
    // The default makes an equivalence case expect "unequal" and a read case expect a stream that
    // has not failed.
    bool mFlag = false;
    Bytes mLeaves = {};
    // Compared for writing, reading, eMetaOpToString and eMetaOpFromString. The equivalence,
    // object state and ParseText cases require success whatever stands here.
    MetaOpResult mResult = eMetaOpSuccess;
};

// The rows are grouped by kind. Reads start from mBefore and add to it: {"7"} with a stream of 1
// and -2 ends as 7, 1, -2. A stream that breaks off keeps the elements read whole: count 3, the
// int 1 and then two loose bytes leaves {"1"}, with the operation and the stream both failed. Maps
// replace the value of a key they already hold, so 2=c becomes 2=b. Keyed and ordered kinds are
// filled out of order on purpose, to show that streams and checksums follow key order.
const Case kCases[] = {
    // DCArray<int>: the count, then each int's 4 bytes.
    {.mLabel = "write",
     .mpKind = &kInts,
     .mOp = eWrite,
     .mBefore = {"1", "-2"},
     .mBytes = Raw({0x02, 0x00, 0x00, 0x00,    // count 2
                    0x01, 0x00, 0x00, 0x00,    // 1
                    0xFE, 0xFF, 0xFF, 0xFF}),  // -2
     .mAfter = {"1", "-2"}},
    {.mLabel = "write_empty", .mpKind = &kInts, .mOp = eWrite, .mBefore = {}, .mBytes = U32(0), .mAfter = {}},
    {.mLabel = "read_appends",
     .mpKind = &kInts,
     .mOp = eRead,
     .mBefore = {"7"},
     .mBytes = Cat({U32(2), I32(1), I32(-2)}),
     .mAfter = {"7", "1", "-2"}},
    {.mLabel = "read_truncated_keeps_whole_elements",
     .mpKind = &kInts,
     .mOp = eRead,
     .mBefore = {},
     .mBytes = Cat({U32(3), I32(1), Raw({0x02, 0x00})}),
     .mAfter = {"1"},
     .mFlag = true,
     .mResult = eMetaOpFail},
    {.mLabel = "read_huge_count_stops_at_the_end",
     .mpKind = &kInts,
     .mOp = eRead,
     .mBefore = {},
     .mBytes = Cat({U32(0x7FFFFFFF), I32(5)}),
     .mAfter = {"5"},
     .mFlag = true,
     .mResult = eMetaOpFail},
    // The count is signed: a negative one reads nothing.
    {.mLabel = "read_negative_count",
     .mpKind = &kInts,
     .mOp = eRead,
     .mBefore = {"7"},
     .mBytes = Cat({U32(0xFFFFFFFB), I32(5)}),
     .mAfter = {"7"}},
    {.mLabel = "read_no_count",
     .mpKind = &kInts,
     .mOp = eRead,
     .mBefore = {"7"},
     .mBytes = Raw({0x01, 0x00}),
     .mAfter = {"7"},
     .mFlag = true,
     .mResult = eMetaOpFail},
    {.mLabel = "equal",
     .mpKind = &kInts,
     .mOp = eEquivalent,
     .mBefore = {"1", "2"},
     .mOther = {"1", "2"},
     .mFlag = true},
    {.mLabel = "both_empty_equal", .mpKind = &kInts, .mOp = eEquivalent, .mBefore = {}, .mOther = {}, .mFlag = true},
    {.mLabel = "unequal_element", .mpKind = &kInts, .mOp = eEquivalent, .mBefore = {"1", "2"}, .mOther = {"1", "3"}},
    {.mLabel = "unequal_size", .mpKind = &kInts, .mOp = eEquivalent, .mBefore = {"1", "2"}, .mOther = {"1"}},
    {.mLabel = "state",
     .mpKind = &kInts,
     .mOp = eObjectState,
     .mBefore = {"1", "-2"},
     .mLeaves = Cat({I32(1), I32(-2)})},
    {.mLabel = "from_string_empties", .mpKind = &kInts, .mOp = eFromString, .mBefore = {"1", "2"}, .mAfter = {}},

    // DCArray<String>: the count, then each text as u32 length + bytes, without blocks.
    {.mLabel = "write",
     .mpKind = &kStrings,
     .mOp = eWrite,
     .mBefore = {"x", "yz", ""},
     .mBytes = Cat({U32(3), Txt("x"), Txt("yz"), Txt("")}),
     .mAfter = {"x", "yz", ""}},
    {.mLabel = "read_appends",
     .mpKind = &kStrings,
     .mOp = eRead,
     .mBefore = {"z"},
     .mBytes = Cat({U32(2), Txt("x"), Txt("y")}),
     .mAfter = {"z", "x", "y"}},
    {.mLabel = "read_text_past_the_end",
     .mpKind = &kStrings,
     .mOp = eRead,
     .mBefore = {},
     .mBytes = Cat({U32(2), Txt("x"), U32(100), Chars("ab")}),
     .mAfter = {"x"},
     .mFlag = true,
     .mResult = eMetaOpFail},
    {.mLabel = "equal",
     .mpKind = &kStrings,
     .mOp = eEquivalent,
     .mBefore = {"a", "b"},
     .mOther = {"a", "b"},
     .mFlag = true},
    {.mLabel = "unequal", .mpKind = &kStrings, .mOp = eEquivalent, .mBefore = {"a", "b"}, .mOther = {"a", "c"}},
    {.mLabel = "state",
     .mpKind = &kStrings,
     .mOp = eObjectState,
     .mBefore = {"x", "yz"},
     .mLeaves = Cat({Chars("x"), Chars("yz")})},
    {.mLabel = "from_string_empties", .mpKind = &kStrings, .mOp = eFromString, .mBefore = {"a"}, .mAfter = {}},
    {.mLabel = "parse_text_empties", .mpKind = &kStrings, .mOp = eParseText, .mBefore = {"a", "b"}, .mAfter = {}},
    {.mLabel = "to_string_gives_no_text", .mpKind = &kStrings, .mOp = eToString, .mBefore = {"a"}},

    // DCArray<Ptr<T>>: the elements are not serialised; only the count is.
    {.mLabel = "write_count_only",
     .mpKind = &kPtrs,
     .mOp = eWrite,
     .mBefore = {"t0", "t1", "null"},
     .mBytes = U32(3),
     .mAfter = {"null", "null", "null"}},
    {.mLabel = "read_appends_nulls",
     .mpKind = &kPtrs,
     .mOp = eRead,
     .mBefore = {"t2"},
     .mBytes = U32(2),
     .mAfter = {"t2", "null", "null"}},
    {.mLabel = "equal_pointers",
     .mpKind = &kPtrs,
     .mOp = eEquivalent,
     .mBefore = {"t0", "t1"},
     .mOther = {"t0", "t1"},
     .mFlag = true},
    {.mLabel = "unequal_pointers",
     .mpKind = &kPtrs,
     .mOp = eEquivalent,
     .mBefore = {"t0", "t1"},
     .mOther = {"t0", "t0"}},
    {.mLabel = "state_has_no_leaves", .mpKind = &kPtrs, .mOp = eObjectState, .mBefore = {"t0"}, .mLeaves = {}},

    // Map<String,String>: the count, then per entry in key order the key and the value.
    {.mLabel = "write",
     .mpKind = &kDictionary,
     .mOp = eWrite,
     .mBefore = {"b=2", "a=1"},
     .mBytes = Cat({U32(2), Txt("a"), Txt("1"), Txt("b"), Txt("2")}),
     .mAfter = {"a=1", "b=2"}},
    {.mLabel = "equal",
     .mpKind = &kDictionary,
     .mOp = eEquivalent,
     .mBefore = {"a=1", "b=2"},
     .mOther = {"b=2", "a=1"},
     .mFlag = true},
    {.mLabel = "unequal_key",
     .mpKind = &kDictionary,
     .mOp = eEquivalent,
     .mBefore = {"a=1", "b=2"},
     .mOther = {"a=1", "c=2"}},
    {.mLabel = "unequal_value",
     .mpKind = &kDictionary,
     .mOp = eEquivalent,
     .mBefore = {"a=1", "b=2"},
     .mOther = {"a=1", "b=3"}},
    {.mLabel = "unequal_size",
     .mpKind = &kDictionary,
     .mOp = eEquivalent,
     .mBefore = {"a=1"},
     .mOther = {"a=1", "b=2"}},
    {.mLabel = "state",
     .mpKind = &kDictionary,
     .mOp = eObjectState,
     .mBefore = {"b=2", "a=1"},
     .mLeaves = Cat({Chars("a"), Chars("1"), Chars("b"), Chars("2")})},
    {.mLabel = "no_to_string", .mpKind = &kDictionary, .mOp = eToString, .mBefore = {"a=1"}, .mResult = eMetaOpFail},
    {.mLabel = "no_from_string",
     .mpKind = &kDictionary,
     .mOp = eFromString,
     .mBefore = {"a=1"},
     .mAfter = {"a=1"},
     .mResult = eMetaOpFail},
    {.mLabel = "parse_text_leaves_keyed",
     .mpKind = &kDictionary,
     .mOp = eParseText,
     .mBefore = {"a=1"},
     .mAfter = {"a=1"}},

    // Map<int,String>: keys as 4 bytes.
    {.mLabel = "write",
     .mpKind = &kNumbered,
     .mOp = eWrite,
     .mBefore = {"12=y", "-3=x"},
     .mBytes = Cat({U32(2), I32(-3), Txt("x"), I32(12), Txt("y")}),
     .mAfter = {"-3=x", "12=y"}},
    {.mLabel = "read_into_existing",
     .mpKind = &kNumbered,
     .mOp = eRead,
     .mBefore = {"2=c", "3=d"},
     .mBytes = Cat({U32(2), I32(1), Txt("a"), I32(2), Txt("b")}),
     .mAfter = {"1=a", "2=b", "3=d"}},
    {.mLabel = "read_key_twice_keeps_the_last",
     .mpKind = &kNumbered,
     .mOp = eRead,
     .mBefore = {},
     .mBytes = Cat({U32(2), I32(1), Txt("a"), I32(1), Txt("z")}),
     .mAfter = {"1=z"}},
    {.mLabel = "read_truncated_value",
     .mpKind = &kNumbered,
     .mOp = eRead,
     .mBefore = {},
     .mBytes = Cat({U32(2), I32(1), Txt("a"), I32(2)}),
     .mAfter = {"1=a"},
     .mFlag = true,
     .mResult = eMetaOpFail},
    {.mLabel = "state",
     .mpKind = &kNumbered,
     .mOp = eObjectState,
     .mBefore = {"7=ab"},
     .mLeaves = Cat({I32(7), Chars("ab")})},

    // Set<String>: the count, then the elements in order.
    {.mLabel = "write",
     .mpKind = &kSet,
     .mOp = eWrite,
     .mBefore = {"b", "a"},
     .mBytes = Cat({U32(2), Txt("a"), Txt("b")}),
     .mAfter = {"a", "b"}},
    {.mLabel = "read_drops_duplicates",
     .mpKind = &kSet,
     .mOp = eRead,
     .mBefore = {"c"},
     .mBytes = Cat({U32(4), Txt("b"), Txt("a"), Txt("b"), Txt("c")}),
     .mAfter = {"a", "b", "c"}},
    {.mLabel = "read_huge_count_stops_at_the_end",
     .mpKind = &kSet,
     .mOp = eRead,
     .mBefore = {},
     .mBytes = Cat({U32(0x40000000), Txt("a")}),
     .mAfter = {"a"},
     .mFlag = true,
     .mResult = eMetaOpFail},
    {.mLabel = "equal",
     .mpKind = &kSet,
     .mOp = eEquivalent,
     .mBefore = {"a", "b"},
     .mOther = {"b", "a"},
     .mFlag = true},
    {.mLabel = "unequal", .mpKind = &kSet, .mOp = eEquivalent, .mBefore = {"a", "b"}, .mOther = {"a", "c"}},
    {.mLabel = "state",
     .mpKind = &kSet,
     .mOp = eObjectState,
     .mBefore = {"b", "a"},
     .mLeaves = Cat({Chars("a"), Chars("b")})},
    {.mLabel = "parse_text_empties", .mpKind = &kSet, .mOp = eParseText, .mBefore = {"a"}, .mAfter = {}},

    // Deque<String>: stored like a list.
    {.mLabel = "write",
     .mpKind = &kDeque,
     .mOp = eWrite,
     .mBefore = {"y", "x"},
     .mBytes = Cat({U32(2), Txt("y"), Txt("x")}),
     .mAfter = {"y", "x"}},
    {.mLabel = "read_appends",
     .mpKind = &kDeque,
     .mOp = eRead,
     .mBefore = {"z"},
     .mBytes = Cat({U32(2), Txt("x"), Txt("y")}),
     .mAfter = {"z", "x", "y"}},
    {.mLabel = "equal",
     .mpKind = &kDeque,
     .mOp = eEquivalent,
     .mBefore = {"a", "b"},
     .mOther = {"a", "b"},
     .mFlag = true},
    {.mLabel = "unequal_order", .mpKind = &kDeque, .mOp = eEquivalent, .mBefore = {"a", "b"}, .mOther = {"b", "a"}},
    {.mLabel = "state",
     .mpKind = &kDeque,
     .mOp = eObjectState,
     .mBefore = {"y", "x"},
     .mLeaves = Cat({Chars("y"), Chars("x")})},

    // List<String>: the count, then the elements front to back.
    {.mLabel = "write",
     .mpKind = &kList,
     .mOp = eWrite,
     .mBefore = {"y", "x"},
     .mBytes = Cat({U32(2), Txt("y"), Txt("x")}),
     .mAfter = {"y", "x"}},
    {.mLabel = "read_appends",
     .mpKind = &kList,
     .mOp = eRead,
     .mBefore = {"z"},
     .mBytes = Cat({U32(2), Txt("x"), Txt("y")}),
     .mAfter = {"z", "x", "y"}},
    {.mLabel = "read_truncated",
     .mpKind = &kList,
     .mOp = eRead,
     .mBefore = {},
     .mBytes = Cat({U32(5), Txt("x"), U32(3)}),
     .mAfter = {"x"},
     .mFlag = true,
     .mResult = eMetaOpFail},
    {.mLabel = "state",
     .mpKind = &kList,
     .mOp = eObjectState,
     .mBefore = {"y", "x"},
     .mLeaves = Cat({Chars("y"), Chars("x")})},
};

// GoogleTest finds this overload through the argument's type and prints the name in failure
// messages instead of the raw bytes of the Case.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.mpKind->mName << "_" << c.mLabel;
}

// Passes the description that made the object, which must match because the object travels as
// void*. What userData points to depends on the operation: a stream, an info struct or a String.
MetaOpResult Perform(const Instance& object, const Kind& kind, MetaOpId id, void* userData)
{
    return Meta::PerformOperation(object.Get(), kind.mType(), nullptr, id, userData);
}

class ContainerOperationTest : public ::testing::TestWithParam<Case> {
protected:
    // Runs ahead of each case, and so before Instance first asks for a kind's description.
    void SetUp() override { MetaTest::RegisterIntrinsics(); }
};

// Makes the object from mBefore, runs the one operation of the case and compares the outcome with
// the fields that belong to it.
TEST_P(ContainerOperationTest, Run)
{
    const Case& c = GetParam();
    const Kind& kind = *c.mpKind;
    Instance object(kind, c.mBefore);
    // Created after the object, so the lines counted in the read cases come from the operation and
    // not from making or filling the container.
    MetaTest::ConsoleCapture capture;

    switch (c.mOp) {
    case eWrite: {
        MetaStream out;
        out.OpenMemory("out.dat", eMetaStream_Write);
        EXPECT_EQ(Perform(object, kind, eMetaOpSerialize, &out), c.mResult);
        // Compares the whole stream byte for byte, which fixes the stored format itself; a round
        // trip alone would accept any format that reads back.
        EXPECT_EQ(MetaTest::WrittenBytes(out), c.mBytes);

        MetaStream in;
        MetaTest::OpenReadBack(in, out);
        Instance back(kind, {});
        EXPECT_EQ(Perform(back, kind, eMetaOpSerialize, &in), eMetaOpSuccess);
        EXPECT_FALSE(in.IsFailed());
        // Reading must use up exactly what was written. For the two ints that is 12 bytes: the
        // count and two values of four bytes each.
        EXPECT_EQ(in.GetPosition(), int(c.mBytes.size()));
        EXPECT_EQ(kind.mRead(back.Get()), c.mAfter);
        // The copy is compared with the original where the type has an equivalence operation,
        // which a List has not, and where the round trip kept the elements. The Ptr case is left
        // out by the second condition: its t0 and t1 come back as nulls.
        if (kind.mType()->GetOperation(eMetaOpEquivalence) != nullptr && c.mAfter == kind.mRead(object.Get())) {
            // Starts as false, so the check below passes only if the operation really sets it.
            MetaEquivalenceInfo same{false, back.Get()};
            EXPECT_EQ(Perform(object, kind, eMetaOpEquivalence, &same), eMetaOpSuccess);
            EXPECT_TRUE(same.mbEqual);
        }
        break;
    }
    case eRead: {
        MetaStream in;
        MetaTest::OpenRead(in, c.mBytes);
        EXPECT_EQ(Perform(object, kind, eMetaOpSerialize, &in), c.mResult);
        EXPECT_EQ(in.IsFailed(), c.mFlag);
        EXPECT_EQ(kind.mRead(object.Get()), c.mAfter);
        // A failed read reports itself in exactly one console line, and a good one logs nothing.
        // More than one line would mean that the failure is reported again for later elements.
        EXPECT_EQ(capture.Lines().size(), c.mFlag ? 1u : 0u);
        break;
    }
    case eEquivalent: {
        Instance other(kind, c.mOther);
        // Starts as the opposite of the expected answer, so an operation that returns success
        // without writing a result is caught.
        MetaEquivalenceInfo info{!c.mFlag, other.Get()};
        EXPECT_EQ(Perform(object, kind, eMetaOpEquivalence, &info), eMetaOpSuccess);
        EXPECT_EQ(info.mbEqual, c.mFlag);
        break;
    }
    case eObjectState: {
        MetaObjectStateInfo state{0, false};
        EXPECT_EQ(Perform(object, kind, eMetaOpObjectState, &state), eMetaOpSuccess);
        // mLeaves holds the raw element bytes without the count, and the checksum starts from 0 on
        // both sides. The Ptr case passes no leaves at all, so its element must not change the
        // checksum.
        EXPECT_EQ(state.mChecksum, MetaTest::ReferenceCrc32(0, c.mLeaves.data(), c.mLeaves.size()));
        break;
    }
    case eToString: {
        // The arrays report success and the map reports failure, yet in both cases the text must
        // stay as it was.
        String text("untouched");
        EXPECT_EQ(Perform(object, kind, eMetaOpToString, &text), c.mResult);
        EXPECT_EQ(text, "untouched");
        break;
    }
    case eFromString: {
        // Looks like a list of two ints, so an array that did parse it would end with 3 and 4. The
        // arrays are expected to end empty, and the map, which has no such operation, to keep its
        // entry.
        String text("3,4");
        EXPECT_EQ(Perform(object, kind, eMetaOpFromString, &text), c.mResult);
        EXPECT_EQ(kind.mRead(object.Get()), c.mAfter);
        break;
    }
    case eParseText: {
        String text("p,q");
        MetaClassDescription* interfaceType = MetaClassDescriptionStore<ContainerInterface>::Get();
        // ParseText works on the interface, so the object pointer is converted to that base
        // through the description. A kind without the interface has no such base and cannot have a
        // case of this operation.
        void* container = kind.mType()->CastToBase(object.Get(), interfaceType);
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(ContainerInterface::ParseText(container, interfaceType, nullptr, &text), eMetaOpSuccess);
        EXPECT_EQ(kind.mRead(object.Get()), c.mAfter);
        break;
    }
    }
}

// GoogleTest requires names that are unique within the suite and made of letters, digits and
// underscores, which limits what kind names and labels may contain. The first case becomes
// Ints_write.
std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.mpKind->mName) + "_" + info.param.mLabel;
}

INSTANTIATE_TEST_SUITE_P(Container, ContainerOperationTest, ::testing::ValuesIn(kCases), CaseName);

// ---- Beyond the table ------------------------------------------------------

using ContainerOperationFixture = MetaTest::Fixture;

// Different sizes decide without a look at the elements; otherwise pairs are
// compared in order up to the first unequal one.
template <class C>
void ExpectTallies(C& (*fill)(C&, std::initializer_list<int>))
{
    // One comparison of two int lists: the answer expected and the number of element comparisons
    // it may take.
    struct Expect {
        std::initializer_list<int> mMine, mOther;
        bool mEqual;
        int mCompared;
    };
    // In the second row 1 equals 1, then 2 differs from 9, and the third pair is not looked at:
    // two comparisons. The first row has different sizes and must take none.
    const Expect kExpect[] = {
        {{1, 2}, {1, 2, 3}, false, 0},
        {{1, 2, 3}, {1, 9, 3}, false, 2},
        {{1, 2, 3}, {1, 2, 3}, true, 3},
        {{}, {}, true, 0},
    };
    for (const Expect& e : kExpect) {
        C mine, other;
        fill(mine, e.mMine);
        fill(other, e.mOther);
        // The counter is static and shared by all rows. It is reset after both fills, so it counts
        // the comparisons of the operation alone.
        TestTally::sCompared = 0;
        MetaEquivalenceInfo info{!e.mEqual, &other};
        EXPECT_EQ(Meta::PerformOperation(&mine, Describe<C>(), nullptr, eMetaOpEquivalence, &info), eMetaOpSuccess);
        EXPECT_EQ(info.mbEqual, e.mEqual);
        EXPECT_EQ(TestTally::sCompared, e.mCompared);
    }
}

TEST_F(ContainerOperationFixture, EquivalenceComparesSizesFirstThenPairsInOrder)
{
    {
        SCOPED_TRACE("DCArray");
        // The container type is named explicitly because it cannot be deduced from a lambda. The
        // lambda captures nothing, so it converts to the function pointer, and its auto& return
        // gives the reference that pointer type asks for.
        ExpectTallies<DCArray<TestTally>>([](DCArray<TestTally>& c, std::initializer_list<int> values) -> auto& {
            for (int v : values)
                c.Add(TestTally{v});
            return c;
        });
    }
    {
        SCOPED_TRACE("Deque");
        ExpectTallies<Deque<TestTally>>([](Deque<TestTally>& c, std::initializer_list<int> values) -> auto& {
            for (int v : values)
                c.push_back(TestTally{v});
            return c;
        });
    }
    {
        // The keys are equal here; only the values are tallied.
        SCOPED_TRACE("Map");
        ExpectTallies<Map<int, TestTally>>([](Map<int, TestTally>& c, std::initializer_list<int> values) -> auto& {
            // Keys are the positions 0, 1, 2, so lists of equal length have equal keys and differ
            // in their values alone.
            int key = 0;
            for (int v : values)
                c[key++] = TestTally{v};
            return c;
        });
    }
}

// An int has no conversion into a float: the default conversion adds
// elements made by float's New, left zero. Into the same element type the
// elements are copied.
TEST_F(ContainerOperationFixture, ConversionBetweenArraysUsesTheDefault)
{
    DCArray<int> ints;
    for (int v : {1, 2, 3})
        ints.Add(v);
    // The source travels with its own description because the pointer to it is untyped. The same
    // info serves both conversions below, so the first one must leave the source as it was.
    MetaConvertFromInfo info{&ints, Describe<DCArray<int>>()};

    DCArray<float> floats;
    EXPECT_EQ(Meta::PerformOperation(&floats, GetMetaClassDescription<DCArray<float>>(), nullptr, eMetaOpConvertFrom,
                                     &info),
              eMetaOpSuccess);
    // The count shows that one element was added per source element; the loop then shows that none
    // of the values 1, 2, 3 came across.
    ASSERT_EQ(floats.GetSize(), 3);
    for (float f : floats)
        EXPECT_EQ(f, 0.0f);

    DCArray<int> copy;
    EXPECT_EQ(Meta::PerformOperation(&copy, Describe<DCArray<int>>(), nullptr, eMetaOpConvertFrom, &info),
              eMetaOpSuccess);
    // Stops here if elements are missing, so that copy[2] is within the array.
    ASSERT_EQ(copy.GetSize(), 3);
    EXPECT_EQ(copy[2], 3);
}

// The default walk reaches the containers' base members, and through them
// every element.
TEST_F(ContainerOperationFixture, CollectTypedReachesElements)
{
    // Values are placed in three kinds of container, and each has to be walked by the same
    // operation started at the holder.
    TestHolder holder;
    holder.mArray.Add(TestInner{1, "a"});
    holder.mArray.Add(TestInner{2, "b"});
    holder.mMap[5] = TestInner{5, "m"};
    holder.mDeque.push_back(TestInner{7, "d"});

    MetaCollectTypedInfo found(Describe<TestInner>());
    EXPECT_EQ(Meta::PerformOperation(&holder, Describe<TestHolder>(), nullptr, eMetaOpCollectTyped, &found),
              eMetaOpSuccess);
    // The result holds addresses of the elements where they lie, not copies. The containers must
    // therefore not grow between the collection and the comparison.
    std::vector<void*> items(found.mpFound->mpItems, found.mpFound->mpItems + found.mpFound->mCount);
    // The order matters as well: both array elements, then the map's value, then the deque's
    // element. Asking for mMap[5] adds nothing, since that key is already there.
    EXPECT_EQ(items, (std::vector<void*>{&holder.mArray[0], &holder.mArray[1], &holder.mMap[5], &holder.mDeque[0]}));

    // Empty containers take no cursor and find nothing.
    TestHolder empty;
    MetaCollectTypedInfo none(Describe<TestInner>());
    EXPECT_EQ(Meta::PerformOperation(&empty, Describe<TestHolder>(), nullptr, eMetaOpCollectTyped, &none),
              eMetaOpSuccess);
    EXPECT_EQ(none.mpFound->mCount, 0);
}

// A container type described without an object state of its own is
// checksummed through its ContainerInterface base: the first four bytes of each
// element, fewer for smaller elements.
TEST_F(ContainerOperationFixture, InterfaceObjectStateTakesTheFirstBytes)
{
    // Each int has exactly four bytes, so here the leaves are the complete elements.
    TestIntArray ints;
    ints.Add(1);
    ints.Add(-2);
    MetaObjectStateInfo state{0, false};
    EXPECT_EQ(Meta::PerformOperation(&ints, Describe<TestIntArray>(), nullptr, eMetaOpObjectState, &state),
              eMetaOpSuccess);
    Bytes leaves = Cat({I32(1), I32(-2)});
    EXPECT_EQ(state.mChecksum, MetaTest::ReferenceCrc32(0, leaves.data(), leaves.size()));

    DCArray<bool> flags;
    for (bool b : {true, false, true})
        flags.Add(b);
    MetaObjectStateInfo small{0, false};
    // DCArray has an object state operation of its own. Passing the interface pointer with the
    // interface's description selects the general one instead.
    ContainerInterface* base = &flags;
    EXPECT_EQ(Meta::PerformOperation(base, Describe<ContainerInterface>(), nullptr, eMetaOpObjectState, &small),
              eMetaOpSuccess);
    // A bool takes one byte, so three elements give three bytes; taking four from each would read
    // past the element.
    Bytes bits = Raw({1, 0, 1});
    EXPECT_EQ(small.mChecksum, MetaTest::ReferenceCrc32(0, bits.data(), bits.size()));
}

// A container member sits in a block like any described member; its elements
// have none.
TEST_F(ContainerOperationFixture, MemberContainerIsBlockedItsElementsAreNot)
{
    TestWithArray object;
    object.mNames.Add("a");
    object.mNames.Add("bc");
    object.mAfter = 9;
    MetaStream out;
    out.OpenMemory("out.dat", eMetaStream_Write);
    EXPECT_EQ(Meta::PerformOperation(&object, Describe<TestWithArray>(), nullptr, eMetaOpSerialize, &out),
              eMetaOpSuccess);
    // The block is 19 bytes: 4 for its own size, 4 for the count, 5 for "a" and 6 for "bc", each
    // text with its four-byte length. With mAfter the stream has 23 bytes.
    Bytes expected = Cat({U32(4 + 4 + 5 + 6),          // block of mNames, counting its own 4 bytes
                          U32(2), Txt("a"), Txt("bc"), // the array
                          I32(9)});                    // mAfter, an int: no block
    EXPECT_EQ(MetaTest::WrittenBytes(out), expected);

    MetaStream in;
    MetaTest::OpenReadBack(in, out);
    TestWithArray back;
    EXPECT_EQ(Meta::PerformOperation(&back, Describe<TestWithArray>(), nullptr, eMetaOpSerialize, &in),
              eMetaOpSuccess);
    ASSERT_EQ(back.mNames.GetSize(), 2);
    EXPECT_EQ(back.mNames[1], "bc");
    // mAfter lies behind the array in the stream, so its value comes out right only if the block
    // was read to exactly its end.
    EXPECT_EQ(back.mAfter, 9);
}

// Elements that take no bytes cannot be bounded by the data: a corrupt count
// of them stops after a fixed number, with the stream failed.
TEST_F(ContainerOperationFixture, CountOfElementsWithoutDataIsBounded)
{
    MetaTest::ConsoleCapture capture;
    MetaStream in;
    // The stream holds nothing but the count. These elements read no bytes, so the end of the data
    // cannot stop the loop as it does for ints or texts.
    MetaTest::OpenRead(in, U32(0x7FFFFFF0), {}, "corrupt.dat");
    DCArray<Ptr<TestTarget>> pointers;
    EXPECT_EQ(Meta::PerformOperation(&pointers, Describe<DCArray<Ptr<TestTarget>>>(), nullptr, eMetaOpSerialize, &in),
              eMetaOpFail);
    EXPECT_TRUE(in.IsFailed());
    // The array may grow to at most 65537 elements, where the count asks for more than two
    // billion.
    EXPECT_LE(pointers.GetSize(), 0x10001);
    // The report gives the container type, the count in decimal (0x7FFFFFF0 is 2147483632) and the
    // stream's name, and it must be the only line.
    const std::string message =
        "DCArray<Ptr<TestTarget>>: count 2147483632 is larger than the data of \"corrupt.dat\"";
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{message});
}

// A fixed array goes on past an element that failed, and then fails, in
// either direction.
TEST_F(ContainerOperationFixture, FixedArrayRunsEveryElementAndFailsWhenOneDid)
{
    for (MetaStreamMode mode : {eMetaStream_Read, eMetaStream_Write}) {
        // 0 means that no call fails; 1 to 3 choose the element whose operation reports failure,
        // so the first, middle and last positions are all covered.
        for (int failAt : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << ", failing call " << failAt);
            MetaStream stream;
            // Reading gets an empty stream. That is enough, because the run without a failing call
            // is expected to succeed on it.
            if (mode == eMetaStream_Read)
                MetaTest::OpenRead(stream, Bytes());
            else
                stream.OpenMemory("out", eMetaStream_Write);
            // Both counters are static and shared by every TestPicky, so each combination has to
            // set them anew before the array is run.
            TestPicky::sCalls = 0;
            TestPicky::sFailAt = failAt;
            SArray<TestPicky, 3> picky;
            EXPECT_EQ(Meta::PerformOperation(&picky, Describe<SArray<TestPicky, 3>>(), nullptr, eMetaOpSerialize,
                                             &stream),
                      failAt == 0 ? eMetaOpSuccess : eMetaOpFail);
            // All three elements are called even when the first one fails; stopping at the failure
            // would give 1 for failAt 1.
            EXPECT_EQ(TestPicky::sCalls, 3);
            EXPECT_EQ(picky[2].mValue, 3) << "the last element is still run";
        }
    }
    // Puts the shared counters back, so a later test that uses TestPicky does not inherit the last
    // failing call.
    TestPicky::sCalls = 0;
    TestPicky::sFailAt = 0;
}

} // namespace
