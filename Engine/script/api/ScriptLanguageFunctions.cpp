// The language module: the current language of the project language
// databases, the game language database (its choice, its records read and
// edited, a new empty one), advancing the current line and the phoneme table
// of lip sync; the localization module: which localized folders are on; and
// two
// functions of the system module that serve the language data: the project
// id that new databases take, and note categories.
#include "GameApp/GameEngine.h"
#include "anim/ChoreDescriptions.h"
#include "anim/PhonemeTable.h"
#include "core/Console.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileSys_Directory.h"
#include "lang/LangEngine.h"
#include "lang/Subtitle.h"
#include "meta/MetaStream.h"
#include "script/ScriptHandles.h"
#include "script/ScriptObject.h"
#include "lang/LanguageDB.h"
#include "lang/LanguageDescriptions.h"
#include "lang/Note.h"
#include "meta/PropertySet.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"

#include <lua.hpp>

namespace {

// Both keys address the preferences property set. luaLanguageGetTextFromID reads this one, and
// luaLanguageSetDatabase writes the one below.
const Symbol kKeyStripDirectorsComments("Strip director's comments");
const Symbol kKeyGameLanguageDatabase("Game Language Database");

// A game language database argument: a name (given the "langdb" extension)
// or the proxy of a database handle; empty when neither.
Handle<LanguageDatabase> GetParamLanguageDatabaseHandle(lua_State* L, int index)
{
    // The class description tells the argument reader which resource type is meant. Callers still
    // test Get() for null before they use the database.
    return Handle<LanguageDatabase>(
        ScriptArguments::GetParamHandleRecord(L, index, MetaClassDescriptionStore<LanguageDatabase>::Get()));
}

// (database, id, optional strip flag): the record's text, "" without one.
// Without a third argument the director's comments go unless the preference
// says to keep them.
int luaLanguageGetTextFromID(lua_State* L)
{
    // The argument count is kept because an omitted flag and a false one mean different things:
    // (db, 5) goes to the preference, while (db, 5, false) keeps the comments whatever the
    // preference says.
    const int n = ScriptArguments::Begin(L);
    const Handle<LanguageDatabase> database = GetParamLanguageDatabaseHandle(L, 1);
    const int32_t id = ScriptArguments::GetIntTruncated(L, 2);
    // The starting value holds when no flag is given and there is no preferences callback or no
    // property set behind it, so text is stripped by default.
    bool strip = true;
    if (n >= 3) {
        strip = lua_toboolean(L, 3) != 0;
    } else if (LangEngine::Get().mpGetPreferences != nullptr) {
        if (PropertySet* prefs = LangEngine::Get().mpGetPreferences())
            prefs->GetKeyValue<bool>(kKeyStripDirectorsComments, &strip, true);
    }
    String text;
    // A missing database and a missing record both leave the text empty, so a script cannot tell
    // them from a record without text.
    if (LanguageDatabase* db = database.Get()) {
        if (const LanguageResource* record = db->GetResource(id))
            text = record->mText;
    }
    // Stripping works on the local String, so the record in the database keeps its markup for
    // later calls.
    if (strip)
        StripTextMarkup(text);
    lua_settop(L, 0);
    lua_pushstring(L, text.c_str());
    return 1;
}

// The preferences arrive through a callback that the language engine may not have been given. The
// null answer covers both an unset callback and one that has no property set, so callers need a
// single test.
PropertySet* Preferences()
{
    return LangEngine::Get().mpGetPreferences != nullptr ? LangEngine::Get().mpGetPreferences() : nullptr;
}

// The preference's key callback makes the named database the game's; the
// direct call then finds it current already.
int luaLanguageSetDatabase(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The handle has to be made before the stack is cleared, since it is read from argument 1.
    const Handle<LanguageDatabase> database = GetParamLanguageDatabaseHandle(L, 1);
    lua_settop(L, 0);
    // A database that does not resolve ends the call here, before the preference is written, so
    // the earlier choice stays in force.
    if (database.Get() == nullptr)
        return 0;
    // The name is taken from the handle and not from the argument, so a string and a handle proxy
    // store the same kind of value in the preference.
    const String name = database.GetObjectName();
    if (PropertySet* prefs = Preferences())
        prefs->SetKeyValue<String>(kKeyGameLanguageDatabase, &name, true);
    // This call stands outside the test for preferences, so the game's database is switched even
    // when there is nowhere to record the choice.
    LanguageDatabase::SetGameLangDB(name);
    return 0;
}

// Arguments given come back ahead of the name.
int luaLanguageGetCurLanguage(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Handle<LanguageDatabase> database = LanguageDatabase::GetGameLangDB();
    String name;
    // Without a game database the name stays empty, and the script gets "" instead of nil.
    if (database.Get() != nullptr) {
        name = database.GetObjectName();
        // The script sees the bare language name: "English.langdb" is answered as "English".
        name.RemoveExtension();
    }
    lua_pushstring(L, name.c_str());
    // The whole stack is returned. Called with no arguments this gives one result; called with one
    // stray argument it gives two, and the name is the last.
    return lua_gettop(L);
}

// Clears its arguments before pushing, so unlike luaLanguageGetCurLanguage it gives exactly one
// result however it is called.
int luaLanguageGetDatabase(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    const Handle<LanguageDatabase> database = LanguageDatabase::GetGameLangDB();
    // The null test runs first, so no proxy is attempted for an absent database. A push that
    // reports 0 is answered with nil too, which keeps the promise of one result.
    if (database.Get() == nullptr || ScriptObject::PushHandleProxy(L, database, ScriptObject::eStateObject) == 0)
        lua_pushnil(L);
    return 1;
}

// An empty database under the name (extension "langdb"); a plain name goes
// into the game data directory's "Language" folder.
int luaLanguageCreateDatabase(lua_State* L)
{
    ScriptArguments::Begin(L);
    String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    // The extension is set before the checks below, so the lookup, the file test and the file that
    // is written all use the same name.
    name.SetExtension("langdb");
    const Handle<LanguageDatabase> existing(name);
    FileSysBase* fileSys = FileSysBase::Get();
    // A name is taken if its handle resolves to a database or if the file system knows the file.
    // Either one refuses the call with false before a stream is opened for writing.
    if (existing.Get() != nullptr || (fileSys != nullptr && fileSys->FileExists(name))) {
        ConsoleLog(0, "ScriptError") << "LanguageDatabase \"" << name << "\" already exists!\n";
        lua_pushboolean(L, 0);
        return 1;
    }
    // A name with a slash of either kind is used as a path unchanged. A plain "French" has become
    // "French.langdb" by now and ends as "Language\French.langdb" under the game data directory;
    // without a file system the bare name is opened.
    String path = name;
    if (name.find('\\') == String::npos && name.find('/') == String::npos && fileSys != nullptr)
        path = fileSys->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory) + "Language\\" + name;
    MetaStream stream;
    // Failure to open answers false, as a taken name does, but without a console line.
    if (!stream.Open(path, eMetaStream_Write)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // A default-constructed database goes through the ordinary serialize operation, so the new
    // file has the layout that the class description dictates, with no records added here.
    LanguageDatabase empty;
    Meta::PerformOperation(&empty, MetaClassDescriptionStore<LanguageDatabase>::Get(), nullptr, eMetaOpSerialize,
                           &stream);
    ConsoleLog(0, "FileSystem") << "Created \"" << path.FileName() << "\".\n";
    stream.Close();
    lua_pushboolean(L, 1);
    return 1;
}

// Adding records is not settled: the database gives none, so nothing is
// added.
int luaLanguageDatabaseAdd(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Handle<LanguageDatabase> database = GetParamLanguageDatabaseHandle(L, 1);
    // Every argument is turned into a C++ value before the stack is cleared; the steps after that
    // no longer depend on Lua.
    const String text = ScriptArguments::GetString(L, 2);
    const Handle<Animation> animation = ScriptHandles::GetParamAnimationHandle(L, 3);
    const Handle<SoundData> voice(ScriptHandles::GetParamHandleInfo(L, 4).Get());
    lua_settop(L, 0);
    LanguageDatabase* db = database.Get();
    // The null test on the database guards the call, and the null test on the record guards the
    // setters, so both failures end the same way, with no result for the script.
    LanguageResource* record = db != nullptr ? db->AddResource(-1) : nullptr;
    if (record != nullptr) {
        record->SetText(text);
        record->SetAnimation(animation);
        record->SetVoiceData(voice);
        record->SetShared(false);
    }
    return 0;
}

// Reads the database from argument 1 and the id from argument 2, so it must run before the caller
// clears the stack. Null stands for a missing database as well as an unknown id. Callers use the
// pointer at once and do not free it.
LanguageResource* GetParamRecord(lua_State* L)
{
    LanguageDatabase* db = GetParamLanguageDatabaseHandle(L, 1).Get();
    return db != nullptr ? db->GetResource(ScriptArguments::GetIntTruncated(L, 2)) : nullptr;
}

// The record is handed out as a script object that refers to it, not as a table of its values. A
// missing record and a proxy that could not be made both give nil.
int luaLanguageGetResource(lua_State* L)
{
    ScriptArguments::Begin(L);
    LanguageResource* record = GetParamRecord(L);
    lua_settop(L, 0);
    Ptr<ScriptObject> proxy =
        record != nullptr ? ScriptHandles::GetScriptObject(record, MetaClassDescriptionStore<LanguageResource>::Get())
                          : Ptr<ScriptObject>();
    if (proxy)
        proxy->Push(L);
    else
        lua_pushnil(L);
    return 1;
}

// A missing record answers false, the same as a record whose flag is clear.
int luaLanguageGetRecordLipSyncIgnoreText(lua_State* L)
{
    ScriptArguments::Begin(L);
    const LanguageResource* record = GetParamRecord(L);
    lua_settop(L, 0);
    lua_pushboolean(L, record != nullptr && record->mFlags.Has(LanguageRes::eLipsyncIgnoreText));
    return 1;
}

// The counterpart of GetParamRecord for lookups by file name, with the name in argument 2. It too
// must run before the stack is cleared, and gives null for a missing database or an unmatched
// name.
LanguageResource* GetParamRecordByFile(lua_State* L)
{
    LanguageDatabase* db = GetParamLanguageDatabaseHandle(L, 1).Get();
    const String file = ScriptArguments::GetString(L, 2);
    return db != nullptr ? db->FindResourceByFileName(file) : nullptr;
}

// The text is returned as stored: luaLanguageGetTextFromID strips director's comments, this lookup
// does not.
int luaLanguageGetTextFromFile(lua_State* L)
{
    ScriptArguments::Begin(L);
    const LanguageResource* record = GetParamRecordByFile(L);
    lua_settop(L, 0);
    lua_pushstring(L, record != nullptr ? record->mText.c_str() : "");
    return 1;
}

// An empty string can mean that no record matched or that the record has an empty prefix.
int luaLanguageGetPrefixFromFile(lua_State* L)
{
    ScriptArguments::Begin(L);
    const LanguageResource* record = GetParamRecordByFile(L);
    lua_settop(L, 0);
    lua_pushstring(L, record != nullptr ? record->mPrefix.c_str() : "");
    return 1;
}

// The id 0 stands for "no record found", so scripts have to test for 0 and not for nil.
int luaLanguageGetIDFromFile(lua_State* L)
{
    ScriptArguments::Begin(L);
    const LanguageResource* record = GetParamRecordByFile(L);
    lua_settop(L, 0);
    lua_pushnumber(L, record != nullptr ? record->mId : 0);
    return 1;
}

int luaLanguageSetAnimationFile(lua_State* L)
{
    ScriptArguments::Begin(L);
    LanguageResource* record = GetParamRecord(L);
    // Argument 3 is read as a plain string and the handle is built from it by name. Whether the
    // animation exists is not tested here.
    const String name = ScriptArguments::GetString(L, 3);
    lua_settop(L, 0);
    if (record != nullptr)
        record->SetAnimation(Handle<Animation>(name));
    return 0;
}

// -1 (or nothing) advances the showing line with the least time left.
int luaLangAdvanceCurrentLine(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    // A missing argument is turned into -1, so both ways of asking for the current line take the
    // same branch.
    const int32_t id = n >= 1 ? ScriptArguments::GetIntTruncated(L, 1) : -1;
    lua_settop(L, 0);
    if (id == -1) {
        Subtitle::AdvanceCurrent();
    } else if (Subtitle* subtitle = Subtitle::FindActive(id)) {
        subtitle->AdvanceToEnd();
    }
    return 0;
}

// Binds a phoneme to an animation or to a chore; the type of the third argument decides which. The
// script gets no result, so a refused call looks the same as a successful one.
int luaPhonemeTableAddAnimation(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Handle<PhonemeTable> table(
        ScriptArguments::GetParamHandleRecord(L, 1, MetaClassDescriptionStore<PhonemeTable>::Get()).Get());
    const Symbol phoneme = ScriptArguments::GetParamSymbol(L, 2);
    const Ptr<HandleObjectInfo> resource = ScriptHandles::GetParamHandleInfo(L, 3);
    lua_settop(L, 0);
    PhonemeTable* loaded = table.Get();
    if (loaded == nullptr || !resource)
        return 0;
    const HandleBase handle(resource.Get());
    // The object itself is required here, not just its name, before its type is looked at. A
    // resource that does not resolve leaves the table unchanged.
    if (handle.GetHandleObjectPointer() == nullptr)
        return 0;
    // Types are told apart by comparing description pointers. A resource that is neither an
    // animation nor a chore falls through both tests and changes nothing.
    MetaClassDescription* type = resource->GetObjectDescription();
    if (type == MetaClassDescriptionStore<Animation>::Get())
        loaded->SetAnimation(phoneme, Handle<Animation>(resource.Get()));
    else if (type == MetaClassDescriptionStore<Chore>::Get())
        loaded->SetChore(phoneme, Handle<Chore>(resource.Get()));
    return 0;
}

// ---- localization ----------------------------------------------------------------

int luaLocalizationGetEnabled(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    bool enabled = false;
    if (FileSysBase* fileSys = FileSysBase::Get()) {
        // The directory is looked up by its full path with the closing separator: "French" becomes
        // "Localized\French\" under the game data directory.
        const String path = fileSys->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory) + "Localized\\" + name + "\\";
        FileSys_Directory* directory = fileSys->FindDirectory(path);
        // A folder the file system does not know counts as off, so false does not prove that the
        // folder exists.
        enabled = directory != nullptr && !directory->IsDisabled();
    }
    lua_pushboolean(L, enabled);
    return 1;
}

