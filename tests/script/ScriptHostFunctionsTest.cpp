// The script side of the system module: printing, running script text, the
// running script's name, script enumeration types, type names, text files
// and the engine shutdown callback.
#include "ScriptTestSupport.h"

#include "GameApp/EngineHooks.h"
#include "GameApp/GameEngine.h"
#include "anim/AnimationMixerBase.h"
#include "anim/ScriptEnum.h"
#include "core/ComputedValue.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaClassDescription.h"
#include "support/ScratchFolder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ScriptHostFunctions = ScriptTest::ScriptStateFixture;

// The row with four arguments falls back to level 0 on "ScriptOutput" although it passes 1 and
// true, so the level and the error flag count with two or three arguments but not with four.
TEST_F(ScriptHostFunctions, PrintChoosesLevelAndChannel)
{
    struct Case {
        const char* mCall;
        const char* mText;
        int32_t mLevel;
        const char* mChannel;
    } cases[] = {
        {"Print('plain')", "plain", 0, "ScriptOutput"},
        {"Print(12)", "12", 0, "ScriptOutput"},
        {"Print('two', 2)", "two", 2, "ScriptOutput"},
        {"Print('error', 1, true)", "error", 1, "ScriptError"},
        {"Print('quiet', 2, false)", "quiet", 2, "ScriptOutput"},
        {"Print('four', 1, true, 'x')", "four", 0, "ScriptOutput"},
    };
    // Emptying the capture before the call lets the size check of 1 prove that this call alone
    // printed exactly one line.
    for (const Case& c : cases) {
        capture.Clear();
        Run(c.mCall);
        ASSERT_EQ(capture.Captured().size(), 1u) << c.mCall;
        EXPECT_EQ(capture.Captured()[0].mText, c.mText) << c.mCall;
        EXPECT_EQ(capture.Captured()[0].mLevel, c.mLevel) << c.mCall;
        EXPECT_EQ(capture.Captured()[0].mChannel, c.mChannel) << c.mCall;
    }
    // No argument, a table and a nil with a level print nothing at all, not even an empty line.
    capture.Clear();
    Run("Print(); Print({}); Print(nil, 2)");
    EXPECT_TRUE(capture.Captured().empty());

    // The text BREAK gives two lines in a fixed order: the notice on the error channel first, then
    // the text itself as an ordinary print. The capture is known to be empty here from the check
    // just above.
    Run("Print('BREAK')");
    ASSERT_EQ(capture.Captured().size(), 2u);
    EXPECT_EQ(capture.Captured()[0].mText, "USER BREAK");
    EXPECT_EQ(capture.Captured()[0].mChannel, "ScriptError");
    EXPECT_EQ(capture.Captured()[1].mText, "BREAK");
    EXPECT_EQ(capture.Captured()[1].mChannel, "ScriptOutput");
}

TEST_F(ScriptHostFunctions, DoStringReturnsTexts)
{
    Run("a, b, c = DoString('return 1, \"x\"')");
    EXPECT_EQ(Global("a"), "1");
    // Comparing with "1" would not tell a number from a text, so the Lua type is checked too. The
    // comma expression pushes the global before lua_type looks at index -1, which leaves one value
    // to pop.
    EXPECT_EQ(lua_type(L, (lua_getglobal(L, "a"), -1)), LUA_TSTRING);
    lua_pop(L, 1);
    EXPECT_EQ(Global("b"), "x");
    EXPECT_EQ(Global("c"), "nil");

    // A text that does not compile yields the single result "FAILED". The assignment sets b as
    // well, so the "x" left by the run above turns into nil.
    Run("a, b = DoString('return +')");
    EXPECT_EQ(Global("a"), "FAILED");
    EXPECT_EQ(Global("b"), "nil");
    EXPECT_EQ(capture.Count("Command \"return +\" failed to compile."), 1);
}

// The name is returned after the arguments that were passed in: with 7 and 'x' it is the third
// result. A call without arguments therefore gets it as its first.
TEST_F(ScriptHostFunctions, CurrentScriptNameKeepsTheArguments)
{
    Run("ScriptManagerSetCurrentScriptName('Menu.lua')");
    Run("a, b, c = ScriptManagerGetCurrentScriptName(7, 'x')");
    EXPECT_EQ(Global("a"), "7");
    EXPECT_EQ(Global("b"), "x");
    EXPECT_EQ(Global("c"), "Menu.lua");
}

