// The mesh render object on the recording device: an agent deriving from the
// renderable module gets one, its items carry the world-view-projection of
// its node chain and camera, its texture instances follow the override map
// into the diffuse sampler, and hiding or re-binding changes its items.
#include "CameraTestSupport.h"
#include "render/ParameterRecordingEffect.h"
#include "render/RenderDeviceSupport.h"

#include "core/LinearHeap.h"
#include "core/TempArena.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileWin32.h"
#include "meta/MetaStream.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Z4EffectMatricesInterface.h"
#include "render/Z4EffectTexturesInterface.h"
#include "render/Z4HlslEffect_D3D.h"
#include "render/Z4IndexBuffer.h"
#include "render/Z4VertexBuffer.h"
#include "render/Z4EffectLightsInterface.h"
#include "render/Z4EffectManager.h"
#include "render/Z4EffectMaterialInterface.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4EffectSkinningInterface.h"
#include "scene/Skeleton.h"
#include "scene/SkeletonDescriptions.h"
#include "anim/AnimationMixer.h"
#include "anim/ChoreDescriptions.h"
#include "anim/KeyframedValue.h"
#include "anim/PlaybackController.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "scene/CullingModes.h"
#include "scene/LightModule.h"
#include "scene/MoviePlayer.h"
#include "scene/RenderObjectMeshDescriptions.h"
#include "scene/RenderObject_Mesh.h"
#include "render/RenderEnumTypes.h"
#include "render/Z4RenderTarget.h"
#include "scene/SceneShadowMaps.h"
#include "render/Z4EffectShadowsInterface.h"

#include <algorithm>
#include <cmath>

namespace {

// The bits line up with the lists the tests read after a render: bit 0 with list 0, bit 3 with
// list 3, bit 9 with list 9 and bit 14 with list 14. A test that needs another list passes its own
// flags.
constexpr uint32_t kPassFlags = 0x1 | 0x8 | 0x200 | 0x4000;

// Gives each test its own render engine on the recording device, plus two cached one-pixel
// textures and a cached one-triangle mesh. Tests change that mesh through mMesh freely, since
// SetUp builds a new one each time.
class RenderObjectMeshTest : public CameraTest::Fixture {
protected:
    // Fills the two module property sets that agents are created from: mRenderable for agents that
    // should get a mesh object and mLightModule for lamps. Both handles are held until the end of
    // TearDown.
    void AddModuleSets() override
    {
        mRenderable = CacheProps(RenderObject_Mesh::kModuleFileName);
        RenderObject_Mesh::CreateModuleProps(*mRenderable.Get());
        mLightModule = CacheProps(LightInstance::kModuleFileName);
        LightInstance::CreateModuleProps(*mLightModule.Get());
    }
    void SetUp() override
    {
        CameraTest::Fixture::SetUp();
        // The recording driver is installed before the device is initialized, so Initialize
        // already runs on it.
        mpControl = RenderTest::UseRecordingDevice();
        // The engine is one global object. Its value is kept and replaced by a default one, so
        // nothing a previous user left in it reaches the test, and TearDown puts the old value
        // back.
        mSavedEngine = RenderEngine::Get();
        RenderEngine::Get() = RenderEngine();
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        // The order matters to the tests: mTextures[0] is the crate texture the mesh uses and
        // mTextures[1] is the other one that overrides and swaps switch to.
        for (const char* name : {"crate.d3dtx", "other.d3dtx"}) {
            auto* texture = new Z4Texture();
            const uint32_t pixel = 0xFF336699u;
            ASSERT_TRUE(texture->CreateFromPixels(1, 1, &pixel));
            mTextures.emplace_back(mCache->AddCachedObject<Z4Texture>(name, texture));
        }
        // The mesh is made after the textures are cached, because MakeMesh names "crate.d3dtx" in
        // its texture handle and that name should already have an object behind it.
        mMesh = Handle<D3DMesh>(mCache->AddCachedObject<D3DMesh>("box.d3dmesh", MakeMesh()));
    }
    void TearDown() override
    {
        // The mesh and texture handles are let go before the base fixture takes down what it set
        // up, and the two module sets only at the very end.
        mMesh.Clear();
        mTextures.clear();
        CameraTest::Fixture::TearDown();
        GetRenderFrameArena().Reset();
        // The device is reset while the recording driver and this test's engine are still in
        // place; only then is the driver override removed and the saved engine restored.
        RenderDevice::ResetForTests();
        Gfx::SetDriverOverride(nullptr);
        RenderEngine::Get() = mSavedEngine;
        mRenderable.Clear();
        mLightModule.Clear();
    }

    // One triangle under "crate.d3dtx", positions only.
    static D3DMesh* MakeMesh()
    {
        // Returns a bare new mesh that the caller hands to the cache. Several tests call it again
        // for a second mesh and then change its name, box or sphere before caching it.
        auto* mesh = new D3DMesh();
        mesh->mName = "box.d3dmesh";
        mesh->mBoundingBox.mMin = Vector3(-1.0f, -1.0f, -1.0f);
        mesh->mBoundingBox.mMax = Vector3(1.0f, 1.0f, 1.0f);
        // A radius of 1.75 just encloses the box: its corners lie at the square root of 3, about
        // 1.732, from the centre.
        mesh->mBoundingSphere.mRadius = 1.75f;
        D3DMesh::Texture texture;
        texture.mName.SetObjectByName("crate.d3dtx", MetaClassDescriptionStore<Z4Texture>::Get());
        texture.mBoundingSphere.mRadius = 1.0f;
        mesh->mDiffuseTextures.Add(texture);
        D3DMesh::TriangleSet set;
        // The set refers to its texture twice, by index into mDiffuseTextures and by handle. Both
        // must mean the same texture, so the handle is copied from the entry added above.
        set.mDiffuseTextureIndex = 0;
        set.mhDiffuseMap = texture.mName;
        set.mAlphaMode = RenderDevice::kBlendNormal;
        set.mNumPrimitives = 1;
        // The highest vertex index used, which is one less than the three vertices created below.
        set.mMaxVertIndex = 2;
        set.mBoundingSphere.mRadius = 1.0f;
        mesh->mTriangleSets.Add(set);
        auto* positions = new Z4VertexBuffer();
        // Three vertices of 12 bytes, that is three 4-byte floats each, matching the single
        // three-float component set on the next line.
        positions->Create(3, 12, 1, 0);
        positions->SetComponent(0, 0, 3, Z4VertexComponent::eVTypeFloat);
        mesh->SetBuffer(D3DMesh::eBufferPosition, positions);
        auto* indices = new Z4IndexBuffer();
        indices->Create(3, 101, 0);
        mesh->SetIndexBuffer(indices);
        return mesh;
    }

    // The mesh is bound by setting the property after the agent exists, so it takes the same path
    // as a mesh changed at run time. The place and rotation are local ones, which matters once a
    // test attaches the node to another.
    Agent* MakeMeshAgent(const char* name, const Vector3& at, const Quaternion& rotation = Quaternion())
    {
        Agent* agent = mScene->CreateAgent(name, mRenderable, at, rotation, false).Get();
        SetKey(agent, "D3D Mesh", mMesh);
        return agent;
    }
    // Looks up the mesh object stored without a name on the agent's node. The result is null for
    // an agent whose module set isn't the renderable one.
    static RenderObject_Mesh* MeshOf(Agent* agent)
    {
        return agent->mpNode->GetObjData<RenderObject_Mesh>(Symbol());
    }

    // The items of one frame's list, after the scene collected them.
    std::vector<Z4RenderInst*> Items(Camera* camera, int list)
    {
        // The lists are emptied first, so what is returned comes from this render alone. The
        // pointers belong to the scene's lists, which the next call clears again: read them before
        // calling anything that renders.
        mScene->GetRenderItemLists().Clear();
        mScene->Render(camera, nullptr, kPassFlags);
        std::vector<Z4RenderInst*> items;
        for (Z4RenderInst* item = mScene->GetRenderItemLists().GetHead(list); item != nullptr; item = item->mpNext)
            items.push_back(item);
        return items;
    }
    // One pass of the given flags alone.
    void RenderPass(Camera* camera, uint32_t flags)
    {
        // Rendering a chosen pass alone lets a test place a change between two passes, such as
        // moving an agent after the opaque pass and before the velocity pass.
        mScene->GetRenderItemLists().Clear();
        mScene->Render(camera, nullptr, flags);
    }
    // The matrices of the first opaque velocity item of a velocity pass;
    // null when there is none.
    Z4EffectMatricesInterface* VelocityMatrices(Camera* camera)
    {
        // Flag 0x10 fills list 4. Run the opaque pass with RenderPass(camera, 0x8) first, since
        // the previous placement in these matrices is the one that pass left. The cast also gives
        // null if the item's matrix block has another type.
        RenderPass(camera, 0x10);
        Z4RenderInst* velocity = mScene->GetRenderItemLists().GetHead(4);
        return velocity != nullptr ? dynamic_cast<Z4EffectMatricesInterface*>(velocity->mpMatrices) : nullptr;
    }

    std::shared_ptr<Gfx::RecordingControl> mpControl;
    // A copy of the global engine as it was before the test, written back by TearDown.
    RenderEngine mSavedEngine;
    Handle<PropertySet> mRenderable;
    Handle<PropertySet> mLightModule;
    Handle<D3DMesh> mMesh;
    std::vector<Handle<Z4Texture>> mTextures;
};

// p·l, and v turned by q, written out.
Quaternion Hamilton(const Quaternion& p, const Quaternion& l)
{
    // Arguments are in x, y, z, w order. In the product l acts first and p second, so a node's
    // rotation is the parent's on the left and the child's on the right. With p the identity (0,
    // 0, 0, 1) the result is l.
    return Quaternion(p.w * l.x + p.x * l.w + p.y * l.z - p.z * l.y, p.w * l.y - p.x * l.z + p.y * l.w + p.z * l.x,
                      p.w * l.z + p.x * l.y - p.y * l.x + p.z * l.w, p.w * l.w - p.x * l.x - p.y * l.y - p.z * l.z);
}

// Multiplies v by the rotation matrix spelled out from q, which must have unit length. A quarter
// turn about z, q = (0, 0, 0.7071, 0.7071), takes (1, 0, 0) to (0, 1, 0). Working this out here
// keeps the expected values independent of the engine's own maths.
Vector3 Turn(const Quaternion& q, const Vector3& v)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return Vector3((1 - 2 * y * y - 2 * z * z) * v.x + (2 * x * y - 2 * w * z) * v.y + (2 * x * z + 2 * w * y) * v.z,
                   (2 * x * y + 2 * w * z) * v.x + (1 - 2 * x * x - 2 * z * z) * v.y + (2 * y * z - 2 * w * x) * v.z,
                   (2 * x * z - 2 * w * y) * v.x + (2 * y * z + 2 * w * x) * v.y + (1 - 2 * x * x - 2 * y * y) * v.z);
}

// Compares an agent of the plain module, which gets no mesh object, with one of the renderable
// module, then changes keys on the latter and expects the object's fields to follow at once,
// without a render in between.
TEST_F(RenderObjectMeshTest, OnlyAgentsOfTheRenderableModuleGetAMeshObjectWithItsKeysBound)
{
    Agent* plain = mScene->CreateAgent("plain", mPlain, Vector3(), Quaternion(), false).Get();
    EXPECT_EQ(MeshOf(plain), nullptr);
    Agent* agent = MakeMeshAgent("box", Vector3());
    RenderObject_Mesh* object = MeshOf(agent);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetLoadedMesh(), mMesh.Get());
    ASSERT_EQ(object->mTextureInstances.size(), 1u);
    // The instance takes its name from the mesh's texture entry. Overrides, animated values and
    // movie textures all find the instance by this name.
    EXPECT_EQ(object->mTextureInstances[0]->mName, String("crate.d3dtx"));
    EXPECT_EQ(object->mLightGroupInstances.size(), 1u);
    EXPECT_EQ(object->GetMeshData()->mMax.x, 1.0f);

    SetKey(agent, "Render Constant Alpha", 0.5f);
    EXPECT_TRUE(object->mbConstantAlpha);
    EXPECT_EQ(object->mAlphaStreamValue, 0.5f);
    // A negative alpha means none: the flag goes off and the stored value becomes exactly -1,
    // whatever negative number was set.
    SetKey(agent, "Render Constant Alpha", -0.5f);
    EXPECT_FALSE(object->mbConstantAlpha);
    EXPECT_EQ(object->mAlphaStreamValue, -1.0f);
    SetKey(agent, "Render Global Scale", 3.0f);
    EXPECT_EQ(object->GetRenderGlobalScale(), 3.0f);
    // Ties the constant to what CreateModuleProps really defines, so a key added there without
    // raising the count fails here.
    EXPECT_EQ(mRenderable.Get()->CountOwnDefinedKeys(), RenderObject_Mesh::kModuleKeyCount);
}

