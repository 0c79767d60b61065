// The data tools' readable descriptions: one statement a line, its first word
// the keyword; "#" starts a comment and blank lines are skipped.
#pragma once

#include <istream>
#include <locale>
#include <sstream>
#include <string>

namespace DescriptionReader {

// Calls statement(keyword, words) for each statement, words holding the rest
// of its line (numbers read in the "C" locale); lineNumber counts the lines
// read. Stops at the first statement that answers false.
template <class Statement>
bool Read(std::istream& in, int& lineNumber, Statement&& statement)
{
    std::string text;
    while (std::getline(in, text)) {
        ++lineNumber;
        if (const size_t hash = text.find('#'); hash != std::string::npos)
            text.resize(hash);
        std::istringstream words(text);
        words.imbue(std::locale::classic());
        std::string keyword;
        if (!(words >> keyword))
            continue;
        if (!statement(keyword, words))
            return false;
    }
    return true;
}

} // namespace DescriptionReader
