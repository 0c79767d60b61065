/*
 * Implements the engine's string: number formatting, trimming, ASCII case handling, path and
 * extension surgery, replacement, checksums and wildcard matching. Most of the editing methods
 * change the string in place, while the path queries return new strings. Case is folded byte by
 * byte for A to Z, except in the checksum, which uses the table of CRC64. Replacements share
 * ReplaceText, character removals share RemoveCharsOf, and the wildcard methods end in
 * WildcardMatchNoCase with this string as the pattern.
 */
#include "core/String.h"
#include "core/ShownPath.h"

#include "core/CRC32.h"
#include "core/CRC64.h"
#include "platform/os/OsFormat.h"

#include <algorithm>
#include <array>
#include <ostream>

// Constant-initialised: static initialisers in other files may use it before
// this file's dynamic initialisation has run.
constinit const String String::EmptyString{};

namespace {

// The C library's tolower/toupper follow the process locale; stored names
// and resource lookups must not.
inline unsigned char AsciiLower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline unsigned char AsciiUpper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// Lower-cased search, as if both texts had been through String::ToLower.
size_t FindNoCase(std::string_view text, std::string_view part)
{
    if (part.size() > text.size())
        return String::npos;
    // The size check above keeps this unsigned subtraction from wrapping. An empty part matches at
    // 0, even in an empty text.
    const size_t last = text.size() - part.size();
    for (size_t i = 0; i <= last; ++i) {
        size_t j = 0;
        while (j < part.size() && AsciiLower(static_cast<unsigned char>(text[i + j])) ==
                                      AsciiLower(static_cast<unsigned char>(part[j])))
            ++j;
        if (j == part.size())
            return i;
    }
    return String::npos;
}

template <class Transform>
void TransformChars(String& text, Transform transform)
{
    // Going through unsigned char keeps bytes above 127 from turning negative; the ASCII functions
    // return them unchanged.
    for (char& c : text)
        c = static_cast<char>(transform(static_cast<unsigned char>(c)));
}

void RemoveCharsOf(String& text, std::string_view set)
{
    auto kept = std::remove_if(text.begin(), text.end(),
                               [set](char c) { return set.find(c) != std::string_view::npos; });
    text.erase(kept, text.end());
}

// Left to right over the original text, so inserted text is never searched.
// The result is built aside: from and to may view this String.
void ReplaceText(String& text, std::string_view from, std::string_view to)
{
    // An empty search text would be found again at the same place without end.
    if (from.empty())
        return;
    const std::string_view source = text;
    size_t found = source.find(from);
    if (found == std::string_view::npos)
        return;
    String result;
    size_t start = 0;
    do {
        result.append(source.data() + start, found - start);
        result.append(to);
        // Continues after the whole match, so matches do not overlap: replacing "aa" by "b" in
        // "aaa" gives "ba".
        start = found + from.size();
        found = source.find(from, start);
    } while (found != std::string_view::npos);
    result.append(source.data() + start, source.size() - start);
    text = std::move(result);
}

} // namespace

String::String(int value)
{
    // The longest value, -2147483648, takes 11 characters and a terminator. If formatting fails,
    // the string stays empty.
    char buffer[16];
    int length = OS::FormatC(buffer, sizeof(buffer), "%d", value);
    if (length > 0 && static_cast<size_t>(length) < sizeof(buffer))
        assign(buffer, static_cast<size_t>(length));
}

String::String(uint32_t value)
{
    char buffer[16];
    int length = OS::FormatC(buffer, sizeof(buffer), "%u", value);
    if (length > 0 && static_cast<size_t>(length) < sizeof(buffer))
        assign(buffer, static_cast<size_t>(length));
}

String::String(uint64_t value)
{
    // A 64-bit value has at most 20 digits.
    char buffer[64];
    int length = OS::FormatC(buffer, sizeof(buffer), "%llu", static_cast<unsigned long long>(value));
    if (length > 0 && static_cast<size_t>(length) < sizeof(buffer))
        assign(buffer, static_cast<size_t>(length));
}

String::String(float value)
{
    char buffer[64];
    int length = OS::FormatC(buffer, sizeof(buffer), "%f", static_cast<double>(value));
    if (length <= 0)
        return;
    if (static_cast<size_t>(length) < sizeof(buffer)) {
        assign(buffer, static_cast<size_t>(length));
    } else {
        resize(static_cast<size_t>(length));
        // The size counts the terminator, which falls on the NUL that the string already keeps
        // after its last character.
        OS::FormatC(data(), static_cast<size_t>(length) + 1, "%f", static_cast<double>(value));
    }
}

void String::Trim()
{
    static constexpr const char* kBlanks = " \t\r\n";
    const size_type first = find_first_not_of(kBlanks);
    if (first == npos) {
        clear();
        return;
    }
    // The tail goes first, so the index in first still holds for the second erase.
    erase(find_last_not_of(kBlanks) + 1);
    erase(0, first);
}

