// The preference chain: the run-time set ("prefs.prop" in the object cache)
// over the set read from the file "prefs.prop" ("game_prefs.prop" in the
// cache) over the "prefs_" files the game ships. Settings changed while the
// game runs land in the run-time set and are merged into the game set when
// it is written back.
#include "GameApp/GameEngine.h"
#include "GameApp/GlobalNames.h"

#include "GameApp/PreferenceSettings.h"
#include "GameApp/SaveGame.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/Vector.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileSys_Directory.h"
#include "filesys/FileWin32.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/Platform.h"
#include "platform/Platform_PC.h"
#include "platform/UserFiles.h"
#include "platform/os/OsFile.h"
#include "sound/SoundSystem.h"

namespace {

const char* const kPrefsFileName = "prefs.prop";
const char* const kGamePrefsName = "game_prefs.prop";
const char* const kToolPrefsName = "tool_prefs.prop";
const char* const kGameWindowPrefsName = "prefs_gamewindow.prop";
const char* const kGeneralPrefsName = "prefs_general.prop";

const Symbol kKeyWindowed("Windowed");
const Symbol kKeyEnableSubtitles("Enable Subtitles");
const Symbol kKeyVolumeMaster("Volume Master");
const Symbol kKeyVolumeVoice("Volume Voice");
const Symbol kKeyVolumeSound("Volume Sound");
const Symbol kKeyVolumeMusic("Volume Music");
const Symbol kKeyVolumeAmbient("Volume Ambient");
const Symbol kKeyMixMaster("Audio Mix Master");
const Symbol kKeyMixVoice("Audio Mix Voice");
const Symbol kKeyMixSound("Audio Mix Sound");
const Symbol kKeyMixMusic("Audio Mix Music");
const Symbol kKeyMixAmbient("Audio Mix Ambient");
const Symbol kKeyScaledFrameBufferEnabled("Scaled Frame Buffer Enabled");
const Symbol kKeyScaledFrameBufferFactor("Scaled Frame Buffer Factor");
const Symbol kKeyGameLanguageDatabase("Game Language Database");
const Symbol kKeyGameLanguage("Game Language");
const Symbol kKeyEnableDialogSystem2("Enable Dialog System 2.0");
const Symbol kKeyChoreAgentGroupFilter("Chore Agent Group Filter Includes Nonskeleton");
const Symbol kKeyOpenLocalizations("Open Localizations");
const Symbol kKeyDialogDebuggingMode("Dialog Debugging Mode");
const Symbol kKeyChoicePresentationProperties("Choice Presentation Properties");
const Symbol kKeyFullscreenSize("Fullscreen Size");
const Symbol kKeyTimedTextMinSeconds("Timed Text Min Seconds");
const Symbol kKeyTimedTextSecondsPerLetter("Timed Text Seconds Per Letter");

PreferenceSettings& Settings()
{
    return PreferenceSettings::Get();
}

void OnEnableSubtitles(bool on)
{
    Settings().mbSubtitles = on;
}
void OnVolumeMaster(float value)
{
    Settings().mVolumeMaster = value;
    SoundSystem::SetVolumeFactor(eSoundGroupMaster, eSoundFactorPreference, value);
}
void OnVolumeVoice(float value)
{
    Settings().mVolumeVoice = value;
    SoundSystem::SetVolumeFactor(eSoundGroupVoice, eSoundFactorPreference, value);
}
void OnVolumeSound(float value)
{
    Settings().mVolumeSound = value;
    SoundSystem::SetVolumeFactor(eSoundGroupSfx, eSoundFactorPreference, value);
}
void OnVolumeMusic(float value)
{
    Settings().mVolumeMusic = value;
    SoundSystem::SetVolumeFactor(eSoundGroupMusic, eSoundFactorPreference, value);
}
void OnVolumeAmbient(float value)
{
    Settings().mVolumeAmbient = value;
    SoundSystem::SetVolumeFactor(eSoundGroupAmbient, eSoundFactorPreference, value);
}
void OnMixMaster(float value)
{
    Settings().mMixMaster = value;
    SoundSystem::SetVolumeFactor(eSoundGroupMaster, eSoundFactorMix, value);
}
void OnMixVoice(float value)
{
    Settings().mMixVoice = value;
    SoundSystem::SetVolumeFactor(eSoundGroupVoice, eSoundFactorMix, value);
}
void OnMixSound(float value)
{
    Settings().mMixSound = value;
    SoundSystem::SetVolumeFactor(eSoundGroupSfx, eSoundFactorMix, value);
}
void OnMixMusic(float value)
{
    Settings().mMixMusic = value;
    SoundSystem::SetVolumeFactor(eSoundGroupMusic, eSoundFactorMix, value);
}
void OnMixAmbient(float value)
{
    Settings().mMixAmbient = value;
    SoundSystem::SetVolumeFactor(eSoundGroupAmbient, eSoundFactorMix, value);
}
void OnScaledFrameBufferEnabled(bool on)
{
    Settings().mbScaledFrameBufferEnabled = on;
}
void OnScaledFrameBufferFactor(float value)
{
    Settings().mScaledFrameBufferFactor = value;
}
void OnGameLanguageDatabase(String name)
{
    if (Settings().mpSetGameLangDB != nullptr)
        Settings().mpSetGameLangDB(name);
}
void OnGameLanguage(String language)
{
    if (Settings().mpSetCurLanguage != nullptr)
        Settings().mpSetCurLanguage(language);
}
void OnEnableDialogSystem2(bool on)
{
    if (Settings().mpSetDialogSystem2Enabled != nullptr)
        Settings().mpSetDialogSystem2Enabled(on);
}
void OnClassicDialogLanguage(String language)
{
    if (Settings().mpSetClassicDialogLanguage != nullptr)
        Settings().mpSetClassicDialogLanguage(language);
}
void OnDialogGraphLanguage(String language)
{
    if (Settings().mpSetDialogGraphLanguage != nullptr)
        Settings().mpSetDialogGraphLanguage(language);
}
void OnChoreAgentGroupFilter(bool on)
{
    if (GameEngine* engine = GameEngine::Get())
        engine->mbChoreAgentGroupFilterIncludesNonskeleton = on;
}
void OnDialogDebuggingMode(bool on)
{
    if (Settings().mpSetDialogDebuggingMode != nullptr)
        Settings().mpSetDialogDebuggingMode(on);
}
void OnChoicePresentationProperties(Handle<PropertySet> properties)
{
    if (Settings().mpSetChoicePresentationProperties != nullptr)
        Settings().mpSetChoicePresentationProperties(properties);
}

// "Enable Subtitles" of a new preference file: the installer's language is
// set and is not exactly "english".
bool InstallerLanguageWantsSubtitles()
{
    String language;
    return Platform_PC::GetInstallerValue("Language", language) && language != "english";
}

// The keys a new preference file starts with.
void SetNewPreferences(PropertySet& set)
{
    ConsoleLog(2) << "Creating preferences!\n";
    const bool windowed = GameEngine::sbResetPreferences;
    const bool subtitles = InstallerLanguageWantsSubtitles();
    set.SetKeyValue<bool>(kKeyWindowed, &windowed, true);
    set.SetKeyValue<bool>(kKeyEnableSubtitles, &subtitles, true);
}

void WriteNewPreferences(FileSysBase& fileSys)
{
    PropertySet set;
    SetNewPreferences(set);
    fileSys.SetFileWritable(kPrefsFileName, 1);
    const String path = fileSys.GetNamedDirectoryPath(FileSysBase::eUserDirectory) + kPrefsFileName;
    MetaStream stream;
    if (!stream.Open(path, eMetaStream_Write))
        return;
    Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize, &stream);
    if (!stream.Close())
        ConsoleLog(0) << "GameEngine::LoadPreferences" << ": Unable to write \"" << ShownPath(path) << "\"\n";
}

