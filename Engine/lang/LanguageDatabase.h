// LanguageDatabase ("langdb"): the game language database of the classic
// dialog system: its records (LanguageResource) by integer id. One database
// at a time is the game's: the preference "Game Language Database" names it,
// and records load from it by "<id>.langres".
//
// Main thread only.
#pragma once

#include "core/Map.h"
#include "core/String.h"
#include "lang/LanguageResource.h"

class LanguageDatabase {
public:
    // The record with that id, or null. Records belong to the database.
    LanguageResource* GetResource(int32_t id);
    bool HasResource(int32_t id) { return GetResource(id) != nullptr; }
    // The record checks of the tools. Without the preference "SQL Use Only
    // Local Database" every record counts as available and modified; with
    // it, the record must exist (and be modified).
    bool IsResourceAvailable(int32_t id);
    bool IsResourceModified(int32_t id);
    bool AcceptResource(int32_t id, int32_t, int32_t) { return true; }
    bool AcceptResourceUnlessLocal(int32_t id, int32_t argument);
    bool RefuseResource(int32_t, int32_t) { return false; }
    String GetResourceNote(int32_t) { return String(); }
    // The preference "SQL Use Only Local Database"; false without it.
    static bool IsUsingOnlyLocalDatabase();
    // The first record, by id, whose animation or else voice is named so
    // exactly; else the record whose id the name reads as (not 0).
    LanguageResource* FindResourceByFileName(const String& name);
    // Adding records at run time is not settled: nothing is added, null.
    LanguageResource* AddResource(int32_t id);
    // The letters of the texts, markup stripped, of the records with that
    // prefix (any when null), voiced ones only when asked, never silent ones.
    int32_t GetTotalTextLength(const String* prefix, bool voicedOnly);

    // ---- the game database -------------------------------------------------
    static Handle<LanguageDatabase> GetGameLangDB();
    // Makes the named database the game's: its localization is enabled, the
    // previous one's disabled, and the project databases take its language.
    // A name that does not load still replaces the previous database.
    static void SetGameLangDB(const String& name);
    static void ReleaseGameLangDB();
    // Lets go of a lock on a loaded record. A copy that outlived a switch of
    // the game database (locked while its line played on) is unloaded once
    // nothing locks it, so that the next use reads the new database.
    static void ReleaseRecord(HandleLock<LanguageResource>& lock);
    // The preference "Game Language Database", stored as "english.langdb"
    // when missing; "" without preferences.
    static String GetGameLangDBName();
    // Whether a "langdb" file of the game database's name (case ignored) is
    // in the file system.
    static bool HasGameLangDBFile();
    // Writes the game data's "prefs_language.prop" with English settings
    // (database, system and game language), whole or not at all; the file
    // ends read-only. False when it could not be written.
    static bool WriteLanguagePrefsFile();
    // The character locale the last switch chose ("english" when none).
    static const String& GetCharacterLocale();

    Map<int, LanguageResource> mLanguageResources;
    // The name of the stream it was last read from or written to; not stored.
    String mName;
};

// Removes the director's comments of a line: every "[...]" and then every
// "{...}" span with the blanks around it collapsed, then blanks, tabs and
// line ends at both ends.
void StripTextMarkup(String& text);
