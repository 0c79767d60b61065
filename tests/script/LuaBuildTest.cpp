// The engine's Lua is 5.1.5 with a float number type, C-locale number text and
// the platform C runtime's random generator: scripts depend on all three.
#include "core/CRandom.h"
#include "support/MachineLacks.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <string>
#include <type_traits>

namespace {

// Pins down how the linked Lua treats numbers, by running small expressions in a fresh state for
// each test and comparing the results. Str() and Num() run one expression and leave the stack as
// they found it; tables of expressions and expected text go through Str(), while the C API is
// called directly. The random generator is shared with CRandom and outlives the Lua state, so the
// test of it seeds before it draws.
class LuaBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
    }
    void TearDown() override { lua_close(L); }

    // tostring() of a Lua expression.
    std::string Str(const std::string& expression)
    {
        // The inner parentheses cut an expression with several results down to its first one.
        std::string chunk = "return tostring((" + expression + "))";
        // A failed chunk leaves its message on the stack; it is copied and popped so that the next
        // expression starts level.
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            ADD_FAILURE() << expression << ": " << error;
            return "<error>";
        }
        // Copied before the pop, since Lua may free the string once it is off the stack.
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    // Skips tostring(), which separates a parsing error from a printing error. A result that is no
    // number reads as 0.
    lua_Number Num(const std::string& expression)
    {
        std::string chunk = "return " + expression;
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << expression;
        lua_Number n = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return n;
    }

    lua_State* L = nullptr;
};

TEST_F(LuaBuild, NumberTypeIsFloat)
{
    // Stops the build itself when the Lua headers define another number type.
    static_assert(std::is_same_v<lua_Number, float>);
    EXPECT_EQ(sizeof(lua_Number), 4u);
    EXPECT_STREQ(LUA_RELEASE, "Lua 5.1.5");
}

// The text is what tostring() makes of the result. For example, a float has 24 significant bits,
// so 16777217, which is 2^24 + 1, becomes 16777216, and near 123456789 the step is 8, which gives
// 123456792.
struct ScriptCase {
    const char* expression;
    const char* text;
};

// Each case differs between a float and a double build, or checks how a float
// is converted to text, to an integer or from text.
const ScriptCase kScriptCases[] = {
    {"16777217", "16777216"},
    {"16777216 + 1", "16777216"},
    {"123456789", "123456792"},
    {"0.1 + 0.2", "0.3"},
    {"0.1 + 0.2 == 0.3", "true"},
    {"1 / 3", "0.33333334"},
    {"2 ^ 0.5", "1.4142135"},
    {"1e30 * 1e10", "inf"},
    {"1e15", "1e+15"},
    {"-0.5", "-0.5"},
    {"5.5 % 2", "1.5"},
    {"-5.5 % 2", "0.5"},
    {"2 ^ 10", "1024"},
    {"tonumber('2.9')", "2.9"},
    {"tonumber(' 2.9 ')", "2.9"},
    {"tonumber('0x10')", "16"},
    {"tonumber('2,9')", "nil"},
    {"tonumber('1e39')", "inf"},
    {"string.format('%d', 3.7)", "3"},
    {"string.format('%d', -3.7)", "-3"},
    {"string.format('%.2f', 1.005)", "1.00"},
    {"string.format('%5.1f', 2.25)", "  2.2"},
    {"string.rep('a', 3.9)", "aaa"},
    {"string.rep('a', 1e30)", ""},
    {"string.rep('a', 0 / 0)", ""},
    {"({10, 20, 30})[2.0]", "20"},
    {"math.floor(-0.5)", "-1"},
    {"math.max(1.5, 16777217)", "16777216"},
    {"16777216 .. ''", "16777216"},
    {"'10' + 0.5", "10.5"},
};

TEST_F(LuaBuild, FloatArithmeticAndText)
{
    // In the modulo rows the result takes the divisor's sign: -5.5 - floor(-2.75) * 2 = 0.5. 2.25
    // is exact in binary, so one decimal is a tie and goes to the even 2.2. Repeating by 1e30 or
    // NaN gives nothing, as neither converts to a positive count.
    for (const auto& c : kScriptCases)
        EXPECT_EQ(Str(c.expression), c.text) << c.expression;
}

TEST_F(LuaBuild, ParsedNumbersAreTheNearestFloat)
{
    // Compared exactly: a result one float step away fails.
    EXPECT_EQ(Num("tonumber('2.9')"), 2.9f);
    EXPECT_EQ(Num("2.9"), 2.9f);
    EXPECT_EQ(Num("16777217"), 16777216.0f);
}

// tostring must give text that reads back as the same float, in as few digits
// as that takes.
TEST_F(LuaBuild, NumberTextRoundTrips)
{
    // Tries 80000 values, four for each i. Success returns the count as a number, failure returns
    // the text of the first value that did not read back.
    const char* script =
        "local n = 0\n"
        "for i = 1, 20000 do\n"
        "  for _, x in ipairs({ i / 7 * 3.3, 1 / i, i * 1234.567, -i / 1e6 }) do\n"
        "    if tonumber(tostring(x)) ~= x then return tostring(x) end\n"
        "    n = n + 1\n"
        "  end\n"
        "end\n"
        "return n";
    ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
    // lua_type() is needed because lua_isnumber() also accepts a string that looks like a number,
    // which is just what a failure returns.
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER) << "did not read back: " << lua_tostring(L, -1);
    lua_pop(L, 1);
}