// Loads the set from the stream; true when the file read whole: a property
// set that ends where the file ends.
bool ReadPreferenceSet(MetaStream& stream, PropertySet& set)
{
    return Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize,
                                  &stream) != eMetaOpFail &&
           !stream.IsFailed() && stream.BytesLeft() == 0;
}

// Reads a player's file at the path: whole, not whole, or unknown when it
// could not be opened or read (the error in OS::GetLastError): a read that
// failed says nothing of the bytes it did not read.
template <class Reads>
UserFiles::Reading ReadUserFile(const String& path, Reads reads)
{
    FileWin32 file;
    if (!file.Open(path, FileInterface::eModeRead, 0))
        return UserFiles::Reading::eUnknown;
    const bool whole = reads(file);
    const int error = file.GetReadError();
    file.Close();
    if (error != 0) {
        OS::SetLastError(error);
        return UserFiles::Reading::eUnknown;
    }
    return whole ? UserFiles::Reading::eWhole : UserFiles::Reading::eNotWhole;
}

UserFiles::Reading ReadPreferenceFile(const String& path, PropertySet& set)
{
    return ReadUserFile(path, [&set](FileWin32& file) {
        MetaStream stream;
        const bool whole = stream.Open(&file, eMetaStream_Read) && ReadPreferenceSet(stream, set);
        stream.Close();
        return whole;
    });
}

