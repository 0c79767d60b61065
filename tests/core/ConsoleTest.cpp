/*
 * Tests the ring buffer that stores console lines and the console that writes into it. Characters
 * go into the current line of the ring; a line feed completes that line, hands it to the listeners
 * and, if echo is on, to one of the standard streams. After writing, many tests walk the whole
 * ring with CheckRing and compare what is left with the newest lines written. The fixture makes
 * its own console the global one for the length of a test and puts the earlier one back
 * afterwards, because stream output goes to the global console.
 */
#include "core/Callback.h"
#include "core/Console.h"
#include "core/GPool.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TextBuffer.h"
#include "platform/os/OsDebugOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using Line = TextBuffer::Line;

namespace {

// ---- Ring checks -------------------------------------------------------------

// Longest text a line keeps: what still leaves room behind it (records on
// 8-byte boundaries) for the next line's header and four text bytes, with at
// least one byte to spare.
size_t MaxLineText(const TextBuffer& ring)
{
    // With a 32-byte header and a capacity of 2048: 2048 - 32 - 5 = 2011, rounded down to 2008.
    // Less the line's own header and its NUL, 1975 characters of text remain.
    size_t usable = (static_cast<size_t>(ring.GetCapacity()) - sizeof(Line) - 5) / alignof(Line) * alignof(Line);
    return usable - sizeof(Line) - 1;
}

// Walks the ring oldest first and checks every record on the way: inside the
// ring, aligned, a sane length, NUL-terminated at it, no overlap with another
// record, links inside the ring, ending at the current line. Fills texts with
// the completed lines (the current one excluded).
void CheckRing(const TextBuffer& ring, std::vector<std::string>* texts)
{
    // The ASSERT macros leave only this function, not the test that called it. Callers that must
    // stop on a broken ring wrap the call in ASSERT_NO_FATAL_FAILURE.
    texts->clear();
    const char* begin = ring.GetBegin();
    const char* end = ring.GetEnd();
    ASSERT_NE(begin, nullptr);
    ASSERT_EQ(end - begin, ring.GetCapacity());
    const Line* current = ring.GetCurrentLine();
    std::vector<std::pair<const char*, const char*>> spans;
    // Each record takes at least a header, so more lines than this cannot fit. The limit turns a
    // chain that loops back on itself into a failure instead of an endless walk.
    const size_t maxLines = static_cast<size_t>(ring.GetCapacity()) / sizeof(Line) + 1;
    const Line* last = nullptr;
    for (const Line* line = ring.GetFirstLine(); line; line = ring.GetNextLine(line)) {
        ASSERT_LE(spans.size(), maxLines) << "the walk does not end";
        const char* at = reinterpret_cast<const char*>(line);
        ASSERT_GE(at, begin);
        ASSERT_LE(at + sizeof(Line), end);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % alignof(Line), 0u);
        // mLength counts the terminator: \"abc\" has length 4, and an empty line has 1.
        ASSERT_GE(line->mLength, 1);
        ASSERT_LE(at + sizeof(Line) + line->mLength, end);
        ASSERT_EQ(line->GetText()[line->mLength - 1], '\0');
        // Together with the check above, this also rules out a NUL in the middle of the text.
        ASSERT_EQ(std::strlen(line->GetText()), static_cast<size_t>(line->mLength - 1));
        // A record whose text was moved to the start of the ring is only a leftover, and the walk
        // must step over it.
        ASSERT_EQ(line->mFlags & Line::eMovedToStart, 0u);
        if (line->mpNext != nullptr) {
            const char* next = reinterpret_cast<const char*>(line->mpNext);
            ASSERT_GE(next, begin);
            ASSERT_LT(next, end);
        }
        spans.emplace_back(at, at + sizeof(Line) + line->mLength);
        // The current line is still being written, so it is checked like the others but not
        // reported as a completed one.
        if (line != current)
            texts->emplace_back(line->GetText());
        last = line;
    }
    ASSERT_EQ(last, current) << "the walk must end at the current line";
    // The walk goes by age, and the ring wraps, so addresses are out of order. Once sorted by
    // start, it is enough to compare each record with its neighbour.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        ASSERT_LE(spans[i - 1].second, spans[i].first) << "two lines overlap";
}

