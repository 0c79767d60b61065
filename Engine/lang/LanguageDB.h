// LanguageDB: a project language database ("landb"): lines by id, the
// localization registry their tags use, and the id ranges it holds lines
// for. Every live database is linked into one global list, through which a
// line is found by id; the current language is the preference "Game
// Language", and each database resolves its tag against it on every fetch.
//
// Main thread only: the list and its order are unguarded.
#pragma once

#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/Long32.h"
#include "core/Map.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/TRange.h"
#include "core/UID.h"
#include "lang/LanguageRes.h"
#include "lang/LocalizeInfo.h"
#include "meta/Flags.h"

#include <cstdint>

// Line ids: project in bits 21-31, database in bits 12-20, index in 0-11.
uint32_t MakeLanguageResID(uint32_t project, uint32_t database, uint32_t index);
void SplitLanguageResID(uint32_t id, uint32_t& project, uint32_t& database, uint32_t& index);
bool IsValidProjectID(uint32_t project);
bool IsValidDatabaseID(uint32_t database);
bool IsValidResIndex(uint32_t index);

class ProjectDatabaseIDPair {
public:
    ULong32 mProjectID = 0;
    int mDBID = -1;
};

class LanguageDB : public UID::Owner, public UID::Generator, public ListNode<LanguageDB, 0> {
public:
    enum : uint32_t { eDisabled = 1 };

    LanguageDB();
    // A copy holds the same lines and ids but is not linked into the list.
    LanguageDB(const LanguageDB& other);
    LanguageDB& operator=(const LanguageDB& other);
    ~LanguageDB() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetThisPointer() override { return this; }

    void RemoveFromList();
    void Clear();
    bool IsDisabled() const { return mFlags.Has(eDisabled); }
    LocalizeInfo& ResolveLocalizeInfo();

    LanguageRes* FindRes(uint32_t id);
    LanguageRes* FindResByAlias(uint32_t id);
    LanguageRes* FindResByName(const String& name);
    bool IsInExpandedRanges(uint32_t id) const;
    // Appends (0, 0), the single ids' range, then with includeExpanded the
    // id range of every expanded project and database pair, in order.
    void GetIDRanges(DCArray<TRange<ULong32>>& ranges, bool includeExpanded) const;
    void CollectIDs(Set<uint32_t>& ids, bool all) const;

    // The line search over the list; database, when given, is written only
    // when a line is found.
    static LanguageRes* FindLanguageRes(uint32_t id, LanguageDB** database, bool followAlias);
    static LanguageRes* FindLanguageResByName(const String& name, LanguageDB** database, bool followAlias);
    static LanguageDB* FindDatabase(int databaseID, bool skipDisabled);
    static LanguageDB* FindDatabaseByAlias(uint32_t id);
    static void CollectDatabasesHolding(uint32_t id, DCArray<LanguageDB*>& out, bool skipDisabled);
    static String MakeFileName(const String& base, const String& language);

    static void SetCurLanguage(const String& language);
    // Writes "Properties\Preferences\prefs_lang.prop" of the game data,
    // naming the language register "register.lanreg".
    static bool WriteLanguagePrefs();
    static String GetCurLanguage();

    static const LinkedList<LanguageDB, 0>& GetList();

    // The project id that new databases take (script ProjectSetID).
    static uint32_t sCurrentProjectID;
    // The dialog manager's behaviour flag: follow an alias's own alias too.
    static bool sbAllowEndlessAliasChain;

    Map<ULong32, LanguageRes> mLanguageResources;
    LocalizationRegistry mRegistry;
    Flags mFlags;
    ULong32 mProjectID;
    DCArray<ProjectDatabaseIDPair> mExpandedIDRanges;

    // First in the list of databases, which lookups by id search in order.
    void MoveToFront();

private:
    static LanguageRes* FindInDialogFiles(const String& name, const Set<int>& searched, LanguageDB** found);

    LocalizeInfo mResolved;
};
