/*
 * Gives an agent a secondary view of its scene and gathers what that view shows. Attaching creates
 * the object, which enters the scene's list, and then binds it to the agent's properties, whose
 * callbacks keep the public fields current. The rectangle and the camera are worked out from those
 * fields on each call, so nothing derived has to be refreshed after a change. Collecting adds to
 * the item lists without emptying them, so ResetRenderLists has to come first for a fresh frame.
 */
#include "scene/RenderObject_Viewport.h"

#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Camera.h"
#include "scene/CullingModes.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Node.h"
#include "scene/Scene.h"

#include <algorithm>

const char* const RenderObject_Viewport::kModuleFileName = "module_viewport.prop";

namespace {

using Viewport = RenderObject_Viewport;

template <class T>
constexpr auto Bind = &BindModuleKey<Viewport, T>;

// Conversion of a float to an integer toward zero, kept inside the range.
uint32_t Truncate(float value)
{
    // The negated test also catches NaN, which becomes 0 like negative values. The upper bound is
    // the largest float below 2^32; converting anything larger would be undefined.
    if (!(value > 0.0f))
        return 0;
    return value >= 4294967040.0f ? 0xFFFFFF00u : uint32_t(value);
}

} // namespace

void RenderObject_Viewport::CreateModuleProps(PropertySet& props)
{
    SetModuleKeyDefault(props, "Viewport Origin", Vector2(0.0f, 0.0f));
    SetModuleKeyDefault(props, "Viewport Size", Vector2(0.2f, 0.2f));
    SetModuleKeyDefault(props, "Viewport Camera", String("cam_default"));
    SetModuleKeyDefault(props, "Viewport Relative", true);
}

void RenderObject_Viewport::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    // A node holds at most one viewport, so attaching again changes nothing. The lookup uses the
    // same default Symbol as AddObjData below.
    if (agent->mpNode->GetObjData<RenderObject_Viewport>(Symbol()) != nullptr)
        return;
    auto* viewport = new RenderObject_Viewport(agent->mpScene);
    viewport->SetAgent(agent.Get());
    agent->mpNode->AddObjData(viewport, Symbol());
}

RenderObject_Viewport::RenderObject_Viewport(Scene* scene) : mpScene(scene)
{
    if (mpScene != nullptr)
        mpScene->AddViewport(this);
}

bool RenderObject_Viewport::IsVisible() const
{
    return mpAgent == nullptr || !mpAgent->mbHidden;
}

RenderObject_Viewport::~RenderObject_Viewport()
{
    if (mpScene != nullptr)
        mpScene->RemoveViewport(this);
    // The callbacks hold a pointer to this object, so they must go before it does. mpAgent is a
    // plain pointer, so the agent has to be alive here.
    if (mpAgent != nullptr)
        if (PropertySet* props = mpAgent->GetProps())
            props->RemoveAllCallbacksOfOwner(this);
}

void RenderObject_Viewport::SetAgent(Agent* agent)
{
    mpAgent = agent;
    PropertySet* props = agent != nullptr ? agent->GetProps() : nullptr;
    if (props == nullptr)
        return;
    Bind<Vector2>(*props, this, "Viewport Origin", [](Viewport& v, const Vector2& value) { v.mViewportOrigin = value; });
    Bind<Vector2>(*props, this, "Viewport Size", [](Viewport& v, const Vector2& value) { v.mViewportSize = value; });
    Bind<String>(*props, this, "Viewport Camera", [](Viewport& v, const String& value) { v.mCamera = value; });
    Bind<bool>(*props, this, "Viewport Relative", [](Viewport& v, const bool& value) { v.mbViewportRelative = value; });
    // Has to follow the binds, since it runs the callbacks registered for this owner to fill the
    // fields.
    props->CallKeyCallbacksOfOwner(this, true);
}

RenderViewport RenderObject_Viewport::GetViewportRect() const
{
    RenderViewport rect;
    if (mbViewportRelative) {
        uint32_t width = 0;
        uint32_t height = 0;
        RenderDevice::GetBackBufferSize(width, height);
        RenderViewport frame;
        RenderDevice::GetFrameViewport(int32_t(width), int32_t(height), frame);
        // The offset is added after truncation, so a negative origin lands on the frame's edge.
        // With a frame 1440 wide at x 240, origin 0.5 gives 720 + 240 = 960 and size 0.2 gives
        // 288.
        rect.mX = Truncate(mViewportOrigin.x * float(frame.mWidth)) + frame.mX;
        rect.mY = Truncate(mViewportOrigin.y * float(frame.mHeight)) + frame.mY;
        rect.mWidth = Truncate(float(frame.mWidth) * mViewportSize.x);
        rect.mHeight = Truncate(float(frame.mHeight) * mViewportSize.y);
    } else {
        rect.mX = Truncate(mViewportOrigin.x);
        rect.mY = Truncate(mViewportOrigin.y);
        rect.mWidth = Truncate(mViewportSize.x);
        rect.mHeight = Truncate(mViewportSize.y);
    }
    rect.mMinZ = 0.0f;
    rect.mMaxZ = 1.0f;
    return rect;
}

void RenderObject_Viewport::CollectRenderItems(uint32_t listMask)
{
    if (mpScene == nullptr)
        return;
    // Looked up by name on each call, so a changed camera name takes effect at the next
    // collection.
    Scene::AgentInfo* info = mpScene->GetAgentInfo(Symbol(mCamera));
    Agent* agent = info != nullptr ? info->mpAgent.Get() : nullptr;
    Camera* camera =
        agent != nullptr && agent->mpNode != nullptr ? agent->mpNode->GetObjData<Camera>(Symbol()) : nullptr;
    if (camera == nullptr)
        return;
    const RenderRequest request{&mRenderItemLists, listMask, camera, &Z4CullingModeDefault::Get(), true};
    const LinkedList<RenderObjectInterface, 0>& objects = mpScene->GetRenderObjects();
    for (RenderObjectInterface* object = objects.GetHead(); object != nullptr; object = objects.GetNext(object)) {
        const Agent* owner = object->GetAgent();
        // Objects without an agent have nothing to hide them and are rendered.
        if (owner == nullptr || !owner->mbHidden)
            object->Render(request);
    }
    // Sorted once, after all objects have added their items.
    mRenderItemLists.SortLists(listMask);
}
