/*
 * Holds one dialog line with its words, voice and animation, and works out what to play for it and
 * for how long. The field setters all pass through Changed(), which marks the record modified and
 * drops the remembered length, so GetLength() reads a silent line's command again after an edit.
 * PlayVoice(), GetVoiceLength() and GetLength() find the sound through GetVoiceData(), which falls
 * back on a name made from the id. Function pointers set by other layers attach the sound and
 * lip-sync to the controller. A scratch record for edits is made on demand and owned by its
 * record.
 */
#include "lang/LanguageResource.h"

#include "anim/PlaybackController.h"
#include "core/CRC32.h"
#include "lang/LangEngine.h"
#include "lang/LanguageRes.h"
#include "meta/MetaOperation.h"
#include "sound/SoundData.h"

#include <algorithm>

// The copy takes mState and mChecksum too, so a copy of a modified record counts as modified. The
// owned pointers start null here, since two records sharing them would delete the same object
// twice.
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
      mFlags(other.mFlags),
      mState(other.mState),
      mChecksum(other.mChecksum),
      mLengthOverride(other.mLengthOverride),
      mbLengthComputed(other.mbLengthComputed)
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
        mState = other.mState;
        mChecksum = other.mChecksum;
        mLengthOverride = other.mLengthOverride;
        mbLengthComputed = other.mbLengthComputed;
    }
    return *this;
}

LanguageResource::~LanguageResource()
{
    delete mpPrivateCopy;
    delete mpLipsyncAnimation;
}

// The setters leave mChecksum alone; it keeps its value until the next call here.
void LanguageResource::UpdateChecksum()
{
    // One running CRC passes through the strings in this order and then the bytes below, so
    // reordering them changes the result.
    uint32_t crc = 0;
    for (const String& text : {mText, mPrefix, mhAnimation.GetObjectName(), mhVoiceData.GetObjectName()})
        crc = UpdateCRC32(crc, text.c_str(), text.size());
    const uint32_t flags = mFlags.Get();
    // Packed by hand, low byte first, so neither padding nor the machine's byte order matters: id
    // 258 gives 2, 1, 0, 0.
    const uint8_t bytes[11] = {uint8_t(mId), uint8_t(mId >> 8), uint8_t(mId >> 16), uint8_t(mId >> 24),
                               uint8_t(mShared), uint8_t(mAllowSharing), uint8_t(mbNoAnim),
                               uint8_t(flags), uint8_t(flags >> 8), uint8_t(flags >> 16), uint8_t(flags >> 24)};
    mChecksum = UpdateCRC32(crc, bytes, sizeof(bytes));
}

LanguageResourcePrivateCopy* LanguageResource::GetPrivateCopy(bool reset)
{
    if (reset) {
        delete mpPrivateCopy;
        mpPrivateCopy = nullptr;
    }
    // Must stay on demand: a private copy's constructor makes a LanguageResource, so a record that
    // made its copy at once would recurse without end.
    if (mpPrivateCopy == nullptr)
        mpPrivateCopy = new LanguageResourcePrivateCopy();
    return mpPrivateCopy;
}

// ---- LanguageResourcePrivateCopy ---------------------------------------------------

LanguageResourcePrivateCopy::LanguageResourcePrivateCopy() : mpRecord(new LanguageResource()) {}

LanguageResourcePrivateCopy& LanguageResourcePrivateCopy::operator=(const LanguageResourcePrivateCopy& other)
{
    // Reset() would delete the very record that is about to be copied.
    if (this == &other)
        return *this;
    // Starting from a new default record means that a released source leaves defaults here, not
    // the old data.
    Reset();
    if (other.mpRecord != nullptr)
        *mpRecord = *other.mpRecord;
    return *this;
}

// Pointers obtained from Get() before this call dangle afterwards.
void LanguageResourcePrivateCopy::Reset()
{
    Release();
    mpRecord = new LanguageResource();
}

void LanguageResourcePrivateCopy::Release()
{
    delete mpRecord;
    mpRecord = nullptr;
}

void LanguageResource::Changed()
{
    mbLengthComputed = false;
    mState |= eModified;
}

void LanguageResource::SetID(int32_t id)
{
    mId = id;
    mResName = String(id) + ".langres";
    Changed();
}

void LanguageResource::SetText(const String& text)
{
    mText = text;
    // Pairs go first: replacing lone "\r" first would turn "a\r\nb" into "a\n\nb".
    mText.ReplaceAll(String("\r\n"), String("\n"));
    mText.ReplaceAll(String("\r"), String("\n"));
    mText.Trim();
    Changed();
}

void LanguageResource::SetPrefix(const String& prefix)
{
    mPrefix = prefix;
    mPrefix.Trim();
    Changed();
}

void LanguageResource::SetAnimation(const Handle<Animation>& animation)
{
    mhAnimation = animation;
    Changed();
}

void LanguageResource::SetVoiceData(const Handle<SoundData>& voice)
{
    mhVoiceData = voice;
    Changed();
}

