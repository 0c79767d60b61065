// The light-group, shader-override, mesh and photo modules on an open street
// with a light agent and a mesh agent: the light's groups from scripts, the
// mesh's lighting groups in the right set, texture swaps and overrides read
// back from the bound texture, toon outline colours kept and restored, the
// mesh resource's alpha modes and diffuse texture, texels read back, texture
// switches, collision masks and the photo slots that do nothing here.
#include "ScriptFolderFixture.h"
#include "core/Map.h"
#include "meta/ContainerDescriptions.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/D3DMeshDescriptions.h"
#include "render/LightGroup.h"
#include "render/RenderStateBlock.h"
#include "render/Z4IndexBuffer.h"
#include "render/Z4TextureDescriptions.h"
#include "render/Z4VertexBuffer.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/LightModule.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/Scene.h"

namespace {

// Each test starts with the scene Street open and the agent Box in it. Box's mesh draws with red
// on its first triangle set and green on its second. Four 2x2 textures sit in the cache under the
// names that the scripts use.
class ScriptShaderTest : public ScriptTest::ScriptFolderFixture {
protected:
    ScriptShaderTest() : ScriptFolderFixture("script_shader") {}
    void SetUp() override
    {
        ScriptFolderFixture::SetUp();
        // The filtering test reads sampler state by index, so the block layout is set up before
        // the first texture, and with it the first sampler state, is made.
        Z4SamplerStateBlock::InitLayout();
        Mount();
        // An empty property set under the name that SceneCreate is given below, so that the name
        // resolves without a file on disk.
        mCache->AddCachedObject<PropertySet>(String("thing.prop"), new PropertySet());
        // The light and mesh module properties are filled in before the registry initializes and
        // before a script creates an agent from a module file.
        LightInstance::CreateModuleProps(*AddSet(LightInstance::kModuleFileName, nullptr));
        RenderObject_Mesh::CreateModuleProps(*AddSet(RenderObject_Mesh::kModuleFileName, nullptr));
        AgentModuleRegistry::Initialize();
        // Opaque red, green, blue, and a half-transparent grey.
        const uint32_t pixels[][4] = {{0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u},
                                      {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u},
                                      {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu},
                                      {0x80808080u, 0x00000000u, 0x80808080u, 0x80808080u}};
        // Names pair with the pixel rows by index. The order matters beyond this loop: the last
        // test takes mTextures[0] to be red.
        const char* names[] = {"red.d3dtx", "green.d3dtx", "blue.d3dtx", "grey.d3dtx"};
        for (int i = 0; i < 4; ++i) {
            auto* texture = new Z4Texture();
            ASSERT_TRUE(texture->CreateFromPixels(2, 2, pixels[i]));
            // The copy a texture file keeps for texel reads and masks.
            texture->mPixels.assign(pixels[i], pixels[i] + 4);
            // Width times height has to match the four texels copied above. Texel 0 is the top
            // row's first, texel 1 its second, and texels 2 and 3 make up the second row.
            texture->mPixelWidth = texture->mPixelHeight = 2;
            mTextures.emplace_back(mCache->AddCachedObject<Z4Texture>(names[i], texture));
        }
        mCache->AddCachedObject<D3DMesh>("box.d3dmesh", MakeMesh());
        // Creating and opening are separate steps, and the open is carried out when the scene
        // requests are processed. No game loop runs here, so the fixture processes them itself
        // before it checks. The check spells the name in lower case, which has to match as well.
        Run("assert(SceneCreate('Street.scene', 'thing.prop'))");
        Run("SceneOpen('Street', 'tostring')");
        Scene::ProcessSceneRequests();
        ASSERT_TRUE(Scene::IsOpen("street.scene"));
        // The global box stays in the Lua state, and the tests' scripts pass it as their agent.
        // Setting the mesh is a property change, so UpdateAll has to run before the render object
        // shows it.
        Run("box = AgentCreate('Box', 'module_renderable.prop') AgentSetProperty(box, 'D3D Mesh', 'box.d3dmesh')");
        PropertySet::UpdateAll();
    }
    void TearDown() override
    {
        // Scenes go first, while the module properties their agents were built from still exist.
        // The texture handles are dropped before the base fixture takes down what it set up.
        Scene::RemoveAll();
        Scene::ClearRequests();
        mTextures.clear();
        AgentModuleRegistry::ReleaseModuleProperties();
        ScriptFolderFixture::TearDown();
    }

