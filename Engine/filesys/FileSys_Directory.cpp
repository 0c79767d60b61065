/*
 * Gives a tree of search places its shared behaviour: lookups, listings, flag changes and mounting
 * deal with the directory itself first and then go on to its children in list order, so a parent's
 * file hides a child's file of the same name. The disabled bit cuts a whole branch out of lookups
 * and listings. Concrete directories supply HasFile, FindFirstFile and the other pure virtual
 * parts that these walks call. One list holds the search order and another the children to delete,
 * so a child can be linked without being owned. Mount functions must be registered before
 * MountArchives runs.
 */
#include "filesys/FileSys_Directory.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "platform/os/OsWriteBelow.h"

#include <algorithm>

namespace {

// Filled with null at compile time, before start-up code runs, so a registration made by another
// file's static initializer is not wiped out afterwards.
FileSys_Directory::MountFunction sMountFunctions[FileSys_Directory::eMountKindCount] = {};

String Lowered(const String& text)
{
    String lowered(text);
    lowered.ToLower();
    return lowered;
}

} // namespace

void FileSys_Directory::SetMountFunction(MountKind kind, MountFunction function)
{
    // The kind is used as an array index, so a value outside 0 to eMountKindCount - 1 is ignored
    // here and answered with null by GetMountFunction.
    if (kind >= 0 && kind < eMountKindCount)
        sMountFunctions[kind] = function;
}

FileSys_Directory::MountFunction FileSys_Directory::GetMountFunction(MountKind kind)
{
    return kind >= 0 && kind < eMountKindCount ? sMountFunctions[kind] : nullptr;
}

FileSys_Directory::FileSys_Directory(const String& name) : mName(name)
{
    mName.ToBackslashes();
}

FileSys_Directory::~FileSys_Directory()
{
    if (FileSysBase* fileSys = FileSysBase::Get()) {
        // The named slots are let go first: a game-data directory that is being
        // destroyed must not be made current again by its own children.
        for (int32_t kind = 0; kind < FileSysBase::eDirectoryKindCount; ++kind) {
            const auto named = static_cast<FileSysBase::DirectoryKind>(kind);
            if (fileSys->GetNamedDirectory(named) == this)
                fileSys->SetNamedDirectory(named, nullptr);
        }
        // Looks at the calling thread's current directory. SetCurrentDirectory answers false for
        // an empty slot, which is the case when this was the game-data directory itself; the
        // thread is then left without a current directory instead of a dangling one.
        if (fileSys->GetCurrentDirectory() == this) {
            if (!fileSys->SetCurrentDirectory(FileSysBase::eGameDataDirectory))
                fileSys->SetThreadDirectory(nullptr);
        }
        fileSys->RemoveDirectoryA(this);
    }
    // Comes last because the children's destructors run the same steps: one that is current hands
    // over to the game-data directory, and this directory has already left the slots and the list.
    ClearChildren();
}

void FileSys_Directory::Initialize(const String& name, bool refresh, uint32_t flags)
{
    SetName(name);
    // The flags are set before Refresh so that it runs with the new ones, and again by SetFlags
    // afterwards because the children Refresh makes exist only then.
    mFlags = (flags & ~eFlagDisabled) | (mFlags & eFlagDisabled);
    if (refresh)
        Refresh();
    SetFlags(flags);
}

String FileSys_Directory::GetName()
{
    return mName;
}

void FileSys_Directory::SetName(const String& name)
{
    mName = name;
    mName.ToBackslashes();
}

void FileSys_Directory::SetDisabled(bool disabled, bool recursive, const String& filter)
{
    // The name tested is the stored path, so a filter that matches a folder's path also matches
    // sub-folders whose paths begin with it. Children are visited even when this name does not
    // match.
    if (filter.empty() || mName.ContainsNoCase(filter)) {
        if (disabled)
            mFlags |= eFlagDisabled;
        else
            mFlags &= ~eFlagDisabled;
    }
    if (recursive) {
        for (const Ptr<FileSys_Directory>& child : mChildren)
            child->SetDisabled(disabled, recursive, filter);
    }
}

bool FileSys_Directory::IsDisabled()
{
    return (mFlags & eFlagDisabled) != 0;
}

void FileSys_Directory::Refresh()
{
}

void FileSys_Directory::AddChild(FileSys_Directory* child, bool atFront)
{
    if (child == nullptr)
        return;
    if (atFront)
        mChildren.push_front(Ptr<FileSys_Directory>(child));
    else
        mChildren.push_back(Ptr<FileSys_Directory>(child));
}

void FileSys_Directory::AddChildSorted(FileSys_Directory* child)
{
    if (child == nullptr)
        return;
    const String key = Lowered(child->GetName());
    // Finds the first child not less than the key, which keeps a sorted list sorted. With children
    // "a\" and "c\", a new "B\" is compared as "b\" and goes before "c\"; a new "A\" goes before
    // "a\" and is searched first.
    auto at = std::find_if(mChildren.begin(), mChildren.end(), [&key](const Ptr<FileSys_Directory>& existing) {
        return !(Lowered(existing->GetName()) < key);
    });
    mChildren.insert(at, Ptr<FileSys_Directory>(child));
}

