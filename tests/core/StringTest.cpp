// String and DebugString: storage, growth, the standard byte-string behaviour
// (checked against std::string), errors and number conversions.
#include "core/String.h"

#include "core/GlobalHeap.h"
#include "core/StringPool.h"
#include "support/MachineLacks.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Pins down how String and DebugString store text, grow, report errors and convert numbers.
// Storage tests read the byte counters of StringPool and GlobalHeap before, during and after a
// string's life, so the pool has to be warmed up before the first reading. Growth tests compare
// exact capacities with worked tables. The search and edit tests run the same call on a
// std::string and use its answer as the expected one, which leaves hand-written results for the
// places where String defines something std::string does not.
static_assert(sizeof(String) == 24, "16 bytes of characters or pointer, then two 32-bit counts");
static_assert(sizeof(DebugString) == 24);

namespace {

// Counters of both memory sources, to see where a string's memory came from.
struct MemorySnapshot {
    // The member initialisers run each time a MemorySnapshot is declared, so the declaration
    // itself is the measurement. Where it stands among the other statements decides what it
    // counts.
    size_t pool = StringPool::GetBytesInUse();
    uint32_t heap = GlobalHeap::GetBytesInUse();
};

// Makes sure the pool's region exists, so later measurements do not see it
// being created.
void WarmUpPool()
{
    // 100 characters do not fit inline, so this takes a pool block and gives it back at the
    // closing brace. What remains is the region, which later counter readings then include from
    // the start.
    String s(100, 'x');
}

} // namespace

// An empty string already offers 15 characters and a readable NUL, so c_str() can be passed on
// without checking for emptiness first.
TEST(StringStorage, DefaultIsEmptyInline)
{
    String s;
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.capacity(), 15u);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_TRUE(s.empty());

    EXPECT_TRUE(String::EmptyString.empty());
    EXPECT_EQ(String::EmptyString.capacity(), 15u);

    // The null is held in a const char* variable so that the character pointer overloads are
    // chosen. Construction, assignment and append all take a null pointer as empty text, which
    // std::string does not allow.
    const char* none = nullptr;
    String fromNull(none);
    EXPECT_TRUE(fromNull.empty());
    // Gives the string some text first, so that the null assignment below has something to clear.
    fromNull = "abc";
    fromNull = none;
    EXPECT_TRUE(fromNull.empty());
    fromNull.append(none);
    EXPECT_TRUE(fromNull.empty());
}

TEST(StringStorage, FifteenCharactersUseNoHeapSixteenUseThePool)
{
    WarmUpPool();
    MemorySnapshot start;
    {
        // 15 characters plus the NUL fill the 16 inline bytes exactly, the last size that needs no
        // allocation.
        String s("123456789012345");
        EXPECT_EQ(s.capacity(), 15u);
        EXPECT_FALSE(StringPool::Contains(s.data()));
        MemorySnapshot now;
        EXPECT_EQ(now.pool, start.pool);
        EXPECT_EQ(now.heap, start.heap);

        // The sixteenth character forces the move out of the object. The new capacity is 16 | 15 =
        // 31, and with the NUL that needs 32 bytes, hence the lower bound on the pool counter. It
        // is only a bound because the pool may hand out a larger block.
        s.push_back('6');
        EXPECT_EQ(s.capacity(), 31u);
        EXPECT_TRUE(StringPool::Contains(s.data()));
        EXPECT_GE(StringPool::GetBytesInUse(), start.pool + 32);
        EXPECT_EQ(GlobalHeap::GetBytesInUse(), start.heap);
        EXPECT_EQ(s, "1234567890123456");
    }
    // Read after the inner block has destroyed s, so equal counters mean that the buffer went back
    // to the pool.
    MemorySnapshot end;
    EXPECT_EQ(end.pool, start.pool);
    EXPECT_EQ(end.heap, start.heap);
}