// Returns a set by value, so callers can change it without touching the preference. Without
// preferences the set is empty.
Set<String> OpenLocalizations()
{
    Set<String> names;
    if (PropertySet* prefs = Preferences())
        prefs->GetKeyValue<Set<String>>(Symbol("Open Localizations"), &names, true);
    return names;
}

int luaLocalizationSetEnabled(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    const bool enable = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    GameEngine::SetLocalizationEnabled(name, enable);
    // The set is read after the call above, so whatever that call changes in the preference is
    // included when the set is applied as a whole.
    Set<String> names = OpenLocalizations();
    GameEngine::EnableLocalization(&names);
    return 0;
}

int luaLocalizationClearAll(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The same empty set is first stored and then applied. Without preferences the second step
    // still runs.
    Set<String> none;
    if (PropertySet* prefs = Preferences())
        prefs->SetKeyValue<Set<String>>(Symbol("Open Localizations"), &none, true);
    GameEngine::EnableLocalization(&none);
    // Keeps its arguments: they are its results.
    return lua_gettop(L);
}

// Arguments given come back ahead of the table.
int luaLocalizationGetAll(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Set<String> names = OpenLocalizations();
    // The launcher page's bridge takes plain values: the names one by one.
    if (ScriptManager::sbValuesAsText) {
        for (const String& name : names) {
            // The number of names is open, while Lua guarantees a C function a limited number of
            // free stack slots, so room is asked for before the push.
            lua_checkstack(L, 1);
            lua_pushstring(L, name.c_str());
        }
        // With one argument and two open localizations this returns three values: the argument,
        // then the names.
        return lua_gettop(L);
    }
    lua_newtable(L);
    // Lua arrays start at 1, so the names can be walked with ipairs and counted with #.
    int key = 1;
    for (const String& name : names) {
        lua_pushstring(L, name.c_str());
        lua_rawseti(L, -2, key++);
    }
    return lua_gettop(L);
}