TEST_F(ScriptHostFunctions, LoadScriptOnlyRequestsTheLoad)
{
    // The statement after LoadScript still runs in the same state, which shows that the call
    // records a name and returns instead of replacing the running state.
    Run("LoadScript('Other.lua'); ran = 'yes'");
    EXPECT_EQ(std::string(ScriptManager::GetPendingScript().c_str()), "Other.lua");
    EXPECT_EQ(Global("ran"), "yes");
    // The pending request belongs to ScriptManager, not to the fixture, so an empty name
    // overwrites it here; otherwise "Other.lua" would still be waiting after this test.
    ScriptManager::RequestLoadScript(String(), false);
}

TEST_F(ScriptHostFunctions, SubProjectAndExecutable)
{
    Run("SetSubProject('Extras')");
    const CapturedLine* line = capture.Find("SubProject is Extras");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mLevel, 0);
    EXPECT_EQ(line->mChannel, "");

    // The path is set through a free function and outlives the fixture, so the test puts an empty
    // one back after reading it.
    SetExecutablePath("/opt/games/tide/game.bin");
    EXPECT_EQ(Value("GetExecutable()"), "/opt/games/tide/game.bin");
    SetExecutablePath("");
}

// Collects the value names by walking the list that hangs on the type's first member, in list
// order. A null type, a type without members and a member without names all give an empty vector,
// so callers can compare the result directly.
std::vector<std::string> EnumValues(MetaClassDescription* type)
{
    std::vector<std::string> values;
    MetaMemberDescription* member = type != nullptr ? type->mpFirstMember : nullptr;
    for (auto* value = member != nullptr ? static_cast<MetaEnumDescription*>(member->mpValueNames) : nullptr;
         value != nullptr; value = value->mpNext)
        values.push_back(value->mpEnumName);
    return values;
}

TEST_F(ScriptHostFunctions, ScriptEnumTypesAreMadeOnce)
{
    Run("ScriptEnumSetValues('Mood Test', 'Happy', 'Sad')");
    MetaClassDescription* type = MetaClassDescription::FindBySymbol(Symbol("ScriptEnum:Mood Test"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(std::string(type->mpTypeInfoName), "ScriptEnum:Mood Test");
    // The mask checks that these bits are set and lets others be set too, while the member's flags
    // further down must match exactly.
    EXPECT_EQ(type->mFlags & 0x60cu, 0x60cu);
    EXPECT_EQ(type->mClassSize, sizeof(String));
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_EQ(std::string(type->mpFirstMember->mpName), "mCurValue");
    EXPECT_EQ(type->mpFirstMember->mFlags, 0x10000480u);
    EXPECT_EQ(type->mpFirstMember->GetMemberTypeDescription(), MetaClassDescriptionStore<String>::Get());
    EXPECT_EQ(EnumValues(type), (std::vector<std::string>{"Happy", "Sad"}));

    // Objects of the type are texts.
    void* object = type->New();
    ASSERT_NE(object, nullptr);
    *static_cast<String*>(object) = "Happy";
    // The object came from the type's own New, so it goes back through the same type's Delete
    // rather than a plain delete.
    type->Delete(object);

    // Declaring the name again with other values changes nothing: the lookup gives the same
    // description, and 'Angry' neither joins nor replaces 'Happy' and 'Sad'.
    Run("ScriptEnumSetValues('Mood Test', 'Angry')");
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("ScriptEnum:Mood Test")), type);
    EXPECT_EQ(EnumValues(type), (std::vector<std::string>{"Happy", "Sad"}));
}

