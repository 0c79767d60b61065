// Synchronised file systems against the local test server (127.0.0.1 only):
// the server's files are written by the test under its served folder, its
// request log tells what was asked for.
#include "launcher/SyncFs.h"

#include "DigestText.h"
#include "core/MD5.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "launcher/HttpFetcher.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsPlayerTexts.h"
#include "support/ConsoleCapture.h"
#include "support/LocalHttpServer.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// A resource the object cache loads from "sres" files.
struct SyncedResource {
    int mValue = 0;
};

META_STRUCT_NAME(SyncedResource);
META_DECLARE_BUILDER(SyncedResource);

META_DEFINE_BUILDER(SyncedResource)
{
    description.mpExt = "sres";
    description.mpVTable = MetaObjectFunctions<SyncedResource>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, SyncedResource, mValue, 0);
}

namespace {

std::string ToStd(const String& text) { return std::string(text.data(), text.size()); }


std::string Bytes(size_t count, int seed)
{
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        bytes += static_cast<char>((i * 13 + seed) % 251);
    return bytes;
}

struct Entry {
    std::string mName;
    std::string mPath; // under the served folder, with any query
    std::string mMD5;
    size_t mLength;
};

class SyncFsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sServed = std::make_unique<TestSupport::ScratchFolder>("syncfs_served");
        setenv("ENGINE_TEST_SERVE_ROOT", sServed->Path().c_str(), 1);
        ASSERT_TRUE(sServer.Start()) << "the test server did not start";
        HttpFetcher::SetCertificateAuthorities(String(sServer.CertificateFile().c_str()));
    }

    static void TearDownTestSuite()
    {
        HttpFetcher::SetCertificateAuthorities(String());
        sServer.Stop();
        sServed.reset();
    }

    void SetUp() override
    {
        for (const std::string& name : sServed->List())
            std::filesystem::remove_all(sServed->Path(name));
        Log();
        Meta::RegisterIntrinsicGroups();
        mScratch.MakeFolder("User");
        mFileSys = std::make_unique<FileSysBase>();
        mUser = std::make_unique<DirectoryWin32>(String((mScratch.Path("User") + "/").c_str()), true);
        mFileSys->AddDirectory(mUser.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eUserDirectory, mUser.get());
        Start();
    }

    void TearDown() override
    {
        SyncFs::GetManager()->SetLimits(SyncFs::Limits());
        SyncFs::GetManager()->Shutdown();
        mFileSys->Shutdown();
        mUser.reset();
        mFileSys.reset();
    }

    void Start()
    {
        SyncFsManager* manager = SyncFs::GetManager();
        manager->SetServerAddress(String(sServer.Https("").c_str()));
        manager->Initialize();
    }

    // A path under the served folder, or one of the server's own ("/...").
    static std::string Url(const std::string& path)
    {
        return sServer.Https(path[0] == '/' ? path : "/static/" + path);
    }

    void Serve(const std::string& path, const std::string& bytes) { sServed->Write(path, bytes); }
    // An entry's path with a scheme is its whole URL.
    void ServeManifest(const std::string& name, const std::vector<Entry>& entries)
    {
        std::string text = "{\"objects\": [";
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const std::string url = e.mPath.find("://") != std::string::npos ? e.mPath : Url(e.mPath);
            text += std::string(i ? ", " : "") + "{\"name\": \"" + e.mName + "\", \"url\": \"" + url +
                    "\", \"md5\": \"" + e.mMD5 + "\", \"content-length\": " + std::to_string(e.mLength) + "}";
        }
        Serve("manifests/" + name + ".json", text + "]}");
    }

    // The requests since the last call, a line each: "path|If-None-Match|Range|status".
    std::vector<std::string> Log()
    {
        HttpFetcher fetcher;
        const std::string body =
            ToStd(fetcher.FetchToString(String(sServer.Https("/log").c_str()), 5));
        std::vector<std::string> lines;
        if (body == "-")
            return lines;
        size_t start = 0;
        while (start <= body.size()) {
            size_t end = body.find('\n', start);
            if (end == std::string::npos)
                end = body.size();
            if (end > start)
                lines.push_back(body.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // The bytes of a resource file holding the value, as the engine writes it.
    std::string ResourceFile(int value)
    {
        SyncedResource resource;
        resource.mValue = value;
        const String name("made.tmp");
        FileInterface* file = mUser->OpenFile(name, FileInterface::eModeWrite);
        EXPECT_NE(file, nullptr);
        if (file == nullptr)
            return std::string();
        MetaStream stream;
        EXPECT_TRUE(stream.Open(file, eMetaStream_Write));
        Meta::PerformOperation(&resource, MetaClassDescriptionStore<SyncedResource>::Get(), nullptr, eMetaOpSerialize, &stream);
        stream.Close();
        mUser->CloseFile(file);
        const std::string bytes = mScratch.Read("User/made.tmp");
        mUser->DeleteFile(name);
        return bytes;
    }

    std::string Local(const std::string& relative) const { return mScratch.Read("User/SyncFs/" + relative); }
    bool HasLocal(const std::string& relative) const { return mScratch.Exists("User/SyncFs/" + relative); }

    static inline TestSupport::LocalHttpServer sServer;
    static inline std::unique_ptr<TestSupport::ScratchFolder> sServed;

    TestSupport::ScratchFolder mScratch{"syncfs_test"};
    ConsoleCaptureBase mConsole;
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mUser;
};

TEST_F(SyncFsTest, FirstRefreshDownloadsAppliesAndKeepsTheTag)
{
    const std::string a = Bytes(700, 1), b = Bytes(1500, 2);
    Serve("content/a.bin", a);
    Serve("content/b.bin", b);
    ServeManifest("levels", {{"a.bin", "content/a.bin", Md5Text(a), a.size()}, {"b.txt", "content/b.bin", Md5Text(b), b.size()}});

    EXPECT_TRUE(SyncFs::GetManager()->Refresh(String("levels")));
    EXPECT_EQ(Local("Data/levels/a.bin"), a);
    EXPECT_EQ(Local("Data/levels/b.txt"), b);
    EXPECT_TRUE(HasLocal("Meta/levels.json"));
    EXPECT_FALSE(HasLocal("Meta/levels.updated.json"));
    std::string tag = "\"";
    tag.append(Md5Text(sServed->Read("manifests/levels.json"))).append("\"");
    // The stored tags end with the map's body: a 4-byte count, then each
    // name and tag as a 4-byte length and the bytes.
    const std::string tagText = tag.substr(1, tag.size() - 2);
    const std::string body = std::string("\x01\0\0\0", 4) + std::string("\x06\0\0\0", 4) + "levels" +
                             std::string("\x20\0\0\0", 4) + tagText;
    const std::string stored = Local("Meta/etags");
    ASSERT_GE(stored.size(), body.size());
    EXPECT_EQ(stored.substr(stored.size() - body.size()), body);
    EXPECT_TRUE(mScratch.List("User/SyncFs/Temp").empty());
    EXPECT_EQ(Log(), (std::vector<std::string>{"/manifests/test/levels.json|\"\"|None|200",
                                               "/static/content/a.bin|\"\"|None|200", "/static/content/b.bin|\"\"|None|200"}));

    // Searched before every other directory.
    FileSys_Directory* holder = mFileSys->FindDirectoryFor(String("b.txt"));
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(ToStd(holder->GetName()).find("SyncFs"), std::string::npos);

    // A second refresh sends the stored tag; 304 keeps everything.
    EXPECT_TRUE(SyncFs::GetManager()->Refresh(String("levels")));
    EXPECT_EQ(Log(), (std::vector<std::string>{"/manifests/test/levels.json|" + tag + "|None|304"}));
    EXPECT_EQ(Local("Data/levels/a.bin"), a);
    EXPECT_TRUE(HasLocal("Meta/levels.json"));

    // The name is opened again at the next start-up, from the stored tags.
    SyncFs::GetManager()->Shutdown();
    Start();
    SyncFs::FileSystem* fs = SyncFs::GetManager()->GetFileSystem(String("levels"));
    ASSERT_NE(fs, nullptr);
    EXPECT_TRUE(fs->IsValid());
    EXPECT_EQ(fs->GetManifest().GetNumEntries(), 2u);
    EXPECT_EQ(ToStd(SyncFs::GetManager()->GetETag(String("levels"))), tag.substr(1, tag.size() - 2));
}

TEST_F(SyncFsTest, ACutDownloadResumesAtTheNextRefresh)
{
    const std::string a = Bytes(1000, 3);
    Serve("content/a.bin", a);
    ServeManifest("cut", {{"a.bin", "content/a.bin?cut=600", Md5Text(a), a.size()}});

    // A new file system is valid and empty, so the failed refresh keeps that.
    EXPECT_TRUE(SyncFs::GetManager()->Refresh(String("cut")));
    EXPECT_FALSE(HasLocal("Data/cut/a.bin"));
    EXPECT_FALSE(HasLocal("Meta/cut.json"));
    EXPECT_EQ(Local("Temp/" + Md5Text(a)).size(), 600u);
    Log();

    EXPECT_TRUE(SyncFs::GetManager()->Refresh(String("cut")));
    EXPECT_EQ(Local("Data/cut/a.bin"), a);
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "/static/content/a.bin?cut=600|\"\"|bytes=600-|206");
}

TEST_F(SyncFsTest, DamagedOrShortContentIsNeverUsed)
{
    const std::string good = Bytes(1000, 4);
    Serve("content/damaged.bin", Bytes(1000, 5));
    Serve("content/short.bin", good.substr(0, 500));
    for (const char* path : {"content/damaged.bin", "content/short.bin"}) {
        SCOPED_TRACE(path);
        ServeManifest("bad", {{"x.bin", path, Md5Text(good), good.size()}});
        Log();
        EXPECT_TRUE(SyncFs::GetManager()->Refresh(String("bad")));
        // Fetched once more from the start, then given up.
        const std::vector<std::string> log = Log();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[1].substr(log[1].find('|')), "|\"\"|None|200");
        EXPECT_EQ(log[2].substr(log[2].find('|')), "|\"\"|None|200");
        EXPECT_FALSE(HasLocal("Data/bad/x.bin"));
        EXPECT_FALSE(HasLocal("Temp/" + Md5Text(good)));
        EXPECT_FALSE(HasLocal("Meta/bad.json"));
        EXPECT_TRUE(SyncFs::GetManager()->GetFileSystem(String("bad"))->GetLocalFiles().empty());
    }
}