// Whether a copy kept after a start that did not end holds the player's own
// preferences: a file a start that ended wrote, which counts the shutdowns;
// the fresh preferences such a start makes count none.
bool IsPlayersPreferences(const String& path, bool& players)
{
    PropertySet set;
    const UserFiles::Reading reading = ReadPreferenceFile(path, set);
    if (reading == UserFiles::Reading::eUnknown)
        return false;
    int32_t shutdowns = 0;
    players = reading == UserFiles::Reading::eWhole &&
              set.GetKeyValue<int32_t>(gKeyUsageShutdownCount, &shutdowns, false);
    set.ClearParents();
    return true;
}

// What holds "prefs.prop": the folder of the file system that has it, else
// the user folder, where a new one goes.
String PreferencesPath(FileSysBase& fileSys)
{
    if (FileSys_Directory* holder = fileSys.FindDirectoryFor(kPrefsFileName))
        return holder->GetName() + kPrefsFileName;
    return fileSys.GetNamedDirectoryPath(FileSysBase::eUserDirectory) + kPrefsFileName;
}

// Whether "prefs.prop" is there, by a look that tells a failed one apart
// (the error in OS::GetLastError).
OS::Look LookForPreferences(FileSysBase& fileSys)
{
    if (fileSys.FileExists(kPrefsFileName))
        return OS::Look::eThere;
    OS::PathInfo info;
    return OS::LookAtPath(PreferencesPath(fileSys).c_str(), info);
}

// The game preferences from "prefs.prop"; an empty set when there is none.
UserFiles::Reading ReadGamePreferences(FileSysBase& fileSys, PropertySet& set)
{
    switch (LookForPreferences(fileSys)) {
    case OS::Look::eNotThere:
        return UserFiles::Reading::eWhole;
    case OS::Look::eUnknown:
        return UserFiles::Reading::eUnknown;
    case OS::Look::eThere:
        break;
    }
    return ReadPreferenceFile(PreferencesPath(fileSys), set);
}

// The player's file stays as it is: the run plays fresh preferences, or
// those it could read, and writes none. One line says why.
void LeavePreferences(const std::string& why)
{
    ConsoleLog(0) << "GameEngine::LoadPreferences: Warning, \"" << kPrefsFileName << "\" " << why.c_str()
                  << ", so it stays in place: this run's preferences are not saved.\n";
}

// The words, and the last failure of the disk layer.
std::string WithTheError(const char* what)
{
    return std::string(what) + " (" + OS::GetErrorText(OS::GetLastError()) + ")";
}

// Moves "prefs.prop" aside, beside it, as "prefs.prop." followed by the
// label ("-2", "-3" ... after it when taken; never over a copy kept before),
// and says so in one line: what is wrong with it and where it went. The kept
// copy's path; empty when it could not be moved: then it stays in place, and
// fresh preferences must not be written over it.
String KeepPreferencesAside(FileSysBase& fileSys, UserFiles::KeptLabel label, const char* what)
{
    FileSys_Directory* holder = fileSys.FindDirectoryFor(kPrefsFileName);
    const String kept = holder != nullptr ? UserFiles::KeepAside(holder->GetName() + kPrefsFileName, label) : String();
    const int error = OS::GetLastError();
    ConsoleBase& line = ConsoleLog(0);
    line << "GameEngine::LoadPreferences: Warning, \"" << kPrefsFileName << "\" " << what;
    if (!kept.empty()) {
        line << " and is kept as \"" << ShownPath(kept) << "\"; the preferences start afresh.\n";
        return kept;
    }
    line << "; it could not be kept";
    if (holder != nullptr)
        line << " (" << OS::GetErrorText(error).c_str() << ")";
    line << ", so it stays in place: the preferences start afresh for this run and are not saved.\n";
    return kept;
}

