// What the language code asks of the application shell and of the dialog
// graphs. Both sit above this library, so they fill these in when the engine
// starts; an empty entry answers as an engine without preferences, localized
// folders or dialog graphs would.
//
// Main thread only.
#pragma once

#include "core/Map.h"
#include "core/String.h"
#include "lang/LineResourceTypes.h"
#include "meta/Handle.h"

class LanguageDB;
class PropertySet;

struct LangEngine {
    PropertySet* (*mpGetPreferences)() = nullptr;
    void (*mpGetLocalizationStates)(Map<String, bool>& languages, Map<String, bool>& others) = nullptr;
    bool (*mpIsLocalizationEnabled)(const String& name) = nullptr;
    void (*mpSetLocalizationEnabled)(const String& name, bool enabled) = nullptr;
    void (*mpRefreshOpenLocalizations)() = nullptr;
    bool (*mpHasPackFolder)() = nullptr;
    float (*mpGetTimedTextMinSeconds)() = nullptr;
    float (*mpGetTimedTextSecondsPerLetter)() = nullptr;
    // A loaded dialog graph's language database (null when it has none).
    LanguageDB* (*mpGetDlgLangDB)(Dlg& dlg) = nullptr;
    // The first dialog graph whose language database that is; empty when none.
    Handle<Dlg> (*mpFindDlgUsingLanguageDB)(LanguageDB* database) = nullptr;

    static LangEngine& Get();
};
