// The apply step of the effect parameter interfaces and the effect's Draw of
// a render item, on the recording back end: which groups go up, in which
// order, when a key match or an unused kind skips them, what a pass end
// forgets; the state-key hash against hand-expanded FNV-1; the item's
// variance; and the device calls Draw makes for the item's vertex input and
// draw records.
#include "EffectTestSupport.h"
#include "RenderDeviceSupport.h"
#include "support/ResourceBytes.h"

#include "EffectBuild.h"
#include "core/LinearHeap.h"
#include "render/Z4EffectBinaryData.h"
#include "render/Z4EffectParameterInterface.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4HlslEffect_D3D.h"
#include "render/Z4IndexBuffer.h"
#include "render/Z4RenderInst.h"
#include "render/Z4VertexBuffer.h"

#include <memory>
#include <string>
#include <vector>

using namespace RenderTest;
using ResourceBytes::Bytes;
using namespace EffectShaders;

namespace {

// Values go through the state-key hash, through probe groups and through an effect built from
// assembled shaders, and come back as keys or as lines of the recorded device trace. The hash test
// replays each fold by hand. The apply and draw tests call MakeEffect, link ProbeInterface objects
// or plain groups to a Z4RenderInst and compare what the trace gained after a mark. A run goes
// Begin, BeginPass, ApplyAll or Draw, ResetAppliedState, End. Applied keys and shadow registers
// are static, so they have to be cleared between runs. kP is the multiplier of the reference hash.
constexpr uint32_t kP = 16777619u;

// ---- State-key hash -----------------------------------------------------------------

TEST(Z4StateKeyHashTest, FoldsFollowFnv1WithRealsAsTwoHalves)
{
    struct Case {
        const char* mName;
        void (*mFold)(Z4StateKeyHash&);
        std::vector<uint32_t> mSteps; // the values XORed in, in order
    };
    // A real goes in as the high half of its bits and then the low half: -2.5 is 0xC0200000, so
    // 0xC020 and then 0. A zero step still multiplies, so the zeros have to be listed. A u32 is
    // one step and is not split into bytes.
    const Case cases[] = {
        {"nothing", [](Z4StateKeyHash&) {}, {}},
        {"real 1.0 (0x3F800000)", [](Z4StateKeyHash& h) { h.FoldReal(1.0f); }, {0x3F80, 0x0000}},
        {"real -2.5 (0xC0200000)", [](Z4StateKeyHash& h) { h.FoldReal(-2.5f); }, {0xC020, 0x0000}},
        {"u32 whole", [](Z4StateKeyHash& h) { h.FoldU32(0xDEADBEEF); }, {0xDEADBEEF}},
        {"byte", [](Z4StateKeyHash& h) { h.FoldByte(0xAB); }, {0xAB}},
        {"bool", [](Z4StateKeyHash& h) { h.FoldBool(true); }, {1}},
        {"vector x, y, z", [](Z4StateKeyHash& h) { h.FoldVector3(Vector3(1.0f, 0.0f, -2.5f)); },
         {0x3F80, 0, 0, 0, 0xC020, 0}},
        {"colour r, g, b, a", [](Z4StateKeyHash& h) { h.FoldColor(Color{1.0f, 0.0f, 0.0f, 1.0f}); },
         {0x3F80, 0, 0, 0, 0, 0, 0x3F80, 0}},
    };
    for (const Case& c : cases) {
        uint32_t expected = 0x811C9DC5u;
        // Multiplying before the XOR is what makes this FNV-1; the other order, FNV-1a, gives
        // different keys. The product wraps at 32 bits. With no steps the expected value stays at
        // the starting basis, which is what a fresh hash must return.
        for (uint32_t step : c.mSteps)
            expected = (expected * kP) ^ step;
        Z4StateKeyHash hash;
        c.mFold(hash);
        EXPECT_EQ(hash.Get(), expected) << c.mName;
    }

    // Matrices go in row by row: entry 1 (row 0, column 1) before entry 4.
    Matrix4 m;
    // Both matrices hold the same values and differ only in where the extra 1.0 sits, so a fold
    // that ignored position would give equal keys.
    m.mEntries[1] = 1.0f;
    Matrix4 t;
    t.mEntries[4] = 1.0f;
    Z4StateKeyHash a;
    a.FoldMatrix(m);
    Z4StateKeyHash b;
    b.FoldMatrix(t);
    EXPECT_NE(a.Get(), b.Get());

    // Pointers by identity: equal objects at two addresses key differently.
    const int first = 7;
    // Two objects alive at the same time have different addresses even when their values are
    // equal, so a fold that read through the pointer would make the two keys match.
    const int second = 7;
    Z4StateKeyHash p;
    p.FoldPointer(&first);
    Z4StateKeyHash q;
    q.FoldPointer(&second);
    EXPECT_NE(p.Get(), q.Get());
}

// ---- Fixtures ---------------------------------------------------------------------

// One group: writes one vector parameter, keyed by its value; counts its
// applies and remembers the previous interface it was handed.
class ProbeInterface : public Z4EffectParameterInterface {
public:
    // A new probe has not been keyed yet: GetStateKey has to run before the probe is applied or
    // its variance is read.
    ProbeInterface(int32_t id, const Vector4& value, uint32_t variance = 0) : mId(id), mValue(value)
    {
        mRaisedVariance = variance;
    }

