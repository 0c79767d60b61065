// Line-text utilities of the graph dialog system: display codes stripped,
// delimited spans, and ids hidden in spans.
#include "lang/DlgLineText.h"
#include "meta/MetaTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DlgLineTextTest, HiddenIdsAreReadFromTheirSpans)
{
    // A null mMessage means the case must log no error. "[id:0]" and a span without the wanted
    // name give 0 quietly, while two hidden ids or "abc" give 0 with one error.
    const struct {
        const char* mText;
        uint32_t mID;
        const char* mMessage;
    } cases[] = {
        {"Hello [id:42] there", 42, nullptr},
        {"[ ID : 7 ]", 7, nullptr},
        {"[id: 7] and [ID:8]", 0, "has more than one hidden ID"},
        {"[id:abc]", 0, "cannot convert id from line text \"[id:abc]\" to a valid integer"},
        {"[id:0]", 0, nullptr},
        {"[id 5] [other:3]", 0, nullptr},
        {"[id:12x]", 12, nullptr},
        {"no spans", 0, nullptr},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps one case's errors out of the next one's count.
        MetaTest::ConsoleCapture console;
        EXPECT_EQ(DlgGetHiddenLineID(String(c.mText), String("id"), String("["), String("]")), c.mID) << c.mText;
        EXPECT_EQ(console.Count("Error, "), c.mMessage != nullptr ? 1 : 0) << c.mText;
        if (c.mMessage != nullptr) {
            EXPECT_EQ(console.Count(c.mMessage), 1) << c.mText;
        }
    }
    // An empty id name or an empty opening delimiter gives 0, although the text holds a valid id.
    EXPECT_EQ(DlgGetHiddenLineID(String("[id:4]"), String(), String("["), String("]")), 0u);
    EXPECT_EQ(DlgGetHiddenLineID(String("[id:4]"), String("id"), String(), String("]")), 0u);
}

TEST(DlgLineTextTest, SpansAreExtractedAndMarkupStripped)
{
    DCArray<String> spans;
    // The list starts with "old" to show that extraction replaces what it held. The unclosed "{d"
    // adds no span, so two remain.
    spans.Add(String("old"));
    DlgExtractDelimitedText(String("{a} b {c}{d"), spans, String("{"), String("}"));
    ASSERT_EQ(spans.GetSize(), 2);
    EXPECT_EQ(std::string(spans[0].c_str()), "a");
    EXPECT_EQ(std::string(spans[1].c_str()), "c");

    // Both kinds of span go, and the two spaces left around {smile} become one.
    String text(" [pause] Hello {smile} there \n");
    DlgStripTextMarkup(text);
    EXPECT_EQ(std::string(text.c_str()), "Hello there");
}

} // namespace
