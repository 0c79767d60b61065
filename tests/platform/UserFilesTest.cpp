// The procedure that settles the player's files between the documents folder
// and the game's folder at a start (UserFiles::Settle), on a table of folder
// states. Each row is started twice: the second start, with nothing changed
// but the time of a file the game wrote again with the same bytes, must add,
// keep and remove nothing. A row where one look fails at the first start is
// started three times: the second start does what the first left. Files that
// begin with "bad" do not read whole.
#include "platform/UserFiles.h"

#include "core/ShownPath.h"
#include "platform/Platform.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsTestSupport.h"
#include "support/ConsoleCapture.h"
#include "support/OrdinaryUser.h"
#include "support/ScratchFolder.h"
#include "support/SystemCallFilter.h"
#include "support/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// What an entry of a folder holds besides a file's bytes.
const char* const kPipe = "<pipe>";
// Make compares these markers with an entry's bytes by content, so a table row cannot describe a
// regular file that holds exactly such a text. Listing writes the same markers, which lets one
// spelling serve both the folders set up and the folders expected.
const char* const kFolder = "<folder>";
// A documents folder's entry: a symbolic link to the game folder's file of
// that name.
const char* const kLinkToGame = "<link to game>";
// A link whose file is gone.
const char* const kDangling = "<dangling>";

// One thing to put into a folder before a start. Make turns it into a file, a pipe, a folder or a
// link depending on mBytes, and the time is applied only to regular files.
struct Entry {
    const char* mName;
    // The file's bytes, or kPipe, kFolder.
    std::string mBytes;
    // Its last-write time in milliseconds after a fixed moment.
    int mTimeMs = 0;
};

// The state decides what Start hands to Settle: for eReadOnly the folder on disk is made
// unwritable during the call, and for eNone Settle gets an empty path.
enum class Documents {
    eWritable,
    eReadOnly,
    // None could be found or made.
    eNone,
};

// How copies are written.
enum class Disk {
    eFine,
    // The copy's time is its source's cut to whole seconds, as on FAT,
    // exFAT, ext3 or ext4 with small inodes.
    eWholeSeconds,
    // A copy of more than kRoom bytes into the documents folder finds no
    // space left.
    eDocumentsFull,
};
// Big makes texts of twice this size, 200 bytes, which fail on a full documents disk. The short
// texts elsewhere in that row, such as the 9 bytes of "new prefs", still go through, so one return
// succeeds in part.
constexpr size_t kRoom = 100;

// How the documents folder is named when it is the game's folder.
enum class Spelling {
    // It is a folder of its own.
    eOwn,
    // A symbolic link to the game's folder.
    eLink,
    // The game's folder's path with a doubled separator.
    eDoubledSlash,
    // Through a symbolic link to the game folder's parent.
    eLinkedParent,
    // Its path in other letter case.
    eOtherCase,
};

// One look that fails, once, at the first start.
enum class Look { eNone, eStat, eOpen, eRead, eList };
// The default names no look, and Fails is only asked about real ones, so a default Fault fails
// nothing. The tests fill it by position, as in {Look::eOpen, "docs/prefs.prop"}, so the order of
// the fields matters.
struct Fault {
    Look mLook = Look::eNone;
    // What it looks at, relative to the scratch folder.
    const char* mPath = "";
    // It is the nth such look at that path; 0: each, at every start.
    int mNth = 1;
    // Becomes the last error when the look fails. The expected lines quote its text, "Input/output
    // error" for EIO and "Permission denied" for EACCES.
    int mError = EIO;
};

// What the second start of a row with a fault leaves, and a line it says.
struct Later {
    // These expectations are read only for a fault that strikes once. A fault with mNth 0 is still
    // there at the second start, so such a row expects the first result again.
    std::vector<std::string> mDocuments = {};
    std::vector<std::string> mGame = {};
    const char* mLine = "";
};

// One case of the table. Designated initializers have to follow the order of the fields, so moving
// a field breaks the rows that name it out of turn. A default Row is a start with a writable
// documents folder, a writable game folder, a fine disk and no fault, and the smaller tests pass
// it to Start as it is.
struct Row {
    const char* mLabel = "";
    std::vector<Entry> mDocuments = {};
    std::vector<Entry> mGame = {};
    Documents mState = Documents::eWritable;
    bool mbGameReadOnly = false;
    Disk mDisk = Disk::eFine;
    // Before the last start, the game wrote this file of the folder in use
    // again, with the same bytes.
    const char* mRewritten = nullptr;
    // Says which folder Settle must return, and also in which folder mRewritten is looked up.
    bool mbUsesDocuments = true;
    // "name=bytes" of each entry after the first start, sorted.
    std::vector<std::string> mDocumentsAfter = {};
    // When the documents folder is the game's folder under another name, both lists describe the
    // same entries and have to be equal.
    std::vector<std::string> mGameAfter = {};
    // Each said once by the first start; "{docs}" and "{game}" stand for the
    // folders as the console shows them.
    std::vector<std::string> mLines = {};
    // Lines about user files the first start says.
    int mUserLines = 0;
    // Armed for the first start only, unless mNth is 0, in which case the later start gets it too.
    Fault mFault{};
    Later mLater{};
    Spelling mSpelling = Spelling::eOwn;
    // The documents folder is a view of the game's folder (eLink) with a
    // device of its own, as a FUSE mirror or an overlay shows it.
    bool mbDocumentsView = false;
};

// A whole number of hours from the clock's zero, so the milliseconds of an entry alone decide
// whether its time has a fraction of a second: 200000 falls on a whole second, 200500 does not.
const fs::file_time_type kEpoch = fs::file_time_type(std::chrono::hours(24 * 365 * 50));

// Brings engine spellings and disk spellings to one form for comparison: "\tmp\x\docs\" becomes
// "/tmp/x/docs". The root "/" keeps its only separator. Links, doubled separators and letter case
// are not resolved, so two spellings of one folder stay different here.
std::string OnDisk(const String& path)
{
    std::string disk(path.c_str());
    std::replace(disk.begin(), disk.end(), '\\', '/');
    while (disk.size() > 1 && disk.back() == '/')
        disk.pop_back();
    return disk;
}

// Counts the looks of each kind at each path, and fails the one the fault
// names, setting an input/output error as a failing disk does.
struct Looks {
    // One of these is shared by all functions of an Access, so the count of a path runs on through
    // a whole start, whichever function looks at it.
    Fault mFault;
    std::string mFaultPath;
    std::map<std::pair<Look, std::string>, int> mCounts;
    // A read is given a handle and no path, so the open records which path the handle belongs to.
    // If a handle value comes back after a close, the next open writes the new path over the old
    // one.
    std::map<OS::FileHandle*, std::string> mOpen;

    bool Fails(Look look, const std::string& path)
    {
        // Counting comes before the test, so the first look has number 1, and looks that do not
        // fail are counted as well. With mNth 3 the first two go through and the third fails; with
        // mNth 0 the number is not asked about.
        const int nth = ++mCounts[{look, path}];
        if (look != mFault.mLook || path != mFaultPath || (nth != mFault.mNth && mFault.mNth != 0))
            return false;
        // The failure has to look like the system's own: the caller gets its false, null or -1 and
        // finds the reason in the last error.
        OS::SetLastError(mFault.mError);
        return true;
    }
};

class UserFilesSettle : public testing::Test {
protected:
    // Besides the framework, the table's loop calls this for each row, after it has removed what
    // the row before left.
    void SetUp() override
    {
        mScratch.MakeFolder("docs");
        mScratch.MakeFolder("game");
    }

    // The trailing separator matters: Settle is expected to return the folder exactly as it was
    // given, and the tests compare the whole text.
    std::string Docs() const { return mScratch.Path("docs") + "/"; }
    std::string Game() const { return mScratch.Path("game") + "/"; }

    // The documents folder as the row names it to Settle.
    std::string DocsNamed(Spelling spelling) const
    {
        // A link needs no spelling of its own, because SpellFolders puts the link at the usual
        // place "docs". For eOtherCase no folder "GAME" is ever made; the row rests on that path
        // finding "game".
        switch (spelling) {
        case Spelling::eOwn:
        case Spelling::eLink:
            return Docs();
        case Spelling::eDoubledSlash:
            return mScratch.Path() + "//game/";
        case Spelling::eLinkedParent:
            return mScratch.Path("up") + "/game/";
        case Spelling::eOtherCase:
            return mScratch.Path("GAME") + "/";
        }
        // Every enumerator returns inside the switch, so only a value outside the enumeration gets
        // here.
        return Docs();
    }

    // For a row whose documents folder is the game's: "docs" becomes a link
    // to it, so that both listings show the one folder.
    void SpellFolders(Spelling spelling) const
    {
        if (spelling == Spelling::eOwn)
            return;
        // The folder has to go before a link can take its name. Whatever was made in "docs" goes
        // with it, so a row with a spelling puts its files under mGame only.
        fs::remove_all(mScratch.Path("docs"));
        fs::create_directory_symlink(mScratch.Path("game"), mScratch.Path("docs"));
        // "up" points at the scratch folder itself, so "up/game/" leads back to the game's folder
        // through a link in the middle of the path.
        if (spelling == Spelling::eLinkedParent)
            fs::create_directory_symlink(mScratch.Path(), mScratch.Path("up"));
    }

