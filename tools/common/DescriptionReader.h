// The data tools' readable descriptions: one statement a line, its first word
// the keyword; "#" starts a comment and blank lines are skipped.
#pragma once

#include <cstddef>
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

// "1 record", "2 records": a count of things a tool wrote.
inline std::string Count(size_t count, const std::string& thing)
{
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// A tool's parser: each statement goes to Derived::Line(keyword, words) (a
// friend of this base where private); the first failure is kept as
// "line N: message".
template <class Derived>
class LineParser {
public:
    bool Parse(std::istream& in)
    {
        return Read(in, mLine, [this](const std::string& word, std::istringstream& words) {
            return static_cast<Derived*>(this)->Line(word, words);
        });
    }

    const std::string& Error() const { return mError; }

protected:
    int LineNumber() const { return mLine; }

    bool Fail(const std::string& message)
    {
        mError = "line " + std::to_string(mLine) + ": " + message;
        return false;
    }

private:
    int mLine = 0;
    std::string mError;
};

} // namespace DescriptionReader
