// The HTTP module: HttpGetAndWait against a local server (threads wait while
// the frame keeps running, failures give ""), and HttpParseJson turning JSON
// text into nested tables.
#include "core/TempArena.h"
#include "launcher/HttpFetcher.h"
#include "script/HttpGetSleepHandler.h"
#include "core/Thread.h"
#include "script/JsonTableBuilder.h"
#include "script/ScriptTestSupport.h"
#include "support/GamePrefs.h"
#include "support/LocalHttpServer.h"

#include <cstdio>
#include <string>

namespace {

// A deterministic text form of a script value: table keys sorted, number
// keys in brackets, string keys quoted.
const char* const kDumpScript = R"(
function dump(v)
  if type(v) == "string" then return string.format("%q", v) end
  if type(v) ~= "table" then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    if type(a) ~= type(b) then return type(a) < type(b) end
    return a < b
  end)
  local parts = {}
  for _, k in ipairs(keys) do
    local key = type(k) == "number" and "[" .. tostring(k) .. "]" or string.format("%q", k)
    parts[#parts + 1] = key .. "=" .. dump(v[k])
  end
  return "{" .. table.concat(parts, ",") .. "}"
end
)";

class ScriptJsonTest : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        Run(kDumpScript);
    }
    // The dump of HttpParseJson(text) and the count of "ScriptError" lines.
    std::pair<std::string, int> Parse(const std::string& text)
    {
        capture.Clear();
        lua_pushlstring(L, text.data(), text.size());
        lua_setglobal(L, "json_text");
        Run("parsed = dump(HttpParseJson(json_text))");
        lua_getglobal(L, "parsed");
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        int errors = 0;
        for (const CapturedLine& line : capture.Captured())
            errors += line.mChannel == "ScriptError";
        return {out, errors};
    }
};

struct JsonCase {
    const char* name;
    std::string text;
    const char* expected;
    bool logged;
};

TEST_F(ScriptJsonTest, TextBecomesNestedValues)
{
    const JsonCase cases[] = {
        {"nested", R"({"a":1,"b":[true,false],"c":{"d":"text"}})", R"({"a"=1,"b"={[1]=true,[2]=false},"c"={"d"="text"}})",
         false},
        {"null in array keeps indices dense", "[1,null,3]", "{[1]=1,[2]=3}", false},
        {"null member stores nothing", R"({"x":null})", "{}", false},
        {"member names stay strings", R"({"1":5})", R"({"1"=5})", false},
        {"numbers are floats", "[16777217, 0.5, -2e3, 1e39, -1e39]", "{[1]=16777216,[2]=0.5,[3]=-2000,[4]=inf,[5]=-inf}",
         false},
        {"last duplicate wins", R"({"a":1,"a":2})", R"({"a"=2})", false},
        {"comments", "/* block */ {\"a\": // line\n 1}", R"({"a"=1})", false},
        {"bare string", R"("just text")", R"("just text")", false},
        {"bare true", "true", "true", false},
        {"bare false", "false", "false", false},
        {"bare null", "null", "nil", false},
        {"bare number needs more input", "42", "nil", true},
        {"number in array", "[42]", "{[1]=42}", false},
        {"text after the value is ignored", R"({"a":1} trailing [2)", R"({"a"=1})", false},
        {"second document ignored", "[1] [2]", "{[1]=1}", false},
        {"escaped zero ends the string", R"(["ab\u0000cd"])", R"({[1]="ab"})", false},
        {"escapes decoded", R"(["a\"b\n\u00e9"])", "{[1]=\"a\\\"b\\\n\xC3\xA9\"}", false},
        {"invalid UTF-8", "[\"\xFF\xFE\"]", "nil", true},
        {"syntax error", R"({"a":})", "nil", true},
        {"unfinished", R"({"a":[1,2)", "nil", true},
        {"empty text", "", "nil", true},
        {"zero byte ends the text", std::string("[1]\0garbage", 11), "{[1]=1}", false},
    };
    for (const JsonCase& c : cases) {
        const auto [dumped, errors] = Parse(c.text);
        EXPECT_EQ(dumped, c.expected) << c.name;
        EXPECT_EQ(errors > 0, c.logged) << c.name;
    }
}