// A chore about to animate a mesh agent readies its mesh before the first
// frame; an agent the chore leaves alone is not touched.
TEST_F(RenderObjectMeshTest, AChorePlayedOnAMeshAgentReadiesItsMesh)
{
    Agent* box = MakeMeshAgent("box", Vector3());
    Agent* other = MakeMeshAgent("other", Vector3(2.0f, 0.0f, 0.0f));
    // Creating an agent and binding its mesh doesn't prepare it. Without this check the test would
    // also pass if every mesh were ready from the start.
    ASSERT_FALSE(MeshOf(box)->IsPreparedToDraw());
    auto* chore = new Chore();
    chore->mName = "nod.chore";
    chore->mLength = 1.0f;
    // The chore names its agent by text. "box" matches the first agent created above, and nothing
    // in the chore mentions "other".
    chore->AddAgent()->mAgentName = "box";
    mCache->AddCachedObject<Chore>("nod.chore", chore);
    {
        // The inner block ends the last reference held here, so the killed controller can be
        // collected by the DeleteUnreferenced call after it.
        Ptr<PlaybackController> controller(new PlaybackController());
        Handle<Chore>{String("nod.chore")}->CreateInstance(100, nullptr, controller.Get());
        EXPECT_TRUE(MeshOf(box)->IsPreparedToDraw());
        EXPECT_FALSE(MeshOf(other)->IsPreparedToDraw());
        controller->Kill();
    }
    PlaybackController::DeleteUnreferenced();
}

// A chore track that includes only the "face" group plays a vertex
// animation at the weight the mesh gives it in that group and leaves out one
// the mesh puts in no group; a movie key hands the chore's controller to the
// agent's movie player and is played as well.
TEST_F(RenderObjectMeshTest, AChoreWeighsVertexAnimationsByTheMeshGroupsAndTellsTheMoviePlayer)
{
    // The two memberships differ on purpose. The track includes only "face", so the weight has to
    // come out as 0.5; a result of 1 would mean the "body" membership had been used.
    D3DMesh::VertexAnimation smile;
    smile.mName = Symbol("smile");
    smile.mResourceGroupMembership[Symbol("face")] = 0.5f;
    smile.mResourceGroupMembership[Symbol("body")] = 1.0f;
    mMesh.Get()->mVertexAnimations.Add(smile);
    D3DMesh::VertexAnimation frown;
    // This animation stays without any group membership, which is what keeps it out of the chore
    // below.
    frown.mName = Symbol("frown");
    mMesh.Get()->mVertexAnimations.Add(frown);
    Agent* box = MakeMeshAgent("box", Vector3());
    MoviePlayer* player = box->mpNode->AddObjData(new MoviePlayer(), Symbol());

    // Builds a value with one default key. Its kind goes in the top byte of the flags, which is
    // where the two mesh vertex kinds and the 0 of the movie key are placed.
    auto value = [](const char* name, uint32_t kind) {
        auto* v = new KeyframedValue<float>();
        v->mName = Symbol(name);
        v->mFlags = kind << 24;
        v->mSamples.Add(KeyframedSample<float>{});
        return Ptr<AnimationValueInterfaceBase>(v);
    };
    auto* face = new Animation();
    face->mLength = 1.0f;
    face->mValues.Add(value("smile", eAnimKindMeshVertexFirst));
    face->mValues.Add(value("frown", eAnimKindMeshVertexLast));
    face->mValues.Add(value("Movie playing", 0));
    mCache->AddCachedObject<Animation>("face.anm", face);
    auto* chore = new Chore();
    chore->mName = "grin.chore";
    chore->mLength = 1.0f;
    ChoreResource* track = chore->AddResource();
    track->mResName = "face.anm";
    track->mhObject.SetObjectByName(track->mResName, MetaClassDescriptionStore<Animation>::Get());
    // The include weight is multiplied by the mesh's own membership: 1.0 for the track times 0.5
    // for "smile" gives the 0.5 expected further down.
    track->mResourceGroupInclude[String("face")] = 1.0f;
    ChoreAgent* role = chore->AddAgent();
    role->mAgentName = "box";
    // With this flag set the movie key is still played, while "frown", a vertex animation the mesh
    // puts in no group, is left out.
    role->mFlags.Set(ChoreAgent::eUngroupedIncluded);
    // Index 0 is the track added above, the chore's only resource.
    role->AddResource(0);
    mCache->AddCachedObject<Chore>("grin.chore", chore);

    Ptr<PlaybackController> controller(new PlaybackController());
    Handle<Chore>{String("grin.chore")}->CreateInstance(100, nullptr, controller.Get());
    ChoreAgentInst* inst = ChoreInst::Of(controller.Get())->FindAgentInst(box);
    ASSERT_NE(inst, nullptr);
    AnimationValueInterfaceBase* mixed = inst->FindAnimatedValue(Symbol("smile"));
    ASSERT_NE(mixed, nullptr);
    AnimationMixerBase* mixer = mixed->GetMixer();
    ASSERT_NE(mixer, nullptr);
    // A value just added may still wait among the pending ones or already be active, depending on
    // whether the mixer has been updated. The weight is the same in either list, so both are
    // tried.
    AnimationMixerValueInfo* entry = mixer->mPendingValues.GetHead();
    if (entry == nullptr)
        entry = mixer->mActiveValues.GetHead();
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(entry->mWeight, 0.5f) << "the face group's weight times the mesh's membership";
    EXPECT_EQ(inst->FindAnimatedValue(Symbol("frown")), nullptr) << "in no included group";
    EXPECT_NE(inst->FindAnimatedValue(Symbol("Movie playing")), nullptr);
    EXPECT_EQ(player->GetController(), controller.Get());

    // The movie player holds the controller too. Its hold and the local one are both dropped so
    // that DeleteUnreferenced finds no reference left.
    player->SetController(Ptr<PlaybackController>());
    controller->Kill();
    controller = nullptr;
    PlaybackController::DeleteUnreferenced();
}

// The parent turns about one axis and the child about the two others, so multiplying the rotations
// in the wrong order, or adding the positions without turning them, gives a visibly different
// matrix.
TEST_F(RenderObjectMeshTest, WorldViewProjectionIsTheNodeChainTimesTheCamera)
{
    Quaternion parentTurn;
    parentTurn.SetEuler(0.0f, 0.6f, 0.0f);
    Quaternion childTurn;
    childTurn.SetEuler(0.3f, 0.0f, 0.2f);
    Agent* holder = mScene->CreateAgent("holder", mPlain, Vector3(1.0f, 2.0f, 3.0f), parentTurn, false).Get();
    Agent* agent = MakeMeshAgent("box", Vector3(0.5f, 0.0f, 1.0f), childTurn);
    // With false the child keeps its local place, so (0.5, 0, 1) is now read in the holder's
    // frame. The calculation by hand below relies on this.
    ASSERT_TRUE(agent->mpNode->AttachTo(holder->mpNode.Get(), false));
    SetKey(agent, "Render Global Scale", 2.0f);
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 1.0f, -8.0f));

    const std::vector<Z4RenderInst*> items = Items(camera, 3);
    ASSERT_EQ(items.size(), 1u);
    RenderTest::ParameterRecordingEffect effect;
    // The recording effect stores each parameter instead of uploading it, so the matrix the device
    // would receive can be read back.
    items[0]->mpMatrices->Apply(effect, effect.mUsedParameters, nullptr);
    ASSERT_TRUE(effect.Wrote(eParamWorldViewProjectionMatrix));

    // The chain by hand: the child's place in the parent's frame.
    const Quaternion rotation = Hamilton(parentTurn, childTurn);
    // The child's offset is first turned by the parent and then moved by the parent's position.
    const Vector3 position = Turn(parentTurn, Vector3(0.5f, 0.0f, 1.0f)) + Vector3(1.0f, 2.0f, 3.0f);
    Matrix4 scale;
    scale.SetUniformScale(2.0f);
    Matrix4 place;
    place.SetRotationTranslation(rotation, position);
    Matrix4 expected;
    // Vectors are rows here, so the factors stand in the order they act: scale, placement, view,
    // projection. Scaling comes first and so enlarges the mesh without moving the agent.
    scale.Multiply(place, expected);
    expected *= camera->GetViewMatrix();
    expected *= camera->GetProjectionMatrix();
    const Matrix4& actual = effect.mMatrices[eParamWorldViewProjectionMatrix];
    // The tolerance is a fixed 1e-4 plus a part that grows with the entry, as projected entries
    // can be large and float error grows with them.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.mEntries[i], expected.mEntries[i], 1e-4f + 1e-5f * std::fabs(expected.mEntries[i]))
            << "entry " << i;

    // Moving the parent moves the drawn mesh.
    holder->mpNode->SetLocalPosition(Vector3(4.0f, 2.0f, 3.0f));
    const std::vector<Z4RenderInst*> moved = Items(camera, 3);
    ASSERT_EQ(moved.size(), 1u);
    RenderTest::ParameterRecordingEffect after;
    moved[0]->mpMatrices->Apply(after, after.mUsedParameters, nullptr);
    // Entry 12 is the x part of the translation row. The holder went from x = 1 to x = 4, so it
    // has to change; the first matrix is still readable because its recording effect is still in
    // scope.
    EXPECT_NE(after.mMatrices[eParamWorldViewProjectionMatrix].mEntries[12], actual.mEntries[12]);
}

// Each step renders again and reads the lights from the one opaque item, so the choice of lights
// is shown to be made anew as the lamp moves or changes its groups.
TEST_F(RenderObjectMeshTest, LightsOfTheMeshGroupTakeItsSlots)
{
    Agent* agent = MakeMeshAgent("box", Vector3());
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -8.0f));
    // Collects the occupied light slots of the box's item. The result is also empty when there
    // isn't exactly one item or it has no light block, so the checks that expect a light prove the
    // item is there too.
    auto slots = [&]() {
        const std::vector<Z4RenderInst*> items = Items(camera, 3);
        std::vector<LightInstance*> out;
        if (items.size() == 1 && items[0]->mpLights != nullptr)
            for (const auto& slot : static_cast<Z4EffectLightsInterface*>(items[0]->mpLights)->mLightSlot)
                if (slot.mpLight != nullptr)
                    out.push_back(slot.mpLight);
        return out;
    };
    EXPECT_TRUE(slots().empty());

    // In front of the box, within reach: it takes the first slot at full
    // weight. Out of reach, or in another group, it leaves.
    Agent* lamp = mScene->CreateAgent("lamp", mLightModule, Vector3(0.0f, 0.0f, -2.0f), Quaternion(), false).Get();
    LightInstance* light = lamp->mpNode->GetObjData<LightModule>(Symbol());
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(slots(), std::vector<LightInstance*>{light});
    EXPECT_EQ(MeshOf(agent)->mLightGroupInstances[0].mSlots[0].mWeight, 1.0f);
    // The lamp is now 6 from the box, beyond its reach, where 2 was within it.
    lamp->mpNode->SetLocalPosition(Vector3(0.0f, 0.0f, -6.0f));
    EXPECT_TRUE(slots().empty());
    // The lights are chosen around the mesh's own sphere: a larger drawing
    // reaches no further.
    SetKey(agent, "Render Global Scale", 8.0f);
    EXPECT_TRUE(slots().empty());
    SetKey(agent, "Render Global Scale", 1.0f);
    lamp->mpNode->SetLocalPosition(Vector3(0.0f, 0.0f, -2.0f));
    EXPECT_EQ(slots().size(), 1u);
    // The new set replaces the lamp's groups and doesn't contain the mesh's group, so the light is
    // dropped though it is again close enough.
    Set<String> other;
    other.insert(String("other"));
    SetKey(lamp, "Light Groups", other);
    EXPECT_TRUE(slots().empty());
}

