// One lip-sync key: which mouth shape, how it fades in, holds and fades out,
// and how strongly it shows. Keyed and mixed like other animated values, but
// with no arithmetic: a blend of two keys is one of them.
#pragma once

#include "core/Symbol.h"
#include "meta/MetaDescribe.h"

class PhonemeKey {
public:
    // The start-up default: the phoneme "Neutral", no fades, full target.
    PhonemeKey();

    bool operator==(const PhonemeKey& other) const
    {
        return mPhoneme == other.mPhoneme && mFadeInTime == other.mFadeInTime && mHoldTime == other.mHoldTime &&
               mFadeOutTime == other.mFadeOutTime && mTargetContribution == other.mTargetContribution;
    }

    Symbol mPhoneme;
    float mFadeInTime = 0.0f;
    float mHoldTime = 0.0f;
    float mFadeOutTime = 0.0f;
    float mTargetContribution = 1.0f;

private:
    struct Blank {};
    // The start-up record itself, before it holds its phoneme.
    explicit PhonemeKey(Blank) {}
    friend const PhonemeKey& PhonemeKeyDefault();
};

// The record every new key copies, filled on first use.
const PhonemeKey& PhonemeKeyDefault();

META_CLASS_NAME(PhonemeKey);
META_DECLARE_BUILDER(PhonemeKey);

namespace Meta {

// "name fadeIn hold fadeOut target"; numbers left out keep 0, 0, 0 and 1.
// Fails when not even the name is there.
MetaOpResult MetaOperation_FromStringPhonemeKey(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
// A key has no text form: always fails, writes nothing.
MetaOpResult MetaOperation_ToStringPhonemeKey(void* object, MetaClassDescription* type,
                                              MetaMemberDescription* member, void* userData);
// Equal when the phoneme and all four numbers are exactly equal.
MetaOpResult MetaOperation_EquivalencePhonemeKey(void* object, MetaClassDescription* type,
                                                 MetaMemberDescription* member, void* userData);

} // namespace Meta
