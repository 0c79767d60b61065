/*
 * Checks that a Symbol holds a CRC-64 of its name with 'A'-'Z' folded to lower case. A table of
 * name pairs drives the equality checks; single tests then pin the stored number, the zero value
 * of empty names, the stop at an embedded NUL, hashing in pieces and unsigned ordering. They
 * compare mCrc64 or whole Symbols, so the constructors, SetFromString and Concat must all fold
 * alike and start from zero.
 */
#include "core/CRC64.h"
#include "core/String.h"
#include "core/Symbol.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

struct SymbolPair {
    const char* a;
    const char* b;
    bool equal;
};

// Texts are UTF-8: only 'A'-'Z' fold, so accented capitals keep their case.
const SymbolPair kPairs[] = {
    {"Scene", "SCENE", true},
    {"Scene", "scene", true},
    {"MixedCase_Name.prop", "mixedcase_name.PROP", true},
    {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false}, // "Été" / "été" in UTF-8
    {"\xC9t\xE9", "\xE9t\xE9", false},                 // the same in Latin-1
    {"scene", "scene ", false},
    {"a", "b", false},
    {"[", "{", false}, // 0x5B sits just past 'Z'; no folding
    {"@", "`", false}, // just before 'A' and just before 'a'
};

class SymbolEquality : public testing::TestWithParam<SymbolPair> {};

} // namespace

TEST_P(SymbolEquality, FoldsOnlyAsciiCapitals)
{
    const SymbolPair& p = GetParam();
    EXPECT_EQ(Symbol(p.a) == Symbol(p.b), p.equal) << p.a << " / " << p.b;
    EXPECT_EQ(Symbol(p.a) != Symbol(p.b), !p.equal);
    // The String constructor has to agree with the const char* one, so the table runs through
    // both.
    EXPECT_EQ(Symbol(String(p.a)) == Symbol(p.b), p.equal);
}

INSTANTIATE_TEST_SUITE_P(Symbol, SymbolEquality, testing::ValuesIn(kPairs));

TEST(Symbol, ValueIsTheCaseFoldedCrc64FromZero)
{
    // The catalogue check value of CRC-64/ECMA-182 ("123456789" has no letters).
    EXPECT_EQ(Symbol("123456789").mCrc64, 0x6C40DF5F0B497347ull);
    EXPECT_EQ(Symbol("Agent").mCrc64, CRC64::Update(0, "agent"));
    // The unfolded text must give another number, which shows that Symbol does the folding and not
    // CRC64::Update.
    EXPECT_NE(Symbol("Agent").mCrc64, CRC64::Update(0, "Agent"));
}

TEST(Symbol, EmptyNameDefaultAndEmptySymbolAreZero)
{
    EXPECT_EQ(Symbol::EmptySymbol.mCrc64, 0u);
    EXPECT_EQ(Symbol().mCrc64, 0u);
    EXPECT_EQ(Symbol("").mCrc64, 0u);
    EXPECT_EQ(Symbol(String()).mCrc64, 0u);
    EXPECT_EQ(Symbol(static_cast<const char*>(nullptr)).mCrc64, 0u);
    EXPECT_EQ(Symbol(""), Symbol::EmptySymbol);
}

TEST(Symbol, StringFormsHashUpToTheFirstNul)
{
    // No terminator follows 'x', so the length is passed along. The String keeps all five bytes,
    // but the hash covers only "abc".
    const char bytes[] = {'a', 'b', 'c', '\0', 'x'};
    String withNul(bytes, sizeof(bytes));
    ASSERT_EQ(withNul.size(), 5u);
    EXPECT_EQ(Symbol(withNul), Symbol("abc"));

    Symbol s("other");
    s.SetFromString(String("ABC"));
    EXPECT_EQ(s, Symbol("abc"));
    s.SetFromString(String());
    EXPECT_EQ(s, Symbol::EmptySymbol);
}

TEST(Symbol, ConcatContinuesTheHash)
{
    Symbol s("ab");
    s.Concat("c");
    EXPECT_EQ(s, Symbol("abc"));

    Symbol t("Scene");
    // The added piece continues from the stored CRC and is folded too.
    t.Concat(".SCENE");
    EXPECT_EQ(t, Symbol("scene.scene"));

    Symbol empty;
    empty.Concat("Name");
    EXPECT_EQ(empty, Symbol("name"));

    Symbol same("x");
    same.Concat("");
    same.Concat(nullptr);
    EXPECT_EQ(same, Symbol("x"));
}

TEST(Symbol, OrderIsUnsigned)
{
    Symbol high, low;
    // Compared as signed numbers, high would be the smaller of the two.
    high.mCrc64 = 0x8000000000000000ull;
    low.mCrc64 = 0x7FFFFFFFFFFFFFFFull;
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_FALSE(high < high);

    // Real names on both sides of the top bit keep that order in a set.
    std::set<Symbol> set;
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "scene", "agent"};
    for (const char* n : names)
        set.insert(Symbol(n));
    bool sawHigh = false, sawLow = false;
    uint64_t previous = 0;
    for (const Symbol& s : set) {
        EXPECT_GE(s.mCrc64, previous);
        previous = s.mCrc64;
        (s.mCrc64 >> 63 ? sawHigh : sawLow) = true;
    }
    EXPECT_TRUE(sawHigh && sawLow) << "the sample names should cover both halves";
}

TEST(Symbol, AsStringIsOneSharedEmptyText)
{
    // The temporary Symbol dies at the end of this statement, so the reference is usable only
    // because the text lives outside it.
    const DebugString& a = Symbol("Scene").AsString();
    const DebugString& b = Symbol::EmptySymbol.AsString();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(&a, &b);
}
