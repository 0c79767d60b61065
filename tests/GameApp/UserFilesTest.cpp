// The player's save "A" and preferences across spells in which the documents
// folder cannot be used (read-only, out of sight, full) and the game's own
// folder stands in for it: whole engine runs over a scratch game folder, each
// case a sequence of runs in which the game saves and changes a setting. At
// each start: which generation of the save and of the preferences the game
// finds; at the end, every copy a move kept aside, and what is left in the
// game's folder. Times are the runs' own (run n writes at n * 100 s), so the
// order of the copies does not hang on the clock's resolution.
#include "EngineDataTree.h"
#include "SaveGameTestSupport.h"

#include "GameApp/GameEngine.h"
#include "GameApp/SaveGame.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileWin32.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "platform/os/OsTestSupport.h"
#include "support/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace GameAppTest;

namespace {

// The documents' user folder (named after the pack folder) and the game's
// folder that stands in for it.
const std::string kDocs = "docs/Quillory Games/Pack/";
const std::string kGame = "Game/Pack/";

// How a run's start finds the documents folder.
enum class Spell {
    eNone,
    // It can be read but not written.
    eReadOnly,
    // It is not there: its parent cannot be reached.
    eOutOfSight,
    // It is full: no file larger than a preference file can be written.
    eFull,
    // It is fine, but the game's folder cannot be written.
    eGameFolderReadOnly,
};

// Room a full disk leaves: enough for the preferences, not for a save.
constexpr rlim_t kRoomOnAFullDisk = 8 * 1024;

// Files larger than the limit cannot be written while it holds (the write
// fails, the process is not stopped).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &mOld);
        mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = mOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &mOld);
        std::signal(SIGXFSZ, mOldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit mOld{};
    void (*mOldHandler)(int) = nullptr;
};

class UserFilesTest;

struct Step {
    Step(Spell spell, int seesSave, int seesPrefs, int savesGen = 0, int prefsGen = 0, const char* line = nullptr,
         std::function<void(UserFilesTest&)> after = {})
        : mSpell(spell), mSeesSave(seesSave), mSeesPrefs(seesPrefs), mSavesGen(savesGen), mPrefsGen(prefsGen),
          mLine(line), mAfter(std::move(after))
    {
    }
    Spell mSpell;
    // The generation of "A" and of the preferences the start finds: 0 none
    // (a new game, fresh preferences), -1 a copy that does not read whole.
    int mSeesSave;
    int mSeesPrefs;
    // During the run the game saves "A" and stores the preferences with
    // these generations; 0: it does not.
    int mSavesGen;
    int mPrefsGen;
    // Part of a line the start shows; kQuiet: no line about user files.
    const char* mLine;
    // After the run: damage, or files of other kinds.
    std::function<void(UserFilesTest&)> mAfter;
};

const char* const kQuiet = "";

// A copy that must be on disk at the end: a generation of the save or of the
// preferences, the bytes a damage left, or a text.
struct Kept {
    std::string mPath; // relative to the scratch tree
    int mGen = 0;
    std::string mDamagedFrom; // the damaged file whose bytes it holds
    std::string mText;
};

Kept KeptGen(const std::string& path, int gen)
{
    return {path, gen, std::string(), std::string()};
}

Kept KeptDamaged(const std::string& path, const std::string& from)
{
    return {path, 0, from, std::string()};
}