float TimedTextSetting(const Symbol& key, float fallback)
{
    GameEngine* engine = GameEngine::Get();
    PropertySet* prefs = engine != nullptr ? engine->mPreferences.Get() : nullptr;
    float value = fallback;
    if (prefs != nullptr)
        prefs->GetKeyValue<float>(key, &value, true);
    return value;
}

} // namespace

bool GameEngine::LoadPreferences()
{
    SetStorageAccessActive(true);
    FileSysBase* fileSys = mpFileSys != nullptr ? mpFileSys : FileSysBase::Get();
    if (fileSys == nullptr) {
        SetStorageAccessActive(false);
        ConsoleLog(0) << "GameEngine::LoadPreferences" << ": No file system\n";
        return true;
    }
    // Fresh preferences after a start that did not end: the settings may be
    // what stopped it, but they are the player's, so they are kept aside.
    // A file that could not be kept, looked at or read stays as it is, and
    // this run's preferences are never written.
    mbPreferencesLeftInPlace = false;
    String kept;
    PropertySet* gamePrefs = nullptr;
    OS::Look found = LookForPreferences(*fileSys);
    // Another user's file (in a game folder others can write) is none of
    // this player's: a new one is made in the user folder, or, when it is
    // the user folder's own, this run plays fresh preferences and writes none
    // over it.
    bool anotherUsers = false;
    if (found == OS::Look::eThere && UserFiles::IsAnotherUsersFile(PreferencesPath(*fileSys))) {
        anotherUsers =
            fileSys->FindDirectoryFor(kPrefsFileName) == fileSys->GetNamedDirectory(FileSysBase::eUserDirectory);
        found = OS::Look::eNotThere;
    }
    if (anotherUsers) {
        LeavePreferences("is another user's");
        mbPreferencesLeftInPlace = true;
    } else if (found == OS::Look::eUnknown) {
        LeavePreferences(WithTheError("could not be looked at"));
        mbPreferencesLeftInPlace = true;
    } else if (UserFiles::IsUnsettled(kPrefsFileName)) {
        // A copy elsewhere could not be looked at: this one may be older,
        // so it is played as it is.
        LeavePreferences("may not be the newest copy (a look at another failed)");
        mbPreferencesLeftInPlace = true;
        gamePrefs = new PropertySet();
        if (ReadGamePreferences(*fileSys, *gamePrefs) != UserFiles::Reading::eWhole) {
            delete gamePrefs;
            gamePrefs = nullptr;
        }
    } else {
        if (sbStartInterrupted && found == OS::Look::eThere) {
            kept = KeepPreferencesAside(*fileSys, UserFiles::KeptLabel::eInterrupted,
                                        "was in use by a start that did not end");
            mbPreferencesLeftInPlace = kept.empty();
            found = OS::Look::eNotThere;
        }
        if (!mbPreferencesLeftInPlace) {
            if (found == OS::Look::eNotThere || sbResetPreferences)
                WriteNewPreferences(*fileSys);
            gamePrefs = new PropertySet();
            const UserFiles::Reading reading = ReadGamePreferences(*fileSys, *gamePrefs);
            if (reading != UserFiles::Reading::eWhole) {
                delete gamePrefs;
                gamePrefs = nullptr;
            }
            if (reading == UserFiles::Reading::eUnknown) {
                LeavePreferences(WithTheError("could not be read"));
                mbPreferencesLeftInPlace = true;
            } else if (reading == UserFiles::Reading::eNotWhole) {
                kept = KeepPreferencesAside(*fileSys, UserFiles::KeptLabel::eDamaged, "is damaged");
                mbPreferencesLeftInPlace = kept.empty();
                if (!mbPreferencesLeftInPlace) {
                    WriteNewPreferences(*fileSys);
                    gamePrefs = new PropertySet();
                    ReadGamePreferences(*fileSys, *gamePrefs);
                }
            }
        }
    }
    // Copies kept start after start are bounded (UserFiles::PruneKept), once
    // fresh preferences are in place.
    if (!kept.empty()) {
        UserFiles::Access access;
        access.mIsPlayers = &IsPlayersPreferences;
        UserFiles::ReportPruned(UserFiles::PruneKept(kept, kept.Path() + kPrefsFileName, access));
    }
    if (gamePrefs == nullptr) {
        gamePrefs = new PropertySet();
        SetNewPreferences(*gamePrefs);
    }
    SetStorageAccessActive(false);

    if (gamePrefs != nullptr) {
        HandleObjectInfo* record = mObjCache.AddCachedObject<PropertySet>(kGamePrefsName, gamePrefs);
        if (record == nullptr || record == mObjCache.GetNullRecord()) {
            // A name already in the cache keeps its set; this one is ours to free.
            delete gamePrefs;
            record = mObjCache.FindCachedObject(kGamePrefsName);
        }
        mGamePreferences = Handle<PropertySet>(record);
    }

    if (FileSys_Directory* holder = fileSys->FindDirectoryFor(kGameWindowPrefsName))
        fileSys->SetCurrentDirectory(holder);
    DCArray<String> names;
    for (String name = fileSys->FindFirstFile("prefs_*"); !name.empty(); name = fileSys->FindNextFile("prefs_*"))
        names.Add(name);

    PropertySet* game = mGamePreferences.Get();
    for (const String& name : names) {
        Handle<PropertySet> parent(name.FileName());
        if (game != nullptr && parent.Get() != nullptr && !game->IsMyParent(parent, true))
            game->AddParent(parent, false);
    }
    if (PropertySet* prefs = mPreferences.Get(); prefs != nullptr && !mGamePreferences.IsEmpty())
        prefs->AddParent(mGamePreferences, false);
    return true;
}

