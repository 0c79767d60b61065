// Shared by the effect tests: shaders assembled by the build tool's
// assembler (a vertex shader that transforms by c0-c3 and scales the texture
// coordinates by c4, a pixel shader that writes c0), and a recording device
// of 64 x 32 pixels at shader model 2 with the effects' shared state fresh.
#pragma once

#include "RenderDeviceSupport.h"
#include "support/ResourceBytes.h"

#include "EffectBuild.h"
#include "render/RenderStateBlock.h"
#include "render/Z4HlslEffect_D3D.h"

#include <gtest/gtest.h>

#include <string>

namespace EffectShaders {

inline const char* const kVertexSource = "vs_2_0\n"
                                         "dcl_position v0\n"
                                         "dcl_texcoord v1\n"
                                         "m4x4 oPos, v0, c0\n"
                                         "mul oT0, v1, c4\n";
inline const char* const kPixelSource = "ps_2_0\n"
                                        "mov oC0, c0\n";

inline ResourceBytes::Bytes Assembled(const char* source)
{
    ResourceBytes::Bytes code;
    std::string error;
    EXPECT_TRUE(EffectBuild::Assemble(source, code, error)) << error;
    return code;
}

class EffectDeviceFixture : public RenderTest::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
        Z4HlslEffect_D3D::ResetSharedState();
        SetWindowed(64, 32);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        RenderDevice::mVertexShaderLevel = 2;
        RenderDevice::mPixelShaderLevel = 2;
    }
};

} // namespace EffectShaders
