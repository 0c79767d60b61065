// Triangle sets as shader parameters: the 47 answers of the interface, the
// base class's and a set's, against a table made from the rules; and the
// effect each of the 27 pass slots gets for a table of sets, each expected
// effect worked out here from the selection rules.
#include "support/ConsoleCapture.h"
#include "support/ResourceBytes.h"

#include "render/D3DMeshDescriptions.h"
#include "render/Z4EffectManager.h"
#include "render/Z4EffectTypes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Fixture for both tests. googletest builds a fresh object for each test, so the resource cache
// setup, the effect manager and the soft shadow flag are put in place before each body and undone
// after it.
class D3DMeshShaderParamsTest : public ResourceBytes::Fixture {
protected:
    // The base fixture comes up first and goes down last, so the effect manager lives wholly
    // inside it. If Initialize fails, the ASSERT leaves SetUp at once and googletest skips the
    // test body, but TearDown still runs.
    void SetUp() override
    {
        ResourceBytes::Fixture::SetUp();
        ASSERT_TRUE(Z4EffectManager::Initialize());
        RenderDevice::mbSoftShadows = false;
    }
    void TearDown() override
    {
        // The flag is a static of RenderDevice and outlives the fixture. The second test changes
        // it for each case and can leave early through an ASSERT while it is true, so it is reset
        // here as well as in SetUp.
        RenderDevice::mbSoftShadows = false;
        Z4EffectManager::Shutdown();
        ResourceBytes::Fixture::TearDown();
    }

