#include "meta/MetaStream.h"

#include "core/Console.h"
#include "core/GlobalHeap.h"
#include "core/TempArena.h"
#include "meta/MetaClassDescription.h"
#include "meta/SerializedVersionInfo.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The text after the last '\\', else after the last '/'.
String FileNameOf(const String& name)
{
    size_t at = name.rfind('\\');
    if (at == String::npos)
        at = name.rfind('/');
    return at == String::npos ? name : name.substr(at + 1);
}

} // namespace

// ---- MetaStreamMemory ------------------------------------------------------

MetaStreamMemory::~MetaStreamMemory()
{
    GlobalHeap::Free(mpData);
}

bool MetaStreamMemory::Reserve(int64_t size)
{
    if (size <= mCapacity)
        return true;
    if (size > INT_MAX)
        return false;
    int64_t capacity = std::max<int64_t>({size, int64_t(mCapacity) * 2, 256});
    capacity = std::min<int64_t>(capacity, INT_MAX);
    void* block = GlobalHeap::Realloc(mpData, static_cast<size_t>(capacity));
    if (block == nullptr)
        return false;
    mpData = static_cast<uint8_t*>(block);
    mCapacity = static_cast<int>(capacity);
    return true;
}

int MetaStreamMemory::Read(void* buffer, int count)
{
    if (count <= 0 || buffer == nullptr)
        return 0;
    int n = std::min(count, mSize - mPosition);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, mpData + mPosition, static_cast<size_t>(n));
    mPosition += n;
    return n;
}

int MetaStreamMemory::Write(const void* buffer, int count)
{
    if (count <= 0 || buffer == nullptr)
        return 0;
    if (!Reserve(int64_t(mPosition) + count))
        return 0;
    std::memcpy(mpData + mPosition, buffer, static_cast<size_t>(count));
    mPosition += count;
    mSize = std::max(mSize, mPosition);
    return count;
}

int MetaStreamMemory::Seek(int offset, int origin)
{
    int64_t base = origin == 1 ? mPosition : (origin == 2 ? mSize : 0);
    mPosition = static_cast<int>(std::clamp<int64_t>(base + offset, 0, mSize));
    return mPosition;
}

// ---- MetaStream ------------------------------------------------------------

MetaStream::MetaStream()
{
    mBlockStack.Reallocate(64);
}

MetaStream::~MetaStream()
{
    Close();
    delete mpWritten;
}

void MetaStream::Reset(const String& name, MetaStreamMode mode)
{
    Close();
    delete mpWritten;
    mpWritten = nullptr;
    mClassEntries.ClearElements();
    mBlockStack.ClearElements();
    mMode = mode;
    mFullName = name;
    mFileName = FileNameOf(name);
}

bool MetaStream::Open(const String& name, MetaStreamMode mode, int startOffset)
{
    Reset(name, mode);
    mFullName.clear();
    ConsoleLog(0) << "MetaStream::Open" << ": Unable to open \"" << mFileName << "\".\n";
    return false;
}

bool MetaStream::OpenMemory(const String& name, MetaStreamMode mode)
{
    Reset(name, mode);
    MetaStreamMemory* memory = new (std::nothrow) MetaStreamMemory();
    if (memory == nullptr)
        return false;
    mpFile = memory;
    if (mode == eMetaStream_Write)
        mFlags |= eMetaStreamFlag_VersionCurrent;
    return true;
}

bool MetaStream::OpenMemory(const String& name, const void* data, int size, const ClassEntry* entries,
                            int entryCount)
{
    if (!OpenMemory(name, eMetaStream_Read))
        return false;
    if (size > 0 && data != nullptr) {
        mpFile->Write(data, size);
        mpFile->Seek(0, 0);
    }
    bool current = true;
    for (int i = 0; entries != nullptr && i < entryCount; ++i) {
        mClassEntries.Add(entries[i]);
        MetaClassDescription* type = MetaClassDescription::FindByNameCrc(entries[i].mTypeSymbolCrc);
        SerializedVersionInfo* info = type != nullptr ? type->GetSerializedVersionInfo() : nullptr;
        if (info == nullptr || info->mVersionCrc != entries[i].mVersionCrc)
            current = false;
    }
    if (current)
        mFlags |= eMetaStreamFlag_VersionCurrent;
    return true;
}

const uint8_t* MetaStream::GetData() const
{
    if (mpWritten != nullptr)
        return mpWritten->GetData();
    const MetaStreamMemory* memory = dynamic_cast<const MetaStreamMemory*>(mpFile);
    return memory != nullptr ? memory->GetData() : nullptr;
}

int MetaStream::GetDataSize() const
{
    if (mpWritten != nullptr)
        return mpWritten->GetSize();
    return dynamic_cast<const MetaStreamMemory*>(mpFile) != nullptr ? mpFile->GetSize() : 0;
}

bool MetaStream::Close()
{
    if (mpFile == nullptr)
        return true;
    MetaStreamMemory* memory = dynamic_cast<MetaStreamMemory*>(mpFile);
    if (mMode == eMetaStream_Write && memory != nullptr) {
        // No file to write it to: the body stays readable through GetData.
        memory->Seek(0, 0);
        mpWritten = memory;
    } else {
        delete mpFile;
    }
    mpFile = nullptr;
    mBlockStack.ClearElements();
    return true;
}

