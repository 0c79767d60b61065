// String's text utilities: trimming, case, paths and extensions, character
// removal, replacement, enclosed spans, wildcards and the text CRC.
#include "core/String.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks String's text helpers against tables of inputs and expected results. Methods that edit in
// place get a fresh String for each row or have the text assigned again between calls, because one
// result must not become the next input; queries share one constant String. The helper here puts
// quotes around a text for failure messages, so that blanks at the ends and empty strings can be
// seen. Rows with bytes above 0x7F recur because case folding stops at ASCII throughout.
std::string Show(const String& s)
{
    std::string shown = "'";
    shown.append(std::string_view(s));
    return shown += "'";
}

} // namespace

TEST(StringUtil, PathPieces)
{
    struct Case {
        const char* text;
        const char* fileName;
        const char* path;
        const char* parent;
        const char* extension;
    };
    // In "dir/sub\\file.ext" the last '\\' divides the path "dir/sub\\" from the name "file.ext".
    // The parent is the piece before that '\\', back to the separator ahead of it: "sub". A '/'
    // divides name and path only when the text has no '\\' at all.
    const Case cases[] = {
        {"dir/sub\\file.ext", "file.ext", "dir/sub\\", "sub", "ext"},
        {"a/b/c", "c", "a/b/", "a/b/c", ""}, // without '\\' the parent is the whole text
        {"name", "name", "", "name", ""},
        {"a\\b/c", "b/c", "a\\", "a", ""},   // '\\' is looked for first
        {"a\\b\\c.txt", "c.txt", "a\\b\\", "b", "txt"},
        {"archive.tar.gz", "archive.tar.gz", "", "archive.tar.gz", "gz"},
        {"dir.old\\file", "file", "dir.old\\", "dir.old", "old\\file"}, // the last '.' anywhere
        {"", "", "", "", ""},
        {"trailing\\", "", "trailing\\", "trailing", ""},
        {"\\root.txt", "root.txt", "\\", "", "txt"},
        {"file.", "file.", "", "file.", ""},
    };
    for (const Case& c : cases) {
        const String s(c.text);
        SCOPED_TRACE(Show(s));
        // In every row Path followed by FileName gives the whole text again, because the separator
        // stays with the path.
        EXPECT_EQ(s.FileName(), c.fileName);
        EXPECT_EQ(s.Path(), c.path);
        EXPECT_EQ(s.ParentDirectoryName(), c.parent);
        EXPECT_EQ(s.GetExtension(), c.extension);
        EXPECT_EQ(s, c.text);
    }
}