// The lines still in the ring must be the newest ones written, in order.
void ExpectNewestLines(const std::vector<std::string>& inRing, const std::vector<std::string>& written)
{
    // Also guards the subtraction below, which would wrap around if the ring held more lines than
    // were written.
    ASSERT_LE(inRing.size(), written.size());
    size_t offset = written.size() - inRing.size();
    for (size_t i = 0; i < inRing.size(); ++i)
        ASSERT_EQ(inRing[i], written[offset + i]) << "line " << i << " of " << inRing.size();
}

void Write(TextBuffer& ring, const std::string& text)
{
    for (char c : text)
        ring.Append(c);
}

std::string Pattern(size_t length, unsigned seed)
{
    // The step of 7 has no common factor with 26, so the letters repeat only after 26 characters:
    // seed 0 begins a, h, o. A lost or shifted character therefore shows up in the comparison, and
    // the text never holds a line feed or a NUL.
    std::string s(length, ' ');
    for (size_t i = 0; i < length; ++i)
        s[i] = static_cast<char>('a' + (seed + i * 7) % 26);
    return s;
}

// ---- Console fixture -----------------------------------------------------------

struct Received {
    // The text is copied because the ring reuses the record for later lines. The channel stays a
    // bare pointer, so a test can check that the very pointer it passed comes back.
    std::string text;
    int32_t level;
    const char* channel;
};
// Record is a plain function without a context argument, so what it receives has to go into a
// global. SetUp empties it, since it outlives each test.
std::vector<Received> gReceived;

void Record(Line* line)
{
    gReceived.push_back({line->GetText(), line->mLevel, line->mpChannel});
}

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        gReceived.clear();
        // Must be read before SetGlobal replaces it, or TearDown would put back the console of
        // this test, which is about to be destroyed.
        mpPrevious = ConsoleBase::GetGlobal();
        mConsole.SetEchoToStdStreams(false);
        ConsoleBase::SetGlobal(&mConsole);
        // The listener is not deleted here: the console owns it and deletes it on destruction.
        mConsole.AddListener(new ConsoleBase::Listener(&Record, 4));
    }
    void TearDown() override { ConsoleBase::SetGlobal(mpPrevious); }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const Received& r : gReceived)
            out.push_back(r.text);
        return out;
    }

    ConsoleBase mConsole;
    ConsoleBase* mpPrevious = nullptr;
};

} // namespace

// ---- TextBuffer -----------------------------------------------------------------

TEST(TextBuffer, StartsWithOneEmptyLine)
{
    TextBuffer ring(2048);
    std::vector<std::string> texts;
    CheckRing(ring, &texts);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(ring.GetFirstLine(), ring.GetCurrentLine());
    EXPECT_STREQ(ring.GetCurrentLine()->GetText(), "");
}

TEST(TextBuffer, OverlongLineThenManyShortLinesKeepTheRingSound)
{
    TextBuffer ring(2048);
    std::vector<std::string> written, texts;

    // Longer than the whole ring. Characters beyond the longest text a line can keep are dropped,
    // but the line feed must still complete the line.
    std::string longLine = Pattern(3072, 0);
    Write(ring, longLine + "\n");
    written.push_back(longLine.substr(0, MaxLineText(ring)));
    ASSERT_NO_FATAL_FAILURE(CheckRing(ring, &texts));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), written.back()) << "the start of the long line is kept";

    for (int i = 0; i < 10000; ++i) {
        std::string line = "line " + std::to_string(i);
        Write(ring, line + "\n");
        written.push_back(line);
        // Checked after each line and not just at the end, so that every position at which a short
        // line can meet the end of the ring is seen.
        ASSERT_NO_FATAL_FAILURE(CheckRing(ring, &texts)) << "after " << line;
        ASSERT_NO_FATAL_FAILURE(ExpectNewestLines(texts, written));
        ASSERT_FALSE(texts.empty());
        ASSERT_EQ(texts.back(), line);
    }
    // 10-byte lines take 48 bytes each: the ring holds about 40 of them.
    EXPECT_GE(texts.size(), 35u);
}

