// The enumeration classes and the int types with names of their own: each
// class's description, every value name both ways, unknown names and values
// with their messages, and what each stores. The navigation camera's mode
// has its own test.
#include "meta/DescriptionTable.h"
#include "meta/EnumBase.h"
#include "dialog/DlgCriteriaEnums.h"
#include "render/RenderEnumTypes.h"
#include "scene/MovieCaptureCompressor.h"
#include "sound/SoundReverbPreset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using EnumerationTypesTest = MetaTest::Fixture;
using DescriptionTable::TypeOf;

// One name with the number it must stand for. Lists of these drive the tests: the enumeration
// classes are checked from a single table for description, text both ways, refusals and
// conversion, while light types and text alignments have lists of their own because they match
// names and report errors differently.
struct Named {
    const char* mName;
    int32_t mValue;
};

// What one enumeration class must look like from outside. A new row in the table below puts a
// class through the description, round trip and refusal tests without further code.
struct EnumClass {
    DescriptionTable::Getter mType;
    const char* mCleanName;
    // The name used in console messages. It differs from mCleanName for nested classes:
    // "DlgNodeCriteria::EnumTestT" is reported as plain "EnumTestT".
    const char* mMessageName;
    std::vector<Named> mValues; // in the description's order
};

const EnumClass kEnumClasses[] = {
    {&TypeOf<EnumLightFunction>,
     "EnumLightFunction",
     "EnumLightFunction",
     {{"eLightFunction_Forward", 1}, {"eLightFunction_Bidirectional", 2}, {"eLightFunction_Hemisphere", 3}}},
    {&TypeOf<MovieCaptureEnumCompressorType>,
     "MovieCaptureInfo::EnumCompressorType",
     "EnumCompressorType",
     {{"Uncompressed", 1}, {"CVID", 2}, {"IV32", 3}, {"MSVC", 4}, {"IV50", 5}}},
    {&TypeOf<DlgCriteriaEnumTestT>, "DlgNodeCriteria::EnumTestT", "EnumTestT", {{"eRequired", 1}, {"eForbidden", 2}}},
    {&TypeOf<DlgCriteriaEnumThresholdT>, "DlgNodeCriteria::EnumThresholdT", "EnumThresholdT", {{"eAny", 1}, {"eAll", 2}}},
    {&TypeOf<DlgCriteriaEnumDefaultResultT>,
     "DlgNodeCriteria::EnumDefaultResultT",
     "EnumDefaultResultT",
     {{"eDefaultToPass", 1}, {"eDefaultToNotPass", 2}}},
};

// Every class is its one int at the start, so one int stands for any.
MetaOpResult Perform(int32_t& value, MetaClassDescription* type, MetaOpId id, void* userData)
{
    return Meta::PerformOperation(&value, type, nullptr, id, userData);
}

TEST_F(EnumerationTypesTest, EveryClassIsDescribedAlike)
{
    for (const EnumClass& c : kEnumClasses) {
        DescriptionTable::Check({c.mType,
                                 c.mCleanName,
                                 0x8008,
                                 nullptr,
                                 4,
                                 {{"mVal", &TypeOf<int>, eMemberFlag_EnumValue},
                                  {"Baseclass_EnumBase", &TypeOf<EnumBase>, eMemberFlag_BaseClass}},
                                 {eMetaOpConvertFrom, eMetaOpFromString, eMetaOpToString}});
        std::vector<std::string> names;
        std::vector<int32_t> values;
        // The value names hang on the first member, mVal, as a linked list, so this relies on mVal
        // being described before the base class.
        auto* record = static_cast<MetaEnumDescription*>(c.mType()->mpFirstMember->mpValueNames);
        for (; record != nullptr; record = record->mpNext) {
            names.push_back(record->mpEnumName);
            values.push_back(record->mEnumIntValue);
            EXPECT_EQ(record->mFlags, 0u);
        }
        std::vector<std::string> expectedNames;
        std::vector<int32_t> expectedValues;
        for (const Named& named : c.mValues) {
            expectedNames.push_back(named.mName);
            expectedValues.push_back(named.mValue);
        }
        // Comparing whole lists catches a missing, extra or reordered name as well as a wrong one.
        EXPECT_EQ(names, expectedNames) << c.mCleanName;
        EXPECT_EQ(values, expectedValues) << c.mCleanName;
    }
}

TEST_F(EnumerationTypesTest, EveryValueNameRoundTrips)
{
    // One capture spans all classes and names, so the check at the end proves that no successful
    // conversion printed anything.
    MetaTest::ConsoleCapture console;
    for (const EnumClass& c : kEnumClasses) {
        for (const Named& named : c.mValues) {
            SCOPED_TRACE(std::string(c.mCleanName) + " " + named.mName);
            // No class has -5 as a value, so a conversion that reported success without writing
            // would be noticed; the text "old" does the same for the way back.
            int32_t value = -5;
            String name(named.mName);
            ASSERT_EQ(Perform(value, c.mType(), eMetaOpFromString, &name), eMetaOpSuccess);
            EXPECT_EQ(value, named.mValue);
            String text("old");
            ASSERT_EQ(Perform(value, c.mType(), eMetaOpToString, &text), eMetaOpSuccess);
            EXPECT_EQ(std::string(text.c_str()), named.mName);
        }
    }
    EXPECT_TRUE(console.Lines().empty());
}

