#include "lang/LanguageDescriptions.h"

#include "meta/MetaOperation.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/PointerDescriptions.h"

namespace {

// The to-string of a line reference: its text, alias followed.
MetaOpResult ProxyToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<String*>(userData) = static_cast<LanguageResProxy*>(object)->GetText(true);
    return eMetaOpSuccess;
}

MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

// The line's length under its database's resolved tag; 0 when no database
// holds it.
MetaOpResult LineGetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    LanguageDB* database = nullptr;
    LanguageRes* line = LanguageDB::FindLanguageRes(static_cast<LanguageRes*>(object)->mID, &database, true);
    *static_cast<float*>(userData) =
        line != nullptr && database != nullptr ? line->GetLength(database->ResolveLocalizeInfo()) : 0.0f;
    return eMetaOpSuccess;
}

// Links the first N names as the value names of a flag-word member. Filled
// on every build, since Meta::Shutdown zeroes the records.
template <size_t N>
void SetFlagNames(MetaMemberDescription& member, MetaFlagDescription (&records)[N], const MetaFlagDescription* names)
{
    for (size_t i = 0; i < N; ++i) {
        records[i] = names[i];
        records[i].mpNext = i + 1 < N ? &records[i + 1] : nullptr;
    }
    member.mpValueNames = &records[0];
}

const MetaFlagDescription kLineFlagNames[] = {
    {"Synthesized", LanguageRes::eSynthesized, nullptr},
    {"Lipsync ignore text", LanguageRes::eLipsyncIgnoreText, nullptr},
    {"Hide Subtitles", LanguageRes::eHideSubtitles, nullptr},
    {"Is Voiced", LanguageRes::eIsVoiced, nullptr},
    {"Is Silent", LanguageRes::eIsSilent, nullptr},
    {"No Anim", LanguageRes::eNoAnim, nullptr},
};

} // namespace

META_DEFINE_BUILDER(LocalizeInfo)
{
    description.mpVTable = MetaObjectFunctions<LocalizeInfo>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, LocalizeInfo, mFlags, 0);
}

META_DEFINE_BUILDER(LocalizationRegistry)
{
    description.mpVTable = MetaObjectFunctions<LocalizationRegistry>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, LocalizationRegistry, mFlagIndexMap, 0);
    META_MEMBER(members, LocalizationRegistry, mFlagIndexMapReverse, 0);
}

META_DEFINE_BUILDER(LanguageResLocal)
{
    description.mpVTable = MetaObjectFunctions<LanguageResLocal>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, LanguageResLocal, mPrefix, 0);
    META_MEMBER(members, LanguageResLocal, mText, 0);
    META_MEMBER(members, LanguageResLocal, mLocalInfo, 0);
}

META_DEFINE_BUILDER(LanguageRes)
{
    description.mFlags |= 0x8;
    description.mpExt = "lang";
    description.mpVTable = MetaObjectFunctions<LanguageRes>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, LanguageRes, mID, 0);
    META_MEMBER(members, LanguageRes, mIDAlias, 0);
    META_MEMBER(members, LanguageRes, mhAnimation, 0);
    META_MEMBER(members, LanguageRes, mhVoiceData, 0);
    META_MEMBER(members, LanguageRes, mLocalData, 0);
    META_MEMBER(members, LanguageRes, mLengthOverride, 0);
    META_MEMBER(members, LanguageRes, mResolvedLocalData, 0);
    static MetaMemberDescription sFlags;
    members.Add<Flags>(sFlags, "mFlags", MetaMemberOffset<LanguageRes, Flags>(&LanguageRes::mFlags),
                       eMemberFlag_FlagBits);
    static MetaFlagDescription sFlagNames[6];
    SetFlagNames(sFlags, sFlagNames, kLineFlagNames);
    static MetaOperationRecord sGetLength = {eMetaOpGetLength, &LineGetLength, nullptr};
    static MetaOperationRecord sScriptLock = {eMetaOpScriptLock, &Succeed, nullptr};
    static MetaOperationRecord sScriptUnlock = {eMetaOpScriptUnlock, &Succeed, nullptr};
    description.InstallOperation(&sGetLength);
    description.InstallOperation(&sScriptLock);
    description.InstallOperation(&sScriptUnlock);
}

