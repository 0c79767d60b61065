/*
 * Keeps a box on an agent in step with the agent's properties and finds the box under a window
 * pixel. AttachToAgent creates the module, SetAgent hooks it to the property keys and pulls in
 * their present values, and from then on key changes arrive through the callbacks. Constructing,
 * copying and SetGameSelectable place the module in the shared list, whose order FindAtScreenPos
 * relies on. For each candidate that function turns the pixel into a ray in the agent's space and
 * tests it against the box.
 */
#include "scene/Selectable.h"

#include "core/PoolSizes.h"
#include "meta/MetaDefaults.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Camera.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Scene.h"
#include "scene/Trigger.h"

#include <algorithm>

DEFINE_POOLED_CLASS(Selectable, PoolSizes::kSelectable)

namespace SelectableKeys {
const Symbol kExtentsMin("Extents Min");
const Symbol kExtentsMax("Extents Max");
const Symbol kSelectionColor("Selection Color");
const Symbol kGameSelectable("Game Selectable");
} // namespace SelectableKeys

using namespace SelectableKeys;

namespace {

// Below every scene's render priority, so the first hit is always taken.
constexpr int32_t kLowestPriority = -10000;
// Hits are fractions of the ray segment, at most 1, so any hit is nearer than this.
constexpr float kNoHitYet = 1e7f;

} // namespace

LinkedList<Selectable, 0>& Selectable::GetAll()
{
    // Built on first use, so a module created during static initialisation still finds a ready
    // list.
    static LinkedList<Selectable, 0> sList;
    return sList;
}

Selectable::Selectable()
{
    GetAll().Insert(GetAll().GetHead(), this);
}

Selectable::Selectable(const Selectable& other) : Selectable()
{
    mBoundingBox = other.mBoundingBox;
    mSelectionOrder = other.mSelectionOrder;
    // The delegated constructor has put the copy at the head as game-selectable; this call moves
    // it to the tail if the source is not. Copying the flag directly would break the list order.
    SetGameSelectable(other.mbGameSelectable);
}

Selectable::~Selectable()
{
    if (mpAgent) {
        // The callbacks were made with a raw pointer to this module, so they are removed while
        // mpAgent still leads to the properties.
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->RemoveAllCallbacksOfOwner(this);
    }
    // No trigger may keep a pointer to a box that is gone.
    Trigger::ForgetSelectable(this);
    GetAll().Remove(this);
    mpAgent = nullptr;
}

void Selectable::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    Selectable* module = new Selectable();
    module->SetAgent(agent.Get());
    agent->mpNode->AddObjData(module, Symbol());
}

void Selectable::CreateModuleProps(PropertySet& props)
{
    const Vector3 low(-0.5f, -0.5f, -0.5f);
    const Vector3 high(0.5f, 0.5f, 0.5f);
    const Color color(1.0f, 1.0f, 0.0f, 1.0f);
    const bool selectable = true;
    props.SetKeyValue<Vector3>(kExtentsMin, &low, true);
    props.SetKeyValue<Vector3>(kExtentsMax, &high, true);
    props.SetKeyValue<Color>(kSelectionColor, &color, true);
    props.SetKeyValue<bool>(kGameSelectable, &selectable, true);
}

Selectable* Selectable::Find(Agent* agent)
{
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<Selectable>(Symbol()) : nullptr;
}

void Selectable::SetAgent(Agent* agent)
{
    mpAgent = agent;
    PropertySet* props = agent != nullptr ? agent->mhProps.Get() : nullptr;
    if (props != nullptr) {
        props->AddKeyCallback(kExtentsMin, new ModuleKeyCallback<Selectable, Vector3>(
                                               this, [](Selectable& s, const Vector3& v) { s.SetExtentsMin(v); }));
        props->AddKeyCallback(kExtentsMax, new ModuleKeyCallback<Selectable, Vector3>(
                                               this, [](Selectable& s, const Vector3& v) { s.SetExtentsMax(v); }));
        props->AddKeyCallback(kGameSelectable, new ModuleKeyCallback<Selectable, bool>(
                                                   this, [](Selectable& s, const bool& b) { s.SetGameSelectable(b); }));
        // Runs the callbacks just added, so the box and the flag take the present key values
        // before the thickness check below.
        props->CallKeyCallbacksOfOwner(this, true);
    }
    // A flat or inverted box still gets a thickness; later key changes are
    // stored as they come.
    for (int axis = 0; axis < 3; ++axis)
        mBoundingBox.mMax[axis] = std::max(mBoundingBox.mMin[axis] + 0.001f, mBoundingBox.mMax[axis]);
}

