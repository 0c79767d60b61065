/*
 * Describes the language types to the reflection system: lines, game records, their databases, the
 * lookup map and the small types inside them. Each builder fills one class description with a
 * function table and members and, where the type needs it, an extension and operation records
 * pointing at the handlers here. Two families run side by side: a LanguageRes is found through
 * LanguageDB and lent out, while a LanguageResource is looked up in the one game database and
 * copied. Descriptions receive the addresses of the member and operation records, so those are
 * statics that outlive the builder. The closing lines register some types at numbered startup
 * steps.
 */
#include "lang/LanguageDescriptions.h"

#include "core/Console.h"
#include "lang/LangEngine.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/PointerDescriptions.h"

#include <cstdlib>

namespace {

// The to-string of a line reference: its text, alias followed.
MetaOpResult ProxyToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    // userData is the caller's String. A reference whose line is not found still succeeds and
    // writes an empty string, because GetText returns one.
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<String*>(userData) = static_cast<LanguageResProxy*>(object)->GetText(true);
    return eMetaOpSuccess;
}

// A record's resource name follows its id (through the setter, so a record
// just read counts as modified).
MetaOpResult RecordSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData)
{
    // The default serialize has to come first: after a read, mId then holds the stream's id when
    // the setter is given it.
    const MetaOpResult result = Meta::MetaOperation_Serialize(object, type, member, userData);
    if (object != nullptr) {
        LanguageResource& record = *static_cast<LanguageResource*>(object);
        // Passing the record its own id looks idle but is done for what the setter does besides.
        // It runs after a write as well, and whatever the result was.
        record.SetID(record.mId);
    }
    return result;
}

// The game database's record that "<id>.langres" names; a missing record is
// reported with the asking operation's name, no game database silently.
LanguageResource* FindRecordOfName(const String& name, const char* operation)
{
    LanguageDatabase* database = LanguageDatabase::GetGameLangDB().Get();
    if (database == nullptr)
        return nullptr;
    // strtol stops at the first character that is not a digit, so "1234.langres" gives 1234. A
    // name without a leading number gives 0, which is looked up like any other id.
    const auto id = static_cast<int32_t>(std::strtol(name.c_str(), nullptr, 10));
    LanguageResource* record = database->GetResource(id);
    // The operation text closes the message and brings its own line break, so a new caller has to
    // pass one too.
    if (record == nullptr)
        ConsoleLog(0) << "Warning, attempting to load non-existent language resource with id: " << String(id) << " "
                      << operation;
    return record;
}

MetaOpResult RecordExistsResource(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaExistsResourceInfo* info = static_cast<MetaExistsResourceInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    // A missing record is an answer and not a failure: mbExists becomes false and the operation
    // succeeds. Asking therefore also logs the warning.
    info->mbExists =
        FindRecordOfName(info->mName, "LanguageResource::MetaOperation_ExistsResource\n") != nullptr;
    return eMetaOpSuccess;
}

// The loaded record is a copy of the database's: a switch of the game
// database may unload the database while a subtitle still holds the record.
MetaOpResult RecordLoad(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaLoadInfo* info = static_cast<MetaLoadInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    const LanguageResource* record = FindRecordOfName(info->mName, "LanguageResource::MetaOperation_Load \n");
    // A new heap object for each load, so two loads of the same id give two separate records, and
    // later changes to one do not reach the other or the database.
    info->mpObject = record != nullptr ? new LanguageResource(*record) : nullptr;
    info->mbLoaded = record != nullptr;
    // The copy was made for this request alone, so it goes to the receiver together with its
    // ownership. The flag is also set when nothing was found; mpObject is null then and mbLoaded
    // false.
    info->mbOwned = true;
    info->mBytes = 0;
    return eMetaOpSuccess;
}

// Calls the hook held in T's static function pointer. An unset hook, like a missing argument,
// gives "not applicable" and not a failure. The hook's return value is cast straight to
// MetaOpResult, so it has to return values of that enum.
template <class T>
MetaOpResult AddToChoreInst(void* object, void* userData)
{
    if (object == nullptr || userData == nullptr || T::spAddToChoreInst == nullptr)
        return eMetaOpNotApplicable;
    return static_cast<MetaOpResult>(T::spAddToChoreInst(*static_cast<T*>(object), userData));
}

