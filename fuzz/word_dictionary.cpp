// Dictionary word files: the records read into the word list, then the list
// asked for a word and for the longest word in a text made of the input. A
// damaged file adds no word.
#include "FuzzSupport.h"

#include "script/WordDictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WordDictionary dictionary;
    dictionary.Reset();
    const bool whole = dictionary.AddWords(data, size);
    const size_t textLength = size < 64 ? size : 64;
    const String text(reinterpret_cast<const char*>(data), textLength);
    dictionary.Match(text);
    const String found = dictionary.FindWord(text, static_cast<int>(size % 8) - 1);
    if (!whole && !found.empty())
        __builtin_trap();
    return 0;
}
