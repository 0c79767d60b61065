// Helpers of the preference and directory tests: a scratch game folder with a
// "Pack\default\" game data folder, user folders of its own (HOME and the XDG
// folders point into the scratch tree, so the documents folder, the registry
// store and the user folder are the test's), hand-made property files, and
// the working folder put back afterwards.
#pragma once

#include "filesys/FileSysTestUtil.h"
#include "meta/MetaStreamFixtures.h"
#include "meta/MetaTestSupport.h"

#include "GameApp/EngineHooks.h"
#include "GameApp/GameEngine.h"
#include "GameApp/PreferenceSettings.h"
#include "meta/PropertySet.h"
#include "meta/SerializedVersionInfo.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsRegistry.h"
#include "platform/os/OsSingleInstance.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace GameAppTest {

namespace fs = std::filesystem;
namespace Fixture = MetaStreamFixture;

// Sets environment variables for its lifetime; null unsets one.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (auto& [name, value] : mSaved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void Set(const char* name, const char* value)
    {
        if (mSaved.count(name) == 0) {
            const char* old = std::getenv(name);
            mSaved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    std::map<std::string, std::optional<std::string>> mSaved;
};

// One key of a hand-made property file: a type named by text and its value's
// four little-endian bytes.
struct PropKey {
    std::string mType;
    std::string mName;
    uint32_t mBits;
};

inline PropKey IntKey(const char* name, int32_t value)
{
    return {"int", name, static_cast<uint32_t>(value)};
}

inline PropKey FloatKey(const char* name, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return {"float", name, bits};
}

// A property file in the oldest form: an "MBIN" stream whose class table
// names its types, and a version-0 set, which names key types and keys by
// text. Layout of the set: u32 version, u32 flags, a block of the parent
// names (u32 count, texts), a block of key groups (u32 group count; per
// group the type name, u32 key count, then per key its name and value).
inline std::string PropFile(const std::vector<PropKey>& keys)
{
    auto entry = [](const char* name, MetaClassDescription* type) {
        return Fixture::Entry{name, type->mHash, type->GetSerializedVersionInfo()->mVersionCrc};
    };
    const std::vector<Fixture::Entry> entries = {
        entry("class PropertySet", MetaClassDescriptionStore<PropertySet>::Get()),
        entry("class Flags", MetaClassDescriptionStore<Flags>::Get()),
    };
    auto closeBlock = [](Fixture::Bytes& out, size_t at) {
        const uint32_t size = static_cast<uint32_t>(out.size() - at);
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<uint8_t>(size >> (8 * i));
    };
    Fixture::Bytes body;
    Fixture::PutU32(body, 0); // version
    Fixture::PutU32(body, 0); // flags
    size_t at = body.size();
    Fixture::PutU32(body, 0); // block size
    Fixture::PutU32(body, 0); // no parents
    closeBlock(body, at);
    at = body.size();
    Fixture::PutU32(body, 0);
    std::vector<std::string> types;
    for (const PropKey& key : keys)
        if (std::find(types.begin(), types.end(), key.mType) == types.end())
            types.push_back(key.mType);
    Fixture::PutU32(body, static_cast<uint32_t>(types.size()));
    for (const std::string& type : types) {
        Fixture::PutText(body, type);
        std::vector<const PropKey*> group;
        for (const PropKey& key : keys)
            if (key.mType == type)
                group.push_back(&key);
        Fixture::PutU32(body, static_cast<uint32_t>(group.size()));
        for (const PropKey* key : group) {
            Fixture::PutText(body, key->mName);
            Fixture::PutU32(body, key->mBits);
        }
    }
    closeBlock(body, at);
    const Fixture::Bytes file = Fixture::File(Fixture::kMBIN, entries, body);
    return std::string(file.begin(), file.end());
}

// The engine's own console lines: start-up creates the engine with its
// console and calls the dialog-version hook just before making that console
// the global one; ListenToEngine fills that hook.
inline std::vector<std::string>& EngineLines()
{
    static std::vector<std::string> sLines;
    return sLines;
}

inline void RecordEngineLine(TextBuffer::Line* line)
{
    EngineLines().push_back(line->GetText());
}

inline void ListenToEngine()
{
    GameEngine::Get()->mConsole.AddListener(new ConsoleBase::Listener(&RecordEngineLine, 4));
}

// After a test of engine runs: the engine shut down, the hooks, settings and
// the reset request as a new process has them.
inline void EndEngineRuns()
{
    if (GameEngine::Get() != nullptr)
        GameEngine::Shutdown();
    EngineHooks::Get() = EngineHooks();
    PreferenceSettings::Get() = PreferenceSettings();
    GameEngine::sbResetPreferences = false;
    OS::SetHoldsSingleInstanceLockAnswer(std::nullopt);
}

inline int CountEngineLines(const std::string& text)
{
    return static_cast<int>(std::count(EngineLines().begin(), EngineLines().end(), text));
}

// Puts the working folder back when destroyed.
class WorkingFolderKeeper {
public:
    WorkingFolderKeeper() : mFolder(fs::current_path()) {}
    ~WorkingFolderKeeper()
    {
        std::error_code ignored;
        fs::current_path(mFolder, ignored);
    }
    WorkingFolderKeeper(const WorkingFolderKeeper&) = delete;
    WorkingFolderKeeper& operator=(const WorkingFolderKeeper&) = delete;

private:
    fs::path mFolder;
};

// The scratch tree: "Game/" is the working folder the engine starts in,
// "Game/Pack/default/" its game data; "home/", "config/", "data/" and
// "docs/" are the user's folders.
class EngineDataTree {
public:
    // The executable's file name, which names the installer's registry key.
    static constexpr const char* kExecutable = "game";

    EngineDataTree()
    {
        MetaTest::RegisterIntrinsics();
        mScratch.MakeFolder("Game/Pack/default");
        for (const char* folder : {"home", "config", "data", "docs"})
            mScratch.MakeFolder(folder);
        mEnvironment.Set("HOME", Path("home").c_str());
        mEnvironment.Set("XDG_CONFIG_HOME", Path("config").c_str());
        mEnvironment.Set("XDG_DATA_HOME", Path("data").c_str());
        mEnvironment.Set("XDG_DOCUMENTS_DIR", Path("docs").c_str());
        // Message boxes go to standard error.
        mEnvironment.Set("DISPLAY", nullptr);
        mEnvironment.Set("WAYLAND_DISPLAY", nullptr);
        EnterGameFolder();
        SetExecutablePath(kExecutable);
        // As a game that holds the lock against a second copy.
        OS::SetHoldsSingleInstanceLockAnswer(true);
    }
    ~EngineDataTree() { SetExecutablePath(""); }
    EngineDataTree(const EngineDataTree&) = delete;
    EngineDataTree& operator=(const EngineDataTree&) = delete;

    // A new process starts in the game folder; a run leaves the working
    // folder elsewhere.
    void EnterGameFolder() const { fs::current_path(mScratch.Root() / "Game"); }

    // Start-up as a new process makes it, in the game folder.
    bool Start() const
    {
        EnterGameFolder();
        return GameEngine::Initialize(nullptr);
    }

    std::string Path(const std::string& relative) const { return (mScratch.Root() / relative).string(); }
    void Write(const std::string& relative, const std::string& content) const { mScratch.Write(relative, content); }
    void WriteData(const std::string& relative, const std::string& content) const
    {
        mScratch.Write("Game/Pack/default/" + relative, content);
    }
    bool Exists(const std::string& relative) const { return mScratch.Exists(relative); }
    std::string Read(const std::string& relative) const { return mScratch.Read(relative); }

    // Every "prefs.prop" under the documents folder, relative to the tree.
    std::vector<std::string> FindUserPrefs() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(mScratch.Root() / "docs"))
            if (entry.path().filename() == "prefs.prop")
                found.push_back(fs::relative(entry.path(), mScratch.Root()).string());
        return found;
    }

    // An installer value under the executable's key; null removes nothing
    // (values are only added).
    static void SetInstallerValue(const char* name, const char* value)
    {
        OS::RegistryWriteString((std::string("Software\\Quillory Games\\") + kExecutable).c_str(), name, value);
    }
    static void SetStartupGuard(const char* value)
    {
        OS::RegistryWriteString("Software\\Quillory Games\\qlw", "initializationInProgress", value);
    }
    static std::string GetStartupGuard()
    {
        std::string value;
        OS::RegistryReadString("Software\\Quillory Games\\qlw", "initializationInProgress", value);
        return value;
    }

private:
    // Destroyed after the scratch folder, which leaves the working folder in
    // the temporary folder.
    WorkingFolderKeeper mWorkingFolder;
    ScopedEnvironment mEnvironment;
    FileSysTest::ScratchFolder mScratch;
};

} // namespace GameAppTest