// userData must point at a float. No localization tag is resolved here, as it is for a line, since
// the record's GetLength takes none.
MetaOpResult RecordGetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<float*>(userData) = static_cast<LanguageResource*>(object)->GetLength();
    return eMetaOpSuccess;
}

// The database takes the stream's name, read or written.
MetaOpResult DatabaseSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                               void* userData)
{
    // The result is that of the default serialize alone. The name is replaced even when it fails,
    // so mName follows the last stream the database went through.
    const MetaOpResult result = Meta::MetaOperation_Serialize(object, type, member, userData);
    if (object != nullptr && userData != nullptr)
        static_cast<LanguageDatabase*>(object)->mName = static_cast<MetaStream*>(userData)->GetFileName();
    return result;
}

// Accepts an operation and does nothing, for operations that a type has to answer although it has
// no work to do for them.
MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

} // namespace

// Goes to the hook of LanguageRes; the class and member descriptions play no part in it.
MetaOpResult LanguageRes::MetaOperation_AddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                       void* userData)
{
    return AddToChoreInst<LanguageRes>(object, userData);
}

// The record has a hook of its own, so setting the one for lines does not make this operation
// applicable, nor the other way round.
MetaOpResult LanguageResource::MetaOperation_AddToChoreInst(void* object, MetaClassDescription*,
                                                            MetaMemberDescription*, void* userData)
{
    return AddToChoreInst<LanguageResource>(object, userData);
}

// The line's length under its database's resolved tag; 0 when no database
// holds it.
MetaOpResult LanguageRes::MetaOperation_GetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                  void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    LanguageDB* database = nullptr;
    // The object's id is searched again instead of using the object directly, because only the
    // search tells which database holds the line, and the tag comes from that database. As aliases
    // are followed, the line measured can be another one: with id 100 aliased to 250, the length
    // is that of 250.
    LanguageRes* line = LanguageDB::FindLanguageRes(static_cast<LanguageRes*>(object)->mID, &database, true);
    *static_cast<float*>(userData) =
        line != nullptr && database != nullptr ? line->GetLength(database->ResolveLocalizeInfo()) : 0.0f;
    return eMetaOpSuccess;
}

