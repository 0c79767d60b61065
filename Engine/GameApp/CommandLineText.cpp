/*
 * Splits command texts into tokens and tests names against filter lists, each in one left-to-right
 * scan without state kept between calls.
 */
#include "GameApp/CommandLineText.h"

namespace {

const String& DefaultDelimiters()
{
    static const String sDelimiters(" \t\n\r");
    return sDelimiters;
}

void AppendTrimmed(DCArray<String>& tokens, const String& text, size_t start, size_t length, bool keepEmpty)
{
    // Trimming applies to quoted text too, so a double-quoted blank ends up as an empty token, and
    // is kept.
    String token(text.substr(start, length));
    token.Trim();
    if (keepEmpty || !token.empty())
        tokens.Add(token);
}

} // namespace

void Tokenize(const String& text, DCArray<String>& tokens, const String* delimiters)
{
    const String& set = delimiters != nullptr ? *delimiters : DefaultDelimiters();
    const size_t length = text.size();
    size_t p = 0;
    for (;;) {
        p = text.find_first_not_of(set, p);
        if (p == String::npos)
            return;
        const char first = text[p];
        if (first == '"' || first == '\'') {
            const size_t close = text.find(first, p + 1);
            if (close == String::npos) {
                AppendTrimmed(tokens, text, p, String::npos, false);
                return;
            }
            // For "a b" at p = 0 the closing quote is at 4, so three characters from position 1
            // are taken.
            AppendTrimmed(tokens, text, p + 1, close - p - 1, first == '"');
            p = close + 1;
            if (p >= length)
                return;
            continue;
        }
        // Only a leading quote is special: with the default delimiters, a"b c" splits into a"b and
        // c".
        const size_t end = text.find_first_of(set, p + 1);
        if (end == String::npos) {
            AppendTrimmed(tokens, text, p, String::npos, false);
            return;
        }
        AppendTrimmed(tokens, text, p, end - p, false);
        p = end + 1;
    }
}

bool MatchesFilterList(const String& name, const String& filterList)
{
    if (filterList.empty())
        return true;
    // Stays false until an entry matches, so a list of exclusions alone accepts no name.
    bool answer = false;
    size_t pos = 0;
    for (;;) {
        const size_t semicolon = filterList.find(';', pos);
        String entry(filterList.substr(pos, semicolon == String::npos ? String::npos : semicolon - pos));
        if (entry.empty())
            return answer;
        const bool exclusion = entry[0] == '-';
        if (exclusion)
            entry.erase(0, 1);
        const String pattern = String("*") + entry + String("*");
        if (pattern.MatchWildcard(name)) {
            // An exclusion decides at once, whatever matched before: with *.lua;-test, test.lua
            // first sets answer and is then refused.
            if (exclusion)
                return false;
            answer = true;
        }
        if (semicolon == String::npos)
            return answer;
        pos = semicolon + 1;
    }
}
