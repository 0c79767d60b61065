// MetaStream: the object every serializer reads from or writes to, and the
// one reader and writer of the meta stream file format. A stream file is a
// 4-byte magic naming the stream kind, a table of class entries (name hash
// and version CRC of every type whose data the stream holds), then the body.
// Some kinds are scrambled: everything after the magic passes through a
// block scrambler that enciphers some blocks and bit-inverts others.
//
// A stream opens on a name (through the file system), on a file the caller
// holds, or on memory (OpenMemory: the body alone, without magic and table).
// A stream opened for writing collects its body in memory; only Close
// creates the file and writes magic, table and body into it, so a failed
// save never leaves a half-written file.
//
// The file-backed opens reach the file system through meta/MetaFileSystem.h;
// Open on a file is defined with the file layer (filesys/MetaStreamFile.cpp).
#pragma once

#include "core/Blowfish.h"
#include "core/DCArray.h"
#include "core/String.h"
#include "meta/MetaFileSystem.h"

#include <cstdint>

class FileInterface;
class MetaClassDescription;
class SerializedVersionInfo;

enum MetaStreamMode : int32_t {
    eMetaStream_Read = 0,
    eMetaStream_Write = 1,
};

// The first 4 bytes of a stream file, as a little-endian u32.
enum MetaStreamMagic : uint32_t {
    eMetaStreamMBIN = 0x4D42494E,
    eMetaStreamMBES = 0x4D424553,
    eMetaStreamScrambledA = 0x64AFDEFB,
    eMetaStreamScrambledB = 0xEB794091,
    eMetaStreamScrambledC = 0xFB4A1764,
    eMetaStreamMTRE = 0x4D545245,
    eMetaStreamScrambledMTRE = 0x64AFDEAA,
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
    // Positions are kept within [0, size]; origin 2 adds offset to the size.
    int Seek(int offset, int origin) override;
    int Tell() override { return mPosition; }
    int GetSize() override { return mSize; }

    const uint8_t* GetData() const { return mpData; }
    int GetDataSize() const { return mSize; }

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

    // A reader refuses larger class tables.
    static constexpr uint32_t kMaxClassEntries = 1000;
    // Room for the block of every scrambled kind.
    static constexpr int kMaxScrambleBlockSize = 256;

    struct ClassEntry {
        uint64_t mTypeSymbolCrc;
        uint32_t mVersionCrc;
    };

    MetaStream();
    // Close first: a write stream that was never closed is written here.
    ~MetaStream();
    MetaStream(const MetaStream&) = delete;
    MetaStream& operator=(const MetaStream&) = delete;

    // A named resource through the file system. Reading, the file is found by
    // the name's file-name part and startOffset > 0 starts the stream that
    // many bytes into it. Writing, the directory part names the directory in
    // which Close creates the file; the stream is scrambled.
    bool Open(const String& name, MetaStreamMode mode, int startOffset = 0);
    // The lowest console level of the stream's lines on a file it cannot
    // read (one that does not open, is no meta stream or is damaged): 0, or
    // a detail level for a caller that tells the player itself. Kept across
    // opens.
    void SetOpenFailureLevel(int level) { mOpenFailureLevel = level; }
    // A file the caller holds and keeps: the stream never closes it. Writing,
    // Close writes the whole stream into it at its position.
    bool Open(FileInterface* file, MetaStreamMode mode);

    // A stream on memory, without magic or class table: for writing, an
    // empty buffer; for reading, a copy of data with the given class table.
    // name is the stream's full name, used in messages.
    bool OpenMemory(const String& name, MetaStreamMode mode);
    bool OpenMemory(const String& name, const void* data, int size, const ClassEntry* entries, int entryCount);

    // The bytes of a memory stream; a write stream keeps them after Close
    // until it is opened again or destroyed.
    const uint8_t* GetData() const;
    int GetDataSize() const;

    // True unless the file of a write stream could not be written whole.
    bool Close();

    // Both answer the number of bytes moved. A read that finds fewer bytes
    // than asked marks the stream failed.
    int WriteBytes(const void* data, int n);
    int ReadBytes(void* data, int n);
    // Forwards to the file; a scrambled read stream cannot move and answers 0.
    int Seek(int offset, int origin);
    // The position in the file (the body's, for a stream being written),
    // counting the bytes a scrambled read stream has delivered from its block.
    int GetPosition() const;

    // A block is a u32 size that counts its own 4 bytes, then the content.
    // Writing, EndBlock fills in the size. Reading, EndBlock moves to the
    // block's end wherever the serializer stopped; a scrambled stream, which
    // cannot seek, reads on to it, and one that read past it stays there.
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
    bool IsScrambled() const { return mbScrambled; }

    const String& GetFullName() const { return mFullName; }
    const String& GetFileName() const { return mFileName; }
    // The engine file the bytes move through, or null (memory streams, or a
    // closed stream).
    FileInterface* GetFile() const;

    bool ReadsDebugStrings() const { return mpFile == nullptr || mpFile->ReadsDebugStrings(); }
    bool ReadsMemberBlocks() const { return mpFile == nullptr || mpFile->ReadsMemberBlocks(); }
    // Unread bytes of the file after the logical position: readers check
    // counts from the stream against it before they allocate.
    int64_t BytesLeft() const;

private:
    template <class Text>
    void SerializeText(Text& text);

    void Reset(const String& name, MetaStreamMode mode);
    void ReportCorrupt(const char* function, const char* what);
    bool IsScrambledRead() const { return mbScrambled && mMode == eMetaStream_Read; }
    // Reading: to the end of a block, wherever the serializer stopped.
    void MoveToBlockEnd(uint32_t end);

    // Magic, scrambling set-up and class table of a read stream.
    bool ReadHeader();
    uint64_t NameFormCrc(const String& name);
    void UpdateVersionCurrent();
    // Write mode of the file-backed opens: body in memory, scrambled kind.
    void BeginFileWrite(MetaStreamData* body);
    // Close of a file-backed write stream.
    bool WriteFile();

    void SetScrambling(int blockSize, int cipherPeriod, int inversionPeriod);
    void ResetScrambler();
    void ScrambleBlock(bool writing);
    int ReadScrambled(void* data, int n);
    // Straight to the file; a short write fails the stream.
    int WriteRaw(const void* data, int n);

    MetaStreamData* mpFile = nullptr;
    // Open on a file: the caller's file, which Close writes to.
    MetaStreamData* mpCallerFile = nullptr;
    MetaStreamMemory* mpWritten = nullptr;
    String mFullName;
    String mFileName;
    MetaStreamMode mMode = eMetaStream_Read;
    DCArray<uint32_t> mBlockStack;
    DCArray<ClassEntry> mClassEntries;
    // Write mode: the directory in which Close creates the file.
    String mTargetDirectory;
    uint32_t mFlags = 0;
    // Opened on a name or a file for writing: Close writes the file.
    bool mbWritesFile = false;

    bool mbScrambled = false;
    int mOpenFailureLevel = 0;
    // On while Close writes the class table and body of a scrambled stream.
    // Per stream, so that streams closing on different threads cannot meet.
    bool mbWriteScrambling = false;
    Blowfish mCipher;
    uint8_t mBlockBuffer[kMaxScrambleBlockSize];
    int mBlockSize = 64;
    uint32_t mCipherPeriod = 64;
    uint32_t mInversionPeriod = 100;
    int mBlockFilePosition = 0;
    uint32_t mBlockNumber = 0;
    int mBlockPosition = 0;
    // Reading: the bytes of the current block that came from the file.
    int mBlockFill = 0;
};
