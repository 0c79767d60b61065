// The base of scene render objects: registration with its scene, render
// layer changes, the two effect-less items its Render adds and the defaults
// of its operations.
#include "render/RenderObjectInterface.h"

#include "core/LinearHeap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Logs the layer the object reports at the moment of each call, which shows whether a layer change
// came before or after the registration calls.
class RecordingRegistry : public RenderObjectRegistry {
public:
    void AddRenderObject(RenderObjectInterface* object) override { mCalls.push_back("add " + Layer(object)); }
    void RemoveRenderObject(RenderObjectInterface* object) override
    {
        mCalls.push_back("remove " + Layer(object));
    }
    static std::string Layer(RenderObjectInterface* object) { return std::to_string(object->GetRenderLayer()); }

    std::vector<std::string> mCalls;
};

// Takes over the base constructors, with or without a scene, and overrides nothing but
// PrepareToRender, so the tests see the base's own behaviour.
struct PlainObject : RenderObjectInterface {
    using RenderObjectInterface::RenderObjectInterface;
    void PrepareToRender() override {}
};

TEST(RenderObjectInterfaceTest, RegistersWithItsSceneAndMovesOnLayerChanges)
{
    RecordingRegistry scene;
    {
        // The inner scope destroys the object before the log is checked, which gives the last
        // "remove 2". The scene is declared outside because that destructor still calls it.
        PlainObject object(&scene);
        EXPECT_EQ(object.mpScene, &scene);
        object.SetRenderLayer(0); // unchanged: nothing
        object.SetRenderLayer(2);
        object.SetRenderLayer(2); // the same twice: registered once
        EXPECT_EQ(object.GetRenderLayer(), 2);
    }
    // Changing from 0 to 2 logs "remove 2" and not "remove 0": the object already reports its new
    // layer when it is taken out, and is then added again.
    EXPECT_EQ(scene.mCalls, (std::vector<std::string>{"add 0", "remove 2", "add 2", "remove 2"}));

    // Without a scene only the layer changes.
    PlainObject loose(nullptr);
    loose.SetRenderLayer(5);
    EXPECT_EQ(loose.mRenderLayer, 5);
}

TEST(RenderObjectInterfaceTest, BaseRenderAddsTwoEffectlessItemsOnListsThreeAndFourteen)
{
    PlainObject object;
    RenderItemLists lists;
    RenderRequest request;
    request.mpLists = &lists;
    object.Render(request);
    for (int list = 0; list < RenderItemLists::kListCount; ++list)
        EXPECT_EQ(lists.GetCount(list), list == 3 || list == 14 ? 1 : 0) << list;
    for (int list : {3, 14}) {
        ASSERT_NE(lists.GetHead(list), nullptr);
        EXPECT_EQ(lists.GetHead(list)->mpObject, &object);
        EXPECT_EQ(lists.GetHead(list)->mpEffect, nullptr);
    }
    object.Render(RenderRequest()); // no lists: nothing
    // The lists let go of their items before the arena holding them is reset.
    lists.Clear();
    GetRenderFrameArena().Reset();
}

TEST(RenderObjectInterfaceTest, DefaultsOfTheOperations)
{
    PlainObject object;
    // Only the address of this int is used. It is no real Agent, so the setter and getter may pass
    // the pointer on but must not read through it.
    int agentStandIn = 0;
    Agent* agent = reinterpret_cast<Agent*>(&agentStandIn);
    object.SetAgent(agent);
    EXPECT_EQ(object.GetAgent(), agent);
    EXPECT_EQ(object.GetMeshObject(), nullptr);
    EXPECT_FALSE(object.TestExtents());
    EXPECT_FALSE(object.IsMeshReady());
    EXPECT_EQ(object.GetMeshData(), nullptr);
    EXPECT_EQ(object.GetRenderGlobalScale(), 1.0f);
    EXPECT_EQ(object.GetRenderAxisScale(), Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(object.mRenderLayer, 0);
    for (uint32_t word : object.mReserved)
        EXPECT_EQ(word, 0u);
}

} // namespace
