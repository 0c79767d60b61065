/*
 * Converts dialog object ids to and from text and describes the id types to the reflection system.
 * ToText and FromText share kTextPrefix, so what one writes the other reads back. The builders add
 * the operations that differ from the default, such as clearing an object's own id before its
 * members are visited.
 */
#include "dialog/DlgObjID.h"

#include "dialog/Dlg.h"
#include "dialog/DlgObjIDDescriptions.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"
#include "meta/ValueTypeDescriptions.h"

#include <cerrno>
#include <charconv>
#include <cstdio>

const Symbol& DlgObjID::NullID()
{
    static const Symbol sNull("_*_**_TheEnd_**_*_");
    return sNull;
}

String DlgObjID::ToText() const
{
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so the buffer has room.
    // to_chars writes no terminating zero, which is why the text is appended with an explicit
    // length.
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof(digits), mID.mCrc64);
    if (error != std::errc())
        return String();
    String text(kTextPrefix);
    text.append(digits, static_cast<size_t>(end - digits));
    return text;
}

bool DlgObjID::FromText(const String& text, DlgObjID& id, Symbol& name)
{
    const String prefix(kTextPrefix);
    // Text without the prefix is taken as a name: id becomes null and name carries the Symbol to
    // look up. When the prefix is present, name is left untouched.
    if (text.compare(0, prefix.size(), prefix) != 0) {
        id = DlgObjID();
        name = Symbol(text);
        return false;
    }
    String rest = text;
    rest.ReplaceAll(prefix, String());
    uint64_t value = 0;
    // "dlg_id: 42" leaves "42" and gives id 42. Reading stops at the first character that is not a
    // digit. With no leading digits, or a number too large for 64 bits, value stays 0, which is
    // the cleared id and not the null id.
    std::from_chars(rest.data(), rest.data() + rest.size(), value);
    id = DlgObjID(value);
    return true;
}

MetaClassDescription* DlgObjIDOwner::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<DlgObjIDOwner>::Get();
}

MetaClassDescription* TaskOwner::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<TaskOwner>::Get();
}

namespace {

MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

// The id is cleared, then the walk goes on into the members.
MetaOpResult ClearObjIDs(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    // Reset gives 0, so IsNull is false for the object afterwards.
    static_cast<DlgObjIDOwner*>(object)->mDlgObjID.Reset();
    return Meta::MetaOperation_ClearObjIDs(object, type, member, userData);
}

// Its flag on dialog-graph members; it does not change how they are stored.
constexpr uint32_t kDlgMemberFlag = 0x20;

} // namespace

META_DEFINE_BUILDER(DlgObjID)
{
    description.mpVTable = MetaObjectFunctions<DlgObjID>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DlgObjID, mID, 0);
}

META_DEFINE_BUILDER(DlgObjIDOwner)
{
    description.mpVTable = MetaObjectFunctions<DlgObjIDOwner>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DlgObjIDOwner, mDlgObjID, kDlgMemberFlag);
    static MetaOperationRecord sClear = {eMetaOpClearObjIDs, &ClearObjIDs, nullptr};
    description.InstallOperation(&sClear);
}

META_DEFINE_BUILDER(TaskOwner)
{
    description.mpVTable = MetaObjectFunctions<TaskOwner>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, TaskOwner, mTaskID, kDlgMemberFlag);
    // Answers this operation with success and does no work.
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Succeed, nullptr};
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Meta::MetaOperation_Serialize, nullptr};
    description.InstallOperation(&sOp4);
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(DlgObjIDAndDlg)
{
    description.mpVTable = MetaObjectFunctions<DlgObjIDAndDlg>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DlgObjIDAndDlg, mID, 0);
    META_MEMBER(members, DlgObjIDAndDlg, mDlg, 0);
}

META_DEFINE_CONTAINER(DCArray<DlgObjIDAndDlg>);
// The return points of a running dialog.
META_DEFINE_CONTAINER(Deque<DlgObjIDAndDlg>);
