// Layout of the text object: word, line and text sizes in font units, where
// lines break under word wrap and explicit breaks, where lines start for each
// alignment, pages of a number of lines, the page the reveal has reached,
// and the lines a script asks for. Without a font everything measures 0.
#include "scene/RenderObject_Text.h"

#include "anim/PlaybackController.h"

#include <algorithm>

namespace {

// Word wrap may break a line at any of these. The measuring methods test the wrap width only here,
// so they never split a word.
bool IsWhite(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Each of the two counts by itself, so "\r\n" ends two lines.
bool IsBreak(uint8_t c)
{
    return c == '\n' || c == '\r';
}

// Swaps a text in for the time of one measurement.
class TextSwap {
public:
    // The old text is copied in the initialiser list, before the body overwrites it. The
    // destructor runs after a return expression is evaluated, so a method can return its
    // measurement directly and still leave the object's own text in place.
    TextSwap(String& text, const String& with) : mText(text), mKept(text) { mText = with; }
    ~TextSwap() { mText = mKept; }
    TextSwap(const TextSwap&) = delete;
    TextSwap& operator=(const TextSwap&) = delete;

private:
    String& mText;
    String mKept;
};

} // namespace

float RenderObject_Text::KernedAdvance(const Font* font, uint8_t c) const
{
    return font != nullptr ? mKerning * font->GetGlyph(c).mWidth : 0.0f;
}

float RenderObject_Text::WrapWidthIn(const Font* font) const
{
    // Glyph widths are unscaled, so the wrap width is divided by the scale to compare with them:
    // mWrapWidth 300 at scale 0.5 allows 600.
    if (font == nullptr || font->mFontScale == 0.0f)
        return mWrapWidth;
    return mWrapWidth / font->mFontScale;
}

float RenderObject_Text::GetWrapWidth()
{
    return WrapWidthIn(GetFont());
}

// Measures the spaces at pos plus the word after them, which is what the line must still hold if
// it does not break at pos. At a tab or line break the result is 0, so a wrap test there depends
// on the width so far alone.
float RenderObject_Text::WordWidthIn(const Font* font, int32_t pos) const
{
    float sum = 0.0f;
    bool seen = false;
    for (int32_t i = std::max(pos, 0); i < Length(); ++i) {
        const uint8_t c = CharAt(i);
        if (c == '\t' || IsBreak(c))
            break;
        if (c == ' ' && seen)
            break;
        if (c != ' ')
            seen = true;
        sum += KernedAdvance(font, c);
    }
    return sum;
}

float RenderObject_Text::GetWordWidth(int32_t pos)
{
    return WordWidthIn(GetFont(), pos);
}

float RenderObject_Text::GetLineWidth(int32_t pos)
{
    const Font* font = GetFont();
    const bool wrap = (mTextFlags & eTextFlagWrap) != 0;
    const float wrapWidth = WrapWidthIn(font);
    float sum = 0.0f;
    for (int32_t i = std::max(pos, 0); i < Length(); ++i) {
        const uint8_t c = CharAt(i);
        // Tested before the whitespace is added, so a wrapped line's width leaves it out. With a
        // wrap width of 100 and 70 used, a space and word of 35 break the line at 70; one of 30
        // fits, as equal is allowed.
        if (wrap && IsWhite(c) && wrapWidth < WordWidthIn(font, i) + sum)
            break;
        if (IsBreak(c))
            break;
        sum += c == '\t' ? 2.0f * KernedAdvance(font, c) : KernedAdvance(font, c);
    }
    return sum;
}

float RenderObject_Text::GetWidthOf(const String& text)
{
    TextSwap swap(mText, text);
    return GetLineWidth(0);
}

float RenderObject_Text::GetTextHeight()
{
    Font* font = GetFont();
    if (font == nullptr)
        return 0.0f;
    const bool wrap = (mTextFlags & eTextFlagWrap) != 0;
    const float wrapWidth = WrapWidthIn(font);
    int32_t breaks = 0;
    float sum = 0.0f;
    for (int32_t i = 0; i < Length(); ++i) {
        const uint8_t c = CharAt(i);
        // A line break that also meets the wrap test is one break, not two, because both cases
        // share this condition.
        const bool atBreak = (wrap && IsWhite(c) && wrapWidth < WordWidthIn(font, i) + sum) || IsBreak(c);
        if (!atBreak) {
            sum += c == '\t' ? 2.0f * KernedAdvance(font, c) : KernedAdvance(font, c);
            continue;
        }
        sum = 0.0f;
        // Stops at the line cap. A cap of 0 compares with -1, which the count never equals, so it
        // means no limit.
        if (breaks == mMaxLinesToDisplay - 1)
            break;
        ++breaks;
    }
    // Text that does not end in a break has one line more than it has breaks: three lines give two
    // breaks and a height of one font height, and a single line gives minus one.
    return float(breaks - 1) * font->mHeight;
}

float RenderObject_Text::GetHeightOf(const String& text)
{
    TextSwap swap(mText, text);
    return GetTextHeight();
}

float RenderObject_Text::GetLineHeight()
{
    Font* font = GetFont();
    return font != nullptr ? font->mHeight * mLeading : 0.0f;
}

float RenderObject_Text::GetLineStartX(int32_t pos)
{
    if ((mTextFlags & TextAlignmentType::eLeftJustified) != 0)
        return 0.0f;
    if ((mTextFlags & TextAlignmentType::eCentered) != 0)
        return -0.5f * GetLineWidth(pos);
    return -GetLineWidth(pos);
}

float RenderObject_Text::GetFirstLineY()
{
    Font* font = GetFont();
    const float height = font != nullptr ? font->mHeight : 0.0f;
    // For three lines in a font of height 20, GetTextHeight gives 20, so the first line is at -20
    // for top, 40 for bottom and 10 for the middle.
    if ((mTextFlags & TextAlignmentType::eTop) != 0)
        return -height;
    if ((mTextFlags & TextAlignmentType::eBottom) != 0)
        return GetTextHeight() + height;
    return 0.5f * GetTextHeight();
}

void RenderObject_Text::BuildPages()
{
    mPageStarts.ClearElements();
    mPageStarts.Add(0);
    const Font* font = GetFont();
    const bool wrap = (mTextFlags & eTextFlagWrap) != 0;
    const float wrapWidth = WrapWidthIn(font);
    const int32_t length = Length();
    int32_t lines = 0;
    float sum = 0.0f;
    // Takes the index of the last character of the line, so a full page makes the next one start
    // just after it. With two lines a page, "a\nb\nc" gives the starts 0 and 4.
    auto endLine = [&](int32_t i) {
        ++lines;
        sum = 0.0f;
        if (lines == mMaxLinesToDisplay) {
            mPageStarts.Add(i + 1);
            lines = 0;
        }
    };
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t c = CharAt(i);
        if (wrap && IsWhite(c) && wrapWidth < WordWidthIn(font, i) + sum) {
            // Swallows the rest of a run of spaces, so that the next line, and perhaps the next
            // page, begins at a word.
            while (i < length - 1 && CharAt(i + 1) == ' ')
                ++i;
            endLine(i);
            continue;
        }
        sum += c == '\t' ? 2.0f * KernedAdvance(font, c) : KernedAdvance(font, c);
        if (IsBreak(c))
            endLine(i);
    }
    // The text length closes the list, so page p runs from entry p to entry p + 1 and there is one
    // page fewer than entries. Empty text still has one page.
    mPageStarts.Add(length);
}