// Walks through the conditions for drawing shadow maps one at a time: a light that casts, a render
// object, a caster that isn't hidden, and no more casters than there are cameras.
TEST_F(RenderObjectMeshTest, ShadowLightsDrawAMapPerCasterUpToEightCameras)
{
    Agent* sun = mScene->CreateAgent("sun", mLightModule, Vector3(0.0f, 10.0f, 0.0f), Quaternion(), false).Get();
    LightType casting;
    // The light has to be of a casting type; the lamp's type is changed through its property, as a
    // scene would do it.
    casting.mLightType = LightType::eDirectionalCastingShadows;
    SetKey(sun, "Light Type", casting);
    LightInstance* light = sun->mpNode->GetObjData<LightModule>(Symbol());
    ASSERT_NE(light, nullptr);
    EXPECT_FALSE(mScene->RenderShadowMaps()) << "no render objects yet";

    Agent* box = MakeMeshAgent("box", Vector3());
    EXPECT_FALSE(mScene->RenderShadowMaps()) << "the box casts no shadow";
    SetKey(box, "Cast Shadow", true);
    ASSERT_TRUE(mScene->RenderShadowMaps());
    SceneShadowMaps* shadows = mScene->GetShadowMaps();
    std::vector<LightInstance*> lights;
    EXPECT_TRUE(shadows->GetShadowLights(lights));
    EXPECT_EQ(lights, std::vector<LightInstance*>{light});
    std::vector<Z4RenderTarget*> maps;
    ASSERT_TRUE(shadows->GetShadowMaps(light, maps));
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]->mTexture.mWidth, 512u);
    EXPECT_EQ(maps[0]->mTexture.mHeight, 512u);
    EXPECT_NE(light->GetLightCamera(0), nullptr);
    // The mask selects all lists. Shadow casters use the same lists as the main view, so anything
    // left here would be drawn again in the next ordinary pass.
    EXPECT_EQ(mScene->GetRenderItemLists().CountItems(0xFFFFFFFFu), 0) << "the caster's items are drawn and gone";
    EXPECT_TRUE(mScene->ReleaseShadowMaps());
    // The light is still known after the release, so the call succeeds, but it returns no maps and
    // clears the ones that were in the vector.
    EXPECT_TRUE(shadows->GetShadowMaps(light, maps));
    EXPECT_TRUE(maps.empty());

    // Scaled casters grow their sphere by 1.3 on top of the scale.
    RenderObject_Mesh* object = MeshOf(box);
    // Without a scale the caster's radius is the local one unchanged. With 2 on the x axis it is 2
    // x 1.3 = 2.6 times that, so the margin applies only once a scale is set.
    const float radius = object->mLocalBoundingSphere.mRadius;
    EXPECT_FLOAT_EQ(SceneShadowMaps::GetCasterBounds(*object).mRadius, radius);
    SetKey(box, "Render Axis Scale", Vector3(2.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(SceneShadowMaps::GetCasterBounds(*object).mRadius, radius * 2.6f);

    // A hidden caster is not gathered; nine casters need a ninth camera.
    box->mbHidden = true;
    EXPECT_FALSE(mScene->RenderShadowMaps());
    mScene->ReleaseShadowMaps();
    box->mbHidden = false;
    // Eight more casters join the first, which is visible again, making nine: one more than the
    // cameras allow. The whole call then reports failure instead of drawing the first eight and
    // succeeding.
    for (int i = 0; i < 8; ++i) {
        Agent* more = MakeMeshAgent(("more" + std::to_string(i)).c_str(), Vector3(float(i), 0.0f, 3.0f));
        SetKey(more, "Cast Shadow", true);
    }
    EXPECT_FALSE(mScene->RenderShadowMaps());
    mScene->ReleaseShadowMaps();
}

// Receivers take shadows only where a light camera sees them: the sun's
// camera is fitted around the caster and looks along +z, so a box behind the
// caster gets a receiver item with the caster's map, a box beside its view
// gets none, and so does a box that does not receive shadows.
TEST_F(RenderObjectMeshTest, ShadowReceiversAreCulledByTheLightCameras)
{
    // The sun isn't rotated, so it faces +z. Its place at z = -10 puts the caster at the origin
    // and the boxes at z = 6 and z = 9 in front of it.
    Agent* sun = mScene->CreateAgent("sun", mLightModule, Vector3(0.0f, 0.0f, -10.0f), Quaternion(), false).Get();
    LightType casting;
    casting.mLightType = LightType::eDirectionalCastingShadows;
    SetKey(sun, "Light Type", casting);
    Agent* caster = MakeMeshAgent("caster", Vector3());
    SetKey(caster, "Cast Shadow", true);
    Agent* behind = MakeMeshAgent("behind", Vector3(0.0f, 0.0f, 6.0f));
    MakeMeshAgent("beside", Vector3(30.0f, 0.0f, 6.0f));
    Agent* refusing = MakeMeshAgent("refusing", Vector3(0.0f, 0.0f, 9.0f));
    SetKey(refusing, "Receive Shadows", false);
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -20.0f));
    // The maps must exist before the scene is rendered, because the receiver items made in that
    // render point to them.
    ASSERT_TRUE(mScene->RenderShadowMaps());

    mScene->GetRenderItemLists().Clear();
    // Asks for the opaque pass and the receiver pass only, which fill lists 3 and 11.
    mScene->Render(camera, nullptr, 0x8 | 0x800);
    std::vector<RenderObjectInterface*> receivers;
    for (Z4RenderInst* item = mScene->GetRenderItemLists().GetHead(11); item != nullptr; item = item->mpNext) {
        receivers.push_back(item->mpObject);
        ASSERT_NE(item->mpShadows, nullptr);
        const auto* shadows = static_cast<const Z4EffectShadowsInterface*>(item->mpShadows);
        EXPECT_EQ(shadows->mShadowLightCount, 1);
        EXPECT_TRUE(shadows->mShadowLights[0].mbMapEnabled[0]);
        EXPECT_EQ(shadows->mVariance & 0x3F8u, 0x200u) << "one map";
    }
    // The order of items in a list isn't part of what is tested, so both sides are sorted by
    // address before they are compared.
    std::sort(receivers.begin(), receivers.end());
    // The caster receives as well: it stands in its own light's view and hasn't refused shadows.
    std::vector<RenderObjectInterface*> expected = {MeshOf(caster), MeshOf(behind)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(receivers, expected);
    EXPECT_EQ(mScene->GetRenderItemLists().CountItems(1u << 3), 4) << "all four draw their opaque pass";

    // Subsurface sets draw their scattering (list 1) and, where they receive
    // shadows, their receiver into the scattering's list 2 on every channel
    // instead of list 11.
    D3DMesh::TriangleSet& set = mMesh.Get()->mTriangleSets[0];
    const uint32_t features = set.mEffectFeatures;
    set.mEffectFeatures |= 0x40;
    mScene->GetRenderItemLists().Clear();
    // Three passes are asked for: list 1 for the scattering, list 2, and the receiver pass that
    // filled list 11 before. The receivers are expected to move from 11 to 2.
    mScene->Render(camera, nullptr, 0x2 | 0x4 | 0x800);
    RenderItemLists& lists = mScene->GetRenderItemLists();
    // All four boxes scatter, but only the two that receive shadows appear in list 2 below.
    EXPECT_EQ(lists.CountItems(1u << 1), 4);
    EXPECT_EQ(lists.CountItems(1u << 11), 0);
    std::vector<RenderObjectInterface*> scattered;
    for (Z4RenderInst* item = lists.GetHead(2); item != nullptr; item = item->mpNext) {
        scattered.push_back(item->mpObject);
        EXPECT_NE(item->mpShadows, nullptr);
        // State 14 is the mask of colour channels written: 15 sets all four bits, where the depth
        // pre-pass sets only the lowest.
        EXPECT_EQ(item->mRenderState.GetState(14), 15u);
    }
    std::sort(scattered.begin(), scattered.end());
    EXPECT_EQ(scattered, expected);
    set.mEffectFeatures = features;
    mScene->GetRenderItemLists().Clear();
    mScene->ReleaseShadowMaps();
}

// The cases run in turn on one agent, so each also checks that nothing of the previous override
// remains. The last one starts from a hidden texture and has to bring the crate back.
TEST_F(RenderObjectMeshTest, TextureOverridesReachTheDiffuseSampler)
{
    struct Case {
        const char* mpName;
        std::vector<std::pair<const char*, const char*>> mOverrides;
        const char* mpExpected;  // null: the set draws nothing
    };
    const Case cases[] = {
        {"no override", {}, "crate.d3dtx"},
        {"replaced", {{"crate.d3dtx", "other.d3dtx"}}, "other.d3dtx"},
        {"replacement missing: kept", {{"crate.d3dtx", "missing.d3dtx"}}, "crate.d3dtx"},
        {"another texture's name: kept", {{"else.d3dtx", "other.d3dtx"}}, "crate.d3dtx"},
        {"empty replacement hides", {{"crate.d3dtx", ""}}, nullptr},
        {"back to none", {}, "crate.d3dtx"},
    };
    Agent* agent = MakeMeshAgent("box", Vector3());
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -6.0f));
    // The object is made ready to draw once, before any override, so every case changes an object
    // that has already been prepared.
    MeshOf(agent)->PrepareToDraw();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // A new map is built for each case and replaces the whole property, so with no entries it
        // removes the earlier override.
        Map<String, String> overrides;
        for (const auto& entry : c.mOverrides)
            overrides[String(entry.first)] = String(entry.second);
        SetKey(agent, "Render Texture Overrides", overrides);
        const std::vector<Z4RenderInst*> items = Items(camera, 3);
        if (c.mpExpected == nullptr) {
            EXPECT_TRUE(items.empty());
            // A texture overridden by an empty name leaves no item, so there is no sampler to look
            // at.
            continue;
        }
        ASSERT_EQ(items.size(), 1u);
        RenderTest::ParameterRecordingEffect effect;
        items[0]->mpTextures->Apply(effect, effect.mUsedParameters, nullptr);
        Handle<Z4Texture> expected;
        expected.SetObjectByName(c.mpExpected, MetaClassDescriptionStore<Z4Texture>::Get());
        // The texture object itself is compared, not its name, which shows that the override went
        // all the way through to what the effect binds.
        EXPECT_EQ(effect.mTextures[eParamDiffuseMap], expected.Get());
    }
}

// Renders the same box with the same flags and looks at one list after another, then takes away
// its reasons to be drawn: first the agent's visibility, then its mesh.
TEST_F(RenderObjectMeshTest, ItemsPerPassHiddenAgentsAndTheDepthPrePass)
{
    Agent* agent = MakeMeshAgent("box", Vector3());
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -6.0f));
    const std::vector<Z4RenderInst*> pre = Items(camera, 0);
    ASSERT_EQ(pre.size(), 1u);
    EXPECT_EQ(pre[0]->mRenderState.GetState(3), 1u);   // writes depth
    EXPECT_EQ(pre[0]->mRenderState.GetState(14), 1u);  // red only
    const std::vector<Z4RenderInst*> main = Items(camera, 3);
    ASSERT_EQ(main.size(), 1u);
    // The opaque item doesn't write depth, since the pre-pass item in list 0 already has.
    EXPECT_EQ(main[0]->mRenderState.GetState(3), 0u);
    ASSERT_NE(main[0]->mpDrawCalls, nullptr);
    EXPECT_EQ(main[0]->mpDrawCalls->mCount, 1u);
    // A mesh without vertex animation draws straight from its own position buffer, with no copy
    // per object.
    EXPECT_EQ(main[0]->mpVertexArray->GetVertexBuffer(0), mMesh.Get()->GetBuffer(D3DMesh::eBufferPosition));
    // The pass was asked for, as kPassFlags has bit 14, but this plain opaque set adds nothing to
    // it.
    EXPECT_TRUE(Items(camera, 14).empty());

    agent->mbHidden = true;
    EXPECT_TRUE(Items(camera, 3).empty());
    agent->mbHidden = false;
    SetKey(agent, "D3D Mesh", Handle<D3DMesh>());
    EXPECT_TRUE(Items(camera, 3).empty());
    // An empty mesh handle also takes away the texture instances, which exist per texture of the
    // bound mesh. Pointers to them must not be kept across a change of mesh.
    EXPECT_EQ(MeshOf(agent)->mTextureInstances.size(), 0u);
}

