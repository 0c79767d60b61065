/*
 * Keeps named sets of files under the user folder in step with manifests from a server. The
 * manager owns the file systems, the entity tags and the Data, Temp and Meta folders. Building a
 * file system hashes its files and compares them with the stored manifest; a refresh fetches a
 * newer manifest, downloads missing content into Temp, then moves files into place. The MD5 is the
 * key throughout: it links a local file, a manifest entry and a name in Temp. Initialize must have
 * made the folders before a file system can be built.
 */
#include "launcher/SyncFs.h"

#include "core/Console.h"
#include "core/MD5.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileSys_Directory.h"
#include "launcher/HttpFetcher.h"
#include "meta/ContainerDescriptions.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"

#include <string_view>
#include <utility>
#include <vector>

namespace {

String ManifestFileName(const String& name) { return name + ".json"; }
String UpdateFileName(const String& name) { return name + ".updated.json"; }

// Only the engine's own digest form can name a file of Temp.
bool IsDigestText(const String& text)
{
    // An MD5 has 16 bytes, so the text has 32 characters. Upper-case digits fail too, since the
    // fetcher reports its digest in lower case; without dots or separators the text cannot form a
    // path.
    if (text.size() != 2 * MD5::kDigestSize)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

FileSys_Directory* ChildFolder(FileSys_Directory* parent, const char* name)
{
    // Null passes through, so a chain of calls needs only one test at its end.
    return parent != nullptr ? parent->CreateChildDirectory(String(name)) : nullptr;
}

// Others may be able to write the user folder: a link planted in SyncFs must
// not carry a download's writes anywhere else.
void KeepWritesBelow(FileSys_Directory* folder, const String& base)
{
    folder->SetWriteBase(base);
    for (const Ptr<FileSys_Directory>& child : folder->GetChildren())
        KeepWritesBelow(child.Get(), base);
}

std::string_view AsView(const String& text) { return std::string_view(text.data(), text.size()); }

// Over plain http anyone on the network path may answer, and data files carry
// script too (a dialog's nodes, a chore's): a manifest is used only when it
// comes from an https server, and then only its entries with an https URL.
// A stored manifest is held to the server it would be fetched from now.
void RefuseInsecureEntries(SyncFs::Manifest& manifest, const String& manifestURL, const String& name)
{
    // With an insecure manifest server every entry goes, whatever its own URL; with a secure one
    // each entry is judged alone.
    const bool secureManifest = HttpFetcher::IsSecureUrl(AsView(manifestURL));
    size_t refused = 0;
    String first;
    manifest.RemoveEntries([&](const SyncFs::FileInfo& entry) {
        if (secureManifest && HttpFetcher::IsSecureUrl(AsView(entry.mURL)))
            return false;
        // Only the first name is kept, so a long manifest still gives a single console line.
        if (refused++ == 0)
            first = entry.mName;
        return true;
    });
    if (refused == 0)
        return;
    ConsoleLog(0) << "SyncFS: " << String(static_cast<uint64_t>(refused)) << " file(s) of " << name << " ('" << first
                  << "' first) are refused: "
                  << (secureManifest ? "their URL is not https" : "the manifest server is not https") << "\n";
}

} // namespace

namespace SyncFs {

SyncFsManager* GetManager()
{
    static SyncFsManager sManager;
    return &sManager;
}

// The name becomes a folder, part of a file name and part of a URL, so it must stay one plain path
// component. The character test alone would accept "." and "..", hence the separate refusal;
// "a..b" is fine.
bool IsValidName(const String& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

String ComputeFileMD5(FileSys_Directory* directory, const String& fileName)
{
    FileInterface* file = directory->OpenFile(fileName, FileInterface::eModeRead);
    if (file == nullptr)
        return String();
    MD5 md5;
    MD5::Init(md5);
    char block[1024];
    for (;;) {
        const int64_t read = file->Read(block, sizeof(block));
        if (read > 0)
            MD5::Update(md5, block, static_cast<size_t>(read));
        // A short read marks the end, and so does a negative one. 2500 bytes come as 1024, 1024
        // and 452; 2048 bytes need a third read, which gives 0.
        if (read < static_cast<int64_t>(sizeof(block)))
            break;
    }
    directory->CloseFile(file);
    uint8_t digest[MD5::kDigestSize];
    MD5::Final(md5, digest);
    // 32 digits and the terminator; the returned String takes the digits alone.
    char text[2 * MD5::kDigestSize + 1];
    MD5::ToHexString(digest, text, sizeof(text));
    return String(text, 2 * MD5::kDigestSize);
}

// Unloads the object cached under a file's name once that file has changed or its folder was
// switched, so that later use can read it anew. An object that is locked, loading or used in the
// current update frame is left alone.
void ReleaseCachedResource(const String& name)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (cache == nullptr)
        return;
    HandleObjectInfo* record = cache->FindCachedObject(name);
    if (record == nullptr)
        return;
    // Only an object read from a file comes back from one: an object made in
    // memory under the name would be lost.
    const bool idle = record->HasFlags(HandleObjectInfo::eExists) && record->HasFlags(HandleObjectInfo::eLoaded) &&
                      !record->HasFlags(HandleObjectInfo::eLoadFailed) &&
                      !record->HasFlags(HandleObjectInfo::eNeverPurged) && !record->HasFlags(HandleObjectInfo::eLoading) &&
                      record->GetLockCount() <= 0 && record->GetObject() != nullptr &&
                      record->GetLastUsedFrame() != ObjCacheMgr::GetUpdateFrame();
    if (idle)
        record->Unload();
}

// The order matters: Validate compares the digests of the local files with the manifest, so both
// must be filled before it runs.
FileSystem::FileSystem(const String& name, SyncFsManager* manager) : mName(name), mpManager(manager)
{
    Ptr<FileSys_Directory> data = manager->GetDataDirectory();
    mpDataDirectory = data ? data->CreateChildDirectory(name) : nullptr;
    if (mpDataDirectory) {
        for (String file = mpDataDirectory->FindFirstFile(String("*")); !file.empty();
             file = mpDataDirectory->FindNextFile(String("*")))
            mLocalFiles[file] = ComputeFileMD5(mpDataDirectory.Get(), file);
        mpDataDirectory->EndFind();
    }
    Ptr<FileSys_Directory> meta = manager->GetMetaDirectory();
    if (meta) {
        const String stored = ManifestFileName(name);
        FileInterface* file = meta->HasFile(stored) ? meta->OpenFile(stored, FileInterface::eModeRead) : nullptr;
        if (file != nullptr) {
            const bool readable = mManifest.Read(file, manager->GetLimits().mManifestBytes);
            meta->CloseFile(file);
            if (!readable)
                meta->DeleteFile(stored);
            // The manifest address has to be set before a file system is built: without an https
            // one all stored entries are dropped here.
            RefuseInsecureEntries(mManifest, manager->GetManifestURL(name), name);
        }
    }
    Validate();
}

// Does nothing when the state is unchanged, so the folder is switched and cached objects are
// released only on a real transition.
void FileSystem::SetValid(bool valid)
{
    if (valid == mbValid)
        return;
    mbValid = valid;
    if (mpDataDirectory)
        mpDataDirectory->SetDisabled(!valid, true, String());
    ReleaseCachedResources();
}

// Repairs names without any download. Misnamed files are first parked in Temp under their digests
// and renamed in a second pass, so two files with swapped names cannot overwrite each other: if a
// holds b's content and b holds a's, both are parked, both return under the right name, and
// matched is 2.
void FileSystem::Validate()
{
    size_t matched = 0;
    Ptr<FileSys_Directory> temp = mpManager->GetTempDirectory();
    if (mManifest.IsValid() && mpDataDirectory && temp) {
        std::vector<FileInfo*> parked;
        for (const auto& [file, md5] : mLocalFiles) {
            FileInfo* entry = mManifest.FindByMD5(md5);
            // Content that the manifest does not list is removed.
            if (entry == nullptr)
                mpDataDirectory->DeleteFile(file);
            else if (entry->mName == file)
                ++matched;
            else if (mpDataDirectory->MoveFile(file, md5, temp.Get()))
                parked.push_back(entry);
        }
        for (FileInfo* entry : parked) {
            if (temp->MoveFile(entry->mMD5, entry->mName, mpDataDirectory.Get()))
                ++matched;
        }
    }
    // All or nothing: with three entries and two matches the whole folder is disabled.
    SetValid(matched == mManifest.GetNumEntries());
}

// Answers true when a manifest was applied or the file system was valid on entry. The early
// returns, for missing folders or an unusable address, leave the files untouched.
bool FileSystem::Update()
{
    const bool wasValid = mbValid;
    Ptr<FileSys_Directory> meta = mpManager->GetMetaDirectory();
    if (!meta || !mpDataDirectory)
        return wasValid;
    const String url = mpManager->GetManifestURL(mName);
    if (url.empty()) {
        ConsoleLog(0) << "SyncFS: no manifest server is set; " << mName << " is not refreshed\n";
        return wasValid;
    }
    if (!HttpFetcher::IsSecureUrl(AsView(url))) {
        ConsoleLog(0) << "SyncFS: the manifest server '" << mpManager->GetServerAddress() << "' is not https; " << mName
                      << " is not refreshed\n";
        return wasValid;
    }

    const Limits& limits = mpManager->GetLimits();
    HttpFetcher fetcher;
    // One deadline covers the manifest and all content together. The widening to 64 bits comes
    // before the multiplication, as 2,147,484 seconds in milliseconds would already pass the
    // 32-bit range.
    fetcher.SetDeadline(HttpFetcher::SteadyMilliseconds() + int64_t{limits.mRefreshSeconds} * 1000);
    fetcher.SetSizeLimit(limits.mManifestBytes);
    // The tag is sent only with a usable manifest in hand; otherwise an answer of "not modified"
    // would leave nothing to apply. The fetcher empties it after this fetch, so content requests
    // do not carry it.
    fetcher.mETag = mManifest.IsValid() ? mpManager->GetETag(mName) : String();
    const String updateFile = UpdateFileName(mName);
    const bool fetched = fetcher.FetchToFile(url, meta, updateFile, limits.mTransferSeconds);

    Manifest downloaded;
    const Manifest* toApply = nullptr;
    String tag;
    if (fetched && downloaded.ReadFromFile(meta, updateFile, limits.mManifestBytes)) {
        RefuseInsecureEntries(downloaded, url, mName);
        toApply = &downloaded;
        // Read before any content is downloaded, because each later fetch records its own response
        // headers.
        tag = fetcher.GetResponseETag();
    } else {
        if (fetched)
            ConsoleLog(0) << "SyncFS: the new manifest of " << mName << " is refused\n";
        // Without a new manifest a valid file system is left as it is, while an invalid one tries
        // again to complete the manifest it already has.
        if (!wasValid)
            toApply = &mManifest;
    }

    fetcher.SetSizeLimit(limits.mContentBytes);
    // Apply runs only once every missing digest has arrived, so a failed download leaves the
    // current files in place.
    const bool applied = toApply != nullptr && DownloadMissing(fetcher, *toApply) && Apply(*toApply);
    bool kept = false;
    // The new manifest replaces the stored one only after its files are in place, and its tag is
    // saved only after that move. A tag saved without its manifest would describe content that is
    // not on disk.
    if (fetched && applied && toApply == &downloaded) {
        const String stored = ManifestFileName(mName);
        if (meta->HasFile(stored))
            meta->DeleteFile(stored);
        if (meta->MoveFile(updateFile, stored, nullptr)) {
            mpManager->SetETag(mName, tag);
            kept = true;
        }
    }
    // Whatever a failed or refused fetch wrote goes too.
    if (!kept && meta->HasFile(updateFile))
        meta->DeleteFile(updateFile);
    const bool result = applied || wasValid;
    if (result && !mbValid)
        ConsoleLog(0) << "SyncFS: " << mName << " is disabled: the files of its manifest could not be put in place\n";
    return result;
}

bool FileSystem::DownloadMissing(HttpFetcher& fetcher, const Manifest& manifest)
{
    Ptr<FileSys_Directory> temp = mpManager->GetTempDirectory();
    if (!temp)
        return false;
    // Compared by digest, not by name: a file that was merely renamed in the manifest needs no
    // download.
    Set<String> present;
    for (const auto& [file, md5] : mLocalFiles)
        present.insert(md5);
    const auto outOfTime = [&] {
        // 0 means the deadline has passed; -1 means there is none, so it does not count as out of
        // time.
        if (fetcher.GetTimeLeft() != 0)
            return false;
        ConsoleLog(0) << "SyncFS: the refresh of " << mName << " is out of time; the rest comes at the next one\n";
        return true;
    };
    for (const FileInfo* entry : manifest.GetFiles()) {
        if (present.count(entry->mMD5) != 0)
            continue;
        // Content is kept under its digest; any other text names no file.
        if (!IsDigestText(entry->mMD5)) {
            ConsoleLog(0) << "SyncFS: bad MD5 for '" << entry->mName << "' in " << mName << "\n";
            return false;
        }
        if (outOfTime())
            return false;
        const int seconds = mpManager->GetLimits().mTransferSeconds;
        // Temp names content by its digest, so a part left by an earlier refresh belongs to this
        // very content and can be continued. The request holds for one fetch, which is why the
        // retry below starts afresh.
        fetcher.SetResume(entry->mContentLength);
        bool ok = fetcher.FetchToFile(entry->mURL, temp, entry->mMD5, seconds);
        if (ok && fetcher.mContentMD5 != entry->mMD5) {
            // Damaged content is fetched once more from the start.
            ok = fetcher.FetchToFile(entry->mURL, temp, entry->mMD5, seconds) && fetcher.mContentMD5 == entry->mMD5;
            // A file that is not the content must not be taken for it later.
            if (!ok && temp->HasFile(entry->mMD5))
                temp->DeleteFile(entry->mMD5);
        }
        if (!ok) {
            // Called for its console line alone: it tells a deadline that ran out during the
            // transfer from other failures.
            outOfTime();
            return false;
        }
    }
    return true;
}

void FileSystem::DeleteLocalFile(FileSys_Directory* directory, const String& fileName)
{
    if (directory->HasFile(fileName))
        directory->DeleteFile(fileName);
    // Released even when the file was already gone, as an object read from it may still be cached.
    ReleaseCachedResource(fileName);
}

// Brings the data folder to the manifest in two passes, with Temp between them. Say a holds D1 and
// b holds D2, and the manifest wants a as D3 and c as D2: the first pass deletes a and parks b as
// D2, the second moves D3 into a and D2 into c. Only D3 had to be downloaded.
bool FileSystem::Apply(const Manifest& manifest)
{
    Ptr<FileSys_Directory> temp = mpManager->GetTempDirectory();
    if (!temp)
        return false;
    bool ok = true;
    mpDataDirectory->SetDisabled(false, true, String());

    // The manifest may be mManifest itself, so look entries up in a copy.
    Manifest wanted(manifest);
    for (auto it = mLocalFiles.begin(); it != mLocalFiles.end();) {
        const FileInfo* entry = wanted.FindByMD5(it->second);
        if (entry == nullptr) {
            DeleteLocalFile(mpDataDirectory.Get(), it->first);
            it = mLocalFiles.erase(it);
        } else if (entry->mName != it->first) {
            // Parked under its digest, where the second pass finds it just like downloaded
            // content. A failed move makes the result false, but the loop goes on.
            if (!mpDataDirectory->MoveFile(it->first, it->second, temp.Get()))
                ok = false;
            it = mLocalFiles.erase(it);
        } else {
            ++it;
        }
    }
    for (const FileInfo* entry : wanted.GetFiles()) {
        if (mLocalFiles.count(entry->mName) != 0)
            continue;
        if (IsDigestText(entry->mMD5) && temp->MoveFile(entry->mMD5, entry->mName, mpDataDirectory.Get())) {
            mLocalFiles[entry->mName] = entry->mMD5;
            ReleaseCachedResource(entry->mName);
        } else {
            ok = false;
        }
    }
    // Taken over even after a failure, so the next Update can retry from it if no newer manifest
    // arrives.
    mManifest = wanted;
    // The folder was enabled for the moves: an invalid file system must not
    // stay searched even when it was invalid before.
    if (!ok)
        mpDataDirectory->SetDisabled(true, true, String());
    // The folder's state is already set above, so only the flag and the cached objects remain.
    // SetValid would also switch the folder again.
    if (ok != mbValid) {
        mbValid = ok;
        ReleaseCachedResources();
    }
    return ok;
}

void FileSystem::ReleaseCachedResources()
{
    for (const FileInfo* entry : mManifest.GetFiles())
        ReleaseCachedResource(entry->mName);
}

} // namespace SyncFs

void SyncFsManager::Initialize()
{
    // A repeated call starts from nothing: tags are saved, and file systems of the earlier run are
    // deleted.
    Shutdown();
    FileSysBase* fileSystem = FileSysBase::Get();
    FileSys_Directory* user = fileSystem != nullptr ? fileSystem->GetNamedDirectory(FileSysBase::eUserDirectory) : nullptr;
    if (user == nullptr)
        return;
    FileSys_Directory* root = ChildFolder(user, "SyncFs");
    mpDataDirectory = ChildFolder(root, "Data");
    mpTempDirectory = ChildFolder(root, "Temp");
    mpMetaDirectory = ChildFolder(root, "Meta");
    // All three folders or none, so a set data folder implies the other two.
    if (!mpDataDirectory || !mpTempDirectory || !mpMetaDirectory) {
        ConsoleLog(0) << "SyncFS: the folders under the user folder cannot be made\n";
        mpDataDirectory = mpTempDirectory = mpMetaDirectory = nullptr;
        return;
    }
    // Must follow the creation of the three folders, since it walks the children that exist now.
    KeepWritesBelow(root, user->GetName());
    fileSystem->AddDirectory(mpDataDirectory.Get(), true);
    fileSystem->SetNamedDirectory(FileSysBase::eSyncFsDataDirectory, mpDataDirectory.Get());
    LoadETags();
    std::vector<String> names;
    // The keys of the tag map are the list of file systems to open at start. They are copied
    // first, so the map is not being iterated while file systems are built.
    for (const auto& [name, tag] : mETags)
        names.push_back(name);
    for (const String& name : names) {
        SyncFs::FileSystem* fs = GetFileSystem(name);
        if (fs != nullptr && !fs->IsValid())
            ConsoleLog(0) << "Invalid SyncFS file system: " << name << "\n";
    }
}

// Tags are saved first because that needs the meta folder, which is released further down.
// Pointers obtained from GetFileSystem are invalid after this call.
void SyncFsManager::Shutdown()
{
    if (!mETags.empty()) {
        SaveETags();
        mETags.clear();
    }
    if (mpDataDirectory) {
        if (FileSysBase* fileSystem = FileSysBase::Get()) {
            fileSystem->RemoveDirectoryA(mpDataDirectory.Get());
            // Cleared only while it still names this folder, so a directory set by someone else
            // stays.
            if (fileSystem->GetNamedDirectory(FileSysBase::eSyncFsDataDirectory) == mpDataDirectory.Get())
                fileSystem->SetNamedDirectory(FileSysBase::eSyncFsDataDirectory, nullptr);
        }
        mpDataDirectory = nullptr;
    }
    mpMetaDirectory = nullptr;
    mpTempDirectory = nullptr;
    for (auto& entry : mFileSystems)
        delete entry.second;
    mFileSystems.clear();
}

bool SyncFsManager::Refresh(const String& name)
{
    SyncFs::FileSystem* fs = GetFileSystem(name);
    return fs != nullptr && fs->Update();
}

SyncFs::FileSystem* SyncFsManager::GetFileSystem(const String& name)
{
    auto found = mFileSystems.find(name);
    if (found != mFileSystems.end())
        return found->second;
    // Tested before anything is built, as the constructor makes a folder of this name. Failures
    // are not remembered: a name turned away for want of a folder can succeed after Initialize.
    if (!SyncFs::IsValidName(name)) {
        ConsoleLog(0) << "SyncFS: not a file system name: '" << name << "'\n";
        return nullptr;
    }
    if (!mpDataDirectory) {
        ConsoleLog(0) << "SyncFS: no user folder; " << name << " is not available\n";
        return nullptr;
    }
    SyncFs::FileSystem* fs = new SyncFs::FileSystem(name, this);
    mFileSystems[name] = fs;
    return fs;
}

void SyncFsManager::SetLimits(const SyncFs::Limits& limits)
{
    const SyncFs::Limits defaults;
    // Values below 1 fall back to the default one by one: 0 gives the default, 5 stays 5. A
    // refresh time of 0 would put the deadline at the moment the refresh begins.
    const auto pick = [](int32_t value, int32_t fallback) { return value >= 1 ? value : fallback; };
    mLimits.mManifestBytes = pick(limits.mManifestBytes, defaults.mManifestBytes);
    mLimits.mContentBytes = pick(limits.mContentBytes, defaults.mContentBytes);
    mLimits.mTransferSeconds = pick(limits.mTransferSeconds, defaults.mTransferSeconds);
    mLimits.mRefreshSeconds = pick(limits.mRefreshSeconds, defaults.mRefreshSeconds);
}

String SyncFsManager::GetManifestURL(const String& name) const
{
    // An empty result is how Update learns that no server is set.
    if (mServerAddress.empty())
        return String();
    return mServerAddress + "/manifests/test/" + name + ".json";
}

String SyncFsManager::GetETag(const String& name) const
{
    auto found = mETags.find(name);
    return found == mETags.end() ? String() : found->second;
}

void SyncFsManager::SetETag(const String& name, const String& tag)
{
    // An empty tag is stored as well: the key alone makes Initialize open this file system at the
    // next start.
    mETags[name] = tag;
    SaveETags();
}

void SyncFsManager::LoadETags()
{
    if (!mpMetaDirectory)
        return;
    // A first start has none yet: not worth the file layer's warning.
    if (!mpMetaDirectory->HasFile(String("etags")))
        return;
    FileInterface* file = mpMetaDirectory->OpenFile(String("etags"), FileInterface::eModeRead);
    if (file == nullptr)
        return;
    // Read into a local map, so a failed read leaves mETags as it was. Each name is tested again
    // before it is taken over, because Initialize turns it into a folder.
    Map<String, String> read;
    MetaStream stream;
    if (stream.Open(file, eMetaStream_Read)) {
        const MetaOpResult result = Meta::PerformOperation(&read, MetaClassDescriptionStore<Map<String, String>>::Get(), nullptr,
                                                           eMetaOpSerialize, &stream);
        stream.Close();
        if (result == eMetaOpSuccess) {
            for (auto& [name, tag] : read) {
                if (SyncFs::IsValidName(name))
                    mETags[name] = tag;
            }
        }
    }
    mpMetaDirectory->CloseFile(file);
}

// Writes the whole map each time. The stream is closed before the file beneath it.
void SyncFsManager::SaveETags()
{
    if (!mpMetaDirectory)
        return;
    FileInterface* file = mpMetaDirectory->OpenFile(String("etags"), FileInterface::eModeWrite);
    if (file == nullptr)
        return;
    MetaStream stream;
    if (stream.Open(file, eMetaStream_Write)) {
        Meta::PerformOperation(&mETags, MetaClassDescriptionStore<Map<String, String>>::Get(), nullptr, eMetaOpSerialize, &stream);
        stream.Close();
    }
    mpMetaDirectory->CloseFile(file);
}
