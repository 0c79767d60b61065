/*
 * Carries meta streams over engine files and gives the reflection layer its way into the file
 * system. The adapter class looks up FileSysBase at the time of a call and wraps the files it
 * opens in MetaStreamFile objects that own them. A MetaStreamFile sends reads, seeks and sizes
 * through its buffered reader when it has one, otherwise straight to the file.
 * RegisterMetaFileSystem has to run before the adapter can be reached through MetaFileSystem.
 * MetaStream::Open works on a file that stays the caller's, reading it directly but giving a
 * written stream a memory file as its body.
 */
#include "filesys/MetaStreamFile.h"

#include "core/Console.h"
#include "filesys/FileInterface.h"
#include "filesys/FileMemory.h"
#include "filesys/FileReadBuffer.h"
#include "filesys/FileWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaStream.h"

#include <algorithm>
#include <climits>
#include <new>

namespace {

// SetCurrentDirectory and GetNamedDirectoryPath cast a NamedDirectory straight to a DirectoryKind,
// so these values must agree in both enums; changing one side alone stops the build here.
static_assert(int32_t(MetaFileSystem::eGameDataDirectory) == int32_t(FileSysBase::eGameDataDirectory));
static_assert(int32_t(MetaFileSystem::eToolDirectory) == int32_t(FileSysBase::eToolDirectory));

// Stream positions and counts are 32-bit, as in the stored format.
int ToStreamCount(int64_t value)
{
    // A -1 passes through as the failure result, and larger values stop at INT_MAX: a size of
    // 3221225472 bytes comes back as 2147483647.
    return static_cast<int>(std::clamp<int64_t>(value, -1, INT_MAX));
}

// Holds no state of its own. While no FileSysBase exists, the calls that need one answer null,
// false or an empty string.
class FileSysForMeta final : public MetaFileSystem {
public:
    MetaStreamData* OpenFile(const String& name) override
    {
        FileSysBase* fileSys = FileSysBase::Get();
        FileInterface* file = fileSys != nullptr ? fileSys->OpenFile(name, FileInterface::eModeRead, 0) : nullptr;
        return file != nullptr ? Wrap(file) : nullptr;
    }

    bool FileExists(const String& name) override
    {
        FileSysBase* fileSys = FileSysBase::Get();
        return fileSys != nullptr && fileSys->FileExists(name);
    }

    bool PrefetchFile(const String& name) override
    {
        FileSysBase* fileSys = FileSysBase::Get();
        return fileSys != nullptr && fileSys->PrefetchFile(name, 0);
    }

    bool QualifyPathName(String& name) override
    {
        FileSysBase* fileSys = FileSysBase::Get();
        return fileSys != nullptr && fileSys->IsQualifiedPathName(name);
    }

    bool SetFileWritable(const String& name, uint32_t access) override
    {
        FileSysBase* fileSys = FileSysBase::Get();
        return fileSys != nullptr && fileSys->SetFileWritable(name, access);
    }

    String GetCurrentDirectoryName() override
    {
        FileSysBase* fileSys = FileSysBase::Get();
        return fileSys != nullptr ? fileSys->GetCurrentDirectoryName() : String();
    }

    bool SetCurrentDirectory(const String& path) override
    {
        FileSysBase* fileSys = FileSysBase::Get();
        return fileSys != nullptr && !path.empty() && fileSys->SetCurrentDirectory(path);
    }

    bool SetCurrentDirectory(NamedDirectory kind) override
    {
        FileSysBase* fileSys = FileSysBase::Get();
        return fileSys != nullptr && fileSys->SetCurrentDirectory(static_cast<FileSysBase::DirectoryKind>(kind));
    }

    String GetNamedDirectoryPath(NamedDirectory kind) override
    {
        FileSysBase* fileSys = FileSysBase::Get();
        return fileSys != nullptr ? fileSys->GetNamedDirectoryPath(static_cast<FileSysBase::DirectoryKind>(kind))
                                  : String();
    }

    MetaStreamData* CreateMemoryFile() override
    {
        FileMemory* file = new (std::nothrow) FileMemory();
        return file != nullptr ? Wrap(file) : nullptr;
    }

    MetaStreamData* CreateFile(const String& directory, const String& fileName, bool& directoryFound) override
    {
        // Lets the caller tell a missing or disabled directory (false) from a file that could not
        // be opened in a usable one (true with a null result).
        directoryFound = false;
        FileSysBase* fileSys = FileSysBase::Get();
        FileSys_Directory* target =
            fileSys != nullptr && !directory.empty() ? fileSys->FindDirectory(directory) : nullptr;
        if (target == nullptr || target->IsDisabled())
            return nullptr;
        directoryFound = true;
        // The target becomes the current directory before the open, and stays so even when the
        // open fails.
        fileSys->SetCurrentDirectory(target);
        FileInterface* file = target->OpenFile(fileName, FileInterface::eModeWrite);
        if (file == nullptr)
            return nullptr;
        if (file->GetDirectory() == nullptr)
            file->SetDirectory(target);
        return Wrap(file);
    }

private:
    // Takes over the file: the wrapper owns it from here, and if the wrapper cannot be allocated
    // the file goes back to the file system, so callers have nothing to clean up on null.
    static MetaStreamData* Wrap(FileInterface* file)
    {
        MetaStreamFile* data = new (std::nothrow) MetaStreamFile(file, true);
        if (data == nullptr) {
            FileSysBase* fileSys = FileSysBase::Get();
            if (fileSys != nullptr)
                fileSys->CloseFile(file);
        }
        return data;
    }
};

} // namespace