// The default culling's answer is kept per object while nothing it is drawn
// from changes: each change that brings the box into view or takes it out
// (the agent moved, the camera moved or stopped culling, the scales, the
// mesh's box) is seen on the next frame.
TEST_F(RenderObjectMeshTest, AKeptCullingAnswerFollowsEveryChangeOfWhatItWasDrawnFrom)
{
    // The set's own sphere takes in everything: the object's box decides.
    mMesh.Get()->mTriangleSets[0].mBoundingSphere.mRadius = 1000.0f;
    Agent* eye = MakeCameraAgent("eye", Vector3(0.0f, 0.0f, -6.0f));
    Camera* camera = CameraOf(eye);
    Agent* agent = MakeMeshAgent("box", Vector3(30.0f, 0.0f, 0.0f));
    // Renders with the default culling mode and reports whether the box reached the opaque list.
    // The camera at x = 0 doesn't see a box at x = 30, so each answer tells whether the latest
    // change was noticed.
    auto seen = [&] {
        mScene->GetRenderItemLists().Clear();
        mScene->Render(camera, &Z4CullingModeDefault::Get(), kPassFlags);
        return mScene->GetRenderItemLists().GetHead(3) != nullptr;
    };
    EXPECT_FALSE(seen());
    // The second call in a row finds nothing changed, so this is where the kept answer is used
    // rather than worked out.
    EXPECT_FALSE(seen());

    agent->mpNode->SetLocalPosition(Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(seen());
    agent->mpNode->SetLocalPosition(Vector3(30.0f, 0.0f, 0.0f));
    EXPECT_FALSE(seen());

    eye->mpNode->SetLocalPosition(Vector3(30.0f, 0.0f, -6.0f));
    EXPECT_TRUE(seen());
    eye->mpNode->SetLocalPosition(Vector3(0.0f, 0.0f, -6.0f));
    EXPECT_FALSE(seen());
    // A camera that culls nothing must not be given the kept "out of view", and once it culls
    // again the box has to disappear again.
    camera->SetCullObjects(false);
    EXPECT_TRUE(seen());
    camera->SetCullObjects(true);
    EXPECT_FALSE(seen());

    // The box, 2 wide at x = 30, reaches the middle of the view scaled 40 times.
    SetKey(agent, "Render Global Scale", 40.0f);
    EXPECT_TRUE(seen());
    SetKey(agent, "Render Global Scale", 1.0f);
    EXPECT_FALSE(seen());
    // The scale on one axis has the same effect as the global one: the half width of 1 becomes 40,
    // so the box spans x from -10 to 70 and crosses the view. Both kinds of scale have to undo the
    // kept answer.
    SetKey(agent, "Render Axis Scale", Vector3(40.0f, 1.0f, 1.0f));
    EXPECT_TRUE(seen());
    SetKey(agent, "Render Axis Scale", Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(seen());

    D3DMesh* wide = MakeMesh();
    wide->mName = "wide.d3dmesh";
    // At x = 30 this box spans -10 to 70 without any scale, so it is seen only if binding another
    // mesh undoes the kept answer.
    wide->mBoundingBox.mMin = Vector3(-40.0f, -1.0f, -1.0f);
    wide->mBoundingBox.mMax = Vector3(40.0f, 1.0f, 1.0f);
    wide->mTriangleSets[0].mBoundingSphere.mRadius = 1000.0f;
    Handle<D3DMesh> wideMesh(mCache->AddCachedObject<D3DMesh>("wide.d3dmesh", wide));
    SetKey(agent, "D3D Mesh", wideMesh);
    EXPECT_TRUE(seen());
    SetKey(agent, "D3D Mesh", mMesh);
    EXPECT_FALSE(seen());
}

// The kept answer is the drawing camera's own: two cameras drawn in turn,
// one that sees the box and one that does not, each get theirs, and so do
// cameras that cull nothing.
TEST_F(RenderObjectMeshTest, AKeptCullingAnswerIsTheDrawingCamerasOwn)
{
    mMesh.Get()->mTriangleSets[0].mBoundingSphere.mRadius = 1000.0f;
    // One camera stands straight in front of the box and the other 30 units to its side, so the
    // right answers differ at every switch between them while both cull.
    Camera* facing = MakeCamera("facing", Vector3(30.0f, 0.0f, -6.0f));
    Camera* aside = MakeCamera("aside", Vector3(0.0f, 0.0f, -6.0f));
    MakeMeshAgent("box", Vector3(30.0f, 0.0f, 0.0f));
    struct Step {
        const char* mpName;
        Camera* mpCamera;
        bool mbCull;
        bool mbSeen;
    };
    // The order makes each camera follow the other with a different answer, and changes culling on
    // one while the other has just been drawn. An answer kept without regard to its camera would
    // fail at the first switch.
    const Step steps[] = {
        {"aside", aside, true, false},
        {"facing", facing, true, true},
        {"aside again", aside, true, false},
        {"facing again", facing, true, true},
        {"facing culling nothing", facing, false, true},
        {"aside culling nothing", aside, false, true},
        {"aside culling again", aside, true, false},
        {"facing still culling nothing", facing, false, true},
        {"facing culling again", facing, true, true},
        {"aside last", aside, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mpName);
        step.mpCamera->SetCullObjects(step.mbCull);
        mScene->GetRenderItemLists().Clear();
        mScene->Render(step.mpCamera, &Z4CullingModeDefault::Get(), kPassFlags);
        EXPECT_EQ(mScene->GetRenderItemLists().GetHead(3) != nullptr, step.mbSeen);
    }
}

// A scene walk that finds its camera, objects and culling inputs as the last
// walk left them passes over the objects that walk culled, and still draws
// the rest and marks the culled objects' meshes as rendered. Each change
// that brings a culled object into view is seen on the next frame, and on
// the frame after it, when the walk is reused again.
TEST_F(RenderObjectMeshTest, AWalkThatCullsAsTheLastOneDidStillSeesEveryChange)
{
    mMesh.Get()->mTriangleSets[0].mBoundingSphere.mRadius = 1000.0f;
    // Only the far box uses this second mesh. Its last rendered frame can therefore be advanced
    // only by the object that is culled.
    D3DMesh* other = MakeMesh();
    other->mName = "other.d3dmesh";
    other->mTriangleSets[0].mBoundingSphere.mRadius = 1000.0f;
    Handle<D3DMesh> otherMesh(mCache->AddCachedObject<D3DMesh>("other.d3dmesh", other));
    Agent* eye = MakeCameraAgent("eye", Vector3(0.0f, 0.0f, -6.0f));
    Camera* camera = CameraOf(eye);
    MakeMeshAgent("near", Vector3());
    Agent* far = MakeMeshAgent("far", Vector3(30.0f, 0.0f, 0.0f));
    SetKey(far, "D3D Mesh", otherMesh);
    // The boxes drawn by two frames in a row, which must agree.
    auto drawn = [&] {
        // Counts the opaque items in two frames without a change between them. The first follows
        // whatever the test just changed, the second can reuse the first one's walk, and both have
        // to give the same number.
        int counts[2] = {};
        for (int& count : counts) {
            mScene->GetRenderItemLists().Clear();
            mScene->Render(camera, &Z4CullingModeDefault::Get(), kPassFlags);
            for (Z4RenderInst* item = mScene->GetRenderItemLists().GetHead(3); item != nullptr; item = item->mpNext)
                ++count;
        }
        EXPECT_EQ(counts[0], counts[1]);
        return counts[1];
    };
    EXPECT_EQ(drawn(), 1);
    // After the frame number advances, the culled box's mesh must still be marked with the new
    // frame. Skipping culled objects in a reused walk must not skip this mark.
    ObjCacheMgr::IncrementRenderFrame();
    EXPECT_EQ(drawn(), 1);
    EXPECT_EQ(otherMesh.GetHandleObjectInfo()->GetLastRenderedFrame(), ObjCacheMgr::GetRenderFrame());

    // Hung below a node that is itself below another: the middle one moves
    // without its root moving.
    Ptr<Node> base = Node::Create();
    Ptr<Node> holder = Node::Create();
    ASSERT_TRUE(holder->AttachTo(base.Get(), false));
    // The far box keeps its local x of 30, so under the holder it stands at -100 + 30 = -70, out
    // of view. With the holder at -30 it comes to 0 and is seen.
    holder->SetLocalPosition(Vector3(-100.0f, 0.0f, 0.0f));
    ASSERT_TRUE(far->mpNode->AttachTo(holder.Get(), false));
    EXPECT_EQ(drawn(), 1);
    holder->SetLocalPosition(Vector3(-30.0f, 0.0f, 0.0f));
    EXPECT_EQ(drawn(), 2);
    holder->SetLocalPosition(Vector3(-100.0f, 0.0f, 0.0f));
    EXPECT_EQ(drawn(), 1);
    // Now the root moves instead of the middle node: 70 - 100 + 30 = 0 puts the box in view again.
    base->SetLocalPosition(Vector3(70.0f, 0.0f, 0.0f));
    EXPECT_EQ(drawn(), 2);
    // With false the node keeps its local place, so without its parents the box is at x = 30 and
    // out of view.
    far->mpNode->Detach(false);
    EXPECT_EQ(drawn(), 1);

    // Hidden while culled, moved into view, then shown.
    far->SetVisible(false);
    EXPECT_EQ(drawn(), 1);
    // The move happens while the box is hidden and must not show yet. It has to be remembered all
    // the same, as making the box visible is the only change before the next count.
    far->mpNode->SetLocalPosition(Vector3());
    EXPECT_EQ(drawn(), 1);
    far->SetVisible(true);
    EXPECT_EQ(drawn(), 2);
    far->mpNode->SetLocalPosition(Vector3(30.0f, 0.0f, 0.0f));
    EXPECT_EQ(drawn(), 1);
    // An object that opts out of culling is drawn though it is still at x = 30. The near box
    // accounts for the other item.
    SetKey(far, "Render Cull", false);
    EXPECT_EQ(drawn(), 2);
    SetKey(far, "Render Cull", true);
    EXPECT_EQ(drawn(), 1);

    // An object added, then hidden.
    Agent* added = MakeMeshAgent("added", Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(drawn(), 2);
    added->SetVisible(false);
    EXPECT_EQ(drawn(), 1);
}

// Each scene keeps its walk by what its own agents and objects tell it: a
// change in one scene is seen by that scene's next walk, whichever scene was
// drawn in between, and an object hung below another scene's agent follows
// that agent until it is let go.
TEST_F(RenderObjectMeshTest, EachScenesKeptWalkSeesTheChangesOfItsOwnObjects)
{
    mMesh.Get()->mTriangleSets[0].mBoundingSphere.mRadius = 1000.0f;
    // The second scene has its own agent and item lists but is drawn with the same camera, so
    // neither scene can tell from the camera that the other one changed.
    Scene* other = MakeScene("other.scene");
    other->AddAgent("other.scene", mPlain);
    other->Initialize();
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -6.0f));
    Agent* here = MakeMeshAgent("here", Vector3(30.0f, 0.0f, 0.0f));
    Agent* there = other->CreateAgent("there", mRenderable, Vector3(30.0f, 0.0f, 0.0f), Quaternion(), false).Get();
    SetKey(there, "D3D Mesh", mMesh);
    // Whether each scene draws its box, two frames in a row that must agree.
    auto seen = [&](Scene* scene) {
        // Two frames per scene, as a change could be noticed on the frame that follows it and then
        // lost when that walk is reused.
        bool drawn[2] = {};
        for (bool& frame : drawn) {
            scene->GetRenderItemLists().Clear();
            scene->Render(camera, &Z4CullingModeDefault::Get(), kPassFlags);
            frame = scene->GetRenderItemLists().GetHead(3) != nullptr;
        }
        EXPECT_EQ(drawn[0], drawn[1]);
        return drawn[1];
    };
    // Elements in braces are evaluated from left to right, so the first scene is always drawn
    // before the other, and each scene's walk has the other's between its own.
    auto both = [&] { return std::pair{seen(mScene), seen(other)}; };
    using Seen = std::pair<bool, bool>;
    EXPECT_EQ(both(), Seen(false, false));

    there->mpNode->SetLocalPosition(Vector3());
    EXPECT_EQ(both(), Seen(false, true));
    here->mpNode->SetLocalPosition(Vector3());
    EXPECT_EQ(both(), Seen(true, true));
    there->mpNode->SetLocalPosition(Vector3(30.0f, 0.0f, 0.0f));
    EXPECT_EQ(both(), Seen(true, false));
    SetKey(there, "Render Global Scale", 40.0f);
    EXPECT_EQ(both(), Seen(true, true));
    SetKey(there, "Render Global Scale", 1.0f);
    SetKey(here, "Render Cull", false);
    // The box goes out of view but has just opted out of culling, so the first scene still draws
    // it. In the same step the other box loses its scale and is culled again.
    here->mpNode->SetLocalPosition(Vector3(30.0f, 0.0f, 0.0f));
    EXPECT_EQ(both(), Seen(true, false));
    SetKey(here, "Render Cull", true);
    EXPECT_EQ(both(), Seen(false, false));

    // Hung in view below the first scene's agent, carried out of view by it,
    // then let go where it hangs, and moved into view again.
    ASSERT_TRUE(there->mpNode->AttachTo(here->mpNode.Get(), false));
    // The two places add up: 30 for the upper agent and -30 for the lower gives 0, which is in
    // view. Moving the upper one to 0 then carries the lower one to -30 and out.
    there->mpNode->SetLocalPosition(Vector3(-30.0f, 0.0f, 0.0f));
    EXPECT_EQ(both(), Seen(false, true));
    here->mpNode->SetLocalPosition(Vector3());
    EXPECT_EQ(both(), Seen(true, false));
    here->mpNode->SetLocalPosition(Vector3(30.0f, 0.0f, 0.0f));
    EXPECT_EQ(both(), Seen(false, true));
    // The node keeps its local x of -30, which is now its place in the world, so the box is out of
    // view. Its own scene has to notice this though nothing was set on the agent itself.
    there->mpNode->Detach(false);
    EXPECT_EQ(both(), Seen(false, false));
    there->mpNode->SetLocalPosition(Vector3());
    EXPECT_EQ(both(), Seen(false, true));
}

// A skeleton of two joints: "root" 1 above the agent, "tip" 1 above it.
Skeleton* TwoJointSkeleton()
{
    // Returns a bare new skeleton for the caller to cache. At rest the root is at (0, 1, 0) and
    // the tip at (0, 2, 0) in the agent's frame, since each joint is 1 above its parent.
    auto* resource = new Skeleton();
    for (auto [name, parent] : {std::pair{"root", -1}, std::pair{"tip", 0}}) {
        Skeleton::Entry entry;
        entry.mJointName = Symbol(name);
        // A parent is given by its index among the entries and -1 means none. The root is
        // therefore added first, so that the tip's 0 refers to it.
        entry.mParentIndex = parent;
        entry.mLocalPos = Vector3(0.0f, 1.0f, 0.0f);
        resource->mEntries.Add(entry);
    }
    // Runs once all joints are in, as it works on the whole list of entries.
    resource->ComputeHomogeneousInfo();
    return resource;
}

// A camera-facing part placed off its agent's origin, on an agent that
// stands still, does not move between frames: its previous placement goes
// through the same offset as its current one.
TEST_F(RenderObjectMeshTest, AStillCameraFacingPartPlacedOffItsOriginHasNoMotion)
{
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -6.0f));
    // The setting belongs to the camera's agent and has to be on before the velocity pass is
    // rendered.
    SetKey(camera->GetAgent(), "FX Motion Blur Enabled", true);
    D3DMesh::TriangleSet& set = mMesh.Get()->mTriangleSets[0];
    set.mbCameraFacing = true;
    set.mLocalTransform.mTrans = Vector3(0.0f, 1.0f, 0.0f);
    MakeMeshAgent("sign", Vector3(2.0f, 0.0f, 0.0f));
    // The opaque pass has to come first: it leaves the placement that the velocity pass takes as
    // the previous one.
    RenderPass(camera, 0x8);
    Z4EffectMatricesInterface* blurred = VelocityMatrices(camera);
    ASSERT_NE(blurred, nullptr);
    // The agent stands at y = 0 and the set is placed 1 above it, so a y of 1 shows that the
    // offset was applied. Otherwise two equal matrices that both lacked it would pass the
    // comparison below.
    EXPECT_NEAR(blurred->mWorld(3, 1), 1.0f, 1e-5f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(blurred->mWorld.mEntries[i], blurred->mPrevWorld.mEntries[i], 1e-5f) << i;
}

