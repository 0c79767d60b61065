// The engine's top-level directories and the localization folders. The
// platform makes each directory; the engine records it, names it by its kind
// and links it into the file system's search list. Localizations are the
// sub-folders of the game data's "Localized\" folder: the preference "Open
// Localizations" names the switched-on ones, and switching disables or
// enables the folders, so that their files are found or not.
#include "GameApp/GameEngine.h"

#include "GameApp/EngineHooks.h"
#include "GameApp/PreferenceSettings.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "filesys/FileSysBase.h"
#include "filesys/KXArchive.h"
#include "lang/LocalizeInfo.h"
#include "platform/LanguageNames.h"
#include "platform/Platform.h"
#include "platform/os/OsPlayerTexts.h"

namespace {

const Symbol kKeyOpenLocalizations("Open Localizations");
const Symbol kKeyGameLanguage("Game Language");
const Symbol kKeyGameLanguageDatabase("Game Language Database");
const char* const kLocalizedFolder = "Localized\\";

// The engine's own file system comes first; the global one serves while there is no engine or its
// pointer is not set yet. Callers still check the result for null.
FileSysBase* FileSystem()
{
    GameEngine* engine = GameEngine::Get();
    return engine != nullptr && engine->mpFileSys != nullptr ? engine->mpFileSys : FileSysBase::Get();
}

// Null before the engine exists or while its handle holds no preferences, so callers test it and
// otherwise work with empty values.
PropertySet* RuntimePreferences()
{
    GameEngine* engine = GameEngine::Get();
    return engine != nullptr ? engine->mPreferences.Get() : nullptr;
}

// A hook that nobody installed counts as the system being off, which sends the language code down
// the ".langdb" path.
bool IsDialogSystem2Enabled()
{
    EngineHooks& hooks = EngineHooks::Get();
    return hooks.mpIsDlg20SystemEnabled != nullptr && hooks.mpIsDlg20SystemEnabled();
}

String GameLanguage()
{
    String language;
    if (PropertySet* prefs = RuntimePreferences())
        prefs->GetKeyValue<String>(kKeyGameLanguage, &language, true);
    return language;
}

// The game data's path followed by "Localized\"; empty without game data.
String LocalizationRootPath(FileSysBase& fileSys)
{
    const String data = fileSys.GetNamedDirectoryPath(FileSysBase::eGameDataDirectory);
    return data.empty() ? String() : data + kLocalizedFolder;
}

FileSys_Directory* FindLocalizationRoot(FileSysBase& fileSys)
{
    const String path = LocalizationRootPath(fileSys);
    return path.empty() ? nullptr : fileSys.FindDirectory(path);
}

// The folder of one localization below the root, or null.
FileSys_Directory* FindLocalization(FileSysBase& fileSys, FileSys_Directory* root, const String& name)
{
    // An empty name would ask for the root's path with a second backslash instead of one of its
    // sub-folders.
    if (root == nullptr || name.empty())
        return nullptr;
    // The search takes a full path: with game data at "Data\" the name "french" becomes
    // "Data\Localized\french\".
    return root->FindDirectory(LocalizationRootPath(fileSys) + name + "\\");
}

// Returns a copy of the stored set. Changes to it take effect only when it goes back through
// StoreOpenLocalizations.
Set<String> OpenLocalizations()
{
    Set<String> names;
    if (PropertySet* prefs = RuntimePreferences())
        prefs->GetKeyValue<Set<String>>(kKeyOpenLocalizations, &names, true);
    return names;
}

// Storing the set runs the key callback, which applies it.
void StoreOpenLocalizations(const Set<String>& names)
{
    if (PropertySet* prefs = RuntimePreferences())
        prefs->SetKeyValue<Set<String>>(kKeyOpenLocalizations, &names, true);
}

// Lets two folder paths be compared, or a last part be taken, whether or not they end in a
// separator: "Data\Ep1\/" becomes "Data\Ep1". A text made only of separators becomes empty.
String WithoutTrailingSeparators(String text)
{
    while (!text.empty() && (text.back() == '\\' || text.back() == '/'))
        text.pop_back();
    return text;
}

// The caller must have checked that mpFileSys and the directory are not null. Being in
// mDirectories makes the engine the directory's owner, while the file system only refers to it by
// kind and in its search list.
void MountCommon(GameEngine& engine, FileSys_Directory* directory, FileSysBase::DirectoryKind kind, bool atFront)
{
    engine.mDirectories.push_back(directory);
    engine.mpFileSys->SetNamedDirectory(kind, directory);
    engine.mpFileSys->AddDirectory(directory, atFront);
}

} // namespace

