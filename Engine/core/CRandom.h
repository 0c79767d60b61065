// The C runtime's rand()/srand() of the platform the game data was made for
// (a linear congruential generator with 15-bit results), so that seeded
// sequences, in C++ and in scripts, come out as they did there. glibc's rand
// differs. One state for the whole process, starting as after Srand(1).
#pragma once

#include <cstdint>

class CRandom {
public:
    static constexpr int kRandMax = 0x7FFF;

    // Next value in [0, kRandMax].
    static int Rand();
    static void Srand(unsigned seed);
};

// The same generator for C code: Lua's math library calls these in place of
// rand()/srand().
extern "C" int engine_crt_rand(void);
extern "C" void engine_crt_srand(unsigned int seed);