    // Stores the key and the variance as well as returning the key. Neither the id nor the
    // variance is folded, so two probes of one kind with equal values count as the same state.
    uint32_t GetStateKey() override
    {
        Z4StateKeyHash hash;
        hash.FoldVector4(mValue);
        mStateKey = hash.Get();
        mVariance = mRaisedVariance;
        return mStateKey;
    }
    // Writes without comparing anything, so each call is one the apply step decided not to skip,
    // and mApplies counts exactly those. The parameter set goes unused because the probe writes a
    // single parameter.
    void Apply(Z4Effect& effect, const Z4EffectParameterSet&, const Z4EffectParameterInterface* previous) override
    {
        ++mApplies;
        mpPrevious = previous;
        effect.SetVector(mId, mValue);
    }

    int32_t mId;
    Vector4 mValue;
    uint32_t mRaisedVariance = 0;
    int mApplies = 0;
    // Null before the first apply and also when the kind had nothing applied in the pass, so read
    // it together with mApplies.
    const Z4EffectParameterInterface* mpPrevious = nullptr;
};


class ApplyStepTest : public EffectDeviceFixture {
protected:
    // Destroys the effect while the device fixture is still set up, then clears the state the
    // effect class shares between its objects, and only then tears down the base fixture.
    void TearDown() override
    {
        mEffect.reset();
        Z4HlslEffect_D3D::ResetSharedState();
        EffectDeviceFixture::TearDown();
    }

    // The vertex shader reads the world-view-projection matrix (matrices,
    // c0-c3) and the light intensity (lights, c4); the pixel shader the
    // colour-plane colour (screen space, c0) and the diffuse colour
    // (material, c1). Position and texture coordinates come in.
    Z4HlslEffect_D3D& MakeEffect(int passes, const Z4RenderStateBlock& block = {},
                                 const Z4RenderStateBlock& mask = Z4RenderStateBlock(0, 0, 0))
    {
        // Every pass gets the same two programs. The byte vectors live until Create has returned,
        // so the pointers handed to SetData stay valid throughout.
        const Bytes vertex = Assembled(kVertexSource);
        const Bytes pixel = Assembled(kPixelSource);
        Z4EffectBinaryDataHlsl_D3D data;
        for (int i = 0; i < passes; ++i) {
            Z4EffectBinaryDataCg::Pass pass;
            pass.mVertexProgram.SetData(vertex.data(), int32_t(vertex.size()));
            pass.mFragmentProgram.SetData(pixel.data(), int32_t(pixel.size()));
            pass.mVertexDecl.mStreamFlags = 0x3;
            // Each entry pairs a parameter id with its first register. The matrix takes four
            // registers from c0, so c4 is the first one free for the light intensity.
            pass.mVertexParameters.Add({eParamWorldViewProjectionMatrix, 0});
            pass.mVertexParameters.Add({eParamLightIntensity, 4});
            pass.mFragmentParameters.Add({eParamFXColorPlaneColor, 0});
            pass.mFragmentParameters.Add({eParamMaterialDiffuseColor, 1});
            pass.mStateBlock = block;
            pass.mStateMask = mask;
            data.mPasses.Add(pass);
        }
        // Create runs before reset drops an earlier effect; a reference returned by an earlier
        // call dangles after this line.
        mEffect.reset(Z4HlslEffect_D3D::Create(data, eEffectFX_Color, 0));
        // Fills the effect's own set with the ids its passes read. The four parameters above put
        // matrices, material, lights and screen space in use and leave skinning out.
        mEffect->GetUsedParameters(mEffect->mUsedParameters);
        // An EXPECT and not an ASSERT: a fatal assertion returns without a value, which a function
        // returning a reference does not allow.
        EXPECT_TRUE(mEffect->IsValid());
        return *mEffect;
    }

