// The registry store: named values under keys such as
// "Software\\Quillory Games\\qlw", kept in one text file in the user's config
// folder, "Quillory Games/registry.txt" (OsUserFolders.h). The file is read on
// every call, so values edited by hand while the program runs are seen, and
// it is replaced whole or not at all on every write.
//
// The file holds one value per line, key and value name joined by '\\':
//     Software\Quillory Games\qlw\initializationInProgress = "true"
//     Software\Quillory Games\game\Volume = dword:0000002a
// - Strings are in double quotes with the escapes \\ \" \n \r \t and \xHH;
//   32-bit numbers are "dword:" and one to eight hex digits.
// - A value name that is empty or holds '\\', '"', '=', a control character
//   or blanks at its ends is written in double quotes, with the same escapes:
//   Software\Quillory Games\qlw\"a = b" = "c".
// - Keys and value names compare without regard to ASCII case; empty key
//   components ("a\\\\b", a trailing '\\') do not count. Keys cannot hold
//   '"', '=' or control characters.
// - Blank lines and lines starting with '#' or ';' are comments. Comments and
//   lines that do not parse are kept as they are when the file is rewritten;
//   when a value appears twice, the first line counts.
// A key exists while it holds a value. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace OS {

// False when the key or the value is missing or the value is of the other
// type; out is then untouched.
bool RegistryReadString(const char* key, const char* name, std::string& out);
bool RegistryReadNumber(const char* key, const char* name, uint32_t& out);

// Creates or replaces the value (of either type). False when the key or the
// name cannot be stored or the file cannot be read or written; the file is
// then unchanged, but a value the file could not take is kept in memory to
// the end of the run (reads answer it; standard error says so once).
bool RegistryWriteString(const char* key, const char* name, const std::string& value);
bool RegistryWriteNumber(const char* key, const char* name, uint32_t value);

// The most bytes of a store that is read: 0 or less sets the default. A
// larger store is not read and is kept as it is: it is taken as one that
// could not be read (never written over; values stored in the run are kept in
// memory, and standard error says so once), so the run starts with a fresh
// store of its own. A write that would take the store past it is refused as
// one that cannot be written.
constexpr int64_t kRegistryStoreDefaultBound = 1 << 20;
void SetRegistryStoreBound(int64_t bytes);

// The store's file (a POSIX path); empty when no config folder is known.
std::string GetRegistryFilePath();

} // namespace OS
