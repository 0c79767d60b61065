// PreferenceSettings: the engine settings that follow preference keys. The key
// callbacks of the run-time preferences store each new value here; the sound
// system, the movie player and the renderer read them. Settings owned by
// layers above the shell (localization, both dialog systems) reach them
// through the receivers below, which each layer's connection fills in at
// start-up; a null receiver is skipped.
//
// Main thread only.
#pragma once

#include "core/String.h"
#include "meta/Handle.h"

class PropertySet;

struct PreferenceSettings {
    bool mbSubtitles = true;
    float mVolumeMaster = 1.0f;
    float mVolumeVoice = 1.0f;
    float mVolumeSound = 1.0f;
    float mVolumeMusic = 1.0f;
    float mVolumeAmbient = 1.0f;
    float mMixMaster = 1.0f;
    float mMixVoice = 1.0f;
    float mMixSound = 1.0f;
    float mMixMusic = 1.0f;
    float mMixAmbient = 1.0f;
    bool mbScaledFrameBufferEnabled = false;
    float mScaledFrameBufferFactor = 1.0f;

    // ---- Receivers ------------------------------------------------------
    // LanguageDatabase::SetGameLangDB.
    void (*mpSetGameLangDB)(const String& name) = nullptr;
    // LanguageDB::SetCurLanguage; the engine sets it when none is set.
    void (*mpSetCurLanguage)(const String& language) = nullptr;
    // The classic dialog system takes the new game language.
    void (*mpSetClassicDialogLanguage)(const String& language) = nullptr;
    // The dialog graphs in memory take the new game language.
    void (*mpSetDialogGraphLanguage)(const String& language) = nullptr;
    // The graph dialog system's switches and its choice presentation set.
    void (*mpSetDialogSystem2Enabled)(bool enabled) = nullptr;
    void (*mpSetDialogDebuggingMode)(bool enabled) = nullptr;
    void (*mpSetChoicePresentationProperties)(const Handle<PropertySet>& properties) = nullptr;

    static PreferenceSettings& Get();
};
