/*
 * Moves serialized data between memory or files and the serializers, in plain or block-scrambled
 * form. Opening a name for reading parses magic and class table at once through ReadHeader, while
 * opening one for writing only sets up a memory body, which Close passes to WriteFile to build the
 * file. In between, serializers use ReadBytes, WriteBytes, SerializeString and paired BeginBlock
 * and EndBlock calls, which share mpFile, its position and the block stack. The scrambler fields
 * are one running state, so scrambled bytes must be read strictly in order from the first byte
 * after the magic. Errors gather in the failed flag, which keeps WriteFile from completing a file.
 */
#include "meta/MetaStream.h"

#include "core/Console.h"
#include "core/GlobalHeap.h"
#include "core/ShownPath.h"
#include "core/Symbol.h"
#include "core/TempArena.h"
#include "meta/MetaClassDescription.h"
#include "meta/SerializedVersionInfo.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// One row per magic. The zero periods of the unscrambled kinds never become divisors, because
// ReadHeader passes a row to SetScrambling only when mbScrambled is set. A block size must not
// exceed kMaxScrambleBlockSize, the size of mBlockBuffer.
struct StreamKind {
    uint32_t mMagic;
    // True when the class table stores each type as a text, which NameFormCrc turns into a hash;
    // otherwise the table holds the 8-byte hash itself.
    bool mbNameForm;
    bool mbScrambled;
    int mBlockSize;
    uint32_t mCipherPeriod;
    uint32_t mInversionPeriod;
};

// In the order a reader compares them.
const StreamKind kStreamKinds[] = {
    {eMetaStreamMBES, true, true, 64, 64, 100},
    {eMetaStreamMBIN, true, false, 0, 0, 0},
    {eMetaStreamScrambledC, true, true, 128, 32, 80},
    {eMetaStreamScrambledB, true, true, 128, 32, 80},
    {eMetaStreamScrambledA, true, true, 128, 32, 80},
    {eMetaStreamMTRE, false, false, 0, 0, 0},
    {eMetaStreamScrambledMTRE, false, true, 256, 8, 24},
};

const StreamKind* FindStreamKind(uint32_t magic)
{
    for (const StreamKind& kind : kStreamKinds) {
        if (kind.mMagic == magic)
            return &kind;
    }
    return nullptr;
}

// The smallest class entries: a CRC and a version, or an empty text and a
// version.
constexpr int kCrcEntrySize = 12;
constexpr int kNameEntrySize = 8;

// The body moves from memory to the file in pieces of this size.
constexpr int kCopyChunk = 0x10000;

// The text up to and including the last separator.
String DirectoryOf(const String& name)
{
    // Either separator counts and the last one is kept: "a/b/c.d" gives "a/b/", and a bare "c.d"
    // gives an empty text.
    size_t at = name.find_last_of("\\/");
    return at == String::npos ? String() : name.substr(0, at + 1);
}

// A drive ("C:"), a network path ("\\\\"), or a name that starts at the root
// of the disk, as every disk path of this platform does.
bool IsQualifiedPathName(const String& name)
{
    if (!name.empty() && (name[0] == '\\' || name[0] == '/'))
        return true;
    return name.size() > 1 && (name[1] == ':' || name[1] == '\\');
}

} // namespace

// ---- MetaStreamMemory ------------------------------------------------------

MetaStreamMemory::~MetaStreamMemory()
{
    GlobalHeap::Free(mpData);
}

// Makes room for size bytes in all, not size more. Doubling keeps a run of small writes from
// reallocating each time: with 256 bytes held, a need of 300 gives 512.
bool MetaStreamMemory::Reserve(int64_t size)
{
    if (size <= mCapacity)
        return true;
    if (size > INT_MAX)
        return false;
    int64_t capacity = std::max<int64_t>({size, int64_t(mCapacity) * 2, 256});
    // Doubling can pass INT_MAX although the request does not; the clamped value still covers
    // size, which was checked above.
    capacity = std::min<int64_t>(capacity, INT_MAX);
    void* block = GlobalHeap::Realloc(mpData, static_cast<size_t>(capacity));
    if (block == nullptr)
        return false;
    // The members change only once the new block exists, so a refused growth leaves pointer and
    // capacity as they were.
    mpData = static_cast<uint8_t*>(block);
    mCapacity = static_cast<int>(capacity);
    return true;
}