void Selectable::SetGameSelectable(bool selectable)
{
    // An unchanged flag keeps the module's place; moving it anyway would change which of two equal
    // hits wins.
    if (selectable == mbGameSelectable)
        return;
    mbGameSelectable = selectable;
    LinkedList<Selectable, 0>& list = GetAll();
    list.Remove(this);
    // Insert puts before its position; null appends.
    list.Insert(selectable ? list.GetHead() : nullptr, this);
}

Selectable* Selectable::FindInList(Agent* agent)
{
    for (Selectable* s = GetAll().GetHead(); s != nullptr; s = GetAll().GetNext(s)) {
        // Unbound modules hold a null agent too, so the null test keeps them from matching.
        if (agent != nullptr && s->mpAgent.Get() == agent)
            return s;
    }
    return nullptr;
}

bool Selectable::SegmentHitsBox(const Vector3& p0, const Vector3& dir, const BoundingBox& box, float& t)
{
    if (box.GetOutcode(p0) == 0)
        return false;
    // With a unit direction, a box entered 50 units ahead gives t = 50 / 10000 = 0.005.
    return box.GetSegmentEntry(p0, dir * kRayLength, t);
}

bool Selectable::GetLocalRay(int32_t x, int32_t y, Vector3& origin, Vector3& dir)
{
    Agent* agent = mpAgent.Get();
    Camera* camera = agent != nullptr ? agent->GetCamera() : nullptr;
    if (camera == nullptr || agent->mpNode == nullptr)
        return false;
    Agent* cameraAgent = camera->GetAgent();
    const Vector3 eye = cameraAgent != nullptr ? cameraAgent->GetWorldPos() : Vector3();
    const Vector2 viewport = Camera::WindowToViewportPos(Vector2(float(x), float(y)));
    const Vector3 worldDir = camera->GetScreenRay(int32_t(viewport.x), int32_t(viewport.y));
    const Transform& place = agent->mpNode->GetGlobalTransform();
    // For a unit quaternion the conjugate is the inverse. The eye is shifted and then turned, the
    // direction only turned: for an unrotated agent at (10, 0, 0), an eye at the world origin
    // becomes (-10, 0, 0).
    const Quaternion inverse = place.mRot.Conjugate();
    origin = Quaternion::RotateVector(eye - place.mTrans, inverse);
    dir = Quaternion::RotateVector(worldDir, inverse);
    return true;
}

bool Selectable::IsHitAtScreenPos(int32_t x, int32_t y)
{
    Vector3 origin, dir;
    float t = 0.0f;
    return GetLocalRay(x, y, origin, dir) && SegmentHitsBox(origin, dir, mBoundingBox, t);
}

void Selectable::FindAtScreenPos(Selectable*& result, int32_t x, int32_t y, bool gameOnly)
{
    result = nullptr;
    float bestT = kNoHitYet;
    int32_t bestPriority = kLowestPriority;
    LinkedList<Selectable, 0>& list = GetAll();
    for (Selectable* s = list.GetHead(); s != nullptr; s = list.GetNext(s)) {
        if (gameOnly && !s->mbGameSelectable)
            break;
        Agent* agent = s->mpAgent.Get();
        Scene* scene = agent != nullptr ? agent->mpScene : nullptr;
        if (agent == nullptr || agent->mbHidden || scene == nullptr || scene->IsHidden())
            continue;
        Camera* camera = scene->GetCamera();
        // The agent that carries the scene's camera cannot be picked, nor can anything in a scene
        // with input off.
        if (camera == nullptr || camera->GetAgent() == agent || !scene->mbInputEnabled)
            continue;
        const int32_t priority = scene->GetRenderPriority();
        if (priority < bestPriority)
            continue;
        Vector3 origin, dir;
        float t = 0.0f;
        if (!s->GetLocalRay(x, y, origin, dir) || !SegmentHitsBox(origin, dir, s->mBoundingBox, t))
            continue;
        // Suppose hits in this order: priority 5 at t 0.002 is taken, priority 10 at 0.008
        // replaces it, priority 10 at 0.003 replaces that, and a later priority 5 is skipped
        // before its ray is built. An equal t keeps the earlier module.
        if (priority > bestPriority || t < bestT) {
            result = s;
            bestT = t;
            bestPriority = priority;
        }
    }
}

META_DEFINE_BUILDER(Selectable)
{
    description.mpVTable = MetaObjectFunctions<Selectable>::Table();
    // The agent pointer is not described, in line with the copy constructor, which leaves the copy
    // unbound.
    MetaMemberList members(description);
    META_MEMBER(members, Selectable, mBoundingBox, 0);
    META_MEMBER(members, Selectable, mSelectionOrder, 0);
    META_MEMBER(members, Selectable, mbGameSelectable, 0);
}