// ---- Mounting ---------------------------------------------------------------

bool GameEngine::MountResourceDirectory(const String& path)
{
    // The result is true even when nothing was mounted, so a missing resource directory does not
    // stop start-up.
    Platform* platform = Platform::Get();
    if (platform == nullptr || mpFileSys == nullptr)
        return true;
    if (FileSys_Directory* directory = platform->CreateResourceDirectory()) {
        MountCommon(*this, directory, FileSysBase::eToolDirectory, true);
        mpFileSys->SetThreadDirectory(directory);
    }
    return true;
}

bool GameEngine::MountDataDirectory(const String& path)
{
    Platform* platform = Platform::Get();
    // A missing platform, a missing file system and a failed creation all end as null, so the one
    // branch below reports all three.
    FileSys_Directory* directory =
        platform != nullptr && mpFileSys != nullptr ? platform->CreatePackDirectory() : nullptr;
    // The path serves only for the message; the directory itself comes from the platform.
    if (directory == nullptr) {
        // One message, where the data was looked for and what to do.
        const String text = OS::GetPlayerText(OS::ePlayerTextNoGameData, ShownPath(path).c_str()).c_str();
        if (platform != nullptr)
            platform->ShowStartupFailure(text);
        else
            ConsoleLog(1) << text << "\n";
        return false;
    }
    MountCommon(*this, directory, FileSysBase::eGameDataDirectory, true);
    mpFileSys->SetCurrentDirectory(FileSysBase::eGameDataDirectory);
    if (platform->IsRunningFromPack()) {
        // Kept with the directories start-up added, which shutdown deletes.
        if (FileSys_Directory* global = InitGlobalArchives(directory->GetName()))
            mDirectories.push_back(global);
    }

    // Every localization starts switched off until "Open Localizations" is
    // applied.
    if (FileSys_Directory* root = directory->FindDirectory(directory->GetName() + kLocalizedFolder)) {
        // The first call switches off the root with all its sub-folders, the second reopens the
        // root alone. In the opposite order the root would end up switched off too, and opening
        // one localization would not be enough to reach its files.
        root->SetDisabled(true, true, String());
        root->SetDisabled(false, false, String());
        mpFileSys->AddDirectory(root, true);
    }
    // Mounts the archives of the game data itself. The archives of a localization are mounted by
    // EnableLocalization when its folder opens.
    directory->MountArchives();
    platform->LoadPrefs();
    return true;
}

bool GameEngine::MountUserDataDirectory(const String& path)
{
    Platform* platform = Platform::Get();
    if (platform == nullptr || mpFileSys == nullptr)
        return true;
    // Unlike the game data, a user directory that could not be made is passed over without a
    // message and still gives true.
    if (FileSys_Directory* directory = platform->CreateUserDataDirectory()) {
        MountCommon(*this, directory, FileSysBase::eUserDirectory, true);
        directory->MountArchives();
    }
    return true;
}

bool GameEngine::MountGameDirectory(const String& path)
{
    Platform* platform = Platform::Get();
    FileSys_Directory* directory =
        platform != nullptr && mpFileSys != nullptr ? platform->CreateGameDirectory() : nullptr;
    // Reports the absence to the caller without a message. When the directory exists, it is the
    // one mounted at the back of the search list rather than at the front.
    if (directory == nullptr)
        return false;
    MountCommon(*this, directory, FileSysBase::eProjectDirectory, false);
    return true;
}

// ---- Localizations ------------------------------------------------------------

void GameEngine::EnableLocalization(Set<String>* names)
{
    // Applies a set in three steps: note which folders are open, shut them all, then open those
    // named. With "french" open and a stored set of "french" and "german", both folders open and
    // only "german" is reported. A null set shuts every localization and stops there.
    FileSysBase* fileSys = FileSystem();
    FileSys_Directory* root = fileSys != nullptr ? FindLocalizationRoot(*fileSys) : nullptr;
    if (root == nullptr)
        return;
    // The set is applied whole each time it is stored; only a folder that
    // opens now is reported.
    Set<String> open;
    // This has to be read before the root is shut below. Afterwards every folder would count as
    // disabled, and each store of the set would report all its names as newly enabled.
    if (names != nullptr) {
        for (const String& name : *names) {
            FileSys_Directory* folder = FindLocalization(*fileSys, root, name);
            if (folder != nullptr && !folder->IsDisabled())
                open.insert(name);
        }
    }
    root->SetDisabled(true, true, String());
    root->SetDisabled(false, false, String());
    if (names == nullptr)
        return;
    for (const String& name : *names) {
        if (FileSys_Directory* folder = FindLocalization(*fileSys, root, name)) {
            // The folder is opened before its archives are mounted. It is done for folders that
            // were open before as well, since the shutting above included them.
            folder->SetDisabled(false, true, String());
            folder->MountArchives();
            if (open.count(name) == 0)
                ConsoleLog(2) << "Enabled localization: \"" << name << "\"\n";
        } else {
            ConsoleLog(1) << "Failed to enable localization: \"" << name << "\"\n";
        }
    }
    // Dialog graphs whose language's database was not there before its
    // folder opened take it now.
    PreferenceSettings& settings = PreferenceSettings::Get();
    if (settings.mpSetDialogGraphLanguage != nullptr)
        settings.mpSetDialogGraphLanguage(GetGameLanguage());
}