int MetaStreamMemory::Read(void* buffer, int count)
{
    if (count <= 0 || buffer == nullptr)
        return 0;
    // Never negative, since Seek clamps the position to the size and Write raises the size along
    // with it. A read across the end is cut short, and ReadBytes turns that into a failure.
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
    // All or nothing: if the buffer cannot grow, no byte is stored and the 0 returned makes
    // WriteRaw fail the stream.
    if (!Reserve(int64_t(mPosition) + count))
        return 0;
    std::memcpy(mpData + mPosition, buffer, static_cast<size_t>(count));
    mPosition += count;
    // Overwriting inside the data keeps the size, which EndBlock needs to fill in a block size.
    // With 100 bytes held, writing 4 at 20 leaves 100, while writing 4 at 98 gives 102.
    mSize = std::max(mSize, mPosition);
    return count;
}

int MetaStreamMemory::Seek(int offset, int origin)
{
    // Summed in 64 bits so that a large offset cannot overflow before the clamp. An origin other
    // than 1 or 2 counts from the start.
    int64_t base = origin == 1 ? mPosition : (origin == 2 ? mSize : 0);
    mPosition = static_cast<int>(std::clamp<int64_t>(base + offset, 0, mSize));
    return mPosition;
}

// ---- MetaStream: opening and closing ---------------------------------------

MetaStream::MetaStream()
{
    mBlockStack.Reallocate(64);
}

MetaStream::~MetaStream()
{
    // Must precede the delete, because closing a memory write stream hands its buffer to
    // mpWritten.
    Close();
    delete mpWritten;
}

void MetaStream::Reset(const String& name, MetaStreamMode mode)
{
    // Runs before the members are overwritten: finishing the previous stream still needs its mode,
    // class entries, file name and target directory.
    Close();
    delete mpWritten;
    mpWritten = nullptr;
    mClassEntries.ClearElements();
    mBlockStack.ClearElements();
    mMode = mode;
    mFullName = name;
    mFileName = name.FileName();
    mTargetDirectory.clear();
    mbWritesFile = false;
    mbScrambled = false;
    mbWriteScrambling = false;
    SetScrambling(64, 64, 100);
}

bool MetaStream::Open(const String& name, MetaStreamMode mode, int startOffset)
{
    Reset(name, mode);
    // Replaced below by the resolved directory plus the file-name part, so it stays empty when the
    // file is not found.
    mFullName.clear();
    MetaFileSystem* fileSystem = MetaFileSystem::Get();
    if (mode == eMetaStream_Read) {
        MetaStreamData* file = fileSystem != nullptr ? fileSystem->OpenFile(mFileName) : nullptr;
        if (file == nullptr) {
            ConsoleLog(mOpenFailureLevel) << "MetaStream::Open" << ": Unable to open \"" << ShownPath(mFileName)
                                          << "\".\n";
            return false;
        }
        mpFile = file;
        mFullName = fileSystem->GetCurrentDirectoryName() + mFileName;
        // The magic is expected at startOffset, so this move has to come before ReadHeader, which
        // also counts scrambled blocks from just behind the magic.
        if (startOffset > 0)
            mpFile->Seek(startOffset, 0);
        return ReadHeader();
    }

    if (fileSystem == nullptr) {
        ConsoleLog(0) << "MetaStream::Open" << ": Unable to open \"" << ShownPath(mFileName) << "\".\n";
        return false;
    }
    String directory = DirectoryOf(name);
    directory.ToBackslashes();
    if (!fileSystem->SetCurrentDirectory(directory)) {
        // Writes into the game data instead, as the message says.
        ConsoleLog(0) << "Won't write to \"" << ShownPath(directory) << "\", writing to \""
                      << ShownPath(fileSystem->GetNamedDirectoryPath(MetaFileSystem::eGameDataDirectory))
                      << "\" instead.\n";
        fileSystem->SetCurrentDirectory(MetaFileSystem::eGameDataDirectory);
    }
    mFullName = fileSystem->GetCurrentDirectoryName() + mFileName;
    if (!IsQualifiedPathName(name)) {
        ConsoleLog(0) << "MetaStreams open for write should have a qualified path name! Saving to home directory.\n";
        fileSystem->SetCurrentDirectory(MetaFileSystem::eGameDataDirectory);
    }
    String path = DirectoryOf(mFullName);
    path.ToBackslashes();
    if (!fileSystem->SetCurrentDirectory(path)) {
        ConsoleLog(0) << "MetaStream::Open" << ": Unable to find directory \"" << ShownPath(path) << "\"\n";
        fileSystem->SetCurrentDirectory(MetaFileSystem::eGameDataDirectory);
    }
    // Close may come much later, when the file system has another current directory, so the one in
    // force now is remembered.
    mTargetDirectory = fileSystem->GetCurrentDirectoryName();
    mFileName = mFileName.FileName();
    MetaStreamData* body = fileSystem->CreateMemoryFile();
    if (body == nullptr)
        return false;
    BeginFileWrite(body);
    return true;
}

