/*
 * Checks the reflection description of Symbol and the meta operations reached through it. The
 * fixed facts of the class description come first, then the stream form, both alone and as a
 * member of TestRecord, and last equivalence, conversion and the text operations. Expected stream
 * bytes are put together by hand and compared with what the stream wrote, so a change of the
 * stored layout shows up here.
 */
#include "MetaTestSupport.h"
#include "MetaTestTypes.h"

#include "meta/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using SymbolDescriptionTest = MetaTest::Fixture;
using MetaTest::Bytes;

// What userData must point to depends on id: a MetaStream for serializing, a String for the text
// operations, an info struct for equivalence and conversion. The void pointer hides a wrong
// pairing from the compiler.
MetaOpResult RunSymbolOp(Symbol& symbol, MetaOpId id, void* userData)
{
    return Meta::PerformOperation(&symbol, Describe<Symbol>(), nullptr, id, userData);
}

} // namespace

TEST_F(SymbolDescriptionTest, Description)
{
    MetaClassDescription* type = Describe<Symbol>();
    // Compared as a whole, so one flag gained or lost fails.
    EXPECT_EQ(type->mFlags, 0x400002u | eMetaFlag_Initialized);
    EXPECT_EQ(type->mClassSize, 8u);
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_STREQ(type->mpFirstMember->mpName, "mCrc64");
    EXPECT_EQ(type->mpFirstMember->GetMemberTypeDescription(), Describe<uint64_t>());
    EXPECT_EQ(type->mpFirstMember->mpNextMember, nullptr);
    for (MetaOpId id : {eMetaOpEquivalence, eMetaOpConvertFrom, eMetaOpToString, eMetaOpFromString, eMetaOpSerialize})
        EXPECT_NE(type->GetOperation(id), nullptr) << id;
}

TEST_F(SymbolDescriptionTest, SerializesAsEightBytesAndAnEmptyDebugText)
{
    Symbol symbol("Scene");
    MetaStream out;
    out.OpenMemory("symbol", eMetaStream_Write);
    EXPECT_EQ(RunSymbolOp(symbol, eMetaOpSerialize, &out), eMetaOpSuccess);
    Bytes expected;
    // The symbol was made from "Scene" while the reference is taken over "scene", so this also
    // covers that letter case does not change the CRC.
    MetaTest::PutU64(expected, MetaTest::ReferenceNameCrc("scene"));
    MetaTest::PutU32(expected, 0);  // the debug text, empty
    EXPECT_EQ(MetaTest::WrittenBytes(out), expected);
    ASSERT_EQ(out.GetClassEntryCount(), 1);
    EXPECT_EQ(out.GetClassEntries()[0].mTypeSymbolCrc, MetaTest::ReferenceNameCrc("Symbol"));
    EXPECT_EQ(out.GetClassEntries()[0].mVersionCrc, Describe<Symbol>()->GetSerializedVersionInfo()->mVersionCrc);

    // A stored debug text is read and dropped.
    Bytes stored;
    MetaTest::PutU64(stored, 0x8877665544332211ull);
    MetaTest::PutText(stored, "debug name");
    // A marker behind the text. Reading it back as 0xCAFE shows that the symbol consumed the text
    // exactly; had the text been left unread, its bytes would turn up here instead.
    MetaTest::PutU32(stored, 0xCAFE);
    MetaStream in;
    MetaTest::OpenRead(in, stored);
    Symbol back;
    EXPECT_EQ(RunSymbolOp(back, eMetaOpSerialize, &in), eMetaOpSuccess);
    EXPECT_EQ(back.mCrc64, 0x8877665544332211ull);
    uint32_t after = 0;
    in.ReadBytes(&after, 4);
    EXPECT_EQ(after, 0xCAFEu);
    EXPECT_FALSE(in.IsFailed());
}

TEST_F(SymbolDescriptionTest, MemberIsWrittenWithoutABlock)
{
    TestRecord record;
    record.mSymbol = Symbol("tail");
    MetaStream out;
    out.OpenMemory("record", eMetaStream_Write);
    Meta::PerformOperation(&record, Describe<TestRecord>(), nullptr, eMetaOpSerialize, &out);
    Bytes bytes = MetaTest::WrittenBytes(out);
    Bytes tail;
    MetaTest::PutU64(tail, Symbol("tail").mCrc64);
    MetaTest::PutU32(tail, 0);
    // The tail is 8 CRC bytes plus a 4-byte zero length, 12 in all; with 4 more in front, the
    // end() - 16 below stays inside the buffer.
    ASSERT_GE(bytes.size(), tail.size() + 4);
    EXPECT_EQ(Bytes(bytes.end() - 12, bytes.end()), tail);
    // What precedes it is the end of mInner's block, not a block size of 12 + 4.
    EXPECT_EQ(Bytes(bytes.end() - 16, bytes.end() - 12), (Bytes{0, 0, 0, 0}));
}

TEST_F(SymbolDescriptionTest, Operations)
{
    Symbol a("name");
    Symbol b("NAME");
    Symbol c("other");
    // mbEqual starts as the opposite of the expected answer, here and for the unequal pair, so an
    // operation that never writes it fails.
    MetaEquivalenceInfo same{false, &b};
    EXPECT_EQ(RunSymbolOp(a, eMetaOpEquivalence, &same), eMetaOpSuccess);
    EXPECT_TRUE(same.mbEqual);
    MetaEquivalenceInfo different{true, &c};
    RunSymbolOp(a, eMetaOpEquivalence, &different);
    EXPECT_FALSE(different.mbEqual);

    Symbol converted;
    String text = "Agent";
    MetaConvertFromInfo fromText{&text, Describe<String>()};
    EXPECT_EQ(RunSymbolOp(converted, eMetaOpConvertFrom, &fromText), eMetaOpSuccess);
    EXPECT_EQ(converted, Symbol("agent"));
    int number = 5;
    MetaConvertFromInfo fromInt{&number, Describe<int>()};
    EXPECT_EQ(RunSymbolOp(converted, eMetaOpConvertFrom, &fromInt), eMetaOpFail);

    String out = "not empty";
    EXPECT_EQ(RunSymbolOp(a, eMetaOpToString, &out), eMetaOpSuccess);
    // Success with an empty result: the old text is cleared and no name is given back.
    EXPECT_TRUE(out.empty());

    Symbol parsed("x");
    String source = "Dialog";
    EXPECT_EQ(RunSymbolOp(parsed, eMetaOpFromString, &source), eMetaOpSuccess);
    EXPECT_EQ(parsed, Symbol("dialog"));
    // A null source is accepted and resets the symbol, which still held "dialog", to the empty
    // one.
    EXPECT_EQ(RunSymbolOp(parsed, eMetaOpFromString, nullptr), eMetaOpSuccess);
    EXPECT_EQ(parsed, Symbol::EmptySymbol);
    EXPECT_EQ(Meta::PerformOperation(nullptr, Describe<Symbol>(), nullptr, eMetaOpFromString, &source),
              eMetaOpSuccess);
}
