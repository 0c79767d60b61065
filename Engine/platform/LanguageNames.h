// The engine's built-in language names, lower case. Per-language preference
// keys and localization folders are formed from them, so the spelling is part
// of the data.
#pragma once

#include "core/String.h"

#include <cstdint>

namespace LanguageNames {

inline constexpr int32_t kCount = 15;

extern const String kCzech;
extern const String kDutch;
extern const String kEnglish;
extern const String kFrench;
extern const String kGerman;
extern const String kHungarian;
extern const String kItalian;
extern const String kJapanese;
extern const String kKorean;
extern const String kPolish;
extern const String kPortuguese;
extern const String kRussian;
extern const String kSimpleChinese;
extern const String kSpanish;
extern const String kTraditionalChinese;

// The fifteen names in alphabetical order.
const String* const* GetAll();

} // namespace LanguageNames

// True when the text equals one of the fifteen names exactly (case counts).
bool IsLanguageName(const String& text);
