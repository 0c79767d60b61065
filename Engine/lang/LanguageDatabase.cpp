#include "lang/LanguageDatabase.h"

LanguageResource* LanguageDatabase::GetResource(int32_t id)
{
    auto it = mLanguageResources.find(id);
    return it != mLanguageResources.end() ? &it->second : nullptr;
}

void StripTextMarkup(String& text)
{
    text.RemoveEnclosed(String("["), String("]"), true);
    text.RemoveEnclosed(String("{"), String("}"), true);
    text.Trim();
}
