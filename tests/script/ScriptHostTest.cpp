// The script host: the main state's globals and registry, script files
// (enciphered before plain) read through the file system, script runs and
// command texts, and threads driven frame by frame with a fixed time step.
#include "anim/PlaybackController.h"
#include "core/Blowfish.h"
#include "core/GlobalHeap.h"
#include "core/TempArena.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileSysTestUtil.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaOperation.h"
#include "meta/ObjCacheMgr.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/os/OsEndSignals.h"
#include "platform/os/OsPlayerTexts.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "support/ConsoleCapture.h"
#include "support/ScopedSignals.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using FileSysTest::ScratchFolder;

namespace {

using Lines = std::vector<std::string>;

int sProbeCalls = 0;

// Returns how often it has been called, counted over the whole process, so scripts can see that
// the registered C++ function really ran.
int luaHostTestProbe(lua_State* L)
{
    ++sProbeCalls;
    lua_pushinteger(L, sProbeCalls);
    return 1;
}

// Reports a script error as script functions do.
int luaHostTestComplain(lua_State* L)
{
    ScriptManager::ReportScriptError(L, ": complaint\n");
    return 0;
}

// Registered in a group that nothing else fills.
ScriptFunctionNode sProbeNode(gEmptyScriptFunctionsA, &luaHostTestProbe, "HostTestProbe");
// Constructed after sProbeNode, since objects in one source file are initialized in the order of
// their definitions. The group test relies on this when it expects this node at the head of the
// list, so the two definitions must keep their order.
ScriptFunctionNode sComplainNode(gEmptyScriptFunctionsA, &luaHostTestComplain, "HostTestComplain");

// The plain text enciphered as the engine stores it: whole 8-byte blocks,
// the last 0 to 7 bytes left plain.
std::string Encipher(std::string text)
{
    Blowfish cipher;
    cipher.InitWithBuiltInKey();
    // A text of 37 bytes has 37 - 5 = 32 bytes enciphered in place and its last 5 left as they
    // are; one shorter than 8 bytes is not changed at all. The parameter is a copy, so the caller
    // keeps the plain text.
    cipher.Encrypt(text.data(), static_cast<uint32_t>(text.size() - text.size() % 8));
    return text;
}

// Gives each test a new script state over a scratch "Data" folder, with the console captured.
// Tests write scripts with Write, run text with Run or through ScriptManager, move time on with
// Update, and then read the printed lines through On and the script's globals through Global.
class ScriptHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The thread functions suspend only once the temporary arena exists.
        if (!Z4FastTempAllocator::IsArenaAllocated())
            Z4FastTempAllocator::AllocLarge(4);
        // The file system and its directory are set up before the script state, because scripts
        // are read through them.
        mFileSys = std::make_unique<FileSysBase>();
        mScratch.MakeFolder("Data");
        mData = std::make_unique<DirectoryWin32>(mScratch.EngineFolder("Data"), true);
        mFileSys->AddDirectory(mData.get(), true);
        ScriptManager::Initialize();
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        // Drops whatever the start of the state printed, so that tests can compare the complete
        // list of lines.
        capture.Clear();
    }
    void TearDown() override
    {
        // The state ends while the file system still exists. Some tests have already called
        // Shutdown themselves, so this call has to work with no state left.
        ScriptManager::Shutdown();
        mData.reset();
        mFileSys.reset();
    }

    void Write(const std::string& name, const std::string& content) { mScratch.Write("Data/" + name, content); }
    // Runs a text in the main state and drops its results. A failed assertion leaves this helper
    // but not the test that called it, and the error message then stays on the Lua stack.
    void Run(const char* text)
    {
        ASSERT_EQ(luaL_loadstring(L, text), 0) << text;
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    // Gives a global as text: "nil", "true" and "false" for those values, "?" for one that has no
    // text form, such as a table. A global holding the string "nil" looks the same as one that is
    // not set.
    std::string Global(const char* name)
    {
        lua_getglobal(L, name);
        std::string out = lua_isnil(L, -1) ? "nil" : (lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                                             : (lua_tostring(L, -1) ?: "?"));
        lua_pop(L, 1);
        return out;
    }
    Lines On(const char* channel)
    {
        Lines out;
        for (const CapturedLine& line : capture.Captured())
            if (line.mChannel == channel)
                out.push_back(line.mText);
        return out;
    }
    // What each frame printed; frame 0 is the start itself.
    std::vector<Lines> Frames(const char* start, int frames, float dt)
    {
        // The result has one entry more than the number of frames, as the start comes first: 3
        // frames give 4 entries. Emptying the capture before an update keeps the lines of one
        // frame out of the next.
        std::vector<Lines> out;
        capture.Clear();
        Run(start);
        out.push_back(On("ScriptOutput"));
        for (int frame = 1; frame <= frames; ++frame) {
            capture.Clear();
            ScriptManager::Update(dt);
            out.push_back(On("ScriptOutput"));
        }
        return out;
    }

    // Members are destroyed in reverse order, so the folder and the capture outlive the file
    // system and the directory.
    ScratchFolder mScratch;
    ConsoleCaptureBase capture;
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mData;
    // Borrowed from ScriptManager. Any test that lets a new state be made has to fetch it again
    // before it uses Run or Global, which work on this pointer.
    lua_State* L = nullptr;
};

TEST_F(ScriptHost, PrintWritesOneLineOnScriptOutput)
{
    // The arguments are joined without a separator, so 1, 'a' and nil become "1anil", and a call
    // without arguments still writes an empty line.
    Run("print(1, 'a', nil) print() print(0.5)");
    EXPECT_EQ(On("ScriptOutput"), (Lines{"1anil", "", "0.5"}));
}

// A type that names its objects.
MetaClassDescription* NamedThingType()
{
    // Static because InstallOperation is handed its address and the type it is installed on is
    // static as well. The function writes the name into the String passed as user data.
    static MetaOperationRecord sName = {
        eMetaOpGetObjectName,
        [](void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
            *static_cast<String*>(userData) = "Thing: lamp";
            return eMetaOpSuccess;
        },
        nullptr};
    // Static, as the engine's own descriptions are: an engine shutdown run by
    // an earlier test zeroes it and unlists it, and it is set up again here;
    // one still listed is not listed twice.
    static MetaClassDescription sType;
    if (!sType.IsInitialized()) {
        sType.Initialize("HostTestNamedThing");
        sType.InstallOperation(&sName);
    }
    return &sType;
}