TEST(TextBuffer, LineReachingTheEndContinuesAtTheStart)
{
    TextBuffer ring(2048);
    std::vector<std::string> written, texts;
    // Each of these lines takes 32 + 100 + 1 bytes, rounded up to 136 with a 32-byte header. The
    // loop stops once the current line starts close enough to the end for the next text not to
    // fit.
    for (unsigned i = 0; ring.GetCurrentLine() < reinterpret_cast<const Line*>(ring.GetBegin() + 1700); ++i) {
        written.push_back(Pattern(100, i));
        Write(ring, written.back() + "\n");
    }
    const Line* left = ring.GetCurrentLine();
    size_t room = static_cast<size_t>(ring.GetEnd() - reinterpret_cast<const char*>(left)) - sizeof(Line);

    // 150 characters more than fit behind the current line. There is no line feed yet, so the move
    // happens in the middle of an unfinished line.
    std::string moved = Pattern(room + 150, 99);
    Write(ring, moved);
    // The line continues at the first byte of the ring, and the part already written must have
    // been carried along, so the text is compared as a whole.
    EXPECT_EQ(reinterpret_cast<const char*>(ring.GetCurrentLine()), ring.GetBegin());
    EXPECT_EQ(std::string(ring.GetCurrentLine()->GetText()), moved);
    // The old record stays where it was and is marked, which lets the walk pass over it.
    EXPECT_NE(left->mFlags & Line::eMovedToStart, 0u);
    ASSERT_NO_FATAL_FAILURE(CheckRing(ring, &texts));
    ASSERT_NO_FATAL_FAILURE(ExpectNewestLines(texts, written));
    EXPECT_FALSE(texts.empty()) << "lines past the moved text stay readable";

    // Only now is the moved line complete, so it appears among the texts as the newest one.
    Write(ring, "\n");
    written.push_back(moved);
    ASSERT_NO_FATAL_FAILURE(CheckRing(ring, &texts));
    ASSERT_NO_FATAL_FAILURE(ExpectNewestLines(texts, written));
    EXPECT_EQ(texts.back(), moved);
}

TEST(TextBuffer, MixedLengthsKeepTheNewestLines)
{
    // Lengths from empty to beyond the ring, in an order that makes lines
    // wrap, move to the start and overwrite many older ones at once.
    const size_t lengths[] = {0, 3, 17, 40, 90, 250, 700, 1200, 1900, 1990, 2015, 2016, 2100, 3000};
    // 300 and 1001 are not multiples of 8, so the ends of these rings do not fall on a record
    // boundary.
    for (int capacity : {2048, 300, 1001}) {
        TextBuffer ring(capacity);
        std::vector<std::string> written, texts;
        uint32_t state = 12345;
        for (int i = 0; i < 3000; ++i) {
            // A small generator with fixed constants. The unsigned product wraps by definition,
            // and because the state restarts for each capacity, all three rings see the same
            // sequence of lines.
            state = state * 1664525u + 1013904223u;
            size_t length = lengths[(state >> 16) % std::size(lengths)];
            if ((state >> 8) % 3 == 0)
                length = (state >> 4) % 64; // mostly short lines
            std::string line = Pattern(length, state);
            Write(ring, line + "\n");
            // Records what the ring can keep and not what was sent. A ring of 300 bytes with a
            // 32-byte header keeps 223 characters, so even the 250-character line is cut there.
            written.push_back(line.substr(0, MaxLineText(ring)));
            ASSERT_NO_FATAL_FAILURE(CheckRing(ring, &texts)) << "capacity " << capacity << ", line " << i;
            ASSERT_NO_FATAL_FAILURE(ExpectNewestLines(texts, written)) << "capacity " << capacity;
            // Even a line of the greatest length must survive its own line feed: the longest text
            // is chosen so that the next line's header still fits behind it.
            ASSERT_FALSE(texts.empty()) << "capacity " << capacity << ", line " << i << ", length " << line.size();
            ASSERT_EQ(texts.back(), written.back());
        }
    }
}

// ---- Console --------------------------------------------------------------------