    // A loaded texture under the name, owned by the cache.
    Handle<Z4Texture> Texture(const char* name)
    {
        // The object has to be registered before the handle is made, because the handle is built
        // from the name alone and not from the pointer. The second test asks for the same name in
        // several cases, env.d3dtx for one, so repeated names must keep working.
        ObjCacheMgr::Get()->AddCachedObject<Z4Texture>(String(name), new Z4Texture());
        return Handle<Z4Texture>(String(name));
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it exists during
    // the manager's start and shutdown too.
    ConsoleCaptureBase mConsole;
};

// The Text overloads turn each kind of answer into a string, so one table can hold them all.
// Streams print six significant digits by default: 0.1f comes out as 0.1, which lets the table use
// short literals, but a difference beyond the sixth digit goes unseen.
std::string Text(const Color& c)
{
    std::ostringstream out;
    out << c.r << "," << c.g << "," << c.b << "," << c.a;
    return out.str();
}

std::string Text(const Vector3& v)
{
    std::ostringstream out;
    out << v.x << "," << v.y << "," << v.z;
    return out.str();
}

std::string Text(const Vector2& v)
{
    std::ostringstream out;
    out << v.x << "," << v.y;
    return out.str();
}

// A stream drops trailing zeros, so 2.5f gives 2.5 where std::to_string would give 2.500000 and
// miss the table's text.
std::string Text(float f)
{
    std::ostringstream out;
    out << f;
    return out.str();
}

// Words instead of digits keep a boolean answer distinct from a numeric 0 or 1.
std::string Text(bool b)
{
    return b ? "true" : "false";
}

std::string Text(int i)
{
    return std::to_string(i);
}

// Object pointers of other types land here and not in the bool overload, since C++ ranks the
// conversion to const void* above the one to bool. Without this overload a pointer would silently
// print as true or false.
std::string Text(const void* p)
{
    std::ostringstream out;
    out << p;
    return out.str();
}

// The set's fields are given values that differ from the base class's answers, so a getter that
// falls through to the base shows up. Only four rows expect the same from both:
// IsRenderObjectParams, GetColorScale, GetDefaultVector and GetDefaultColor.
TEST_F(D3DMeshShaderParamsTest, EveryAnswerOfTheBaseAndOfATriangleSet)
{
    D3DMesh::TriangleSet set;
    set.mfBumpHeight = 2.5f;
    set.mhBumpMap = Texture("bump.d3dtx");
    // This handle decides two rows, GetLightMap and HasLightMap; no separate flag is set for the
    // second.
    set.mhLightMap = Texture("light.d3dtx");
    set.mhOutlineDiscontinuityMap = Texture("outline.d3dtx");
    set.mfEccentricity = 0.3f;
    set.mSpecularColor = Color(0.1f, 0.2f, 0.3f, 1.0f);
    set.mAmbientColor = Color(0.4f, 0.5f, 0.6f, 1.0f);
    set.mbSelfIlluminated = true;
    set.mAlphaMode = RenderDevice::kBlendAdd;
    set.mhEnvMap = Texture("env.d3dtx");
    set.mhSpecularColorMap = Texture("spec.d3dtx");
    set.mhAmbientMap = Texture("ambient.d3dtx");
    set.mhDiffuseMap = Texture("diffuse.d3dtx");
    set.mfReflectivity = 0.7f;
    set.mToonSphericalNormals = true;
    set.mToonSphericalNormalBoneName = "neck";
    set.mToonSphericalNormalCenter = Vector3(1.0f, 2.0f, 3.0f);
    set.mBoundingSphere.mCenter = Vector3(4.0f, 5.0f, 6.0f);
    set.mBoundingSphere.mRadius = 7.0f;
    set.mLightingGroup = Symbol("hall");
    set.mReceiveShadowIntensity = 0.25f;
    // False here because the base class answers true; true would not tell the two apart.
    set.mReceiveShadows = false;
    set.mhToonLightQuantized = Texture("ramp.d3dtx");
    set.mToonOutlineColor = Color(0.0f, 1.0f, 0.0f, 1.0f);
    set.mToonMaterialColor = Color(0.2f, 0.2f, 0.2f, 1.0f);
    // The getter reports half of this, so 5 must come back as 2.5. The check on a new set further
    // down expects 1.5 by the same halving, which means a default size of 3.
    set.mToonOutlineSize = 5.0f;
    set.mToonOffset = Vector2(0.5f, -0.5f);
    set.mToonMaxZConstOutlineSize = 8.0f;
    set.mToonMinZConstOutlineSize = 1.5f;
    set.mbToonRendering = true;
    set.mSubsurfaceScateringRadius = 0.125f;
    set.mhSubsurfaceScateringMap = Texture("sss.d3dtx");
    set.mNeedSWSkinning = true;
    set.mNeedComputeOutline = true;
    set.mNeedRenderOutline = true;
    set.mGlowIntensity = 0.9f;
    set.mbBumpAsNormalMap = true;
    set.mSpecularOnAlpha = 0.6f;

    using Answer = std::function<std::string(const ShaderParams&)>;
    // One getter with its two expected texts. The answer takes a const ShaderParams&, so the same
    // call goes through virtual dispatch to the base object or to the set.
    struct Row {
        const char* name;
        Answer answer;
        std::string base;
        std::string triangleSet;
    };
    // The expected text is the address held by the set's own handle, so a texture row checks that
    // the getter returns that very object.
    auto texture = [](const Handle<Z4Texture>& h) { return Text(static_cast<const void*>(h.Get())); };
    // How a null pointer prints depends on the standard library, so the text is produced here and
    // not written as a literal.
    const std::string null = Text(static_cast<const void*>(nullptr));
    // The texture addresses are read while this array is built, so the set must be completely
    // filled before this point. The matrix rows expect the addresses of RenderDevice's static
    // matrices, not copies of them.
    const Row rows[] = {
        {"GetBumpHeight", [](const ShaderParams& p) { return Text(p.GetBumpHeight()); }, "0", "2.5"},
        {"GetBumpMap", [](const ShaderParams& p) { return Text(p.GetBumpMap()); }, null, texture(set.mhBumpMap)},
        {"GetLightMap", [](const ShaderParams& p) { return Text(p.GetLightMap()); }, null, texture(set.mhLightMap)},
        {"GetOutlineDiscontinuityMap", [](const ShaderParams& p) { return Text(p.GetOutlineDiscontinuityMap()); },
         null, texture(set.mhOutlineDiscontinuityMap)},
        {"GetEccentricity", [](const ShaderParams& p) { return Text(p.GetEccentricity()); }, "0", "0.3"},
        {"GetSpecularColor", [](const ShaderParams& p) { return Text(p.GetSpecularColor()); }, "0,0,0,1",
         "0.1,0.2,0.3,1"},
        {"GetAmbientColor", [](const ShaderParams& p) { return Text(p.GetAmbientColor()); }, "0,0,0,1",
         "0.4,0.5,0.6,1"},
        {"IsSelfIlluminated", [](const ShaderParams& p) { return Text(p.IsSelfIlluminated()); }, "false", "true"},
        {"HasLightMap", [](const ShaderParams& p) { return Text(p.HasLightMap()); }, "false", "true"},
        {"IsRenderObjectParams", [](const ShaderParams& p) { return Text(p.IsRenderObjectParams()); }, "false",
         "false"},
        {"GetAlphaMode", [](const ShaderParams& p) { return Text(p.GetAlphaMode()); }, "0", "5"},
        {"GetEnvMap", [](const ShaderParams& p) { return Text(p.GetEnvMap()); }, null, texture(set.mhEnvMap)},
        {"GetSpecularColorMap", [](const ShaderParams& p) { return Text(p.GetSpecularColorMap()); }, null,
         texture(set.mhSpecularColorMap)},
        {"GetAmbientMap", [](const ShaderParams& p) { return Text(p.GetAmbientMap()); }, null,
         texture(set.mhAmbientMap)},
        {"GetDiffuseMap", [](const ShaderParams& p) { return Text(p.GetDiffuseMap()); }, null,
         texture(set.mhDiffuseMap)},
        {"GetReflectivity", [](const ShaderParams& p) { return Text(p.GetReflectivity()); }, "0", "0.7"},
        {"GetColorScale", [](const ShaderParams& p) { return Text(p.GetColorScale()); }, "1,1,1", "1,1,1"},
        {"GetDefaultVector", [](const ShaderParams& p) { return Text(p.GetDefaultVector()); }, "0,0,0", "0,0,0"},
        {"GetDefaultColor", [](const ShaderParams& p) { return Text(p.GetDefaultColor()); }, "1,1,1,1", "1,1,1,1"},
        {"GetProjectionMatrix", [](const ShaderParams& p) { return Text(p.GetProjectionMatrix()); }, null,
         Text(static_cast<const void*>(&RenderDevice::mProjectionMatrix))},
        {"GetViewMatrix", [](const ShaderParams& p) { return Text(p.GetViewMatrix()); }, null,
         Text(static_cast<const void*>(&RenderDevice::mViewMatrix))},
        {"GetWorldMatrix", [](const ShaderParams& p) { return Text(p.GetWorldMatrix()); }, null,
         Text(static_cast<const void*>(&RenderDevice::mWorldMatrix))},
        {"UsesToonSphericalNormals", [](const ShaderParams& p) { return Text(p.UsesToonSphericalNormals()); },
         "false", "true"},
        {"GetToonSphericalNormalBoneName",
         [](const ShaderParams& p) { return std::string(p.GetToonSphericalNormalBoneName().c_str()); }, "", "neck"},
        {"GetToonSphericalNormalCenter", [](const ShaderParams& p) { return Text(p.GetToonSphericalNormalCenter()); },
         "0,0,0", "1,2,3"},
        {"GetBoundingSphereCenter", [](const ShaderParams& p) { return Text(p.GetBoundingSphereCenter()); }, "0,0,0",
         "4,5,6"},
        {"GetBoundingSphereRadius", [](const ShaderParams& p) { return Text(p.GetBoundingSphereRadius()); }, "0",
         "7"},
        {"GetLightingGroup",
         [](const ShaderParams& p) {
             // Two digits: the first says whether the group equals hall, the second whether it
             // equals an empty Symbol. The base gives 01 and the set 10, so neither comparison can
             // pass by answering the same for both.
             std::string text = Text(static_cast<int>(p.GetLightingGroup() == Symbol("hall")));
             return text.append(Text(static_cast<int>(p.GetLightingGroup() == Symbol())));
         },
         "01", "10"},
        {"GetReceiveShadowIntensity", [](const ShaderParams& p) { return Text(p.GetReceiveShadowIntensity()); }, "1",
         "0.25"},
        {"GetReceiveShadows", [](const ShaderParams& p) { return Text(p.GetReceiveShadows()); }, "true", "false"},
        {"GetToonLightQuantizedMap", [](const ShaderParams& p) { return Text(p.GetToonLightQuantizedMap()); }, null,
         texture(set.mhToonLightQuantized)},
        {"GetToonOutlineColor", [](const ShaderParams& p) { return Text(p.GetToonOutlineColor()); }, "1,1,1,1",
         "0,1,0,1"},
        {"GetToonMaterialColor", [](const ShaderParams& p) { return Text(p.GetToonMaterialColor()); }, "1,1,1,1",
         "0.2,0.2,0.2,1"},
        {"GetToonOutlineHalfSize", [](const ShaderParams& p) { return Text(p.GetToonOutlineHalfSize()); }, "1",
         "2.5"},
        {"GetToonOffset", [](const ShaderParams& p) { return Text(p.GetToonOffset()); }, "0,0", "0.5,-0.5"},
        {"GetToonMaxZConstOutlineSize", [](const ShaderParams& p) { return Text(p.GetToonMaxZConstOutlineSize()); },
         "0", "8"},
        {"GetToonMinZConstOutlineSize", [](const ShaderParams& p) { return Text(p.GetToonMinZConstOutlineSize()); },
         "0", "1.5"},
        {"IsToonRendering", [](const ShaderParams& p) { return Text(p.IsToonRendering()); }, "false", "true"},
        {"GetSubsurfaceScatteringRadius",
         [](const ShaderParams& p) { return Text(p.GetSubsurfaceScatteringRadius()); }, "0", "0.125"},
        {"GetSubsurfaceScatteringMap", [](const ShaderParams& p) { return Text(p.GetSubsurfaceScatteringMap()); },
         null, texture(set.mhSubsurfaceScateringMap)},
        {"NeedSWSkinning", [](const ShaderParams& p) { return Text(p.NeedSWSkinning()); }, "false", "true"},
        {"NeedComputeOutline", [](const ShaderParams& p) { return Text(p.NeedComputeOutline()); }, "false", "true"},
        {"NeedRenderOutline", [](const ShaderParams& p) { return Text(p.NeedRenderOutline()); }, "false", "true"},
        {"GetGlowIntensity", [](const ShaderParams& p) { return Text(p.GetGlowIntensity()); }, "0", "0.9"},
        {"IsBumpAsNormalMap", [](const ShaderParams& p) { return Text(p.IsBumpAsNormalMap()); }, "false", "true"},
        {"GetSpecularOnAlpha", [](const ShaderParams& p) { return Text(p.GetSpecularOnAlpha()); }, "0", "0.6"},
    };
    // With the destructor, the interface's 47 operations.
    EXPECT_EQ(std::size(rows) + 1, 47u);
    // The interface can be instantiated itself, so its built-in answers are asked directly,
    // without a helper class.
    const ShaderParams base;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.answer(base), row.base);
        EXPECT_EQ(row.answer(set), row.triangleSet);
        // A texture that failed to load would give null in both the expected and the actual text,
        // and the comparison above would still pass. The check runs for all rows, and some
        // libraries print a null pointer as 0, so a new row whose set column is 0 could fail here.
        EXPECT_NE(row.triangleSet, null) << "every texture of the set is loaded";
    }

    // A new set's outline half size; the textures by role.
    EXPECT_EQ(D3DMesh::TriangleSet().GetToonOutlineHalfSize(), 1.5f);
    // Comparing the cache records, not the texture pointers, shows that both handles refer to the
    // same cache entry.
    EXPECT_EQ(set.GetTextureByRole(D3DMesh::TriangleSet::eRoleEnv).GetHandleObjectInfo(),
              set.mhEnvMap.GetHandleObjectInfo());
    EXPECT_EQ(set.GetTextureByRole(D3DMesh::TriangleSet::eRoleSpecularColor).GetHandleObjectInfo(),
              set.mhSpecularColorMap.GetHandleObjectInfo());
    // Role 9 must give a handle on the cache's null record, not one of the set's textures.
    EXPECT_EQ(set.GetTextureByRole(9).GetHandleObjectInfo(), ObjCacheMgr::Get()->GetNullRecord());
}

