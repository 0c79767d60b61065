// What the language code asks of the application shell. The shell sits above
// this library, so it fills these in when the engine starts; an empty entry
// answers as an engine without preferences or localized folders would.
//
// Main thread only.
#pragma once

#include "core/Map.h"
#include "core/String.h"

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

    static LangEngine& Get();
};