namespace {

struct OutputCase {
    int32_t threshold;
    int32_t echoLevel;
    int32_t level;
    const char* channel;
    const char* debugOutput; // standard output
    const char* errorOutput; // standard error
};

// A level up to the threshold goes to standard output as plain text. A higher one goes to standard
// error with a tag, as long as it does not exceed the echo level, and otherwise to neither. With
// threshold 0 and echo level 1, level 1 is tagged on standard error and level 2 is dropped.
const OutputCase kOutputCases[] = {
    {0, 5, 0, "FileSystem", "abc\n", ""},
    {0, 5, 1, "FileSystem", "", "[FileSystem:1] abc\n"},
    {0, 5, 2, nullptr, "", "[2] abc\n"},
    {0, 5, 5, "Cache", "", "[Cache:5] abc\n"},
    {0, 5, -1, nullptr, "abc\n", ""}, // the comparison is signed
    {2, 5, 2, "Render", "abc\n", ""},
    {2, 5, 3, "Render", "", "[Render:3] abc\n"},
    // The default echo level: warnings yes, the caches' reports no.
    {0, 1, 1, "Sound", "", "[Sound:1] abc\n"},
    {0, 1, 2, "Cache", "", ""},
    {0, 0, 1, nullptr, "", ""},
    {0, 0, 0, nullptr, "abc\n", ""},
};

class ConsoleOutput : public ConsoleTest, public testing::WithParamInterface<OutputCase> {};

} // namespace

TEST_P(ConsoleOutput, LineGoesToListenersAndToOneStream)
{
    const OutputCase& c = GetParam();
    // SetUp switched the echo off to keep the other tests quiet.
    mConsole.SetEchoToStdStreams(true);
    mConsole.mDebugOutputThreshold = c.threshold;
    // The echo level belongs to the process and not to the console. It is put back before the
    // checks, so a failing ASSERT cannot leave it changed for later tests.
    const int echoLevel = OS::ConsoleEchoLevel();
    OS::SetConsoleEchoLevel(c.echoLevel);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ConsoleLog(c.level, c.channel) << "abc";
    // ConsoleLog set the level and channel on the global console, which is this one, so a line
    // feed written here completes the same line.
    mConsole << "\n";
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    OS::SetConsoleEchoLevel(echoLevel);

    EXPECT_EQ(out, c.debugOutput);
    EXPECT_EQ(err, c.errorOutput);
    // The listener gets the line in every case, including those where neither stream shows it, and
    // without the tag.
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gReceived[0].text, "abc");
    EXPECT_EQ(gReceived[0].level, c.level);
    EXPECT_EQ(gReceived[0].channel, c.channel);
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleOutput, testing::ValuesIn(kOutputCases));

TEST_F(ConsoleTest, LevelAndChannelAreTakenAtTheLineFeed)
{
    ConsoleLog(0, "Cache") << "first half ";
    // The second call continues the unfinished line and replaces its level and channel, so the
    // first half is reported under them too.
    ConsoleLog(2, "FileSystem") << "second half\n";
    mConsole << "next";
    mConsole.mLevel = 4;
    mConsole << "\n";
    ASSERT_EQ(gReceived.size(), 2u);
    EXPECT_EQ(gReceived[0].text, "first half second half");
    EXPECT_EQ(gReceived[0].level, 2);
    EXPECT_STREQ(gReceived[0].channel, "FileSystem");
    EXPECT_EQ(gReceived[1].text, "next");
    EXPECT_EQ(gReceived[1].level, 4);
}

TEST_F(ConsoleTest, LinesNeverHoldTheirLineFeed)
{
    mConsole << "\n";
    mConsole << "a\nb\n\nc\n";
    // A line feed on its own completes an empty line, which is delivered and stored like any
    // other.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"", "a", "b", "", "c"}));
    std::vector<std::string> texts;
    CheckRing(mConsole.GetTextBuffer(), &texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"", "a", "b", "", "c"}));
}

TEST_F(ConsoleTest, InsertionsOfEachKind)
{
    mConsole << "n=" << 42 << " " << String("s") << " " << DebugString("d") << " [" << Symbol("Scene") << "] "
             << 7u << " " << 2.5 << " " << -3 << " " << 5000000000ull << '!' << "\n";
    // A null text adds nothing and must not stop the console from writing: the text after it
    // arrives in the same line.
    mConsole << static_cast<const char*>(nullptr) << "still writing\n";
    EXPECT_EQ(Texts(), (std::vector<std::string>{"n=42 s d [] 7 2.5 -3 5000000000!", "still writing"}));
}

