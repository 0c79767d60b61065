// What may run before the program's static objects are made.
#pragma once

namespace OS {

// For OS_RUN_BEFORE_CONSTRUCTORS: the environment the program was started
// with made readable (getenv), which the C library does only later; and
// standard input, output and error each open (on the null device where the
// program was started with one closed, else on a pipe: input at its end,
// output into nothing), so that no file opened later takes the place of one
// of them. The null device is named for tests of a system without one.
void EnterEarlyStart(char** environment, const char* nullDevice = "/dev/null");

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
