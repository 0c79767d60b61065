/*
 * Finds language lines by 32-bit id, by alias or by file name across the linked databases, and
 * switches the current language. A database links itself into one global list when
 * default-constructed and leaves it when destroyed; the static searches walk that list through raw
 * pointers. A search by id asks the dialog lookup map first, then the list, and then follows the
 * line's alias if asked to. A hit in the list moves its database to the front when the caller
 * wants to know the database, so earlier searches affect the order of later ones. Switching
 * language checks which data exists, stores the preference and then enables the localized folder
 * through LangEngine hooks, which may be null.
 */
#include "lang/LanguageDB.h"

#include "core/Console.h"
#include "core/Symbol.h"
#include "filesys/FileSysBase.h"
#include "lang/LangEngine.h"
#include "lang/LanguageLookupMap.h"
#include "lang/PropertyFileWriter.h"
#include "meta/PropertySet.h"

#include <cstdlib>
#include <set>

namespace {

// Built on first use, so a database constructed during static initialization already finds a list
// to join. For such a database the list is also destroyed later than the database, whose
// destructor still needs it.
LinkedList<LanguageDB, 0>& DatabaseList()
{
    static LinkedList<LanguageDB, 0> sList;
    return sList;
}

// Covers indexes 1 to 4095 of one pair; index 0 is left out because it is not a valid line index.
// Project 2 with database 3 gives 4206593 to 4210687, both ends included.
TRange<ULong32> IDRangeOf(const ProjectDatabaseIDPair& pair)
{
    const uint32_t project = static_cast<uint32_t>(static_cast<int32_t>(pair.mProjectID));
    const uint32_t database = static_cast<uint32_t>(pair.mDBID);
    TRange<ULong32> range;
    range.min = ULong32(MakeLanguageResID(project, database, 1));
    range.max = ULong32(MakeLanguageResID(project, database, 4095));
    return range;
}

bool InRange(uint32_t id, const ProjectDatabaseIDPair& pair)
{
    const TRange<ULong32> range = IDRangeOf(pair);
    return uint32_t(range.min) <= id && id <= uint32_t(range.max);
}

// Steps 2 to 4 of the search: owner, ranges, any enabled database.
LanguageRes* FindInList(uint32_t id, LanguageDB** found)
{
    // The three passes go from the most specific database to the least specific. Each takes the
    // first match in list order, skips disabled databases and writes found together with a
    // returned line.
    uint32_t project = 0;
    uint32_t database = 0;
    uint32_t index = 0;
    SplitLanguageResID(id, project, database, index);
    const LinkedList<LanguageDB, 0>& list = DatabaseList();
    for (LanguageDB* db = list.GetHead(); db != nullptr; db = list.GetNext(db)) {
        if (db->IsDisabled())
            continue;
        // Both numbers must agree, since two projects may use the same database number.
        if (static_cast<uint32_t>(db->miUniqueID) == database && static_cast<uint32_t>(db->mProjectID) == project) {
            if (LanguageRes* line = db->FindRes(id)) {
                *found = db;
                return line;
            }
            // The first database with the id's own numbers settles this pass even when it lacks
            // the line; another one with the same numbers gets its turn in the last pass.
            break;
        }
    }
    // Next comes the first database whose expanded ranges cover the id, for lines kept outside the
    // database that their id names. Only that one is asked before the pass ends.
    for (LanguageDB* db = list.GetHead(); db != nullptr; db = list.GetNext(db)) {
        if (db->IsDisabled() || !db->IsInExpandedRanges(id))
            continue;
        if (LanguageRes* line = db->FindRes(id)) {
            *found = db;
            return line;
        }
        break;
    }
    // The last resort ignores the numbers in the id and asks each enabled database in turn, so
    // with duplicates the list's order decides.
    for (LanguageDB* db = list.GetHead(); db != nullptr; db = list.GetNext(db)) {
        if (db->IsDisabled())
            continue;
        if (LanguageRes* line = db->FindRes(id)) {
            *found = db;
            return line;
        }
    }
    return nullptr;
}

// Null when the engine has set no hook or the hook has nothing to give; callers test for it.
PropertySet* Preferences()
{
    LangEngine& engine = LangEngine::Get();
    return engine.mpGetPreferences != nullptr ? engine.mpGetPreferences() : nullptr;
}

const Symbol kKeyGameLanguage("Game Language");

} // namespace

