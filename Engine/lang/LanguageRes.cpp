/*
 * Implements a line of dialog: it picks the variant for a localization tag, finds voice and
 * animation by name or id, and works out the line's length. A line answers from a list of variants
 * or, when its resolved flag is set, from a single one; text, prefix and length all go through
 * searches that check that flag first. LanguageResProxy holds just an id and looks up the line,
 * and where needed its database's tag, on each call. A line and its HandleObjectInfo point at each
 * other, and attach and detach keep both ends in step.
 */
#include "lang/LanguageRes.h"

#include "anim/ActingCommandSequence.h"
#include "core/Console.h"
#include "lang/DlgLineText.h"
#include "lang/LangEngine.h"
#include "lang/LanguageDB.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaOperation.h"

#include <cstdlib>

void LanguageResLocal::Clear()
{
    mPrefix.clear();
    mText.clear();
    mLocalInfo.Clear();
}

// The handle record is deliberately not copied: it stands for one object, and a second line
// holding it would release a reference it never took.
LanguageRes::LanguageRes(const LanguageRes& other)
    : mID(other.mID),
      mIDAlias(other.mIDAlias),
      mFlags(other.mFlags),
      mhAnimation(other.mhAnimation),
      mhVoiceData(other.mhVoiceData),
      mLocalData(other.mLocalData),
      mResolvedLocalData(other.mResolvedLocalData),
      mLengthOverride(other.mLengthOverride)
{
}

// This line keeps its own handle record, so handles to it stay valid and see the new contents.
LanguageRes& LanguageRes::operator=(const LanguageRes& other)
{
    if (this != &other) {
        mID = other.mID;
        mIDAlias = other.mIDAlias;
        mFlags = other.mFlags;
        mhAnimation = other.mhAnimation;
        mhVoiceData = other.mhVoiceData;
        mLocalData = other.mLocalData;
        mResolvedLocalData = other.mResolvedLocalData;
        mLengthOverride = other.mLengthOverride;
    }
    return *this;
}

// Without this the record would go on pointing at a destroyed line.
LanguageRes::~LanguageRes()
{
    DetachHandleObjectInfo();
}

void LanguageRes::Clear()
{
    mID = 0;
    mIDAlias = 0;
    mFlags.mFlags = 0;
    mResolvedLocalData.Clear();
    mhAnimation.Clear();
    mhVoiceData.Clear();
    mLocalData = DCArray<LanguageResLocal>();
    mLengthOverride = 0.0f;
    DetachHandleObjectInfo();
}

// The line holds a reference on its record, so that the record cannot be
// freed while the line still points at it. Null: the record lets go of the
// line (an unload or a new load).
void LanguageRes::AttachHandleObjectInfo(HandleObjectInfo* record)
{
    if (record == mpHandleObjectInfo)
        return;
    // The new record is stored and counted before the old one is released, so the line never
    // points at a record it holds no reference on.
    HandleObjectInfo* previous = mpHandleObjectInfo;
    mpHandleObjectInfo = record;
    if (record != nullptr) {
        record->ModifyRefCount(1);
        record->SetNonPurgeable(true);
    }
    if (previous != nullptr)
        previous->ModifyRefCount(-1);
}

// The record reads as not loaded afterwards, so the next use looks the line
// up again instead of answering with nothing.
void LanguageRes::DetachHandleObjectInfo()
{
    HandleObjectInfo* record = mpHandleObjectInfo;
    if (record == nullptr)
        return;
    // Cleared first: should a step below call back into this line, it finds no record and cannot
    // release it twice.
    mpHandleObjectInfo = nullptr;
    record->SetNonPurgeable(false);
    record->SetObject(nullptr);
    record->ResetLoadState();
    // Comes last, since the record may be freed once the line's reference is gone.
    record->ModifyRefCount(-1);
}

const LanguageResLocal* LanguageRes::FindExactLocalData(const LocalizeInfo& info) const
{
    if (mFlags.Has(eResolved))
        return mResolvedLocalData.mLocalInfo == info ? &mResolvedLocalData : nullptr;
    for (const LanguageResLocal& local : mLocalData) {
        if (local.mLocalInfo == info)
            return &local;
    }
    return nullptr;
}

