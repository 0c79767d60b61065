/*
 * Reads and writes one disk file through an OS handle, keeping its own position and the first read
 * and write errors. Open drops the previous state, Read, Write and Seek then move the position,
 * and Close puts written content in place. A file destroyed or reopened without Close is
 * abandoned, and its new content is not kept. Failed opens, seeks and reads are repeated a limited
 * number of times after device errors. Write failures are stored and told to the player at Close
 * or destruction.
 */
#include "filesys/FileWin32.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "filesys/FileSysBase.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsWriteBelow.h"
#include "platform/os/OsPlayerTexts.h"

#include <cerrno>
#include <string>

namespace {

// A failed open or write as a player can act on it: the file and the
// system's reason. The class's own lines are details, shown when the
// console's level asks for them.
void LogForPlayer(OS::PlayerText what, const String& name, int code)
{
    const std::string line = OS::GetPlayerText(what, ShownPath(name).c_str(), OS::GetPlayerErrorText(code).c_str());
    ConsoleLog(0, "FileSystem") << line.c_str() << "\n";
}

} // namespace

FileWin32::~FileWin32()
{
    // A file deleted without Close: a new file it was writing is not put in
    // place of the old one. One a write failed for says why.
    if (mpHandle != nullptr && mWriteError != 0)
        LogForPlayer(OS::ePlayerTextUnableToWrite, mName, mWriteError);
    // The handle is null here after Close or a failed Open.
    OS::AbandonFile(mpHandle);
    mpHandle = nullptr;
}

bool FileWin32::Open(const String& name, int mode, uint32_t openFlags)
{
    mName = name;
    SetFlags(openFlags);
    if (mode == eModeRead)
        mFlags |= eFlagOpenedForRead;
    else if (mode == eModeWrite || mode == eModeAppend)
        mFlags |= eFlagOpenedForWrite;

    // Stays 0 for an unknown mode, which marks the request as invalid: no file is touched, the
    // error becomes EINVAL and the player's line speaks of opening, not of reading or writing.
    uint32_t access = 0;
    OS::FileCreation creation = OS::eFileOpenExisting;
    switch (mode) {
    case eModeWrite:
        access = OS::eFileAccessRead | OS::eFileAccessWrite;
        creation = OS::eFileCreateAlways;
        break;
    case eModeRead:
        access = OS::eFileAccessRead;
        creation = OS::eFileOpenExisting;
        break;
    case eModeAppend:
        access = OS::eFileAccessRead | OS::eFileAccessWrite;
        creation = OS::eFileOpenAlways;
        break;
    default:
        break;
    }

    // A file still open from an earlier Open is abandoned, not closed, so call Close first to keep
    // what was written.
    OS::AbandonFile(mpHandle);
    mpHandle = nullptr;
    mPosition = 0;
    mReadError = 0;
    mWriteError = 0;
    if (access != 0) {
        // The write base binds only opens that ask for write access; reading goes by the plain
        // path.
        const bool below = !mWriteBase.empty() && (access & OS::eFileAccessWrite) != 0;
        auto open = [&] {
            // With a base whose folder could not be opened, the open fails instead of falling back
            // to the plain path, which would bypass the write rule.
            if (below && mpWriteFolder == nullptr) {
                OS::SetLastError(ENOENT);
                return static_cast<OS::FileHandle*>(nullptr);
            }
            return below ? OS::OpenFileBelow(*mpWriteFolder, name.c_str(), access, creation)
                         : OS::OpenFile(name.c_str(), access, creation);
        };
        mpHandle = open();
        // Up to kMaxDeviceRetries further tries follow the first. ShouldRetry is asked only after
        // a failure, so the error it judges is the one just met.
        for (int attempt = 0; mpHandle == nullptr && attempt < kMaxDeviceRetries && ShouldRetry(); ++attempt)
            mpHandle = open();
    } else {
        OS::SetLastError(EINVAL);
    }

    if (mpHandle == nullptr) {
        // Taken before any logging, since writing to the console may change the last OS error.
        const int code = OS::GetLastError();
        ConsoleLog(2) << "FileWin32::Open" << "\n";
        LogLastWindowsError(2);
        ConsoleLog(2, "FileSystem") << "FileWin32::Open" << ":Failed to open " << "\"" << ShownPath(name) << "\""
                                    << "\n";
        LogForPlayer(mode == eModeRead ? OS::ePlayerTextUnableToRead
                     : access != 0       ? OS::ePlayerTextUnableToWrite
                                         : OS::ePlayerTextUnableToOpen,
                     name, code);
        return false;
    }
    // Moves the tracked position along with the handle: a 100-byte file starts at 100, a new one
    // at 0.
    if (mode == eModeAppend)
        Seek(0, eSeekEnd);
    return true;
}

