/*
 * Keeps localization tags: a 32-bit word whose low byte is a language number from a fixed table
 * and whose upper 24 bits are switches numbered by a registry. AddName and FromString turn names
 * into bits, trying the language table before the registry; Resolve builds a tag from the engine
 * settings, and GetNames turns bits back into names. Because the indices belong to one registry, a
 * tag goes through Remap before it is used beside another. GetMatchScore ranks candidate tags
 * against a request.
 */
#include "lang/LocalizeInfo.h"

#include "core/Console.h"
#include "core/Symbol.h"
#include "lang/LangEngine.h"
#include "meta/PropertySet.h"

#include <algorithm>
#include <bit>
#include <vector>
#include <set>

namespace {

// The position here, plus one, is the language number held in a tag's low byte, so german is 2.
// Reordering or inserting in the middle would change what existing tags mean.
const char* const kLanguageNames[] = {"english", "german",  "french",     "italian", "japanese",
                                      "korean",  "polish",  "russian",    "czech",   "spanish",
                                      "portuguese", "dutch", "hungarian", "simple chinese",
                                      "traditional chinese"};
constexpr int kLanguageCount = 15;

// Built on first use.
const String* LanguageTable()
{
    static const String* sTable = [] {
        // One slot more than there are names: slot 0 stays a default String for no language, so
        // the searches below start at 1.
        static String names[kLanguageCount + 1];
        for (int i = 0; i < kLanguageCount; ++i)
            names[i + 1] = String(kLanguageNames[i]);
        return names;
    }();
    return sTable;
}

} // namespace

LangEngine& LangEngine::Get()
{
    static LangEngine sEngine;
    return sEngine;
}

// ---- LocalizationRegistry ---------------------------------------------------

int LocalizationRegistry::GetIndex(const String& name) const
{
    auto it = mFlagIndexMap.find(name);
    return it == mFlagIndexMap.end() ? -1 : it->second;
}

const String& LocalizationRegistry::GetName(int index) const
{
    static const String sEmpty{};
    auto it = mFlagIndexMapReverse.find(index);
    return it == mFlagIndexMapReverse.end() ? sEmpty : it->second;
}

// Takes the lowest gap: with 0, 1 and 3 in use the new name gets 2. The name must not be
// registered yet, or it would move to a second index; the callers here look it up first.
int LocalizationRegistry::Add(const String& name)
{
    std::set<int> used;
    for (const auto& entry : mFlagIndexMap)
        used.insert(entry.second);
    for (int index = kFirstIndex; index <= kLastIndex; ++index) {
        if (used.count(index) == 0) {
            mFlagIndexMap[name] = index;
            mFlagIndexMapReverse[index] = name;
            return index;
        }
    }
    return -1;
}

void LocalizationRegistry::Clear()
{
    mFlagIndexMap.clear();
    mFlagIndexMapReverse.clear();
}

// The flag added is only ever set to true, so the caller must initialise it. A full registry does
// not end the loop.
bool LocalizationRegistry::Merge(const LocalizationRegistry& other, bool& added)
{
    bool ok = true;
    for (const auto& entry : other.mFlagIndexMap) {
        if (Contains(entry.first))
            continue;
        if (Add(entry.first) < 0)
            ok = false;
        else
            added = true;
    }
    return ok;
}

// ---- LocalizeInfo -------------------------------------------------------------

const String& LocalizeInfo::GetLanguageName(int index)
{
    const String* table = LanguageTable();
    return index >= 1 && index <= kLanguageCount ? table[index] : table[0];
}

int LocalizeInfo::GetLanguageIndex(const String& name)
{
    const String* table = LanguageTable();
    for (int i = 1; i <= kLanguageCount; ++i) {
        if (table[i] == name)
            return i;
    }
    return 0;
}

bool LocalizeInfo::IsLanguageName(const String& name)
{
    const String* table = LanguageTable();
    for (int i = 1; i <= kLanguageCount; ++i) {
        if (table[i].EqualsNoCase(name))
            return true;
    }
    return false;
}

bool LocalizeInfo::IsLocalizationActive(int index) const
{
    if (index < LocalizationRegistry::kFirstIndex || index > LocalizationRegistry::kLastIndex)
        return false;
    // Localization 0 sits in bit 8 and 23 in bit 31; the range test above keeps the shift inside
    // the word.
    return (mFlags.Get() & (1u << (8 + index))) != 0;
}

void LocalizeInfo::SetLocalizationActive(int index, bool active)
{
    if (index < LocalizationRegistry::kFirstIndex || index > LocalizationRegistry::kLastIndex)
        return;
    const uint32_t bit = 1u << (8 + index);
    SetFlags(active ? (mFlags.Get() | bit) : (mFlags.Get() & ~bit));
}

// Zero means no match: the languages must be equal, and the candidate may carry no localization
// that the request lacks. For a request of 0x501, a candidate of 0x501 scores 3 and 0x101 scores
// 2, while 0x201 scores 0 because bit 9 was not asked for.
int LocalizeInfo::GetMatchScore(const LocalizeInfo& request) const
{
    const uint32_t mine = GetFlags();
    const uint32_t wanted = request.GetFlags();
    if ((mine & 0xFFu) != (wanted & 0xFFu))
        return 0;
    const uint32_t localizations = mine & ~0xFFu;
    if ((localizations & ~wanted) != 0)
        return 0;
    return 1 + std::popcount(localizations);
}

