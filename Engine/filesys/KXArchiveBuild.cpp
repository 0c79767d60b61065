// Building archives from queued files and rewriting them: delete, remove and
// update entries. Every change rewrites the whole archive through
// KXArchive::WriteArchive from temporary files in the tool directory; the
// entries change only after the new data is complete, and any failure leaves
// the old archive file and its entries as they were.
#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/GlobalHeap.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "filesys/KXArchive.h"
#include "filesys/KXArchiveWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace KXArchiveWriter;

namespace {

// In Build this temporary holds the finished data that WriteArchive reads. In mode 2 that data is
// already chunked, made from the plain content in kUncompressDataTemp.
constexpr const char* kDataTemp = "data.temp";
constexpr const char* kUncompressDataTemp = "uncompress_data.temp";
// Shared by DeleteEntry and UpdateFromFileMap. Both hold the plain content here first, and
// PackIfChunked turns it into kCompressedTempData when the archive is chunked.
constexpr const char* kTempData = "temp.data";
constexpr const char* kUncompressedTempData = "uncompressed_temp.data";
constexpr const char* kCompressedTempData = "compressed_temp.data";
// Plain content moves in pieces of 0x10000 (65536) bytes, so a piece fits the int length that
// ReadChunked takes even when the whole count does not.
constexpr int64_t kPlainCopyBlock = 0x10000;

// Holds the archive's lock until the scope ends, so every early return releases it. Build keeps it
// while calling WriteQueuedFiles, which keeps it while calling AddQueuedFile, so Lock must let the
// owning thread enter again.
struct ArchiveLock {
    explicit ArchiveLock(KXArchive* archive) : mpArchive(archive) { mpArchive->Lock(); }
    ~ArchiveLock() { mpArchive->Unlock(); }
    KXArchive* mpArchive;
};

// Disabled for the duration of a rewrite: lookups answer as for missing names.
struct DisableScope {
    // Declare this after the ArchiveLock: destructors run in reverse order, so the archive is
    // enabled again while the lock is still held.
    explicit DisableScope(KXArchive* archive) : mpArchive(archive) { mpArchive->SetDisabled(true, true, String()); }
    ~DisableScope() { mpArchive->SetDisabled(false, true, String()); }
    KXArchive* mpArchive;
};

// Copies count bytes of the archive's plain content (chunks inflated in
// mode 2) from plain offset on.
bool CopyPlain(KXArchive* archive, FileInterface* out, int64_t offset, int64_t count)
{
    // A count of zero succeeds without touching the archive, which happens when the entry being
    // cut is the first or the last one. A negative count is a failure.
    if (count <= 0)
        return count == 0;
    ScratchBuffer buffer(0, kPlainCopyBlock);
    if (buffer.GetData() == nullptr)
        return false;
    // Sought once only: the loop relies on each ReadChunked call going on where the last one
    // stopped. With a data start of 500, plain offset 100 is position 600 in either mode.
    archive->SeekData(archive->GetDataStart() + offset, FileInterface::eSeekBegin);
    while (count > 0) {
        // With a 65536-byte buffer, a count of 150000 is copied as 65536, 65536 and 18928 bytes.
        const int piece = static_cast<int>(std::min(buffer.GetSize(), count));
        // A short read or a short write both end the copy with part of the content already in out,
        // so callers must abandon that file on false.
        if (archive->ReadChunked(buffer.GetData(), piece) != piece || out->Write(buffer.GetData(), piece) != piece)
            return false;
        count -= piece;
    }
    return true;
}

// The end of the furthest entry: the plain content that entries use.
int64_t PlainEnd(const KXArchive::EntryMap& entries)
{
    // The map is ordered by name, not by offset, so every entry has to be looked at. Entries (0,
    // 100), (300, 50) and (100, 200) end at 100, 350 and 300, which gives 350; no entries give 0.
    // The sum is taken in 64 bits because two 32-bit values can exceed 32 bits.
    int64_t end = 0;
    for (const auto& entry : entries)
        end = std::max<int64_t>(end, static_cast<int64_t>(entry.second.mOffset) + entry.second.mSize);
    return end;
}

// A chunked archive's plain temporary becomes chunks in
// "compressed_temp.data"; sourceName is the file WriteArchive reads. Rebuilds
// the chunk list, so the caller reloads the archive when this fails.
bool PackIfChunked(KXArchive* archive, FileSys_Directory* tool, const char* plainName, const char*& sourceName)
{
    // In mode 1 the plain temporary is itself what WriteArchive reads, so no second file is made.
    sourceName = plainName;
    if (archive->GetMode() != KXArchive::kModeChunked)
        return true;
    FileInterface* packed = OpenTemp(tool, kCompressedTempData, FileInterface::eModeWrite);
    FileInterface* plain = OpenTemp(tool, plainName, FileInterface::eModeRead);
    bool ok = packed != nullptr && plain != nullptr;
    if (ok) {
        archive->WriteChunks(packed, plain, nullptr);
        // WriteChunks returns nothing, so its success is read from the chunk list. No chunks means
        // failure, except for an empty plain file, which has none to make.
        ok = archive->GetChunkSizes().GetSize() > 0 || plain->GetSize() == 0;
    }
    if (plain != nullptr)
        CloseTemp(tool, plain);
    if (packed != nullptr) {
        // Only a complete file is closed normally, and a failing close turns the result into a
        // failure as well.
        if (ok)
            ok = CloseTemp(tool, packed);
        else
            AbandonFile(packed);
    }
    sourceName = kCompressedTempData;
    return ok;
}

// Call this once mEntries describes the new data. The three rewriting methods change their entries
// just before it and delete the temporaries just after it, when the source is closed again.
void WriteFromTemp(KXArchive* archive, FileSys_Directory* tool, const char* sourceName)
{
    FileInterface* source = OpenTemp(tool, sourceName, FileInterface::eModeRead);
    // A null source makes WriteArchive refuse and read the old file back.
    archive->WriteArchive(source, nullptr);
    if (source != nullptr)
        CloseTemp(tool, source);
}

// The check for existence matters in mode 1, where PackIfChunked never creates kCompressedTempData
// although callers list it.
void DeleteTemps(FileSys_Directory* tool, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (tool->HasFile(String(name)))
            tool->DeleteFile(String(name));
    }
}

