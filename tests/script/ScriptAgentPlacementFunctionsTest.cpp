// The agent functions on placement, hierarchy, properties and display, run
// from scripts on agents of an open scene.
#include "ScriptFolderFixture.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/D3DMeshDescriptions.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/Scene.h"
#include "scene/SceneDescriptions.h"
#include "scene/SkeletonDescriptions.h"

namespace {

// Created scenes are written to a scratch game data folder.
class ScriptAgentPlacementTest : public ScriptTest::ScriptFolderFixture {
protected:
    ScriptAgentPlacementTest() : ScriptFolderFixture("script_placement") {}
    // The property sets are cached first because the scripts name them, and the agents come last
    // because they are made in the open scene.
    void SetUp() override
    {
        ScriptFolderFixture::SetUp();
        Mount();
        // The shared class set of the three agents; its "Walk Speed" of 1.5 is what they inherit
        // until one has its own value.
        PropertySet* thing = new PropertySet();
        const float speed = 1.5f;
        thing->SetKeyValue(Symbol("Walk Speed"), &speed, true);
        mCache->AddCachedObject<PropertySet>(String("thing.prop"), thing);
        // An empty set that no agent derives from, for the refusals.
        mCache->AddCachedObject<PropertySet>(String("other.prop"), new PropertySet());
        Run("assert(SceneCreate('Yard.scene', 'thing.prop'))");
        Run("SceneOpen('Yard')");
        // SceneOpen() is followed by this call before the scene is expected to be open.
        Scene::ProcessSceneRequests();
        // Opened as 'Yard' but found as "yard.scene": neither the case nor the missing extension
        // matters.
        ASSERT_TRUE(Scene::IsOpen("yard.scene"));
        // Assigned without local, so a, b and c are globals that later Run() and Eval() calls can
        // use.
        Run("a = AgentCreate('a', 'thing.prop') b = AgentCreate('b', 'thing.prop') c = AgentCreate('c', 'thing.prop')");
    }
    // Scenes and requests are static state and would reach into the next test, so both are emptied
    // before the base takes down the rest.
    void TearDown() override
    {
        Scene::RemoveAll();
        Scene::ClearRequests();
        ScriptFolderFixture::TearDown();
    }
    // "x y z" of a vector expression (evaluated once), rounded to 3 decimals.
    std::string Vec(const std::string& expression)
    {
        // Rounding with floor(n * 1000 + 0.5) also turns a tiny negative such as -0.0001 into
        // plain 0, which %.3f alone would print as -0.000.
        return Eval("(function() local v = " + expression +
                    " local function r(n) return math.floor(n * 1000 + 0.5) / 1000 end"
                    " return string.format('%.3f %.3f %.3f', r(v.x), r(v.y), r(v.z)) end)()");
    }
};

TEST_F(ScriptAgentPlacementTest, RotationsAndDirections)
{
    // Angles are in degrees. A quarter turn about y carries forward from +z to +x.
    Run("AgentSetRot(a, {x = 0, y = 90, z = 0})");
    EXPECT_EQ(Vec("AgentGetForwardVec(a)"), "1.000 0.000 0.000");
    EXPECT_EQ(Vec("AgentGetRightVec(a)"), "0.000 0.000 1.000");
    EXPECT_EQ(Vec("AgentGetRot(a)"), "0.000 90.000 0.000");
    // Adds to the current angle: 90 - 90 = 0, so forward is +z again.
    Run("AgentIncYRot(a, -90)");
    EXPECT_EQ(Vec("AgentGetForwardVec(a)"), "0.000 0.000 1.000");
    // The identity quaternion; the angles to a target below rely on a being unturned and at the
    // origin.
    Run("AgentSetRotFromQuat(a, {x = 0, y = 0, z = 0, w = 1})");
    EXPECT_EQ(Eval("AgentGetQuat(a).w"), "1");

    // Frames: b turned a quarter about up and moved; points and vectors go
    // into its frame and back.
    Run("AgentSetPos(b, {x = 10, y = 0, z = 0}) AgentSetRot(b, {x = 0, y = 90, z = 0})");
    // The point is turned first, (0, 0, 1) to (1, 0, 0), and then moved by b's position, which
    // makes x 11.
    EXPECT_EQ(Vec("AgentLocalToWorld(b, {x = 0, y = 0, z = 1})"), "11.000 0.000 0.000");
    EXPECT_EQ(Vec("AgentWorldToLocal(b, {x = 11, y = 0, z = 0})"), "0.000 0.000 1.000");
    // Only turns the vector: b's position at x = 10 must not show up here or in the reverse below.
    EXPECT_EQ(Vec("AgentRotateToWorld(b, {x = 0, y = 0, z = 1})"), "1.000 0.000 0.000");
    EXPECT_EQ(Vec("AgentRotateToLocal(b, {x = 1, y = 0, z = 0})"), "0.000 0.000 1.000");
    EXPECT_EQ(Eval("AgentDistanceToAgent(a, b)"), "10");
    // A missing agent gives a distance of 0 rather than an error.
    EXPECT_EQ(Eval("AgentDistanceToAgent(a, nil)"), "0");
    EXPECT_EQ(Eval("(function() local y, p = AgentGetAnglesTo(a, {x = 0, y = 0, z = 5}) return y == 0 and p == 0 end)()"),
              "true");
    // The second result is the pitch, and a target straight above gives a negative one.
    EXPECT_EQ(Eval("select(2, AgentGetAnglesTo(a, {x = 0, y = 5, z = 0})) < 0"), "true");
}

TEST_F(ScriptAgentPlacementTest, WorldPlacementOfAnAttachedAgent)
{
    // The parent is both moved and turned, so a world setter that wrote its values straight into
    // the local transform would be noticed.
    Run("AgentSetPos(b, {x = 0, y = 5, z = 0}) AgentSetRot(b, {x = 0, y = 90, z = 0}) AgentAttach(a, b)");
    Run("AgentSetWorldPos(a, {x = 1, y = 2, z = 3})");
    EXPECT_EQ(Vec("AgentGetWorldPos(a)"), "1.000 2.000 3.000");
    Run("AgentSetWorldRot(a, {x = 0, y = 0, z = 0})");
    EXPECT_EQ(Vec("AgentGetWorldRot(a)"), "0.000 0.000 0.000");
    // The parent is turned by 90, so a world angle of 0 needs a local one of -90.
    EXPECT_EQ(Vec("AgentGetRot(a)"), "0.000 -90.000 0.000");
}

// A node name names a joint of the agent's skeleton: the getters and setters
// act on the joint's node; a name no joint has is reported, and a name that
// only a child node of the agent has is no joint.
TEST_F(ScriptAgentPlacementTest, NodeNamesAreJointsOfTheAgentsSkeleton)
{
    Agent* agent = Agent::FindAgent(Symbol("a"));
    ASSERT_NE(agent, nullptr);
    auto* skeleton = new Skeleton();
    // Two joints, with tip hanging 2 above root.
    skeleton->mEntries.Resize(2);
    skeleton->mEntries[0].mJointName = Symbol("root");
    skeleton->mEntries[1].mJointName = Symbol("tip");
    skeleton->mEntries[1].mParentIndex = 0;
    skeleton->mEntries[1].mLocalPos = Vector3(0.0f, 2.0f, 0.0f);
    // Cached before the instance is made, since the handle below finds the skeleton by this name.
    mCache->AddCachedObject<Skeleton>(String("thing.skl"), skeleton);
    ASSERT_NE(skeleton->CreateInstance(agent, agent->mpNode.Get(), Handle<Skeleton>(String("thing.skl"))), nullptr);
    Run("AgentSetPos(a, {x = 1, y = 0, z = 0}) AgentSetPos(b, {x = 0, y = 0, z = 7})");
    // Puts b's node below a's, which gives a a child node that is not a joint.
    Run("AgentAttach(b, a, false)");

    // Starts here so that only the lookups below are counted.
    ConsoleCaptureBase capture;
    EXPECT_EQ(Eval("AgentHasNode(a, 'tip')"), "true");
    // The local position is measured from the parent joint; the world position on the next line
    // adds a's own x of 1.
    EXPECT_EQ(Vec("AgentGetPos(a, 'tip')"), "0.000 2.000 0.000");
    EXPECT_EQ(Vec("AgentGetWorldPos(a, 'tip')"), "1.000 2.000 0.000");
    EXPECT_EQ(Eval("AgentGetQuat(a, 'tip').w"), "1");
    Run("AgentSetRot(a, {x = 0, y = 90, z = 0}, 'tip')");
    EXPECT_EQ(Vec("AgentGetRot(a, 'tip')"), "0.000 90.000 0.000");
    EXPECT_EQ(Vec("AgentGetRot(a)"), "0.000 0.000 0.000") << "the root stays";
    Run("AgentSetRotFromQuat(a, {x = 0, y = 0, z = 0, w = 1}, 'tip')");
    EXPECT_EQ(Vec("AgentGetRot(a, 'tip')"), "0.000 0.000 0.000");
    EXPECT_EQ(Vec("AgentGetWorldPos(a, '')"), "1.000 0.000 0.000") << "an empty name is the root";
    // The joint lookups and the empty name above must not have been reported.
    EXPECT_EQ(capture.Count("Unable to find node named"), 0);

    EXPECT_EQ(Eval("AgentGetPos(a, 'hand')"), "nil");
    EXPECT_EQ(Eval("AgentGetWorldPos(a, 'hand')"), "nil");
    // The getters fail in different ways: positions are nil, the rotation is a zero vector, and
    // the quaternion returns no value at all, hence the select('#') below.
    EXPECT_EQ(Vec("AgentGetRot(a, 'hand')"), "0.000 0.000 0.000");
    EXPECT_EQ(Eval("select('#', AgentGetQuat(a, 'hand'))"), "0");
    // One report for each of the four getters above. The count holds because Vec() evaluates its
    // expression once.
    EXPECT_EQ(capture.Count("Unable to find node named \"hand\""), 4);
    EXPECT_EQ(Eval("AgentHasNode(a, 'hand')"), "false");
    EXPECT_EQ(Eval("AgentHasNode(a, '')"), "false");
    EXPECT_EQ(Eval("AgentHasNode(a, 'b')"), "false") << "a child agent's node is no joint";
    EXPECT_EQ(Eval("AgentGetPos(b, 'tip')"), "nil") << "b has no skeleton";
    EXPECT_EQ(Eval("AgentHasNode(nil, 'tip')"), "false");
    EXPECT_EQ(Eval("AgentGetPos(nil)"), "nil");
}

TEST_F(ScriptAgentPlacementTest, HierarchyQueries)
{
    // Builds the chain b, a, c from the top down.
    Run("AgentAttach(a, b) AgentAttach(c, a)");
    EXPECT_EQ(Eval("AgentGetName(AgentGetParent(a))"), "b");
    // Asks whether the second agent is above the first, here two levels up.
    EXPECT_EQ(Eval("AgentIsAncestor(c, b)"), "true");
    EXPECT_EQ(Eval("AgentIsAncestor(b, c)"), "false");
    EXPECT_EQ(Eval("AgentIsAncestor(a, a)"), "false");
    EXPECT_EQ(Eval("AgentHasChild(b)"), "true");
    EXPECT_EQ(Eval("AgentGetName(AgentGetChild(b))"), "a");
    // Lists direct children only, so c, a level further down, is not counted.
    EXPECT_EQ(Eval("#AgentGetChildren(b)"), "1");
    // Without children the result is nil, not an empty table, so a script must test it before
    // taking its length.
    EXPECT_EQ(Eval("AgentGetChildren(c)"), "nil");
    // Attachments stop at the first other agent: c hangs from a, not from b.
    EXPECT_EQ(Eval("#AgentGetAttachments(b) .. AgentGetName(AgentGetAttachments(b)[1])"), "1a");
    EXPECT_EQ(Eval("tostring(AgentGetParentNode(a)) ~= 'nil'"), "true");
    Run("AgentAttachToNode(c, b, 'nowhere')");
    EXPECT_EQ(Eval("AgentGetName(AgentGetParent(c))"), "a") << "a name that is no node changes nothing";
    // Here b's own node name is accepted although b has no skeleton, unlike the joint names of the
    // getters.
    Run("AgentAttachToNode(c, b, 'b')");
    EXPECT_EQ(Eval("AgentGetName(AgentGetParent(c))"), "b");
}

TEST_F(ScriptAgentPlacementTest, PropertiesThroughTheLayers)
{
    EXPECT_EQ(Eval("AgentGetProperty(a, 'Walk Speed')"), "1.5");
    EXPECT_EQ(Eval("AgentHasProperty(a, 'Walk Speed')"), "true");
    // Writes to a's own set, which covers the inherited value for a alone.
    Run("AgentSetProperty(a, 'Walk Speed', 2)");
    EXPECT_EQ(Eval("AgentGetProperty(a, 'Walk Speed')"), "2");
    EXPECT_EQ(Eval("AgentGetProperty(b, 'Walk Speed')"), "1.5") << "the class set is unchanged";
    // An agent's own set counts as well, and the set can be given as an object or by name.
    EXPECT_EQ(Eval("AgentIsParentProperty(a, AgentGetProperties(a))"), "true");
    EXPECT_EQ(Eval("AgentIsParentProperty(a, 'thing.prop')"), "true");
    EXPECT_EQ(Eval("AgentIsParentProperty(a, 'other.prop')"), "false");

    ConsoleCaptureBase capture;
    Run("AgentImportPropertyKeyValues(a, AgentGetProperties(a))");
    EXPECT_TRUE(capture.Has("Source and destination properties are the same!"));
    Run("AgentImportPropertyKeyValues(b, 'thing.prop', 'other.prop')");
    EXPECT_TRUE(capture.Has("From property set is not a parent of source property set."));

    // Copies the keys of thing.prop into b's own set.
    Run("AgentImportPropertyKeyValues(b, 'thing.prop')");
    // With false, ExistKey() looks at the set itself and not at its parents; otherwise the
    // inherited key would be found either way.
    EXPECT_TRUE(Agent::FindAgent(Symbol("b"))->GetProps()->ExistKey(Symbol("Walk Speed"), false));
    Run("AgentRemovePropertyKeyValues(b, 'thing.prop')");
    // Runs before the removal is looked for.
    PropertySet::UpdateAll();
    EXPECT_FALSE(Agent::FindAgent(Symbol("b"))->GetProps()->ExistKey(Symbol("Walk Speed"), false));
    // Removing b's own copy uncovers the class value again, so the property does not disappear.
    EXPECT_EQ(Eval("AgentGetProperty(b, 'Walk Speed')"), "1.5");
}

TEST_F(ScriptAgentPlacementTest, HidingAloneOrWithAttachments)
{
    // A chain of two levels, which shows whether hiding reaches past the direct child.
    Run("AgentAttach(b, a) AgentAttach(c, b)");
    Run("AgentHide(a, true)");
    // Without the third argument the flag stays with a, and attached agents are not reported as
    // hidden.
    EXPECT_EQ(Eval("AgentIsHidden(a)"), "true");
    EXPECT_EQ(Eval("AgentIsHidden(b)"), "false");
    Run("AgentHide(a, true, true)");
    EXPECT_EQ(Eval("AgentIsHidden(b) and AgentIsHidden(c)"), "true");
    Run("AgentHide(a, false, true)");
    EXPECT_EQ(Eval("AgentIsHidden(a) or AgentIsHidden(b) or AgentIsHidden(c)"), "false");
    // No agent gives nil, which a script can tell from the false of a visible one.
    EXPECT_EQ(Eval("AgentIsHidden(nil)"), "nil");

    ConsoleCaptureBase capture;
    Run("AgentEnableMover(nil, true)");
    EXPECT_TRUE(capture.Has("Unable to find agent"));
    EXPECT_EQ(Eval("AgentHasAlphaBlendedTexture(a)"), "false");
}

TEST_F(ScriptAgentPlacementTest, StartStateCapturedAndRestoredFromScripts)
{
    // Stores the position (1, 2, 3) and the hidden state; the lines below change both and bring
    // them back piece by piece.
    Run("AgentSetPos(a, {x = 1, y = 2, z = 3}) AgentHide(a, true) SceneCaptureAgentInfo('Yard', a)");
    Run("AgentSetPos(a, {x = 9, y = 9, z = 9}) AgentHide(a, false)");
    Run("AgentRestore(a, 5)");
    EXPECT_EQ(Eval("AgentIsHidden(a)"), "true") << "5 restores the visibility only";
    EXPECT_EQ(Vec("AgentGetPos(a)"), "9.000 9.000 9.000");
    // A fraction is accepted: 1.9 brings back the position that the 5 before it left alone.
    Run("AgentRestore(a, 1.9)");
    EXPECT_EQ(Vec("AgentGetPos(a)"), "1.000 2.000 3.000");
    // Both values are changed again first, so neither can pass on the result of the earlier
    // restores.
    Run("AgentSetPos(a, {x = 9, y = 9, z = 9}) AgentHide(a, false) SceneRestoreAllAgents('Yard')");
    EXPECT_EQ(Vec("AgentGetPos(a)"), "1.000 2.000 3.000");
    EXPECT_EQ(Eval("AgentIsHidden(a)"), "true");
    // A number no integer holds is no aspect: everything is stored.
    Run("AgentSetPos(a, {x = 1, y = 2, z = 3}) AgentHide(a, true) SceneCaptureAgentInfo('Yard', a, 1e30)");
    // Without a number the restore brings back whatever is stored, here both values.
    Run("AgentSetPos(a, {x = 9, y = 9, z = 9}) AgentHide(a, false) AgentRestore(a)");
    EXPECT_EQ(Vec("AgentGetPos(a)"), "1.000 2.000 3.000");
    EXPECT_EQ(Eval("AgentIsHidden(a)"), "true");
    // 2 stores the visibility only; the agent may be named.
    Run("AgentSetPos(a, {x = 4, y = 4, z = 4}) AgentHide(a, false) SceneCaptureAgentInfo('Yard', 'a', 2)");
    Run("AgentHide(a, true) AgentRestore(a)");
    // Capturing the visibility alone left the stored position as it was, so the restore gives (1,
    // 2, 3) and not the (4, 4, 4) that a had at the capture.
    EXPECT_EQ(Vec("AgentGetPos(a)"), "1.000 2.000 3.000");
    EXPECT_EQ(Eval("AgentIsHidden(a)"), "false");
}

} // namespace