void MetaStream::BeginFileWrite(MetaStreamData* body)
{
    mpFile = body;
    mbWritesFile = true;
    // Names the kind of the finished file. The body is still collected plain, because WriteBytes
    // looks at mbWriteScrambling, which stays off until WriteFile; EndBlock can therefore seek
    // back in it.
    mbScrambled = true;
    // Has to equal the eMetaStreamScrambledMTRE row of kStreamKinds: WriteFile stores that magic,
    // and a reader takes its block size and periods from the row.
    SetScrambling(256, 8, 24);
    mFlags |= eMetaStreamFlag_VersionCurrent;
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
        // Fills the buffer through mpFile directly, then rewinds, since the write leaves the
        // position at the end and the first read would find nothing.
        mpFile->Write(data, size);
        mpFile->Seek(0, 0);
    }
    for (int i = 0; entries != nullptr && i < entryCount; ++i)
        mClassEntries.Add(entries[i]);
    UpdateVersionCurrent();
    return true;
}

const uint8_t* MetaStream::GetData() const
{
    // After Close the buffer belongs to mpWritten and mpFile is null; before that it is still
    // mpFile. The pointer holds only until a write makes the buffer grow, as growing may move it.
    if (mpWritten != nullptr)
        return mpWritten->GetData();
    const MetaStreamMemory* memory = dynamic_cast<const MetaStreamMemory*>(mpFile);
    return memory != nullptr ? memory->GetData() : nullptr;
}

int MetaStream::GetDataSize() const
{
    if (mpWritten != nullptr)
        return mpWritten->GetDataSize();
    const MetaStreamMemory* memory = dynamic_cast<const MetaStreamMemory*>(mpFile);
    return memory != nullptr ? memory->GetDataSize() : 0;
}

FileInterface* MetaStream::GetFile() const
{
    return mpFile != nullptr ? mpFile->GetFile() : nullptr;
}

bool MetaStream::Close()
{
    mBlockStack.ClearElements();
    // Makes a repeated Close harmless: nothing is open, and only a caller file that is still held
    // has to go.
    if (mpFile == nullptr) {
        delete mpCallerFile;
        mpCallerFile = nullptr;
        return true;
    }
    if (mMode == eMetaStream_Write && mbWritesFile)
        return WriteFile();
    if (mMode == eMetaStream_Write) {
        // A memory stream: the body stays readable through GetData.
        if (MetaStreamMemory* memory = dynamic_cast<MetaStreamMemory*>(mpFile)) {
            memory->Seek(0, 0);
            // Nothing is lost by the assignment, as Reset has already deleted and cleared the
            // buffer of an earlier stream.
            mpWritten = memory;
            mpFile = nullptr;
            return true;
        }
    }
    mpFile->Close();
    // Both pointers may name the same object, which must be deleted only once.
    if (mpCallerFile != mpFile)
        delete mpCallerFile;
    delete mpFile;
    mpFile = nullptr;
    mpCallerFile = nullptr;
    return true;
}

