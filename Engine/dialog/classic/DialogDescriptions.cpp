/*
 * Describes the dialog resource and its elements to the meta system and supplies the operations
 * that differ from the defaults. The resource is streamed by its own Serialize, while elements
 * build on the default serializer: SerializeBase adds an optional rule and style-guide references,
 * and SerializeBranch folds single item ids into lists. Typed collection descends from a dialog
 * through branches, items and exchanges to lines. ForEachChild picks the children by element type,
 * and each child is entered through the operation of its own description, with the same collect
 * info handed down.
 */
#include "dialog/classic/DialogDescriptions.h"

#include "anim/ChoreDescriptions.h"
#include "core/Console.h"
#include "dialog/RuleDescriptions.h"
#include "dialog/classic/DialogSettings.h"
#include "lang/LanguageResourceProxyDescription.h"
#include "lang/NoteDescription.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaEnumClass.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/UIDDescriptions.h"
#include "render/Z4TextureDescriptions.h"

#include <type_traits>

namespace {

using MetaContainerDetail::StreamCount;
using MetaContainerDetail::WriteCount;

// Installed for operations a class accepts without doing anything, so that performing them reports
// success.
MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

// Type and member are ignored: the stream layout is up to DialogResource::Serialize, not to a walk
// over the member list made here. Its bool becomes the operation result.
MetaOpResult SerializeResource(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    return static_cast<DialogResource*>(object)->Serialize(*static_cast<MetaStream*>(userData)) ? eMetaOpSuccess
                                                                                                : eMetaOpFail;
}

// The user data is the new name as a String. The builder does not list mName as a member, so the
// name is supplied through this operation. A null object or name changes nothing and still counts
// as success.
MetaOpResult SetResourceName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object != nullptr && userData != nullptr)
        static_cast<DialogResource*>(object)->mName = *static_cast<const String*>(userData);
    return eMetaOpSuccess;
}

// The common part: members, then the rule when flagged, then the style-guide
// references when flagged.
MetaOpResult SerializeBase(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    DialogBase& base = *static_cast<DialogBase*>(object);
    const bool reading = stream->GetMode() == eMetaStream_Read;
    // A flagged rule that is missing or empty is dropped before the members are streamed. The
    // order matters: mFlags is itself a member, and the test after the members uses it to decide
    // whether a rule follows.
    if (base.mFlags.Has(DialogBase::kHasRule) && (base.mpRule == nullptr || base.mpRule->IsEmpty()))
        base.DeleteRule();
    // When writing, the bool is derived from the pointer just before it goes out as a member. When
    // reading, it comes from the stream and the pointer is rebuilt from it below.
    if (!reading)
        base.mbHasStyleGuides = base.mpStyleGuideRefs != nullptr;
    Meta::MetaOperation_Serialize(object, type, member, userData);
    // The rule is held by pointer and is not a described member, so it is streamed here. On read
    // the flag tested is the one that has just been loaded.
    if (base.mFlags.Has(DialogBase::kHasRule))
        Meta::PerformOperation(&base.GetRule(), MetaClassDescriptionStore<Rule>::Get(), nullptr, eMetaOpSerialize,
                               stream);
    if (reading) {
        // The previous array is released first, so reading into an element that already has
        // references does not leak them. The new array is empty and is filled by the next
        // operation; without the bool the pointer becomes null.
        delete base.mpStyleGuideRefs;
        base.mpStyleGuideRefs = base.mbHasStyleGuides ? new DCArray<StyleGuideRef>() : nullptr;
    }
    // The bool is tested first, so the operation is not performed on a null array. A failure is
    // recorded on the stream, because this function returns success once past its null check.
    if (base.mbHasStyleGuides &&
        Meta::PerformOperation(base.mpStyleGuideRefs, MetaClassDescriptionStore<DCArray<StyleGuideRef>>::Get(),
                               nullptr, eMetaOpSerialize, stream) == eMetaOpFail)
        stream->SetFailed();
    // An element read with either of these two ids marks the data as changed, unless only the
    // local database is in use. An id of 7, for example, leaves the stream unmarked, and writing
    // does so for any id.
    const uint32_t uid = base.mUID;
    if (reading && (uid == 0 || uid == 0xFFFFFFFFu) && !DialogSettings::SQLUseOnlyLocalDatabase())
        stream->MarkDataChanged();
    return eMetaOpSuccess;
}

