// The navigation camera's mode as an enumeration class: its description, the
// names both ways, conversion from an int, and what it stores.
#include "meta/DescriptionTable.h"
#include "meta/EnumBase.h"
#include "scene/NavCamMode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using NavCamModeTest = MetaTest::Fixture;
using DescriptionTable::TypeOf;
using MetaTest::Bytes;

// Pairs a name with the number it must convert to. One table serves both the order check and the
// round trip, so a new mode has to be added here at its place in the description's list.
struct Named {
    const char* mName;
    int32_t mValue;
};

// In the order the description lists them.
const Named kModes[] = {
    {"eNone", 1},
    {"eLookAt", 2},
    {"eOrbit", 3},
    {"eAnimation_Track", 4},
    {"eAnimation_Time", 5},
    {"eAnimation_Pos_ProceduralLookAt", 6},
    {"eScenePosition", 7},
    {"eDynamicConversationCamera", 8},
};

// The operation takes its argument as a pointer to a String, so the text is first copied into a
// local that lives until the call returns. The bare result is handed back so that callers can
// expect failure as well as success.
MetaOpResult FromString(NavCamEnumMode& mode, const char* text)
{
    String source(text);
    return Meta::PerformOperation(&mode, TypeOf<NavCamEnumMode>(), nullptr, eMetaOpFromString, &source);
}

// Here the String is the destination. Callers fill it beforehand, which shows whether the
// operation wrote to it.
MetaOpResult ToString(NavCamEnumMode& mode, String& text)
{
    return Meta::PerformOperation(&mode, TypeOf<NavCamEnumMode>(), nullptr, eMetaOpToString, &text);
}

// T is deduced from the argument and picks the type description sent along with the pointer. An
// int and an unsigned of equal value therefore reach the operation as different source types. The
// info merely points at the argument, which must live through the call.
template <class T>
MetaOpResult ConvertFrom(NavCamEnumMode& mode, const T& from)
{
    MetaConvertFromInfo info{&from, TypeOf<T>()};
    return Meta::PerformOperation(&mode, TypeOf<NavCamEnumMode>(), nullptr, eMetaOpConvertFrom, &info);
}

TEST_F(NavCamModeTest, DescriptionListsTheNamesInOrder)
{
    const DescriptionTable::Row row{&TypeOf<NavCamEnumMode>,
                                    "NavCam::EnumMode",
                                    0x8008,
                                    nullptr,
                                    4,
                                    {{"mVal", &TypeOf<int>, eMemberFlag_EnumValue},
                                     {"Baseclass_EnumBase", &TypeOf<EnumBase>, eMemberFlag_BaseClass}},
                                    {eMetaOpConvertFrom, eMetaOpFromString, eMetaOpToString}};
    DescriptionTable::Check(row);

    std::vector<std::string> names;
    std::vector<int32_t> values;
    // The names hang off the first member, mVal, as a linked list that ends in null, so the walk
    // visits them in the order in which the description linked them.
    auto* record = static_cast<MetaEnumDescription*>(TypeOf<NavCamEnumMode>()->mpFirstMember->mpValueNames);
    for (; record != nullptr; record = record->mpNext) {
        names.push_back(record->mpEnumName);
        values.push_back(record->mEnumIntValue);
        EXPECT_EQ(record->mFlags, 0u) << record->mpEnumName;
    }
    std::vector<std::string> expectedNames;
    std::vector<int32_t> expectedValues;
    for (const Named& mode : kModes) {
        expectedNames.push_back(mode.mName);
        expectedValues.push_back(mode.mValue);
    }
    // Comparing whole vectors catches a missing, extra or reordered entry, which a lookup for each
    // name would not.
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(values, expectedValues);
}

TEST_F(NavCamModeTest, EveryNameConvertsBothWays)
{
    MetaTest::ConsoleCapture console;
    for (const Named& named : kModes) {
        SCOPED_TRACE(named.mName);
        NavCamEnumMode mode;
        ASSERT_EQ(FromString(mode, named.mName), eMetaOpSuccess);
        EXPECT_EQ(mode.mVal, named.mValue);
        // The old text must be replaced, not appended to, for the comparison below to hold.
        String text("old");
        ASSERT_EQ(ToString(mode, text), eMetaOpSuccess);
        EXPECT_EQ(std::string(text.c_str()), named.mName);

        // A fresh object, so a value left by the text conversion cannot make this one pass.
        NavCamEnumMode converted;
        ASSERT_EQ(ConvertFrom(converted, int(named.mValue)), eMetaOpSuccess);
        EXPECT_EQ(converted.mVal, named.mValue);
    }
    // One capture spans the whole loop: successful conversions print nothing.
    EXPECT_TRUE(console.Lines().empty());
}