TEST(StringUtil, ExtensionEdits)
{
    struct Case {
        const char* text;
        const char* ext;
        const char* withExtension;
        const char* withoutExtension;
        const char* truncated; // TruncateAtSecondDot
    };
    // SetExtension and RemoveExtension cut at the last '.', wherever it is, so a dot in a
    // directory name counts: "dir.old\\file" becomes "dir.prop". TruncateAtSecondDot counts from
    // the front and drops the second dot and what follows, which turns "a.b.c" into "a.b". Text
    // with fewer than two dots stays whole.
    const Case cases[] = {
        {"file", "prop", "file.prop", "file", "file"},
        {"file.txt", "prop", "file.prop", "file", "file.txt"},
        {"a.b.c", "x", "a.b.x", "a.b", "a.b"},
        {"dir.old\\file", "prop", "dir.prop", "dir", "dir.old\\file"},
        {"", "ext", ".ext", "", ""},
        {"name.", "", "name.", "name", "name."},
        {"..", "e", "..e", ".", "."},
        {"a long file name.with.three.dots", "z", "a long file name.with.three.z",
         "a long file name.with.three", "a long file name.with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        String s(c.text);
        s.SetExtension(c.ext);
        EXPECT_EQ(s, c.withExtension);
        // Each of the three methods edits s, so the original text is put back before the next one.
        s = c.text;
        s.RemoveExtension();
        EXPECT_EQ(s, c.withoutExtension);
        s = c.text;
        s.TruncateAtSecondDot();
        EXPECT_EQ(s, c.truncated);
    }
}

TEST(StringUtil, TrimAndTrailingNewlines)
{
    const std::pair<const char*, const char*> trims[] = {
        {" \t x y \r\n", "x y"},
        {"   ", ""},
        {"", ""},
        {"x", "x"},
        {"\n\nline\n", "line"},
        {" a\tb ", "a\tb"},
        {"\vx\v", "\vx\v"}, // vertical tab is not in the set
    };
    for (const auto& [text, expected] : trims) {
        String s(text);
        s.Trim();
        // The message is built from the input, since s already holds the trimmed result.
        EXPECT_EQ(s, expected) << Show(String(text));
    }

    // '\r' and '\n' are removed from the end in any order and number. The first other character
    // stops it, so "a \n" keeps its blank and the newline inside "a\nb" stays.
    const std::pair<const char*, const char*> newlines[] = {
        {"line\r\n", "line"}, {"line\n\n\r", "line"}, {"\r\n", ""}, {"a\nb", "a\nb"}, {"a \n", "a "}, {"", ""},
    };
    for (const auto& [text, expected] : newlines) {
        String s(text);
        s.TrimTrailingNewlines();
        EXPECT_EQ(s, expected) << Show(String(text));
    }
}

TEST(StringUtil, CaseConversionTouchesOnlyAscii)
{
    // '@', '[', '`' and '{' are the direct neighbours of the two letter ranges and reveal a limit
    // that is off by one. 0xC9 and 0xE9 differ by 0x20 just as 'A' and 'a' do, so folding by that
    // bit without a range check would change them.
    String s("AbC\xC9\xE9z-09[`{@");
    s.ToLower();
    EXPECT_EQ(s, "abc\xC9\xE9z-09[`{@");
    s.ToUpper();
    EXPECT_EQ(s, "ABC\xC9\xE9Z-09[`{@");
}

TEST(StringUtil, ContainmentTests)
{
    struct Case {
        const char* text;
        const char* other;
        bool equalsNoCase, containsNoCase, contains, startsWith, endsWith;
    };
    // StartsWith and EndsWith respect case, so "hello world" is neither start nor end of "Hello
    // World" although the two are equal without case. An empty search text is found in any row,
    // yet EndsWith gives different answers for it: true on "abc", false on an empty String.
    const Case cases[] = {
        {"Hello World", "hello world", true, true, false, false, false},
        {"Hello World", "WORLD", false, true, false, false, false},
        {"Hello World", "World", false, true, true, false, true},
        {"Hello World", "Hello", false, true, true, true, false},
        {"abc", "", false, true, true, true, true},
        {"", "", true, true, true, true, false}, // an empty String ends with nothing
        {"", "a", false, false, false, false, false},
        {"abc", "abcd", false, false, false, false, false},
        {"abab", "ab", false, true, true, true, true},
        {"\xC9t\xC9", "\xE9t\xE9", false, false, false, false, false}, // no folding above 0x7F
        {"xXXx", "XX", false, true, true, false, false},
    };
    for (const Case& c : cases) {
        const String s(c.text);
        const String o(c.other);
        SCOPED_TRACE(Show(s) + " / " + Show(o));
        EXPECT_EQ(s.EqualsNoCase(o), c.equalsNoCase);
        EXPECT_EQ(s.ContainsNoCase(o), c.containsNoCase);
        EXPECT_EQ(s.Contains(o), c.contains);
        EXPECT_EQ(s.StartsWith(o), c.startsWith);
        EXPECT_EQ(s.EndsWith(o), c.endsWith);
    }
}

TEST(StringUtil, SeparatorsAndSpaces)
{
    EXPECT_TRUE(String("a/b").HasPathSeparator());
    EXPECT_TRUE(String("a\\b").HasPathSeparator());
    EXPECT_FALSE(String("a.b").HasPathSeparator());
    EXPECT_FALSE(String("").HasPathSeparator());

    String s("a/b\\c/");
    s.ToBackslashes();
    EXPECT_EQ(s, "a\\b\\c\\");
    // Both kinds of separator become '/', so this does not bring back the mixed original
    // "a/b\\c/".
    s.ToForwardSlashes();
    EXPECT_EQ(s, "a/b/c/");

    s = " a b  c ";
    // Each space is replaced separately; the two between b and c give two underscores.
    s.SpacesToUnderscores();
    EXPECT_EQ(s, "_a_b__c_");
}

TEST(StringUtil, CharacterRemoval)
{
    String s("a-b_c d-");
    // The argument is a set of single characters, not a text to search for.
    s.RemoveChars("-_ ");
    EXPECT_EQ(s, "abcd");

    // The set ends at its first NUL; a NUL in the text is never removed.
    s = "xyzxy";
    // The explicit length 3 carries the NUL into the set, yet only 'x' before it takes effect:
    // "xyzxy" loses both x and keeps both y.
    s.RemoveChars(String("x\0y", 3));
    EXPECT_EQ(s, "yzy");
    s.assign("a\0b", 3);
    s.RemoveChars("a");
    EXPECT_EQ(s, String("\0b", 2));

    s = " spaced  out text ";
    s.RemoveSpaces();
    EXPECT_EQ(s, "spacedouttext");

    s = "C:\\My \"File\" <1>*?.vers";
    s.RemoveIllegalFileNameChars();
    // Spaces are removed together with ':', '"', '<', '>', '*' and '?'. The '\\' stays, so
    // directories in the text survive.
    EXPECT_EQ(s, "C\\MyFile1.vers");

    // The cut comes after the last ':' or '|', whichever stands later. In "a|b:c|d" that is the
    // second '|', and a separator at the very end leaves nothing.
    const std::pair<const char*, const char*> qualifiers[] = {
        {"Module:Name", "Name"}, {"a:b|c", "c"}, {"a|b:c", "c"}, {"a|b:c|d", "d"},
        {"plain", "plain"},      {"trailing:", ""}, {"x|y", "y"},
    };
    for (const auto& [text, expected] : qualifiers) {
        String q(text);
        q.RemoveQualifier();
        EXPECT_EQ(q, expected) << text;
    }
}

TEST(StringUtil, ReplaceAll)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    };
    // The search goes from left to right and continues behind the inserted text. That is why "aXa"
    // with 'a' doubled ends at "aaXaa" instead of growing forever, and why "aaa" gives "ba": the
    // first two letters are used up and one is left. The last row grows from 26 to 32 characters.
    const Case cases[] = {
        {"aXa", "a", "aa", "aaXaa"}, // inserted text is not searched again
        {"aaa", "aa", "b", "ba"},
        {"abc", "", "x", "abc"}, // empty search text: unchanged
        {"abc", "b", "", "ac"},
        {"hello", "l", "L", "heLLo"},
        {"", "a", "b", ""},
        {"abab", "ab", "abab", "abababab"},
        {"no match here", "zz", "y", "no match here"},
        {"path/to/a/long/file/name/x", "/", "\\\\", "path\\\\to\\\\a\\\\long\\\\file\\\\name\\\\x"},
    };
    for (const Case& c : cases) {
        String s(c.text);
        s.ReplaceAll(c.from, c.to);
        EXPECT_EQ(s, c.expected) << c.text << " / " << c.from << " / " << c.to;
    }

    String self("self");
    // The search text is the string being edited, so it must not be read again after the edit has
    // begun.
    self.ReplaceAll(self, "x");
    EXPECT_EQ(self, "x");
    self = "ab";
    // Here the replacement is the string itself and counts with its value at the call: 'b' in "ab"
    // becomes "ab", giving "aab".
    self.ReplaceAll("b", self);
    EXPECT_EQ(self, "aab");
}