TEST(StringStorage, DebugStringUsesTheGlobalHeap)
{
    WarmUpPool();
    MemorySnapshot start;
    {
        // DebugString has the same 15 inline characters and the same growth to 31 as String. The
        // difference tested here is the memory source once the text no longer fits.
        DebugString s("123456789012345");
        EXPECT_EQ(GlobalHeap::GetBytesInUse(), start.heap);
        s += "6";
        EXPECT_EQ(s.capacity(), 31u);
        EXPECT_FALSE(StringPool::Contains(s.data()));
        EXPECT_EQ(StringPool::GetBytesInUse(), start.pool);
        // The heap counter must rise by exactly the size of this one block. A second allocation,
        // or an old buffer kept after growing, would break the equality.
        EXPECT_EQ(GlobalHeap::GetBytesInUse(), start.heap + GlobalHeap::GetBlockSize(s.data()));
        // capacity + 1 bytes: filling to capacity writes the NUL into the last one.
        EXPECT_GE(GlobalHeap::GetBlockSize(s.data()), s.capacity() + 1);
        s.append(s.capacity() - s.size(), 'z');
        EXPECT_EQ(s.size(), s.capacity());
        EXPECT_EQ(s.c_str()[s.size()], '\0');
    }
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start.heap);
}

TEST(StringStorage, MoveStealsTheBufferAndLeavesAnEmptyInlineString)
{
    // 40 characters live outside the object, so a move can hand over the pointer. The equal data()
    // addresses below show that no characters were copied.
    String a(40, 'q');
    const char* buffer = a.data();
    String b(std::move(a));
    EXPECT_EQ(b.data(), buffer);
    EXPECT_EQ(b, String(40, 'q'));
    // The source stays usable and is exactly an empty inline string, a stronger promise than
    // std::string makes. If it still held the old pointer, both strings would release the same
    // block.
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.capacity(), 15u);
    EXPECT_STREQ(a.c_str(), "");

    // Move assignment into a string that already has text: the old text is dropped and the same
    // buffer changes owner a second time.
    String c("short");
    c = std::move(b);
    EXPECT_EQ(c.data(), buffer);
    EXPECT_EQ(b.capacity(), 15u);

    // Inline characters are part of the object and cannot be handed over by pointer. The move
    // copies them and still empties the source, so callers see the same result for short and long
    // text.
    String inlineText("tiny");
    String moved(std::move(inlineText));
    EXPECT_EQ(moved, "tiny");
    EXPECT_TRUE(inlineText.empty());

    // A self-move on purpose, through a reference so that clang does not flag it.
    String& same = moved;
    // Moving a string onto itself must keep the text. Code that emptied the source last, without
    // noticing that it is also the target, would lose "tiny".
    moved = std::move(same);
    EXPECT_EQ(moved, "tiny");
}

TEST(StringStorage, ShrinkToFitReturnsToInline)
{
    WarmUpPool();
    size_t startPool = StringPool::GetBytesInUse();
    String s(200, 'a');
    s.resize(10);
    // 10 characters fit inline, so shrinking copies them back into the object and frees the pool
    // block. The counter is compared while s is still alive, so the destructor cannot be what
    // released it.
    s.shrink_to_fit();
    EXPECT_EQ(s.capacity(), 15u);
    EXPECT_EQ(s, String(10, 'a'));
    EXPECT_EQ(StringPool::GetBytesInUse(), startPool);

    // The second case stays outside the object. Shrinking to 40 characters gives 40 | 15 = 47
    // rather than 40, because the rounding applies here as well.
    s.assign(300, 'b');
    s.resize(40);
    s.shrink_to_fit();
    EXPECT_EQ(s.capacity(), 47u);
    EXPECT_EQ(s, String(40, 'b'));
}

// Successive capacities when a string grows one character at a time:
// n | 15, or old + old / 2 when that is larger.
TEST(StringGrowth, OneCharacterAtATime)
{
    // The first two steps come from the rounding: 16 | 15 = 31 and 32 | 15 = 47, against 22 and 46
    // from adding half. From 47 on, adding half wins: 47 + 23 = 70, then 70 + 35 = 105, with
    // halves rounded down.
    const std::vector<size_t> expected = {15, 31, 47, 70, 105, 157, 235, 352, 528, 792, 1188};
    std::vector<size_t> seen;
    String s;
    seen.push_back(s.capacity());
    while (seen.size() < expected.size()) {
        s.push_back('x');
        // A capacity is recorded when it differs from the last one seen, so the loop runs until
        // the eleventh value turns up, at the 793rd character.
        if (s.capacity() != seen.back())
            seen.push_back(s.capacity());
    }
    EXPECT_EQ(seen, expected);
}

