// A render device on the recording back end for the targets whose readers
// fill device buffers: made once, its trace emptied before every input so
// that it does not grow over the run.
#pragma once

#include "platform/gfx/GfxBackends.h"
#include "platform/gfx/recording/RecordingDriver.h"
#include "render/RenderDevice.h"

#include <cstddef>
#include <memory>

namespace Fuzz {

inline void MakeRecordingDevice()
{
    static const std::shared_ptr<Gfx::RecordingControl> sControl = [] {
        auto control = std::make_shared<Gfx::RecordingControl>();
        Gfx::SetDriverOverride(
            [control] { return std::unique_ptr<Gfx::Driver>(std::make_unique<Gfx::RecordingDriver>(control)); });
        RenderDevice::mbWindowed = true;
        RenderDevice::Initialize(nullptr);
        return control;
    }();
    sControl->mTrace.Clear();
}

// Lines in the trace of the recording device the engine draws on, whoever
// made it (none without one): what one input leaves behind.
inline size_t RecordedTraceLines()
{
    auto* driver = dynamic_cast<Gfx::RecordingDriver*>(RenderDevice::GetDriver());
    return driver != nullptr ? driver->GetControl()->mTrace.Lines().size() : 0;
}

} // namespace Fuzz