namespace {

// The line id a resource name stands for: its leading decimal number, 0
// when it begins with none.
uint32_t LineIDOfName(const String& name)
{
    // As atoi reads it, without its undefined overflow.
    return static_cast<uint32_t>(std::strtoll(name.c_str(), nullptr, 10));
}

// The line a resource name stands for, aliases not followed; a name no
// database holds is reported with the asking operation's name.
LanguageRes* FindLineOfName(const String& name, const char* operation)
{
    // "1234.lang" gives 1234, the reverse of LanguageRes::GetResourceName. The number is read
    // wider than 32 bits and then cut down, so "4000000000.lang" keeps its id while 4294967297
    // wraps to 1.
    const uint32_t id = LineIDOfName(name);
    // Without following aliases, the resource named for an aliasing line is that line itself, with
    // its own id and mIDAlias, and not its target.
    LanguageRes* line = LanguageDB::FindLanguageRes(id, nullptr, false);
    if (line == nullptr)
        ConsoleLog(0) << "Warning, attempting to load non-existent language resource with id: " << String(id) << " "
                      << operation;
    return line;
}

// Locking a line keeps resident the dialog graph of every enabled database
// that holds it; 1 adds a lock, -1 removes one.
MetaOpResult LockLineGraphs(void* object, int32_t delta)
{
    if (object == nullptr)
        return eMetaOpFail;
    const LangEngine& engine = LangEngine::Get();
    // Without the hook that maps a database to its graph there is nothing to lock, which counts as
    // success.
    if (engine.mpFindDlgUsingLanguageDB == nullptr)
        return eMetaOpSuccess;
    DCArray<LanguageDB*> holding;
    // The databases are collected anew on every call and not remembered. A lock and its unlock
    // balance when both find the same databases and graphs.
    LanguageDB::CollectDatabasesHolding(static_cast<LanguageRes*>(object)->mID, holding, true);
    for (LanguageDB* database : holding) {
        Handle<Dlg> dlg = engine.mpFindDlgUsingLanguageDB(database);
        // A database whose graph cannot be had is passed over and the rest are still handled. Get
        // comes before the record is touched, so a lock count changes only for a graph that is
        // there.
        if (dlg.Get() != nullptr)
            dlg.GetHandleObjectInfo()->ModifyLockCount(delta);
    }
    return eMetaOpSuccess;
}

// Links the first N names as the value names of a flag-word member. Filled
// on every build, since Meta::Shutdown zeroes the records.
template <size_t N>
void SetFlagNames(MetaMemberDescription& member, MetaFlagDescription (&records)[N], const MetaFlagDescription* names)
{
    // Copies the names and chains the copies, leaving the constant table untouched. With N = 5,
    // records 0 to 3 point at their successor and record 4 ends the chain. N comes from the size
    // of the caller's array, and names must hold at least that many entries.
    for (size_t i = 0; i < N; ++i) {
        records[i] = names[i];
        records[i].mpNext = i + 1 < N ? &records[i + 1] : nullptr;
    }
    member.mpValueNames = &records[0];
}

// The order matters, because the builders take names from the front: LanguageRes all six,
// LanguageResource the first five. A name put in before the last one would change what
// LanguageResource shows. The null links here are filled in only in the copies.
const MetaFlagDescription kLineFlagNames[] = {
    {"Synthesized", LanguageRes::eSynthesized, nullptr},
    {"Lipsync ignore text", LanguageRes::eLipsyncIgnoreText, nullptr},
    {"Hide Subtitles", LanguageRes::eHideSubtitles, nullptr},
    {"Is Voiced", LanguageRes::eIsVoiced, nullptr},
    {"Is Silent", LanguageRes::eIsSilent, nullptr},
    {"No Anim", LanguageRes::eNoAnim, nullptr},
};

} // namespace

MetaOpResult LanguageRes::MetaOperation_SetHandleObjectInfo(void* object, MetaClassDescription*,
                                                           MetaMemberDescription*, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    // Only the object is checked, since a null userData is meaningful: it makes the line let go of
    // the record it has.
    static_cast<LanguageRes*>(object)->AttachHandleObjectInfo(static_cast<HandleObjectInfo*>(userData));
    return eMetaOpSuccess;
}

MetaOpResult LanguageRes::MetaOperation_ExistsResource(void*, MetaClassDescription*, MetaMemberDescription*,
                                                      void* userData)
{
    MetaExistsResourceInfo* info = static_cast<MetaExistsResourceInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    // Looks for the line in the databases and does not load a resource by that name; an unknown id
    // is reported as not existing, with success.
    info->mbExists = FindLineOfName(info->mName, "MetaOperation_ExistsResource \n") != nullptr;
    return eMetaOpSuccess;
}

MetaOpResult LanguageRes::MetaOperation_Load(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaLoadInfo* info = static_cast<MetaLoadInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    LanguageRes* line = FindLineOfName(info->mName, "MetaOperation_Load\n");
    // The line handed out is the very object inside its database, not a copy, so changes made
    // through a handle are changes to the database's line.
    info->mpObject = line;
    info->mbLoaded = line != nullptr;
    // The database keeps ownership, so the receiver must not delete the line. When the line is
    // destroyed, its destructor tells the record, which then reads as not loaded.
    info->mbOwned = false;
    info->mBytes = 0;
    return eMetaOpSuccess;
}

// Nothing is counted on the line itself; the lock acts on the dialog graphs, so locking two lines
// of one graph adds two locks to it.
MetaOpResult LanguageRes::MetaOperation_Lock(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return LockLineGraphs(object, 1);
}