bool MetaStream::WriteFile()
{
    MetaStreamData* body = mpFile;
    mpFile = nullptr;
    // The length is the body's position, not its size. EndBlock returns to the end after filling
    // in a block size for this reason; a body left at an earlier position would lose its tail.
    const int size = body->Tell();
    body->Seek(0, 0);

    MetaStreamData* destination = mpCallerFile;
    mpCallerFile = nullptr;
    // A body that could not be written whole is not written at all.
    if (destination == nullptr && !IsFailed()) {
        MetaFileSystem* fileSystem = MetaFileSystem::Get();
        bool directoryFound = false;
        if (fileSystem != nullptr)
            destination = fileSystem->CreateFile(mTargetDirectory, mFileName, directoryFound);
        if (destination == nullptr && directoryFound)
            ConsoleLog(0, "FileSystem") << "MetaStream::Close" << ": Unable to open for writing \"" << ShownPath(mFileName)
                                        << "\".\n";
    }
    // Covers a body that failed earlier as well as a file that could not be created. Both objects
    // are owned here, so both are deleted.
    if (destination == nullptr || IsFailed()) {
        body->Close();
        delete body;
        delete destination;
        return false;
    }

    // From here WriteRaw and WriteBytes act on the destination, while the body is read through its
    // own pointer.
    mpFile = destination;
    const uint32_t magic = mbScrambled ? eMetaStreamScrambledMTRE : eMetaStreamMTRE;
    // Goes out raw, because a reader needs the magic in plain form to learn how the rest is
    // scrambled.
    WriteRaw(&magic, 4);
    if (mbScrambled)
        ResetScrambler();
    // Switched on after the magic, so block 0 starts right behind it, at the same point where
    // ReadHeader resets its own scrambler.
    mbWriteScrambling = mbScrambled;
    // Table and body form one run of bytes without padding between them. Three entries take 4 + 3
    // * 12 = 40 bytes, so the first 216 bytes of the body complete the first 256-byte block.
    const uint32_t count = static_cast<uint32_t>(mClassEntries.GetSize());
    WriteBytes(&count, 4);
    for (const ClassEntry& entry : mClassEntries) {
        WriteBytes(&entry.mTypeSymbolCrc, 8);
        WriteBytes(&entry.mVersionCrc, 4);
    }
    if (size > 0) {
        // A body of 150000 bytes moves as 65536, 65536 and 18928; a smaller body gets a buffer of
        // just its own size.
        TempBuffer chunk(static_cast<size_t>(std::min(size, kCopyChunk)));
        char* bytes = static_cast<char*>(chunk.GetData());
        for (int done = 0; bytes != nullptr && done < size && !IsFailed();) {
            const int got = body->Read(bytes, std::min(size - done, kCopyChunk));
            // Without this exit a body that delivers nothing would keep the loop running, since
            // done would no longer advance.
            if (got <= 0) {
                ReportCorrupt("MetaStream::Close", "Unable to read the body of");
                break;
            }
            WriteBytes(bytes, got);
            done += got;
        }
        if (bytes == nullptr)
            ReportCorrupt("MetaStream::Close", "No memory to write");
    }
    mbWriteScrambling = false;
    // The remainder that fills no whole block is stored unscrambled, matching ReadScrambled. A
    // 40-byte table and a 500-byte body make 540 bytes: two scrambled blocks of 256 and 28 plain
    // bytes.
    if (mBlockPosition > 0)
        WriteRaw(mBlockBuffer, mBlockPosition);
    mBlockPosition = 0;
    // The destination is deleted below, so the stream must not keep pointing at it.
    mpFile = nullptr;

    body->Close();
    delete body;
    // Success needs both complete writes and a successful Close of the destination; after a failed
    // write it is discarded instead of closed.
    bool written = !IsFailed();
    if (written)
        written = destination->Close();
    else
        destination->Discard();
    delete destination;
    return written;
}