    // Two triangle sets, on red and on green; 3 vertices.
    static D3DMesh* MakeMesh()
    {
        auto* mesh = new D3DMesh();
        mesh->mName = "box.d3dmesh";
        mesh->mBoundingSphere.mRadius = 1.0f;
        for (const char* name : {"red.d3dtx", "green.d3dtx"}) {
            D3DMesh::Texture texture;
            texture.mName.SetObjectByName(name, MetaClassDescriptionStore<Z4Texture>::Get());
            texture.mBoundingSphere.mRadius = 1.0f;
            D3DMesh::TriangleSet set;
            // The index is taken before the texture is added, so it is the place the texture is
            // about to fill: 0 for red, 1 for green.
            set.mDiffuseTextureIndex = mesh->mDiffuseTextures.GetSize();
            set.mhDiffuseMap = texture.mName;
            set.mNumPrimitives = 1;
            // The highest vertex index, not a count: three vertices are numbered 0 to 2. Both sets
            // draw a single triangle from the same three vertices.
            set.mMaxVertIndex = 2;
            mesh->mDiffuseTextures.Add(texture);
            mesh->mTriangleSets.Add(set);
        }
        auto* positions = new Z4VertexBuffer();
        // Three vertices of 12 bytes, which is the three floats of the position component set on
        // the next line.
        positions->Create(3, 12, 1, 0);
        positions->SetComponent(0, 0, 3, Z4VertexComponent::eVTypeFloat);
        mesh->SetBuffer(D3DMesh::eBufferPosition, positions);
        auto* indices = new Z4IndexBuffer();
        indices->Create(3, 101, 0);
        mesh->SetIndexBuffer(indices);
        return mesh;
    }
    // Looks the agent up afresh on each call and gives null when there is no Box. The render
    // object is stored on the agent's node under the empty symbol.
    static RenderObject_Mesh* BoxObject()
    {
        Agent* box = Agent::FindAgent(Symbol("Box"));
        return box != nullptr ? box->mpNode->GetObjData<RenderObject_Mesh>(Symbol()) : nullptr;
    }
    // The names of the textures the box's instances show, in order.
    static std::string Bound()
    {
        // Joins the names with single spaces, so one string comparison checks both the textures
        // and their order. It needs a Box with a mesh object, which the swap test asserts before
        // its first call.
        std::string out;
        for (auto& instance : BoxObject()->mTextureInstances)
            out += std::string(out.empty() ? "" : " ") + instance->mhTexture.GetObjectName().c_str();
        return out;
    }

