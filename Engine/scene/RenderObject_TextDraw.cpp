// Drawing of the text object: the glyph mesh of the current page (a quad per
// visible character, grouped by font texture page) and the background box,
// rebuilt only on change; each frame the anchor over the agent on the
// screen, kept on screen when confined, and the background, shadow and text
// items of the "Text" effect, the reveal drawing a prefix of each page's
// quads.
#include "scene/RenderObject_Text.h"

#include "core/Console.h"
#include "core/LinearHeap.h"
#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/RenderFullScreen.h"
#include "render/RenderItemLists.h"
#include "render/Z4EffectBinary.h"
#include "render/Z4EffectMaterialInterface.h"
#include "render/Z4EffectMatricesInterface.h"
#include "render/Z4EffectTexturesInterface.h"
#include "render/Z4RenderInst.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"

#include <algorithm>

namespace {

// Turns the current page of text into quads in font units and submits them, with shadow and
// background box, as render items. Update and Draw call Rebuild when a key made the object dirty
// or the reveal reached another page. Rebuild resolves the string, splits it into pages and fills
// the buffers, along with mPageIndexEnd and mQuadChars, which GetVisibleGlyphCount uses to cut
// drawing at the reveal. Position, scale and colour are not in the mesh but go into each frame's
// items, so a moving or fading text needs no new mesh. Render makes the checks that Draw relies
// on.
constexpr int32_t kTextList = 14;
// Has to equal the length of mPageIndexEnd. Glyphs on a font's texture pages beyond the fourth get
// no quads.
constexpr int32_t kMaxPages = 4;
constexpr int32_t kBackgroundVertices = 12;
constexpr int32_t kPositions = 1;
constexpr int32_t kTexCoords = 3;

// Fourteen triangles over the twelve points of Rebuild's corners table: two each for the left
// flap, top flap, centre, bottom flap and right flap, then one for each of the four corners, which
// gives the box cut-off corners.
const uint16_t kBackgroundIndices[42] = {0, 1, 3, 3, 1, 4, 2, 3, 6, 6, 3, 7, 7, 3, 4, 7, 4, 8, 8, 4, 5,
                                         8, 5, 9, 7, 8, 10, 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9};

void PutVertex(float* positions, float* texCoords, int32_t v, float x, float y, float u, float t)
{
    // Positions take three floats per vertex and texture coordinates two, so vertex 2 fills
    // positions 6 to 8 and coordinates 4 and 5. The fixed z of 1 matters to Draw, whose
    // world-space depth subtracts it again.
    positions[3 * v] = x;
    positions[3 * v + 1] = y;
    positions[3 * v + 2] = 1.0f;
    texCoords[2 * v] = u;
    texCoords[2 * v + 1] = t;
}

// Render states of every text item: alpha blended, depth tested but not
// written, both faces.
void SetTextStates(Z4RenderStateBlock& state)
{
    state.SetBlendMode(RenderDevice::kBlendAlpha, false);
    state.SetState(4, 4);
    state.SetState(5, 1);
    state.SetState(3, 0);
    state.SetState(14, 15);
    state.SetState(2, 1);
}

} // namespace

void RenderObject_Text::Update()
{
    if (mbDirty || GetPageForReveal() != mCurrentPage)
        Rebuild();
}

void RenderObject_Text::Render(const RenderRequest& request)
{
    if (!mbEnabled || GetFont() == nullptr)
        return;
    // Invisible text still has to pass when there is a background, which has its own colour.
    // Written as a negated comparison, the test also treats a NaN alpha as invisible.
    if (!(mColor.a >= 0.000001f) && (mTextFlags & eTextFlagBackground) == 0)
        return;
    if ((request.mPassFlags & 0x4000) == 0 || request.mpLists == nullptr || !RenderDevice::HasDevice())
        return;
    // Draw follows agent, scene and camera without testing them again, so these checks are its
    // precondition.
    if (mpAgent == nullptr || mpAgent->mpScene == nullptr || mpAgent->mpScene->GetCamera() == nullptr)
        return;
    Draw(request);
}

