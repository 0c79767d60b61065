#include "platform/UserFiles.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "platform/Platform.h"
#include "platform/os/OsPlayerTexts.h"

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
    : mLook([](const String& path, OS::PathInfo& info) { return OS::LookAtPath(path.c_str(), info); }),
      mList(&ListFolder),
      mOpen([](const String& path) { return OS::OpenFile(path.c_str(), OS::eFileAccessRead, OS::eFileOpenExisting); }),
      mRead([](OS::FileHandle* file, void* buffer, int64_t count) { return OS::ReadFile(file, buffer, count); }),
      mReadsWhole(&ReadsWhole),
      mCopy([](const String& from, const String& to) { return OS::CopyFile(from.c_str(), to.c_str()); })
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
        if (OS::PathExists(kept.c_str()))
            continue;
        if (OS::MoveFile(path.c_str(), kept.c_str()))
            return kept;
        if (OS::GetLastError() != EEXIST)
            break;
    }
    return String();
}

namespace {

// One copy of a player's file, as found.
struct Copy {
    String mPath;
    // False when a look at it failed: nothing is known of it.
    bool mbKnown = true;
    // A regular file holds the name: only such a file is a player's.
    bool mbFile = false;
    // Something else (a folder, a pipe) holds the name: nothing goes there.
    bool mbBlocked = false;
    // Why nothing goes there.
    int mError = 0;
    bool mbWhole = false;
    uint64_t mTime = 0;
    uint64_t mSize = 0;
    uint64_t mDevice = 0;
    uint64_t mInode = 0;
};

// Whether the challenger wins over the copy that holds the place: it is
// there, and it reads whole where the holder does not, or reads as well and
// is newer. Ties go to the holder, so that nothing moves for an equal copy.
bool Wins(const Copy& challenger, const Copy& holder)
{
    if (!challenger.mbFile)
        return false;
    if (!holder.mbFile)
        return true;
    if (challenger.mbWhole != holder.mbWhole)
        return challenger.mbWhole;
    return challenger.mTime > holder.mTime;
}

// One file under two names (a folder reached by two paths, a second link).
bool SameFile(const Copy& a, const Copy& b)
{
    return a.mbFile && b.mbFile && a.mDevice == b.mDevice && a.mInode == b.mInode;
}

enum class Match { eSame, eDiffer, eUnknown };

// Whether the entry is a copy of the file kept aside under one of the labels:
// "<name>.<label>" or "<name>.<label>-<n>".
bool IsKeptCopyOf(const String& entry, const String& name)
{
    if (entry.size() <= name.size() + 1 || !String(entry.substr(0, name.size()).c_str()).EqualsNoCase(name) ||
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

// Looks through the access, and keeps the first look that failed.
class Looker {
public:
    explicit Looker(const Access& access) : mAccess(access) {}

    bool LookAt(const String& path, OS::PathInfo& info)
    {
        if (mAccess.mLook(path, info))
            return true;
        Failed(path);
        return false;
    }

    bool List(const String& folder, std::vector<String>& names)
    {
        if (mAccess.mList(folder, names))
            return true;
        names.clear();
        Failed(folder);
        return false;
    }

    // What is at the path, and, unless asked not to, whether it reads whole.
    Copy Look(const String& path, bool read = true)
    {
        Copy copy;
        copy.mPath = path;
        OS::PathInfo info;
        if (!LookAt(path, info)) {
            copy.mbKnown = false;
            return copy;
        }
        if (info.mKind == OS::PathInfo::eMissing)
            return copy;
        if (info.mKind != OS::PathInfo::eFile) {
            copy.mbBlocked = true;
            copy.mError = info.mKind == OS::PathInfo::eFolder ? EISDIR : OS::kErrorNotRegularFile;
            return copy;
        }
        copy.mbFile = true;
        copy.mTime = info.mLastWriteTime;
        copy.mSize = info.mSize;
        copy.mDevice = info.mDevice;
        copy.mInode = info.mInode;
        if (read)
            Read(copy);
        return copy;
    }

    // Whether the file reads whole.
    void Read(Copy& copy)
    {
        const Reading reading = mAccess.mReadsWhole(copy.mPath);
        if (reading == Reading::eUnknown) {
            Failed(copy.mPath);
            copy.mbKnown = false;
        }
        copy.mbWhole = reading == Reading::eWhole;
    }

    // Whether two copies hold the same bytes: a copy made earlier, whose
    // time the disk may hold less finely than its source's. A file is
    // always the same as itself, whatever it holds.
    Match Compare(const Copy& a, const Copy& b)
    {
        if (SameFile(a, b))
            return Match::eSame;
        if (a.mSize != b.mSize)
            return Match::eDiffer;
        OS::FileHandle* first = mAccess.mOpen(a.mPath);
        if (first == nullptr) {
            Failed(a.mPath);
            return Match::eUnknown;
        }
        OS::FileHandle* second = mAccess.mOpen(b.mPath);
        if (second == nullptr) {
            Failed(b.mPath);
            OS::CloseFile(first);
            return Match::eUnknown;
        }
        std::vector<char> one(1 << 16);
        std::vector<char> other(one.size());
        Match match = Match::eSame;
        for (;;) {
            const int64_t got = mAccess.mRead(first, one.data(), static_cast<int64_t>(one.size()));
            if (got < 0) {
                Failed(a.mPath);
                match = Match::eUnknown;
                break;
            }
            const int64_t also = mAccess.mRead(second, other.data(), static_cast<int64_t>(other.size()));
            if (also < 0) {
                Failed(b.mPath);
                match = Match::eUnknown;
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

    bool HasFailed() const { return !mFailedPath.empty(); }
    const String& FailedPath() const { return mFailedPath; }
    int FailedError() const { return mFailedError; }

    // "\"<path>\" could not be looked at (<error>)".
    String FailedLook() const
    {
        return OS::GetPlayerText(OS::ePlayerTextNotLookedAt, ShownPath(mFailedPath).c_str(),
                                 OS::GetPlayerErrorText(mFailedError).c_str())
            .c_str();
    }

protected:
    const Access& mAccess;

private:
    void Failed(const String& path)
    {
        if (HasFailed())
            return;
        mFailedPath = path;
        mFailedError = OS::GetLastError() != 0 ? OS::GetLastError() : EIO;
    }

    String mFailedPath;
    int mFailedError = 0;
};

// One line for each copy kept aside: where it went and why.
void ReportKept(const String& path, const String& kept, const String& why)
{
    ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextFileKept, ShownPath(path).c_str(), ShownPath(kept).c_str(),
                                       why.c_str())
                         .c_str()
                  << "\n";
}

struct Returned {
    int mMoved = 0;
    int mRemoved = 0;
    int mFailed = 0;
    int mError = 0;
    // A look failed before anything was done: the files stay where they are.
    bool mbUnknown = false;
    // The game's folder could not be written: its copies stay.
    bool mbLeftInGameFolder = false;
};

// One start's work on the player's files of the two folders.
class Settlement : public Looker {
public:
    explicit Settlement(const Access& access) : Looker(access) {}

    void Prune(const String& kept, const String& inPlace)
    {
        const Pruned pruned = PruneKept(kept, inPlace, mAccess);
        mPruned.mRemoved.insert(mPruned.mRemoved.end(), pruned.mRemoved.begin(), pruned.mRemoved.end());
        if (mPruned.mUnknownPath.empty()) {
            mPruned.mUnknownPath = pruned.mUnknownPath;
            mPruned.mUnknownError = pruned.mUnknownError;
        }
    }

    // Puts the winning copy (from the other folder) in the place of the
    // holder, which is kept aside first; should the copy fail or not read
    // back whole, the holder takes its place again. False on failure, with
    // the error in OS::GetLastError.
    bool Bring(const Copy& winner, const Copy& holder)
    {
        String kept;
        if (holder.mbFile) {
            kept = KeepAside(holder.mPath, holder.mbWhole ? KeptLabel::eReplaced : KeptLabel::eDamaged);
            if (kept.empty())
                return false;
        }
        bool arrived = mAccess.mCopy(winner.mPath, holder.mPath);
        int error = arrived ? 0 : OS::GetLastError();
        if (arrived && winner.mbWhole && mAccess.mReadsWhole(holder.mPath) != Reading::eWhole) {
            OS::DeleteFile(holder.mPath.c_str());
            arrived = false;
            error = EIO;
        }
        if (!arrived) {
            if (!kept.empty())
                OS::MoveFile(kept.c_str(), holder.mPath.c_str());
            OS::SetLastError(error);
            return false;
        }
        if (!kept.empty()) {
            const String why = OS::GetPlayerText(holder.mbWhole ? OS::ePlayerTextNewerCopyTookPlace
                                                                : OS::ePlayerTextNotWholeCopyTookPlace,
                                                 ShownPath(winner.mPath.Path()).c_str())
                                   .c_str();
            ReportKept(holder.mPath, kept, why);
            Prune(kept, holder.mPath);
        }
        return true;
    }

    // While the documents folder cannot be used, the game's folder stands in
    // for it: each of the player's files of the documents folder that wins
    // over the game folder's copy is copied there, so that the player keeps
    // seeing the newest saves and preferences. A copy that could not be
    // looked at is left as it is. Answers how many were copied.
    int BringIn(const String& from, const String& to)
    {
        int copied = 0;
        std::vector<String> names;
        List(from, names);
        for (const String& name : names) {
            if (!IsPlayerFile(name))
                continue;
            const Copy theirs = Look(from + name);
            const Copy held = theirs.mbKnown ? Look(to + name) : Copy();
            if (!theirs.mbKnown || !held.mbKnown || held.mbBlocked || !Wins(theirs, held))
                continue;
            if (held.mbFile && Compare(theirs, held) != Match::eDiffer)
                continue;
            if (Bring(theirs, held))
                ++copied;
        }
        return copied;
    }

    // Once the documents folder can be written again, the player's files the
    // game's folder took go back. Every copy is looked at first: when a look
    // fails, nothing is done. Then each copy there that wins is copied over
    // the documents folder's (kept aside first). Only when all of them
    // arrived whole are the game folder's copies removed: the moved ones and
    // those the documents folder's copies beat (a damaged one is kept aside
    // in the documents folder instead). When one cannot go back, the game's
    // folder keeps every copy and stays in use. A kill between the steps
    // leaves a whole copy of each file; the next start finishes the move.
    Returned Return(const String& standIn, const String& documents)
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
        List(standIn, names);
        for (const String& name : names) {
            if (HasFailed())
                break;
            if (!IsPlayerFile(name))
                continue;
            const Copy theirs = Look(standIn + name);
            if (!theirs.mbFile)
                continue;
            const Copy held = Look(documents + name);
            // One file under two names is no copy of itself.
            if (!held.mbKnown || SameFile(theirs, held))
                continue;
            const Match match = held.mbFile ? Compare(theirs, held) : Match::eDiffer;
            const bool same = match == Match::eSame;
            leaving.push_back({theirs, held, !same && Wins(theirs, held), same});
        }
        if (HasFailed()) {
            result.mbUnknown = true;
            return result;
        }
        for (Leaving& file : leaving) {
            if (!file.mbMoves)
                continue;
            if (file.mHeld.mbBlocked || !Bring(file.mTheirs, file.mHeld)) {
                ++result.mFailed;
                result.mError = file.mHeld.mbBlocked ? file.mHeld.mError : OS::GetLastError();
                file.mbMoves = false;
                continue;
            }
            ++result.mMoved;
        }
        if (result.mFailed > 0)
            return result;
        if ((OS::GetFileAccess(standIn.c_str()) & OS::eAccessWritable) == 0) {
            result.mbLeftInGameFolder = result.mMoved > 0;
            return result;
        }
        for (const Leaving& file : leaving) {
            const Copy& theirs = file.mTheirs;
            if (file.mbMoves || file.mbSame || theirs.mbWhole) {
                if (OS::DeleteFile(theirs.mPath.c_str()) && !file.mbMoves)
                    ++result.mRemoved;
                continue;
            }
            const String kept = KeepAside(theirs.mPath, KeptLabel::eDamaged, documents);
            if (!kept.empty()) {
                const String why =
                    OS::GetPlayerText(OS::ePlayerTextNotWholeCopyUsed, ShownPath(documents).c_str()).c_str();
                ReportKept(theirs.mPath, kept, why);
                Prune(kept, file.mHeld.mPath);
            }
        }
        return result;
    }

    const Pruned& GetPruned() const { return mPruned; }

private:
    Pruned mPruned;
};

} // namespace

Pruned PruneKept(const String& kept, const String& inPlace, const Access& access)
{
    Pruned pruned;
    Looker looker(access);
    const String folder = kept.Path();
    const String name = inPlace.FileName();
    const String keptName = kept.FileName();
    Copy newest;
    std::vector<Copy> older;
    std::vector<String> names;
    if (looker.List(folder, names)) {
        for (const String& entry : names) {
            if (!IsKeptCopyOf(entry, name))
                continue;
            const Copy copy = looker.Look(folder + entry, false);
            if (!copy.mbKnown)
                break;
            if (!copy.mbFile)
                continue;
            if (entry.EqualsNoCase(keptName))
                newest = copy;
            else
                older.push_back(copy);
        }
    }
    // Copies equal in bytes are one copy: an older one the kept copy holds
    // the bytes of goes first.
    std::vector<String> going;
    std::vector<Copy> others;
    for (const Copy& copy : older) {
        const Match match = newest.mbFile ? looker.Compare(newest, copy) : Match::eDiffer;
        if (match == Match::eSame)
            going.push_back(copy.mPath);
        else
            others.push_back(copy);
    }
    // The bound, while the file in place reads whole: copies that do not
    // read whole go before those that do, the oldest first.
    if (others.size() >= kKeptCopies && !looker.HasFailed()) {
        const Copy place = looker.Look(inPlace);
        for (size_t index = 0; place.mbWhole && index < others.size() && !looker.HasFailed(); ++index)
            looker.Read(others[index]);
        if (place.mbWhole && !looker.HasFailed()) {
            std::stable_sort(others.begin(), others.end(), [](const Copy& a, const Copy& b) {
                return a.mbWhole != b.mbWhole ? !a.mbWhole : a.mTime < b.mTime;
            });
            for (size_t index = 0; index + kKeptCopies - 1 < others.size(); ++index)
                going.push_back(others[index].mPath);
        }
    }
    if (looker.HasFailed()) {
        // A look that failed leaves every copy where it is.
        pruned.mUnknownPath = looker.FailedPath();
        pruned.mUnknownError = looker.FailedError();
        return pruned;
    }
    std::sort(going.begin(), going.end());
    for (const String& path : going)
        if (OS::DeleteFile(path.c_str()))
            pruned.mRemoved.push_back(path);
    return pruned;
}

void ReportPruned(const Pruned& pruned)
{
    if (!pruned.mUnknownPath.empty()) {
        const std::string look = OS::GetPlayerText(OS::ePlayerTextNotLookedAt, ShownPath(pruned.mUnknownPath).c_str(),
                                                   OS::GetPlayerErrorText(pruned.mUnknownError).c_str());
        ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextKeptCopiesStay, look.c_str()).c_str() << "\n";
    }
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

String Settle(const String& documents, const String& game, const Access& access)
{
    Settlement settlement(access);
    // The game's own folder stands in for a documents folder that cannot be
    // used; the player is told once where the files go.
    String reason;
    // The reason names the look that failed.
    bool toldFailure = false;
    // The two paths may reach one folder: then nothing is anywhere else.
    bool oneFolder = false;
    if (!documents.empty()) {
        OS::PathInfo theirs;
        OS::PathInfo ours;
        oneFolder = settlement.LookAt(documents, ours) && settlement.LookAt(game, theirs) &&
                    ours.mKind == OS::PathInfo::eFolder && theirs.mKind == OS::PathInfo::eFolder &&
                    ours.mDevice == theirs.mDevice && ours.mInode == theirs.mInode;
    }
    if (documents.empty())
        reason = OS::GetPlayerText(OS::ePlayerTextNoDocumentsFolder).c_str();
    else if ((OS::GetFileAccess(documents.c_str()) & OS::eAccessWritable) == 0 || !OS::IsFolder(documents.c_str()))
        reason = OS::GetPlayerText(OS::ePlayerTextDocumentsNotWritable).c_str();
    else if (settlement.HasFailed()) {
        reason = OS::GetPlayerText(OS::ePlayerTextKeptFilesStay, settlement.FailedLook().c_str()).c_str();
        toldFailure = true;
    } else if (!oneFolder) {
        const Returned returned = settlement.Return(game, documents);
        if (returned.mbUnknown) {
            reason = OS::GetPlayerText(OS::ePlayerTextKeptFilesStay, settlement.FailedLook().c_str()).c_str();
            toldFailure = true;
        } else if (returned.mFailed > 0) {
            reason = OS::GetPlayerText(OS::ePlayerTextKeptFilesNotBack, std::to_string(returned.mFailed).c_str(),
                                       OS::GetPlayerErrorText(returned.mError).c_str())
                         .c_str();
        } else if (returned.mMoved + returned.mRemoved > 0) {
            std::string text = OS::GetPlayerText(OS::ePlayerTextUserFilesBack, ShownPath(game).c_str(),
                                                 ShownPath(documents).c_str(), std::to_string(returned.mMoved).c_str(),
                                                 std::to_string(returned.mRemoved).c_str());
            if (returned.mbLeftInGameFolder)
                text += OS::GetPlayerText(OS::ePlayerTextGameFolderKeepsCopies);
            ConsoleLog(0) << text.c_str() << ".\n";
        }
    }
    if (reason.empty()) {
        ReportPruned(settlement.GetPruned());
        return documents;
    }
    // What the documents folder holds is still read: the player's files
    // there that are newer join the folder that stands in.
    const bool readable = !documents.empty() && !oneFolder && OS::IsFolder(documents.c_str()) &&
                          (OS::GetFileAccess(documents.c_str()) & OS::eAccessReadable) != 0;
    const int copied = readable ? settlement.BringIn(documents, game) : 0;
    std::string text = OS::GetPlayerText(OS::ePlayerTextUserFilesGoTo, ShownPath(game).c_str(), reason.c_str());
    if (readable)
        text += OS::GetPlayerText(OS::ePlayerTextFilesCopied, std::to_string(copied).c_str(),
                                  ShownPath(documents).c_str());
    if (!toldFailure && settlement.HasFailed())
        text += OS::GetPlayerText(OS::ePlayerTextFolderLeft, settlement.FailedLook().c_str());
    ConsoleLog(0) << text.c_str() << ".\n";
    ReportPruned(settlement.GetPruned());
    return game;
}

} // namespace UserFiles