    // Eight vertices of position (float x3) and texture coordinates (float x2).
    static void MakeVertices(Z4VertexBuffer& vertices)
    {
        // Three floats take 12 bytes, so the second component starts at offset 12 and the vertex
        // is 12 + 8 = 20 bytes, the stride passed to Create.
        vertices.SetComponent(0, 0, 3, Z4VertexComponent::eVTypeFloat);
        vertices.SetComponent(1, 12, 2, Z4VertexComponent::eVTypeFloat);
        ASSERT_TRUE(vertices.Create(8, 20, 1, 0));
    }

    std::vector<std::string> Uploads(size_t from) const
    {
        return Only({Trace().begin() + std::ptrdiff_t(from), Trace().end()},
                    {"SetVertexShaderConstantF", "SetPixelShaderConstantF"});
    }
    // Matches by the start of the line, so the prefix Draw takes in both DrawPrimitive and
    // DrawIndexedPrimitive.
    std::vector<std::string> Lines(size_t from, std::initializer_list<const char*> prefixes) const
    {
        return Only({Trace().begin() + std::ptrdiff_t(from), Trace().end()}, prefixes);
    }

    // An item with one probe per kind the effect uses, plus a skinning probe
    // the effect has no parameter for.
    struct ProbedItem {
        ProbeInterface mMatrices{eParamWorldViewProjectionMatrix, Vector4(1, 2, 3, 4)};
        ProbeInterface mSkinning{eParamSkinningMatrices, Vector4(9, 9, 9, 9)};
        ProbeInterface mMaterial{eParamMaterialDiffuseColor, Vector4(0.5f, 0.25f, 0, 1)};
        ProbeInterface mLights{eParamLightIntensity, Vector4(2, 2, 2, 2)};
        ProbeInterface mScreen{eParamFXColorPlaneColor, Vector4(1, 0, 1, 1)};
        // Holds raw pointers to the probes beside it, so a copy of the whole struct would still
        // point at the first one's probes.
        Z4RenderInst mItem;

        ProbedItem()
        {
            // The keys must exist before the item is applied, since ApplyAll compares stored keys
            // and does not compute them.
            for (ProbeInterface* probe : {&mMatrices, &mSkinning, &mMaterial, &mLights, &mScreen})
                probe->GetStateKey();
            mItem.mpMatrices = &mMatrices;
            mItem.mpSkinning = &mSkinning;
            mItem.mpMaterial = &mMaterial;
            mItem.mpLights = &mLights;
            mItem.mpScreenSpace = &mScreen;
        }
    };

