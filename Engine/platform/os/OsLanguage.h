// The user's language as the system's locale settings name it.
#pragma once

#include <string>

namespace OS {

// The lower-case code of the user's language, in gettext's order: the first
// entry of LANGUAGE's list of preferred languages ("de" for "de:en"), then
// the first of LC_ALL, LC_MESSAGES and LANG that is set ("de" for
// "de_DE.UTF-8"). Unlike gettext, LANGUAGE counts without a locale variable
// too (a desktop's settings may write the list alone); a locale variable
// set to "C" or "POSIX" asks for untranslated text and passes it over. Empty
// for "C", "POSIX" or none.
std::string GetSystemLanguageCode();

// The upper-case territory code of the first of LC_ALL, LC_MESSAGES and LANG
// that is set ("DE" for "de_DE.UTF-8"): the region, not the language list;
// empty when it names none.
std::string GetSystemTerritoryCode();

} // namespace OS
