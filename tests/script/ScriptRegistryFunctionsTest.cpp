// The registry and shell side of the system module and the install module:
// values round-trip through the registry store (in an isolated config
// folder), texts too long for their buffers are refused whole, programs run
// without a shell with their parameters as a list, and the region follows
// the locale.
#include "platform/os/OsTestSupport.h"
#include "script/ScriptManager.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Fixture whose script state writes its registry to a text file inside a scratch home, so a test
// can look at what scripts stored, or plant a store for them to read. Script chunks go in through
// Run, and results come back as text through Typed.
class ScriptRegistryFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the script state starts, so that every registry access of a test lands below
        // the scratch folder, where Store and WriteStore look.
        mHome.mEnvironment.Set("XDG_CONFIG_HOME", mHome.mScratch.Path("config"));
        ScriptManager::Initialize();
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override { ScriptManager::Shutdown(); }

    // Runs one chunk and fails the test with the chunk and Lua's message if it does not compile or
    // raises an error. The assertion leaves only this helper, so the calling test goes on after a
    // failed chunk.
    void Run(const std::string& chunk)
    {
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << chunk << ": " << lua_tostring(L, -1);
    }
    // The value's script type and text, "type:text".
    std::string Typed(const std::string& expression)
    {
        // The local takes the first result alone, and a call that returns nothing gives "nil:nil".
        // It is evaluated before the global "result" is overwritten, so Typed("result") can still
        // read what an earlier chunk left there.
        Run("local v = " + expression + "; result = type(v) .. ':' .. tostring(v)");
        lua_getglobal(L, "result");
        // Copied before the pop, since Lua keeps the characters valid only while the string is on
        // its stack.
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }
    std::string Store() const { return mHome.mScratch.Read("config/Quillory Games/registry.txt"); }
    void WriteStore(const std::string& text) { mHome.mScratch.Write("config/Quillory Games/registry.txt", text); }

    OsTest::IsolatedHome mHome;
    ConsoleCaptureBase capture;
    lua_State* L = nullptr;
};

// The store holds text, and the kind is worked out again on reading: text that starts with a
// number comes back as that number, so '1.2.3' reads as 1.2, while 'Title 2' stays a string.
TEST_F(ScriptRegistryFunctions, ValuesRoundTripAsTheirKinds)
{
    // mValue is Lua source pasted into the call, and mRead is what Typed answers for the value
    // read back.
    struct Case {
        const char* mValue;
        const char* mRead;
    } cases[] = {
        {"0.5", "number:0.5"},
        {"true", "boolean:true"},
        {"false", "boolean:false"},
        {"'12'", "number:12"},
        {"'-3'", "number:-3"},
        {"'1.2.3'", "number:1.2"},
        {"'Title 2'", "string:Title 2"},
        {"''", "number:0"},
    };
    for (const Case& c : cases) {
        // Every case overwrites the same name, so after the loop the store holds the last one, the
        // empty text that the final check searches for.
        Run(std::string("RegistrySetValue('Game', 'Value', ") + c.mValue + ")");
        EXPECT_EQ(Typed("RegistryGetValue('Game', 'Value')"), c.mRead) << c.mValue;
    }
    // A missing value and a missing sub key both read as the number 0, just as a stored empty text
    // does, so a script cannot tell these apart.
    EXPECT_EQ(Typed("RegistryGetValue('Game', 'Never written')"), "number:0");
    EXPECT_EQ(Typed("RegistryGetValue('Other', 'Value')"), "number:0");
    // Stored as text under the maker's key and the sub key.
    EXPECT_NE(Store().find("Software\\Quillory Games\\Game\\Value = \"\""), std::string::npos) << Store();
}

// The root name is compared with its case. The lower-case spelling falls back to the user's hive,
// as do a missing root and HKEY_CURRENT_USER.
TEST_F(ScriptRegistryFunctions, OnlyTheExactMachineRootSelectsTheMachineHive)
{
    Run("RegistrySetValue('Game', 'Where', 'machine', 'HKEY_LOCAL_MACHINE')");
    // If case were ignored, this write would replace 'machine' and the first read below would
    // answer 'user'.
    Run("RegistrySetValue('Game', 'Where', 'user', 'hkey_local_machine')");
    EXPECT_EQ(Typed("RegistryGetValue('Game', 'Where', 'HKEY_LOCAL_MACHINE')"), "string:machine");
    EXPECT_EQ(Typed("RegistryGetValue('Game', 'Where')"), "string:user");
    EXPECT_EQ(Typed("RegistryGetValue('Game', 'Where', 'HKEY_CURRENT_USER')"), "string:user");
}

