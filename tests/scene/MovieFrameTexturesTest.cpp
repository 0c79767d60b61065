// The movie player's frame textures on the recording device: each decoded
// frame's planes are the device textures' texels, equal to the ffmpeg
// tool's own decoding; a device reset lets the device textures go and they
// come back as they were; the next frame after it reaches the new ones; the
// textures go with the movie. And the movie's sound channel on a device,
// at the sound-effect volume times the volume scale.
#include "render/RenderDeviceSupport.h"

#include "scene/MoviePlayer.h"
#include "support/AudioOutput.h"
#include "support/MachineLacks.h"
#include "support/ScratchFolder.h"
#include "support/TestMovies.h"

#include <cstdlib>
#include <cstring>

using namespace RenderTest;

namespace {

// OpenTheMovie is a free function, so the bytes sit at file scope, where it and both fixtures can
// reach them.
std::vector<uint8_t> sMovie;

// The name is ignored: whatever the player asks for, it gets the current bytes. With no bytes it
// returns null.
std::unique_ptr<MovieSource> OpenTheMovie(const String&)
{
    return sMovie.empty() ? nullptr : std::make_unique<MovieMemorySource>(sMovie.data(), sMovie.size());
}

// Runs a player against the recording device with a clock the test moves by hand. SetUp does not
// initialize the render device; a test that needs it does so itself, and each further Initialize
// then acts as a reset.
class MovieFrameTexturesTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Z4SamplerStateBlock::InitLayout();
        SetWindowed(320, 240);
        MoviePlayer::GetHooks().mpOpenMovie = &OpenTheMovie;
        mpClock = std::make_unique<TestMovies::Clock>(5000);
    }
    // The hooks are shared by all players in the process, so they go back to their defaults here;
    // otherwise a later test would open movies through OpenTheMovie.
    void TearDown() override
    {
        mpClock.reset();
        MoviePlayer::GetHooks() = MoviePlayer::Hooks();
        sMovie.clear();
        DeviceFixture::TearDown();
    }

    // A movie of frames frames, 10 a second, made by the tool; false without it.
    bool MakeMovie(int width, int height, int frames, const std::string& options)
    {
        const auto path = mFolder.Root() / "clip.mkv";
        if (!TestMovies::Make(path, width, height, 10, frames, options))
            return false;
        sMovie = TestMovies::ReadFile(path);
        // Bytes in one yuv420p frame. For 34 x 18 the luma plane is 612 bytes and each chroma
        // plane 17 x 9 = 153, so a frame is 918 bytes.
        const size_t luma = size_t(width) * height;
        // Adding 1 before halving rounds odd sizes up, so a plane 17 wide would have chroma 9
        // wide.
        const size_t chroma = size_t((width + 1) / 2) * ((height + 1) / 2);
        mRaw = TestMovies::DecodeRaw(path, "yuv420p", luma + 2 * chroma);
        // Tells the caller that the tool decoded exactly the frames asked for, so mRaw can be
        // indexed by any frame number below that.
        return size_t(frames) == mRaw.size();
    }

    // The plane's texels as the device texture holds them, rows packed.
    static std::vector<uint8_t> DeviceTexels(Z4Texture& texture)
    {
        // Goes through the getter and not mpD3DTexture, because after a reset that field is null
        // until the texture is asked for.
        const Gfx::TexturePtr& device = texture.GetD3DTexture();
        if (device == nullptr)
            return {};
        Gfx::SurfaceDesc desc;
        device->GetLevelDesc(0, desc);
        // A8 is one byte per texel, which is why a row below is mWidth bytes long.
        EXPECT_EQ(desc.mFormat, uint32_t(Gfx::eFormatA8));
        Gfx::LockedRect locked;
        // A failed lock gives no texels, which the caller then sees as a mismatch with the decoded
        // frame.
        if (device->LockLevel(0, locked, nullptr, Gfx::eLockReadOnly) != Gfx::Result::Ok)
            return {};
        std::vector<uint8_t> texels;
        for (uint32_t row = 0; row < desc.mHeight; ++row) {
            // The pitch can be larger than the width. A row of 17 texels with a pitch of 20 has
            // three padding bytes, which must not get into the packed result.
            const auto* from = static_cast<const uint8_t*>(locked.mpBits) + size_t(row) * uint32_t(locked.mPitch);
            texels.insert(texels.end(), from, from + desc.mWidth);
        }
        device->UnlockLevel(0);
        return texels;
    }

    // Frame index's Y, Cb and Cr planes of the tool's decoding, against the
    // player's device textures.
    void ExpectFrameOnDevice(MoviePlayer& player, size_t index, const char* when)
    {
        SCOPED_TRACE(when);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(player.HasFrame());
        std::vector<uint8_t> shown;
        // Y, Cb, Cr is the order of the planes in yuv420p, so the joined texels can be compared
        // with the raw frame in one go.
        for (Z4Texture* texture : {player.GetFrameTextureY(), player.GetFrameTextureCB(), player.GetFrameTextureCR()}) {
            ASSERT_NE(texture, nullptr);
            const std::vector<uint8_t> texels = DeviceTexels(*texture);
            shown.insert(shown.end(), texels.begin(), texels.end());
        }
        // Compared inside EXPECT_TRUE so that a failure prints the frame number and not every
        // byte.
        EXPECT_TRUE(shown == mRaw[index]) << "frame " << index + 1;
    }

    std::unique_ptr<TestMovies::Clock> mpClock;
    TestSupport::ScratchFolder mFolder{"movie_textures"};
    // One entry per frame, its Y, Cb and Cr planes packed one after another. MakeMovie fills it.
    std::vector<std::vector<uint8_t>> mRaw;
};