TEST(StringGrowth, CapacityForARequestTable)
{
    struct Case {
        size_t startCapacity; // reached with reserve from an empty string (15 = inline)
        size_t needed;
        size_t expected;
    };
    const Case cases[] = {
        {15, 16, 31},    // 16 | 15 = 31 beats 15 + 7
        {15, 20, 31},
        {15, 100, 111},  // a large first request keeps n | 15
        {31, 32, 47},    // 47 beats 31 + 15
        {47, 48, 70},    // 63 < 47 + 23
        {111, 112, 166}, // 127 < 111 + 55
        {111, 500, 511}, // 511 beats 166
        {15, 15, 15},    // no growth needed
        {47, 40, 47},
    };
    for (const Case& c : cases) {
        String s;
        // The start values of 31, 47 and 111 have their low four bits set, so n | 15 leaves them
        // as they are and reserve lands on them exactly. 15 is what an empty string has already.
        if (c.startCapacity != 15)
            s.reserve(c.startCapacity);
        // Fatal on purpose: with a wrong start the expected capacity below would mean nothing.
        ASSERT_EQ(s.capacity(), c.startCapacity) << "setup for " << c.needed;
        // The string is still empty here, so the appended count is also the total size that the
        // growth rule is asked for.
        s.append(c.needed, 'y');
        EXPECT_EQ(s.capacity(), c.expected) << "from " << c.startCapacity << " needing " << c.needed;
    }

    // reserve follows the same rule and never shrinks.
    String r(40, 'r');
    EXPECT_EQ(r.capacity(), 47u);
    r.reserve(10);
    EXPECT_EQ(r.capacity(), 47u);
    // 48 is one more than fits, so the string grows as it would for an append: the larger of 48 |
    // 15 = 63 and 47 + 23 = 70.
    r.reserve(48);
    EXPECT_EQ(r.capacity(), 70u);
    EXPECT_EQ(r, String(40, 'r'));

    // Copies are built by the same rule from an empty string.
    String copy(r);
    EXPECT_EQ(copy.capacity(), 47u);
}

TEST(StringErrors, PositionBeyondSizeIsOutOfRange)
{
    String s("abc");
    const String other("xyz");
    // Runs one call and requires std::out_of_range with this exact text. A missing exception is
    // recorded without ending the test, so the remaining calls are still checked; an exception of
    // another type escapes and fails the test.
    auto expectPosition = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid string position");
        }
    };
    // Index 3 equals the size. at() refuses it, although operator[] may read the NUL at that
    // place.
    expectPosition([&] { (void)s.at(3); });
    expectPosition([&] { (void)std::as_const(s).at(100); });
    expectPosition([&] { (void)s.substr(4); });
    expectPosition([&] { s.insert(4, "x"); });
    expectPosition([&] { s.insert(4, 2, 'x'); });
    // Here the position in s is valid and the one in the source is not: other has 3 characters and
    // the copy would start at 4. Both positions need their own check.
    expectPosition([&] { s.insert(0, other, 4, 1); });
    expectPosition([&] { s.erase(4); });
    expectPosition([&] { s.replace(4, 1, "x"); });
    expectPosition([&] { s.replace(0, 1, other, 5, 1); });
    expectPosition([&] { (void)s.compare(4, 1, "x"); });
    expectPosition([&] { s.append(other, 4, 1); });
    expectPosition([&] { s.assign(other, 4, 1); });
    expectPosition([&] { String t(other, 4); });
    // copy takes the destination, the count and then the position, so 4 is the position that lies
    // past the end.
    expectPosition([&] {
        char buffer[4];
        s.copy(buffer, 1, 4);
    });
    // After all these failures the text is unchanged, so positions have to be checked before any
    // character is moved.
    EXPECT_EQ(s, "abc");

    // Position == size is valid everywhere but at().
    EXPECT_EQ(s.substr(3), "");
    s.insert(3, "d");
    EXPECT_EQ(s, "abcd");
}