struct Case {
    const char* mLabel;
    std::vector<Step> mSteps;
    std::vector<Kept> mKept;
    // Every file left in the game's folder.
    std::vector<std::string> mInGameFolder;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The generation a script name carries: "gen<n>-...".
int GenOfScript(const std::string& script)
{
    return script.rfind("gen", 0) == 0 ? std::atoi(script.c_str() + 3) : -1;
}

// The script name of a save of that generation; long, so that a save does
// not fit on a full disk.
std::string ScriptOfGen(int gen)
{
    return "gen" + std::to_string(gen) + "-" + std::string(3 * kRoomOnAFullDisk, 'x') + ".lua";
}

std::string sScriptName;

class UserFilesTest : public testing::Test {
public:
    // Changes a file, keeping its last-write time: cut short, a byte
    // flipped (at an offset from its end, or from its start when negative),
    // or emptied.
    enum Damage { eCut, eFlip, eEmpty };
    void DamageFile(const std::string& relative, Damage damage, int flipAt)
    {
        const auto time = std::filesystem::last_write_time(mTree->Path(relative));
        std::string bytes = mTree->Read(relative);
        ASSERT_GT(bytes.size(), 16u);
        if (damage == eCut)
            bytes.resize(bytes.size() > 400 ? 200 : bytes.size() / 2);
        else if (damage == eFlip)
            bytes[flipAt >= 0 ? bytes.size() - flipAt : -flipAt] ^= 0x5A;
        else
            bytes.clear();
        mTree->Write(relative, bytes);
        std::filesystem::last_write_time(mTree->Path(relative), time);
        mDamaged[relative] = bytes;
    }
    void Write(const std::string& relative, const std::string& text) { mTree->Write(relative, text); }
    // How many entries of the folder have names that start so.
    size_t CountNamed(const std::string& folder, const std::string& prefix)
    {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(mTree->Path(folder)))
            count += entry.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

protected:
    void SetUp() override
    {
        EngineLines().clear();
        PreferenceSettings::Get() = PreferenceSettings();
        EngineHooks::Get() = EngineHooks();
        EngineHooks::Get().mpResetDialogSystemVersionCache = &ListenToEngine;
        EngineHooks::Get().mpGetCurrentScriptName = [] { return String(sScriptName.c_str()); };
        mTree->WriteData("prefs_gamewindow.prop", PropFile({IntKey("Fullscreen Size", 7)}));
        mTree->WriteData("_boot.lua", "-- boot\n");
        mTree->Write("nowhere", "a file where the documents folder's parent would be");
    }
    void TearDown() override { EndEngineRuns(); }

    // The generation of "A" in the folder the game uses, from the file's
    // layout alone: -1 when it does not read whole, 0 when there is none.
    static int SaveGenInUse()
    {
        std::string path = FileSysBase::Get()->GetNamedDirectoryPath(FileSysBase::eUserDirectory).c_str();
        std::replace(path.begin(), path.end(), '\\', '/');
        return SaveGenOf(path + "A.save");
    }
    static int SaveGenOf(const std::string& path)
    {
        if (!std::filesystem::exists(path))
            return 0;
        const SaveGameTest::SaveRecord save =
            SaveGameTest::ReadSaveFile(SaveGameTest::ToBytes(ReadFile(path)));
        const bool padded = save.mPadding.size() == SaveGame::kPaddingSize &&
                            std::all_of(save.mPadding.begin(), save.mPadding.end(), [](uint8_t b) { return b == 0; });
        return save.mbOk && padded ? GenOfScript(save.mLuaDoFile) : -1;
    }
    static int PrefsGenInUse()
    {
        int32_t gen = 0;
        GameEngine::Get()->mPreferences.Get()->GetKeyValue<int32_t>(Symbol("Gen"), &gen, true);
        return gen;
    }
    // Read in a running engine; -1 when the file does not read.
    static int PrefsGenOf(const std::string& path)
    {
        FileWin32 file;
        if (!file.Open(String(path.c_str()), FileInterface::eModeRead, 0))
            return -1;
        PropertySet set;
        MetaStream stream;
        int32_t gen = -1;
        if (stream.Open(&file, eMetaStream_Read) &&
            Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize,
                                   &stream) == eMetaOpSuccess)
            set.GetKeyValue<int32_t>(Symbol("Gen"), &gen, false);
        stream.Close();
        set.ClearParents();
        file.Close();
        return gen;
    }

