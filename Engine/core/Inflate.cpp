/*
 * Decodes one raw deflate stream held whole in memory and folds zlib's outcomes into success, lack
 * of room or bad data.
 */
#include "core/Inflate.h"

#include <zlib.h>

int InflateRaw(void* dest, uint32_t* destLength, const void* src, uint32_t srcLength)
{
    if (destLength == nullptr)
        return Z_STREAM_ERROR;

    z_stream stream = {};
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    stream.avail_in = srcLength;
    stream.next_out = static_cast<Bytef*>(dest);
    stream.avail_out = *destLength;

    // The minus sign selects raw deflate; the full window accepts streams made with any smaller
    // one.
    int result = inflateInit2(&stream, -MAX_WBITS);
    if (result != Z_OK)
        return result;
    result = inflate(&stream, Z_FINISH);
    uInt unusedInput = stream.avail_in;
    uLong written = stream.total_out;
    inflateEnd(&stream);

    if (result == Z_STREAM_END) {
        *destLength = static_cast<uint32_t>(written);
        return Z_OK;
    }
    // A finishing call that did not end the stream ran out of room or input.
    if (result == Z_OK)
        result = Z_BUF_ERROR;
    // Z_BUF_ERROR with input left means the output was full, so that code stands.
    if (result == Z_NEED_DICT || (result == Z_BUF_ERROR && unusedInput == 0))
        return Z_DATA_ERROR;
    return result;
}
