// The drawing of every visible scene in one rendered frame: which full-screen
// effects the frame needs, each scene's items collected through its camera,
// the scene-level passes of the after-effect scenes into render-target
// slots, the after-effect chain into the back buffer, and the scenes without
// after effects straight into the back buffer.
//
// Called by the render frame between the device's begin and end of scene.
// Main thread only.
#pragma once

#include <cstdint>

class RenderObject_Viewport;
class Scene;

struct SceneRenderingHooks {
    // The game window's input mode before the scenes draw; null: nothing.
    void (*mpBeginSceneRendering)() = nullptr;

    static SceneRenderingHooks& Get();
};

// Always true.
bool RenderScenes();
// Whether the first visible scene is seen through the same camera as last
// time, moved and turned less than its motion-blur thresholds; records the
// camera for the next call.
bool IsCameraSteady();
// Rebuilds the frame feature mask for one after-effect scene and queues its
// full-screen passes.
void UpdateFrameFeatures(Scene& scene);
// Scene-level pass kind 0 to 9 of one scene, or of one of its viewports (its
// own lists on its rectangle) when given; last lets the bucket finish its
// target.
void RenderScenePass(int32_t kind, Scene& scene, RenderObject_Viewport* viewport, bool chainActive,
                     bool shadowsRendered, bool last);
// Lists 0, 3 and 14 of a scene without after effects, or of one of its
// viewports, on the back buffer.
void RenderSceneDirect(Scene& scene, RenderObject_Viewport* viewport, bool clearColour, bool clearDepth);
// Bit N: item list N is filled this frame.
uint32_t BuildPassFlags(uint32_t features, bool fullShadows, bool shadowsRendered, bool cartoon,
                        int32_t outlineMode);

// Frames left during which motion blur stays off after an unsteady camera.
int32_t GetMotionBlurHoldCounter();
// Tests: the hold counter and the camera record forgotten.
void ResetSceneRenderingForTests();
