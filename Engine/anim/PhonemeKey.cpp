/*
 * Supplies the default phoneme key and the meta operations that parse a key from text, compare two
 * keys and describe the class's members. New keys are copies of one shared default record, built
 * on first use. Parsing takes a name followed by up to four numbers and writes the key only once
 * the text has been read, so a failed parse leaves it unchanged.
 */
#include "anim/PhonemeKey.h"

#include "core/String.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"

#include <charconv>
#include <string_view>
#include <system_error>

const PhonemeKey& PhonemeKeyDefault()
{
    static const PhonemeKey sDefault = [] {
        // Built through the Blank constructor because the default constructor copies this very
        // record and would re-enter its initialisation.
        PhonemeKey key{PhonemeKey::Blank{}};
        key.mPhoneme = Symbol("Neutral");
        return key;
    }();
    return sDefault;
}

PhonemeKey::PhonemeKey() : PhonemeKey(PhonemeKeyDefault()) {}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One number as scanf's %f takes it, in the "C" form whatever the locale;
// false when there is none.
bool ReadNumber(const char*& at, const char* end, float& out)
{
    while (at < end && IsBlank(*at))
        ++at;
    const char* start = at;
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    if (start < end && *start == '+')
        ++start;
    auto [next, error] = std::from_chars(start, end, out);
    // On failure out keeps its value, also for a number out of range, and at stays in front of the
    // text that did not parse.
    if (error != std::errc())
        return false;
    at = next;
    return true;
}

} // namespace

MetaOpResult Meta::MetaOperation_FromStringPhonemeKey(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                      void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    const String& text = *static_cast<const String*>(userData);
    const char* at = text.c_str();
    const char* end = at + text.size();
    while (at < end && IsBlank(*at))
        ++at;
    const char* name = at;
    // The name ends at the first blank or after 255 characters.
    while (at < end && !IsBlank(*at) && at - name < 255)
        ++at;
    if (at == name)
        return eMetaOpFail;
    const String phoneme(std::string_view(name, size_t(at - name)));
    // Defaults for numbers the text leaves out. "AA 0.1 0.2" gives fade-in 0.1, hold 0.2, fade-out
    // 0 and target 1; the first failure ends the reading, so later numbers keep their defaults
    // too.
    float numbers[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (float& number : numbers)
        if (!ReadNumber(at, end, number))
            break;
    PhonemeKey& key = *static_cast<PhonemeKey*>(object);
    key.mPhoneme = Symbol(phoneme);
    key.mFadeInTime = numbers[0];
    key.mHoldTime = numbers[1];
    key.mFadeOutTime = numbers[2];
    key.mTargetContribution = numbers[3];
    return eMetaOpSuccess;
}

MetaOpResult Meta::MetaOperation_ToStringPhonemeKey(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpFail;
}

MetaOpResult Meta::MetaOperation_EquivalencePhonemeKey(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                       void* userData)
{
    auto* info = static_cast<MetaEquivalenceInfo*>(userData);
    if (object == nullptr || info == nullptr || info->mpOther == nullptr)
        return eMetaOpFail;
    info->mbEqual = *static_cast<const PhonemeKey*>(object) == *static_cast<const PhonemeKey*>(info->mpOther);
    return eMetaOpSuccess;
}

META_DEFINE_BUILDER(PhonemeKey)
{
    description.mpVTable = MetaObjectFunctions<PhonemeKey>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, PhonemeKey, mPhoneme, 0);
    META_MEMBER(members, PhonemeKey, mFadeInTime, 0);
    META_MEMBER(members, PhonemeKey, mHoldTime, 0);
    META_MEMBER(members, PhonemeKey, mFadeOutTime, 0);
    META_MEMBER(members, PhonemeKey, mTargetContribution, 0);
    // Static, so the addresses given to InstallOperation stay valid after the builder returns.
    static MetaOperationRecord sToString = {eMetaOpToString, &Meta::MetaOperation_ToStringPhonemeKey, nullptr};
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Meta::MetaOperation_Serialize, nullptr};
    static MetaOperationRecord sFromString = {eMetaOpFromString, &Meta::MetaOperation_FromStringPhonemeKey, nullptr};
    static MetaOperationRecord sEquivalence = {eMetaOpEquivalence, &Meta::MetaOperation_EquivalencePhonemeKey,
                                               nullptr};
    description.InstallOperation(&sToString);
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sFromString);
    description.InstallOperation(&sEquivalence);
}
