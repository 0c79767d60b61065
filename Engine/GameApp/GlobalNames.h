// The shared names of the application shell: the keys of the preference
// property sets and a few texts, built before the entry point and kept for
// the life of the process (an engine restart does not re-create them). Each
// key's type and default belong to the code that reads it.
#pragma once

#include "core/String.h"
#include "core/Symbol.h"

// Preference keys read or written by the engine.
extern const Symbol gKeyVolumeMaster;         // "Volume Master"
extern const Symbol gKeyVolumeMusic;          // "Volume Music"
extern const Symbol gKeyVolumeSound;          // "Volume Sound"
extern const Symbol gKeyVolumeVoice;          // "Volume Voice"
extern const Symbol gKeyVolumeAmbient;        // "Volume Ambient"
extern const Symbol gKeyAudioMixMaster;       // "Audio Mix Master"
extern const Symbol gKeyAudioMixMusic;        // "Audio Mix Music"
extern const Symbol gKeyAudioMixSound;        // "Audio Mix Sound"
extern const Symbol gKeyAudioMixVoice;        // "Audio Mix Voice"
extern const Symbol gKeyAudioMixAmbient;      // "Audio Mix Ambient"
extern const Symbol gKeyTimedTextMinSeconds;  // "Timed Text Min Seconds"
extern const Symbol gKeyTimedTextSecondsPerLetter;
extern const Symbol gKeyUsageOS;
extern const Symbol gKeyUsageCPU;
extern const Symbol gKeyUsageGPU;
extern const Symbol gKeyUsageLaunchCount;
extern const Symbol gKeyUsageShutdownCount;
extern const Symbol gKeyUsageSessionExecutionTime;
extern const Symbol gKeyUsageTotalExecutionTime;
extern const Symbol gKeyChoreAgentGroupFilterIncludesNonskeleton;
extern const Symbol gKeyOpenLocalizations;
extern const Symbol gKeyGameLanguageDatabase;
extern const Symbol gKeyEnableSubtitles;
extern const Symbol gKeyQuantizeFPS;
extern const Symbol gKeyQuantizeNoise;
extern const Symbol gKeyScaledFrameBufferEnabled;
extern const Symbol gKeyScaledFrameBufferFactor;

// Keys kept defined though no engine code reads them.
extern const Symbol gKeyUserDataInMyDocuments;
extern const Symbol gKeySimulateTouchInput;
extern const Symbol gKeySoundMode;
extern const Symbol gKeyCompressAnimations;
extern const Symbol gKeyEncryptMetaStreams;
extern const Symbol gKeyROMRuntimeLoad;
extern const Symbol gKeyROMErrorDialogResource;
extern const Symbol gKeyROMErrorTitle;
extern const Symbol gKeyROMErrorMessage;
extern const Symbol gKeyROMPackSubdirectory;
extern const Symbol gKeyUserSpaceAsArchive;
extern const Symbol gKeyDisableDevelopmentFolders;
extern const Symbol gKeyScreenshotResolution;
extern const Symbol gKeyScriptRequestSystemResetHardware;
extern const Symbol gKeyUseNewSelectionDialogs;
extern const Symbol gKeyContextMenuTextToFunctionMap;

// The script function the frame loop calls after each frame while the
// post-update switch is on.
extern const String gEnginePostUpdateFunctionName; // "EnginePostUpdate"
// Same text as the key above; read by no code.
extern const String gScreenshotResolutionName;
