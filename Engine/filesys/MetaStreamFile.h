// The file layer's side of meta streams: an engine file as the bytes of a
// stream, and the file system as the reflection layer reaches it
// (meta/MetaFileSystem.h). MetaStream::Open on a FileInterface is defined
// here too, since it makes file objects.
#pragma once

#include "meta/MetaFileSystem.h"

#include <memory>

class FileInterface;
class FileReadBuffer;

class MetaStreamFile final : public MetaStreamData {
public:
    // An owned file goes back to the file system on Close (FileSysBase::
    // CloseFile) and is deleted unclosed on Discard, so that a file being
    // written is not put in place. A file that is not owned is the caller's
    // and stays open.
    MetaStreamFile(FileInterface* file, bool owned);
    ~MetaStreamFile() override;
    MetaStreamFile(const MetaStreamFile&) = delete;
    MetaStreamFile& operator=(const MetaStreamFile&) = delete;

    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    int Seek(int offset, int origin) override;
    int Tell() override;
    int GetSize() override;
    bool ReadsDebugStrings() const override;
    bool ReadsMemberBlocks() const override;
    // Put at the stream's position first: reads may have run ahead of it.
    FileInterface* GetFile() const override;
    bool Close() override;
    void Discard() override;

private:
    FileInterface* mpFile;
    bool mbOwned;
    // A file opened only for reading is read a buffer at a time: streams
    // read field by field, and each read of a disk file is a system call.
    std::unique_ptr<FileReadBuffer> mpReader;
};

// Meta streams and version files reach whichever FileSysBase exists at the
// time of each call. The file system's constructor calls this.
void RegisterMetaFileSystem();
