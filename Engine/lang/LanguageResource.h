// LanguageResource ("langres"): one record of a game language database, the
// language data of the classic dialog system, keyed by its integer id. Here
// so far: the stored record and its description; the database and the
// lookups come with the classic dialog system's language support.
#pragma once

#include "core/String.h"
#include "lang/LineResourceTypes.h"
#include "meta/Flags.h"
#include "meta/Handle.h"

#include <cstdint>

// mFlags holds the first five flags of a line (LanguageRes), same bits.
class LanguageResource {
public:
    LanguageResource() = default;
    // Every stored and run-time field but the owned lip-sync animation, which
    // stays the record's own.
    LanguageResource(const LanguageResource& other);
    LanguageResource& operator=(const LanguageResource& other);
    ~LanguageResource();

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
};