// Takes back one lock, so it has to be paired with one earlier Lock of the same line.
MetaOpResult LanguageRes::MetaOperation_Unlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return LockLineGraphs(object, -1);
}

MetaOpResult LanguageRes::MetaOperation_PreloadResources(void* object, MetaClassDescription*,
                                                        MetaMemberDescription*, void*)
{
    if (object == nullptr)
        return eMetaOpFail;
    const LanguageRes* line = static_cast<LanguageRes*>(object);
    // An aliasing line plays the resources of its target, so the target's handles are the ones to
    // fetch. If the target is not found there is nothing to preload, and that is no failure.
    if (line->mIDAlias != 0) {
        line = LanguageDB::FindLanguageRes(line->mIDAlias, nullptr, true);
        if (line == nullptr)
            return eMetaOpSuccess;
    }
    if (!line->mhAnimation.GetObjectName().empty())
        line->mhAnimation.GetHandleObjectPointer();
    if (!line->mhVoiceData.GetObjectName().empty())
        line->mhVoiceData.GetHandleObjectPointer();
    return eMetaOpSuccess;
}

META_DEFINE_BUILDER(LocalizeInfo)
{
    description.mpVTable = MetaObjectFunctions<LocalizeInfo>::Table();
    MetaMemberList members(description);
    // The last argument takes the member's flags, such as eMemberFlag_NotSerialized; 0 sets none.
    META_MEMBER(members, LocalizeInfo, mFlags, 0);
}

META_DEFINE_BUILDER(LocalizationRegistry)
{
    description.mpVTable = MetaObjectFunctions<LocalizationRegistry>::Table();
    MetaMemberList members(description);
    // The map and its reverse are both described as ordinary members, so neither is marked as left
    // out of the serialized data.
    META_MEMBER(members, LocalizationRegistry, mFlagIndexMap, 0);
    META_MEMBER(members, LocalizationRegistry, mFlagIndexMapReverse, 0);
}

META_DEFINE_BUILDER(LanguageResLocal)
{
    description.mpVTable = MetaObjectFunctions<LanguageResLocal>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, LanguageResLocal, mPrefix, 0);
    META_MEMBER(members, LanguageResLocal, mText, 0);
    // The tag that the variant searches of LanguageRes compare with the wanted one; the prefix and
    // text belong to it.
    META_MEMBER(members, LanguageResLocal, mLocalInfo, 0);
}

