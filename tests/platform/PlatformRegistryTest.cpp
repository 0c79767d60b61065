// Registry values of the platform: script-visible global data under
// "Software\Quillory Games\<section>\", the installer values under the
// executable's file name, and the system language they feed.
#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace PlatformTest;

namespace {

using PlatformRegistryTest = PlatformFixture;

// Numbers and strings share one form in the store, a quoted text: -42 is written as "-42".
TEST_F(PlatformRegistryTest, GlobalDataIsStoredAsText)
{
    Platform_PC platform;
    ASSERT_TRUE(platform.SetGlobalDataString("qlw", "initializationInProgress", "true"));
    ASSERT_TRUE(platform.SetGlobalDataInt("qlw", "Count", -42));
    ASSERT_TRUE(platform.SetGlobalDataInt("My Section", "Zero", 0));

    const std::string store = ReadStore();
    // The newline at the front ties the match to the start of a line, so a longer key that merely
    // ends the same way does not count. It also means that the store cannot begin with the entry
    // itself.
    EXPECT_NE(store.find("\nSoftware\\Quillory Games\\qlw\\initializationInProgress = \"true\"\n"), std::string::npos)
        << store;
    EXPECT_NE(store.find("\nSoftware\\Quillory Games\\qlw\\Count = \"-42\"\n"), std::string::npos);
    EXPECT_NE(store.find("\nSoftware\\Quillory Games\\My Section\\Zero = \"0\"\n"), std::string::npos);

    String value;
    // Lookups ignore case in the value's name here and in the section's name below, though the
    // store keeps the spelling it was written with.
    ASSERT_TRUE(platform.GetGlobalData("qlw", "count", value));
    EXPECT_EQ(ToStd(value), "-42");
    ASSERT_TRUE(platform.GetGlobalData("QLW", "initializationInProgress", value));
    EXPECT_EQ(ToStd(value), "true");

    // A failed read must leave the caller's string alone, so a default put there beforehand
    // survives. "Count" exists under "qlw" only, which shows that the section is part of the key.
    value = "kept";
    EXPECT_FALSE(platform.GetGlobalData("qlw", "missing", value));
    EXPECT_FALSE(platform.GetGlobalData("other", "Count", value));
    EXPECT_EQ(ToStd(value), "kept");
}

TEST_F(PlatformRegistryTest, HandWrittenValuesAreRead)
{
    WriteStore("Software\\Quillory Games\\qlw\\initializationInProgress = \"True\"\n");
    Platform_PC platform;
    String value;
    ASSERT_TRUE(platform.GetGlobalData("qlw", "initializationInProgress", value));
    // The text comes back as it was typed, with its capital letter; a caller that compares it with
    // "true" has to allow for that.
    EXPECT_EQ(ToStd(value), "True");
}

TEST_F(PlatformRegistryTest, LengthLimits)
{
    Platform_PC platform;
    EXPECT_TRUE(platform.SetGlobalDataString("qlw", "at limit", String(std::string(255, 'a').c_str())));
    // Longer texts are refused whole rather than cut.
    EXPECT_FALSE(platform.SetGlobalDataString("qlw", "too long", String(std::string(256, 'a').c_str())));
    // The refusal is logged with the value's name, and the store must not hold even an empty entry
    // under it.
    EXPECT_TRUE(mLog.Has("Platform_PC::SetGlobalDataString: The value of \"too long\" is longer than 255"));
    EXPECT_EQ(ReadStore().find("too long"), std::string::npos);

    // Reads hold at most 1023 bytes and the terminating zero.
    WriteStore("Software\\Quillory Games\\qlw\\fits = \"" + std::string(1023, 'b') + "\"\n" +
               "Software\\Quillory Games\\qlw\\over = \"" + std::string(1024, 'c') + "\"\n");
    // The read limit is wider than the write limit, so a value typed into the store by hand can be
    // read although the setter would refuse it: 1023 bytes fit, 1024 do not.
    String value("kept");
    ASSERT_TRUE(platform.GetGlobalData("qlw", "fits", value));
    EXPECT_EQ(value.size(), 1023u);
    value = "kept";
    EXPECT_FALSE(platform.GetGlobalData("qlw", "over", value));
    EXPECT_EQ(ToStd(value), "kept");
    EXPECT_TRUE(mLog.Has("Platform_PC::GetGlobalData: The value of \"over\" is longer than 1023 bytes"));
}

TEST_F(PlatformRegistryTest, UnwritableStoreFails)
{
    // A folder where the store's file belongs makes the write fail whatever rights the user
    // running the tests has.
    mHome.mScratch.MakeFolder("config/Quillory Games/registry.txt");
    Platform_PC platform;
    EXPECT_FALSE(platform.SetGlobalDataInt("qlw", "a", 1));
    // The integer setter goes through the string setter, hence the name in the message.
    EXPECT_TRUE(mLog.Has("Platform_PC::SetGlobalDataString: Could not store \"a\""));
}

// The name and the index have different sources. An installer value replaces the name only, while
// the index still follows the system's locale: "french" on a German system gives "french" with
// index 3, not 1. A locale without an entry, such as Dutch, gives "english" and 0, and an
// installer value too long to read counts as none.
TEST_F(PlatformRegistryTest, SystemLanguage)
{
    struct Case {
        const char* mLabel;
        std::string mStore;
        const char* mLang;
        const char* mExpected;
        int32_t mIndex;
    } cases[] = {
        {"installer value wins", "Software\\Quillory Games\\game.bin\\Language = \"french\"\n", "de_DE.UTF-8",
         "french", 3},
        {"installer key ignores case", "software\\quillory games\\GAME.BIN\\language = \"polish\"\n", "C", "polish",
         0},
        {"German system", "", "de_DE.UTF-8", "german", 3},
        {"Spanish system", "", "es_ES", "spanish", 4},
        {"French system", "", "fr_CA", "french", 1},
        {"Italian system", "", "it_IT", "italian", 2},
        {"Dutch system", "", "nl_NL", "english", 0},
        {"no locale", "", "", "english", 0},
        {"other program's value", "Software\\Quillory Games\\other.bin\\Language = \"french\"\n", "C", "english", 0},
        {"value too long", "Software\\Quillory Games\\game.bin\\Language = \"" + std::string(1024, 'x') + "\"\n",
         "de_DE", "german", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        // Cases with an empty store write nothing, so the previous case's file has to go or its
        // language would still be found.
        std::filesystem::remove_all(mHome.mScratch.Path("config"));
        if (!c.mStore.empty())
            WriteStore(c.mStore);
        OsTest::LanguageSession session(c.mLang);
        Platform_PC platform;
        EXPECT_EQ(ToStd(platform.GetSystemLanguage()), c.mExpected);
        EXPECT_EQ(platform.GetSystemLanguageIndex(), c.mIndex);
    }
}

// The key is built from what follows the last separator of the executable's path, with either kind
// of slash. Moving the program therefore keeps its values, and renaming it loses them.
TEST_F(PlatformRegistryTest, InstallerKeyUsesTheExecutableFileName)
{
    WriteStore("Software\\Quillory Games\\Game.exe\\SaveGameFolderName = \"Saves\"\n");
    String value;
    State().mExecutablePath = "C:\\Games\\Game.exe";
    EXPECT_TRUE(Platform_PC::GetInstallerValue("SaveGameFolderName", value));
    EXPECT_EQ(ToStd(value), "Saves");
    State().mExecutablePath = "/usr/games/Game.exe";
    EXPECT_TRUE(Platform_PC::GetInstallerValue("SaveGameFolderName", value));
    State().mExecutablePath = "/usr/games/Other.exe";
    EXPECT_FALSE(Platform_PC::GetInstallerValue("SaveGameFolderName", value));
    // Without the hook there is no executable name to build a key from, and the lookup fails
    // instead of calling through null.
    Platform::GetHooks().mpGetExecutablePath = nullptr;
    EXPECT_FALSE(Platform_PC::GetInstallerValue("SaveGameFolderName", value));
}

} // namespace