TEST(StringUtil, Escapes)
{
    String s("a b  c");
    s.EncodeSpaces();
    EXPECT_EQ(s, "a%20b%20%20c");

    // The C++ literal hides the counts: the text has one backslash, then two, and the result has
    // two, then four.
    s = "a\\b\\\\";
    s.EscapeBackslashes();
    EXPECT_EQ(s, "a\\\\b\\\\\\\\");

    s = "say \"hi\"";
    s.EscapeQuotes();
    EXPECT_EQ(s, "say \\\"hi\\\"");
}

TEST(StringUtil, RemoveEnclosed)
{
    struct Case {
        const char* text;
        const char* open;
        const char* close;
        bool collapse;
        const char* expected;
    };
    // Spans are removed one after another as long as the next opening text comes before any
    // closing text; "a ] b [c] d" therefore stays whole. With collapse, the blanks on both sides
    // of a removed span become one, so the six in "Hi   [x]   there" shrink to a single blank. At
    // the start or end of the text one blank remains.
    const Case cases[] = {
        {"Hello [wave] world", "[", "]", true, "Hello world"},
        {"End. [sigh] Next", "[", "]", true, "End.  Next"}, // two blanks stay after a full stop
        {"Hello [wave] world", "[", "]", false, "Hello  world"},
        {"] before [", "[", "]", true, "] before ["},   // a closing text first stops the removal
        {"a ] b [c] d", "[", "]", true, "a ] b [c] d"},
        {"[a][b]text", "[", "]", true, "text"},
        {"x[1]y[2]z", "[", "]", false, "xyz"},
        {"one [x] two {y} three", "{", "}", true, "one [x] two three"},
        {"Hi   [x]   there", "[", "]", true, "Hi there"},
        {"[x] start", "[", "]", true, " start"},
        {"end [x]", "[", "]", true, "end "},
        {"a [x] b ] c", "[", "]", true, "a b ] c"},
        {"[unclosed", "[", "]", true, "[unclosed"},
        {"x [[y]] z", "[[", "]]", true, "x z"}, // the whole closing text goes
        {"abc", "", "", true, "abc"},
        {"", "[", "]", true, ""},
    };
    for (const Case& c : cases) {
        String s(c.text);
        s.RemoveEnclosed(c.open, c.close, c.collapse);
        EXPECT_EQ(s, c.expected) << Show(String(c.text)) << " collapse " << c.collapse;
    }
}