META_DEFINE_BUILDER(LanguageRes)
{
    description.mFlags |= 0x8;
    // The same extension that GetResourceName appends to the id, as in "1234.lang". The two have
    // to stay equal for a line's name to lead to this type.
    description.mpExt = "lang";
    description.mpVTable = MetaObjectFunctions<LanguageRes>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, LanguageRes, mID, 0);
    META_MEMBER(members, LanguageRes, mIDAlias, 0);
    META_MEMBER(members, LanguageRes, mhAnimation, 0);
    META_MEMBER(members, LanguageRes, mhVoiceData, 0);
    META_MEMBER(members, LanguageRes, mLocalData, 0);
    META_MEMBER(members, LanguageRes, mLengthOverride, 0);
    // Described besides mLocalData because a line whose resolved flag is set answers from this
    // single variant and not from the list.
    META_MEMBER(members, LanguageRes, mResolvedLocalData, 0);
    static MetaMemberDescription sFlags;
    // Added by hand and not through META_MEMBER, because the member record is needed by name below
    // to hang the flag names on it.
    members.Add<Flags>(sFlags, "mFlags", MetaMemberOffset<LanguageRes, Flags>(&LanguageRes::mFlags),
                       eMemberFlag_FlagBits);
    // The size of this array decides how many names are linked, so it has to grow together with
    // kLineFlagNames.
    static MetaFlagDescription sFlagNames[6];
    SetFlagNames(sFlags, sFlagNames, kLineFlagNames);
    static MetaOperationRecord sGetLength = {eMetaOpGetLength, &LanguageRes::MetaOperation_GetLength, nullptr};
    // Script locks are accepted without effect; only the Lock and Unlock operations below reach
    // the dialog graphs.
    static MetaOperationRecord sScriptLock = {eMetaOpScriptLock, &Succeed, nullptr};
    static MetaOperationRecord sScriptUnlock = {eMetaOpScriptUnlock, &Succeed, nullptr};
    static MetaOperationRecord sSetHandleObjectInfo = {eMetaOpSetHandleObjectInfo,
                                                       &LanguageRes::MetaOperation_SetHandleObjectInfo, nullptr};
    static MetaOperationRecord sExists = {eMetaOpExistsResource, &LanguageRes::MetaOperation_ExistsResource, nullptr};
    static MetaOperationRecord sLoad = {eMetaOpLoad, &LanguageRes::MetaOperation_Load, nullptr};
    static MetaOperationRecord sLock = {eMetaOpLock, &LanguageRes::MetaOperation_Lock, nullptr};
    static MetaOperationRecord sUnlock = {eMetaOpUnlock, &LanguageRes::MetaOperation_Unlock, nullptr};
    static MetaOperationRecord sPreload = {eMetaOpPreloadResources, &LanguageRes::MetaOperation_PreloadResources,
                                           nullptr};
    static MetaOperationRecord sAddToChore = {eMetaOpAddToChoreInst, &LanguageRes::MetaOperation_AddToChoreInst,
                                              nullptr};
    description.InstallOperation(&sAddToChore);
    description.InstallOperation(&sSetHandleObjectInfo);
    description.InstallOperation(&sExists);
    description.InstallOperation(&sLoad);
    description.InstallOperation(&sLock);
    description.InstallOperation(&sUnlock);
    description.InstallOperation(&sPreload);
    description.InstallOperation(&sGetLength);
    description.InstallOperation(&sScriptLock);
    description.InstallOperation(&sScriptUnlock);
}

META_DEFINE_BUILDER(LanguageResProxy)
{
    description.mpVTable = MetaObjectFunctions<LanguageResProxy>::Table();
    MetaMemberList members(description);
    // A reference stores nothing but the id, so its text is looked up whenever it is asked for.
    META_MEMBER(members, LanguageResProxy, mID, 0);
    // Makes a reference read as the text of its line and not as a number.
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

// The type name registered for this in the header is "struct DialogInstance::InstanceID", which
// differs from the C++ name.
META_DEFINE_BUILDER(DialogInstanceID)
{
    description.mpVTable = MetaObjectFunctions<DialogInstanceID>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DialogInstanceID, mID, 0);
}

META_DEFINE_BUILDER(LanguageDB)
{
    description.mpExt = "landb";
    description.mpVTable = MetaObjectFunctions<LanguageDB>::Table();
    MetaMemberList members(description);
    // The two bases are described as well, so the database carries their id state next to its own
    // members.
    META_BASE(members, LanguageDB, UID::Owner, 0);
    META_BASE(members, LanguageDB, UID::Generator, 0);
    META_MEMBER(members, LanguageDB, mLanguageResources, 0);
    META_MEMBER(members, LanguageDB, mRegistry, 0);
    META_MEMBER(members, LanguageDB, mFlags, 0);
    META_MEMBER(members, LanguageDB, mProjectID, 0);
    META_MEMBER(members, LanguageDB, mExpandedIDRanges, 0);
}

