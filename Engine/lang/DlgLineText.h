// Utilities on line texts that the graph dialog system offers: display codes
// stripped, delimited spans extracted, and ids hidden in a text's spans.
#pragma once

#include "core/DCArray.h"
#include "core/String.h"

#include <cstdint>

// StripTextMarkup: bracketed and braced spans with the blanks around them
// removed, then the ends trimmed.
void DlgStripTextMarkup(String& text);
// Every substring between open and the next close, in order, into out
// (cleared first).
void DlgExtractDelimitedText(const String& text, DCArray<String>& out, const String& open, const String& close);
// The unsigned decimal id that a span "key: id" of the text names (key in any
// letter case); 0 when there is none, with a message when the key is there
// twice or its id does not read as a number.
uint32_t DlgGetHiddenLineID(const String& text, const String& key, const String& open, const String& close);