struct IntegerCase {
    lua_Number value;
    lua_Integer integer;
};

TEST_F(LuaBuild, CApiConversions)
{
    // Fractions are cut towards zero. Values too large for lua_Integer, and NaN, all give the
    // smallest integer, whatever their sign.
    const IntegerCase cases[] = {
        {3.9f, 3},
        {-3.9f, -3},
        {16777217.0f, 16777216},
        {1e30f, PTRDIFF_MIN},
        {-1e30f, PTRDIFF_MIN},
        {NAN, PTRDIFF_MIN},
    };
    for (const auto& c : cases) {
        lua_pushnumber(L, c.value);
        EXPECT_EQ(lua_tointeger(L, -1), c.integer) << c.value;
        lua_pop(L, 1);
    }
    // %f promotes through double.
    lua_pushfstring(L, "%f|%d", lua_Number(0.1f), 7);
    // 0.1f widened to double is about 0.10000000149, so the short text shows that the value is
    // printed as a float again.
    EXPECT_STREQ(lua_tostring(L, -1), "0.1|7");
    lua_pop(L, 1);
}

// math.random(): r = (rand() % RAND_MAX) / RAND_MAX in float with RAND_MAX
// 32767; math.random(u) = floor(r * u) + 1; math.random(l, u) = floor(r * (u - l + 1)) + l.
TEST_F(LuaBuild, RandomFollowsTheCRuntimeGenerator)
{
    // The first five values the platform C runtime gives after seeding with 1.
    const int firstRands[] = {41, 18467, 6334, 26500, 19169};

    ASSERT_EQ(luaL_dostring(L, "math.randomseed(1) local t = {} for i = 1, 5 do t[i] = math.random() end return unpack(t)"), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lua_tonumber(L, i + 1), float(firstRands[i] % 32767) / 32767.0f) << i;
    lua_settop(L, 0);

    // 41 / 32767 * 100 is 0.125, so floor plus 1 gives 1; 18467 gives 56.36 and so 57.
    EXPECT_EQ(Str("(function() math.randomseed(1) local t = {} for i = 1, 5 do t[i] = math.random(100) end return table.concat(t, ' ') end)()"),
              "1 57 20 81 59");
    // The range 3 to 7 is 5 wide: 18467 gives floor(2.818) + 3 = 5, and 26500 gives floor(4.04) +
    // 3 = 7.
    EXPECT_EQ(Str("(function() math.randomseed(1) local t = {} for i = 1, 5 do t[i] = math.random(3, 7) end return table.concat(t, ' ') end)()"),
              "3 5 3 7 5");

    // One generator for scripts and the engine.
    ASSERT_EQ(luaL_dostring(L, "math.randomseed(1)"), 0);
    // Takes the first value of the sequence that the script seeded, so the script's next draw uses
    // the second, 18467, and yields 57.
    EXPECT_EQ(CRandom::Rand(), 41);
    EXPECT_EQ(Str("math.random(100)"), "57");
    CRandom::Srand(1);
    EXPECT_EQ(Str("math.random(100)"), "1");

    // With one argument the range starts at 1, so an upper end of 0 leaves it empty.
    EXPECT_EQ(luaL_dostring(L, "return math.random(0)"), 1);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("interval is empty"), std::string::npos);
    lua_pop(L, 1);
}

// Switches the locale of the whole process and puts it back on leaving the scope, which also
// covers the early returns of a skip or a failed ASSERT.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name)
    {
        const char* current = std::setlocale(LC_ALL, nullptr);
        // Copied because the next setlocale() may overwrite the string it returned.
        previous_ = current ? current : "C";
        // A locale that is not installed gives null and leaves the current one in force.
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

// A decimal-comma locale in the process must not change number text in scripts.
TEST_F(LuaBuild, NumbersIgnoreTheProcessLocale)
{
    ScopedLocale locale("de_DE.UTF-8");
    if (!locale.ok())
        SKIP_MACHINE_LACKS("the de_DE.UTF-8 locale");
    char probe[16];
    // Shows that the C library really writes a comma now; without that the rows below would prove
    // nothing.
    snprintf(probe, sizeof(probe), "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5") << "locale did not switch to a decimal comma";

    const ScriptCase cases[] = {
        {"2.5", "2.5"},
        {"tonumber('2.9')", "2.9"},
        {"tonumber('2,9')", "nil"},
        {"1 / 3", "0.33333334"},
        {"string.format('%.2f', 1.5)", "1.50"},
        {"string.format('%g', 0.25)", "0.25"},
        {"0.5 .. ''", "0.5"},
        {"'1.5' * 2", "3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Str(c.expression), c.text) << c.expression;
    EXPECT_EQ(Num("tonumber('2.9')"), 2.9f);
}

} // namespace
