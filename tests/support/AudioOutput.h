// Test support: the audio output a case plays into, OpenAL Soft's and never
// a sound card, whatever the run's own setting (a user's ALSOFT_DRIVERS or
// ALSOFT_CONF). OpenAL Soft reads its drivers and configuration once, at its
// first use in the process: the first case to ask decides for the cases of
// its process after it, and cases that need another output run in a process
// of their own (ctest runs them as a test group of their own).
#pragma once

#include "platform/os/OsTestSupport.h"

#include <string>

namespace TestSupport {

enum class AudioOutput {
    eNull, // mixed and heard nowhere
    eWave, // written to the wave file the configuration names
    eNone, // no output at all: the device runs silent
};

// Sets the environment for the output while it lives, before a device
// opens; the run's comes back after.
class ScopedAudioOutput {
public:
    explicit ScopedAudioOutput(AudioOutput output, const std::string& configuration = std::string())
    {
        static const AudioOutput sProcessOutput = output;
        mbProcessOutput = output == sProcessOutput;
        mEnvironment.Set("ALSOFT_DRIVERS", output == AudioOutput::eNull   ? "null"
                                           : output == AudioOutput::eWave ? "wave"
                                                                          : "none-such");
        if (configuration.empty())
            mEnvironment.Unset("ALSOFT_CONF");
        else
            mEnvironment.Set("ALSOFT_CONF", configuration);
    }

    // Whether the process plays into this output, which the first case to
    // ask chose.
    bool IsTheProcessOutput() const { return mbProcessOutput; }

private:
    OsTest::Environment mEnvironment;
    bool mbProcessOutput = false;
};

// Why a case skips where it is not its process's output (the executable run
// whole, in one process).
constexpr const char* kAnotherAudioOutput =
    "the process plays into another audio output: this case runs in a process of its own";

} // namespace TestSupport