// Checks two sides of a reset: a frame already shown must come back from the kept planes, and a
// frame decoded afterwards must replace it, whether or not the device textures have been made
// again by then.
TEST_F(MovieFrameTexturesTest, FramesReachTheDeviceTexturesAndSurviveAReset)
{
    if (!TestMovies::HaveFfmpeg())
        SKIP_MACHINE_LACKS("the ffmpeg tool");
    // Odd sizes: the chroma planes round up.
    ASSERT_TRUE(MakeMovie(34, 18, 3, "-c:v ffv1 -pix_fmt yuv420p"));
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));

    MoviePlayer player;
    player.OnMovieNameChanged("Movies\\clip.mkv");
    player.SetPlaying(true);
    // The movie is opened and its first frame decoded in this update, not when the name or the
    // playing flag is set.
    player.Update();
    ASSERT_TRUE(player.IsOpen());
    EXPECT_EQ(player.GetFrameTextureA(), nullptr) << "no alpha in the movie";
    struct Size {
        Z4Texture* mpTexture;
        uint32_t mWidth, mHeight;
    };
    // Half of 34 x 18 is 17 x 9 for both chroma planes.
    for (const Size& size : {Size{player.GetFrameTextureY(), 34, 18}, Size{player.GetFrameTextureCR(), 17, 9},
                             Size{player.GetFrameTextureCB(), 17, 9}}) {
        ASSERT_NE(size.mpTexture, nullptr);
        EXPECT_EQ(size.mpTexture->mWidth, size.mWidth);
        EXPECT_EQ(size.mpTexture->mHeight, size.mHeight);
        EXPECT_EQ(size.mpTexture->GetLevelCount(), 1u);
    }
    ExpectFrameOnDevice(player, 0, "frame 1");

    // The reset lets the device textures go; the kept planes make them again.
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    // Reads the field directly, since GetD3DTexture would make the texture again and hide that the
    // reset let it go.
    EXPECT_EQ(player.GetFrameTextureY()->mpD3DTexture, nullptr);
    ExpectFrameOnDevice(player, 0, "frame 1 after the reset");

    // At 10 frames a second, 100 ms is exactly one frame.
    mpClock->Advance(100);
    player.Update();
    ExpectFrameOnDevice(player, 1, "frame 2, decoded after the reset");

    // The next reset comes before anything asks for the textures: the frame
    // decoded meanwhile is what they are made from.
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    mpClock->Advance(100);
    player.Update();
    ExpectFrameOnDevice(player, 2, "frame 3, decoded with no device texture");

    player.CloseMovie();
    // The loop covers the alpha plane too, which was null from the start.
    for (int plane = 0; plane < MovieDecoder::ePlaneCount; ++plane)
        EXPECT_EQ(player.GetFrameTexture(MovieDecoder::Plane(plane)), nullptr) << "released with the movie";
}