    // False when the engine did not start.
    bool RunStep(const Case& c, size_t index)
    {
        const Step& step = c.mSteps[index];
        SCOPED_TRACE("run " + std::to_string(index + 1));
        const auto startTime = std::filesystem::file_time_type::clock::now();
        std::optional<TestSupport::UnwritableFolder> readOnly;
        std::optional<ScopedEnvironment> environment;
        std::optional<FileSizeLimit> full;
        if (step.mSpell == Spell::eReadOnly)
            readOnly.emplace(mTree->Path(kDocs));
        else if (step.mSpell == Spell::eGameFolderReadOnly)
            readOnly.emplace(mTree->Path(kGame));
        else if (step.mSpell == Spell::eOutOfSight)
            environment.emplace().Set("XDG_DOCUMENTS_DIR", mTree->Path("nowhere/docs").c_str());
        else if (step.mSpell == Spell::eFull)
            full.emplace(kRoomOnAFullDisk);
        EngineLines().clear();
        const bool started = mTree->Start();
        full.reset();
        if (!started) {
            ADD_FAILURE() << "the engine did not start";
            return false;
        }

        EXPECT_EQ(SaveGenInUse(), step.mSeesSave);
        EXPECT_EQ(PrefsGenInUse(), step.mSeesPrefs);
        auto mentions = [](const std::string& part) {
            return std::count_if(EngineLines().begin(), EngineLines().end(),
                                 [&](const std::string& line) { return line.find(part) != std::string::npos; });
        };
        if (step.mLine == kQuiet) {
            EXPECT_EQ(mentions("User file"), 0);
        } else if (step.mLine != nullptr) {
            EXPECT_EQ(mentions(step.mLine), 1) << step.mLine;
        }
        if (step.mSavesGen != 0) {
            sScriptName = ScriptOfGen(step.mSavesGen);
            EXPECT_TRUE(SaveGame::Write(String("A"), false));
        }
        if (step.mPrefsGen != 0) {
            const int32_t gen = step.mPrefsGen;
            GameEngine::Get()->mPreferences.Get()->SetKeyValue<int32_t>(Symbol("Gen"), &gen, true);
        }
        if (index + 1 == c.mSteps.size())
            CheckKept(c);
        GameEngine::Shutdown();
        readOnly.reset();
        environment.reset();

        // What the run wrote carries the run's own time.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mTree->Path(""))) {
            if (entry.is_regular_file() && entry.last_write_time() >= startTime - std::chrono::seconds(2))
                std::filesystem::last_write_time(entry.path(), mBase + std::chrono::seconds(100 * (index + 1)));
        }
        if (step.mAfter)
            step.mAfter(*this);
        return true;
    }

    void CheckKept(const Case& c)
    {
        for (const Kept& kept : c.mKept) {
            SCOPED_TRACE(kept.mPath);
            const std::string path = mTree->Path(kept.mPath);
            if (!std::filesystem::exists(path)) {
                ADD_FAILURE() << "not kept";
                continue;
            }
            if (!kept.mDamagedFrom.empty())
                EXPECT_TRUE(mTree->Read(kept.mPath) == mDamaged[kept.mDamagedFrom]);
            else if (!kept.mText.empty())
                EXPECT_EQ(mTree->Read(kept.mPath), kept.mText);
            else if (kept.mPath.find(".save") != std::string::npos)
                EXPECT_EQ(SaveGenOf(path), kept.mGen);
            else
                EXPECT_EQ(PrefsGenOf(path), kept.mGen);
        }
        std::vector<std::string> inGame;
        for (const auto& entry : std::filesystem::directory_iterator(mTree->Path(kGame)))
            if (entry.is_regular_file())
                inGame.push_back(entry.path().filename().string());
        std::sort(inGame.begin(), inGame.end());
        EXPECT_EQ(inGame, c.mInGameFolder);
    }

    std::unique_ptr<EngineDataTree> mTree = std::make_unique<EngineDataTree>();
    std::map<std::string, std::string> mDamaged;
    // The runs' times lie well before the test.
    const std::filesystem::file_time_type mBase =
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    // The lines compared are the English ones.
    OsTest::EnglishSession mEnglish;
};

// Both of the spell's newer copies damaged in one way.
std::function<void(UserFilesTest&)> DamageBoth(UserFilesTest::Damage damage)
{
    return [damage](UserFilesTest& test) {
        // A save's last bytes are its padding; a preference file's value
        // bytes carry no check, its magic does.
        test.DamageFile(kGame + "A.save", damage, 100);
        test.DamageFile(kGame + "prefs.prop", damage, -1);
    };
}

// A save and preferences newer in the game's folder that do not read whole
// lose to the documents folder's older whole ones, and are kept.
Case NewerButDamaged(const char* label, UserFilesTest::Damage damage)
{
    return {label,
            {Step(Spell::eNone, 0, 0, 1, 1),
             Step(Spell::eReadOnly, 1, 1, 2, 2, nullptr, DamageBoth(damage)),
             Step(Spell::eNone, 1, 1, 0, 0, "/A.save.damaged\": it does not read whole")},
            {KeptDamaged(kDocs + "A.save.damaged", kGame + "A.save"),
             KeptDamaged(kDocs + "prefs.prop.damaged", kGame + "prefs.prop")},
            {}};
}

