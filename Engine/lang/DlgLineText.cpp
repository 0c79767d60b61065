/*
 * Pulls delimited spans and hidden ids out of line texts for the graph dialog system. The id
 * lookup first gathers the spans with DlgExtractDelimitedText, then looks for the one whose name
 * matches the key.
 */
#include "lang/DlgLineText.h"

#include "core/Console.h"
#include "lang/LanguageDatabase.h"

#include <cstdint>
#include <cstdlib>

void DlgStripTextMarkup(String& text)
{
    StripTextMarkup(text);
}

void DlgExtractDelimitedText(const String& text, DCArray<String>& out, const String& open, const String& close)
{
    out.ClearElements();
    if (open.empty() || close.empty())
        return;
    size_t at = 0;
    while (true) {
        const size_t start = text.find(open, at);
        if (start == String::npos)
            return;
        // An opening without a close ends the scan. With "{" and "}", "a{id: 7}b{c" has start 1
        // and end 7, giving "id: 7"; the search resumes at 8 and drops "{c".
        const size_t end = text.find(close, start + open.size());
        if (end == String::npos)
            return;
        out.Add(String(text.substr(start + open.size(), end - start - open.size())));
        at = end + close.size();
    }
}

uint32_t DlgGetHiddenLineID(const String& text, const String& key, const String& open, const String& close)
{
    if (open.empty() || close.empty() || key.empty())
        return 0;
    DCArray<String> spans;
    DlgExtractDelimitedText(text, spans, open, close);
    uint32_t id = 0;
    for (const String& span : spans) {
        // Splits at the first colon. A span without one keeps an empty name, which cannot match
        // the non-empty key.
        const size_t colon = span.find(':');
        String name;
        String value;
        if (colon != String::npos) {
            name = String(span.substr(0, colon));
            value = String(span.substr(colon + 1));
        }
        name.Trim();
        value.Trim();
        if (!name.EqualsNoCase(key))
            continue;
        if (id != 0) {
            ConsoleLog(0) << "Error, line text \"" << text << "\" has more than one hidden ID\n";
            return 0;
        }
        // A 32-bit unsigned long: larger numbers read as its largest value.
        const unsigned long read = std::strtoul(value.c_str(), nullptr, 10);
        id = read > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(read);
        // strtoul also gives 0 when no number leads the value, so 0 counts only when written
        // exactly "0"; "abc" ends here.
        if (id == 0 && value != String("0")) {
            ConsoleLog(0) << "Error, cannot convert id from line text \"" << text << "\" to a valid integer\n";
            return 0;
        }
    }
    return id;
}
