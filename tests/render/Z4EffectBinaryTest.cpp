// Effect binaries ("z4fxb"): a stored binary made by hand from the byte
// layout with shaders from libmojoshader's assembler, read and written back
// byte for byte; unknown and damaged items; loading through the object cache
// and the effect manager onto the recording device, with the shader bytes
// and constant uploads the device sees; and the effects the device refuses.
#include "EffectTestSupport.h"
#include "RenderDeviceSupport.h"
#include "support/ResourceBytes.h"
#include "support/ScratchFolder.h"

#include "EffectBuild.h"
#include "filesys/AsyncFileRequest.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/ObjCacheMgr.h"
#include "render/RenderStateBlock.h"
#include "render/BonePaletteCache.h"
#include "render/Z4EffectBinaryDataDescriptions.h"
#include "render/Z4EffectManager.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4HlslEffect_D3D.h"
#include "render/Z4Texture.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace RenderTest;
using ResourceBytes::Bytes;
using namespace EffectShaders;

namespace {

// A shader of the oldest vertex version used here, which reads no constant registers.
// VertexShader11IsTakenOnALevel1Device can therefore clear the vertex parameters and still have a
// valid pass on a device of level 1.
const char* const kVertexSource11 = "vs_1_1\n"
                                    "dcl_position v0\n"
                                    "mov oPos, v0\n";

// Views assembled byte code as 32-bit shader tokens, so that it compares directly with what the
// device's shader objects hold. The copy through memcpy keeps the host's byte order and needs no
// alignment of the bytes; up to three bytes left over after the last whole token would be dropped
// by the division.
std::vector<uint32_t> Tokens(const Bytes& code)
{
    std::vector<uint32_t> tokens(code.size() / 4);
    std::memcpy(tokens.data(), code.data(), tokens.size() * 4);
    return tokens;
}

// Little-endian pieces and blocks (a u32 size counting itself), with raw
// bytes, which the shared writer has no call for.
class Out {
public:
    // Shifts rather than copies, so the bytes come out little-endian on any host: 0x12345678 is
    // stored as 78 56 34 12. I32, F32, Sym and Block all end up here, which keeps the byte order
    // decided in one place.
    Out& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            mBytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Out& I32(int32_t v) { return U32(uint32_t(v)); }
    Out& F32(float v)
    {
        // Takes the bit pattern of the float, not its value: 1.0f goes out as 0x3F800000.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    Out& Raw(const Bytes& bytes)
    {
        mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A symbol: the 64-bit CRC of the text, then its empty debug text.
    Out& Sym(const char* text)
    {
        // The low half of the CRC goes first, which is the little-endian order of one 64-bit
        // number. With the zero length of the debug text, a symbol takes 12 bytes, a size the
        // offset sum in DamagedCountsAndSizesFailTheReadWithAMessage relies on.
        const uint64_t crc = Symbol(text).mCrc64;
        return U32(uint32_t(crc)).U32(uint32_t(crc >> 32)).U32(0);
    }
    // The content is collected in a separate writer first because the size stands before it and is
    // known only afterwards. A block around a single U32 writes 8 and then the value; an empty
    // block writes just 4. Nested calls work the same way, so each outer size covers the inner
    // blocks with their own size words.
    Out& Block(const std::function<void(Out&)>& fill)
    {
        Out inner;
        fill(inner);
        U32(uint32_t(4 + inner.mBytes.size()));
        return Raw(inner.mBytes);
    }
    Bytes mBytes;
};

// Describes one pass for both ways of making a binary: PutPass turns it into bytes by hand, and
// EffectLoadTest::WriteColorBinary turns it into the real classes. The pairs are parameter id
// first, then register or sampler stage. An empty program stands for a pass that lacks that
// shader.
struct PassSpec {
    Bytes mVertex;
    Bytes mPixel;
    uint32_t mStreams = 0x3;
    std::vector<std::pair<int32_t, int32_t>> mVertexParams;
    std::vector<std::pair<int32_t, int32_t>> mPixelParams;
};

// The entries stand directly after the count with no block of their own, so two pairs give 4 + 4 +
// 2 * 8 = 24 bytes. An empty list still writes its block, with size 8 and count 0.
void PutLocations(Out& o, const std::vector<std::pair<int32_t, int32_t>>& list)
{
    o.Block([&](Out& b) {
        b.U32(uint32_t(list.size()));
        for (auto [id, location] : list)
            b.I32(id).I32(location); // mParameter, mLocation
    });
}

// The order of the nine blocks is the layout itself: the reader gets no names or tags for them, so
// a swapped or left out block would make it take one member's bytes for another's. The constants
// and the render state are fixed values that the read-back test looks for.
void PutPass(Out& o, const PassSpec& pass)
{
    o.Block([&](Out& b) { b.U32(uint32_t(pass.mVertex.size())).Raw(pass.mVertex); }); // mVertexProgram
    o.Block([&](Out& b) { b.U32(uint32_t(pass.mPixel.size())).Raw(pass.mPixel); });   // mFragmentProgram
    o.Block([&](Out& b) { b.U32(pass.mStreams); });                                     // mVertexDecl
    PutLocations(o, pass.mVertexParams);                                                // mVertexParameters
    PutLocations(o, pass.mPixelParams);                                                 // mFragmentParameters
    o.Block([](Out& b) { // mVertexConstants: one, c7 = (1, 2, 3, 4)
        b.U32(1).I32(7);
        // The four floats sit in a block of their own, unlike the id and location pairs above, so
        // this one costs 4 + 16 bytes.
        b.Block([](Out& v) { v.F32(1).F32(2).F32(3).F32(4); });
    });
    o.Block([](Out& b) { b.U32(0); }); // mFragmentConstants
    // Two size words come before the data, one for the state block and one for its array of three
    // words: 20, then 16, then the words. The words differ from each other so that a test reading
    // index 2 and finding 0x33 also proves the order.
    o.Block([](Out& b) { b.Block([](Out& d) { d.U32(0x11).U32(0x22).U32(0x33); }); }); // mStateBlock.mData
    o.Block([](Out& b) { b.Block([](Out& d) { d.U32(0xF0).U32(0).U32(0); }); });       // mStateMask.mData
}

// A Z4EffectBinaryDataHlsl_D3D item: its class Symbol, then the item.
void PutHlslItem(Out& o, uint32_t variance, const std::vector<PassSpec>& passes)
{
    o.Block([&](Out& item) {
        item.Sym("Z4EffectBinaryDataHlsl_D3D");
        item.Block([&](Out& cg) {                                   // Baseclass_Z4EffectBinaryDataCg
            cg.Block([&](Out& base) { base.I32(2).U32(variance); }); // Baseclass_Z4EffectBinaryData
            cg.Block([&](Out& list) {                                // mPasses
                list.U32(uint32_t(passes.size()));
                for (const PassSpec& pass : passes)
                    PutPass(list, pass);
            });
            cg.Block([](Out& samplers) { // mSamplerState: diffuse map (92), block 0x5, mask 0xF
                samplers.U32(1).I32(92);
                samplers.Block([](Out& s) { s.U32(0x5); });
                samplers.Block([](Out& s) { s.U32(0xF); });
            });
        });
    });
}

// The five members, then the items.
Bytes BinaryBody(int32_t type, const std::function<void(Out&)>& items, uint32_t count)
{
    Out o;
    // Taken from the running program rather than written as a number, so the expected value
    // follows the render state layout when that changes.
    o.U32(Z4EffectTypes::GetStateCrc()); // mStateCrc
    o.I32(3);                           // mVersion
    o.I32(type);                        // mEffectType
    o.U32(0);                           // mEffectFeatures
    o.I32(0);                           // mEffectTechnique
    o.U32(count);                       // data count
    items(o);
    return o.mBytes;
}

// The class list handed to ResourceBytes::Read next to the body. It covers the container, the item
// class with its two bases, and the structures nested in the passes and sampler states; a new
// nested class in the hand-made layout would belong here as well.
std::vector<MetaStream::ClassEntry> BinaryEntries()
{
    return ResourceBytes::Entries({
        MetaClassDescriptionStore<Z4EffectBinary>::Get(),
        MetaClassDescriptionStore<Z4EffectBinaryData>::Get(),
        MetaClassDescriptionStore<Z4EffectBinaryDataCg>::Get(),
        MetaClassDescriptionStore<Z4EffectBinaryDataHlsl_D3D>::Get(),
        MetaClassDescriptionStore<Z4EffectBinaryDataCg::Pass>::Get(),
        MetaClassDescriptionStore<Z4EffectBinaryDataCg::SamplerState>::Get(),
        MetaClassDescriptionStore<Z4EffectBinaryDataCg::ParameterLocation>::Get(),
        MetaClassDescriptionStore<Z4EffectBinaryDataCg::ConstAssignment>::Get(),
        MetaClassDescriptionStore<Z4VertexDeclaration>::Get(),
        MetaClassDescriptionStore<Z4RenderStateBlock>::Get(),
        MetaClassDescriptionStore<Z4SamplerStateBlock>::Get(),
        MetaClassDescriptionStore<BinaryBuffer>::Get(),
        MetaClassDescriptionStore<Symbol>::Get(),
    });
}

class Z4EffectBinaryTest : public EffectDeviceFixture {
protected:
    void SetUp() override
    {
        EffectDeviceFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be
        // checked here before assembling shaders on a fixture that is not ready.
        if (HasFatalFailure())
            return;
        mVertex = Assembled(kVertexSource);
        mPixel = Assembled(kPixelSource);
    }

    // The pass that most tests start from and then alter. The matrix takes four registers, c0 to
    // c3, which is why the float behind it is placed at c4. The pixel shader counts its registers
    // separately, so its color can use 0 again.
    PassSpec Pass() const
    {
        PassSpec pass;
        pass.mVertex = mVertex;
        pass.mPixel = mPixel;
        pass.mVertexParams = {{eParamWorldViewProjectionMatrix, 0}, {eParamDimSelectionIntensity, 4}};
        pass.mPixelParams = {{eParamFXColorPlaneColor, 0}};
        return pass;
    }

    Bytes mVertex;
    Bytes mPixel;
};

TEST_F(Z4EffectBinaryTest, AHandMadeBinaryReadsItsItemsAndWritesBackByteForByte)
{
    ObjCacheMgr cache;
    // Variance 0x8000 is not the default 0, so finding it again shows that the base-class block
    // was really read.
    const Bytes body = BinaryBody(eEffectFX_Color, [&](Out& o) { PutHlslItem(o, 0x8000, {Pass()}); }, 1);
    Z4EffectBinary binary;
    ASSERT_TRUE(ResourceBytes::Read(binary, body, BinaryEntries()));
    EXPECT_EQ(uint32_t(binary.mStateCrc), Z4EffectTypes::GetStateCrc());
    EXPECT_EQ(binary.mVersion, 3);
    EXPECT_EQ(binary.mEffectType, eEffectFX_Color);
    ASSERT_EQ(binary.GetDataList().GetCount(), 1);
    auto* data = dynamic_cast<Z4EffectBinaryDataHlsl_D3D*>(binary.GetDataList().GetHead());
    ASSERT_NE(data, nullptr) << "the item is made by the class its Symbol names";
    EXPECT_EQ(data->mPlatform, 2);
    EXPECT_EQ(uint32_t(data->mVariance), 0x8000u);
    ASSERT_EQ(data->mPasses.GetSize(), 1);
    const Z4EffectBinaryDataCg::Pass& pass = data->mPasses[0];
    // The size is an ASSERT because the memcmp after it reads that many bytes from the loaded
    // program and would run past its end if it were shorter.
    ASSERT_EQ(pass.mVertexProgram.GetSize(), int32_t(mVertex.size()));
    EXPECT_EQ(0, std::memcmp(pass.mVertexProgram.GetData(), mVertex.data(), mVertex.size()));
    EXPECT_EQ(uint32_t(pass.mVertexDecl.mStreamFlags), 0x3u);
    ASSERT_EQ(pass.mVertexParameters.GetSize(), 2);
    EXPECT_EQ(pass.mVertexParameters[1].mParameter, eParamDimSelectionIntensity);
    EXPECT_EQ(pass.mVertexParameters[1].mLocation, 4);
    ASSERT_EQ(pass.mVertexConstants.GetSize(), 1);
    EXPECT_EQ(pass.mVertexConstants[0].mValue[3], 4.0f);
    EXPECT_EQ(uint32_t(pass.mStateBlock.mData[2]), 0x33u);
    EXPECT_EQ(uint32_t(pass.mStateMask.mData[0]), 0xF0u);
    ASSERT_EQ(data->mSamplerState.GetSize(), 1);
    EXPECT_EQ(data->mSamplerState[0].mParameter, 92);
    EXPECT_EQ(uint32_t(data->mSamplerState[0].mStateMask.mData), 0xFu);

    // Comparing against the hand-made bytes, not against a second read, ties the writer to the
    // layout itself: an error made alike in reading and writing would cancel out in a round trip
    // but shows up here.
    EXPECT_EQ(ResourceBytes::Write(binary), body);
}

TEST_F(Z4EffectBinaryTest, AnUnknownItemClassIsReportedAndSkippedAndTheNextItemStillLoads)
{
    ObjCacheMgr cache;
    const Bytes body = BinaryBody(eEffectFX_Color,
                                  [&](Out& o) {
                                      // The size word of this block is 4 + 12 + 8 = 24, and that
                                      // is all the reader has to find the next item, since it
                                      // cannot interpret the two words after the symbol.
                                      o.Block([](Out& item) {
                                          item.Sym("Z4EffectBinaryDataFromElsewhere");
                                          item.U32(0xDEADBEEF).U32(12345); // whatever that class stores
                                      });
                                      // Placed after the unknown item on purpose: it loads only if
                                      // the reader resumed at exactly the right byte.
                                      PutHlslItem(o, 0, {Pass()});
                                  },
                                  2);
    Z4EffectBinary binary;
    ASSERT_TRUE(ResourceBytes::Read(binary, body, BinaryEntries()));
    EXPECT_EQ(binary.GetDataList().GetCount(), 1);
    const CapturedLine* line = mConsole.Find("Unrecognized");
    ASSERT_NE(line, nullptr);
    // The quotes are empty because a symbol is stored as its CRC with no debug text, so the name
    // of the foreign class cannot be recovered from the file.
    EXPECT_EQ(line->mText, "In Effect FX_Color, Unrecognized Z4EffectData ''");
    EXPECT_EQ(line->mChannel, "Render");
    EXPECT_EQ(line->mLevel, 0);
}

// Counts and sizes from a damaged file are checked against the bytes left:
// the read fails with a message and allocates nothing for them.
TEST_F(Z4EffectBinaryTest, DamagedCountsAndSizesFailTheReadWithAMessage)
{
    ObjCacheMgr cache;
    // A body whose first vertex program's byte count has its top byte set.
    auto WithProgramSizeTop = [&](uint8_t top) {
        return BinaryBody(eEffectFX_Color,
                          [&](Out& o) {
                              // The item is built in a writer of its own so that the offset counts
                              // from the start of the item; in the finished body the 24 header
                              // bytes would come on top.
                              Out item;
                              PutHlslItem(item, 0, {Pass()});
                              // item block, Symbol, the two base-class blocks with platform and
                              // variance, the passes block, the pass count, the program block
                              const size_t at = 4 + 12 + 4 + 4 + 8 + 4 + 4 + 4;
                              item.mBytes[at + 3] = top;
                              o.Raw(item.mBytes);
                          },
                          1);
    };
    // A null message means that only the failure and the empty list are checked, not what the
    // console says.
    struct Case {
        const char* mpWhat;
        std::function<Bytes()> mBody;
        const char* mpMessage;
    };
    const Case cases[] = {
        {"item count beyond the bytes",
         [&] { return BinaryBody(eEffectFX_Color, [&](Out& o) { PutHlslItem(o, 0, {Pass()}); }, 0x10000000); },
         "data items do not fit"},
        {"program size beyond the bytes", [&] { return WithProgramSizeTop(0x7F); }, "BinaryBuffer"},
        {"negative program size", [&] { return WithProgramSizeTop(0xFF); }, "BinaryBuffer"},
        {"body cut inside an item",
         [&] {
             Bytes body = BinaryBody(eEffectFX_Color, [&](Out& o) { PutHlslItem(o, 0, {Pass()}); }, 1);
             // The sampler block at the end is 28 bytes long, so cutting 40 removes it and the
             // three words of the state mask before it. The sizes of the blocks around them are
             // left as they were and now reach past the end of the body.
             body.resize(body.size() - 40);
             return body;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        mConsole.Clear();
        Z4EffectBinary binary;
        EXPECT_FALSE(ResourceBytes::Read(binary, c.mBody(), BinaryEntries()));
        // A failed read must not leave items behind, not even those read before the damage was
        // met.
        EXPECT_EQ(binary.GetDataList().GetCount(), 0);
        if (c.mpMessage != nullptr) {
            EXPECT_TRUE(mConsole.Has(c.mpMessage));
        }
    }
}

// ---- Through the object cache and the effect manager ---------------------------------

class EffectLoadTest : public Z4EffectBinaryTest {
protected:
    void SetUp() override
    {
        Z4EffectBinaryTest::SetUp();
        // Reached through a static call, so the cache is not tied to one fixture object; it is
        // cleared before a directory is made over this test's folder, so that no names from an
        // earlier test remain.
        DirectoryWin32::ResetSymbolCache();
        mFileSys = std::make_unique<FileSysBase>();
        // The directory stays owned by this fixture; the file system is only given its address,
        // for searching, as the game data directory and as the current directory.
        mData = std::make_unique<DirectoryWin32>(String(mScratch.Path().c_str()), true);
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
        mFileSys->SetCurrentDirectory(mData.get());
        mCache = std::make_unique<ObjCacheMgr>();
        ASSERT_NE(Z4EffectManager::Get(), nullptr) << "device set-up makes the manager";
    }
    void TearDown() override
    {
        // The manager goes first because its shutdown unloads effect binaries, which needs the
        // object cache still to be there. The base fixture is taken down last, in reverse of
        // SetUp.
        Z4EffectManager::Shutdown();
        mCache.reset();
        mData.reset();
        mFileSys.reset();
        Z4EffectBinaryTest::TearDown();
    }

    // Writes FX_Color_Q4.z4fxb with one variant of the given passes through
    // the build tool's writer.
    void WriteColorBinary(const std::vector<PassSpec>& passes, uint32_t variance = 0,
                          const std::vector<Z4EffectBinaryDataCg::SamplerState>& samplers = {})
    {
        // Only the members a test cares about are set. The state CRC, version and platform are
        // left to the classes and the writer, unlike in BinaryBody, where they are written by
        // hand. The ASSERT at the end leaves this function only, so a caller goes on and then
        // meets a null effect.
        Z4EffectBinary binary;
        binary.mEffectType = eEffectFX_Color;
        auto* data = new Z4EffectBinaryDataHlsl_D3D();
        data->mVariance = variance;
        for (const PassSpec& spec : passes) {
            Z4EffectBinaryDataCg::Pass pass;
            pass.mVertexProgram.SetData(spec.mVertex.data(), int32_t(spec.mVertex.size()));
            pass.mFragmentProgram.SetData(spec.mPixel.data(), int32_t(spec.mPixel.size()));
            pass.mVertexDecl.mStreamFlags = spec.mStreams;
            for (auto [id, location] : spec.mVertexParams)
                pass.mVertexParameters.Add({id, location});
            for (auto [id, location] : spec.mPixelParams)
                pass.mFragmentParameters.Add({id, location});
            data->mPasses.Add(pass);
        }
        for (const Z4EffectBinaryDataCg::SamplerState& sampler : samplers)
            data->mSamplerState.Add(sampler);
        binary.AppendData(data);
        std::string error;
        // The file name has to be the one the manager forms for this type with no features and
        // technique 0; with any other name ColorEffect would get an empty handle target.
        ASSERT_TRUE(EffectBuild::WriteBinary(binary, mScratch.Path("FX_Color_Q4.z4fxb"), error)) << error;
    }

    // Repeated calls ask for the same binary and differ only in the variance key passed to
    // GetEffect. The handle is kept in the fixture so that tests can go on using the binary after
    // the call. EXPECT is used because ASSERT cannot stand in a function that returns a value,
    // hence the null check of its own.
    Z4Effect* ColorEffect(uint32_t variance = 0)
    {
        mHandle = Z4EffectManager::GetEffectBinary(eEffectFX_Color, 0, 0);
        Z4EffectBinary* binary = mHandle.Get();
        EXPECT_NE(binary, nullptr);
        return binary != nullptr ? binary->GetEffect(variance) : nullptr;
    }

    TestSupport::ScratchFolder mScratch{"effect_load"};
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mData;
    std::unique_ptr<ObjCacheMgr> mCache;
    Handle<Z4EffectBinary> mHandle;
};

TEST_F(EffectLoadTest, ABinaryLoadsAndItsEffectHandsTheAssembledShaderBytesToTheDevice)
{
    WriteColorBinary({Pass()});
    // The trace only grows, so remembering its length before an action and reading from there
    // afterwards isolates the calls that action caused. The other tests use the same pattern.
    const size_t mark = Trace().size();
    // The binary holds a single variant with key 0. The bits of 0x12345 are masked away for this
    // effect type, so the request still finds it.
    Z4Effect* effect = ColorEffect(0x12345); // FX_Color distinguishes no variance bits
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->IsValid());
    EXPECT_EQ(ColorEffect(0), effect) << "keys that differ outside the mask share one effect";

    const std::vector<std::string> created(Trace().begin() + ptrdiff_t(mark), Trace().end());
    // The trace is cut after both requests, so exactly two creations also prove that the second
    // request made no new shaders.
    const std::vector<std::string> shaders = Only(created, {"CreateVertexShader", "CreatePixelShader"});
    ASSERT_EQ(shaders.size(), 2u);
    // rfind with position 0 can match only at the start, which makes this a prefix test; what the
    // device records after the result is left open.
    EXPECT_EQ(shaders[0].rfind("CreateVertexShader vs_2_0 tokens=" + std::to_string(mVertex.size() / 4) + " -> Ok", 0),
              0u)
        << shaders[0];
    EXPECT_EQ(shaders[1].rfind("CreatePixelShader ps_2_0 tokens=" + std::to_string(mPixel.size() / 4) + " -> Ok", 0),
              0u)
        << shaders[1];
    const auto* hlsl = static_cast<Z4HlslEffect_D3D*>(effect);
    ASSERT_NE(hlsl->GetPass(0), nullptr);
    EXPECT_EQ(hlsl->GetPass(0)->mpVertexShader->GetTokens(), Tokens(mVertex));
    EXPECT_EQ(hlsl->GetPass(0)->mpPixelShader->GetTokens(), Tokens(mPixel));
    // The set joins the parameters of both shaders: the color comes from the pixel list and the
    // matrix from the vertex list, while the fog color is in neither.
    EXPECT_TRUE(effect->mUsedParameters.Contains(eParamFXColorPlaneColor));
    EXPECT_TRUE(effect->mUsedParameters.Contains(eParamWorldViewProjectionMatrix));
    EXPECT_FALSE(effect->mUsedParameters.Contains(eParamFogColor));
}

TEST_F(EffectLoadTest, SettingParametersUploadsTheirKindsRegisterRanges)
{
    WriteColorBinary({Pass()});
    Z4Effect* effect = ColorEffect();
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->Begin(), 1);
    effect->BeginPass(0);
    Matrix4 matrix;
    // Sixteen different values make the upload show the order of the entries: they arrive as 0 to
    // 15, so nothing is transposed on the way.
    for (int i = 0; i < 16; ++i)
        matrix.mEntries[i] = float(i);
    EXPECT_TRUE(effect->SetMatrix(eParamWorldViewProjectionMatrix, matrix));
    EXPECT_TRUE(effect->SetFloat(eParamDimSelectionIntensity, 0.5f));
    EXPECT_TRUE(effect->SetVector(eParamFXColorPlaneColor, Vector4(0.25f, 0.5f, 0.75f, 1.0f)));
    EXPECT_FALSE(effect->SetFloat(eParamLightIntensity, 2.0f)) << "no shader of the pass reads it";

    // Marked after the setters, so that only the uploads made while the two kinds are selected and
    // committed are compared.
    const size_t mark = Trace().size();
    effect->SelectConstantBlock(eKindMatrices);
    effect->CommitChanges(eKindMatrices);
    effect->SelectConstantBlock(eKindScreenSpace);
    effect->CommitChanges(eKindScreenSpace);
    effect->EndPass();
    effect->End();
    const std::vector<std::string> uploads =
        Only({Trace().begin() + ptrdiff_t(mark), Trace().end()}, {"SetVertexShaderConstantF", "SetPixelShaderConstantF"});
    // The matrix kind's range is c0-c3, the screen-space kind's c4 in the
    // vertex shader and c0 in the pixel shader. A dirty shadow goes up once:
    // the vertex float, written with the matrix, already went up with it.
    const std::vector<std::string> expected = {
        "SetVertexShaderConstantF 0 [0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15]",
        "SetPixelShaderConstantF 0 [0.25 0.5 0.75 1]",
    };
    EXPECT_EQ(uploads, expected);
    const float* vertexShadow = Z4HlslEffect_D3D::GetVertexShadow();
    // The float's register is c4 and each register has four floats, so its shadow begins at index
    // 4 * 4 = 16.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(vertexShadow[16 + i], 0.5f) << "a float fills all four components of its register";
}

// A read queued for a texture lands, its callbacks run, before the texture is
// bound; reads of other owners stay queued.
TEST_F(EffectLoadTest, BindingATextureFinishesTheReadsQueuedForIt)
{
    PassSpec pass = Pass();
    // For a texture the location is the sampler stage, so this one is bound to stage 2.
    pass.mPixelParams.push_back({eParamDiffuseMap, 2});
    WriteColorBinary({pass});
    Z4Effect* effect = ColorEffect();
    ASSERT_NE(effect, nullptr);
    Z4Texture texture;
    Z4Texture other;
    ASSERT_EQ(RenderDevice::GetDevice()->CreateTexture(4, 4, 1, 0, Gfx::eFormatA8R8G8B8, Gfx::Pool::Managed,
                                                       texture.mpD3DTexture),
              Gfx::Result::Ok);
    {
        std::ofstream file(mScratch.Path("texels.bin"), std::ios::binary);
        file << "ABCDEFGH";
    }
    // Records the bytes a finished read delivered as a string of exactly mSize characters, since
    // the buffer has no terminating zero. It keeps a reference to the log, so the log has to
    // outlive every request that still carries such a callback.
    struct Landed : FunctionBase {
        explicit Landed(std::vector<std::string>& log) : FunctionBase(eFirstCallByAddress), mLog(log) {}
        bool IsEqual(const FunctionBase* other) const override { return other == this; }
        void Call(void* argument, MetaClassDescription*) override
        {
            const auto* result = static_cast<const AsyncFileResult*>(argument);
            mLog.emplace_back(static_cast<const char*>(result->mpBuffer), result->mSize);
        }
        std::vector<std::string>& mLog;
    };
    std::vector<std::string> landed;
    char mine[4] = {};
    char theirs[4] = {};
    auto queue = [&](void* key, uint32_t offset, char* buffer) {
        AsyncFileResult description;
        // The key marks whose read this is. The address of the texture serves as key, and binding
        // that texture is what picks its requests out of the queue.
        description.mpKey = key;
        description.mFileName = "texels.bin";
        description.mOffset = offset;
        description.mSize = 4;
        description.mpBuffer = buffer;
        AsyncFileRequest* request = mFileSys->QueueAsyncFileRequest(description);
        ASSERT_NE(request, nullptr);
        request->AddCallback(new Landed(landed));
    };
    // The other owner's read is queued first, so simply running the queue from the front would
    // land "EFGH" before "ABCD" and fail the comparison.
    queue(&other, 4, theirs);
    queue(&texture, 0, mine);
    effect->Begin();
    effect->BeginPass(0);
    EXPECT_TRUE(effect->BindTexture(eParamDiffuseMap, &texture));
    EXPECT_EQ(landed, std::vector<std::string>{"ABCD"});
    EXPECT_EQ(mFileSys->GetPendingRequests().GetCount(), 1) << "the other owner's read waits";
    effect->EndPass();
    effect->End();
    // The waiting request still points at a buffer and a log on this function's stack, so it has
    // to go before they do.
    mFileSys->DestroyAllAsyncRequests();
}

// Sampler states merge the texture's own with the effect's; the stage caches
// keep a second bind of the same texture from reaching the device, and End
// unbinds what the pass bound.
TEST_F(EffectLoadTest, TexturesBindWithMergedSamplerStatesThroughTheStageCaches)
{
    PassSpec pass = Pass();
    pass.mPixelParams.push_back({eParamDiffuseMap, 2});
    Z4EffectBinaryDataCg::SamplerState clampU;
    clampU.mParameter = eParamDiffuseMap;
    clampU.mStateBlock = Z4SamplerStateBlock(0);
    clampU.mStateMask = Z4SamplerStateBlock(0);
    // Only address U is in the mask, so the remaining states keep coming from the texture. The
    // mask is what makes the value 0 count as set: without it, the zero state block would say
    // nothing about clamping.
    clampU.mStateMask.SetState(0, 0xF); // the effect sets address U to 0 (clamp)
    WriteColorBinary({pass}, 0, {clampU});
    Z4Effect* effect = ColorEffect();
    ASSERT_NE(effect, nullptr);
    Z4Texture texture; // its own states: wrap, wrap, filtered
    ASSERT_EQ(RenderDevice::GetDevice()->CreateTexture(4, 4, 1, 0, Gfx::eFormatA8R8G8B8, Gfx::Pool::Managed,
                                                       texture.mpD3DTexture),
              Gfx::Result::Ok);
    effect->Begin();
    effect->BeginPass(0);

    // Each call returns just the texture and sampler calls it caused, so an empty result means the
    // caches held everything back.
    auto bind = [&] {
        const size_t mark = Trace().size();
        EXPECT_TRUE(effect->BindTexture(eParamDiffuseMap, &texture));
        return Only({Trace().begin() + ptrdiff_t(mark), Trace().end()}, {"SetTexture", "SetSamplerState"});
    };
    const std::vector<std::string> first = bind();
    // One SetTexture and the six sampler states listed below.
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[0].rfind("SetTexture 2 ", 0), 0u);
    const std::vector<std::string> states(first.begin() + 1, first.end());
    // Filtering on: the device's own filters, in the order min, mip, mag.
    const std::vector<std::string> expected = {
        "SetSamplerState 2 AddressU 3",
        "SetSamplerState 2 AddressV 1",
        "SetSamplerState 2 BorderColor 0",
        "SetSamplerState 2 MinFilter " + std::to_string(RenderDevice::mMinFilter),
        "SetSamplerState 2 MipFilter " + std::to_string(RenderDevice::mMipFilter),
        "SetSamplerState 2 MagFilter " + std::to_string(RenderDevice::mMagFilter),
    };
    EXPECT_EQ(states, expected);
    EXPECT_TRUE(bind().empty()) << "the same texture again sends nothing";
    EXPECT_FALSE(effect->BindTexture(eParamDiffuseMap, nullptr));
    EXPECT_FALSE(effect->SetTexture(eParamNormalMap, &texture)) << "no shader of the pass reads it";

    effect->EndPass();
    // Marked after EndPass, so the unbinding seen here belongs to End.
    const size_t mark = Trace().size();
    effect->End();
    EXPECT_EQ(Only({Trace().begin() + ptrdiff_t(mark), Trace().end()}, {"SetTexture"}),
              std::vector<std::string>{"SetTexture 2 null"});
    effect->BeginPass(0);
    // All six states are sent again with the texture, which shows that the unbinding also clears
    // the remembered sampler states, not only the texture.
    EXPECT_EQ(bind().size(), 7u) << "after End the stage starts from unset states";
    effect->EndPass();
    effect->End();
}

// One row per way of spoiling a pass. mPasses is the pass count expected from the effect
// afterwards, not the number written, which is 2 in every case. The parameter id stands last
// because it has a default, so that the rows that do not care about it can leave it out.
struct RefusedCase {
    const char* mpWhat;
    uint32_t mVertexLevel;
    bool mbVertexProgram;
    bool mbPixelProgram;
    int32_t mPixelRegister;
    int32_t mPasses;
    const char* mpMessage;
    int32_t mPixelParameter = eParamFXColorPlaneColor;
};

class EffectRefusedTest : public EffectLoadTest, public ::testing::WithParamInterface<RefusedCase> {};

// Whatever the device or the data refuses leaves an invalid effect with a
// message; only a missing program keeps its pass.
TEST_P(EffectRefusedTest, GivesAnInvalidEffectWithAMessage)
{
    const RefusedCase& c = GetParam();
    PassSpec pass = Pass();
    if (!c.mbVertexProgram)
        pass.mVertex.clear();
    if (!c.mbPixelProgram)
        pass.mPixel.clear();
    // Replaces the whole pixel list, so the bad id or register is the only entry and the message
    // can come from nothing else in it.
    pass.mPixelParams = {{c.mPixelParameter, c.mPixelRegister}};
    // The second pass is sound. It shows the difference between the outcomes: a missing program
    // keeps both passes, giving 2, while a refused shader or parameter leaves 0 even though the
    // other pass could have been made.
    WriteColorBinary({pass, Pass()});
    // The level has to be lowered before the request, because the shaders are created when the
    // effect is asked for, not when the file is written.
    RenderDevice::mVertexShaderLevel = c.mVertexLevel;
    mConsole.Clear();
    Z4Effect* effect = ColorEffect();
    ASSERT_NE(effect, nullptr) << "a refused effect is still kept";
    EXPECT_FALSE(effect->IsValid());
    EXPECT_EQ(effect->GetPassCount(), c.mPasses);
    const CapturedLine* line = mConsole.Find(c.mpMessage);
    ASSERT_NE(line, nullptr) << c.mpMessage;
    EXPECT_EQ(line->mChannel, "Render");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EffectRefusedTest,
    ::testing::Values(
        RefusedCase{"vertex shader 2.0 on a level-1 device", 1, true, true, 0, 0, "Shader compile failed"},
        RefusedCase{"no shaders at level 0", 0, true, true, 0, 0, "Shader compile failed"},
        RefusedCase{"pass without a pixel program", 2, true, false, 0, 2, "No pixel shader"},
        RefusedCase{"pass without a vertex program", 2, false, true, 0, 2, "No vertex shader"},
        RefusedCase{"a parameter beyond the 512 registers", 2, true, true, 511 + 1, 0, "outside the constant"},
        RefusedCase{"an id past the table", 2, true, true, 0, 0, "parameter 195 is no parameter id", 195},
        RefusedCase{"a negative id", 2, true, true, 0, 0, "parameter -1 is no parameter id", -1}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(EffectLoadTest, VertexShader11IsTakenOnALevel1Device)
{
    PassSpec pass = Pass();
    pass.mVertex = Assembled(kVertexSource11);
    pass.mVertexParams.clear();
    WriteColorBinary({pass});
    // The counterpart of the first refused case: at the same device level the 1.1 shader passes
    // where the 2.0 shader fails, so it is the shader's version that decides.
    RenderDevice::mVertexShaderLevel = 1;
    Z4Effect* effect = ColorEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->IsValid());
}

// No binary is written here, so each request fails to load, and the name can be checked by itself.
// Features become suffixes and the technique becomes the quality number: 0xFF with technique 3
// gives five suffixes and Q1, while technique 0 gives Q4. Which suffixes appear depends on the
// type, as 0x3 yields only SKN for the scene glow effect.
TEST_F(EffectLoadTest, RequestsBecomeResourceNamesAndMissingBinariesAreReportedEachTime)
{
    struct Case {
        int32_t mType;
        uint32_t mFeatures;
        int32_t mTechnique;
        const char* mpLoaded; // null: an empty handle and no message
    };
    const Case cases[] = {
        {eEffectNormalMap3Lights, 0xFF, 3, "NormalMap3Lights_SKN_BMP_ENV_LGT_SSS_Q1.z4fxb"},
        {eEffectSceneGlowAlphaBlend, 0x3, 1, nullptr},
        {eEffectSceneGlowAlphaBlend, 0x3, 0, "SceneGlowAlphaBlend_SKN_Q4.z4fxb"},
        {eEffectFX_Simple, 0, 0, "FX_Simple_Q4.z4fxb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mType);
        // The second round shows that a failed load is neither remembered silently nor reported
        // just once; clearing the console first keeps the first round's line from satisfying it.
        for (int round = 0; round < 2; ++round) {
            mConsole.Clear();
            Handle<Z4EffectBinary> handle = Z4EffectManager::GetEffectBinary(c.mType, c.mFeatures, c.mTechnique);
            if (c.mpLoaded == nullptr) {
                EXPECT_TRUE(handle.IsEmpty());
                EXPECT_TRUE(mConsole.Captured().empty());
                continue;
            }
            // The object cache keeps names in lower case.
            EXPECT_STRCASEEQ(handle.GetObjectName().c_str(), c.mpLoaded) << "the handle still names the resource";
            EXPECT_EQ(handle.Get(), nullptr);
            const CapturedLine* line = mConsole.Find("Failed to load effect ");
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->mText, std::string("Failed to load effect ") + c.mpLoaded);
        }
    }
}

TEST_F(EffectLoadTest, AResetDeletesTheEffectsAndTheNextRequestMakesThemAgainFromTheKeptData)
{
    WriteColorBinary({Pass()});
    Z4Effect* effect = ColorEffect();
    ASSERT_NE(effect, nullptr);
    Z4EffectBinary* binary = mHandle.Get();
    ASSERT_EQ(binary->GetEffectCount(), 1);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr)); // a reset of the device
    // Initializing sets up the device state anew, so the shader levels are given again; without
    // level 2 the 2.0 shaders of this pass would be refused.
    RenderDevice::mVertexShaderLevel = 2;
    RenderDevice::mPixelShaderLevel = 2;
    // The effects are gone but the binary stays loaded, so its pointer can still be used here,
    // while the earlier effect pointer must not be followed any more.
    EXPECT_EQ(binary->GetEffectCount(), 0);
    const size_t mark = Trace().size();
    Z4Effect* again = binary->GetEffect(0);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->IsValid());
    // One vertex shader for the one pass proves that the effect was really built again for the
    // reset device.
    EXPECT_EQ(Only({Trace().begin() + ptrdiff_t(mark), Trace().end()}, {"CreateVertexShader"}).size(), 1u);
}

