// The game window's preference file: a fresh "prefs_gamewindow.prop" holds
// the window's keys with their defaults, "Windowed" as asked, and the window
// position as a Rect stored as its four raw values. Also writes the demo
// game's file.
#include "filesys/FileSysTestUtil.h"
#include "meta/MetaTestSupport.h"
#include "meta/MetaStreamFixtures.h"
#include "meta/SerializedVersionInfo.h"
#include "meta/Flags.h"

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

#include <algorithm>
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

// The file byte for byte, built by hand from the key table: the stream's
// class table (the set, its flags, the key symbols and the value types with
// version records, in the order they are first written), then the set: version 1, flags 0, an empty parent list in
// its block, and a block of key groups. Keys are kept in ascending order of
// their symbols' 64-bit CRC; a group per value type, in the order of its
// first key, named by its type's name without "class"; each key its symbol
// (8 CRC bytes and an empty text) and its
// value: a bool as the character '0' or '1', an int as 4 bytes, a String as
// its length and characters, a Vector2, Rect or Color as raw 32-bit values.
namespace Fixture = MetaStreamFixture;

struct FileKey {
    const char* mName;
    const char* mTypeName;
    Fixture::Bytes mValue;
};

Fixture::Bytes Words(std::initializer_list<uint32_t> words)
{
    Fixture::Bytes bytes;
    for (uint32_t word : words)
        Fixture::PutU32(bytes, word);
    return bytes;
}

Fixture::Bytes Flag(bool on)
{
    return {uint8_t(on ? '1' : '0')};
}

void PutSymbol(Fixture::Bytes& out, const char* text)
{
    Fixture::PutU64(out, Symbol(text).mCrc64);
    Fixture::PutU32(out, 0);
}

Fixture::Bytes ExpectedBody(bool windowed)
{
    constexpr uint32_t k800 = 0x44480000; // 800.0f
    constexpr uint32_t k450 = 0x43E10000; // 450.0f
    constexpr uint32_t kOne = 0x3F800000; // 1.0f
    Fixture::Bytes name;
    Fixture::PutText(name, "Quillory Games");
    std::vector<FileKey> keys = {
        {"Game Window Position", "Rect", Words({20, 800, 124, 450})},
        {"Background Color", "Color", Words({0, 0, 0, kOne})},
        {"Windowed", "bool", Flag(windowed)},
        {"Fullscreen anti-aliasing quality", "int", Words({0})},
        {"FX anti-aliasing", "bool", Flag(true)},
        {"Texture Quality", "int", Words({0})},
        {"Force software vertex processing", "bool", Flag(false)},
        {"Game Window Name", "String", name},
        {"Lightmaps only", "bool", Flag(false)},
        {"Base Texture only", "bool", Flag(false)},
        {"Low Quality Render", "bool", Flag(false)},
        {"Progressive Mode", "bool", Flag(false)},
        {"Fullscreen Size", "Vector2", Words({k800, k450})},
        {"Window Size", "Vector2", Words({k800, k450})},
    };
    std::sort(keys.begin(), keys.end(),
              [](const FileKey& a, const FileKey& b) { return Symbol(a.mName) < Symbol(b.mName); });
    std::vector<std::string> types;
    for (const FileKey& key : keys)
        if (std::find(types.begin(), types.end(), key.mTypeName) == types.end())
            types.push_back(key.mTypeName);

    Fixture::Bytes groups;
    Fixture::PutU32(groups, uint32_t(types.size()));
    for (const std::string& type : types) {
        PutSymbol(groups, type.c_str());
        Fixture::PutU32(groups, uint32_t(std::count_if(keys.begin(), keys.end(),
                                                         [&](const FileKey& key) { return type == key.mTypeName; })));
        for (const FileKey& key : keys) {
            if (type != key.mTypeName)
                continue;
            PutSymbol(groups, key.mName);
            Fixture::PutBytes(groups, key.mValue);
        }
    }
    Fixture::Bytes body = Words({1, 0, 8, 0});
    Fixture::PutU32(body, uint32_t(4 + groups.size()));
    Fixture::PutBytes(body, groups);
    return body;
}

template <class T>
Fixture::Entry EntryOf()
{
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    return {"", type->mHash, type->GetSerializedVersionInfo()->mVersionCrc};
}

TEST_F(GameWindowPreferencesTest, TheFileMatchesItsByteLayout)
{
    for (bool windowed : {false, true}) {
        ASSERT_TRUE(GameWindow_PC::WriteDefaultPreferences(windowed));
        const std::string path = (mScratch.Root() / "Data/Properties/Preferences/prefs_gamewindow.prop").string();
        std::ifstream file(path, std::ios::binary);
        const Fixture::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const Fixture::Parsed parsed = Fixture::Parse(bytes);
        ASSERT_TRUE(parsed.mbOk);
        const std::vector<Fixture::Entry> entries = {EntryOf<PropertySet>(), EntryOf<Flags>(),
                                                     EntryOf<Symbol>(), EntryOf<Vector2>(),
                                                     EntryOf<Rect>(), EntryOf<Color>()};
        ASSERT_EQ(parsed.mEntries.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(parsed.mEntries[i].mCrc, entries[i].mCrc) << i;
            EXPECT_EQ(parsed.mEntries[i].mVersion, entries[i].mVersion) << i;
        }
        EXPECT_EQ(parsed.mBody, ExpectedBody(windowed));
        // The whole file, scrambled as the engine writes property files.
        EXPECT_EQ(bytes, Fixture::File(*parsed.mpKind, entries, ExpectedBody(windowed)));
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