// A two-joint skeleton on an agent: "root" 1 above the agent, "tip" 1
// above the root. A skinned set's items carry the agent's skeleton and the
// set's palette for the skinning upload; a bone-bound set is placed by its
// bone's matrix of the frame's pose.
TEST_F(RenderObjectMeshTest, SkinnedSetsTakeTheAgentsSkeletonAndBoneBoundSetsTheirBonesPose)
{
    Skeleton* resource = TwoJointSkeleton();
    Handle<Skeleton> skeleton(mCache->AddCachedObject<Skeleton>("two.skl", resource));
    // The counter is static so that the lambda can read it without a capture. Tests raise it
    // before Update to begin a new frame for the skeleton, and clear the hook at their end, as it
    // is shared by all skeleton instances.
    static int32_t sFrame = 1;
    SkeletonInstance::spGetFrameNumber = [] { return sFrame; };
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -6.0f));

    D3DMesh* mesh = mMesh.Get();
    // The order of the palette is what the set's bone index refers to: 0 is the root and 1 is the
    // tip.
    DCArray<D3DMesh::PaletteEntry> palette;
    for (const char* bone : {"root", "tip"}) {
        D3DMesh::PaletteEntry entry;
        entry.mBoneName = Symbol(bone);
        palette.Add(entry);
    }
    mesh->mBonePalettes.Add(palette);
    mesh->mTriangleSets[0].mBonePaletteIndex = 0;
    mesh->mbDeformable = true;
    auto* weights = new Z4VertexBuffer();
    // Each vertex gets three float weights in 12 bytes and, in the next buffer, four one-byte bone
    // indices in 4 bytes.
    weights->Create(3, 12, 4, 0);
    weights->SetComponent(3, 0, 3, Z4VertexComponent::eVTypeFloat);
    mesh->SetBuffer(D3DMesh::eBufferBlendWeight, weights);
    auto* bones = new Z4VertexBuffer();
    bones->Create(3, 4, 5, 0);
    bones->SetComponent(4, 0, 4, Z4VertexComponent::eVTypeU8);
    mesh->SetBuffer(D3DMesh::eBufferBlendIndex, bones);

    Agent* agent = MakeMeshAgent("figure", Vector3(2.0f, 0.0f, 0.0f));
    // The instance is made after the mesh agent and is found by its mesh object, as the check on
    // GetSkeletonInstance shows. The test keeps a bare pointer to it and doesn't delete it.
    SkeletonInstance* posed = resource->CreateInstance(agent, agent->mpNode.Get(), skeleton);
    ASSERT_NE(posed, nullptr);
    ASSERT_EQ(MeshOf(agent)->GetSkeletonInstance(mesh), posed);

    std::vector<Z4RenderInst*> items = Items(camera, 3);
    ASSERT_EQ(items.size(), 1u);
    auto* skinning = dynamic_cast<Z4EffectSkinningInterface*>(items[0]->mpSkinning);
    ASSERT_NE(skinning, nullptr);
    EXPECT_EQ(skinning->mpSkeleton, posed);
    EXPECT_EQ(skinning->mpMesh, mesh);
    EXPECT_EQ(skinning->mPaletteIndex, 0);
    EXPECT_NE(items[0]->mpMatrices, nullptr);

    // Bone-bound: the set follows palette entry 1, the tip, turned a quarter
    // about z at its rest place (0, 2, 0) after this frame's pose.
    mesh->mFlags.Set(D3DMesh::kFlagUnskinnedParts);
    mesh->mTriangleSets[0].mBoneMatrixIndex = 1;
    // The vertex arrays were made while the set was skinned. They are released so that the next
    // draw builds them for a set that is no longer skinned.
    MeshOf(agent)->ReleaseVertexArrays();
    ++sFrame;
    posed->Update();
    const float half = 0.70710678f;
    // A quarter turn has the same sine and cosine of its half angle, 0.7071. It is set after
    // Update, so it is part of the pose that this frame is drawn with.
    posed->mNodes[1].mNode->SetLocalRotation(Quaternion(0.0f, 0.0f, half, half));
    items = Items(camera, 3);
    ASSERT_EQ(items.size(), 1u);
    // A set bound to a single bone is placed through its matrices alone, so it carries no skinning
    // block.
    EXPECT_EQ(items[0]->mpSkinning, nullptr);
    const std::vector<Matrix4>& matrices = MeshOf(agent)->GetBoneMatrices();
    ASSERT_EQ(matrices.size(), 2u);
    EXPECT_EQ(mesh->mTriangleSets[0].mBoneMatrixIndex, 1);
    // Multiplies a point as a row vector, with the translation in row 3, the same layout as the
    // scene's other matrices.
    auto place = [](const Matrix4& m, const Vector3& p) {
        return Vector3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                       p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                       p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
    };
    struct Case {
        int bone;
        Vector3 rest, posed;
    };
    // A bone's matrix takes a point from its rest place to its posed one. The root hasn't moved,
    // so (0, 3, 0) stays. For the tip at (0, 2, 0), the same point lies 1 above it and turns to 1
    // on the left, (-1, 2, 0), while (1, 2, 0) lies 1 to the right and turns to (0, 3, 0).
    for (const Case& c : {Case{0, {0, 3, 0}, {0, 3, 0}}, Case{1, {0, 3, 0}, {-1, 2, 0}},
                          Case{1, {1, 2, 0}, {0, 3, 0}}}) {
        const Vector3 got = place(matrices[size_t(c.bone)], c.rest);
        EXPECT_NEAR(got.x, c.posed.x, 1e-5f) << c.bone;
        EXPECT_NEAR(got.y, c.posed.y, 1e-5f) << c.bone;
        EXPECT_NEAR(got.z, c.posed.z, 1e-5f) << c.bone;
    }
    ASSERT_NE(items[0]->mpMatrices, nullptr);

    // The set is lit, shadowed and sorted where its bone holds it: the tip
    // moved 3 back carries the set's centre (the mesh's origin) to (2, 0, 3)
    // in the world, 9 before the eye, 8 less the set's radius.
    ++sFrame;
    posed->Update();
    posed->mNodes[1].mNode->SetLocalPosition(Vector3(0.0f, 1.0f, 3.0f));
    items = Items(camera, 3);
    ASSERT_EQ(items.size(), 1u);
    // The eye is at z = -6 and the set's centre at z = 3, so 9 apart; less the radius of 1, this
    // gives 8. Sorting by the agent's own place would give 6 - 1 = 5.
    EXPECT_NEAR(items[0]->mDepth, 8.0f, 1e-4f);

    // Its motion blur starts from where the opaque pass left the agent, 1
    // along x before it moved, under the bone of this frame.
    SetKey(camera->GetAgent(), "FX Motion Blur Enabled", true);
    // The opaque pass records the agent at x = 2. It is then moved to x = 3, and the velocity pass
    // has to show that step of 1 and no movement along the other axes.
    RenderPass(camera, 0x8);
    agent->mpNode->SetWorldPosition(Vector3(3.0f, 0.0f, 0.0f));
    Z4EffectMatricesInterface* blurred = VelocityMatrices(camera);
    ASSERT_NE(blurred, nullptr);
    for (int column = 0; column < 3; ++column)
        EXPECT_NEAR(blurred->mWorld(3, column) - blurred->mPrevWorld(3, column), column == 0 ? 1.0f : 0.0f, 1e-4f)
            << column;

    // The set's own placement goes under the bone too: 1 further back.
    const float depth = blurred->mWorld(3, 2);
    // The bone and the agent stay as they are, so the set's own offset of 1 along z must appear
    // unchanged in its world place.
    mesh->mTriangleSets[0].mLocalTransform.mTrans = Vector3(0.0f, 0.0f, 1.0f);
    blurred = VelocityMatrices(camera);
    ASSERT_NE(blurred, nullptr);
    EXPECT_NEAR(blurred->mWorld(3, 2) - depth, 1.0f, 1e-4f);
    // The hook is cleared so that no later test reads this test's frame counter.
    SkeletonInstance::spGetFrameNumber = nullptr;
}

// The demo's figure as the mesh tool wrote it: skinned to the arm's three
// joints by name, its three boxes (24 vertices each: upper arm, forearm,
// hand) each wholly on one bone of the palette, in that order.
// A deformable mesh whose skeleton's "root" joint has walked 30 units from
// its agent's node (along -x, back in front of the camera) is drawn and
// shadow-fitted where the root is: the root's place less its rest offset.
TEST_F(RenderObjectMeshTest, ADeformableMeshIsCulledAndShadowFittedWhereItsRootJointIs)
{
    Skeleton* resource = TwoJointSkeleton();
    Handle<Skeleton> skeleton(mCache->AddCachedObject<Skeleton>("walker.skl", resource));
    static int32_t sFrame = 1;
    SkeletonInstance::spGetFrameNumber = [] { return sFrame; };
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -6.0f));
    mMesh.Get()->mbDeformable = true;
    Agent* agent = MakeMeshAgent("walker", Vector3(30.0f, 0.0f, 0.0f));
    SkeletonInstance* posed = resource->CreateInstance(agent, agent->mpNode.Get(), skeleton);
    ASSERT_NE(posed, nullptr);
    ++sFrame;
    posed->Update();
    // The root's rest place is (0, 1, 0), so only x differs: the joint has gone 30 back from an
    // agent at x = 30. The agent's node stays out of view, so the item below can come only from
    // the root's place.
    posed->mNodes[0].mNode->SetLocalPosition(Vector3(-30.0f, 1.0f, 0.0f));
    EXPECT_EQ(Items(camera, 3).size(), 1u);
    RenderObject_Mesh* object = MeshOf(agent);
    // The root is at (0, 1, 0) in the world, and taking off its rest offset of (0, 1, 0) leaves
    // the origin. The caster's centre therefore equals the mesh's local centre.
    const Vector3 centre = SceneShadowMaps::GetCasterBounds(*object).mCenter;
    EXPECT_NEAR(centre.x, object->mLocalBoundingSphere.mCenter.x, 1e-4f);
    EXPECT_NEAR(centre.y, object->mLocalBoundingSphere.mCenter.y, 1e-4f);
    EXPECT_NEAR(centre.z, object->mLocalBoundingSphere.mCenter.z, 1e-4f);
    SkeletonInstance::spGetFrameNumber = nullptr;
}

