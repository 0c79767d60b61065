// The text render object: an agent of the text module gets one with its keys
// bound; its layout (lines, widths, pages, alignment, the line walk that
// places the glyphs) is checked against breaks and widths worked out here
// from the test font's advances; the reveal follows its percentage or its
// controller.
#include "CameraTestSupport.h"

#include "anim/PlaybackController.h"
#include "render/RenderEnumTypes.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/RenderObject_Text.h"

#include <string>
#include <vector>

namespace {

// With a font scale of 1 this is also the line height the tests expect, so positions and heights
// are whole or half multiples of 20.
constexpr float kLineHeight = 20.0f;

// Advances of the test font: a 10, b 11 ... e 14, then again from f; the
// space 6; 'é' (0xE9) 15; glyph 0 (what characters without a rectangle
// take) 8; every other drawn character 16.
float AdvanceOf(uint8_t c)
{
    if (c >= 'a' && c <= 'z')
        return 10.0f + float((c - 'a') % 5);
    if (c == ' ')
        return 6.0f;
    if (c == 0xE9)
        return 15.0f;
    if (c < 32 || (c >= 0x80 && c != 0xE9))
        return 8.0f;
    return 16.0f;
}

// Builds the font whose glyph widths are AdvanceOf's, so an expected width can be summed by hand.
// The caller gets a raw pointer, which SetUp hands to the cache.
Font* MakeFont()
{
    auto* font = new Font();
    font->mName = "test.font";
    font->mHeight = kLineHeight;
    font->mFontScale = 1.0f;
    // Glyphs are added in code order, so a glyph's index in mGlyphInfo is its character code;
    // EachTexturePageDrawsTheQuadsOfTheRevealedCharacters relies on that to move letters to
    // another texture page.
    for (int32_t c = 0; c < 256; ++c) {
        Font::GlyphInfo glyph;
        glyph.mTexturePage = 0;
        glyph.mWidth = AdvanceOf(uint8_t(c));
        glyph.mHeight = 18.0f;
        // Control characters and the upper half, 'é' apart, draw nothing of
        // their own; the space has a rectangle and an advance.
        const bool drawn = c == 0 || (c >= 32 && c < 0x80) || c == 0xE9;
        const float u = float(c % 16) / 16.0f;
        // A glyph without a drawing has its first two values equal, an empty rectangle, while its
        // width above stays 8, the same as glyph 0's.
        glyph.mGlyph = {drawn ? u : 0.0f, drawn ? u + 1.0f / 16.0f : 0.0f, 0.0f, 1.0f / 16.0f};
        font->mGlyphInfo.Add(glyph);
    }
    font->mTexturePages.Add(Z4Texture());
    return font;
}

// Sums the advances of one line: "abc" is 10 + 11 + 12 = 33. A tab counts twice its glyph's
// advance, 16 here. A line feed would add 8, so callers pass the text of a line without its break.
float WidthOf(const std::string& text)
{
    float sum = 0.0f;
    for (char c : text)
        sum += c == '\t' ? 2.0f * AdvanceOf(uint8_t(c)) : AdvanceOf(uint8_t(c));
    return sum;
}

class RenderObjectTextTest : public CameraTest::Fixture {
protected:
    // Fills the module's property set with the text object's defaults. The attach function
    // registered for text is null; the tests call AttachToAgent themselves, which lets them check
    // a second call and an agent of another kind.
    void AddModuleSets() override
    {
        mTextModule = CacheProps(RenderObject_Text::kModuleFileName);
        RenderObject_Text::CreateModuleProps(*mTextModule.Get());
        AgentModuleRegistry::SetAttachFunction(AgentModuleRegistry::eText, nullptr);
    }
    void SetUp() override
    {
        CameraTest::Fixture::SetUp();
        mFont = Handle<Font>(mCache->AddCachedObject<Font>("test.font", MakeFont()));
    }
    // The font handle is dropped before the base tear-down, the module's handle after it.
    // sbRenderEmptyChars is static, so the reset keeps a value set in one test from reaching the
    // next.
    void TearDown() override
    {
        mFont.Clear();
        CameraTest::Fixture::TearDown();
        mTextModule.Clear();
        RenderObject_Text::sbRenderEmptyChars = false;
    }