TEST_F(EnumerationTypesTest, UnknownNamesAndValuesAreReportedAndChangeNothing)
{
    for (const EnumClass& c : kEnumClasses) {
        SCOPED_TRACE(c.mCleanName);
        // The first name in other letters, cut short, made longer; nothing.
        std::string first = c.mValues.front().mName;
        std::string lower;
        for (char ch : first)
            lower += char(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
        // Makes sure the changed spelling differs even when the name has no capitals, by raising
        // its first letter; 32 is the distance between the cases in ASCII.
        if (lower == first)
            lower[0] = char(lower[0] - 32);
        // For "eAny" these are "eany", "eAn", "eAnyX" and the empty string: matching must respect
        // case and cover the whole name, not a prefix.
        for (const std::string& unknown : {lower, first.substr(0, first.size() - 1), first + "X", std::string()}) {
            // A fresh capture for each spelling, so that exactly one message must belong to it.
            MetaTest::ConsoleCapture console;
            int32_t value = 77;
            String text(unknown.c_str());
            EXPECT_EQ(Perform(value, c.mType(), eMetaOpFromString, &text), eMetaOpFail) << unknown;
            EXPECT_EQ(value, 77);
            const std::vector<std::string> expected = {std::string("MetaOperation_FromString: ") + c.mMessageName +
                                                       " - Enum value \"" + unknown + "\" not found!"};
            EXPECT_EQ(console.Lines(), expected);
            ASSERT_EQ(console.Captured().size(), 1u);
            EXPECT_EQ(console.Captured()[0].mLevel, 0);
            EXPECT_EQ(console.Captured()[0].mChannel, "");
        }
        // A number without a name: taken from an int, refused as text.
        MetaTest::ConsoleCapture console;
        int32_t value = 0;
        // Above every listed value: 7 + 5 = 12 for the compressor types, whose highest is 5, and 7
        // + 2 = 9 for a class with two names.
        const int number = 7 + int(c.mValues.size());
        MetaConvertFromInfo info{&number, TypeOf<int>()};
        // Conversion from an int copies the number without looking for its name, so a value can be
        // held that has no text form.
        ASSERT_EQ(Perform(value, c.mType(), eMetaOpConvertFrom, &info), eMetaOpSuccess);
        EXPECT_EQ(value, number);
        String text("kept");
        // The failed conversion must leave the caller's string as it was, not empty it.
        EXPECT_EQ(Perform(value, c.mType(), eMetaOpToString, &text), eMetaOpFail);
        EXPECT_EQ(text, String("kept"));
        const std::vector<std::string> expected = {std::string("MetaOperation_Totring: ") + c.mMessageName +
                                                   " - Value \"" + std::to_string(number) + "\" not found!"};
        EXPECT_EQ(console.Lines(), expected);
    }
}

TEST_F(EnumerationTypesTest, EachClassStoresOnlyItsValue)
{
    EnumLightFunction function;
    function.mVal = EnumLightFunction::eLightFunction_Hemisphere;
    MetaStream out;
    // Four bytes, lowest first.
    const MetaTest::Bytes expected = {3, 0, 0, 0}; // mVal; the base writes nothing
    EXPECT_EQ(DescriptionTable::Written(function, out), expected);

    DlgCriteriaEnumThresholdT threshold;
    MetaStream in;
    // The 3 written by one class is read into another that only names 1 and 2. It is accepted,
    // since the stored form carries no type and reading does not check the range.
    MetaTest::OpenReadBack(in, out);
    EXPECT_EQ(DescriptionTable::Serialize(threshold, in), eMetaOpSuccess);
    EXPECT_EQ(threshold.mVal, 3);
}

// The int wrappers: one member without value names, and their own
// operations.
TEST_F(EnumerationTypesTest, IntWrappersAreDescribedWithTheirOperations)
{
    // The last list in each row names the operations the type registers itself; the reverb preset
    // has none.
    const DescriptionTable::Row kRows[] = {
        {&TypeOf<LightType>, "LightType", 0, nullptr, 4, {{"mLightType", &TypeOf<int>, 0}}, {eMetaOpFromString}},
        {&TypeOf<TextAlignmentType>,
         "TextAlignmentType",
         0,
         nullptr,
         4,
         {{"mAlignmentType", &TypeOf<int>, 0}},
         {eMetaOpReserved4, eMetaOpReserved34, eMetaOpFromString}},
        {&TypeOf<ZTestFunction>,
         "ZTestFunction",
         0,
         nullptr,
         4,
         {{"mZTestType", &TypeOf<int>, 0}},
         {eMetaOpReserved4, eMetaOpReserved34}},
        {&TypeOf<CameraFacingTypes>,
         "CameraFacingTypes",
         0,
         nullptr,
         4,
         {{"mCameraFacingType", &TypeOf<int>, 0}},
         {eMetaOpReserved4}},
        {&TypeOf<SoundReverbPreset>, "SoundReverbPreset", 0, nullptr, 4, {{"mPreset", &TypeOf<int>, 0}}, {}},
    };
    for (const DescriptionTable::Row& row : kRows)
        DescriptionTable::Check(row);

    // Called without an object, so these handlers must succeed without touching one.
    for (MetaClassDescription* type : {TypeOf<TextAlignmentType>(), TypeOf<ZTestFunction>(), TypeOf<CameraFacingTypes>()})
        EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, eMetaOpReserved4, nullptr), eMetaOpSuccess);

    // Made through their tables: the z-test is less-or-equal, facing none.
    auto* zTest = static_cast<ZTestFunction*>(TypeOf<ZTestFunction>()->New());
    ASSERT_NE(zTest, nullptr);
    EXPECT_EQ(zTest->mZTestType, 4);
    TypeOf<ZTestFunction>()->Delete(zTest);
    auto* facing = static_cast<CameraFacingTypes*>(TypeOf<CameraFacingTypes>()->New());
    ASSERT_NE(facing, nullptr);
    EXPECT_EQ(facing->mCameraFacingType, 0);
    TypeOf<CameraFacingTypes>()->Delete(facing);
}

