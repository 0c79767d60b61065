// FileSys_Directory: one place where the file system looks for files — a
// folder on disk (DirectoryWin32), an archive or a zip file. Directories form
// trees: a folder's children are its sub-folders and the archives and zip
// files mounted from it, kept in search order. The file system's top-level
// list links directories through the ListNode base.
//
// Names are full paths in the engine's spelling ('\\' separators, see
// platform/os/OsDirectory.h); a folder's, archive's or zip file's name ends
// with '\\'. SetName turns '/' into '\\'.
#pragma once

#include "core/LinkedList.h"
#include "core/List.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsWriteBelow.h"

#include <cstdint>
#include <memory>

class FileInterface;

class FileSys_Directory : public ListNode<FileSys_Directory, 0> {
public:
    enum Flags : uint32_t {
        // Children mounted from a directory of no media class; files opened
        // here get open flags 1.
        eFlagNoMediaClass = 0x1,
        // Removable media: failed operations are repeated after device errors.
        eFlagRemovableMedia = 0x2,
        eFlagMediaClass4 = 0x4,
        // Skipped with its children by lookups and listings; opens no files.
        eFlagDisabled = 0x8,
        eFlagMediaClass64 = 0x40,
    };

    // Times of a file as 100-nanosecond intervals since 1601-01-01 UTC.
    struct FileTimes {
        uint64_t mLastWriteTime = 0;
        uint64_t mCreationTime = 0;
    };

    // A lookup of a file by the Symbol of its name.
    struct SymbolQuery {
        Symbol mSymbol;
        bool mbFound = false;
        // Where the name was found.
        Ptr<FileSys_Directory> mpDirectory;
        // The name as the directory spells it.
        String mFileName;
    };

    // Opens an archive file found by MountArchives as a directory: makes the
    // directory, gives it openFlags with SetFlags and opens it on path. The
    // mounting folder owns the result and destroys it with itself. Null
    // refuses the file.
    using MountFunction = FileSys_Directory* (*)(const String& path, uint32_t openFlags);
    // path = the folder's name + the file name. (A zip given by its bare
    // name would be looked up through the search, which may find another
    // folder's zip of that name.)
    enum MountKind {
        eMountKXArchive, // "*.kxarch"
        eMountZip,       // "*.zip"
        eMountKindCount,
    };
    // Each kind's code registers its function at start-up; until then a
    // folder mounts no files of that kind. Null unregisters.
    static void SetMountFunction(MountKind kind, MountFunction function);
    static MountFunction GetMountFunction(MountKind kind);

    FileSys_Directory() = default;
    explicit FileSys_Directory(const String& name);
    FileSys_Directory(const FileSys_Directory&) = delete;
    FileSys_Directory& operator=(const FileSys_Directory&) = delete;

    // Slot order of the virtual operations is part of the interface.

