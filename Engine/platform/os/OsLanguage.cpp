#include "platform/os/OsLanguage.h"

#include <cstdlib>

namespace OS {

std::string GetSystemLanguageCode()
{
    const char* value = nullptr;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0')
            break;
        value = nullptr;
    }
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

} // namespace OS