// Arguments given come back ahead of the name.
int luaLangGetCurLanguage(lua_State* L)
{
    ScriptArguments::Begin(L);
    // This asks LanguageDB, not the game's LanguageDatabase that luaLanguageGetCurLanguage names.
    // The local String keeps the characters alive until Lua has copied them.
    const String language = LanguageDB::GetCurLanguage();
    lua_pushstring(L, language.c_str());
    return lua_gettop(L);
}

int luaLangSetCurLanguage(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The argument is read before the stack is cleared; a swapped order would read an empty stack.
    LanguageDB::SetCurLanguage(ScriptArguments::GetString(L, 1));
    lua_settop(L, 0);
    return 0;
}

int luaProjectSetID(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The id is stored unsigned, so a script that passes -1 sets 4294967295.
    LanguageDB::sCurrentProjectID = static_cast<uint32_t>(ScriptArguments::GetIntTruncated(L, 1));
    lua_settop(L, 0);
    return 0;
}

// (name, optional colour table {r, g, b, a}); black without one.
int luaNoteAddCategory(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    // Opaque black is the fallback. It also holds when the second argument is something other than
    // a table.
    Color color(0.0f, 0.0f, 0.0f, 1.0f);
    if (n >= 2 && lua_istable(L, 2))
        ScriptArguments::GetParamColor(L, 2, color);
    NoteCategory::AddCategory(name, color);
    lua_settop(L, 0);
    return 0;
}