TEST(StringErrors, LengthBeyondMaximumIsLengthError)
{
    String s("abc");
    auto expectLength = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::length_error& e) {
            EXPECT_STREQ(e.what(), "string too long");
        }
    };
    // The count alone is huge here, and adding it to the size 3 would wrap around. A check that
    // computed the sum first could accept it.
    expectLength([&] { s.append(String::npos, 'x'); });
    // 3 existing characters plus max_size() - 2 make max_size() + 1, one too many. The count by
    // itself is within the limit, so the check has to include the current size.
    expectLength([&] { s.append(String::max_size() - 2, 'x'); });
    expectLength([&] { s.insert(1, String::max_size(), 'x'); });
    expectLength([&] { s.resize(String::max_size() + 1); });
    expectLength([&] { s.reserve(String::max_size() + 1); });
    expectLength([&] { String t(String::max_size() + 1, 'x'); });
    // Text and capacity are both untouched, so each request was refused before the string changed
    // its storage.
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(s.capacity(), 15u);
}

TEST(StringOps, ConstructionForms)
{
    const char text[] = "hello world";
    EXPECT_EQ(String(text, 5), "hello");
    EXPECT_EQ(String(3, 'z'), "zzz");
    EXPECT_EQ(String(text + 6, text + 11), "world");
    // With a String as first argument the number is a start position, while with a character
    // pointer, as in String(text, 5), it is a length. The two calls look alike and mean different
    // things.
    EXPECT_EQ(String(String("hello world"), 6), "world");
    EXPECT_EQ(String(String("hello world"), 2, 3), "llo");
    EXPECT_EQ(String({'a', 'b'}), "ab");
    EXPECT_EQ(String(std::string_view("view")), "view");
    std::vector<char> chars = {'v', 'e', 'c'};
    EXPECT_EQ(String(chars.begin(), chars.end()), "vec");

    // Embedded NULs are characters like any other.
    String withNul("a\0b", 3);
    EXPECT_EQ(withNul.size(), 3u);
    EXPECT_EQ(withNul[1], '\0');
    // Equality uses the stored length. A comparison that stopped at the NUL would take these two
    // for equal.
    EXPECT_NE(withNul, String("a"));

    // The 30 characters are outside the DebugString's object, in memory from another source than
    // String uses.
    DebugString debug("debug text that is long enough");
    String fromDebug(debug);
    EXPECT_EQ(fromDebug, "debug text that is long enough");
}

TEST(StringOps, AccessIterationAndSmallEdits)
{
    String s("abcdef");
    EXPECT_EQ(s.front(), 'a');
    EXPECT_EQ(s.back(), 'f');
    EXPECT_EQ(s[6], '\0');
    std::string reversed(s.rbegin(), s.rend());
    EXPECT_EQ(reversed, "fedcba");

    s.erase(s.begin() + 1);
    EXPECT_EQ(s, "acdef");
    // The end of the range is exclusive: positions 1 and 2 of "acdef" go, which leaves "aef".
    s.erase(s.begin() + 1, s.begin() + 3);
    EXPECT_EQ(s, "aef");
    s.insert(s.begin() + 1, 'X');
    EXPECT_EQ(s, "aXef");
    s.insert(s.end(), 2, '!');
    EXPECT_EQ(s, "aXef!!");
    // Two characters are replaced by 21 and four follow them, 25 in all, so this edit also moves
    // the text out of the object.
    s.replace(s.begin(), s.begin() + 2, "long replacement text");
    EXPECT_EQ(s, "long replacement textef!!");
    s.erase(0);
    EXPECT_TRUE(s.empty());
    // On an empty string pop_back does nothing and back() yields the NUL. std::string leaves both
    // undefined, so callers relying on this cannot simply switch types.
    s.pop_back();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.back(), '\0');

    s = 'c';
    EXPECT_EQ(s, "c");
    s.resize(4, '-');
    EXPECT_EQ(s, "c---");
    s.resize(2);
    EXPECT_EQ(s, "c-");

    String a("first"), b(std::string(40, 'b').c_str());
    // One string is inline and the other has a buffer, so swapping has to cope with both kinds of
    // storage at once.
    swap(a, b);
    EXPECT_EQ(a, String(40, 'b'));
    EXPECT_EQ(b, "first");
}

