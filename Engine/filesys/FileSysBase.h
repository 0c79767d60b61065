// FileSysBase: the engine's one file system. Every file is found by name in
// an ordered list of top-level directories (each searched with its children,
// depth first); the first directory that holds the name wins. It also keeps
// five named directories for the well-known places, each thread's current
// directory and the queue of asynchronous read requests.
//
// Names are the callers' file names. A name without a folder part is looked
// for in every directory; '/' and '\\' both separate folders; letters may be
// in any case. Names from data must stay inside their directories: ".."
// components are refused, and so are full paths where a name inside a
// directory is meant (FileSys_Directory::IsNameInside).
#pragma once

#include "core/LinkedList.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TlsPtr.h"
#include "filesys/FileSys_Directory.h"
#include "platform/os/CriticalSection.h"

#include <cstdint>

class FileInterface;
class MetaClassDescription;
class AsyncFileRequest;
class AsyncFileResult;

class FileSysBase {
public:
    enum DirectoryKind : int32_t {
        eUserDirectory = 0,
        eProjectDirectory = 1,
        eGameDataDirectory = 2,
        eSyncFsDataDirectory = 3,
        eToolDirectory = 4,
        eDirectoryKindCount = 5,
    };

    // The access hint of OpenFile: 6 opens only from archives.
    static constexpr int kAccessHintArchiveOnly = 6;

    // Per thread; made on first use.
    struct ThreadData {
        // OS error code recorded by RecordLastFileError.
        int32_t mLastError = 0;
        int32_t mErrorContext = 1;
        Ptr<FileSys_Directory> mpCurrentDirectory;
    };

    // The one instance; null before construction and after destruction.
    static FileSysBase* Get();
    // A folder or file path as this system's own tools write it (forward
    // slashes), for console lines; the engine keeps paths backslashed.
    static String ShownPath(const String& path);

    FileSysBase();
    FileSysBase(const FileSysBase&) = delete;
    FileSysBase& operator=(const FileSysBase&) = delete;
    virtual ~FileSysBase();

    // Top-level directories and named directories.
    FileSys_Directory* AddDirectory(FileSys_Directory* directory, bool atFront);
    // False (and no log) when the directory is not in the list.
    bool RemoveDirectoryA(FileSys_Directory* directory);
    bool SetNamedDirectory(DirectoryKind kind, FileSys_Directory* directory);
    FileSys_Directory* GetNamedDirectory(DirectoryKind kind);
    String GetNamedDirectoryPath(DirectoryKind kind);
    const LinkedList<FileSys_Directory, 0>& GetDirectories() const { return mDirectories; }
    FileSys_Directory* FindDirectory(const String& name);
    // The directory of a folder path ending with '\\', creating missing
    // folders on disk and in the tree below a directory of the list; null
    // when no directory of the list holds the path.
    FileSys_Directory* CreateDirectory(const String& path);
    // Creates every missing folder leading to the last component of a disk
    // path; the last component itself is not created.
    void CreateDirectoryPath(const String& diskPath);

    // The calling thread's current directory.
    FileSys_Directory* GetCurrentDirectory();
    // False for null or when the directory's IsValid answers false.
    bool SetCurrentDirectory(FileSys_Directory* directory);
    bool SetCurrentDirectory(DirectoryKind kind);
    bool SetCurrentDirectory(const String& name);
    // Without any test.
    void SetThreadDirectory(FileSys_Directory* directory);
    String GetCurrentDirectoryName();
    String FindFirstFile(const String& mask);
    String FindNextFile(const String& mask);
    String FindFirstDirectory(const String& mask);
    String FindNextDirectory(const String& mask);

    // Lookup and opening.
    FileSys_Directory* FindDirectoryFor(const String& name);
    // FindDirectoryFor that also tells whether a directory searched before
    // the one found (or any, when none is) could not tell whether it holds
    // the name (FileSys_Directory::LookForDirectoryOf).
    FileSys_Directory* FindDirectoryFor(const String& name, bool& unknownBefore);
    bool FileExists(const String& name);
    // FileExists in three answers: eThere when a directory holds the name,
    // else eUnknown when a directory could not tell, else eNotThere.
    OS::Look LookForFile(const String& name);
    // True for a name with a backslash (before any ';') or a drive ("C:..."),
    // or one that a directory qualifies into its full path.
    bool IsQualifiedPathName(String& name);
    // Modes 1 write, 2 read, 4 append. A file that opens gets its directory,
    // which becomes the current directory.
    FileInterface* OpenFile(const String& name, int mode, int accessHint);
    FileInterface* OpenFileBySymbol(const Symbol& symbol, int mode);
    // 'r' read, 'w' write, 'a' append by the first character.
    FileInterface* OpenFileWithMode(const String& name, const char* mode);
    bool CloseFile(FileInterface* file);
    bool CloseFileAndClear(FileInterface*& file);

