/*
 * Keeps track of the one database that serves as the game's, and answers queries about its records
 * and the preference that names it. SetGameLangDB first releases the old database, then installs
 * the new one, enables its localization and passes the language on to LanguageDB. Loaded records
 * are copies, so a release unloads them and marks those that stay loaded; ReleaseRecord unloads a
 * marked copy once its last lock is gone. The current handle and the character locale are
 * function-local statics shared by these methods.
 */
#include "lang/LanguageDatabase.h"

#include "core/Set.h"
#include "filesys/FileSysBase.h"
#include "lang/LangEngine.h"
#include "lang/LanguageDB.h"
#include "lang/LanguageDescriptions.h"
#include "lang/LanguageRes.h"
#include "lang/PropertyFileWriter.h"
#include "meta/HandleObjectInfo.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

#include <cstdlib>

namespace {

const Symbol kKeyGameLanguageDatabase("Game Language Database");

Handle<LanguageDatabase>& GameDB()
{
    static Handle<LanguageDatabase> sHandle;
    return sHandle;
}

String& CharacterLocale()
{
    static String sLocale("english");
    return sLocale;
}

PropertySet* Preferences()
{
    const LangEngine& engine = LangEngine::Get();
    return engine.mpGetPreferences != nullptr ? engine.mpGetPreferences() : nullptr;
}

void SetLocalizationEnabled(const String& name, bool enabled)
{
    if (LangEngine::Get().mpSetLocalizationEnabled != nullptr)
        LangEngine::Get().mpSetLocalizationEnabled(name, enabled);
}

// Takes the name by value, so the caller's string keeps its extension.
String WithoutExtension(String name)
{
    name.RemoveExtension();
    return name;
}

} // namespace

LanguageResource* LanguageDatabase::GetResource(int32_t id)
{
    auto it = mLanguageResources.find(id);
    return it != mLanguageResources.end() ? &it->second : nullptr;
}

LanguageResource* LanguageDatabase::FindResourceByFileName(const String& name)
{
    // Reads leading digits, so "120.wav" gives 120; a name without them gives 0, which switches
    // the number test off.
    const long long number = std::strtoll(name.c_str(), nullptr, 10);
    // Names and number are tested together on each record, so the first record that fits either
    // way wins. For "120.wav", record 120 is returned before a record 300 whose voice has that
    // very name. Names must match in case here.
    for (auto& [id, record] : mLanguageResources) {
        if (record.mhAnimation.GetObjectName() == name || record.mhVoiceData.GetObjectName() == name)
            return &record;
        if (number != 0 && number == record.mId)
            return &record;
    }
    return nullptr;
}

LanguageResource* LanguageDatabase::AddResource(int32_t)
{
    return nullptr;
}

int32_t LanguageDatabase::GetTotalTextLength(const String* prefix, bool voicedOnly)
{
    int32_t total = 0;
    for (auto& [id, record] : mLanguageResources) {
        if (prefix != nullptr && !record.mPrefix.EqualsNoCase(*prefix))
            continue;
        if (voicedOnly && !record.mFlags.Has(LanguageRes::eIsVoiced))
            continue;
        if (record.mFlags.Has(LanguageRes::eIsSilent))
            continue;
        // A copy, because StripTextMarkup edits in place and the record must keep its markup.
        // "[angry] Hello there" adds 11: the space inside counts, the bracketed part does not.
        String text = record.mText;
        StripTextMarkup(text);
        total += static_cast<int32_t>(text.size());
    }
    return total;
}

Handle<LanguageDatabase> LanguageDatabase::GetGameLangDB()
{
    return GameDB();
}

void LanguageDatabase::ReleaseGameLangDB()
{
    Handle<LanguageDatabase>& current = GameDB();
    if (current.IsEmpty())
        return;
    // Mirrors SetGameLangDB, which enables a localization only for a database that loads. This and
    // the purge flag come before Clear, as both need the handle.
    if (current.Get() != nullptr)
        SetLocalizationEnabled(WithoutExtension(current.GetObjectName()), false);
    if (HandleObjectInfo* record = current.GetHandleObjectInfo())
        record->SetNonPurgeable(false);
    current.Clear();
    // Loaded records are copies of the old database's: the next load reads
    // the new one. A locked copy keeps its words while it is locked.
    MetaClassDescription* type = MetaClassDescriptionStore<LanguageResource>::Get();
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->UnloadAllOfType(type);
    // Copies that are still loaded after the unload are marked, so that ReleaseRecord can drop
    // them later.
    LinkedList<HandleObjectInfo, 0>& records = HandleObjectInfo::GetRecordList();
    for (HandleObjectInfo* record = records.GetHead(); record != nullptr; record = records.GetNext(record)) {
        // The type is compared first, which is what makes the cast below valid.
        if (record->GetObjectDescription() == type && record->GetObject() != nullptr &&
            record->HasFlags(HandleObjectInfo::eCached))
            static_cast<LanguageResource*>(record->GetObject())->mbFromReleasedDatabase = true;
    }
}