TEST_F(EffectLoadTest, ShutdownUnloadsTheBinariesAndInitializeIsANoOpWhileTheManagerExists)
{
    WriteColorBinary({Pass()});
    ASSERT_NE(ColorEffect(), nullptr);
    Z4EffectManagerImpl* manager = Z4EffectManager::Get();
    EXPECT_TRUE(Z4EffectManager::Initialize());
    // The same address as before shows that the second Initialize did not replace the manager and
    // lose what it holds.
    EXPECT_EQ(Z4EffectManager::Get(), manager);
    BonePaletteCache::Find({nullptr, nullptr, 0, Vector3(1.0f, 1.0f, 1.0f)});
    Z4EffectManager::Shutdown();
    EXPECT_EQ(Z4EffectManager::Get(), nullptr);
    EXPECT_EQ(BonePaletteCache::GetNodeCount(), 0u) << "the palettes are forgotten too";
    // The handle itself survives the shutdown and keeps naming its resource; only the object
    // behind it is unloaded. That is what allows the reload at the end of the test.
    EXPECT_FALSE(mHandle.IsLoaded());
    Z4EffectManager::Shutdown(); // nothing without a manager
    EXPECT_TRUE(Z4EffectManager::Initialize());
    EXPECT_NE(mHandle.Get(), nullptr) << "a held handle loads again on its next use";
}