// ---- Header ----------------------------------------------------------------

bool MetaStream::ReadHeader()
{
    uint32_t magic = 0;
    // A file shorter than 4 bytes takes the same path as one with an unknown magic.
    const StreamKind* kind = mpFile->Read(&magic, 4) == 4 ? FindStreamKind(magic) : nullptr;
    if (kind == nullptr) {
        ConsoleLog(mOpenFailureLevel, "FileSystem") << "MetaStream::Open" << ": \"" << ShownPath(mFullName)
                                                     << "\" is not a meta stream file.\n";
        Close();
        SetFailed();
        return false;
    }
    if (kind->mbScrambled) {
        // Has to be complete before the count is read: ReadBytes picks the scrambled path by this
        // flag, and the count already lies in block 0.
        mbScrambled = true;
        SetScrambling(kind->mBlockSize, kind->mCipherPeriod, kind->mInversionPeriod);
        ResetScrambler();
    }

    uint32_t count = 0;
    if (ReadBytes(&count, 4) < 4)
        return false;
    if (count > kMaxClassEntries) {
        ReportCorrupt("MetaStream::Open", "Too many class entries in");
        return false;
    }
    // Compares the smallest possible table with what is left before anything is allocated. A count
    // of 100 needs at least 800 bytes in name form and exactly 1200 in CRC form.
    if (int64_t(count) * (kind->mbNameForm ? kNameEntrySize : kCrcEntrySize) > BytesLeft()) {
        ReportCorrupt("MetaStream::Open", "Class table runs past the end of");
        return false;
    }
    mClassEntries.Reallocate(static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) {
        ClassEntry entry = {0, 0};
        if (kind->mbNameForm) {
            String name;
            SerializeString(name);
            if (IsFailed())
                return false;
            // Names become hashes here, so the rest of the stream deals with a single form of
            // entry.
            entry.mTypeSymbolCrc = NameFormCrc(name);
        } else {
            ReadBytes(&entry.mTypeSymbolCrc, 8);
        }
        ReadBytes(&entry.mVersionCrc, 4);
        if (IsFailed())
            return false;
        mClassEntries.Add(entry);
    }
    UpdateVersionCurrent();
    return true;
}

uint64_t MetaStream::NameFormCrc(const String& name)
{
    // Tries the name as stored, then cleaned, then with legacy names translated; the first form
    // that finds a type gives that type's hash.
    uint64_t crc = Symbol(name).mCrc64;
    if (MetaClassDescription* type = MetaClassDescription::FindByNameCrc(crc))
        return type->mHash;
    String form = Meta::CleanTypeName(name);
    crc = Symbol(form).mCrc64;
    if (MetaClassDescription* type = MetaClassDescription::FindByNameCrc(crc))
        return type->mHash;
    form = Meta::ApplyLegacyTypeNames(form);
    crc = Symbol(form).mCrc64;
    if (MetaClassDescription* type = MetaClassDescription::FindByNameCrc(crc))
        return type->mHash;
    ConsoleLog(2) << "Warning! Didn't find meta class desription for \"" << form << "\"\n";
    // An unknown type still gets an entry, under the hash of its last form. UpdateVersionCurrent
    // then finds no type for it and clears the current flag, so serializers do check versions.
    return crc;
}

void MetaStream::UpdateVersionCurrent()
{
    // One unknown type, one type without version info or one differing CRC is enough to clear the
    // flag. An empty table has no mismatch and counts as current.
    bool current = true;
    for (const ClassEntry& entry : mClassEntries) {
        MetaClassDescription* type = MetaClassDescription::FindByNameCrc(entry.mTypeSymbolCrc);
        SerializedVersionInfo* info = type != nullptr ? type->GetSerializedVersionInfo() : nullptr;
        if (info == nullptr || info->mVersionCrc != entry.mVersionCrc) {
            current = false;
            break;
        }
    }
    if (current)
        mFlags |= eMetaStreamFlag_VersionCurrent;
    else
        mFlags &= ~eMetaStreamFlag_VersionCurrent;
}