TEST_F(NavCamModeTest, UnknownNamesFailAndLeaveTheValue)
{
    // Exact letters and length: case, prefixes and longer texts are other names.
    for (const char* text : {"eorbit", "eOrbi", "eOrbitX", "", " eOrbit"}) {
        SCOPED_TRACE(text);
        MetaTest::ConsoleCapture console;
        NavCamEnumMode mode;
        // 5 is a valid mode but not that of the name being imitated (eOrbit is 3), so both a reset
        // and a loose match would show.
        mode.mVal = 5;
        EXPECT_EQ(FromString(mode, text), eMetaOpFail);
        EXPECT_EQ(mode.mVal, 5);
        const std::vector<std::string> expected = {std::string("MetaOperation_FromString: EnumMode - Enum value \"") +
                                                   text + "\" not found!"};
        // The capture is created anew for each text, so this also proves that a failure prints
        // exactly one line.
        EXPECT_EQ(console.Lines(), expected);
        EXPECT_EQ(console.Captured()[0].mLevel, 0);
        EXPECT_EQ(console.Captured()[0].mChannel, "");
    }
}

TEST_F(NavCamModeTest, ValuesWithoutANameFailToText)
{
    // The named values run from 1 to 8. These lie just below, just above and on the negative side.
    for (int32_t value : {0, 9, -1}) {
        SCOPED_TRACE(value);
        MetaTest::ConsoleCapture console;
        NavCamEnumMode mode;
        // An int is taken whether or not a name exists for it.
        ASSERT_EQ(ConvertFrom(mode, int(value)), eMetaOpSuccess);
        EXPECT_EQ(mode.mVal, value);
        String text("kept");
        EXPECT_EQ(ToString(mode, text), eMetaOpFail);
        EXPECT_EQ(text, String("kept"));
        // The message is compared letter for letter, so it must be spelled as the operation prints
        // it.
        const std::vector<std::string> expected = {"MetaOperation_Totring: EnumMode - Value \"" +
                                                   std::to_string(value) + "\" not found!"};
        EXPECT_EQ(console.Lines(), expected);
    }
}

TEST_F(NavCamModeTest, OnlyAnIntIsCopiedIn)
{
    // Other integer types go to the default conversion, which has nothing for
    // an enumeration.
    NavCamEnumMode mode;
    mode.mVal = 2;
    // 4 is a named mode (eAnimation_Track), so it is the source type that makes these fail, not
    // the number.
    EXPECT_EQ(ConvertFrom(mode, 4u), eMetaOpFail);
    EXPECT_EQ(ConvertFrom(mode, short(4)), eMetaOpFail);
    EXPECT_EQ(mode.mVal, 2);

    // The other way the default conversion reads the value.
    mode.mVal = 6;
    // Starts at a value other than 6, so the copy is visible.
    int number = 0;
    MetaConvertFromInfo info{&mode, TypeOf<NavCamEnumMode>()};
    EXPECT_EQ(Meta::PerformOperation(&number, TypeOf<int>(), nullptr, eMetaOpConvertFrom, &info), eMetaOpSuccess);
    EXPECT_EQ(number, 6);
}

TEST_F(NavCamModeTest, StoresOnlyItsValue)
{
    NavCamEnumMode mode;
    mode.mVal = NavCamEnumMode::eAnimation_Time;
    MetaStream out;
    // Four bytes with the least significant first: eAnimation_Time is 5, giving 05 00 00 00.
    const Bytes expected = {5, 0, 0, 0}; // mVal; the base writes nothing
    EXPECT_EQ(DescriptionTable::Written(mode, out), expected);

    NavCamEnumMode back;
    MetaStream in;
    // The bytes just written become the input, so this checks reading against the real output and
    // not a hand-made buffer.
    MetaTest::OpenReadBack(in, out);
    EXPECT_EQ(DescriptionTable::Serialize(back, in), eMetaOpSuccess);
    EXPECT_EQ(back.mVal, NavCamEnumMode::eAnimation_Time);
}

} // namespace
