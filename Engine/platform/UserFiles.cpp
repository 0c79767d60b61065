#include "platform/UserFiles.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "platform/Platform.h"
#include "platform/os/OsPlayerTexts.h"
#include "platform/os/OsWriteBelow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace UserFiles {

bool IsPlayerFile(const String& name)
{
    if (name.empty() || name[0] == '.')
        return false;
    return name.EqualsNoCase(String("prefs.prop")) || name.GetExtension().EqualsNoCase(String("save"));
}

Reading ReadsWhole(const String& path)
{
    if (Reading (*reader)(const char*) = Platform::GetHooks().mpReadsWhole)
        return reader(path.c_str());
    OS::FileHandle* file = OS::OpenFile(path.c_str(), OS::eFileAccessRead, OS::eFileOpenExisting);
    if (file == nullptr)
        return Reading::eUnknown;
    OS::CloseFile(file);
    return Reading::eWhole;
}

namespace {

// Each label's text, in the order of KeptLabel.
constexpr const char* kLabelTexts[] = {"replaced", "damaged", "interrupted"};
static_assert(std::size(kLabelTexts) == static_cast<size_t>(KeptLabel::eInterrupted) + 1, "a text for each label");

} // namespace

const char* LabelText(KeptLabel label)
{
    return kLabelTexts[static_cast<size_t>(label)];
}

namespace {

// Of the copies kept aside of one file in one folder, this many stay.
constexpr size_t kKeptCopies = 3;

// The names of a folder's entries other than folders.
bool ListFolder(const String& folder, std::vector<String>& names)
{
    names.clear();
    OS::FindData entry;
    const String pattern = folder + "*.*";
    OS::FindHandle* find = OS::FindFirst(pattern.c_str(), entry);
    if (find == nullptr)
        return OS::GetLastError() == ENOENT;
    do {
        if (!entry.mbFolder)
            names.push_back(String(entry.mName.c_str()));
    } while (OS::FindNext(find, entry));
    OS::FindClose(find);
    return true;
}

} // namespace

Access::Access()
    : mLook([](const String& path, OS::PathInfo& info) {
          // A file by its name exactly; a folder (ending with a separator)
          // as the folders on the way.
          const bool folder = !path.empty() && (path.back() == '\\' || path.back() == '/');
          const OS::NameMatch match = folder ? OS::NameMatch::eAnyCase : OS::NameMatch::eExactName;
          return OS::LookAtPath(path.c_str(), info, match) != OS::Look::eUnknown;
      }),
      mList(&ListFolder),
      mOpen([](const String& path) {
          return OS::OpenFile(path.c_str(), OS::eFileAccessRead, OS::eFileOpenExisting, OS::NameMatch::eExactName);
      }),
      mRead([](OS::FileHandle* file, void* buffer, int64_t count) { return OS::ReadFile(file, buffer, count); }),
      mReadsWhole(&ReadsWhole),
      mPermits([](const String& path, uint32_t& bits) { return OS::LookForFileAccess(path.c_str(), bits) != OS::Look::eUnknown; }),
      mCopy([](const String& from, const String& to) {
          return OS::CopyFileBelow(to.Path().c_str(), from.c_str(), to.c_str(), OS::NameMatch::eExactName);
      }),
      mIsPlayers([](const String&, bool& players) { return players = true; })
{
}

String KeepAside(const String& path, KeptLabel label, const String& folder)
{
    String into = folder.empty() ? path.Path() : folder;
    if (!into.empty() && into.back() != '\\' && into.back() != '/')
        into += "\\";
    const String base = into + path.FileName() + "." + LabelText(label);
    // Each name tried is held by a file of the folder, so the folder's size
    // bounds the search.
    for (int copy = 1; copy < std::numeric_limits<int>::max(); ++copy) {
        String kept = base;
        if (copy > 1)
            kept += "-" + String(copy);
        const OS::Look look = OS::LookForPath(kept.c_str(), OS::NameMatch::eExactName);
        if (look == OS::Look::eThere)
            continue;
        if (look == OS::Look::eUnknown)
            break;
        if (OS::MoveFileBetween(path.Path().c_str(), path.c_str(), into.c_str(), kept.c_str(),
                                OS::NameMatch::eExactName))
            return kept;
        if (OS::GetLastError() != EEXIST)
            break;
    }
    return String();
}

namespace {

// What a copy of a player's file is, as found, in the order of their ranks:
// only a regular file is a player's, and one that reads whole outranks one
// that does not.
enum class State {
    // A look at it failed: nothing is known of it.
    eUnknown,
    eMissing,
    // Something else holds the name (a folder, a pipe), or a file this user
    // may not read: it is left alone, and nothing goes there.
    eBlocked,
    // A regular file not read yet.
    eUnread,
    eNotWhole,
    eWhole,
};

struct Copy {
    String mPath;
    State mState = State::eUnknown;
    // Why it is unknown or blocked.
    int mError = 0;
    uint64_t mTime = 0;
    uint64_t mSize = 0;
    uint64_t mDevice = 0;
    uint64_t mInode = 0;