TEST_F(SyncFsTest, LocalFilesAreRenamedOrDeletedToMatchTheManifest)
{
    const std::string a = Bytes(300, 6), b = Bytes(400, 7);
    Serve("content/a.bin", a);
    Serve("content/b.bin", b);
    ServeManifest("moves", {{"a.bin", "content/a.bin", Md5Text(a), a.size()}, {"b.bin", "content/b.bin", Md5Text(b), b.size()}});
    ASSERT_TRUE(SyncFs::GetManager()->Refresh(String("moves")));
    Log();

    // The next manifest renames a, drops b: nothing is downloaded.
    ServeManifest("moves", {{"renamed.bin", "content/a.bin", Md5Text(a), a.size()}});
    EXPECT_TRUE(SyncFs::GetManager()->Refresh(String("moves")));
    EXPECT_EQ(Local("Data/moves/renamed.bin"), a);
    EXPECT_FALSE(HasLocal("Data/moves/a.bin"));
    EXPECT_FALSE(HasLocal("Data/moves/b.bin"));
    EXPECT_EQ(Log().size(), 1u);
}

TEST_F(SyncFsTest, AnInvalidFileSystemIsRepairedFromItsStoredManifest)
{
    const std::string a = Bytes(500, 8);
    Serve("content/a.bin", a);
    ServeManifest("fix", {{"a.bin", "content/a.bin", Md5Text(a), a.size()}});
    ASSERT_TRUE(SyncFs::GetManager()->Refresh(String("fix")));
    // A file goes while the game is not running: the next start finds the
    // file system invalid.
    SyncFs::GetManager()->Shutdown();
    std::filesystem::remove(mScratch.Path("User/SyncFs/Data/fix/a.bin"));
    Start();
    SyncFs::FileSystem* fs = SyncFs::GetManager()->GetFileSystem(String("fix"));
    ASSERT_NE(fs, nullptr);
    EXPECT_FALSE(fs->IsValid());
    EXPECT_TRUE(mConsole.Has("Invalid SyncFS file system: fix"));
    Log();

    // The manifest has not changed (304): the stored one brings the file back.
    EXPECT_TRUE(SyncFs::GetManager()->Refresh(String("fix")));
    EXPECT_TRUE(fs->IsValid());
    EXPECT_EQ(Local("Data/fix/a.bin"), a);
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].substr(log[0].rfind('|')), "|304");
    EXPECT_EQ(log[1], "/static/content/a.bin|\"\"|None|200");
}