// ---- Scrambling ------------------------------------------------------------

void MetaStream::SetScrambling(int blockSize, int cipherPeriod, int inversionPeriod)
{
    mBlockSize = blockSize;
    mCipherPeriod = static_cast<uint32_t>(cipherPeriod);
    mInversionPeriod = static_cast<uint32_t>(inversionPeriod);
}

void MetaStream::ResetScrambler()
{
    // Called with the file just behind the magic, and after SetScrambling. Reader and writer must
    // both start from block number 0, since that number decides how each block is treated.
    mCipher.InitWithBuiltInKey();
    std::memset(mBlockBuffer, 0, sizeof(mBlockBuffer));
    mBlockNumber = 0;
    mBlockPosition = 0;
    mBlockFill = 0;
    mBlockFilePosition = mpFile != nullptr ? mpFile->Tell() : 0;
}

void MetaStream::ScrambleBlock(bool writing)
{
    // With periods 64 and 100, blocks 0, 64 and 128 are enciphered, 100 and 200 stay plain, and 1
    // to 63 are inverted. The cipher test comes first, so with 8 and 24 block 24 is enciphered and
    // no block stays plain.
    if (mBlockNumber % mCipherPeriod == 0) {
        if (writing)
            mCipher.Encrypt(mBlockBuffer, static_cast<uint32_t>(mBlockSize));
        else
            mCipher.Decrypt(mBlockBuffer, static_cast<uint32_t>(mBlockSize));
    } else if (mBlockNumber % mInversionPeriod != 0) {
        // Inverting twice restores the bytes, so reading and writing share this loop.
        for (int i = 0; i < mBlockSize; ++i)
            mBlockBuffer[i] = static_cast<uint8_t>(~mBlockBuffer[i]);
    }
}

int MetaStream::ReadScrambled(void* data, int n)
{
    uint8_t* out = static_cast<uint8_t*>(data);
    int done = 0;
    while (done < n) {
        // Position 0 means that no loaded bytes are waiting. From the start with 256-byte blocks,
        // a read of 300 takes 256 from block 0 and 44 from block 1, leaving the position at 44 for
        // the next call.
        if (mBlockPosition == 0) {
            mBlockFilePosition = mpFile->Tell();
            mBlockFill = std::max(0, mpFile->Read(mBlockBuffer, mBlockSize));
            // A short run at the end of the file was stored as it is.
            if (mBlockFill == mBlockSize)
                ScrambleBlock(false);
            // Counted after ScrambleBlock, which needs the number of the block just loaded.
            ++mBlockNumber;
            if (mBlockFill == 0)
                break;
        }
        const int part = std::min(n - done, mBlockFill - mBlockPosition);
        std::memcpy(out + done, mBlockBuffer + mBlockPosition, static_cast<size_t>(part));
        done += part;
        mBlockPosition += part;
        // Wrapping to 0 makes the next pass load a new block; behind the short last run that load
        // yields 0 bytes and ends the loop.
        if (mBlockPosition == mBlockFill)
            mBlockPosition = 0;
    }
    return done;
}

// ---- Bytes -----------------------------------------------------------------

int MetaStream::WriteRaw(const void* data, int n)
{
    const int put = mpFile->Write(data, n);
    if (put < n)
        ReportCorrupt("MetaStream::WriteBytes", "Unable to write");
    return put;
}