TEST_F(ScriptHost, PrintShowsProxiesByTheirObjectNames)
{
    // Outlive the proxies, which go when the state does.
    static int thing = 0;
    static Vector3 plain;
    // The first object's type has an operation that names its objects; Vector3 is used without
    // one, and its proxy prints as the general "Z4 Object". Both names appear in quotation marks.
    Ptr<ScriptObject> named = ScriptHandles::GetScriptObject(&thing, NamedThingType());
    Ptr<ScriptObject> unnamed = ScriptHandles::GetScriptObject(&plain, MetaClassDescriptionStore<Vector3>::Get());
    named->Push(L);
    lua_setglobal(L, "thing");
    unnamed->Push(L);
    lua_setglobal(L, "plain");
    ScriptValues::PushSymbol(L, Symbol("hero"));
    lua_setglobal(L, "sym");
    Run("print(thing, ' ', plain, ' ', sym)");
    // A Symbol keeps no text of its name.
    EXPECT_EQ(On("ScriptOutput"), (Lines{"\"Thing: lamp\" \"Z4 Object\" symbol: \"\""}));
}

TEST_F(ScriptHost, ShutdownForgetsTheLoadingCallOfTheState)
{
    ObjCacheMgr cache;
    ObjCacheMgr::SetLoadingCall("DrawLoading()");
    ASSERT_EQ(ObjCacheMgr::GetLoadingCall(), "DrawLoading()");
    // Initialize is called while a state exists, so the old one is ended and a new one made; the
    // loading call has to go with the old state because it names a script function there.
    ScriptManager::Initialize();
    L = ScriptManager::GetState();
    EXPECT_EQ(ObjCacheMgr::GetLoadingCall(), "") << "the new state has no DrawLoading";
    EXPECT_FALSE(ObjCacheMgr::IsLoadingCallPending());
    // The loading call and the skipped frames are static in ObjCacheMgr and outlive the local
    // cache, so both are reset for the tests that follow.
    ObjCacheMgr::ClearLoadingCall();
    ObjCacheMgr::SetRenderSkipFrames(0);
}

TEST_F(ScriptHost, ShutdownDeletesTheControllersNobodyHolds)
{
    // The count covers the whole process, so the test compares against the value it found instead
    // of assuming zero.
    const int32_t before = PlaybackController::GetCount();
    // Left without any Ptr on purpose: the shutdown has to delete this one, while the next one
    // survives because a Ptr holds it.
    new PlaybackController();
    Ptr<PlaybackController> held(new PlaybackController());
    ASSERT_EQ(PlaybackController::GetCount(), before + 2);
    ScriptManager::Shutdown();
    EXPECT_EQ(PlaybackController::GetCount(), before + 1) << "only the held one is left";
}

TEST_F(ScriptHost, ErrorAndAlertLogStringsAndReturn)
{
    // Here error does not raise: it logs a string and returns, so the statements after it run.
    // Numbers are skipped, which is why 12 and 3 leave no line, and 'y' and 'z' of one call become
    // two lines.
    Run("error('x') error(12) _ALERT('y', 3, 'z') reached = true");
    EXPECT_EQ(On("ScriptError"), (Lines{"x", "y", "z"}));
    EXPECT_EQ(Global("reached"), "true");
}

TEST_F(ScriptHost, NumbersAreFloats)
{
    // 16777217 is 2 to the power 24 plus 1, the first whole number a 32-bit float cannot hold; it
    // rounds to 16777216, which a double would not do.
    Run("r = 16777217 + 0 s = string.format('%.3f', 1/3)");
    EXPECT_EQ(Global("r"), "16777216");
    EXPECT_EQ(Global("s"), "0.333");
}

TEST_F(ScriptHost, SupportChunksAndHostGlobalsExist)
{
    // The old form of the loop names the table directly; the helper rewrites the text by wrapping
    // "a.b" in a pairs call, with the spacing compared exactly.
    Run("t = kxFixupLua50Script('for k, v in a.b do end')");
    EXPECT_EQ(Global("t"), "for k, v in pairs( a.b ) do end");
    for (const char* name : {"kxCreateCoroutine", "kxResumeCoroutine", "kxSetErrorOnGlobalCreation", "kxDoSystemFile"}) {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_isfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
    EXPECT_EQ(Global("_kxbCollectGlobals"), "true");
    EXPECT_EQ(Global("loaded"), "false");
    EXPECT_EQ(Global("sceneOpenedFromTool"), "false");
}

TEST_F(ScriptHost, GroupsInstallInOrderAndEachNewStateRestoresThem)
{
    std::vector<ScriptFunctionGroup*> groups;
    // The array ends with a null pointer. The checks below pin its length and three positions, so
    // adding or moving a group means changing the numbers here.
    for (ScriptFunctionGroup* const* group = GetScriptFunctionGroups(); *group != nullptr; ++group)
        groups.push_back(*group);
    ASSERT_EQ(groups.size(), 49u);
    EXPECT_EQ(groups.front(), &gStyleScriptFunctions);
    EXPECT_EQ(groups[22], &gThreadScriptFunctions);
    EXPECT_EQ(groups.back(), &gOnlineScriptFunctions);
    // Nodes go to the front: the last constructed is the head.
    EXPECT_EQ(gEmptyScriptFunctionsA.mpHead, &sComplainNode);
    EXPECT_EQ(sComplainNode.mpNext, &sProbeNode);

    // Removing the function from the old state and then requesting a script shows that a new state
    // gets its functions back from the groups. The script does not exist, so the restoring does
    // not depend on a successful load.
    Run("n = HostTestProbe() HostTestProbe = nil");
    EXPECT_EQ(Global("HostTestProbe"), "nil");
    ScriptManager::RequestLoadScript(String("missing.lua"), true);
    ScriptManager::Update(0.1f);
    L = ScriptManager::GetState();
    lua_getglobal(L, "HostTestProbe");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_pop(L, 1);
    // The second argument of the request reaches the new state as this global: true here, whereas
    // a state from a plain Initialize has false.
    EXPECT_EQ(Global("loaded"), "true");
    lua_getglobal(L, "print");
    EXPECT_EQ(lua_tocfunction(L, -1), &ScriptManager::LuaPrint);
    lua_pop(L, 1);
}

// One row of the load table: which of the two files exist, and the lines expected on
// "ScriptOutput".
struct LoadCase {
    const char* mLabel;
    bool mPlain;
    bool mEnciphered;
    Lines mPrinted;
};

class ScriptHostLoad : public ScriptHost, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ScriptHostLoad, EncipheredFormComesFirst)
{
    // 8 * 4 + 5 bytes: the last five stay plain in the enciphered file.
    const std::string encText = "print('from lenc') -- twelve..\nx=1234";
    // Guards the length of the text above, 37 bytes, so that the case keeps covering a file whose
    // last bytes are plain. An edit that made the length a multiple of 8 would quietly lose that.
    ASSERT_EQ(encText.size() % 8, 5u);
    if (GetParam().mPlain)
        Write("boot.lua", "print('from lua')");
    if (GetParam().mEnciphered)
        Write("boot.lenc", Encipher(encText));
    // The request names boot.lua in all four rows; the loader itself looks for boot.lenc first.
    // The failure message also goes to "ScriptOutput", so the row without files can be checked
    // like the others.
    ScriptManager::DoLoad(String("boot.lua"));
    EXPECT_EQ(On("ScriptOutput"), GetParam().mPrinted) << GetParam().mLabel;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptHostLoad,
    ::testing::Values(LoadCase{"both", true, true, {"from lenc"}}, LoadCase{"plain only", true, false, {"from lua"}},
                      LoadCase{"enciphered only", false, true, {"from lenc"}},
                      LoadCase{"none", false, false, {"ScriptManager::DoLoad:\"boot.lua\" failed to load."}}));

