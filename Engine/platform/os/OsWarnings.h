// Silences one GCC warning around code where GCC is known to be wrong; every
// use says why. Clang and other compilers see nothing.
//
// GCC 12 reports overlapping copies inside std::string (-Wrestrict, its bug
// 105651, mended in GCC 13) where a literal is assigned or inserted: the
// libstdc++ code it inlines checks for the overlap before it copies. It
// also reports a counted pointer's target used after it is freed
// (-Wuse-after-free) where a copy or a swap of pointers that hold references
// changes its count: it cannot see that the count stays above 0.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define OS_GCC_PRAGMA(text) _Pragma(#text)
#define GCC_WRONG_WARNING_BEGIN(option) \
    OS_GCC_PRAGMA(GCC diagnostic push) OS_GCC_PRAGMA(GCC diagnostic ignored option)
#define GCC_WRONG_WARNING_END OS_GCC_PRAGMA(GCC diagnostic pop)
#else
#define GCC_WRONG_WARNING_BEGIN(option)
#define GCC_WRONG_WARNING_END
#endif
