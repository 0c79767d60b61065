// The device's rate conversion: however a sound is cut into blocks, the
// frames that come out are its exact resampling, up to its end.
#include "platform/sound/RateConverter.h"

#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RateConverter, BlocksOfAnySizeGiveTheExactResamplingToTheEnd)
{
    struct Case {
        uint32_t mFrom;
        uint32_t mTo;
        uint32_t mBlock; // frames handed over at a time
    };
    const Case cases[] = {
        {8000, 44100, 8192}, {16000, 44100, 1},  {16000, 44100, 317}, {32000, 44100, 640},
        {22050, 44100, 100}, {48000, 44100, 333}, {96000, 44100, 7},   {44100, 16000, 1000},
    };
    std::vector<int16_t> pcm(4001);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(12000.0 * std::sin(double(i) * 0.37) + double(i % 17) * 300.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mFrom) + " to " + std::to_string(c.mTo) + " by " + std::to_string(c.mBlock));
        RateConverter converter(1, c.mFrom, c.mTo);
        std::vector<int16_t> out;
        for (size_t at = 0; at < pcm.size(); at += c.mBlock)
            converter.Convert(pcm.data() + at, uint32_t(std::min<size_t>(c.mBlock, pcm.size() - at)), out);
        converter.Flush(out);
        // As long as the sound: the frames that start before its end.
        EXPECT_EQ(out.size(), (uint64_t(pcm.size()) * c.mTo + c.mFrom - 1) / c.mFrom);
        const std::vector<double> exact = SoundTest::ExactResampling(pcm, int(c.mFrom), int(c.mTo));
        ASSERT_LE(exact.size(), out.size());
        size_t off = 0;
        for (size_t n = 0; n < exact.size(); ++n)
            off += std::fabs(out[n] - exact[n]) > 0.5 ? 1 : 0;
        EXPECT_EQ(off, 0u) << "frames off their exact value";
        // The frames after the last input frame hold it.
        for (size_t n = exact.size(); n < out.size(); ++n)
            EXPECT_EQ(out[n], pcm.back()) << n;
    }
}

// Two channels convert apart; after a reset (a seek) the next frame given
// is output frame 0's again.
TEST(RateConverter, ChannelsStayApartAndAResetStartsOver)
{
    const int16_t stereo[] = {100, -100, 300, -300, 500, -500, 700, -700};
    RateConverter converter(2, 2, 3);
    std::vector<int16_t> out;
    converter.Convert(stereo, 4, out);
    // Output frames at input frames 0, 2/3, 4/3, 2 and 8/3; the one at 10/3
    // waits for a next frame.
    EXPECT_EQ(out, (std::vector<int16_t>{100, -100, 233, -233, 367, -367, 500, -500, 633, -633}));
    converter.Reset();
    out.clear();
    converter.Convert(stereo + 4, 2, out);
    converter.Flush(out);
    EXPECT_EQ(out, (std::vector<int16_t>{500, -500, 633, -633, 700, -700}));
}

// Every output frame is the interpolation at its exact place rounded to the
// nearest, halves away from zero, whatever the ratio: ratios that put frames
// half-way between two input frames (2 to 4, 22,050 to 44,100) meet halves
// of both signs, and all the others come near them.
TEST(RateConverter, EachFrameIsItsInterpolationRoundedHalvesAwayFromZero)
{
    std::vector<int16_t> pcm(6001);
    uint32_t noise = 7;
    for (int16_t& sample : pcm) {
        noise = noise * 1664525u + 1013904223u;
        sample = int16_t(noise >> 16);
    }
    pcm[1] = 32767;
    pcm[2] = -32768;
    for (const auto& [from, to] : std::vector<std::pair<uint32_t, uint32_t>>{
             {2, 4}, {22050, 44100}, {16000, 44100}, {44100, 48000}, {48000, 44100}, {8000, 192000}, {3, 2}}) {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        RateConverter converter(1, from, to);
        std::vector<int16_t> out;
        for (size_t at = 0; at < pcm.size(); at += 1000)
            converter.Convert(pcm.data() + at, uint32_t(std::min<size_t>(1000, pcm.size() - at)), out);
        size_t off = 0;
        for (size_t n = 0; n < out.size(); ++n) {
            const uint64_t place = uint64_t(n) * from;
            const size_t i = size_t(place / to);
            if (i + 1 >= pcm.size())
                break;
            const int64_t v = int64_t(pcm[i]) * to + (int64_t(pcm[i + 1]) - pcm[i]) * int64_t(place % to);
            const int64_t t = int64_t(to);
            const int64_t rounded = v >= 0 ? (v + t / 2) / t : -((-v + t / 2) / t);
            off += out[n] != rounded ? 1 : 0;
        }
        EXPECT_EQ(off, 0u);
    }
}

} // namespace