int32_t RenderObject_Text::GetNumPages()
{
    if (mPageStarts.GetSize() == 0 || mbDirty)
        BuildPages();
    return mPageStarts.GetSize() - 1;
}

void RenderObject_Text::SetCurrentPage(int32_t page)
{
    // The last valid page is size - 2, since the final entry is the closing length. The list is
    // used as last built.
    if (page != mCurrentPage && page >= 0 && page <= mPageStarts.GetSize() - 2) {
        mCurrentPage = page;
        mbDirty = true;
    }
}

float RenderObject_Text::GetRevealFraction()
{
    // An explicit percentage below 1 takes precedence over the controller. The small addition lets
    // a value that rounding left just short of a page start still reach it.
    if (mPercentToDisplay < 1.0f)
        return std::clamp(mPercentToDisplay + 0.000001f, 0.0f, 1.0f);
    // The effective time: a chore track's controller that follows its
    // parent's clock keeps its own time at 0.
    if (mpPlaybackController != nullptr && mpPlaybackController->mLength > 0.75f)
        return std::clamp(mpPlaybackController->mEffectiveTime / (mpPlaybackController->mLength - 0.75f), 0.0f,
                          1.0f);
    return 1.0f;
}

int32_t RenderObject_Text::GetPageForReveal()
{
    if (mPageStarts.GetSize() == 0)
        BuildPages();
    const float f = GetRevealFraction();
    const int32_t n = mPageStarts.GetSize();
    const float length = float(Length());
    int32_t i = 0;
    // Finds the first page starting beyond the revealed part; the page before it is the one
    // reached. For starts 0, 4, 5 and length 5, a fraction of 0.5 stops at entry 1, hence page 0.
    while (i < n && !(f < float(mPageStarts[i]) / length))
        ++i;
    // At fraction 1 the loop runs past the closing entry, and the clamp brings it back to the last
    // page. Empty text divides 0 by 0, compares false throughout and ends at page 0.
    return std::max(0, std::min(i - 1, n - 2));
}

