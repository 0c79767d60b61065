/*
 * Steps one atomic generator state and returns its bits 16 to 30; the C functions forward to the
 * class, so both draw from one sequence.
 */
#include "core/CRandom.h"

#include <atomic>

namespace {

std::atomic<uint32_t> gState{1};

constexpr uint32_t Next(uint32_t state)
{
    return state * 214013u + 2531011u;
}

} // namespace

int CRandom::Rand()
{
    // A compare-exchange loop: concurrent callers each get a distinct step.
    uint32_t state = gState.load(std::memory_order_relaxed);
    uint32_t next = Next(state);
    // A failed exchange reloads state, so next is computed again from it.
    while (!gState.compare_exchange_weak(state, next, std::memory_order_relaxed))
        next = Next(state);
    return int((next >> 16) & 0x7FFFu);
}

void CRandom::Srand(unsigned seed)
{
    gState.store(seed, std::memory_order_relaxed);
}

extern "C" int engine_crt_rand(void)
{
    return CRandom::Rand();
}

extern "C" void engine_crt_srand(unsigned int seed)
{
    CRandom::Srand(seed);
}