TEST_F(MovieFrameTexturesTest, ResetRenderStateUnbindsThePixelShaderAndTheFirstFourStages)
{
    MoviePlayer::ResetRenderState(); // no device: nothing to do
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    // Remembers where the trace stands, so the calls made while the device was being initialized
    // are left out of the comparison.
    const size_t mark = Trace().size();
    MoviePlayer::ResetRenderState();
    const std::vector<std::string> since(Trace().begin() + std::ptrdiff_t(mark), Trace().end());
    // The list must match exactly, in order; unbinding a fifth stage would fail as much as missing
    // one.
    EXPECT_EQ(Only(since, {"SetPixelShader", "SetTexture "}),
              (std::vector<std::string>{"SetPixelShader null", "SetTexture 0 null", "SetTexture 1 null",
                                        "SetTexture 2 null", "SetTexture 3 null"}));
}

TEST_F(MovieFrameTexturesTest, AMovieWithAlphaHasAnAlphaPlane)
{
    if (!TestMovies::HaveFfmpeg())
        SKIP_MACHINE_LACKS("the ffmpeg tool");
    const auto path = mFolder.Root() / "alpha.mkv";
    // The alpha is X * 16, a ramp from 0 in the first column to 240 in the last, the same in each
    // row. A plane with its columns out of place would therefore not match.
    ASSERT_TRUE(TestMovies::Make(path, 16, 8, 10, 1, "-vf format=yuva420p,geq=lum=128:cb=100:cr=150:a=X*16 -c:v ffv1"));
    sMovie = TestMovies::ReadFile(path);
    // Y and alpha are full size, 2 x 128 bytes, and the chroma planes 8 x 4 each, 2 x 32 bytes:
    // 320 in all.
    const auto raw = TestMovies::DecodeRaw(path, "yuva420p", 16 * 8 * 2 + 2 * 8 * 4);
    ASSERT_EQ(raw.size(), 1u);
    MoviePlayer player;
    player.OnMovieNameChanged("Movies\\alpha.mkv");
    player.SetPlaying(true);
    player.Update();
    Z4Texture* alpha = player.GetFrameTextureA();
    ASSERT_NE(alpha, nullptr);
    // Reads the planes the texture keeps in memory, so this test needs no render device.
    const std::vector<uint8_t>& texels = alpha->GetImage().mLevels[0];
    // Alpha is the last plane of yuva420p, so it is the final 128 bytes of the raw frame.
    EXPECT_TRUE(std::equal(texels.begin(), texels.end(), raw[0].end() - 16 * 8));
}

// The sound layer's device with no output: channels still keep their
// settings, which is what the player hands over.
class MovieSoundChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!mOutput.IsTheProcessOutput())
            GTEST_SKIP() << TestSupport::kAnotherAudioOutput;
        ASSERT_EQ(sDevice.Initialize(4), eSoundOk);
        MoviePlayer::GetHooks().mpOpenMovie = &OpenTheMovie;
        // The lambdas capture nothing, which is why the device and the effect volume are static
        // members.
        MoviePlayer::GetHooks().mpSoundDevice = [] { return &sDevice; };
        MoviePlayer::GetHooks().mpSoundEffectVolume = [] { return sEffects; };
    }
    void TearDown() override
    {
        // The hooks go first, so none of them can hand out the device once it is shut down.
        MoviePlayer::GetHooks() = MoviePlayer::Hooks();
        sMovie.clear();
        sDevice.Shutdown();
    }

    // As a member it is set up before SetUp and released after TearDown, so the null output is in
    // place for the whole life of the device.
    const TestSupport::ScopedAudioOutput mOutput{TestSupport::AudioOutput::eNull};
    static inline SoundDevice sDevice;
    static inline float sEffects = 1.0f;
    TestSupport::ScratchFolder mFolder{"movie_sound"};
};