Set<String> FileSys_Directory::GetChildNames()
{
    Set<String> names;
    for (const Ptr<FileSys_Directory>& child : mChildren)
        names.insert(child->GetName());
    return names;
}

void FileSys_Directory::DeleteContents()
{
}

void FileSys_Directory::MountArchives()
{
    IsValid();

    // The names are gathered before anything is mounted: a directory has one listing at a time,
    // and a lookup made while mounting could disturb it. The set also gives the mounting order.
    Set<String> archives;
    for (String name = FindFirstFile("*.kxarch"); !name.empty(); name = FindNextFile("*.kxarch")) {
        // A mounted archive is known by its file path with a closing backslash: "a.kxarch" in
        // "C:\data\" is looked for as "C:\data\a.kxarch\" and left out when that directory exists.
        if (FindDirectory(mName + name + "\\") == nullptr)
            archives.insert(name);
    }
    if (MountFunction mount = GetMountFunction(eMountKXArchive)) {
        for (const String& name : archives) {
            // The archive gets this folder's open flags, so files inside it are treated as being
            // on the same class of media. A null result means the file was refused, and the loop
            // goes on with the next name.
            if (FileSys_Directory* archive = mount(mName + name, GetFileOpenFlags()))
                AddOwnedChild(archive, true, true);
        }
    }

    Set<String> zips;
    for (String name = FindFirstFile("*.zip"); !name.empty(); name = FindNextFile("*.zip"))
        zips.insert(name);
    if (MountFunction mount = GetMountFunction(eMountZip)) {
        for (const String& name : zips) {
            if (FileSys_Directory* zip = mount(mName + name, GetFileOpenFlags()))
                AddOwnedChild(zip, true, true);
        }
    }

    // Archives and zip files hold no mountable files of their own; asking them
    // would let a zip that lists its own name mount itself without end.
    for (const Ptr<FileSys_Directory>& child : mChildren) {
        if (std::find(mMountedChildren.begin(), mMountedChildren.end(), child.Get()) == mMountedChildren.end())
            child->MountArchives();
    }
}

FileInterface* FileSys_Directory::OpenFileBySymbol(const Symbol& symbol, int mode)
{
    return nullptr;
}

bool FileSys_Directory::CloseFile(FileInterface* file)
{
    if (file == nullptr)
        return false;
    // Close's answer has to be taken before the file is deleted. The file is gone even when the
    // answer is false, so the caller must not use the pointer again.
    const bool closed = file->Close();
    delete file;
    return closed;
}

bool FileSys_Directory::GetFileInfo(const String& name, FileTimes* times)
{
    return false;
}

bool FileSys_Directory::PrefetchFile(const String& name, uint32_t flags)
{
    return false;
}

void FileSys_Directory::GetFiles(Map<String, String>* files, const String& mask)
{
    if (files == nullptr || IsDisabled())
        return;
    for (String name = FindFirstFile(mask); !name.empty(); name = FindNextFile(mask)) {
        name.ToLower();
        const String key = name.FileName();
        // The first entry for a key stays, which gives the same winner as a lookup. "Door.TXT" in
        // "C:\data\" is stored as "door.txt" with the value "C:\data\door.txt"; the folder part
        // keeps its letters as they are.
        if (files->find(key) == files->end())
            (*files)[key] = GetName() + name;
    }
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->GetFiles(files, mask);
}

void FileSys_Directory::GetFileNames(Set<String>* names, const String& mask)
{
    if (names == nullptr || IsDisabled())
        return;
    for (String name = FindFirstFile(mask); !name.empty(); name = FindNextFile(mask)) {
        name.ToLower();
        names->insert(name.FileName());
    }
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->GetFileNames(names, mask);
}

FileSys_Directory* FileSys_Directory::FindDirectoryOf(const String& name)
{
    if (IsDisabled())
        return nullptr;
    // A directory that holds the name itself returns without touching the current directory; it is
    // changed by the parent that finds the name in a child. In a deeper tree each level on the way
    // up sets the same directory again.
    if (HasFile(name))
        return this;
    for (const Ptr<FileSys_Directory>& child : mChildren) {
        if (FileSys_Directory* found = child->FindDirectoryOf(name)) {
            if (FileSysBase* fileSys = FileSysBase::Get())
                fileSys->SetCurrentDirectory(found);
            return found;
        }
    }
    return nullptr;
}

OS::Look FileSys_Directory::LookForFile(const String& name)
{
    return HasFile(name) ? OS::Look::eThere : OS::Look::eNotThere;
}

FileSys_Directory* FileSys_Directory::LookForDirectoryOf(const String& name, bool& unknownBefore)
{
    // HasFile has no answer for "could not tell", so this version reports no unknown directory and
    // writes the output on every call.
    unknownBefore = false;
    return FindDirectoryOf(name);
}

bool FileSys_Directory::ResolveSymbol(SymbolQuery& query)
{
    return false;
}

