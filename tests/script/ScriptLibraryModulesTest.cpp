// The debug, database, string, symbol and synchronised-file-system modules,
// and the presence of every function of the library modules (math,
// dictionary, string, file, debug, database) in a fresh state.
#include "ScriptModuleLists.h"
#include "ScriptTestSupport.h"

#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"

#include <set>
#include <string>
#include <vector>

namespace {

using ScriptTest::RegisteredModule;
using ScriptTest::ScriptStateFixture;

// The modules to check, by their registered names. A library module that is not listed here is not
// covered by the installation test below.
const char* const kLibraryModules[] = {"MathScriptFunctions",   "SqlScriptFunctions",  "DebugScriptFunctions",
                                       "DictionaryScriptFunctions", "SyncFsScriptFunctions", "MailScriptFunctions",
                                       "StringScriptFunctions", "FileScriptFunctions"};

class ScriptLibraryModules : public ScriptStateFixture {};

// Each name is a global C function, and it is the one its own module lists:
// the module holds exactly the listed names.
TEST_F(ScriptLibraryModules, EveryFunctionIsInstalledFromItsModule)
{
    for (const char* moduleName : kLibraryModules) {
        const RegisteredModule& module = ScriptTest::RegisteredModuleNamed(moduleName);
        std::set<std::string> listed;
        // Walks the functions the module registers. Each must be reachable as a global, and the
        // names are collected for comparison with the separately kept list.
        for (ScriptFunctionNode* node = module.mpGroup->mpHead; node != nullptr; node = node->mpNext) {
            listed.insert(node->mpName);
            lua_getglobal(L, node->mpName);
            EXPECT_TRUE(lua_iscfunction(L, -1)) << module.mpName << " " << node->mpName;
            // Comparing the function pointers catches a name that another module has overwritten,
            // which a check for presence alone would miss.
            EXPECT_EQ(lua_tocfunction(L, -1), node->mpFunction) << module.mpName << " " << node->mpName;
            // lua_getglobal pushes one value per name, so it is popped again to keep the Lua stack
            // from growing with the length of the list.
            lua_pop(L, 1);
        }
        const std::set<std::string> expected(module.mFunctions.begin(), module.mFunctions.end());
        EXPECT_EQ(listed, expected) << module.mpName;
        // A set drops repeated names, so a difference in size means that the expected list holds
        // the same name twice.
        EXPECT_EQ(expected.size(), module.mFunctions.size()) << module.mpName;
    }
}

TEST_F(ScriptLibraryModules, DatabaseAndDebugFunctionsAnswerTheirConstants)
{
    // Counting with select('#') tells functions that clear their arguments, giving 0, from those
    // that leave them as results, such as SQLDisconnect(1, 2) with 2.
    struct Case {
        const char* mExpression;
        const char* mValue;
    } cases[] = {
        // SQLConnect keeps its arguments in front of false.
        {"table.concat({tostring(select(1, SQLConnect(1, 2))), tostring(select(2, SQLConnect(1, 2))), "
         "tostring(select(3, SQLConnect(1, 2)))}, ' ')",
         "1 2 false"},
        {"select('#', SQLConnect())", "1"},
        {"select('#', SQLDisconnect(1, 2))", "2"},
        {"select('#', BreakIntoDebugger(1, 2))", "2"},
        {"select('#', ValidateMemory(1))", "1"},
        {"select('#', SQLSetLanguage(1, 2))", "0"},
        {"select('#', SQLSetProjectName('p', 2))", "0"},
        {"select('#', Trace('line', true))", "0"},
        {"select('#', Trace({}, true))", "0"},
        {"select('#', DisableStats(1, 2))", "0"},
        {"select('#', TrackZ4Object(nil))", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.mExpression), c.mValue) << c.mExpression;
    // TrackZ4Object(nil) in the cases above must stay silent; a number in its place is reported,
    // as a later test shows.
    EXPECT_FALSE(capture.Has("not a valid Z4 object"));
}

// No mail service here: names are checked, results are empty, nothing logs.
TEST_F(ScriptLibraryModules, MailFunctionsAnswerEmptyResults)
{
    // Account, mailbox and address names are matched without letter case. A known name gives an
    // empty result such as 0 or an empty table, while an unknown one ('fax', 'trash') or a missing
    // one gives nil.
    struct Case {
        const char* mExpression;
        const char* mValue;
    } cases[] = {
        {"table.concat({MailInit(1, 'a', 2)}, ' ')", "1 a 2"},
        {"select('#', MailInit())", "0"},
        {"MailBeginSession()", "false"},
        {"MailEndSession()", "false"},
        {"MailSendAllEmails()", "0"},
        {"MailCreateEmail('CONSOLE_APP')", "0"},
        {"MailCreateEmail('public_email')", "0"},
        {"MailCreateEmail('fax')", "nil"},
        {"MailCreateEmail()", "nil"},
        {"MailSetEmailSubject(0, 'hi')", "false"},
        {"MailSetEmailText(0, 'body')", "false"},
        {"MailAddEmailRecipient(0, 3)", "false"},
        {"MailAddEmailFileAttachment(0, 'notes.txt')", "false"},
        {"MailCanBeSent(0)", "false"},
        {"select('#', MailCheckMailboxEmail('inbox'))", "0"},
        {"MailGetNumMailboxEmails('inbox')", "0"},
        {"MailGetNumMailboxEmails('inbox', 'public_email', true)", "0"},
        {"type(MailGetMailboxEmailIDs('OUTBOX'))", "table"},
        {"#MailGetMailboxEmailIDs('inbox', 'console_email', false)", "0"},
        {"MailGetMailboxEmailIDs('trash')", "nil"},
        {"MailGetMailboxEmailSubject('inbox', 1)", ""},
        {"MailGetMailboxEmailText('inbox', 1)", ""},
        {"MailGetMailboxEmailNumAttachments('inbox', 1)", "0"},
        {"MailSaveMailboxEmailAttachmentAs('inbox', 1, 0, 'out.txt')", "false"},
        {"MailDeleteMailboxEmail('inbox', 1)", "false"},
        {"type(MailGetAllContactIDs())", "table"},
        {"next(MailGetAllContactIDs())", "nil"},
        {"MailGetContactName(1)", ""},
        {"MailGetContactAddressType(1)", "nil"},
        {"MailGetContactProps(1)", "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.mExpression), c.mValue) << c.mExpression;
    // This covers the refused names too: they are answered with nil and not reported.
    EXPECT_TRUE(capture.Texts().empty());
}

TEST_F(ScriptLibraryModules, TrackingANumberReportsTheConverterOnly)
{
    EXPECT_EQ(Value("select('#', TrackZ4Object(5))"), "0");
    EXPECT_EQ(capture.Count("Parameter at index 1 is not a valid Z4 object"), 1);
}

TEST_F(ScriptLibraryModules, SymbolsCompareWithoutLetterCase)
{
    struct Case {
        const char* mExpression;
        const char* mValue;
    } cases[] = {
        {"SymbolCompare('Hello', 'HELLO')", "true"},
        {"SymbolCompare('Hello', 'Hullo')", "false"},
        {"SymbolStringCompare('Hero Name', 'HERO NAME')", "true"},
        {"SymbolStringCompare('Hero', 'Villain')", "false"},
        // A missing text is the empty name.
        {"SymbolStringCompare('')", "true"},
        {"SymbolStringCompare('x')", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.mExpression), c.mValue) << c.mExpression;

    // A Symbol object made from a name equals the name in other letter case.
    ScriptValues::PushSymbol(L, Symbol("Door Key"));
    // Takes the pushed symbol off the Lua stack and makes it the global `key`, so the scripts
    // below can pass the object where the other cases pass text.
    lua_setglobal(L, "key");
    EXPECT_EQ(Value("SymbolStringCompare(key, 'door KEY')"), "true");
    EXPECT_EQ(Value("SymbolCompare(key, 'DOOR key')"), "true");
    EXPECT_EQ(Value("SymbolCompare(key, 'door')"), "false");
}

TEST_F(ScriptLibraryModules, PathsSplitAtTheLastBackslashFirst)
{
    // The paths go through two rounds of escapes, C++ and then Lua, so four backslashes in the
    // source are one in the script. The expected parts pass only through C++ and need two. The
    // folder keeps its separator, so folder and file joined give the path back.
    struct Case {
        const char* mPath;
        const char* mFolder;
        const char* mFile;
    } cases[] = {
        {"a\\\\b\\\\c.txt", "a\\b\\", "c.txt"},
        {"a/b/c.txt", "a/b/", "c.txt"},
        {"c.txt", "", "c.txt"},
        // A slash after the last backslash stays in the file part.
        {"a\\\\b/c.txt", "a\\", "b/c.txt"},
        {"a/b\\\\", "a/b\\", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Value(std::string("StringPath('") + c.mPath + "')"), c.mFolder) << c.mPath;
        EXPECT_EQ(Value(std::string("StringFilename('") + c.mPath + "')"), c.mFile) << c.mPath;
    }
    // A value that is no text counts as an empty path instead of raising an error.
    EXPECT_EQ(Value("StringFilename({})"), "");
}

TEST_F(ScriptLibraryModules, SynchronisedFileSystemsNeedTheUserFolder)
{
    // Without a user folder the manager has set nothing up.
    EXPECT_EQ(Value("SyncFsRefresh('levels')"), "false");
    EXPECT_TRUE(capture.Has("SyncFS: no user folder; levels is not available"));
    // The refresh has just logged its message, so the capture is emptied; otherwise the check that
    // erasing logs nothing would find the old text.
    capture.Clear();
    EXPECT_EQ(Value("select('#', SyncFsErase('levels'))"), "0");
    EXPECT_TRUE(capture.Texts().empty());
}

} // namespace