LanguageResLocal* LanguageRes::FindExactLocalData(const LocalizeInfo& info)
{
    return const_cast<LanguageResLocal*>(static_cast<const LanguageRes*>(this)->FindExactLocalData(info));
}

LanguageResLocal* LanguageRes::FindBestLocalData(const LocalizeInfo& info)
{
    // A resolved line gives its single variant whatever the tag, unlike the exact search, which
    // still compares it.
    if (mFlags.Has(eResolved))
        return &mResolvedLocalData;
    LanguageResLocal* best = nullptr;
    int bestScore = 0;
    for (LanguageResLocal& local : mLocalData) {
        const int score = local.mLocalInfo.GetMatchScore(info);
        // The first variant is taken whatever its score, so null comes back only for an empty
        // list. Ties keep the earlier one: scores 2, 5, 5 choose the second.
        if (best == nullptr || score > bestScore) {
            best = &local;
            bestScore = score;
        }
    }
    return best;
}

LanguageResLocal* LanguageRes::GetOrAddLocalData(const LocalizeInfo& info, bool create)
{
    if (LanguageResLocal* local = FindExactLocalData(info))
        return local;
    // A resolved line takes no further variants, even when create is set.
    if (!create || mFlags.Has(eResolved))
        return nullptr;
    LanguageResLocal added;
    added.mLocalInfo = info;
    if (!mLocalData.Add(added))
        return nullptr;
    return &mLocalData[mLocalData.GetSize() - 1];
}

String LanguageRes::GetPrefix(const LocalizeInfo& info, bool exact)
{
    const LanguageResLocal* local = exact ? FindExactLocalData(info) : FindBestLocalData(info);
    return local != nullptr ? local->mPrefix : String();
}

String LanguageRes::GetText(const LocalizeInfo& info, bool exact)
{
    const LanguageResLocal* local = exact ? FindExactLocalData(info) : FindBestLocalData(info);
    if (local == nullptr)
        return String();
    // Only a variant with empty text is reported; a line without a fitting variant gives an empty
    // string silently.
    if (local->mText.empty())
        ConsoleLog(0) << "Missing text for localization " << String(mID) << "\n";
    return local->mText;
}

String LanguageRes::GetResourceName() const
{
    return String(mID) + ".lang";
}

uint32_t LanguageRes::GetFileID() const
{
    // An alias to the line itself counts as none. Id 100 with alias 250 gives 250, so both lines
    // share the files named after 250.
    return mIDAlias != 0 && mIDAlias != mID ? mIDAlias : mID;
}

Handle<SoundData> LanguageRes::GetVoiceData(bool requireExisting) const
{
    if (!mhVoiceData.GetObjectName().empty())
        return mhVoiceData;
    String name(GetFileID());
    name.SetExtension("wav");
    Handle<SoundData> voice(name);
    // When the file named after the id, such as "1234.wav", is not there, the line's own handle is
    // returned, whose name is empty at this point.
    if (requireExisting && voice.Get() == nullptr)
        return mhVoiceData;
    return voice;
}

Handle<Animation> LanguageRes::GetAnimation() const
{
    // The flag wins even over an animation named on the line.
    if (mFlags.Has(eNoAnim))
        return Handle<Animation>();
    if (!mhAnimation.GetObjectName().empty())
        return mhAnimation;
    const char* ext = MetaClassDescriptionStore<Animation>::Get()->mpExt;
    return Handle<Animation>(String(GetFileID()) + "." + (ext != nullptr ? ext : ""));
}

float LanguageRes::SoundLength(SoundData& sound)
{
    float length = 0.0f;
    // On failure 0 is returned, whatever the operation may have written to length.
    if (Meta::PerformOperation(&sound, MetaClassDescriptionStore<SoundData>::Get(), nullptr, eMetaOpGetLength,
                               &length) != eMetaOpSuccess)
        return 0.0f;
    return length;
}

float LanguageRes::GetVoiceLength() const
{
    const Handle<SoundData> voice = GetVoiceData(true);
    SoundData* sound = voice.Get();
    return sound != nullptr ? SoundLength(*sound) : 0.0f;
}

void LanguageRes::UpdateLengthOverride(const LocalizeInfo& info)
{
    const LanguageResLocal* local = FindBestLocalData(info);
    // Only a silent line without an override goes on; the small bounds test a float for zero. The
    // value found is stored, so the first variant that gives a length decides it for later calls
    // with other tags too.
    if (local == nullptr || !mFlags.Has(eIsSilent) || mLengthOverride > 0.000001f || mLengthOverride < -0.000001f)
        return;
    mLengthOverride = ReadLengthCommand(local->mText, local->mPrefix, mLengthOverride);
}

