// MetaStream: the object every serializer reads from or writes to. It moves
// bytes, opens and closes nested size-prefixed blocks, reads and writes texts,
// and keeps the stream's table of class entries (name hash and version CRC of
// every type whose data the stream holds).
//
// The bytes live in a MetaStreamData. Until the file system exists that is
// memory only (OpenMemory); the file header (magic, class table on disk,
// scrambling) and opening by name belong to the file layer and are not here.
#pragma once

#include "core/DCArray.h"
#include "core/String.h"

#include <cstdint>

class MetaClassDescription;
class SerializedVersionInfo;

enum MetaStreamMode : int32_t {
    eMetaStream_Read = 0,
    eMetaStream_Write = 1,
};

// Where a stream's bytes go to or come from. The operations are those the
// stream needs of a file, so a file object can take this place.
class MetaStreamData {
public:
    virtual ~MetaStreamData() = default;
    // Both answer the number of bytes moved.
    virtual int Read(void* buffer, int count) = 0;
    virtual int Write(const void* buffer, int count) = 0;
    // origin 0 from the start, 1 from the position, 2 from the end; answers
    // the new position.
    virtual int Seek(int offset, int origin) = 0;
    virtual int Tell() const = 0;
    virtual int GetSize() const = 0;
    // False only for data stored without the debug texts that follow symbols.
    virtual bool ReadsDebugStrings() const { return true; }
    // False only for data stored without member blocks.
    virtual bool ReadsMemberBlocks() const { return true; }
};

// A growable block of bytes on the global heap.
class MetaStreamMemory final : public MetaStreamData {
public:
    MetaStreamMemory() = default;
    ~MetaStreamMemory() override;
    MetaStreamMemory(const MetaStreamMemory&) = delete;
    MetaStreamMemory& operator=(const MetaStreamMemory&) = delete;

    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    // Positions are kept within [0, size].
    int Seek(int offset, int origin) override;
    int Tell() const override { return mPosition; }
    int GetSize() const override { return mSize; }

    const uint8_t* GetData() const { return mpData; }

private:
    bool Reserve(int64_t size);

    uint8_t* mpData = nullptr;
    int mSize = 0;
    int mCapacity = 0;
    int mPosition = 0;
};

class MetaStream {
public:
    enum : uint32_t {
        eMetaStreamFlag_Failed = 0x2,
        // Every class entry matched the running program when the stream was
        // opened: serializers skip their version checks.
        eMetaStreamFlag_VersionCurrent = 0x8,
    };

    struct ClassEntry {
        uint64_t mTypeSymbolCrc;
        uint32_t mVersionCrc;
    };

    MetaStream();
    ~MetaStream();
    MetaStream(const MetaStream&) = delete;
    MetaStream& operator=(const MetaStream&) = delete;

    // A named resource through the file system. Until the file system exists
    // no name can be opened: logs and answers false.
    bool Open(const String& name, MetaStreamMode mode, int startOffset = 0);

    // A stream on memory: for writing, an empty buffer; for reading, a copy of
    // data with the class table read from its header. name is the stream's
    // full name, used in messages.
    bool OpenMemory(const String& name, MetaStreamMode mode);
    bool OpenMemory(const String& name, const void* data, int size, const ClassEntry* entries, int entryCount);

    // The bytes of a memory stream; a write stream keeps them after Close
    // until it is opened again or destroyed.
    const uint8_t* GetData() const;
    int GetDataSize() const;

    bool Close();

    // Both answer the number of bytes moved. A read that finds fewer bytes
    // than asked marks the stream failed.
    int WriteBytes(const void* data, int n);
    int ReadBytes(void* data, int n);
    int Seek(int offset, int origin);
    int GetPosition() const;

    // A block is a u32 size that counts its own 4 bytes, then the content.
    // Writing, EndBlock fills in the size; reading, EndBlock moves to the
    // block's end, wherever the serializer stopped.
    void BeginBlock();
    void EndBlock();
    // Reading: moves to the end of the innermost open block, leaving it open.
    void SkipToBlockEnd();

    // A u32 byte count, then the bytes. A text read back ends at its first 0.
    void SerializeString(String& text);
    void SerializeString(DebugString& text);

    // Writing: lists the type in the class table once.
    void AddVersionInfo(const SerializedVersionInfo& info);
    // Reading: the class entry of type, or null.
    const ClassEntry* FindVersionEntry(const MetaClassDescription& type) const;
    int GetClassEntryCount() const { return mClassEntries.GetSize(); }
    const ClassEntry* GetClassEntries() const { return mClassEntries.GetData(); }

    // For loaders that repaired data while reading; nothing to record.
    void MarkDataChanged() {}

    MetaStreamMode GetMode() const { return mMode; }
    uint32_t GetFlags() const { return mFlags; }
    bool IsFailed() const { return (mFlags & eMetaStreamFlag_Failed) != 0; }
    bool IsVersionCurrent() const { return (mFlags & eMetaStreamFlag_VersionCurrent) != 0; }
    // The failed flag stays set once set.
    void SetFailed() { mFlags |= eMetaStreamFlag_Failed; }

    const String& GetFullName() const { return mFullName; }
    const String& GetFileName() const { return mFileName; }

    bool ReadsDebugStrings() const { return mpFile == nullptr || mpFile->ReadsDebugStrings(); }
    bool ReadsMemberBlocks() const { return mpFile == nullptr || mpFile->ReadsMemberBlocks(); }

private:
    template <class Text>
    void SerializeText(Text& text);

    void Reset(const String& name, MetaStreamMode mode);
    void ReportCorrupt(const char* function, const char* what);

    MetaStreamData* mpFile = nullptr;
    MetaStreamMemory* mpWritten = nullptr;
    String mFullName;
    String mFileName;
    MetaStreamMode mMode = eMetaStream_Read;
    DCArray<uint32_t> mBlockStack;
    DCArray<ClassEntry> mClassEntries;
    uint32_t mFlags = 0;
};
