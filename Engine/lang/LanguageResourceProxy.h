// LanguageResourceProxy: a reference to one line of the game language
// database by id, with a cached copy of the line's prefix, text and flags,
// refilled from the database when asked (and whenever the id is read or
// written).
#pragma once

#include "core/String.h"
#include "lang/LineResourceTypes.h"
#include "meta/Handle.h"

#include <cstdint>

class LanguageDatabase;
class LanguageResource;
class LanguageResourcePrivateCopy;

class LanguageResourceProxy {
public:
    // The cached copy of one record.
    struct ModRes {
        // Which fields were set through the proxy's own setters.
        enum : uint32_t {
            eChangedNoAnim = 1,
            eChangedFlags = 2,
            eChangedAnimation = 4,
            eChangedVoice = 8,
        };

        String mPrefix;
        String mText;
        bool mbShared = false;
        bool mbAllowSharing = false;
        bool mbNoAnim = false;
        uint32_t mFlags = 0;
        Handle<Animation> mhAnimation;
        Handle<SoundData> mhVoiceData;
        uint32_t mChangeMask = 0;
    };

    enum : uint32_t { eMadeLocal = 2 };

    LanguageResourceProxy() = default;
    // The id and the cache; the state flags and the private copy stay this
    // proxy's own.
    LanguageResourceProxy(const LanguageResourceProxy& other) : mLangID(other.mLangID), mCache(other.mCache) {}
    LanguageResourceProxy& operator=(const LanguageResourceProxy& other)
    {
        mLangID = other.mLangID;
        mCache = other.mCache;
        return *this;
    }
    ~LanguageResourceProxy() { ReleasePrivateCopy(); }

    // The cached text or prefix, first refreshed from the game database
    // when asked.
    const String& GetText(bool refresh = false) const;
    const String& GetPrefix(bool refresh = false) const;
    // These refresh first.
    bool GetShared();
    bool GetAllowSharing();
    bool GetNoAnim();
    uint32_t GetFlags();
    Handle<Animation> GetAnimation();
    Handle<SoundData> GetVoiceData();
    // Whether the game language database holds the id.
    bool HasResource() const { return GetResource() != nullptr; }
    // The game database's record of the id; null without one.
    LanguageResource* GetResource() const;
    // Takes the record's data into the cache, or empties the cache when the
    // game database lacks the id (false then); without a game database an
    // error line, and the cache stays.
    bool RefreshFromDB();
    // Refills the cache from the given database, else the game's; an error
    // line when neither can be had.
    void Initialize(Handle<LanguageDatabase> database);

    // The cache alone changes. The prefix is trimmed and upper-cased; the
    // text trimmed, its line ends made "\n".
    void SetPrefix(const String& prefix);
    void SetText(const String& text);
    void SetAnimation(const Handle<Animation>& animation);
    void SetVoiceData(const Handle<SoundData>& voice);
    void SetNoAnim(bool noAnim);
    void SetFlags(uint32_t flags);
    // The fields set through the setters above go to the record (the mask
    // stays).
    void ApplyChanges(LanguageResource& record) const;
    // A shared record whose prefix (case aside) or text differs from the
    // cache: true, and the record's prefix and text given out.
    bool IsModifiedSharedDBRec(String* prefix, String* text) const;
    // Cuts the tie to the database, keeping the record's current words.
    void MakeLocal();
    // Made on first request (reset: made anew); never null.
    LanguageResourcePrivateCopy* GetPrivateCopy(bool reset);
    void ReleasePrivateCopy();
    // "PREFIX: text" in double quotes; the cache as it is.
    String ToString() const;

    // -1: no line.
    int32_t mLangID = -1;
    uint32_t mStateFlags = 0;
    ModRes mCache;

private:
    void TakeFrom(const LanguageResource& record);

    LanguageResourcePrivateCopy* mpPrivateCopy = nullptr;
};