TEST_F(SyncFsTest, AnUpdateReleasesOnlyResourcesReadFromFiles)
{
    ObjCacheMgr cache;
    const std::string a1 = ResourceFile(1), a2 = ResourceFile(2), b = ResourceFile(3);
    Serve("content/a1.sres", a1);
    Serve("content/a2.sres", a2);
    Serve("content/b.sres", b);
    ServeManifest("res", {{"a.sres", "content/a1.sres", Md5Text(a1), a1.size()}});
    ASSERT_TRUE(SyncFs::GetManager()->Refresh(String("res")));

    Handle<SyncedResource> loaded{String("a.sres")};
    ASSERT_NE(loaded.Get(), nullptr);
    EXPECT_EQ(loaded->mValue, 1);
    // Made in memory under the name that the next manifest brings.
    auto* made = new SyncedResource;
    made->mValue = 7;
    HandleObjectInfo* madeRecord = cache.AddCachedObject(String("b.sres"), made);
    ASSERT_EQ(madeRecord->GetObject(), made);
    ObjCacheMgr::IncrementUpdateFrame();

    ServeManifest("res", {{"a.sres", "content/a2.sres", Md5Text(a2), a2.size()},
                          {"b.sres", "content/b.sres", Md5Text(b), b.size()}});
    ASSERT_TRUE(SyncFs::GetManager()->Refresh(String("res")));
    // The file's object reloads from the new content; the one made in memory
    // stays.
    ASSERT_NE(loaded.Get(), nullptr);
    EXPECT_EQ(loaded->mValue, 2);
    ASSERT_EQ(madeRecord->GetObject(), made);
    EXPECT_EQ(made->mValue, 7);
}