// Copied into mProjectID by the constructor, so changing it later leaves existing databases as
// they are.
uint32_t LanguageDB::sCurrentProjectID = 0;
bool LanguageDB::sbAllowEndlessAliasChain = false;

// ---- Line ids ---------------------------------------------------------------------

uint32_t MakeLanguageResID(uint32_t project, uint32_t database, uint32_t index)
{
    // Project 2, database 3, index 5: 2 << 9 | 3 is 1027, shifted by 12 it is 4206592, and with
    // the index 4206597. Nothing is masked, so the parts must be in range: database 512 would
    // spill into the project bits and turn project 2 into 3.
    return ((project << 9 | database) << 12) | index;
}

// The inverse of MakeLanguageResID for parts in range. 4206597 gives back project 2, database 3
// and index 5; the project needs no mask because only its 11 bits remain after the shift.
void SplitLanguageResID(uint32_t id, uint32_t& project, uint32_t& database, uint32_t& index)
{
    project = id >> 21;
    database = (id >> 12) & 0x1FFu;
    index = id & 0xFFFu;
}

bool IsValidProjectID(uint32_t project)
{
    // The upper limits here and in the next two checks are the largest values that 11, 9 and 12
    // bits hold. Zero is refused for each part, so an id of valid parts is never 0, the value that
    // stands for no alias.
    return project >= 1 && project <= 2047;
}

bool IsValidDatabaseID(uint32_t database)
{
    return database >= 1 && database <= 511;
}

bool IsValidResIndex(uint32_t index)
{
    return index >= 1 && index <= 4095;
}

// ---- The database -------------------------------------------------------------------

LanguageDB::LanguageDB() : mProjectID(static_cast<int32_t>(sCurrentProjectID))
{
    // List searches can reach the database from here on, before it has any lines.
    DatabaseList().Insert(nullptr, this);
}

// The list node is default-constructed instead of copied, which keeps the copy out of the list. A
// member added to the class has to be added here and in the assignment as well.
LanguageDB::LanguageDB(const LanguageDB& other)
    : UID::Owner(other),
      UID::Generator(other),
      ListNode<LanguageDB, 0>(),
      mLanguageResources(other.mLanguageResources),
      mRegistry(other.mRegistry),
      mFlags(other.mFlags),
      mProjectID(other.mProjectID),
      mExpandedIDRanges(other.mExpandedIDRanges),
      mResolved(other.mResolved)
{
}

// The list node is left alone: the target keeps its own place in the list, or stays outside it,
// whatever the source does.
LanguageDB& LanguageDB::operator=(const LanguageDB& other)
{
    if (this != &other) {
        UID::Owner::operator=(other);
        UID::Generator::operator=(other);
        mLanguageResources = other.mLanguageResources;
        mRegistry = other.mRegistry;
        mFlags = other.mFlags;
        mProjectID = other.mProjectID;
        mExpandedIDRanges = other.mExpandedIDRanges;
        mResolved = other.mResolved;
    }
    return *this;
}

LanguageDB::~LanguageDB()
{
    // The list holds plain pointers, so a database that stayed linked would leave the next search
    // walking into a destroyed object.
    RemoveFromList();
}

const LinkedList<LanguageDB, 0>& LanguageDB::GetList()
{
    return DatabaseList();
}

// Hides the database from the list searches; its lines stay and can still be fetched from it
// directly.
void LanguageDB::RemoveFromList()
{
    DatabaseList().Remove(this);
}

