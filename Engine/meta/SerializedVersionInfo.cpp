/*
 * Computes a CRC over the serialized layout of a type and keeps a record of that layout, which can
 * be stored in a version file and read back. GetSerializedVersionInfo builds the record on first
 * request; the fill operation asks each member type for its own record, so the CRC covers nested
 * types. Save writes the record to a file named after the type and the CRC, and LoadVersionFile
 * finds that file by the same two values. Loaded records live in a process-wide cache, apart from
 * those built from the running program's types. Serialize moves the fields in both directions.
 */
#include "meta/SerializedVersionInfo.h"

#include "core/CRC32.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/Long32.h"
#include "core/Map.h"
#include "core/Symbol.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaFileSystem.h"
#include "meta/MetaStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The first u32 of a version file body when a format version follows; any
// other value is the length of the leading text of format version 0.
constexpr uint32_t kVersionFileTag = 0xFFFFFFFF;
// The format that is written. Reading accepts this one and the untagged format 0, and fails the
// stream on another number.
constexpr uint32_t kVersionFileFormat = 1;

using VersionCache = Map<uint64_t, Map<ULong32, SerializedVersionInfo>>;

// Made on the first lookup, destroyed at process exit.
VersionCache& GetVersionCache()
{
    static VersionCache sCache;
    return sCache;
}

// The stream's mode sets the direction, so Serialize can use one sequence of calls for the fields
// that reading and writing share.
void MoveU32(MetaStream& stream, uint32_t& value)
{
    if (stream.GetMode() == eMetaStream_Write)
        stream.WriteBytes(&value, 4);
    else
        stream.ReadBytes(&value, 4);
}

void MoveU64(MetaStream& stream, uint64_t& value)
{
    if (stream.GetMode() == eMetaStream_Write)
        stream.WriteBytes(&value, 8);
    else
        stream.ReadBytes(&value, 8);
}

// The character '1' or '0'.
void MoveFlag(MetaStream& stream, bool& value)
{
    char stored = value ? '1' : '0';
    if (stream.GetMode() == eMetaStream_Write) {
        stream.WriteBytes(&stored, 1);
        return;
    }
    stream.ReadBytes(&stored, 1);
    // Any character other than '1' reads as false.
    value = stored == '1';
}

// Format version 0 names types by their text: the name CRC of the type it
// names now, else 0.
uint64_t TypeCrcOfName(const String& name)
{
    // The text as stored is tried before the legacy mapping, so a name that is still registered is
    // not mapped to another.
    if (MetaClassDescription* type = MetaClassDescription::FindByNameCrc(Symbol(name).mCrc64))
        return type->mHash;
    const String current = Meta::ApplyLegacyTypeNames(name);
    if (MetaClassDescription* type = MetaClassDescription::FindByNameCrc(Symbol(current).mCrc64))
        return type->mHash;
    return 0;
}

// Reads past count bytes; a stream that ends first fails.
void SkipBytes(MetaStream& stream, uint32_t count)
{
    char scratch[256];
    while (count > 0 && !stream.IsFailed()) {
        // Works in pieces of at most 256 bytes: a count of 600 is read as 256, 256 and 88.
        const int part = static_cast<int>(std::min<uint32_t>(count, sizeof(scratch)));
        if (stream.ReadBytes(scratch, part) < part)
            return;
        count -= static_cast<uint32_t>(part);
    }
}

} // namespace

// No members are registered, because SerializedVersionInfo::Serialize moves the fields itself.
META_DEFINE_BUILDER(SerializedVersionInfo)
{
    description.mpVTable = MetaObjectFunctions<SerializedVersionInfo>::Table();
}

// The record is built once and stays attached to the description; null comes back only when the
// allocation fails.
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
    // A type may install its own fill operation; the others get the default one. The object passed
    // is null because the type is described, not an instance.
    MetaOperation fill = GetOperation(eMetaOpSerializedVersionInfo);
    if (fill == nullptr)
        fill = &Meta::MetaOperation_SerializedVersionInfo;
    fill(nullptr, this, nullptr, info);
    return info;
}

