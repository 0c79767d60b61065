// RenderObject_Text: the text module. An agent whose property set derives
// from "module_text.prop" gets one on its node: it shows a string (or the
// text of a dialog element) in a font, laid out with kerning, leading,
// alignment, word wrap and pages of a number of lines, revealed character by
// character as a playback controller advances, with an optional background
// box and drop shadow, on the screen over its agent.
//
// Key callbacks only store values and mark the object dirty; the layout and
// the glyph meshes are rebuilt at the next update or draw. Main thread only.
#pragma once

#include "core/Color.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "render/Font.h"
#include "render/RenderEnumTypes.h"
#include "render/RenderObjectInterface.h"
#include "render/Z4IndexBuffer.h"
#include "render/Z4VertexBuffer.h"

#include <cstdint>
#include <vector>

class Agent;
class PlaybackController;
class PropertySet;
class Scene;

// Where a text's dialog sources are read: the dialog libraries sit above the
// scene library and fill this in. Each function sets text and answers true
// when the source loads and holds the named element. The classic dialog
// resource's handle type is known only through it: without it the "Text
// Dialog File" and "Dialog Resource" keys are neither written nor bound.
struct TextDialogSources {
    MetaClassDescription* mpDialogResourceHandleType = nullptr;
    bool (*mpDialogResourceText)(const HandleBase& resource, const String& name, String& text) = nullptr;
    bool (*mpDlgNodeText)(const HandleBase& dlg, const String& node, String& text) = nullptr;

    static TextDialogSources& Get();
};

class RenderObject_Text : public RenderObjectInterface {
public:
    static const char* const kModuleFileName;
    static const char* const kDialogModuleFileName;
    static constexpr int kModuleKeyCount = 34;
    static constexpr int kBoundKeyCount = 31;

    // mTextFlags bits beside the alignment values (0x7 horizontal, 0x38
    // vertical).
    static constexpr uint32_t kHorizontalMask = 0x7;
    static constexpr uint32_t kVerticalMask = 0x38;
    static constexpr uint32_t eTextFlagShadow = 0x40;
    static constexpr uint32_t eTextFlagBackground = 0x80;
    static constexpr uint32_t eTextFlagWrap = 0x100;
    static constexpr uint32_t eTextFlagConfine = 0x200;

    // Shared by all text objects: a frame stamp that makes older layouts
    // rebuild, and whether characters without an advance get quads.
    static inline int32_t sRefreshFrame = -1;
    static inline bool sbRenderEmptyChars = false;

    explicit RenderObject_Text(Scene* scene);
    ~RenderObject_Text() override;

    // Write the module sets' keys with their defaults.
    static void CreateModuleProps(PropertySet& props);
    static void CreateDialogModuleProps(PropertySet& props);
    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    // ---- RenderObjectInterface ------------------------------------------
    void Update() override;
    void Render(const RenderRequest& request) override;
    void SetAgent(Agent* agent) override;
    void PrepareToRender() override {}

    // Holds a reference to the controller that drives the reveal (null: none).
    void SetPlaybackController(PlaybackController* controller);
    PlaybackController* GetPlaybackController() const { return mpPlaybackController; }

    // ---- Layout (font units) ---------------------------------------------
    float GetWrapWidth();
    float GetWordWidth(int32_t pos);
    float GetLineWidth(int32_t pos);
    float GetWidth() { return GetLineWidth(0); }
    float GetWidthOf(const String& text);
    float GetTextHeight();
    float GetHeightOf(const String& text);
    float GetLineHeight();
    float GetLineStartX(int32_t pos);
    float GetFirstLineY();
    void BuildPages();
    int32_t GetNumPages();
    int32_t GetPageForReveal();
    void SetCurrentPage(int32_t page);
    bool AdvancePage();
    float GetRevealFraction();
    int32_t GetLines(DCArray<String>* out, const String& text);
    int32_t GetNumLines(const String& text) { return GetLines(nullptr, text); }

    // One character placed by the line walk, at the pen before its advance.
    struct PlacedGlyph {
        int32_t mIndex;
        float mX;
        float mY;
    };
    // The line walk over count characters from start: placed is called for
    // every character that gets a place.
    template <class Placed>
    void WalkLines(int32_t start, int32_t count, Placed&& placed);

    // ---- Drawing ------------------------------------------------------------
    void Rebuild();
    void Draw(const RenderRequest& request);
    // Quads of a font texture page that the reveal shows, of the glyph mesh
    // last built.
    int32_t GetVisibleGlyphCount(int32_t texturePage);
    // The text the layout reads: "Text String", or a dialog source's text.
    void ResolveText();