// Reads the mesh file directly into a local object, without the cache or the scene, and checks the
// skinning data as stored.
TEST_F(RenderObjectMeshTest, TheDemoFigureIsSkinnedBoxByBoxToTheArmsJoints)
{
    FileWin32 file;
    ASSERT_TRUE(file.Open(String(ENGINE_DEMO_PACK "/Meshes/demo_figure.d3dmesh"), FileInterface::eModeRead, 0));
    MetaStream stream;
    ASSERT_TRUE(stream.Open(&file, eMetaStream_Read));
    D3DMesh mesh;
    // A stream opened for reading makes the serialize operation fill the mesh instead of writing
    // it out.
    ASSERT_EQ(Meta::PerformOperation(&mesh, MetaClassDescriptionStore<D3DMesh>::Get(), nullptr, eMetaOpSerialize,
                                     &stream),
              eMetaOpSuccess);
    stream.Close();
    EXPECT_TRUE(mesh.mbDeformable);
    EXPECT_FALSE(mesh.mFlags.Has(D3DMesh::kFlagUnskinnedParts));
    ASSERT_EQ(mesh.mBonePalettes.GetSize(), 1);
    ASSERT_EQ(mesh.mBonePalettes[0].GetSize(), 3);
    EXPECT_EQ(mesh.mBonePalettes[0][0].mBoneName, Symbol("shoulder"));
    EXPECT_EQ(mesh.mBonePalettes[0][1].mBoneName, Symbol("elbow"));
    EXPECT_EQ(mesh.mBonePalettes[0][2].mBoneName, Symbol("hand"));
    ASSERT_EQ(mesh.mTriangleSets.GetSize(), 1);
    EXPECT_EQ(mesh.mTriangleSets[0].mBonePaletteIndex, 0);

    Z4VertexBuffer* weights = mesh.GetBuffer(D3DMesh::eBufferBlendWeight);
    Z4VertexBuffer* bones = mesh.GetBuffer(D3DMesh::eBufferBlendIndex);
    ASSERT_NE(weights, nullptr);
    ASSERT_NE(bones, nullptr);
    // Three boxes of 24 vertices make 72. The counts and vertex sizes are asserted, not just
    // expected, because the loop below reads the locked bytes on the strength of them.
    ASSERT_EQ(weights->mNumVerts, 72);
    ASSERT_EQ(bones->mNumVerts, 72);
    ASSERT_EQ(weights->mVertSize, 12);
    ASSERT_EQ(bones->mVertSize, 4);
    ASSERT_TRUE(weights->Lock(true));
    ASSERT_TRUE(bones->Lock(true));
    const auto* w = static_cast<const float*>(weights->GetLockedData());
    const auto* b = static_cast<const uint8_t*>(bones->GetLockedData());
    for (int v = 0; v < 72; ++v) {
        // The first index byte follows from the vertex number: 0 to 23 give bone 0, 24 to 47 bone
        // 1 and 48 to 71 bone 2. The stride is 4 bytes here and 3 floats for the weights.
        EXPECT_EQ(b[v * 4], v / 24) << v;
        EXPECT_EQ(w[v * 3], 1.0f) << v;
        // With the first weight at 1, the other two must add nothing, so each vertex follows its
        // one bone rigidly.
        EXPECT_EQ(w[v * 3 + 1] + w[v * 3 + 2], 0.0f) << v;
    }
    weights->Unlock();
    bones->Unlock();
}

// The demo's own meshes and effects: each opaque item gets the variant its
// features and its group's lights choose. Under a lamp the skinned figure
// gets the skinned effect's lit variant, which reads the bones and the light,
// as the rigid crate gets the rigid effect's; without a light each gets its
// unlit variant.
TEST_F(RenderObjectMeshTest, TheDemoEffectsLightSkinnedSetsAsTheyLightRigidOnes)
{
    // The folders below are made new for this test, so the symbol cache is reset before any of
    // them is opened.
    DirectoryWin32::ResetSymbolCache();
    FileSysBase fileSys;
    DirectoryWin32 effects(String(ENGINE_DEMO_PACK "/Effects"), true);
    DirectoryWin32 meshes(String(ENGINE_DEMO_PACK "/Meshes"), true);
    DirectoryWin32 textures(String(ENGINE_DEMO_PACK "/Textures"), true);
    for (DirectoryWin32* folder : {&effects, &meshes, &textures})
        fileSys.AddDirectory(folder, false);
    fileSys.SetNamedDirectory(FileSysBase::eGameDataDirectory, &effects);
    fileSys.SetCurrentDirectory(&effects);

    Camera* camera = MakeCamera("eye", Vector3(0.0f, 2.0f, -8.0f));
    Agent* agent = mScene->CreateAgent("shown", mRenderable, Vector3(), Quaternion(), false).Get();
    struct Case {
        const char* mMesh;
        uint32_t mFeatures;
    };
    const Case cases[] = {{"demo_crate.d3dmesh", 0}, {"demo_figure.d3dmesh", eFeatureSKN}};
    // The unlit variant has both bits set. Adding a lamp clears the one for "no light", while the
    // other stays because the lamp brings no harmonics.
    constexpr uint32_t kUnlit = eVarianceVNLGT | eVarianceVNSH;
    constexpr uint32_t kLitNoHarmonics = eVarianceVNSH;
    Agent* lamp = nullptr;
    // Unlit has to come first: the lamp is created at the start of the second round and stays in
    // the scene, so every case after that is lit.
    for (const uint32_t lighting : {kUnlit, kLitNoHarmonics}) {
        if (lighting == kLitNoHarmonics)
            lamp = mScene->CreateAgent("lamp", mLightModule, Vector3(0.0f, 1.5f, -1.5f), Quaternion(), false).Get();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.mMesh) + (lamp != nullptr ? " lit" : " unlit"));
            // The mesh is named only by its file, so it is loaded through the file system set up
            // above.
            SetKey(agent, "D3D Mesh", Handle<D3DMesh>(String(c.mMesh)));
            const std::vector<Z4RenderInst*> items = Items(camera, 3);
            ASSERT_EQ(items.size(), 1u);
            // The mask leaves out the other variance bits, so that only the lighting choice is
            // compared.
            EXPECT_EQ(items[0]->GetVariance() & (eVarianceVND | eVarianceVNLGT | eVarianceVNSH), lighting);
            Handle<Z4EffectBinary> binary = Z4EffectManager::GetEffectBinary(eEffectNormalMap3Lights, c.mFeatures);
            ASSERT_NE(binary.Get(), nullptr);
            Z4Effect* effect = items[0]->mpEffect;
            ASSERT_NE(effect, nullptr) << "no variant for the item";
            // The item must hold exactly the variant that its own variance selects from the binary
            // for its features, not merely some effect that works.
            EXPECT_EQ(effect, binary.Get()->GetEffect(items[0]->GetVariance()));
            // Reading the bone matrices has to go with the skinning feature: the figure's effect
            // does and the crate's doesn't, in both rounds of lighting.
            EXPECT_EQ(effect->mUsedParameters.Contains(eParamSkinningMatrices), c.mFeatures == eFeatureSKN);
            for (const int32_t light : {eParamLight0Position, eParamLight0Color})
                EXPECT_EQ(effect->mUsedParameters.Contains(light), lamp != nullptr) << light;
        }
    }
    // Unbinds the last demo mesh while the folders and the file system it was loaded from still
    // exist.
    SetKey(agent, "D3D Mesh", Handle<D3DMesh>());
}

// ---- Animated texture and vertex values ----------------------------------------

template <class T>
Ptr<AnimationValueInterfaceBase> KeyedValue(const char* name, int32_t kind, const T& v)
{
    // Makes a value with a single key, so it is the same at any time. The name picks the texture
    // it acts on, and the kind in the top byte of the flags picks which of its fields.
    auto* value = new KeyframedValue<T>();
    value->mName = Symbol(name);
    value->mFlags = uint32_t(kind) << 24;
    KeyframedSample<T> key;
    key.mValue = v;
    value->mSamples.Add(key);
    return Ptr<AnimationValueInterfaceBase>(value);
}

// Plays its values on the agent through the agent's animation manager;
// ends them when it goes.
class Playing {
public:
    // The controller gets its contribution and length and is set playing before the animation is
    // added. Nothing reaches the mesh until ApplyAnimatedValues runs.
    Playing(Agent* agent, std::vector<Ptr<AnimationValueInterfaceBase>> values, float contribution = 1.0f)
    {
        for (auto& value : values)
            mAnimation.mValues.Add(value);
        mAnimation.mLength = 1.0f;
        mpController = new PlaybackController();
        mpController->SetContribution(contribution);
        mpController->SetLength(1.0f);
        mpController->Play();
        AnimationManager::Get(*agent)->AddAnimation(mpController.Get(), &mAnimation);
    }
    ~Playing() { End(); }
    // May be called more than once: the pointer is cleared the first time, so the destructor does
    // nothing after an explicit End. Killing the controller and dropping the reference come before
    // the collection, which removes only what nobody holds.
    void End()
    {
        if (mpController == nullptr)
            return;
        mpController->Kill();
        mpController = nullptr;
        PlaybackController::DeleteUnreferenced();
    }
    PlaybackController* Get() const { return mpController.Get(); }

private:
    // The animation manager is given this object's address, so a Playing must stay where it is
    // while it plays. The destructor calls End before the members go.
    Animation mAnimation;
    Ptr<PlaybackController> mpController;
};

// The cast isn't checked at run time, so it suits only items whose texture block is of this type.
// A null block stays null.
const Z4EffectTexturesInterface* TexturesOf(const Z4RenderInst* item)
{
    return static_cast<const Z4EffectTexturesInterface*>(item->mpTextures);
}

// Runs the mesh update that mixes the playing values and writes the results into the texture
// instances. Tests must call it after starting or ending a Playing and before reading those
// fields.
void ApplyAnimatedValues()
{
    AnimationManager::UpdateAll(AnimationManager::eUpdateMeshes);
}

using TextureInstance = RenderObject_Mesh::TextureInstance;

// Plays all float kinds on one texture at once with a different number for each, so a kind that
// writes to another's field is noticed.
TEST_F(RenderObjectMeshTest, EachAnimatedTextureKindDrivesItsFieldAndTheMoveReachesTheSampler)
{
    struct Case {
        int32_t mKind;
        float TextureInstance::*mpField;
        float mValue;
    };
    // Kinds 22 and 23 are missing because they aren't floats: the one takes a texture name and the
    // other a bool. They have their own test.
    const Case cases[] = {
        {17, &TextureInstance::mMoveU, 0.25f},        {18, &TextureInstance::mMoveV, 0.5f},
        {19, &TextureInstance::mScaleU, 2.0f},        {20, &TextureInstance::mScaleV, 3.0f},
        {21, &TextureInstance::mRotate, 30.0f},       {24, &TextureInstance::mShearU, 0.1f},
        {25, &TextureInstance::mShearV, 0.2f},        {26, &TextureInstance::mShearOriginU, 0.3f},
        {27, &TextureInstance::mShearOriginV, 0.4f},  {28, &TextureInstance::mRotateOriginU, 0.6f},
        {29, &TextureInstance::mRotateOriginV, 0.7f}, {30, &TextureInstance::mScaleOriginU, 0.8f},
        {31, &TextureInstance::mScaleOriginV, 0.9f},
    };
    Agent* all = MakeMeshAgent("all", Vector3());
    std::vector<Ptr<AnimationValueInterfaceBase>> values;
    for (const Case& test : cases)
        values.push_back(KeyedValue<float>("crate.d3dtx", test.mKind, test.mValue));
    Playing playing(all, values);
    ApplyAnimatedValues();
    const TextureInstance& instance = *MeshOf(all)->mTextureInstances[0];
    for (const Case& test : cases)
        EXPECT_FLOAT_EQ(instance.*test.mpField, test.mValue) << "kind " << test.mKind;
    int mixers = 0;
    for (AnimationMixerBase* mixer : instance.mMixers)
        mixers += mixer != nullptr ? 1 : 0;
    // Each kind in the table has its own mixer, 13 in all, and the slots of the kinds that weren't
    // played stay null.
    EXPECT_EQ(mixers, 13);

    // A move alone shifts the texture coordinates the sampler is given.
    Agent* moved = MakeMeshAgent("moved", Vector3(5.0f, 0.0f, 0.0f));
    Camera* camera = MakeCamera("eye", Vector3(5.0f, 0.0f, -8.0f));
    Playing move(moved, {KeyedValue<float>("crate.d3dtx", 17, 0.25f), KeyedValue<float>("crate.d3dtx", 18, 0.5f)});
    ApplyAnimatedValues();
    std::vector<Z4RenderInst*> items = Items(camera, 3);
    // The first box is in the scene as well and may be in the same list, so the item is found by
    // its object and not by position.
    auto movedItem = std::find_if(items.begin(), items.end(), [&](Z4RenderInst* item) {
        return item->mpObject == MeshOf(moved);
    });
    ASSERT_NE(movedItem, items.end());
    const auto* textures = TexturesOf(*movedItem);
    ASSERT_NE(textures, nullptr);
    // With no scale, rotation or shear, the two moves arrive unchanged as the offset given to the
    // sampler.
    EXPECT_FLOAT_EQ(textures->mTextureMatrix1.x, 0.25f);
    EXPECT_FLOAT_EQ(textures->mTextureMatrix1.y, 0.5f);
}