    std::unique_ptr<Z4HlslEffect_D3D> mEffect;
};

// ---- Apply step -----------------------------------------------------------------------

TEST_F(ApplyStepTest, UsedKindsGoUpInKindOrderAndAKindTheEffectDoesNotUseIsNotApplied)
{
    Z4HlslEffect_D3D& effect = MakeEffect(1);
    ProbedItem probed;
    ASSERT_EQ(effect.Begin(), 1);
    effect.BeginPass(0);
    const size_t mark = Trace().size();
    EXPECT_TRUE(Z4EffectParameterInterface::ApplyAll(effect, probed.mItem));
    // Matrices (vertex c0-c3), material (pixel c1), lights (vertex c4),
    // screen space (pixel c0): one upload per shader and kind.
    const std::vector<std::string> expected = {
        "SetVertexShaderConstantF 0 [1 2 3 4 0 0 0 0 0 0 0 0 0 0 0 0]",
        "SetPixelShaderConstantF 1 [0.5 0.25 0 1]",
        "SetVertexShaderConstantF 4 [2 2 2 2]",
        "SetPixelShaderConstantF 0 [1 0 1 1]",
    };
    // The matrix probe sets one vector on a parameter of four registers, so all 16 floats go up
    // and the 12 it did not write are zero.
    EXPECT_EQ(Uploads(mark), expected);
    EXPECT_EQ(probed.mSkinning.mApplies, 0) << "the effect reads no skinning parameter";
    EXPECT_EQ(Z4EffectParameterInterface::GetAppliedKey(eKindSkinning), 0u);
    for (ProbeInterface* probe : {&probed.mMatrices, &probed.mMaterial, &probed.mLights, &probed.mScreen}) {
        EXPECT_EQ(probe->mApplies, 1);
        EXPECT_EQ(probe->mpPrevious, nullptr) << "first of the pass";
    }
    EXPECT_EQ(Z4EffectParameterInterface::GetAppliedInterface(eKindLights), &probed.mLights);
    // Must come before End: it closes the current pass as well as clearing the keys.
    Z4EffectParameterInterface::ResetAppliedState(effect);
    effect.End();
}

TEST_F(ApplyStepTest, EqualKeysInOnePassUploadNothingAndADifferentKeyIsHandedThePreviousInterface)
{
    Z4HlslEffect_D3D& effect = MakeEffect(1);
    ProbedItem first;
    ProbedItem second; // other objects, equal states
    effect.Begin();
    effect.BeginPass(0);
    Z4EffectParameterInterface::ApplyAll(effect, first.mItem);

    size_t mark = Trace().size();
    EXPECT_FALSE(Z4EffectParameterInterface::ApplyAll(effect, second.mItem));
    EXPECT_TRUE(Uploads(mark).empty());
    EXPECT_EQ(second.mLights.mApplies, 0);

    second.mLights.mValue = Vector4(3, 3, 3, 3);
    // Keying again after the change is what lets ApplyAll see it. The other three used kinds still
    // match and stay silent.
    second.mLights.GetStateKey();
    mark = Trace().size();
    EXPECT_TRUE(Z4EffectParameterInterface::ApplyAll(effect, second.mItem));
    EXPECT_EQ(Uploads(mark), std::vector<std::string>{"SetVertexShaderConstantF 4 [3 3 3 3]"});
    // The applied interface is still the first item's, because the skipped call did not replace
    // it.
    EXPECT_EQ(second.mLights.mpPrevious, &first.mLights);
    Z4EffectParameterInterface::ResetAppliedState(effect);
    effect.End();
}

TEST_F(ApplyStepTest, EveryPassUploadsTheGroupsItUsesAgain)
{
    Z4HlslEffect_D3D& effect = MakeEffect(2);
    ProbedItem probed;
    ASSERT_EQ(effect.Begin(), 2);
    std::vector<size_t> uploadsPerPass;
    for (int pass = 0; pass < 2; ++pass) {
        effect.BeginPass(pass);
        const size_t mark = Trace().size();
        EXPECT_TRUE(Z4EffectParameterInterface::ApplyAll(effect, probed.mItem)) << "pass " << pass;
        EXPECT_FALSE(Z4EffectParameterInterface::ApplyAll(effect, probed.mItem)) << "again in pass " << pass;
        // Counts the uploads of both calls, so 4 means one for each used kind from the first call
        // and none from the repeat.
        uploadsPerPass.push_back(Uploads(mark).size());
        Z4EffectParameterInterface::ResetAppliedState(effect);
        EXPECT_EQ(effect.GetCurrentPass(), nullptr) << "the reset ends the pass";
        for (int32_t kind = 0; kind < Z4EffectParameterInterface::kKindCount; ++kind) {
            EXPECT_EQ(Z4EffectParameterInterface::GetAppliedKey(kind), 0u);
            EXPECT_EQ(Z4EffectParameterInterface::GetAppliedInterface(kind), nullptr);
        }
    }
    effect.End();
    EXPECT_EQ(uploadsPerPass, (std::vector<size_t>{4, 4}));
    EXPECT_EQ(probed.mLights.mApplies, 2);
    EXPECT_EQ(probed.mLights.mpPrevious, nullptr) << "the pass end forgot the first pass's interface";
}

TEST_F(ApplyStepTest, AChangeAfterKeyingIsNotUploadedWhileTheOldKeyIsApplied)
{
    Z4HlslEffect_D3D& effect = MakeEffect(1);
    ProbedItem probed;
    effect.Begin();
    effect.BeginPass(0);
    Z4EffectParameterInterface::ApplyAll(effect, probed.mItem);

    probed.mScreen.mValue = Vector4(0, 1, 0, 1); // not keyed again
    size_t mark = Trace().size();
    Z4EffectParameterInterface::ApplyAll(effect, probed.mItem);
    EXPECT_TRUE(Uploads(mark).empty());
    // Index 1 is the second float of c0: the first value (1, 0, 1, 1) has 0 there, while the
    // changed one (0, 1, 0, 1) would have 1.
    EXPECT_EQ(Z4HlslEffect_D3D::GetPixelShadow()[1], 0.0f) << "the pixel c0 still holds the old green";

    probed.mScreen.GetStateKey();
    mark = Trace().size();
    Z4EffectParameterInterface::ApplyAll(effect, probed.mItem);
    EXPECT_EQ(Uploads(mark), std::vector<std::string>{"SetPixelShaderConstantF 0 [0 1 0 1]"});
    Z4EffectParameterInterface::ResetAppliedState(effect);
    effect.End();
}

TEST_F(ApplyStepTest, AMissingInterfaceOfAUsedKindIsPassedOver)
{
    Z4HlslEffect_D3D& effect = MakeEffect(1);
    ProbedItem probed;
    probed.mItem.mpMaterial = nullptr;
    effect.Begin();
    effect.BeginPass(0);
    const size_t mark = Trace().size();
    EXPECT_TRUE(Z4EffectParameterInterface::ApplyAll(effect, probed.mItem));
    // Four used kinds less the missing material leave three: the null does not stop lights and
    // screen space, which come after it.
    EXPECT_EQ(Uploads(mark).size(), 3u);
    Z4EffectParameterInterface::ResetAppliedState(effect);
    effect.End();
}

// ---- Render item ------------------------------------------------------------------------

TEST_F(ApplyStepTest, TheItemsVarianceIsItsAlphaBitOrThatOfEveryInterface)
{
    Z4RenderInst item;
    EXPECT_EQ(item.GetVariance(), 0u);
    // The default range spans the whole of the 16-bit indices, so an item without a SetRange call
    // leaves none out.
    EXPECT_EQ(item.mMinIndex, 0);
    EXPECT_EQ(item.mMaxIndex, 0xFFFF);

    ProbeInterface lights(eParamLightIntensity, Vector4(), eVarianceVND);
    ProbeInterface material(eParamFogColor, Vector4(), eVarianceFOG);
    lights.GetStateKey();
    material.GetStateKey();
    item.SetInterface(eKindLights, &lights);
    item.SetInterface(eKindMaterial, &material);
    EXPECT_EQ(item.mpLights, &lights);
    EXPECT_EQ(item.GetInterface(eKindMaterial), &material);
    EXPECT_EQ(item.GetInterface(8), nullptr);
    EXPECT_EQ(item.GetVariance(), uint32_t(eVarianceVND | eVarianceFOG));

    // The alpha bit comes from the item's own blend mode, on top of the bits of its interfaces.
    item.mRenderState.SetBlendMode(RenderDevice::kBlendAlpha, false);
    EXPECT_EQ(item.GetVariance(), uint32_t(eVarianceVND | eVarianceFOG | eVarianceA));
}

// ---- Draw ------------------------------------------------------------------------------

TEST_F(ApplyStepTest, DrawBindsTheVertexInputOnceAndIssuesOneDrawPerRecord)
{
    Z4HlslEffect_D3D& effect = MakeEffect(1);
    Z4VertexBuffer vertices;
    MakeVertices(vertices);
    Z4VertexArray array;
    array.AddVertexBuffer(&vertices);

    // Declared before the item, so the draw records allocated from it outlive the item that links
    // to them.
    LinearHeap arena;
    ProbedItem probed;
    Z4RenderInst& item = probed.mItem;
    item.mpVertexArray = &array;
    // After the arena come the primitive type, the start and the primitive count. A new record
    // goes in front of the earlier ones, so drawing runs in reverse of adding: the fan, the
    // unknown type, the list.
    ASSERT_TRUE(item.AddDrawCall(arena, 4, 0, 2)); // triangle list
    ASSERT_TRUE(item.AddDrawCall(arena, 9, 0, 1)); // no such primitive type: not sent
    ASSERT_TRUE(item.AddDrawCall(arena, 6, 4, 2)); // fan, pushed in front

    ASSERT_TRUE(RenderDevice::BeginScene());
    effect.Begin();
    effect.BeginPass(0);
    size_t mark = Trace().size();
    effect.Draw(item);
    // Seven lines: two vertex uploads (matrix and lights), the declaration, the stream, the empty
    // index buffer and two draws. The record of type 9 leaves no line.
    const std::vector<std::string> first =
        Lines(mark, {"SetVertexDeclaration", "SetStreamSource", "SetIndices", "Draw", "SetVertexShaderConstantF"});
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[0].rfind("SetVertexShaderConstantF 0 ", 0), 0u) << "parameters go up before the draws";
    EXPECT_EQ(first[2].rfind("SetVertexDeclaration #", 0), 0u) << first[2];
    EXPECT_EQ(first[3].rfind("SetStreamSource 0 #", 0), 0u) << first[3];
    EXPECT_NE(first[3].find(" stride=20"), std::string::npos) << first[3];
    EXPECT_EQ(first[4], "SetIndices null");
    EXPECT_EQ(first[5], "DrawPrimitive TriangleFan start=4 count=2 -> Ok");
    EXPECT_EQ(first[6], "DrawPrimitive TriangleList start=0 count=2 -> Ok");

