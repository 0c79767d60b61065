// DirectoryWin32: a folder on disk as a directory of the file system. The
// name names the variant of the design's platform; the disk work goes through
// the OS layer (platform/os/OsDirectory.h), which resolves names without
// regard to case.
//
// In every operation that takes a name the path is this folder's name
// followed by the given name; names that would leave the folder ("..", a
// drive, a leading separator) are refused (FileSys_Directory::IsNameInside).
#pragma once

#include "filesys/FileSys_Directory.h"
#include "platform/os/OsDirectory.h"

class DirectoryWin32 : public FileSys_Directory {
public:
    DirectoryWin32() = default;
    // Initialize(name, refresh, 0).
    DirectoryWin32(const String& name, bool refresh);
    ~DirectoryWin32() override;

    // A relative name is taken from the working folder at the time, so that
    // the folder stays the same when IsValid changes the working folder; a
    // missing trailing '\\' is added.
    void SetName(const String& name) override;
    // Makes the folder the process's working folder; on success it also
    // becomes the calling thread's current directory.
    bool IsValid() override;
    // Adds every visible sub-folder, in order of lower-cased names, each with
    // its own sub-folders. Existing children are not looked at: a second
    // Refresh adds them again.
    void Refresh() override;
    // Creates the folder on disk when needed (name is one component) and
    // answers its directory: an existing one of the tree, or a new child.
    FileSys_Directory* CreateChildDirectory(const String& name) override;
    // A name without '\\' is compared with this folder's innermost component,
    // one with '\\' with the full name, both lower-cased; then the children.
    FileSys_Directory* FindDirectory(const String& name) override;
    // Deletes the folder's contents on disk (the children are let go) and
    // leaves the folder empty.
    void DeleteContents() override;
    // A file or folder; the name may hold a folder part and wildcards.
    // HasFile is LookForFile's eThere; a name missing as spelled whose folder
    // cannot be listed is eUnknown.
    bool HasFile(const String& name) override;
    OS::Look LookForFile(const String& name) override;
    // Its own look, then the children's, as FindDirectoryOf.
    FileSys_Directory* LookForDirectoryOf(const String& name, bool& unknownBefore) override;
    // Opens the same path that HasFile tests; a fully qualified name (the
    // file system found this folder by the name's folder part) is opened by
    // its file name here.
    FileInterface* OpenFile(const String& name, int mode) override;
    FileInterface* OpenFileBySymbol(const Symbol& symbol, int mode) override;
    bool GetFileInfo(const String& name, FileTimes* times) override;
    // Overwrites newName; logs a failure.
    void CopyFile(const String& name, const String& newName) override;
    bool MoveFile(const String& name, const String& newName, FileSys_Directory* destination) override;
    void DeleteFile(const String& name) override;
    // Visible sub-folders; the answer is the folder's full name with '\\'.
    String FindFirstDirectory(const String& mask) override;
    String FindNextDirectory(const String& mask) override;
    // Files, hidden ones too; the answer is the file name. A mask that holds
    // a separator is the whole pattern.
    String FindFirstFile(const String& mask) override;
    String FindNextFile(const String& mask) override;
    uint32_t GetFileAccess(const String& name) override;
    bool SetFileAccess(const String& name, uint32_t bits) override;
    bool ResolveSymbol(SymbolQuery& query) override;
    void EndFind() override;

    // Forgets the process-wide cache of the last symbol lookup.
    static void ResetSymbolCache();

private:
    // The listing step shared by files and folders: the next entry of the
    // open listing that passes the filter, or "".
    bool NextEntry(bool folders, String& entryName);
    bool StartListing(const String& pattern);
    String FolderAnswer(const String& entryName) const;
    // this name + given name.
    String PathOf(const String& name) const;

    OS::FindHandle* mpFind = nullptr;
    // The entry FindFirst answered, not yet handed out.
    OS::FindData mPending;
    bool mbPending = false;
    // The folder part of the pattern of the listing in progress.
    String mFindFolder;
    // The Symbol of each file name -> the name as the disk spells it.
    Map<Symbol, String> mSymbolIndex;
};