void RenderObject_Text::Rebuild()
{
    // Cleared before the early returns, so a text without a font is not laid out again on this
    // flag's account until a setter raises it. The frame stamp below lets Draw find layouts older
    // than sRefreshFrame.
    mbDirty = false;
    mLastLayoutFrame = RenderEngine::GetFrameNumber();
    Font* font = GetFont();
    if (font == nullptr)
        return;
    // The order is fixed: the string decides the pages, and the pages decide which one the reveal
    // is on.
    ResolveText();
    BuildPages();
    const bool background = (mTextFlags & eTextFlagBackground) != 0;
    if (mText.empty() && !background)
        return;
    mCurrentPage = GetPageForReveal();
    // The arrays refer to the buffers that are about to be created anew; they are filled again at
    // the end of the function.
    mGlyphArray.Reset();
    mBackgroundArray.Reset();
    // Starting at zero keeps the pen origin inside the bounds, and gives an empty text a box that
    // only the minimum size and the extrusion enlarge.
    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;

    if (!mText.empty()) {
        // Each page ends where the next entry starts, so the list holds one entry more than there
        // are pages. With starts 0, 40 and 75, page 1 begins at 40 and has 35 characters.
        const int32_t start = mPageStarts[mCurrentPage];
        const int32_t count = mPageStarts[mCurrentPage + 1] - start;
        // An upper bound: every character is allotted six indices and four vertices, though spaces
        // and line breaks get no quad.
        const int32_t indexCount = 6 * count;
        if (indexCount > 65535)
            ConsoleLog(0) << "Text is too long...\n";
        mGlyphIndices.Create(indexCount, Z4IndexBuffer::kFormat16, 0);
        mGlyphVertexCount = 4 * count;
        mGlyphPositions.Create(mGlyphVertexCount, 12, kPositions, 0);
        mGlyphTexCoords.Create(mGlyphVertexCount, 8, kTexCoords, 0);
        // Each lock is remembered on its own, so that exactly the locks obtained are released
        // below, while writing needs all three.
        const bool indicesLocked = mGlyphIndices.Lock();
        const bool positionsLocked = mGlyphPositions.Lock(false);
        const bool texCoordsLocked = mGlyphTexCoords.Lock(false);
        auto* positions = positionsLocked ? static_cast<float*>(mGlyphPositions.GetLockedData()) : nullptr;
        auto* texCoords = texCoordsLocked ? static_cast<float*>(mGlyphTexCoords.GetLockedData()) : nullptr;
        const bool writable = indicesLocked && positions != nullptr && texCoords != nullptr;

        int32_t quads = 0;
        int32_t indices = 0;
        std::fill(std::begin(mPageIndexEnd), std::end(mPageIndexEnd), 0);
        mQuadChars.clear();
        mQuadChars.reserve(size_t(count));
        const int32_t pages = std::min(font->mTexturePages.GetSize(), kMaxPages);
        // Walks the whole text page once per texture page, so that quads sharing a texture lie
        // together and can go out in one draw call. For AbA with A on texture page 0 and b on page
        // 1, mQuadChars becomes 0, 2, 1 and mPageIndexEnd starts with 12, 18.
        for (int32_t m = 0; m < pages; ++m) {
            // Begins as an empty range, so a texture page without glyphs ends where the one before
            // it ended.
            mPageIndexEnd[m] = indices;
            WalkLines(start, count, [&](const PlacedGlyph& at, const Font::GlyphInfo& g) {
                const uint8_t c = CharAt(at.mIndex);
                // Spaces take up room but need no quad. The count test keeps the writes within
                // buffers sized for count characters.
                if (c != ' ' && g.mTexturePage == m && quads < count) {
                    const int32_t v = 4 * quads;
                    if (writable) {
                        // Skew moves the top corners right and the bottom corners left by the same
                        // amount: at x 0 with width 10 and skew 2, the top runs from 2 to 12 and
                        // the bottom from -2 to 8.
                        const float w = g.mWidth, h = g.mHeight, s = mSkew;
                        const TRect<float>& r = g.mGlyph;
                        PutVertex(positions, texCoords, v, at.mX + s, at.mY + h, r.left, r.top);
                        PutVertex(positions, texCoords, v + 1, at.mX - s, at.mY, r.left, r.bottom);
                        PutVertex(positions, texCoords, v + 2, at.mX + w - s, at.mY, r.right, r.bottom);
                        PutVertex(positions, texCoords, v + 3, at.mX + w + s, at.mY + h, r.right, r.top);
                        const int32_t quad[6] = {v, v + 1, v + 2, v + 2, v + 3, v};
                        for (int32_t k = 0; k < 6; ++k)
                            mGlyphIndices.SetIndex(indices + k, quad[k]);
                    }
                    // Recorded in step with the quads, so entry q names the character of quad q.
                    mQuadChars.push_back(at.mIndex);
                    ++quads;
                    indices += 6;
                    mPageIndexEnd[m] = indices;
                }
                // Outside the texture page test, so spaces count towards the box as well.
                // Repeating it on each walk changes nothing, as the same positions give the same
                // minimum and maximum.
                minX = std::min(minX, at.mX);
                maxX = std::max(maxX, at.mX + mKerning * g.mWidth);
                minY = std::min(minY, at.mY);
                maxY = std::max(maxY, at.mY + g.mHeight);
            });
        }
        // The allotted indices left over all point at vertex 0 and form triangles without area.
        // Five characters with one space use 24 of 30 indices, and the last six become 0.
        if (writable)
            for (int32_t k = indices; k < indexCount; ++k)
                mGlyphIndices.SetIndex(k, 0);
        if (indicesLocked)
            mGlyphIndices.Unlock();
        if (positionsLocked)
            mGlyphPositions.Unlock();
        if (texCoordsLocked)
            mGlyphTexCoords.Unlock();
    }

    if (background) {
        const uint32_t h = mTextFlags;
        // A box narrower than the minimum grows away from the aligned side. With a minimum of 300,
        // left-aligned text from 0 to 120 gets 0 to 300, centred text from -60 to 60 gets -150 to
        // 150, and right-aligned text from -120 to 0 gets -300 to 0.
        if (mMinWidth > maxX - minX) {
            if ((h & TextAlignmentType::eLeftJustified) != 0) {
                maxX = mMinWidth;
            } else if ((h & TextAlignmentType::eCentered) != 0) {
                minX = -0.5f * mMinWidth;
                maxX = 0.5f * mMinWidth;
            } else {
                minX = maxX - mMinWidth;
            }
        }
        // Y points up here, so top alignment keeps the upper edge and grows downwards. Without top
        // or bottom the growth is shared: a minimum of 50 around 0 to 30 gives d = 10 and a box
        // from -10 to 40.
        if (mMinHeight > maxY - minY) {
            if ((h & TextAlignmentType::eTop) != 0) {
                minY = maxY - mMinHeight;
            } else if ((h & TextAlignmentType::eBottom) != 0) {
                maxY = mMinHeight;
            } else {
                const float d = 0.5f * (mMinHeight - (maxY - minY));
                minY -= d;
                maxY += d;
            }
        }
        const float eX = mExtrudeX, eY = mExtrudeY;
        // The order of these points is what kBackgroundIndices refers to, so the two tables have
        // to change together. The extrusion pushes each side outwards but not the corners
        // themselves.
        const float corners[kBackgroundVertices][2] = {
            {minX - eX, maxY}, {minX - eX, minY}, {minX, maxY + eY}, {minX, maxY},
            {minX, minY},      {minX, minY - eY}, {maxX, maxY + eY}, {maxX, maxY},
            {maxX, minY},      {maxX, minY - eY}, {maxX + eX, maxY}, {maxX + eX, minY},
        };
        mBackgroundPositions.Create(kBackgroundVertices, 12, kPositions, 0);
        mBackgroundTexCoords.Create(kBackgroundVertices, 8, kTexCoords, 0);
        mBackgroundIndices.Create(42, Z4IndexBuffer::kFormat16, 0);
        if (mBackgroundPositions.Lock(false)) {
            if (mBackgroundTexCoords.Lock(false)) {
                auto* positions = static_cast<float*>(mBackgroundPositions.GetLockedData());
                auto* texCoords = static_cast<float*>(mBackgroundTexCoords.GetLockedData());
                // All texture coordinates can be zero because Draw uses the plain white texture
                // for the box and takes its colour from the material.
                for (int32_t v = 0; v < kBackgroundVertices; ++v)
                    PutVertex(positions, texCoords, v, corners[v][0], corners[v][1], 0.0f, 0.0f);
                mBackgroundTexCoords.Unlock();
            }
            mBackgroundPositions.Unlock();
        }
        if (mBackgroundIndices.Lock()) {
            for (int32_t k = 0; k < 42; ++k)
                mBackgroundIndices.SetIndex(k, kBackgroundIndices[k]);
            mBackgroundIndices.Unlock();
        }
    }

    // The arrays keep the addresses of these members, so the buffers have to stay with the object.
    // Both arrays are filled even if only one mesh was built; Draw decides by flag and text which
    // of them to use.
    mGlyphArray.AddVertexBuffer(&mGlyphPositions);
    mGlyphArray.AddVertexBuffer(&mGlyphTexCoords);
    mGlyphArray.SetIndexBuffer(&mGlyphIndices);
    mBackgroundArray.AddVertexBuffer(&mBackgroundPositions);
    mBackgroundArray.AddVertexBuffer(&mBackgroundTexCoords);
    mBackgroundArray.SetIndexBuffer(&mBackgroundIndices);
}