    bool IsFile() const { return mState >= State::eUnread; }
    // Blocked by a permission: said, unlike a pipe or a folder.
    bool IsRefused() const { return mState == State::eBlocked && (mError == EACCES || mError == EPERM); }
    // Another user's file in a folder others can write (OS::IsUsersOwn).
    bool IsAnotherUsers() const { return mState == State::eBlocked && mError == OS::kErrorAnotherUsersFile; }
    FailedLook Failure() const { return {mPath, mError}; }
};

int LastErrorOr(int fallback)
{
    return OS::GetLastError() != 0 ? OS::GetLastError() : fallback;
}

// The finest step a disk that holds this time may have: a whole-second time
// may come from a disk that holds no finer (ext4 with small inodes, exFAT),
// an even one from a two-second disk (FAT). Times are FILETIME (100 ns).
uint64_t TimeStep(uint64_t time)
{
    constexpr uint64_t kSecond = 10000000;
    if (time % kSecond != 0)
        return 1;
    return (time / kSecond) % 2 != 0 ? kSecond : 2 * kSecond;
}

// Newer at the coarser step of the two disks: within one step, neither is.
bool Newer(const Copy& a, const Copy& b)
{
    const uint64_t step = std::max(TimeStep(a.mTime), TimeStep(b.mTime));
    return a.mTime / step > b.mTime / step;
}

// Whether the challenger wins over the copy that holds the place: it is a
// file, of a higher rank, or of the same rank and newer. Ties go to the
// holder, so that nothing moves for an equal copy.
bool Wins(const Copy& challenger, const Copy& holder)
{
    if (!challenger.IsFile())
        return false;
    if (!holder.IsFile())
        return true;
    if (challenger.mState != holder.mState)
        return challenger.mState > holder.mState;
    return Newer(challenger, holder);
}

// One file under two names (a folder reached by two paths, a second link).
bool SameFile(const Copy& a, const Copy& b)
{
    return a.IsFile() && b.IsFile() && a.mDevice == b.mDevice && a.mInode == b.mInode;
}

enum class Match { eSame, eDiffer, eUnknown };

// Whether the entry is a copy of the file kept aside under one of the labels:
// "<name>.<label>" or "<name>.<label>-<n>".
bool IsKeptCopyOf(const String& entry, const String& name)
{
    if (entry.size() <= name.size() + 1 || entry.compare(0, name.size(), name) != 0 ||
        entry[name.size()] != '.')
        return false;
    const std::string rest(entry.c_str() + name.size() + 1);
    for (const char* text : kLabelTexts) {
        const size_t length = std::strlen(text);
        if (rest.compare(0, length, text) != 0)
            continue;
        if (rest.size() == length)
            return true;
        return rest.size() > length + 1 && rest[length] == '-' &&
               std::all_of(rest.begin() + length + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

// "\"<path>\" could not be looked at (<error>)".
std::string NotLookedAt(const FailedLook& failed)
{
    return OS::GetPlayerText(OS::ePlayerTextNotLookedAt, ShownPath(failed.mPath).c_str(),
                             OS::GetPlayerErrorText(failed.mError).c_str());
}

// The looks of one pass through the access. Each answers its own result.
class Disk {
public:
    explicit Disk(const Access& access) : mAccess(access) {}

    const Access& GetAccess() const { return mAccess; }

    // What is at the path, and, unless asked not to, whether it reads whole.
    Copy Look(const String& path, bool read = true) const
    {
        Copy copy;
        copy.mPath = path;
        OS::PathInfo info;
        if (!mAccess.mLook(path, info)) {
            copy.mError = LastErrorOr(EIO);
            return copy;
        }
        copy.mDevice = info.mDevice;
        copy.mInode = info.mInode;
        switch (info.mKind) {
        case OS::PathInfo::eMissing:
            copy.mState = State::eMissing;
            return copy;
        case OS::PathInfo::eFolder:
        case OS::PathInfo::eOther:
            copy.mState = State::eBlocked;
            copy.mError = info.mKind == OS::PathInfo::eFolder ? EISDIR : OS::kErrorNotRegularFile;
            return copy;
        case OS::PathInfo::eFile:
            break;
        }
        // Whose it is: another user's file is none of the player's.
        OS::PathInfo folder;
        if (!mAccess.mLook(path.Path(), folder)) {
            copy.mError = LastErrorOr(EIO);
            return copy;
        }
        if (!OS::IsUsersOwn(info, folder)) {
            copy.mState = State::eBlocked;
            copy.mError = OS::kErrorAnotherUsersFile;
            return copy;
        }
        copy.mState = State::eUnread;
        copy.mTime = info.mLastWriteTime;
        copy.mSize = info.mSize;
        if (read)
            Read(copy);
        return copy;
    }

    // Whether the file reads whole.
    void Read(Copy& copy) const
    {
        const Reading reading = mAccess.mReadsWhole(copy.mPath);
        if (reading != Reading::eUnknown) {
            copy.mState = reading == Reading::eWhole ? State::eWhole : State::eNotWhole;
            return;
        }
        // A file this user may not read is none the player can use; any
        // other failure says nothing of it.
        copy.mError = LastErrorOr(EIO);
        copy.mState = copy.mError == EACCES || copy.mError == EPERM ? State::eBlocked : State::eUnknown;
    }

    bool List(const String& folder, std::vector<String>& names, FailedLook& failed) const
    {
        if (mAccess.mList(folder, names))
            return true;
        names.clear();
        failed = {folder, LastErrorOr(EIO)};
        return false;
    }

    // Whether two copies hold the same bytes: a copy made earlier, whose
    // time the disk may hold less finely than its source's. A file is
    // always the same as itself, whatever it holds. On unknown, the look
    // that failed.
    Match Compare(const Copy& a, const Copy& b, FailedLook& failed) const
    {
        if (SameFile(a, b))
            return Match::eSame;
        if (a.mSize != b.mSize)
            return Match::eDiffer;
        const auto fails = [&failed](const Copy& copy) {
            failed = {copy.mPath, LastErrorOr(EIO)};
            return Match::eUnknown;
        };
        OS::FileHandle* first = mAccess.mOpen(a.mPath);
        if (first == nullptr)
            return fails(a);
        OS::FileHandle* second = mAccess.mOpen(b.mPath);
        if (second == nullptr) {
            const Match match = fails(b);
            OS::CloseFile(first);
            return match;
        }
        std::vector<char> one(1 << 16);
        std::vector<char> other(one.size());
        Match match = Match::eSame;
        for (;;) {
            const int64_t got = mAccess.mRead(first, one.data(), static_cast<int64_t>(one.size()));
            if (got < 0) {
                match = fails(a);
                break;
            }
            const int64_t also = mAccess.mRead(second, other.data(), static_cast<int64_t>(other.size()));
            if (also < 0) {
                match = fails(b);
                break;
            }
            if (got != also || std::memcmp(one.data(), other.data(), static_cast<size_t>(got)) != 0) {
                match = Match::eDiffer;
                break;
            }
            if (got == 0)
                break;
        }
        OS::CloseFile(second);
        OS::CloseFile(first);
        return match;
    }

    // Removes the copy while its name still holds the file looked at, by its
    // name as listed: a name that reaches another file (another letter
    // case) is left.
    bool Remove(const Copy& copy) const
    {
        OS::PathInfo info;
        if (!mAccess.mLook(copy.mPath, info) || info.mKind != OS::PathInfo::eFile || info.mDevice != copy.mDevice ||
            info.mInode != copy.mInode)
            return false;
        return OS::DeleteFileBelow(copy.mPath.Path().c_str(), copy.mPath.c_str(), OS::NameMatch::eExactName);
    }

    // A folder: whether it is one, and what it allows.
    struct Folder {
        Copy mLook;
        // Unknown when mPermits failed.
        bool mbAccessKnown = false;
        bool mbWritable = false;
        bool mbReadable = false;
        FailedLook mAccessFailure;

        bool IsFolder() const { return mLook.mState == State::eBlocked && mLook.mError == EISDIR; }
        bool IsKnown() const { return mLook.mState != State::eUnknown && mbAccessKnown; }
        FailedLook Failure() const { return mLook.mState == State::eUnknown ? mLook.Failure() : mAccessFailure; }
    };
    Folder LookAtFolder(const String& path) const
    {
        Folder folder;
        folder.mLook = Look(path, false);
        uint32_t bits = 0;
        folder.mbAccessKnown = mAccess.mPermits(path, bits);
        if (!folder.mbAccessKnown)
            folder.mAccessFailure = {path, LastErrorOr(EIO)};
        folder.mbWritable = (bits & OS::eAccessWritable) != 0;
        folder.mbReadable = (bits & OS::eAccessReadable) != 0;
        return folder;
    }

private:
    const Access& mAccess;
};

// One line for each copy kept aside: where it went and why.
void ReportKept(const String& path, const String& kept, const String& why)
{
    ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextFileKept, ShownPath(path).c_str(), ShownPath(kept).c_str(),
                                       why.c_str())
                         .c_str()
                  << "\n";
}

void Merge(Pruned& into, const Pruned& pruned)
{
    into.mRemoved.insert(into.mRemoved.end(), pruned.mRemoved.begin(), pruned.mRemoved.end());
    if (!into.mUnknown.IsSet())
        into.mUnknown = pruned.mUnknown;
    into.mLeft.insert(into.mLeft.end(), pruned.mLeft.begin(), pruned.mLeft.end());
}

// Puts the winning copy (from the other folder) in the place of the holder,
// which is kept aside first; should the copy fail or not read back whole,
// the holder takes its place again. False on failure, with the error in
// OS::GetLastError. The kept copy is said, and the bound applied.
bool Bring(const Disk& disk, const Copy& winner, const Copy& holder, Pruned& pruned)
{
    const Access& access = disk.GetAccess();
    String kept;
    if (holder.IsFile()) {
        kept = KeepAside(holder.mPath, holder.mState == State::eWhole ? KeptLabel::eReplaced : KeptLabel::eDamaged);
        if (kept.empty())
            return false;
    }
    bool arrived = access.mCopy(winner.mPath, holder.mPath);
    int error = arrived ? 0 : OS::GetLastError();
    if (arrived && winner.mState == State::eWhole && access.mReadsWhole(holder.mPath) != Reading::eWhole) {
        OS::DeleteFileBelow(holder.mPath.Path().c_str(), holder.mPath.c_str(), OS::NameMatch::eExactName);
        arrived = false;
        error = EIO;
    }
    if (!arrived) {
        if (!kept.empty())
            OS::MoveFileBelow(kept.Path().c_str(), kept.c_str(), holder.mPath.c_str(), OS::NameMatch::eExactName);
        OS::SetLastError(error);
        return false;
    }
    if (!kept.empty()) {
        const String why = OS::GetPlayerText(holder.mState == State::eWhole ? OS::ePlayerTextNewerCopyTookPlace
                                                                            : OS::ePlayerTextNotWholeCopyTookPlace,
                                             ShownPath(winner.mPath.Path()).c_str())
                               .c_str();
        ReportKept(holder.mPath, kept, why);
        Merge(pruned, PruneKept(kept, holder.mPath, access));
    }
    return true;
}

// The names of the player's files whose copies the last Settle left unknown;
// every name when a listing failed. Set once at start, read by the loaders.
struct Unsettled {
    bool mbAll = false;
    std::vector<String> mNames;
};
Unsettled sUnsettled;

// What bringing the documents folder's newer files into the game's folder
// did (BringIn).
struct BroughtIn {
    int mCopied = 0;
    FailedLook mFailure;
};

// Another user's files the last Settle met, each said once in the run.
std::vector<String> sAnotherUsers;

// True when the path was not noted yet (paths as the console shows them).
bool NoteAnotherUsers(const String& path)
{
    const String shown = ShownPath(path);
    if (std::any_of(sAnotherUsers.begin(), sAnotherUsers.end(),
                    [&shown](const String& noted) { return ShownPath(noted) == shown; }))
        return false;
    sAnotherUsers.push_back(path);
    return true;
}

void NoteAnotherUsers(const Copy& copy)
{
    if (copy.IsAnotherUsers())
        NoteAnotherUsers(copy.mPath);
}

// While the documents folder cannot be used, the game's folder stands in for
// it: each of the player's files of the documents folder that wins over the
// game folder's copy is copied there, so that the player keeps seeing the
// newest saves and preferences. A copy that could not be looked at is left
// as it is, and its name unsettled.
BroughtIn BringIn(const Disk& disk, const String& from, const String& to, Pruned& pruned)
{
    BroughtIn result;
    const auto failed = [&result](const String& name, const FailedLook& look) {
        sUnsettled.mNames.push_back(name);
        if (!result.mFailure.IsSet())
            result.mFailure = look;
    };
    std::vector<String> names;
    if (!disk.List(from, names, result.mFailure))
        sUnsettled.mbAll = true;
    for (const String& name : names) {
        if (!IsPlayerFile(name))
            continue;
        const Copy theirs = disk.Look(from + name);
        if (theirs.mState == State::eUnknown) {
            failed(name, theirs.Failure());
            continue;
        }
        const Copy held = disk.Look(to + name);
        if (held.mState == State::eUnknown) {
            failed(name, held.Failure());
            continue;
        }
        NoteAnotherUsers(held);
        if (held.mState == State::eBlocked || !Wins(theirs, held))
            continue;
        if (held.IsFile()) {
            FailedLook look;
            const Match match = disk.Compare(theirs, held, look);
            if (match == Match::eUnknown)
                failed(name, look);
            if (match != Match::eDiffer)
                continue;
        }
        if (Bring(disk, theirs, held, pruned))
            ++result.mCopied;
    }
    return result;
}

struct Returned {
    int mMoved = 0;
    int mRemoved = 0;
    int mFailed = 0;
    int mError = 0;
    // A look failed before anything was done: the files stay where they are.
    FailedLook mUnknown;
    // The game's folder could not be written: its copies stay.
    bool mbLeftInGameFolder = false;
    // Copies of the game's folder this user may not read: left there.
    std::vector<FailedLook> mRefused;
};

// The stem of the probe's name (OS::ProcessOwnName): a name of this
// process's own, so that neither a stale probe nor another player's is taken
// for this one.
constexpr const char* kProbeStem = "userfiles.probe";

bool IsProbe(const String& name)
{
    const std::string prefix = std::string(".") + kProbeStem + ".";
    return name.compare(0, prefix.size(), prefix.c_str()) == 0;
}

// The probes of the folder (names: its listing) that starts whose process is
// gone could not remove.
void RemoveLeftProbes(const String& folder, const std::vector<String>& names)
{
    for (const String& name : names)
        if (IsProbe(name) && OS::IsLeftBehind(name.c_str()))
            OS::DeleteFileBelow(folder.c_str(), (folder + name).c_str(), OS::NameMatch::eExactName);
}

// Whether a file made in the first folder shows up in the second: then they
// are one folder, whatever their looks say (a view of a folder with a device
// of its own shows its files under other device numbers). Unknown when the
// probe could not be made or looked for. It is removed whatever the look
// answered.

Match ShowsUpIn(const Disk& disk, const String& folder, const String& other)
{
    const std::shared_ptr<OS::Folder> handle = OS::Folder::Open(folder.c_str());
    if (handle == nullptr)
        return Match::eUnknown;
    const std::string probe = OS::ProcessOwnName(kProbeStem);
    OS::PathInfo info;
    // A name nothing holds in either folder, so that the look finds this
    // probe or none.
    if (handle->LookAt(probe, info) != OS::Look::eNotThere || !disk.GetAccess().mLook(other + probe.c_str(), info) ||
        info.mKind != OS::PathInfo::eMissing)
        return Match::eUnknown;
    OS::FileHandle* made = handle->OpenFile(probe, OS::eFileAccessWrite, OS::eFileOpenAlways);
    if (made == nullptr)
        return Match::eUnknown;
    OS::CloseFile(made);
    const bool looked = disk.GetAccess().mLook(other + probe.c_str(), info);
    handle->DeleteFile(probe);
    if (!looked)
        return Match::eUnknown;
    return info.mKind == OS::PathInfo::eMissing ? Match::eDiffer : Match::eSame;
}

// Once the documents folder can be written again, the player's files the
// game's folder took go back. Every copy is looked at first: when a look
// fails, nothing is done. Then each copy there that wins is copied over the
// documents folder's (kept aside first). Only when all of them arrived whole,
// and the two folders are shown apart, are the game folder's copies removed:
// the moved ones and those the documents folder's copies beat (a damaged one
// is kept aside in the documents folder instead). When one cannot go back,
// the game's folder keeps every copy and stays in use. A kill between the
// steps leaves a whole copy of each file; the next start finishes the move.
Returned Return(const Disk& disk, const String& standIn, const String& documents, bool standInWritable,
                Pruned& pruned)
{
    Returned result;
    struct Leaving {
        Copy mTheirs;
        Copy mHeld;
        bool mbMoves;
        // The documents folder holds the same bytes.
        bool mbSame;
    };
    std::vector<Leaving> leaving;
    std::vector<String> names;
    if (!disk.List(standIn, names, result.mUnknown))
        return result;
    RemoveLeftProbes(standIn, names);
    for (const String& name : names) {
        if (!IsPlayerFile(name))
            continue;
        const Copy theirs = disk.Look(standIn + name);
        if (theirs.mState == State::eUnknown) {
            result.mUnknown = theirs.Failure();
            return result;
        }
        if (theirs.IsRefused())
            result.mRefused.push_back(theirs.Failure());
        NoteAnotherUsers(theirs);
        if (!theirs.IsFile())
            continue;
        const Copy held = disk.Look(documents + name);
        if (held.mState == State::eUnknown) {
            result.mUnknown = held.Failure();
            return result;
        }
        NoteAnotherUsers(held);
        // One file under two names is no copy of itself.
        if (SameFile(theirs, held))
            continue;
        const Match match = held.IsFile() ? disk.Compare(theirs, held, result.mUnknown) : Match::eDiffer;
        if (match == Match::eUnknown)
            return result;
        const bool same = match == Match::eSame;
        leaving.push_back({theirs, held, !same && Wins(theirs, held), same});
    }
    for (Leaving& file : leaving) {
        if (!file.mbMoves)
            continue;
        if (file.mHeld.mState == State::eBlocked || !Bring(disk, file.mTheirs, file.mHeld, pruned)) {
            ++result.mFailed;
            result.mError = file.mHeld.mState == State::eBlocked ? file.mHeld.mError : OS::GetLastError();
            file.mbMoves = false;
            continue;
        }
        ++result.mMoved;
    }
    if (result.mFailed > 0 || leaving.empty())
        return result;
    if (!standInWritable) {
        result.mbLeftInGameFolder = result.mMoved > 0;
        return result;
    }
    // A copy goes only once the one that beat it is shown to stay.
    if (ShowsUpIn(disk, standIn, documents) != Match::eDiffer)
        return result;
    for (const Leaving& file : leaving) {
        const Copy& theirs = file.mTheirs;
        if (file.mbMoves || file.mbSame || theirs.mState == State::eWhole) {
            if (disk.Remove(theirs) && !file.mbMoves)
                ++result.mRemoved;
            continue;
        }
        const String kept = KeepAside(theirs.mPath, KeptLabel::eDamaged, documents);
        if (!kept.empty()) {
            const String why =
                OS::GetPlayerText(OS::ePlayerTextNotWholeCopyUsed, ShownPath(documents).c_str()).c_str();
            ReportKept(theirs.mPath, kept, why);
            Merge(pruned, PruneKept(kept, file.mHeld.mPath, disk.GetAccess()));
        }
    }
    return result;
}

// Where a start's files go and why, decided before anything is said.
struct Decision {
    bool mbGame = false;
    // Why the game's folder stands in.
    OS::PlayerText mReason = OS::ePlayerTextCount;
    // The look that failed, when it is the reason (ePlayerTextKeptFilesStay).
    FailedLook mReasonLook;
    // Neither folder can be written: the documents folder is read as it is.
    bool mbNeitherWritable = false;
    Returned mReturned;
    // The documents folder is read for newer copies (BringIn).
    bool mbBringsIn = false;
    BroughtIn mBroughtIn;
    // Files and folders left where they are.
    std::vector<FailedLook> mLeft;
    Pruned mPruned;
};

Decision Decide(const String& documents, const String& game, const Access& access)
{
    const Disk disk(access);
    Decision decision;
    if (documents.empty()) {
        decision.mbGame = true;
        decision.mReason = OS::ePlayerTextNoDocumentsFolder;
        return decision;
    }
    const Disk::Folder docs = disk.LookAtFolder(documents);
    const Disk::Folder ours = disk.LookAtFolder(game);
    // A documents folder that could not be looked at is used as it is: the
    // game's folder would start the player afresh.
    if (!docs.IsKnown()) {
        decision.mLeft.push_back(docs.Failure());
        sUnsettled.mbAll = true;
        return decision;
    }
    // The two paths may reach one folder: then nothing is anywhere else, and
    // of its two spellings (a read-only view of a writable folder) the one
    // that can be written is used.
    if (docs.IsFolder() && ours.IsFolder() && docs.mLook.mDevice == ours.mLook.mDevice &&
        docs.mLook.mInode == ours.mLook.mInode) {
        decision.mbGame = !docs.mbWritable && ours.mbAccessKnown && ours.mbWritable;
        return decision;
    }
    // Only a game folder known to be writable stands in.
    const bool gameWritable = ours.mbAccessKnown && ours.mbWritable;
    if (!docs.IsFolder() || !docs.mbWritable) {
        if (!gameWritable && docs.IsFolder() && docs.mbReadable) {
            decision.mbNeitherWritable = true;
            return decision;
        }
        decision.mbGame = true;
        decision.mReason = OS::ePlayerTextDocumentsNotWritable;
        decision.mbBringsIn = docs.IsFolder() && docs.mbReadable;
    } else {
        if (ours.mLook.mState == State::eUnknown)
            decision.mReturned.mUnknown = ours.mLook.Failure();
        else
            decision.mReturned = Return(disk, game, documents, gameWritable, decision.mPruned);
        const Returned& returned = decision.mReturned;
        decision.mLeft = returned.mRefused;
        if (returned.mUnknown.IsSet()) {
            if (!gameWritable) {
                decision.mLeft.push_back(returned.mUnknown);
                sUnsettled.mbAll = true;
                return decision;
            }
            decision.mbGame = true;
            decision.mReason = OS::ePlayerTextKeptFilesStay;
            decision.mReasonLook = returned.mUnknown;
        } else if (returned.mFailed > 0) {
            decision.mbGame = true;
            decision.mReason = OS::ePlayerTextKeptFilesNotBack;
        } else {
            return decision;
        }
        decision.mbBringsIn = docs.mbReadable;
    }
    if (decision.mbBringsIn)
        decision.mBroughtIn = BringIn(disk, documents, game, decision.mPruned);
    return decision;
}

void Report(const Decision& decision, const String& documents, const String& game)
{
    const Returned& returned = decision.mReturned;
    if (decision.mbNeitherWritable) {
        ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextUserFilesGoTo, ShownPath(documents).c_str(),
                                           OS::GetPlayerText(OS::ePlayerTextDocumentsNotWritable).c_str())
                             .c_str()
                      << OS::GetPlayerText(OS::ePlayerTextGameFolderKeepsCopies).c_str() << ".\n";
    } else if (!decision.mbGame && returned.mMoved + returned.mRemoved > 0) {
        std::string text = OS::GetPlayerText(OS::ePlayerTextUserFilesBack, ShownPath(game).c_str(),
                                             ShownPath(documents).c_str(), std::to_string(returned.mMoved).c_str(),
                                             std::to_string(returned.mRemoved).c_str());
        if (returned.mbLeftInGameFolder)
            text += OS::GetPlayerText(OS::ePlayerTextGameFolderKeepsCopies);
        ConsoleLog(0) << text.c_str() << ".\n";
    }
    if (decision.mbGame && decision.mReason != OS::ePlayerTextCount) {
        std::string reason;
        if (decision.mReason == OS::ePlayerTextKeptFilesStay)
            reason = OS::GetPlayerText(OS::ePlayerTextKeptFilesStay, NotLookedAt(decision.mReasonLook).c_str());
        else if (decision.mReason == OS::ePlayerTextKeptFilesNotBack)
            reason = OS::GetPlayerText(OS::ePlayerTextKeptFilesNotBack, std::to_string(returned.mFailed).c_str(),
                                       OS::GetPlayerErrorText(returned.mError).c_str());
        else
            reason = OS::GetPlayerText(decision.mReason);
        std::string text = OS::GetPlayerText(OS::ePlayerTextUserFilesGoTo, ShownPath(game).c_str(), reason.c_str());
        if (decision.mbBringsIn)
            text += OS::GetPlayerText(OS::ePlayerTextFilesCopied, std::to_string(decision.mBroughtIn.mCopied).c_str(),
                                      ShownPath(documents).c_str());
        // The reason already names a failed look.
        if (decision.mBroughtIn.mFailure.IsSet() && !decision.mReasonLook.IsSet())
            text += OS::GetPlayerText(OS::ePlayerTextFolderLeft, NotLookedAt(decision.mBroughtIn.mFailure).c_str());
        ConsoleLog(0) << text.c_str() << ".\n";
    }
    for (const FailedLook& left : decision.mLeft)
        ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextFileLeft, NotLookedAt(left).c_str()).c_str() << "\n";
    for (const String& theirs : sAnotherUsers)
        ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextAnotherUsersFileLeft, ShownPath(theirs).c_str()).c_str()
                      << "\n";
    ReportPruned(decision.mPruned);
}

} // namespace

