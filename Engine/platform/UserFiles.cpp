#include "platform/UserFiles.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "platform/Platform.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace UserFiles {

bool IsPlayerFile(const String& name)
{
    if (name.empty() || name[0] == '.')
        return false;
    return name.EqualsNoCase(String("prefs.prop")) || name.GetExtension().EqualsNoCase(String("save"));
}

bool ReadsWhole(const String& path)
{
    if (bool (*reader)(const char*) = Platform::GetHooks().mpReadsWhole)
        return reader(path.c_str());
    return (OS::GetFileAccess(path.c_str()) & OS::eAccessReadable) != 0;
}

Access::Access()
    : mReadsWhole(&ReadsWhole),
      mCopy([](const String& from, const String& to) { return OS::CopyFile(from.c_str(), to.c_str()); })
{
}

String KeepAside(const String& path, const char* label, const String& folder)
{
    String into = folder.empty() ? path.Path() : folder;
    if (!into.empty() && into.back() != '\\' && into.back() != '/')
        into += "\\";
    const String base = into + path.FileName() + "." + label;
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

// Of the copies kept aside of one file in one folder, this many of the
// newest stay.
constexpr size_t kKeptCopies = 3;

// The labels copies are kept under: Settle's, and the preference loader's
// for a start that did not end.
const char* const kKeptLabels[] = {"replaced", "damaged", "interrupted"};

// One copy of a player's file, as found.
struct Copy {
    String mPath;
    // A regular file holds the name: only such a file is a player's.
    bool mbFile = false;
    // Something else (a folder, a pipe) holds the name: nothing goes there.
    bool mbBlocked = false;
    // Why nothing goes there.
    int mError = 0;
    bool mbWhole = false;
    uint64_t mTime = 0;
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

// Whether the two files hold the same bytes: a copy made earlier, whose time
// the disk may hold less finely than its source's.
bool SameBytes(const String& a, const String& b)
{
    OS::FileHandle* first = OS::OpenFile(a.c_str(), OS::eFileAccessRead, OS::eFileOpenExisting);
    OS::FileHandle* second =
        first != nullptr ? OS::OpenFile(b.c_str(), OS::eFileAccessRead, OS::eFileOpenExisting) : nullptr;
    bool same = second != nullptr && OS::GetFileSize(first) == OS::GetFileSize(second);
    std::vector<char> one(1 << 16);
    std::vector<char> other(one.size());
    while (same) {
        const int64_t got = OS::ReadFile(first, one.data(), static_cast<int64_t>(one.size()));
        same = got >= 0 && OS::ReadFile(second, other.data(), got) == got &&
               std::memcmp(one.data(), other.data(), static_cast<size_t>(got)) == 0;
        if (got == 0)
            break;
    }
    if (second != nullptr)
        OS::CloseFile(second);
    if (first != nullptr)
        OS::CloseFile(first);
    return same;
}

// Whether the entry is a copy of the file kept aside under one of Settle's
// labels: "<name>.<label>" or "<name>.<label>-<n>".
bool IsKeptCopyOf(const String& entry, const String& name)
{
    if (entry.size() <= name.size() + 1 || !String(entry.substr(0, name.size()).c_str()).EqualsNoCase(name) ||
        entry[name.size()] != '.')
        return false;
    const std::string rest(entry.c_str() + name.size() + 1);
    for (const char* label : kKeptLabels) {
        const size_t length = std::strlen(label);
        if (rest.compare(0, length, label) != 0)
            continue;
        if (rest.size() == length)
            return true;
        return rest.size() > length + 1 && rest[length] == '-' &&
               std::all_of(rest.begin() + length + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

// The player's files of a folder, in listing order.
std::vector<String> PlayerFilesIn(const String& folder)
{
    std::vector<String> names;
    OS::FindData entry;
    const String pattern = folder + "*.*";
    OS::FindHandle* find = OS::FindFirst(pattern.c_str(), entry);
    for (bool more = find != nullptr; more; more = OS::FindNext(find, entry)) {
        const String name(entry.mName.c_str());
        if (!entry.mbFolder && !entry.mbHidden && IsPlayerFile(name))
            names.push_back(name);
    }
    OS::FindClose(find);
    return names;
}

// One line for each copy kept aside: where it went and why.
void ReportKept(const String& path, const String& kept, const String& why)
{
    ConsoleLog(0) << "User file \"" << ShownPath(path) << "\" is kept as \"" << ShownPath(kept) << "\": " << why
                  << ".\n";
}

struct Returned {
    int mMoved = 0;
    int mRemoved = 0;
    int mFailed = 0;
    int mError = 0;
    // The game's folder could not be written: its copies stay.
    bool mbLeftInGameFolder = false;
};

// One start's work on the player's files of the two folders.
class Settlement {
public:
    explicit Settlement(const Access& access) : mAccess(access) {}

    Copy Look(const String& path) const
    {
        Copy copy;
        copy.mPath = path;
        if (!OS::PathExists(path.c_str()))
            return copy;
        uint64_t created = 0;
        copy.mbFile = OS::IsRegularFile(path.c_str()) && OS::GetFileTimes(path.c_str(), copy.mTime, created);
        if (!copy.mbFile) {
            copy.mbBlocked = true;
            copy.mError = OS::IsFolder(path.c_str()) ? EISDIR : OS::kErrorNotRegularFile;
            return copy;
        }
        copy.mbWhole = mAccess.mReadsWhole(path);
        return copy;
    }

    // Whether the challenger is to take the holder's place: it wins, and it
    // is not the same file again (a copy on a disk that holds times less
    // finely looks older than its source).
    static bool Replaces(const Copy& challenger, const Copy& holder)
    {
        return Wins(challenger, holder) && !(holder.mbFile && SameBytes(challenger.mPath, holder.mPath));
    }

    void Prune(const String& kept, const String& inPlace)
    {
        const std::vector<String> removed = PruneKept(kept, inPlace, mAccess.mReadsWhole);
        mRemoved.insert(mRemoved.end(), removed.begin(), removed.end());
    }

    // Puts the winning copy (from the other folder) in the place of the
    // holder, which is kept aside first; should the copy fail or not read
    // back whole, the holder takes its place again. False on failure, with
    // the error in OS::GetLastError.
    bool Bring(const Copy& winner, const Copy& holder)
    {
        String kept;
        if (holder.mbFile) {
            kept = KeepAside(holder.mPath, holder.mbWhole ? "replaced" : "damaged");
            if (kept.empty())
                return false;
        }
        bool arrived = mAccess.mCopy(winner.mPath, holder.mPath);
        int error = arrived ? 0 : OS::GetLastError();
        if (arrived && winner.mbWhole && !mAccess.mReadsWhole(holder.mPath)) {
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
            String why = holder.mbWhole ? "a newer copy from " : "it does not read whole; the copy from ";
            why += ShownPath(winner.mPath.Path());
            why += " took its place";
            ReportKept(holder.mPath, kept, why);
            Prune(kept, holder.mPath);
        }
        return true;
    }

    // While the documents folder cannot be used, the game's folder stands in
    // for it: each of the player's files of the documents folder that wins
    // over the game folder's copy is copied there, so that the player keeps
    // seeing the newest saves and preferences. Answers how many.
    int BringIn(const String& from, const String& to)
    {
        int copied = 0;
        for (const String& name : PlayerFilesIn(from)) {
            const Copy theirs = Look(from + name);
            const Copy held = Look(to + name);
            if (!held.mbBlocked && Replaces(theirs, held) && Bring(theirs, held))
                ++copied;
        }
        return copied;
    }

    // Once the documents folder can be written again, the player's files the
    // game's folder took go back. First each copy there that wins is copied
    // over the documents folder's (kept aside first). Only when all of them
    // arrived whole are the game folder's copies removed: the moved ones and
    // those the documents folder's copies beat (a damaged one is kept aside
    // in the documents folder instead). When one cannot go back, the game's
    // folder keeps every copy and stays in use. A kill between the steps
    // leaves a whole copy of each file; the next start finishes the move.
    Returned Return(const String& standIn, const String& documents)
    {
        Returned result;
        struct Leaving {
            String mName;
            bool mbMoved;
            // The documents folder holds the same bytes.
            bool mbSame;
        };
        std::vector<Leaving> leaving;
        for (const String& name : PlayerFilesIn(standIn)) {
            const Copy theirs = Look(standIn + name);
            const Copy held = Look(documents + name);
            if (!theirs.mbFile)
                continue;
            const bool same = held.mbFile && SameBytes(theirs.mPath, held.mPath);
            const bool moves = !same && Wins(theirs, held);
            if (moves && (held.mbBlocked || !Bring(theirs, held))) {
                ++result.mFailed;
                result.mError = held.mbBlocked ? held.mError : OS::GetLastError();
                continue;
            }
            if (moves)
                ++result.mMoved;
            leaving.push_back({name, moves, same});
        }
        if (result.mFailed > 0)
            return result;
        if ((OS::GetFileAccess(standIn.c_str()) & OS::eAccessWritable) == 0) {
            result.mbLeftInGameFolder = result.mMoved > 0;
            return result;
        }
        for (const Leaving& file : leaving) {
            const Copy theirs = Look(standIn + file.mName);
            if (file.mbMoved || file.mbSame || theirs.mbWhole) {
                if (OS::DeleteFile(theirs.mPath.c_str()) && !file.mbMoved)
                    ++result.mRemoved;
                continue;
            }
            const String kept = KeepAside(theirs.mPath, "damaged", documents);
            if (!kept.empty()) {
                String why = "it does not read whole; the copy in ";
                why += ShownPath(documents);
                why += " is used";
                ReportKept(theirs.mPath, kept, why);
                Prune(kept, documents + file.mName);
            }
        }
        return result;
    }

    const std::vector<String>& Removed() const { return mRemoved; }

private:
    const Access& mAccess;
    std::vector<String> mRemoved;
};

} // namespace

std::vector<String> PruneKept(const String& kept, const String& inPlace,
                              const std::function<bool(const String& path)>& readsWhole)
{
    std::vector<String> removed;
    if (!readsWhole(inPlace))
        return removed;
    const String folder = kept.Path();
    const String name = inPlace.FileName();
    const String keptName = kept.FileName();
    struct Older {
        String mPath;
        uint64_t mTime;
    };
    std::vector<Older> older;
    OS::FindData entry;
    const String pattern = folder + "*.*";
    OS::FindHandle* find = OS::FindFirst(pattern.c_str(), entry);
    for (bool more = find != nullptr; more; more = OS::FindNext(find, entry)) {
        const String entryName(entry.mName.c_str());
        if (entry.mbFolder || entryName.EqualsNoCase(keptName) || !IsKeptCopyOf(entryName, name))
            continue;
        Older copy{folder + entryName, 0};
        uint64_t created = 0;
        if (OS::IsRegularFile(copy.mPath.c_str()) && OS::GetFileTimes(copy.mPath.c_str(), copy.mTime, created))
            older.push_back(copy);
    }
    OS::FindClose(find);
    if (older.size() < kKeptCopies)
        return removed;
    // The newest first; the listing's order among equal times.
    std::stable_sort(older.begin(), older.end(), [](const Older& a, const Older& b) { return a.mTime > b.mTime; });
    std::vector<String> going;
    for (size_t index = kKeptCopies - 1; index < older.size(); ++index)
        going.push_back(older[index].mPath);
    std::sort(going.begin(), going.end());
    for (const String& path : going)
        if (OS::DeleteFile(path.c_str()))
            removed.push_back(path);
    return removed;
}

void ReportRemoved(const std::vector<String>& removed)
{
    if (removed.empty())
        return;
    ConsoleBase& line = ConsoleLog(0);
    line << "User files: older kept copies are removed (" << static_cast<int>(kKeptCopies) << " of each file stay): ";
    for (size_t index = 0; index < removed.size(); ++index)
        line << (index > 0 ? ", \"" : "\"") << ShownPath(removed[index]) << "\"";
    line << ".\n";
}

String Settle(const String& documents, const String& game, const Access& access)
{
    Settlement settlement(access);
    // The game's own folder stands in for a documents folder that cannot be
    // used; the player is told once where the files go.
    String reason;
    if (documents.empty())
        reason = "no documents folder could be found or made";
    else if ((OS::GetFileAccess(documents.c_str()) & OS::eAccessWritable) == 0 || !OS::IsFolder(documents.c_str()))
        reason = "the documents folder cannot be written";
    else if (!documents.EqualsNoCase(game)) {
        const Returned returned = settlement.Return(game, documents);
        if (returned.mFailed > 0) {
            reason = String(returned.mFailed);
            reason += " of the files kept here could not go back to the documents folder (";
            reason += OS::GetErrorText(returned.mError).c_str();
            reason += ")";
        } else if (returned.mMoved + returned.mRemoved > 0) {
            ConsoleBase& line = ConsoleLog(0);
            line << "User files (preferences and saves) kept in " << ShownPath(game)
                 << " while the documents folder could not be written go back to " << ShownPath(documents) << ": "
                 << returned.mMoved << " moved, " << returned.mRemoved << " stale copies removed";
            if (returned.mbLeftInGameFolder)
                line << "; the game's folder cannot be written, so its copies stay there";
            line << ".\n";
        }
    }
    if (reason.empty()) {
        ReportRemoved(settlement.Removed());
        return documents;
    }
    // What the documents folder holds is still read: the player's files
    // there that are newer join the folder that stands in.
    const bool readable = !documents.empty() && OS::IsFolder(documents.c_str()) &&
                          (OS::GetFileAccess(documents.c_str()) & OS::eAccessReadable) != 0;
    const int copied = readable ? settlement.BringIn(documents, game) : 0;
    ConsoleBase& line = ConsoleLog(0);
    line << "User files (preferences and saves) go to " << ShownPath(game) << ": " << reason;
    if (readable)
        line << "; " << copied << " of its files were copied from " << ShownPath(documents);
    line << ".\n";
    ReportRemoved(settlement.Removed());
    return game;
}

} // namespace UserFiles