    std::vector<Handle<Z4Texture>> mTextures;
};

TEST_F(ScriptShaderTest, LightGroupsOfALightAndOfAMesh)
{
    Run("lamp = AgentCreate('Lamp', 'module_light.prop')");
    PropertySet::UpdateAll();
    Agent* lamp = Agent::FindAgent(Symbol("Lamp"));
    LightInstance* light = lamp->mpNode->GetObjData<LightModule>(Symbol());
    ASSERT_NE(light, nullptr);
    // The same group is added twice to show that a repeat does not add a second entry, neither in
    // the property nor, as checked below, in the scene group's list of lights.
    Run("LightAddGroup(lamp, 'Yard') LightAddGroup(lamp, 'Yard')");
    PropertySet::UpdateAll();
    Set<String> groups;
    ASSERT_TRUE(lamp->GetSceneProps().Get()->GetKeyValue(Symbol("Light Groups"), &groups, false));
    EXPECT_EQ(groups.size(), 2u) << "the module's default and Yard, once";
    Scene* street = Scene::FindScene("Street.scene");
    LightGroup* yard = street->GetLightGroup(Symbol("Yard"), false);
    ASSERT_NE(yard, nullptr);
    EXPECT_EQ(std::count(yard->mLights.begin(), yard->mLights.end(), light), 1);
    // Taking away the default group leaves just Yard on the light. Nowhere was not among its
    // groups, and removing it changes nothing.
    Run("LightRemoveGroup(lamp, 'default') LightRemoveGroup(lamp, 'Nowhere')");
    PropertySet::UpdateAll();
    EXPECT_EQ(light->mGroups.size(), 1u);
    // The scene keeps the default group itself after its last light has left; its list is empty.
    EXPECT_TRUE(street->GetLightGroup(Symbol("default"), false)->mLights.empty());

    using Groups = Map<Symbol, Symbol>;
    Agent* box = Agent::FindAgent(Symbol("Box"));
    // With no further arguments the group goes to both of the mesh's textures, and into the
    // agent's scene properties. The map has one entry for each texture, keyed by the texture's
    // name, hence size 2.
    Run("ShaderSetLightGroup(box, 'Yard')");
    Groups* scene = box->GetSceneProps().Get()->GetKeyValuePtr<Groups>(Symbol("Render Lighting Groups"), false);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->size(), 2u);
    EXPECT_EQ((*scene)[Symbol("green.d3dtx")], Symbol("Yard"));
    // A false third argument writes to the agent's own properties instead. The scene's map is
    // fetched again afterwards to show that red still has Yard there while the agent's own map
    // says Porch.
    Run("ShaderSetLightGroup(box, 'Porch', false)");
    Groups* own = box->GetProps()->GetKeyValuePtr<Groups>(Symbol("Render Lighting Groups"), false);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ((*own)[Symbol("red.d3dtx")], Symbol("Porch"));
    EXPECT_EQ((*box->GetSceneProps().Get()->GetKeyValuePtr<Groups>(Symbol("Render Lighting Groups"), false))
                  [Symbol("red.d3dtx")],
              Symbol("Yard"));
    // Passing true writes to the scene's set again, so red goes from Yard to Dusk. The second call
    // gives a number where the group name belongs, and red still has Dusk after it.
    Run("ShaderSetLightGroup(box, 'Dusk', true, 1) ShaderSetLightGroup(box, 12)");
    EXPECT_EQ((*box->GetSceneProps().Get()->GetKeyValuePtr<Groups>(Symbol("Render Lighting Groups"), false))
                  [Symbol("red.d3dtx")],
              Symbol("Dusk"));
}

TEST_F(ScriptShaderTest, SwapsOverridesAndRestoresReadBackFromTheBoundTextures)
{
    ASSERT_NE(BoxObject(), nullptr);
    ASSERT_EQ(Bound(), "red.d3dtx green.d3dtx");
    // A swap matches what is bound, an override what the instance was made for.
    Run("ShaderSwapTexture(box, 'red.d3dtx', 'blue.d3dtx')");
    EXPECT_EQ(Bound(), "blue.d3dtx green.d3dtx");
    // Red was replaced by blue one step earlier, so this swap finds no bound red and changes
    // nothing. The override that follows still reaches the first instance, because that instance
    // was made for red.
    Run("ShaderSwapTexture(box, 'red.d3dtx', 'grey.d3dtx')");
    EXPECT_EQ(Bound(), "blue.d3dtx green.d3dtx");
    Run("ShaderOverrideTexture(box, 'red.d3dtx', 'grey.d3dtx')");
    EXPECT_EQ(Bound(), "grey.d3dtx green.d3dtx");
    // A replacement that cannot be found leaves the bound texture alone, so green stays.
    Run("ShaderSwapTexture(box, 'green.d3dtx', 'missing.d3dtx')");
    EXPECT_EQ(Bound(), "grey.d3dtx green.d3dtx");

    // What the box shows, read back texel by texel.
    Run("function Texel(t) local c = TextureGetPixel(t, 0.25, 0.25) "
        "return string.format('%g %g %g %g', c.r, c.g, c.b, c.a) end");
    // On a 2x2 texture, 0.25 and 0.25 fall in texel 0. Its value 0xFF0000FF reads as alpha, red,
    // green, blue from the high byte down, which gives 0 0 1 1.
    EXPECT_EQ(Eval("Texel('blue.d3dtx')"), "0 0 1 1");

    // The returned table holds the names the instances were made for. The first instance showed
    // grey at this point, yet its entry is red, and that is what lets the restore below bring back
    // the starting textures.
    Run("names = ShaderOverrideAllTextures(box, 'blue.d3dtx')");
    EXPECT_EQ(Eval("#names .. names[1] .. names[2]"), "2red.d3dtxgreen.d3dtx");
    EXPECT_EQ(Bound(), "blue.d3dtx blue.d3dtx");
    Run("ShaderRestoreAllTexturesFromTable(box, names)");
    EXPECT_EQ(Bound(), "red.d3dtx green.d3dtx");

    // These setters pick instances by the texture they show now. After the restore that is red at
    // index 0 and green at index 1, so the call for blue finds none and both offsets stay as they
    // were.
    Run("ShaderSetMoveU(box, 'green.d3dtx', 0.5) ShaderSetRotate(box, 'red.d3dtx', 2) "
        "ShaderSetMoveV(box, 'blue.d3dtx', 9) ShaderHideTexture(box, 'green.d3dtx', true)");
    EXPECT_EQ(BoxObject()->mTextureInstances[1]->mMoveU, 0.5f);
    EXPECT_EQ(BoxObject()->mTextureInstances[0]->mRotate, 2.0f);
    EXPECT_EQ(BoxObject()->mTextureInstances[0]->mMoveV, 0.0f) << "blue is not bound";
    EXPECT_TRUE(BoxObject()->mTextureInstances[1]->mbHidden);

    // Toon outlines: kept in a table, set, and given back.
    Run("kept = ShaderOverrideAllToonOutlineColors(box, {r = 0, g = 1, b = 0, a = 1})");
    // The outline colour is kept on the mesh's triangle sets, not on the box's texture instances,
    // so the checks read it from the loaded mesh. Its value before the override is opaque red.
    D3DMesh* mesh = BoxObject()->GetLoadedMesh();
    EXPECT_EQ(mesh->mTriangleSets[1].mToonOutlineColor, Color(0.0f, 1.0f, 0.0f, 1.0f));
    Run("ShaderRestoreAllToonOutlineColorsFromTable(box, kept)");
    EXPECT_EQ(mesh->mTriangleSets[1].mToonOutlineColor, Color(1.0f, 0.0f, 0.0f, 1.0f));
    // An unknown agent still gives back a table, an empty one, so a script can take its length or
    // pass it on without a nil check.
    EXPECT_EQ(Eval("#ShaderOverrideAllToonOutlineColors('Nobody', {r = 1, g = 1, b = 1, a = 1})"), "0");
    // With no agent to ask, the function answers with the fixed value 0.9.
    EXPECT_EQ(Eval("ShaderGetAverageAlphaBuffer('Nobody')"), "0.9");
}