bool FileSys_Directory::QualifyPathName(String& name)
{
    // The search may change the calling thread's current directory as FindDirectoryOf does. The
    // name is changed only on success: "door.txt" held by "C:\data\" becomes "C:\data\door.txt".
    FileSys_Directory* found = FindDirectoryOf(name);
    if (found == nullptr)
        return false;
    name = found->GetName() + name;
    return true;
}

bool FileSys_Directory::IsAvailable(int32_t size, int32_t extra, bool flag)
{
    return true;
}

void FileSys_Directory::SetFlags(uint32_t flags)
{
    // The incoming disabled bit is dropped and the directory's own kept: flags 0xA turn 0x1 into
    // 0x2, but 0x9 into 0xA. Children get the unmasked flags and do the same with their own bit.
    mFlags = (flags & ~eFlagDisabled) | (mFlags & eFlagDisabled);
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->SetFlags(flags);
}

bool FileSys_Directory::IsRemovableMedia()
{
    return (mFlags & eFlagRemovableMedia) != 0;
}

bool FileSys_Directory::IsMediaFlag4()
{
    return (mFlags & eFlagMediaClass4) != 0;
}

bool FileSys_Directory::IsMediaFlag64()
{
    return (mFlags & eFlagMediaClass64) != 0;
}

uint32_t FileSys_Directory::GetFileOpenFlags()
{
    // The order decides when several media bits are set: flags 0x6 give 2, not 4.
    if (IsRemovableMedia())
        return 2;
    if (IsMediaFlag4())
        return 4;
    if (IsMediaFlag64())
        return 64;
    return 1;
}

bool FileSys_Directory::ShouldRetry()
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return false;
    // Repeats are for removable media and class 4, each with its own test of the error. Both tests
    // read the calling thread's recorded error, so ask on the thread whose operation failed.
    if (IsRemovableMedia())
        return fileSys->IsRetryableError();
    if (IsMediaFlag4())
        return fileSys->IsRetryableMediaFlag4Error();
    return false;
}

String FileSys_Directory::GetPathName()
{
    return mName;
}

void FileSys_Directory::EndFind()
{
}

void FileSys_Directory::SetWriteBase(const String& base)
{
    // When the folder cannot be opened the base stays set with a null folder. That state must
    // refuse writes, as FileWin32::Open does, and not be taken for having no rule.
    SetWriteBase(base, base.empty() ? nullptr : OS::Folder::Open(base.c_str()));
}

void FileSys_Directory::SetWriteBase(const String& base, std::shared_ptr<OS::Folder> folder)
{
    mWriteBase = base;
    mpWriteFolder = std::move(folder);
}

bool FileSys_Directory::IsNameInside(const String& name, const char* operation)
{
    bool inside = true;
    if (name.size() >= 2 && name[1] == ':')
        inside = false;
    else if (!name.empty() && (name[0] == '\\' || name[0] == '/'))
        inside = false;
    else {
        size_t start = 0;
        // Walks the components between separators. "a\..\b" is refused at its second component,
        // while "..." and "a..b" pass because they are not exactly two dots. An empty name passes
        // as well.
        while (start <= name.size()) {
            size_t end = name.find_first_of("\\/", start);
            if (end == String::npos)
                end = name.size();
            if (end - start == 2 && name[start] == '.' && name[start + 1] == '.') {
                inside = false;
                break;
            }
            start = end + 1;
        }
    }
    if (!inside && operation != nullptr) {
        ConsoleLog(1, "FileSystem") << operation << ": Refused a name outside its directory: \"" << ShownPath(name)
                                    << "\"\n";
    }
    // The disk is given the bytes up to a NUL: the name checked must be the
    // name it reads.
    const OS::NameFault fault = OS::CheckPathText(std::string_view(name.data(), name.size()));
    // Tested only for names that passed above, so a refused name is logged once. The printed name
    // is cut at its first NUL: "ab", NUL, "cd" is shown as "ab".
    if (inside && fault != OS::NameFault::eNone) {
        inside = false;
        if (operation != nullptr)
            ConsoleLog(0, "FileSystem") << operation << ": Refused a name that " << OS::NameFaultText(fault) << ": \""
                                        << ShownPath(String(name.data(), std::min(name.find('\0'), name.size()))) << "\"\n";
    }
    return inside;
}

void FileSys_Directory::AddOwnedChild(FileSys_Directory* child, bool sorted, bool mounted)
{
    if (child == nullptr)
        return;
    // This list decides what ClearChildren deletes; mMountedChildren only marks the children that
    // MountArchives must not ask for files of their own.
    mOwnedChildren.push_back(child);
    if (mounted)
        mMountedChildren.push_back(child);
    if (sorted)
        AddChildSorted(child);
    else
        AddChild(child, false);
}

void FileSys_Directory::ClearChildren()
{
    // The search list is emptied before the deletes so that it never holds a destroyed child.
    mChildren.clear();
    mMountedChildren.clear();
    List<FileSys_Directory*> owned;
    // The owned list is moved to a local first: should a child's destructor lead back here, the
    // member is already empty and nothing is deleted twice.
    owned.swap(mOwnedChildren);
    for (FileSys_Directory* child : owned)
        delete child;
}