TEST_F(RenderObjectMeshTest, AnimatedTextureValuesAreRefusedUnlessTheyNameATextureAndAKindWithASlot)
{
    Agent* agent = MakeMeshAgent("box", Vector3());
    RenderObject_Mesh* object = MeshOf(agent);
    // The values are handed to an animation that never plays. It is declared before the cases so
    // that it outlives the pointers they hold.
    Animation owner;  // deletes the values at the end
    auto owned = [&](Ptr<AnimationValueInterfaceBase> value) {
        owner.mValues.Add(value);
        return value;
    };
    Ptr<PlaybackController> controller(new PlaybackController());
    struct Case {
        const char* mWhat;
        Ptr<AnimationValueInterfaceBase> mValue;
        bool mAdded;
    };
    // Each refused case is wrong in one respect only: a kind without a slot, an unknown name, an
    // empty name, or a value of the wrong type. The last two rows show that the same texture
    // accepts a fitting kind and type.
    const Case cases[] = {
        {"kind 16", owned(KeyedValue<float>("crate.d3dtx", 16, 1.0f)), false},
        {"no such texture", owned(KeyedValue<float>("nothing.d3dtx", 17, 1.0f)), false},
        {"no name", owned(KeyedValue<float>("", 17, 1.0f)), false},
        {"a bool for a move", owned(KeyedValue<bool>("crate.d3dtx", 17, true)), false},
        {"a move", owned(KeyedValue<float>("crate.d3dtx", 17, 1.0f)), true},
        {"a visibility", owned(KeyedValue<bool>("crate.d3dtx", 23, true)), true},
    };
    for (const Case& test : cases)
        EXPECT_EQ(object->AddAnimatedTextureValue(controller.Get(), test.mValue.Get()), test.mAdded) << test.mWhat;
    EXPECT_EQ(object->mTextureInstances[0]->mMixers[TextureInstance::kVisibilitySlot] != nullptr, true);

    // Without a loaded mesh nothing is taken.
    SetKey(agent, "D3D Mesh", Handle<D3DMesh>());
    // Row 4 is the move that was accepted above, so the missing mesh is the only reason left to
    // refuse it.
    EXPECT_FALSE(object->AddAnimatedTextureValue(controller.Get(), cases[4].mValue.Get()));
    object->RemovePlaybackController(controller.Get());
    controller = nullptr;
    PlaybackController::DeleteUnreferenced();
}

// Two controllers drive the same field. Their values meet in one mixer, and ending one must take
// out its own entry and leave the other's.
TEST_F(RenderObjectMeshTest, TwoMovesShareOneMixerAndAnEndedControllerLeavesTheOther)
{
    Agent* agent = MakeMeshAgent("box", Vector3());
    const TextureInstance& instance = *MeshOf(agent)->mTextureInstances[0];
    Playing first(agent, {KeyedValue<float>("crate.d3dtx", 17, 0.2f)});
    Playing second(agent, {KeyedValue<float>("crate.d3dtx", 17, 0.6f)});
    ApplyAnimatedValues();
    // Both play at full contribution, so 0.2 and 0.6 average to 0.4. Once the first has ended, the
    // second alone gives 0.6.
    EXPECT_FLOAT_EQ(instance.mMoveU, 0.4f) << "one group: the average";
    first.End();
    ApplyAnimatedValues();
    EXPECT_FLOAT_EQ(instance.mMoveU, 0.6f);
    ASSERT_NE(instance.mMixers[0], nullptr);
    // An entry may be active or still pending, so both lists are counted. One left in total means
    // that the ended controller's entry is gone.
    EXPECT_EQ(instance.mMixers[0]->GetActiveValues().GetCount() + instance.mMixers[0]->GetPendingValues().GetCount(),
              1);
}

TEST_F(RenderObjectMeshTest, AnimatedVisibilityHidesAtHalfAndATextureSwapShowsTheNamedTexture)
{
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -8.0f));
    Agent* agent = MakeMeshAgent("box", Vector3());
    // Once prepared, the override map no longer resets what animation set.
    MeshOf(agent)->PrepareToDraw();
    const TextureInstance& instance = *MeshOf(agent)->mTextureInstances[0];
    {
        // The value says "hidden" but weighs just under one half, so the texture stays visible.
        // The next block repeats it at exactly 0.5, which is enough. Each block ends its Playing
        // before the next starts, so the weights don't add up.
        Playing weak(agent, {KeyedValue<bool>("crate.d3dtx", 23, false)}, 0.49f);
        ApplyAnimatedValues();
        EXPECT_FALSE(instance.mbHidden);
    }
    {
        Playing half(agent, {KeyedValue<bool>("crate.d3dtx", 23, false)}, 0.5f);
        ApplyAnimatedValues();
        EXPECT_TRUE(instance.mbHidden);
        EXPECT_TRUE(Items(camera, 3).empty()) << "a hidden texture draws nothing";
    }
    {
        // A swap weighing under half keeps the texture.
        Playing weakSwap(agent, {KeyedValue<String>("crate.d3dtx", 22, String("other.d3dtx"))}, 0.49f);
        ApplyAnimatedValues();
        EXPECT_EQ(instance.mhTexture.GetObjectName(), String("crate.d3dtx"));
    }
    // The texture has been hidden by the block above; an animated true at full weight shows it
    // again, so that the swapped texture can be seen in an item.
    Playing show(agent, {KeyedValue<bool>("crate.d3dtx", 23, true)});
    // A swap follows the same limit as visibility: 0.49 kept the crate, and 0.5 is enough to
    // change it.
    Playing swap(agent, {KeyedValue<String>("crate.d3dtx", 22, String("other.d3dtx"))}, 0.5f);
    ApplyAnimatedValues();
    EXPECT_FALSE(instance.mbHidden);
    EXPECT_EQ(instance.mhTexture.GetObjectName(), String("other.d3dtx"));
    const std::vector<Z4RenderInst*> items = Items(camera, 3);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(TexturesOf(items[0])->mpDiffuseMap, mTextures[1].Get());
}

// A sample value of fixed vertices at a fixed contribution.
struct FixedPositions : AnimationValueInterfaceBase {
    // The kind is put in the top byte of the flags, as for keyed values. Tests choose a fitting or
    // an unfitting kind to see whether the mesh takes the value.
    FixedPositions(const char* name, int32_t kind, float v, float contribution) : mV(v), mC(contribution)
    {
        mName = Symbol(name);
        mFlags = uint32_t(kind) << 24;
    }
    MetaClassDescription* GetValueMetaClassDescription() override
    {
        return MetaClassDescriptionStore<Z4PositionSample>::Get();
    }
    // Ignores the time and writes the same number to all three coordinates of each vertex in the
    // record. The sample data is made unique first, so that writing to it doesn't change data
    // shared with another sample.
    void ComputeValue(void* record, float, float) override
    {
        auto* out = static_cast<ComputedValueData<Z4PositionSample>*>(record);
        Z4VertexSampleDataBase* data = out->mValue.MakeDataUnique();
        for (int i = 0; i < data->mNumVerts; ++i)
            data->GetVertex(i)[0] = data->GetVertex(i)[1] = data->GetVertex(i)[2] = mV;
        out->mContribution = mC;
        // Notes how far the small temporary arena is filled while the value is computed, which is
        // the only moment the test can see it in use.
        mSmallMarkSeen = Z4FastTempAllocator::GetSmallMark();
    }
    float mV;
    float mC;
    // Stays at -1 until ComputeValue has run, so a value that was never computed can't pass the
    // arena check.
    int32_t mSmallMarkSeen = -1;
};

TEST_F(RenderObjectMeshTest, VertexAnimationMorphsItsRangeOfTheAnimatedBufferAndDrawsFromIt)
{
    D3DMesh& mesh = *mMesh.Get();
    mesh.mbDeformable = true;
    // The animated buffer has to cover all three vertices, while the animation below starts at
    // index 1 and covers two. Vertex 0 is therefore the control that must not move.
    mesh.mAnimatedVertexCount = 3;
    mesh.mTriangleSets[0].mbVertexAnimation = true;
    D3DMesh::VertexAnimation smile;
    smile.mName = Symbol("smile");
    smile.mStartIndex = 1;
    smile.mNumVertices = 2;
    mesh.mVertexAnimations.Add(smile);
    Agent* agent = MakeMeshAgent("box", Vector3());
    RenderObject_Mesh* object = MeshOf(agent);
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -8.0f));
    ASSERT_EQ(object->mVertexAnimationInstances.size(), 1u);

    Animation owner;  // deletes the values at the end
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetContribution(1.0f);
    controller->Play();
    Ptr<AnimationValueInterfaceBase> wrongKind(new FixedPositions("smile", 'C', 1.0f, 0.5f));
    owner.mValues.Add(wrongKind);
    EXPECT_FALSE(object->AddAnimatedVertexValue(controller.Get(), wrongKind.Get()));
    // A refused value must not leave an empty mixer behind. The same samples are taken further
    // down under kind 'A'.
    EXPECT_EQ(object->mVertexAnimationInstances[0]->mpPositionMixer, nullptr);
    Ptr<AnimationValueInterfaceBase> value(new FixedPositions("smile", 'A', 1.0f, 0.5f));
    owner.mValues.Add(value);
    ASSERT_TRUE(object->AddAnimatedVertexValue(controller.Get(), value.Get()));

    // The morph's working samples and the blend's scratch are on the
    // temporary arenas while it runs, and given back after.
    const int32_t smallMark = Z4FastTempAllocator::GetSmallMark();
    // Both marks are taken before the render and compared after it. The morph has to give back
    // exactly what it took, or the arenas would fill up frame by frame.
    const int32_t largeMark = Z4FastTempAllocator::GetMark();
    const std::vector<Z4RenderInst*> items = Items(camera, 3);
    EXPECT_GT(static_cast<FixedPositions*>(value.Get())->mSmallMarkSeen, smallMark);
    EXPECT_EQ(Z4FastTempAllocator::GetSmallMark(), smallMark);
    EXPECT_EQ(Z4FastTempAllocator::GetMark(), largeMark);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(object->mbPositionsAnimated);
    EXPECT_FALSE(object->mbNormalsAnimated);
    // The item switches to the animated vertex array, which reads from the object's own buffer and
    // leaves the mesh's positions untouched for other agents.
    EXPECT_EQ(items[0]->mpVertexArray, object->mVertexArrays[RenderObject_Mesh::eAnimated]);
    ASSERT_TRUE(object->mpAnimatedPositionBuffer->Lock(true));
    const auto* p = static_cast<const float*>(object->mpAnimatedPositionBuffer->GetLockedData());
    // The nine floats are copied out before the buffer is unlocked, since the locked pointer may
    // not be used after that.
    const std::vector<float> written(p, p + 9);
    object->mpAnimatedPositionBuffer->Unlock();
    // Vertex 0 keeps its zeros. Vertices 1 and 2 get the sample's 1.0 at a contribution of 0.5,
    // which adds 0.5 to each coordinate.
    EXPECT_EQ(written, (std::vector<float>{0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));

    // A contribution too small to count leaves the plain stream.
    static_cast<FixedPositions*>(value.Get())->mC = 0.000001f;
    const std::vector<Z4RenderInst*> plain = Items(camera, 3);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(object->mbPositionsAnimated);
    // The object returns to the mesh's own stream, so a morph that has faded out costs no animated
    // buffer in the draw.
    EXPECT_EQ(plain[0]->mpVertexArray, object->mVertexArrays[RenderObject_Mesh::ePlain]);

    // The value was added to the object directly and not through an animation manager, so the
    // controller has to be taken out by hand before it is released.
    object->RemovePlaybackController(controller.Get());
    controller = nullptr;
    PlaybackController::DeleteUnreferenced();
}

// ---- Texture detail and cartoon globals ------------------------------------------

