// Shared by the render device tests: a recording back end in place of the
// real one, preferences of the test's own, a console capture, and the
// device's trace compared with golden files.
#pragma once

#include "core/Vector.h"
#include "meta/MetaIntrinsics.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/gfx/recording/RecordingDriver.h"
#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/RenderStateBlock.h"
#include "render/Z4HlslEffect_D3D.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace RenderTest {

inline std::string FixturePath(const std::string& name)
{
    return std::string(ENGINE_RENDER_FIXTURES) + "/" + name;
}

// The trace lines that start with one of the prefixes, in order.
inline std::vector<std::string> Only(const std::vector<std::string>& lines, std::initializer_list<const char*> prefixes)
{
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        for (const char* prefix : prefixes) {
            if (line.rfind(prefix, 0) == 0) {
                kept.push_back(line);
                break;
            }
        }
    }
    return kept;
}

// The state layouts and shared effect state made fresh, the device reset,
// and the recording driver for the next device; answers its control.
inline std::shared_ptr<Gfx::RecordingControl> UseRecordingDevice()
{
    Meta::RegisterIntrinsicGroups();
    Z4RenderStateBlock::InitLayout();
    Z4SamplerStateBlock::InitLayout();
    Z4HlslEffect_D3D::ResetSharedState();
    RenderDevice::ResetForTests();
    auto control = std::make_shared<Gfx::RecordingControl>();
    Gfx::SetDriverOverride([control]() -> std::unique_ptr<Gfx::Driver> {
        return std::make_unique<Gfx::RecordingDriver>(control);
    });
    return control;
}

class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Meta::RegisterIntrinsicGroups();
        RenderDevice::ResetForTests();
        mpControl = std::make_shared<Gfx::RecordingControl>();
        Gfx::SetDriverOverride([control = mpControl]() -> std::unique_ptr<Gfx::Driver> {
            return std::make_unique<Gfx::RecordingDriver>(control);
        });
        spPrefs = &mPrefs;
        RenderEngine& engine = RenderEngine::Get();
        mSavedEngine = engine;
        engine = RenderEngine();
        engine.mpGetPreferences = [] { return spPrefs; };
        engine.mpGetGameWindowClientRect = [](int32_t& l, int32_t& t, int32_t& r, int32_t& b) {
            l = t = 0;
            r = sClientWidth;
            b = sClientHeight;
            return sClientWidth > 0;
        };
        engine.mpShowGraphicsErrorBox = [] { ++sErrorBoxes; };
        sErrorBoxes = 0;
        sClientWidth = 0;
        sClientHeight = 0;
    }

    void TearDown() override
    {
        RenderDevice::ResetForTests();
        Gfx::SetDriverOverride(nullptr);
        RenderEngine::Get() = mSavedEngine;
        spPrefs = nullptr;
    }

    void LoadProfile(const std::string& name)
    {
        std::string error;
        ASSERT_TRUE(mpControl->mProfile.Load(FixturePath(name), error)) << error;
    }

    void SetWindowed(uint32_t width, uint32_t height)
    {
        const bool yes = true;
        const Vector2 size{float(width), float(height)};
        mPrefs.SetKeyValue<bool>(Symbol("Windowed"), &yes, true);
        mPrefs.SetKeyValue<Vector2>(Symbol("Window Size"), &size, true);
        sClientWidth = int32_t(width);
        sClientHeight = int32_t(height);
    }

    const std::vector<std::string>& Trace() const { return mpControl->mTrace.Lines(); }

    // The trace since the mark, against the golden file; ENGINE_UPDATE_GOLDEN
    // set writes the file instead.
    void ExpectGolden(const std::string& name, size_t from = 0)
    {
        std::string text;
        for (size_t i = from; i < Trace().size(); ++i)
            text += Trace()[i] + "\n";
        const std::string path = FixturePath(name);
        if (std::getenv("ENGINE_UPDATE_GOLDEN") != nullptr) {
            std::ofstream(path, std::ios::binary) << text;
            return;
        }
        std::ifstream file(path, std::ios::binary);
        std::ostringstream golden;
        golden << file.rdbuf();
        EXPECT_EQ(text, golden.str()) << "golden trace " << path;
    }

    ConsoleCaptureBase mConsole;
    PropertySet mPrefs;
    std::shared_ptr<Gfx::RecordingControl> mpControl;
    RenderEngine mSavedEngine;

    static inline PropertySet* spPrefs = nullptr;
    static inline int32_t sClientWidth = 0;
    static inline int32_t sClientHeight = 0;
    static inline int sErrorBoxes = 0;
};

} // namespace RenderTest
