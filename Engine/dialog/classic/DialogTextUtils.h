// Texts of dialog lines carry acting commands between "{" and "}" and notes
// between "[" and "]". These functions find, extract and remove such spans,
// and split and join "left:right" pairs. StripTextMarkup, which removes both
// kinds for display, lives with the game language database.
#pragma once

#include "core/DCArray.h"
#include "core/String.h"
#include "core/TRange.h"

// A span: the first character of its opening delimiter to the last of its
// closing one, both inclusive.
using Range = TRange<int>;

namespace DialogDelimiters {

extern const char* const kActingOpen;  // "{"
extern const char* const kActingClose; // "}"
extern const char* const kNoteOpen;    // "["
extern const char* const kNoteClose;   // "]"

} // namespace DialogDelimiters

void StripSquareBracketTags(String& text);
void StripCurlyBraceTags(String& text);
// Spans do not nest; an opening delimiter without a closing one adds none.
// Delimiters match ignoring case.
void FindDelimitedRanges(const char* text, DCArray<Range>& out, const char* open, const char* close);
void ExtractDelimitedText(const String& text, DCArray<String>& out, const char* open, const char* close,
                          DCArray<Range>* ranges = nullptr);
void RemoveDelimitedText(String& out, const String& source, const char* open, const char* close);
void RemoveRanges(String& out, const String& source, const DCArray<Range>& ranges);
// True only when the first ":" is neither the first nor the last character.
bool SplitAtColon(const String& text, String& left, String& right);
void JoinWithColon(String& out, const String& left, const String& right);

// The acting commands of a line text that do not parse for the actor, under
// their heading; empty when every command parses or there is none.
String ReportUnparsedActingCommands(const String& text, const String& actor);
