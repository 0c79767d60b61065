// LanguageResource ("langres"): one record of a game language database, the
// language data of the classic dialog system, keyed by its integer id. A
// handle named "<id>.langres" loads the record of the current game database.
#pragma once

#include "core/String.h"
#include "core/Ptr.h"
#include "lang/LineResourceTypes.h"
#include "meta/Flags.h"
#include "meta/Handle.h"

#include <cstdint>

class LanguageResource;
class PlaybackController;

// A record's (or a proxy's) own scratch copy of a record, a new default
// record until assigned; edits go there before they are applied.
class LanguageResourcePrivateCopy {
public:
    LanguageResourcePrivateCopy();
    LanguageResourcePrivateCopy(const LanguageResourcePrivateCopy&) = delete;
    LanguageResourcePrivateCopy& operator=(const LanguageResourcePrivateCopy& other);
    ~LanguageResourcePrivateCopy() { Release(); }

    // A new default record in place of the held one.
    void Reset();
    void Release();
    LanguageResource* Get() const { return mpRecord; }

private:
    LanguageResource* mpRecord = nullptr;
};

// mFlags holds the first five flags of a line (LanguageRes), same bits.
class LanguageResource {
public:
    LanguageResource() = default;
    // Every stored and run-time field but the owned lip-sync animation and
    // private copy, which stay the record's own.
    LanguageResource(const LanguageResource& other);
    LanguageResource& operator=(const LanguageResource& other);
    ~LanguageResource();

    int32_t GetID() const { return mId; }
    String GetPrefix() const { return mPrefix; }
    String GetText() const { return mText; }
    String GetResourceName() const { return mResName; }

    // Each setter forgets the computed length and marks the record modified.
    void SetID(int32_t id);
    // Line ends become "\n"; blanks and line ends go at both ends.
    void SetText(const String& text);
    void SetPrefix(const String& prefix);
    void SetAnimation(const Handle<Animation>& animation);
    void SetVoiceData(const Handle<SoundData>& voice);
    void SetShared(bool shared);
    void SetAllowSharing(bool allow);
    void SetNoAnim(bool noAnim);
    void SetFlags(uint32_t flags);
    void SetModified(bool modified);
    bool IsModified() const { return (mState & eModified) != 0; }

    // Fields of CopyFields' mask.
    enum : uint32_t {
        eCopyPrefix = 1,
        eCopyText = 2,
        eCopyAnimation = 4,
        eCopyVoice = 8,
        eCopyFlags = 16,
        eCopyShared = 32,
        eCopyAllowSharing = 64,
    };
    // The fields the mask selects, through the destination's setters (the
    // handles as stored); the id and mbNoAnim never.
    static void CopyFields(const LanguageResource& source, LanguageResource& destination, uint32_t mask);

    // mhVoiceData, else "<id>.wav" when that loads, else the empty handle.
    Handle<SoundData> GetVoiceData() const;
    // None with mbNoAnim; else mhAnimation, else "<id>.anm".
    Handle<Animation> GetAnimation() const;
    float GetVoiceLength() const;
    // A silent record's "linelength" command, else its voice's length, else
    // the timed-text length of its text.
    float GetLength();

    // The CRC-32 of the text, prefix, the two handles' names, the id, the
    // three sharing and animation bytes and the flags.
    void UpdateChecksum();
    uint32_t GetChecksum() const { return mChecksum; }
    // Made on first request (reset: made anew); never null.
    LanguageResourcePrivateCopy* GetPrivateCopy(bool reset);

    // Set by the layer that builds chores: a record played in a chore adds its
    // subtitle, lip-sync animation and voice to the chore-agent instance being
    // built (the user data of the add-to-chore operation); 1 done, 2 not
    // applicable.
    static inline int (*spAddToChoreInst)(LanguageResource& record, void* choreAgentInst) = nullptr;
    // The reflection operation that runs spAddToChoreInst.
    static MetaOpResult MetaOperation_AddToChoreInst(void* object, MetaClassDescription* type,
                                                     MetaMemberDescription* member, void* userData);

    // The voice alone, outside any chore: a new voice controller (length the
    // voice's, named by it, at the given contribution) that plays the voice
    // and the record's lip-sync animation on its speaker, started. Null, and
    // nothing played, when the voice does not load.
    Ptr<PlaybackController> PlayVoice(float contribution);
    // Set by the layers above: a sound of the voice driven by the controller
    // and owned by its object list; the lip-sync animation on the agent that
    // speaks the record's prefix.
    static inline void (*spAttachVoice)(const Handle<SoundData>& voice, PlaybackController& controller) = nullptr;
    static inline bool (*spPlayLipSyncOnSpeaker)(LanguageResource& record, PlaybackController& controller) = nullptr;

    int32_t mId = 0;
    // "<id>.langres"; not stored.
    String mResName;
    String mPrefix;
    String mText;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    bool mShared = false;
    bool mAllowSharing = true;
    bool mbNoAnim = false;
    // Owned; not stored.
    Animation* mpLipsyncAnimation = nullptr;
    Flags mFlags;
    // A loaded copy that outlived a switch of the game database (a line
    // still playing locks it): unloaded once unlocked, so that the next
    // use reads the new database. Not copied, not stored.
    bool mbFromReleasedDatabase = false;

private:
    enum : uint32_t { eModified = 1 };
    void Changed();

    uint32_t mState = 0;
    uint32_t mChecksum = 0;
    float mLengthOverride = -1.0f;
    bool mbLengthComputed = false;
    LanguageResourcePrivateCopy* mpPrivateCopy = nullptr;
};