// The CRC takes in the type's blocked state, then for each serialized member its name and its
// type's version CRC. Sizes, type name CRCs and a member's own blocked flag are recorded without
// entering the CRC, so a change in those alone keeps the version.
MetaOpResult Meta::MetaOperation_SerializedVersionInfo(void* object, MetaClassDescription* type,
                                                       MetaMemberDescription* member, void* userData)
{
    SerializedVersionInfo* info = static_cast<SerializedVersionInfo*>(userData);
    if (type == nullptr || info == nullptr)
        return eMetaOpFail;
    // Returns before info is touched, so the record keeps its initial values.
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
        // A skipped member leaves no trace in the record or the CRC, so adding or removing one
        // keeps the version.
        if ((m->mFlags & eMemberFlag_NotSerialized) != 0)
            continue;
        MetaClassDescription* memberType = m->GetMemberTypeDescription();
        if (memberType == nullptr || (memberType->mFlags & eMetaFlag_NotSerialized) != 0)
            continue;

        SerializedVersionInfo::MemberDesc desc;
        desc.mName = m->mpName;
        desc.mTypeSymbolCrc = memberType->mHash;
        // A member is blocked only when neither its type nor the member itself carries the
        // not-blocked flag.
        desc.mbBlocked = (memberType->mFlags & eMetaFlag_NotBlocked) == 0 && (m->mFlags & eMemberFlag_NotBlocked) == 0;
        desc.mSize = memberType->mClassSize;
        // This recursion carries a change in a nested type up into every type that contains it.
        // For a type that reaches itself, the call returns the record still being filled, with the
        // CRC as far as it has got.
        SerializedVersionInfo* memberInfo = memberType->GetSerializedVersionInfo();
        desc.mVersionCrc = memberInfo != nullptr ? memberInfo->mVersionCrc : 0;
        info->mMembers.Add(desc);

        if (m->mpName != nullptr)
            info->mVersionCrc = UpdateCRC32(info->mVersionCrc, m->mpName, std::strlen(m->mpName));
        // Low byte first, whatever the byte order of the machine: 0x12345678 enters as 78, 56, 34,
        // 12.
        const uint8_t versionBytes[4] = {
            static_cast<uint8_t>(desc.mVersionCrc), static_cast<uint8_t>(desc.mVersionCrc >> 8),
            static_cast<uint8_t>(desc.mVersionCrc >> 16), static_cast<uint8_t>(desc.mVersionCrc >> 24)};
        info->mVersionCrc = UpdateCRC32(info->mVersionCrc, versionBytes, 4);
    }
    return eMetaOpSuccess;
}

// The CRC is written in base 36, each digit put in front of the last: 100 leaves remainder 28,
// 's', then 2, giving "2s". With raw set, the name comes from mpTypeInfoName instead of the
// cleaned one; an unknown type leaves that part empty.
String SerializedVersionInfo::GetVersionFileName(uint64_t typeSymbolCrc, uint32_t versionCrc, bool raw)
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    String version;
    // The body runs at least once, so a CRC of 0 gives "0" and not an empty text.
    do {
        version.insert(0, 1, kDigits[versionCrc % 36]);
        versionCrc /= 36;
    } while (versionCrc != 0);

    String typeName;
    if (MetaClassDescription* type = MetaClassDescription::FindByNameCrc(typeSymbolCrc)) {
        if (!raw)
            typeName = type->GetCleanTypeName();
        else if (type->mpTypeInfoName != nullptr)
            typeName = type->mpTypeInfoName;
    }
    String name = typeName + "(" + version + ").vers";
    name.ReplaceAll("class ", "");
    name.RemoveIllegalFileNameChars();
    return name;
}

void SerializedVersionInfo::Save()
{
    MetaFileSystem* fileSystem = MetaFileSystem::Get();
    const String name = GetVersionFileName(mTypeSymbolCrc, mVersionCrc, false);
    // The version CRC is part of the name, so a type with a new CRC gets a new file and one
    // already stored is left as it is.
    if (fileSystem != nullptr && fileSystem->FileExists(name))
        return;
    String path = "Meta\\" + name;
    if (fileSystem != nullptr) {
        fileSystem->SetFileWritable(name, 1);
        path = fileSystem->GetNamedDirectoryPath(MetaFileSystem::eToolDirectory) + path;
    }
    MetaStream stream;
    if (!stream.Open(path, eMetaStream_Write)) {
        ConsoleLog(0, "FileSystem") << "SerializedVersionInfo::Save" << ": Unable to open \"" << ShownPath(name)
                                    << "\" for writing.\n";
        return;
    }
    Serialize(stream);
    stream.Close();
    if (fileSystem != nullptr)
        fileSystem->SetFileWritable(name, 2);
}

// Pointers returned by LoadVersionFile point into this cache and must not be used after the call.
void SerializedVersionInfo::ForgetLoadedVersionFiles()
{
    GetVersionCache().clear();
}

