// The descriptions of the compiled effect data and its render-state records:
// names, members in stored order, operations; the byte buffer's own stored
// form; and the Direct3D 9 form storing what the shader-program form stores.
#include "meta/DescriptionTable.h"
#include "render/Z4EffectBinary.h"
#include "render/Z4EffectBinaryDataDescriptions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using EffectDataDescriptionTest = MetaTest::Fixture;
using DescriptionTable::Row;
using DescriptionTable::TypeOf;
using DescriptionTable::Written;
using MetaTest::Bytes;
using Cg = Z4EffectBinaryDataCg;

// Checks each registered description against a row written out by hand. Member order is part of
// the check because the stored bytes follow it: moving a member changes the format.
TEST_F(EffectDataDescriptionTest, EveryTypeListsItsMembersInStoredOrder)
{
    // A row gives the type, its name, flags, file extension, size, members and the operations it
    // installs. A base class is listed as an ordinary first member marked eMemberFlag_BaseClass.
    // BinaryBuffer describes only its size; its bytes are left to its own serialize operation,
    // which the next test covers.
    const Row kRows[] = {
        {&TypeOf<Z4EffectBinaryData>, "Z4EffectBinaryData", 0, nullptr, sizeof(Z4EffectBinaryData),
         {{"mPlatform", &TypeOf<int>, 0}, {"mVariance", &TypeOf<ULong32>, 0}}, {}},
        {&TypeOf<Cg>, "Z4EffectBinaryDataCg", 0, nullptr, sizeof(Cg),
         {{"Baseclass_Z4EffectBinaryData", &TypeOf<Z4EffectBinaryData>, eMemberFlag_BaseClass},
          {"mPasses", &TypeOf<DCArray<Cg::Pass>>, 0},
          {"mSamplerState", &TypeOf<DCArray<Cg::SamplerState>>, 0}},
         {}},
        {&TypeOf<Z4EffectBinaryDataHlsl_D3D>, "Z4EffectBinaryDataHlsl_D3D", 0, nullptr,
         sizeof(Z4EffectBinaryDataHlsl_D3D), {{"Baseclass_Z4EffectBinaryDataCg", &TypeOf<Cg>, eMemberFlag_BaseClass}},
         {}},
        {&TypeOf<Cg::Pass>, "Z4EffectBinaryDataCg::Pass", 0, nullptr, sizeof(Cg::Pass),
         {{"mVertexProgram", &TypeOf<BinaryBuffer>, 0},
          {"mFragmentProgram", &TypeOf<BinaryBuffer>, 0},
          {"mVertexDecl", &TypeOf<Z4VertexDeclaration>, 0},
          {"mVertexParameters", &TypeOf<DCArray<Cg::ParameterLocation>>, 0},
          {"mFragmentParameters", &TypeOf<DCArray<Cg::ParameterLocation>>, 0},
          {"mVertexConstants", &TypeOf<DCArray<Cg::ConstAssignment>>, 0},
          {"mFragmentConstants", &TypeOf<DCArray<Cg::ConstAssignment>>, 0},
          {"mStateBlock", &TypeOf<Z4RenderStateBlock>, 0},
          {"mStateMask", &TypeOf<Z4RenderStateBlock>, 0}},
         {}},
        {&TypeOf<Cg::SamplerState>, "Z4EffectBinaryDataCg::SamplerState", 0, nullptr, sizeof(Cg::SamplerState),
         {{"mParameter", &TypeOf<int>, 0},
          {"mStateBlock", &TypeOf<Z4SamplerStateBlock>, 0},
          {"mStateMask", &TypeOf<Z4SamplerStateBlock>, 0}},
         {}},
        {&TypeOf<Cg::ParameterLocation>, "Z4EffectBinaryDataCg::ParameterLocation", 0, nullptr,
         sizeof(Cg::ParameterLocation), {{"mParameter", &TypeOf<int>, 0}, {"mLocation", &TypeOf<int>, 0}}, {}},
        {&TypeOf<Cg::ConstAssignment>, "Z4EffectBinaryDataCg::ConstAssignment", 0, nullptr,
         sizeof(Cg::ConstAssignment), {{"mLocation", &TypeOf<int>, 0}, {"mValue", &TypeOf<SArray<float, 4>>, 0}}, {}},
        {&TypeOf<Z4RenderStateBlock>, "Z4RenderStateBlock", 0, nullptr, sizeof(Z4RenderStateBlock),
         {{"mData", &TypeOf<SArray<ULong32, 3>>, 0}}, {}},
        {&TypeOf<Z4VertexDeclaration>, "Z4VertexDeclaration", 0, nullptr, sizeof(Z4VertexDeclaration),
         {{"mStreamFlags", &TypeOf<ULong32>, 0}}, {}},
        {&TypeOf<BinaryBuffer>, "BinaryBuffer", 0, nullptr, sizeof(BinaryBuffer), {{"mDataSize", &TypeOf<int>, 0}},
         {eMetaOpSerialize}},
        {&TypeOf<Z4EffectBinary>, "Z4EffectBinary", 0x200000, "z4fxb", sizeof(Z4EffectBinary),
         {{"mStateCrc", &TypeOf<ULong32>, 0},
          {"mVersion", &TypeOf<int>, 0},
          {"mEffectType", &TypeOf<int>, 0},
          {"mEffectFeatures", &TypeOf<ULong32>, 0},
          {"mEffectTechnique", &TypeOf<int>, 0}},
         {eMetaOpSerialize, eMetaOpSetHandleObjectInfo}},
    };
    for (const Row& row : kRows)
        DescriptionTable::Check(row);
}