// A text longer than its buffer is refused with a message, never cut.
TEST_F(ScriptRegistryFunctions, TooLongTextsAreRefusedWhole)
{
    // 259 characters is the longest value accepted; 260, tried below, is the first length refused.
    Run("RegistrySetValue('Game', 'Fits', string.rep('a', 259))");
    EXPECT_EQ(Typed("RegistryGetValue('Game', 'Fits')"), "string:" + std::string(259, 'a'));

    // Taken after the accepted write, so that equality later shows that none of the three refused
    // writes touched the file.
    const std::string before = Store();
    Run("RegistrySetValue('Game', 'Long', string.rep('b', 260))");
    Run("RegistrySetValue('Game', string.rep('n', 256), 'x')");
    Run("RegistrySetValue(string.rep('k', 300), 'Name', 'x')");
    EXPECT_EQ(Store(), before);
    // The message quotes the whole refused value, all 260 characters of it.
    EXPECT_EQ(capture.Count("RegistrySetValue: the value \"" + std::string(260, 'b') + "\" is longer than 259"), 1);
    EXPECT_EQ(capture.Count("RegistrySetValue: the value name"), 1);
    EXPECT_EQ(capture.Count("RegistrySetValue: the key"), 1);

    // Reads hold at most 1023 bytes and the terminating zero.
    WriteStore("Software\\Quillory Games\\Game\\Huge = \"" + std::string(1024, 'c') + "\"\n" +
               "Software\\Quillory Games\\Game\\Big = \"" + std::string(1023, 'c') + "\"\n");
    // One byte over the limit reads like a value never written, not as its first 1023 bytes.
    EXPECT_EQ(Typed("RegistryGetValue('Game', 'Huge')"), "number:0");
    EXPECT_EQ(Typed("RegistryGetValue('Game', 'Big')"), "string:" + std::string(1023, 'c'));
}

// The path is the part of the program's registered file name up to and including the last
// backslash. An entry without a backslash has no folder and gives nil, as does a program without
// an entry.
TEST_F(ScriptRegistryFunctions, InstallPathsOfOtherPrograms)
{
    // In the store a key's unnamed value is written as \"\" after the key. Backslashes are doubled
    // inside the quoted value but not in the key, and the C++ literal escapes both once more.
    WriteStore("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tool.exe\\\"\" = "
               "\"C:\\\\Programs\\\\Tool\\\\tool.exe\"\n"
               "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\bare.exe\\\"\" = "
               "\"bare.exe\"\n");
    EXPECT_EQ(Typed("GetInstallPath('tool.exe')"), "string:C:\\Programs\\Tool\\");
    EXPECT_EQ(Typed("GetInstallPath('bare.exe')"), "nil:nil");
    EXPECT_EQ(Typed("GetInstallPath('missing.exe')"), "nil:nil");
}