int MetaStream::WriteBytes(const void* data, int n)
{
    if (n <= 0 || mpFile == nullptr || data == nullptr)
        return 0;
    if (!mbWriteScrambling)
        return WriteRaw(data, n);
    // Bytes may still sit in mBlockBuffer on return, until WriteFile writes the remainder. The
    // result is n even if a block could not be written; that shows in the failed flag.
    const uint8_t* in = static_cast<const uint8_t*>(data);
    for (int done = 0; done < n;) {
        const int part = std::min(n - done, mBlockSize - mBlockPosition);
        std::memcpy(mBlockBuffer + mBlockPosition, in + done, static_cast<size_t>(part));
        done += part;
        mBlockPosition += part;
        if (mBlockPosition == mBlockSize) {
            ScrambleBlock(true);
            mBlockFilePosition = mpFile->Tell();
            WriteRaw(mBlockBuffer, mBlockSize);
            ++mBlockNumber;
            mBlockPosition = 0;
        }
    }
    return n;
}

int MetaStream::ReadBytes(void* data, int n)
{
    if (n <= 0)
        return 0;
    int read = 0;
    if (mpFile != nullptr && data != nullptr)
        read = IsScrambledRead() ? ReadScrambled(data, n) : mpFile->Read(data, n);
    // A closed stream or a null buffer counts as a short read too. Bytes that were not delivered
    // are left untouched in data, so callers preset their variables.
    if (read < n)
        ReportCorrupt("MetaStream::ReadBytes", "Unexpected end of");
    return read;
}

int MetaStream::Seek(int offset, int origin)
{
    if (mpFile == nullptr || IsScrambledRead())
        return 0;
    return mpFile->Seek(offset, origin);
}

int MetaStream::GetPosition() const
{
    if (mpFile == nullptr)
        return 0;
    // The file already stands behind the whole loaded block. With a 256-byte block loaded at 4 and
    // 44 bytes delivered, the answer is 48 while the file is at 260.
    if (IsScrambledRead() && mBlockPosition > 0)
        return mBlockFilePosition + mBlockPosition;
    return mpFile->Tell();
}

int64_t MetaStream::BytesLeft() const
{
    if (mpFile == nullptr)
        return 0;
    // Uses the logical position, so bytes still waiting in the scrambler block count as unread.
    return std::max<int64_t>(0, int64_t(mpFile->GetSize()) - GetPosition());
}

void MetaStream::ReportCorrupt(const char* function, const char* what)
{
    // One message per stream: what follows a first error is its echo.
    if (!IsFailed())
        ConsoleLog(std::max(1, mOpenFailureLevel)) << function << ": " << what << " \"" << ShownPath(mFullName)
                                                    << "\"\n";
    SetFailed();
}

// ---- Blocks ----------------------------------------------------------------

void MetaStream::BeginBlock()
{
    uint32_t position = static_cast<uint32_t>(GetPosition());
    if (mMode == eMetaStream_Write) {
        // The stack holds the position of the size field when writing, but the end of the block
        // when reading; EndBlock relies on the same distinction.
        mBlockStack.Add(position);
        // Only reserves the 4 bytes, since EndBlock overwrites them with the size.
        WriteBytes(&position, 4);
        return;
    }
    uint32_t size = 0;
    ReadBytes(&size, 4);
    uint32_t dataSize = mpFile != nullptr ? static_cast<uint32_t>(mpFile->GetSize()) : 0;
    // Added in 64 bits, so that a huge size cannot wrap around and pass the check. A size of 24 at
    // position 100 ends the block at 124, with 20 bytes of content.
    uint64_t end = uint64_t(position) + size;
    if (size < 4 || end > dataSize) {
        // Whatever the block held is lost; its end becomes the end of the data,
        // so nothing behind it is misread as members.
        ReportCorrupt("MetaStream::BeginBlock", "Bad block size in");
        end = dataSize;
    }
    // Pushed even for a bad block, so that the caller's EndBlock still finds its own entry and not
    // that of the enclosing block.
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
        // Counts the size field itself: a field at 100 followed by 20 bytes of content ends at 124
        // and gets 24.
        uint32_t size = static_cast<uint32_t>(end) - entry;
        Seek(static_cast<int>(entry), 0);
        WriteBytes(&size, 4);
        // Without the way back, the next write would overwrite the content and WriteFile would
        // take too short a body.
        Seek(end, 0);
    } else {
        MoveToBlockEnd(entry);
    }
    mBlockStack.RemoveElement(count - 1);
}

