// The stage directions of whole dialog lines: the commands between braces
// cut out with their places in the line, parsed, and those that do not
// parse listed under their heading. Braces do not nest; an unclosed one
// holds no command.
#include "anim/ActingCommandSequence.h"
#include "dialog/classic/DialogResource.h"
#include "dialog/classic/DialogTextUtils.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

using Context = ActingCommandSequence::Context;

// Checks how stage directions in braces are cut from a line, parsed and reported. ParseLine runs
// the steps by hand (extract, parse, sort by place, resolve stops) and flattens each command to
// one string, so a table row can state the whole outcome. The same lines then go through the
// report function, and the last test reaches the check through a DialogLine. The heading is
// expected only when at least one command fails.
const std::string kHeading = "The following acting commands failed to parse:\n"
                             "-----------------------------------------------------\n";

// "text|parsed|target|command|position" per command, in line order.
std::vector<std::string> ParseLine(const char* line)
{
    const String text(line);
    DCArray<String> commands;
    DCArray<Range> spans;
    ExtractDelimitedText(text, commands, DialogDelimiters::kActingOpen, DialogDelimiters::kActingClose, &spans);
    ActingCommandSequence sequence;
    for (int i = 0; i < commands.GetSize(); ++i) {
        Context context(commands[i], String("Narrator"));
        // The place is the opening brace's offset divided by the line's length, braces included.
        // In "Hold on {pause 1.5} there {stop}" the braces open at 8 and 26 of 32 characters,
        // giving 0.25 and 0.81. An empty line has no commands, so the division is never reached
        // with a zero length.
        context.mLinePosition = static_cast<float>(spans[i].min) / static_cast<float>(text.size());
        sequence.InsertSorted(context);
    }
    // Must follow the last insert, because a stop takes its target from the command before it: 3
    // after a pause, 1 after a look at the camera.
    sequence.ResolveStopTargets();
    std::vector<std::string> out;
    for (int i = 0; i < sequence.mContexts.GetSize(); ++i) {
        const Context& c = sequence.mContexts[i];
        char position[32];
        std::snprintf(position, sizeof position, "%.2f", c.mLinePosition);
        // Pairing by index works because offsets rise in the order of extraction, so sorting
        // leaves the order unchanged.
        out.push_back(std::string(commands[i].c_str()) + "|" + (c.mbParsed ? "yes" : "no") + "|" +
                      std::to_string(c.mTarget) + "|" + std::to_string(c.mCommand) + "|" + position);
    }
    return out;
}

TEST(ActingLine, LinesGiveTheirCommandsAndPlaces)
{
    const struct {
        const char* mLine;
        std::vector<std::string> mCommands;
        std::string mReport;
    } kCases[] = {
        {"Hello there.", {}, ""},
        {"{look at cam}Hello.", {"look at cam|yes|1|0|0.00"}, ""},
        {"Hold on {pause 1.5} there {stop}", {"pause 1.5|yes|3|2|0.25", "stop|yes|3|1|0.81"}, ""},
        {"{look at cam}Well {stop}.", {"look at cam|yes|1|0|0.00", "stop|yes|1|1|0.72"}, ""},
        // Nested: the inner opening brace belongs to the command.
        {"A {look {at} cam} B", {"look {at|no|1|0|0.11"}, kHeading + "- look {at\n"},
        // Unclosed and stray braces hold nothing.
        {"A {look at cam", {}, ""},
        {"A } look {", {}, ""},
        {"{}{s 2}", {"|no|3|0|0.00", "s 2|yes|3|3|0.29"}, kHeading + "- \n"},
        {"{dance} {Pause 2} {s 2,5}", {"dance|no|3|0|0.00", "Pause 2|no|3|0|0.32", "s 2,5|yes|3|3|0.72"},
         kHeading + "- dance\n- Pause 2\n"},
        {"{silent 3.5} ...", {"silent 3.5|yes|3|3|0.00"}, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mLine);
        EXPECT_EQ(ParseLine(c.mLine), c.mCommands);
        EXPECT_EQ(std::string(ReportUnparsedActingCommands(String(c.mLine), String("Narrator")).c_str()), c.mReport);
    }
}

TEST(ActingLine, ALineChecksItsCommandsWithItsSpeaker)
{
    DialogLine line;
    // Text and prefix go straight into the proxy's cache, so the check needs no language database.
    line.mLangResProxy.mCache.mText = "{look at cam} Go {wander off} now {alias}";
    line.mLangResProxy.mCache.mPrefix = "Narrator";
    String report;
    EXPECT_FALSE(line.CheckActingCommands(report));
    EXPECT_EQ(std::string(report.c_str()), kHeading + "- wander off\n- alias\n");
    line.mLangResProxy.mCache.mText = "Plain words.";
    // The report still holds the two failures from above, so this also shows that a clean line
    // empties it.
    EXPECT_TRUE(line.CheckActingCommands(report));
    EXPECT_TRUE(report.empty());
}

} // namespace