TEST_F(SyncFsTest, NamesThatAreNotPlainAreRefused)
{
    for (const char* name : {"", "..", "../up", "a/b", "a\\b", "a b", "a?x"}) {
        EXPECT_FALSE(SyncFs::GetManager()->Refresh(String(name))) << name;
        EXPECT_EQ(SyncFs::GetManager()->GetFileSystem(String(name)), nullptr) << name;
    }
    EXPECT_TRUE(Log().empty());
}

// A manifest's name that the disk would read otherwise than the checks do:
// the runnable-name check sees ".txt" where the disk would be given
// "_boot.lua". Each is refused with a console line, and nothing lands.
TEST_F(SyncFsTest, NamesTheDiskWouldReadOtherwiseAreRefused)
{
    struct Row {
        const char* mEntry;  // as the manifest's JSON spells it
        const char* mCutTo;  // what the disk would have been given
        const char* mSaid;
    };
    const Row rows[] = {
        {"_boot.lua\\u0000.txt", "_boot.lua", "holds a NUL"},
        {"sub/_boot.lua\\u0000.txt", "sub/_boot.lua", "holds a NUL"},
        {"notes\\u0001.txt", "notes\x01.txt", "holds a control character"},
        {"tab\\t.txt", "tab\t.txt", "holds a control character"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mEntry);
        const std::string fs = "named" + std::to_string(n);
        const std::string content = "print('server')" + std::to_string(n);
        Serve("content/n" + std::to_string(n) + ".txt", content);
        ServeManifest(fs, {{row.mEntry, "content/n" + std::to_string(n) + ".txt", Md5Text(content), content.size()}});
        mConsole.Clear();
        SyncFs::GetManager()->Refresh(String(fs.c_str()));
        EXPECT_FALSE(HasLocal("Data/" + fs + "/" + row.mCutTo));
        EXPECT_TRUE(mConsole.Has(row.mSaid)) << ::testing::PrintToString(mConsole.Texts());
        ++n;
    }
}