// EntryMap keys are bare pointers that the map does not own, so an added name needs its own heap
// copy, which callers record in mAllocatedNames. Returns null when the heap has no room.
char* CopyName(const String& name)
{
    char* copy = static_cast<char*>(GlobalHeap::Alloc(name.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, name.data(), name.size());
        copy[name.size()] = '\0';
    }
    return copy;
}

} // namespace

// ---------------------------------------------------------------------------
// Queue

bool KXArchive::QueueFile(const String& name, const String& folder, bool allowDuplicate)
{
    ArchiveLock lock(this);
    if (name.empty() || folder.empty())
        return false;
    // Names are compared exactly as given, without lower-casing, so two spellings that differ in
    // case count as different here.
    if (!allowDuplicate && mQueuedNames.count(name) != 0)
        return false;
    // The folder is stored in lower case and without the game data path. With game data at
    // "C:/Game/", the folder "C:/Game/Textures/" becomes "textures/".
    String relative = folder;
    relative.ToLower();
    String gameData;
    if (FileSysBase* fileSys = FileSysBase::Get())
        gameData = fileSys->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory);
    gameData.ToLower();
    if (!gameData.empty()) {
        const size_t at = relative.find(gameData);
        if (at != String::npos)
            relative.erase(at, gameData.size());
    }
    int32_t index = -1;
    // Each folder is kept once and records refer to it by index, so a hundred files from one
    // folder share a single string.
    for (int32_t i = 0; i < mQueuedFolders.GetSize(); ++i) {
        if (mQueuedFolders[i] == relative) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        // A full array grows by its own size but by at least 10, so the capacity goes 0, 10, 20,
        // 40.
        if (mQueuedFolders.GetSize() == mQueuedFolders.GetCapacity())
            mQueuedFolders.Reallocate(mQueuedFolders.GetCapacity() + std::max(mQueuedFolders.GetSize(), 10));
        if (!mQueuedFolders.Add(relative))
            return false;
        index = mQueuedFolders.GetSize() - 1;
    }
    // mpFile stays null, which tells AddQueuedFile to find and open the file by its path when the
    // queue is written.
    QueuedFile record;
    record.mName = name;
    record.mFolderIndex = index;
    mQueue.push_back(record);
    mQueuedNames.insert(name);
    return true;
}

