// The language system's view of the engine: its preferences, the localized
// folders and the platform's pack folder; and the receiver through which a
// change of "Game Language" reaches it.
#include "GameApp/GameEngine.h"

#include "GameApp/PreferenceSettings.h"
#include "lang/LangEngine.h"
#include "lang/LanguageDB.h"
#include "lang/LanguageDatabase.h"
#include "platform/Platform.h"

namespace {

PropertySet* EnginePreferences()
{
    GameEngine* engine = GameEngine::Get();
    return engine != nullptr ? engine->mPreferences.Get() : nullptr;
}

bool HasPackFolder()
{
    Platform* platform = Platform::Get();
    return platform != nullptr && platform->IsRunningFromPack();
}

} // namespace

void GameEngine::ConnectLanguageSystem()
{
    LangEngine& lang = LangEngine::Get();
    lang.mpGetPreferences = &EnginePreferences;
    lang.mpGetLocalizationStates = &GameEngine::GetLocalizations;
    lang.mpIsLocalizationEnabled = &GameEngine::IsLocalizationEnabled;
    lang.mpSetLocalizationEnabled = &GameEngine::SetLocalizationEnabled;
    lang.mpRefreshOpenLocalizations = &GameEngine::UpdateOpenLocalizations;
    lang.mpHasPackFolder = &HasPackFolder;
    lang.mpGetTimedTextMinSeconds = &GameEngine::GetTimedTextMinSeconds;
    lang.mpGetTimedTextSecondsPerLetter = &GameEngine::GetTimedTextSecondsPerLetter;
    // A receiver set already (a test's) stays.
    PreferenceSettings& settings = PreferenceSettings::Get();
    if (settings.mpSetCurLanguage == nullptr)
        settings.mpSetCurLanguage = &LanguageDB::SetCurLanguage;
    if (settings.mpSetGameLangDB == nullptr)
        settings.mpSetGameLangDB = &LanguageDatabase::SetGameLangDB;
}