// Goes both ways for each case: the buffer is written and compared with the hand-made bytes, then
// those same bytes are read into another buffer. Reading from the hand-made bytes keeps a mistake
// shared by writer and reader from cancelling out.
TEST_F(EffectDataDescriptionTest, ByteBuffersStoreTheirSizeThenTheirBytes)
{
    // The content as held in memory, and the stored form expected for it.
    struct Case {
        Bytes mContent;
        Bytes mStored;
    };
    // The size is a 4-byte integer with its lowest byte first, so three bytes of content are
    // stored as 3, 0, 0, 0 and then the content, 7 bytes in all.
    const Case cases[] = {
        {{}, {0, 0, 0, 0}},                                  // empty: the size alone
        {{0xAB, 0xCD, 0xEF}, {3, 0, 0, 0, 0xAB, 0xCD, 0xEF}}, // three bytes
    };
    for (const Case& c : cases) {
        BinaryBuffer buffer;
        buffer.SetData(c.mContent.data(), int32_t(c.mContent.size()));
        MetaStream out;
        EXPECT_EQ(Written(buffer, out), c.mStored);

        BinaryBuffer read;
        // With the empty case the size must drop from 3 to 0; with the three-byte case the size
        // stays the same, so only the comparison of contents can tell old from new.
        read.SetData("old", 3); // what the buffer held before goes
        MetaStream in;
        in.OpenMemory("in.dat", c.mStored.data(), int(c.mStored.size()), nullptr, 0);
        EXPECT_EQ(DescriptionTable::Serialize(read, in), eMetaOpSuccess);
        // Stops the test on a wrong size, since the memcmp below reads that many bytes from both
        // sides.
        ASSERT_EQ(read.GetSize(), int32_t(c.mContent.size()));
        EXPECT_EQ(read.IsEmpty(), c.mContent.empty());
        // An empty vector may return a null data pointer, which memcmp must not be given even for
        // a length of 0.
        if (!c.mContent.empty()) {
            EXPECT_EQ(0, std::memcmp(read.GetData(), c.mContent.data(), c.mContent.size()));
        }
    }
}

// The Direct3D type adds no members of its own, so its stored form should differ from its base's
// only by the block around the base class.
TEST_F(EffectDataDescriptionTest, TheDirect3DFormStoresWhatTheShaderProgramFormStores)
{
    Cg cg;
    cg.mPlatform = 2;
    cg.mVariance = 0x8000;
    // One pass with a short program and one parameter gives the comparison nested arrays and a
    // byte buffer to cover, not just empty counts.
    Cg::Pass pass;
    pass.mVertexProgram.SetData("\x01\x02\x03\x04", 4);
    pass.mVertexParameters.Add({45, 0});
    cg.mPasses.Add(pass);
    Z4EffectBinaryDataHlsl_D3D hlsl;
    // Assigns through the base reference, so both objects hold the same members and any difference
    // in the output comes from the type being stored.
    static_cast<Cg&>(hlsl) = cg;

    // Each form gets a stream of its own, so the two outputs can be compared from their first
    // byte.
    MetaStream cgOut;
    MetaStream hlslOut;
    const Bytes cgBytes = Written(cg, cgOut);
    Bytes hlslBytes = Written(hlsl, hlslOut);
    // The Direct3D form wraps the shader-program form's members in its base
    // class block: 4 bytes of block size, then the same bytes.
    ASSERT_EQ(hlslBytes.size(), cgBytes.size() + 4);
    // The size check above also makes sure there are 4 bytes to skip here.
    EXPECT_EQ(Bytes(hlslBytes.begin() + 4, hlslBytes.end()), cgBytes);
    // Fresh objects are used, because the platform of hlsl was overwritten by the assignment from
    // cg and would say nothing about the constructor.
    EXPECT_EQ(Z4EffectBinaryDataHlsl_D3D().mPlatform, 2) << "made for the running platform";
    EXPECT_EQ(Z4EffectBinaryDataHlsl_D3D().mPasses.GetSize(), 0);
}

} // namespace
