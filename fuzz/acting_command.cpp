// Stage directions of dialog lines: the commands between braces cut out of
// the text, each parsed (the first line of the input is the actor), kept in
// line order, stops given their targets, then selected and reported.
#include "FuzzSupport.h"

#include "anim/ActingCommandSequence.h"
#include "dialog/classic/DialogTextUtils.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::QuietConsole();
    const char* text = reinterpret_cast<const char*>(data);
    const char* newline = std::find(text, text + size, '\n');
    const String actor(text, static_cast<size_t>(newline - text));
    const String line(newline == text + size ? text : newline + 1,
                      newline == text + size ? size : size - static_cast<size_t>(newline - text) - 1);

    DCArray<String> commands;
    DCArray<Range> spans;
    ExtractDelimitedText(line, commands, DialogDelimiters::kActingOpen, DialogDelimiters::kActingClose, &spans);
    ActingCommandSequence sequence;
    for (int i = 0; i < commands.GetSize(); ++i) {
        ActingCommandSequence::Context context(commands[i], actor);
        context.mLinePosition = line.empty() ? 0.0f : static_cast<float>(spans[i].min) / static_cast<float>(line.size());
        if (sequence.InsertSorted(context) == nullptr)
            __builtin_trap();
        float seconds = 0.0f;
        context.FindFloat("pausetime", &seconds);
        context.FindFloat("linelength", &seconds);
    }
    sequence.ResolveStopTargets();
    for (int i = 1; i < sequence.mContexts.GetSize(); ++i) {
        if (sequence.mContexts[i - 1].mLinePosition > sequence.mContexts[i].mLinePosition)
            __builtin_trap();
    }
    ActingCommandSequence looks;
    const int32_t look = ActingCommandSequence::eTargetLook;
    sequence.Select(looks, &look, nullptr, &actor);
    ReportUnparsedActingCommands(line, actor);
    return 0;
}
