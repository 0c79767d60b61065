// SaveGame: the record a save file holds (the script to run on restore, every
// agent's placement, the names of the property sets saved with it), the
// writer and the restore step, the run-time property sets that save games
// carry, and the save picture. Main thread only.
//
// A save file is one meta stream (the record, then each named property set,
// then 255 bytes nobody reads), optionally followed by the picture's own
// stream and an 8-byte trailer: the picture's offset and the tag "EVAS".
#pragma once

#include "core/DCArray.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "meta/Handle.h"

#include <cstdint>

class FileInterface;
class MetaStream;
class PropertySet;
class Z4Texture;

class SaveGame {
public:
    // One agent's placement.
    struct AgentInfo {
        String mAgentName;
        Vector3 mPosition;
        Quaternion mQuaternion;
        bool mbAttached = false;
        String mAttachedToAgent;
        Symbol mAttachedToNode;
        // Set once the placement was applied to a live agent; not stored.
        bool mbApplied = false;
    };

    // The trailer's tag: "EVAS" in file order.
    static constexpr uint32_t kPictureTag = 0x53415645;
    // Bytes after the property sets: every meaningful byte of the body then
    // lies in a whole scrambler block, whatever follows the body.
    static constexpr int kPaddingSize = 255;
    // Property-set flags (mPropertyFlags).
    static constexpr uint32_t kRuntimeSetFlag = 0x10;
    static constexpr uint32_t kNotInSaveGamesFlag = 0x200;
    static const char* const kPictureName; // "SaveLoadImage.d3dtx"

    String mLuaDoFile;
    DCArray<AgentInfo> mAgentInfo;
    Set<String> mRuntimePropNames;
    Set<String> mAdditionalPropNames;

    // ---- Writing ------------------------------------------------------------
    // Writes name's file-name part, extension "save", into the user
    // directory, whole or not at all. False when it could not be written.
    static bool Write(const String& name, bool withPicture);
    static void BeginSave();
    static void EndSave();
    // Reset, power, channel and manual exits; the data-screen one is left.
    static void SetSystemExitsAllowed(bool allowed);

    // ---- Restoring ----------------------------------------------------------
    // Empty: none. A later request replaces an earlier one.
    static void SetPendingRestore(const String& name);
    static const String& GetPendingRestore();
    // The frame's restore step: a ".lua" request restarts the scripts with
    // that file; any other is read as a save. A save that cannot be read is
    // refused before the running game is touched.
    static bool Restore();
    // Places every not yet placed agent of the last restored save that exists
    // now.
    static void ApplyAgentPlacements();
    static SaveGame& GetRestoredRecord();

    // ---- Run-time property sets ----------------------------------------------
    // Drops the sets nobody else holds and empties the others; release makes
    // all of them purgeable too.
    static void ClearRuntimeProperties(bool release);
    static void ShutdownRuntimeProperties() { ClearRuntimeProperties(true); }

    // ---- Save pictures --------------------------------------------------------
    // Makes "SaveLoadImage.d3dtx" and fills it with the screen.
    static void CacheImage();
    // The picture stored in a save file; empty when it has none or cannot be
    // read.
    static Handle<Z4Texture> ReadThumbnail(const String& saveName);
    // The picture after a save's body, found through the trailer; false when
    // the file has none or it cannot be read.
    static bool ReadPicture(FileInterface& file, Z4Texture& texture);
    // Whether the texture holds a picture worth saving.
    static bool HoldsPicture(const Z4Texture& texture);

    // ---- Stored form -----------------------------------------------------------
    // Reads a whole save body into record and, when sets is given, each named
    // set into a new set appended to it (the caller deletes them). False when
    // the stream fails anywhere; nothing live is touched.
    static bool ReadBody(MetaStream& stream, SaveGame& record, DCArray<PropertySet*>* sets);
    // Whether a whole save file reads whole: the body through its last set,
    // the padding (zeros), then either the file's end or the picture and
    // the trailer that names it. The format holds no checksum: a changed
    // byte is found where it breaks the layout or the padding.
    static bool ReadsWhole(FileInterface& file);
};