// Reorders the list, so it must not be called in the middle of a walk that goes on with GetNext;
// the searches here call it after their loops have ended.
void LanguageDB::MoveToFront()
{
    LinkedList<LanguageDB, 0>& list = DatabaseList();
    // When Remove reports failure nothing is inserted, so an unlinked database, such as a copy,
    // does not enter the list this way.
    if (list.GetHead() == this || !list.Remove(this))
        return;
    list.Insert(list.GetHead(), this);
}

// Pointers to lines handed out earlier are dead after this. The flags, project id and expanded
// ranges stay.
void LanguageDB::Clear()
{
    mLanguageResources.clear();
    mRegistry.Clear();
    Reset();
}

// Resolved afresh on each call, so a change in the registry or language shows at once. The
// reference is to a member that the next call overwrites.
LocalizeInfo& LanguageDB::ResolveLocalizeInfo()
{
    mResolved.Resolve(mRegistry);
    return mResolved;
}

// Looks only at the map key: neither the disabled flag nor the line's alias matters here. The
// pointer is into this database's own map.
LanguageRes* LanguageDB::FindRes(uint32_t id)
{
    auto it = mLanguageResources.find(ULong32(id));
    return it == mLanguageResources.end() ? nullptr : &it->second;
}

LanguageRes* LanguageDB::FindResByAlias(uint32_t id)
{
    for (auto& [key, line] : mLanguageResources) {
        if (line.mIDAlias == id)
            return &line;
    }
    return nullptr;
}

LanguageRes* LanguageDB::FindResByName(const String& name)
{
    if (name.empty())
        return nullptr;
    // Leading digits are tried as an id first: "123_hello.wav" loses its extension and reads as
    // 123. A name without leading digits, or with the number 0, goes straight on to the file
    // names.
    String stem(name);
    stem.RemoveExtension();
    uint32_t number = 0;
    for (char c : stem) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + static_cast<uint32_t>(c - '0');
    }
    if (number != 0) {
        if (LanguageRes* line = FindRes(number))
            return line;
    }
    // Compared with the full name, extension included and case ignored. This is also the way out
    // when the number is no line of this database.
    for (auto& [key, line] : mLanguageResources) {
        if (line.mhAnimation.GetObjectName().EqualsNoCase(name) || line.mhVoiceData.GetObjectName().EqualsNoCase(name))
            return &line;
    }
    return nullptr;
}

bool LanguageDB::IsInExpandedRanges(uint32_t id) const
{
    // Id 0 counts as covered even when there are no expanded ranges, so it passes this test for
    // any database.
    if (id == 0)
        return true;
    for (const ProjectDatabaseIDPair& pair : mExpandedIDRanges) {
        if (InRange(id, pair))
            return true;
    }
    return false;
}

void LanguageDB::GetIDRanges(DCArray<TRange<ULong32>>& ranges, bool includeExpanded) const
{
    // Added in either case, so the ranges of the pairs start at the second entry appended.
    ranges.Add(TRange<ULong32>());
    if (!includeExpanded)
        return;
    for (const ProjectDatabaseIDPair& pair : mExpandedIDRanges)
        ranges.Add(IDRangeOf(pair));
}

void LanguageDB::CollectIDs(Set<uint32_t>& ids, bool all) const
{
    for (const auto& [key, line] : mLanguageResources) {
        // Uses the id stored in the line, not the map key. Unless all is set, ids inside the
        // expanded ranges are left out; ids already in the set are kept.
        if (line.mID != 0 && (all || !IsInExpandedRanges(line.mID)))
            ids.insert(line.mID);
    }
}

// ---- Across the list ----------------------------------------------------------------

