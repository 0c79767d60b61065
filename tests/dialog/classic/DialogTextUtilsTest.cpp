// Finding, extracting and removing the acting commands and notes of dialog
// texts, and splitting "left:right" pairs.
#include "dialog/classic/DialogTextUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the DCArray<String> into standard strings in order, so that gtest can compare the whole
// result with a literal list and print both on a mismatch.
std::vector<std::string> Extracted(const char* text, const char* open, const char* close)
{
    DCArray<String> out;
    ExtractDelimitedText(String(text), out, open, close);
    std::vector<std::string> result;
    for (int i = 0; i < out.GetSize(); ++i)
        result.emplace_back(out[i].c_str());
    return result;
}

std::string Removed(const char* text, const char* open, const char* close)
{
    String out;
    RemoveDelimitedText(out, String(text), open, close);
    return out.c_str();
}

TEST(DialogTextUtils, SpansAreFoundExtractedAndRemoved)
{
    DCArray<Range> spans;
    // Both ends of a range are inclusive and cover the delimiters: in "a{pause}b{x}" the first
    // pair sits at 1 and 7, the second at 9 and 11.
    FindDelimitedRanges("a{pause}b{x}", spans, "{", "}");
    ASSERT_EQ(spans.GetSize(), 2);
    EXPECT_EQ(spans[0].min, 1);
    EXPECT_EQ(spans[0].max, 7);
    EXPECT_EQ(spans[1].min, 9);
    EXPECT_EQ(spans[1].max, 11);

    EXPECT_EQ(Extracted("a{one}{two}", "{", "}"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(Extracted("a{}b", "{", "}"), (std::vector<std::string>{""}));
    EXPECT_EQ(Extracted("open {only", "{", "}"), (std::vector<std::string>{}));
    // An opening delimiter pairs with the next closing one, so the inner "{" is plain content and
    // the "c}" left over opens nothing.
    EXPECT_EQ(Extracted("{a{b}c}", "{", "}"), (std::vector<std::string>{"a{b"})) << "spans do not nest";
    EXPECT_EQ(Extracted("xBEGINyENDz", "begin", "end"), (std::vector<std::string>{"y"})) << "case is ignored";

    EXPECT_EQ(Removed("a{one}b{two}c", "{", "}"), "abc");
    EXPECT_EQ(Removed("open {only", "{", "}"), "open {only");
    // A null delimiter turns removal off, and the text still reaches the output unchanged.
    EXPECT_EQ(Removed("kept {as is}", nullptr, "}"), "kept {as is}");
}

TEST(DialogTextUtils, TagsAreStrippedWithTheirBlanksCollapsed)
{
    String text("Hello {pause 1} there [note] friend ");
    // Stripping edits the text in place, so the square-bracket pass below works on this result.
    // The blanks on either side of a removed tag become one, and the trailing blank goes too.
    StripCurlyBraceTags(text);
    EXPECT_EQ(std::string(text.c_str()), "Hello there [note] friend");
    StripSquareBracketTags(text);
    EXPECT_EQ(std::string(text.c_str()), "Hello there friend");
}

TEST(DialogTextUtils, PairsSplitAtTheFirstColon)
{
    struct Case {
        const char* mText;
        bool mSplit;
        const char* mLeft;
        const char* mRight;
    };
    // A false result still fills the sides: ":right" gives an empty left and "right". " : " counts
    // as split although both sides end up empty, because blanks stand on both sides of the colon.
    const Case cases[] = {
        {"ann : hello", true, "ann", "hello"},
        {"a:b:c", true, "a", "b:c"},
        {":right", false, "", "right"},
        {"left:", false, "left", ""},
        {"none", false, "", ""},
        {" : ", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mText);
        // The sides start non-empty so that one left unwritten would show; "none" must clear both.
        String left("x");
        String right("y");
        EXPECT_EQ(SplitAtColon(String(c.mText), left, right), c.mSplit);
        EXPECT_EQ(std::string(left.c_str()), c.mLeft);
        EXPECT_EQ(std::string(right.c_str()), c.mRight);
    }
    String joined;
    JoinWithColon(joined, String("a"), String("b"));
    EXPECT_EQ(std::string(joined.c_str()), "a:b");
}

} // namespace