MetaOpResult SerializeBranch(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    Meta::MetaOperation_Serialize(object, type, member, userData);
    // The ids to fold in are themselves described members, so this has to follow the default
    // serializer. Nothing is folded on write.
    if (stream->GetMode() == eMetaStream_Read)
        static_cast<DialogBranch*>(object)->AbsorbLegacyIDs(*stream);
    return eMetaOpSuccess;
}


// The children an element holds by id, in the order operation 28 visits
// them: a dialog its branches, a branch its items, enter items and exit
// items, an item its exchanges, an exchange its lines.
template <class Visit>
void ForEachChild(DialogDialog& dialog, Visit visit)
{
    // A null branch is skipped, so the visitor can take a reference. The overloads for the other
    // element types keep the same rule.
    for (int i = 0; i < dialog.mBranches.GetSize(); ++i)
        if (DialogBranch* branch = dialog.GetBranch(i))
            visit(*branch);
}

template <class Visit>
void ForEachChild(DialogBranch& branch, Visit visit)
{
    // The lists are walked one after another without a check for duplicates: an item listed under
    // both items and enter items is visited twice.
    for (DialogBranch::ListKind kind : {DialogBranch::eItems, DialogBranch::eEnterItems, DialogBranch::eExitItems})
        for (int i = 0; i < branch.List(kind).GetSize(); ++i)
            if (DialogItem* item = branch.GetListItem(kind, i))
                visit(*item);
}

template <class Visit>
void ForEachChild(DialogItem& item, Visit visit)
{
    for (int i = 0; i < item.mExchanges.GetSize(); ++i)
        if (DialogExchange* exchange = item.GetExchange(i))
            visit(*exchange);
}

template <class Visit>
void ForEachChild(DialogExchange& exchange, Visit visit)
{
    // Lines end the descent. There is no overload for DialogLine, and its builder does not install
    // CollectElement.
    for (int i = 0; i < exchange.GetNumLines(); ++i)
        if (DialogLine* line = exchange.GetLine(i))
            visit(*line);
}

// Operation 28 of the elements that hold others: their own members, then,
// when asked to recurse, each child through its own operation 28.
template <class Element>
MetaOpResult CollectElement(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData)
{
    auto* info = static_cast<MetaCollectTypedInfo*>(userData);
    if (object == nullptr || info == nullptr)
        return eMetaOpFail;
    // The element itself is collected before its children. If that fails, or recursion is not
    // requested, the children are not visited and this result stands.
    MetaOpResult result = Meta::MetaOperation_CollectTyped(object, type, member, userData);
    if (result == eMetaOpFail || (info->mFlags & DialogCollectRecurse) == 0)
        return result;
    // The lambda is generic because the child type depends on Element. The decay strips the
    // reference from the parameter's type, leaving the plain class needed to look up the
    // description.
    ForEachChild(*static_cast<Element*>(object), [&](auto& child) {
        using Child = std::decay_t<decltype(child)>;
        // Going through the child's description, not calling CollectElement directly, lets lines
        // use whatever their description provides. A failing child does not stop the walk: if the
        // first of three lines fails, the other two are still visited and the result is
        // eMetaOpFail.
        if (Meta::PerformOperation(&child, MetaClassDescriptionStore<Child>::Get(), nullptr, eMetaOpCollectTyped,
                                   userData) == eMetaOpFail)
            result = eMetaOpFail;
    });
    return result;
}

