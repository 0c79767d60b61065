// Engine commands: the tokenizer and the name filter, the builder list, the
// parse of a command text into a command and its execution, and the command
// line's way through the engine routine.
#include "GameApp/CommandBuilder.h"
#include "GameApp/CommandLineText.h"
#include "GameApp/EngineHooks.h"
#include "GameApp/GameEngine.h"
#include "FakeGameWindow.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A null delimiter text is handed on as a null set, which selects the tokenizer's default
// splitting with quotes; any other text becomes the set itself. The tokens are copied into
// standard strings so that a failed comparison prints them.
std::vector<std::string> Tokens(const char* text, const char* delimiters = nullptr)
{
    DCArray<String> tokens;
    const String set(delimiters != nullptr ? delimiters : "");
    Tokenize(String(text), tokens, delimiters != nullptr ? &set : nullptr);
    std::vector<std::string> out;
    for (const String& token : tokens)
        out.emplace_back(token.c_str());
    return out;
}

TEST(CommandLineText, TokenizeSplitsOnBlanksAndQuotes)
{
    struct Case {
        const char* mText;
        std::vector<std::string> mTokens;
    };
    // The two empty quoted pairs of the first row give one empty token between them. An unclosed
    // quote keeps its mark and takes the rest of the text, blanks included, as in "y z. A closing
    // quote ends its token even with no blank after it, and a quote in the middle of a word, as in
    // it's, is an ordinary character.
    const Case cases[] = {
        {"a \"b c\" 'd' \"\" ''", {"a", "b c", "d", ""}},
        {"x \"y z", {"x", "\"y z"}},
        {"x 'y z", {"x", "'y z"}},
        {" \t\r\nLoadScript\tx.lua \n", {"LoadScript", "x.lua"}},
        {"\"  padded  \"", {"padded"}},
        {"it's", {"it's"}},
        {"\"a\"b", {"a", "b"}},
        {"", {}},
        {"   ", {}},
        {"\"", {"\""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.mText), c.mTokens) << "[" << c.mText << "]";
    // Neighbouring delimiters enclose no token, so the gap in "b,,c" is skipped.
    EXPECT_EQ(Tokens("a,b,,c", ","), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(CommandLineText, MatchesFilterListTakesInclusionsAndExclusions)
{
    struct Case {
        const char* mList;
        bool mbMatch;
    };
    // The rows are matched against scripts\intro.lua. An exclusion wins wherever it stands, so
    // "lua;-intro" and "-intro;lua" both fail. A wholly empty list matches, but entries behind an
    // empty one have no effect: ";lua" fails and "lua;;-intro" matches. Letter case is ignored,
    // and "?" takes the "o" of intro but not the dot.
    const Case cases[] = {
        {"lua;-intro", false}, {"lua;-outro", true}, {"", true},       {";lua", false},
        {"LUA", true},         {"-outro;lua", true}, {"lua;;-intro", true}, {"txt", false},
        {"-intro;lua", false}, {"intro?lua", false}, {"intr?.lua", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesFilterList(String("scripts\\intro.lua"), String(c.mList)), c.mbMatch) << c.mList;
}

// A reference to the fake window's own counter, so setting it to 0 here resets the count the
// window keeps.
int& sShown = GameAppTest::FakeGameWindow::sShows;
std::vector<std::string> sRequested;
std::vector<std::string> sScriptCommands;

// A command kind of the test's own: leaves its arguments as results and asks
// for a thread of its own.
class Cmd_Echo : public GameEngineCommand {
public:
    // This flag is what makes ShouldRunOnOwnThread answer true for "Echo" and false for the
    // registered commands tried there.
    Cmd_Echo() { mbOwnThread = true; }
    bool Execute(const DCArray<String>& arguments) override
    {
        // The results are stored before the verdict, so a failing command leaves them too. The
        // size is tested first, since an empty list has no first argument to compare.
        mResults = arguments;
        return arguments.GetSize() == 0 || arguments[0] != "fail";
    }
};

class CommandBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sShown = 0;
        sRequested.clear();
        sScriptCommands.clear();
        CommandBuilder::InstallEngineHooks();
        EngineHooks& hooks = EngineHooks::Get();
        // Set after InstallEngineHooks, so that the installation cannot replace the recorder. The
        // recorder notes the request and loads nothing.
        hooks.mpRequestLoadScript = [](const String& name, bool loaded) {
            sRequested.push_back(std::string(name.c_str()) + (loaded ? " loaded" : ""));
        };
        // One frame per engine routine keeps the runs short.
        GameAppTest::FakeGameWindow::spVisible = [] { return false; };
        GameAppTest::FakeGameWindow::sbRespawn = true;
        // No pointer is kept here; TearDown ends the window through DeleteCurrent.
        new GameAppTest::FakeGameWindow();
        CommandBuilder::SetScriptCommandRunner([](const String& text) { sScriptCommands.emplace_back(text.c_str()); });
        CommandBuilder::RegisterAll();
    }
    void TearDown() override
    {
        // The builder list outlives the fixture, so a builder added by one test would otherwise
        // still be found by the next.
        CommandBuilder::DeleteAll();
        CommandBuilder::SetScriptCommandRunner(nullptr);
        EngineHooks::Get() = EngineHooks();
        GameAppTest::FakeGameWindow::DeleteCurrent();
        GameAppTest::FakeGameWindow::spVisible = nullptr;
    }
    void AddEcho()
    {
        // The builder is left to the list, and DeleteAll in TearDown takes it out again.
        CommandBuilder::GetList().Insert(nullptr, new CommandBuilder_Typed<Cmd_Echo>(String("Echo")));
    }

    ConsoleCaptureBase capture;
};

TEST_F(CommandBuilderTest, BuildersAreListedInRegistrationOrderAndDeleted)
{
    std::vector<std::string> names;
    LinkedList<CommandBuilder>& list = CommandBuilder::GetList();
    for (CommandBuilder* builder = list.GetHead(); builder != nullptr; builder = list.GetNext(builder))
        names.emplace_back(builder->GetName().c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"Run", "LoadScript", "SetLanguageDatabase"}));
    // TearDown calls DeleteAll once more, so it has to accept a list that is already empty.
    CommandBuilder::DeleteAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(CommandBuilder::Find(String("Run")), nullptr);
}

