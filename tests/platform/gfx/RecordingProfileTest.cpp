// The recording back end's hardware profile: its text form, what a profile
// changes and what it refuses.
#include "platform/gfx/recording/RecordingProfile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Gfx::RecordingProfile;

// One text sets many settings at once, and each check below reads one of them back. The spelling
// varies on purpose: capitals and a doubled blank in a name, a comment after a value, a line
// ending in \r\n, and flag and format names in either case must all be accepted.
TEST(RecordingProfileTest, SettingsReplaceTheDefaults)
{
    RecordingProfile profile;
    std::string error;
    ASSERT_TRUE(profile.Parse("# a weak card\n"
                              "Vertex  Shader = none   # software vertices\n"
                              "pixel shader = 2.0\r\n"
                              "max texture blend stages = 3\n"
                              "texture op caps = MODULATE2X bumpenvmap\n"
                              "filter caps =\n"
                              "adapters = 2\n"
                              "adapters without hardware device = 0\n"
                              "desktop = 1280x1024@75 a8r8g8b8\n"
                              "modes = 640x480 1280x1024@75\n"
                              "srgb read formats = dxt1\n"
                              "multisample = 1:4 4:2\n"
                              "create device = OutOfVideoMemory\n"
                              "lose device at present = 3\n",
                              error))
        << error;
    EXPECT_EQ(profile.mCaps.mVertexShaderVersion, 0u);
    EXPECT_EQ(profile.mCaps.mPixelShaderVersion, Gfx::ShaderVersion(2, 0));
    EXPECT_EQ(profile.mCaps.mMaxTextureBlendStages, 3u);
    // No line of the text names this setting, so it shows that parsing changes only what is
    // mentioned.
    EXPECT_EQ(profile.mCaps.mMaxSimultaneousTextures, 8u); // left at its default
    EXPECT_EQ(profile.mCaps.mTextureOpCaps, uint32_t(Gfx::eTexOpCapModulate2X | Gfx::eTexOpCapBumpEnvMap));
    // An empty value is a valid list with nothing in it, so it clears the caps and is not an
    // error.
    EXPECT_EQ(profile.mCaps.mTextureFilterCaps, 0u);
    // With two adapters and number 0 listed as lacking hardware, only number 1 has it; index 2 is
    // past the count and answers false.
    EXPECT_FALSE(profile.HasHardware(0));
    EXPECT_TRUE(profile.HasHardware(1));
    EXPECT_FALSE(profile.HasHardware(2));
    EXPECT_EQ(profile.mDesktop.mWidth, 1280u);
    EXPECT_EQ(profile.mDesktop.mRefreshRate, 75u);
    EXPECT_EQ(profile.mDesktop.mFormat, uint32_t(Gfx::eFormatA8R8G8B8));
    ASSERT_EQ(profile.mModes.size(), 2u);
    EXPECT_EQ(profile.mModes[0].mHeight, 480u);
    // A mode may leave out its refresh rate and format: 640x480 gets 60 Hz, and 1280x1024@75 gets
    // X8R8G8B8 although the desktop line names A8R8G8B8.
    EXPECT_EQ(profile.mModes[0].mRefreshRate, 60u);
    EXPECT_EQ(profile.mModes[1].mFormat, uint32_t(Gfx::eFormatX8R8G8B8));
    EXPECT_EQ(profile.mSRGBReadFormats, std::vector<uint32_t>{Gfx::eFormatDXT1});
    ASSERT_EQ(profile.mMultiSample.size(), 2u);
    // Each multisample entry is a type, a colon and its quality levels, so 4:2 is type 4 with 2
    // levels.
    EXPECT_EQ(profile.mMultiSample[1].mType, 4u);
    EXPECT_EQ(profile.mMultiSample[1].mQualityLevels, 2u);
    EXPECT_EQ(profile.mCreateDeviceResult, Gfx::Result::OutOfVideoMemory);
    EXPECT_EQ(profile.mLoseDeviceAtPresent, 3u);
}

// Each text holds one fault, and the error must match word for word, with lines counted from 1.
// The profile must then still have its default pixel shader version, 3.0.
TEST(RecordingProfileTest, BadLinesAreRefusedWithTheirNumberAndChangeNothing)
{
    struct Case {
        const char* mText;
        const char* mError;
    };
    // The values sit at the edges of what is accepted: a shader version without its minor number,
    // a count too big for 32 bits (99999999999), a mode of zero width, and a desktop without the
    // refresh rate that a mode may omit.
    const Case kCases[] = {
        {"pixel shader = 2.0\nvertex shader\n", "line 2: no \"=\""},
        {"shiny = yes\n", "line 1: unknown setting \"shiny\""},
        {"pixel shader = 4.0\n", "line 1: bad value for \"pixel shader\""},
        {"pixel shader = 2\n", "line 1: bad value for \"pixel shader\""},
        {"max anisotropy = -1\n", "line 1: bad value for \"max anisotropy\""},
        {"max anisotropy = 99999999999\n", "line 1: bad value for \"max anisotropy\""},
        {"texture formats = A8R8G8B8 PURPLE\n", "line 1: bad value for \"texture formats\""},
        {"filter caps = minlinear blurry\n", "line 1: bad value for \"filter caps\""},
        {"modes = 1280x\n", "line 1: bad value for \"modes\""},
        {"modes = 0x600\n", "line 1: bad value for \"modes\""},
        {"desktop = 1280x1024\n", "line 1: bad value for \"desktop\""},
        {"multisample = 17:1\n", "line 1: bad value for \"multisample\""},
        {"multisample = 2\n", "line 1: bad value for \"multisample\""},
        {"adapters = 0\n", "line 1: bad value for \"adapters\""},
        {"create device = Exploded\n", "line 1: bad value for \"create device\""},
    };
    for (const Case& c : kCases) {
        // A fresh profile for each case, so the version checked below can't come from an earlier
        // text.
        RecordingProfile profile;
        std::string error;
        EXPECT_FALSE(profile.Parse(c.mText, error)) << c.mText;
        EXPECT_EQ(error, c.mError) << c.mText;
        // The first good line of the first case is not kept either.
        EXPECT_EQ(profile.mCaps.mPixelShaderVersion, Gfx::ShaderVersion(3, 0)) << c.mText;
    }
}

TEST(RecordingProfileTest, AMissingFileIsNamed)
{
    RecordingProfile profile;
    std::string error;
    EXPECT_FALSE(profile.Load("/nonexistent/card.profile", error));
    // The file never opened, so the message carries the path and no line number.
    EXPECT_EQ(error, "cannot open /nonexistent/card.profile");
}

} // namespace