bool IsUnsettled(const String& name)
{
    if (sUnsettled.mbAll)
        return true;
    return std::any_of(sUnsettled.mNames.begin(), sUnsettled.mNames.end(),
                       [&name](const String& unsettled) { return unsettled.EqualsNoCase(name); });
}

Pruned PruneKept(const String& kept, const String& inPlace, const Access& access)
{
    Pruned pruned;
    const Disk disk(access);
    const String folder = kept.Path();
    const String name = inPlace.FileName();
    const String keptName = kept.FileName();
    std::vector<String> names;
    if (!disk.List(folder, names, pruned.mUnknown))
        return pruned;
    Copy newest;
    std::vector<Copy> older;
    for (const String& entry : names) {
        if (!IsKeptCopyOf(entry, name))
            continue;
        const Copy copy = disk.Look(folder + entry, false);
        if (entry == keptName) {
            if (copy.mState == State::eUnknown) {
                pruned.mUnknown = copy.Failure();
                return pruned;
            }
            newest = copy;
        } else if (copy.mState == State::eUnknown) {
            pruned.mLeft.push_back(copy.Failure());
        } else if (copy.IsFile()) {
            older.push_back(copy);
        }
    }
    // The player's own preferences: the newest copy kept after a start that
    // did not end that holds the player's file (Access::mIsPlayers), in
    // every spell of such starts whatever its name. The bound never removes
    // it; it is one of those kept. A copy that cannot be told is left.
    const auto marked = [&name](const Copy& copy) {
        const std::string rest(copy.mPath.FileName().c_str() + name.size() + 1);
        const char* label = LabelText(KeptLabel::eInterrupted);
        return rest.compare(0, std::strlen(label), label) == 0;
    };
    std::vector<Copy*> candidates;
    if (newest.IsFile() && marked(newest))
        candidates.push_back(&newest);
    for (Copy& copy : older)
        if (marked(copy))
            candidates.push_back(&copy);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Copy* a, const Copy* b) { return a->mTime > b->mTime; });
    Copy own;
    std::vector<String> untold;
    for (const Copy* copy : candidates) {
        bool players = false;
        if (!disk.GetAccess().mIsPlayers(copy->mPath, players)) {
            pruned.mLeft.push_back({copy->mPath, LastErrorOr(EIO)});
            untold.push_back(copy->mPath);
        } else if (players) {
            own = *copy;
            break;
        }
    }
    const bool ownIsNewest = own.IsFile() && own.mPath == newest.mPath;
    older.erase(std::remove_if(older.begin(), older.end(),
                               [&](const Copy& copy) {
                                   return copy.mPath == own.mPath ||
                                          std::find(untold.begin(), untold.end(), copy.mPath) != untold.end();
                               }),
                older.end());
    const bool ownIsOlder = own.IsFile() && !ownIsNewest;
    // Copies equal in bytes are one copy: an older one the kept copy holds
    // the bytes of goes first. One that cannot be compared is left.
    std::vector<Copy> going;
    std::vector<Copy> others;
    // A copy just kept that holds the player's own bytes goes instead.
    if (ownIsOlder && newest.IsFile()) {
        FailedLook failed;
        const Match match = disk.Compare(newest, own, failed);
        if (match == Match::eUnknown) {
            pruned.mUnknown = failed;
            return pruned;
        }
        if (match == Match::eSame) {
            if (disk.Remove(newest))
                pruned.mRemoved.push_back(newest.mPath);
            return pruned;
        }
    }
    for (const Copy& copy : older) {
        FailedLook failed;
        const Match match = newest.IsFile() ? disk.Compare(newest, copy, failed) : Match::eDiffer;
        if (match == Match::eUnknown && failed.mPath == newest.mPath) {
            pruned.mUnknown = failed;
            return pruned;
        }
        if (match == Match::eUnknown)
            pruned.mLeft.push_back(failed);
        else if (match == Match::eSame)
            going.push_back(copy);
        else
            others.push_back(copy);
    }
    // The bound, while the file in place reads whole: copies that do not
    // read whole go before those that do, the oldest first. A copy that
    // cannot be read is left, and does not count.
    if (others.size() + (ownIsOlder ? 1 : 0) >= kKeptCopies) {
        const Copy place = disk.Look(inPlace);
        if (place.mState == State::eUnknown) {
            pruned.mUnknown = place.Failure();
            return pruned;
        }
        if (place.mState == State::eWhole) {
            std::vector<Copy> read;
            for (Copy& copy : others) {
                disk.Read(copy);
                if (copy.IsFile())
                    read.push_back(copy);
                else
                    pruned.mLeft.push_back(copy.Failure());
            }
            std::stable_sort(read.begin(), read.end(), [](const Copy& a, const Copy& b) {
                return a.mState != b.mState ? a.mState < b.mState : a.mTime < b.mTime;
            });
            const size_t stay = kKeptCopies - 1 - (ownIsOlder ? 1 : 0);
            for (size_t index = 0; index + stay < read.size(); ++index)
                going.push_back(read[index]);
        }
    }
    std::sort(going.begin(), going.end(), [](const Copy& a, const Copy& b) { return a.mPath < b.mPath; });
    for (const Copy& copy : going)
        if (disk.Remove(copy))
            pruned.mRemoved.push_back(copy.mPath);
    return pruned;
}