bool FileWin32::Close()
{
    if (mpHandle == nullptr)
        return false;
    // The member is cleared before the handle is closed, so a second Close answers false and the
    // destructor cannot release the handle again.
    OS::FileHandle* handle = mpHandle;
    mpHandle = nullptr;
    mPosition = 0;
    // Must be asked while the handle still exists; the answer is used only if closing succeeds.
    const bool replacesUnwritable = OS::ReplacesUnwritable(handle);
    // The first failed write is the real cause, so its code is preferred to whatever error closing
    // reports.
    const int writeError = mWriteError;
    mWriteError = 0;
    if (OS::CloseFile(handle)) {
        if (replacesUnwritable)
            ConsoleLog(0, "FileSystem")
                << OS::GetPlayerText(OS::ePlayerTextUnwritableReplaced, ShownPath(mName).c_str()).c_str() << "\n";
        return true;
    }
    // Only a written file fails here: its new content did not reach the disk
    // and the old file was left as it was.
    const int code = writeError != 0 ? writeError : OS::GetLastError();
    LogLastWindowsError(2);
    ConsoleLog(2, "FileSystem") << "FileWin32::Close" << ":Failed to write " << "\"" << ShownPath(mName) << "\""
                                << "\n";
    LogForPlayer(OS::ePlayerTextUnableToWrite, mName, code);
    return false;
}

int64_t FileWin32::Seek(int64_t offset, int origin)
{
    if (mpHandle == nullptr)
        return 0;
    // Saves a system call when the file is already there: at position 100, Seek(100, eSeekBegin)
    // just returns 100.
    if (origin == eSeekBegin && offset == mPosition)
        return mPosition;
    if (origin != eSeekCurrent && origin != eSeekEnd)
        origin = eSeekBegin;
    int64_t position = OS::SeekFile(mpHandle, offset, origin);
    for (int attempt = 0; position < 0 && attempt < kMaxDeviceRetries && ShouldRetry(); ++attempt)
        position = OS::SeekFile(mpHandle, offset, origin);
    // A failed seek returns -1 and leaves mPosition as it was, while a file that is not open
    // returns 0. An earlier stored error is not overwritten.
    if (position < 0) {
        if (mReadError == 0)
            mReadError = OS::GetLastError();
        return -1;
    }
    mPosition = position;
    return mPosition;
}

int64_t FileWin32::Tell()
{
    return mpHandle != nullptr ? mPosition : 0;
}

int64_t FileWin32::GetSize()
{
    if (mpHandle == nullptr)
        return 0;
    // A failed size query gives 0, the same answer as an empty file.
    const int64_t size = OS::GetFileSize(mpHandle);
    return size > 0 ? size : 0;
}

int64_t FileWin32::Read(void* buffer, int64_t count)
{
    if (mpHandle == nullptr || count <= 0)
        return 0;
    int64_t got = OS::ReadFile(mpHandle, buffer, count);
    // Only a negative result is repeated; a short read or the end of the file is accepted as it
    // is.
    for (int attempt = 0; got < 0 && attempt < kMaxDeviceRetries && ShouldRetry(); ++attempt)
        got = OS::ReadFile(mpHandle, buffer, count);
    if (got < 0 && mReadError == 0)
        mReadError = OS::GetLastError();
    // End of file and failure both return 0; mReadError tells them apart.
    if (got <= 0)
        return 0;
    mPosition += got;
    return got;
}

int64_t FileWin32::Write(const void* buffer, int64_t count)
{
    if (mpHandle == nullptr || count <= 0)
        return 0;
    // Tried once, unlike Read. A short write counts as a full disk: 20 of 50 bytes stores ENOSPC,
    // moves the position by 20 and returns 20.
    const int64_t put = OS::WriteFile(mpHandle, buffer, count);
    // Why the file will not be written (a full disk, a lost device): the
    // player's line says it when the file is closed or thrown away.
    if (put < count && mWriteError == 0)
        mWriteError = put < 0 ? OS::GetLastError() : ENOSPC;
    if (put <= 0)
        return 0;
    mPosition += put;
    return put;
}

bool FileWin32::ShouldRetry()
{
    // Needs the file's own retry setting, a living file system and a device error recorded for
    // this thread.
    FileSysBase* fileSys = FileSysBase::Get();
    return IsRetryOnDeviceError() && fileSys != nullptr && fileSys->IsRetryableError();
}
