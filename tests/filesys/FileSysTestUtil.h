// Helpers of the file-system tests: a scratch folder tree on disk made with
// the C++ library (independent of the code under test), a console capture,
// and the engine spelling of disk paths.
#pragma once

#include "core/Callback.h"
#include "core/Console.h"
#include "core/String.h"
#include "core/TextBuffer.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include "support/ScratchFolder.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace FileSysTest {

namespace fs = std::filesystem;

// A scratch folder that also gives the engine's spelling of its paths.
class ScratchFolder : public TestSupport::ScratchFolder {
public:
    ScratchFolder() : TestSupport::ScratchFolder("filesys_test") {}

    // The engine spelling of a folder of the tree: '\\' separators and a
    // trailing '\\'.
    String EngineFolder(const std::string& relative = std::string()) const
    {
        std::string text = (relative.empty() ? Root() : Root() / relative).string();
        std::replace(text.begin(), text.end(), '/', '\\');
        if (text.back() != '\\')
            text += '\\';
        return String(text.c_str());
    }
};

// Collects the console's completed lines while it lives.
class ConsoleCapture : public ConsoleCaptureBase {
public:
    using Line = CapturedLine;
    const std::vector<Line>& Lines() const { return Captured(); }
};

inline std::string ToStd(const String& text)
{
    return std::string(text.data(), text.size());
}

} // namespace FileSysTest

#include "filesys/DirectoryWin32.h"
#include "filesys/FileMemory.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaTestSupport.h"
#include "meta/ObjCacheMgr.h"
#include "filesys/FileSys_Directory.h"
#include "platform/os/OsDirectory.h"

#include <map>
#include <memory>

namespace FileSysTest {

// A read-only directory of named byte strings, standing in for an archive:
// its stored name is a path without the trailing '\\', which GetName adds, so
// GetPathName ends with the archive's extension. Lookups compare lower-cased
// names; it has no children.
class MemoryDirectory : public FileSys_Directory {
public:
    explicit MemoryDirectory(const String& path) { SetName(path); }

    void Add(const std::string& name, const std::string& content)
    {
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        mEntries[key] = content;
    }

    String GetName() override { return mName + "\\"; }
    bool IsValid() override { return true; }
    FileSys_Directory* CreateChildDirectory(const String&) override { return nullptr; }
    FileSys_Directory* FindDirectory(const String& name) override
    {
        String wanted(name);
        wanted.ToLower();
        String mine = GetName();
        mine.ToLower();
        return wanted == mine ? this : nullptr;
    }
    bool HasFile(const String& name) override { return mEntries.count(Key(name)) != 0; }
    FileInterface* OpenFile(const String& name, int mode) override
    {
        auto it = mEntries.find(Key(name));
        if (mode != FileInterface::eModeRead || it == mEntries.end() || IsDisabled())
            return nullptr;
        FileMemory* file = new FileMemory();
        file->SetName(name);
        file->Write(it->second.data(), static_cast<int64_t>(it->second.size()));
        file->Seek(0, FileInterface::eSeekBegin);
        file->SetDirectory(this);
        return file;
    }
    void CopyFile(const String&, const String&) override {}
    bool MoveFile(const String&, const String&, FileSys_Directory*) override { return false; }
    void DeleteFile(const String&) override {}
    String FindFirstDirectory(const String&) override { return String(); }
    String FindNextDirectory(const String&) override { return String(); }
    String FindFirstFile(const String& mask) override
    {
        mCursor = mEntries.begin();
        return FindNextFile(mask);
    }
    String FindNextFile(const String& mask) override
    {
        while (mCursor != mEntries.end()) {
            const std::string& name = (mCursor++)->first;
            if (OS::MatchFileMask(name.c_str(), mask.c_str()))
                return String(name.c_str());
        }
        return String();
    }
    uint32_t GetFileAccess(const String&) override { return 2; }
    bool SetFileAccess(const String&, uint32_t) override { return false; }

private:
    static std::string Key(const String& name)
    {
        std::string key(name.data(), name.size());
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        return key;
    }

    std::map<std::string, std::string> mEntries;
    std::map<std::string, std::string>::iterator mCursor = mEntries.end();
};

// A mount function for "*.kxarch" files in tests: each line "name=content" of
// the disk file becomes an entry of a MemoryDirectory.
inline FileSys_Directory* MountMemoryArchive(const String& path, uint32_t openFlags)
{
    std::string diskPath;
    OS::ResolvePath(path.c_str(), diskPath);
    MemoryDirectory* archive = new MemoryDirectory(path);
    archive->SetFlags(openFlags);
    std::ifstream in(diskPath);
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            archive->Add(line.substr(0, equals), line.substr(equals + 1));
    }
    return archive;
}

// A scratch folder "Data" mounted as the game data directory of a fresh file
// system, with a fresh object cache and the console captured: the set-up of
// the tests that load resources from files.
class GameDataFixture : public testing::Test {
protected:
    void SetUp() override { Mount(mScratch.EngineFolder("Data")); }

    // Mounts a folder (engine spelling) in place of the current one.
    void Mount(const String& folder)
    {
        mCache.reset();
        mData.reset();
        mFileSys.reset();
        // The old capture goes first: it puts back the console it found,
        // which the new one must then find.
        mCapture.reset();
        mCapture = std::make_unique<ConsoleCapture>();
        MetaTest::RegisterIntrinsics();
        DirectoryWin32::ResetSymbolCache();
        mScratch.MakeFolder("Data");
        mFileSys = std::make_unique<FileSysBase>();
        mData = std::make_unique<DirectoryWin32>(folder, true);
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
        mFileSys->SetCurrentDirectory(mData.get());
        mCache = std::make_unique<ObjCacheMgr>();
    }

    ScratchFolder mScratch;
    // Lives longest, so the file system's own lines stay captured.
    std::unique_ptr<ConsoleCapture> mCapture;
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mData;
    std::unique_ptr<ObjCacheMgr> mCache;
};

} // namespace FileSysTest