TEST_F(ConsoleTest, DisabledConsoleChangesNothing)
{
    mConsole << "kept\n";
    // Kept to show that even the line feed is ignored while the console is disabled: the current
    // line is still the same record and still empty.
    const Line* current = mConsole.GetTextBuffer().GetCurrentLine();
    mConsole.mbEnabled = false;
    mConsole << "text " << String("s") << DebugString("d") << 1 << 2.0 << 'c' << Symbol("x") << "\n";
    EXPECT_EQ(Texts(), std::vector<std::string>{"kept"});
    EXPECT_EQ(mConsole.GetTextBuffer().GetCurrentLine(), current);
    EXPECT_STREQ(current->GetText(), "");

    mConsole.mbEnabled = true;
    mConsole << "after\n";
    // Nothing written in the meantime was held back, or it would appear in front of \"after\".
    EXPECT_EQ(Texts(), (std::vector<std::string>{"kept", "after"}));
}

TEST_F(ConsoleTest, PrintfPutCharPutTextIgnoreEnabled)
{
    mConsole.mbEnabled = false;
    // These three calls do not look at mbEnabled. None of them ends the line by itself, so they
    // build one line until the line feed in the last text.
    mConsole.Printf("%d-%s", 12, "x");
    mConsole.PutChar('!');
    mConsole.PutText(" tail\n");
    mConsole.PutText(nullptr);
    EXPECT_EQ(Texts(), std::vector<std::string>{"12-x! tail"});

    gReceived.clear();
    std::string big(1500, 'p');
    // Formatted text is cut to 1023 characters. The line feed comes from a separate call, since at
    // the end of this text it would be cut off as well.
    mConsole.Printf("%s", big.c_str());
    mConsole.PutChar('\n');
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gReceived[0].text, std::string(1023, 'p'));
}

TEST_F(ConsoleTest, MessageLongerThanThePutAreaAndTheRing)
{
    std::string text = Pattern(5000, 1);
    mConsole << text.c_str() << "\n" << "short\n";
    ASSERT_EQ(gReceived.size(), 2u);
    // Two limits meet here, and only the one of the ring may cut the text. The line that follows
    // must start clean.
    EXPECT_EQ(gReceived[0].text, text.substr(0, MaxLineText(mConsole.GetTextBuffer())));
    EXPECT_EQ(gReceived[1].text, "short");
    std::vector<std::string> texts;
    ASSERT_NO_FATAL_FAILURE(CheckRing(mConsole.GetTextBuffer(), &texts));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "short");
}

TEST_F(ConsoleTest, GlobalConsoleFallsBackToTheDefault)
{
    EXPECT_EQ(ConsoleBase::GetGlobal(), &mConsole);
    EXPECT_EQ(&ConsoleLog(3, "Cache"), &mConsole);
    EXPECT_EQ(mConsole.mLevel, 3);
    EXPECT_STREQ(mConsole.mpChannel, "Cache");

    ConsoleBase::SetGlobal(nullptr);
    // Without a global console a default one is returned, and the same one on each call, so
    // callers such as ConsoleLog need no null check.
    ConsoleBase* fallback = ConsoleBase::GetGlobal();
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback, &mConsole);
    EXPECT_EQ(ConsoleBase::GetGlobal(), fallback);

    auto* temporary = new ConsoleBase();
    ConsoleBase::SetGlobal(temporary);
    EXPECT_EQ(ConsoleBase::GetGlobal(), temporary);
    // Destroying the console that is currently global must also unset it. Otherwise GetGlobal
    // would return a pointer to freed memory.
    delete temporary;
    EXPECT_EQ(ConsoleBase::GetGlobal(), fallback);
}

