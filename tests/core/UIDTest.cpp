// Unique ids: the generator's sequence, its wrap before 0x7FFFFFFF, and the
// owners it numbers.
#include "core/UID.h"

#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace {

const char kWrapMessage[] = "Wrapping unique ID generator around to beginning...";

TEST(UIDTest, GeneratorCountsFromOneAndPeeksWithoutAdvancing)
{
    ConsoleCaptureBase console;
    UID::Generator generator;
    EXPECT_EQ(generator.GetNextUniqueID(false), 1);
    EXPECT_EQ(generator.GetNextUniqueID(false), 1);
    EXPECT_EQ(generator.GetNextUniqueID(true), 1);
    EXPECT_EQ(generator.GetNextUniqueID(true), 2);
    EXPECT_EQ(generator.GetNextUniqueID(true), 3);
    // The counter holds the id to hand out next, so it stands at 4 once 3 has been taken.
    EXPECT_EQ(generator.miNextUniqueID, 4);

    generator.Reset();
    EXPECT_EQ(generator.GetNextUniqueID(true), 1);
    EXPECT_EQ(UID::Generator::UninitUID(), -1);
    EXPECT_TRUE(console.Captured().empty());
}

TEST(UIDTest, GeneratorWrapsBeforeTheLargestIdWithOneMessage)
{
    ConsoleCaptureBase console;
    UID::Generator generator;
    // 0x7FFFFFFE is the last id handed out. Taking it leaves the counter at 0x7FFFFFFF, which is
    // not returned: the next call wraps to 1, and the message appears then, not before.
    generator.miNextUniqueID = 0x7FFFFFFE;
    EXPECT_EQ(generator.GetNextUniqueID(true), 0x7FFFFFFE);
    EXPECT_EQ(console.Count(kWrapMessage), 0);

    // Peeking at the wrap already wraps.
    EXPECT_EQ(generator.GetNextUniqueID(false), 1);
    // The peek has already set the counter back to 1, so taking the id returns 1 again and prints
    // no second message.
    EXPECT_EQ(generator.GetNextUniqueID(true), 1);
    EXPECT_EQ(generator.GetNextUniqueID(true), 2);
    ASSERT_EQ(console.Captured().size(), 1u);
    const CapturedLine& line = console.Captured()[0];
    EXPECT_EQ(line.mText, kWrapMessage);
    EXPECT_EQ(line.mLevel, 0);
    EXPECT_EQ(line.mChannel, "");
}

TEST(UIDTest, OwnersTakeIdsFromTheirGenerator)
{
    ConsoleCaptureBase console;
    UID::Owner unset;
    EXPECT_EQ(unset.miUniqueID, -1);

    UID::Generator generator;
    UID::Owner first(generator);
    UID::Owner second(generator);
    EXPECT_EQ(first.miUniqueID, 1);
    EXPECT_EQ(second.miUniqueID, 2);
    EXPECT_EQ(generator.miNextUniqueID, 3);

    // A copied owner carries the same id as its source and takes nothing from the generator, whose
    // counter stays at 3.
    UID::Owner copy(second);
    EXPECT_EQ(copy.miUniqueID, 2);
    EXPECT_EQ(generator.miNextUniqueID, 3);

    // Constructing an owner goes through the same wrap: it gets 1, and the counter moves on to 2.
    generator.miNextUniqueID = 0x7FFFFFFF;
    UID::Owner wrapped(generator);
    EXPECT_EQ(wrapped.miUniqueID, 1);
    EXPECT_EQ(generator.miNextUniqueID, 2);
    EXPECT_EQ(console.Count(kWrapMessage), 1);
}

} // namespace