bool KXArchive::QueueFileObject(FileInterface* file, bool allowDuplicate)
{
    ArchiveLock lock(this);
    if (file == nullptr)
        return false;
    const String name = file->GetName();
    if (name.empty())
        return false;
    if (!allowDuplicate && mQueuedNames.count(name) != 0)
        return false;
    QueuedFile record;
    record.mName = name;
    // The pointer is borrowed: the caller must keep the file open until the queue is written, and
    // AddQueuedFile does not close it. The folder index stays -1, so such a file adds no folder to
    // the archive.
    record.mpFile = file;
    mQueue.push_back(record);
    mQueuedNames.insert(name);
    return true;
}

// Appends one file at the current position of out and makes an entry with that position as its
// offset. A file that cannot be found, opened or copied gets no entry, and the caller goes on with
// the next record.
void KXArchive::AddQueuedFile(FileInterface* out, const QueuedFile& file)
{
    ArchiveLock lock(this);
    // Lookups use lower-cased names, so the entry name must be stored in lower case too.
    String key = file.mName;
    key.ToLower();
    FileInterface* source = file.mpFile;
    bool opened = false;
    if (source == nullptr) {
        const String folder = key.Path();
        FileSysBase* fileSys = FileSysBase::Get();
        FileSys_Directory* directory = fileSys != nullptr ? fileSys->FindDirectory(folder) : nullptr;
        if (directory == nullptr) {
            ConsoleLog(0) << "KXArchive::AddQueuedFile" << ": Unable to find directory \"" << ShownPath(folder)
                          << "\"\n";
            return;
        }
        source = directory->OpenFile(key.FileName(), FileInterface::eModeRead);
        if (source == nullptr)
            return;
        source->SetDirectory(directory);
        opened = true;
    }

    // The size is the position at the end of the file. The seek back to the beginning is needed
    // before copying, and also covers a queued object that its owner left at some other position.
    source->Seek(0, FileInterface::eSeekEnd);
    const int64_t size = source->Tell();
    const int64_t offset = out->Tell();
    source->Seek(0, FileInterface::eSeekBegin);
    // FileInfo holds offset and size in 32 bits, so the limits are tested before any byte is
    // copied. At offset 2000000000, a file of 200000000 bytes would end past 2147483647 and is
    // refused.
    const bool copied = size <= INT32_MAX && offset + size <= INT32_MAX && CopyBytes(out, source, size, nullptr);
    if (copied) {
        const String entryName = key.FileName();
        if (char* stored = CopyName(entryName)) {
            mAllocatedNames.insert(stored);
            FileInfo info;
            info.mOffset = static_cast<int32_t>(offset);
            info.mSize = static_cast<int32_t>(size);
            mEntries.emplace(stored, info);
            ConsoleLog(1) << "Added: \"" << ShownPath(entryName) << "\" to archive.\n";
        }
    } else {
        ConsoleLog(1, "FileSystem") << "KXArchive::AddQueuedFile: \"" << ShownPath(file.mName) << "\" was not copied\n";
    }
    // Only a file opened above is closed here; a queued object still belongs to its caller.
    if (opened)
        FileSysBase::Get()->CloseFileAndClear(source);
    // The folder is listed only once a file from it has been copied, so a folder whose files all
    // failed does not appear.
    if (copied && file.mFolderIndex >= 0 && file.mFolderIndex < mQueuedFolders.GetSize())
        mFolders.insert(mQueuedFolders[file.mFolderIndex]);
}

