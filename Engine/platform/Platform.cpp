/*
 * Holds the one platform object of the process and the fixed or do-nothing answers that a concrete
 * platform overrides. CreatePlatform builds a Platform_PC and then hands it the job manager,
 * LoadPrefs fills the preference fields and reports through OnPrefsLoaded, and DestroyPlatform
 * takes the object down. Get and DebugPrintf both read the file-level instance pointer, so outside
 * that span the first gives null and the second does nothing. The engine hooks live apart from the
 * instance; they have to be registered before CreatePlatform to take part in construction, because
 * the Platform_PC constructor already reads them.
 */
#include "platform/Platform.h"

#include "core/Console.h"
#include "core/JobManager.h"
#include "core/Symbol.h"
#include "meta/PropertySet.h"
#include "render/Z4TextureDescriptions.h"
#include "platform/LanguageNames.h"
#include "platform/Platform_PC.h"
#include "platform/SteamAchieve.h"
#include "platform/os/OsFormat.h"

#include <cstdarg>

namespace {

Platform* spInstance = nullptr;

// Hashed once, before the entry point.
const Symbol kSaveGameFileKey("Save Game File");
const Symbol kSaveGameSizeKey("Save Game Size");
const Symbol kRequireSignInKey("Require Sign In");
const Symbol kResetTextureKey("Reset Texture");
const Symbol kNetworkTestHostKey("Network Test Host");

// Any stable public name of the maker's web site will do.
const char* const kDefaultNetworkTestHost = "www.quillorygames.com";

} // namespace

const String Platform::kPrefsFileName("prefs_platform.prop");

const char* const Platform::kLanguageTextKeys[eLanguageTextCount] = {
    "Save Game Title",   "Save Game Subtitle",   "Save Game Description",
    "Global Data Title", "Global Data Subtitle", "Global Data Description",
};

Platform::EngineHooks& Platform::GetHooks()
{
    // A function-local static is built on first use, so hooks can be registered before an instance
    // exists. Callers get the shared struct by reference and write straight into it.
    static EngineHooks sHooks;
    return sHooks;
}

// These presets stay in force for keys LoadPrefs does not find. The two titles are preset for
// language 0 (English) alone.
Platform::Platform() : mSaveGameFile("QLW"), mNetworkTestHost(kDefaultNetworkTestHost)
{
    mLanguageTexts[eSaveGameTitle][0] = "Quillory Games";
    mLanguageTexts[eGlobalDataTitle][0] = "Quillory Games";
}

Platform::~Platform()
{
    // Counterpart of SteamAchieve::Start, which Platform_PC::StartExternalPlatforms calls. It runs
    // here even when Start was never called.
    SteamAchieve::Shutdown();
    delete mpJobManager;
    mpJobManager = nullptr;
}

// ---- Defaults of the virtual operations -------------------------------------

void Platform::GetProcessorCount(int32_t&) {}
bool Platform::IsNetworkAvailable() { return false; }
// Without a script host there is no thread reference to release.
void Platform::HandleThreadRequest(int32_t, ScriptObject*) {}
bool Platform::IsUserReady() { return true; }
void Platform::NotifyStorageAccess(bool) {}
bool Platform::OpenURL(const String&) { return false; }
void Platform::OpenStore(const String&) {}
void Platform::RequestReset() {}
void Platform::PerPassUpdate() {}
void Platform::ShowErrorMessage(int32_t) {}
void Platform::ShowErrorBox(int32_t) {}
void Platform::ShowStartupFailure(const String& text)
{
    ConsoleLog(1) << text << "\n";
}
void Platform::ShowRunFailure(const String& text)
{
    ConsoleLog(1) << text << "\n";
}
bool Platform::IsSystemPaused() { return false; }
String Platform::GetOSDescription() { return String(); }
String Platform::GetCPUDescription() { return String(); }
String Platform::GetGPUDescription() { return spDescribeGPU != nullptr ? spDescribeGPU() : String(); }
int32_t Platform::GetSystemLanguageIndex() { return 0; }
// Goes through the virtual GetSystemLanguageIndex, so a derived class that overrides just the
// index changes this name as well.
String Platform::GetSystemLanguage() { return GetLanguageName(GetSystemLanguageIndex()); }
bool Platform::Initialize() { return true; }
bool Platform::IsRunningFromPack() { return true; }
bool Platform::IsVirtualKeyPressed(int32_t) { return false; }
bool Platform::SetGlobalDataInt(const String&, const String&, int32_t) { return false; }
bool Platform::SetGlobalDataString(const String&, const String&, const String&) { return false; }
bool Platform::GetGlobalData(const String&, const String&, String&) { return false; }
bool Platform::UnlockAchievement(const String&) { return false; }
bool Platform::SetStatInt(const String&, int32_t) { return false; }
bool Platform::SetStatFloat(const String&, float) { return false; }
void Platform::ResetStatsAndAchievements(bool) {}
// Without a script host there is no thread to answer.
void Platform::GetAchievements(ScriptObject*) {}
void Platform::StartExternalPlatforms() {}
void Platform::OpenAchievementUI() {}
void Platform::SetUserContext(const String&, const String&) {}
FileSys_Directory* Platform::CreateUserDataDirectory() { return nullptr; }
FileSys_Directory* Platform::CreatePackDirectory() { return nullptr; }
FileSys_Directory* Platform::CreateGameDirectory() { return nullptr; }
FileSys_Directory* Platform::CreateResourceDirectory() { return nullptr; }
bool Platform::OnSaveGameBegin() { return true; }
bool Platform::OnSaveGameEnd() { return true; }
void Platform::NotifyPreferencesSaving(PropertySet*) {}
void Platform::OutputDebugText(const char*) {}
int32_t Platform::FatalError(const char*, int32_t, int32_t, const char*) { return 1; }
void Platform::OnPrefsLoaded(Handle<PropertySet>) {}

