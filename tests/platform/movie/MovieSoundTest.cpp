// The movie's sound: read by the layer it equals the ffmpeg tool's own
// decoding, also while the picture is read in between; played through the
// sound device into OpenAL Soft's wave-file output it is there for the
// movie's length, at the movie's volume, paused with the movie and started
// over with it; a movie without sound leaves the output silent. Times are
// read off the output's own clock (the frames it has mixed), never the wall
// clock, which a busy machine's mixer thread falls behind.
#include "platform/movie/MovieDecoder.h"

#include "../sound/SoundTestSupport.h"
#include "support/MachineLacks.h"
#include "support/ScratchFolder.h"
#include "support/TestMovies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

using SoundTest::WaveOutput;
using SoundTest::WrittenWave;
constexpr int kLoud = 1000; // the tone's peaks are far above this
constexpr int kRate = WaveOutput::kFrequency;
// A loud part's edge lies within this of where the output started or
// stopped the sound: the limiter looks a millisecond ahead, and the tone is
// quiet near its zero crossings.
constexpr double kEdge = 0.005;

std::unique_ptr<MovieDecoder> OpenBytes(const std::vector<uint8_t>& bytes, SoundDevice* sound = nullptr)
{
    return MovieDecoder::Open(std::make_unique<MovieMemorySource>(bytes.data(), bytes.size()), sound);
}

// The tool's decoding of the sound to interleaved 16-bit samples.
std::vector<int16_t> DecodeSound(const std::filesystem::path& movie, int channels)
{
    const std::filesystem::path raw = movie.string() + ".pcm";
    const std::string command = "ffmpeg -v error -nostdin -y -i '" + movie.string() + "' -vn -f s16le -ac " +
                                std::to_string(channels) + " '" + raw.string() + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    const std::vector<uint8_t> bytes = TestMovies::ReadFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Loud stretches of the output in seconds, split at silences of more than
// 50 ms.
std::vector<std::pair<double, double>> LoudParts(const WrittenWave& wave)
{
    std::vector<std::pair<double, double>> seconds;
    for (auto [first, last] : wave.LoudParts(kLoud, size_t(wave.mFrequency) / 20))
        seconds.push_back({double(first) / wave.mFrequency, double(last) / wave.mFrequency});
    return seconds;
}

class MovieSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestMovies::HaveFfmpeg())
            SKIP_MACHINE_LACKS("the ffmpeg tool");
    }
    TestSupport::ScratchFolder mFolder{"movie_sound"};
};