// A resource is not copied: the elements of a copy would still belong to
// the original. The "copy" of the function table is an empty resource.
void ConstructEmptyResource(void* storage, const void*)
{
    ::new (storage) DialogResource();
}

} // namespace

void DialogBranch::AbsorbLegacyIDs(MetaStream& stream)
{
    // Each pair ties a single id to the list that takes it over. An id of 0 means there is nothing
    // to take over, so a second call finds no work and does not mark the stream again.
    for (auto [legacy, list] : {std::pair{&mEnterItemID, &mEnterItems}, std::pair{&mExitItemID, &mExitItems}}) {
        if (*legacy == 0)
            continue;
        // With mEnterItemID 12 and mEnterItems {5}, the list becomes {5, 12} and the id 0. If 12
        // is already listed, the list stays as it is, but the id is still cleared and the data
        // still marked as changed.
        if (!DialogIDs::Contains(*list, *legacy))
            DialogIDs::Append(*list, *legacy);
        *legacy = 0;
        stream.MarkDataChanged();
    }
}

META_DEFINE_BUILDER(DialogResource)
{
    // Written out by hand, unlike the tables of the element classes, to put ConstructEmptyResource
    // in the copy slot. The entries are positional and must keep the order of FunctionTable. The
    // table is static because the description keeps using its address after the builder returns.
    static MetaClassDescription::FunctionTable sTable = {
        &MetaObjectFunctions<DialogResource>::New, &MetaObjectFunctions<DialogResource>::Delete,
        &MetaObjectFunctions<DialogResource>::Construct, &ConstructEmptyResource,
        &MetaObjectFunctions<DialogResource>::Destroy,
        nullptr};
    description.mpExt = "dlg";
    description.mpVTable = &sTable;
    MetaMemberList members(description);
    META_MEMBER(members, DialogResource, miNextDialogID, 0);
    META_MEMBER(members, DialogResource, miNextBranchID, 0);
    META_MEMBER(members, DialogResource, miNextItemID, 0);
    META_MEMBER(members, DialogResource, miNextExchangeID, 0);
    META_MEMBER(members, DialogResource, miNextLineID, 0);
    META_MEMBER(members, DialogResource, miNextTextID, 0);
    META_MEMBER(members, DialogResource, miNextChoreID, 0);
    META_MEMBER(members, DialogResource, mDialogs, 0);
    META_MEMBER(members, DialogResource, mSoloItems, 0);
    META_MEMBER(members, DialogResource, mTexts, 0);
    META_MEMBER(members, DialogResource, mProjectID, 0);
    META_MEMBER(members, DialogResource, mResourcePath, 0);
    META_MEMBER(members, DialogResource, mTaskID, 0);
    static MetaOperationRecord sOp16 = {eMetaOpReserved16, &Succeed, nullptr};
    // Replaces the default serializer for this class, so adding a member above does not by itself
    // settle how it is streamed; DialogResource::Serialize has to be checked too.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeResource, nullptr};
    static MetaOperationRecord sSetName = {eMetaOpSetObjectName, &SetResourceName, nullptr};
    description.InstallOperation(&sOp16);
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sSetName);
}

