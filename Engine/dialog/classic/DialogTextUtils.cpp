/*
 * Finds delimited spans in dialog text and builds extraction, removal and error reporting on them.
 * FindDelimitedRanges does the scanning, and the extract and remove functions turn its inclusive
 * ranges into substrings or erasures. The two strip functions use the string class's own removal
 * instead and edit their argument in place.
 */
#include "dialog/classic/DialogTextUtils.h"

#include "anim/ActingCommandSequence.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

const char* const DialogDelimiters::kActingOpen = "{";
const char* const DialogDelimiters::kActingClose = "}";
const char* const DialogDelimiters::kNoteOpen = "[";
const char* const DialogDelimiters::kNoteClose = "]";

void StripSquareBracketTags(String& text)
{
    text.RemoveEnclosed(String(DialogDelimiters::kNoteOpen), String(DialogDelimiters::kNoteClose), true);
    // Trimming comes after the removal, since a tag at either end exposes the space that stood
    // beside it.
    text.Trim();
}

void StripCurlyBraceTags(String& text)
{
    text.RemoveEnclosed(String(DialogDelimiters::kActingOpen), String(DialogDelimiters::kActingClose), true);
    text.Trim();
}

// A single pass that alternates between looking for the opening and the closing delimiter. For
// "a{b}c" with braces it adds the range 1 to 3. An empty delimiter never matches, and null
// arguments leave the output empty.
void FindDelimitedRanges(const char* text, DCArray<Range>& out, const char* open, const char* close)
{
    out.ClearElements();
    if (text == nullptr || open == nullptr || close == nullptr)
        return;
    const size_t length = std::strlen(text);
    const size_t n = std::strlen(open);
    const size_t m = std::strlen(close);
    bool inside = false;
    int start = -1;
    for (size_t i = 0; i < length; ++i) {
        if (!inside) {
            if (n > 0 && i + n <= length && strncasecmp(text + i, open, n) == 0) {
                inside = true;
                start = static_cast<int>(i);
            }
        } else if (m > 0 && i + m <= length && strncasecmp(text + i, close, m) == 0) {
            out.Add(Range{start, static_cast<int>(i + m - 1)});
            inside = false;
            start = -1;
        }
    }
}

// Both delimiters must be non-null, as their lengths are taken here. A caller's ranges array is
// overwritten and stays parallel to the output.
void ExtractDelimitedText(const String& text, DCArray<String>& out, const char* open, const char* close,
                          DCArray<Range>* ranges)
{
    out.ClearElements();
    DCArray<Range> local;
    DCArray<Range>& spans = ranges != nullptr ? *ranges : local;
    FindDelimitedRanges(text.c_str(), spans, open, close);
    const int n = static_cast<int>(std::strlen(open));
    const int m = static_cast<int>(std::strlen(close));
    for (int i = 0; i < spans.GetSize(); ++i) {
        // The length without delimiters: "{wave}" spans 0 to 5, so 5 - 0 - 1 - 1 + 1 = 4. For "{}"
        // it is 0 and an empty string is added.
        const int count = spans[i].max - spans[i].min - m - n + 1;
        if (out.GetSize() == out.GetCapacity())
            out.Reallocate(out.GetCapacity() + std::max(out.GetSize(), 10));
        out.Add(count > 0 ? String(text.substr(static_cast<size_t>(spans[i].min + n), static_cast<size_t>(count)))
                          : String());
    }
}

void RemoveRanges(String& out, const String& source, const DCArray<Range>& ranges)
{
    out = source;
    int erased = 0;
    for (int i = 0; i < ranges.GetSize(); ++i) {
        // Ranges refer to the source, so they must be ascending and must not overlap. In
        // "a{b}c{d}e" the second range starts at 5 but is erased at 5 - 3 = 2, leaving "ace".
        const int at = ranges[i].min - erased;
        const int count = ranges[i].max - ranges[i].min + 1;
        if (at < 0 || count <= 0 || static_cast<size_t>(at) >= out.size())
            continue;
        out.erase(static_cast<size_t>(at), static_cast<size_t>(count));
        erased += count;
    }
}

void RemoveDelimitedText(String& out, const String& source, const char* open, const char* close)
{
    if (open == nullptr || close == nullptr) {
        out = source;
        return;
    }
    DCArray<Range> spans;
    FindDelimitedRanges(source.c_str(), spans, open, close);
    RemoveRanges(out, source, spans);
}

bool SplitAtColon(const String& text, String& left, String& right)
{
    // The outputs are cleared before the text is read, so neither may be the same object as the
    // text.
    left = String();
    right = String();
    const size_t colon = text.find(':');
    if (colon == String::npos)
        return false;
    const bool hasLeft = colon != 0;
    const bool hasRight = colon + 1 != text.size();
    if (hasLeft)
        left = String(text.substr(0, colon));
    if (hasRight)
        right = String(text.substr(colon + 1));
    left.Trim();
    right.Trim();
    // Judged before trimming: "a: " returns true with an empty right side. "a:b:c" gives "a" and
    // "b:c".
    return hasLeft && hasRight;
}

void JoinWithColon(String& out, const String& left, const String& right)
{
    out = left + ":" + right;
}

String ReportUnparsedActingCommands(const String& text, const String& actor)
{
    DCArray<String> commands;
    ExtractDelimitedText(text, commands, DialogDelimiters::kActingOpen, DialogDelimiters::kActingClose);
    String report("The following acting commands failed to parse:\n"
                  "-----------------------------------------------------\n");
    bool failed = false;
    for (const String& command : commands) {
        ActingCommandSequence::Context context;
        if (!context.Parse(command, actor)) {
            report += String("- ") + command + String("\n");
            failed = true;
        }
    }
    return failed ? report : String();
}