TEST_F(ScriptShaderTest, MeshResourceFunctions)
{
    EXPECT_EQ(Eval("MeshGetVertCount('box.d3dmesh')"), "3");
    EXPECT_EQ(Eval("MeshGetVertCount('none.d3dmesh')"), "0");
    // The mode is set for the whole mesh and read back for one triangle set, whose index counts
    // from 0.
    Run("MeshSetAlphaMode('box.d3dmesh', 5)");
    EXPECT_EQ(Eval("MeshGetAlphaMode('box.d3dmesh', 0)"), "5");
    // With true as third argument the number is not stored: the mode reads 0 afterwards and not 3.
    Run("MeshSetAlphaMode('box.d3dmesh', 3, true)");
    EXPECT_EQ(Eval("MeshGetAlphaMode('box.d3dmesh', 1)"), "0");
    // Fractions are cut off, not rounded, so 2.9 is stored as 2.
    Run("MeshSetAlphaMode('box.d3dmesh', 2.9)");
    EXPECT_EQ(Eval("MeshGetAlphaMode('box.d3dmesh', 1)"), "2");
    // The mesh has sets 0 and 1, so 2 is the first index past the end. That gives nil, as does a
    // mesh that is not found.
    EXPECT_EQ(Eval("MeshGetAlphaMode('box.d3dmesh', 2)"), "nil");
    EXPECT_EQ(Eval("MeshGetAlphaMode('none.d3dmesh', 0)"), "nil");
    // Numbers no integer holds are no index and no mode.
    EXPECT_EQ(Eval("MeshGetAlphaMode('box.d3dmesh', 1e30)"), "nil");
    EXPECT_EQ(Eval("MeshGetAlphaMode('box.d3dmesh', -1e30)"), "nil");
    // A mode too large for an integer is stored as 0, replacing the 2 set above.
    Run("MeshSetAlphaMode('box.d3dmesh', 1e30)");
    EXPECT_EQ(Eval("MeshGetAlphaMode('box.d3dmesh', 0)"), "0");
    Run("MeshSetDiffuseTexture('box.d3dmesh', 'blue.d3dtx')");
    // The texture comes back as a value that TextureGetPixel accepts in place of a name. Blue at 1
    // and red at 0 prove that the mesh's red was replaced.
    Run("t = MeshGetDiffuseTexture('box.d3dmesh') c = TextureGetPixel(t, 0, 0)");
    EXPECT_EQ(Eval("c.b .. ' ' .. c.r"), "1 0");
    EXPECT_EQ(Eval("MeshGetDiffuseTexture('none.d3dmesh')"), "nil");
}

