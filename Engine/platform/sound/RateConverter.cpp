#include "platform/sound/RateConverter.h"

#include <algorithm>

RateConverter::RateConverter(int32_t channels, uint32_t from, uint32_t to)
    : mChannels(std::clamp(channels, 1, 2)), mFrom(from), mTo(std::max(to, 1u))
{
}

void RateConverter::Reset()
{
    mPosition = 0;
    mbHeld = false;
}

void RateConverter::Put(const int16_t* a, const int16_t* b, uint64_t frac, std::vector<int16_t>& out) const
{
    const int64_t to = int64_t(mTo);
    for (int32_t c = 0; c < mChannels; ++c) {
        const int64_t v = int64_t(a[c]) * to + (int64_t(b[c]) - a[c]) * int64_t(frac);
        // Rounded to the nearest, halves away from zero. The quotient in
        // double is the exact one correctly rounded (v is far inside 2^53):
        // a half stays a half, and no other value comes nearer to one than
        // 1 / (2 * to), far more than the division's error.
        const double q = double(v) / double(to);
        out.push_back(int16_t(int64_t(q + (q >= 0.0 ? 0.5 : -0.5))));
    }
}

void RateConverter::Convert(const int16_t* frames, uint32_t count, std::vector<int16_t>& out)
{
    if (count == 0 || mFrom == 0)
        return;
    // The frames are the held one (when there is one), then the block's.
    const uint64_t held = mbHeld ? 1 : 0;
    const uint64_t total = held + count;
    auto frame = [&](uint64_t i) { return i < held ? mHeld : frames + (i - held) * mChannels; };
    // The position as a whole input frame and a fraction in mTo-ths, stepped
    // without a division a frame.
    uint64_t i = mPosition / mTo;
    uint64_t frac = mPosition % mTo;
    const uint64_t stepWhole = mFrom / mTo;
    const uint64_t stepFrac = mFrom % mTo;
    for (; i + 1 < total; i += stepWhole) {
        Put(frame(i), frame(i + 1), frac, out);
        frac += stepFrac;
        if (frac >= mTo) {
            frac -= mTo;
            ++i;
        }
    }
    const int16_t* last = frame(total - 1);
    std::copy(last, last + mChannels, mHeld);
    mbHeld = true;
    mPosition = (i - (total - 1)) * mTo + frac;
}

void RateConverter::Flush(std::vector<int16_t>& out)
{
    if (mbHeld && mFrom != 0)
        for (; mPosition < mTo; mPosition += mFrom)
            Put(mHeld, mHeld, mPosition % mTo, out);
    Reset();
}