TEST_F(UserFilesTest, NothingThePlayerMadeIsLostAcrossSpells)
{
    const Case cases[] = {
        NewerButDamaged("a newer save and preferences cut short", eCut),
        NewerButDamaged("a newer save and preferences with a byte flipped", eFlip),
        NewerButDamaged("a newer save and preferences emptied", eEmpty),
        // The documents folder out of sight: a new game and fresh
        // preferences, played and saved; when it is back, the newer ones win
        // and the real ones are kept.
        {"the documents folder out of sight",
         {Step(Spell::eNone, 0, 0, 50, 50),
          Step(Spell::eOutOfSight, 0, 0, 1, 1, "no documents folder could be found or made"),
          Step(Spell::eNone, 1, 1, 0, 0, "/A.save.replaced\": a newer copy from")},
         {KeptGen(kDocs + "A.save.replaced", 50), KeptGen(kDocs + "prefs.prop.replaced", 50)},
         {}},
        // The documents folder full at the return: the game goes on with the
        // newest copies from its own folder and saves there; they go back
        // at the next start.
        {"a move back that fails",
         {Step(Spell::eNone, 0, 0, 1, 1), Step(Spell::eReadOnly, 1, 1, 2, 2),
          Step(Spell::eFull, 2, 2, 3, 3, "1 of the files kept here could not go back to the documents folder"),
          Step(Spell::eNone, 3, 3)},
         {KeptGen(kDocs + "A.save.replaced", 1), KeptGen(kDocs + "prefs.prop.replaced", 1),
          KeptGen(kDocs + "prefs.prop.replaced-2", 2)},
         {}},
        // The game's folder read-only at the return: its copies stay, say
        // nothing at later starts, and never hide newer documents' files.
        {"the game's folder read-only at the return",
         {Step(Spell::eNone, 0, 0, 1, 1), Step(Spell::eReadOnly, 1, 1, 2, 2),
          Step(Spell::eGameFolderReadOnly, 2, 2, 3, 3,
               "2 moved, 0 stale copies removed; the game's folder cannot be written"),
          Step(Spell::eGameFolderReadOnly, 3, 3, 0, 0, kQuiet),
          Step(Spell::eReadOnly, 3, 3, 0, 0, "2 of its files were copied")},
         {KeptGen(kDocs + "A.save.replaced", 1), KeptGen(kDocs + "prefs.prop.replaced", 1),
          KeptGen(kGame + "A.save.replaced", 2), KeptGen(kGame + "prefs.prop.replaced", 2)},
         {"A.save", "A.save.replaced", "prefs.prop", "prefs.prop.replaced"}},
        // Only the player's files come over into the game's folder.
        {"the read-only start copies only the player's files",
         {Step(Spell::eNone, 0, 0, 1, 1, nullptr,
               [](UserFilesTest& test) {
                   test.Write(kDocs + "notes.txt", "another program's");
                   test.Write(kDocs + ".A.save.77.0.tmp", "a temporary");
                   test.Write(kDocs + "prefs.prop.damaged", "kept before");
               }),
          Step(Spell::eReadOnly, 1, 1, 0, 0, "2 of its files were copied")},
         {},
         {"A.save", "prefs.prop"}},
        // Kept damaged preferences never give way to a later one: it takes
        // a name of its own; then only the 3 newest copies stay.
        {"the 100th damaged preferences",
         {Step(Spell::eNone, 0, 0, 0, 1, nullptr,
               [](UserFilesTest& test) {
                   for (int copy = 1; copy <= 99; ++copy)
                       test.Write(kDocs + "prefs.prop.damaged" + (copy > 1 ? std::string("-").append(std::to_string(copy)) : ""),
                                  "kept " + std::to_string(copy));
                   test.DamageFile(kDocs + "prefs.prop", eCut, 0);
               }),
          Step(Spell::eNone, 0, 0, 0, 0, "prefs.prop.damaged-100\"; the preferences start afresh.",
               [](UserFilesTest& test) { EXPECT_EQ(test.CountNamed(kDocs, "prefs.prop.damaged"), 3u); })},
         {KeptDamaged(kDocs + "prefs.prop.damaged-100", kDocs + "prefs.prop")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        TearDown();
        mTree.reset();
        mTree = std::make_unique<EngineDataTree>();
        mDamaged.clear();
        SetUp();
        for (size_t index = 0; index < c.mSteps.size() && RunStep(c, index); ++index) {
        }
    }
}

} // namespace
