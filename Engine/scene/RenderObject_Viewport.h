// RenderObject_Viewport: the viewport module, a picture in the picture. An
// agent whose property set derives from "module_viewport.prop" gets one on
// its node: each frame it collects its scene's render objects as seen from
// the camera of the agent named by "Viewport Camera" into item lists of its
// own, which the render frame draws into the viewport's rectangle of the
// screen. Key callbacks only store; the values count from the next frame.
// Main thread only.
#pragma once

#include "core/Ptr.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/Handle.h"
#include "render/RenderDevice.h"
#include "render/RenderItemLists.h"

#include <cstdint>

class Agent;
class PropertySet;
class Scene;

class RenderObject_Viewport {
public:
    static const char* const kModuleFileName;

    // Enters the scene's viewport list, as its newest entry.
    explicit RenderObject_Viewport(Scene* scene);
    RenderObject_Viewport(const RenderObject_Viewport&) = delete;
    RenderObject_Viewport& operator=(const RenderObject_Viewport&) = delete;
    // Leaves the scene's list and the agent's key callbacks.
    ~RenderObject_Viewport();

    static void CreateModuleProps(PropertySet& props);
    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    // Binds the four keys and applies their current values.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent; }
    // Drawn unless its agent is hidden.
    bool IsVisible() const;
    // The rectangle on the back buffer: fractions of the render viewport
    // (letterboxed under a forced aspect ratio) when relative, else pixels.
    RenderViewport GetViewportRect() const;
    void ResetRenderLists() { mRenderItemLists.Clear(); }
    // The scene's shown objects as the named camera sees them, into the
    // lists of the mask; nothing when no agent of that name has a camera.
    void CollectRenderItems(uint32_t listMask);
    RenderItemLists& GetRenderItemLists() { return mRenderItemLists; }

    Vector2 mViewportOrigin;
    Vector2 mViewportSize;
    bool mbViewportRelative = true;
    String mCamera;

private:
    RenderItemLists mRenderItemLists;
    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
};
