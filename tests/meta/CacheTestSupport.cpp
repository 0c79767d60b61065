/*
 * Gives the cache tests resource types whose contents come from an in-memory table instead of
 * files. The builders install TableLoad as the load operation; it notes the requested name, looks
 * it up in Store and fills a new object. TestResource charges its video memory to the VideoMemory
 * figure, so loading and unloading change what the cache sees as free. LogCapture takes the global
 * console's place while it lives, and CacheFixture surrounds each test with a log, a fake clock
 * and a new cache. Table, requests and captured lines are static, so they are emptied before each
 * cache is created.
 */
#include "CacheTestSupport.h"

#include "meta/MetaDefaults.h"

#include <cctype>

using namespace CacheTest;

TestResource::~TestResource()
{
    // Returns what is still charged; without this the free figure would stay too low after an
    // unload.
    SetVideoBytes(0);
    --sLive;
}

void TestResource::SetVideoBytes(int64_t bytes)
{
    // Charges the difference alone: going from 0 to 20 MB adds 20 MB, and setting 0 later takes
    // the same 20 MB off.
    VideoMemory::Add(bytes - mVideoBytes);
    mVideoBytes = bytes;
}

namespace {

std::string Lower(const String& name)
{
    std::string lower(name.c_str());
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Reads the test's table: a missing name answers success with nothing loaded,
// as the default loader does for a missing file.
MetaOpResult TableLoad(void*, MetaClassDescription* type, MetaMemberDescription*, void* userData)
{
    MetaLoadInfo* info = static_cast<MetaLoadInfo*>(userData);
    std::string name = Lower(info->mName);
    // Noted before the lookup, so requests for missing names are listed too. The lowered name is
    // the key, so entries in Store need lower-case names to be found.
    LoadRequests().push_back(name);
    auto it = Store().find(name);
    if (it == Store().end())
        return eMetaOpSuccess;
    void* object = type->New();
    if (type == MetaClassDescriptionStore<TestResource>::Get()) {
        TestResource* resource = static_cast<TestResource*>(object);
        resource->mValue = it->second.mValue;
        resource->SetVideoBytes(it->second.mVideoBytes);
    } else {
        // Any type other than TestResource is taken for TestOther; a third type using this loader
        // needs its own branch.
        static_cast<TestOther*>(object)->mValue = it->second.mValue;
    }
    // A corrupt entry also hands over its object and is marked loaded; just the result differs, so
    // the caller meets a failure with an object present.
    info->mpObject = object;
    info->mbLoaded = true;
    info->mBytes = 3000;
    return it->second.mbCorrupt ? eMetaOpFail : eMetaOpSuccess;
}

MetaOpResult ResourceSetRecord(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    static_cast<TestResource*>(object)->mpRecord = static_cast<HandleObjectInfo*>(userData);
    return eMetaOpSuccess;
}

MetaOpResult ResourceSetName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    // userData points to the name, which is copied; in ResourceSetRecord it is the record itself,
    // and the pointer is kept.
    static_cast<TestResource*>(object)->mSetName = *static_cast<const String*>(userData);
    return eMetaOpSuccess;
}

MetaOpResult ResourceLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    // Locks and unlocks are counted separately, so a matched pair still leaves a trace.
    ++static_cast<TestResource*>(object)->mLocks;
    return eMetaOpSuccess;
}

MetaOpResult ResourceUnlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    ++static_cast<TestResource*>(object)->mUnlocks;
    return eMetaOpSuccess;
}

// Resources are not copied.
MetaClassDescription::FunctionTable* ResourceFunctions()
{
    using F = MetaObjectFunctions<TestResource>;
    // Static because the type description keeps a pointer to the table.
    static MetaClassDescription::FunctionTable sTable = {&F::New, &F::Delete, &F::Construct, nullptr, &F::Destroy,
                                                         nullptr};
    return &sTable;
}

} // namespace