// The result belongs to the cache and must not be deleted by the caller. The file is looked for
// under the cleaned type name first, then under the raw one.
SerializedVersionInfo* SerializedVersionInfo::LoadVersionFile(uint64_t typeSymbolCrc, uint32_t versionCrc)
{
    Map<ULong32, SerializedVersionInfo>& versions = GetVersionCache()[typeSymbolCrc];
    auto cached = versions.find(ULong32(versionCrc));
    if (cached != versions.end())
        return &cached->second;
    SerializedVersionInfo& record = versions[ULong32(versionCrc)];
    record.mTypeSymbolCrc = typeSymbolCrc;
    record.mVersionCrc = versionCrc;

    // A missing file is not looked for by opening it, which would log.
    MetaFileSystem* fileSystem = MetaFileSystem::Get();
    if (fileSystem == nullptr)
        return nullptr;
    String name = GetVersionFileName(typeSymbolCrc, versionCrc, false);
    if (!fileSystem->FileExists(name)) {
        name = GetVersionFileName(typeSymbolCrc, versionCrc, true);
        if (!fileSystem->FileExists(name))
            return nullptr;
    }
    MetaStream stream;
    if (!stream.Open(name, eMetaStream_Read))
        return nullptr;
    record.mFileName = name;
    if (!record.Serialize(stream)) {
        // A failed read may have filled some fields, so the record is reset to the two CRCs it was
        // asked for.
        record = SerializedVersionInfo();
        record.mTypeSymbolCrc = typeSymbolCrc;
        record.mVersionCrc = versionCrc;
        return nullptr;
    }
    stream.Close();
    return &record;
}

bool SerializedVersionInfo::Serialize(MetaStream& stream)
{
    const bool writing = stream.GetMode() == eMetaStream_Write;
    uint32_t tag = kVersionFileTag;
    uint32_t format = kVersionFileFormat;
    // Writing puts out the tag. Reading replaces it with the first four bytes of the file, which
    // decide the format.
    MoveU32(stream, tag);
    if (tag == kVersionFileTag) {
        MoveU32(stream, format);
        if (format != kVersionFileFormat && !stream.IsFailed()) {
            ConsoleLog(1) << "SerializedVersionInfo::Serialize" << ": Unknown version file format " << format
                          << " in \"" << ShownPath(stream.GetFullName()) << "\"\n";
            // The reads below still run; the failed stream keeps the member loop from starting and
            // makes the result false.
            stream.SetFailed();
        }
        MoveU64(stream, mTypeSymbolCrc);
    } else {
        // Here tag is a text length: a first value of 12 means that 12 bytes are passed over
        // before the type name.
        format = 0;
        SkipBytes(stream, tag);
        String typeName;
        stream.SerializeString(typeName);
        mTypeSymbolCrc = TypeCrcOfName(typeName);
    }
    MoveU32(stream, mVersionCrc);
    MoveU32(stream, mSize);
    MoveFlag(stream, mbBlocked);
    uint32_t count = static_cast<uint32_t>(mMembers.GetSize());
    MoveU32(stream, count);
    if (writing) {
        // The order of these fields must match the reading loop below, since nothing in the file
        // marks where one ends.
        for (MemberDesc& member : mMembers) {
            stream.SerializeString(member.mName);
            MoveU64(stream, member.mTypeSymbolCrc);
            MoveU32(stream, member.mSize);
            MoveFlag(stream, member.mbBlocked);
            MoveU32(stream, member.mVersionCrc);
        }
        return !stream.IsFailed();
    }

    // Members are added as they are read, so a count larger than the stored
    // members costs no more memory than the file holds.
    mMembers.ClearElements();
    for (uint32_t i = 0; i < count && !stream.IsFailed(); ++i) {
        MemberDesc member;
        stream.SerializeString(member.mName);
        // Format 0 has a type name at this place, where format 1 has the eight-byte CRC.
        if (format == 0) {
            String typeName;
            stream.SerializeString(typeName);
            member.mTypeSymbolCrc = TypeCrcOfName(typeName);
        } else {
            MoveU64(stream, member.mTypeSymbolCrc);
        }
        MoveU32(stream, member.mSize);
        MoveFlag(stream, member.mbBlocked);
        MoveU32(stream, member.mVersionCrc);
        // A member cut short by the end of the data is not added.
        if (!stream.IsFailed())
            mMembers.Add(member);
    }
    return !stream.IsFailed();
}
