// A "d3dtx" file in the game folder loads through a texture handle: the
// object cache reads the body and hands the record the texture's device
// memory.
#include "TextureBytes.h"

#include "../filesys/FileSysTestUtil.h"
#include "meta/MetaStreamFixtures.h"

#include "meta/Handle.h"

using namespace TextureBytes;

namespace {

using Z4TextureCacheTest = FileSysTest::GameDataFixture;

TEST_F(Z4TextureCacheTest, AD3dtxFileLoadsThroughItsHandle)
{
    std::vector<MetaStreamFixture::Entry> entries;
    for (MetaClassDescription* type : TextureTypes()) {
        SerializedVersionInfo* info = type->GetSerializedVersionInfo();
        // The file's header lists each type with its version checksum; a type without version info
        // is written with 0.
        entries.push_back({type->mpTypeInfoName, type->mHash, info != nullptr ? info->mVersionCrc : 0});
    }
    Members m;
    m.mName = "stored name";
    m.mFormat = Gfx::eFormatDXT5;
    for (const MetaStreamFixture::Kind& kind : {MetaStreamFixture::kMBIN, MetaStreamFixture::kScrambledMTRE}) {
        SCOPED_TRACE(kind.mpName);
        const std::string name = std::string("wall_") + kind.mpName + ".d3dtx";
        // The file is stored under the lower-case name while the handle asks with the capitals of
        // the kind's name, so the load also depends on the lookup ignoring case.
        std::string lower = name;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const Bytes file = MetaStreamFixture::File(kind, entries, TextureBody(m, FixtureBytes("dxt5.dds")));
        mScratch.Write("Data/" + lower, std::string(file.begin(), file.end()));

        Handle<Z4Texture> handle{String(name.c_str())};
        Z4Texture* texture = handle.Get();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(FileSysTest::ToStd(texture->mName), "stored name");
        EXPECT_EQ(texture->GetImage().mFormat, uint32_t(Gfx::eFormatDXT5));
        // Object and cache record must point at each other, since the record is where the size
        // checked next is kept.
        EXPECT_EQ(texture->mpHandleObjectInfo, handle.GetHandleObjectInfo());
        EXPECT_EQ(handle.GetHandleObjectInfo()->GetVramSizeKB(), HandleObjectInfo::SizeInKB(texture->GetMemorySize()));
        // DXT5 stores 16 bytes for each block of 4 x 4 texels, so the levels hold 8, 2 and 1
        // blocks, 176 bytes in all. The record holds the same figure converted by SizeInKB.
        EXPECT_EQ(texture->GetMemorySize(), 128 + 32 + 16); // the three DXT5 levels
    }
}

} // namespace
