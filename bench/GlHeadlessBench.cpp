// A headless frame on the OpenGL back end (EGL on Mesa's software
// rasterizer), as a game run without a display draws it: a 1024x768 back
// buffer cleared, covered by one shaded quad and presented. Reported: the
// frames a second the device draws and presents (frames_per_second; a
// headless run holds them to a display's 60), the processor time a frame
// costs, the rasterizer's threads included (cpu_ms_per_frame), and the
// ratio to a 60 Hz display's frame (ratio_vs_60hz_frame: the refresh period
// over the frame's time; above 1 the frame fits in the display's pace). Each
// frame follows a refresh period of sleep, so the present's pacing never
// waits and the frame's own cost is measured.
#include "BenchRatio.h"

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/gfx/gl/GlShaders.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Gfx;

struct Vertex {
    float mX, mY, mZ, mW;
    uint32_t mColor;
};

bool SetShaders(Device& device)
{
    std::vector<uint32_t> vs;
    std::vector<uint32_t> ps;
    std::string error;
    if (!GL::AssembleShader("vs_2_0\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\n", vs, error) ||
        !GL::AssembleShader("ps_2_0\ndcl v0\nmov oC0, v0\n", ps, error))
        return false;
    VertexShaderPtr vertexShader;
    PixelShaderPtr pixelShader;
    if (device.CreateVertexShader(vs.data(), vs.size(), vertexShader) != Result::Ok ||
        device.CreatePixelShader(ps.data(), ps.size(), pixelShader) != Result::Ok)
        return false;
    device.SetVertexShader(vertexShader);
    device.SetPixelShader(pixelShader);
    const VertexElement elements[] = {
        {0, 0, DeclType::Float4, 0, DeclUsage::Position, 0},
        {0, 16, DeclType::Color, 0, DeclUsage::Color, 0},
        kDeclEnd,
    };
    VertexDeclarationPtr declaration;
    if (device.CreateVertexDeclaration(elements, 3, declaration) != Result::Ok)
        return false;
    device.SetVertexDeclaration(declaration);
    return true;
}

void BM_HeadlessFrame(benchmark::State& state)
{
    std::unique_ptr<Driver> driver = GL::CreateDriver();
    PresentParams params;
    params.mBackBufferWidth = 1024;
    params.mBackBufferHeight = 768;
    params.mBackBufferFormat = eFormatA8R8G8B8;
    params.mbWindowed = true;
    params.mbAutoDepthStencil = true;
    params.mAutoDepthStencilFormat = eFormatD24S8;
    params.mInterval = PresentInterval::Immediate;
    std::unique_ptr<Device> device;
    if (driver == nullptr ||
        driver->CreateDevice(0, nullptr, eCreateHardwareVertexProcessing, params, device) != Result::Ok ||
        !SetShaders(*device)) {
        state.SkipWithError("no headless OpenGL device");
        return;
    }
    const Vertex quad[] = {{-1, 1, 0.5f, 1, 0xFF3080C0}, {1, 1, 0.5f, 1, 0xFFC08030},
                           {-1, -1, 0.5f, 1, 0xFF30C080}, {1, -1, 0.5f, 1, 0xFF8030C0}};
    VertexBufferPtr buffer;
    void* data = nullptr;
    if (device->CreateVertexBuffer(sizeof quad, eUsageWriteOnly, Pool::Managed, buffer) != Result::Ok ||
        buffer->Lock(0, 0, &data, 0) != Result::Ok) {
        state.SkipWithError("no vertex buffer");
        return;
    }
    std::memcpy(data, quad, sizeof quad);
    buffer->Unlock();
    device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    device->SetRenderState(RenderState::CullMode, eCullNone);

    int64_t frames = 0;
    double frameSeconds = 0;
    const std::clock_t cpuStart = std::clock();
    benchratio::Run(
        state, "ratio_vs_60hz_frame",
        [&] {
            const auto start = benchratio::Clock::now();
            device->Clear(0, nullptr, eClearTarget | eClearZBuffer, 0xFF000000, 1.0f, 0);
            device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
            device->Present();
            frameSeconds += std::chrono::duration<double>(benchratio::Clock::now() - start).count();
            ++frames;
        },
        [] { std::this_thread::sleep_for(std::chrono::microseconds(16667)); });
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (frames > 0 && frameSeconds > 0) {
        state.counters["frames_per_second"] = double(frames) / frameSeconds;
        state.counters["cpu_ms_per_frame"] = cpuSeconds * 1000.0 / double(frames);
    }
}
BENCHMARK(BM_HeadlessFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