TEST(StringOps, ComparisonIsBytewiseUnsignedThenShorterFirst)
{
    EXPECT_LT(String("ab"), String("abc"));
    EXPECT_LT(String("abc"), String("abd"));
    // The byte 0x80 counts as 128 and sorts after 'a', which is 97. Compared as signed char it
    // would be -128 and sort first.
    EXPECT_LT(String("a"), String("\x80"));
    EXPECT_LT(String("Z"), String("a"));
    EXPECT_GT(String("b"), "abc");
    EXPECT_LT("abc", String("b"));
    EXPECT_EQ(String("x"), "x");
    EXPECT_EQ("x", String("x"));
    EXPECT_NE(String("x"), "y");
    EXPECT_EQ(String("x"), std::string_view("x"));
    EXPECT_LT(String("abc").compare("abd"), 0);
    EXPECT_EQ(String("abcdef").compare(2, 2, "cd"), 0);
    EXPECT_EQ(String("abcdef").compare(2, 2, String("xxcdxx"), 2, 2), 0);
    EXPECT_EQ(String("").compare(""), 0);
    // Between Strings, inline and on the heap.
    const String longer(40, 'k');
    EXPECT_LT(String("ab").compare(String("abc")), 0);
    EXPECT_GT(String("abc").compare(String("ab")), 0);
    EXPECT_EQ(String(longer).compare(longer), 0);
    // "kk" is a prefix of the 40 characters, so the length decides. In the next line 'j' against
    // 'k' decides at the second byte, and the length no longer matters.
    EXPECT_GT(longer.compare(String("kk")), 0);
    EXPECT_LT(String("kj").compare(longer), 0);
    EXPECT_GT(String("\x80").compare(String("a")), 0);
    EXPECT_EQ(String().compare(String()), 0);
    EXPECT_LT(String().compare(String("a")), 0);
    EXPECT_LT(String("kk"), longer);
    EXPECT_GT(longer + "a", longer);

    std::set<String> ordered = {"b", "a\x80", "a", "ab", "B"};
    std::vector<String> order(ordered.begin(), ordered.end());
    // 'B' is 66 and comes before the small letters. "ab" precedes "a\x80" because 98 is less than
    // 128, and both precede "b" since their first byte is smaller.
    std::vector<String> expected = {"B", "a", "ab", "a\x80", "b"};
    EXPECT_EQ(order, expected);
}

TEST(StringOps, Concatenation)
{
    String a("left"), b("right");
    EXPECT_EQ(a + b, "leftright");
    EXPECT_EQ(a + "!", "left!");
    EXPECT_EQ("!" + a, "!left");
    EXPECT_EQ(a + '.', "left.");
    EXPECT_EQ('.' + a, ".left");
    // A chain mixes temporaries, literals and single characters and passes 15 characters in its
    // last step, so the result changes storage partway through.
    EXPECT_EQ(String("x") + b + "-" + a + '!' + String(" and more text past fifteen"),
              "xright-left! and more text past fifteen");
    EXPECT_EQ(a + String("tail"), "lefttail");
    EXPECT_EQ("head" + String("body"), "headbody");
    // The operands are named variables used several times above, and concatenation must leave them
    // as they were.
    EXPECT_EQ(a, "left");
    EXPECT_EQ(b, "right");
}