META_DEFINE_BUILDER(LanguageResProxy)
{
    description.mpVTable = MetaObjectFunctions<LanguageResProxy>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, LanguageResProxy, mID, 0);
    static MetaOperationRecord sToString = {eMetaOpToString, &ProxyToString, nullptr};
    description.InstallOperation(&sToString);
}

META_DEFINE_BUILDER(ProjectDatabaseIDPair)
{
    description.mpVTable = MetaObjectFunctions<ProjectDatabaseIDPair>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, ProjectDatabaseIDPair, mProjectID, 0);
    META_MEMBER(members, ProjectDatabaseIDPair, mDBID, 0);
}

META_DEFINE_BUILDER(LanguageDB)
{
    description.mpExt = "landb";
    description.mpVTable = MetaObjectFunctions<LanguageDB>::Table();
    MetaMemberList members(description);
    META_BASE(members, LanguageDB, UID::Owner, 0);
    META_BASE(members, LanguageDB, UID::Generator, 0);
    META_MEMBER(members, LanguageDB, mLanguageResources, 0);
    META_MEMBER(members, LanguageDB, mRegistry, 0);
    META_MEMBER(members, LanguageDB, mFlags, 0);
    META_MEMBER(members, LanguageDB, mProjectID, 0);
    META_MEMBER(members, LanguageDB, mExpandedIDRanges, 0);
}

MetaClassDescription* LanguageDB::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<LanguageDB>::Get();
}

// The classic record carries the first five names of a line's flags.
META_DEFINE_BUILDER(LanguageResource)
{
    description.mpExt = "langres";
    description.mpVTable = MetaObjectFunctions<LanguageResource>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, LanguageResource, mId, 0);
    META_MEMBER(members, LanguageResource, mPrefix, 0);
    META_MEMBER(members, LanguageResource, mText, 0);
    META_MEMBER(members, LanguageResource, mhAnimation, 0);
    META_MEMBER(members, LanguageResource, mhVoiceData, 0);
    META_MEMBER(members, LanguageResource, mShared, 0);
    META_MEMBER(members, LanguageResource, mAllowSharing, 0);
    META_MEMBER(members, LanguageResource, mbNoAnim, 0);
    META_MEMBER(members, LanguageResource, mpLipsyncAnimation, eMemberFlag_NotSerialized);
    static MetaMemberDescription sFlags;
    members.Add<Flags>(sFlags, "mFlags", MetaMemberOffset<LanguageResource, Flags>(&LanguageResource::mFlags),
                       eMemberFlag_FlagBits);
    static MetaFlagDescription sFlagNames[5];
    SetFlagNames(sFlags, sFlagNames, kLineFlagNames);
}

// Loaded by its own subsystem; named here so that lines can refer to it.
META_DEFINE_BUILDER(SoundData) {}

template struct MetaClassDescriptionStore<Handle<SoundData>>;
META_DEFINE_CONTAINER(DCArray<LanguageResLocal>);
META_DEFINE_CONTAINER(DCArray<ProjectDatabaseIDPair>);
META_DEFINE_CONTAINER(Map<ULong32, LanguageRes>);
META_DEFINE_CONTAINER(Map<int, LanguageResource>);
template struct MetaClassDescriptionStore<Animation*>;

META_REGISTER_AT_STARTUP(MetaStartupStep(69), LanguageRes);
META_REGISTER_AT_STARTUP(MetaStartupStep(70), LanguageResProxy);
META_REGISTER_AT_STARTUP(MetaStartupStep(84), Map<int, LanguageResource>);