void MetaStream::SkipToBlockEnd()
{
    int count = mBlockStack.GetSize();
    // The entry stays on the stack; the EndBlock that follows finds the position already at the
    // end and moves nothing.
    if (mMode == eMetaStream_Read && count > 0)
        MoveToBlockEnd(mBlockStack[count - 1]);
}

void MetaStream::MoveToBlockEnd(uint32_t end)
{
    const uint32_t position = static_cast<uint32_t>(GetPosition());
    if (position == end)
        return;
    if (!IsScrambledRead()) {
        // Works in both directions, so a serializer that read too far is brought back.
        Seek(static_cast<int>(end), 0);
        return;
    }
    // A scrambled stream cannot seek: what the serializer left of the block
    // is read and dropped, so that the next value is read in step. A stream
    // already past the end cannot go back.
    uint8_t scratch[kMaxScrambleBlockSize];
    for (uint32_t left = end > position ? end - position : 0; left > 0 && !IsFailed();) {
        const int part = static_cast<int>(std::min<uint32_t>(left, sizeof(scratch)));
        // ReadBytes has already marked the stream failed, and further reads would bring nothing.
        if (ReadBytes(scratch, part) < part)
            break;
        left -= static_cast<uint32_t>(part);
    }
}

// ---- Texts -----------------------------------------------------------------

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
    // Checked before allocating, so a damaged length cannot ask for a huge buffer. It also keeps
    // the length within int for the casts below.
    if (int64_t(length) > BytesLeft()) {
        ReportCorrupt("MetaStream::SerializeString", "Text runs past the end of");
        Seek(0, 2);
        text.clear();
        return;
    }

    // Short texts go through the temporary arena, saving a heap block.
    char* buffer = nullptr;
    // Tells the two buffers apart at the end: a mark of 0 or more means the arena, -1 the heap.
    int32_t mark = -1;
    if (!Z4FastTempAllocator::IsOpenAllocInProgress() &&
        int64_t(length) < int64_t(Z4FastTempAllocator::GetBytesFree()) - 2) {
        // Taken before the allocation, so that SetMark gives back exactly this buffer.
        mark = Z4FastTempAllocator::GetMark();
        buffer = static_cast<char*>(Z4FastTempAllocator::AllocLarge(length + 1));
    }
    if (buffer == nullptr) {
        // The arena may have refused after the mark was taken; without the reset, the heap block
        // would be released as arena memory.
        mark = -1;
        buffer = static_cast<char*>(GlobalHeap::Alloc(size_t(length) + 1));
        if (buffer == nullptr) {
            ReportCorrupt("MetaStream::SerializeString", "No memory for a text in");
            // Steps over the bytes of the text, so that an unscrambled stream stays in step.
            Seek(static_cast<int>(length), 1);
            text.clear();
            return;
        }
    }
    // Supplies the closing 0, which is not stored in the stream, and leaves zeros behind the bytes
    // if the read falls short.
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

// ---- Class entries ---------------------------------------------------------

void MetaStream::AddVersionInfo(const SerializedVersionInfo& info)
{
    // Compares the hash alone, so the first version listed for a type stays and a later call with
    // the same hash adds nothing.
    for (const ClassEntry& entry : mClassEntries) {
        if (entry.mTypeSymbolCrc == info.mTypeSymbolCrc)
            return;
    }
    mClassEntries.Add(ClassEntry{info.mTypeSymbolCrc, info.mVersionCrc});
}

const MetaStream::ClassEntry* MetaStream::FindVersionEntry(const MetaClassDescription& type) const
{
    // The result points into mClassEntries and must not be kept across AddVersionInfo or a new
    // open, which change that array.
    for (const ClassEntry& entry : mClassEntries) {
        if (type.MatchesNameCrc(entry.mTypeSymbolCrc))
            return &entry;
    }
    return nullptr;
}
