// Synchronised file systems: named sets of resource files kept in step with a
// manifest on the manifest server. Their folder (SyncFs\Data\ of the user
// folder, one sub-folder per file system) is searched before every other
// resource directory, so a synchronised file adds or replaces a resource.
//
// A refresh fetches the manifest by entity tag, downloads missing content into
// SyncFs\Temp\ under its MD5 (resumed across refreshes), then makes the data
// sub-folder hold exactly the manifest's files. A downloaded file is used only
// once it is whole and its MD5 matches the manifest's. SyncFs\Meta\ holds the
// applied manifests ("<name>.json"), a fetched one not yet applied
// ("<name>.updated.json") and the stored entity tags ("etags").
//
// The manifest server's address is a setting (SetServerAddress); without one
// nothing is fetched. Main thread only; a refresh blocks for its transfers,
// each bounded in size and time, and ends by a deadline of its own (Limits):
// what it did not fetch by then comes at a later refresh.
#pragma once

#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "launcher/SyncFsManifest.h"

class FileSys_Directory;
class HttpFetcher;
class SyncFsManager;

namespace SyncFs {

// The per-transfer limit of manifests and content, in seconds.
constexpr int kTransferTimeout = 3;

// The bounds of refreshes; the engine takes each from a preference of the
// same name at start-up.
struct Limits {
    // "SyncFs Manifest Size Limit": the most bytes of a manifest, fetched or
    // stored (checked before it is parsed).
    int32_t mManifestBytes = Manifest::kDefaultSizeLimit;
    // "SyncFs Content Size Limit": the most bytes of one content file.
    int32_t mContentBytes = 1 << 30;
    // "SyncFs Transfer Seconds": each transfer of a manifest or a file.
    int32_t mTransferSeconds = kTransferTimeout;
    // "SyncFs Refresh Seconds": a whole refresh, all its transfers together.
    int32_t mRefreshSeconds = 10;
};

class FileSystem {
public:
    FileSystem(const String& name, SyncFsManager* manager);
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Fetches the manifest and brings the local files in step; true when the
    // file system is usable afterwards.
    bool Update();
    bool IsValid() const { return mbValid; }
    const String& GetName() const { return mName; }
    const Manifest& GetManifest() const { return mManifest; }
    const Map<String, String>& GetLocalFiles() const { return mLocalFiles; }

private:
    void Validate();
    bool DownloadMissing(HttpFetcher& fetcher, const Manifest& manifest);
    bool Apply(const Manifest& manifest);
    void ReleaseCachedResources();
    void SetValid(bool valid);
    void DeleteLocalFile(FileSys_Directory* directory, const String& fileName);

    bool mbValid = true;
    String mName;
    SyncFsManager* mpManager;
    Manifest mManifest;
    Ptr<FileSys_Directory> mpDataDirectory;
    // File name in the sub-folder to the MD5 text of its content.
    Map<String, String> mLocalFiles;
};

SyncFsManager* GetManager();
// 32 lower-case hex digits of the file's content; empty when it does not open.
String ComputeFileMD5(FileSys_Directory* directory, const String& fileName);
// Unloads the cached resource of that name unless it is in use (locked,
// loading, never purged or used in the current frame) or was not read from a
// file.
void ReleaseCachedResource(const String& name);
// Names of file systems become folder and file names and part of a URL:
// letters, digits, '_', '-' and '.', not "." or "..".
bool IsValidName(const String& name);

} // namespace SyncFs

class SyncFsManager {
public:
    SyncFsManager() = default;
    ~SyncFsManager() { Shutdown(); }
    SyncFsManager(const SyncFsManager&) = delete;
    SyncFsManager& operator=(const SyncFsManager&) = delete;

    // Mounts SyncFs\Data\ of the user folder at the front of the search and
    // opens every file system that has a stored entity tag.
    void Initialize();
    void Shutdown();

    bool Refresh(const String& name);
    // Erasing does nothing on this platform.
    void Erase(const String& name) {}
    SyncFs::FileSystem* GetFileSystem(const String& name);

    // "https://host[:port]" without a trailing '/'; empty: no manifest
    // server. Any other scheme fetches nothing.
    void SetServerAddress(const String& address) { mServerAddress = address; }
    // Values below 1 keep the default.
    void SetLimits(const SyncFs::Limits& limits);
    const SyncFs::Limits& GetLimits() const { return mLimits; }
    const String& GetServerAddress() const { return mServerAddress; }
    String GetManifestURL(const String& name) const;

    String GetETag(const String& name) const;
    void SetETag(const String& name, const String& tag);
    void LoadETags();
    void SaveETags();

    Ptr<FileSys_Directory> GetDataDirectory() const { return mpDataDirectory; }
    Ptr<FileSys_Directory> GetMetaDirectory() const { return mpMetaDirectory; }
    Ptr<FileSys_Directory> GetTempDirectory() const { return mpTempDirectory; }

private:
    Ptr<FileSys_Directory> mpDataDirectory;
    Ptr<FileSys_Directory> mpMetaDirectory;
    Ptr<FileSys_Directory> mpTempDirectory;
    Map<String, String> mETags;
    Map<String, SyncFs::FileSystem*> mFileSystems;
    String mServerAddress;
    SyncFs::Limits mLimits;
};
