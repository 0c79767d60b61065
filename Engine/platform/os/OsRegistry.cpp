/*
 * Keeps named strings and 32-bit numbers in a text file and falls back to memory when the file
 * cannot take them. The public calls take one lock and go through Read or Write, which normalize
 * the key and fold case for comparing. Load turns the file into Line entries, and a write loads it
 * afresh, changes or adds one entry and puts all the entries back, so foreign lines survive. A
 * value that could not be written goes into sKept, which reads look at before the file, and a
 * later successful write of the same value removes it from there.
 */
#include "platform/os/OsRegistry.h"

#include "platform/os/OsDebugOutput.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsUserFolders.h"
#include "platform/os/OsWriteBelow.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace OS {

namespace {

const char* const kFolderName = "Quillory Games";
const char* const kFileName = "registry.txt";

const char* const kHeader =
    "# Registry values of Quillory Games programs, one per line:\n"
    "#   Key\\Of\\The\\Value\\Name = \"text\"   (escapes \\\\ \\\" \\n \\r \\t \\xHH)\n"
    "#   Key\\Of\\The\\Value\\Name = dword:0000002a   (a 32-bit number in hex)\n"
    "# A name with '\\', '\"', '=' or outer blanks goes in quotes: Key\\\"a = b\" = \"c\".\n"
    "# Names compare without regard to case. Lines starting with '#' or ';' are comments.\n";

// Held by the public read and write calls from start to end: it covers sKept and the whole load,
// change and replace of a write, so that two threads cannot drop each other's values.
std::mutex sLock;

// The most bytes of a store that is read (SetRegistryStoreBound).
std::atomic<uint64_t> sStoreBound{kRegistryStoreDefaultBound};

struct Line {
    // The line as it goes back to the file. For a comment or a line that does not parse this is
    // what counts, as mbValue stays false and FindValue passes over it.
    std::string mText;
    bool mbValue = false;
    // Lower-cased, components joined by one '\\'.
    std::string mKeyFolded;
    std::string mNameFolded;
    bool mbNumber = false;
    std::string mString;
    uint32_t mNumber = 0;
};

// Only A to Z change. Other bytes, such as those of UTF-8 letters, stay as they are, so the result
// does not depend on the locale.
char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Fold(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = FoldCase(c);
    return out;
}

// Takes an unsigned char on purpose: as a signed char, a byte from 0x80 up would be negative and
// count as below 0x20.
bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Components without empty ones; false for a key that cannot be stored.
bool NormalizeKey(const std::string& key, std::string& out)
{
    out.clear();
    std::string component;
    for (size_t i = 0; i <= key.size(); ++i) {
        char c = i < key.size() ? key[i] : '\\';
        if (c == '\\') {
            if (!component.empty()) {
                if (!out.empty())
                    out += '\\';
                out += component;
                component.clear();
            }
            continue;
        }
        if (c == '"' || c == '=' || IsControl(static_cast<unsigned char>(c)))
            return false;
        component += c;
    }
    // A key of separators alone has no component left and is refused. So is one with a leading
    // blank, which ParseLine would trim away, so that the value could not be found again.
    if (out.empty())
        return false;
    // A key that starts like a comment would read back as one.
    return out[0] != '#' && out[0] != ';' && out.front() != ' ' && out.front() != '\t';
}

// The inverse of Unquote. Line ends and other control characters are escaped, so a value stays on
// one line of the file: byte 0x1b becomes \x1b, from its high half 1 and low half 11. Bytes from
// 0x80 up are written unchanged.
std::string Quote(const std::string& text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (IsControl(u)) {
                out += "\\x";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = FoldCase(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Parses a quoted text starting at text[at] == '"'; at ends after the quote.
bool Unquote(const std::string& text, size_t& at, std::string& out)
{
    // On false, at and out may already have moved on or been partly filled, so callers must not
    // use them.
    if (at >= text.size() || text[at] != '"')
        return false;
    out.clear();
    for (++at; at < text.size(); ++at) {
        char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++at >= text.size())
            return false;
        switch (text[at]) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            // Both digits must be inside the text. For \x1f the result is 1 * 16 + 15 = 31, and at
            // is left on the second digit for the loop to step over.
            if (at + 2 >= text.size())
                return false;
            int high = HexDigit(text[at + 1]);
            int low = HexDigit(text[at + 2]);
            if (high < 0 || low < 0)
                return false;
            out += static_cast<char>(high * 16 + low);
            at += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

std::string TrimBlanks(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// These are the names that would read back differently when bare: outer blanks are trimmed, a '\\'
// would move the split between key and name, a '"' or '=' would end the name early, and a line end
// would cut the line.
bool NeedsQuotes(const std::string& name)
{
    if (name.empty() || name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t')
        return true;
    for (char c : name)
        if (c == '\\' || c == '"' || c == '=' || IsControl(static_cast<unsigned char>(c)))
            return true;
    return false;
}

bool ParseData(const std::string& data, Line& line)
{
    if (!data.empty() && data[0] == '"') {
        size_t at = 0;
        // Nothing but blanks may follow the closing quote. Otherwise the line does not count as a
        // value and is only carried along as text.
        if (!Unquote(data, at, line.mString) || !TrimBlanks(data.substr(at)).empty())
            return false;
        line.mbNumber = false;
        return true;
    }
    const std::string prefix = "dword:";
    // One to eight digits after the prefix, so the number cannot overflow 32 bits. For "dword:2a"
    // the loop gives 2, then 2 * 16 + 10 = 42.
    if (data.size() <= prefix.size() || data.size() > prefix.size() + 8 ||
        Fold(data.substr(0, prefix.size())) != prefix)
        return false;
    uint32_t number = 0;
    for (size_t i = prefix.size(); i < data.size(); ++i) {
        int digit = HexDigit(data[i]);
        if (digit < 0)
            return false;
        number = number * 16 + static_cast<uint32_t>(digit);
    }
    line.mbNumber = true;
    line.mNumber = number;
    return true;
}

void ParseLine(Line& line)
{
    const std::string& text = line.mText;
    std::string trimmed = TrimBlanks(text);
    if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';')
        return;
    // A key can hold neither character, so whichever comes first tells the form: a '"' opens a
    // quoted name, a '=' ends a bare one.
    size_t stop = trimmed.find_first_of("\"=");
    if (stop == std::string::npos)
        return;
    std::string key;
    std::string name;
    size_t afterName = 0;
    if (trimmed[stop] == '"') {
        // A quoted name must follow directly on the separator. The key taken below still ends in
        // that '\\', which NormalizeKey drops.
        if (stop == 0 || trimmed[stop - 1] != '\\')
            return;
        key = trimmed.substr(0, stop);
        afterName = stop;
        if (!Unquote(trimmed, afterName, name))
            return;
        while (afterName < trimmed.size() && (trimmed[afterName] == ' ' || trimmed[afterName] == '\t'))
            ++afterName;
        if (afterName >= trimmed.size() || trimmed[afterName] != '=')
            return;
    } else {
        std::string path = TrimBlanks(trimmed.substr(0, stop));
        // The last separator splits key from name: Software\Games\Volume gives the key
        // Software\Games and the name Volume. A path without a separator has no key and is no
        // value.
        size_t slash = path.rfind('\\');
        if (slash == std::string::npos)
            return;
        key = path.substr(0, slash);
        name = path.substr(slash + 1);
        afterName = stop;
    }
    std::string normalized;
    if (!NormalizeKey(key, normalized))
        return;
    if (!ParseData(TrimBlanks(trimmed.substr(afterName + 1)), line))
        return;
    // Set only once key, name and data have all parsed; every earlier return leaves the line as
    // plain text.
    line.mbValue = true;
    line.mKeyFolded = Fold(normalized);
    line.mNameFolded = Fold(name);
}

// An error of our own, outside errno's range: the store is larger than its
// bound.
constexpr int kErrorPastBound = 0x10100;

// True when the file was read whole or is known to be missing; else (a
// failed look on its path, open or read, or a store past its bound:
// kErrorPastBound) what it holds is unknown, and the error is GetLastError's.
bool Load(const std::string& path, std::vector<Line>& lines)
{
    lines.clear();
    // Through the file layer, which refuses a store that is not a regular
    // file (a pipe would block the read).
    FileHandle* file = OpenFile(path.c_str(), eFileAccessRead, eFileOpenExisting);
    if (file == nullptr) {
        // A missing file or folder counts as an empty store, so that the first write can create
        // it. Other errors must return false, or WriteFile would replace contents it has not seen.
        const int error = GetLastError();
        if (error == kErrorNotRegularFile)
            ErrorOutput(("The registry store \"" + path + "\" is not a regular file: it is not read or written.\n").c_str());
        return error == ENOENT || error == ENOTDIR;
    }
    // Read up to one byte past the bound, so that a store that grows while
    // it is read is held to it too.
    const uint64_t bound = sStoreBound.load();
    const int64_t size = GetFileSize(file);
    std::string content;
    char buffer[4096];
    int64_t count = 0;
    while (size >= 0 && static_cast<uint64_t>(size) <= bound && content.size() <= bound &&
           (count = ReadFile(file, buffer, sizeof(buffer))) > 0)
        content.append(buffer, static_cast<size_t>(count));
    // Taken before CloseFile, which may set an error of its own, and restored afterwards for the
    // callers that tell kErrorPastBound from the rest.
    const int readError = size < 0 ? GetLastError() : count < 0 ? GetLastError() : kErrorPastBound;
    CloseFile(file);
    if (size < 0 || count < 0 || static_cast<uint64_t>(size) > bound || content.size() > bound) {
        SetLastError(readError);
        return false;
    }
    // A line end at the very end of the file adds no empty line, so rewriting does not make the
    // file grow: "a\nb\n" gives two lines. The '\r' of a CRLF line is dropped, and WriteFile ends
    // lines with '\n' alone.
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        Line line;
        line.mText = content.substr(start, end - start);
        if (!line.mText.empty() && line.mText.back() == '\r')
            line.mText.pop_back();
        ParseLine(line);
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

// Both texts must already be folded. The first match wins, for reads and for replacing alike. The
// pointer goes into the vector and ends with any change that moves its elements.
Line* FindValue(std::vector<Line>& lines, const std::string& keyFolded, const std::string& nameFolded)
{
    for (Line& line : lines)
        if (line.mbValue && line.mKeyFolded == keyFolded && line.mNameFolded == nameFolded)
            return &line;
    return nullptr;
}

bool MakeFolder(const std::string& path)
{
    // EEXIST is the usual case, as the folder is mostly there already. Only the last component is
    // made; a missing parent is a failure.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    return false;
}

// Values whose write to the file failed (a config folder that cannot be
// written, a store that could not be read): kept for the rest of the run, so
// that what a program stored reads back. They belong to one store, and its
// failure is said once. Under sLock.
struct KeptStore {
    std::string mPath;
    std::vector<Line> mValues;
    bool mbSaid = false;
};
KeptStore sKept;

KeptStore& Kept(const std::string& path)
{
    // Another path means another store: the values kept for the old one are dropped, and its
    // failure message may be said anew. An empty path, when no config folder is known, is a store
    // of its own.
    if (path != sKept.mPath) {
        sKept = KeptStore();
        sKept.mPath = path;
    }
    return sKept;
}

void SayPastBound(const std::string& path)
{
    ErrorOutput(("The registry store \"" + path + "\" is larger than its bound (" + std::to_string(sStoreBound.load()) +
                 " bytes, the preference \"Registry Store Size Limit\"), so it is not read and kept as it is: this run "
                 "starts with a fresh store, whose values are kept until it ends.\n")
                    .c_str());
}

// Needs sLock held. The result points either into sKept or into the caller's lines, so it must be
// used before the lock is released and while lines lives.
const Line* Read(const char* key, const char* name, std::vector<Line>& lines)
{
    std::string normalized;
    if (key == nullptr || name == nullptr || !NormalizeKey(key, normalized))
        return nullptr;
    std::string path = GetRegistryFilePath();
    // Kept values come first because they are newer than what the file holds. They also answer
    // when there is no path at all.
    if (const Line* kept = FindValue(Kept(path).mValues, Fold(normalized), Fold(name)))
        return kept;
    if (path.empty())
        return nullptr;
    if (!Load(path, lines)) {
        KeptStore& store = Kept(path);
        if (GetLastError() == kErrorPastBound && !store.mbSaid) {
            store.mbSaid = true;
            SayPastBound(path);
        }
        return nullptr;
    }
    return FindValue(lines, Fold(normalized), Fold(name));
}

// eNotRead is apart from eNotWritten because Write tells the user different things: an unreadable
// store is left alone, the other could not be replaced.
enum class Stored { eWritten, eNotWritten, eNotRead };

Stored WriteFile(const std::string& path, const std::string& normalized, const std::string& nameText,
                 const Line& value)
{
    // A store that could not be read is never written over: the file made
    // would hold only this run's values.
    std::vector<Line> lines;
    if (!Load(path, lines))
        return Stored::eNotRead;

    // The key and name go in as the caller spelled them; folding is for comparing only. Key A\B
    // with name a = b and string c gives A\B\"a = b" = "c".
    std::string text = normalized + "\\" + (NeedsQuotes(nameText) ? Quote(nameText) : nameText) + " = ";
    if (value.mbNumber) {
        // Six characters of prefix, eight digits and the end mark make 15, which fits. The number
        // 42 becomes dword:0000002a.
        char digits[16];
        std::snprintf(digits, sizeof(digits), "dword:%08x", value.mNumber);
        text += digits;
    } else {
        text += Quote(value.mString);
    }

    // Only mText is set, as nothing else of a Line reaches the file. Where a value stands twice,
    // the first line is replaced, the one that reads use.
    if (Line* existing = FindValue(lines, Fold(normalized), Fold(nameText))) {
        existing->mText = text;
    } else {
        Line added;
        added.mText = text;
        lines.push_back(added);
    }

    std::string content;
    // Only the first line is looked at: a file that opens with any '#' line, the header or the
    // user's own comment, gets no further header.
    if (lines.empty() || lines.front().mText.compare(0, 1, "#") != 0)
        content = kHeader;
    for (const Line& line : lines) {
        content += line.mText;
        content += '\n';
    }
    // Nor is a store written past its bound, which would not be read again.
    if (content.size() > sStoreBound.load()) {
        SetLastError(kErrorPastBound);
        return Stored::eNotWritten;
    }
    // The store's folder and file are made through the config folder's
    // handle: nothing below it is reached through a link.
    const std::string config = GetConfigFolder();
    if (!MakeFolder(config))
        return Stored::eNotWritten;
    const std::shared_ptr<Folder> folder = Folder::Open(config.c_str());
    if (folder == nullptr || !folder->CreateFolder(kFolderName))
        return Stored::eNotWritten;
    FileHandle* file =
        folder->OpenFile(std::string(kFolderName) + "/" + kFileName, eFileAccessRead | eFileAccessWrite, eFileCreateAlways);
    if (file == nullptr)
        return Stored::eNotWritten;
    // Qualified, as the bare name would find the WriteFile of this unnamed namespace. A short
    // write abandons the file instead of closing it, and the error is saved across that call.
    if (OS::WriteFile(file, content.data(), static_cast<int64_t>(content.size())) != static_cast<int64_t>(content.size())) {
        const int error = GetLastError();
        AbandonFile(file);
        SetLastError(error);
        return Stored::eNotWritten;
    }
    // The close can still fail, and then the value counts as not written, so Write keeps it in
    // memory.
    return CloseFile(file) ? Stored::eWritten : Stored::eNotWritten;
}

bool Write(const char* key, const char* name, const Line& value)
{
    std::string normalized;
    if (key == nullptr || name == nullptr || !NormalizeKey(key, normalized))
        return false;
    const std::string nameText(name);
    std::lock_guard<std::mutex> guard(sLock);
    const std::string path = GetRegistryFilePath();
    const Stored stored = path.empty() ? Stored::eNotWritten : WriteFile(path, normalized, nameText, value);
    // Fetched at once, before later calls can change it. It is looked at only for eNotRead, where
    // Load has set it.
    const int error = GetLastError();
    KeptStore& store = Kept(path);
    std::vector<Line>& keptValues = store.mValues;
    Line* kept = FindValue(keptValues, Fold(normalized), Fold(nameText));
    if (stored == Stored::eWritten) {
        // The file has the value now. An older kept copy would hide it, since Read asks sKept
        // first.
        if (kept != nullptr)
            keptValues.erase(keptValues.begin() + (kept - keptValues.data()));
        return true;
    }
    if (!store.mbSaid) {
        store.mbSaid = true;
        if (stored == Stored::eNotRead && error == kErrorPastBound)
            SayPastBound(path);
        else if (stored == Stored::eNotRead)
            ErrorOutput(("The registry store \"" + path + "\" could not be read (" + GetErrorText(error) +
                         "), so it is not written over: values stored in this run are kept until it ends.\n")
                            .c_str());
        else
            ErrorOutput(("The registry store \"" + path +
                         "\" cannot be written: values stored in this run are kept until it ends.\n").c_str());
    }
    // The pointer is taken after the vector has grown, as growing may move its elements.
    if (kept == nullptr) {
        keptValues.emplace_back();
        kept = &keptValues.back();
    }
    *kept = value;
    // The callers fill in only the data and its type, so the fields FindValue compares are set
    // here. False is returned even though reads in this run will now find the value.
    kept->mbValue = true;
    kept->mKeyFolded = Fold(normalized);
    kept->mNameFolded = Fold(nameText);
    return false;
}

} // namespace

void SetRegistryStoreBound(int64_t bytes)
{
    // Holds from the next load or write on. Being atomic, it needs no sLock.
    sStoreBound.store(static_cast<uint64_t>(bytes > 0 ? bytes : kRegistryStoreDefaultBound));
}

// Built anew on each call, so a changed config folder is followed, and Kept then starts over for
// the new path.
std::string GetRegistryFilePath()
{
    std::string config = GetConfigFolder();
    if (config.empty())
        return std::string();
    return config + "/" + kFolderName + "/" + kFileName;
}

bool RegistryReadString(const char* key, const char* name, std::string& out)
{
    // The lock is held until the text is copied out, as line may point into sKept.
    std::lock_guard<std::mutex> guard(sLock);
    std::vector<Line> lines;
    const Line* line = Read(key, name, lines);
    if (line == nullptr || line->mbNumber)
        return false;
    out = line->mString;
    return true;
}

bool RegistryReadNumber(const char* key, const char* name, uint32_t& out)
{
    std::lock_guard<std::mutex> guard(sLock);
    std::vector<Line> lines;
    const Line* line = Read(key, name, lines);
    // No conversion between types: a string such as "42" is not read as a number.
    if (line == nullptr || !line->mbNumber)
        return false;
    out = line->mNumber;
    return true;
}

bool RegistryWriteString(const char* key, const char* name, const std::string& value)
{
    Line line;
    // Any bytes will do, even a zero byte, which Quote writes as \x00.
    line.mString = value;
    return Write(key, name, line);
}

bool RegistryWriteNumber(const char* key, const char* name, uint32_t value)
{
    Line line;
    line.mbNumber = true;
    line.mNumber = value;
    return Write(key, name, line);
}

} // namespace OS