// ---- The instance -------------------------------------------------------------

Platform* Platform::Get()
{
    return spInstance;
}

void Platform::CreatePlatform()
{
    if (spInstance != nullptr)
        return;
    // The pointer is set before the job manager is constructed, so during that construction Get
    // already answers with a platform whose GetJobManager is still null.
    spInstance = new Platform_PC();
    spInstance->SetJobManager(new JobManager_Async());
}

void Platform::DestroyPlatform()
{
    Platform* platform = spInstance;
    // Cleared before the delete, so code run by the destructors finds no platform instead of a
    // half-destroyed one.
    spInstance = nullptr;
    delete platform;
}

void Platform::SetJobManager(JobManager* manager)
{
    // Without this check, passing the current manager again would delete it and then store the
    // dangling pointer.
    if (manager == mpJobManager)
        return;
    delete mpJobManager;
    mpJobManager = manager;
}

// ---- Platform preferences ---------------------------------------------------

void Platform::LoadPrefs()
{
    Handle<PropertySet> prefs(kPrefsFileName);
    PropertySet* set = prefs.Get();
    if (set != nullptr) {
        for (int32_t language = 0; language < kLanguageCount; ++language) {
            for (int32_t kind = 0; kind < eLanguageTextCount; ++kind) {
                // English uses the bare key and the other languages append their name: kind 0 is
                // read from "Save Game Title" for language 0 and from "Save Game Title french" for
                // language 1.
                String key(kLanguageTextKeys[kind]);
                if (language > 0) {
                    key += " ";
                    key += GetLanguageName(language);
                }
                set->GetKeyValue<String>(Symbol(key), &mLanguageTexts[kind][language], true);
            }
        }
        set->GetKeyValue<String>(kSaveGameFileKey, &mSaveGameFile, true);
        // The preset is 3145728, which is 3 * 1024 * 1024.
        set->GetKeyValue<int32_t>(kSaveGameSizeKey, &mSaveGameSize, true);
        set->GetKeyValue<bool>(kRequireSignInKey, &mbRequireSignIn, true);
        set->GetKeyValue<Handle<Z4Texture>>(kResetTextureKey, &mResetTexture, true);
        set->GetKeyValue<String>(kNetworkTestHostKey, &mNetworkTestHost, true);
        ConsoleLog(3) << "Loaded " << kPrefsFileName << "\n";
    } else {
        ConsoleLog(0) << "WARNING - Failed to load " << kPrefsFileName << ", using default values\n";
    }
    // Reached on both paths, so an override has to expect a handle with no property set behind it.
    OnPrefsLoaded(prefs);
}

const String& Platform::GetLanguageText(LanguageText kind, int32_t languageIndex) const
{
    // Both indexes are checked before the array access; kind needs it too, since an enum parameter
    // can carry a value outside its names.
    if (kind < 0 || kind >= eLanguageTextCount || languageIndex < 0 || languageIndex >= kLanguageCount)
        return String::EmptyString;
    return mLanguageTexts[kind][languageIndex];
}

// ---- Names ----------------------------------------------------------------------

const String& Platform::GetLanguageName(int32_t index)
{
    using namespace LanguageNames;
    // The order is the language numbering shared with mLanguageTexts and
    // Platform_PC::GetSystemLanguageIndex. Moving an entry would pair texts and names with the
    // wrong language.
    static const String* const sByIndex[kLanguageCount] = {
        &kEnglish, &kFrench, &kItalian, &kGerman, &kSpanish, &kJapanese, &kDutch, &kSimpleChinese, &kKorean,
    };
    if (index < 0 || index >= kLanguageCount)
        return kEnglish;
    return *sByIndex[index];
}

const char* Platform::GetPlatformKindName(int32_t kind)
{
    // The position equals the PlatformKind value: 2 gives "PC" and 8 gives "Android". The bound
    // comes from the array itself, so 9 gives "Unknown" until a tenth name is added.
    static const char* const sNames[] = {"None", "All", "PC", "Wii", "Xbox", "PS3", "Mac", "iPhone", "Android"};
    if (kind < 0 || kind >= static_cast<int32_t>(sizeof(sNames) / sizeof(sNames[0])))
        return "Unknown";
    return sNames[kind];
}

void Platform::DebugPrintf(const char* format, ...)
{
    // Read once into a local, so the null check and the call below use the same pointer.
    Platform* platform = spInstance;
    if (platform == nullptr || format == nullptr)
        return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int length = OS::FormatCV(buffer, sizeof(buffer), format, args);
    va_end(args);
    // A negative result is taken as a failed format, and the buffer is then not printed.
    if (length < 0)
        return;
    platform->OutputDebugText(buffer);
}