// Changes one name in the stored set and stores the whole set again; the key callback then opens
// or shuts the folders. The name is not checked here, so one without a folder stays in the set and
// brings a warning each time the set is applied.
void GameEngine::SetLocalizationEnabled(const String& name, bool enabled)
{
    Set<String> names = OpenLocalizations();
    String lower(name);
    lower.ToLower();
    if (enabled)
        names.insert(lower);
    else
        names.erase(lower);
    StoreOpenLocalizations(names);
}

// A language counts as enabled when it is the current "Game Language", whatever the state of its
// folder; any other localization is judged by whether its folder is open. For the language test
// only the part after the last backslash counts, in lower case, so "Localized\French" is compared
// as "french".
bool GameEngine::IsLocalizationEnabled(const String& name)
{
    const size_t slash = name.find_last_of('\\');
    const String n = slash == String::npos ? name : name.substr(slash + 1);
    String bare;
    for (char c : n) {
        if (c != '\\' && c != '/')
            bare.push_back(c);
    }
    bare.ToLower();
    if (IsLanguageName(bare))
        return bare.EqualsNoCase(GameLanguage());

    FileSysBase* fileSys = FileSystem();
    FileSys_Directory* root = fileSys != nullptr ? FindLocalizationRoot(*fileSys) : nullptr;
    FileSys_Directory* folder = fileSys != nullptr ? FindLocalization(*fileSys, root, name) : nullptr;
    return folder != nullptr && !folder->IsDisabled();
}

// Sorts the sub-folders into languages and others, each with its state from IsLocalizationEnabled.
// Both maps are added to, not emptied first, and stay as they were when there is no localization
// root.
void GameEngine::GetLocalizations(Map<String, bool>& languages, Map<String, bool>& others)
{
    FileSysBase* fileSys = FileSystem();
    FileSys_Directory* root = fileSys != nullptr ? FindLocalizationRoot(*fileSys) : nullptr;
    if (root == nullptr)
        return;
    for (const String& childName : root->GetChildNames()) {
        // The trailing separator goes first so that the folder's name is the last part of the
        // path: "Data\Localized\French\" gives "French", which is then put in lower case.
        String name = WithoutTrailingSeparators(childName).FileName();
        name.ToLower();
        if (name.empty())
            continue;
        (IsLanguageName(name) ? languages : others)[name] = IsLocalizationEnabled(name);
    }
}

// Brings the stored set in line with the chosen language. Under the newer dialog system it only
// removes the languages that are not current; otherwise the ".langdb" files decide, and the chosen
// database's name goes in while the others come out. Names that are neither a language nor a
// database are kept in both cases.
void GameEngine::UpdateOpenLocalizations()
{
    Set<String> names = OpenLocalizations();
    if (IsDialogSystem2Enabled()) {
        const String language = GameLanguage();
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
        // steps forward only past a name it keeps.
        for (auto it = names.begin(); it != names.end();) {
            if (IsLanguageName(*it) && !it->EqualsNoCase(language))
                it = names.erase(it);
            else
                ++it;
        }
    } else if (FileSysBase* fileSys = FileSystem()) {
        String database;
        if (PropertySet* prefs = RuntimePreferences())
            prefs->GetKeyValue<String>(kKeyGameLanguageDatabase, &database, true);
        Set<String> databases;
        fileSys->GetFileNamesWithExtension(&databases, "langdb");
        for (const String& file : databases) {
            String name(file);
            name.RemoveExtension();
            // The preference holds the file name with its extension, so the comparison uses the
            // whole name and the set gets the bare one. With "french.langdb" chosen, "french" is
            // inserted and the name from "english.langdb" is erased.
            if (file.EqualsNoCase(database))
                names.insert(name);
            else
                names.erase(name);
        }
    }
    for (const String& name : names)
        ConsoleLog(2) << name << "\n";
    // Storing runs the key callback, so the folders are applied again even when the set did not
    // change.
    StoreOpenLocalizations(names);
}