META_DEFINE_BUILDER(DialogBase)
{
    description.mpVTable = MetaObjectFunctions<DialogBase>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DialogBase, mDialogElemType, 0);
    META_MEMBER(members, DialogBase, mUID, 0);
    META_MEMBER(members, DialogBase, mhBackgroundChore, 0);
    // This bool and mFlags tell SerializeBase which optional parts follow the members. The
    // pointers to the rule and to the style-guide references are left out of the list, because
    // that function streams what they point to.
    META_MEMBER(members, DialogBase, mbHasStyleGuides, 0);
    META_MEMBER(members, DialogBase, mDependentVisBranch, 0);
    META_MEMBER(members, DialogBase, mDescriptiveName, 0);
    META_MEMBER(members, DialogBase, mFlags, 0);
    META_MEMBER(members, DialogBase, mTaskID, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeBase, nullptr};
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(DialogDialog)
{
    description.mpVTable = MetaObjectFunctions<DialogDialog>::Table();
    MetaMemberList members(description);
    META_BASE(members, DialogDialog, DialogBase, 0);
    META_MEMBER(members, DialogDialog, mName, 0);
    META_MEMBER(members, DialogDialog, mBranches, 0);
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Succeed, nullptr};
    description.InstallOperation(&sOp4);
    // CollectElement is instantiated per element class, since the object arrives as void* and has
    // to be cast back to exactly the class this description is for.
    static MetaOperationRecord sCollect = {eMetaOpCollectTyped, &CollectElement<DialogDialog>, nullptr};
    description.InstallOperation(&sCollect);
}

META_DEFINE_BUILDER(DialogBranch)
{
    description.mpVTable = MetaObjectFunctions<DialogBranch>::Table();
    MetaMemberList members(description);
    META_BASE(members, DialogBranch, DialogBase, 0);
    META_MEMBER(members, DialogBranch, mName, 0);
    META_MEMBER(members, DialogBranch, mItems, 0);
    // The two single ids stay described next to the lists so that data carrying them can still be
    // read. SerializeBranch moves them into mEnterItems and mExitItems after the read and leaves
    // them 0.
    META_MEMBER(members, DialogBranch, mEnterItemID, 0);
    META_MEMBER(members, DialogBranch, mExitItemID, 0);
    META_MEMBER(members, DialogBranch, mEnterItems, 0);
    META_MEMBER(members, DialogBranch, mExitItems, 0);
    META_MEMBER(members, DialogBranch, mEnterScript, 0);
    META_MEMBER(members, DialogBranch, mExitScript, 0);
    META_MEMBER(members, DialogBranch, mPersistBGChore, 0);
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Succeed, nullptr};
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeBranch, nullptr};
    description.InstallOperation(&sOp4);
    description.InstallOperation(&sSerialize);
    static MetaOperationRecord sCollect = {eMetaOpCollectTyped, &CollectElement<DialogBranch>, nullptr};
    description.InstallOperation(&sCollect);
}

META_DEFINE_BUILDER(DialogItem)
{
    description.mpVTable = MetaObjectFunctions<DialogItem>::Table();
    MetaMemberList members(description);
    META_BASE(members, DialogItem, DialogBase, 0);
    META_MEMBER(members, DialogItem, mExchanges, 0);
    META_MEMBER(members, DialogItem, mName, 0);
    META_MEMBER(members, DialogItem, mDispTextProxy, 0);
    META_MEMBER(members, DialogItem, mPlaybackMode, 0);
    META_MEMBER(members, DialogItem, mEnterScript, 0);
    META_MEMBER(members, DialogItem, mExitScript, 0);
    META_MEMBER(members, DialogItem, mExitTrigger, 0);
    META_MEMBER(members, DialogItem, mBranchLink, 0);
    META_MEMBER(members, DialogItem, mbSpoken, 0);
    META_MEMBER(members, DialogItem, mbFallbackModeOn, 0);
    META_MEMBER(members, DialogItem, mFallbackInput, 0);
    META_MEMBER(members, DialogItem, mbResetCurExchangeOnBranchReEntry, 0);
    META_MEMBER(members, DialogItem, mbAllowAutoActing, 0);
    META_MEMBER(members, DialogItem, mbCutscene, 0);
    META_MEMBER(members, DialogItem, mhTexture, 0);
    META_MEMBER(members, DialogItem, mUserData, 0);
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Succeed, nullptr};
    description.InstallOperation(&sOp4);
    static MetaOperationRecord sCollect = {eMetaOpCollectTyped, &CollectElement<DialogItem>, nullptr};
    description.InstallOperation(&sCollect);
}

