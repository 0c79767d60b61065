// FileWin32: a file on disk. The name names the variant of the design's
// platform; the handle is the OS layer's.
#pragma once

#include "filesys/FileInterface.h"
#include "platform/os/OsWriteBelow.h"

#include <memory>

namespace OS {
struct FileHandle;
}

class FileWin32 : public FileInterface {
public:
    FileWin32() = default;
    ~FileWin32() override;

    // name is the disk path. Modes: 1 write (a new file replaces the old one
    // when the file is closed, whole or not at all), 2 read, 4 append. A
    // failure is logged and answers false.
    bool Open(const String& name, int mode, uint32_t openFlags) override;
    // False without a handle, or when a written file could not be put in place.
    bool Close() override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    int64_t GetSize() override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    bool ShouldRetry() override;

    bool IsOpen() const { return mpHandle != nullptr; }
    // For the next Open: a write or append opens name below that folder
    // without following a link (platform/os/OsWriteBelow.h); with a write
    // base whose folder could not be opened (null), it is refused.
    void SetWriteBase(const String& base, std::shared_ptr<OS::Folder> folder)
    {
        mWriteBase = base;
        mpWriteFolder = std::move(folder);
    }
    // The error of the first read or seek that failed since the file was
    // opened (0: none): a read that answered 0 for it was no end of the file.
    int GetReadError() const { return mReadError; }

    // Repeats of one failed step while ShouldRetry answers true. Bounded: the
    // recorded device error is not renewed by the failures themselves, so an
    // unbounded loop would never end.
    static constexpr int kMaxDeviceRetries = 8;

private:
    OS::FileHandle* mpHandle = nullptr;
    int64_t mPosition = 0;
    int mReadError = 0;
    // The error of the first write that failed (0: none).
    int mWriteError = 0;
    String mWriteBase;
    std::shared_ptr<OS::Folder> mpWriteFolder;
};