TEST_F(ScriptHost, DofileAndRequireReadThroughTheHostLoader)
{
    // The text has 27 bytes, so 24 are enciphered and 3 stay plain. The script asks for 'lib.lua',
    // although only the enciphered file is there.
    Write("lib.lenc", Encipher("libValue = 'enciphered lib'"));
    Write("mod.lua", "modValue = 42 return 'module'");
    // Unlike error in this host, a dofile that finds no file does raise, so pcall returns false
    // with the message. require takes the file name with its extension and passes on what the file
    // returned.
    Run("dofile('lib.lua') r = require('mod.lua') ok, msg = pcall(dofile, 'nothing.lua')");
    EXPECT_EQ(Global("libValue"), "enciphered lib");
    EXPECT_EQ(Global("modValue"), "42");
    EXPECT_EQ(Global("r"), "module");
    EXPECT_EQ(Global("ok"), "false");
    EXPECT_NE(Global("msg").find("cannot read nothing.lua"), std::string::npos) << Global("msg");
}

TEST_F(ScriptHost, LoadStatusAndMessages)
{
    Write("syntax.lua", "x = = 1");
    // A failed load leaves its message on top of the stack for the caller to read and pop; the
    // last check confirms that nothing else stays behind.
    EXPECT_EQ(ScriptManager::LoadScriptFile(L, "absent.lua"), LUA_ERRFILE);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("cannot read absent.lua: "), std::string::npos);
    lua_pop(L, 1);
    EXPECT_EQ(ScriptManager::LoadScriptFile(L, "syntax.lua"), LUA_ERRSYNTAX);
    // The file's text is compiled as a string chunk named after the file, which gives positions
    // the form [string "name"]:line:.
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("[string \"syntax.lua\"]:1:"), std::string::npos);
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptHost, DoLoadReportsRunErrorsAndKeepsTheScriptName)
{
    Write("good.lua", "print('good')");
    // The third line indexes a nil value, so "before" is printed and "after" is not. The error
    // goes out with its line number, and the name of the last good script stays current.
    Write("bad.lua", "print('before')\nlocal t = nil\nt.x = 1\nprint('after')");
    EXPECT_TRUE(ScriptManager::DoLoad(String("good.lua")));
    EXPECT_EQ(ScriptManager::GetCurrentScriptName(), String("good.lua"));
    capture.Clear();
    EXPECT_FALSE(ScriptManager::DoLoad(String("bad.lua")));
    EXPECT_EQ(ScriptManager::GetCurrentScriptName(), String("good.lua"));
    const CapturedLine* error = capture.Find("ScriptManager::DoLoad( bad.lua ) Error: ");
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->mText.find("bad.lua\"]:3:"), std::string::npos) << error->mText;
    EXPECT_EQ(On("ScriptOutput"), (Lines{"before", "ScriptManager::DoLoad:\"bad.lua\" failed to load."}));
    EXPECT_EQ(lua_gettop(L), 0);
}

// The script's own top level already runs under its name (a save made there
// records it); a failed load gives the name before back.
TEST_F(ScriptHost, TheTopLevelRunsUnderTheScriptsName)
{
    Write("chapter.lua", "seen = ScriptManagerGetCurrentScriptName()");
    // error_here is not defined, so calling it raises after the name has been stored. That lets
    // the test see the name during the run, "broken.lua", and the restored one afterwards.
    Write("broken.lua", "seen = ScriptManagerGetCurrentScriptName() error_here()");
    EXPECT_TRUE(ScriptManager::DoLoad(String("chapter.lua")));
    EXPECT_EQ(Global("seen"), "chapter.lua");
    EXPECT_FALSE(ScriptManager::DoLoad(String("broken.lua")));
    EXPECT_EQ(Global("seen"), "broken.lua");
    EXPECT_EQ(ScriptManager::GetCurrentScriptName(), String("chapter.lua"));
}

// An unreadable script is reported with what the file layer found, never with
// an error left over from an unrelated call.
TEST_F(ScriptHost, AnUnreadableScriptIsReportedWithTheFileLayersReason)
{
    // Plants an unrelated system error beforehand. A message built from errno would repeat it
    // instead of giving the file layer's own reason.
    errno = EEXIST;
    EXPECT_EQ(ScriptManager::LoadScriptFile(L, "absent.lua"), LUA_ERRFILE);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "cannot read absent.lua: not found in the game's folders");
    lua_pop(L, 1);
    EXPECT_FALSE(ScriptManager::CanOpenScriptFile(String("absent.lua")));
    // At 5 bytes the text is shorter than one cipher block and stays plain; what counts is that
    // asking for here.lua finds here.lenc.
    Write("here.lenc", Encipher("x = 1"));
    EXPECT_TRUE(ScriptManager::CanOpenScriptFile(String("here.lua")));
}