TEST_F(ScriptJsonTest, MissingOrNonTextArgumentIsAFailure)
{
    for (const char* call : {"HttpParseJson()", "HttpParseJson({})", "HttpParseJson(nil)"}) {
        capture.Clear();
        EXPECT_EQ(Eval(call), "nil") << call;
        EXPECT_GT(capture.Count("premature EOF"), 0) << call;
    }
}

// Each nesting level holds script stack slots: too deep a text is refused
// with a console line instead of overrunning the stack.
TEST_F(ScriptJsonTest, NestingIsBounded)
{
    const int limit = JsonTableBuilder::kMaxDepth;
    const auto arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    std::string objects;
    for (int i = 0; i < limit; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(limit, '}');

    auto [dumped, errors] = Parse(arrays(limit));
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(dumped.substr(0, 8), "{[1]={[1");
    std::tie(dumped, errors) = Parse(objects);
    EXPECT_EQ(errors, 0);

    for (int depth : {limit + 1, 100000}) {
        std::tie(dumped, errors) = Parse(arrays(depth));
        EXPECT_EQ(dumped, "nil") << depth;
        EXPECT_EQ(capture.Count("nested deeper than"), 1) << depth;
    }
    // The state is still sound.
    EXPECT_EQ(Parse("[1,[2]]").first, "{[1]=1,[2]={[1]=2}}");
}

// ---- HttpGetAndWait --------------------------------------------------------

// The local server, shared by the suite: its https port and a port that
// accepts but never answers.
struct LocalServer {
    TestSupport::LocalHttpServer mProcess;
    int mPort = 0;
    int mSilentPort = 0;
};
LocalServer sServer;

class ScriptHttpGetTest : public ScriptTest::ScriptStateFixture {
protected:
    static void SetUpTestSuite()
    {
        if (sServer.mProcess.Start()) {
            sServer.mPort = sServer.mProcess.TlsPort();
            sServer.mSilentPort = sServer.mProcess.SilentPort();
            HttpFetcher::SetCertificateAuthorities(String(sServer.mProcess.CertificateFile().c_str()));
        }
    }
    static void TearDownTestSuite()
    {
        HttpFetcher::SetCertificateAuthorities(String());
        sServer.mProcess.Stop();
        sServer.mPort = 0;
        sServer.mSilentPort = 0;
    }
    void SetUp() override
    {
        ASSERT_NE(sServer.mPort, 0) << "the local test server did not start";
        if (!Z4FastTempAllocator::IsArenaAllocated())
            Z4FastTempAllocator::AllocLarge(4);
        ScriptStateFixture::SetUp();
        Run("base = 'https://127.0.0.1:" + std::to_string(sServer.mPort) + "'");
    }

    // Frames until global name is set; a worker thread is being waited for,
    // so this polls instead of counting on any time.
    void FramesUntilSet(const char* name)
    {
        for (int frame = 0; frame < 200000 && Global(name) == "nil"; ++frame) {
            ScriptManager::Update(0.05f);
            if (Global(name) == "nil")
                Thread::Sleep(1);
        }
    }
};

TEST_F(ScriptHttpGetTest, WaitingThreadReceivesTheBodyWhileOtherThreadsRun)
{
    Run("ticks = 0 ThreadStart(function() while true do ticks = ticks + 1 Yield() end end)");
    // The server holds /gated/x until /open/x is requested.
    Run("ThreadStart(function() local r = {HttpGetAndWait(base .. '/gated/frames')} gated = #r .. ':' .. r[1] end)");
    for (int frame = 0; frame < 5; ++frame)
        ScriptManager::Update(0.05f);
    EXPECT_EQ(Global("gated"), "nil");
    EXPECT_EQ(Global("ticks"), "6");

    // A second request at the same time opens the gate.
    Run("ThreadStart(function() opened = HttpGetAndWait(base .. '/open/frames', 5) end)");
    FramesUntilSet("opened");
    FramesUntilSet("gated");
    EXPECT_EQ(Global("opened"), "opened");
    EXPECT_EQ(Global("gated"), "1:through the gate");
    EXPECT_GT(std::stoi(Global("ticks")), 6);
}

TEST_F(ScriptHttpGetTest, BodiesAndFailures)
{
    struct Case {
        std::string url;
        const char* expected;
    } const cases[] = {
        {"base .. '/body'", "hello world"},
        {"base .. '/percent'", "100% done %s %d %%"},
        {"base .. '/zero'", "ab"},
        // Failures all give the empty string.
        {"base .. '/missing'", ""},
        {"base .. '/empty'", ""},
        {"'https://127.0.0.1:" + std::to_string(sServer.mSilentPort) + "/', 1", ""},
        // Content comes over https only.
        {"'" + sServer.mProcess.Http("/body") + "'", ""},
        {"'not a url'", ""},
    };
    for (const Case& c : cases) {
        Run("got = nil ThreadStart(function() got = '[' .. tostring(HttpGetAndWait(" + c.url + ")) .. ']' end)");
        FramesUntilSet("got");
        EXPECT_EQ(Global("got"), std::string("[") + c.expected + "]") << c.url;
    }
}

TEST_F(ScriptHttpGetTest, FetchedJsonParses)
{
    Run("ThreadStart(function() local t = HttpParseJson(HttpGetAndWait(base .. '/json')) "
        "got = t.name .. ',' .. t.sizes[1] .. ',' .. t.sizes[2] .. ',' .. tostring(t.open) end)");
    FramesUntilSet("got");
    EXPECT_EQ(Global("got"), "box,1,2.5,true");
}

// An answer is bounded by the preference "Http Size Limit": past it the
// script gets "" and the console says why; without the preference the
// default bound holds.
TEST_F(ScriptHttpGetTest, AnswersPastTheSizeLimitFail)
{
    PropertySet* prefs = GamePrefs::Install(*mCache);
    const struct Case {
        int32_t mLimit; // 0: no preference
        const char* mPath;
        const char* mExpected;
    } cases[] = {
        // Before the preference is set.
        {0, "/hostile/endless?size=17000000", "0"},
        {0, "/hostile/endless?size=1000", "1000"},
        {1000, "/hostile/endless", "0"},
        {1000, "/hostile/liar", "0"},
        {1000, "/hostile/endless?size=1000", "1000"},
        {999, "/hostile/endless?size=1000", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mPath) + " at " + std::to_string(c.mLimit));
        if (c.mLimit > 0)
            prefs->SetKeyValue<int32_t>(Symbol("Http Size Limit"), &c.mLimit, true);
        capture.Clear();
        Run(std::string("got = nil ThreadStart(function() got = #HttpGetAndWait(base .. '") + c.mPath + "') end)");
        FramesUntilSet("got");
        EXPECT_EQ(Global("got"), c.mExpected);
        const std::string limit = std::to_string(c.mLimit > 0 ? c.mLimit : HttpGetSleepHandler::kDefaultSizeLimit);
        EXPECT_EQ(capture.Has("Refused: the answer is larger than " + limit + " bytes"), std::string(c.mExpected) == "0");
    }
    ObjCacheMgr::GetHooks().mpGetPreferencesRecord = nullptr;
}

// Without a thread that can be suspended there is nothing to wait: nil.
TEST_F(ScriptHttpGetTest, CallThatCannotWaitGivesNil)
{
    EXPECT_EQ(Eval("HttpGetAndWait(base .. '/body')"), "nil");
    Run("ThreadStart(function() local ok, r = pcall(HttpGetAndWait, base .. '/body') got = tostring(r) end)");
    EXPECT_EQ(Global("got"), "nil");
}

// The thread dies while its request runs; the worker outlives it safely.
TEST_F(ScriptHttpGetTest, KilledWaiterLeavesTheWorkerSafe)
{
    Run("waiter = ThreadStart(function() HttpGetAndWait(base .. '/gated/killed') reached = true end)");
    ScriptManager::Update(0.05f);
    Run("ThreadKill(waiter)");
    ScriptManager::Update(0.05f);
    Run("ThreadStart(function() opened = HttpGetAndWait(base .. '/open/killed') end)");
    FramesUntilSet("opened");
    EXPECT_EQ(Global("opened"), "opened");
    EXPECT_EQ(Global("reached"), "nil");
}

} // namespace