    // ---- State ---------------------------------------------------------------
    Handle<Font> mhFont;
    Z4VertexArray mGlyphArray;
    Z4VertexArray mBackgroundArray;
    Z4VertexBuffer mGlyphPositions;
    Z4VertexBuffer mGlyphTexCoords;
    int32_t mGlyphVertexCount = 0;
    Z4IndexBuffer mGlyphIndices;
    Z4VertexBuffer mBackgroundPositions;
    Z4VertexBuffer mBackgroundTexCoords;
    Z4IndexBuffer mBackgroundIndices;
    HandleBase mhDialogResource;
    String mDialogTextName;
    HandleBase mhDlg;
    String mDlgNodeName;
    bool mbDirty = false;
    uint32_t mTextFlags = 0;
    bool mbEnabled = true;
    String mText;
    // "Text String" as set, which a dialog source replaces in mText.
    String mKeyText;
    float mTextScale = 1.0f;
    Vector3 mNonProportionalScale{1.0f, 1.0f, 1.0f};
    float mKerning = 1.0f;
    float mLeading = 1.0f;
    float mSkew = 0.0f;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mShadowHeight = 2.0f;
    int32_t mLastLayoutFrame = -1;
    float mWrapWidth = 0.0f;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 20.0f;
    float mExtrudeY = 20.0f;
    float mPercentToDisplay = 1.0f;
    Vector3 mOffset;
    Color mBackgroundColor{0.5f, 0.0f, 0.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t mMaxLinesToDisplay = 2;
    int32_t mCurrentPage = 0;
    DCArray<int32_t> mPageStarts;
    Vector2 mReferenceScreenSize{800.0f, 450.0f};
    PlaybackController* mpPlaybackController = nullptr;
    float mPlaybackSpeed = 0.0f;
    bool mbWorldSpaceZ = false;
    int32_t mPageIndexEnd[4] = {};
    // The character of each glyph quad, in quad order: a texture page's
    // quads follow the text, so the reveal's count is a search, not a walk
    // of the page at every draw pass.
    std::vector<int32_t> mQuadChars;

private:
    void BindKeys(PropertySet& props);
    Font* GetFont() { return mhFont.Get(); }
    uint8_t CharAt(int32_t i) const { return static_cast<uint8_t>(mText.c_str()[i]); }
    int32_t Length() const { return static_cast<int32_t>(mText.size()); }
    // The measurements with the font looked up once by the caller (a handle
    // lookup per character was much of a long text's layout).
    float KernedAdvance(const Font* font, uint8_t c) const;
    float WrapWidthIn(const Font* font) const;
    float WordWidthIn(const Font* font, int32_t pos) const;
    // The line walk's and GetLines' wrap test at a whitespace character.
    bool WrapsAt(const Font* font, int32_t pos, float penX) const;
};

// ---- Line walk ----------------------------------------------------------------

template <class Placed>
void RenderObject_Text::WalkLines(int32_t start, int32_t count, Placed&& placed)
{
    Font* font = GetFont();
    if (font == nullptr)
        return;
    const bool wrap = (mTextFlags & eTextFlagWrap) != 0;
    const float wrapWidth = WrapWidthIn(font);
    const float step = mLeading * font->mHeight;
    float penX = GetLineStartX(start);
    float penY = GetFirstLineY();
    int32_t breaks = 0;
    int32_t lastBreak = 0;
    int32_t i = 0;
    while (i < count) {
        const uint8_t c = CharAt(start + i);
        const Font::GlyphInfo& g = font->GetGlyph(c);
        const bool white = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (wrap && white && WrapsAt(font, start + i, penX)) {
            lastBreak = i;
            bool skipped = false;
            while (i < count - 1 && CharAt(start + i) == ' ') {
                ++i;
                skipped = true;
            }
            if (breaks == mMaxLinesToDisplay - 1)
                return;
            ++breaks;
            if (!skipped)
                ++i;
            penX = GetLineStartX(start + i);
            penY -= step;
            continue;
        }
        if (wrap && !white && wrapWidth < penX) {
            if (breaks == mMaxLinesToDisplay - 1)
                return;
            ++breaks;
            penX = GetLineStartX(start + lastBreak + 1);
            penY -= step;
        }
        if (c == '\n' || c == '\r') {
            penX = GetLineStartX(start + i + 1);
            penY -= step;
        } else if (c == '\t') {
            penX += 2.0f * font->GetGlyph(' ').mWidth;
        } else if (g.mWidth > 0.0f || sbRenderEmptyChars) {
            placed(PlacedGlyph{start + i, penX, penY}, g);
            penX += mKerning * g.mWidth;
        }
        ++i;
    }
}
