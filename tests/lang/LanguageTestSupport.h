// The language code's view of an engine, played by a test: a preference set
// of its own and localized folders given by name, enabled or not.
#pragma once

#include "filesys/FileMemory.h"
#include "lang/LangEngine.h"
#include "lang/LanguageDB.h"
#include "lang/LanguageDescriptions.h"
#include "meta/DescriptionTable.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace LangTest {

inline LocalizeInfo Tag(uint32_t word)
{
    LocalizeInfo tag;
    tag.SetFlags(word);
    return tag;
}

struct FakeEngine {
    PropertySet mPrefs;
    std::map<std::string, bool> mLanguages;
    std::map<std::string, bool> mOthers;

    static FakeEngine*& Current()
    {
        static FakeEngine* sCurrent = nullptr;
        return sCurrent;
    }
    static PropertySet* Prefs() { return &Current()->mPrefs; }
    static void States(Map<String, bool>& languages, Map<String, bool>& others)
    {
        for (const auto& [name, on] : Current()->mLanguages)
            languages[String(name.c_str())] = on;
        for (const auto& [name, on] : Current()->mOthers)
            others[String(name.c_str())] = on;
    }

    void SetGameLanguage(const char* name)
    {
        const String value(name);
        mPrefs.SetKeyValue<String>(Symbol("Game Language"), &value, true);
        for (auto& [language, on] : mLanguages)
            on = String(language.c_str()).EqualsNoCase(value);
    }
};

// Installs a fake engine for the test's lifetime; no database is left over.
class Fixture : public MetaTest::Fixture {
protected:
    void SetUp() override
    {
        MetaTest::Fixture::SetUp();
        mCache = std::make_unique<ObjCacheMgr>();
        FakeEngine::Current() = &mEngine;
        LangEngine::Get() = LangEngine();
        LangEngine::Get().mpGetPreferences = &FakeEngine::Prefs;
        LangEngine::Get().mpGetLocalizationStates = &FakeEngine::States;
        LanguageDB::sbAllowEndlessAliasChain = false;
        LanguageDB::sCurrentProjectID = 0;
    }
    void TearDown() override
    {
        LangEngine::Get() = LangEngine();
        FakeEngine::Current() = nullptr;
        LanguageDB::sbAllowEndlessAliasChain = false;
        mCache.reset();
        ASSERT_EQ(LanguageDB::GetList().GetHead(), nullptr) << "a database outlived its test";
    }

    // Handles name their resources through it.
    std::unique_ptr<ObjCacheMgr> mCache;
    FakeEngine mEngine;
};

// Reads a whole stored file (header and body) held in memory under a name;
// false when it does not open or does not read whole.
template <class T>
bool ReadStored(const std::string& bytes, const char* name, T& object)
{
    FileMemory* file = new FileMemory();
    file->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    file->Seek(0, FileInterface::eSeekBegin);
    file->SetName(String(name));
    bool read = false;
    {
        MetaStream in;
        if (in.Open(file, eMetaStream_Read)) {
            read = DescriptionTable::Serialize(object, in) == eMetaOpSuccess && !in.IsFailed();
            in.Close();
        }
    }
    delete file;
    return read;
}

// A database of lines (id, alias) with one text each, the id as text.
inline std::unique_ptr<LanguageDB> Database(int32_t id, uint32_t project,
                                            std::vector<std::pair<uint32_t, uint32_t>> lines)
{
    auto db = std::make_unique<LanguageDB>();
    db->miUniqueID = id;
    db->mProjectID = static_cast<int32_t>(project);
    for (const auto& [lineID, alias] : lines) {
        LanguageRes& line = db->mLanguageResources[ULong32(lineID)];
        line.mID = lineID;
        line.mIDAlias = alias;
        LanguageResLocal local;
        local.mText = String(lineID);
        line.mLocalData.Add(local);
    }
    return db;
}

} // namespace LangTest