    // Creates one entry below the scratch folder. A failed mkfifo assertion ends only this
    // function, so the caller goes on and the listing shows the missing entry.
    void Make(const std::string& folder, const Entry& entry) const
    {
        const std::string path = mScratch.Path(folder + "/" + entry.mName);
        if (entry.mBytes == kLinkToGame) {
            // The link may be made before its target exists. The table makes the documents entries
            // first, so such a link dangles until the game's file follows.
            fs::create_symlink(mScratch.Path(std::string("game/") + entry.mName), path);
        } else if (entry.mBytes == kPipe) {
            ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        } else if (entry.mBytes == kFolder) {
            fs::create_directories(path);
        } else {
            mScratch.Write(folder + "/" + entry.mName, entry.mBytes);
            // Writing sets the time to now, so the row's time has to be set afterwards.
            fs::last_write_time(path, kEpoch + std::chrono::milliseconds(entry.mTimeMs));
        }
    }

    std::vector<std::string> Listing(const std::string& folder) const
    {
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(mScratch.Path(folder))) {
            const std::string name = entry.path().filename().string();
            // A dangling link is asked about first, because the other questions follow links and
            // the last branch would try to read the missing file. A link to a file that exists
            // ends in that last branch and is listed with the target's bytes, as in the row where
            // the documents' save links to the game's.
            if (entry.is_symlink() && !fs::exists(entry.path()))
                entries.push_back(name + "=" + kDangling);
            else if (entry.is_directory())
                entries.push_back(name + "=" + kFolder);
            else if (entry.is_fifo())
                entries.push_back(name + "=" + kPipe);
            else
                entries.push_back(name + "=" + TestSupport::ScratchFolder::ReadDisk(entry.path()));
        }
        // The order is by character, and the expected lists have to follow it. As '-' sorts before
        // '.', and '.' before '=', the entries run "A.save.replaced-2=", "A.save.replaced=",
        // "A.save=". Upper case comes before lower case.
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    // The looks go through the disk, but for the fault; files that begin
    // with "bad" do not read whole.
    UserFiles::Access AccessOf(const Row& row, const Fault& fault) const
    {
        // The lambdas outlive this function inside the returned Access and are copied along with
        // it, so they hold the counts through a shared pointer. Each call of AccessOf starts its
        // counts at zero, which makes mNth a number within one start.
        auto looks = std::make_shared<Looks>();
        looks->mFault = fault;
        looks->mFaultPath = mScratch.Path(fault.mPath);
        UserFiles::Access access;
        // A default Access looks at the disk through the platform. The replacements call it once
        // they have decided not to fail.
        const UserFiles::Access real;
        const Disk disk = row.mDisk;
        const bool view = row.mbDocumentsView;
        access.mLook = [looks, real, view, docs = OnDisk(String(Docs().c_str()))](const String& path,
                                                                                   OS::PathInfo& info) {
            // The fault is asked first, so a failing look never reaches the disk and the disk's
            // answer cannot replace the error just set.
            if (looks->Fails(Look::eStat, OnDisk(path)) || !real.mLook(path, info))
                return false;
            // Flipping one bit gives everything under the documents folder another device number,
            // while the rest of the answer stays that of the game's file. A comparison by device
            // therefore takes one folder for two, and Settle has to find out otherwise that they
            // are the same before it removes a "stale" copy.
            if (view && OnDisk(path).rfind(docs, 0) == 0)
                info.mDevice ^= 1;
            return true;
        };
        access.mList = [looks, real](const String& folder, std::vector<String>& names) {
            // The fault path has no trailing separator and the folder given here may have one;
            // OnDisk removes it, so {Look::eList, "docs"} matches "docs/".
            return !looks->Fails(Look::eList, OnDisk(folder)) && real.mList(folder, names);
        };
        access.mOpen = [looks, real](const String& path) -> OS::FileHandle* {
            // A failing open records no handle, so no read can follow it in the counts.
            if (looks->Fails(Look::eOpen, OnDisk(path)))
                return nullptr;
            OS::FileHandle* file = real.mOpen(path);
            looks->mOpen[file] = OnDisk(path);
            return file;
        };
        access.mRead = [looks, real](OS::FileHandle* file, void* buffer, int64_t count) -> int64_t {
            // A failing read answers -1, as an error does, and not 0, which would pass for the end
            // of the file.
            if (looks->Fails(Look::eRead, looks->mOpen[file]))
                return -1;
            return real.mRead(file, buffer, count);
        };
        // Goes through the replaced open and read, not the platform's, so reading a file whole
        // also counts as looks and can meet the fault. A failed open or read gives eUnknown: a
        // file is condemned as not whole only by its bytes.
        access.mReadsWhole = [open = access.mOpen, read = access.mRead](const String& path) {
            OS::FileHandle* file = open(path);
            if (file == nullptr)
                return UserFiles::Reading::eUnknown;
            std::string bytes;
            char buffer[64];
            int64_t got = 0;
            // A file shorter than the buffer takes two reads, one that brings the bytes and one
            // that brings 0. For the 4 bytes of "same" those are reads 1 and 2, so read 3 of that
            // path is the first one made for comparing copies.
            while ((got = read(file, buffer, sizeof buffer)) > 0)
                bytes.append(buffer, static_cast<size_t>(got));
            OS::CloseFile(file);
            // After the loop the last count is 0 at the end of the file and negative on an error.
            // The file is closed by then in both cases.
            if (got < 0)
                return UserFiles::Reading::eUnknown;
            return bytes.rfind("bad", 0) == 0 ? UserFiles::Reading::eNotWhole : UserFiles::Reading::eWhole;
        };
        // Only one folder at a time is made read-only on disk: with both,
        // the game's is said to be so.
        if (row.mState == Documents::eReadOnly && row.mbGameReadOnly)
            access.mPermits = [real, game = OnDisk(String(Game().c_str()))](const String& path, uint32_t& bits) {
                if (!real.mPermits(path, bits))
                    return false;
                // Only the folder itself loses the bit. Its files answer as the disk does.
                if (OnDisk(path) == game)
                    bits &= ~OS::eAccessWritable;
                return true;
            };
        const std::string docs = Docs();
        // Stands in for the copy on every row: it checks the target, plays the full disk, makes
        // the real copy and then coarsens the time. The order matters, because a refused copy must
        // leave the target untouched and the time can be cut only once the copy is there.
        access.mCopy = [disk, docs, real](const String& from, const String& to) {
            const std::string target = OnDisk(to);
            std::error_code error;
            // Only a player's file is ever replaced.
            const fs::file_status status = fs::status(target, error);
            // A target that does not exist is fine, and so is a regular file. A folder or a pipe
            // is reported as a test failure, and the copy still goes on, so the row's listing
            // shows what came of it.
            if (fs::exists(status) && !fs::is_regular_file(status))
                ADD_FAILURE() << "a copy over \"" << target << "\", which is no regular file";
            // The prefix keeps its trailing separator, so only targets inside the documents folder
            // run out of space. It is the source's size that counts: 200 bytes are refused, 100
            // would still pass.
            if (disk == Disk::eDocumentsFull && target.rfind(docs, 0) == 0 &&
                fs::file_size(std::string(from.c_str()), error) > kRoom) {
                OS::SetLastError(ENOSPC);
                return false;
            }
            if (!real.mCopy(from, to))
                return false;
            // Cuts the copy's time down, never up: a source at 200500 ms gives a copy at 200000
            // ms. The source then looks half a second newer than its own copy, and the next start
            // must not take that for progress and move it again.
            if (disk == Disk::eWholeSeconds)
                fs::last_write_time(target, std::chrono::floor<std::chrono::seconds>(fs::last_write_time(target)));
            return true;
        };
        return access;
    }

    // One start: the folder it uses.
    std::string Start(const Row& row, const Fault& fault = Fault())
    {
        // Holds the folder unwritable until this function returns, which covers the whole of
        // Settle and leaves the listings afterwards unaffected.
        std::optional<TestSupport::UnwritableFolder> readOnly;
        // When both folders are to be read-only, only the documents folder is made so on disk. The
        // game's folder then gets its answer from the mPermits replacement in AccessOf.
        if (row.mState == Documents::eReadOnly)
            readOnly.emplace(mScratch.Path("docs"));
        else if (row.mbGameReadOnly)
            readOnly.emplace(mScratch.Path("game"));
        // A fresh Access is built for each start, so neither counts nor a spent fault carry over
        // from one start to the next.
        const String used =
            UserFiles::Settle(row.mState == Documents::eNone ? String() : String(DocsNamed(row.mSpelling).c_str()),
                              String(Game().c_str()), AccessOf(row, fault));
        return used.c_str();
    }

    // The text is also the beginning of "User files", so this counts the lines about a single
    // file, those about several, and the one that says which folder is used. mUserLines has to
    // include all of them.
    int UserLines() const { return mLog.Count("User file"); }

    std::string WithFolders(std::string text) const
    {
        // A line holds a folder in the form ShownPath gives it, which need not be the disk's
        // spelling, so the marks are replaced by that form.
        for (const auto& [mark, folder] : {std::pair<std::string, std::string>("{docs}", Docs()),
                                           std::pair<std::string, std::string>("{game}", Game())}) {
            const std::string shown = ShownPath(String(folder.c_str())).c_str();
            // Each search starts again at the beginning. It ends because the text put in does not
            // contain the mark.
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, mark.size(), shown);
        }
        return text;
    }

    // Declared first and so destroyed last: the folders outlive the console capture and the
    // session.
    TestSupport::ScratchFolder mScratch;
    ConsoleCaptureBase mLog;
    // The lines compared are the English ones.
    OsTest::EnglishSession mEnglish;
};

std::string Big(char c)
{
    return std::string(2 * kRoom, c);
}

