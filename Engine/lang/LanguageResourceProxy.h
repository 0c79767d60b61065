// LanguageResourceProxy: a reference to one line of the game language
// database by id, with a cached copy of the line's prefix and text. Here so
// far: the id, its stored form and the cache as last set; refreshing the
// cache from the game language database comes with that database's choice.
#pragma once

#include "core/String.h"

#include <cstdint>

class LanguageResourceProxy {
public:
    // Laid out as Scene::AddSceneInfo: both share one function table.
    struct ModRes {
        String mPrefix;
        String mText;
    };

    LanguageResourceProxy() = default;
    // The id and the cache; the state flags stay this proxy's own.
    LanguageResourceProxy(const LanguageResourceProxy& other) : mLangID(other.mLangID), mCache(other.mCache), mShared(other.mShared) {}
    LanguageResourceProxy& operator=(const LanguageResourceProxy& other)
    {
        mLangID = other.mLangID;
        mCache = other.mCache;
        mShared = other.mShared;
        return *this;
    }

    const String& GetText(bool /*refresh*/ = false) const { return mCache.mText; }
    const String& GetPrefix(bool /*refresh*/ = false) const { return mCache.mPrefix; }
    bool GetShared() const { return mShared; }
    // Whether the game language database holds the id: none is chosen yet.
    bool HasResource() const { return false; }

    // -1: no line.
    int32_t mLangID = -1;
    uint32_t mStateFlags = 0;
    ModRes mCache;
    bool mShared = false;
};