// Converts the reveal, a fraction of the whole text, into a number of characters on the current
// page, then counts the quads of one texture page that belong to those characters. It relies on
// the page starts, mPageIndexEnd and mQuadChars left by the last Rebuild, and answers 0 when the
// current page has no closing entry.
int32_t RenderObject_Text::GetVisibleGlyphCount(int32_t texturePage)
{
    Font* font = GetFont();
    if (font == nullptr || mCurrentPage + 1 >= mPageStarts.GetSize())
        return 0;
    const int32_t pageStart = mPageStarts[mCurrentPage];
    const int32_t pageEnd = mPageStarts[mCurrentPage + 1];
    int32_t n = pageEnd - pageStart;
    const float f = GetRevealFraction();
    if (f < 1.0f && Length() > 0) {
        const float a = float(pageStart) / float(Length());
        const float b = float(pageEnd) / float(Length());
        // Rescales the fraction to this page. With 100 characters, a page from 40 to 80 and a
        // reveal of 0.5, local is 0.25; a speed of 2 then shows about 20 of the 40 characters, and
        // a speed of 5 shows them all. A reveal that has not reached the page gives a negative
        // value and so no glyphs.
        const float local = b > a ? (f - a) / (b - a) : 1.0f;
        const float scaled = local * mPlaybackSpeed * float(n);
        // Compared as floats first, so a very large value is capped before it is converted to an
        // integer.
        const int32_t k = scaled > float(n) ? n : int32_t(scaled);
        n = std::min(n, k);
    }
    if (n <= 0 || texturePage < 0 || texturePage >= kMaxPages)
        return 0;
    // The page's quads, of the characters before the reveal's end.
    const int32_t first = (texturePage == 0 ? 0 : mPageIndexEnd[texturePage - 1]) / 6;
    // Index offsets divided by six are quad numbers. With page ends 12 and 18, texture page 1 owns
    // quad 2 alone.
    const int32_t end = mPageIndexEnd[texturePage] / 6;
    if (end <= first || size_t(end) > mQuadChars.size())
        return 0;
    const auto begin = mQuadChars.begin() + first;
    // The search needs ascending characters within a texture page, which holds because WalkLines
    // only moves forward. For characters 0 and 2 with two characters revealed, the first entry not
    // below 2 is the second one, so one quad shows.
    return int32_t(std::lower_bound(begin, mQuadChars.begin() + end, pageStart + n) - begin);
}

