/*
 * Ties a render object to its scene's registry from construction to destruction and gives it a
 * default Render, which queues items without an effect. A change of layer goes through the
 * registry too, because the scene keeps its objects in layer order.
 */
#include "render/RenderObjectInterface.h"

#include "core/LinearHeap.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaAbstractFunctions.h"
#include "render/Z4RenderInst.h"

RenderObjectInterface::RenderObjectInterface(RenderObjectRegistry* scene) : mpScene(scene)
{
    if (mpScene != nullptr)
        mpScene->AddRenderObject(this);
}

RenderObjectInterface::~RenderObjectInterface()
{
    if (mpScene != nullptr)
        mpScene->RemoveRenderObject(this);
    mpAgent = nullptr;
    mpScene = nullptr;
}

void RenderObjectInterface::Render(const RenderRequest& request)
{
    if (request.mpLists == nullptr)
        return;
    for (int list : kBaseItemLists) {
        // A separate item for each list, because an item carries a single mpNext link.
        Z4RenderInst* item = GetRenderFrameArena().New<Z4RenderInst>();
        if (item == nullptr)
            return;
        item->mpObject = this;
        request.mpLists->AddItem(list, item);
    }
}

void RenderObjectInterface::SetRenderLayer(int32_t layer)
{
    if (layer == mRenderLayer)
        return;
    // Stored before the object is added again, since the registry places it by this value. An
    // unchanged layer returned above, so the object keeps its place among its equals.
    mRenderLayer = layer;
    if (mpScene != nullptr) {
        mpScene->RemoveRenderObject(this);
        mpScene->AddRenderObject(this);
    }
}

META_DEFINE_BUILDER(RenderObjectInterface)
{
    description.mpVTable = MetaAbstractFunctions<RenderObjectInterface>::Table();
    MetaMemberList members(description);
    static MetaMemberDescription sScene;
    static MetaMemberDescription sAgent;
    members.Add<Ptr<PtrBase>>(sScene, "mpScene", MetaMemberOffset(&RenderObjectInterface::mpScene), 0);
    members.Add<Ptr<PtrBase>>(sAgent, "mpAgent", MetaMemberOffset(&RenderObjectInterface::mpAgent), 0);
    META_MEMBER(members, RenderObjectInterface, mRenderLayer, 0);
}