TEST_F(RenderObjectMeshTest, TexturesAreAskedForTheMipLevelsTheirScreenSizeNeeds)
{
    // The request itself: trunc(level + 1.5), nothing for an undefined level,
    // and only levels the texture lacks are loaded.
    Z4Texture& texture = *mTextures[0].Get();
    struct Case {
        float mLevel;
        int32_t mRequested;
    };
    // Worked through: 7 + 1.5 = 8.5 gives 8, -1 + 1.5 = 0.5 gives 0, and -5 + 1.5 = -3.5 gives -3,
    // as truncation goes towards zero. Infinity and NaN have no integer result and are stored as
    // the smallest int.
    for (const Case& test : {Case{7.0f, 8}, Case{-1.0f, 0}, Case{-5.0f, -3}, Case{INFINITY, INT32_MIN},
                             Case{NAN, INT32_MIN}}) {
        EXPECT_EQ(texture.RequestDetail(test.mLevel), 0) << "every level is loaded with the texture";
        EXPECT_EQ(texture.mRequestedDetailLevels, test.mRequested) << test.mLevel;
    }
    const unsigned int levels = texture.mNumMipLevels;
    // Pretends that the texture has four more levels than are loaded. A level of 0.5 asks for 2 of
    // them; 10 would ask for 11 but is held to the 4 that are missing. The true count is restored
    // right after.
    texture.mNumMipLevels = levels + 4;
    EXPECT_EQ(texture.RequestDetail(0.5f), 2);
    EXPECT_EQ(texture.RequestDetail(10.0f), 4);
    texture.mNumMipLevels = levels;

    // Drawing asks with the distance of the texture's sphere: level 7 where
    // sqrt(area per UV area) x (width / tan(fov)) / (depth - radius) is 128.
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -8.0f));
    MakeMeshAgent("box", Vector3());
    float fovH = 0.0f, fovV = 0.0f;
    camera->GetFieldOfView(fovH, fovV);
    uint32_t width = 0, height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    // The screen factor for a box 8 from the camera whose texture sphere has radius 1, which
    // leaves a distance of 7.
    const float s = float(width) / std::tan(fovH) / (8.0f - 1.0f);
    // Solves the formula for the area: its square root times s is then 128, or 2 to the 7th, which
    // is level 7. The request is 7 + 1.5 cut to 8, and the half left over keeps small rounding
    // errors from changing it.
    mMesh.Get()->mDiffuseTextures[0].mMaxObjAreaPerUVArea = (128.0f / s) * (128.0f / s);
    // Cleared so that the 8 expected below can come only from the drawing and not from the direct
    // requests above.
    texture.mRequestedDetailLevels = 0;
    Items(camera, 3);
    EXPECT_EQ(texture.mRequestedDetailLevels, 8);
}

// The camera is at z = -8 and the box at z = 2, so the distance used throughout is 10.
TEST_F(RenderObjectMeshTest, ACartoonMeshPublishesItsOutlineStepsAndDepthRange)
{
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -8.0f));
    Agent* agent = MakeMeshAgent("box", Vector3(0.0f, 0.0f, 2.0f));
    SetKey(agent, "Render FX Cartoon", true);
    mScene->mFXCartoonSize = 0.5f;
    mScene->mFXCartoonColorSize = 2.0f;
    MeshCartoonGlobals& globals = MeshCartoonGlobals::Get();
    // These globals are shared by the whole process, so their values are kept here and written
    // back on the last line.
    const MeshCartoonGlobals saved = globals;
    Items(camera, 3);
    const float pixels = camera->GetPixelScale(Vector3(0.0f, 0.0f, 2.0f));
    uint32_t width = 0, height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    const float halfWidth = float(width / 2);
    // The factor 0.51 is 1.01 less the outline size of 0.5. For the colour size, 2 is first cut to
    // 1, which leaves the 0.01 in the next check. The half width is an integer division, as in
    // float(width / 2).
    EXPECT_FLOAT_EQ(globals.mOutlineStepX, 1.0f / (pixels * 10.0f * 0.51f * 1024.0f / halfWidth));
    EXPECT_FLOAT_EQ(globals.mOutlineStepY, 1.0f / (pixels * 10.0f * 0.01f * 1024.0f / halfWidth))
        << "the colour size clamped to 1";
    EXPECT_FLOAT_EQ(globals.mNearZ, 10.0f - 1.5f);
    EXPECT_FLOAT_EQ(globals.mFarZ, 10.0f + 1.5f);
    // The same near value must reach the frame parameters: 10 - 1.5 = 8.5.
    EXPECT_FLOAT_EQ(SceneFrameParams::Get().mCartoonNearZ, 8.5f);

    // Right at the camera the depth range starts at 0.01.
    agent->mpNode->SetLocalPosition(Vector3(0.0f, 0.0f, -7.5f));
    Items(camera, 3);
    // The box is now 0.5 from the camera, so 0.5 - 1.5 would give -1. The near end is held at 0.01
    // to stay in front of the camera.
    EXPECT_FLOAT_EQ(globals.mNearZ, 0.01f);
    globals = saved;
}

// The scene's fog and specular multipliers reach the material of every mesh
// object's items at its next draw.
TEST_F(RenderObjectMeshTest, SceneFogAndSpecularSettingsReachEveryMeshItem)
{
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -8.0f));
    MakeMeshAgent("left", Vector3(-1.0f, 0.0f, 2.0f));
    MakeMeshAgent("right", Vector3(1.0f, 0.0f, 2.0f));
    D3DMesh::TriangleSet& set = mMesh.Get()->mTriangleSets[0];
    // Both agents share this mesh, so one change to its set gives the two items the same colour to
    // multiply.
    set.mSpecularColor = Color(0.5f, 0.25f, 0.5f, 1.0f);
    set.mfReflectivity = 1.0f;
    // Renders and returns the material block of each opaque item. Reading it again after the
    // settings change shows that they take effect without rebinding the meshes.
    auto materials = [&] {
        std::vector<const Z4EffectMaterialInterface*> out;
        for (Z4RenderInst* item : Items(camera, 3))
            out.push_back(static_cast<const Z4EffectMaterialInterface*>(item->mpMaterial));
        return out;
    };
    std::vector<const Z4EffectMaterialInterface*> before = materials();
    ASSERT_EQ(before.size(), 2u);
    // The values before the change show that fog is off and the colour unmultiplied by default, so
    // the later ones must come from the scene's settings.
    for (const Z4EffectMaterialInterface* m : before) {
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->mbFog);
        EXPECT_FLOAT_EQ(m->mSpecularColor.r, 0.5f);
    }

    mScene->mbFogEnabled = true;
    mScene->mFogColor = Color(0.25f, 0.5f, 0.75f, 1.0f);
    mScene->mFogNearPlane = 3.0f;
    mScene->mFogFarPlane = 40.0f;
    mScene->mbSpecularMultiplierEnabled = true;
    mScene->mSpecularIntensityMultiplier = 2.0f;
    mScene->mSpecularColorMultiplier = 1.5f;
    std::vector<const Z4EffectMaterialInterface*> after = materials();
    ASSERT_EQ(after.size(), 2u);
    for (const Z4EffectMaterialInterface* m : after) {
        EXPECT_TRUE(m->mbFog);
        EXPECT_FLOAT_EQ(m->mFogColor.g, 0.5f);
        EXPECT_FLOAT_EQ(m->mFogNear, 3.0f);
        EXPECT_FLOAT_EQ(m->mFogFar, 40.0f);
        // Without a specular colour map both multipliers apply.
        EXPECT_FLOAT_EQ(m->mSpecularColor.r, 0.5f * 2.0f * 1.5f);
        EXPECT_FLOAT_EQ(m->mSpecularColor.g, 0.25f * 2.0f * 1.5f);
    }
}

// A texture instance copied through its description owns none of the
// source's mixers, and the source keeps them: each mixer has one owner.
TEST_F(RenderObjectMeshTest, CopiedTextureInstancesLeaveTheMixersWithTheSource)
{
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -8.0f));
    Agent* agent = MakeMeshAgent("box", Vector3(0.0f, 0.0f, 2.0f));
    Items(camera, 3);
    RenderObject_Mesh* object = MeshOf(agent);
    ASSERT_EQ(object->mTextureInstances.size(), 1u);
    RenderObject_Mesh::TextureInstance& source = *object->mTextureInstances[0];
    source.mMoveU = 0.5f;
    // The mixer is handed to the instance, which owns it from here on. The slot is filled by hand
    // so that there is something a careless copy could take along.
    source.mMixers[RenderObject_Mesh::TextureInstance::kVisibilitySlot] = new AnimationMixer<float>();
    AnimationMixerBase* mixer = source.mMixers[RenderObject_Mesh::TextureInstance::kVisibilitySlot];

    MetaClassDescription* type = MetaClassDescriptionStore<RenderObject_Mesh::TextureInstanceArray>::Get();
    void* copy = type->New();
    ASSERT_NE(copy, nullptr);
    // New gives a constructed array, and building a copy over a live object would lose its
    // contents. Destroy ends it but keeps the memory, CopyConstruct fills that memory again, and
    // Delete at the end releases both.
    type->Destroy(copy);
    type->CopyConstruct(copy, &object->mTextureInstances);
    auto& copied = *static_cast<RenderObject_Mesh::TextureInstanceArray*>(copy);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0]->mMoveU, 0.5f);
    EXPECT_EQ(copied[0]->mName, source.mName);
    // The copy refers to the same texture through the same handle info, so only the mixers are
    // left out, not the texture.
    EXPECT_EQ(copied[0]->mhTexture.GetHandleObjectInfo(), source.mhTexture.GetHandleObjectInfo());
    for (AnimationMixerBase* held : copied[0]->mMixers)
        EXPECT_EQ(held, nullptr);
    type->Delete(copy);
    // The copy has already been deleted here. Had it held the same mixer, two instances would have
    // owned it and the pointer kept by the source would no longer be valid.
    EXPECT_EQ(source.mMixers[RenderObject_Mesh::TextureInstance::kVisibilitySlot], mixer) << "still the source's";
}

// The link runs both ways, from texture instance to player and back. Each way of breaking it, a
// new name or a mesh that goes, must clear the far end too, or one side would keep a pointer to
// something deleted.
TEST_F(RenderObjectMeshTest, AMovieTextureNameLinksItsTextureInstanceUntilEitherGoes)
{
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -8.0f));
    Agent* box = MakeMeshAgent("box", Vector3());
    RenderObject_Mesh* object = MeshOf(box);
    MoviePlayer* player = box->mpNode->AddObjData(new MoviePlayer(), Symbol());
    // The player was added to the node directly, so it is told its agent by hand; it finds the
    // texture instance by name on that agent's mesh.
    player->mpAgent = box;
    player->OnTextureNameChanged("crate.d3dtx");
    TextureInstance* instance = object->mTextureInstances[0].get();
    EXPECT_EQ(instance->mpMoviePlayer, player);
    EXPECT_EQ(player->GetTextureInstance(), instance);

    // Without a decoded frame the texture shows as it is.
    std::vector<Z4RenderInst*> items = Items(camera, 3);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(TexturesOf(items[0])->mpMovie, nullptr);
    EXPECT_EQ(TexturesOf(items[0])->mpDiffuseMap, mTextures[0].Get());

    // A name that no texture has still ends the old link, on both sides, though it starts no new
    // one.
    player->OnTextureNameChanged("nothing.d3dtx");
    EXPECT_EQ(instance->mpMoviePlayer, nullptr);
    EXPECT_EQ(player->GetTextureInstance(), nullptr);

    player->OnTextureNameChanged("crate.d3dtx");
    ASSERT_EQ(player->GetTextureInstance(), instance);
    // Removing the mesh deletes its texture instances. The local instance pointer is no longer
    // valid after this, so only the player's side is checked.
    SetKey(box, "D3D Mesh", Handle<D3DMesh>());
    EXPECT_EQ(player->GetTextureInstance(), nullptr) << "the texture went with its mesh";
}

// Starts without a light so that the spot list is known to be empty, then adds a spot light, and
// last changes how the set makes its texture coordinates.
TEST_F(RenderObjectMeshTest, ASpotLitGroupAddsItsSpotBlockAndScreenSpaceSetsTakeScreenCoordinates)
{
    Agent* agent = MakeMeshAgent("box", Vector3());
    Camera* camera = MakeCamera("eye", Vector3(0.0f, 0.0f, -8.0f));
    EXPECT_TRUE(Items(camera, 9).empty());
    Agent* lamp = mScene->CreateAgent("spot", mLightModule, Vector3(0.0f, 0.0f, -2.0f), Quaternion(), false).Get();
    LightType spot;
    spot.mLightType = LightType::eSpotLight;
    SetKey(lamp, "Light Type", spot);
    const std::vector<Z4RenderInst*> spotItems = Items(camera, 9);
    ASSERT_EQ(spotItems.size(), 1u) << "the spot pass";
    EXPECT_NE(spotItems[0]->mpSpotLight, nullptr);
    // Taken from the same render as the spot items, without clearing the lists, so that the two
    // items can be compared by the block they point to.
    const Z4RenderInst* opaque = mScene->GetRenderItemLists().GetHead(3);
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(opaque->mpSpotLight, spotItems[0]->mpSpotLight) << "one block for every item of the set";

    // Changing the shared mesh's set takes effect at the next render, with no new binding of the
    // mesh.
    mMesh.Get()->mTriangleSets[0].mUVGenMode = D3DMesh::TriangleSet::eUVGENPositionCameraSpace;
    const std::vector<Z4RenderInst*> screen = Items(camera, 3);
    ASSERT_EQ(screen.size(), 1u);
    const auto* textures = TexturesOf(screen[0]);
    EXPECT_NE(textures->mbScreenSpaceProjection, 0u);
    EXPECT_EQ(textures->mScreenSpaceUVScaling, 0.5f);
    ASSERT_NE(textures->mpProjectionAgent, nullptr);
    // The texture block carries the agent whose place the screen coordinates are worked out from,
    // and here that has to be the mesh's own agent.
    EXPECT_EQ(textures->mpProjectionAgent->GetRenderWorldTransform().mTrans, agent->GetWorldPos());
}

} // namespace