// Lets code that holds the database through its UID::Generator base get the description of the
// full type.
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
    // Described so that it can be reached by reflection, but left out of the serialized data.
    META_MEMBER(members, LanguageResource, mpLipsyncAnimation, eMemberFlag_NotSerialized);
    static MetaMemberDescription sFlags;
    members.Add<Flags>(sFlags, "mFlags", MetaMemberOffset<LanguageResource, Flags>(&LanguageResource::mFlags),
                       eMemberFlag_FlagBits);
    // The sixth name, "No Anim", is left out; the record has mbNoAnim as a member of its own.
    static MetaFlagDescription sFlagNames[5];
    SetFlagNames(sFlags, sFlagNames, kLineFlagNames);
    // Takes the place of the default serialize, which the handler calls itself before it sets the
    // id.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &RecordSerialize, nullptr};
    static MetaOperationRecord sExists = {eMetaOpExistsResource, &RecordExistsResource, nullptr};
    static MetaOperationRecord sLoad = {eMetaOpLoad, &RecordLoad, nullptr};
    static MetaOperationRecord sGetLength = {eMetaOpGetLength, &RecordGetLength, nullptr};
    static MetaOperationRecord sAddToChore = {eMetaOpAddToChoreInst, &LanguageResource::MetaOperation_AddToChoreInst,
                                              nullptr};
    description.InstallOperation(&sAddToChore);
    // Unlike a line, a record answers a preload without fetching its animation or voice.
    static MetaOperationRecord sPreload = {eMetaOpPreloadResources, &Succeed, nullptr};
    static MetaOperationRecord sScriptLock = {eMetaOpScriptLock, &Succeed, nullptr};
    static MetaOperationRecord sScriptUnlock = {eMetaOpScriptUnlock, &Succeed, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sExists);
    description.InstallOperation(&sLoad);
    description.InstallOperation(&sGetLength);
    description.InstallOperation(&sPreload);
    description.InstallOperation(&sScriptLock);
    description.InstallOperation(&sScriptUnlock);
}

META_DEFINE_BUILDER(LanguageDatabase)
{
    description.mpExt = "langdb";
    description.mpVTable = MetaObjectFunctions<LanguageDatabase>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, LanguageDatabase, mLanguageResources, 0);
    // Installed so that the database learns its name from the stream; the contents still go
    // through the default serialize.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &DatabaseSerialize, nullptr};
    static MetaOperationRecord sReserved16 = {eMetaOpReserved16, &Succeed, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sReserved16);
}

META_DEFINE_BUILDER(LanguageLookupMap::DlgIDSet)
{
    description.mpVTable = MetaObjectFunctions<LanguageLookupMap::DlgIDSet>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, LanguageLookupMap::DlgIDSet, mIDRange, 0);
    META_MEMBER(members, LanguageLookupMap::DlgIDSet, mAdditionalIDs, 0);
    META_MEMBER(members, LanguageLookupMap::DlgIDSet, mhDlg, 0);
}

META_DEFINE_BUILDER(LanguageLookupMap)
{
    // Matches the ending of "LanguageLookup.llm", the name under which GetGlobal asks for the map.
    description.mpExt = "llm";
    description.mpVTable = MetaObjectFunctions<LanguageLookupMap>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, LanguageLookupMap, mIDSets, 0);
}

// The containers are described apart from the classes that use them: the variant list of a line,
// for example, or the single ids and the sets of the lookup map.
META_DEFINE_CONTAINER(DCArray<LanguageResLocal>);
META_DEFINE_CONTAINER(DCArray<ProjectDatabaseIDPair>);
META_DEFINE_CONTAINER(Map<ULong32, LanguageRes>);
META_DEFINE_CONTAINER(Map<int, LanguageResource>);
META_DEFINE_CONTAINER(Set<ULong32>);
META_DEFINE_CONTAINER(DCArray<LanguageLookupMap::DlgIDSet>);
// An explicit instantiation, so the description store for a raw Animation pointer is emitted in
// this translation unit.
template struct MetaClassDescriptionStore<Animation*>;

// The line has step 69 and the reference to it step 70. The numbers place each type in the startup
// sequence, so they are not free to be reused or swapped.
META_REGISTER_AT_STARTUP(MetaStartupStep(69), LanguageRes);
META_REGISTER_AT_STARTUP(MetaStartupStep(70), LanguageResProxy);
META_REGISTER_AT_STARTUP(MetaStartupStep(84), Map<int, LanguageResource>);
// The game language database and its records, each with its handle.
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_LanguageDatabase), LanguageDatabase);
// The handle type is registered separately from the resource, under a step derived from the same
// resource constant.
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_LanguageDatabase), Handle<LanguageDatabase>);
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_LanguageResource), LanguageResource);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_LanguageResource), Handle<LanguageResource>);