float LanguageRes::ReadLengthCommand(const String& text, const String& context, float fallback)
{
    DCArray<String> pieces;
    DlgExtractDelimitedText(text, pieces, String("{"), String("}"));
    for (String& piece : pieces) {
        piece.Trim();
        ActingCommandSequence::Context command;
        if (!command.Parse(piece, context) || command.mCommand != ActingCommandSequence::eCommandSilent)
            continue;
        float length = 0.0f;
        // The first silent command settles the result; later ones are not read, even if this one
        // has no positive "linelength".
        return command.FindFloat("linelength", &length) && length > 0.0f ? length : fallback;
    }
    return fallback;
}

// Tries the override, then the voice, then an estimate from the text. It may store an override, so
// asking for the length can change the line.
float LanguageRes::GetLength(const LocalizeInfo& info)
{
    UpdateLengthOverride(info);
    if (mLengthOverride > 0.0f)
        return mLengthOverride;
    const Handle<SoundData> voice = GetVoiceData(true);
    if (SoundData* sound = voice.Get())
        return SoundLength(*sound);
    const LanguageResLocal* local = FindBestLocalData(info);
    const float letters = local != nullptr ? static_cast<float>(local->mText.size()) : 0.0f;
    const LangEngine& engine = LangEngine::Get();
    const float minimum = engine.mpGetTimedTextMinSeconds != nullptr ? engine.mpGetTimedTextMinSeconds() : 1.0f;
    const float perLetter =
        engine.mpGetTimedTextSecondsPerLetter != nullptr ? engine.mpGetTimedTextSecondsPerLetter() : 0.075f;
    // With the default values, 40 characters last 40 * 0.075 = 3 seconds, while 10 would give 0.75
    // and are raised to the minimum of 1.
    return std::max(minimum, letters * perLetter);
}

// ---- LanguageResProxy ----------------------------------------------------------

LanguageRes* LanguageResProxy::GetLanguageRes(bool followAlias, LocalizeInfo* info) const
{
    if (mID == 0)
        return nullptr;
    LanguageDB* database = nullptr;
    LanguageRes* line = LanguageDB::FindLanguageRes(mID, &database, followAlias);
    // Left untouched when no database holds the line, so callers pass in a default tag.
    if (info != nullptr && database != nullptr)
        *info = database->ResolveLocalizeInfo();
    return line;
}

String LanguageResProxy::GetText(bool followAlias) const
{
    LocalizeInfo info;
    LanguageRes* line = GetLanguageRes(followAlias, &info);
    return line != nullptr ? line->GetText(info, false) : String();
}

String LanguageResProxy::GetPrefix(bool followAlias) const
{
    LocalizeInfo info;
    LanguageRes* line = GetLanguageRes(followAlias, &info);
    return line != nullptr ? line->GetPrefix(info, false) : String();
}

bool LanguageResProxy::GetPrefixAndText(bool followAlias, String& prefix, String& text) const
{
    LocalizeInfo info;
    LanguageRes* line = GetLanguageRes(followAlias, &info);
    // On failure the caller's strings keep what they held.
    if (line == nullptr)
        return false;
    prefix = line->GetPrefix(info, false);
    text = line->GetText(info, false);
    return true;
}

uint32_t LanguageResProxy::GetFlags(bool followAlias) const
{
    LanguageRes* line = GetLanguageRes(followAlias, nullptr);
    return line != nullptr ? line->mFlags.Get() : 0;
}

bool LanguageResProxy::GetAlias(const LanguageRes* line, uint32_t& id) const
{
    // A caller that already has the line saves the search. Aliases are not followed, as the
    // target's alias would be read instead.
    if (line == nullptr)
        line = GetLanguageRes(false, nullptr);
    if (line == nullptr) {
        id = 0;
        return false;
    }
    id = line->mIDAlias;
    return id != 0;
}

String LanguageResProxy::GetResourceName(bool followAlias) const
{
    LanguageRes* line = GetLanguageRes(followAlias, nullptr);
    return line != nullptr ? line->GetResourceName() : String();
}