namespace {

// The line in the language database of the dialog graph that the lookup map
// names for it, when the map and that graph are loaded. Without dialog
// graphs the map has nothing to answer, and is not loaded.
LanguageRes* FindThroughLookupMap(uint32_t id, LanguageDB** database)
{
    LanguageDB* (*getLangDB)(Dlg&) = LangEngine::Get().mpGetDlgLangDB;
    if (getLangDB == nullptr)
        return nullptr;
    const Handle<LanguageLookupMap> map = LanguageLookupMap::GetGlobal();
    // Only a map that exists is loaded: a game without one would otherwise
    // have its failed load reported at every line looked up.
    HandleObjectInfo* record = map.GetHandleObjectInfo();
    if (record == nullptr || (record->GetObject() == nullptr && !record->CheckResourceExists()))
        return nullptr;
    const LanguageLookupMap* lookup = map.Get();
    if (lookup == nullptr)
        return nullptr;
    const Handle<Dlg> dlg = lookup->FindDlg(id);
    Dlg* graph = dlg.Get();
    // A gap anywhere in the chain, from graph to database to line, ends in null, and the caller
    // goes on to the list. The disabled flag is not consulted on this route.
    LanguageDB* graphDB = graph != nullptr ? getLangDB(*graph) : nullptr;
    LanguageRes* line = graphDB != nullptr ? graphDB->FindRes(id) : nullptr;
    if (line != nullptr && database != nullptr)
        *database = graphDB;
    return line;
}

} // namespace

LanguageRes* LanguageDB::FindLanguageRes(uint32_t id, LanguageDB** database, bool followAlias)
{
    // Found through the map, the line is taken as it is: no alias followed,
    // the list's order kept.
    if (LanguageRes* line = FindThroughLookupMap(id, database))
        return line;
    LanguageDB* found = nullptr;
    LanguageRes* line = FindInList(id, &found);
    if (line == nullptr)
        return nullptr;
    // Only a caller that asks for the database changes the list's order; a search without it
    // leaves the order alone.
    if (database != nullptr) {
        *database = found;
        found->MoveToFront();
    }
    if (!followAlias || line->mIDAlias == 0)
        return line;
    // The alias may lead to another database or to no line at all, so the first line's database
    // must not stay behind as the answer.
    if (database != nullptr)
        *database = nullptr;
    if (!sbAllowEndlessAliasChain)
        return FindLanguageRes(line->mIDAlias, database, false);

    // Followed to its end; a chain that comes back to a line it passed is
    // refused rather than followed for ever.
    std::set<uint32_t> seen = {id};
    while (line != nullptr && line->mIDAlias != 0) {
        const uint32_t next = line->mIDAlias;
        // The starting id is in the set from the beginning, so a chain 5, 6, 5 is caught on its
        // return to 5, as is a line that names itself.
        if (!seen.insert(next).second) {
            ConsoleLog(0) << "Warning, language resource " << String(id) << " has an alias chain that loops at "
                          << String(next) << "\n";
            if (database != nullptr)
                *database = nullptr;
            return nullptr;
        }
        // Each step looks up one line without following its alias, because the loop does that. A
        // missing target gives null and ends the loop.
        line = FindLanguageRes(next, database, false);
    }
    return line;
}

bool LanguageDB::WriteLanguagePrefs()
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return false;
    PropertySet set;
    const String registerName("register.lanreg");
    set.SetKeyValue<String>(Symbol("Language Register Name"), &registerName, true);
    return WritePropertySetFile(String("prefs_lang.prop"),
                                fileSys->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory) +
                                    "Properties\\Preferences\\prefs_lang.prop",
                                set);
}

