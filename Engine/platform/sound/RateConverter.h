// Converts 16-bit frames from one rate to another by linear interpolation at
// the exact ratio of the two, carried across blocks: output frame n lies at
// input frame n * from / to. The audio output steps through a block at
// another rate than its own by a rounded ratio, which drifts off the sound by
// samples within a second; the device converts such sounds itself.
#pragma once

#include <cstdint>
#include <vector>

class RateConverter {
public:
    RateConverter(int32_t channels, uint32_t from, uint32_t to);

    // The next frame given is the input's first: output frame 0 lies on it.
    void Reset();
    // Appends the output frames that count more input frames complete.
    void Convert(const int16_t* frames, uint32_t count, std::vector<int16_t>& out);
    // The input has ended: appends the frames up to its end, the last input
    // frame held, and starts over.
    void Flush(std::vector<int16_t>& out);

private:
    // The frame at frac / mTo of the way from a to b.
    void Put(const int16_t* a, const int16_t* b, uint64_t frac, std::vector<int16_t>& out) const;

    int32_t mChannels;
    uint64_t mFrom;
    uint64_t mTo;
    // Where the next output frame lies, in input frames times mTo, counted
    // from the held frame (or from the next block's first when none is held).
    uint64_t mPosition = 0;
    bool mbHeld = false;
    int16_t mHeld[2] = {};
};