void GameEngine::LoadPreferenceFiles(bool unused)
{
    ConnectLanguageSystem();
    PropertySet* prefs = mPreferences.Get();
    if (prefs != nullptr) {
        prefs->AddKeyCallback<bool>(kKeyEnableSubtitles, &OnEnableSubtitles);
        prefs->AddKeyCallback<float>(kKeyVolumeMaster, &OnVolumeMaster);
        prefs->AddKeyCallback<float>(kKeyVolumeVoice, &OnVolumeVoice);
        prefs->AddKeyCallback<float>(kKeyVolumeSound, &OnVolumeSound);
        prefs->AddKeyCallback<float>(kKeyVolumeMusic, &OnVolumeMusic);
        prefs->AddKeyCallback<float>(kKeyVolumeAmbient, &OnVolumeAmbient);
        prefs->AddKeyCallback<float>(kKeyMixMaster, &OnMixMaster);
        prefs->AddKeyCallback<float>(kKeyMixVoice, &OnMixVoice);
        prefs->AddKeyCallback<float>(kKeyMixSound, &OnMixSound);
        prefs->AddKeyCallback<float>(kKeyMixMusic, &OnMixMusic);
        prefs->AddKeyCallback<float>(kKeyMixAmbient, &OnMixAmbient);
        prefs->AddKeyCallback<bool>(kKeyScaledFrameBufferEnabled, &OnScaledFrameBufferEnabled);
        prefs->AddKeyCallback<float>(kKeyScaledFrameBufferFactor, &OnScaledFrameBufferFactor);
        prefs->AddKeyCallback<String>(kKeyGameLanguageDatabase, &OnGameLanguageDatabase);
        prefs->AddKeyCallback<String>(kKeyGameLanguage, &OnGameLanguage);
        prefs->AddKeyCallback<bool>(kKeyEnableDialogSystem2, &OnEnableDialogSystem2);
        prefs->AddKeyCallback<String>(kKeyGameLanguage, &OnClassicDialogLanguage);
        prefs->AddKeyCallback<String>(kKeyGameLanguage, &OnDialogGraphLanguage);
        prefs->AddKeyCallback<bool>(kKeyChoreAgentGroupFilter, &OnChoreAgentGroupFilter);
        prefs->AddKeyCallback<Set<String>>(kKeyOpenLocalizations, &GameEngine::EnableLocalization);
        prefs->AddKeyCallback<bool>(kKeyDialogDebuggingMode, &OnDialogDebuggingMode);
        prefs->AddKeyCallback<Handle<PropertySet>>(kKeyChoicePresentationProperties,
                                                   &OnChoicePresentationProperties);

        String database;
        if (prefs->GetKeyValue<String>(kKeyGameLanguageDatabase, &database, true))
            OnGameLanguageDatabase(database);
    }

    ApplySystemLanguage(false);

    for (const char* name : {kToolPrefsName, kGamePrefsName}) {
        if (mObjCache.HasCachedObject(name))
            mObjCache.FindCachedObject(name)->SetNonPurgeable(true);
    }

    Handle<PropertySet> gameWindow{String(kGameWindowPrefsName)};
    if (PropertySet* set = gameWindow.Get()) {
        const Vector2 size(1024.0f, 768.0f);
        set->SetKeyValue<Vector2>(kKeyFullscreenSize, &size, true);
    }
    Handle<PropertySet> general{String(kGeneralPrefsName)};
    if (PropertySet* set = general.Get()) {
        const bool off = false;
        set->SetKeyValue<bool>(kKeyEnableSubtitles, &off, true);
    }

    if (prefs != nullptr)
        prefs->CallAllKeyCallbacks(true);
}