TEST_F(UserFilesSettle, FolderStates)
{
    // In the first row A.save is missing from the game's folder and is copied. B.save is newer in
    // the documents, 200000 against 100000, so it is copied too and the game's older one is kept
    // as "B.save.replaced". prefs.prop is older there, 200000 against 300000, and stays behind.
    // The kept copy, the text file and the temporary are no player's files to bring over, which
    // leaves the 2 copies the line names. In a writable row the direction turns round: the game's
    // newer copies move to the documents folder and its stale ones are removed.
    const Row rows[] = {
        {.mLabel = "documents read-only: the newer and the missing copies come over, only the player's files",
         .mDocuments = {{"A.save", "saved", 200000},
                        {"B.save", "newer in documents", 200000},
                        {"prefs.prop", "old prefs", 200000},
                        {"prefs.prop.damaged", "kept before", 200000},
                        {"notes.txt", "another program's", 200000},
                        {".A.save.77.0.tmp", "a temporary", 200000}},
         .mGame = {{"B.save", "older in game", 100000}, {"prefs.prop", "new prefs", 300000}},
         .mState = Documents::eReadOnly,
         .mbUsesDocuments = false,
         .mDocumentsAfter = {".A.save.77.0.tmp=a temporary", "A.save=saved", "B.save=newer in documents",
                             "notes.txt=another program's", "prefs.prop.damaged=kept before", "prefs.prop=old prefs"},
         .mGameAfter = {"A.save=saved", "B.save.replaced=older in game", "B.save=newer in documents",
                        "prefs.prop=new prefs"},
         .mLines = {"go to {game}: the documents folder cannot be written; 2 of its files were copied from {docs}.",
                    "User file \"{game}B.save\" is kept as \"{game}B.save.replaced\": a newer copy from {docs} took "
                    "its place."},
         .mUserLines = 2},
        {.mLabel = "documents writable again: the newer copies go back, the stale ones go, the game's own files stay",
         .mDocuments = {{"prefs.prop", "old prefs", 100000},
                        {"A.save", "newer in documents", 100000},
                        {"C.SAVE", "same time", 100000},
                        {"boot.lua", "documents' copy", 100000}},
         .mGame = {{"prefs.prop", "new prefs", 200000},
                   {"A.save", "older in game", 50000},
                   {"B.save", "made in the spell", 200000},
                   {"C.SAVE", "same time", 100000},
                   {"boot.lua", "the game's script", 200000}},
         .mDocumentsAfter = {"A.save=newer in documents", "B.save=made in the spell", "C.SAVE=same time",
                             "boot.lua=documents' copy", "prefs.prop.replaced=old prefs", "prefs.prop=new prefs"},
         .mGameAfter = {"boot.lua=the game's script"},
         .mLines = {"kept in {game} while the documents folder could not be written go back to {docs}: 2 moved, 2 "
                    "stale copies removed.",
                    "User file \"{docs}prefs.prop\" is kept as \"{docs}prefs.prop.replaced\": a newer copy from "
                    "{game} took its place."},
         .mUserLines = 2},
        {.mLabel = "two saves that differ only in letter case are two files: the return of one leaves the other",
         .mDocuments = {{"A.save", "upper in documents", 100000}, {"a.save", "lower in documents", 100000}},
         .mGame = {{"A.save", "upper in game", 200000}},
         .mDocumentsAfter = {"A.save.replaced=upper in documents", "A.save=upper in game", "a.save=lower in documents"},
         .mLines = {": 1 moved, 0 stale copies removed.",
                    "User file \"{docs}A.save\" is kept as \"{docs}A.save.replaced\": a newer copy from {game} took "
                    "its place."},
         .mUserLines = 2},
        {.mLabel = "a probe an earlier start left is no answer, and goes once its process is gone",
         .mDocuments = {{".userfiles.probe", ""}, {".userfiles.probe.4194305.0.tmp", ""}},
         .mGame = {{"B.save", "made in the spell", 200000}, {".userfiles.probe.4194305.0.tmp", ""}},
         .mDocumentsAfter = {".userfiles.probe.4194305.0.tmp=", ".userfiles.probe=", "B.save=made in the spell"},
         .mLines = {": 1 moved, 0 stale copies removed."},
         .mUserLines = 1},
        {.mLabel = "a folder of the probe's name is no answer",
         .mDocuments = {{".userfiles.probe", kFolder}},
         .mGame = {{"B.save", "made in the spell", 200000}},
         .mDocumentsAfter = {".userfiles.probe=<folder>", "B.save=made in the spell"},
         .mLines = {": 1 moved, 0 stale copies removed."},
         .mUserLines = 1},
        {.mLabel = "a newer copy in the game's folder that does not read whole is kept in the documents folder",
         .mDocuments = {{"A.save", "a1", 100000}},
         .mGame = {{"A.save", "bad a2", 200000}},
         .mDocumentsAfter = {"A.save.damaged=bad a2", "A.save=a1"},
         .mLines = {"User file \"{game}A.save\" is kept as \"{docs}A.save.damaged\": it does not read whole; the "
                    "copy in {docs} is used."},
         .mUserLines = 1},
        {.mLabel = "a documents copy that does not read whole gives way to an older whole one",
         .mDocuments = {{"A.save", "bad a1", 300000}},
         .mGame = {{"A.save", "a2", 100000}},
         .mDocumentsAfter = {"A.save.damaged=bad a1", "A.save=a2"},
         .mLines = {": 1 moved, 0 stale copies removed.",
                    "User file \"{docs}A.save\" is kept as \"{docs}A.save.damaged\": it does not read whole; the "
                    "copy from {game} took its place."},
         .mUserLines = 2},
        {.mLabel = "a folder where a copy must go back keeps the game's folder in use",
         .mDocuments = {{"prefs.prop", "old prefs", 100000}, {"A.save", kFolder}},
         .mGame = {{"A.save", "progress", 200000}, {"prefs.prop", "new prefs", 200000}},
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=<folder>", "prefs.prop.replaced=old prefs", "prefs.prop=new prefs"},
         .mGameAfter = {"A.save=progress", "prefs.prop=new prefs"},
         .mLines = {"go to {game}: 1 of the files kept here could not go back to the documents folder (Is a "
                    "directory); 0 of its files were copied from {docs}."},
         .mUserLines = 2},
        {.mLabel = "a return that finds no space keeps the game's folder in use, and keeps nothing more later",
         .mDocuments = {{"prefs.prop", "old prefs", 100000}, {"A.save", "a1", 100000}},
         .mGame = {{"prefs.prop", "new prefs", 200000}, {"A.save", Big('a'), 200000}},
         .mDisk = Disk::eDocumentsFull,
         .mRewritten = "prefs.prop",
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=a1", "prefs.prop.replaced=old prefs", "prefs.prop=new prefs"},
         .mGameAfter = {"A.save=" + Big('a'), "prefs.prop=new prefs"},
         .mLines = {"go to {game}: 1 of the files kept here could not go back to the documents folder (No space "
                    "left on device); 0 of its files were copied from {docs}."},
         .mUserLines = 2},
        {.mLabel = "the game's folder read-only at the return, the documents on a whole-second disk",
         .mDocuments = {{"A.save", "a1", 100000}},
         .mGame = {{"A.save", "a2", 200500}},
         .mbGameReadOnly = true,
         .mDisk = Disk::eWholeSeconds,
         .mDocumentsAfter = {"A.save.replaced=a1", "A.save=a2"},
         .mGameAfter = {"A.save=a2"},
         .mLines = {": 1 moved, 0 stale copies removed; the game's folder cannot be written, so its copies stay "
                    "there."},
         .mUserLines = 2},
        {.mLabel = "documents read-only, the game's folder on a whole-second disk",
         .mDocuments = {{"A.save", "a1", 100500}, {"prefs.prop", "p1", 100500}},
         .mState = Documents::eReadOnly,
         .mDisk = Disk::eWholeSeconds,
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=a1", "prefs.prop=p1"},
         .mGameAfter = {"A.save=a1", "prefs.prop=p1"},
         .mLines = {"; 2 of its files were copied from {docs}."},
         .mUserLines = 1},
        {.mLabel = "an equal copy in the game's folder, newer, is stale",
         .mDocuments = {{"A.save", "same", 100000}},
         .mGame = {{"A.save", "same", 200000}},
         .mDocumentsAfter = {"A.save=same"},
         .mLines = {": 0 moved, 1 stale copies removed."},
         .mUserLines = 1},
        {.mLabel = "an equal copy in the read-only documents folder, newer, is not copied again",
         .mDocuments = {{"A.save", "same", 200000}},
         .mGame = {{"A.save", "same", 100000}},
         .mState = Documents::eReadOnly,
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=same"},
         .mGameAfter = {"A.save=same"},
         .mLines = {"; 0 of its files were copied from {docs}."},
         .mUserLines = 1},
        {.mLabel = "named pipes in the game's folder are not the player's files",
         .mDocuments = {{"A.save", "a1", 100000}},
         .mGame = {{"A.save", kPipe}, {"B.save", kPipe}},
         .mDocumentsAfter = {"A.save=a1"},
         .mGameAfter = {"A.save=<pipe>", "B.save=<pipe>"}},
        {.mLabel = "a named pipe in the read-only documents folder is not copied",
         .mDocuments = {{"A.save", kPipe}, {"B.save", "b1", 100000}},
         .mState = Documents::eReadOnly,
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=<pipe>", "B.save=b1"},
         .mGameAfter = {"B.save=b1"},
         .mLines = {"; 1 of its files were copied from {docs}."},
         .mUserLines = 1},
        {.mLabel = "a named pipe where a copy must go back is left alone, as a folder is",
         .mDocuments = {{"A.save", kPipe}},
         .mGame = {{"A.save", "a2", 200000}},
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=<pipe>"},
         .mGameAfter = {"A.save=a2"},
         .mLines = {"1 of the files kept here could not go back to the documents folder (Not a regular file"},
         .mUserLines = 1},
        {.mLabel = "a kept copy and 2 of the others stay, those that do not read whole going first, and one line names "
                   "those that go",
         .mDocuments = {{"A.save", "a1", 100000},
                        {"A.save.replaced", "r1", 10000},
                        {"A.save.replaced-2", "r2", 20000},
                        {"A.save.replaced-3", "r3", 30000},
                        {"A.save.damaged", "bad d", 40000},
                        {"A.save.old", "another program's", 1000},
                        {"prefs.prop", "p1", 100000},
                        {"prefs.prop.replaced", "q1", 10000},
                        {"prefs.prop.replaced-2", "q2", 20000},
                        {"prefs.prop.damaged-5", "bad", 5000}},
         .mGame = {{"A.save", "a2", 200000}, {"prefs.prop", "p2", 200000}},
         .mDocumentsAfter = {"A.save.old=another program's", "A.save.replaced-2=r2", "A.save.replaced-3=r3",
                             "A.save.replaced-4=a1", "A.save=a2", "prefs.prop.replaced-2=q2",
                             "prefs.prop.replaced-3=p1", "prefs.prop.replaced=q1", "prefs.prop=p2"},
         .mLines = {"User files: older kept copies are removed (3 of each file stay): \"{docs}A.save.damaged\", "
                    "\"{docs}A.save.replaced\", \"{docs}prefs.prop.damaged-5\".",
                    ": 2 moved, 0 stale copies removed."},
         .mUserLines = 4},
        {.mLabel = "kept copies stay while the file in place does not read whole",
         .mDocuments = {{"A.save", "bad a1", 300000},
                        {"A.save.replaced", "r1", 10000},
                        {"A.save.replaced-2", "r2", 20000},
                        {"A.save.replaced-3", "r3", 30000}},
         .mGame = {{"A.save", "bad a2", 400000}},
         .mDocumentsAfter = {"A.save.damaged=bad a1", "A.save.replaced-2=r2", "A.save.replaced-3=r3",
                             "A.save.replaced=r1", "A.save=bad a2"},
         .mLines = {": 1 moved, 0 stale copies removed.",
                    "User file \"{docs}A.save\" is kept as \"{docs}A.save.damaged\": it does not read whole; the "
                    "copy from {game} took its place."},
         .mUserLines = 2},
        {.mLabel = "no documents folder",
         .mGame = {{"A.save", "a1", 100000}},
         .mState = Documents::eNone,
         .mbUsesDocuments = false,
         .mGameAfter = {"A.save=a1"},
         .mLines = {"go to {game}: no documents folder could be found or made."},
         .mUserLines = 1},
        {.mLabel = "a named pipe in the game's folder while the documents folder is read-only takes no copy",
         .mDocuments = {{"A.save", "a1", 100000}},
         .mGame = {{"A.save", kPipe}},
         .mState = Documents::eReadOnly,
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=a1"},
         .mGameAfter = {"A.save=<pipe>"},
         .mLines = {"; 0 of its files were copied from {docs}."},
         .mUserLines = 1},
        {.mLabel = "copies equal in bytes are one copy: the older one goes, whatever the bound",
         .mDocuments = {{"A.save", "a1", 100000}, {"A.save.replaced", "a1", 10000}, {"A.save.damaged", "bad d", 20000}},
         .mGame = {{"A.save", "a2", 200000}},
         .mDocumentsAfter = {"A.save.damaged=bad d", "A.save.replaced-2=a1", "A.save=a2"},
         .mLines = {"User files: older kept copies are removed (3 of each file stay): \"{docs}A.save.replaced\"."},
         .mUserLines = 3},
        {.mLabel = "the documents' save is a link to the game folder's, the folders apart: one file is no copy of "
                   "itself",
         .mDocuments = {{"A.save", kLinkToGame}},
         .mGame = {{"A.save", "a1", 100000}},
         .mDocumentsAfter = {"A.save=a1"},
         .mGameAfter = {"A.save=a1"}},
        {.mLabel = "documents read-only: a copy there newer by less than the game disk's second is no newer",
         .mDocuments = {{"A.save", "older, on a fine disk", 49165}},
         .mGame = {{"A.save", "newer, on a whole-second disk", 49000}},
         .mState = Documents::eReadOnly,
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=older, on a fine disk"},
         .mGameAfter = {"A.save=newer, on a whole-second disk"},
         .mLines = {"; 0 of its files were copied from {docs}."},
         .mUserLines = 1},
        {.mLabel = "the documents folder a view of the game's folder under a device of its own: nothing is removed",
         .mGame = {{"A.save", "a1", 100000}, {"prefs.prop", "p1", 100000}},
         .mDocumentsAfter = {"A.save=a1", "prefs.prop=p1"},
         .mGameAfter = {"A.save=a1", "prefs.prop=p1"},
         .mSpelling = Spelling::eLink,
         .mbDocumentsView = true},
        {.mLabel = "another user's save in the game's folder, which this user may not read, stays there; the "
                   "documents folder is used",
         .mGame = {{"A.save", "a2", 200000}, {"prefs.prop", "p2", 200000}},
         .mDocumentsAfter = {"prefs.prop=p2"},
         .mGameAfter = {"A.save=a2"},
         .mLines = {"User files: \"{game}A.save\" could not be looked at (Permission denied), so it is left as it is "
                    "for a later start.",
                    ": 1 moved, 0 stale copies removed."},
         .mUserLines = 2,
         .mFault = {.mLook = Look::eOpen, .mPath = "game/A.save", .mNth = 0, .mError = EACCES}},
        {.mLabel = "another user's save in the read-only game's folder stays there; the documents folder is used",
         .mGame = {{"A.save", "a2", 200000}, {"prefs.prop", "p2", 200000}},
         .mbGameReadOnly = true,
         .mDocumentsAfter = {"prefs.prop=p2"},
         .mGameAfter = {"A.save=a2", "prefs.prop=p2"},
         .mLines = {"User files: \"{game}A.save\" could not be looked at (Permission denied), so it is left as it is "
                    "for a later start.",
                    ": 1 moved, 0 stale copies removed; the game's folder cannot be written, so its copies stay "
                    "there."},
         .mUserLines = 2,
         .mFault = {.mLook = Look::eOpen, .mPath = "game/A.save", .mNth = 0, .mError = EACCES}},
        {.mLabel = "a kept copy this user may not read is left, and the bound holds for the others",
         .mDocuments = {{"A.save", "a1", 100000},
                        {"A.save.replaced", "r1", 10000},
                        {"A.save.replaced-2", "r2", 20000},
                        {"A.save.replaced-3", "r3", 30000},
                        {"A.save.replaced-4", "r44", 40000}},
         .mGame = {{"A.save", "a2", 200000}},
         .mDocumentsAfter = {"A.save.replaced-2=r2", "A.save.replaced-3=r3", "A.save.replaced-4=r44",
                             "A.save.replaced-5=a1", "A.save=a2"},
         .mLines = {"User files: \"{docs}A.save.replaced-4\" could not be looked at (Permission denied), so it is "
                    "left as it is for a later start.",
                    "User files: older kept copies are removed (3 of each file stay): \"{docs}A.save.replaced\".",
                    ": 1 moved, 0 stale copies removed."},
         .mUserLines = 4,
         .mFault = {.mLook = Look::eOpen, .mPath = "docs/A.save.replaced-4", .mNth = 0, .mError = EACCES}},
        {.mLabel = "documents and game's folder read-only: the documents folder is read as it is",
         .mDocuments = {{"A.save", "a1", 100000}, {"prefs.prop", "p1", 100000}},
         .mGame = {{"A.save", "a0", 50000}},
         .mState = Documents::eReadOnly,
         .mbGameReadOnly = true,
         .mDocumentsAfter = {"A.save=a1", "prefs.prop=p1"},
         .mGameAfter = {"A.save=a0"},
         .mLines = {"go to {docs}: the documents folder cannot be written; the game's folder cannot be written, so "
                    "its copies stay there."},
         .mUserLines = 1},
    };
    // The documents folder is the game's under another name: nothing is
    // anywhere else, so nothing moves, is kept or is removed.
    const std::pair<Spelling, const char*> spellings[] = {
        {Spelling::eLink, "the documents folder is a link to the game's folder"},
        {Spelling::eDoubledSlash, "the documents folder is the game's folder with a doubled separator"},
        {Spelling::eLinkedParent, "the documents folder is the game's folder through a linked parent"},
        {Spelling::eOtherCase, "the documents folder is the game's folder in other letter case"},
    };
    // Both names lead to the same folder, so one list serves both. "A.save.replaced" is in it to
    // show that even the bound on kept copies touches nothing here.
    const std::vector<std::string> one = {"A.save.replaced=r1", "A.save=a1", "prefs.prop=p1"};
    std::vector<Row> oneFolder;
    for (const auto& [spelling, label] : spellings) {
        oneFolder.push_back(
            {.mLabel = label,
             .mGame = {{"A.save", "a1", 100000}, {"A.save.replaced", "r1", 50000}, {"prefs.prop", "p1", 100000}},
             .mDocumentsAfter = one,
             .mGameAfter = one,
             .mSpelling = spelling});
    }
    // Nothing is even opened: an open that would fail changes nothing.
    oneFolder.push_back({.mLabel = "the documents folder is a link to the game's folder, where an open would fail",
                         .mGame = oneFolder.front().mGame,
                         .mDocumentsAfter = one,
                         .mGameAfter = one,
                         .mFault = {Look::eOpen, "game/A.save"},
                         .mLater = {one, one},
                         .mSpelling = Spelling::eLink});
    // One look fails at the first start: what it would have seen is
    // unknown, so nothing is moved, kept or removed on it; the game's folder
    // stays in use and the next start does the work.
    const std::string stay = ", so the files kept here stay for a later start; 0 of its files were copied from {docs}.";
    // The lists in a row describe the start with the failure, and mLater the one after it. In most
    // rows the first start leaves both folders as they were. The row about the bound differs: its
    // return is finished before the listing fails, so the save has moved and 4 kept copies remain.
    // They remain at the later start as well, because that start keeps no new copy and so has no
    // reason to apply the bound.
    const Row failedLooks[] = {
        {.mLabel = "an open of the game folder's newer save fails",
         .mDocuments = {{"A.save", "a1", 100000}},
         .mGame = {{"A.save", "a2", 200000}},
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=a1"},
         .mGameAfter = {"A.save=a2"},
         .mLines = {"go to {game}: \"{game}A.save\" could not be looked at (Input/output error)" + stay},
         .mUserLines = 1,
         .mFault = {Look::eOpen, "game/A.save"},
         .mLater = {{"A.save.replaced=a1", "A.save=a2"}, {}, ": 1 moved, 0 stale copies removed."}},
        {.mLabel = "a read of the game folder's newer save fails",
         .mDocuments = {{"A.save", "a1", 100000}},
         .mGame = {{"A.save", "a2", 200000}},
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=a1"},
         .mGameAfter = {"A.save=a2"},
         .mLines = {"go to {game}: \"{game}A.save\" could not be looked at (Input/output error)" + stay},
         .mUserLines = 1,
         .mFault = {Look::eRead, "game/A.save"},
         .mLater = {{"A.save.replaced=a1", "A.save=a2"}, {}, ": 1 moved, 0 stale copies removed."}},
        {.mLabel = "the listing of the game's folder fails",
         .mDocuments = {{"prefs.prop", "old prefs", 100000}},
         .mGame = {{"prefs.prop", "new prefs", 200000}},
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"prefs.prop=old prefs"},
         .mGameAfter = {"prefs.prop=new prefs"},
         .mLines = {"go to {game}: \"{game}\" could not be looked at (Input/output error)" + stay},
         .mUserLines = 1,
         .mFault = {Look::eList, "game"},
         .mLater = {{"prefs.prop.replaced=old prefs", "prefs.prop=new prefs"},
                     {}, ": 1 moved, 0 stale copies removed."}},
        {.mLabel = "a look at the documents folder's older save fails",
         .mDocuments = {{"A.save", "a1", 100000}},
         .mGame = {{"A.save", "a2", 200000}},
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=a1"},
         .mGameAfter = {"A.save=a2"},
         .mLines = {"go to {game}: \"{docs}A.save\" could not be looked at (Input/output error)" + stay},
         .mUserLines = 1,
         .mFault = {Look::eStat, "docs/A.save"},
         .mLater = {{"A.save.replaced=a1", "A.save=a2"}, {}, ": 1 moved, 0 stale copies removed."}},
        {.mLabel = "a read that compares an equal copy fails",
         .mDocuments = {{"A.save", "same", 100000}},
         .mGame = {{"A.save", "same", 200000}},
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=same"},
         .mGameAfter = {"A.save=same"},
         .mLines = {"go to {game}: \"{docs}A.save\" could not be looked at (Input/output error)" + stay},
         .mUserLines = 1,
         // Reading it whole took two reads; the third compares.
         .mFault = {Look::eRead, "docs/A.save", 3},
         .mLater = {{"A.save=same"}, {}, ": 0 moved, 1 stale copies removed."}},
        {.mLabel = "a look at the game folder itself fails",
         .mDocuments = {{"A.save", "a1", 100000}},
         .mGame = {{"A.save", "a2", 200000}},
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=a1"},
         .mGameAfter = {"A.save=a2"},
         .mLines = {"go to {game}: \"{game}\" could not be looked at (Input/output error)" + stay},
         .mUserLines = 1,
         .mFault = {Look::eStat, "game"},
         .mLater = {{"A.save.replaced=a1", "A.save=a2"}, {}, ": 1 moved, 0 stale copies removed."}},
        {.mLabel = "documents read-only: an open of its newer save fails, so it is not copied",
         .mDocuments = {{"A.save", "a2", 200000}},
         .mGame = {{"A.save", "a1", 100000}},
         .mState = Documents::eReadOnly,
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=a2"},
         .mGameAfter = {"A.save=a1"},
         .mLines = {"go to {game}: the documents folder cannot be written; 0 of its files were copied from {docs}; "
                    "\"{docs}A.save\" could not be looked at (Input/output error), so it is left as it is."},
         .mUserLines = 1,
         .mFault = {Look::eOpen, "docs/A.save"},
         .mLater = {{"A.save=a2"}, {"A.save.replaced=a1", "A.save=a2"}, "; 1 of its files were copied from {docs}."}},
        {.mLabel = "the listing for the bound on kept copies fails: none is removed",
         .mDocuments = {{"A.save", "a1", 100000},
                        {"A.save.replaced", "r1", 10000},
                        {"A.save.replaced-2", "r2", 20000},
                        {"A.save.replaced-3", "r3", 30000}},
         .mGame = {{"A.save", "a2", 200000}},
         .mDocumentsAfter = {"A.save.replaced-2=r2", "A.save.replaced-3=r3", "A.save.replaced-4=a1",
                             "A.save.replaced=r1", "A.save=a2"},
         .mLines = {"User files: \"{docs}\" could not be looked at (Input/output error), so no kept copy is removed "
                    "at this start.",
                    ": 1 moved, 0 stale copies removed."},
         .mUserLines = 3,
         .mFault = {Look::eList, "docs"},
         .mLater = {{"A.save.replaced-2=r2", "A.save.replaced-3=r3", "A.save.replaced-4=a1", "A.save.replaced=r1",
                     "A.save=a2"},
                    {},
                    ""}},
        {.mLabel = "the second open that compares an equal copy fails",
         .mDocuments = {{"A.save", "same", 100000}},
         .mGame = {{"A.save", "same", 200000}},
         .mbUsesDocuments = false,
         .mDocumentsAfter = {"A.save=same"},
         .mGameAfter = {"A.save=same"},
         .mLines = {"go to {game}: \"{docs}A.save\" could not be looked at (Input/output error)" + stay},
         .mUserLines = 1,
         // The first open of it read it whole.
         .mFault = {Look::eOpen, "docs/A.save", 2},
         .mLater = {{"A.save=same"}, {}, ": 0 moved, 1 stale copies removed."}},
        {.mLabel = "a failed first look at a read-only game's folder leaves it, and the documents folder is used",
         .mDocuments = {{"A.save", "a1", 100000}},
         .mGame = {{"A.save", "a2", 200000}},
         .mbGameReadOnly = true,
         .mDocumentsAfter = {"A.save=a1"},
         .mGameAfter = {"A.save=a2"},
         .mLines = {"User files: \"{game}\" could not be looked at (Input/output error), so it is left as it is for "
                    "a later start."},
         .mUserLines = 1,
         .mFault = {Look::eStat, "game"},
         .mLater = {{"A.save.replaced=a1", "A.save=a2"},
                    {"A.save=a2"},
                    ": 1 moved, 0 stale copies removed; the game's folder cannot be written, so its copies stay "
                    "there."}},
        {.mLabel = "a failed look at the documents folder leaves it in use, as it is",
         .mDocuments = {{"prefs.prop", "p1", 100000}},
         .mGame = {{"A.save", "a2", 200000}},
         .mDocumentsAfter = {"prefs.prop=p1"},
         .mGameAfter = {"A.save=a2"},
         .mLines = {"User files: \"{docs}\" could not be looked at (Input/output error), so it is left as it is for "
                    "a later start."},
         .mUserLines = 1,
         .mFault = {Look::eStat, "docs"},
         .mLater = {{"A.save=a2", "prefs.prop=p1"}, {}, ": 1 moved, 0 stale copies removed."}},
    };
    // The three groups go through one loop, so the rows for a shared folder and for a failed look
    // also have to pass the check that the next start changes nothing.
    std::vector<Row> all(std::begin(rows), std::end(rows));
    all.insert(all.end(), oneFolder.begin(), oneFolder.end());
    all.insert(all.end(), std::begin(failedLooks), std::end(failedLooks));
    for (const Row& row : all) {
        SCOPED_TRACE(row.mLabel);
        // For a row that made links, remove_all takes away the link and not the folder behind it,
        // so "docs" and "up" can be removed without reaching into the game's folder or the scratch
        // folder.
        fs::remove_all(mScratch.Path("docs"));
        fs::remove_all(mScratch.Path("game"));
        fs::remove_all(mScratch.Path("up"));
        SetUp();
        // Documents entries come first and SpellFolders last: the spelling replaces "docs" by a
        // link, and a documents entry made after that would land in the game's folder.
        for (const Entry& entry : row.mDocuments)
            Make("docs", entry);
        for (const Entry& entry : row.mGame)
            Make("game", entry);
        SpellFolders(row.mSpelling);
        // From here the console holds the lines of one start only, which the counts of exactly 1
        // and the total of mUserLines depend on.
        mLog.Clear();

        std::string used = Start(row, row.mFault);
        // A look that keeps failing fails at every start.
        const bool keepsFailing = row.mFault.mLook != Look::eNone && row.mFault.mNth == 0;
        // A fault that strikes once is spent, so the starts after it run without one. A save that
        // belongs to another user stays unreadable, so that fault is passed again.
        const Fault later = keepsFailing ? row.mFault : Fault();
        // The folder must come back as it was spelled, not resolved: for the doubled separator
        // that is the path ending in "//game/".
        EXPECT_EQ(used, row.mbUsesDocuments ? DocsNamed(row.mSpelling) : Game());
        // The names follow from the order of the work. With replaced, -2, -3 and damaged already
        // there, the save pushed out becomes replaced-4. That makes 5 kept copies for a bound of
        // 3, so the damaged one goes first and then the oldest, r1, leaving -2, -3 and -4. In the
        // row with equal bytes the new copy gets -2 and the older twin goes, although only 3
        // copies were there.
        EXPECT_EQ(Listing("docs"), row.mDocumentsAfter);
        EXPECT_EQ(Listing("game"), row.mGameAfter);
        for (const std::string& line : row.mLines)
            EXPECT_EQ(mLog.Count(WithFolders(line)), 1) << WithFolders(line);
        EXPECT_EQ(UserLines(), row.mUserLines);

        // What the last start must find unchanged. A row with a spent fault replaces both lists
        // below by those of its second start, which did the remaining work.
        std::vector<std::string> documentsAfter = row.mDocumentsAfter;
        std::vector<std::string> gameAfter = row.mGameAfter;
        if (row.mFault.mLook != Look::eNone && !keepsFailing) {
            SCOPED_TRACE("the start after the failed look");
            mLog.Clear();
            used = Start(row);
            // The expected folder follows from the state alone: once the look succeeds, a writable
            // documents folder is used again, even where the first start had to stay with the
            // game's. Docs() is enough here because the only linked row with a fault is spelled as
            // Docs().
            EXPECT_EQ(used, row.mState == Documents::eWritable ? Docs() : Game());
            documentsAfter = row.mLater.mDocuments;
            gameAfter = row.mLater.mGame;
            EXPECT_EQ(Listing("docs"), documentsAfter);
            EXPECT_EQ(Listing("game"), gameAfter);
            const std::string line = WithFolders(row.mLater.mLine);
            // An empty mLine expects no particular line, so there is nothing to count.
            if (!line.empty()) {
                EXPECT_EQ(mLog.Count(line), 1) << line;
            }
            // The failure must not be remembered from one start to the next.
            EXPECT_EQ(mLog.Count("could not be looked at"), 0);
        }

        SCOPED_TRACE("the next start");
        if (row.mRewritten != nullptr) {
            const std::string folder = row.mbUsesDocuments ? "docs/" : "game/";
            // One hour after the fixed moment is 3600000 ms, later than every time in the table,
            // so the rewritten file is the newest copy by far. Its bytes are still those of the
            // other copy, so it must be neither moved nor kept.
            fs::last_write_time(mScratch.Path(folder + row.mRewritten), kEpoch + std::chrono::hours(1));
        }
        mLog.Clear();
        // This start gets the same fault as before only where the fault is lasting. Otherwise
        // nothing stands in its way, and it still has to choose the same folder.
        EXPECT_EQ(Start(row, later), used);
        EXPECT_EQ(Listing("docs"), documentsAfter);
        EXPECT_EQ(Listing("game"), gameAfter);
        EXPECT_EQ(mLog.Count("is kept as"), 0);
        // Stands for every kind of removal, as the lines about stale copies and about older kept
        // copies both contain the word. A line that reports 0 removed would count too, so a start
        // with nothing to do must not report a return at all.
        EXPECT_EQ(mLog.Count("removed"), 0);
    }
}

