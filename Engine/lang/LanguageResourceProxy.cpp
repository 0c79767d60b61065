// Proxies of language resources: their cache refilled from the database.
#include "lang/LanguageResourceProxy.h"

#include "core/Console.h"
#include "lang/LanguageDatabase.h"

namespace {

// Null when no game database is set or its handle yields no object, so callers must test the
// result.
LanguageDatabase* GameDatabase()
{
    Handle<LanguageDatabase> database = LanguageDatabase::GetGameLangDB();
    return database.IsEmpty() ? nullptr : database.Get();
}

// Blanks, tabs and line ends off both ends.
String Trimmed(const String& text)
{
    String trimmed = text;
    trimmed.Trim();
    return trimmed;
}

} // namespace

LanguageResource* LanguageResourceProxy::GetResource() const
{
    // An id of -1 means no line, so the database is not even asked for.
    LanguageDatabase* database = mLangID != -1 ? GameDatabase() : nullptr;
    return database != nullptr ? database->GetResource(mLangID) : nullptr;
}

// Replaces the cached values but not mChangeMask, which records setter calls and not where the
// values came from.
void LanguageResourceProxy::TakeFrom(const LanguageResource& record)
{
    mCache.mPrefix = record.mPrefix;
    mCache.mText = record.mText;
    mCache.mbShared = record.mShared;
    mCache.mbAllowSharing = record.mAllowSharing;
    mCache.mhAnimation = record.mhAnimation;
    mCache.mhVoiceData = record.mhVoiceData;
    mCache.mbNoAnim = record.mbNoAnim;
    mCache.mFlags = static_cast<uint32_t>(record.mFlags.mFlags);
}

bool LanguageResourceProxy::RefreshFromDB()
{
    LanguageDatabase* database = GameDatabase();
    if (database == nullptr) {
        ConsoleLog(0) << "Error in LanguageResourceProxy::RefreshFromDB(), cannot open game language database\n";
        return false;
    }
    if (LanguageResource* record = database->GetResource(mLangID)) {
        TakeFrom(*record);
        return true;
    }
    // The whole cache returns to defaults, mChangeMask included, so words of a line that is gone
    // do not linger.
    mCache = ModRes();
    return false;
}

// The reference points into the cache, so a later refresh or SetText() changes what the caller
// sees. The const_cast lets a const proxy refill its cache; if no game database can be had, the
// old text is returned.
const String& LanguageResourceProxy::GetText(bool refresh) const
{
    if (refresh)
        const_cast<LanguageResourceProxy*>(this)->RefreshFromDB();
    return mCache.mText;
}

const String& LanguageResourceProxy::GetPrefix(bool refresh) const
{
    if (refresh)
        const_cast<LanguageResourceProxy*>(this)->RefreshFromDB();
    return mCache.mPrefix;
}

// This getter and the five after it return the record's value when the id is found, the ModRes
// default when it is not, and the last cached value when there is no game database.
bool LanguageResourceProxy::GetShared()
{
    RefreshFromDB();
    return mCache.mbShared;
}

bool LanguageResourceProxy::GetAllowSharing()
{
    RefreshFromDB();
    return mCache.mbAllowSharing;
}

bool LanguageResourceProxy::GetNoAnim()
{
    RefreshFromDB();
    return mCache.mbNoAnim;
}

uint32_t LanguageResourceProxy::GetFlags()
{
    RefreshFromDB();
    return mCache.mFlags;
}

Handle<Animation> LanguageResourceProxy::GetAnimation()
{
    RefreshFromDB();
    return mCache.mhAnimation;
}

Handle<SoundData> LanguageResourceProxy::GetVoiceData()
{
    RefreshFromDB();
    return mCache.mhVoiceData;
}

void LanguageResourceProxy::Initialize(Handle<LanguageDatabase> database)
{
    LanguageDatabase* source = database.IsEmpty() ? nullptr : database.Get();
    if (source == nullptr)
        source = GameDatabase();
    if (source == nullptr) {
        ConsoleLog(0) << "Error in LanguageResourceProxy::Initialize(), cannot open game language database\n";
        return;
    }
    // An id that the database lacks leaves the cache as it was, whereas RefreshFromDB() empties
    // it.
    if (LanguageResource* record = source->GetResource(mLangID))
        TakeFrom(*record);
}

// Neither this nor SetText() sets a bit in mChangeMask, so ApplyChanges() does not carry prefix or
// text; IsModifiedSharedDBRec() detects such edits by comparing.
void LanguageResourceProxy::SetPrefix(const String& prefix)
{
    mCache.mPrefix = Trimmed(prefix);
    mCache.mPrefix.ToUpper();
}

void LanguageResourceProxy::SetText(const String& text)
{
    String cached = Trimmed(text);
    // Same order as in LanguageResource::SetText(), so "a\r\nb\rc" becomes "a\nb\nc" and equal
    // words compare equal between cache and record.
    cached.ReplaceAll(String("\r\n"), String("\n"));
    cached.ReplaceAll(String("\r"), String("\n"));
    mCache.mText = cached;
}

void LanguageResourceProxy::SetAnimation(const Handle<Animation>& animation)
{
    mCache.mhAnimation = animation;
    mCache.mChangeMask |= ModRes::eChangedAnimation;
}

void LanguageResourceProxy::SetVoiceData(const Handle<SoundData>& voice)
{
    mCache.mhVoiceData = voice;
    mCache.mChangeMask |= ModRes::eChangedVoice;
}

void LanguageResourceProxy::SetNoAnim(bool noAnim)
{
    mCache.mbNoAnim = noAnim;
    mCache.mChangeMask |= ModRes::eChangedNoAnim;
}

void LanguageResourceProxy::SetFlags(uint32_t flags)
{
    mCache.mFlags = flags;
    mCache.mChangeMask |= ModRes::eChangedFlags;
}

// Only marked fields are written, so the record keeps its other values. A mask of 3 calls
// SetNoAnim() and SetFlags() alone; each call marks the record modified, and a mask of 0 leaves it
// untouched.
void LanguageResourceProxy::ApplyChanges(LanguageResource& record) const
{
    const uint32_t mask = mCache.mChangeMask;
    if ((mask & ModRes::eChangedAnimation) != 0)
        record.SetAnimation(mCache.mhAnimation);
    if ((mask & ModRes::eChangedVoice) != 0)
        record.SetVoiceData(mCache.mhVoiceData);
    if ((mask & ModRes::eChangedNoAnim) != 0)
        record.SetNoAnim(mCache.mbNoAnim);
    if ((mask & ModRes::eChangedFlags) != 0)
        record.SetFlags(mCache.mFlags);
}

bool LanguageResourceProxy::IsModifiedSharedDBRec(String* prefix, String* text) const
{
    LanguageDatabase* database = GameDatabase();
    if (database == nullptr) {
        ConsoleLog(0)
            << "Error in LanguageResourceProxy::IsModifiedSharedDBRec(), cannot open game language database\n";
        return false;
    }
    const LanguageResource* record = database->GetResource(mLangID);
    if (record == nullptr || !record->mShared)
        return false;
    // Case is ignored for the prefix because SetPrefix() upper-cases the cached one while the
    // record keeps its own spelling: "Bob" and "BOB" match. The text must match exactly.
    if (record->mPrefix.EqualsNoCase(mCache.mPrefix) && record->mText == mCache.mText)
        return false;
    // Either pointer may be null, and both strings stay untouched whenever the result is false.
    if (prefix != nullptr)
        *prefix = record->mPrefix;
    if (text != nullptr)
        *text = record->mText;
    return true;
}

void LanguageResourceProxy::MakeLocal()
{
    // Without a record there is nothing to keep, so the id and state flags stay as they are.
    if (GetResource() == nullptr)
        return;
    // The refresh looks the line up by mLangID, so it has to run before the id is cleared.
    RefreshFromDB();
    mLangID = -1;
    mStateFlags |= eMadeLocal;
}

LanguageResourcePrivateCopy* LanguageResourceProxy::GetPrivateCopy(bool reset)
{
    if (reset)
        ReleasePrivateCopy();
    if (mpPrivateCopy == nullptr)
        mpPrivateCopy = new LanguageResourcePrivateCopy();
    return mpPrivateCopy;
}

// Clearing the pointer lets GetPrivateCopy() make a new copy and keeps the destructor's call
// harmless. Pointers handed out earlier become invalid.
void LanguageResourceProxy::ReleasePrivateCopy()
{
    delete mpPrivateCopy;
    mpPrivateCopy = nullptr;
}

// Prefix BOB and text Hi give "BOB: Hi"; without a prefix the colon goes too, leaving "Hi". Quotes
// inside the text are not escaped.
String LanguageResourceProxy::ToString() const
{
    String text("\"");
    if (!mCache.mPrefix.empty())
        text += mCache.mPrefix + ": ";
    text += mCache.mText + "\"";
    return text;
}