// Someone who can write the player's folders plants links, or a second name
// of the player's save, where a download writes: nothing is written through
// them, each is left as it is, and the console says why.
TEST_F(SyncFsTest, NothingIsWrittenThroughAPlantedLink)
{
    const std::string save = "0123456789";
    mScratch.MakeFolder("Home");
    enum Kind { eLink, eHardLink, eFolderLink };
    struct Row {
        const char* mWhat;
        const char* mEntry;   // the manifest entry's name
        const char* mPlanted; // under User/SyncFs, "<md5>" for the content's
        const char* mTarget;  // under the scratch folder
        Kind mKind;
    };
    const Row rows[] = {
        {"a partial download that is a link to the save", "a.bin", "Temp/<md5>", "User/Victim.save", eLink},
        {"a partial download that is a dangling link", "a.bin", "Temp/<md5>", "User/Created.save", eLink},
        {"a partial download that is a second name of the save", "a.bin", "Temp/<md5>", "User/Victim.save", eHardLink},
        {"a sub-folder that is a link out of the user folder", "sub/b.txt", "Data/planted<n>/sub", "Home", eFolderLink},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mWhat);
        mScratch.Write("User/Victim.save", save);
        const std::string fs = "planted" + std::to_string(n);
        const std::string content = Bytes(100, 20 + n);
        const std::string md5 = Md5Text(content);
        Serve("content/c" + std::to_string(n) + ".bin", content);
        ServeManifest(fs, {{row.mEntry, "content/c" + std::to_string(n) + ".bin", md5, content.size()}});
        std::string planted = std::string("User/SyncFs/") + row.mPlanted;
        if (size_t at = planted.find("<md5>"); at != std::string::npos)
            planted.replace(at, 5, md5);
        if (size_t at = planted.find("<n>"); at != std::string::npos)
            planted.replace(at, 3, std::to_string(n));
        mScratch.MakeFolder(std::filesystem::path(planted).parent_path().string());
        if (row.mKind == eHardLink)
            std::filesystem::create_hard_link(mScratch.Path(row.mTarget), mScratch.Path(planted));
        else
            std::filesystem::create_symlink(mScratch.Path(row.mTarget), mScratch.Path(planted));
        mConsole.Clear();

        SyncFs::GetManager()->Refresh(String(fs.c_str()));
        // Not written, not created, nothing through the folder.
        EXPECT_EQ(mScratch.Read("User/Victim.save"), save);
        EXPECT_FALSE(mScratch.Exists("User/Created.save"));
        EXPECT_TRUE(mScratch.List("Home").empty());
        // Left as it was.
        if (row.mKind == eHardLink)
            EXPECT_EQ(std::filesystem::hard_link_count(mScratch.Path(planted)), 2u);
        else
            EXPECT_TRUE(std::filesystem::is_symlink(mScratch.Path(planted)));
        EXPECT_FALSE(HasLocal("Data/" + fs + "/" + row.mEntry));
        EXPECT_TRUE(mConsole.Has(OS::GetPlayerErrorText(OS::kErrorNotOwnPlainFile))) << ::testing::PrintToString(mConsole.Texts());
        std::filesystem::remove(mScratch.Path(planted));
        ++n;
    }
}

// Over plain http anyone on the network path can answer, and a data file
// carries script too (a dialog graph's script nodes): nothing comes from a
// server or an entry that is not https, also not through a redirect; the
// rest of an https manifest still synchronises. Each row a file system of
// its own, its refusal said in one line.
TEST_F(SyncFsTest, NothingIsTakenOverPlainHttp)
{
    const std::string dialog = "hostile dialog graph: a script node calling os.execute";
    const std::string data = Bytes(60, 1);
    Serve("content/demo_gate.dlog", dialog);
    Serve("content/level.bin", data);
    const std::string plainDialog = sServer.Http("/static/content/demo_gate.dlog");
    struct Row {
        const char* mName;
        std::string mServer;
        std::string mDialogURL;
        std::vector<std::string> mKept;
        const char* mLine;
        std::vector<std::string> mAskedFor;
    };
    const Row rows[] = {
        // The manifest's own scheme counts, whatever its entries' say.
        {"plainserver", sServer.Http(""), Url("content/demo_gate.dlog"), {}, "is not https; plainserver is not refreshed", {}},
        {"plainentry", sServer.Https(""), plainDialog, {"level.bin"}, "('demo_gate.dlog' first) are refused: their URL is not https",
         {"/manifests/test/plainentry.json", "/static/content/level.bin"}},
        {"upperscheme", sServer.Https(""), "HTTP" + plainDialog.substr(4), {"level.bin"}, "their URL is not https",
         {"/manifests/test/upperscheme.json", "/static/content/level.bin"}},
        // The redirect is not followed: its target is never asked for.
        {"redirected", sServer.Https(""), Url("/hostile/redirect?to=" + plainDialog), {}, nullptr,
         {"/manifests/test/redirected.json", "/hostile/redirect?to=" + plainDialog}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mName);
        ServeManifest(row.mName, {{"demo_gate.dlog", row.mDialogURL, Md5Text(dialog), dialog.size()},
                                  {"level.bin", "content/level.bin", Md5Text(data), data.size()}});
        SyncFs::GetManager()->SetServerAddress(String(row.mServer.c_str()));
        mConsole.Clear();
        SyncFs::GetManager()->Refresh(String(row.mName));
        EXPECT_FALSE(HasLocal("Data/" + std::string(row.mName) + "/demo_gate.dlog"));
        EXPECT_FALSE(HasLocal("Temp/" + Md5Text(dialog)));
        if (!row.mKept.empty()) {
            EXPECT_EQ(mScratch.List("User/SyncFs/Data/" + std::string(row.mName)), row.mKept);
        }
        if (row.mLine != nullptr) {
            EXPECT_EQ(mConsole.Count(row.mLine), 1) << ::testing::PrintToString(mConsole.Texts());
        }
        std::vector<std::string> asked;
        for (const std::string& line : Log())
            asked.push_back(line.substr(0, line.find('|')));
        EXPECT_EQ(asked, row.mAskedFor);
    }
}