LanguageRes* LanguageDB::FindLanguageResByName(const String& name, LanguageDB** database, bool followAlias)
{
    if (name.empty())
        return nullptr;
    LanguageDB* found = nullptr;
    LanguageRes* line = nullptr;
    // Ids of the databases tried here, so that a dialog graph whose database is also in the list
    // is not searched twice.
    Set<int> searched;
    const LinkedList<LanguageDB, 0>& list = DatabaseList();
    for (LanguageDB* db = list.GetHead(); db != nullptr && line == nullptr; db = list.GetNext(db)) {
        if (db->IsDisabled())
            continue;
        searched.insert(db->miUniqueID);
        line = db->FindResByName(name);
        if (line != nullptr)
            found = db;
    }
    if (line == nullptr)
        line = FindInDialogFiles(name, searched, &found);
    if (line == nullptr)
        return nullptr;
    if (database != nullptr) {
        *database = found;
        // Done after the walk is over, since moving a database changes what follows it in the
        // list.
        found->MoveToFront();
    }
    // Follows one alias only, whatever sbAllowEndlessAliasChain says, because the second search is
    // told not to follow.
    if (followAlias && line->mIDAlias != 0) {
        if (database != nullptr)
            *database = nullptr;
        return FindLanguageRes(line->mIDAlias, database, false);
    }
    return line;
}

// The dialog graph files, by name, are listed once per run; each graph that
// loads lends its language database unless that is disabled or was searched
// already.
LanguageRes* LanguageDB::FindInDialogFiles(const String& name, const Set<int>& searched, LanguageDB** found)
{
    LanguageDB* (*getLangDB)(Dlg&) = LangEngine::Get().mpGetDlgLangDB;
    if (getLangDB == nullptr)
        return nullptr;
    static Set<String>* sDialogFiles = nullptr;
    // Filled on the first call and kept from then on, so the file system has to be set up before
    // that; files that appear later are not seen.
    if (sDialogFiles == nullptr) {
        sDialogFiles = new Set<String>();
        if (FileSysBase* fileSys = FileSysBase::Get())
            fileSys->GetFileNames(sDialogFiles, "*.dlog");
    }
    // Getting a graph may load it, so a name that no database holds costs a pass through all the
    // dialog files.
    for (const String& file : *sDialogFiles) {
        const Handle<Dlg> dlg(file);
        Dlg* graph = dlg.Get();
        LanguageDB* db = graph != nullptr ? getLangDB(*graph) : nullptr;
        if (db == nullptr || db->IsDisabled() || searched.count(db->miUniqueID) != 0)
            continue;
        if (LanguageRes* line = db->FindResByName(name)) {
            *found = db;
            return line;
        }
    }
    return nullptr;
}

LanguageDB* LanguageDB::FindDatabase(int databaseID, bool skipDisabled)
{
    const LinkedList<LanguageDB, 0>& list = DatabaseList();
    for (LanguageDB* db = list.GetHead(); db != nullptr; db = list.GetNext(db)) {
        if (skipDisabled && db->IsDisabled())
            continue;
        // The project is not compared: if two projects share a database number, the first in the
        // list wins.
        if (db->miUniqueID == databaseID)
            return db;
    }
    return nullptr;
}

// Disabled databases are searched too, unlike in the searches for lines.
LanguageDB* LanguageDB::FindDatabaseByAlias(uint32_t id)
{
    const LinkedList<LanguageDB, 0>& list = DatabaseList();
    for (LanguageDB* db = list.GetHead(); db != nullptr; db = list.GetNext(db)) {
        if (db->FindResByAlias(id) != nullptr)
            return db;
    }
    return nullptr;
}

// Appends in list order and does not empty the array first.
void LanguageDB::CollectDatabasesHolding(uint32_t id, DCArray<LanguageDB*>& out, bool skipDisabled)
{
    const LinkedList<LanguageDB, 0>& list = DatabaseList();
    for (LanguageDB* db = list.GetHead(); db != nullptr; db = list.GetNext(db)) {
        if (skipDisabled && db->IsDisabled())
            continue;
        if (db->FindRes(id) != nullptr)
            out.Add(db);
    }
}

// "Menu.landb" and "English" give "menu_english.landb". An empty base gives "_english.landb",
// which SetCurLanguage uses as an ending to look for.
String LanguageDB::MakeFileName(const String& base, const String& language)
{
    String stem(base);
    if (const size_t dot = stem.find_last_of('.'); dot != String::npos)
        stem.erase(dot);
    String name = stem + "_" + language + ".landb";
    name.ToLower();
    return name;
}