TEST_F(ScriptHost, AScriptThatDoesNotCompileIsReportedWithTheLanguagesReason)
{
    // The error is on the second line, but the whole file is compiled before anything runs, so
    // 'one' is not printed. The reason goes to "ScriptError" and the load failure to
    // "ScriptOutput".
    Write("broken.lua", "print('one')\nlocal x = = 2\n");
    EXPECT_FALSE(ScriptManager::DoLoad(String("broken.lua")));
    EXPECT_EQ(On("ScriptError"), (Lines{"[string \"broken.lua\"]:2: unexpected symbol near '='"}));
    EXPECT_EQ(On("ScriptOutput"), (Lines{"ScriptManager::DoLoad:\"broken.lua\" failed to load."}));
    EXPECT_EQ(lua_gettop(L), 0);
}

// A script whose buffer the heap cannot give fails to load with a message.
TEST_F(ScriptHost, AScriptTheHeapCannotHoldFailsToLoadWithAMessage)
{
    const std::string text = "big = 1 -- " + std::string(1000, 'x') + "\n";
    Write("big.lua", text);
    // Static so that the hook, a lambda without captures, can read it. The value is the file's
    // size plus one, here 1012 + 1 = 1013 bytes, and the hook compares for equality so that other
    // allocations go through.
    static size_t sRefused;
    sRefused = text.size() + 1;
    // The temporary arena is taken, so the read asks the heap.
    Z4FastTempAllocator::BeginOpenAlloc();
    GlobalHeap::SetRefuseHook([](size_t size) { return size == sRefused; });
    const bool loaded = ScriptManager::DoLoad(String("big.lua"));
    // The hook and the arena are put back before the first check, since the checks and the test
    // framework allocate memory too.
    GlobalHeap::SetRefuseHook(nullptr);
    Z4FastTempAllocator::EndOpenAlloc();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(On("ScriptError"), (Lines{"cannot read big.lua: not enough memory"}));
    EXPECT_EQ(Global("big"), "nil");
    EXPECT_EQ(lua_gettop(L), 0);
}

// A precompiled chunk is refused by every loader, from a plain or an
// enciphered file or from a string; text loads as before.
TEST_F(ScriptHost, PrecompiledChunksAreRefused)
{
    Run("chunk = string.dump(function() compiled = 1 end)");
    lua_getglobal(L, "chunk");
    // Compiled code can contain zero bytes, so it is copied with its length. The copy is made
    // before the pop, because the bytes belong to the Lua string.
    size_t size = 0;
    const char* bytes = lua_tolstring(L, -1, &size);
    const std::string chunk(bytes, size);
    lua_pop(L, 1);
    // Compiled Lua chunks begin with the escape character, which sets them apart from text.
    ASSERT_EQ(chunk[0], '\033');
    Write("plain.lua", chunk);
    Write("ciphered.lenc", Encipher(chunk));

    for (const char* name : {"plain.lua", "ciphered.lua"}) {
        SCOPED_TRACE(name);
        capture.Clear();
        EXPECT_FALSE(ScriptManager::DoLoad(String(name)));
        EXPECT_EQ(On("ScriptError"),
                  (Lines{std::string("cannot load ") + name + ": precompiled chunk refused: scripts load as text only"}));
        EXPECT_EQ(On("ScriptOutput"), (Lines{"ScriptManager::DoLoad:\"" + std::string(name) + "\" failed to load."}));
    }
    // Four ways in are tried: a file, a string, a reader function that hands over the whole chunk
    // once and then nil, and dofile on the enciphered file. The first three return nil and a
    // message; dofile raises, so pcall gives false.
    Run("f1, m1 = loadfile('plain.lua')"
        "f2, m2 = loadstring(chunk)"
        "local done = false "
        "f3, m3 = load(function() if done then return nil end done = true return chunk end)"
        "ok, m4 = pcall(dofile, 'ciphered.lua')");
    for (const char* function : {"f1", "f2", "f3", "ok"})
        EXPECT_TRUE(Global(function) == "nil" || Global(function) == "false") << function;
    for (const char* message : {"m1", "m2", "m3", "m4"})
        EXPECT_NE(Global(message).find("precompiled chunk refused"), std::string::npos) << Global(message);
    // The chunk would have set this global to 1, so nil shows that none of the attempts ran it.
    EXPECT_EQ(Global("compiled"), "nil");

    // Text still loads through the same functions. The reader delivers it in two pieces that join
    // to text = "loaded", with nil ending the input, and the optional name of loadstring appears
    // in error messages.
    Run("local pieces = {'text = ', '\"loaded\"'} local i = 0 "
        "load(function() i = i + 1 return pieces[i] end)() "
        "loadstring('text2 = 2', 'named')() "
        "bad, why = loadstring('x = = 1', 'named')");
    EXPECT_EQ(Global("text"), "loaded");
    EXPECT_EQ(Global("text2"), "2");
    EXPECT_EQ(Global("bad"), "nil");
    EXPECT_EQ(Global("why"), "[string \"named\"]:1: unexpected symbol near '='");
}

TEST_F(ScriptHost, OnlyTheLastLoadRequestOfAFrameRuns)
{
    Write("one.lua", "print('one')");
    Write("two.lua", "print('two') keep = loaded");
    Run("survivor = true");
    ScriptManager::RequestLoadScript(String("one.lua"), false);
    // Replaces the first request together with its flag: "one" is not printed, and keep becomes
    // true because the second request passed true.
    ScriptManager::RequestLoadScript(String("two.lua"), true);
    EXPECT_EQ(Global("survivor"), "true") << "the old state runs until the update";
    ScriptManager::Update(0.1f);
    L = ScriptManager::GetState();
    EXPECT_EQ(On("ScriptOutput"), (Lines{"two"}));
    EXPECT_EQ(Global("survivor"), "nil");
    EXPECT_EQ(Global("keep"), "true");
    EXPECT_TRUE(ScriptManager::GetPendingScript().empty());
}