META_DEFINE_BUILDER(DialogItem::EnumPlaybackMode)
{
    // Pairs each mode name with its integer value, so the numbers must stay in step with the
    // enumerators of EnumPlaybackMode: 3, for instance, is shuffle_repeat_all.
    static const MetaEnumName kNames[] = {{"sequential_looping", 0},
                                          {"sequential_repeat_final", 1},
                                          {"sequential_die_off", 2},
                                          {"shuffle_repeat_all", 3},
                                          {"shuffle_repeat_final", 4},
                                          {"shuffle_die_off", 5},
                                          {"first_then_shuffle_repeat_remaining", 6}};
    MetaDescribeEnumClass<DialogItem::EnumPlaybackMode>(description, kNames);
}

META_DEFINE_BUILDER(DialogExchange)
{
    description.mpVTable = MetaObjectFunctions<DialogExchange>::Table();
    MetaMemberList members(description);
    META_BASE(members, DialogExchange, DialogBase, 0);
    META_MEMBER(members, DialogExchange, mElems, 0);
    META_MEMBER(members, DialogExchange, mBranchLink, 0);
    META_MEMBER(members, DialogExchange, mEnterScript, 0);
    META_MEMBER(members, DialogExchange, mExitScript, 0);
    META_MEMBER(members, DialogExchange, mDispTextProxy, 0);
    META_MEMBER(members, DialogExchange, mExitTrigger, 0);
    META_MEMBER(members, DialogExchange, mhChore, 0);
    META_MEMBER(members, DialogExchange, mhTexture, 0);
    META_MEMBER(members, DialogExchange, mNotes, 0);
    // The innermost level that recurses: with the recurse flag set, the visitor reaches the lines
    // of the exchange.
    static MetaOperationRecord sCollect = {eMetaOpCollectTyped, &CollectElement<DialogExchange>, nullptr};
    description.InstallOperation(&sCollect);
}

META_DEFINE_BUILDER(DialogExchange::ExchangeElem)
{
    // An element of an exchange's list is just an id and a type. It does not have DialogBase as a
    // base, so it has no flags, rule or style guides of its own to stream.
    description.mpVTable = MetaPlainValueFunctions<DialogExchange::ExchangeElem>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DialogExchange::ExchangeElem, mID, 0);
    META_MEMBER(members, DialogExchange::ExchangeElem, mType, 0);
}

META_DEFINE_BUILDER(DialogLine)
{
    description.mpVTable = MetaObjectFunctions<DialogLine>::Table();
    MetaMemberList members(description);
    // The base brings in the shared members, such as the id and flags; the line itself adds only
    // its language resource proxy.
    META_BASE(members, DialogLine, DialogBase, 0);
    META_MEMBER(members, DialogLine, mLangResProxy, 0);
}

// Texts hang off the resource through mTexts and are not children in ForEachChild, so collecting
// from a dialog does not descend to them.
META_DEFINE_BUILDER(DialogText)
{
    description.mpVTable = MetaObjectFunctions<DialogText>::Table();
    MetaMemberList members(description);
    META_BASE(members, DialogText, DialogBase, 0);
    META_MEMBER(members, DialogText, mName, 0);
    META_MEMBER(members, DialogText, mLangResProxy, 0);
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Succeed, nullptr};
    description.InstallOperation(&sOp4);
}


template struct MetaClassDescriptionStore<DArray<DialogExchange::ExchangeElem>>;
// The item's "dlg used exchange IDs" key.
META_DEFINE_CONTAINER(DCArray<ULong32>);
// Needed by SerializeBase, which looks this description up directly; the array is not a described
// member of DialogBase.
META_DEFINE_CONTAINER(DCArray<StyleGuideRef>);
template struct MetaClassDescriptionStore<Handle<DialogResource>>;

// The resource class and its handle are separate types to the registry, so each is registered in
// its own start-up step under the same resource id.
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_DialogResource), DialogResource);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_DialogResource), Handle<DialogResource>);