void String::TrimTrailingNewlines()
{
    while (!empty() && (back() == '\n' || back() == '\r'))
        pop_back();
}

void String::ToLower()
{
    TransformChars(*this, AsciiLower);
}

void String::ToUpper()
{
    TransformChars(*this, AsciiUpper);
}

bool String::EqualsNoCase(const String& other) const
{
    // Folding never changes a length, so texts of different sizes cannot be equal.
    if (size() != other.size())
        return false;
    for (size_type i = 0; i < size(); ++i) {
        if (AsciiLower(static_cast<unsigned char>((*this)[i])) != AsciiLower(static_cast<unsigned char>(other[i])))
            return false;
    }
    return true;
}

bool String::ContainsNoCase(const String& other) const
{
    return FindNoCase(*this, other) != npos;
}

bool String::Contains(const String& other) const
{
    return find(other) != npos;
}

bool String::StartsWith(const String& other) const
{
    return std::string_view(*this).starts_with(std::string_view(other));
}

bool String::EndsWith(const String& other) const
{
    // An empty string ends with nothing, not even an empty text, whereas StartsWith accepts an
    // empty text.
    return !empty() && std::string_view(*this).ends_with(std::string_view(other));
}

bool String::HasPathSeparator() const
{
    return find_first_of("\\/") != npos;
}

void String::ToBackslashes()
{
    std::replace(begin(), end(), '/', '\\');
}

void String::ToForwardSlashes()
{
    std::replace(begin(), end(), '\\', '/');
}

String ShownPath(const String& path)
{
    String shown(path);
    shown.ToForwardSlashes();
    return shown;
}

void String::SpacesToUnderscores()
{
    std::replace(begin(), end(), ' ', '_');
}

String String::FileName() const
{
    // A slash counts as separator only if there is no backslash at all: "a\b/c" gives "b/c". Path
    // picks its separator the same way, so when there is one, Path followed by FileName gives back
    // the full text.
    size_type separator = rfind('\\');
    if (separator == npos)
        separator = rfind('/');
    if (separator == npos)
        return *this;
    return substr(separator + 1);
}

String String::Path() const
{
    size_type separator = rfind('\\');
    if (separator == npos)
        separator = rfind('/');
    // Without a separator the whole text is the file name and the path is empty.
    if (separator == npos)
        return EmptyString;
    return substr(0, separator + 1);
}

String String::ParentDirectoryName() const
{
    const size_type separator = rfind('\\');
    if (separator == npos)
        return *this;
    // Drops the last part and takes the file name of the rest: "a\b\c.txt" becomes "a\b" and then
    // "b". Without a backslash the whole string comes back.
    return String(data(), separator).FileName();
}

String String::GetExtension() const
{
    const size_type dot = rfind('.');
    if (dot == npos)
        return EmptyString;
    // The dot is left out: "x.tar.gz" gives "gz".
    return substr(dot + 1);
}

void String::SetExtension(const String& ext)
{
    // Copied first because ext may be this very string, which the erase would change. The
    // extension is expected without its dot, since one is kept or added here.
    const String extension(ext);
    const size_type dot = rfind('.');
    if (dot == npos)
        push_back('.');
    else
        erase(dot + 1);
    append(extension);
}

void String::RemoveExtension()
{
    const size_type dot = rfind('.');
    if (dot != npos)
        erase(dot);
}

void String::TruncateAtSecondDot()
{
    const size_type first = find('.');
    if (first == npos)
        return;
    // "a.b.c" becomes "a.b"; a string with fewer than two dots stays as it is.
    const size_type second = find('.', first + 1);
    if (second != npos)
        erase(second);
}

void String::RemoveChars(const String& set)
{
    // The set ends at its first NUL.
    const String chars(set.c_str());
    RemoveCharsOf(*this, chars);
}

void String::RemoveSpaces()
{
    RemoveCharsOf(*this, " ");
}

void String::RemoveIllegalFileNameChars()
{
    RemoveCharsOf(*this, ":\"<> *?");
}

void String::RemoveQualifier()
{
    // Cuts through the last colon, then through the last bar of what remains: "a:b|c" becomes
    // "b|c" and then "c".
    size_type mark = rfind(':');
    if (mark != npos)
        erase(0, mark + 1);
    mark = rfind('|');
    if (mark != npos)
        erase(0, mark + 1);
}

void String::ReplaceAll(const String& from, const String& to)
{
    ReplaceText(*this, from, to);
}

void String::EncodeSpaces()
{
    ReplaceText(*this, " ", "%20");
}

void String::EscapeBackslashes()
{
    ReplaceText(*this, "\\", "\\\\");
}

void String::EscapeQuotes()
{
    ReplaceText(*this, "\"", "\\\"");
}

