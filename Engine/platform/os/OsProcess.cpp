#include "platform/os/OsProcess.h"

#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace OS {

namespace {

bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != *prefix)
            return false;
    }
    return true;
}

} // namespace

void ExitProcess(int code)
{
    std::fflush(nullptr);
    _exit(code);
}

bool OpenURL(const char* url)
{
    if (url == nullptr || !(StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")))
        return false;
    for (const char* p = url; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            return false;
    char program[] = "xdg-open";
    char* arguments[] = {program, const_cast<char*>(url), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0)
        return false;
    // Reaped in the background so the handler leaves no zombie behind.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

bool IsRenderingLibraryAvailable()
{
    return true;
}

bool IsGameAccessGranted(const char*)
{
    return true;
}

} // namespace OS