// A language name replaces the tag's language, whereas localizations accumulate. On false the tag
// is unchanged.
bool LocalizeInfo::AddName(LocalizationRegistry& registry, const String& name, bool addMissing)
{
    if (const int language = GetLanguageIndex(name); language != 0) {
        SetLanguage(language);
        return true;
    }
    int index = registry.GetIndex(name);
    if (index < 0) {
        if (!addMissing)
            return false;
        index = registry.Add(name);
        if (index < 0)
            return false;
    }
    SetLocalizationActive(index, true);
    return true;
}

bool AddNames(LocalizationRegistry& registry, const DCArray<String>& names, LocalizeInfo& target, bool addMissing)
{
    bool ok = true;
    // AddName stands left of the && so that it still runs for the names after a failed one.
    for (int i = 0; i < names.GetSize(); ++i)
        ok = target.AddName(registry, names[i], addMissing) && ok;
    return ok;
}

bool ValidateNames(LocalizationRegistry& registry, const DCArray<String>& names)
{
    LocalizeInfo scratch;
    return AddNames(registry, names, scratch, false);
}

void LocalizeInfo::Resolve(LocalizationRegistry& registry)
{
    Clear();
    SetLanguage(GetLanguageIndex(GetGameLanguage()));
    Map<String, bool> languages;
    Map<String, bool> others;
    if (LangEngine::Get().mpGetLocalizationStates != nullptr)
        LangEngine::Get().mpGetLocalizationStates(languages, others);
    for (const auto& [name, enabled] : others) {
        if (!enabled)
            continue;
        int index = registry.GetIndex(name);
        if (index < 0)
            index = registry.Add(name);
        if (index < 0) {
            ConsoleLog(0) << "Warning, unable to find registration for localization \"" << name
                          << "\" in the given localization registry\n";
            continue;
        }
        SetLocalizationActive(index, true);
    }
}

bool LocalizeInfo::Remap(const LocalizationRegistry& from, LocalizationRegistry& to, bool addMissing)
{
    // Built in a separate tag because the old bits are still being read: a name at index 3 in one
    // registry and 0 in the other moves from bit 11 to bit 8. Names without a place in the target
    // are dropped, yet the tag is replaced all the same.
    LocalizeInfo result;
    result.SetLanguage(GetLanguage());
    bool ok = true;
    for (int i = LocalizationRegistry::kFirstIndex; i <= LocalizationRegistry::kLastIndex; ++i) {
        if (!IsLocalizationActive(i))
            continue;
        const String& name = from.GetName(i);
        int index = to.GetIndex(name);
        if (index < 0 && addMissing)
            index = to.Add(name);
        if (index < 0)
            ok = false;
        else
            result.SetLocalizationActive(index, true);
    }
    *this = result;
    return ok;
}

void LocalizeInfo::GetNames(const LocalizationRegistry& registry, DCArray<String>& names) const
{
    names.Add(GetLanguageName(GetLanguage()));
    std::vector<String> active;
    for (int i = LocalizationRegistry::kFirstIndex; i <= LocalizationRegistry::kLastIndex; ++i) {
        if (IsLocalizationActive(i))
            active.push_back(registry.GetName(i));
    }
    // Sorted by name so that the order does not depend on the indices a registry gave out.
    std::sort(active.begin(), active.end());
    for (const String& name : active)
        names.Add(name);
}

void LocalizeInfo::ToString(const LocalizationRegistry& registry, String& text, char separator) const
{
    DCArray<String> names;
    GetNames(registry, names);
    for (int i = 0; i < names.GetSize(); ++i) {
        if (i > 0) {
            text.push_back(separator);
            text.push_back(' ');
        }
        text += names[i];
    }
}

// The last name is read too, with or without a separator after it.
void LocalizeInfo::FromString(const LocalizationRegistry& registry, const String& text, char separator)
{
    // All or nothing: one unknown name puts this copy back. Otherwise the names add to the
    // localization bits already set.
    const LocalizeInfo kept = *this;
    bool rejected = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == String::npos)
            end = text.size();
        String token = text.substr(start, end - start);
        start = end + 1;
        // Measured before trimming, this skips empty pieces and the lone blank after a trailing
        // separator, as in "english, "; one-character names are skipped too.
        if (token.size() <= 1)
            continue;
        String name = token;
        name.Trim();
        name.ToLower();
        if (const int language = GetLanguageIndex(name); language != 0)
            SetLanguage(language);
        else if (const int index = registry.GetIndex(name); index >= 0)
            SetLocalizationActive(index, true);
        else
            rejected = true;
    }
    if (rejected)
        *this = kept;
}

void LocalizeInfo::DebugPrint() const
{
    ConsoleBase& log = ConsoleLog(0);
    log << "LocalizeInfo debug output\n------------------------\n";
    log << "Language: " << GetLanguageName(GetLanguage()) << "\n";
    log << "Active localization indices:\n";
    bool first = true;
    for (int i = LocalizationRegistry::kFirstIndex; i <= LocalizationRegistry::kLastIndex; ++i) {
        if (!IsLocalizationActive(i))
            continue;
        if (!first)
            log << ", ";
        log << i;
        first = false;
    }
    log << "\n\n";
}

const String& GetGameLanguage()
{
    static String sLanguage;
    // Each call reuses the same string, so a returned reference changes with the next call;
    // clearing keeps an earlier value from surviving.
    sLanguage.clear();
    if (LangEngine::Get().mpGetPreferences != nullptr) {
        if (PropertySet* prefs = LangEngine::Get().mpGetPreferences())
            prefs->GetKeyValue<String>(Symbol("Game Language"), &sLanguage, true);
    }
    return sLanguage;
}
