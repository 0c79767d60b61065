// What a scene's drawing hands the renderer and asks of it: the objects a
// scene draws, the request each is drawn with, the item lists they fill, and
// the frame-wide values the scene publishes for the effects (with the view
// and projection of the camera the frame is seen through). Only the part the
// scene uses is here; the render frame builds the items, their sorting and
// the effect parameters on it. Main thread only.
#pragma once

#include "core/BoundingBox.h"
#include "core/Color.h"
#include "core/LinkedList.h"
#include "core/Matrix4.h"

#include <cstdint>
#include <vector>

class Agent;
class Camera;
class Z4CullingModeInterface;

// The item lists of one scene (or viewport): one list per pass, filled while
// the objects render and emptied after the frame is presented.
class RenderItemLists {
public:
    static constexpr int kListCount = 27;

    void Add(int list, const void* item)
    {
        if (list >= 0 && list < kListCount)
            mLists[list].push_back(item);
    }
    int32_t GetCount(int list) const { return int32_t(mLists[list].size()); }
    // The lists whose bit is set in passFlags (bit N: list N) are put in
    // drawing order.
    void SortLists(uint32_t passFlags)
    {
        ++mSortCount;
        mLastSortedFlags = passFlags;
    }
    void Clear()
    {
        for (std::vector<const void*>& list : mLists)
            list.clear();
    }
    int32_t GetSortCount() const { return mSortCount; }
    uint32_t GetLastSortedFlags() const { return mLastSortedFlags; }

private:
    std::vector<const void*> mLists[kListCount];
    int32_t mSortCount = 0;
    uint32_t mLastSortedFlags = 0;
};

// One object drawn with one camera into one set of lists.
struct RenderRequest {
    RenderItemLists* mpLists = nullptr;
    uint32_t mPassFlags = 0;
    Camera* mpCamera = nullptr;
    const Z4CullingModeInterface* mpCullingMode = nullptr;
    bool mbViewport = false;
};

// Every object a scene draws; the scene keeps them in render-layer order.
class RenderObjectInterface : public ListNode<RenderObjectInterface, 0> {
public:
    virtual ~RenderObjectInterface() = default;
    virtual Agent* GetAgent() const = 0;
    virtual int32_t GetRenderLayer() const = 0;
    // Once, before the object is first drawn.
    virtual void PrepareToRender() = 0;
    // Adds the object's items to the request's lists.
    virtual void Render(const RenderRequest& request) = 0;
    // The bounds of a mesh object's mesh, loading it on demand; false for
    // other objects and for a mesh that cannot be loaded.
    virtual bool GetMeshBoundingBox(BoundingBox& box) { return false; }
};

// The frame-wide values a scene publishes before its objects are drawn.
struct SceneFrameParams {
    float m2DShadowBackgroundIntensity = 0.0f;
    float m2DShadowContourIntensity = 0.0f;
    bool mbHDRLightmapsEnabled = false;
    float mHDRLightmapsIntensity = 1.0f;
    Color mFXColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXColorOpacity = 0.0f;
    float mFXLevelsBlack = 0.0f;
    float mFXLevelsWhite = 1.0f;
    float mFXLevelsIntensity = 1.0f;
    float mFXLevelsSaturationR = 1.0f;
    float mFXLevelsSaturationG = 1.0f;
    float mFXLevelsSaturationB = 1.0f;
    float mFXLevelsSaturationRGB = 1.0f;
    float mFXRadialBlurIntensity = 0.0f;
    float mFXRadialBlurInnerRadius = 0.0f;
    float mFXRadialBlurOuterRadius = 1.0f;
    Color mFXRadialBlurTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXRadialBlurTintIntensity = 0.0f;
    float mFXRadialBlurScale = 0.5f;
    float mFXMotionBlurAmount = 0.0f;
    bool mbFXCartoonEnabled = false;
    // The camera the scene is drawn through: its view and projection, for
    // the matrices the effects and the device take.
    bool mbHasCamera = false;
    Matrix4 mView;
    Matrix4 mProjection;

    static SceneFrameParams& Get()
    {
        static SceneFrameParams sParams;
        return sParams;
    }
};