TEST_F(ScriptHostFunctions, DeclaredEnumerationsCompareConvertAndAnimateTheirValues)
{
    Run("ScriptEnumSetValues('Weather Test', 'Rain', 'Sun')");
    Run("ScriptEnumSetValues('Light Test', 'Day', 'Night')");
    // Both types get the same texts, though "Rain" is declared for the first and not for the
    // second: these operations work on the String and do not depend on the declared names.
    for (const char* name : {"ScriptEnum:Weather Test", "ScriptEnum:Light Test"}) {
        SCOPED_TRACE(name);
        MetaClassDescription* type = MetaClassDescription::FindBySymbol(Symbol(name));
        ASSERT_NE(type, nullptr);
        String value("Rain"), other("rain"), text;
        // The result starts as true, so the false expected below has to be written by the
        // operation itself.
        MetaEquivalenceInfo equal{true, &other};
        EXPECT_EQ(Meta::PerformOperation(&value, type, nullptr, eMetaOpEquivalence, &equal), eMetaOpSuccess);
        EXPECT_FALSE(equal.mbEqual) << "case matters";
        // "Snow" is declared by neither type, yet it is accepted and read back unchanged;
        // converting from a text does not check it against the list.
        String undeclared("Snow");
        EXPECT_EQ(Meta::PerformOperation(&value, type, nullptr, eMetaOpFromString, &undeclared), eMetaOpSuccess);
        EXPECT_EQ(Meta::PerformOperation(&value, type, nullptr, eMetaOpToString, &text), eMetaOpSuccess);
        EXPECT_EQ(std::string(text.c_str()), "Snow");
        MetaCreateAnimMixerInfo request{0, nullptr};
        EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, eMetaOpCreateAnimMixer, &request), eMetaOpSuccess);
        ASSERT_NE(request.mpMixer, nullptr);
        // The mixer's value type is the general ScriptEnum and not the type made by the script.
        // The mixer and the computed value below belong to the caller, which deletes them.
        EXPECT_EQ(request.mpMixer->GetValueMetaClassDescription(), MetaClassDescriptionStore<ScriptEnum>::Get());
        delete request.mpMixer;
        ComputedValueBase* computed = nullptr;
        EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, eMetaOpCreateComputedValue, &computed),
                  eMetaOpSuccess);
        ASSERT_NE(computed, nullptr);
        delete computed;
    }
    EXPECT_NE(MetaClassDescriptionStore<ScriptEnum>::Get()->GetOperation(eMetaOpCreateAnimMixer), nullptr);
}

TEST_F(ScriptHostFunctions, TypeNamesOfScriptValues)
{
    Run("thread = coroutine.create(function() end)");
    // Script text cannot make a light userdata, so one is pushed from C++; the fixture's address
    // merely serves as some pointer.
    lua_pushlightuserdata(L, this);
    lua_setglobal(L, "light");
    // An absent argument differs from a nil one: TypeName(nil) gives "nil", TypeName() an empty
    // text.
    struct Case {
        const char* mCall;
        const char* mName;
    } cases[] = {
        {"TypeName(nil)", "nil"},          {"TypeName(true)", "boolean"},   {"TypeName(1)", "number"},
        {"TypeName('x')", "string"},       {"TypeName(print)", "function"}, {"TypeName({})", "table"},
        {"TypeName(thread)", "thread"},    {"TypeName(io.stdout)", "userdata"}, {"TypeName()", ""},
        {"TypeName(light)", "lightuserdata"},
        {"TypeName(GetPreferences())", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.mCall), c.mName) << c.mCall;
    struct Check {
        const char* mCall;
        const char* mResult;
    } checks[] = {
        {"IsScriptObject({})", "false"}, {"IsScriptObject(1)", "false"}, {"ValidateZ4Object(nil)", "false"},
        {"ValidateZ4Object({})", "false"},
    };
    for (const Check& c : checks)
        EXPECT_EQ(Value(c.mCall), c.mResult) << c.mCall;
}

class ScriptTextFiles : public ScriptHostFunctions {
protected:
    void SetUp() override
    {
        ScriptHostFunctions::SetUp();
        DirectoryWin32::ResetSymbolCache();
        std::string path = mScratch.Path("data");
        mScratch.MakeFolder("data");
        // The directory is given its path with backslashes and a closing one, so a folder
        // "/tmp/x/data" is passed as "\tmp\x\data\".
        std::replace(path.begin(), path.end(), '/', '\\');
        mFileSys = std::make_unique<FileSysBase>();
        mData = std::make_unique<DirectoryWin32>(String((path + "\\").c_str()), true);
        // The file system receives plain pointers; the fixture keeps ownership of the directory
        // and has to keep it alive while files are read.
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
        mFileSys->SetCurrentDirectory(mData.get());
    }
    void TearDown() override
    {
        // The base class is torn down first, while the file system and its directory still exist
        // for whatever the script side does on its way out.
        ScriptHostFunctions::TearDown();
        mData.reset();
        mFileSys.reset();
    }

    // Declared before the two pointers, so the scratch folder is destroyed after them.
    TestSupport::ScratchFolder mScratch;
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mData;
};

