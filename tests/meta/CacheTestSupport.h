// Shared by the handle and object cache tests: resource types whose loader
// reads a table of the test instead of files, a log capture that keeps every
// line with its level and channel, a clock the test moves, and a fixture that
// gives each test a fresh cache.
#pragma once

#include "core/Callback.h"
#include "core/Console.h"
#include "core/GlobalHeap.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/ObjCacheMgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A resource of the tests ("tres"). While it lives it counts its video bytes
// in the VideoMemory figure, as a render resource does.
struct TestResource {
    TestResource() { ++sLive; }
    ~TestResource();
    TestResource(const TestResource&) = delete;
    TestResource& operator=(const TestResource&) = delete;

    void SetVideoBytes(int64_t bytes);

    int mValue = 0;
    int64_t mVideoBytes = 0;
    // What the cache told the object.
    HandleObjectInfo* mpRecord = nullptr;
    String mSetName;
    int mLocks = 0;
    int mUnlocks = 0;

    static inline int sLive = 0;
};

// A second resource type ("toth"), loaded by the same table.
struct TestOther {
    int mValue = 0;
};

META_STRUCT_NAME(TestResource);
META_STRUCT_NAME(TestOther);
META_DECLARE_BUILDER(TestResource);
META_DECLARE_BUILDER(TestOther);

namespace CacheTest {

// What the loader finds for a lower-cased name; a name missing from the
// table is a missing file.
struct StoredResource {
    int mValue = 0;
    int64_t mVideoBytes = 0;
    bool mbCorrupt = false; // the loader makes the object, then fails
};

std::map<std::string, StoredResource>& Store();
// Names the loader was asked for, in order.
std::vector<std::string>& LoadRequests();

struct LogLine {
    int mLevel;
    std::string mChannel;
    std::string mText;
};

// Every completed line of the global console, without echo.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& Lines() const { return sLines; }
    void Clear() { sLines.clear(); }
    // Lines whose text begins with prefix.
    std::vector<LogLine> StartingWith(const std::string& prefix) const;
    int Count(const std::string& prefix) const { return static_cast<int>(StartingWith(prefix).size()); }

private:
    static void OnLine(TextBuffer::Line* line);
    static inline std::vector<LogLine> sLines;

    ConsoleBase* mpPrevious;
    ConsoleBase mConsole;
    ConsoleBase::Listener* mpListener;
};

// The time the cache's timers read.
inline double sNow = 1000.0;
inline double FakeClock()
{
    return sNow;
}

class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    MetaClassDescription* ResourceType() { return MetaClassDescriptionStore<TestResource>::Get(); }
    MetaClassDescription* OtherType() { return MetaClassDescriptionStore<TestOther>::Get(); }

    void Put(const std::string& name, int value, int64_t videoBytes = 0)
    {
        Store()[name] = StoredResource{value, videoBytes, false};
    }
    // Advances the update frame n times, as n engine frames do.
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            ObjCacheMgr::IncrementUpdateFrame();
    }

    std::unique_ptr<LogCapture> mLog;
    std::unique_ptr<ObjCacheMgr> mCache;
};

} // namespace CacheTest