TEST_F(CommandBuilderTest, LoadScriptRequestsTheScriptWithBackslashesAndRunsTheRoutine)
{
    // Loading a script goes on into the engine routine, so an engine exists for this test. The
    // window reports itself not visible, which ends the routine after one frame.
    GameEngine engine;
    DCArray<String> results;
    EXPECT_TRUE(CommandBuilder::ParseCommandLine("LoadScript scripts/intro.lua", results));
    // The recorder would have added " loaded" had the flag been true, so this also checks that the
    // request passes false.
    EXPECT_EQ(sRequested, std::vector<std::string>{"scripts\\intro.lua"});
    EXPECT_EQ(sShown, 1);
    EXPECT_EQ(results.GetSize(), 0);
}

TEST_F(CommandBuilderTest, TextsWithoutACommandOfTheirOwn)
{
    struct Case {
        const char* mText;
        bool mbResult;
    };
    // Only a null or empty text fails; unknown names (letter case counts)
    // succeed doing nothing.
    const Case cases[] = {
        {nullptr, false}, {"", false}, {"   ", true}, {"loadscript x.lua", true}, {"Unknown a b", true},
    };
    for (const Case& c : cases) {
        DCArray<String> results;
        // A leftover entry shows that the parse empties the results itself, even when it fails on
        // a null or empty text.
        results.Add(String("stale"));
        EXPECT_EQ(CommandBuilder::ParseCommandLine(c.mText, results), c.mbResult) << (c.mText ? c.mText : "null");
        EXPECT_EQ(results.GetSize(), 0) << (c.mText ? c.mText : "null");
    }
    EXPECT_TRUE(sRequested.empty());
    EXPECT_EQ(sShown, 0);
}