// ---- MetaStreamFile --------------------------------------------------------

MetaStreamFile::MetaStreamFile(FileInterface* file, bool owned) : mpFile(file), mbOwned(owned)
{
    // Disk files only: memory files and archive entries hold their bytes
    // in memory already.
    if (file != nullptr && file->IsOpenedForRead() && !file->IsOpenedForWrite() &&
        dynamic_cast<FileWin32*>(file) != nullptr)
        mpReader = std::make_unique<FileReadBuffer>(file, false);
}

MetaStreamFile::~MetaStreamFile()
{
    Close();
}

int MetaStreamFile::Read(void* buffer, int count)
{
    if (mpFile == nullptr || count <= 0)
        return 0;
    // Once a reader exists, position and data must both come from it, since the file itself may
    // already stand further on.
    return ToStreamCount(mpReader ? mpReader->Read(buffer, count) : mpFile->Read(buffer, count));
}

int MetaStreamFile::Write(const void* buffer, int count)
{
    // Bypasses the reader, which is only made for files not opened for writing.
    return mpFile != nullptr && count > 0 ? ToStreamCount(mpFile->Write(buffer, count)) : 0;
}

int MetaStreamFile::Seek(int offset, int origin)
{
    if (mpFile == nullptr)
        return -1;
    return ToStreamCount(mpReader ? mpReader->Seek(offset, origin) : mpFile->Seek(offset, origin));
}

int MetaStreamFile::Tell()
{
    if (mpFile == nullptr)
        return 0;
    return ToStreamCount(mpReader ? mpReader->Tell() : mpFile->Tell());
}

int MetaStreamFile::GetSize()
{
    if (mpFile == nullptr)
        return 0;
    return ToStreamCount(mpReader ? mpReader->GetSize() : mpFile->GetSize());
}

FileInterface* MetaStreamFile::GetFile() const
{
    return mpReader ? mpReader->HandOutFile() : mpFile;
}

bool MetaStreamFile::ReadsDebugStrings() const
{
    return mpFile == nullptr || mpFile->ReadsDebugStrings();
}

bool MetaStreamFile::ReadsMemberBlocks() const
{
    return mpFile == nullptr || mpFile->ReadsMemberBlocks();
}

bool MetaStreamFile::Close()
{
    // The reader works on the file, so it goes first, while the file still exists.
    mpReader.reset();
    FileInterface* file = mpFile;
    // Cleared before closing, so that a second Close, such as the destructor's, finds nothing to
    // do and returns true.
    mpFile = nullptr;
    if (file == nullptr || !mbOwned)
        return true;
    if (FileSysBase* fileSys = FileSysBase::Get())
        return fileSys->CloseFile(file);
    // With no file system left to take the file back, it is closed and deleted here.
    const bool closed = file->Close();
    delete file;
    return closed;
}

void MetaStreamFile::Discard()
{
    // Leaves mpFile null, so the destructor's Close does nothing afterwards. A file that is not
    // owned is only forgotten, neither closed nor deleted.
    mpReader.reset();
    if (mbOwned)
        delete mpFile;
    mpFile = nullptr;
}

void RegisterMetaFileSystem()
{
    // Never destroyed: streams may still close during static destruction.
    alignas(FileSysForMeta) static unsigned char sStorage[sizeof(FileSysForMeta)];
    // Built on the first call only; later calls register the same object again.
    static FileSysForMeta* const sInstance = ::new (sStorage) FileSysForMeta();
    MetaFileSystem::Set(sInstance);
}

// ---- MetaStream on a file --------------------------------------------------

bool MetaStream::Open(FileInterface* file, MetaStreamMode mode)
{
    // Reset comes first because it is given an empty name; the names are filled in from the file
    // below.
    Reset(String(), mode);
    if (file == nullptr) {
        ConsoleLog(0) << "MetaStream::Open" << ": No file to open.\n";
        return false;
    }
    mFullName = file->GetName();
    mFileName = mFullName.FileName();
    // Not owned, so deleting this wrapper leaves the caller's file open.
    mpCallerFile = new (std::nothrow) MetaStreamFile(file, false);
    if (mpCallerFile == nullptr)
        return false;
    if (mode == eMetaStream_Read) {
        mpFile = mpCallerFile;
        return ReadHeader();
    }
    // For writing, the body collects in memory, owned by its wrapper, while mpCallerFile keeps
    // hold of the destination.
    FileMemory* memory = new (std::nothrow) FileMemory();
    MetaStreamFile* body = memory != nullptr ? new (std::nothrow) MetaStreamFile(memory, true) : nullptr;
    // Without a wrapper nobody owns the memory file yet, so it is deleted by hand; it may be null
    // here, which delete accepts.
    if (body == nullptr) {
        delete memory;
        delete mpCallerFile;
        mpCallerFile = nullptr;
        return false;
    }
    BeginFileWrite(body);
    return true;
}
