// The descriptions of the texture resource and its member records.
#include "meta/DescriptionTable.h"
#include "render/Z4TextureDescriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TextureDescriptionTest = MetaTest::Fixture;
using DescriptionTable::Row;
using DescriptionTable::Serialize;
using DescriptionTable::TypeOf;
using DescriptionTable::Written;
using MetaTest::Bytes;

// Member flag expected on a single row of the texture table, mToolProps.
constexpr uint32_t kToolSide = 0x20;

TEST_F(TextureDescriptionTest, MemberRecordsDescribeThemselves)
{
    // The size of 4 for Z4SamplerStateBlock is written out rather than taken from sizeof: the
    // block must stay exactly its one mData word, and a second field would fail here.
    const Row kRows[] = {
        {&TypeOf<Z4Texture*>, "Z4Texture*", 0, nullptr, sizeof(void*), {}, {}},
        {&TypeOf<ToolProps>, "ToolProps", 0x400002, nullptr, sizeof(ToolProps),
         {{"mbHasProps", &TypeOf<bool>, 0}}, {eMetaOpSerialize}},
        {&TypeOf<Z4SamplerStateBlock>, "Z4SamplerStateBlock", 0, nullptr, 4, {{"mData", &TypeOf<ULong32>, 0}}, {}},
    };
    for (const Row& row : kRows)
        DescriptionTable::Check(row);
}

TEST_F(TextureDescriptionTest, TextureListsItsThirtyMembersInOrder)
{
    // mType is a getter and not a description pointer, because the second pass rebuilds the
    // descriptions. It is called at each comparison, so it gives the description of the current
    // build.
    struct TextureMember {
        const char* mName;
        DescriptionTable::Getter mType;
        uint32_t mFlags;
        std::vector<std::pair<std::string, int32_t>> mValueNames;
    };
    // Shared by mAlphaMode and mExactAlphaMode. Names are compared letter by letter and in list
    // order, so the spelling and sequence here are part of what is checked.
    const std::vector<std::pair<std::string, int32_t>> kAlpha = {
        {"eTxAlphaUnkown", -1}, {"eTxNoAlpha", 0}, {"eTxAlphaTest", 1}, {"eTxAlphaBlend", 2}};
    // The rows stand in the order of the description's member list, which the loop below walks in
    // step with them. A member inserted or moved in the description fails from that row onwards.
    const TextureMember kMembers[] = {
        {"mSamplerState", &TypeOf<Z4SamplerStateBlock>, 0, {}},
        {"mName", &TypeOf<String>, 0, {}},
        {"mImportName", &TypeOf<String>, 0, {}},
        {"mToolProps", &TypeOf<ToolProps>, kToolSide, {}},
        {"mbHasTextureData", &TypeOf<bool>, 0, {}},
        {"mbIsMipMapped", &TypeOf<bool>, 0, {}},
        {"mNumMipLevels", &TypeOf<unsigned int>, 0, {}},
        {"mD3DFormat", &TypeOf<int>, eMemberFlag_EnumValue, {}},
        {"mWidth", &TypeOf<unsigned int>, 0, {}},
        {"mHeight", &TypeOf<unsigned int>, 0, {}},
        {"mFlags", &TypeOf<Flags>, 0, {}},
        {"mWiiForceWidth", &TypeOf<unsigned int>, 0, {}},
        {"mWiiForceHeight", &TypeOf<unsigned int>, 0, {}},
        {"mbWiiForceUncompressed", &TypeOf<bool>, 0, {}},
        {"mType", &TypeOf<int>, 0, {}},
        {"mTextureDataFormats", &TypeOf<Flags>, 0, {}},
        {"mTplTexutreDataSize", &TypeOf<int>, 0, {}},
        {"mTplAlphaDataSize", &TypeOf<int>, 0, {}},
        {"mJPEGTextureDataSize", &TypeOf<int>, 0, {}},
        {"mAlphaMode", &TypeOf<int>, eMemberFlag_EnumValue, kAlpha},
        {"mExactAlphaMode", &TypeOf<int>, eMemberFlag_EnumValue, kAlpha},
        {"mColorMode", &TypeOf<int>, eMemberFlag_EnumValue,
         {{"eTxColorUnknown", -1}, {"eTxColorFull", 0}, {"eTxColorGrayscale", 2}, {"eTxColorGrayscaleAlpha", 3}}},
        {"mWiiTextureFormat", &TypeOf<int>, eMemberFlag_EnumValue,
         {{"eTxWiiFormatDefault", 0}, {"eTxWiiFormatAlphaOnly", 1}, {"eTxWiiFormatRGBA24", 2}}},
        {"mbAlphaHDR", &TypeOf<bool>, 0, {}},
        {"mbEncrypted", &TypeOf<bool>, 0, {}},
        {"mDetailMapBrightness", &TypeOf<float>, 0, {}},
        {"mNormalMapFmt", &TypeOf<ULong32>, 0, {}},
        {"mUVOffset", &TypeOf<Vector2>, 0, {}},
        {"mUVScale", &TypeOf<Vector2>, 0, {}},
        {"mbForcePreviewRebuild", &TypeOf<bool>, eMemberFlag_NotSerialized, {}},
    };
    // Built twice: a shutdown zeroes the value-name records, the next build fills them again.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1) {
            Meta::Shutdown();
            // Shutdown also drops the basic types, so they are registered again before TypeOf
            // builds the texture, whose members refer to bool, int, String and others.
            MetaTest::RegisterIntrinsics();
        }
        MetaClassDescription* type = TypeOf<Z4Texture>();
        EXPECT_EQ(std::string(type->GetCleanTypeName().c_str()), "Z4Texture");
        // The initialized bit records how far the description has been built and not how it was
        // declared, so it is masked out. The member loop does the same with the type-resolved bit.
        EXPECT_EQ(type->mFlags & ~uint32_t(eMetaFlag_Initialized), 0x200000u);
        EXPECT_STREQ(type->mpExt, "d3dtx");
        EXPECT_EQ(DescriptionTable::InstalledIds(type),
                  (std::vector<int32_t>{eMetaOpSetHandleObjectInfo, eMetaOpAddToChoreInst, eMetaOpGetLength,
                                        eMetaOpSerialize, eMetaOpSetObjectName}));
        MetaMemberDescription* member = type->mpFirstMember;
        int count = 0;
        for (const TextureMember& e : kMembers) {
            // Stops the test when the description has fewer members than the table, before the
            // null pointer is read.
            ASSERT_NE(member, nullptr) << e.mName;
            EXPECT_STREQ(member->mpName, e.mName);
            EXPECT_EQ(member->GetMemberTypeDescription(), e.mType()) << e.mName;
            EXPECT_EQ(member->mFlags & ~uint32_t(eMemberFlag_TypeResolved), e.mFlags) << e.mName;
            std::vector<std::pair<std::string, int32_t>> names;
            // Value names hang off the member as a linked list. A member without any gives an
            // empty vector, which matches the empty braces in its row.
            for (auto* r = static_cast<MetaEnumDescription*>(member->mpValueNames); r != nullptr; r = r->mpNext)
                names.emplace_back(r->mpEnumName, r->mEnumIntValue);
            EXPECT_EQ(names, e.mValueNames) << e.mName;
            member = member->mpNextMember;
            ++count;
        }
        // After the last row the list must end too; the loop alone would not notice an extra
        // member at the tail.
        EXPECT_EQ(member, nullptr);
        EXPECT_EQ(count, 30);
    }
}