// ---- The current language ----------------------------------------------------------

namespace {

// The localized folder of a language, switched on or not; null without one.
FileSys_Directory* FindLocalizedFolder(FileSysBase* fileSys, const String& language, String& path)
{
    if (fileSys == nullptr)
        return nullptr;
    const String data = fileSys->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory);
    if (data.empty())
        return nullptr;
    // The data directory is joined without a separator, so it has to end in one. The path is set
    // even when no such folder is found.
    path = data + "Localized\\" + language + "\\";
    return fileSys->FindDirectory(path);
}

} // namespace

void LanguageDB::SetCurLanguage(const String& name)
{
    String language(name);
    language.ToLower();
    if (language.empty())
        language = "english";

    LangEngine& engine = LangEngine::Get();
    FileSysBase* fileSys = FileSysBase::Get();
    String path;
    if (engine.mpHasPackFolder != nullptr && engine.mpHasPackFolder() && fileSys != nullptr) {
        // The files of switched-off folders are not listed, so the language's
        // own localized folder counts as its data too: it is what the switch
        // turns on.
        bool confirmed = FindLocalizedFolder(fileSys, language, path) != nullptr;
        // With French wanted this is "_french.landb", and any database file with that ending
        // proves the language is there.
        const String wanted = MakeFileName(String(), language);
        Set<String> files;
        fileSys->GetFileNames(&files, "*.landb");
        String fallback;
        for (auto it = files.begin(); it != files.end() && !confirmed; ++it) {
            String lower(*it);
            lower.ToLower();
            if (lower.EndsWith(wanted)) {
                confirmed = true;
                break;
            }
            // One fallback is enough; from then on the loop only looks for the wanted language.
            if (!fallback.empty())
                continue;
            // "menu_german.landb" is cut to "german.landb" and then to "german", which becomes the
            // fallback if LocalizeInfo gives it an index other than 0.
            String rest = lower;
            if (const size_t underscore = rest.find_last_of('_'); underscore != String::npos)
                rest.erase(0, underscore + 1);
            rest.RemoveExtension();
            if (LocalizeInfo::GetLanguageIndex(rest) != 0)
                fallback = rest;
        }
        if (!confirmed)
            language = fallback.empty() ? String("english") : fallback;
    }

    if (PropertySet* prefs = Preferences()) {
        String current;
        prefs->GetKeyValue<String>(kKeyGameLanguage, &current, true);
        // Written only on a change: the write runs this function again through the key callback,
        // and without the test each run would write once more.
        if (current != language)
            prefs->SetKeyValue<String>(kKeyGameLanguage, &language, true);
    }

    if (FindLocalizedFolder(fileSys, language, path) != nullptr) {
        // Setting the preference above runs this again from its key callback,
        // before the folder is open: a folder is named once, and again only
        // after another language's folder was named.
        static String sNamed;
        if (path != sNamed)
            ConsoleLog(2) << "Enabled Localized directory " << FileSysBase::ShownPath(path) << "\n";
        sNamed = path;
        if (engine.mpSetLocalizationEnabled != nullptr)
            engine.mpSetLocalizationEnabled(language, true);
    }
    // Comes last so that it sees the folder enabled above, and runs even when the language has no
    // localized folder.
    if (engine.mpRefreshOpenLocalizations != nullptr)
        engine.mpRefreshOpenLocalizations();
}

// Answers from the localizations that are switched on, not from the preference: the first enabled
// one in map order, or "english" when there is none or the hook is not set.
String LanguageDB::GetCurLanguage()
{
    Map<String, bool> languages;
    Map<String, bool> others;
    if (LangEngine::Get().mpGetLocalizationStates != nullptr)
        LangEngine::Get().mpGetLocalizationStates(languages, others);
    for (const auto& [name, enabled] : languages) {
        if (enabled)
            return name;
    }
    return String("english");
}
