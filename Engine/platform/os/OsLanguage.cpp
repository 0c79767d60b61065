#include "platform/os/OsLanguage.h"

#include <cstdlib>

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

} // namespace

std::string GetSystemLanguageCode()
{
    const char* value = LocaleVariable();
    if (value == nullptr)
        return std::string();
    std::string code;
    for (const char* p = value; *p != '\0' && *p != '_' && *p != '.' && *p != '@'; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c < 'a' || c > 'z')
            return std::string();
        code += c;
    }
    if (code == "c" || code == "posix")
        return std::string();
    return code;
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
