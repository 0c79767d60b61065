// The language code's view of an engine, played by a test: a preference set
// of its own and localized folders given by name, enabled or not.
#pragma once

#include "lang/LangEngine.h"
#include "lang/LanguageDB.h"
#include "meta/DescriptionTable.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

#include <map>
#include <memory>
#include <string>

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

} // namespace LangTest