// The probe that tells whether two folders are one is removed on every
// path: one a start could not remove (every removal failed) goes at the next
// start, though that start has nothing to bring back.
TEST_F(UserFilesSettle, AProbeLeftByAFailedRemovalGoesAtTheNextStart)
{
    // A file waiting in the game's folder gives the first start something to bring back.
    Make("game", {"B.save", "made in the spell", 200000});
    const Row row;
    // Counts by the beginning of the name, so temporaries derived from the probe's name are found
    // along with the probe itself.
    auto probes = [this] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(mScratch.Path("game")))
            count += entry.path().filename().string().rfind(".userfiles.probe", 0) == 0 ? 1 : 0;
        return count;
    };
    // The statement runs in a child process, since removals that are made to fail should fail only
    // there. What the child does to the disk stays for the checks below. It leaves through _Exit,
    // which runs no destructors, so it does not clean up the scratch folder that the parent still
    // uses. Code 2 tells that removals could not be made to fail, and the test then fails here.
    EXPECT_EXIT(
        {
            if (!TestSupport::FailRemovals())
                std::_Exit(2);
            Start(row);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(probes(), 1) << "the failed removal leaves it";
    // As a start that brought everything back would leave the folder.
    fs::remove(mScratch.Path("game/B.save"));
    EXPECT_EQ(Start(row), Docs());
    EXPECT_EQ(probes(), 0);
    // The save was brought back by the child's start, before the file in the game's folder was
    // removed, and no probe is left beside it.
    EXPECT_EQ(Listing("docs"), std::vector<std::string>{"B.save=made in the spell"});
}

// A look that failed at a copy while the documents folder is read-only
// leaves that file unsettled (every file, when the listing failed): the run
// must not write over the copy in use, which may be the older. The next
// start, without the failure, settles it.
TEST_F(UserFilesSettle, ACopyLeftUnknownIsUnsettledForTheRun)
{
    // In the documents folder prefs.prop is newer than the game's copy, and A.save exists only
    // there. Only the first of the two meets the failed open, so the start can settle one and not
    // the other.
    Make("docs", {"prefs.prop", "newer prefs", 200000});
    Make("docs", {"A.save", "a1", 100000});
    Make("game", {"prefs.prop", "stale prefs", 100000});
    Row readOnly;
    readOnly.mState = Documents::eReadOnly;
    // The folder in use is the game's either way, because the documents folder is read-only. The
    // failed open changes only what is known about prefs.prop.
    EXPECT_EQ(Start(readOnly, {Look::eOpen, "docs/prefs.prop"}), Game());
    EXPECT_TRUE(UserFiles::IsUnsettled("prefs.prop"));
    // The name is matched without regard to letter case.
    EXPECT_TRUE(UserFiles::IsUnsettled("PREFS.PROP"));
    // A.save was looked at and copied, so the run may write it.
    EXPECT_FALSE(UserFiles::IsUnsettled("A.save"));
    EXPECT_EQ(mScratch.Read("game/prefs.prop"), "stale prefs");
    EXPECT_EQ(Start(readOnly, {Look::eList, "docs"}), Game());
    // With the listing gone nobody knows which files the documents folder holds, so even a name
    // found in neither folder counts as unsettled.
    EXPECT_TRUE(UserFiles::IsUnsettled("B.save"));
    EXPECT_EQ(Start(readOnly), Game());
    // Each start decides anew: the answer describes the latest Settle and does not add up over
    // starts. Only now is the newer copy brought over.
    EXPECT_FALSE(UserFiles::IsUnsettled("prefs.prop"));
    EXPECT_FALSE(UserFiles::IsUnsettled("A.save"));
    EXPECT_EQ(mScratch.Read("game/prefs.prop"), "newer prefs");
}

// In a German session the lines about the player's files are German: a
// copy that goes back to the documents folder, and one kept aside there.
TEST_F(UserFilesSettle, TheLinesFollowTheSessionsLanguage)
{
    // Made after the fixture's English session, so it is the one in force during the start, and it
    // ends with the test before the fixture's session does.
    OsTest::Environment session;
    session.Set("LANG", "de_DE.UTF-8");
    // The documents copy is the newer one but does not read whole, so the older whole copy moves
    // back and the damaged one is kept aside. One start thus says both lines the test wants to
    // see.
    Make("docs", {"A.save", "bad a1", 300000});
    Make("game", {"A.save", "a2", 100000});
    mLog.Clear();
    Row row;
    row.mLabel = "German";
    EXPECT_EQ(Start(row), Docs());
    for (const char* line :
         {"Die Benutzerdateien (Einstellungen und Spielstände), die in {game} lagen, solange der Dokumente-Ordner "
          "nicht beschreibbar war, kommen zurück nach {docs}: 1 verschoben, 0 veraltete Kopien entfernt.",
          "Die Benutzerdatei \"{docs}A.save\" wird als \"{docs}A.save.damaged\" aufbewahrt: sie lässt sich nicht "
          "ganz lesen; die Kopie aus {game} trat an ihre Stelle."})
        EXPECT_EQ(mLog.Count(WithFolders(line)), 1) << WithFolders(line);
    // No English line may appear next to the German ones.
    EXPECT_EQ(mLog.Count("User file"), 0);
}

// Read-only spells, one after another, each ending with a save the player
// made in the game's folder: the documents folder keeps the last 3 of the
// saves each return replaced, and says at each return after the third which
// one goes.
TEST_F(UserFilesSettle, SpellAfterSpellKeepsTheNewestCopies)
{
    // "save 0" is the copy the first return replaces. Its time has a fraction of a second like
    // those in the loop, for the reason given there.
    mScratch.Write("docs/A.save", "save 0");
    fs::last_write_time(mScratch.Path("docs/A.save"), kEpoch + std::chrono::milliseconds(250));
    Row readOnly{};
    readOnly.mState = Documents::eReadOnly;
    const Row writable{};
    for (int spell = 1; spell <= 8; ++spell) {
        SCOPED_TRACE(spell);
        // Each return empties the game's folder, so this start copies the documents' save over
        // first, and the player then continues from it.
        EXPECT_EQ(Start(readOnly), Game());
        // Plays the part of the game: it writes over the copy in use while the documents folder
        // cannot be written.
        mScratch.Write("game/A.save", "save " + std::to_string(spell));
        // Times finer than a second: a whole-second time may be a coarse
        // disk's, which leaves saves a second apart equal.
        fs::last_write_time(mScratch.Path("game/A.save"),
                            kEpoch + std::chrono::seconds(spell) + std::chrono::milliseconds(250));
        mLog.Clear();
        // The save in the game's folder is one second newer than the documents' copy, so it moves
        // back and the save of the spell before is kept aside.
        EXPECT_EQ(Start(writable), Docs());
        EXPECT_EQ(mScratch.Read("docs/A.save"), "save " + std::to_string(spell));
        std::vector<std::string> kept;
        // The numbers in the kept names change as copies come and go, so the names are cut off and
        // only the bytes are compared. The text after '=' tells which save it was.
        for (const std::string& entry : Listing("docs"))
            if (entry.rfind("A.save.replaced", 0) == 0)
                kept.push_back(entry.substr(entry.find('=') + 1));
        // Sorting as text is also sorting by number, as long as the spells have a single digit.
        std::sort(kept.begin(), kept.end());
        std::vector<std::string> newest;
        // After spell 5 the kept saves are 2, 3 and 4, as save 5 is in place and 0 and 1 have
        // gone. After spell 1 there is only save 0, which is why the start is held at 0.
        for (int previous = std::max(0, spell - 3); previous < spell; ++previous)
            newest.push_back("save " + std::to_string(previous));
        EXPECT_EQ(kept, newest);
        // After spell 3 the copies 0, 1 and 2 just fill the bound. Spell 4 brings the fourth, so
        // that is the first return that has to name one.
        EXPECT_EQ(mLog.Count("older kept copies are removed"), spell > 3 ? 1 : 0);
        EXPECT_EQ(Listing("game"), std::vector<std::string>());
    }
}

// One folder under two spellings, one of them a read-only view (a read-only
// bind mount of the writable game folder as the documents folder, here a
// link whose spelling the Access seam says cannot be written): the spelling
// that can be written is used, and nothing is copied, kept or removed.
TEST_F(UserFilesSettle, AReadOnlyViewOfAWritableFolderUsesTheSpellingThatCanBeWritten)
{
    // Replaces "docs" by the link before the file is made, so both names show the same A.save from
    // the start.
    SpellFolders(Spelling::eLink);
    Make("game", {"A.save", "a1", 100000});
    for (const bool documentsReadOnly : {true, false}) {
        SCOPED_TRACE(documentsReadOnly ? "documents spelling read-only" : "game spelling read-only");
        UserFiles::Access access = AccessOf(Row{}, Fault{});
        // The bit is taken away by spelling, not by folder. OnDisk does not follow links, so the
        // other name of the same folder still answers that it can be written. The wrapped function
        // is copied into the capture before the member is replaced, so the call inside does not
        // lead back to itself.
        access.mPermits = [real = access.mPermits, readOnly = OnDisk(String(documentsReadOnly ? Docs().c_str()
                                                                                               : Game().c_str()))](
                              const String& path, uint32_t& bits) {
            if (!real(path, bits))
                return false;
            if (OnDisk(path) == readOnly)
                bits &= ~OS::eAccessWritable;
            return true;
        };
        mLog.Clear();
        const String used = UserFiles::Settle(String(Docs().c_str()), String(Game().c_str()), access);
        // Returning the spelling that cannot be written would leave the run without a place to
        // save, although the folder can be written under its other name.
        EXPECT_EQ(std::string(used.c_str()), documentsReadOnly ? Game() : Docs());
        EXPECT_EQ(Listing("game"), std::vector<std::string>{"A.save=a1"});
        EXPECT_EQ(UserLines(), 0);
    }
}

// The bound of kept copies removes a copy only once every look it rests on
// answered: the folder's listing, the copy just kept and the file in place
// (its look, and its reading whole). A look that fails removes none and is
// named as the reason.
TEST_F(UserFilesSettle, TheBoundOfKeptCopiesRemovesNoneOnAFailedLook)
{
    const struct {
        const char* mLabel;
        Fault mFault;
    } cases[] = {
        {"every look answers", {}},
        {"the look at the file in place fails", {Look::eStat, "docs/A.save"}},
        {"the file in place cannot be read", {Look::eOpen, "docs/A.save"}},
        {"the listing fails", {Look::eList, "docs"}},
        {"the look at the copy just kept fails", {Look::eStat, "docs/A.save.replaced-4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mLabel);
        // The file in place is newer than the copies made below, which are dated 1000 to 4000 ms
        // by number, so r1 is the oldest.
        Make("docs", {"A.save", "a", 9000});
        for (int copy = 1; copy <= 4; ++copy) {
            std::string name = "A.save.replaced";
            // The first kept copy has no number and the numbers begin at 2, as in the names Settle
            // gives.
            if (copy > 1)
                name.append("-").append(std::to_string(copy));
            Make("docs", {name.c_str(), std::string("r").append(std::to_string(copy)), copy * 1000});
        }
        // Called directly, without a start around it: the first path is the copy just kept, the
        // second the file in place. The fault paths in the table name exactly these two and the
        // folder.
        const UserFiles::Pruned pruned = UserFiles::PruneKept(String((Docs() + "A.save.replaced-4").c_str()),
                                                              String((Docs() + "A.save").c_str()),
                                                              AccessOf(Row{}, c.mFault));
        const bool fails = c.mFault.mLook != Look::eNone;
        // Four copies exceed the bound of 3 by one, so one is removed when every look answers. A
        // failure removes none, which leaves the 4 copies and the file in place, 5 entries.
        EXPECT_EQ(pruned.mRemoved.size(), fails ? 0u : 1u);
        // A failed listing names the folder, possibly with its trailing separator, so the path
        // goes through OnDisk before it is compared. Without a failure the path is empty and is
        // compared as it is.
        EXPECT_EQ(fails ? OnDisk(pruned.mUnknown.mPath) : std::string(pruned.mUnknown.mPath.c_str()),
                  fails ? mScratch.Path(c.mFault.mPath) : std::string());
        EXPECT_EQ(pruned.mUnknown.mError, fails ? EIO : 0);
        EXPECT_EQ(Listing("docs").size(), fails ? 5u : 4u);
        // The next case starts from an empty folder, since a copy may have been removed from this
        // one.
        fs::remove_all(mScratch.Path("docs"));
        mScratch.MakeFolder("docs");
    }
}

// The platform's own looks, which every table row replaces: a listing that
// fails is no empty folder; the default reader says unknown, never "not
// whole", of a file it cannot open.
TEST(UserFilesAccess, AListingThatFailsIsNoEmptyFolder)
{
    TestSupport::ScratchFolder scratch;
    scratch.Write("listed/A.save", "a1");
    scratch.Write("unread/A.save", "a1");
    const UserFiles::Access access;
    std::vector<String> names;
    EXPECT_TRUE(access.mList(String((scratch.Path("listed") + "/").c_str()), names));
    EXPECT_EQ(names.size(), 1u);
    // A folder that does not exist is a successful look at nothing. The names from the listing
    // before must be gone, so the function clears the vector it is given.
    EXPECT_TRUE(access.mList(String((scratch.Path("none") + "/").c_str()), names));
    EXPECT_TRUE(names.empty());
    // In a process of its own, on a folder not listed before: the failure
    // cannot be lifted.
    const String unread((scratch.Path("unread") + "/").c_str());
    auto run = [&] {
        // Runs in the child of the death test. Code 2 separates a system where the failure cannot
        // be produced from a wrong answer of the listing.
        if (!TestSupport::FailFolderReads()) {
            std::fprintf(stderr, "folder reads cannot be made to fail here\n");
            std::_Exit(2);
        }
        std::vector<String> found;
        const bool listed = access.mList(unread, found);
        // The child reports through its error output, which the parent matches. The line begins
        // with a line break so that it stands apart from anything printed before it.
        std::fprintf(stderr, "\nlisted %d, error %d\n", listed ? 1 : 0, OS::GetLastError());
        // _Exit does not flush the streams, so they are flushed by hand.
        std::fflush(nullptr);
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "\nlisted 0, error " + std::to_string(EIO) + "\n");
}

TEST(UserFilesAccess, TheDefaultReaderSaysUnknownOfAFileItCannotOpen)
{
    Platform::EngineHooks& hooks = Platform::GetHooks();
    const auto engineReader = hooks.mpReadsWhole;
    // Without the engine's hook, ReadsWhole falls back on its own reader, which is the one under
    // test. The hook is put back at the end.
    hooks.mpReadsWhole = nullptr;
    TestSupport::ScratchFolder scratch;
    scratch.Write("A.save", "a1");
    // Opening a pipe for reading can wait for a writer, and none ever comes here. The reader
    // therefore has to answer without waiting.
    ASSERT_EQ(mkfifo(scratch.Path("B.save").c_str(), 0666), 0);
    EXPECT_EQ(UserFiles::ReadsWhole(String(scratch.Path("A.save").c_str())), UserFiles::Reading::eWhole);
    // B.save is the pipe and C.save does not exist. Neither has bytes to judge, so the answer is
    // unknown; "not whole" would allow the file to be put aside as damaged.
    for (const char* name : {"B.save", "C.save"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(UserFiles::ReadsWhole(String(scratch.Path(name).c_str())), UserFiles::Reading::eUnknown);
    }
    hooks.mpReadsWhole = engineReader;
}

// On a real disk, as a player (a root run drops to an ordinary user in a
// process of its own): another user's save left in the game's folder, which
// the player may not read, stays there, and the documents folder is used
// for the rest.
TEST(UserFilesAsAPlayer, AnotherUsersSaveInTheGameFolderStaysThere)
{
    TestSupport::ScratchFolder scratch;
    scratch.Write("game/A.save", "another user's");
    scratch.Write("game/prefs.prop", "the player's");
    scratch.MakeFolder("docs");
    const bool root = geteuid() == 0;
    const uid_t player = 65534;
    if (root) {
        // The empty name stands for the scratch folder itself. A.save is left out on purpose: it
        // stays root's, and with mode 0600 the player cannot read it.
        for (const char* folder : {"", "docs", "game", "game/prefs.prop"})
            ASSERT_EQ(chown(scratch.Path(folder).c_str(), player, player), 0);
        ASSERT_EQ(chmod(scratch.Path("game/A.save").c_str(), 0600), 0);
    } else {
        // An ordinary user cannot give a file away, so the file's own mode shuts its owner out
        // instead. The failed open is the same one.
        ASSERT_EQ(chmod(scratch.Path("game/A.save").c_str(), 0), 0);
    }
    Platform::EngineHooks& hooks = Platform::GetHooks();
    const auto engineReader = hooks.mpReadsWhole;
    hooks.mpReadsWhole = nullptr;
    const String docs((scratch.Path("docs") + "/").c_str());
    const String game((scratch.Path("game") + "/").c_str());
    auto run = [&] {
        // The groups go first and the user id last, because after setuid the process is no longer
        // allowed to change its groups.
        if (root && (setgroups(0, nullptr) != 0 || setgid(player) != 0 || setuid(player) != 0)) {
            std::fprintf(stderr, "cannot become an ordinary user\n");
            std::_Exit(2);
        }
        // No Access is passed, so this start looks at the disk as it is, with the permissions of
        // the user the child has become.
        const String used = UserFiles::Settle(docs, game);
        // The findings are gathered in the child, and the parent compares them as one line. Each
        // is printed as 0 or 1, so a failure shows which of the three went wrong.
        std::fprintf(stderr, "\nuses the documents folder %d, prefs moved %d, save stays %d\n", used == docs ? 1 : 0,
                     std::filesystem::exists(scratch.Path("docs/prefs.prop")) ? 1 : 0,
                     std::filesystem::exists(scratch.Path("game/A.save")) ? 1 : 0);
        std::fflush(nullptr);
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                "\nuses the documents folder 1, prefs moved 1, save stays 1\n");
    hooks.mpReadsWhole = engineReader;
    chmod(scratch.Path("game/A.save").c_str(), 0600);
}

} // namespace

// Two players and root on one install whose game folder every player can
// write (a shared or portable install: 0777, or 1777 with the sticky bit).
// Player 1's save and preferences went to the game folder while player 1's
// documents folder could not be written. Another player's start, or a run as
// root, never moves, removes, writes over or uses them: they are left where
// they are, each said once. Run as root, player 1 and 2 are two ordinary
// users and each start runs in a process of its own as its user; run as an
// ordinary user, the look (the Access seam) says the game folder's files are
// another user's.
TEST(UserFilesAsPlayers, AnotherUsersFilesInASharedGameFolderStayTheirs)
{
    struct Case {
        const char* mLabel;
        mode_t mGameMode;
        bool mbRoot;
        // The starting player's documents folder cannot be written, and holds
        // a newer save of theirs.
        bool mbDocumentsReadOnly;
        const char* mUses;
        const char* mDocumentsAfter;
    };
    const Case cases[] = {
        {"player 2, 0777", 0777, false, false, "docs", ""},
        {"player 2, 1777", 01777, false, false, "docs", ""},
        {"player 2 with a read-only documents folder, 0777", 0777, false, true, "game", "A.save=player 2's"},
        {"player 2 with a read-only documents folder, 1777", 01777, false, true, "game", "A.save=player 2's"},
        {"root, 0777", 0777, true, false, "docs", ""},
    };
    const bool root = geteuid() == 0;
    // Two neighbouring ids that are both different from root's, so each can own files the other
    // does not.
    const uid_t player1 = TestSupport::kOrdinaryUser - 1;
    const uid_t player2 = TestSupport::kOrdinaryUser;
    Platform::EngineHooks& hooks = Platform::GetHooks();
    const auto engineReader = hooks.mpReadsWhole;
    hooks.mpReadsWhole = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        TestSupport::ScratchFolder scratch;
        scratch.Write("game/A.save", "player 1's");
        scratch.Write("game/prefs.prop", "player 1's");
        scratch.MakeFolder("docs");
        if (c.mbDocumentsReadOnly) {
            scratch.Write("docs/A.save", "player 2's");
            // One hour newer than player 1's save: going by time alone, it would be copied over
            // that save. It has to stay in the documents folder instead, although the game's
            // folder is the one in use.
            fs::last_write_time(scratch.Path("docs/A.save"), fs::last_write_time(scratch.Path("game/A.save")) +
                                                                 std::chrono::hours(1));
        }
        // The players have to pass through the scratch folder to reach either folder, and root
        // made it.
        ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
        if (root) {
            for (const char* file : {"game/A.save", "game/prefs.prop"}) {
                ASSERT_EQ(chown(scratch.Path(file).c_str(), player1, player1), 0);
            }
            // In the case that runs as root the documents folder stays root's, so the starting
            // user owns it in each case.
            if (!c.mbRoot) {
                ASSERT_EQ(chown(scratch.Path("docs").c_str(), player2, player2), 0);
                if (c.mbDocumentsReadOnly) {
                    ASSERT_EQ(chown(scratch.Path("docs/A.save").c_str(), player2, player2), 0);
                }
            }
        }
        // Set with chmod because a mode given at creation is cut by the process's mask. With 0777
        // player 2 could remove player 1's files, so only the owner check protects them; with
        // 01777 the sticky bit refuses the removal as well.
        ASSERT_EQ(chmod(scratch.Path("game").c_str(), c.mGameMode), 0);
        const String docs((scratch.Path("docs") + "/").c_str());
        const String game((scratch.Path("game") + "/").c_str());
        UserFiles::Access access;
        if (!root) {
            // OnDisk cuts the trailing separator and it is added again here, so the prefix matches
            // what is inside the game's folder and not the folder itself.
            const std::string gameOnDisk = OnDisk(game) + "/";
            access.mLook = [real = access.mLook, gameOnDisk](const String& path, OS::PathInfo& info) {
                if (!real(path, info))
                    return false;
                if (info.mKind == OS::PathInfo::eFile && OnDisk(path).rfind(gameOnDisk, 0) == 0)
                    info.mOwner = geteuid() + 1;
                return true;
            };
        }
        auto run = [&] {
            // Sets the real, effective and saved ids together, so nothing of root remains to
            // return to. The groups come first and the user last, since the user change takes away
            // the right to the others.
            if (root && !c.mbRoot &&
                (setgroups(0, nullptr) != 0 || setresgid(player2, player2, player2) != 0 ||
                 setresuid(player2, player2, player2) != 0)) {
                std::fprintf(stderr, "cannot become an ordinary user\n");
                std::_Exit(2);
            }
            // Done in the child after the change of user, when the documents folder belongs to
            // that user. The mode binds only an ordinary user, and the case as root does not ask
            // for it.
            if (c.mbDocumentsReadOnly && chmod(scratch.Path("docs").c_str(), 0555) != 0)
                std::_Exit(3);
            // Both objects belong to the child, because the lines are said there and the parent's
            // console would never see them.
            ConsoleCaptureBase log;
            OsTest::EnglishSession english;
            const String used = UserFiles::Settle(docs, game, access);
            const bool anotherUsers = UserFiles::IsAnotherUsersFile(game + "prefs.prop", access);
            // Joins the sorted entries with a space into one text, such as "A.save=player 1's
            // prefs.prop=player 1's", so the parent can compare a whole folder inside one line. An
            // empty folder gives an empty text.
            const auto listed = [&scratch](const std::string& folder) {
                std::vector<std::string> entries;
                for (const auto& entry : fs::directory_iterator(scratch.Path(folder))) {
                    const std::string name = entry.path().filename().string();
                    entries.push_back(name + "=" + scratch.Read(folder + "/" + name));
                }
                std::sort(entries.begin(), entries.end());
                std::string text;
                for (const std::string& entry : entries)
                    text += (text.empty() ? "" : " ") + entry;
                return text;
            };
            int said = 0;
            // Each of the two sentences is counted in full, and the report adds the number of all
            // lines that begin a single file's message. Equal numbers, 2 and 2, show that nothing
            // else was said about a file, such as one being kept or replaced.
            for (const char* name : {"A.save", "prefs.prop"})
                said += log.Count("User file \"" + std::string(ShownPath(game + name).c_str()) +
                                  "\" is another user's: it is left where it is, and not used as this player's.");
            std::fprintf(stderr, "\nuses %s; docs: %s; game: %s; said %d, %d lines; another user's %d\n",
                         used == docs ? "docs" : used == game ? "game" : "?", listed("docs").c_str(),
                         listed("game").c_str(),
                         said, log.Count("User file \""), anotherUsers ? 1 : 0);
            std::fflush(nullptr);
            std::_Exit(0);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                    std::string("\nuses ") + c.mUses + "; docs: " + c.mDocumentsAfter +
                        "; game: A.save=player 1's prefs.prop=player 1's" +
                        "; said 2, 2 lines; another user's 1\n");
        // The child's mode change stays on the disk after it has ended, so the folder is made
        // writable again before the scratch folder goes.
        chmod(scratch.Path("docs").c_str(), 0755);
    }
    hooks.mpReadsWhole = engineReader;
}
