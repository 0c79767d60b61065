// The text script module: the key setters and getters on any agent, and the
// page, reveal and measuring functions through an agent's text object.
#include "ScriptFolderFixture.h"
#include "anim/PlaybackController.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/Font.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Node.h"
#include "scene/RenderObject_Text.h"
#include "scene/Scene.h"

namespace {

// Every character 10 units wide, lines 20 high.
Font* MakeFont()
{
    // Text of n one-byte characters and no break measures 10 * n in this font, so 'abc' gives the
    // 30 checked below. The loop covers all 256 byte values, so no such character lacks a glyph.
    auto* font = new Font();
    font->mHeight = 20.0f;
    for (int32_t c = 0; c < 256; ++c) {
        Font::GlyphInfo glyph;
        glyph.mWidth = 10.0f;
        glyph.mHeight = 20.0f;
        glyph.mGlyph = {0.0f, 0.1f, 0.0f, 0.1f};
        font->mGlyphInfo.Add(glyph);
    }
    return font;
}

// Every test starts with the scene Street opened and two agents in it. The sign is made from the
// text module's set and so has a text object; the rock comes from an empty set and shows what the
// functions answer without one.
class ScriptTextTest : public ScriptTest::ScriptFolderFixture {
protected:
    ScriptTextTest() : ScriptFolderFixture("script_text") {}
    void SetUp() override
    {
        ScriptFolderFixture::SetUp();
        Mount();
        // Both sets and the font are cached before the script below names them in SceneCreate,
        // AgentCreate and TextSetFont.
        mCache->AddCachedObject<PropertySet>(String("thing.prop"), new PropertySet());
        auto* module = new PropertySet();
        RenderObject_Text::CreateModuleProps(*module);
        mCache->AddCachedObject<PropertySet>(String("module_text.prop"), module);
        mCache->AddCachedObject<Font>(String("plain.font"), MakeFont());
        AgentModuleRegistry::Initialize();
        Run("assert(SceneCreate('Street.scene', 'thing.prop'))");
        Run("SceneOpen('Street', 'tostring')");
        // Requests are processed before the agents are created, so AgentCreate runs with the
        // opening of Street already handled.
        Scene::ProcessSceneRequests();
        Run("sign = AgentCreate('sign', 'module_text.prop') rock = AgentCreate('rock', 'thing.prop')");
        Run("TextSetFont(sign, 'plain')");
        PropertySet::UpdateAll();
    }
    void TearDown() override
    {
        // The scenes and their agents go before the base teardown, which shuts the script state
        // they were made through.
        Scene::RemoveAll();
        Scene::ClearRequests();
        ScriptFolderFixture::TearDown();
        AgentModuleRegistry::ReleaseModuleProperties();
    }
    // Looks the object up afresh on each call. The agent and its node must exist, as neither is
    // tested here.
    static RenderObject_Text* Sign()
    {
        return Agent::FindAgent(Symbol("sign"))->mpNode->GetObjData<RenderObject_Text>(Symbol());
    }
    // For statements that write keys: the text object's fields are compared right afterwards, and
    // the update passes the new key values on to them. Calls that act on the object directly, such
    // as TextSetCurPage, go through plain Run.
    void Set(const std::string& statement)
    {
        Run(statement);
        PropertySet::UpdateAll();
    }
};

TEST_F(ScriptTextTest, KeysAreWrittenOnAnyAgentAndReadThroughTheParents)
{
    EXPECT_EQ(Value("TextGet(sign)"), "") << "the module's value";
    Set("TextSet(sign, 'hello')");
    EXPECT_EQ(Value("TextGet(sign)"), "hello");
    EXPECT_STREQ(Sign()->mText.c_str(), "hello");
    Set("TextSet(sign)");
    EXPECT_EQ(Value("TextGet(sign)"), "");
    EXPECT_EQ(Value("TextGet(rock)"), "nil");
    EXPECT_EQ(Value("TextGet('nobody')"), "nil");
    // The rock has no text key until this write adds one; no text object is needed for that.
    Set("TextSet(rock, 'on a rock')");
    EXPECT_EQ(Value("TextGet(rock)"), "on a rock");

    Set("TextSetMinWidth(sign, 2.5) TextSetWidth(sign, 3) TextSetKerning(sign, 2) TextSetScale(sign, 1.5)");
    EXPECT_EQ(Value("TextGetMinWidth(sign)"), "2.5");
    // The width key is scaled by 100 on its way to the object, 3 becoming 300, while kerning and
    // scale arrive unchanged.
    EXPECT_EQ(Sign()->mWrapWidth, 300.0f);
    EXPECT_EQ(Sign()->mKerning, 2.0f);
    EXPECT_EQ(Sign()->mTextScale, 1.5f);
    Set("TextEnableBackground(sign, true) TextSetBackgroundColor(sign, {r = 1, g = 0.5, b = 0, a = 1})");
    EXPECT_NE(Sign()->mTextFlags & RenderObject_Text::eTextFlagBackground, 0u);
    EXPECT_EQ(Value("TextGetBackgroundColor(sign).g"), "0.5");
    EXPECT_EQ(Value("TextGetMinWidth(rock)"), "nil");

    // A colour that is no table is reported and stores opaque black.
    capture.Clear();
    Set("TextSetColor(sign, 'red')");
    EXPECT_FALSE(capture.Captured().empty());
    EXPECT_EQ(Sign()->mColor.r, 0.0f);
    EXPECT_EQ(Sign()->mColor.a, 1.0f);
    // A font that does not load changes nothing.
    Set("TextSetFont(sign, 'missing')");
    EXPECT_STREQ(Sign()->mhFont.GetObjectName().c_str(), "plain.font");
}

TEST_F(ScriptTextTest, PagesRevealAndMeasuringGoThroughTheTextObject)
{
    // One line per page makes three pages, 0 to 2, out of the three lines.
    Set("TextSet(sign, 'ab\\ncd\\nef') AgentSetProperty(sign, 'Text Max Lines To Display', 1)");
    EXPECT_EQ(Value("TextGetNumPages(sign)"), "3");
    EXPECT_EQ(Value("TextGetCurPage(sign)"), "0");
    // Page 5 is out of range and is ignored, not clamped to 2.
    Run("TextSetCurPage(sign, 5)");
    EXPECT_EQ(Value("TextGetCurPage(sign)"), "0");
    // The fraction is cut off: rounding 1.7 would have given page 2.
    Run("TextSetCurPage(sign, 1.7)");
    EXPECT_EQ(Value("TextGetCurPage(sign)"), "1");
    EXPECT_EQ(Value("TextAdvancePage(sign)"), "false");
    EXPECT_EQ(Value("TextGetCurPage(sign)"), "2") << "the page the reveal is at";
    EXPECT_EQ(Value("TextGetNumPages(rock)"), "nil");
    EXPECT_EQ(Value("TextAdvancePage(rock)"), "false");

    EXPECT_EQ(Value("TextGetHeight(sign, 'abc')"), "20");
    // The line limit of 1 stops the count at the first break.
    EXPECT_EQ(Value("TextGetHeight(sign, 'a\\nb')"), "20");
    EXPECT_EQ(Value("TextGetWidth(sign, 'abc')"), "30");
    // Without a text argument the object's own text is measured: each of its lines has two
    // characters, hence 20 and not 60.
    EXPECT_EQ(Value("TextGetWidth(sign)"), "20");
    EXPECT_EQ(Value("TextGetLineHeight(sign)"), "20");
    EXPECT_EQ(Value("TextGetNumLines(sign)"), "3");
    EXPECT_EQ(Value("#TextGetLines(sign, 'x\\ny')"), "2");
    EXPECT_EQ(Value("TextGetLines(sign, 'x\\ny')[1]"), "x\n");
    EXPECT_EQ(Value("TextGetLines(rock)"), "nil");
    EXPECT_EQ(Value("TextGetWidth(rock)"), "0");
    EXPECT_STREQ(Sign()->mText.c_str(), "ab\ncd\nef") << "measuring another text keeps the object's";

    Run("c = TextCreatePlaybackController(sign)");
    ASSERT_NE(Sign()->GetPlaybackController(), nullptr);
    EXPECT_EQ(Sign()->GetPlaybackController()->mName, Symbol("ScriptTextPBC_sign"));
    EXPECT_EQ(Sign()->GetPlaybackController()->mLength, 0.0f);
    EXPECT_EQ(Value("TextCreatePlaybackController(rock)"), "nil");
    Run("ControllerSetLength(c, 3.75) TextSetCurPage(sign, 0)");
    // The text has 8 characters with its two breaks, and page 0 takes 'ab' and one break, so the
    // time is 3.75 * 3 / 8 = 1.40625.
    EXPECT_EQ(Value("TextAdvancePage(sign)"), "true");
    // The end of page 0: 3 of 8 characters of the length.
    EXPECT_FLOAT_EQ(Sign()->GetPlaybackController()->mTime, 3.75f * 3.0f / 8.0f);

    Run("TextRenderEmptyChars(true)");
    EXPECT_TRUE(RenderObject_Text::sbRenderEmptyChars);
    // The flag is static and outlives the fixture, so it is put back to false for later tests.
    Run("TextRenderEmptyChars(false) TextRefreshRenderedText()");
    EXPECT_FALSE(RenderObject_Text::sbRenderEmptyChars);
}

} // namespace
