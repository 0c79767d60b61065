// The user's language as the system's locale settings name it.
#pragma once

#include <string>

namespace OS {

// The lower-case language code of the first of LC_ALL, LC_MESSAGES and LANG
// that is set ("de" for "de_DE.UTF-8"); empty for "C", "POSIX" or none.
std::string GetSystemLanguageCode();

// The upper-case territory code of the same variable ("DE" for
// "de_DE.UTF-8"); empty when it names none.
std::string GetSystemTerritoryCode();

} // namespace OS
