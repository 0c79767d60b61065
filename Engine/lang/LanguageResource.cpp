#include "lang/LanguageResource.h"

LanguageResource::LanguageResource(const LanguageResource& other)
    : mId(other.mId),
      mResName(other.mResName),
      mPrefix(other.mPrefix),
      mText(other.mText),
      mhAnimation(other.mhAnimation),
      mhVoiceData(other.mhVoiceData),
      mShared(other.mShared),
      mAllowSharing(other.mAllowSharing),
      mbNoAnim(other.mbNoAnim),
      mFlags(other.mFlags)
{
}

LanguageResource& LanguageResource::operator=(const LanguageResource& other)
{
    if (this != &other) {
        mId = other.mId;
        mResName = other.mResName;
        mPrefix = other.mPrefix;
        mText = other.mText;
        mhAnimation = other.mhAnimation;
        mhVoiceData = other.mhVoiceData;
        mShared = other.mShared;
        mAllowSharing = other.mAllowSharing;
        mbNoAnim = other.mbNoAnim;
        mFlags = other.mFlags;
    }
    return *this;
}

LanguageResource::~LanguageResource()
{
    delete mpLipsyncAnimation;
}