TEST_F(EnumerationTypesTest, LightTypesByNameInAnyCase)
{
    // The last two names are written in other letter cases on purpose: unlike the enumeration
    // classes, light types match in any case, so "SPOT LIGHT MULTIPLY" still gives 6.
    const Named kLights[] = {
        {"Directional", 0},           {"Point Light", 1},           {"Local Ambient Light", 2},
        {"Directional casting shadows", 3}, {"Point casting shadows", 4}, {"Spot Light", 5},
        {"SPOT LIGHT MULTIPLY", 6},   {"point light no specular", 7},
    };
    MetaTest::ConsoleCapture console;
    for (const Named& named : kLights) {
        LightType light;
        String text(named.mName);
        EXPECT_EQ(Meta::PerformOperation(&light, TypeOf<LightType>(), nullptr, eMetaOpFromString, &text),
                  eMetaOpSuccess)
            << named.mName;
        EXPECT_EQ(light.mLightType, named.mValue) << named.mName;
    }
    LightType light;
    light.mLightType = LightType::eSpotLight;
    // A shortened name, one with a trailing space and an empty one: the whole text must match and
    // nothing is trimmed. Each fails and leaves the spot light in place.
    for (const char* unknown : {"Spot", "Spot Light ", ""}) {
        String text(unknown);
        EXPECT_EQ(Meta::PerformOperation(&light, TypeOf<LightType>(), nullptr, eMetaOpFromString, &text), eMetaOpFail);
        EXPECT_EQ(light.mLightType, LightType::eSpotLight);
    }
    EXPECT_TRUE(console.Lines().empty()) << "unknown light kinds are not reported";
}

TEST_F(EnumerationTypesTest, TextAlignmentsByExactNameAndUnknownOnesKeepTheValue)
{
    const Named kAlignments[] = {{"None", 0}, {"Left Justified", 1}, {"Centered", 2}, {"Right Justified", 4},
                                 {"Top", 8},  {"Middle", 16},        {"Bottom", 32}};
    for (const Named& named : kAlignments) {
        MetaTest::ConsoleCapture console;
        TextAlignmentType alignment;
        // 63 is 1 + 2 + 4 + 8 + 16 + 32, every alignment bit at once. Getting exactly the named
        // value afterwards shows that it replaces the old bits instead of joining them; "None"
        // must bring 63 down to 0.
        alignment.mAlignmentType = 63;
        String text(named.mName);
        EXPECT_EQ(Meta::PerformOperation(&alignment, TypeOf<TextAlignmentType>(), nullptr, eMetaOpFromString, &text),
                  eMetaOpSuccess);
        EXPECT_EQ(alignment.mAlignmentType, named.mValue) << named.mName;
        EXPECT_TRUE(console.Lines().empty());
    }
    // Here case matters again, and part of a name is not enough.
    for (const char* unknown : {"centered", "Left", ""}) {
        MetaTest::ConsoleCapture console;
        TextAlignmentType alignment;
        alignment.mAlignmentType = TextAlignmentType::eBottom;
        String text(unknown);
        // Reported, and still a success.
        EXPECT_EQ(Meta::PerformOperation(&alignment, TypeOf<TextAlignmentType>(), nullptr, eMetaOpFromString, &text),
                  eMetaOpSuccess);
        // Since the operation returns success, a caller can tell an unknown name only by the
        // unchanged value and the console line.
        EXPECT_EQ(alignment.mAlignmentType, TextAlignmentType::eBottom);
        const std::vector<std::string> expected = {std::string("Attempt to set unknown text alignment type \"") +
                                                   unknown + "\""};
        EXPECT_EQ(console.Lines(), expected);
    }
}

} // namespace