TEST_F(TextureDescriptionTest, TextureRecordsStartAsTheRendererSays)
{
    // The default is a static shared with other tests, so it is saved here and put back once the
    // sampler has been checked.
    const ULong32 previous = Z4SamplerStateBlock::sDefaultData;
    // A recognizable value that is not zero, so that a New which merely cleared the memory would
    // fail.
    Z4SamplerStateBlock::sDefaultData = 0xABCD;
    MetaClassDescription* samplerType = TypeOf<Z4SamplerStateBlock>();
    auto* sampler = static_cast<Z4SamplerStateBlock*>(samplerType->New());
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(uint32_t(sampler->mData), 0xABCDu);
    samplerType->Delete(sampler);
    Z4SamplerStateBlock::sDefaultData = previous;

    auto* props = static_cast<ToolProps*>(TypeOf<ToolProps>()->New());
    ASSERT_NE(props, nullptr);
    EXPECT_FALSE(props->mbHasProps);
    TypeOf<ToolProps>()->Delete(props);

    MetaClassDescription* textureType = TypeOf<Z4Texture>();
    auto* texture = static_cast<Z4Texture*>(textureType->New());
    ASSERT_NE(texture, nullptr);
    texture->mName = "wall.d3dtx";
    texture->mUVScale = Vector2(2.0f, 3.0f);
    texture->mbForcePreviewRebuild = true;
    // CopyConstruct builds into memory the caller supplies, so the buffer needs both the size and
    // the alignment of a Z4Texture.
    alignas(Z4Texture) unsigned char storage[sizeof(Z4Texture)];
    textureType->CopyConstruct(storage, texture);
    auto* copy = reinterpret_cast<Z4Texture*>(storage);
    EXPECT_EQ(copy->mName, String("wall.d3dtx"));
    EXPECT_EQ(copy->mUVScale, Vector2(2.0f, 3.0f));
    // This member is marked as not serialized, yet the copy carries it: copying goes by the object
    // and not by what is written to a file.
    EXPECT_TRUE(copy->mbForcePreviewRebuild);
    // The copy lives in the stack buffer, so it is only destroyed. The original came from New and
    // goes back through Delete, which also frees its memory.
    textureType->Destroy(copy);
    textureType->Delete(texture);
}

} // namespace