TEST(StringOps, SearchFamilyMatchesStdString)
{
    const char* texts[] = {"", "a", "abcabc", "path/to\\file.ext.bak", "aaaa", "x.y.z"};
    const char* needles[] = {"", "a", "bc", "abc", ".", "\\/", "zz", "aa", "cab"};
    for (const char* t : texts) {
        const String s(t);
        const std::string r(t);
        for (const char* n : needles) {
            // 100 lies past the end of every text, and npos is what the backward searches use by
            // default. The casts give the list one element type.
            for (size_t pos : {size_t(0), size_t(1), size_t(3), size_t(100), String::npos}) {
                SCOPED_TRACE(std::string("text '") + t + "' needle '" + n + "' pos " + std::to_string(pos));
                // A miss is compared too, so String has to return the same npos value as
                // std::string.
                EXPECT_EQ(s.find(n, pos), r.find(n, pos));
                EXPECT_EQ(s.rfind(n, pos), r.rfind(n, pos));
                EXPECT_EQ(s.find_first_of(n, pos), r.find_first_of(n, pos));
                EXPECT_EQ(s.find_last_of(n, pos), r.find_last_of(n, pos));
                EXPECT_EQ(s.find_first_not_of(n, pos), r.find_first_not_of(n, pos));
                EXPECT_EQ(s.find_last_not_of(n, pos), r.find_last_not_of(n, pos));
                EXPECT_EQ(s.find(String(n), pos), r.find(n, pos));
                // The single-character overloads get the first character of the needle, which an
                // empty needle does not have.
                if (*n != '\0') {
                    EXPECT_EQ(s.find(*n, pos), r.find(*n, pos));
                    EXPECT_EQ(s.rfind(*n, pos), r.rfind(*n, pos));
                }
            }
        }
    }
}

// Replace with a source inside the string itself, for every position, length
// and source span of a small string, with and without spare capacity.
TEST(StringOps, ReplaceFromItselfMatchesStdString)
{
    for (size_t reserveTo : {size_t(0), size_t(64)}) {
        const std::string base = "0123456789";
        for (size_t pos = 0; pos <= base.size(); ++pos) {
            for (size_t count = 0; count <= base.size() - pos; ++count) {
                for (size_t from = 0; from <= base.size(); ++from) {
                    for (size_t length = 0; length <= base.size() - from; ++length) {
                        String s(base.c_str());
                        // This has to come before data() is taken, since reserving 64 moves the
                        // text to a new buffer. Without it, results over 15 characters reallocate
                        // during the replace; with it, even the longest result of 20 is edited in
                        // place.
                        s.reserve(reserveTo);
                        std::string r = base;
                        // The source can overlap the part being replaced and the tail that moves.
                        // Take pos 2, count 1, from 5, length 3: the answer is "015673456789". If
                        // the tail were shifted first and the source read afterwards, it would
                        // find "345" in place of "567".
                        s.replace(pos, count, s.data() + from, length);
                        r.replace(pos, count, r.data() + from, length);
                        ASSERT_EQ(std::string_view(s), r)
                            << "pos " << pos << " count " << count << " from " << from << " length "
                            << length << " reserve " << reserveTo;
                    }
                }
            }
        }
    }

    String self("abc");
    self.append(self);
    // Inserts "abcabc" after the first character of itself: "a", then "abcabc", then the remaining
    // "bcabc".
    self.insert(1, self);
    EXPECT_EQ(self, "aabcabcbcabc");
    self.assign(self, 2, 3);
    EXPECT_EQ(self, "bca");
    // A self-assignment on purpose, through a reference so that clang does not flag it.
    const String& same = self;
    self = same;
    EXPECT_EQ(self, "bca");
}

