// Handles loading real resource files from a game folder through the default
// loader: a hand-made file of every meta stream kind, failures, saving back,
// and names that reach outside the game's directories.
#include "FileSysTestUtil.h"
#include "meta/MetaStreamFixtures.h"
#include "meta/MetaTestSupport.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/ObjCacheMgr.h"
#include "meta/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A resource with the extension "hfr", read by the default loader.
struct HandleFileResource {
    int mValue = 0;
    String mLabel;
};

META_STRUCT_NAME(HandleFileResource);
META_DECLARE_BUILDER(HandleFileResource);

META_DEFINE_BUILDER(HandleFileResource)
{
    description.mpExt = "hfr";
    description.mpVTable = MetaObjectFunctions<HandleFileResource>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, HandleFileResource, mValue, 0);
    META_MEMBER(members, HandleFileResource, mLabel, 0);
}

using namespace FileSysTest;
namespace Fixture = MetaStreamFixture;
using Fixture::Bytes;

namespace {

MetaClassDescription* ResourceType()
{
    return MetaClassDescriptionStore<HandleFileResource>::Get();
}

// The class table: the resource type at its current version (or another).
std::vector<Fixture::Entry> Entries(uint32_t versionDelta = 0)
{
    return {{"struct HandleFileResource", ResourceType()->mHash,
             ResourceType()->GetSerializedVersionInfo()->mVersionCrc + versionDelta}};
}

// The members as the default serializer stores them: the int without a
// block, the String in a block that counts its own 4 bytes.
Bytes Body(int value, const std::string& label)
{
    Bytes body;
    Fixture::PutU32(body, static_cast<uint32_t>(value));
    Fixture::PutU32(body, static_cast<uint32_t>(4 + 4 + label.size()));
    Fixture::PutText(body, label);
    return body;
}

std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A game folder "Data" as the game data directory, and a fresh object cache.
class HandleLoadTest : public GameDataFixture {
protected:
    void SetUp() override
    {
        // Before the mount, which lists the folders.
        mScratch.MakeFolder("Data/Sub");
        GameDataFixture::SetUp();
    }
};

TEST_F(HandleLoadTest, AFileOfEveryStreamKindLoadsOnFirstUse)
{
    // A label long enough that the scrambled kinds have whole blocks.
    const std::string label(600, 'x');
    int value = 100;
    for (const Fixture::Kind& kind : Fixture::kKinds) {
        SCOPED_TRACE(kind.mpName);
        ++value;
        const std::string file = std::string("kind_") + kind.mpName + ".hfr";
        std::string lower = file;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const Bytes bytes = Fixture::File(kind, Entries(), Body(value, label));
        mScratch.Write("Data/Sub/" + lower, Text(bytes));

        // Named in another case than on disk: the cache lower-cases, the
        // file system finds letters in any case.
        Handle<HandleFileResource> handle{String(file.c_str())};
        EXPECT_FALSE(handle.IsLoaded()) << "naming loads nothing";
        HandleFileResource* resource = handle.Get();
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->mValue, value);
        EXPECT_EQ(ToStd(resource->mLabel), label);
        EXPECT_TRUE(handle.IsLoaded());
        EXPECT_EQ(ToStd(handle.GetObjectName()), lower);
        // The body's bytes, after the header.
        const uint32_t bodyBytes = static_cast<uint32_t>(Body(value, label).size());
        EXPECT_EQ(handle.GetHandleObjectInfo()->GetHeapSizeKB(), HandleObjectInfo::SizeInKB(bodyBytes));
        EXPECT_EQ(mCapture->Count("Loaded: " + lower), 1);
    }
}

