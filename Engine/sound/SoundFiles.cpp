/*
 * Reads and rewrites files made of a meta stream header with raw payload behind it. The name and
 * position noted right after a header was read are what later find the payload again, by reopening
 * the file by name. A rewrite reads the old payload, serializes a fresh header into memory, joins
 * the two, and only then opens the real file for writing.
 */
#include "sound/SoundFiles.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "filesys/FileInterface.h"
#include "filesys/FileMemory.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"

namespace SoundFiles {

void TakeStreamPlace(MetaStream& stream, String& name, int32_t& payloadOffset)
{
    name = stream.GetFullName();
    payloadOffset = stream.GetPosition();
}

FileInterface* DuplicateStreamFile(MetaStream& stream)
{
    FileInterface* file = stream.GetFile();
    return file != nullptr ? file->Duplicate() : nullptr;
}

bool ReadPayload(const String& name, int32_t offset, std::vector<uint8_t>& payload)
{
    FileSysBase* fileSystem = FileSysBase::Get();
    FileInterface* file = fileSystem != nullptr ? fileSystem->OpenFile(name.FileName(), FileInterface::eModeRead, 0)
                                                : nullptr;
    if (file == nullptr)
        return false;
    // An offset past the end makes size negative, which the next check refuses before the seek and
    // the resize. An offset exactly at the end counts as an empty payload.
    const int64_t size = file->GetSize() - offset;
    bool ok = offset >= 0 && size >= 0 && file->Seek(offset, FileInterface::eSeekBegin) == offset;
    if (ok) {
        payload.resize(size_t(size));
        ok = file->Read(payload.data(), size) == size;
    }
    fileSystem->CloseFile(file);
    return ok;
}

bool Resave(void* object, MetaClassDescription* type, const String& name, int32_t& payloadOffset)
{
    FileSysBase* fileSystem = FileSysBase::Get();
    std::vector<uint8_t> payload;
    if (fileSystem == nullptr || !ReadPayload(name, payloadOffset, payload))
        return false;

    // The whole new file in memory first: a failed header write leaves the
    // file as it was.
    FileMemory header;
    MetaStream stream;
    if (!stream.Open(&header, eMetaStream_Write) ||
        Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &stream) != eMetaOpSuccess ||
        stream.IsFailed() || !stream.Close())
        return false;
    const int64_t headerSize = header.GetSize();
    std::vector<uint8_t> whole(size_t(headerSize) + payload.size());
    header.CopyToBuffer(whole.data());
    std::copy(payload.begin(), payload.end(), whole.begin() + headerSize);

    const String fileName = name.FileName();
    // The old access bits are put back after the write whether or not it worked, so a read-only
    // file ends read-only again.
    const uint32_t access = fileSystem->GetFileAccess(fileName);
    // Writable is bit 0x1 of the access bits.
    fileSystem->SetFileWritable(fileName, access | 0x1);
    FileInterface* file = fileSystem->OpenFile(fileName, FileInterface::eModeWrite, 0);
    bool ok = file != nullptr && file->Write(whole.data(), int64_t(whole.size())) == int64_t(whole.size());
    if (file != nullptr)
        fileSystem->CloseFile(file);
    fileSystem->SetFileWritable(fileName, access);
    // The new header may differ in length from the old one, so the offset follows it: a header of
    // 120 bytes puts the payload at 120. After a failure the old offset stays.
    if (ok)
        payloadOffset = int32_t(headerSize);
    else
        ConsoleLog(0) << "Could not write \"" << ShownPath(fileName) << "\"\n";
    return ok;
}

} // namespace SoundFiles
