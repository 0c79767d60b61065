// LanguageResourceProxy: a reference to one line of the game language
// database by id, with a cached copy of the line's prefix, text and flags,
// refilled from the database when asked (and whenever the id is read or
// written).
#pragma once

#include "core/String.h"
#include "meta/Handle.h"

#include <cstdint>

class LanguageDatabase;
class LanguageResource;

class LanguageResourceProxy {
public:
    // Laid out as Scene::AddSceneInfo: both share one function table.
    struct ModRes {
        String mPrefix;
        String mText;
    };

    LanguageResourceProxy() = default;
    // The id and the cache; the state flags stay this proxy's own.
    LanguageResourceProxy(const LanguageResourceProxy& other) { *this = other; }
    LanguageResourceProxy& operator=(const LanguageResourceProxy& other)
    {
        mLangID = other.mLangID;
        mCache = other.mCache;
        mShared = other.mShared;
        mAllowSharing = other.mAllowSharing;
        mbNoAnim = other.mbNoAnim;
        mFlags = other.mFlags;
        return *this;
    }

    // The cached text or prefix, first refreshed from the game database
    // when asked.
    const String& GetText(bool refresh = false) const;
    const String& GetPrefix(bool refresh = false) const;
    bool GetShared() const { return mShared; }
    // Whether the game language database holds the id.
    bool HasResource() const { return GetResource() != nullptr; }
    // The game database's record of the id; null without one.
    LanguageResource* GetResource() const;
    // Takes the record's data into the cache; false (nothing changed) when
    // the game database does not hold the id.
    bool RefreshFromDB();
    // Refills the cache from the given database, else the game's; an error
    // line when neither can be had.
    void Initialize(Handle<LanguageDatabase> database);

    // -1: no line.
    int32_t mLangID = -1;
    uint32_t mStateFlags = 0;
    ModRes mCache;
    bool mShared = false;
    bool mAllowSharing = true;
    bool mbNoAnim = false;
    uint32_t mFlags = 0;

private:
    void TakeFrom(const LanguageResource& record);
};