    // Makes an agent of the text module, attaches the text object and returns it. The font goes in
    // as a key after attaching, the same way the tests change every other setting. mpAgent is
    // replaced on each call, so later SetKey calls on it reach the newest text.
    RenderObject_Text* MakeText(const char* name)
    {
        Agent* agent = mScene->CreateAgent(name, mTextModule, Vector3(), Quaternion(), false).Get();
        mpAgent = agent;
        Ptr<Agent> held(agent);
        RenderObject_Text::AttachToAgent(held, mTextModule);
        SetKey(agent, "Text Font", mFont);
        return agent->mpNode->GetObjData<RenderObject_Text>(Symbol());
    }

    Handle<PropertySet> mTextModule;
    Handle<Font> mFont;
    // Raw pointer to the agent of the last MakeText call; it does not keep the agent alive.
    Agent* mpAgent = nullptr;
};

TEST_F(RenderObjectTextTest, OnlyAgentsOfTheModuleGetOneTextObjectWithTheModuleDefaults)
{
    Agent* plain = mScene->CreateAgent("plain", mPlain, Vector3(), Quaternion(), false).Get();
    Ptr<Agent> heldPlain(plain);
    // The module set is passed in, yet the agent was created from mPlain: attaching has to look at
    // the agent's own properties and do nothing here.
    RenderObject_Text::AttachToAgent(heldPlain, mTextModule);
    EXPECT_EQ(plain->mpNode->GetObjData<RenderObject_Text>(Symbol()), nullptr);

    RenderObject_Text* text = MakeText("title");
    ASSERT_NE(text, nullptr);
    // The count is taken before a second attach, so a duplicate object would show even if the
    // lookup still returned the first one.
    const int32_t attached = mpAgent->mpNode->GetObjDataCount();
    Ptr<Agent> held(mpAgent);
    RenderObject_Text::AttachToAgent(held, mTextModule);
    EXPECT_EQ(mpAgent->mpNode->GetObjDataCount(), attached);
    EXPECT_EQ(mpAgent->mpNode->GetObjData<RenderObject_Text>(Symbol()), text);

    // White, centred, no vertical alignment, no wrap or page limit, a
    // shadow (height 1), no background, margins 2, speed 5, an 800 x 600
    // reference screen.
    EXPECT_EQ(text->mColor.r, 1.0f);
    // 2 is centred: the line walk starts such a line at minus half its width.
    EXPECT_EQ(text->mTextFlags & RenderObject_Text::kHorizontalMask, 2u);
    EXPECT_EQ(text->mTextFlags & RenderObject_Text::kVerticalMask, 0u);
    EXPECT_EQ(text->mWrapWidth, 0.0f);
    EXPECT_EQ(text->mTextFlags & RenderObject_Text::eTextFlagWrap, 0u);
    EXPECT_EQ(text->mMaxLinesToDisplay, 0);
    EXPECT_NE(text->mTextFlags & RenderObject_Text::eTextFlagShadow, 0u);
    EXPECT_EQ(text->mTextFlags & RenderObject_Text::eTextFlagBackground, 0u);
    EXPECT_EQ(text->mExtrudeX, 2.0f);
    EXPECT_EQ(text->mExtrudeY, 2.0f);
    EXPECT_EQ(text->mPlaybackSpeed, 5.0f);
    EXPECT_EQ(text->mReferenceScreenSize, Vector2(800.0f, 600.0f));
    EXPECT_EQ(text->mhFont.Get(), mFont.Get());
}

TEST_F(RenderObjectTextTest, SettersStoreTheirValuesAndMarkTheLayout)
{
    RenderObject_Text* text = MakeText("sign");
    SetKey(mpAgent, "Text String", String("ab"));
    // Page 1 and a clean layout are set by hand so that a reset would show. Setting the same
    // string again must leave both alone; a different string goes back to page 0 and marks the
    // layout dirty.
    text->mCurrentPage = 1;
    text->mbDirty = false;
    SetKey(mpAgent, "Text String", String("ab"));
    EXPECT_EQ(text->mCurrentPage, 1);
    EXPECT_FALSE(text->mbDirty);
    SetKey(mpAgent, "Text String", String("cd"));
    EXPECT_EQ(text->mCurrentPage, 0);
    EXPECT_TRUE(text->mbDirty);

    // The key is scaled by 100, so 0.1 gives a wrap width of 10. Wrapping needs more than 10: it
    // is off at exactly 10 and on at 11. The shadow differs, as a height of exactly 0.1 already
    // turns it on.
    SetKey(mpAgent, "Text Width", 0.1f);
    EXPECT_EQ(text->mWrapWidth, 10.0f);
    EXPECT_EQ(text->mTextFlags & RenderObject_Text::eTextFlagWrap, 0u);
    SetKey(mpAgent, "Text Width", 0.11f);
    EXPECT_NE(text->mTextFlags & RenderObject_Text::eTextFlagWrap, 0u);
    SetKey(mpAgent, "Text Shadow Height", 0.05f);
    EXPECT_EQ(text->mTextFlags & RenderObject_Text::eTextFlagShadow, 0u);
    SetKey(mpAgent, "Text Shadow Height", 0.1f);
    EXPECT_NE(text->mTextFlags & RenderObject_Text::eTextFlagShadow, 0u);
    // A negative margin is clamped to 0.
    SetKey(mpAgent, "Text Extrude X", -3.0f);
    EXPECT_EQ(text->mExtrudeX, 0.0f);
    // A vertical value given as the horizontal alignment goes in unmasked.
    SetKey(mpAgent, "Text Alignment Horizontal", TextAlignmentType{TextAlignmentType::eTop});
    // The low bits are exactly 8, so the default centre bit, 2, was cleared although the new value
    // lies outside the horizontal bits.
    EXPECT_EQ(text->mTextFlags & 0x3F, 0x8u);
}

// One text with its settings and the lines expected from the walk. The glyph positions are not
// listed; the test derives them from mLines and AdvanceOf.
struct LayoutCase {
    const char* mpName;
    std::string mText;
    // 0.8 is a wrap width of 80. "aaa bbb" takes 30 + 6 + 33 = 69 and the next space makes 75, but
    // "ccc" adds 36 and passes 80, so the line ends at index 7 and the next starts at 8, after the
    // space.
    float mWidthKey;       // "Text Width" (hundreds of font units here)
    int32_t mMaxLines;
    // 1 is left and 2 is centred; 4 and 0 are both laid out as right.
    int32_t mAlignment;    // horizontal value
    // Where the line walk puts each line: its first and one-past-last
    // character; spaces at a wrap are skipped.
    std::vector<std::pair<int32_t, int32_t>> mLines;
    // A word longer than the width is one line to the measuring, which
    // breaks only at whitespace.
    bool mbMeasuredByLine = true;
};

TEST_F(RenderObjectTextTest, TheLineWalkPlacesEveryGlyphAtItsLinesStartPlusTheAdvancesBefore)
{
    const LayoutCase cases[] = {
        {"two words, no wrap", "ab cd", 0.0f, 0, 1, {{0, 5}}},
        {"a line feed", "ab\ncd", 0.0f, 0, 1, {{0, 2}, {3, 5}}},
        {"a word wraps at a space", "aaa bbb ccc", 0.8f, 0, 1, {{0, 7}, {8, 11}}},
        {"spaces after a wrap are skipped", "aaa bbb   ccc", 0.8f, 0, 1, {{0, 7}, {10, 13}}},
        {"a word longer than the width", "abcdefghij", 0.5f, 0, 1, {{0, 5}, {5, 10}}, false},
        {"centred lines", "ab\nabcd", 0.0f, 0, 2, {{0, 2}, {3, 7}}},
        {"right-aligned lines", "ab\nabcd", 0.0f, 0, 4, {{0, 2}, {3, 7}}},
        {"alignment 0 is laid out as right", "ab\nabcd", 0.0f, 0, 0, {{0, 2}, {3, 7}}},
        {"characters of the font above 127", "\xE9" "a\x81" "b", 0.0f, 0, 1, {{0, 4}}},
        {"a wrap with a line limit ends the walk", "aaa bbb ccc", 0.8f, 1, 1, {{0, 7}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        // A new text object for each case, so no key or page carries over from the case before.
        RenderObject_Text* text = MakeText(c.mpName);
        SetKey(mpAgent, "Text String", String(c.mText.c_str()));
        SetKey(mpAgent, "Text Width", c.mWidthKey);
        SetKey(mpAgent, "Text Max Lines To Display", c.mMaxLines);
        SetKey(mpAgent, "Text Alignment Horizontal", TextAlignmentType{c.mAlignment});
        SetKey(mpAgent, "Text Alignment Vertical", TextAlignmentType{TextAlignmentType::eTop});

        std::vector<RenderObject_Text::PlacedGlyph> placed;
        // The callback gets each placed character, spaces within a line included. Line feeds and
        // the spaces skipped at a wrap are not reported, which is why mLines leaves gaps at them.
        text->WalkLines(0, int32_t(c.mText.size()),
                        [&](const RenderObject_Text::PlacedGlyph& at, const Font::GlyphInfo&) { placed.push_back(at); });
        std::vector<RenderObject_Text::PlacedGlyph> expected;
        for (size_t line = 0; line < c.mLines.size(); ++line) {
            const auto [first, end] = c.mLines[line];
            const std::string content = c.mText.substr(size_t(first), size_t(end - first));
            // Each line's own width, measured from its first character.
            const float width = WidthOf(content);
            if (c.mbMeasuredByLine) {
                EXPECT_EQ(text->GetLineWidth(first), width) << "line " << line;
            }
            // Lines are placed around x = 0. "ab" is 21 wide: it starts at 0 when left-aligned, at
            // -10.5 when centred and at -21 when right-aligned.
            float x = c.mAlignment == 1 ? 0.0f : c.mAlignment == 2 ? -0.5f * width : -width;
            // With top alignment the first line sits one line height below 0, at -20, and the next
            // at -40.
            const float y = -kLineHeight - float(line) * kLineHeight;
            for (int32_t i = first; i < end; ++i) {
                expected.push_back({i, x, y});
                x += AdvanceOf(uint8_t(c.mText[size_t(i)]));
            }
        }
        // Must stop the test on a mismatch, since the loop below indexes both lists by the size of
        // the first.
        ASSERT_EQ(placed.size(), expected.size());
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].mIndex, expected[i].mIndex) << "glyph " << i;
            EXPECT_FLOAT_EQ(placed[i].mX, expected[i].mX) << "glyph " << i;
            EXPECT_FLOAT_EQ(placed[i].mY, expected[i].mY) << "glyph " << i;
        }
    }
}

