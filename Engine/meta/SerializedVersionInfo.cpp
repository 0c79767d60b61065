#include "meta/SerializedVersionInfo.h"

#include "core/CRC32.h"
#include "meta/MetaClassDescription.h"

#include <cstring>
#include <new>

SerializedVersionInfo* MetaClassDescription::GetSerializedVersionInfo()
{
    if (mpSerializedVersionInfo != nullptr)
        return mpSerializedVersionInfo;
    SerializedVersionInfo* info = new (std::nothrow) SerializedVersionInfo();
    if (info == nullptr)
        return nullptr;
    // Kept before it is filled: a type that reached itself through its members
    // would otherwise build records without end.
    mpSerializedVersionInfo = info;
    MetaOperation fill = GetOperation(eMetaOpSerializedVersionInfo);
    if (fill == nullptr)
        fill = &Meta::MetaOperation_SerializedVersionInfo;
    fill(nullptr, this, nullptr, info);
    return info;
}

MetaOpResult Meta::MetaOperation_SerializedVersionInfo(void* object, MetaClassDescription* type,
                                                       MetaMemberDescription* member, void* userData)
{
    SerializedVersionInfo* info = static_cast<SerializedVersionInfo*>(userData);
    if (type == nullptr || info == nullptr)
        return eMetaOpFail;
    if ((type->mFlags & eMetaFlag_NotSerialized) != 0 ||
        (member != nullptr && (member->mFlags & eMemberFlag_NotSerialized) != 0))
        return eMetaOpNotApplicable;

    info->mTypeSymbolCrc = type->mHash;
    info->mSize = type->mClassSize;
    info->mbBlocked = (type->mFlags & eMetaFlag_NotBlocked) == 0;

    const uint8_t blockedBytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t unblockedBytes[4] = {0, 0, 0, 0};
    info->mVersionCrc = UpdateCRC32(info->mVersionCrc, info->mbBlocked ? blockedBytes : unblockedBytes, 4);

    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if ((m->mFlags & eMemberFlag_NotSerialized) != 0)
            continue;
        MetaClassDescription* memberType = m->GetMemberTypeDescription();
        if (memberType == nullptr || (memberType->mFlags & eMetaFlag_NotSerialized) != 0)
            continue;

        SerializedVersionInfo::MemberDesc desc;
        desc.mName = m->mpName;
        desc.mTypeSymbolCrc = memberType->mHash;
        desc.mbBlocked = (memberType->mFlags & eMetaFlag_NotBlocked) == 0 && (m->mFlags & eMemberFlag_NotBlocked) == 0;
        desc.mSize = memberType->mClassSize;
        SerializedVersionInfo* memberInfo = memberType->GetSerializedVersionInfo();
        desc.mVersionCrc = memberInfo != nullptr ? memberInfo->mVersionCrc : 0;
        info->mMembers.Add(desc);

        if (m->mpName != nullptr)
            info->mVersionCrc = UpdateCRC32(info->mVersionCrc, m->mpName, std::strlen(m->mpName));
        const uint8_t versionBytes[4] = {
            static_cast<uint8_t>(desc.mVersionCrc), static_cast<uint8_t>(desc.mVersionCrc >> 8),
            static_cast<uint8_t>(desc.mVersionCrc >> 16), static_cast<uint8_t>(desc.mVersionCrc >> 24)};
        info->mVersionCrc = UpdateCRC32(info->mVersionCrc, versionBytes, 4);
    }
    return eMetaOpSuccess;
}
