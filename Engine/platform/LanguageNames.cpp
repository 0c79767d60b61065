/*
 * Defines the language names once and gives them out as a table of pointers, which the name test
 * searches from start to end.
 */
#include "platform/LanguageNames.h"

namespace LanguageNames {

const String kCzech("czech");
const String kDutch("dutch");
const String kEnglish("english");
const String kFrench("french");
const String kGerman("german");
const String kHungarian("hungarian");
const String kItalian("italian");
const String kJapanese("japanese");
const String kKorean("korean");
const String kPolish("polish");
const String kPortuguese("portuguese");
const String kRussian("russian");
const String kSimpleChinese("simple chinese");
const String kSpanish("spanish");
const String kTraditionalChinese("traditional chinese");

const String* const* GetAll()
{
    // Needs exactly kCount entries in the header's alphabetical order: too many will not compile,
    // and a missing one leaves a null pointer that IsLanguageName would dereference.
    static const String* const sAll[kCount] = {
        &kCzech,   &kDutch,  &kEnglish,  &kFrench,      &kGerman,         &kHungarian, &kItalian,           &kJapanese,
        &kKorean,  &kPolish, &kPortuguese, &kRussian,   &kSimpleChinese,  &kSpanish,   &kTraditionalChinese,
    };
    return sAll;
}

} // namespace LanguageNames

bool IsLanguageName(const String& text)
{
    const String* const* all = LanguageNames::GetAll();
    for (int32_t i = 0; i < LanguageNames::kCount; ++i)
        if (text == *all[i])
            return true;
    return false;
}