void KXArchive::WriteQueuedFiles(FileInterface* out, ProgressFunction progress)
{
    ArchiveLock lock(this);
    FileSys_Directory* tool = nullptr;
    FileInterface* target = out;
    bool ok = true;
    // Entry offsets count plain bytes, so in mode 2 the files are first joined in a plain
    // temporary, where Tell gives the right offset, and then chunked into out as a whole. In mode
    // 1 they go straight to out.
    if (mMode == kModeChunked) {
        tool = GetToolDirectory("KXArchive::WriteQueuedFiles");
        target = OpenTemp(tool, kUncompressDataTemp, FileInterface::eModeWrite);
        ok = target != nullptr;
    }
    if (ok) {
        const float count = static_cast<float>(mQueuedNames.size());
        int32_t index = 0;
        for (const QueuedFile& record : mQueue) {
            ++index;
            if (progress != nullptr && count > 0)
                progress(static_cast<float>(index) / count);
            if (mMode == kModePlain || mMode == kModeChunked)
                AddQueuedFile(target, record);
        }
    }
    if (mMode == kModeChunked) {
        // Sizes left from earlier content go first, so a path that never reaches WriteChunks ends
        // with an empty list.
        mChunkSizes.Clear();
        // The temporary has to be closed before it is opened again for reading.
        if (ok && CloseTemp(tool, target)) {
            FileInterface* plain = OpenTemp(tool, kUncompressDataTemp, FileInterface::eModeRead);
            if (plain != nullptr) {
                WriteChunks(out, plain, progress);
                CloseTemp(tool, plain);
            }
            tool->DeleteFile(String(kUncompressDataTemp));
        } else if (target != nullptr) {
            AbandonFile(target);
        }
        // Without chunks the entries lie outside the data and WriteArchive
        // refuses the archive.
    }
    // The queue is emptied whether or not the files were written, so another attempt must queue
    // them again.
    mQueuedNames.clear();
    mQueuedFolders.ClearElements();
    mQueue.clear();
}

void KXArchive::Build(ProgressFunction progress)
{
    ArchiveLock lock(this);
    // The archive file is not emptied first: until the new file is complete
    // the old one stays.
    FileSys_Directory* tool = GetToolDirectory("KXArchive::Build");
    FileInterface* data = OpenTemp(tool, kDataTemp, FileInterface::eModeWrite);
    // Nothing has been changed yet at this point, so only the queue is dropped; the entries and
    // the archive file stay.
    if (data == nullptr) {
        mQueuedNames.clear();
        mQueuedFolders.ClearElements();
        mQueue.clear();
        return;
    }
    // The new data holds the queued files only.
    ClearEntries();
    mFolders.clear();
    WriteQueuedFiles(data, progress);
    if (!CloseTemp(tool, data)) {
        ConsoleLog(1, "FileSystem") << "KXArchive::Build: \"" << kDataTemp << "\" was not written\n";
        // The entries were already replaced by those of the queue. The null source makes
        // WriteArchive read the old archive back, which restores them.
        WriteArchive(nullptr, nullptr);
        return;
    }
    FileInterface* source = OpenTemp(tool, kDataTemp, FileInterface::eModeRead);
    WriteArchive(source, progress);
    if (source != nullptr)
        CloseTemp(tool, source);
    tool->DeleteFile(String(kDataTemp));
}

// ---------------------------------------------------------------------------
// Rewriting