// Each case prepares one mesh with one set and lets RefreshEffects choose the effects. The test
// then derives the feature bits and the effect names separately from the untouched input and
// compares them slot by slot.
TEST_F(D3DMeshShaderParamsTest, EachPassSlotGetsTheEffectTheRulesGive)
{
    // The callback gets the mesh as well as the set because the skinning bit depends on the mesh.
    // Soft shadows are a separate field since they are global renderer state.
    struct Case {
        const char* name;
        std::function<void(D3DMesh&, D3DMesh::TriangleSet&)> make;
        bool softShadows;
    };
    const Case cases[] = {
        {"a plain set", [](D3DMesh&, D3DMesh::TriangleSet&) {}, false},
        {"every map, skinned, inverse alpha test",
         [this](D3DMesh& mesh, D3DMesh::TriangleSet& s) {
             mesh.mbDeformable = true;
             s.mhLightMap = Texture("lm.d3dtx");
             s.mhBumpMap = Texture("bm.d3dtx");
             s.mhEnvMap = Texture("env.d3dtx");
             s.mhSpecularColorMap = Texture("scm.d3dtx");
             s.mfReflectivity = 0.5f;
             // The radius and the bump map would allow scattering, but the light map set above
             // rules it out, so bit 0x40 must stay clear.
             s.mSubsurfaceScateringRadius = 1.0f;
             s.mAlphaMode = RenderDevice::kBlendInvAlphaTest;
         },
         false},
        {"reflectivity 0.01 is not reflective; screen-space coordinates; scattering",
         [this](D3DMesh&, D3DMesh::TriangleSet& s) {
             // Exactly on the limit, and the rule is strictly greater. The environment and
             // specular maps below therefore add no bits; the set's own values leave 0x2 for the
             // bump map and 0x40 for scattering.
             s.mfReflectivity = 0.01f;
             s.mhSpecularColorMap = Texture("scm.d3dtx");
             s.mhEnvMap = Texture("env.d3dtx");
             s.mhBumpMap = Texture("bm.d3dtx");
             s.mSubsurfaceScateringRadius = 0.5f;
             s.mUVGenMode = D3DMesh::TriangleSet::eUVGENPositionCameraSpace;
             s.mAlphaMode = RenderDevice::kBlendAlpha;
             // Zero is the value that clears the outline bit 0x80.
             s.mToonOutlineSize = 0.0f;
         },
         true},
        {"toon from its ramp, rigid parts",
         [this](D3DMesh& mesh, D3DMesh::TriangleSet& s) {
             mesh.mbDeformable = true;
             // The mesh is deformable, but this flag cancels the skinning bit 0x1. The rule below
             // tests it as the literal 0x20000, so the two must stay equal.
             mesh.mFlags.Set(D3DMesh::kFlagUnskinnedParts);
             s.mhToonLightQuantized = Texture("ramp.d3dtx");
             // The Env variant of the toon effect needs both this shade count and the environment
             // lighting on the next line. Toon itself comes from the ramp, as mbToonRendering is
             // not set here.
             s.mToonNumShades = D3DMesh::TriangleSet::kNumToonShadesUseTexture;
             s.mToonEnvLighting = true;
             s.mAlphaMode = RenderDevice::kBlendAlphaAlphaTest;
         },
         false},
        {"toon from its flag, black specular",
         [](D3DMesh&, D3DMesh::TriangleSet& s) {
             s.mbToonRendering = true;
             s.mfReflectivity = 0.5f;
             // Reflective, but with no specular map and zero luminance, so bit 0x20 must stay
             // clear.
             s.mSpecularColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
             s.mAlphaMode = RenderDevice::kBlendNormal;
         },
         false},
        {"coloured specular without its map",
         [](D3DMesh&, D3DMesh::TriangleSet& s) {
             s.mfReflectivity = 0.5f;
             // A faint blue is enough: 0.11 * 0.1 = 0.011 is above zero, so 0x20 is set, without
             // the 0x4 that a specular map brings.
             s.mSpecularColor = Color(0.0f, 0.0f, 0.1f, 1.0f);
         },
         false},
    };
    const int32_t technique = Z4EffectTypes::GetCurrentTechnique();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderDevice::mbSoftShadows = c.softShadows;
        D3DMesh mesh;
        D3DMesh::TriangleSet stored;
        c.make(mesh, stored);
        // The list keeps its own copy, so stored remains the plain input after the refresh.
        // Expected values below come from stored and results from set; mixing them up would
        // compare the refresh with itself.
        mesh.mTriangleSets.Add(stored);
        mesh.RefreshEffects();
        EXPECT_EQ(mesh.GetEffectLevel(), technique);
        const D3DMesh::TriangleSet& set = mesh.mTriangleSets[0];

        // The rules, from the stored values.
        const bool lightMap = !stored.mhLightMap.IsEmpty(), bump = !stored.mhBumpMap.IsEmpty();
        const bool env = !stored.mhEnvMap.IsEmpty(), specularMap = !stored.mhSpecularColorMap.IsEmpty();
        // Either source makes the set toon. After the refresh the set's own flag must be true even
        // if only the ramp was given, which the comparison of mbToonRendering checks.
        const bool toon = stored.mbToonRendering || !stored.mhToonLightQuantized.IsEmpty();
        const bool reflective = stored.mfReflectivity > 0.01f;
        const Color& sc = stored.mSpecularColor;
        const bool luminous = 0.3f * sc.r + 0.59f * sc.g + 0.11f * sc.b > 0.0f;
        const bool scattering = stored.mSubsurfaceScateringRadius > 1e-6f && bump && !lightMap;
        // For the case with every map this gives 0x1, 0x2, 0x8 and 0x10, plus 0x80 from the
        // default outline size; the specular map adds 0x24 below, for 0xBF in all.
        uint32_t features = (lightMap ? 0x8u : 0u) |
                            (mesh.mbDeformable && !mesh.mFlags.Has(0x20000) ? 0x1u : 0u) | (bump ? 0x2u : 0u) |
                            (env && reflective ? 0x10u : 0u) | (scattering ? 0x40u : 0u) |
                            (stored.mToonOutlineSize > 0.0f ? 0x80u : 0u);
        // The map is tested first and wins whatever the specular colour is. 0x24 is the specular
        // bit 0x20 together with 0x4 for the map.
        if (reflective && specularMap)
            features |= 0x24;
        else if (reflective && luminous)
            features |= 0x20;
        EXPECT_EQ(set.mEffectFeatures, features);
        EXPECT_EQ(set.mbToonRendering, toon);

        // Order matters: toon is decided before the UV mode, so a toon set never gets the
        // screen-space effect.
        const char* base = toon ? (stored.mToonNumShades == 6 && stored.mToonEnvLighting ? "NPRenderingEnv"
                                                                                         : "NPRendering")
                                : stored.mUVGenMode == 1 ? "FXScreenSpaceUV"
                                                         : "NormalMap3Lights";
        const int32_t alpha = stored.mAlphaMode;
        const char* preZ = alpha == 2 || alpha == 3 || alpha == 4 ? "ScenePreZAlphaTest" : "ScenePreZ";
        const char* glow = alpha == 1 ? "SceneGlowAlphaBlend" : alpha == 3 ? "SceneGlowAlphaTest" : "SceneGlow";
        // Slot 1 is filled only for a scattering set under technique 0; otherwise it must stay
        // empty, as slot 2 always does.
        const char* slotOne = scattering && technique == 0 ? "DynamicLightMap" : nullptr;
        // The position in the array is the slot number. Soft shadows change slots 10 and 11 only,
        // and the base effect stands in slots 3, 7, 8, 14, 16 and 18. The loop below runs to
        // kPassSlotCount, so a change to the slots must be matched here in the same order.
        const char* expected[27] = {
            preZ, slotOne, nullptr, base, "SceneVelocity", "SceneVelocityAlpha", "SceneSortedAlpha", base, base,
            "SceneSpotLight", c.softShadows ? "SceneSoftShadowMap" : "SceneShadowMap",
            c.softShadows ? "SceneSoftShadowBuffer" : "SceneShadowBuffer", "SceneShadowBufferHQ", preZ, base,
            "SceneShadowBufferAlpha", base, glow, base, "Scene2DShadow", "SceneNormal", "SceneDepth",
            "SceneDepthVisibility", "SceneFlatColor", "SceneEnvLighting", "SceneFlatColorNoAlpha",
            "SceneFlatColorClearAlpha"};
        for (int slot = 0; slot < D3DMesh::kPassSlotCount; ++slot) {
            SCOPED_TRACE(slot);
            if (expected[slot] == nullptr) {
                EXPECT_TRUE(set.mEffects[slot].IsEmpty());
                continue;
            }
            // Effect types are found by name, so the table above does not depend on their
            // numbering. An unknown name leaves -1, and the ASSERT then ends the whole test before
            // that value is used to build a resource name.
            int32_t type = -1;
            for (int32_t t = 0; t < kEffectTypeCount; ++t)
                if (std::string(Z4EffectTypeInfo::Get(t).mName) == expected[slot])
                    type = t;
            ASSERT_GE(type, 0);
            // The cache keeps resource names in lower case.
            std::string name = Z4EffectTypes::GetEffectResourceName(type, features, technique).c_str();
            for (char& ch : name)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            // The expected name is built from type, features and technique together, so this
            // compares the full choice for the slot and not just the kind of effect.
            EXPECT_EQ(std::string(set.mEffects[slot].GetObjectName().c_str()), name);
        }
    }
}

} // namespace