    // The same array again: no new bindings, no uploads.
    mark = Trace().size();
    effect.Draw(item);
    EXPECT_EQ(Lines(mark, {"SetVertexDeclaration", "SetStreamSource", "SetIndices", "Draw", "SetVertexShaderConstantF"}),
              (std::vector<std::string>{"DrawPrimitive TriangleFan start=4 count=2 -> Ok",
                                        "DrawPrimitive TriangleList start=0 count=2 -> Ok"}));

    // End forgets the bound input: the next run binds it again.
    Z4EffectParameterInterface::ResetAppliedState(effect);
    effect.End();
    effect.Begin();
    effect.BeginPass(0);
    mark = Trace().size();
    effect.Draw(item);
    EXPECT_EQ(Lines(mark, {"SetVertexDeclaration"}).size(), 1u);
    Z4EffectParameterInterface::ResetAppliedState(effect);
    effect.End();
    RenderDevice::EndScene();
}

TEST_F(ApplyStepTest, IndexedDrawsTakeTheItemsRange)
{
    Z4HlslEffect_D3D& effect = MakeEffect(1);
    Z4VertexBuffer vertices;
    MakeVertices(vertices);
    Z4IndexBuffer indices;
    ASSERT_TRUE(indices.Create(12, Z4IndexBuffer::kFormat16, 0));
    Z4VertexArray array;
    array.AddVertexBuffer(&vertices);
    array.SetIndexBuffer(&indices);

    LinearHeap arena;
    Z4RenderInst item;
    item.mpVertexArray = &array;
    item.AddDrawCall(arena, 4, 3, 2);

    ASSERT_TRUE(RenderDevice::BeginScene());
    effect.Begin();
    effect.BeginPass(0);
    struct Case {
        uint16_t mMin;
        uint16_t mMax;
        const char* mExpected;
    };
    // The vertex count is max - min + 1: 5 - 2 + 1 = 4, and 7 - 7 + 1 = 1. The full range gives
    // 65536, one more than 16 bits can hold, so the sum needs a wider type.
    const Case cases[] = {
        {0, 0xFFFF, "DrawIndexedPrimitive TriangleList base=0 min=0 vertices=65536 start=3 count=2 -> Ok"},
        {2, 5, "DrawIndexedPrimitive TriangleList base=0 min=2 vertices=4 start=3 count=2 -> Ok"},
        {7, 7, "DrawIndexedPrimitive TriangleList base=0 min=7 vertices=1 start=3 count=2 -> Ok"},
    };
    for (const Case& c : cases) {
        item.SetRange(c.mMin, c.mMax);
        const size_t mark = Trace().size();
        effect.Draw(item);
        EXPECT_EQ(Lines(mark, {"Draw"}), std::vector<std::string>{c.mExpected});
    }
    // An inverted range would wrap to a vast vertex count: nothing is drawn.
    item.SetRange(5, 2);
    // Here 2 - 5 + 1 is -2, which as an unsigned 32-bit count would be 4294967294.
    const size_t mark = Trace().size();
    effect.Draw(item);
    EXPECT_TRUE(Lines(mark, {"Draw"}).empty());
    Z4EffectParameterInterface::ResetAppliedState(effect);
    effect.End();
    RenderDevice::EndScene();
}

