/*
 * Starts programs, hands files and web addresses to the desktop's xdg-open, splits command lines
 * and ends the process. StartProgram and OpenWithDesktop check folder and file first, so that
 * their result can name what is missing, and then go through Spawn; OpenURL spawns by itself and
 * answers only yes or no. Each started child passes to ReapLater, so no caller waits for it to
 * end.
 */
#include "platform/os/OsProcess.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace OS {

namespace {

// The prefix must be lower case, as only the text's letters are folded. A text shorter than the
// prefix fails at its closing NUL, before anything past it is read.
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

// Reaped in the background so the child leaves no zombie behind.
void ReapLater(pid_t child)
{
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
}

// Leaves absolute paths alone: "bin/tool" in "/opt" becomes "/opt/bin/tool", "/bin/tool" stays.
std::string InFolder(const std::string& path, const std::string& folder)
{
    if (path.empty() || path[0] == '/' || folder.empty())
        return path;
    return folder.back() == '/' ? folder + path : folder + "/" + path;
}

StartResult Spawn(const char* program, bool searchPath, const std::vector<std::string>& arguments,
                  const std::string& folder)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The spawn calls find the end of the arguments by this null.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return eStartFailed;
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    const int error = searchPath ? posix_spawnp(&child, program, &actions, nullptr, argv.data(), environ)
                                 : posix_spawn(&child, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        // posix_spawn returns its error rather than setting errno, so it is stored here for the
        // caller.
        errno = error;
        return error == ENOENT ? eStartFileNotFound : error == EACCES ? eStartAccessDenied : eStartFailed;
    }
    ReapLater(child);
    return eStartStarted;
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

void ExitProcess(int code)
{
    // _exit skips the C library's own clean-up, exit handlers and static destructors included, so
    // buffered output must be written out first.
    std::fflush(nullptr);
    _exit(code);
}

bool OpenURL(const char* url)
{
    if (url == nullptr || !(StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")))
        return false;
    // Control characters, line breaks among them, refuse the whole address.
    for (const char* p = url; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            return false;
    char program[] = "xdg-open";
    char* arguments[] = {program, const_cast<char*>(url), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0)
        return false;
    ReapLater(child);
    return true;
}

StartResult StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                         const std::string& folder)
{
    if (!folder.empty() && !IsFolder(folder)) {
        errno = ENOENT;
        return eStartFolderNotFound;
    }
    const std::string file = InFolder(path, folder);
    struct stat info {};
    if (file.empty() || stat(file.c_str(), &info) != 0) {
        errno = ENOENT;
        return eStartFileNotFound;
    }
    // A folder can pass the X_OK test too, since there it means the right to enter, so it is ruled
    // out separately.
    if (S_ISDIR(info.st_mode) || access(file.c_str(), X_OK) != 0) {
        errno = EACCES;
        return eStartAccessDenied;
    }
    // A relative name must not be looked up on PATH, nor read as an option.
    const std::string program = file[0] == '/' ? file : "./" + file;
    return Spawn(program.c_str(), false, arguments, std::string());
}

StartResult OpenWithDesktop(const std::string& path, const std::string& folder)
{
    if (!folder.empty() && !IsFolder(folder)) {
        errno = ENOENT;
        return eStartFolderNotFound;
    }
    char resolved[PATH_MAX];
    const std::string file = InFolder(path, folder);
    // The absolute form starts with '/', so the handler never takes it for
    // an option.
    if (file.empty() || realpath(file.c_str(), resolved) == nullptr) {
        errno = ENOENT;
        return eStartFileNotFound;
    }
    const StartResult result = Spawn("xdg-open", true, {std::string(resolved)}, std::string());
    // The file was resolved just above, so "not found" here means xdg-open itself.
    return result == eStartFileNotFound ? eStartNoHandler : result;
}

// Splits at spaces and tabs outside quotes: -n "My Game" gives -n and My Game. A quote never
// closed runs to the end of the text.
std::vector<std::string> SplitCommandLine(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash counts only before a quote, which it makes literal; elsewhere it is kept, as
        // in a\b.
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
            word += '"';
            inWord = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            // Marks a word even when nothing stands between the quotes, so "" yields an empty
            // argument.
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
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