void String::RemoveEnclosed(const String& open, const String& close, bool collapseBlanks)
{
    // Copies, since either argument may be this string, which the loop edits.
    const String openText(open);
    const String closeText(close);
    size_type begin = find(openText);
    size_type closeAt = find(closeText);
    // Pairs the first opening text with the first closing text and stops once the closing one does
    // not come later. Nesting is not followed: "((a)b)" with round brackets leaves "b)". Identical
    // opening and closing texts remove nothing.
    while (begin != npos && closeAt != npos && begin < closeAt) {
        // The whole closing text goes, not only its first character.
        size_type end = closeAt + closeText.size();
        if (collapseBlanks) {
            const char* d = data();
            size_type before = 0;
            while (before < begin && d[begin - 1 - before] == ' ')
                ++before;
            size_type after = 0;
            while (end + after < size() && d[end + after] == ' ')
                ++after;
            const bool afterDot = before < begin && d[begin - 1 - before] == '.';
            // One blank stays between the neighbours, two after a full stop.
            const ptrdiff_t excess =
                static_cast<ptrdiff_t>(before + after) - (afterDot ? 2 : 1);
            // The excess is signed because it is -1 when there are no blanks around. Blanks before
            // the gap go first: "a (x) b" has one on each side, so one is surplus and the result
            // is "a b".
            if (excess > 0) {
                const size_type fromBefore = std::min(before, static_cast<size_type>(excess));
                const size_type fromAfter = std::min(after, static_cast<size_type>(excess) - fromBefore);
                begin -= fromBefore;
                end += fromAfter;
            }
        }
        erase(begin, end - begin);
        // Searches again from the start, because the erase has moved the text behind the gap.
        begin = find(openText);
        closeAt = find(closeText);
    }
}

bool String::MatchWildcard(const String& text) const
{
    // This string is the pattern and the argument is the text; swapping them would take wildcards
    // from the wrong side.
    return WildcardMatchNoCase(text.c_str(), c_str());
}

bool String::MatchWildcard(const char* text) const
{
    return WildcardMatchNoCase(text, c_str());
}

bool String::DoesNotMatchWildcard(const String& text) const
{
    return !MatchWildcard(text);
}

bool String::DoesNotMatchWildcard(const char* text) const
{
    return !MatchWildcard(text);
}

uint32_t String::GetCRC32(bool caseSensitive) const
{
    if (empty())
        return 0;
    if (caseSensitive)
        return UpdateCRC32(0, data(), size());
    uint32_t crc = 0;
    // Folds in pieces through a stack buffer, so no lower-cased copy is allocated. The running
    // value passes from piece to piece: 600 characters go through as 256, 256 and 88.
    unsigned char folded[256];
    for (size_type done = 0; done < size();) {
        const size_type chunk = std::min<size_type>(sizeof(folded), size() - done);
        for (size_type i = 0; i < chunk; ++i)
            folded[i] = CRC64::kCaseFoldTable[static_cast<unsigned char>((*this)[done + i])];
        crc = UpdateCRC32(crc, folded, chunk);
        done += chunk;
    }
    return crc;
}

bool WildcardMatchNoCase(const char* text, const char* pattern)
{
    // Built once, on the first call; later calls just read it.
    static const std::array<unsigned char, 256> kUpper = [] {
        std::array<unsigned char, 256> table{};
        for (int i = 0; i < 256; ++i)
            table[i] = AsciiUpper(static_cast<unsigned char>(i));
        return table;
    }();

    // A null text or pattern is read as empty.
    const unsigned char* textRestart =
        reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    const unsigned char* patternRestart =
        reinterpret_cast<const unsigned char*>(pattern != nullptr ? pattern : "");
    const unsigned char* t = textRestart;
    const unsigned char* p = patternRestart;
    bool star = false;

    while (*t != 0) {
        if (*p == '*') {
            star = true;
            // Remembers where the star began so that a mismatch can return here. The text does not
            // advance, since a star may stand for nothing. A later star replaces this record, so
            // just the latest one is retried.
            textRestart = t;
            while (*p == '*')
                ++p;
            if (*p == 0)
                return true;
            patternRestart = p;
            continue;
        }
        // A question mark stands for one character other than a dot; a star has no such limit. At
        // the pattern's end the NUL equals no remaining text character, so this counts as a
        // mismatch.
        const bool match = *p == '?' ? *t != '.' : kUpper[*t] == kUpper[*p];
        if (match) {
            ++t;
            ++p;
            continue;
        }
        if (!star)
            return false;
        // Lets the star take one more character and retries the pattern after it. With "*.lua" on
        // "a.b.lua", the try at the first dot fails on "b", and the one at the second dot
        // succeeds.
        t = ++textRestart;
        p = patternRestart;
    }
    // Stars left over may match nothing, so "abc*" accepts "abc"; anything else left in the
    // pattern is a failure.
    while (*p == '*')
        ++p;
    return *p == 0;
}

std::ostream& operator<<(std::ostream& stream, const String& text)
{
    // The view selects the standard library's operator; passing text itself would call this one
    // again.
    return stream << std::string_view(text);
}

std::ostream& operator<<(std::ostream& stream, const DebugString& text)
{
    return stream << std::string_view(text);
}
