// Immediate drawing of screen rectangles: the two four-vertex quads that
// every full-screen draw uses, the draws built on them (a textured rectangle
// in pixels, a texture over the whole screen, one screen-space effect, the
// dim-selection rectangle), and the game window's windowed and full-screen
// styles. Each draw builds its render item and parameter interfaces on the
// stack and goes through an effect; a game without the effect's binary draws
// nothing.
//
// Main thread only.
#pragma once

#include "core/Color.h"
#include "core/Vector.h"
#include "meta/Handle.h"

#include <cstdint>

class Z4Effect;
class Z4EffectBinary;
class Z4RenderInst;
class Z4Texture;
class Z4VertexArray;
class Z4VertexBuffer;

// Both quads are four vertices drawn as a fan of two triangles from vertex
// 0, with positions (3 floats, slot 0) and texture coordinates (2 floats,
// slot 1) in two streams. sUnitQuad spans (0, 0) to (1, 1) at depth 1 and is
// placed by an orthographic camera; sScreenQuad covers clip space, shifted
// half a pixel left and up so that texels land on pixels. Null until
// InitFullScreenQuads.
extern Z4VertexArray* sUnitQuad;
extern Z4VertexArray* sScreenQuad;

// Makes the buffers and arrays that are missing, then writes every vertex for
// the current back-buffer size. With the static resources, after every
// device creation and reset.
// The "Text" effect binary at the current technique: screen pictures and
// on-screen text draw with it. Null when the game has none.
Z4EffectBinary* GetTextBinary();

void InitFullScreenQuads();
// Deletes the arrays and buffers.
void ReleaseFullScreenQuads();
// The position buffer of sScreenQuad (tests read the vertices back).
Z4VertexBuffer* GetScreenQuadPositions();

// The texture as a rectangle at position (pixels, origin bottom left) of size
// (x, y) pixels on a screen of screenSize pixels, tinted with colour, through
// the "Text" effect at the current technique. False when nothing was drawn
// (no device, no "Text" binary or no variant for the draw).
bool DrawTexturedQuad(Z4Texture* texture, Vector2 screenSize, Vector3 position, Vector3 size, const Color& colour,
                      int blendMode);
// The texture over the screen. keepAspect keeps the picture 16:9 on the
// current rendering rectangle (bars at the sides on wider screens, sides cut
// on narrower ones); flipVertical turns it upside down.
bool DrawFullScreenTexture(Z4Texture* texture, const Color& colour, bool keepAspect, bool flipVertical);
// sScreenQuad through a screen-space effect: pass -1 draws every pass, else
// only that pass. The item starts as a copy of itemTemplate when given.
// Returns the effect variant used, or null when there was none.
Z4Effect* DrawScreenSpaceEffect(Handle<Z4EffectBinary> effect, int pass, const Z4RenderInst* itemTemplate);
// "DimSelection.d3dtx" over a screen rectangle whose origin is its top left,
// clamped into the letterboxed viewport (or the window's client rectangle).
void DrawDimSelection(int x, int y, int width, int height);

// The game window's styles: a frame with caption for windowed display,
// borderless and on top for full screen; nothing changes on the window when
// it has them already.
void SetWindowedStyles();
void SetFullScreenStyles();