TEST_F(CommandBuilderTest, CommandsWithoutTheirArgumentAreRefusedWithAMessage)
{
    struct Case {
        const char* mText;
        const char* mMessage;
    };
    const Case cases[] = {
        {"LoadScript", "Engine command \"LoadScript\" needs an argument: the script name"},
        {"LoadScript  \t", "Engine command \"LoadScript\" needs an argument: the script name"},
        {"SetLanguageDatabase", "Engine command \"SetLanguageDatabase\" needs an argument: the language database name"},
    };
    for (const Case& c : cases) {
        // The first two rows expect the same message, so without clearing, the second could pass
        // on the output of the first.
        capture.Clear();
        DCArray<String> results;
        EXPECT_FALSE(CommandBuilder::ParseCommandLine(c.mText, results)) << c.mText;
        EXPECT_TRUE(capture.Has(c.mMessage)) << c.mText;
    }
    EXPECT_TRUE(sRequested.empty());
    EXPECT_TRUE(sScriptCommands.empty());
    EXPECT_EQ(sShown, 0);
}

TEST_F(CommandBuilderTest, SetLanguageDatabaseKeepsTheNameOneScriptString)
{
    DCArray<String> results;
    EXPECT_TRUE(CommandBuilder::ParseCommandLine("SetLanguageDatabase lang/english.langdb", results));
    EXPECT_TRUE(CommandBuilder::ParseCommandLine("SetLanguageDatabase 'a\") os.exit(\"'", results));
    // The slash becomes a backslash, which is doubled inside the script string. In the second name
    // each double quote gets a backslash before it, so the name cannot close the string and what
    // follows stays text instead of becoming a call.
    EXPECT_EQ(sScriptCommands, (std::vector<std::string>{"LanguageSetDatabase(\"lang\\\\english.langdb\")",
                                                         "LanguageSetDatabase(\"a\\\") os.exit(\\\"\")"}));
    EXPECT_EQ(sShown, 0);
}

TEST_F(CommandBuilderTest, ResultsAndFailureComeFromTheCommand)
{
    AddEcho();
    DCArray<String> results;
    EXPECT_TRUE(CommandBuilder::ParseCommandLine("Echo a/b \"c d\"", results));
    ASSERT_EQ(results.GetSize(), 2);
    // Echo returns its arguments unchanged, so the slash was turned into a backslash before the
    // command ran.
    EXPECT_EQ(results[0], "a\\b");
    EXPECT_EQ(results[1], "c d");
    // The results still hold the two entries of the first command; a size of 1 afterwards shows
    // that they are replaced, not added to.
    EXPECT_FALSE(CommandBuilder::ParseCommandLine("Echo fail", results));
    ASSERT_EQ(results.GetSize(), 1);
    EXPECT_EQ(results[0], "fail");
}

TEST_F(CommandBuilderTest, OwnThreadIsAskedOfTheFirstBlankSeparatedWord)
{
    AddEcho();
    struct Case {
        const char* mText;
        bool mbOwn;
    };
    // Unlike the tokenizer, this question splits at the blank alone: "Echo\tx" is taken as one
    // unknown word and answers false. Letter case counts, so "echo x" does too.
    const Case cases[] = {
        {nullptr, false}, {"Run", false},     {"LoadScript x.lua", false}, {"Echo", true},
        {"Echo x", true}, {"Echo\tx", false}, {"echo x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandBuilder::ShouldRunOnOwnThread(c.mText), c.mbOwn) << (c.mText ? c.mText : "null");
}

TEST_F(CommandBuilderTest, EngineRoutineRunsTheCommandAndReportsABadOne)
{
    GameEngine engine;
    EXPECT_EQ(GameEngine::RunCommandLine("LoadScript scripts/intro.lua"), 0);
    EXPECT_EQ(sRequested, std::vector<std::string>{"scripts\\intro.lua"});
    EXPECT_EQ(sShown, 1);

    // Refused: the routine goes on with its main loop, the window unshown.
    sShown = 0;
    sRequested.clear();
    // The routine returns 0 for a refused command as well as for a good one, so the refusal shows
    // in the console message and not in the return value.
    EXPECT_EQ(GameEngine::RunCommandLine("LoadScript"), 0);
    EXPECT_TRUE(sRequested.empty());
    EXPECT_EQ(sShown, 0);
    EXPECT_TRUE(capture.Has("needs an argument"));
}

} // namespace