// Alpha blending is the mesh's forced setting, or the first triangle set of
// its resource that blends; resetting the joints' rest data from a skeleton
// puts back the skeleton's values and sets the mesh again, so that its sets
// follow the resource.
TEST_F(ScriptAgentPlacementTest, AlphaBlendingAndJointRestDataComeFromTheAgentsMeshAndSkeleton)
{
    Agent* agent = Agent::FindAgent(Symbol("a"));
    ASSERT_NE(agent, nullptr);
    auto* resource = new D3DMesh();
    // Neither set blends at first: one only tests alpha and the other draws normally.
    resource->mTriangleSets.Resize(2);
    resource->mTriangleSets[0].mAlphaMode = RenderDevice::kBlendAlphaTest;
    resource->mTriangleSets[1].mAlphaMode = RenderDevice::kBlendNormal;
    mCache->AddCachedObject<D3DMesh>(String("thing.d3dmesh"), resource);
    RenderObject_Mesh* mesh = agent->mpNode->AddObjData(new RenderObject_Mesh(agent->mpScene), Symbol());
    // The mesh takes over the blend modes of the resource's sets now; later changes to the
    // resource do not reach its own sets until it is set again.
    mesh->SetMesh(Handle<D3DMesh>(String("thing.d3dmesh")));
    EXPECT_EQ(Eval("AgentHasAlphaBlendedTexture(a)"), "false") << "alpha test is not blending";
    mesh->SetForceAsAlpha(true);
    EXPECT_EQ(Eval("AgentHasAlphaBlendedTexture(a)"), "true");
    mesh->SetForceAsAlpha(false);
    // Changes the resource only. The query sees it at once, while the mesh's own set keeps
    // kBlendNormal until the reset further down.
    resource->mTriangleSets[1].mAlphaMode = RenderDevice::kBlendAlpha;
    EXPECT_EQ(Eval("AgentHasAlphaBlendedTexture(a)"), "true");
    EXPECT_EQ(Eval("AgentHasAlphaBlendedTexture(b)"), "false") << "no mesh";
    // Preloading readies the mesh before its first draw; an agent without
    // one is left alone.
    ASSERT_FALSE(mesh->IsPreparedToDraw());
    // b has no mesh and nil is no agent; both must pass without an error.
    Run("AgentPreLoad(a) AgentPreLoad(b) AgentPreLoad(nil)");
    EXPECT_TRUE(mesh->IsPreparedToDraw());

    auto* skeleton = new Skeleton();
    skeleton->mEntries.Resize(2);
    skeleton->mEntries[0].mJointName = Symbol("root");
    skeleton->mEntries[1].mJointName = Symbol("tip");
    skeleton->mEntries[1].mParentName = Symbol("root");
    skeleton->mEntries[1].mParentIndex = 0;
    skeleton->mEntries[1].mLocalPos = Vector3(0.0f, 2.0f, 0.0f);
    // Set so that the reset has a value to bring back that differs from the 0x1 written to the
    // joint below.
    skeleton->mEntries[1].mFlags.Set(0x30);
    mCache->AddCachedObject<Skeleton>(String("thing.skl"), skeleton);
    const Handle<Skeleton> handle(String("thing.skl"));
    SkeletonInstance* instance = skeleton->CreateInstance(agent, agent->mpNode.Get(), handle);
    ASSERT_NE(instance, nullptr);
    SklNodeData* tip = instance->FindNodeData(Symbol("tip"));
    ASSERT_NE(tip, nullptr);
    // Spoils the instance's copy of the joint data, so that a reset which did nothing would be
    // seen.
    tip->mBoneLength = 9.0f;
    tip->mFlags = 0x1;
    Run("AgentResetSkeletonHomogenousInfo(a, 'missing.skl')");
    EXPECT_EQ(tip->mBoneLength, 9.0f) << "a skeleton that does not load changes nothing";
    ASSERT_EQ(mesh->mTriangleSets[1].mBlendMode, RenderDevice::kBlendNormal) << "as the mesh was set";

    // Works on the instance and the mesh already in place, so tip and mesh stay valid for the
    // comparisons.
    Run("AgentResetSkeletonHomogenousInfo(a, 'thing.skl')");
    EXPECT_EQ(tip->mBoneLength, skeleton->mEntries[1].mBoneLength);
    // The test never sets a length: 2 is the distance of tip from its parent, the length of (0, 2,
    // 0).
    EXPECT_NEAR(tip->mBoneLength, 2.0f, 1e-5f) << "computed from the rest pose";
    // The flags are replaced, not merged; merging would give 0x31.
    EXPECT_EQ(tip->mFlags, 0x30);
    EXPECT_EQ(mesh->mTriangleSets[1].mBlendMode, RenderDevice::kBlendAlpha) << "the mesh's sets rebuilt";
}