void KXArchive::DeleteEntry(const String& name)
{
    ArchiveLock lock(this);
    // lower_bound gives the first entry not less than the name, which may be a different, greater
    // one, hence the comparison below. The name must be spelled as stored, in lower case. Of
    // several equal names only the first inserted is deleted.
    EntryMap::iterator found = mEntries.lower_bound(name.c_str());
    if (found == mEntries.end() || std::strcmp(found->first, name.c_str()) != 0)
        return;
    FileSys_Directory* tool = GetToolDirectory("KXArchive::DeleteEntry");
    if (tool == nullptr)
        return;
    DisableScope disabled(this);
    // Copied because erasing the entry below ends the iterator's life, while its offset and size
    // are still needed to move the others.
    const FileInfo removed = found->second;

    // The plain content without the entry's bytes; in mode 2 it is read
    // through the chunks and chunked again below, since stored chunks cannot
    // be cut at plain offsets.
    FileInterface* temp = OpenTemp(tool, kTempData, FileInterface::eModeWrite);
    if (temp == nullptr)
        return;
    const int64_t end = static_cast<int64_t>(removed.mOffset) + removed.mSize;
    // With a at 0 (100 bytes), b at 100 (50) and c at 150 (200), deleting b copies 100 bytes from
    // 0 and then 350 - 150 = 200 bytes from 150.
    bool ok = CopyPlain(this, temp, 0, removed.mOffset) && CopyPlain(this, temp, end, PlainEnd(mEntries) - end);
    if (!ok) {
        AbandonFile(temp);
        ConsoleLog(1, "FileSystem") << "KXArchive::DeleteEntry: the data of \"" << ShownPath(mName)
                                    << "\" was not read\n";
        return;
    }
    if (!CloseTemp(tool, temp)) {
        ConsoleLog(1, "FileSystem") << "KXArchive::DeleteEntry: \"" << kTempData << "\" was not written\n";
        return;
    }
    const char* sourceName = nullptr;
    if (!PackIfChunked(this, tool, kTempData, sourceName)) {
        WriteArchive(nullptr, nullptr);
        DeleteTemps(tool, {kTempData, kCompressedTempData});
        return;
    }

    // From here on there is no early return, so the entries change only once the new data is
    // complete.
    mEntries.erase(found);
    mDataSize -= removed.mSize;
    for (auto& entry : mEntries) {
        // Only entries behind the removed bytes move. In the example above, c goes from 150 to 100
        // and a stays at 0.
        if (entry.second.mOffset > removed.mOffset)
            entry.second.mOffset -= removed.mSize;
    }
    WriteFromTemp(this, tool, sourceName);
    DeleteTemps(tool, {kTempData, kCompressedTempData});
}

void KXArchive::RemoveEntries(const Set<String>& names)
{
    ArchiveLock lock(this);
    FileSys_Directory* tool = GetToolDirectory("KXArchive::RemoveEntries");
    FileInterface* temp = OpenTemp(tool, kUncompressedTempData, FileInterface::eModeWrite);
    if (temp == nullptr)
        return;
    // The new entries are gathered apart, so a failed copy can simply return with mEntries
    // untouched.
    EntryMap kept;
    bool ok = true;
    // Entries are copied in name order and packed without gaps, so the order of the data in the
    // rewritten archive can differ from the old one.
    for (const auto& entry : mEntries) {
        // Every entry with a listed name is dropped, including equal names, whereas DeleteEntry
        // removes just one. The spelling must match the stored name.
        if (names.count(String(entry.first)) != 0)
            continue;
        FileInfo info = entry.second;
        // The position before the copy is the entry's new offset: kept entries of 100, 30 and 50
        // bytes land at 0, 100 and 130.
        const int64_t at = temp->Tell();
        if (at > INT32_MAX || !CopyPlain(this, temp, entry.second.mOffset, entry.second.mSize)) {
            ok = false;
            break;
        }
        info.mOffset = static_cast<int32_t>(at);
        kept.emplace(entry.first, info);
    }
    if (!ok) {
        AbandonFile(temp);
        ConsoleLog(1, "FileSystem") << "KXArchive::RemoveEntries: the data of \"" << ShownPath(mName)
                                    << "\" was not read\n";
        return;
    }
    if (!CloseTemp(tool, temp)) {
        ConsoleLog(1, "FileSystem") << "KXArchive::RemoveEntries: \"" << kUncompressedTempData
                                    << "\" was not written\n";
        return;
    }
    const char* sourceName = nullptr;
    if (!PackIfChunked(this, tool, kUncompressedTempData, sourceName)) {
        WriteArchive(nullptr, nullptr);
        DeleteTemps(tool, {kUncompressedTempData, kCompressedTempData});
        return;
    }
    // The kept entries still point at the names block and allocated names.
    mEntries.swap(kept);
    WriteFromTemp(this, tool, sourceName);
    DeleteTemps(tool, {kUncompressedTempData, kCompressedTempData});
    SetDisabled(false, true, String());
}

