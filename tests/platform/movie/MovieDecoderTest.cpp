// The movie layer: movies made by the ffmpeg tool in several containers and
// codecs decode to the same planes as the tool's own raw output, frame by
// frame; the clock paces the frames (due, late, paused, starting over); bad
// bytes open nothing or end in a read error.
#include "platform/movie/MovieDecoder.h"

#include "platform/os/OsTime.h"
#include "support/MachineLacks.h"
#include "support/ScratchFolder.h"
#include "support/TestMovies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

std::atomic<uint64_t> sNow{0};

// A clock of milliseconds that only the test moves.
class MovieClock {
public:
    MovieClock()
    {
        mSource.ticks = [] { return sNow.load(); };
        mSource.tickFrequency = [] { return uint64_t(1000); };
        sNow = 1000;
        OS::SetTimeSource(&mSource);
    }
    ~MovieClock() { OS::SetTimeSource(nullptr); }
    void Advance(uint64_t ms) { sNow += ms; }

private:
    OS::TimeSource mSource;
};

std::unique_ptr<MovieDecoder> OpenBytes(const std::vector<uint8_t>& bytes)
{
    return MovieDecoder::Open(std::make_unique<MovieMemorySource>(bytes.data(), bytes.size()));
}

// Planes sized from the movie, in the raw layout's order: Y, Cb, Cr, A.
struct Planes {
    explicit Planes(const MovieDecoder::FrameBuffersInfo& info)
    {
        const size_t luma = size_t(info.mWidth) * info.mHeight;
        const size_t chroma = size_t(info.mChromaWidth) * info.mChromaHeight;
        y.resize(luma);
        cb.resize(chroma);
        cr.resize(chroma);
        if (info.mbHasAlpha)
            a.resize(luma);
        buffers[MovieDecoder::ePlaneY] = {y.data(), info.mWidth};
        buffers[MovieDecoder::ePlaneCR] = {cr.data(), info.mChromaWidth};
        buffers[MovieDecoder::ePlaneCB] = {cb.data(), info.mChromaWidth};
        buffers[MovieDecoder::ePlaneA] = {a.empty() ? nullptr : a.data(), info.mWidth};
    }
    std::vector<uint8_t> Raw() const
    {
        std::vector<uint8_t> out(y);
        out.insert(out.end(), cb.begin(), cb.end());
        out.insert(out.end(), cr.begin(), cr.end());
        out.insert(out.end(), a.begin(), a.end());
        return out;
    }
    std::vector<uint8_t> y, cb, cr, a;
    MovieDecoder::PlaneBuffer buffers[MovieDecoder::ePlaneCount];
};

class MovieDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestMovies::HaveFfmpeg())
            SKIP_MACHINE_LACKS("the ffmpeg tool");
    }
    TestSupport::ScratchFolder mFolder{"movies"};
};

TEST_F(MovieDecoderTest, FramesEqualTheToolsOwnDecoding)
{
    struct Case {
        const char* mpFile;
        const char* mpOptions;
        int mWidth, mHeight;
        bool mbAlpha;
    };
    // The container states its frame count (avi) or the layer counts the
    // frames (matroska); chroma planes may be odd.
    const Case kCases[] = {
        {"plain.avi", "-c:v mpeg4 -q:v 3 -pix_fmt yuv420p", 64, 48, false},
        {"counted.mkv", "-c:v ffv1 -pix_fmt yuv420p", 34, 18, false},
        {"other_format.mkv", "-c:v ffv1 -pix_fmt yuv444p", 32, 16, false},
        {"alpha.mkv", "-c:v ffv1 -pix_fmt yuva420p", 32, 24, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mpFile);
        const auto path = mFolder.Root() / c.mpFile;
        ASSERT_TRUE(TestMovies::Make(path, c.mWidth, c.mHeight, 10, 6, c.mpOptions));
        std::unique_ptr<MovieDecoder> movie = OpenBytes(TestMovies::ReadFile(path));
        ASSERT_NE(movie, nullptr);
        const MovieDecoder::FrameBuffersInfo& info = movie->GetFrameBuffersInfo();
        EXPECT_EQ(info.mWidth, c.mWidth);
        EXPECT_EQ(info.mHeight, c.mHeight);
        EXPECT_EQ(info.mChromaWidth, (c.mWidth + 1) / 2);
        EXPECT_EQ(info.mChromaHeight, (c.mHeight + 1) / 2);
        EXPECT_EQ(info.mbHasAlpha, c.mbAlpha);
        EXPECT_EQ(movie->GetFrameCount(), 6);
        int32_t numerator = 0, denominator = 0;
        movie->GetFrameRate(numerator, denominator);
        EXPECT_EQ(double(numerator) / denominator, 10.0);

        Planes planes(info);
        const size_t frameSize = planes.Raw().size();
        const auto raw = TestMovies::DecodeRaw(path, c.mbAlpha ? "yuva420p" : "yuv420p", frameSize);
        ASSERT_EQ(raw.size(), 6u);
        for (int frame = 1; frame <= 6; ++frame) {
            ASSERT_EQ(movie->GetCurrentFrame(), frame);
            ASSERT_TRUE(movie->DoFrame(planes.buffers));
            EXPECT_TRUE(planes.Raw() == raw[frame - 1]) << "frame " << frame;
            movie->NextFrame();
        }
        // Past the last frame the movie starts over.
        EXPECT_EQ(movie->GetCurrentFrame(), 1);
        ASSERT_TRUE(movie->DoFrame(planes.buffers));
        EXPECT_TRUE(planes.Raw() == raw[0]);
        EXPECT_FALSE(movie->HasReadError());
    }
}