TEST_F(ApplyStepTest, DrawAppliesTheItemsRenderStateUnderThePassMask)
{
    // The pass forces alpha blending on; the item asks for an opaque draw
    // with its own fields otherwise.
    Z4RenderStateBlock passBlock;
    passBlock.SetBlendMode(RenderDevice::kBlendAlpha, false);
    Z4RenderStateBlock passMask(0, 0, 0);
    // Every bit of the three words is set, so GetState gives a field with all its bits on, ready
    // to be copied into the mask.
    Z4RenderStateBlock all(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    Z4RenderStateBlock full;
    full.SetBlendMode(RenderDevice::kBlendAlpha, false);
    // The mask: exactly the fields the blend mode writes.
    for (int32_t field = 0; field < Z4RenderStateBlock::kFieldCount; ++field)
        if (full.GetState(field) != Z4RenderStateBlock().GetState(field))
            passMask.SetState(field, all.GetState(field));
    Z4HlslEffect_D3D& effect = MakeEffect(1, passBlock, passMask);

    Z4RenderInst item;
    effect.Begin();
    effect.BeginPass(0);
    effect.Draw(item);
    // What the device holds now is what applying the merged block directly
    // sends nothing more for.
    const size_t mark = Trace().size();
    // Merge takes the masked fields from the pass and the rest from the item. Setting a block
    // sends only the fields that differ from what the device holds, so silence means the same
    // state was already in force.
    RenderDevice::SetRenderStateBlock(item.mRenderState.Merge(passBlock, passMask));
    EXPECT_TRUE(Lines(mark, {"SetRenderState"}).empty());
    // The mark is still the earlier one; since the merged block added nothing, a line found now
    // comes from this call.
    RenderDevice::SetRenderStateBlock(item.mRenderState);
    EXPECT_FALSE(Lines(mark, {"SetRenderState"}).empty()) << "the item alone differs from the merged block";
    Z4EffectParameterInterface::ResetAppliedState(effect);
    effect.End();
}

} // namespace