TEST_F(ScriptTextFiles, TextFilesLoseTheirTrailingLineBreaks)
{
    mScratch.Write("data/notes.txt", "first\r\nsecond\n\n");
    mScratch.Write("data/empty.txt", "");
    // This file lies one level above the folder the file system serves. It really exists, so the
    // empty result for '../secret.txt' shows that the path was refused and not that nothing was
    // there.
    mScratch.Write("secret.txt", "outside");
    struct Case {
        const char* mCall;
        const char* mText;
    } cases[] = {
        {"GetTextFileContents('notes.txt')", "first\r\nsecond"},
        {"GetTextFileContents('empty.txt')", ""},
        {"GetTextFileContents('missing.txt')", ""},
        {"GetTextFileContents('../secret.txt')", ""},
        {"GetTextFileContents()", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.mCall), c.mText) << c.mCall;
}

// The callback of RegisterShutdownCallback runs once, in engine shutdown,
// while the script state still exists; a restart of the script state drops
// it.
class ScriptShutdownCallback : public ScriptHostFunctions {
protected:
    void SetUp() override
    {
        ScriptHostFunctions::SetUp();
        ScriptManager::InstallEngineHooks();
        // Set after InstallEngineHooks so that the counting function is the one in place when the
        // engine shuts down. The hook is a plain function pointer without a fixture, which is why
        // the counters and the capture pointer are static.
        EngineHooks::Get().mpScriptManagerShutdown = &CountingShutdown;
        sShutdowns = 0;
        // The value -1 means that the hook has not run, which 0 could not say, since 0 is also a
        // valid count of lines.
        sCallsAtShutdown = -1;
        spCapture = &capture;
    }
    void TearDown() override
    {
        EngineHooks::Get() = EngineHooks();
        ScriptHostFunctions::TearDown();
    }
    static void CountingShutdown()
    {
        // The first call alone records how many "bye" lines exist, and does so before the script
        // state is shut down below. A 1 thus proves that the callback ran while the state was
        // alive.
        if (sShutdowns++ == 0)
            sCallsAtShutdown = spCapture->Count("bye");
        ScriptManager::Shutdown();
    }

    static int sShutdowns;
    static int sCallsAtShutdown;
    static ConsoleCaptureBase* spCapture;
};

int ScriptShutdownCallback::sShutdowns = 0;
int ScriptShutdownCallback::sCallsAtShutdown = -1;
ConsoleCaptureBase* ScriptShutdownCallback::spCapture = nullptr;

TEST_F(ScriptShutdownCallback, RunsOnceAtEngineShutdownBeforeTheScriptsGo)
{
    Run("function OnEnd(...) Print('bye ' .. select('#', ...)) end; RegisterShutdownCallback('OnEnd')");
    // A later registration replaces the earlier one.
    Run("function OnEndToo() Print('bye too') end; RegisterShutdownCallback('OnEndToo')");
    // A name without a function is registered in between, and the next line registers OnEndToo
    // once more; the callback must still run a single time.
    Run("RegisterShutdownCallback('NotDefinedYet')");
    Run("RegisterShutdownCallback('OnEndToo')");
    GameEngine::Shutdown();
    // The one line "bye too" satisfies both counts. Had OnEnd run as well, its "bye 0" would have
    // raised this one to 2.
    EXPECT_EQ(capture.Count("bye"), 1);
    EXPECT_EQ(capture.Count("bye too"), 1);
    EXPECT_EQ(sCallsAtShutdown, 1);
    GameEngine::Shutdown();
    EXPECT_EQ(capture.Count("bye"), 1);
}

TEST_F(ScriptShutdownCallback, ARestartOfTheScriptStateDropsIt)
{
    Run("function OnEnd() Print('bye') end; RegisterShutdownCallback('OnEnd')");
    ScriptManager::Initialize();
    // Initialize has replaced the state, so the pointer held by the fixture is stale and must be
    // fetched again before the next Run.
    L = ScriptManager::GetState();
    EXPECT_EQ(capture.Count("bye"), 0);
    // A function of the same name in the new state shows that the registration itself is gone, not
    // just the function it named.
    Run("function OnEnd() Print('bye again') end");
    GameEngine::Shutdown();
    EXPECT_EQ(capture.Count("bye"), 0);
}

TEST_F(ScriptShutdownCallback, NoCallbackForAnEmptyOrUnknownName)
{
    // Registering an empty name after a real one cancels the earlier registration, so the shutdown
    // prints nothing.
    Run("function OnEnd() Print('bye') end; RegisterShutdownCallback('OnEnd'); RegisterShutdownCallback('')");
    GameEngine::Shutdown();
    EXPECT_EQ(capture.Count("bye"), 0);
}

} // namespace
