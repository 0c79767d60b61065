#include "platform/UserFiles.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "platform/Platform.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"

#include <cerrno>
#include <limits>
#include <utility>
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

// One copy of a player's file, as found.
struct Copy {
    String mPath;
    // A file holds the name.
    bool mbFile = false;
    // Something else (a folder) holds the name: nothing goes there.
    bool mbBlocked = false;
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
        if (OS::IsFolder(path.c_str())) {
            copy.mbBlocked = true;
            return copy;
        }
        uint64_t created = 0;
        copy.mbFile = OS::GetFileTimes(path.c_str(), copy.mTime, created);
        copy.mbBlocked = !copy.mbFile;
        copy.mbWhole = copy.mbFile && mAccess.mReadsWhole(path);
        return copy;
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
            if (!held.mbBlocked && Wins(theirs, held) && Bring(theirs, held))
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
        std::vector<std::pair<String, bool>> leaving; // name, moved
        for (const String& name : PlayerFilesIn(standIn)) {
            const Copy theirs = Look(standIn + name);
            const Copy held = Look(documents + name);
            if (!theirs.mbFile)
                continue;
            const bool moves = Wins(theirs, held);
            if (moves && (held.mbBlocked || !Bring(theirs, held))) {
                ++result.mFailed;
                result.mError = held.mbBlocked ? EISDIR : OS::GetLastError();
                continue;
            }
            if (moves)
                ++result.mMoved;
            leaving.emplace_back(name, moves);
        }
        if (result.mFailed > 0)
            return result;
        if ((OS::GetFileAccess(standIn.c_str()) & OS::eAccessWritable) == 0) {
            result.mbLeftInGameFolder = result.mMoved > 0;
            return result;
        }
        for (const auto& [name, moved] : leaving) {
            const Copy theirs = Look(standIn + name);
            if (moved || theirs.mbWhole) {
                if (OS::DeleteFile(theirs.mPath.c_str()) && !moved)
                    ++result.mRemoved;
                continue;
            }
            const String kept = KeepAside(theirs.mPath, "damaged", documents);
            if (!kept.empty()) {
                String why = "it does not read whole; the copy in ";
                why += ShownPath(documents);
                why += " is used";
                ReportKept(theirs.mPath, kept, why);
            }
        }
        return result;
    }

private:
    const Access& mAccess;
};

} // namespace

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
    if (reason.empty())
        return documents;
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
    return game;
}

} // namespace UserFiles