int MetaStream::WriteBytes(const void* data, int n)
{
    if (n <= 0 || mpFile == nullptr)
        return 0;
    return mpFile->Write(data, n);
}

int MetaStream::ReadBytes(void* data, int n)
{
    if (n <= 0)
        return 0;
    int read = mpFile != nullptr ? mpFile->Read(data, n) : 0;
    if (read < n)
        ReportCorrupt("MetaStream::ReadBytes", "Unexpected end of");
    return read;
}

int MetaStream::Seek(int offset, int origin)
{
    return mpFile != nullptr ? mpFile->Seek(offset, origin) : 0;
}

int MetaStream::GetPosition() const
{
    return mpFile != nullptr ? mpFile->Tell() : 0;
}

void MetaStream::ReportCorrupt(const char* function, const char* what)
{
    // One message per stream: what follows a first error is its echo.
    if (!IsFailed())
        ConsoleLog(1) << function << ": " << what << " \"" << mFullName << "\"\n";
    SetFailed();
}

void MetaStream::BeginBlock()
{
    uint32_t position = static_cast<uint32_t>(GetPosition());
    if (mMode == eMetaStream_Write) {
        mBlockStack.Add(position);
        WriteBytes(&position, 4);
        return;
    }
    uint32_t size = 0;
    ReadBytes(&size, 4);
    uint32_t dataSize = mpFile != nullptr ? static_cast<uint32_t>(mpFile->GetSize()) : 0;
    uint64_t end = uint64_t(position) + size;
    if (size < 4 || end > dataSize) {
        // Whatever the block held is lost; its end becomes the end of the data,
        // so nothing behind it is misread as members.
        ReportCorrupt("MetaStream::BeginBlock", "Bad block size in");
        end = dataSize;
    }
    mBlockStack.Add(static_cast<uint32_t>(end));
}

void MetaStream::EndBlock()
{
    int count = mBlockStack.GetSize();
    if (count == 0)
        return;
    uint32_t entry = mBlockStack[count - 1];
    if (mMode == eMetaStream_Write) {
        int end = GetPosition();
        uint32_t size = static_cast<uint32_t>(end) - entry;
        Seek(static_cast<int>(entry), 0);
        WriteBytes(&size, 4);
        Seek(end, 0);
    } else if (static_cast<uint32_t>(GetPosition()) != entry) {
        Seek(static_cast<int>(entry), 0);
    }
    mBlockStack.RemoveElement(count - 1);
}

void MetaStream::SkipToBlockEnd()
{
    int count = mBlockStack.GetSize();
    if (mMode == eMetaStream_Read && count > 0)
        Seek(static_cast<int>(mBlockStack[count - 1]), 0);
}

template <class Text>
void MetaStream::SerializeText(Text& text)
{
    if (mMode == eMetaStream_Write) {
        uint32_t length = static_cast<uint32_t>(text.size());
        WriteBytes(&length, 4);
        if (length != 0)
            WriteBytes(text.data(), static_cast<int>(length));
        return;
    }

    uint32_t length = 0;
    if (ReadBytes(&length, 4) < 4) {
        text.clear();
        return;
    }
    // A stored empty text clears the value, which may hold an earlier text.
    if (length == 0) {
        text.clear();
        return;
    }
    int remaining = mpFile != nullptr ? mpFile->GetSize() - mpFile->Tell() : 0;
    if (length > static_cast<uint32_t>(remaining)) {
        ReportCorrupt("MetaStream::SerializeString", "Text runs past the end of");
        Seek(0, 2);
        text.clear();
        return;
    }

    // Short texts go through the temporary arena, saving a heap block.
    char* buffer = nullptr;
    int32_t mark = -1;
    if (!Z4FastTempAllocator::IsOpenAllocInProgress() &&
        int64_t(length) < int64_t(Z4FastTempAllocator::GetBytesFree()) - 2) {
        mark = Z4FastTempAllocator::GetMark();
        buffer = static_cast<char*>(Z4FastTempAllocator::AllocLarge(length + 1));
    }
    if (buffer == nullptr) {
        mark = -1;
        buffer = static_cast<char*>(GlobalHeap::Alloc(size_t(length) + 1));
        if (buffer == nullptr) {
            ReportCorrupt("MetaStream::SerializeString", "No memory for a text in");
            Seek(static_cast<int>(length), 1);
            text.clear();
            return;
        }
    }
    std::memset(buffer, 0, size_t(length) + 1);
    ReadBytes(buffer, static_cast<int>(length));
    text = buffer;
    if (mark >= 0)
        Z4FastTempAllocator::SetMark(mark);
    else
        GlobalHeap::Free(buffer);
}

void MetaStream::SerializeString(String& text)
{
    SerializeText(text);
}

void MetaStream::SerializeString(DebugString& text)
{
    SerializeText(text);
}

void MetaStream::AddVersionInfo(const SerializedVersionInfo& info)
{
    for (const ClassEntry& entry : mClassEntries) {
        if (entry.mTypeSymbolCrc == info.mTypeSymbolCrc)
            return;
    }
    mClassEntries.Add(ClassEntry{info.mTypeSymbolCrc, info.mVersionCrc});
}

const MetaStream::ClassEntry* MetaStream::FindVersionEntry(const MetaClassDescription& type) const
{
    for (const ClassEntry& entry : mClassEntries) {
        if (type.MatchesNameCrc(entry.mTypeSymbolCrc))
            return &entry;
    }
    return nullptr;
}