TEST_F(MovieSoundTest, TheSoundReadsAsTheToolDecodesItBesideThePicture)
{
    struct Case {
        const char* mpFile;
        const char* mpOptions;
        int mChannels;
        int mTolerance; // a lossy sound converted to 16 bits may round apart
    };
    const Case kCases[] = {
        {"pcm.avi", "-c:v mpeg4 -c:a pcm_s16le", 1, 0},
        {"stereo.mkv", "-c:v ffv1 -c:a pcm_s16le -ac 2", 2, 0},
        {"aac.mp4", "-c:v mpeg4 -c:a aac -ac 2", 2, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mpFile);
        const auto path = mFolder.Root() / c.mpFile;
        ASSERT_TRUE(TestMovies::MakeWithTone(path, 32, 16, 10, 10, "frequency=440:sample_rate=22050", 1.0,
                                             c.mpOptions));
        const std::vector<uint8_t> bytes = TestMovies::ReadFile(path);
        const std::vector<int16_t> expected = DecodeSound(path, c.mChannels);
        ASSERT_FALSE(expected.empty());
        std::unique_ptr<MovieDecoder> movie = OpenBytes(bytes);
        ASSERT_NE(movie, nullptr);
        ASSERT_TRUE(movie->HasAudio());
        const MovieDecoder::AudioFormat& format = movie->GetAudioFormat();
        EXPECT_EQ(format.mChannels, c.mChannels);
        EXPECT_EQ(format.mFrequency, 22050);
        EXPECT_NEAR(double(format.mFrames), 22050.0, 22050 * 0.05);

        // The picture is read between the blocks of sound: neither disturbs
        // the other's place in the bytes.
        const MovieDecoder::FrameBuffersInfo& info = movie->GetFrameBuffersInfo();
        std::vector<uint8_t> y(size_t(info.mWidth) * info.mHeight);
        std::vector<uint8_t> cr(size_t(info.mChromaWidth) * info.mChromaHeight), cb(cr.size());
        const MovieDecoder::PlaneBuffer planes[MovieDecoder::ePlaneCount] = {
            {y.data(), info.mWidth}, {cr.data(), info.mChromaWidth}, {cb.data(), info.mChromaWidth}, {}};
        const auto rawFrames = TestMovies::DecodeRaw(path, "yuv420p", y.size() + 2 * cr.size());
        ASSERT_EQ(rawFrames.size(), 10u);
        std::vector<int16_t> read;
        std::vector<int16_t> block(size_t(1000) * c.mChannels);
        for (int frame = 0;; ++frame) {
            if (frame < 10) {
                ASSERT_TRUE(movie->DoFrame(planes));
                std::vector<uint8_t> shown(y);
                shown.insert(shown.end(), cb.begin(), cb.end());
                shown.insert(shown.end(), cr.begin(), cr.end());
                EXPECT_TRUE(shown == rawFrames[size_t(frame)]) << "frame " << frame + 1;
                movie->NextFrame();
            }
            const uint32_t got = movie->ReadAudioFrames(block.data(), 1000);
            read.insert(read.end(), block.begin(), block.begin() + got * c.mChannels);
            if (got < 1000)
                break;
        }
        ASSERT_EQ(read.size(), expected.size());
        int worst = 0;
        for (size_t i = 0; i < read.size(); ++i)
            worst = std::max(worst, std::abs(read[i] - expected[i]));
        EXPECT_LE(worst, c.mTolerance);

        // Back to a frame: the same samples from there.
        ASSERT_TRUE(movie->SeekAudioFrame(5000));
        ASSERT_EQ(movie->ReadAudioFrames(block.data(), 1000), 1000u);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), read.begin() + 5000 * c.mChannels));
    }
}

// A device over the wave output, updated every 10 ms as the engine's frames
// do, for a time of the output's clock.
class MovieSoundOutputTest : public MovieSoundTest {
protected:
    void SetUp() override
    {
        MovieSoundTest::SetUp();
        if (IsSkipped())
            return;
        if (!mOutput.IsTheProcessOutput())
            GTEST_SKIP() << TestSupport::kAnotherAudioOutput;
        ASSERT_EQ(mDevice.Initialize(8), eSoundOk);
        ASSERT_FALSE(mDevice.IsSilent());
        ASSERT_GE(Now(), 0.0) << "the output tells its clock";
    }
    void TearDown() override { mDevice.Shutdown(); }

