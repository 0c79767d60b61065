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

void RateConverter::Put(const int16_t* a, const int16_t* b, std::vector<int16_t>& out) const
{
    const int64_t frac = int64_t(mPosition % mTo);
    const int64_t to = int64_t(mTo);
    for (int32_t c = 0; c < mChannels; ++c) {
        const int64_t v = int64_t(a[c]) * to + (int64_t(b[c]) - a[c]) * frac;
        // Rounded to the nearest, halves away from zero.
        out.push_back(int16_t(v >= 0 ? (v + to / 2) / to : -((-v + to / 2) / to)));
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
    for (uint64_t i = mPosition / mTo; i + 1 < total; i = mPosition / mTo) {
        Put(frame(i), frame(i + 1), out);
        mPosition += mFrom;
    }
    const int16_t* last = frame(total - 1);
    std::copy(last, last + mChannels, mHeld);
    mbHeld = true;
    mPosition -= (total - 1) * mTo;
}

void RateConverter::Flush(std::vector<int16_t>& out)
{
    if (mbHeld && mFrom != 0)
        for (; mPosition < mTo; mPosition += mFrom)
            Put(mHeld, mHeld, out);
    Reset();
}
