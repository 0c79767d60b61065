#include "platform/os/OsLanguage.h"

#include <cstdlib>
#include <string>

namespace OS {

namespace {

const char* LocaleVariable()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0')
            return value;
    }
    return nullptr;
}

// The lower-case language of one locale name, up to its end or the given
// separator; empty when it is not letters, and "c" for "C" and "POSIX".
std::string LanguageOf(const char* value, char end)
{
    std::string code;
    for (const char* p = value; *p != '\0' && *p != end && *p != '_' && *p != '.' && *p != '@'; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c < 'a' || c > 'z')
            return std::string();
        code += c;
    }
    return code == "posix" ? std::string("c") : code;
}

// The first entry of LANGUAGE's list ("de_AT:de:en") that names a language.
std::string PreferredLanguage()
{
    const char* list = std::getenv("LANGUAGE");
    for (const char* p = list; p != nullptr && *p != '\0';) {
        const std::string code = LanguageOf(p, ':');
        if (!code.empty() && code != "c")
            return code;
        while (*p != '\0' && *p != ':')
            ++p;
        if (*p == ':')
            ++p;
    }
    return std::string();
}

} // namespace

std::string GetSystemLanguageCode()
{
    const char* value = LocaleVariable();
    const std::string locale = value != nullptr ? LanguageOf(value, '\0') : std::string();
    // A locale set to "C" asks for untranslated text, whatever the list says.
    if (locale != "c") {
        const std::string preferred = PreferredLanguage();
        if (!preferred.empty())
            return preferred;
    }
    return locale == "c" ? std::string() : locale;
}

std::string GetSystemTerritoryCode()
{
    const char* value = LocaleVariable();
    if (value == nullptr)
        return std::string();
    const char* p = value;
    while (*p != '\0' && *p != '_' && *p != '.' && *p != '@')
        ++p;
    if (*p != '_')
        return std::string();
    std::string code;
    for (++p; *p != '\0' && *p != '.' && *p != '@'; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            return std::string();
        code += c;
    }
    return code;
}

} // namespace OS
