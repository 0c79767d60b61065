/*
 * Checks the path from a C++ type to the hash that identifies it: the compile-time spelling, the
 * cleaned name, and the CRC-64 of that name. The expected hashes come from the bitwise reference
 * in MetaTestSupport.h, so an error in the engine's own CRC code can't confirm itself. Further
 * tests compare finished descriptions with the same names and feed the cleaning and
 * legacy-renaming functions with strings directly.
 */
#include "MetaTestSupport.h"
#include "MetaTestTypes.h"

#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Set.h"
#include "meta/MetaTypeName.h"
#include "meta/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One type at each stage of its name; the CRC is taken over the last one.
struct NameCase {
    const char* typeName;  // as the trait spells it
    const char* expected;  // the stored spelling
    // Without class, struct, std:: and spaces: "unsigned char" becomes "unsignedchar".
    const char* cleaned;
};

// Long32 and ULong32 stand for the names long and unsigned long, and the 64-bit types for __int64,
// so the spelling does not depend on how wide the host's long is. A nested template closes with ">
// >" in the stored spelling, and cleaning joins the brackets again.
const NameCase kNameCases[] = {
    {kMetaTypeNameText<bool>, "bool", "bool"},
    {kMetaTypeNameText<char>, "char", "char"},
    {kMetaTypeNameText<short>, "short", "short"},
    {kMetaTypeNameText<int>, "int", "int"},
    {kMetaTypeNameText<Long32>, "long", "long"},
    {kMetaTypeNameText<float>, "float", "float"},
    {kMetaTypeNameText<double>, "double", "double"},
    {kMetaTypeNameText<int64_t>, "__int64", "__int64"},
    {kMetaTypeNameText<unsigned char>, "unsigned char", "unsignedchar"},
    {kMetaTypeNameText<unsigned short>, "unsigned short", "unsignedshort"},
    {kMetaTypeNameText<unsigned int>, "unsigned int", "unsignedint"},
    {kMetaTypeNameText<ULong32>, "unsigned long", "unsignedlong"},
    {kMetaTypeNameText<uint64_t>, "unsigned __int64", "unsigned__int64"},
    {kMetaTypeNameText<String>, "class String", "String"},
    {kMetaTypeNameText<EnumBase>, "struct EnumBase", "EnumBase"},
    {kMetaTypeNameText<DCArray<String>>, "class DCArray<class String>", "DCArray<String>"},
    {kMetaTypeNameText<TestHandle<TestChore>>, "class Handle<class Chore>", "Handle<Chore>"},
    {kMetaTypeNameText<Map<ULong32, SerializedVersionInfo, std::less<ULong32>>>,
     "class Map<unsigned long,class SerializedVersionInfo,struct std::less<unsigned long> >",
     "Map<unsignedlong,SerializedVersionInfo,less<unsignedlong>>"},
    // The default argument is spelled out.
    {kMetaTypeNameText<Map<ULong32, SerializedVersionInfo>>,
     "class Map<unsigned long,class SerializedVersionInfo,struct std::less<unsigned long> >",
     "Map<unsignedlong,SerializedVersionInfo,less<unsignedlong>>"},
    {kMetaTypeNameText<Set<String>>, "class Set<class String,struct std::less<class String> >",
     "Set<String,less<String>>"},
    {kMetaTypeNameText<DCArray<DCArray<int>>>, "class DCArray<class DCArray<int> >", "DCArray<DCArray<int>>"},
    {kMetaTypeNameText<TextBuffer::Line>, "struct TextBuffer::Line", "TextBuffer::Line"},
};

} // namespace

// Each stage takes the output of the one before, so the first failing expectation in a row shows
// which stage broke. The reference CRC folds capitals, so "String" and "string" would hash alike.
TEST(MetaTypeName, SpellingCleaningAndNameCrc)
{
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(c.typeName, c.expected);
        String cleaned = Meta::CleanTypeName(String(c.typeName));
        EXPECT_EQ(std::string(cleaned.c_str()), c.cleaned);
        EXPECT_EQ(Symbol(cleaned).mCrc64, MetaTest::ReferenceNameCrc(c.cleaned));
    }
}

TEST(MetaTypeName, DescriptionsCarryTheCleanedNameCrc)
{
    struct Described {
        MetaClassDescription* type;
        const char* cleaned;
    } cases[] = {
        {GetMetaClassDescription<bool>(), "bool"},
        {GetMetaClassDescription<Long32>(), "long"},
        {GetMetaClassDescription<ULong32>(), "unsignedlong"},
        {GetMetaClassDescription<uint64_t>(), "unsigned__int64"},
        {GetMetaClassDescription<String>(), "String"},
        {GetMetaClassDescription<Symbol>(), "Symbol"},
        {GetMetaClassDescription<TextBuffer::Line>(), "TextBuffer::Line"},
    };
    for (const Described& c : cases) {
        SCOPED_TRACE(c.cleaned);
        // Stops the test before the lines below dereference a null description.
        ASSERT_NE(c.type, nullptr);
        EXPECT_EQ(c.type->mHash, MetaTest::ReferenceNameCrc(c.cleaned));
        EXPECT_EQ(std::string(c.type->GetCleanTypeName().c_str()), c.cleaned);
        // The symbol made from a description must carry the same hash as mHash, or a lookup by
        // symbol would miss the type.
        EXPECT_EQ(c.type->GetDescriptionSymbol().mCrc64, c.type->mHash);
    }
}

// Keywords go at every depth, not just at the front. The match ignores word boundaries: "subclass
// X" loses "class" and the space and leaves "subX". A namespace other than std stays, as in
// "Quiet::Name".
TEST(MetaTypeName, CleaningRemovesEveryKeyword)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"class A<class B,class C>", "A<B,C>"},
        {"struct std::less<class std::basic_string<char> >", "less<basic_string<char>>"},
        {"Quiet::Name", "Quiet::Name"},
        {"subclass X", "subX"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(Meta::CleanTypeName(String(c.in)).c_str()), c.out) << c.in;
}

// In "Map<D3DTexture,D3DTexture>" the first argument changes and the second stays. The two sample
// types gain an allocator argument instead of a new name, and a name without a legacy part comes
// back as it was.
TEST(MetaTypeName, LegacyNamesReplaceTheFirstOccurrenceOnly)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"DCArray<D3DTexture>", "DCArray<Z4Texture>"},
        {"Map<D3DTexture,D3DTexture>", "Map<Z4Texture,D3DTexture>"},
        {"D3DVertexBuffer", "Z4VertexBuffer"},
        {"D3DIndexBuffer", "Z4IndexBuffer"},
        {"D3DPixelShader", "Z4PixelShader"},
        {"Z4VertexBufferSample<Z4PositionSampleData>", "Z4VertexBufferSample<Z4PositionSampleData,Z4HeapAllocator>"},
        {"Z4VertexBufferSample<Z4NormalSampleData>", "Z4VertexBufferSample<Z4NormalSampleData,Z4HeapAllocator>"},
        {"Handle<Chore>", "Handle<Chore>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(Meta::ApplyLegacyTypeNames(String(c.in)).c_str()), c.out) << c.in;
}