TEST_F(HandleLoadTest, FailedLoadsLeaveNoObject)
{
    const Bytes stale = Fixture::File(Fixture::kMTRE, Entries(1), Body(1, "old"));
    mScratch.Write("Data/stale.hfr", Text(stale));
    Bytes notAStream = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
    mScratch.Write("Data/junk.hfr", Text(notAStream));
    Bytes cut = Fixture::File(Fixture::kMTRE, Entries(), Body(3, "label"));
    cut.resize(cut.size() - 3);
    mScratch.Write("Data/cut.hfr", Text(cut));

    struct Case {
        const char* mName;
        const char* mMessage; // besides "Failed to load: "
    };
    const Case cases[] = {
        {"missing.hfr", "MetaStream::Open: Unable to open \"missing.hfr\"."},
        {"stale.hfr", "Need to remap "},
        {"junk.hfr", "is not a meta stream file."},
        {"cut.hfr", "cut.hfr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        mCapture->Clear();
        Handle<HandleFileResource> handle{String(c.mName)};
        EXPECT_EQ(handle.Get(), nullptr);
        EXPECT_TRUE(handle.IsLoadFailed());
        EXPECT_EQ(mCapture->Count(std::string("Failed to load: ") + c.mName), 1);
        EXPECT_GE(mCapture->Count(c.mMessage), 1);
    }
}

TEST_F(HandleLoadTest, QuickSaveWritesTheResourceWhereItWasFound)
{
    mScratch.Write("Data/Sub/saved.hfr", Text(Fixture::File(Fixture::kMBIN, Entries(), Body(1, "first"))));
    Handle<HandleFileResource> handle{String("saved.hfr")};
    ASSERT_NE(handle.Get(), nullptr);
    handle->mValue = 2;
    handle->mLabel = "second";
    EXPECT_TRUE(handle.QuickSave());

    // The engine writes the scrambled CRC form, whole, in place of the old file.
    const std::string written = mScratch.Read("Data/Sub/saved.hfr");
    Fixture::Parsed parsed = Fixture::Parse(Bytes(written.begin(), written.end()));
    ASSERT_TRUE(parsed.mbOk);
    EXPECT_EQ(parsed.mpKind->mMagic, Fixture::kScrambledMTRE.mMagic);
    EXPECT_EQ(parsed.mBody, Body(2, "second"));
    EXPECT_FALSE(mScratch.Exists("Data/saved.hfr"));

    EXPECT_TRUE(handle.Reload());
    ASSERT_NE(handle.Get(), nullptr);
    EXPECT_EQ(handle->mValue, 2);
}

TEST_F(HandleLoadTest, QuickSaveRefusesWhatItCannotSave)
{
    mCapture->Clear();
    Handle<HandleFileResource> missing{String("nowhere.hfr")};
    EXPECT_FALSE(missing.QuickSave());
    EXPECT_FALSE(mScratch.Exists("Data/nowhere.hfr")) << "nothing loaded: nothing written";

    // A record that no cache lookup would make, named outside the folder.
    HandleFileResource object;
    Ptr<HandleObjectInfo> outside = HandleObjectInfo::Create("..\\escaped.hfr", ResourceType(), &object);
    HandleBase hold(outside);
    EXPECT_FALSE(outside->QuickSave());
    EXPECT_EQ(mCapture->Count("HandleObjectInfo::QuickSave: Refused a resource name outside its directory"), 1);
    EXPECT_EQ(mScratch.List(), (std::vector<std::string>{"Data"}));
}

namespace {
HandleObjectInfo* spPreferencesRecord = nullptr;
bool sbPreferencesWritten = false;
} // namespace

TEST_F(HandleLoadTest, QuickSaveOfThePreferencesSaysSavedOnlyWhenWritten)
{
    mScratch.Write("Data/prefs.hfr", Text(Fixture::File(Fixture::kMTRE, Entries(), Body(1, "x"))));
    Handle<HandleFileResource> prefs{String("prefs.hfr")};
    ASSERT_NE(prefs.Get(), nullptr);
    ObjCacheMgr::Hooks& hooks = ObjCacheMgr::GetHooks();
    const ObjCacheMgr::Hooks kept = hooks;
    spPreferencesRecord = prefs.GetHandleObjectInfo();
    hooks.mpGetPreferencesRecord = [] { return spPreferencesRecord; };
    hooks.mpSavePreferences = [](bool) { return sbPreferencesWritten; };
    for (bool written : {false, true}) {
        sbPreferencesWritten = written;
        mCapture->Clear();
        EXPECT_EQ(prefs.QuickSave(), written);
        EXPECT_EQ(mCapture->Count("HandleObjectInfo::QuickSave: Saved to \"prefs.hfr\"."), written ? 1 : 0);
    }
    hooks = kept;
}

TEST_F(HandleLoadTest, ExistenceComesFromTheFileSystem)
{
    mScratch.Write("Data/here.hfr", Text(Fixture::File(Fixture::kMTRE, Entries(), Body(1, "x"))));
    Handle<HandleFileResource> here{String("Here.hfr")};
    EXPECT_TRUE(here.GetHandleObjectInfo()->CheckResourceExists());
    EXPECT_TRUE(here.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eExists));

    Handle<HandleFileResource> gone{String("gone.hfr")};
    EXPECT_FALSE(gone.GetHandleObjectInfo()->CheckResourceExists());
    EXPECT_TRUE(gone.IsLoadFailed());

    Handle<HandleFileResource> pattern{String("h*.hfr")};
    EXPECT_FALSE(pattern.GetHandleObjectInfo()->CheckResourceExists()) << "a wildcard names no one resource";
}

TEST_F(HandleLoadTest, NamesFromDataStayInsideTheGameFolders)
{
    // A file next to the game folder that a name from data must not reach.
    mScratch.Write("secret.hfr", Text(Fixture::File(Fixture::kMTRE, Entries(), Body(666, "secret"))));
    const char* const names[] = {"..\\secret.hfr", "../secret.hfr", "Sub\\..\\..\\secret.hfr"};
    MetaClassDescription* handleType = MetaClassDescriptionStore<Handle<HandleFileResource>>::Get();
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // As a scene or property file would store it.
        Bytes stored;
        Fixture::PutText(stored, name);
        MetaStream in;
        MetaTest::OpenRead(in, stored);
        Handle<HandleFileResource> handle;
        Meta::PerformOperation(&handle, handleType, nullptr, eMetaOpSerialize, &in);
        EXPECT_EQ(handle.GetHandleObjectInfo(), mCache->GetNullRecord());
        EXPECT_EQ(handle.Get(), nullptr);
    }
    EXPECT_EQ(mCapture->Count("Refused a resource name outside its directory"), 3);
}

} // namespace
