// Engine command texts: the tokenizer, with the default and with given
// delimiters, and the name filter lists. The first line is the filter list,
// the rest the command text.
#include "FuzzSupport.h"

#include "GameApp/CommandLineText.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const char* newline = std::find(text, text + size, '\n');
    const String filter(text, static_cast<size_t>(newline - text));
    const String command(text, size);

    DCArray<String> tokens;
    Tokenize(command, tokens);
    // Every token is a piece of the text.
    for (const String& token : tokens) {
        if (token.size() > command.size())
            __builtin_trap();
    }
    DCArray<String> byComma;
    const String delimiters(",;");
    Tokenize(command, byComma, &delimiters);
    for (const String& token : tokens)
        MatchesFilterList(token, filter);
    return 0;
}