// The install functions read named values below the game's own sub key. The location is cut to its
// folder as in GetInstallPath, the other texts come back unchanged, and an empty text counts as
// missing: Readme is stored as "" and answers nil.
TEST_F(ScriptRegistryFunctions, InstallValuesOfTheGame)
{
    WriteStore("Software\\Quillory Games\\Tide\\Install Location = \"C:\\\\Games\\\\Tide\\\\game.exe\"\n"
               "Software\\Quillory Games\\Tide\\Language = \"german\"\n"
               "Software\\Quillory Games\\Tide\\Manual = \"manual.pdf\"\n"
               "Software\\Quillory Games\\Tide\\Readme = \"\"\n"
               "Software\\Quillory Games\\Flat\\Install Location = \"nowhere\"\n");
    struct Case {
        const char* mCall;
        const char* mResult;
    } cases[] = {
        {"InstallGetPath('Tide')", "string:C:\\Games\\Tide\\"},
        {"InstallGetLanguage('Tide')", "string:german"},
        {"InstallGetManual('Tide')", "string:manual.pdf"},
        {"InstallGetReadme('Tide')", "nil:nil"},
        {"InstallGetRegistration('Tide')", "nil:nil"},
        {"InstallGetUninstaller('Tide')", "nil:nil"},
        {"InstallGetPath('Flat')", "nil:nil"},
        {"InstallGetLanguage('Missing')", "nil:nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Typed(c.mCall), c.mResult) << c.mCall;
}

// The recorder writes to a temporary name and then renames it, so once "args" exists it is
// complete and the wait below cannot read half a list.
TEST_F(ScriptRegistryFunctions, ExecuteRunsTheProgramWithoutAShell)
{
    // A program that writes its arguments, one per line, next to itself.
    mHome.mScratch.Write("bin/record", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
                                       "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
    // A freshly written file is not executable, and the program could not be started without this.
    std::filesystem::permissions(mHome.mScratch.Path("bin/record"), std::filesystem::perms::owner_all);
    const std::string pwned = mHome.mScratch.Path("pwned");
    // The path in quotes, as the argument text groups words: the scratch
    // folder may hold a blank.
    Run("result = Execute('record', 'one \"two words\" $(touch \"" + pwned + "\") ;x', nil, '" +
        mHome.mScratch.Path("bin") + "')");
    // A minute at least: a busy machine may take seconds to start a shell.
    for (int i = 0; i < 6000 && !mHome.mScratch.Exists("bin/args"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The text splits at blanks outside quotes, and the quotes themselves go: "two words" stays
    // one argument, while $(touch and the path with its closing bracket arrive as two plain ones.
    EXPECT_EQ(mHome.mScratch.Read("bin/args"), "one\ntwo words\n$(touch\n" + pwned + ")\n;x\n");
    // A shell would have run the touch before starting the recorder, so by now the file would be
    // there.
    EXPECT_FALSE(mHome.mScratch.Exists("pwned"));
    EXPECT_EQ(Typed("result"), "number:42");
    EXPECT_EQ(capture.Count("ShellExecute() Result: 42"), 1);
}

// The script sees -1 whatever went wrong; the code that tells the failures apart appears in the
// log alone. Here a missing program logs 2, a missing working folder 3 and the 'print' verb 31.
TEST_F(ScriptRegistryFunctions, ExecuteFailuresAnswerMinusOne)
{
    struct Case {
        std::string mCall;
        int mCode;
    } cases[] = {
        {"Execute('" + mHome.mScratch.Path("missing") + "')", 2},
        {"Execute('x', '', 'open', '" + mHome.mScratch.Path("no folder") + "')", 3},
        {"Execute('" + mHome.mScratch.Path("home") + "', '', 'print')", 31},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the counts of one below belong to this call.
        capture.Clear();
        EXPECT_EQ(Typed(c.mCall), "number:-1") << c.mCall;
        EXPECT_EQ(capture.Count("ShellExecute() Result: " + std::to_string(c.mCode)), 1) << c.mCall;
        EXPECT_EQ(capture.Count("ERROR: ("), 1) << c.mCall;
    }
}

// The number is chosen by the territory after the underscore, and an encoding suffix such as
// .UTF-8 does not matter. A locale without a territory, or with an unknown one, gives -1.
TEST_F(ScriptRegistryFunctions, RegionFollowsTheLocaleTerritory)
{
    struct Case {
        const char* mLang;
        const char* mLocale;
    } cases[] = {
        {"en_US.UTF-8", "number:244"}, {"de_DE", "number:94"}, {"en_GB", "number:242"},
        {"fr_FR", "number:84"},        {"C", "number:-1"},     {"xx_ZZ", "number:-1"},
    };
    for (const Case& c : cases) {
        OsTest::Environment environment;
        // LC_ALL and LC_MESSAGES outrank LANG, so a value inherited from the machine running the
        // test would hide the one set here.
        environment.Unset("LC_ALL");
        environment.Unset("LC_MESSAGES");
        environment.Set("LANG", c.mLang);
        EXPECT_EQ(Typed("RegionGetLocale()"), c.mLocale) << c.mLang;
        // RegionGetGeo answers -1 in each case, including those where RegionGetLocale finds a
        // territory.
        EXPECT_EQ(Typed("RegionGetGeo()"), "number:-1") << c.mLang;
    }
}

// The tracking library does not exist here: the call is silent.
TEST_F(ScriptRegistryFunctions, TrackingIsSilentWithoutItsLibrary)
{
    // Called with all three arguments and with the first alone, since neither form may raise an
    // error or print.
    Run("VTRSendTracking('start', '1.0', true); VTRSendTracking('start')");
    EXPECT_TRUE(capture.Captured().empty());
}

} // namespace