META_DEFINE_BUILDER(TestResource)
{
    description.mpExt = "tres";
    description.mpVTable = ResourceFunctions();
    MetaMemberList members(description);
    META_MEMBER(members, TestResource, mValue, 0);
    // The operation records are static because InstallOperation receives their addresses and they
    // must outlive this builder.
    static MetaOperationRecord sLoad = {eMetaOpLoad, &TableLoad, nullptr};
    static MetaOperationRecord sSetRecord = {eMetaOpSetHandleObjectInfo, &ResourceSetRecord, nullptr};
    static MetaOperationRecord sSetName = {eMetaOpSetObjectName, &ResourceSetName, nullptr};
    static MetaOperationRecord sLock = {eMetaOpLock, &ResourceLock, nullptr};
    static MetaOperationRecord sUnlock = {eMetaOpUnlock, &ResourceUnlock, nullptr};
    description.InstallOperation(&sLoad);
    description.InstallOperation(&sSetRecord);
    description.InstallOperation(&sSetName);
    description.InstallOperation(&sLock);
    description.InstallOperation(&sUnlock);
}

META_DEFINE_BUILDER(TestOther)
{
    description.mpExt = "toth";
    description.mpVTable = MetaObjectFunctions<TestOther>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, TestOther, mValue, 0);
    static MetaOperationRecord sLoad = {eMetaOpLoad, &TableLoad, nullptr};
    description.InstallOperation(&sLoad);
}

namespace CacheTest {

std::map<std::string, StoredResource>& Store()
{
    // Built on first use, so the order in which source files initialise their statics does not
    // matter.
    static std::map<std::string, StoredResource> sStore;
    return sStore;
}

std::vector<std::string>& LoadRequests()
{
    static std::vector<std::string> sRequests;
    return sRequests;
}

LogCapture::LogCapture() : mpPrevious(ConsoleBase::GetGlobal())
{
    // The lines are shared by all captures, so a second capture would wipe those of the first.
    sLines.clear();
    mConsole.SetEchoToStdStreams(false);
    ConsoleBase::SetGlobal(&mConsole);
    mpListener = new Function1<TextBuffer::Line>(&OnLine, 2);
    mConsole.AddListener(mpListener);
}

LogCapture::~LogCapture()
{
    // The listener is removed before it is deleted, and the previous console is restored before
    // mConsole is destroyed as a member.
    mConsole.RemoveListener(mpListener);
    delete mpListener;
    ConsoleBase::SetGlobal(mpPrevious);
}

void LogCapture::OnLine(TextBuffer::Line* line)
{
    // A null channel becomes an empty string, since a std::string cannot be built from null.
    sLines.push_back(LogLine{line->mLevel, line->mpChannel != nullptr ? line->mpChannel : "", line->GetText()});
}

std::vector<LogLine> LogCapture::StartingWith(const std::string& prefix) const
{
    std::vector<LogLine> out;
    for (const LogLine& line : sLines) {
        // A line shorter than the prefix compares unequal, so it needs no length check.
        if (line.mText.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    }
    return out;
}

void CacheFixture::SetUp()
{
    // The log comes first so that messages from the cache's construction are captured.
    mLog = std::make_unique<LogCapture>();
    sNow = 1000.0;
    ObjCacheMgr::SetClock(&FakeClock);
    ObjCacheMgr::RestartLoadingTimers();
    ObjCacheMgr::ClearLoadingCall();
    ObjCacheMgr::EnableLoadingService(false);
    ObjCacheMgr::SetRenderSkipFrames(0);
    ObjCacheMgr::GetHooks() = ObjCacheMgr::Hooks();
    Store().clear();
    LoadRequests().clear();
    mCache = std::make_unique<ObjCacheMgr>();
    Frames(10);
}

void CacheFixture::TearDown()
{
    // Handles of derived fixtures must be gone by now, or the live count below will not be zero.
    mCache.reset();
    EXPECT_EQ(TestResource::sLive, 0) << "resources outlived the cache";
    EXPECT_EQ(ObjCacheMgr::Get(), nullptr);
    ObjCacheMgr::GetHooks() = ObjCacheMgr::Hooks();
    ObjCacheMgr::SetClock(nullptr);
    // Released last, so that what the cache logs while being destroyed still reaches the capture.
    mLog.reset();
}

} // namespace CacheTest