bool RenderObject_Text::AdvancePage()
{
    PlaybackController* controller = mpPlaybackController;
    if (controller == nullptr)
        return false;
    if (mPageStarts.GetSize() == 0 || mbDirty)
        BuildPages();
    const int32_t size = mPageStarts.GetSize();
    // On the last page the next entry is the text length, so the fraction is 1 and the jump goes
    // to the controller's end.
    const float frac =
        mCurrentPage < size - 1 && Length() > 0 ? float(mPageStarts[mCurrentPage + 1]) / float(Length()) : 1.0f;
    // From the times the reveal reads: a chore track's controller that
    // follows its parent's clock keeps its own time at 0.
    const float delta = controller->mLength * frac - controller->mEffectiveTime;
    Ptr<PlaybackController> root = controller->GetRoot();
    if (root.Get() == nullptr)
        root = Ptr<PlaybackController>(controller);
    // The root's clock moves by the distance the controller has to cover. At length 10, fraction
    // 0.8 and time 3 the distance is 5, so a root at 12 goes to 17, or to its own end if that is
    // earlier. mCurrentPage is left alone.
    root->SetTime(std::min(root->mEffectiveTime + delta, root->mLength));
    // The marks of a jump of the time to a later point.
    root->mFlags |= 0x100000;
    controller->mFlags |= 0x2000000;
    return true;
}

bool RenderObject_Text::WrapsAt(const Font* font, int32_t pos, float penX) const
{
    float limit = WrapWidthIn(font);
    float testX = penX;
    if ((mTextFlags & TextAlignmentType::eCentered) != 0)
        testX = 2.0f * penX;
    else if ((mTextFlags & TextAlignmentType::eRightJustified) != 0)
        limit = 0.0f;
    return limit < WordWidthIn(font, pos) + testX;
}

int32_t RenderObject_Text::GetLines(DCArray<String>* out, const String& text)
{
    String kept;
    // An empty argument means the object's own text is laid out. A replaced text is put back only
    // at the end, so an early return in between would leave the wrong text in the object.
    const bool replaced = !text.empty();
    if (replaced) {
        kept = mText;
        mText = text;
    }
    Font* font = GetFont();
    const bool wrap = (mTextFlags & eTextFlagWrap) != 0;
    const float step = font != nullptr ? mLeading * font->mHeight : 0.0f;
    const int32_t length = Length();
    int32_t lines = 1;
    String line;
    float penX = 0.0f;
    float penY = 0.0f;
    auto flush = [&]() {
        if (out != nullptr)
            out->Add(line);
        line.clear();
    };
    int32_t i = 0;
    // A character read again after a wrap does not wrap a second time (a
    // negative wrap width would wrap it for ever).
    int32_t wrappedAt = -1;
    while (i < length) {
        const uint8_t c = CharAt(i);
        if (out != nullptr)
            line.push_back(char(c));
        if (wrap && IsWhite(c) && i != wrappedAt && WrapsAt(font, i, penX)) {
            while (i < length && CharAt(i) == ' ')
                ++i;
            // Trailing spaces do not open another line.
            if (i == length || lines == mMaxLinesToDisplay - 1)
                break;
            ++lines;
            flush();
            penX = GetLineStartX(i);
            penY -= step;
            // A breaking tab or line break is read again on the new line.
            wrappedAt = i;
            continue;
        }
        // Handles a word too long for the line, with no whitespace to wrap at. The current
        // character is already in the old line, so the new one starts at i + 1.
        if (wrap && !IsWhite(c) && WrapWidthIn(font) < penX) {
            if (lines == mMaxLinesToDisplay - 1)
                break;
            ++lines;
            flush();
            penX = GetLineStartX(i + 1);
            penY -= step;
        }
        if (IsBreak(c)) {
            ++lines;
            flush();
            penX = GetLineStartX(i + 1);
            penY -= step;
        } else if (c == '\t') {
            penX += font != nullptr ? 2.0f * font->GetGlyph(' ').mWidth : 0.0f;
        } else if (font != nullptr && (font->GetGlyph(c).mWidth > 0.0f || sbRenderEmptyChars)) {
            penX += mKerning * font->GetGlyph(c).mWidth;
        }
        ++i;
    }
    (void)penY;
    // The last line has no break to flush it. With this, the number of lines appended equals the
    // count returned, and empty text yields one empty line.
    if (out != nullptr)
        out->Add(line);
    if (replaced)
        mText = kept;
    return lines;
}