// Builds a static node that puts the function on the module's list during static initialisation.
// One name serves three ends: LANGUAGE_FUNCTION(LangSetCurLanguage) makes sLangSetCurLanguage,
// points to luaLangSetCurLanguage and registers "LangSetCurLanguage". Renaming a function
// therefore renames it for scripts.
#define LANGUAGE_FUNCTION(name) ScriptFunctionNode s##name(gLanguageScriptFunctions, &lua##name, #name)
LANGUAGE_FUNCTION(PhonemeTableAddAnimation);
LANGUAGE_FUNCTION(LanguageSetDatabase);
LANGUAGE_FUNCTION(LanguageGetDatabase);
LANGUAGE_FUNCTION(LanguageGetCurLanguage);
LANGUAGE_FUNCTION(LanguageCreateDatabase);
LANGUAGE_FUNCTION(LanguageDatabaseAdd);
LANGUAGE_FUNCTION(LanguageGetResource);
LANGUAGE_FUNCTION(LanguageGetRecordLipSyncIgnoreText);
LANGUAGE_FUNCTION(LanguageGetTextFromID);
LANGUAGE_FUNCTION(LanguageGetTextFromFile);
LANGUAGE_FUNCTION(LanguageGetPrefixFromFile);
LANGUAGE_FUNCTION(LanguageGetIDFromFile);
LANGUAGE_FUNCTION(LanguageSetAnimationFile);
LANGUAGE_FUNCTION(LangAdvanceCurrentLine);
LANGUAGE_FUNCTION(LangGetCurLanguage);
LANGUAGE_FUNCTION(LangSetCurLanguage);
#undef LANGUAGE_FUNCTION
// The same scheme, but the nodes go on the localization module's list.
#define LOCALIZATION_FUNCTION(name) ScriptFunctionNode s##name(gLocalizationScriptFunctions, &lua##name, #name)
LOCALIZATION_FUNCTION(LocalizationGetAll);
LOCALIZATION_FUNCTION(LocalizationGetEnabled);
LOCALIZATION_FUNCTION(LocalizationSetEnabled);
LOCALIZATION_FUNCTION(LocalizationClearAll);
#undef LOCALIZATION_FUNCTION

} // namespace

// The module list is built where the rest of the module is (ScriptSystemFunctions.cpp).
SCRIPT_FUNCTION_EXPORT(NoteAddCategory, &luaNoteAddCategory);
SCRIPT_FUNCTION_EXPORT(ProjectSetID, &luaProjectSetID);
