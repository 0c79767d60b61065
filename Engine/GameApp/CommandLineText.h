// The text utilities of the engine command line: the tokenizer that splits a
// command text into its name and arguments, and a name filter of
// ';'-separated wildcard entries.
#pragma once

#include "core/DCArray.h"
#include "core/String.h"

// Appends the tokens of text to tokens. Tokens are separated by any
// character of delimiters (null: blank, tab, line feed, carriage return); a
// token that starts with a double quote or an apostrophe runs to the next
// same quote. An empty double-quoted token is kept, an empty apostrophe pair
// is not; an unterminated quote takes the rest of the text, quote included.
void Tokenize(const String& text, DCArray<String>& tokens, const String* delimiters = nullptr);

// True when the filter list is empty, or some entry matches the name and no
// exclusion ('-' entry) does. Entries are matched as "*entry*" without regard
// to case; an empty entry ends the scan.
bool MatchesFilterList(const String& name, const String& filterList);