void LanguageResource::SetShared(bool shared)
{
    mShared = shared;
    Changed();
}

void LanguageResource::SetAllowSharing(bool allow)
{
    mAllowSharing = allow;
    Changed();
}

void LanguageResource::SetNoAnim(bool noAnim)
{
    mbNoAnim = noAnim;
    Changed();
}

void LanguageResource::SetFlags(uint32_t flags)
{
    mFlags.mFlags = static_cast<int>(flags);
    Changed();
}

// Each copied field marks the destination modified, even when the value is the same. Mask 3 copies
// prefix and text; mask 0 leaves the destination untouched.
void LanguageResource::CopyFields(const LanguageResource& source, LanguageResource& destination, uint32_t mask)
{
    if ((mask & eCopyPrefix) != 0)
        destination.SetPrefix(source.mPrefix);
    if ((mask & eCopyText) != 0)
        destination.SetText(source.mText);
    if ((mask & eCopyAnimation) != 0)
        destination.SetAnimation(source.mhAnimation);
    if ((mask & eCopyVoice) != 0)
        destination.SetVoiceData(source.mhVoiceData);
    if ((mask & eCopyFlags) != 0)
        destination.SetFlags(static_cast<uint32_t>(source.mFlags.mFlags));
    if ((mask & eCopyShared) != 0)
        destination.SetShared(source.mShared);
    if ((mask & eCopyAllowSharing) != 0)
        destination.SetAllowSharing(source.mAllowSharing);
}

// Setting the mark also forgets the computed length; clearing it touches only the eModified bit.
void LanguageResource::SetModified(bool modified)
{
    if (modified)
        Changed();
    else
        mState &= ~uint32_t(eModified);
}

Handle<SoundData> LanguageResource::GetVoiceData() const
{
    if (!mhVoiceData.GetObjectName().empty())
        return mhVoiceData;
    String name(mId);
    name.SetExtension("wav");
    Handle<SoundData> voice(name);
    // Get() decides whether the derived name, such as "42.wav" for id 42, can be used. If not, the
    // caller receives the stored handle, whose name is empty.
    return voice.Get() != nullptr ? voice : mhVoiceData;
}

Handle<Animation> LanguageResource::GetAnimation() const
{
    if (mbNoAnim)
        return Handle<Animation>();
    if (!mhAnimation.GetObjectName().empty())
        return mhAnimation;
    const char* ext = MetaClassDescriptionStore<Animation>::Get()->mpExt;
    // Unlike the voice, the derived name is returned without testing that it loads.
    return Handle<Animation>(String(mId) + "." + (ext != nullptr ? ext : ""));
}

Ptr<PlaybackController> LanguageResource::PlayVoice(float contribution)
{
    const Handle<SoundData> voice = GetVoiceData();
    SoundData* sound = voice.Get();
    if (sound == nullptr)
        return Ptr<PlaybackController>();
    // Made only once the sound is known to exist. Length, name and contribution are set before the
    // hooks see the controller, and Play() comes last so that voice and lip-sync are attached when
    // it starts.
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mFlags |= ePlaybackVoice;
    controller->SetLength(LanguageRes::SoundLength(*sound));
    controller->SetName(Symbol(voice.GetObjectName()));
    controller->SetContribution(contribution);
    if (spAttachVoice != nullptr)
        spAttachVoice(voice, *controller);
    if (spPlayLipSyncOnSpeaker != nullptr)
        spPlayLipSyncOnSpeaker(*this, *controller);
    controller->Play();
    return controller;
}

float LanguageResource::GetVoiceLength() const
{
    const Handle<SoundData> voice = GetVoiceData();
    SoundData* sound = voice.Get();
    return sound != nullptr ? LanguageRes::SoundLength(*sound) : 0.0f;
}

float LanguageResource::GetLength()
{
    if (mFlags.Has(LanguageRes::eIsSilent) && !mbLengthComputed) {
        // The text is parsed once per edit. Without a usable command the result is -1, which fails
        // the test below and lets the voice or the text decide.
        mLengthOverride = LanguageRes::ReadLengthCommand(mText, mPrefix, -1.0f);
        mbLengthComputed = true;
    }
    if (mLengthOverride > 0.0f)
        return mLengthOverride;
    const Handle<SoundData> voice = GetVoiceData();
    if (SoundData* sound = voice.Get())
        return LanguageRes::SoundLength(*sound);
    const LangEngine& engine = LangEngine::Get();
    const float minimum = engine.mpGetTimedTextMinSeconds != nullptr ? engine.mpGetTimedTextMinSeconds() : 1.0f;
    const float perLetter =
        engine.mpGetTimedTextSecondsPerLetter != nullptr ? engine.mpGetTimedTextSecondsPerLetter() : 0.075f;
    // With the default values, a text of size 20 lasts 20 * 0.075 = 1.5 seconds, while size 10
    // gives 0.75 and is raised to the minimum of 1. An empty text also gets the minimum.
    return std::max(minimum, static_cast<float>(mText.size()) * perLetter);
}
