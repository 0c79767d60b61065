/*
 * Defines the Symbol and String constants that other source files reach through the extern
 * declarations in the header. The include matters for linkage too: a namespace-scope const is
 * private to its file unless an extern declaration comes first, so without it users of these names
 * would fail to link. Construction runs top to bottom here, but C++ fixes no order against other
 * source files, so a static initializer elsewhere must not read these names.
 */
#include "GameApp/GlobalNames.h"

const Symbol gKeyVolumeMaster("Volume Master");
const Symbol gKeyVolumeMusic("Volume Music");
const Symbol gKeyVolumeSound("Volume Sound");
const Symbol gKeyVolumeVoice("Volume Voice");
const Symbol gKeyVolumeAmbient("Volume Ambient");
const Symbol gKeyAudioMixMaster("Audio Mix Master");
const Symbol gKeyAudioMixMusic("Audio Mix Music");
const Symbol gKeyAudioMixSound("Audio Mix Sound");
const Symbol gKeyAudioMixVoice("Audio Mix Voice");
const Symbol gKeyAudioMixAmbient("Audio Mix Ambient");
const Symbol gKeyTimedTextMinSeconds("Timed Text Min Seconds");
const Symbol gKeyTimedTextSecondsPerLetter("Timed Text Seconds Per Letter");
// Start-up's AddUsageKeys spells this text and those of the CPU, GPU and launch count keys as its
// own literals, so a changed spelling here must be changed there too, or the two sides address
// different properties.
const Symbol gKeyUsageOS("Usage OS");
const Symbol gKeyUsageCPU("Usage CPU");
const Symbol gKeyUsageGPU("Usage GPU");
// Start-up reads the count with 0 as fallback, adds one and writes it back: absent gives 1, a
// stored 4 gives 5.
const Symbol gKeyUsageLaunchCount("Usage Launch Count");
const Symbol gKeyUsageShutdownCount("Usage Shutdown Count");
const Symbol gKeyUsageSessionExecutionTime("Usage Session Execution Time");
const Symbol gKeyUsageTotalExecutionTime("Usage Total Execution Time");
const Symbol gKeyChoreAgentGroupFilterIncludesNonskeleton("Chore Agent Group Filter Includes Nonskeleton");
const Symbol gKeyOpenLocalizations("Open Localizations");
const Symbol gKeyGameLanguageDatabase("Game Language Database");
const Symbol gKeyEnableSubtitles("Enable Subtitles");
const Symbol gKeyQuantizeFPS("Quantize FPS");
const Symbol gKeyQuantizeNoise("Quantize Noise");
const Symbol gKeyScaledFrameBufferEnabled("Scaled Frame Buffer Enabled");
const Symbol gKeyScaledFrameBufferFactor("Scaled Frame Buffer Factor");

const Symbol gKeyUserDataInMyDocuments("User data in My Documents");
const Symbol gKeySimulateTouchInput("Simulate Touch Input");
const Symbol gKeySoundMode("Sound Mode");
const Symbol gKeyCompressAnimations("Compress Animations");
const Symbol gKeyEncryptMetaStreams("Encrypt MetaStreams");
const Symbol gKeyROMRuntimeLoad("ROM Runtime Load");
const Symbol gKeyROMErrorDialogResource("ROM Error Dialog Resource");
const Symbol gKeyROMErrorTitle("ROM Error Title");
const Symbol gKeyROMErrorMessage("ROM Error Message");
const Symbol gKeyROMPackSubdirectory("ROM Pack Subdirectory");
const Symbol gKeyUserSpaceAsArchive("User space as archive");
const Symbol gKeyDisableDevelopmentFolders("Disable development folders");
const Symbol gKeyScreenshotResolution("Screenshot resolution");
const Symbol gKeyScriptRequestSystemResetHardware("Script Request System Reset Hardware");
const Symbol gKeyUseNewSelectionDialogs("Use New Selection Dialogs");
const Symbol gKeyContextMenuTextToFunctionMap("ContextMenu - Text to Function Map");

const String gEnginePostUpdateFunctionName("EnginePostUpdate");
// A separate object from gKeyScreenshotResolution: editing one literal leaves the other as it was.
const String gScreenshotResolutionName("Screenshot resolution");
