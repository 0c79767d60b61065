// The game window's preference file: a fresh "prefs_gamewindow.prop" holds
// the window's keys with their defaults, "Windowed" as asked, and the window
// position as a Rect stored as its four raw values. Also writes the demo
// game's file.
#include "filesys/FileSysTestUtil.h"
#include "meta/MetaTestSupport.h"

#include "core/Color.h"
#include "core/Vector.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/RectDescription.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/GameWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace FileSysTest;

namespace {

class GameWindowPreferencesTest : public GameDataFixture {
protected:
    void SetUp() override
    {
        // Before the mount, which lists the folders.
        mScratch.MakeFolder("Data/Properties/Preferences");
        GameDataFixture::SetUp();
    }
};

template <class T>
T Value(PropertySet& set, const char* key)
{
    T value{};
    EXPECT_TRUE(set.GetKeyValue<T>(Symbol(key), &value, false)) << key;
    return value;
}

TEST_F(GameWindowPreferencesTest, AFreshFileHoldsTheDefaults)
{
    for (bool windowed : {false, true}) {
        ASSERT_TRUE(GameWindow_PC::WriteDefaultPreferences(windowed));
        const std::string path = (mScratch.Root() / "Data/Properties/Preferences/prefs_gamewindow.prop").string();
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());

        PropertySet set;
        MetaStream stream;
        ASSERT_TRUE(stream.Open(String("prefs_gamewindow.prop"), eMetaStream_Read));
        ASSERT_NE(Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr,
                                         eMetaOpSerialize, &stream),
                  eMetaOpFail);
        stream.Close();

        Set<Symbol> keys;
        set.GetKeys(keys, false);
        EXPECT_EQ(keys.size(), 14u);
        EXPECT_EQ(Value<Rect>(set, "Game Window Position"), Rect(20, 124, 800, 450));
        const Color background = Value<Color>(set, "Background Color");
        EXPECT_EQ(background.r, 0.0f);
        EXPECT_EQ(background.a, 1.0f);
        EXPECT_EQ(Value<bool>(set, "Windowed"), windowed);
        EXPECT_EQ(Value<int32_t>(set, "Fullscreen anti-aliasing quality"), 0);
        EXPECT_TRUE(Value<bool>(set, "FX anti-aliasing"));
        EXPECT_EQ(Value<int32_t>(set, "Texture Quality"), 0);
        for (const char* key : {"Force software vertex processing", "Lightmaps only", "Base Texture only",
                                "Low Quality Render", "Progressive Mode"})
            EXPECT_FALSE(Value<bool>(set, key)) << key;
        EXPECT_STREQ(Value<String>(set, "Game Window Name").c_str(), "Quillory Games");
        for (const char* key : {"Fullscreen Size", "Window Size"}) {
            const Vector2 size = Value<Vector2>(set, key);
            EXPECT_EQ(size.x, 800.0f) << key;
            EXPECT_EQ(size.y, 450.0f) << key;
        }

        // The Rect: left, right, top, bottom as four raw 32-bit values, with
        // no size block.
        const unsigned char rect[] = {20, 0, 0, 0, 0x20, 3, 0, 0, 124, 0, 0, 0, 0xC2, 1, 0, 0};
        const std::string rectBytes(reinterpret_cast<const char*>(rect), sizeof(rect));
        EXPECT_NE(bytes.find(rectBytes), std::string::npos);
        EXPECT_EQ(bytes.find(rectBytes), bytes.rfind(rectBytes)) << "one key, written once";
    }
}

// Writes the demo game's file again: run with --gtest_also_run_disabled_tests
// and DEMO_PREFS_FOLDER set to the game data folder.
TEST_F(GameWindowPreferencesTest, DISABLED_WriteDemoFile)
{
    const char* folder = std::getenv("DEMO_PREFS_FOLDER");
    ASSERT_NE(folder, nullptr);
    std::filesystem::create_directories(std::filesystem::path(folder) / "Properties/Preferences");
    std::string engine = std::filesystem::absolute(folder).string();
    for (char& c : engine)
        c = c == '/' ? '\\' : c;
    Mount(String((engine + "\\").c_str()));
    ASSERT_TRUE(GameWindow_PC::WriteDefaultPreferences(false));
}

} // namespace