    // Forwarded to the directory that holds the name; nothing (false, 0)
    // when none does. DeleteFile and CopyFile do nothing when a directory
    // searched before could not tell whether it holds the name.
    void DeleteFile(const String& name);
    void CopyFile(const String& name, const String& newName);
    bool PrefetchFile(const String& name, uint32_t flags);
    uint32_t GetFileAccess(const String& name);
    bool SetFileWritable(const String& name, uint32_t bits);
    bool GetFileInfo(const String& name, FileSys_Directory::FileTimes* times);

    // Listings over all top-level directories in search order.
    void GetFileNames(Set<String>* names, const String& mask);
    void GetFiles(Map<String, String>* files, const String& mask);
    // The mask "*." followed by the extension.
    void GetFileNamesWithExtension(Set<String>* names, const String& extension);
    void GetFileNamesOfType(Set<String>* names, MetaClassDescription* type);
    bool ResolveSymbol(FileSys_Directory::SymbolQuery& query);

    // False when the folder cannot be made or already holds the file, or
    // when whether it holds it is unknown.
    bool CreateEmptyFile(const String& path);
    // Copies a file of the file system to a disk path (written whole or not
    // at all), creating the folders leading to it.
    void CopyFileToDisk(const String& name, const String& diskPath);

    // The footer of data files: the u32 0xBEBEF00D, then the CRC-32 of every
    // earlier byte, both little-endian, as the last 8 bytes.
    static constexpr uint32_t kChecksumFooterTag = 0xBEBEF00D;
    static constexpr int64_t kChecksumFooterSize = 8;
    bool ReadChecksumFooter(const String& name, uint32_t& crc);
    bool HasChecksumFooter(const String& name);
    // The CRC-32 of the file without its footer; with append the file is
    // rewritten (whole or not at all) as those bytes and a fresh footer.
    bool ComputeFileChecksum(const String& name, uint32_t& crc, bool append);
    bool AppendChecksumFooter(const String& name);
    bool VerifyChecksumFooter(const String& name);

    // Errors and hooks.
    void RecordLastFileError(int32_t context);
    int32_t GetLastFileError(int32_t& context);
    // The calling thread's recorded error is a device error
    // (OS::IsDeviceError).
    bool IsRetryableError();
    bool IsRetryableMediaFlag4Error();
    void OnStreamFailed();
    // Named directories and this thread's current directory let go; every
    // pending and completed request destroyed without its callbacks. The
    // directory list stays; each directory unlinks itself when destroyed.
    void Shutdown();

    // Asynchronous read requests; defined with the request queue
    // (AsyncFileRequest.cpp). A request links into these lists through its
    // ListNode<AsyncFileRequest, 0> base.
    AsyncFileRequest* QueueAsyncFileRequest(const AsyncFileResult& description);
    void SetRequestPriority(AsyncFileRequest* request, int32_t priority);
    void SetKeyPriority(void* key, int32_t priority);
    void CompleteRequest(AsyncFileRequest* request);
    void CompleteRequestsForKey(void* key);
    void CancelRequestsForKey(void* key);
    void DispatchCompletedAsyncRequests();
    // Destroys every pending and completed request without calling its
    // callbacks (Shutdown, destruction).
    void DestroyAllAsyncRequests();

    LinkedList<AsyncFileRequest, 0>& GetPendingRequests() { return mPendingRequests; }
    LinkedList<AsyncFileRequest, 0>& GetCompletedRequests() { return mCompletedRequests; }
    CriticalSection& GetRequestLock() { return mRequestLock; }

private:
    ThreadData* GetThreadData();
    // The directory OpenFile uses for a name and mode, or null.
    FileSys_Directory* DirectoryForOpen(const String& name, int mode, int accessHint);

    Ptr<FileSys_Directory> mNamedDirectories[eDirectoryKindCount];
    LinkedList<FileSys_Directory, 0> mDirectories;
    TlsPtr<ThreadData> mThreadData;
    LinkedList<AsyncFileRequest, 0> mPendingRequests;
    LinkedList<AsyncFileRequest, 0> mCompletedRequests;
    CriticalSection mRequestLock;
};

// Logs the calling thread's last OS error at the level (0 unless given)
// without a channel: "ERROR: (<code>)<text>\n", with the errno value and the
// system's text for it (the line names no other system than this one).
void LogLastWindowsError(int32_t level = 0);