void ReportPruned(const Pruned& pruned)
{
    if (pruned.mUnknown.IsSet())
        ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextKeptCopiesStay, NotLookedAt(pruned.mUnknown).c_str()).c_str()
                      << "\n";
    for (const FailedLook& left : pruned.mLeft)
        ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextFileLeft, NotLookedAt(left).c_str()).c_str() << "\n";
    if (pruned.mRemoved.empty())
        return;
    std::string removed;
    for (size_t index = 0; index < pruned.mRemoved.size(); ++index) {
        removed += index > 0 ? ", \"" : "\"";
        removed += ShownPath(pruned.mRemoved[index]).c_str();
        removed += "\"";
    }
    ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextKeptCopiesRemoved, std::to_string(kKeptCopies).c_str(),
                                       removed.c_str())
                         .c_str()
                  << "\n";
}

bool IsAnotherUsersFile(const String& path, const Access& access)
{
    const Copy copy = Disk(access).Look(path, false);
    if (!copy.IsAnotherUsers())
        return false;
    if (NoteAnotherUsers(path))
        ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextAnotherUsersFileLeft, ShownPath(path).c_str()).c_str()
                      << "\n";
    return true;
}

String Settle(const String& documents, const String& game, const Access& access)
{
    sUnsettled = Unsettled();
    sAnotherUsers.clear();
    const Decision decision = Decide(documents, game, access);
    Report(decision, documents, game);
    return decision.mbGame ? game : documents;
}

} // namespace UserFiles