void LanguageDatabase::ReleaseRecord(HandleLock<LanguageResource>& lock)
{
    // The plain handle keeps the record while the lock goes.
    const Handle<LanguageResource> record(lock.GetHandleObjectInfo());
    lock.Clear();
    HandleObjectInfo* info = record.GetHandleObjectInfo();
    const auto* object = info != nullptr ? static_cast<const LanguageResource*>(info->GetObject()) : nullptr;
    // The count is read after this lock was cleared, so it shows what others still hold. With two
    // locks, the first release sees 1 and keeps the copy, the second sees 0 and unloads it.
    // Unmarked records stay loaded.
    if (object != nullptr && object->mbFromReleasedDatabase && info->GetLockCount() <= 0)
        info->Unload();
}

void LanguageDatabase::SetGameLangDB(const String& name)
{
    const Handle<LanguageDatabase> next(name);
    // Choosing the current database again must do nothing; otherwise its loaded records would be
    // thrown away for no change.
    if (!GameDB().IsEmpty() && next.GetHandleObjectInfo() == GameDB().GetHandleObjectInfo())
        return;
    // Has to run before the assignment, because it works on the handle in GameDB and would
    // otherwise release the new database.
    ReleaseGameLangDB();
    GameDB() = next;
    // The old database is gone by now even if the new one does not load; the locale and the
    // current language then keep their earlier values.
    if (next.Get() == nullptr)
        return;
    const String language = WithoutExtension(next.GetObjectName());
    SetLocalizationEnabled(language, true);
    // A language missing from this table gets the "english" locale.
    static const char* const kLocales[] = {"german", "french", "italian", "czech", "polish", "russian", "spanish"};
    String locale("english");
    for (const char* candidate : kLocales) {
        if (language.EqualsNoCase(String(candidate))) {
            locale = candidate;
            break;
        }
    }
    // Kept, not applied: the process's character classes stay the "C"
    // locale's, so every text routine reads the same in every language.
    CharacterLocale() = locale;
    // Keeps the database in memory while it is the game's; ReleaseGameLangDB takes the flag back.
    if (HandleObjectInfo* record = GameDB().GetHandleObjectInfo())
        record->SetNonPurgeable(true);
    // "german.langdb" passes on "german". LanguageDB may settle on another language if it finds no
    // data for this one.
    LanguageDB::SetCurLanguage(language);
}

bool LanguageDatabase::WriteLanguagePrefsFile()
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return false;
    const char* ext = MetaClassDescriptionStore<LanguageDatabase>::Get()->mpExt;
    const String english("english");
    const String database = english + "." + (ext != nullptr ? ext : "");
    PropertySet set;
    set.SetKeyValue<String>(Symbol("Game Language Database"), &database, true);
    set.SetKeyValue<String>(Symbol("System Language"), &english, true);
    set.SetKeyValue<String>(Symbol("Game Language"), &english, true);
    return WritePropertySetFile(String("prefs_language.prop"),
                                fileSys->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory) +
                                    "Properties\\Preferences\\prefs_language.prop",
                                set);
}

String LanguageDatabase::GetGameLangDBName()
{
    if (ObjCacheMgr::Get() == nullptr)
        return String();
    PropertySet* prefs = Preferences();
    if (prefs == nullptr)
        return String();
    // A getter that may write: the default is stored in the preferences the first time the key is
    // found missing.
    if (!prefs->ExistKey(kKeyGameLanguageDatabase, true)) {
        const String english("english.langdb");
        prefs->SetKeyValue<String>(kKeyGameLanguageDatabase, &english, true);
    }
    String name;
    prefs->GetKeyValue<String>(kKeyGameLanguageDatabase, &name, true);
    return name;
}

bool LanguageDatabase::IsUsingOnlyLocalDatabase()
{
    bool local = false;
    if (PropertySet* prefs = Preferences())
        prefs->GetKeyValue<bool>(Symbol("SQL Use Only Local Database"), &local, true);
    return local;
}

bool LanguageDatabase::IsResourceAvailable(int32_t id)
{
    return !IsUsingOnlyLocalDatabase() || HasResource(id);
}

bool LanguageDatabase::IsResourceModified(int32_t id)
{
    if (!IsUsingOnlyLocalDatabase())
        return true;
    const LanguageResource* record = GetResource(id);
    return record != nullptr && record->IsModified();
}

bool LanguageDatabase::AcceptResourceUnlessLocal(int32_t id, int32_t argument)
{
    return IsUsingOnlyLocalDatabase() || AcceptResource(id, argument, -1);
}

bool LanguageDatabase::HasGameLangDBFile()
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return false;
    Set<String> names;
    fileSys->GetFileNamesWithExtension(&names, "langdb");
    // Leaves before the name is asked for, so without any such file the default preference is not
    // written from here.
    if (names.empty())
        return false;
    const String wanted = GetGameLangDBName();
    for (const String& name : names) {
        if (name.FileName().EqualsNoCase(wanted))
            return true;
    }
    return false;
}

// The reference stays valid for the whole run, but its text changes with the next switch; copy it
// to keep the old value.
const String& LanguageDatabase::GetCharacterLocale()
{
    return CharacterLocale();
}

void StripTextMarkup(String& text)
{
    text.RemoveEnclosed(String("["), String("]"), true);
    text.RemoveEnclosed(String("{"), String("}"), true);
    // Last, because removing a span at either end can leave blanks there: "[sad] Goodbye {beat}"
    // comes out as "Goodbye".
    text.Trim();
}