// The build tool's "also": the variant just described stored again under
// further keys, passes and sampler states alike; misplaced, it is refused
// with the line that holds it.
TEST(EffectBuildDescriptionTest, AlsoRepeatsTheVariantUnderEachKeyAndIsRefusedOutOfPlace)
{
    // There is no device fixture in this test to do it, and the state line of the description
    // needs the layout to be known.
    Z4RenderStateBlock::InitLayout(); // as the tool does before reading
    TestSupport::ScratchFolder scratch("effect_build");
    scratch.Write("v.vsa", kVertexSource);
    scratch.Write("p.psa", kPixelSource);
    const std::string head = "binary 8 0 0\n"
                             "variant 0x200\n"
                             "pass\n"
                             "vertex v.vsa\n"
                             "pixel p.psa\n"
                             "streams 0x3\n"
                             "pparam 118 2\n"
                             "state 3 0\n"
                             "sampler 118 2 0\n";
    scratch.Write("ok.txt", head + "also 0x2200 0x8200\nvariant 0x100\npass\nvertex v.vsa\npixel p.psa\n");
    std::vector<EffectBuild::Output> outputs;
    std::string error;
    ASSERT_TRUE(EffectBuild::ReadDescription(scratch.Path("ok.txt"), outputs, error)) << error;
    ASSERT_EQ(outputs.size(), 1u);
    std::vector<Z4EffectBinaryDataCg*> variants;
    // The variants are read in list order, which has to be the order of the description: the
    // described one, its two copies, then the new one. The pointers lead into the binary held by
    // outputs and are good only as long as that is.
    const LinkedList<Z4EffectBinaryData>& list = outputs[0].mpBinary->GetDataList();
    for (Z4EffectBinaryData* data = list.GetHead(); data != nullptr; data = list.GetNext(data))
        variants.push_back(static_cast<Z4EffectBinaryDataCg*>(data));
    ASSERT_EQ(variants.size(), 4u);
    const uint32_t keys[] = {0x200, 0x2200, 0x8200, 0x100};
    for (size_t i = 0; i < variants.size(); ++i) {
        EXPECT_EQ(uint32_t(variants[i]->mVariance), keys[i]) << i;
        EXPECT_EQ(variants[i]->mPlatform, Z4EffectBinaryData::kCurrentPlatform) << i;
        ASSERT_EQ(variants[i]->mPasses.GetSize(), 1) << i;
    }
    // Covers the two copies, indexes 1 and 2; index 0 is what they are compared with, and index 3
    // was described separately.
    for (size_t i = 1; i < 3; ++i) {
        const Z4EffectBinaryDataCg::Pass& copy = variants[i]->mPasses[0];
        const Z4EffectBinaryDataCg::Pass& first = variants[0]->mPasses[0];
        EXPECT_EQ(copy.mVertexProgram.GetSize(), first.mVertexProgram.GetSize()) << i;
        EXPECT_EQ(copy.mFragmentProgram.GetSize(), first.mFragmentProgram.GetSize()) << i;
        EXPECT_EQ(uint32_t(copy.mVertexDecl.mStreamFlags), 0x3u) << i;
        ASSERT_EQ(copy.mFragmentParameters.GetSize(), 1) << i;
        EXPECT_EQ(copy.mFragmentParameters[0].mParameter, 118) << i;
        EXPECT_EQ(copy.mFragmentParameters[0].mLocation, 2) << i;
        EXPECT_EQ(copy.mStateMask.GetState(3), first.mStateMask.GetState(3)) << i;
        // The description sets state 3 to the value 0, which cannot be told from a state never set
        // by looking at the value. The mask can tell, so it must not be zero; equality with the
        // first variant alone would also hold if both had lost it.
        EXPECT_NE(copy.mStateMask.GetState(3), 0u) << i;
        ASSERT_EQ(variants[i]->mSamplerState.GetSize(), 1) << i;
        EXPECT_EQ(variants[i]->mSamplerState[0].mParameter, 118) << i;
    }
    EXPECT_EQ(variants[3]->mSamplerState.GetSize(), 0) << "a new variant starts empty";

    const struct {
        const char* mpName;
        std::string mText;
        const char* mpLine;
    } refused[] = {
        {"before a variant", "binary 8 0 0\nalso 0x200\n", ":2:"},
        {"without keys", head + "also\n", ":10:"},
        {"a key that is no number", head + "also 0x2200 two\n", ":10:"},
        {"a pass line after it", head + "also 0x2200\nstreams 0x1\n", ":11:"},
        {"a pass after it", head + "also 0x2200\npass\n", ":11:"},
    };
    for (const auto& c : refused) {
        scratch.Write("bad.txt", c.mText);
        std::vector<EffectBuild::Output> none;
        std::string message;
        EXPECT_FALSE(EffectBuild::ReadDescription(scratch.Path("bad.txt"), none, message)) << c.mpName;
        // The line number is looked for between colons, so that 10 cannot be found by chance
        // inside some other number of the message.
        EXPECT_NE(message.find(c.mpLine), std::string::npos) << c.mpName << ": " << message;
    }
}

} // namespace
