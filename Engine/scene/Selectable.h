// Selectable: the agent module that gives an agent a box in its own space,
// which makes it pickable with the mouse and gives the screen queries its
// bounds. Every selectable is in one global list that keeps the game-
// selectable ones ahead of the others, so game-only picking can stop at the
// first one that is not. Picking casts a ray from the agent's scene camera
// through a window pixel and tests it against the box. Main thread only.
#pragma once

#include "core/BoundingBox.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"

#include <cstdint>
#include <new>

class Agent;

class Selectable : public ListNode<Selectable, 0> {
    DECLARE_POOLED_CLASS(Selectable)

public:
    // The type's create function asks for a block that may be missing.
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return operator new(size); }

    // Picking rays are segments of this length.
    static constexpr float kRayLength = 10000.0f;

    Selectable();
    ~Selectable();
    // A copy is a new module with the same box and flags, bound to no agent.
    Selectable(const Selectable& other);
    Selectable& operator=(const Selectable&) = delete;

    static LinkedList<Selectable, 0>& GetAll();
    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    static void CreateModuleProps(PropertySet& props);
    // The module of an agent's node, or null; never made here.
    static Selectable* Find(Agent* agent);

    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }
    void SetExtentsMin(const Vector3& value) { mBoundingBox.mMin = value; }
    void SetExtentsMax(const Vector3& value) { mBoundingBox.mMax = value; }
    // Moves the module to the head (true) or tail (false) of the list.
    void SetGameSelectable(bool selectable);

    // The fraction along the segment p0 → p0 + kRayLength·dir (both in the
    // box's space) at which it enters box; false for a miss and for a start
    // inside the box (a camera inside a box never picks it).
    static bool SegmentHitsBox(const Vector3& p0, const Vector3& dir, const BoundingBox& box, float& t);
    // The highest scene render priority wins, then the nearest box entry,
    // then list order. gameOnly stops at the first non-game selectable.
    static void FindAtScreenPos(Selectable*& result, int32_t x, int32_t y, bool gameOnly);
    // Geometry only: hidden flags, input switches and priorities are ignored.
    bool IsHitAtScreenPos(int32_t x, int32_t y);
    // The first selectable of the list whose agent is agent; null if none.
    static Selectable* FindInList(Agent* agent);

    BoundingBox mBoundingBox;
    Ptr<Agent> mpAgent;
    int32_t mSelectionOrder = 0;
    bool mbGameSelectable = true;

private:
    // The camera ray through the window pixel, in the agent's space; false
    // when the agent's scene has no camera.
    bool GetLocalRay(int32_t x, int32_t y, Vector3& origin, Vector3& dir);
};

// The key names both modules and the screen queries share.
namespace SelectableKeys {
extern const Symbol kExtentsMin;
extern const Symbol kExtentsMax;
extern const Symbol kSelectionColor;
extern const Symbol kGameSelectable;
} // namespace SelectableKeys

META_CLASS_NAME(Selectable);
META_DECLARE_BUILDER(Selectable);