// A requested load (the boot script, a restored game's) that fails leaves a
// state that runs nothing: the engine takes the script and the host's reason
// once, and only for the request that failed.
TEST_F(ScriptHost, ARequestedLoadThatFailsIsTakenOnceWithItsReason)
{
    Write("broken.lua", "x = 1\nend)\n");
    Write("boot.lua", "dofile(\"broken.lua\")\n");
    Write("fine.lua", "y = 2\n");
    const struct {
        const char* mScript;
        const char* mReason; // null: the load succeeds
    } cases[] = {
        {"broken.lua", "[string \"broken.lua\"]:2: '<eof>' expected near 'end'"},
        {"boot.lua", "[string \"broken.lua\"]:2: '<eof>' expected near 'end'"},
        {"missing.lua", "cannot read missing.lua: not found in the game's folders"},
        {"fine.lua", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mScript);
        ScriptManager::RequestLoadScript(String(c.mScript), false);
        ScriptManager::Update(0.1f);
        String script;
        String reason;
        String entry;
        ASSERT_EQ(ScriptManager::TakeFailedLoad(script, reason, entry), c.mReason != nullptr);
        if (c.mReason != nullptr) {
            EXPECT_EQ(std::string(script.c_str()), c.mScript);
            EXPECT_EQ(std::string(reason.c_str()), c.mReason);
            EXPECT_TRUE(entry.empty());
        }
        // Taking the failure also clears it, which the loop needs as well: the next script must
        // not find the result of the one before.
        EXPECT_FALSE(ScriptManager::TakeFailedLoad(script, reason, entry)) << "taken once";
    }
    // A load the engine did not request is its caller's to report.
    L = ScriptManager::GetState();
    EXPECT_FALSE(ScriptManager::DoLoad(String("broken.lua")));
    String script;
    String reason;
    String entry;
    EXPECT_FALSE(ScriptManager::TakeFailedLoad(script, reason, entry));
}

