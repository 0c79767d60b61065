// Raw inflate (a deflate stream without zlib header or trailer), the work of
// every archive chunk job.
#pragma once

#include <cstdint>

// Inflates srcLength bytes at src into dest in one finishing call.
// *destLength holds the capacity on entry and, when the stream ends, the
// output length on return; the result is then 0. Otherwise the result is
// zlib's error code and *destLength is unchanged, except that a dictionary
// request and a truncated stream (all input used, output not ended) give -3,
// zlib's data error.
int InflateRaw(void* dest, uint32_t* destLength, const void* src, uint32_t srcLength);
