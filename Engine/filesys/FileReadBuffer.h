// FileReadBuffer: a read-only file object over another open file that reads
// it a buffer at a time, so that many small reads (the zip reader takes its
// headers a byte or a word at a time) cost one read of the file per buffer.
// Reads of a buffer or more go straight to the file. For files that do not
// change while read.
#pragma once

#include "filesys/FileInterface.h"

#include <cstdint>
#include <memory>

class FileReadBuffer : public FileInterface {
public:
    static constexpr int64_t kBufferSize = 16 * 1024;

    // Takes the open file; it is closed and deleted with this one, unless
    // owned is false: then it stays open and the caller's.
    explicit FileReadBuffer(FileInterface* file, bool owned = true);
    ~FileReadBuffer() override;

    // Made over an open file: opening again is refused.
    bool Open(const String& name, int mode, uint32_t openFlags) override;
    bool Close() override;
    // Moves the position only; the file is read at the next Read.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    // Asked of the file once.
    int64_t GetSize() override;
    int64_t Read(void* buffer, int64_t count) override;
    // Read-only: refused with -1.
    int64_t Write(const void* buffer, int64_t count) override;
    bool ShouldRetry() override;

    // For a caller that reads the file itself: the file is put at this
    // object's position, and this object no longer trusts where it was.
    FileInterface* HandOutFile();

private:
    // Reads at the position into destination, seeking the file when it is
    // elsewhere; the file's answer.
    int64_t ReadAt(int64_t position, void* destination, int64_t count);

    FileInterface* mpFile;
    bool mbOwned;
    std::unique_ptr<char[]> mpBuffer;
    int64_t mBufferStart = 0;
    int64_t mBufferFill = 0;
    int64_t mPosition = 0;
    // Where the file's own position is, to spare seeks.
    int64_t mFilePosition = -1;
    // The file's size when first needed (-1: not asked yet); files read
    // through a buffer do not change meanwhile.
    int64_t mSize = -1;
};