// A long random sequence of edits applied to a String and a std::string alike.
TEST(StringOps, RandomEditsMatchStdString)
{
    // The seed is fixed and the output of mt19937 is laid down by the standard, so a failing step
    // number can be reached again on the next run.
    std::mt19937 rng(20240611);
    String s;
    std::string r;
    // The limit is included, so a position may equal the size, which is the append case of insert
    // and replace.
    auto pick = [&](size_t limit) { return limit == 0 ? size_t(0) : size_t(rng() % (limit + 1)); };
    for (int step = 0; step < 20000; ++step) {
        const size_t size = r.size();
        const size_t pos = pick(size);
        // Limited to what is left after pos, so that both strings get a range wholly inside the
        // text.
        const size_t count = pick(size - pos);
        const size_t length = pick(40);
        const char c = static_cast<char>('a' + rng() % 26);
        const std::string text(length, c);
        switch (rng() % 12) {
        case 0: s.append(text.c_str()); r.append(text); break;
        case 1: s.insert(pos, text.c_str()); r.insert(pos, text); break;
        case 2: s.erase(pos, count); r.erase(pos, count); break;
        case 3: s.replace(pos, count, text.c_str()); r.replace(pos, count, text); break;
        case 4: s.replace(pos, count, length, c); r.replace(pos, count, length, c); break;
        case 5: s.push_back(c); r.push_back(c); break;
        // The new size is drawn once, for s, and r takes it from there. A second draw would give
        // the two strings different lengths.
        case 6: s.resize(pick(300), c); r.resize(s.size(), c); break;
        case 7: s = s.substr(pos, count); r = r.substr(pos, count); break;
        case 8: s.append(s, pos, count); r.append(r, pos, count); break;
        case 9: {
            const size_t from = pick(size);
            const size_t span = pick(size - from);
            s.insert(pos, s, from, span);
            r.insert(pos, r, from, span);
            break;
        }
        // Only r is guarded, because String accepts pop_back when empty.
        case 10: s.pop_back(); if (!r.empty()) r.pop_back(); break;
        // Clearing happens in one of eight of these draws, so the text is usually long enough for
        // the other edits to matter. Shrinking changes no characters, so r has nothing to do.
        case 11: if (rng() % 8 == 0) { s.clear(); r.clear(); } else { s.shrink_to_fit(); } break;
        }
        // Fatal, because after the first difference each later step would differ as well.
        ASSERT_EQ(std::string_view(s), r) << "step " << step;
        ASSERT_EQ(s.c_str()[s.size()], '\0') << "step " << step;
        ASSERT_GE(s.capacity(), s.size());
    }
}

TEST(StringConversion, Numbers)
{
    EXPECT_EQ(String(-15), "-15");
    EXPECT_EQ(String(0), "0");
    // INT_MIN has no positive counterpart in int, so a conversion that simply negated the value
    // would overflow.
    EXPECT_EQ(String(INT_MIN), "-2147483648");
    EXPECT_EQ(String(uint32_t(4294967295u)), "4294967295");
    EXPECT_EQ(String(uint64_t(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(String(uint64_t(0)), "0");
    EXPECT_EQ(String(1.5f), "1.500000");
    EXPECT_EQ(String(-0.25f), "-0.250000");
    // 39 digits before the point, the point and 6 decimals make 46 characters, far more than fit
    // inline.
    EXPECT_EQ(String(3.4e38f).size(), 46u);
}

TEST(StringConversion, FloatIgnoresTheProcessLocale)
{
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"};
    // Called with null, setlocale only reports the current setting. The text is copied because a
    // later setlocale call may overwrite the returned buffer.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* chosen = nullptr;
    for (const char* name : locales) {
        // A refused name leaves the locale as it was, so when the whole list fails there is
        // nothing to restore.
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr)
        SKIP_MACHINE_LACKS("a locale with a decimal comma");
    // Both values have to be built while the comma locale is active. The old locale returns before
    // the checks, because the setting belongs to the whole process and would reach other tests.
    String value(1.5f);
    String negative(-2.75f);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(value, "1.500000") << "under " << chosen;
    EXPECT_EQ(negative, "-2.750000") << "under " << chosen;
}

TEST(StringOutput, WritesTheCharactersToAStream)
{
    std::ostringstream out;
    String s("a\0b", 3);
    out << String("text ") << s << DebugString(" debug");
    // 5 + 3 + 6 = 14 characters, the NUL among them, so output goes by length and does not stop at
    // the NUL.
    EXPECT_EQ(out.str(), std::string("text a\0b debug", 14));

    std::ostringstream padded;
    // The field width of the stream is respected: 2 characters in a field of 6 get 4 blanks in
    // front.
    padded.width(6);
    padded << String("ab");
    EXPECT_EQ(padded.str(), "    ab");
}