void RenderObject_Text::Draw(const RenderRequest& request)
{
    // Tested again here because keys or the reveal may have changed since Update. Setting
    // sRefreshFrame to a frame number also rebuilds every layout stamped before that frame, as
    // each text is drawn.
    if (mbDirty || GetPageForReveal() != mCurrentPage || mLastLayoutFrame < sRefreshFrame)
        Rebuild();
    Font* font = GetFont();
    const bool background = (mTextFlags & eTextFlagBackground) != 0;
    if (font == nullptr)
        return;
    // Without text there is something to draw only when the background has a minimum width or
    // height.
    if (mText.empty() && !(background && (mMinWidth >= 0.000001f || mMinHeight >= 0.000001f)))
        return;
    Camera* camera = mpAgent->mpScene->GetCamera();
    Vector3 offset = mOffset;
    Selectable* selectable = mpAgent->mpNode != nullptr ? mpAgent->mpNode->GetObjData<Selectable>(Symbol()) : nullptr;
    // Moves the anchor to the middle of the agent's bounding box and then by half its height. For
    // a box from 0 to 2 that is 1, then 2 for top or 0 for bottom.
    if ((mTextFlags & kVerticalMask) != 0 && selectable != nullptr) {
        const BoundingBox& box = selectable->mBoundingBox;
        offset.y += (box.mMin.y + box.mMax.y) / 2.0f;
        if ((mTextFlags & TextAlignmentType::eTop) != 0)
            offset.y += (box.mMax.y - box.mMin.y) / 2.0f;
        else if ((mTextFlags & TextAlignmentType::eBottom) != 0)
            offset.y -= (box.mMax.y - box.mMin.y) / 2.0f;
    }
    // Confined text is also centred on the box in x and z, then moved to its left or right side
    // according to the horizontal alignment.
    if ((mTextFlags & eTextFlagConfine) != 0 && selectable != nullptr) {
        const BoundingBox& box = selectable->mBoundingBox;
        offset.x += (box.mMin.x + box.mMax.x) / 2.0f;
        offset.z += (box.mMin.z + box.mMax.z) / 2.0f;
        if ((mTextFlags & TextAlignmentType::eLeftJustified) != 0)
            offset.x -= (box.mMax.x - box.mMin.x) / 2.0f;
        else if ((mTextFlags & TextAlignmentType::eRightJustified) != 0)
            offset.x += (box.mMax.x - box.mMin.x) / 2.0f;
    }
    const Transform world = mpAgent->GetWorldTransform();
    // The offset is in the agent's own axes, so it is rotated before being added and the text
    // keeps its place as the agent turns.
    const Vector3 anchor = world.mTrans + Quaternion::RotateVector(offset, world.mRot);
    const Vector3 screen = camera->WorldToScreenPos(anchor);
    float sx = screen.x;
    // Turns the screen's downward y into the upward y of the text projection and the glyph mesh.
    float sy = 1.0f - screen.y;
    // Keeps a margin of 0.025 of the screen on each side, allowing for where the text extends from
    // its anchor. A first line of 400 units counts as 0.4, so a left-aligned anchor stays between
    // 0.025 and 0.575 and a centred one between 0.225 and 0.775. When the line is too wide for
    // both limits, the upper one wins, as it is applied last.
    if ((mTextFlags & eTextFlagConfine) != 0) {
        const float lineW = GetLineWidth(0) * 0.001f;
        const float halfH = GetTextHeight() * 0.001f * 0.5f;
        if ((mTextFlags & TextAlignmentType::eLeftJustified) != 0)
            sx = std::min(std::max(sx, 0.025f), 0.975f - lineW);
        else if ((mTextFlags & TextAlignmentType::eCentered) != 0)
            sx = std::min(std::max(sx, 0.025f + lineW / 2.0f), 0.975f - lineW / 2.0f);
        else
            sx = std::min(std::max(sx, 0.025f + lineW), 0.975f);
        sy = std::min(std::max(sy, 0.025f + halfH), 0.975f - halfH);
    }

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    RenderDevice::GetViewportRect(left, top, right, bottom);
    const float refW = mReferenceScreenSize.x;
    const float refH = mReferenceScreenSize.y;
    // An empty viewport or a reference size that is not positive would make the divisions below
    // meaningless.
    if (right <= left || bottom <= top || !(refW > 0.0f) || !(refH > 0.0f))
        return;
    const float viewAspect = float(right - left) / float(bottom - top);
    // The reference height stays fixed and the width follows the viewport's shape, so glyphs are
    // not stretched. A reference of 800 by 600 on a 1920 by 1080 viewport gives a width of about
    // 1067.
    const float orthoW = refW * (viewAspect / (refW / refH));

    Matrix4 projection;
    projection.SetIdentity();
    if (mbWorldSpaceZ) {
        projection.SetOrthoOffCenter(0.0f, orthoW, 0.0f, refH, camera->GetNearClip(), camera->GetFarClip());
        // Lets z pass through the projection unchanged, so the depth worked out below reaches the
        // depth test as it is.
        projection(2, 2) = 1.0f;
        projection(3, 2) = 0.0f;
    } else {
        projection.SetOrthoOffCenter(0.0f, orthoW, 0.0f, refH, 0.0f, 100.0f);
    }
    Camera* textCamera = Camera::GetCameraForMatrix(projection);
    float depth = 0.0f;
    if (mbWorldSpaceZ) {
        Matrix4 viewProjection;
        camera->GetViewMatrix().Multiply(camera->GetProjectionMatrix(), viewProjection);
        const float* m = viewProjection.mEntries;
        // Only the z and w of the anchor in the scene camera's clip space are needed, so just
        // those two columns are multiplied out. The whole text then shares the anchor's depth.
        const float z = anchor.x * m[2] + anchor.y * m[6] + anchor.z * m[10] + m[14];
        const float w = anchor.x * m[3] + anchor.y * m[7] + anchor.z * m[11] + m[15];
        depth = w != 0.0f ? z / w : 0.0f;
    }
    // Mesh vertices have z = 1 and world-space items keep a z scale of 1, so translating by depth
    // - 1 puts them at exactly depth.
    const float tz = mbWorldSpaceZ ? depth - 1.0f : 0.0f;
    Z4EffectBinary* binary = GetTextBinary();
    if (binary == nullptr)
        return;

    LinearHeap& arena = GetRenderFrameArena();
    // Builds one render item from the frame arena and adds it to the list. If an allocation or the
    // effect lookup fails, that item is left out and the others still go through.
    auto submit = [&](const Vector3& translation, const Vector3& scale, Z4Texture* texture, const Color& colour,
                      Z4VertexArray* array, uint16_t maxIndex, uint16_t first, uint16_t triangles) {
        auto* matrices = arena.New<Z4EffectMatricesInterface>();
        auto* textures = arena.New<Z4EffectTexturesInterface>();
        auto* material = arena.New<Z4EffectMaterialInterface>();
        auto* item = arena.New<Z4RenderInst>();
        if (matrices == nullptr || textures == nullptr || material == nullptr || item == nullptr)
            return;
        matrices->mpCamera = textCamera;
        matrices->SetWorldTransform(translation, Quaternion(), scale);
        matrices->GetStateKey();
        textures->SetDiffuseMap(texture);
        textures->GetStateKey();
        material->mDiffuseColor = colour;
        material->GetStateKey();
        item->mpObject = this;
        item->mpMatrices = matrices;
        item->mpTextures = textures;
        item->mpMaterial = material;
        SetTextStates(item->mRenderState);
        // Asked for once the interfaces and render states are on the item, so the variance can
        // take them into account.
        item->mpEffect = binary->GetEffect(item->GetVariance());
        if (item->mpEffect == nullptr)
            return;
        item->mpVertexArray = array;
        item->SetRange(0, maxIndex);
        item->AddDrawCall(uint16_t(Gfx::PrimitiveType::TriangleList), first, triangles);
        request.mpLists->AddItem(kTextList, item);
    };

    const float zScale = mbWorldSpaceZ ? 1.0f : mNonProportionalScale.z;
    if (background) {
        const Vector3 scale(mTextScale * mNonProportionalScale.x, mTextScale * mNonProportionalScale.y,
                            mbWorldSpaceZ ? 1.0f : mTextScale * zScale);
        // The highest vertex index is 11, and the 42 indices make 14 triangles.
        submit(Vector3(orthoW * sx, refH * sy, tz), scale, RenderDevice::mpWhiteTexture, mBackgroundColor,
               &mBackgroundArray, kBackgroundVertices - 1, 0, 14);
    }
    if (mText.empty() || mGlyphVertexCount <= 0)
        return;
    // The shadow is submitted before the text itself, using the same mesh.
    const int32_t passes = (mTextFlags & eTextFlagShadow) != 0 ? 2 : 1;
    const float fontScale = font->mFontScale;
    const Vector3 scale(fontScale * mTextScale * mNonProportionalScale.x,
                        fontScale * mTextScale * mNonProportionalScale.y,
                        mbWorldSpaceZ ? 1.0f : fontScale * mTextScale * zScale);
    const int32_t pages = std::min(font->mTexturePages.GetSize(), kMaxPages);
    for (int32_t p = 0; p < passes; ++p) {
        const bool shadow = passes == 2 && p == 0;
        Color colour = mColor;
        float x = sx, y = sy;
        if (shadow) {
            colour = mShadowColor;
            // Multiplying by the text's alpha makes the shadow fade along with it: 0.8 at
            // half-visible text gives 0.4.
            colour.a = mShadowColor.a * mColor.a;
            // Dividing by the projection's size cancels the multiplication in submit's
            // translation, so the shadow lies mShadowHeight reference units to the right and
            // below, whatever the viewport.
            x = sx + mShadowHeight / orthoW;
            y = sy - mShadowHeight / refH;
        }
        int32_t start = 0;
        for (int32_t m = 0; m < pages; ++m) {
            // A texture page without quads is skipped. Otherwise the first n quads are drawn, two
            // triangles each, from the page's first index.
            const int32_t n = mPageIndexEnd[m] > start ? GetVisibleGlyphCount(m) : 0;
            if (n > 0)
                submit(Vector3(orthoW * x, refH * y, tz), scale, &font->mTexturePages[m], colour, &mGlyphArray,
                       uint16_t(std::min(mGlyphVertexCount - 1, 0xFFFF)), uint16_t(start), uint16_t(2 * n));
            // The next texture page starts where this one ends, even when the reveal drew only
            // part of it.
            start = std::max(start, mPageIndexEnd[m]);
        }
    }
}