TEST_F(ScriptShaderTest, TexturesAndPhotos)
{
    // 0.75 across and 0 down is the second texel of the first row, the one grey texel that is
    // fully transparent.
    EXPECT_EQ(Eval("TextureGetPixel('grey.d3dtx', 0.75, 0).a"), "0");
    Run("c = TextureGetPixel('grey.d3dtx', 0.1, 0.1)");
    // Each channel of that texel is 0x80, and 128 / 255 rounds to 0.5020.
    EXPECT_EQ(Eval("string.format('%.4f %.4f', c.r, c.a)"), "0.5020 0.5020");
    // Coordinates run from 0 up to but not including 1. If 1 were clamped to the last texel, the
    // sum would be about 2 and not 0.
    Run("c = TextureGetPixel('grey.d3dtx', 1, 1)");
    EXPECT_EQ(Eval("c.r + c.g + c.b + c.a"), "0") << "outside the texture";
    Run("c = TextureGetPixel('none.d3dtx', 0, 0)");
    // A missing texture reads as opaque black, unlike a point outside a texture, whose alpha is 0.
    // Lua adds before it joins strings, so the three colours are summed first.
    EXPECT_EQ(Eval("c.r + c.g + c.b .. ' ' .. c.a"), "0 1");

    Z4Texture* red = mTextures[0].Get();
    Run("TextureSetMipMapping('red.d3dtx', true)");
    EXPECT_TRUE(red->mbIsMipMapped);
    EXPECT_EQ(Eval("TextureGetMipMapping('red.d3dtx')"), "true");
    Run("TextureSetMipMapping('red.d3dtx', false)");
    EXPECT_FALSE(red->mbIsMipMapped);
    EXPECT_EQ(Eval("TextureGetMipMapping('red.d3dtx')"), "false");
    EXPECT_EQ(Eval("TextureGetMipMapping('none.d3dtx')"), "nil");
    Run("TextureSetFiltering('red.d3dtx', true)");
    // Filtering shows up as state 2 of the texture's sampler block, 1 when on and 0 when off.
    EXPECT_EQ(red->mSamplerState.GetState(2), 1u);
    Run("TextureSetFiltering('red.d3dtx', false)");
    EXPECT_EQ(red->mSamplerState.GetState(2), 0u);

    // Opaque masks side by side touch nothing; on top of each other they
    // overlap; grey's transparent texel counts nowhere.
    EXPECT_EQ(Eval("TextureTestCollision('red.d3dtx', {x = 0, y = 0}, {x = 16, y = 16}, "
                   "'blue.d3dtx', {x = 17, y = 0}, {x = 16, y = 16})"),
              "0");
    // Both rectangles cover the same area here. The test asks for some overlap and leaves the
    // exact amount open.
    EXPECT_NE(Eval("TextureTestCollision('red.d3dtx', {x = 0, y = 0}, {x = 16, y = 16}, "
                   "'blue.d3dtx', {x = 0, y = 0}, {x = 16, y = 16})"),
              "0");
    // At offset 0 the two 2x2 masks lie on each other texel by texel. Red is opaque in all four
    // and grey in three, so 3 texels collide.
    EXPECT_EQ(Eval("TextureTestCollision2('red.d3dtx', 'grey.d3dtx', {x = 0, y = 0}, 1)"), "3");
    EXPECT_EQ(Eval("TextureTestCollision2('red.d3dtx', 'none.d3dtx', {x = 0, y = 0}, 1)"), "0");

    EXPECT_EQ(Eval("Photo_IsPhotoReady(1)"), "false");
    EXPECT_EQ(Eval("Photo_IsSlotUsed(1)"), "false");
    EXPECT_EQ(Eval("Photo_GetPhotoTexture(1)"), "nil");
    // These calls have to run without a script error; no result is checked.
    Run("Photo_CapturePhoto(1) Photo_SavePhotos() Photo_LoadPhotos()");
}

} // namespace