TEST_F(MovieSoundChannelTest, TheSoundPlaysAtTheEffectVolumeTimesTheScaleAndPausesWithTheMovie)
{
    if (!TestMovies::HaveFfmpeg())
        SKIP_MACHINE_LACKS("the ffmpeg tool");
    const auto path = mFolder.Root() / "tone.mkv";
    // Five frames at 10 a second last 0.5 seconds, the same as the tone.
    ASSERT_TRUE(TestMovies::MakeWithTone(path, 16, 16, 10, 5, "frequency=440:sample_rate=22050", 0.5,
                                         "-c:v ffv1 -c:a pcm_s16le"));
    sMovie = TestMovies::ReadFile(path);

    MoviePlayer player;
    player.OnMovieNameChanged("Movies\\tone.mkv");
    player.SetVolumeScale(2.0f);
    sEffects = 0.25f;
    player.SetPlaying(true);
    player.Update();
    ASSERT_TRUE(player.IsOpen());
    ASSERT_TRUE(player.GetMovie()->HasAudio());
    // The channel is kept apart from the movie so that it can still be asked after the movie is
    // closed.
    const SoundChannel channel = player.GetMovie()->GetSoundChannel();
    bool playing = false;
    ASSERT_EQ(channel.IsPlaying(&playing), eSoundOk);
    EXPECT_TRUE(playing);
    float volume = 0.0f;
    channel.GetVolume(&volume);
    EXPECT_FLOAT_EQ(volume, 0.5f) << "0.25 x 2.0 x 32768 = 16384 of 32768";

    // Nothing tells the player that the effect volume changed; the next Update picks it up through
    // the hook.
    sEffects = 1.0f;
    player.Update();
    channel.GetVolume(&volume);
    EXPECT_FLOAT_EQ(volume, 2.0f) << "65536: twice full volume";

    bool paused = false;
    // Pausing and resuming reach the channel at once, with no Update in between.
    player.SetPlaying(false);
    channel.GetPaused(&paused);
    EXPECT_TRUE(paused);
    player.SetPlaying(true);
    channel.GetPaused(&paused);
    EXPECT_FALSE(paused);

    player.CloseMovie();
    EXPECT_EQ(channel.IsPlaying(&playing), eSoundErrInvalidHandle) << "the sound goes with the movie";
}

TEST_F(MovieSoundChannelTest, AMovieWithoutSoundOrWithoutADeviceIsSilent)
{
    if (!TestMovies::HaveFfmpeg())
        SKIP_MACHINE_LACKS("the ffmpeg tool");
    const auto path = mFolder.Root() / "mute.mkv";
    ASSERT_TRUE(TestMovies::Make(path, 16, 16, 10, 3, "-c:v ffv1"));
    sMovie = TestMovies::ReadFile(path);
    MoviePlayer player;
    player.OnMovieNameChanged("Movies\\mute.mkv");
    player.SetPlaying(true);
    player.Update();
    ASSERT_TRUE(player.HasFrame());
    EXPECT_FALSE(player.GetMovie()->HasAudio());
    EXPECT_TRUE(player.GetMovie()->GetSoundChannel().IsNull());

    // A movie with sound, and the sound system off: it plays, unheard.
    const auto toned = mFolder.Root() / "toned.mkv";
    ASSERT_TRUE(TestMovies::MakeWithTone(toned, 16, 16, 10, 3, "sample_rate=22050", 0.3, "-c:v ffv1 -c:a pcm_s16le"));
    sMovie = TestMovies::ReadFile(toned);
    // A null device stands for the sound system being off. The cast gives the lambda the pointer
    // type as its return type.
    MoviePlayer::GetHooks().mpSoundDevice = [] { return static_cast<SoundDevice*>(nullptr); };
    // The new name makes the player open again; it is still set to playing, so the next Update is
    // enough.
    player.OnMovieNameChanged("Movies\\toned.mkv");
    player.Update();
    ASSERT_TRUE(player.HasFrame());
    // HasAudio tells what the movie contains, and the null channel tells that nothing plays it.
    EXPECT_TRUE(player.GetMovie()->HasAudio());
    EXPECT_TRUE(player.GetMovie()->GetSoundChannel().IsNull());
}

} // namespace