bool GameEngine::SavePreferences()
{
    if (String(GetExecutablePath()) == "autorun.exe")
        return false;
    GameEngine* engine = Get();
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (engine == nullptr || cache == nullptr || !cache->HasCachedObject(kGamePrefsName))
        return false;
    // The player's file that could not be kept aside is not replaced.
    if (engine->mbPreferencesLeftInPlace)
        return false;
    Handle<PropertySet> gameHandle(cache->FindCachedObject(kGamePrefsName));
    PropertySet* game = gameHandle.Get();
    if (game == nullptr)
        return false;

    // Only the run-time set's own keys: everything else already comes from
    // the game set or its parents.
    game->ImportKeyValues(engine->mPreferences.Get(), false, false, Handle<PropertySet>());
    if (Platform* platform = Platform::Get())
        platform->NotifyPreferencesSaving(game);

    FileSysBase* fileSys = engine->mpFileSys != nullptr ? engine->mpFileSys : FileSysBase::Get();
    FileSys_Directory* holder = fileSys != nullptr ? fileSys->FindDirectoryFor(kPrefsFileName) : nullptr;
    if (holder == nullptr)
        return false;
    // Written back where it was found (the user folder), so that the settings
    // are read again at the next start.
    const String path = holder->GetName() + kPrefsFileName;
    MetaStream stream;
    if (!stream.Open(path, eMetaStream_Write))
        return false;
    Meta::PerformOperation(game, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize, &stream);
    return stream.Close();
}

UserFiles::Reading GameEngine::IsUserFileWhole(const char* path)
{
    if (path == nullptr)
        return UserFiles::Reading::eUnknown;
    if (!String(path).GetExtension().EqualsNoCase(String("save"))) {
        PropertySet set;
        const UserFiles::Reading reading = ReadPreferenceFile(String(path), set);
        set.ClearParents();
        return reading;
    }
    return ReadUserFile(String(path), [](FileWin32& file) { return SaveGame::ReadsWhole(file); });
}

HandleLock<PropertySet>* GameEngine::GetPreferences()
{
    GameEngine* engine = Get();
    return engine != nullptr ? &engine->mPreferences : nullptr;
}

Handle<PropertySet>* GameEngine::GetGamePreferences()
{
    GameEngine* engine = Get();
    return engine != nullptr ? &engine->mGamePreferences : nullptr;
}

float GameEngine::GetTimedTextMinSeconds()
{
    return TimedTextSetting(kKeyTimedTextMinSeconds, 1.0f);
}

float GameEngine::GetTimedTextSecondsPerLetter()
{
    return TimedTextSetting(kKeyTimedTextSecondsPerLetter, 0.075f);
}

bool GameEngine::GetChoreAgentGroupFilterIncludesNonskeleton()
{
    GameEngine* engine = Get();
    return engine != nullptr && engine->mbChoreAgentGroupFilterIncludesNonskeleton;
}
