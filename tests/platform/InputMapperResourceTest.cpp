// The input mapper resource ("imap") read from a hand-made file through the
// object cache: its name, then its mappings, each with code, event, function
// name and controller override. Also writes the demo game's mapper file.
#include "filesys/FileSysTestUtil.h"
#include "meta/MetaStreamFixtures.h"
#include "meta/MetaTestSupport.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "meta/ObjCacheMgr.h"
#include "meta/SerializedVersionInfo.h"
#include "platform/InputMapperDescription.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

using namespace FileSysTest;
namespace Fixture = MetaStreamFixture;
using Fixture::Bytes;

namespace {

struct Mapping {
    int32_t mCode;
    int32_t mEvent;
    std::string mFunction;
    int32_t mController;
};

MetaClassDescription* MapperType()
{
    return MetaClassDescriptionStore<InputMapper>::Get();
}

// A blocked member: u32 size counting itself, then its bytes.
void PutBlock(Bytes& out, const Bytes& content)
{
    Fixture::PutU32(out, static_cast<uint32_t>(4 + content.size()));
    Fixture::PutBytes(out, content);
}

Bytes TextBytes(const std::string& text)
{
    Bytes bytes;
    Fixture::PutText(bytes, text);
    return bytes;
}

// The name in a block; the mappings in a block: a u32 count, then per
// mapping the code and event (no blocks), the function name in a block and
// the controller override.
Bytes Body(const std::string& name, const std::vector<Mapping>& mappings)
{
    Bytes body;
    PutBlock(body, TextBytes(name));
    Bytes array;
    Fixture::PutU32(array, static_cast<uint32_t>(mappings.size()));
    for (const Mapping& mapping : mappings) {
        Fixture::PutU32(array, static_cast<uint32_t>(mapping.mCode));
        Fixture::PutU32(array, static_cast<uint32_t>(mapping.mEvent));
        PutBlock(array, TextBytes(mapping.mFunction));
        Fixture::PutU32(array, static_cast<uint32_t>(mapping.mController));
    }
    PutBlock(body, array);
    return body;
}

Bytes File(const std::string& name, const std::vector<Mapping>& mappings)
{
    return Fixture::File(Fixture::kMBIN,
                         {{"class InputMapper", MapperType()->mHash,
                           MapperType()->GetSerializedVersionInfo()->mVersionCrc}},
                         Body(name, mappings));
}

class InputMapperResourceTest : public GameDataFixture {
protected:
    void Write(const std::string& file, const Bytes& bytes)
    {
        mScratch.Write("Data/" + file, std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(InputMapperResourceTest, AHandMadeFileLoadsWithItsMappings)
{
    Write("menu.imap", File("menu.imap", {{65, 0, "OnKeyA", -1}, {768, 1, "On<AGENT>Click", 2}}));
    Handle<InputMapper> handle{String("menu.imap")};
    InputMapper* mapper = handle.Get();
    ASSERT_NE(mapper, nullptr);
    EXPECT_STREQ(mapper->mName.c_str(), "menu.imap");
    ASSERT_EQ(mapper->mMappedEvents.GetSize(), 2);
    const InputMapper::EventMapping& second = mapper->mMappedEvents[1];
    EXPECT_EQ(second.mInputCode, 768);
    EXPECT_EQ(second.mEvent, 1);
    EXPECT_STREQ(second.mScriptFunction.c_str(), "On<AGENT>Click");
    EXPECT_EQ(second.mControllerIndexOverride, 2);
    EXPECT_EQ(second.mScriptRef, 0);
    EXPECT_FALSE(mapper->IsActive()) << "loaded inactive";

    // Activation locks the resource in the cache, deactivation lets go.
    const int32_t locks = handle.GetHandleObjectInfo()->GetLockCount();
    mapper->SetActive(true);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetLockCount(), locks + 1);
    mapper->SetActive(false);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetLockCount(), locks);
}

TEST_F(InputMapperResourceTest, ACutFileLoadsNothing)
{
    Bytes bytes = File("cut.imap", {{65, 0, "OnKeyA", -1}});
    bytes.resize(bytes.size() - 6);
    Write("cut.imap", bytes);
    Handle<InputMapper> handle{String("cut.imap")};
    EXPECT_EQ(handle.Get(), nullptr);
}

// Writes the demo's mapper file again: run with
// --gtest_also_run_disabled_tests and DEMO_IMAP_FOLDER set to the folder
// that receives "demo_input.imap". The demo's script adds its mappings.
TEST(DemoInputMapperFile, DISABLED_Write)
{
    MetaTest::RegisterIntrinsics();
    const char* folder = std::getenv("DEMO_IMAP_FOLDER");
    ASSERT_NE(folder, nullptr);
    const Bytes bytes = File("demo_input.imap", {});
    std::ofstream(std::string(folder) + "/demo_input.imap", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace
