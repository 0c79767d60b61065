// Proxies of language resources: their cache refilled from the database.
#include "lang/LanguageResourceProxy.h"

#include "core/Console.h"
#include "lang/LanguageDatabase.h"

namespace {

LanguageDatabase* GameDatabase()
{
    Handle<LanguageDatabase> database = LanguageDatabase::GetGameLangDB();
    return database.IsEmpty() ? nullptr : database.Get();
}

} // namespace

LanguageResource* LanguageResourceProxy::GetResource() const
{
    LanguageDatabase* database = mLangID != -1 ? GameDatabase() : nullptr;
    return database != nullptr ? database->GetResource(mLangID) : nullptr;
}

void LanguageResourceProxy::TakeFrom(const LanguageResource& record)
{
    mCache.mPrefix = record.mPrefix;
    mCache.mText = record.mText;
    mShared = record.mShared;
    mAllowSharing = record.mAllowSharing;
    mbNoAnim = record.mbNoAnim;
    mFlags = static_cast<uint32_t>(record.mFlags.mFlags);
}

bool LanguageResourceProxy::RefreshFromDB()
{
    LanguageResource* record = GetResource();
    if (record == nullptr)
        return false;
    TakeFrom(*record);
    return true;
}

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

void LanguageResourceProxy::Initialize(Handle<LanguageDatabase> database)
{
    LanguageDatabase* source = database.IsEmpty() ? nullptr : database.Get();
    if (source == nullptr)
        source = GameDatabase();
    if (source == nullptr) {
        ConsoleLog(0) << "Error in LanguageResourceProxy::Initialize(), cannot open game language database\n";
        return;
    }
    if (LanguageResource* record = source->GetResource(mLangID))
        TakeFrom(*record);
}