// The expected heights are (lines - 2) * 20: one line gives -20, two give 0, three give 20. With a
// line limit the lines of one page count, so five lines at two a page give 0.
TEST_F(RenderObjectTextTest, LinesHeightsAndPagesFollowTheBreaks)
{
    RenderObject_Text* text = MakeText("pages");
    SetKey(mpAgent, "Text Alignment Horizontal", TextAlignmentType{TextAlignmentType::eLeftJustified});
    const struct {
        const char* mpName;
        std::string mText;
        float mWidthKey;
        int32_t mMaxLines;
        std::vector<std::string> mLines;
        // Page starts end with the text's length, so there is one entry more than there are pages.
        // Five lines in 14 characters at two lines a page start at 0, 6 and 12, closed by 14; an
        // empty text gives 0, 0 and still has one page.
        std::vector<int32_t> mPageStarts;
        float mHeight;
    } cases[] = {
        {"one line", "ab cd", 0.0f, 0, {"ab cd"}, {0, 5}, -kLineHeight},
        {"a line feed ends a line and stays on it", "ab\ncd", 0.0f, 0, {"ab\n", "cd"}, {0, 5}, 0.0f},
        {"a carriage return and a line feed are two breaks", "ab\r\ncd", 0.0f, 0, {"ab\r", "\n", "cd"}, {0, 6},
         kLineHeight},
        {"two lines a page", "ab\ncd\nef\nab\nba", 0.0f, 2, {"ab\n", "cd\n", "ef\n", "ab\n", "ba"}, {0, 6, 12, 14},
         0.0f},
        {"a wrap keeps the space on its line", "aaa bbb ccc", 0.8f, 0, {"aaa bbb ", "ccc"}, {0, 8, 11}, 0.0f},
        {"a long word stays one line for pages and heights", "abcdefghij", 0.5f, 0, {"abcdef", "ghij"}, {0, 10},
         -kLineHeight},
        {"an empty text", "", 0.0f, 0, {""}, {0, 0}, -kLineHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        SetKey(mpAgent, "Text String", String(c.mText.c_str()));
        SetKey(mpAgent, "Text Width", c.mWidthKey);
        SetKey(mpAgent, "Text Max Lines To Display", c.mMaxLines);
        DCArray<String> lines;
        // GetLines breaks a long word one character later than the line walk: "abcdef" stays
        // together at a width of 50, where the walk stops after 'e'. Break characters stay at the
        // end of their line.
        const int32_t count = text->GetLines(&lines, String());
        std::vector<std::string> got;
        for (int32_t i = 0; i < lines.GetSize(); ++i)
            got.push_back(lines[i].c_str());
        EXPECT_EQ(got, c.mLines);
        EXPECT_EQ(count, int32_t(c.mLines.size()));
        text->BuildPages();
        std::vector<int32_t> starts;
        for (int32_t i = 0; i < text->mPageStarts.GetSize(); ++i)
            starts.push_back(text->mPageStarts[i]);
        // A wrap only breaks pages with a line limit; without one the walk
        // of pages keeps the whole text.
        if (c.mMaxLines == 0)
            EXPECT_EQ(starts.size(), 2u);
        else
            EXPECT_EQ(starts, c.mPageStarts);
        EXPECT_EQ(text->GetNumPages(), int32_t(starts.size()) - 1);
        EXPECT_FLOAT_EQ(text->GetTextHeight(), c.mHeight);
    }
    // Measuring another text leaves the object's own.
    SetKey(mpAgent, "Text String", String("ab"));
    EXPECT_FLOAT_EQ(text->GetWidthOf(String("abc")), WidthOf("abc"));
    EXPECT_FLOAT_EQ(text->GetHeightOf(String("a\nb")), 0.0f);
    EXPECT_STREQ(text->mText.c_str(), "ab");
    EXPECT_FLOAT_EQ(text->GetWidth(), WidthOf("ab"));
    EXPECT_FLOAT_EQ(text->GetLineHeight(), kLineHeight);
    SetKey(mpAgent, "Text Kerning", 2.0f);
    // Kerning multiplies the whole width, 21 to 42 here; it is not a distance added between
    // characters.
    EXPECT_FLOAT_EQ(text->GetWidth(), 2.0f * WidthOf("ab"));
}

// Three lines have a text height of 20. Bottom alignment puts the first line one line height above
// that, at 40, and top alignment at -20. The middle, 10, lies halfway between, and no alignment
// gives the same result.
TEST_F(RenderObjectTextTest, VerticalAlignmentPlacesTheFirstLine)
{
    RenderObject_Text* text = MakeText("vertical");
    SetKey(mpAgent, "Text String", String("ab\ncd\nef"));
    const struct {
        int32_t mValue;
        float mY;
    } cases[] = {
        {TextAlignmentType::eTop, -kLineHeight},
        {TextAlignmentType::eBottom, kLineHeight + kLineHeight},  // text height (3 - 1 - 1) lines, plus one
        {TextAlignmentType::eMiddle, 0.5f * kLineHeight},
        {TextAlignmentType::eNone, 0.5f * kLineHeight},
    };
    for (const auto& c : cases) {
        SetKey(mpAgent, "Text Alignment Vertical", TextAlignmentType{c.mValue});
        EXPECT_FLOAT_EQ(text->GetFirstLineY(), c.mY) << c.mValue;
    }
}

// Characters revealed are the fraction times the text's length. At 0.5 of "an bo\ncp", 4 of 8 are
// shown: 'a' and 'b' on texture page 0, 'n' on page 1, and the space without a quad, hence {2, 1}.
TEST_F(RenderObjectTextTest, EachTexturePageDrawsTheQuadsOfTheRevealedCharacters)
{
    // 'n' to 'z' on a second texture page.
    Font* font = mFont.Get();
    font->mTexturePages.Add(Z4Texture());
    for (int32_t c = 'n'; c <= 'z'; ++c)
        font->mGlyphInfo[c].mTexturePage = 1;
    RenderObject_Text* text = MakeText("revealed");
    SetKey(mpAgent, "Text Alignment Horizontal", TextAlignmentType{TextAlignmentType::eLeftJustified});
    SetKey(mpAgent, "Text Playback Speed", 1.0f);
    const struct {
        const char* mpName;
        std::string mText;
        float mWidthKey;
        int32_t mMaxLines;
        float mPercent;
        // Counts cover the current text page alone. At 0.875 with one line a page, 7 characters
        // are revealed; the second page starts at 6, so just its 'c' is drawn.
        int32_t mPage;
        int32_t mVisible[2];
    } cases[] = {
        {"nothing yet", "an bo\ncp", 0.0f, 0, 0.0f, 0, {0, 0}},
        {"two characters", "an bo\ncp", 0.0f, 0, 0.25f, 0, {1, 1}},
        {"a space draws no quad", "an bo\ncp", 0.0f, 0, 0.5f, 0, {2, 1}},
        {"up to the line feed", "an bo\ncp", 0.0f, 0, 0.75f, 0, {2, 2}},
        {"all of it", "an bo\ncp", 0.0f, 0, 1.0f, 0, {3, 3}},
        {"the first page of one line", "an bo\ncp", 0.0f, 1, 0.5f, 0, {2, 1}},
        {"half of the second page", "an bo\ncp", 0.0f, 1, 0.875f, 1, {1, 0}},
        {"all of the second page", "an bo\ncp", 0.0f, 1, 1.0f, 1, {1, 1}},
        {"cut in the spaces of a wrap", "an   no", 0.3f, 0, 3.0f / 7.0f, 0, {1, 1}},
        {"the wrapped line begun", "an   no", 0.3f, 0, 6.0f / 7.0f, 0, {1, 2}},
        {"the wrapped line whole", "an   no", 0.3f, 0, 1.0f, 0, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        SetKey(mpAgent, "Text String", String(c.mText.c_str()));
        SetKey(mpAgent, "Text Width", c.mWidthKey);
        SetKey(mpAgent, "Text Max Lines To Display", c.mMaxLines);
        SetKey(mpAgent, "Text Percent To Display", c.mPercent);
        // Rebuild also picks the current page from the percentage: nothing in this test sets the
        // page itself.
        text->Rebuild();
        EXPECT_EQ(text->mCurrentPage, c.mPage);
        EXPECT_EQ(text->GetVisibleGlyphCount(0), c.mVisible[0]);
        EXPECT_EQ(text->GetVisibleGlyphCount(1), c.mVisible[1]);
        // The font has texture pages 0 and 1, so an index past the last one counts no glyphs.
        EXPECT_EQ(text->GetVisibleGlyphCount(2), 0);
    }
}

TEST_F(RenderObjectTextTest, TheRevealFollowsThePercentageOrTheController)
{
    RenderObject_Text* text = MakeText("reveal");
    SetKey(mpAgent, "Text String", String("ab\ncd\nef\nab\nba"));
    SetKey(mpAgent, "Text Max Lines To Display", 2);
    EXPECT_EQ(text->GetNumPages(), 3);
    SetKey(mpAgent, "Text Percent To Display", 0.5f);
    // A fraction from the key comes back larger by a millionth; one from a controller, below, does
    // not.
    EXPECT_FLOAT_EQ(text->GetRevealFraction(), 0.500001f);
    // Page 1 covers characters 6 to 12 of 14.
    EXPECT_EQ(text->GetPageForReveal(), 1);
    SetKey(mpAgent, "Text Percent To Display", 1.0f);
    EXPECT_EQ(text->GetPageForReveal(), 2);
    // No controller has been set, so there is no time to move and advancing reports false.
    EXPECT_FALSE(text->AdvancePage());

    auto* controller = new PlaybackController();
    // The reveal runs over the length less 0.75: at time 5 of 10.75 it is 5 / 10 = 0.5.
    controller->SetLength(10.75f);
    text->SetPlaybackController(controller);
    EXPECT_EQ(controller->mRefCount, 1);
    controller->SetTime(5.0f);
    EXPECT_FLOAT_EQ(text->GetRevealFraction(), 0.5f);
    EXPECT_EQ(text->GetPageForReveal(), 1);
    text->SetCurrentPage(1);
    EXPECT_EQ(text->mCurrentPage, 1);
    // Only pages 0 to 2 exist; an index out of range is ignored and the page stays 1.
    text->SetCurrentPage(5);
    EXPECT_EQ(text->mCurrentPage, 1);
    // Advancing moves the time to the end of page 1: 12 / 14 of the length.
    EXPECT_TRUE(text->AdvancePage());
    // The target uses the whole length, not the length less 0.75. The time becomes about 9.21, a
    // fraction of 0.921, or 12.9 of 14 characters, which lies inside page 2.
    EXPECT_FLOAT_EQ(controller->mTime, 10.75f * 12.0f / 14.0f);
    // A length of exactly 0.75 leaves no time for the reveal; the text then counts as fully shown.
    controller->SetLength(0.75f);
    EXPECT_FLOAT_EQ(text->GetRevealFraction(), 1.0f);
    text->SetPlaybackController(nullptr);
    // The text has given up its reference, but the controller can still be read: a count of 0 does
    // not delete it. DeleteUnreferenced at the end of the test does that.
    EXPECT_EQ(controller->mRefCount, 0);

    // A chore track's controller keeps its own time at 0 and follows its
    // parent's clock: the reveal follows that clock.
    Ptr<PlaybackController> chore(new PlaybackController());
    chore->SetLength(10.75f);
    auto* track = new PlaybackController();
    track->SetLength(10.75f);
    track->SetParent(chore);
    track->SyncTimeToParent();
    text->SetPlaybackController(track);
    chore->SetTime(2.5f);
    EXPECT_FLOAT_EQ(track->mTime, 0.0f);
    EXPECT_FLOAT_EQ(text->GetRevealFraction(), 0.25f);
    // Advancing page 0 moves the chore to the end of that page (6 / 14 of
    // the length), from the time the track shows, not from its own 0.
    text->SetCurrentPage(0);
    EXPECT_TRUE(text->AdvancePage());
    EXPECT_FLOAT_EQ(chore->mTime, 10.75f * 6.0f / 14.0f);
    EXPECT_FLOAT_EQ(text->GetRevealFraction(), 10.75f * 6.0f / 14.0f / 10.0f);
    // The text lets go of the track and the test of the chore before unreferenced controllers are
    // deleted.
    text->SetPlaybackController(nullptr);
    chore = nullptr;
    PlaybackController::DeleteUnreferenced();
}

} // namespace