TEST_F(MovieDecoderTest, TheClockPacesTheFrames)
{
    const auto path = mFolder.Root() / "paced.mkv";
    ASSERT_TRUE(TestMovies::Make(path, 16, 16, 10, 3, "-c:v ffv1"));
    const std::vector<uint8_t> bytes = TestMovies::ReadFile(path);
    MovieClock clock;
    std::unique_ptr<MovieDecoder> movie = OpenBytes(bytes);
    ASSERT_NE(movie, nullptr);

    // Frame 1 is due at once, frame 2 100 ms later.
    EXPECT_FALSE(movie->Wait());
    EXPECT_FALSE(movie->ShouldSkip());
    movie->NextFrame();
    EXPECT_TRUE(movie->Wait());
    clock.Advance(99);
    EXPECT_TRUE(movie->Wait());
    clock.Advance(1);
    EXPECT_FALSE(movie->Wait());

    // Paused time does not count, and a paused movie always waits.
    movie->Pause(true);
    clock.Advance(500);
    EXPECT_TRUE(movie->Wait());
    EXPECT_FALSE(movie->ShouldSkip());
    movie->Pause(false);
    EXPECT_FALSE(movie->Wait());
    EXPECT_FALSE(movie->ShouldSkip());

    // 100 ms late: frame 3 is due too, so frame 2 is late.
    clock.Advance(100);
    EXPECT_TRUE(movie->ShouldSkip());
    movie->NextFrame();
    EXPECT_FALSE(movie->ShouldSkip()); // the last frame is never skipped

    // Starting over, frame 1 is due one frame after the last.
    movie->NextFrame();
    EXPECT_EQ(movie->GetCurrentFrame(), 1);
    EXPECT_TRUE(movie->Wait());
    clock.Advance(100);
    EXPECT_FALSE(movie->Wait());
}

TEST_F(MovieDecoderTest, BadBytesOpenNothingAndCutMoviesEndInAReadError)
{
    EXPECT_EQ(OpenBytes({}), nullptr);
    EXPECT_EQ(MovieDecoder::Open(nullptr), nullptr);
    std::vector<uint8_t> noise(4096);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 131 + 7);
    EXPECT_EQ(OpenBytes(noise), nullptr);

    // A sound-only file has no picture.
    const auto sound = mFolder.Root() / "sound.wav";
    ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -y -f lavfi -i sine=duration=0.2 '" + sound.string() + "'")
                              .c_str()),
              0);
    EXPECT_EQ(OpenBytes(TestMovies::ReadFile(sound)), nullptr);

    // Pictures larger than a frame texture, or than the decoder may take.
    for (const char* size : {"4100x16", "2600x1600"}) {
        const auto big = mFolder.Root() / (std::string(size) + ".mkv");
        ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -y -f lavfi -i color=size=" + std::string(size) +
                               " -frames:v 1 -c:v ffv1 '" + big.string() + "'")
                                  .c_str()),
                  0);
        EXPECT_EQ(OpenBytes(TestMovies::ReadFile(big)), nullptr) << size;
    }

    // The container promises frames whose bytes are gone.
    const auto path = mFolder.Root() / "cut.avi";
    ASSERT_TRUE(TestMovies::Make(path, 64, 48, 10, 20, "-c:v mpeg4 -pix_fmt yuv420p"));
    std::vector<uint8_t> bytes = TestMovies::ReadFile(path);
    bytes.resize(bytes.size() * 2 / 3);
    std::unique_ptr<MovieDecoder> movie = OpenBytes(bytes);
    if (movie != nullptr) {
        Planes planes(movie->GetFrameBuffersInfo());
        bool failed = false;
        for (int frame = 0; frame < movie->GetFrameCount() && !failed; ++frame) {
            failed = !movie->DoFrame(planes.buffers);
            movie->NextFrame();
        }
        EXPECT_TRUE(failed);
        EXPECT_TRUE(movie->HasReadError());
    }

    // Planes the caller forgot are refused, not written through.
    const auto small = mFolder.Root() / "small.mkv";
    ASSERT_TRUE(TestMovies::Make(small, 16, 16, 10, 2, "-c:v ffv1"));
    const std::vector<uint8_t> smallBytes = TestMovies::ReadFile(small);
    movie = OpenBytes(smallBytes);
    ASSERT_NE(movie, nullptr);
    MovieDecoder::PlaneBuffer none[MovieDecoder::ePlaneCount];
    EXPECT_FALSE(movie->DoFrame(none));
}

} // namespace
