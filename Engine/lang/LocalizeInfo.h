// LocalizeInfo: the tag of one localized variant of a language line: a
// built-in language in bits 0-7 and, in bit 8 + i, the localization that a
// database's LocalizationRegistry files under index i. The names live in the
// registry, so one tag means something only next to its database's registry.
#pragma once

#include "core/DCArray.h"
#include "core/Map.h"
#include "core/String.h"
#include "meta/Flags.h"

#include <cstdint>

class LocalizationRegistry {
public:
    static constexpr int32_t kFirstIndex = 0;
    static constexpr int32_t kLastIndex = 23;

    int GetIndex(const String& name) const;
    bool Contains(const String& name) const { return GetIndex(name) >= 0; }
    const String& GetName(int index) const;
    // The smallest free index, or -1 when all 24 are taken.
    int Add(const String& name);
    void Clear();
    // Adds the other's missing names in name order; false when one found no
    // index. Names present keep their index here.
    bool Merge(const LocalizationRegistry& other, bool& added);

    Map<String, int> mFlagIndexMap;
    Map<int, String> mFlagIndexMapReverse;
};

class LocalizeInfo {
public:
    static const String& GetLanguageName(int index);
    // Exact, case-sensitive; 0 for no built-in name.
    static int GetLanguageIndex(const String& name);
    // The built-in names compared without regard to case.
    static bool IsLanguageName(const String& name);

    void SetFlags(uint32_t value) { mFlags.mFlags = static_cast<int>(value); }
    uint32_t GetFlags() const { return mFlags.Get(); }
    void Clear() { mFlags.mFlags = 0; }
    int GetLanguage() const { return static_cast<int>(mFlags.Get() & 0xFFu); }
    void SetLanguage(int index) { SetFlags((mFlags.Get() & ~0xFFu) | (static_cast<uint32_t>(index) & 0xFFu)); }
    bool IsLocalizationActive(int index) const;
    void SetLocalizationActive(int index, bool active);
    void ClearLocalizations() { SetFlags(mFlags.Get() & 0xFFu); }

    // This is the candidate's tag, the argument the request.
    int GetMatchScore(const LocalizeInfo& request) const;
    bool AddName(LocalizationRegistry& registry, const String& name, bool addMissing);
    // The tag of the current game settings; may add enabled names.
    void Resolve(LocalizationRegistry& registry);
    bool Remap(const LocalizationRegistry& from, LocalizationRegistry& to, bool addMissing);
    void GetNames(const LocalizationRegistry& registry, DCArray<String>& names) const;
    void ToString(const LocalizationRegistry& registry, String& text, char separator) const;
    void FromString(const LocalizationRegistry& registry, const String& text, char separator);
    void DebugPrint() const;

    bool operator==(const LocalizeInfo& other) const { return GetFlags() == other.GetFlags(); }

    Flags mFlags;
};

bool AddNames(LocalizationRegistry& registry, const DCArray<String>& names, LocalizeInfo& target, bool addMissing);
bool ValidateNames(LocalizationRegistry& registry, const DCArray<String>& names);

// "Game Language" of the engine preferences; empty without one.
const String& GetGameLanguage();