void KXArchive::UpdateFromFileMap(Map<String, String> files)
{
    ArchiveLock lock(this);
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return;

    // The iterator stays valid because nothing is erased and inserting into a multimap invalidates
    // none. mOld keeps the old offset and size, which are still needed after the entry itself has
    // changed.
    struct Replacement {
        EntryMap::iterator mEntry;
        FileInfo mOld;
        String mSource;
        int64_t mNewSize = 0;
    };
    struct Addition {
        String mSource;
        String mName;
        int64_t mOffset = 0;
        int64_t mSize = 0;
    };
    std::vector<Replacement> replacements;
    std::vector<Addition> additions;
    for (const auto& [sourcePath, entryName] : files) {
        String key = entryName;
        key.ToLower();
        EntryMap::iterator found = mEntries.lower_bound(key.c_str());
        if (found != mEntries.end() && key == found->first) {
            const bool taken = std::any_of(replacements.begin(), replacements.end(),
                                           [&](const Replacement& r) { return r.mEntry == found; });
            if (taken) {
                // Two sources for one entry: the first in map order stays.
                ConsoleLog(1, "FileSystem") << "KXArchive::UpdateFromFileMap: \"" << ShownPath(sourcePath)
                                            << "\" ignored, its entry already has a source\n";
                continue;
            }
            replacements.push_back({found, found->second, sourcePath, 0});
        } else {
            // The archive is flat, so a new entry is stored under its file name alone.
            String bare = entryName.FileName();
            bare.ToLower();
            additions.push_back({sourcePath, bare, 0, 0});
        }
    }
    // The copy below runs forward once through the old data, so replacements must be in offset
    // order. On equal offsets the smaller goes first: (100, 0) before (100, 50) passes the overlap
    // test, while the other order would reach 150 and then meet 100.
    std::stable_sort(replacements.begin(), replacements.end(), [](const Replacement& a, const Replacement& b) {
        return a.mOld.mOffset != b.mOld.mOffset ? a.mOld.mOffset < b.mOld.mOffset : a.mOld.mSize < b.mOld.mSize;
    });

    FileSys_Directory* tool = GetToolDirectory("KXArchive::UpdateFromFileMap");
    if (tool == nullptr)
        return;
    DisableScope disabled(this);
    FileInterface* temp = OpenTemp(tool, kTempData, FileInterface::eModeWrite);
    if (temp == nullptr) {
        ConsoleLog(1, "FileSystem") << "KXArchive::UpdateFromFileMap: \"" << kTempData << "\" cannot be opened\n";
        return;
    }

    const char* failure = nullptr;
    // Appends one source file to temp and reports its size. The file is looked up by its name
    // without the folder part, and is closed whether or not the copy succeeded.
    auto copySource = [&](const String& sourcePath, int64_t& size) {
        FileInterface* source = fileSys->OpenFile(sourcePath.FileName(), FileInterface::eModeRead, 1);
        if (source == nullptr)
            return false;
        size = source->GetSize();
        source->Seek(0, FileInterface::eSeekBegin);
        const bool copied = CopyBytes(temp, source, size, nullptr);
        fileSys->CloseFileAndClear(source);
        return copied;
    };
    // The old plain offset up to which content has been copied or replaced. With x at 0 (100
    // bytes), y at 100 (50) and z at 150 (200), replacing y by 80 bytes copies 100 old bytes, then
    // the 80 new ones, and sets this to 150.
    int64_t b = 0;
    for (Replacement& replacement : replacements) {
        // An entry that starts before that offset shares bytes with the previous replacement, and
        // no single order of pieces could serve both.
        if (replacement.mOld.mOffset < b) {
            failure = "two replaced entries overlap";
            break;
        }
        if (!CopyPlain(this, temp, b, replacement.mOld.mOffset - b)) {
            failure = "the old data was not read";
            break;
        }
        if (!copySource(replacement.mSource, replacement.mNewSize)) {
            failure = "a source file was not read";
            break;
        }
        b = static_cast<int64_t>(replacement.mOld.mOffset) + replacement.mOld.mSize;
    }
    // The old content behind the last replacement, 200 bytes in the example; without replacements
    // this is the whole plain content.
    if (failure == nullptr && !CopyPlain(this, temp, b, PlainEnd(mEntries) - b))
        failure = "the old data was not read";
    // New files follow all old content, so the position in temp is already their final offset: 100
    // + 80 + 200 = 380 in the example.
    for (size_t i = 0; failure == nullptr && i < additions.size(); ++i) {
        additions[i].mOffset = temp->Tell();
        if (!copySource(additions[i].mSource, additions[i].mSize))
            failure = "a source file was not read";
    }
    // Every offset and size lies within temp, so this one test on its length covers the casts to
    // 32 bits below.
    if (failure == nullptr && temp->Tell() > INT32_MAX)
        failure = "the data is too large";
    if (failure != nullptr) {
        AbandonFile(temp);
        ConsoleLog(1, "FileSystem") << "KXArchive::UpdateFromFileMap: " << failure << "; \"" << mName
                                    << "\" is left as it was\n";
        return;
    }
    if (!CloseTemp(tool, temp)) {
        ConsoleLog(1, "FileSystem") << "KXArchive::UpdateFromFileMap: \"" << kTempData << "\" was not written\n";
        return;
    }
    const char* sourceName = nullptr;
    if (!PackIfChunked(this, tool, kTempData, sourceName)) {
        WriteArchive(nullptr, nullptr);
        DeleteTemps(tool, {kTempData, kCompressedTempData});
        return;
    }

    // New offsets from the old ones: every replacement before an entry moves
    // it by the replacement's change of size.
    std::vector<std::pair<EntryMap::iterator, int32_t>> moved;
    for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
        int64_t shift = 0;
        for (const Replacement& replacement : replacements) {
            // The comparison is strict, so a replaced entry is not moved by its own change of
            // size. In the example z moves by 80 - 50 = 30, from 150 to 180.
            if (it->second.mOffset > replacement.mOld.mOffset)
                shift += replacement.mNewSize - replacement.mOld.mSize;
        }
        moved.emplace_back(it, static_cast<int32_t>(it->second.mOffset + shift));
    }
    for (auto& [entry, offset] : moved)
        entry->second.mOffset = offset;
    for (const Replacement& replacement : replacements)
        replacement.mEntry->second.mSize = static_cast<int32_t>(replacement.mNewSize);
    // Additions enter the map only after the shift, since their offsets already refer to the new
    // data and would otherwise be moved a second time.
    for (const Addition& addition : additions) {
        char* stored = CopyName(addition.mName);
        if (stored == nullptr)
            continue;
        mAllocatedNames.insert(stored);
        FileInfo info;
        info.mOffset = static_cast<int32_t>(addition.mOffset);
        info.mSize = static_cast<int32_t>(addition.mSize);
        mEntries.emplace(stored, info);
    }
    WriteFromTemp(this, tool, sourceName);
    DeleteTemps(tool, {kTempData, kCompressedTempData});
}