    // When it is the calling thread's current directory, the game-data
    // directory becomes current (or none, when that is this directory); a
    // named directory slot that holds it is cleared; it unlinks itself from
    // the file system's list. Children it created are destroyed with it;
    // others are only let go.
    virtual ~FileSys_Directory();
    // Name, flags (keeping this directory's disabled bit), the sub-folders
    // when refresh is set, then SetFlags(flags) down the tree.
    virtual void Initialize(const String& name, bool refresh, uint32_t flags);
    virtual String GetName();
    virtual void SetName(const String& name);
    virtual bool IsValid() = 0;
    // Sets or clears the disabled bit when filter is empty or this name holds
    // it (ignoring case); recursive hands the same call to every child,
    // matched or not.
    virtual void SetDisabled(bool disabled, bool recursive, const String& filter);
    virtual bool IsDisabled();
    virtual void Refresh();
    virtual FileSys_Directory* CreateChildDirectory(const String& name) = 0;
    virtual void AddChild(FileSys_Directory* child, bool atFront);
    // Before the first child whose lower-cased name is not less than the new
    // child's; so a new child goes before an old one of the same name.
    virtual void AddChildSorted(FileSys_Directory* child);
    virtual FileSys_Directory* FindDirectory(const String& name) = 0;
    virtual Set<String> GetChildNames();
    virtual void DeleteContents();
    // Mounts the archives and zip files of this directory not yet mounted,
    // in name order, then asks every child to do the same.
    virtual void MountArchives();
    virtual bool HasFile(const String& name) = 0;
    virtual FileInterface* OpenFile(const String& name, int mode) = 0;
    virtual FileInterface* OpenFileBySymbol(const Symbol& symbol, int mode);
    // The file's Close, then the file is deleted; Close's answer. False for null.
    virtual bool CloseFile(FileInterface* file);
    virtual bool GetFileInfo(const String& name, FileTimes* times);
    virtual bool PrefetchFile(const String& name, uint32_t flags);
    virtual void CopyFile(const String& name, const String& newName) = 0;
    // A null destination means this directory.
    virtual bool MoveFile(const String& name, const String& newName, FileSys_Directory* destination) = 0;
    virtual void DeleteFile(const String& name) = 0;
    // Listings: one listing per directory at a time; "" at the end.
    virtual String FindFirstDirectory(const String& mask) = 0;
    virtual String FindNextDirectory(const String& mask) = 0;
    virtual String FindFirstFile(const String& mask) = 0;
    virtual String FindNextFile(const String& mask) = 0;
    // Bits: 1 writable, 2 readable.
    virtual uint32_t GetFileAccess(const String& name) = 0;
    virtual bool SetFileAccess(const String& name, uint32_t bits) = 0;
    // Lower-cased file name -> this directory's name + lower-cased name, for
    // names not in the map yet; then the children.
    virtual void GetFiles(Map<String, String>* files, const String& mask);
    // Lower-cased file names; then the children.
    virtual void GetFileNames(Set<String>* names, const String& mask);
    // This directory when it holds the name, else the first child (depth
    // first) that does, which also becomes the calling thread's current
    // directory. Null when disabled or when none holds it.
    virtual FileSys_Directory* FindDirectoryOf(const String& name);
    virtual bool ResolveSymbol(SymbolQuery& query);
    // When a directory of this tree holds the name: name = that directory's
    // name + name, and true.
    virtual bool QualifyPathName(String& name);
    virtual bool IsAvailable(int32_t size, int32_t extra, bool flag);
    // flags, keeping this directory's disabled bit; then every child.
    virtual void SetFlags(uint32_t flags);
    virtual bool IsRemovableMedia();
    virtual bool IsMediaFlag4();
    virtual bool IsMediaFlag64();
    // The open flags of files opened here: 2, 4 or 64 for the media classes,
    // else 1.
    virtual uint32_t GetFileOpenFlags();
    virtual bool ShouldRetry();
    // The name as stored (an archive's GetName may differ).
    virtual String GetPathName();
    virtual void EndFind();
    // HasFile in three answers: a directory whose look can fail (a folder on
    // disk) answers eUnknown where it could not tell; HasFile is eThere.
    virtual OS::Look LookForFile(const String& name);
    // FindDirectoryOf that also tells whether a directory searched before the
    // one found (or, when none is found, any directory searched) could not
    // tell whether it holds the name: then the name may stand for a file
    // unseen, and nothing is removed or written over by it.
    virtual FileSys_Directory* LookForDirectoryOf(const String& name, bool& unknownBefore);

    uint32_t GetFlags() const { return mFlags; }
    const List<Ptr<FileSys_Directory>>& GetChildren() const { return mChildren; }
    int32_t GetChildCount() const { return static_cast<int32_t>(mChildren.size()); }

    // A name meant to stay inside a directory: no ".." component, no drive
    // prefix, no leading separator. Otherwise logs (level 1, "FileSystem")
    // "<operation>: Refused a name outside its directory: \"<name>\"", unless
    // operation is null (a mere question), and answers false. A name holding
    // a NUL or a control character (which the disk would read otherwise) is
    // refused too: "<operation>: Refused a name that holds a NUL: ...".
    static bool IsNameInside(const String& name, const char* operation);

    // A folder of the file system's own below a folder others may write
    // (the user folder): writes, moves and deletions here reach only regular
    // files of this user's own through folders that are no links below that
    // folder; anything else is refused and left as it is. Children made
    // later keep it. Empty (the default): no such rule. The folder is opened
    // here, once: whatever its path leads to later, writes go to the folder
    // opened (none when it could not be opened). The second form shares a
    // handle opened before.
    void SetWriteBase(const String& base);
    void SetWriteBase(const String& base, std::shared_ptr<OS::Folder> folder);
    const String& GetWriteBase() const { return mWriteBase; }
    // Null without a write base, or when it could not be opened.
    const std::shared_ptr<OS::Folder>& GetWriteFolder() const { return mpWriteFolder; }

protected:
    // Links a child this directory made (Refresh, CreateChildDirectory,
    // MountArchives) and takes it over: it is destroyed with this directory
    // or by DeleteContents. mounted marks an archive or zip file.
    void AddOwnedChild(FileSys_Directory* child, bool sorted, bool mounted);
    // Empties the children list and destroys the owned children.
    void ClearChildren();

    List<Ptr<FileSys_Directory>> mChildren;
    uint32_t mFlags = 0;
    String mName;
    String mWriteBase;
    std::shared_ptr<OS::Folder> mpWriteFolder;

private:
    List<FileSys_Directory*> mOwnedChildren;
    List<FileSys_Directory*> mMountedChildren;
};