// Takes the language from the platform and applies it in one of two ways: through the language
// hook under the newer dialog system, or by choosing the matching database. Without preferences, a
// platform or a reported language, nothing changes.
void GameEngine::ApplySystemLanguage(bool unused)
{
    PropertySet* prefs = RuntimePreferences();
    Platform* platform = Platform::Get();
    if (prefs == nullptr || platform == nullptr)
        return;
    const String language = platform->GetSystemLanguage();
    if (language.empty())
        return;
    const String database = language + ".langdb";
    PreferenceSettings& settings = PreferenceSettings::Get();
    if (IsDialogSystem2Enabled()) {
        if (settings.mpSetCurLanguage != nullptr)
            settings.mpSetCurLanguage(language);
        return;
    }
    FileSysBase* fileSys = FileSystem();
    // The database must exist before anything is switched, so a system language the game does not
    // have leaves the earlier choice in place and only logs a warning.
    if (fileSys != nullptr && fileSys->FileExists(database)) {
        ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextLanguageDatabase, database.c_str(), language.c_str()).c_str()
                      << "\n";
        if (settings.mpSetGameLangDB != nullptr)
            settings.mpSetGameLangDB(database);
        // Must come before UpdateOpenLocalizations, which reads this key to decide which
        // localization to open; in the other order it would go by the previous database.
        prefs->SetKeyValue<String>(kKeyGameLanguageDatabase, &database, true);
        UpdateOpenLocalizations();
    } else {
        ConsoleLog(0) << "Warning, unable to find language database \"" << database
                      << "\" to match system language setting \"" << language << "\".\n";
    }
}

// ---- Sub-projects and the user archive ---------------------------------------

void GameEngine::SelectSubProject(const String& name)
{
    FileSysBase* fileSys = FileSystem();
    FileSys_Directory* project =
        fileSys != nullptr ? fileSys->GetNamedDirectory(FileSysBase::eProjectDirectory) : nullptr;
    if (project == nullptr)
        return;
    // Both sides of the comparison are brought to one form, with backslashes and no trailing
    // separator, so a name given as "Ep1/" still matches the folder "Ep1".
    String target = project->GetName() + name;
    target.ToBackslashes();
    target = WithoutTrailingSeparators(target);
    int32_t index = 0;
    int32_t count = 0;
    for (String folder = project->FindFirstDirectory("*"); !folder.empty();
         folder = project->FindNextDirectory("*")) {
        // Folders are numbered from 1 in the order the search returns them, which leaves 0 to mean
        // that nothing matched. A name without a match keeps the earlier selection.
        ++count;
        if (WithoutTrailingSeparators(folder).EqualsNoCase(target)) {
            index = count;
            break;
        }
    }
    // Closes the search on both ways out of the loop, since a match leaves it before the listing
    // is finished.
    project->EndFind();
    if (index == 0)
        return;
    // The index travels in four bits of the flag word.
    if (index > static_cast<int32_t>(eSubProjectMask)) {
        // Index 16 would be 0x10, outside the four bits, and would set a reset-kind bit instead of
        // selecting a folder.
        ConsoleLog(0) << "GameEngine::SelectSubProject" << ": \"" << name << "\" is sub-folder " << index
                      << ", beyond the " << static_cast<int32_t>(eSubProjectMask) << " that can be selected\n";
        return;
    }
    // The old index is cleared first, because merging alone would mix the two: 5 and then 2 would
    // give 7. With flags 0x10 the third folder gives 0x13.
    sFlags = (sFlags & ~static_cast<uint32_t>(eSubProjectMask)) | static_cast<uint32_t>(index);
}

bool GameEngine::IsUserSpaceArchive()
{
    return false;
}

KXArchive* GameEngine::GetUserSpaceArchive()
{
    FileSysBase* fileSys = FileSystem();
    FileSys_Directory* user = fileSys != nullptr ? fileSys->GetNamedDirectory(FileSysBase::eUserDirectory) : nullptr;
    // The emptiness test guards the call of front() below, which needs at least one child.
    if (user == nullptr || user->GetChildren().empty())
        return nullptr;
    // Only the first child is looked at, and the cast gives null when it is not an archive. The
    // pointer is borrowed from the directory's list of children, so the caller must not delete it.
    return dynamic_cast<KXArchive*>(user->GetChildren().front().Get());
}