    std::vector<uint8_t> Tone(const char* name, double seconds, int frames)
    {
        const auto path = mFolder.Root() / name;
        EXPECT_TRUE(TestMovies::MakeWithTone(path, 16, 16, 10, frames, "frequency=440:sample_rate=44100", seconds,
                                             "-c:v ffv1 -c:a pcm_s16le"));
        return TestMovies::ReadFile(path);
    }
    // Seconds of the output's clock.
    double Now() const { return double(mDevice.GetMixedFrames()) / kRate; }
    void RunFor(double seconds)
    {
        const double until = Now() + seconds;
        while (Now() < until) {
            mDevice.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    WrittenWave Finish()
    {
        RunFor(0.1);
        mDevice.Shutdown();
        WrittenWave wave;
        EXPECT_TRUE(SoundTest::ReadWrittenWave(WaveOutput::Get().File(), wave));
        return wave;
    }

    const TestSupport::ScopedAudioOutput mOutput = SoundTest::WaveFileOutput();
    SoundDevice mDevice;
};

TEST_F(MovieSoundOutputTest, TheToneIsThereForTheMoviesLengthAtTheMoviesVolume)
{
    const std::vector<uint8_t> full = Tone("full.mkv", 0.4, 4);
    const std::vector<uint8_t> half = Tone("half.mkv", 0.4, 4);
    RunFor(0.2);
    const double firstOpening = Now();
    std::unique_ptr<MovieDecoder> movie = OpenBytes(full, &mDevice);
    const double firstOpened = Now();
    ASSERT_NE(movie, nullptr);
    ASSERT_FALSE(movie->GetSoundChannel().IsNull());
    RunFor(0.7);
    const double secondOpening = Now();
    movie = OpenBytes(half, &mDevice);
    const double secondOpened = Now();
    ASSERT_NE(movie, nullptr);
    movie->SetVolume(16384);
    RunFor(0.7);
    movie.reset();
    WrittenWave wave = Finish();

    const auto parts = LoudParts(wave);
    ASSERT_EQ(parts.size(), 2u);
    for (auto [first, last] : parts)
        EXPECT_NEAR(last - first, 0.4, 0.01);
    EXPECT_GE(parts[0].first, firstOpening) << "each starts when its movie opens";
    EXPECT_LE(parts[0].first, firstOpened + kEdge) << "each starts when its movie opens";
    EXPECT_GE(parts[1].first, secondOpening) << "each starts when its movie opens";
    EXPECT_LE(parts[1].first, secondOpened + kEdge) << "each starts when its movie opens";
    auto rms = [&](std::pair<double, double> part) {
        return wave.Rms(size_t((part.first + 0.05) * wave.mFrequency), size_t((part.second - 0.05) * wave.mFrequency));
    };
    EXPECT_NEAR(rms(parts[1]) / rms(parts[0]), 0.5, 0.02) << "volume 16384 is half of 32768";
}

TEST_F(MovieSoundOutputTest, PausingAndStartingOverFollowTheMovie)
{
    const std::vector<uint8_t> bytes = Tone("tone.mkv", 0.4, 4);
    const double opening = Now();
    std::unique_ptr<MovieDecoder> movie = OpenBytes(bytes, &mDevice);
    const double opened = Now();
    ASSERT_NE(movie, nullptr);
    RunFor(0.2);
    const double pausing = Now();
    movie->Pause(true);
    const double paused = Now();
    RunFor(0.3);
    const double resuming = Now();
    movie->Pause(false);
    const double resumed = Now();
    // The rest of the tone, then a stretch of silence.
    RunFor(0.4);
    // Past its last frame the movie starts over, and so does its sound.
    for (int frame = 0; frame < 4; ++frame)
        movie->NextFrame();
    EXPECT_EQ(movie->GetCurrentFrame(), 1);
    RunFor(0.6);
    movie.reset();
    WrittenWave wave = Finish();

    const auto parts = LoudParts(wave);
    ASSERT_EQ(parts.size(), 3u);
    // Each edge where the output was when the movie started, paused or went
    // on; the parts around the pause add up to the tone.
    EXPECT_GE(parts[0].first, opening - kEdge);
    EXPECT_LE(parts[0].first, opened + kEdge);
    EXPECT_GE(parts[0].second, pausing - kEdge) << "heard until paused";
    EXPECT_LE(parts[0].second, paused + kEdge) << "silent while paused";
    EXPECT_GE(parts[1].first, resuming - kEdge) << "silent while paused";
    EXPECT_LE(parts[1].first, resumed + kEdge) << "heard again once started";
    EXPECT_NEAR(parts[0].second - parts[0].first + parts[1].second - parts[1].first, 0.4, 0.01)
        << "the rest after the pause";
    EXPECT_NEAR(parts[2].second - parts[2].first, 0.4, 0.01) << "all of it again";
}

TEST_F(MovieSoundOutputTest, AMovieWithoutSoundLeavesTheOutputSilent)
{
    const auto path = mFolder.Root() / "mute.mkv";
    ASSERT_TRUE(TestMovies::Make(path, 16, 16, 10, 4, "-c:v ffv1"));
    const std::vector<uint8_t> bytes = TestMovies::ReadFile(path);
    std::unique_ptr<MovieDecoder> movie = OpenBytes(bytes, &mDevice);
    ASSERT_NE(movie, nullptr);
    EXPECT_FALSE(movie->HasAudio());
    EXPECT_TRUE(movie->GetSoundChannel().IsNull());
    RunFor(0.5);
    movie.reset();
    WrittenWave wave = Finish();
    EXPECT_TRUE(LoudParts(wave).empty());
    EXPECT_GT(wave.Frames(), size_t(wave.mFrequency) / 4) << "the output ran";
}

} // namespace
