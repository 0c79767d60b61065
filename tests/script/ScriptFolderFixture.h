// Test support: a script state over a scratch folder whose "data" folder is
// mounted as the engine's searched game data and whose "user" folder is its
// user directory (named, not searched). A test writes its files first, then
// mounts; every storage-access bracket opened must be closed by the end.
#pragma once

#include "ScriptTestSupport.h"

#include "GameApp/GameEngine.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "support/ScratchFolder.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace ScriptTest {

// A folder as the engine spells it: back-slashes and a closing one.
inline std::string EngineSpelling(const std::filesystem::path& folder)
{
    std::string text = folder.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text + '\\';
}

class ScriptFolderFixture : public ScriptStateFixture {
protected:
    explicit ScriptFolderFixture(const char* prefix) : mScratch(prefix) {}

    void Mount()
    {
        mScratch.MakeFolder("data");
        mScratch.MakeFolder("user");
        DirectoryWin32::ResetSymbolCache();
        mFileSys = std::make_unique<FileSysBase>();
        mData = std::make_unique<DirectoryWin32>(String(EngineSpelling(mScratch.Root() / "data").c_str()), true);
        mUser = std::make_unique<DirectoryWin32>(String(EngineSpelling(mScratch.Root() / "user").c_str()), true);
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
        mFileSys->SetNamedDirectory(FileSysBase::eUserDirectory, mUser.get());
        mStorageAccessBefore = GameEngine::sStorageAccessCount;
    }
    void TearDown() override
    {
        EXPECT_EQ(GameEngine::sStorageAccessCount, mStorageAccessBefore);
        ScriptStateFixture::TearDown();
        if (mFileSys) {
            mFileSys->Shutdown();
            mFileSys->RemoveDirectoryA(mData.get());
        }
    }

    // A Lua string literal of a text with backslashes.
    static std::string Quoted(const std::string& text)
    {
        std::string out = "'";
        for (char c : text)
            out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out + "'";
    }

    TestSupport::ScratchFolder mScratch;
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mData;
    std::unique_ptr<DirectoryWin32> mUser;
    int32_t mStorageAccessBefore = 0;
};

} // namespace ScriptTest
