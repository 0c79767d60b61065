/*
 * Serves small reads of a file from a buffer and passes large ones straight to the file. Seek()
 * changes nothing but mPosition; Read() copies what the buffer holds at that position and
 * otherwise refills it through ReadAt(). ReadAt() seeks the file when mFilePosition differs from
 * the place wanted, and -1 there forces a seek. After Close(), or over a null file, reads, seeks
 * and size queries answer -1.
 */
#include "filesys/FileReadBuffer.h"

#include <algorithm>
#include <cstring>

FileReadBuffer::FileReadBuffer(FileInterface* file, bool owned)
    : mpFile(file), mbOwned(owned), mpBuffer(new char[kBufferSize])
{
    // mPosition stays 0 wherever the file stands, so reading begins at the file's start and the
    // first ReadAt() seeks if needed.
    if (mpFile != nullptr) {
        mFlags = mpFile->GetFlags();
        mName = mpFile->GetName();
        mFilePosition = mpFile->Tell();
    }
}

FileReadBuffer::~FileReadBuffer()
{
    Close();
}

bool FileReadBuffer::Open(const String&, int, uint32_t)
{
    return false;
}

bool FileReadBuffer::Close()
{
    if (mpFile == nullptr)
        return false;
    bool closed = true;
    if (mbOwned) {
        closed = mpFile->Close();
        delete mpFile;
    }
    mpFile = nullptr;
    // With no fill, the range test in Read() matches no position, so old bytes are not served.
    mBufferFill = 0;
    mSize = -1;
    return closed;
}

int64_t FileReadBuffer::Seek(int64_t offset, int origin)
{
    if (mpFile == nullptr)
        return -1;
    int64_t base;
    switch (origin) {
    case eSeekBegin:
        base = 0;
        break;
    case eSeekCurrent:
        base = mPosition;
        break;
    case eSeekEnd:
        base = GetSize();
        if (base < 0)
            return -1;
        break;
    default: // as the disk file takes it
        base = 0;
        break;
    }
    // The offset is added for every origin: size 100 with offset -22 from the end gives 78. The
    // second test refuses a sum above INT64_MAX before it is computed.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        return -1;
    mPosition = base + offset;
    return mPosition;
}

int64_t FileReadBuffer::Tell()
{
    return mpFile != nullptr ? mPosition : -1;
}

int64_t FileReadBuffer::GetSize()
{
    if (mpFile == nullptr)
        return -1;
    if (mSize < 0)
        mSize = mpFile->GetSize();
    return mSize;
}

FileInterface* FileReadBuffer::HandOutFile()
{
    if (mpFile != nullptr) {
        mpFile->Seek(mPosition, eSeekBegin);
        mFilePosition = -1;
    }
    return mpFile;
}

int64_t FileReadBuffer::ReadAt(int64_t position, void* destination, int64_t count)
{
    if (mFilePosition != position) {
        if (mpFile->Seek(position, eSeekBegin) != position) {
            mFilePosition = -1;
            return -1;
        }
        mFilePosition = position;
    }
    const int64_t got = mpFile->Read(destination, count);
    mFilePosition = got >= 0 ? position + got : -1;
    return got;
}

int64_t FileReadBuffer::Read(void* buffer, int64_t count)
{
    if (mpFile == nullptr || count < 0 || (buffer == nullptr && count > 0))
        return -1;
    char* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t wanted = count - done;
        if (mPosition >= mBufferStart && mPosition < mBufferStart + mBufferFill) {
            const int64_t n = std::min(wanted, mBufferStart + mBufferFill - mPosition);
            std::memcpy(out + done, mpBuffer.get() + (mPosition - mBufferStart), static_cast<size_t>(n));
            mPosition += n;
            done += n;
            continue;
        }
        // A large read is tried once; a short answer ends the loop, and the buffer keeps its
        // content.
        if (wanted >= kBufferSize) {
            const int64_t got = ReadAt(mPosition, out + done, wanted);
            if (got < 0)
                return done > 0 ? done : -1;
            mPosition += got;
            done += got;
            break;
        }
        // Buffers start at multiples of their size: the zip reader looks for
        // its directory backwards from the end, then reads forwards. A buffer
        // that reaches the end asks for no more than is there, sparing the
        // read that would find nothing.
        const int64_t start = mPosition - mPosition % kBufferSize;
        int64_t request = kBufferSize;
        if (mSize < 0)
            mSize = mpFile->GetSize();
        if (mSize >= 0 && mPosition >= mSize)
            break;
        // At position 20000 of a 20100-byte file, start is 16384 and the request 3716 bytes.
        if (mSize > start && mSize - start < request)
            request = mSize - start;
        const int64_t got = ReadAt(start, mpBuffer.get(), request);
        // The read may have overwritten the buffer, so start and fill are set anew even here.
        // Leaving is needed too: without a byte at mPosition the loop would repeat the same read
        // forever.
        if (got <= 0 || start + got <= mPosition) {
            mBufferFill = got > 0 ? got : 0;
            mBufferStart = start;
            if (got < 0)
                return done > 0 ? done : -1;
            break;
        }
        mBufferStart = start;
        mBufferFill = got;
    }
    return done;
}

int64_t FileReadBuffer::Write(const void*, int64_t)
{
    return -1;
}

bool FileReadBuffer::ShouldRetry()
{
    return mpFile != nullptr && mpFile->ShouldRetry();
}