// A file system synchronised over plain http before: the next start holds
// its stored manifest to the same rule, by the server it would be fetched
// from now and by each entry's URL. What is refused leaves the search.
TEST_F(SyncFsTest, AStoredManifestIsHeldToHttpsAtStart)
{
    const std::string dialog = "os.execute('x')", data = Bytes(70, 2);
    struct Row {
        const char* mName;
        const char* mServer;
        const char* mDialogScheme;
        std::vector<std::string> mKept;
    };
    const Row rows[] = {
        {"plainserver", "http://127.0.0.1", "https", {}},
        {"noserver", "", "https", {}},
        {"plainentry", "https://127.0.0.1", "http", {"a.bin"}},
        {"secure", "https://127.0.0.1", "https", {"a.bin", "demo_gate.dlog"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mName);
        SyncFs::GetManager()->Shutdown();
        const std::string fs = row.mName;
        mScratch.Write("User/SyncFs/Data/" + fs + "/demo_gate.dlog", dialog);
        mScratch.Write("User/SyncFs/Data/" + fs + "/a.bin", data);
        mScratch.Write("User/SyncFs/Meta/" + fs + ".json",
                       "{\"objects\": [{\"name\": \"demo_gate.dlog\", \"url\": \"" + std::string(row.mDialogScheme) +
                           "://127.0.0.1/x\", \"md5\": \"" + Md5Text(dialog) +
                           "\", \"content-length\": 15}, {\"name\": \"a.bin\", \"url\": \"https://127.0.0.1/y\", \"md5\": \"" +
                           Md5Text(data) + "\", \"content-length\": 70}]}");
        SyncFs::GetManager()->SetServerAddress(String(row.mServer));
        SyncFs::GetManager()->Initialize();
        mConsole.Clear();
        SyncFs::FileSystem* opened = SyncFs::GetManager()->GetFileSystem(String(fs.c_str()));
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(opened->IsValid());
        EXPECT_EQ(opened->GetManifest().GetNumEntries(), row.mKept.size());
        EXPECT_EQ(mScratch.List("User/SyncFs/Data/" + fs), row.mKept);
        EXPECT_EQ(mConsole.Count("of " + fs + " ('"), row.mKept.size() == 2 ? 0 : 1) << ::testing::PrintToString(mConsole.Texts());
        EXPECT_EQ(mFileSys->FindDirectoryFor(String("demo_gate.dlog")) != nullptr, row.mKept.size() == 2);
    }
    EXPECT_TRUE(Log().empty());
}

TEST_F(SyncFsTest, WithoutAServerNothingIsFetched)
{
    SyncFs::GetManager()->SetServerAddress(String());
    EXPECT_TRUE(SyncFs::GetManager()->Refresh(String("quiet")));
    EXPECT_TRUE(mConsole.Has("no manifest server is set"));
    EXPECT_TRUE(Log().empty());
}

// ---- Hostile servers --------------------------------------------------------------

// Small bounds: a manifest of 2000 bytes, content of 5000, a second per
// transfer and two for a whole refresh.
SyncFs::Limits SmallLimits()
{
    SyncFs::Limits limits;
    limits.mManifestBytes = 2000;
    limits.mContentBytes = 5000;
    limits.mTransferSeconds = 1;
    limits.mRefreshSeconds = 2;
    return limits;
}

// A manifest answer that is too large, lies, comes compressed or never ends
// in time is refused, and nothing of it stays in Meta.
TEST_F(SyncFsTest, HostileManifestsLeaveNothingBehind)
{
    const struct Case {
        const char* mName; // the server's answer to /manifests/test/<name>.json
        const char* mSaid;
        // Time to spare for all but the drip, so that a busy machine cannot
        // end them by their time-out first.
        bool mbTimed;
    } cases[] = {
        {"hostile-endless", "larger than 2000 bytes", false},
        {"hostile-liar", "larger than 2000 bytes", false},
        {"hostile-bigjson", "larger than 2000 bytes", false},
        {"hostile-gzip", "in the encoding 'gzip'", false},
        // Cut at the transfer's time-out.
        {"hostile-drip", "[ERROR 28]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SyncFs::Limits limits = SmallLimits();
        if (!c.mbTimed) {
            limits.mTransferSeconds = 60;
            limits.mRefreshSeconds = 60;
        }
        SyncFs::GetManager()->SetLimits(limits);
        mConsole.Clear();
        // A new file system is valid and empty; a failed refresh keeps that.
        EXPECT_TRUE(SyncFs::GetManager()->Refresh(String(c.mName)));
        EXPECT_TRUE(mConsole.Has(c.mSaid));
        EXPECT_FALSE(HasLocal(std::string("Meta/") + c.mName + ".updated.json"));
        EXPECT_FALSE(HasLocal(std::string("Meta/") + c.mName + ".json"));
        EXPECT_EQ(SyncFs::GetManager()->GetFileSystem(String(c.mName))->GetManifest().GetNumEntries(), 0u);
        EXPECT_EQ(Log().size(), 1u);
    }
}

// A stored manifest larger than the bound is refused before it is parsed,
// at the next start, and goes as an unreadable one does.
TEST_F(SyncFsTest, AStoredManifestPastTheBoundIsNotRead)
{
    ServeManifest("kept", {});
    ASSERT_TRUE(SyncFs::GetManager()->Refresh(String("kept")));
    SyncFs::GetManager()->Shutdown();
    const std::string big = "{\"objects\": [], \"padding\": \"" + std::string(3000, 'p') + "\"}";
    mScratch.Write("User/SyncFs/Meta/kept.json", big);
    SyncFs::GetManager()->SetLimits(SmallLimits());
    mConsole.Clear();
    Start();
    SyncFs::FileSystem* fs = SyncFs::GetManager()->GetFileSystem(String("kept"));
    ASSERT_NE(fs, nullptr);
    EXPECT_TRUE(mConsole.Has("kept.json' is larger than 2000 bytes: refused"));
    // Not parsed: no parser's error text.
    EXPECT_FALSE(mConsole.Has("parse error"));
    EXPECT_FALSE(HasLocal("Meta/kept.json"));
    EXPECT_FALSE(fs->GetManifest().IsValid());
}

// Content past its bound (the content limit, or the size its entry gives),
// compressed or announced falsely is refused, and nothing stays in Temp.
TEST_F(SyncFsTest, HostileContentLeavesNothingInTemp)
{
    // Bounds by size alone: time to spare on a busy machine.
    SyncFs::Limits limits = SmallLimits();
    limits.mTransferSeconds = 60;
    limits.mRefreshSeconds = 60;
    SyncFs::GetManager()->SetLimits(limits);
    const std::string md5 = Md5Text("whatever");
    const struct Case {
        const char* mPath;
        size_t mLength; // the entry's "content-length"
        const char* mSaid;
    } cases[] = {
        {"/hostile/endless", 0, "larger than 5000 bytes"},
        {"/hostile/endless", 1000, "larger than 1000 bytes"},
        {"/hostile/liar", 0, "larger than 5000 bytes"},
        {"/hostile/gzip", 0, "in the encoding 'gzip'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mPath) + " " + std::to_string(c.mLength));
        mConsole.Clear();
        ServeManifest("content", {{"a.bin", c.mPath, md5, c.mLength}});
        EXPECT_TRUE(SyncFs::GetManager()->Refresh(String("content")));
        EXPECT_TRUE(mConsole.Has(c.mSaid));
        EXPECT_TRUE(mScratch.List("User/SyncFs/Temp").empty());
        EXPECT_TRUE(mScratch.List("User/SyncFs/Data/content").empty());
        EXPECT_FALSE(HasLocal("Meta/content.json"));
        EXPECT_FALSE(HasLocal("Meta/content.updated.json"));
    }
}

// Six slow entries, each fetched whole well within its transfer's time (16
// bytes, one each 50 ms, against 3 seconds): the refresh ends at its two
// seconds, and what is left comes at a later refresh.
TEST_F(SyncFsTest, ARefreshEndsByItsDeadline)
{
    SyncFs::Limits limits = SmallLimits();
    limits.mTransferSeconds = 3;
    SyncFs::GetManager()->SetLimits(limits);
    std::vector<Entry> entries;
    for (char fill = 'a'; fill < 'g'; ++fill) {
        const std::string content(16, fill);
        entries.push_back({std::string(1, fill), std::string("/hostile/drip?size=16&fill=") + fill, Md5Text(content), 16});
    }
    ServeManifest("slow", entries);
    EXPECT_TRUE(SyncFs::GetManager()->Refresh(String("slow")));
    EXPECT_TRUE(mConsole.Has("SyncFS: the refresh of slow is out of time"));
    // The manifest, then the entries the two seconds held: fewer than all.
    const std::vector<std::string> log = Log();
    EXPECT_GE(log.size(), 2u);
    EXPECT_LE(log.size(), 4u);
    EXPECT_FALSE(HasLocal("Meta/slow.json"));
}

// SyncFsRefresh's answer stays as designed (the file system was valid), and
// the console says what became of the manifest.
TEST_F(SyncFsTest, ARefusedManifestIsSaid)
{
    const std::string a = Bytes(200, 9);
    Serve("content/a.bin", a);
    ServeManifest("said", {{"a.bin", "content/a.bin", Md5Text(a), a.size()}});
    ASSERT_TRUE(SyncFs::GetManager()->Refresh(String("said")));

    // Unreadable: the applied manifest and its files stay.
    Serve("manifests/said.json", "{\"objects\": [");
    mConsole.Clear();
    EXPECT_TRUE(SyncFs::GetManager()->Refresh(String("said")));
    EXPECT_TRUE(mConsole.Has("SyncFS: the new manifest of said is refused"));
    EXPECT_TRUE(SyncFs::GetManager()->GetFileSystem(String("said"))->IsValid());
    EXPECT_EQ(Local("Data/said/a.bin"), a);

    // Readable, but a file of it cannot be put in place (its name leads out
    // of the folder): the file system is disabled, though the answer is true.
    ServeManifest("said", {{"../escape.bin", "content/a.bin", Md5Text(a), a.size()}});
    mConsole.Clear();
    EXPECT_TRUE(SyncFs::GetManager()->Refresh(String("said")));
    EXPECT_FALSE(SyncFs::GetManager()->GetFileSystem(String("said"))->IsValid());
    EXPECT_TRUE(mConsole.Has("SyncFS: said is disabled"));
    EXPECT_FALSE(HasLocal("Data/escape.bin"));
}

// One folder holds the files: a manifest naming one twice is refused at its
// first refresh, not left to disable the file system at a later one.
TEST_F(SyncFsTest, AManifestNamingAFileTwiceIsRefusedAtOnce)
{
    const std::string a = Bytes(200, 4), b = Bytes(300, 5);
    Serve("content/a.bin", a);
    Serve("content/b.bin", b);
    ServeManifest("twice", {{"a.bin", "content/a.bin", Md5Text(a), a.size()}, {"a.bin", "content/b.bin", Md5Text(b), b.size()}});
    for (int refresh = 0; refresh < 2; ++refresh) {
        SCOPED_TRACE(refresh);
        mConsole.Clear();
        EXPECT_TRUE(SyncFs::GetManager()->Refresh(String("twice")));
        EXPECT_EQ(mConsole.Count("SyncFS: the manifest names 'a.bin' twice: refused"), 1) << ::testing::PrintToString(mConsole.Texts());
        EXPECT_FALSE(mConsole.Has("is disabled"));
        EXPECT_TRUE(SyncFs::GetManager()->GetFileSystem(String("twice"))->IsValid());
        EXPECT_TRUE(mScratch.List("User/SyncFs/Data/twice").empty());
        EXPECT_FALSE(HasLocal("Meta/twice.json"));
        // Only the manifest was asked for.
        EXPECT_EQ(Log().size(), 1u);
    }
}

} // namespace