TEST_F(ConsoleTest, AnyConsolesStreamWritesIntoTheGlobalConsole)
{
    ConsoleBase other;
    other.SetEchoToStdStreams(false);
    mConsole.mLevel = 1;
    // Differs from the level of the global console, so the check below shows whose level was used.
    other.mLevel = 5;
    other << "through other\n";
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gReceived[0].text, "through other");
    EXPECT_EQ(gReceived[0].level, 1) << "the receiving console's level applies";
}

namespace {

// Listener functions receive only the line, so the console and the listener they act on are passed
// through these globals. The test sets them before the first line is written.
ConsoleBase* gConsole = nullptr;
ConsoleBase::Listener* gSelf = nullptr;
int gSelfCalls = 0;

void RemoveSelf(Line*)
{
    ++gSelfCalls;
    // Runs while the console is still handing out the line, so the removal must not make it skip
    // or repeat the listeners that follow.
    gConsole->RemoveListener(gSelf);
}

void WriteBack(Line* line)
{
    *gConsole << "echo of " << line->GetText() << "\n";
}

} // namespace

TEST_F(ConsoleTest, ListenersMayRemoveThemselvesAndWrite)
{
    gConsole = &mConsole;
    gSelfCalls = 0;
    gSelf = new ConsoleBase::Listener(&RemoveSelf, 4);
    auto* writer = new ConsoleBase::Listener(&WriteBack, 4);
    mConsole.AddListener(gSelf);
    mConsole.AddListener(writer);

    mConsole << "one\n";
    // Removing a listener gives it back to the caller, who then deletes it. Deleting it first
    // would leave the console with a dangling pointer.
    mConsole.RemoveListener(writer);
    delete writer;
    mConsole << "two\n";

    // One call for several lines: the removal made during the first one took effect. The console
    // no longer owns the listener, so the test deletes it.
    EXPECT_EQ(gSelfCalls, 1);
    delete gSelf;
    // The listener's own line is a line of its own in the ring, and is not
    // handed to the listeners again.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"one", "two"}));
    std::vector<std::string> texts;
    ASSERT_NO_FATAL_FAILURE(CheckRing(mConsole.GetTextBuffer(), &texts));
    // The echo stands between the two lines, which also shows that the writer was still called
    // after the listener before it had removed itself.
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "echo of one", "two"}));
}

TEST_F(ConsoleTest, RemoveListenerDropsEveryEntryOfIt)
{
    auto* twice = new ConsoleBase::Listener(&Record, 2);
    mConsole.AddListener(twice);
    mConsole.AddListener(twice);
    mConsole.AddListener(nullptr);
    mConsole << "x\n";
    // Two calls for the listener added twice and one for the fixture's own. The null entry is
    // ignored.
    EXPECT_EQ(gReceived.size(), 3u);
    mConsole.RemoveListener(twice);
    mConsole << "y\n";
    // Only the fixture's listener is left. An entry that stayed behind would point to freed memory
    // after the delete below and be deleted again with the console.
    EXPECT_EQ(gReceived.size(), 4u);
    delete twice;
}

TEST(ConsoleLifetime, DestructionDeletesTheListenersItHolds)
{
    // Listeners are allocated from the pool for blocks of their size, so its used bytes show
    // whether they were freed. The count is compared with an earlier reading because other objects
    // may be using the same pool.
    GPool* pool = GPool::FindPool(sizeof(ConsoleBase::Listener));
    ASSERT_NE(pool, nullptr);
    size_t before = pool->GetUsedBytes();
    {
        ConsoleBase console;
        console.AddListener(new ConsoleBase::Listener(&Record, 4));
        console.AddListener(new ConsoleBase::Listener(&Record, 3));
        EXPECT_EQ(pool->GetUsedBytes(), before + 2 * pool->GetBlockSize());
    }
    EXPECT_EQ(pool->GetUsedBytes(), before);
}

TEST(ConsoleDebugOutput, DebugPrintfCutsAt1023Characters)
{
    std::string big(1500, 'q');
    testing::internal::CaptureStdout();
    OS::DebugPrintf("%s", big.c_str());
    OS::DebugPrintf("%d|%s\n", 7, "end");
    std::string out = testing::internal::GetCapturedStdout();
    // No line feed is added when the text is cut, so the output of the second call follows on the
    // same line.
    EXPECT_EQ(out, std::string(1023, 'q') + "7|end\n");
}