// The game's start ends with the entry of the first scene a requested load
// opens: its failure is said on the console with the file, the line and the
// reason, and taken as that load's failure; a later entry's failure is said
// only, as is one after a load nobody requested.
TEST_F(ScriptHost, TheFirstSceneEntryAfterARequestedLoadEndsTheStart)
{
    // Missing is called on the file's fourth line, which is the position in the expected reason.
    // Loading the file succeeds, as the function bodies do not run until an entry calls them.
    Write("game.lua", "function Fine() end\nfunction Broken()\n    local scene = 1\n    Missing(scene)\nend\n");
    const char* const kReason = "[string \"game.lua\"]:4: attempt to call global 'Missing' (a nil value)";
    const struct {
        const char* mName;
        bool mbRequested;
        std::vector<const char*> mEntries; // run in order; the last may fail
        bool mbTaken;
    } cases[] = {
        {"the first entry fails", true, {"Broken()"}, true},
        {"a later entry fails", true, {"Fine()", "Broken()"}, false},
        {"the first entry runs", true, {"Fine()"}, false},
        {"a load nobody requested", false, {"Broken()"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        // A request is carried out by the next update, whereas DoLoad runs at once and does not
        // open the watch on the first scene entry.
        if (c.mbRequested) {
            ScriptManager::RequestLoadScript(String("game.lua"), false);
            ScriptManager::Update(0.1f);
        } else {
            ASSERT_TRUE(ScriptManager::DoLoad(String("game.lua")));
        }
        capture.Clear();
        for (const char* entry : c.mEntries)
            ScriptManager::RunSceneEntry(String(entry));
        // The console line depends on whether the last entry fails, in all four cases; whether the
        // failure can also be taken is a separate question, held in mbTaken.
        const bool failed = std::string(c.mEntries.back()) == "Broken()";
        EXPECT_EQ(On("ScriptError"), failed ? Lines{kReason} : Lines{});
        String script;
        String reason;
        String entry;
        ASSERT_EQ(ScriptManager::TakeFailedLoad(script, reason, entry), c.mbTaken);
        if (c.mbTaken) {
            EXPECT_EQ(std::string(script.c_str()), "game.lua");
            EXPECT_EQ(std::string(reason.c_str()), kReason);
            EXPECT_EQ(std::string(entry.c_str()), "Broken()");
        }
    }
}

TEST_F(ScriptHost, CommandResultsAsTexts)
{
    // Results come back as texts, so a nil in the middle keeps its place as "nil". The command
    // runs as a script thread, and sweeping removes that thread once it has finished.
    DCArray<String> results = ScriptManager::ExecuteCommand(String("return 1, nil, 'a'"));
    ASSERT_EQ(results.GetSize(), 3);
    EXPECT_EQ(results[0], String("1"));
    EXPECT_EQ(results[1], String("nil"));
    EXPECT_EQ(results[2], String("a"));
    ScriptManager::SweepDeadThreads();
    EXPECT_EQ(ScriptManager::GetNumThreads(), 0);

    // A command that goes to sleep has no results yet: the list is empty and its thread stays
    // behind, sleeping.
    results = ScriptManager::ExecuteCommand(String("Sleep(1)"));
    EXPECT_EQ(results.GetSize(), 0);
    ASSERT_EQ(ScriptManager::GetNumThreads(), 1);
    EXPECT_EQ(ScriptManager::GetFirstThread()->GetState(), ScriptThread::eSleepingThread);

    // The two kinds of failure differ: a text that does not compile gives "FAILED" and a console
    // line, while an error during the run gives the error message as the single result.
    results = ScriptManager::ExecuteCommand(String("return = 1"));
    ASSERT_EQ(results.GetSize(), 1);
    EXPECT_EQ(results[0], String("FAILED"));
    EXPECT_TRUE(capture.Has("Command \"return = 1\" failed to compile."));

    results = ScriptManager::ExecuteCommand(String("local t = nil return t.x"));
    ASSERT_EQ(results.GetSize(), 1);
    EXPECT_NE(std::string(results[0].c_str()).find("attempt to index"), std::string::npos);
    EXPECT_TRUE(On("ScriptError").empty()) << "a command's failure is its result";
    EXPECT_EQ(lua_gettop(L), 0);
}

// A script failure the engine catches where nobody reads it is said on
// "ScriptError" with the language's message: file, line and reason. A
// command's own failure is its result, but a thread it starts is its own.
TEST_F(ScriptHost, EveryCaughtFailureNobodyReadsIsSaid)
{
    Write("calls.lua", "function Fails(a)\n    local t = nil\n    return t.x\nend\n");
    ASSERT_TRUE(ScriptManager::DoLoad(String("calls.lua")));
    const std::string kFails = "[string \"calls.lua\"]:3: attempt to index local 't' (a nil value)";
    // Builds a callback for either command mode. The mode is shared state of ScriptManager, so it
    // is saved and put back around the call; the following cases would otherwise run in the wrong
    // mode.
    const auto call = [](bool threaded) {
        return [threaded] {
            const bool before = ScriptManager::IsThreadedCommandMode();
            ScriptManager::SetThreadedCommandMode(threaded);
            ScriptManager::CallFunctionByName(String("Fails"));
            ScriptManager::SetThreadedCommandMode(before);
        };
    };
    const struct {
        const char* mName;
        std::function<void()> mRun;
        std::string mLine;
    } cases[] = {
        {"a command run", [] { ScriptManager::RunCommand(String("Fails()")); }, kFails},
        {"a command that does not compile", [] { ScriptManager::RunCommand(String("Fails(")); },
         "[string \"Fails(\"]:1: unexpected symbol near '<eof>'"},
        {"a thread a command starts",
         [] { (void)ScriptManager::ExecuteCommand(String("ThreadStart(function() Fails() end)")); }, kFails},
        {"a scene's entry", [] { ScriptManager::RunSceneEntry(String("Fails()")); }, kFails},
        {"a command whose results the engine reads",
         [] { (void)ScriptManager::EvaluateCommand(String("return Fails()")); }, kFails},
        {"a callback as a thread", call(true), kFails},
        {"a callback called plainly", call(false), kFails},
        {"a callback with no thread", [] { ScriptManager::CallFunctionByNameNoThread(String("Fails")); }, kFails},
        {"a callback by reference with no thread",
         [] {
             // The reference is taken and released inside the case, so the table leaves none
             // behind.
             const int32_t ref = ScriptManager::RefFunctionByName(String("Fails"));
             ScriptManager::CallRefWithStringNoThread(ref, String("a"));
             ScriptManager::ReleaseRef(ref);
         },
         kFails},
        {"a protected call",
         [this] {
             // ProtectedCall is told where the function lies on the stack: it was just pushed, so
             // that is the top. Whatever the call leaves is cleared for the stack check after the
             // loop body's run.
             lua_getglobal(L, "Fails");
             ScriptManager::ProtectedCall(L, lua_gettop(L));
             lua_settop(L, 0);
         },
         kFails},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        capture.Clear();
        c.mRun();
        // The comparison is with the complete list: a failure that stays silent and one reported
        // twice both fail the case.
        EXPECT_EQ(On("ScriptError"), Lines{c.mLine});
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

TEST_F(ScriptHost, SleepWakesInTheThirdFrameAtPointFourSeconds)
{
    // With 0.4 seconds a frame, 0.4 and 0.8 have passed after two frames, still short of 1; the
    // third reaches 1.2 and wakes the thread. Entry 0 holds what the start itself printed.
    const auto frames = Frames("ThreadStart(function() print('asleep') Sleep(1) print('awake') end)", 3, 0.4f);
    EXPECT_EQ(frames, (std::vector<Lines>{{"asleep"}, {}, {}, {"awake"}}));
    EXPECT_EQ(ScriptManager::GetNumThreads(), 0) << "the finished thread is swept in the same frame";
}

TEST_F(ScriptHost, ADeadThreadStillHeldIsSweptInAFrameAfterItIsLetGo)
{
    // This thread runs forever, so the count falls from 2 to 1 and not to 0 when the other one is
    // swept. The second thread finishes in the first update but is still held here through a Ptr.
    Run("ThreadStart(function() while true do Yield() end end)");
    Ptr<ScriptThread> held = ScriptManager::StartStringThread(String("Yield() print('done')"));
    ASSERT_TRUE(held);
    ASSERT_EQ(ScriptManager::GetNumThreads(), 2);
    ScriptManager::Update(0.1f);
    EXPECT_EQ(held->GetState(), ScriptThread::eDeadThread);
    EXPECT_EQ(ScriptManager::GetNumThreads(), 2) << "held, so not swept";
    ScriptManager::Update(0.1f);
    EXPECT_EQ(ScriptManager::GetNumThreads(), 2);
    // Letting go removes nothing by itself; the next update has to look again for dead threads,
    // even though none has died in that frame.
    held = nullptr;
    ScriptManager::Update(0.1f);
    EXPECT_EQ(ScriptManager::GetNumThreads(), 1) << "swept once let go, though no thread died since";

    // A kill from C++ between frames is swept by the next frame.
    ScriptManager::KillThread(ScriptManager::GetFirstThread());
    ScriptManager::Update(0.1f);
    EXPECT_EQ(ScriptManager::GetNumThreads(), 0);
}

TEST_F(ScriptHost, ThreadCreatedDuringTheWalkRunsInTheSameWalk)
{
    // In frame 1 the first thread resumes and starts a second, which runs at once up to its Yield.
    // The walk then reaches the new thread as well, so "b again" is printed in that same frame and
    // frame 2 stays empty.
    const auto frames = Frames("ThreadStart(function() Yield() print('a') ThreadStart(function() print('b') Yield() "
                               "print('b again') end) end)",
                               2, 0.1f);
    EXPECT_EQ(frames, (std::vector<Lines>{{}, {"a", "b", "b again"}, {}}));
}

TEST_F(ScriptHost, TwoWaitsWakeOnlyAfterBoth)
{
    // The thread is put to sleep twice before it yields, so a single wake is not enough. No update
    // runs in this test: the second ThreadWake itself resumes the thread.
    Run("t = ThreadStart(function() local me = GetCurrentThread() ThreadSleep(me) ThreadSleep(me) Yield() "
        "print('woken') end)");
    Run("ThreadWake(t)");
    EXPECT_TRUE(On("ScriptOutput").empty());
    Run("ThreadWake(t)");
    EXPECT_EQ(On("ScriptOutput"), (Lines{"woken"}));
}

TEST_F(ScriptHost, ThreadErrorsAndScriptErrorsCarryTheScriptPosition)
{
    Write("faulty.lua", "function Later()\n  Yield()\n  HostTestComplain()\n  local t = nil\n  t.x = 1\nend\n"
                        "ThreadStart(Later)\n");
    ASSERT_TRUE(ScriptManager::DoLoad(String("faulty.lua")));
    ScriptManager::Update(0.1f);
    EXPECT_EQ(On("ScriptError"),
              (Lines{"[string \"faulty.lua\"]:3: complaint",
                     "[string \"faulty.lua\"]:5: attempt to index local 't' (a nil value)"}));
    EXPECT_EQ(ScriptManager::GetNumThreads(), 0);
    ScriptManager::Update(0.1f);
    EXPECT_EQ(lua_gettop(L), 0);
}

// A script busy in a loop never lets the frame reach the message pump: an
// end signal the pump has not taken stops it, in a call and in a thread,
// and it stays stopped whatever catches the stop (a pcall, an xpcall, a
// coroutine's resume); once taken, scripts run whole again, and so do the
// shutdown's, a second signal notwithstanding. Each case in a child process,
// whose signal handlers go with it; a bound only ends a child whose script
// was never stopped.
TEST_F(ScriptHost, AnEndSignalThePumpHasNotTakenStopsABusyScript)
{
    const struct {
        const char* mName;
        bool mbThread; // in a script thread, else a call
        const char* mBody;
    } cases[] = {
        {"a loop", false, "local x = 0 while true do x = x + 1 end"},
        {"a loop", true, "while true do end"},
        {"pcall", false, "while true do pcall(function() while true do x = x + 1 end end) end"},
        {"pcall", true, "while true do pcall(function() while true do x = x + 1 end end) end"},
        {"xpcall", true,
         "while true do xpcall(function() while true do x = x + 1 end end, function(e) return e end) end"},
        {"a coroutine's own pcall", true,
         "while true do coroutine.resume(coroutine.create(function() while true do pcall(function() "
         "while true do x = x + 1 end end) end end)) end"},
        {"a wrapped coroutine", false, "coroutine.wrap(function() while true do x = x + 1 end end)()"},
        {"a wrapped coroutine", true, "coroutine.wrap(function() while true do x = x + 1 end end)()"},
    };
    // Runs a body in a forked child that has already received SIGTERM, and returns the raw wait
    // status, or -1 when the fork or the wait fails. The body's return value becomes the child's
    // exit code.
    const auto inChild = [](auto body) {
        const pid_t child = fork();
        if (child == 0) {
            // The bound is an alarm: it too at its default.
            const TestSupport::ScopedSignals plain({SIGTERM, SIGHUP, SIGALRM}, SIG_DFL, false);
            // An alarm at its default action kills the child, so a script that does not stop shows
            // up as a death by signal after 45 seconds instead of hanging the test run.
            alarm(45);
            OS::ForgetEndSignals();
            // However slowly the case runs, no signal is a second one, nor
            // does the bound of the end the signal asks for come.
            OS::SetEndSignalMoment(1 << 30);
            OS::SetShutdownBound(1 << 30);
            OS::CatchEndSignals();
            std::raise(SIGTERM);
            // _exit ends the child without running the destructors and exit handlers it inherited
            // from the test program; the parent still needs those things, such as the scratch
            // folder.
            _exit(body());
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child)
            return -1;
        return status;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mName) + (c.mbThread ? " in a thread" : " in a call"));
        const int status = inChild([&] {
            // Several bodies add to a global x, while the first one has a local of its own.
            luaL_dostring(L, "x = 0");
            if (c.mbThread) {
                ScriptManager::RunCommand(String(("ThreadStart(function() " + std::string(c.mBody) + " end)").c_str()));
                // A stopped thread has to be gone after these two frames. Exit code 2 means that
                // it is still listed.
                ScriptManager::Update(0.1f);
                ScriptManager::Update(0.1f);
                return ScriptManager::GetNumThreads() == 0 ? 0 : 2;
            }
            // For a plain call, 1 means that the text did not compile or ran to its end, and 3
            // that it failed with some other message. Only the message about the ending game
            // counts as the stop.
            if (luaL_loadstring(L, c.mBody) != 0 || lua_pcall(L, 0, 0, 0) == 0)
                return 1;
            const std::string message = lua_tostring(L, -1) ?: "";
            return message.find("the script was stopped: the game is ending") != std::string::npos ? 0 : 3;
        });
        if (!WIFEXITED(status)) {
            ADD_FAILURE() << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 2 ? "the thread runs on" : "the call ended otherwise");
    }

    // Taken by the pump: scripts run whole; in the shutdown, after a second
    // signal too.
    const int status = inChild([&] {
        // The steps below collect their failures as separate bits from 1 to 32, so one exit code
        // can report several at once. Their sum of 63 fits into the 8 bits an exit code has.
        int failed = 0;
        if (luaL_loadstring(L, "while true do end") != 0 || lua_pcall(L, 0, 0, 0) == 0)
            failed |= 1;
        lua_settop(L, 0);
        // Marks the signal as taken, as the message pump would. The loop of 100000 steps that
        // follows has to finish, since a script that was still being stopped would not reach the
        // final n.
        OS::TakeNewEndSignal();
        if (luaL_loadstring(L, "n = 0 for i = 1, 100000 do n = i end") != 0 || lua_pcall(L, 0, 0, 0) != 0 ||
            Global("n") != "100000")
            failed |= 2;
        // Checked at every instruction only while the signal waits.
        if (lua_gethookcount(L) <= 1)
            failed |= 8;
        lua_settop(L, 0);
        OS::SetShutdownBound(1 << 30);
        // From here on the process counts as shutting down, so the second signal must not cut the
        // script short. The bound is still huge at this point and cannot stop it either.
        OS::SetShuttingDown(true);
        std::raise(SIGHUP);
        if (luaL_loadstring(L, "n = 0 for i = 1, 100000 do n = i end") != 0 || lua_pcall(L, 0, 0, 0) != 0 ||
            Global("n") != "100000")
            failed |= 4;
        lua_settop(L, 0);
        // Past the shutdown's bound its scripts stop, which is said once.
        OS::SetShutdownBound(0);
        // Waits in steps of 10 milliseconds until the bound of 0 has passed. The loop would allow
        // 60 seconds, but the child's alarm comes after 45.
        for (int i = 0; i < 6000 && !OS::ShutdownOverdue(); ++i)
            usleep(10000);
        // Two scripts are stopped in a row, so a notice given at every stop would be counted
        // twice; the return value below demands exactly one.
        for (int run = 0; run < 2; ++run) {
            if (luaL_loadstring(L, "while true do pcall(function() while true do end end) end") != 0 ||
                lua_pcall(L, 0, 0, 0) == 0)
                failed |= 16;
            lua_settop(L, 0);
        }
        return failed | (capture.Count(OS::GetPlayerText(OS::ePlayerTextShutdownOverdue, "0")) == 1 ? 0 : 32);
    });
    // The exit code has a meaning only after a normal exit, so this must hold before the bits are
    // read.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "a busy call ran on";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "a script after the signal was taken was stopped";
    EXPECT_EQ(WEXITSTATUS(status) & 8, 0) << "the stop's check stays at every instruction after the signal was taken";
    EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "a second signal stopped the shutdown's script";
    EXPECT_EQ(WEXITSTATUS(status) & 16, 0) << "a shutdown's script past its bound ran on";
    EXPECT_EQ(WEXITSTATUS(status) & 32, 0) << "the shutdown's overrun was not said once";
}

TEST_F(ScriptHost, CallsByNameAndReference)
{
    Run("function F(a, b) print('F', a, b) return 1 end function B(x) return x == 'yes' end notAFunction = 3");
    EXPECT_TRUE(ScriptManager::IsFunctionDefined(String("F")));
    EXPECT_FALSE(ScriptManager::IsFunctionDefined(String("notAFunction")));
    ScriptManager::CallFunctionByName(String("F"));
    ScriptManager::CallFunctionByNameNoThread(String("Missing"));
    EXPECT_TRUE(capture.Has("Function \"Missing\" does not exist."));
    const int32_t ref = ScriptManager::RefFunctionByName(String("F"));
    ScriptManager::CallRefWithStrings(ref, String("x"), String("y"));
    // Starts as false, so the true expected below must come from the script function's answer.
    bool result = false;
    const int32_t boolRef = ScriptManager::RefFunctionByName(String("B"));
    EXPECT_TRUE(ScriptManager::CallRefForBool(boolRef, String("yes"), result));
    EXPECT_TRUE(result);
    // The name exists but holds a number. Taking the reference reports it, and calling the
    // reference afterwards does nothing: the list of output below gains no further line from it.
    const int32_t badRef = ScriptManager::RefFunctionByName(String("notAFunction"));
    EXPECT_TRUE(capture.Has("Lua Function notAFunction can not be found!"));
    ScriptManager::CallRef(badRef);
    EXPECT_EQ(On("ScriptOutput"), (Lines{"Fnilnil", "Fxy", "Lua Function notAFunction can not be found!"}));
    for (int32_t r : {ref, boolRef, badRef})
        ScriptManager::ReleaseRef(r);
    ScriptManager::SweepDeadThreads();
    EXPECT_EQ(ScriptManager::GetNumThreads(), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

// Proxies reach the function as their own tables; a null proxy as nil.
TEST_F(ScriptHost, CallRefWithScriptObjectsPassesTheProxiesTables)
{
    // Comparing with Kept, the first proxy's table, checks identity and not just the type, so a
    // copy of the table would be noticed.
    Run("function G(a, b) print(type(a), type(b), a == Kept, b == Kept) end");
    Ptr<ScriptObject> first(new ScriptObject);
    Ptr<ScriptObject> second(new ScriptObject);
    first->Push(L);
    lua_setglobal(L, "Kept");
    const int32_t ref = ScriptManager::RefFunctionByName(String("G"));
    ScriptManager::CallRefWithScriptObjects(ref, first, Ptr<ScriptObject>());
    ScriptManager::CallRefWithScriptObjects(ref, second, first);
    // Reference 0 calls nothing, which is why two lines are expected. The literals in the list
    // join without commas: the first line is "tableniltruefalse".
    ScriptManager::CallRefWithScriptObjects(0, first, second);
    EXPECT_EQ(On("ScriptOutput"), (Lines{"tablenil" "true" "false", "tabletable" "false" "true"}));
    ScriptManager::ReleaseRef(ref);
    ScriptManager::SweepDeadThreads();
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptHost, CopyTableEntriesCopiesTheTopTableIntoTheOneBelow)
{
    Run("into = {a = 1, b = 2} from = {b = 3, c = 4, [5] = 'five'}");
    const char* check = "print(into.a, into.b, into.c, into[5])";
    struct Case {
        const char* mBelow;
        const char* mTop;
        const char* mPrinted;
    };
    // Keys of the top table replace those below; a nil or a non-table on
    // either side copies nothing.
    const Case cases[] = {
        {"into", "nil", "12nilnil"},
        {"nil", "from", "12nilnil"},
        {"into", "five", "12nilnil"},
        {"into", "from", "134five"},
    };
    Run("five = 5");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mBelow) + " <- " + c.mTop);
        // The lower table goes on the stack first, then the one copied from. The name "nil" is
        // simply a global that does not exist, which pushes a nil.
        lua_getglobal(L, c.mBelow);
        lua_getglobal(L, c.mTop);
        EXPECT_EQ(ScriptManager::CopyTableEntries(L), 2);
        EXPECT_EQ(lua_gettop(L), 2) << "both values stay";
        lua_settop(L, 0);
        Run(check);
        // The capture is not emptied between the cases, so the last line is the one to compare.
        // The row that really copies comes last, because it changes the table: a stays 1, b
        // becomes 3, and c and [5] are added.
        EXPECT_EQ(On("ScriptOutput").back(), c.mPrinted);
    }
}

TEST_F(ScriptHost, ShutdownEndsEveryThreadAndTheState)
{
    // One thread yields forever and one sleeps for 100 seconds; neither would finish by itself, so
    // a count of 0 after the shutdown means that they were ended.
    Run("ThreadStart(function() while true do Yield() end end) ThreadStart(function() Sleep(100) end)");
    EXPECT_EQ(ScriptManager::GetNumThreads(), 2);
    ScriptManager::Shutdown();
    EXPECT_EQ(ScriptManager::GetState(), nullptr);
    EXPECT_EQ(ScriptManager::GetNumThreads(), 0);
    // An update without a state makes a new one, so the engine can go on after a shutdown. The
    // fixture's own pointer is stale from here on, and the teardown does not use it.
    ScriptManager::Update(0.1f);
    EXPECT_NE(ScriptManager::GetState(), nullptr) << "the next frame makes a new state";
}

} // namespace
