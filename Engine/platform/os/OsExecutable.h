// The running executable's own file.
#pragma once

#include <string>

namespace OS {

// The full path of the running executable in the engine's spelling ('\\'
// between components, as OsDirectory.h takes paths); empty when the system
// does not tell.
std::string GetExecutablePath();

// For OS_RUN_BEFORE_CONSTRUCTORS: the environment the program was started
// with made readable (getenv), which the C library does only later.
void EnterEarlyStart(char** environment);

} // namespace OS

// Runs function() in the executable (not a library) before any static object
// of the program or of its libraries is made, and before the C library's own
// start-up: only the environment, files and standard output may be used.
#define OS_RUN_BEFORE_CONSTRUCTORS(function)                                                              \
    [[gnu::section(".preinit_array"), gnu::used]] void (*const kRunBeforeConstructors)(int, char**, char**) = \
        [](int, char**, char** environment) {                                                                \
            OS::EnterEarlyStart(environment);                                                                \
            function();                                                                                      \
        }
