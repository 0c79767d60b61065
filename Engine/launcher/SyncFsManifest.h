// The manifest of one synchronised file system: for each file its name, the
// URL its content comes from, the MD5 of the content and its size. The server
// sends it as JSON; the engine stores the body unchanged and reads it back
// here, whole and bounded in size (yajl's event callbacks drive a small state
// machine).
//
//     { "objects": [ { "name": ..., "url": ..., "md5": ..., "content-length": N }, ... ], ... }
//
// Keys match case-insensitively over their own length ("obj" selects
// "objects", "NAME" selects "name"); other root members are skipped; an entry
// with any other key or a value of another type, or a file name given twice,
// makes the manifest unreadable.
#pragma once

#include "core/List.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"

#include <cstdint>
#include <functional>


class FileInterface;
class FileSys_Directory;

namespace SyncFs {

struct FileInfo {
    String mName;
    String mURL;
    // Compared byte for byte with the engine's 32 lower-case hex digits.
    String mMD5;
    // 0 when the entry gives none.
    int32_t mContentLength = 0;
};

class Manifest {
public:
    Manifest() = default;
    ~Manifest() { Clear(); }
    Manifest(const Manifest& other) { *this = other; }
    // An invalid source gives an empty, invalid manifest.
    Manifest& operator=(const Manifest& other);

    void Clear();
    // The default bound of a document's size: a manifest lists a file
    // system's files, a few hundred bytes each.
    static constexpr int32_t kDefaultSizeLimit = 8 << 20;

    // Reads the whole file; the outcome is kept in mbValid. Entries completed
    // before a failure stay. A file larger than the limit is refused with a
    // console line before any of it is parsed.
    bool Read(FileInterface* file, int64_t sizeLimit = kDefaultSizeLimit);
    // Unchanged when the file does not open.
    bool ReadFromFile(Ptr<FileSys_Directory> directory, const String& fileName, int64_t sizeLimit = kDefaultSizeLimit);
    // Reads a document held in memory (the same parser, for tests and fuzzing).
    bool ReadText(const char* text, size_t length);
    // The entry recorded under exactly that text; the later of two entries
    // with the same MD5.
    FileInfo* FindByMD5(const String& md5);

    bool IsValid() const { return mbValid; }
    size_t GetNumEntries() const { return mFiles.size(); }
    const List<FileInfo*>& GetFiles() const { return mFiles; }

    // The parser's side, filled while reading.
    void AddEntry(FileInfo* entry);
    // Takes out every entry refuse answers true for; validity stays.
    void RemoveEntries(const std::function<bool(const FileInfo&)>& refuse);

private:
    bool mbValid = false;
    List<FileInfo*> mFiles;
    Map<String, FileInfo*> mFilesByMD5;
};

} // namespace SyncFs
