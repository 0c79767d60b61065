// The demo's language databases as shipped (written by tools/langmake from
// demo/languages/languages.txt; the test demo_languages_match_langmake
// checks the bytes): each reads whole, every language has the records and
// lines English has, voiced where English is, and every voiced line's voice
// and lip sync are shipped (a missing lip sync plays the voice with a still
// face, silently).
#include "LanguageTestSupport.h"

#include "lang/LanguageDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using DemoLanguageData = LangTest::Fixture;
namespace fs = std::filesystem;

const char* const kLanguages[] = {"english", "german"};

std::string Shipped(const std::string& relative)
{
    std::ifstream in(std::string(ENGINE_DEMO_PACK) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsShipped(const std::string& relative)
{
    return fs::is_regular_file(std::string(ENGINE_DEMO_PACK) + "/" + relative);
}

// A database's ids, each with whether it is voiced, and the voice and lip
// sync of each voiced one.
struct Contents {
    std::map<uint32_t, bool> mVoiced;
    std::vector<std::pair<std::string, std::string>> mFiles;
};

// The language's databases by their name with the language's name taken out
// ("Language/.langdb", "Localized//demo_talk_.landb").
std::map<std::string, Contents> Read(const std::string& language)
{
    std::map<std::string, Contents> out;
    auto generic = [&](std::string name) {
        for (size_t at; (at = name.find(language)) != std::string::npos;)
            name.erase(at, language.size());
        return name;
    };
    const std::string game = "Language/" + language + ".langdb";
    std::vector<std::string> files = {game};
    for (const fs::directory_entry& entry :
         fs::directory_iterator(std::string(ENGINE_DEMO_PACK) + "/Localized/" + language)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".langdb" || extension == ".landb")
            files.push_back("Localized/" + language + "/" + entry.path().filename().string());
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string bytes = Shipped(file);
        Contents& contents = out[generic(file)];
        if (fs::path(file).extension() == ".langdb") {
            LanguageDatabase db;
            EXPECT_TRUE(LangTest::ReadStored(bytes, file.c_str(), db));
            for (auto& [id, record] : db.mLanguageResources) {
                const bool voiced = record.mFlags.Has(LanguageRes::eIsVoiced);
                contents.mVoiced[static_cast<uint32_t>(id)] = voiced;
                if (voiced)
                    contents.mFiles.emplace_back(record.mhVoiceData.GetObjectName().c_str(),
                                                 record.mhAnimation.GetObjectName().c_str());
            }
        } else {
            LanguageDB db;
            EXPECT_TRUE(LangTest::ReadStored(bytes, file.c_str(), db));
            for (auto& [id, line] : db.mLanguageResources) {
                const bool voiced = line.mFlags.Has(LanguageRes::eIsVoiced);
                contents.mVoiced[static_cast<uint32_t>(id)] = voiced;
                EXPECT_EQ(line.mLocalData.GetSize(), 1) << id;
                if (voiced)
                    contents.mFiles.emplace_back(line.mhVoiceData.GetObjectName().c_str(),
                                                 line.mhAnimation.GetObjectName().c_str());
            }
        }
        EXPECT_FALSE(contents.mVoiced.empty());
    }
    return out;
}

TEST_F(DemoLanguageData, EveryLanguageHasEnglishsRecordsAndLines)
{
    const std::map<std::string, Contents> english = Read("english");
    ASSERT_GT(english.size(), 1u);
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        const std::map<std::string, Contents> other = Read(language);
        ASSERT_EQ(other.size(), english.size());
        for (const auto& [name, contents] : english) {
            ASSERT_EQ(other.count(name), 1u) << name;
            EXPECT_EQ(other.at(name).mVoiced, contents.mVoiced) << name;
        }
    }
}

TEST_F(DemoLanguageData, EveryVoicedLineHasItsVoiceAndLipSync)
{
    size_t voiced = 0;
    for (const char* language : kLanguages) {
        for (const auto& [name, contents] : Read(language)) {
            for (const auto& [voice, animation] : contents.mFiles) {
                SCOPED_TRACE(name + ": " + voice);
                ++voiced;
                EXPECT_NE(Shipped("Localized/" + std::string(language) + "/" + voice).size(), 0u);
                EXPECT_FALSE(animation.empty());
                EXPECT_TRUE(IsShipped("Animations/" + animation));
            }
        }
    }
    EXPECT_GT(voiced, 0u);
}

} // namespace