TEST(StringUtil, WildcardMatch)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // '*' takes any run of characters, dots and the empty run included, while '?' needs exactly
    // one that is not a dot. A '*' must be able to give a match up and try further on: "*abc"
    // against "ababc" first fits "ab", fails at the third letter, and succeeds once '*' has taken
    // "ab".
    const Case cases[] = {
        {"*.PROP", "Module.prop", true},
        {"file?.txt", "file1.txt", true},
        {"a?b", "a.b", false}, // '?' never matches '.'
        {"?", ".", false},
        {"*?", ".", false},
        {"**", "", true},
        {"a*", "ba", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"?", "", false},
        {"*", "anything.at.all", true},
        {"*.d3dmesh", "obj.D3DMESH", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*ab", "aab", true},
        {"*abc", "ababc", true},
        {"a*bc", "abcbc", true},
        {"*.*", "noext", false},
        {"*.*", "a.b", true},
        {"*a*b", "xaybzb", true},
        {"?*", "x", true},
        {"ABC", "abc", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"a**", "a", true},
        {"\xE9", "\xC9", false}, // letters above 0x7F are compared as they are
        {"module_*.prop", "Module_Walk.PROP", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("pattern '") + c.pattern + "' text '" + c.text + "'");
        // Mind the order: the free function takes the text first and then the pattern, while the
        // methods are called on the pattern and receive the text.
        EXPECT_EQ(WildcardMatchNoCase(c.text, c.pattern), c.match);
        const String pattern(c.pattern);
        EXPECT_EQ(pattern.MatchWildcard(String(c.text)), c.match);
        EXPECT_EQ(pattern.MatchWildcard(c.text), c.match);
        EXPECT_EQ(pattern.DoesNotMatchWildcard(String(c.text)), !c.match);
        EXPECT_EQ(pattern.DoesNotMatchWildcard(c.text), !c.match);
    }

    // Null counts as empty text on either side, so a null pattern matches "" and nothing is found
    // for "a".
    EXPECT_TRUE(WildcardMatchNoCase(nullptr, "*"));
    EXPECT_TRUE(WildcardMatchNoCase("", nullptr));
    EXPECT_FALSE(WildcardMatchNoCase("a", nullptr));
}

TEST(StringUtil, CRC32)
{
    // The catalogue check value of CRC-32.
    EXPECT_EQ(String("123456789").GetCRC32(true), 0xCBF43926u);
    // Digits have no case, so both modes must give the same value.
    EXPECT_EQ(String("123456789").GetCRC32(false), 0xCBF43926u);

    EXPECT_EQ(String("").GetCRC32(true), 0u);
    EXPECT_EQ(String("").GetCRC32(false), 0u);

    EXPECT_EQ(String("Scene.Scene").GetCRC32(false), String("SCENE.scene").GetCRC32(false));
    // With false, the CRC is that of the lower-case text, so it can be compared with a CRC taken
    // with true from text that is already in lower case.
    EXPECT_EQ(String("Scene.Scene").GetCRC32(false), String("scene.scene").GetCRC32(true));
    EXPECT_NE(String("Scene.Scene").GetCRC32(true), String("SCENE.scene").GetCRC32(true));
    EXPECT_NE(String("\xC9").GetCRC32(false), String("\xE9").GetCRC32(false));

    // Longer than one folding chunk.
    String mixed;
    // The literal has 12 characters and i % 12 stays below its final NUL. The two bytes above 0x7F
    // must come through the folding unchanged.
    for (int i = 0; i < 1000; ++i)
        mixed.push_back(static_cast<char>("aBcDeFgHiJ\x80\xFF"[i % 12]));
    String lower(mixed);
    lower.ToLower();
    // A mistake where one chunk meets the next, such as restarting the CRC or skipping a byte,
    // would show here and not in the short texts above.
    EXPECT_EQ(mixed.GetCRC32(false), lower.GetCRC32(true));
    EXPECT_NE(mixed.GetCRC32(true), lower.GetCRC32(true));
}
