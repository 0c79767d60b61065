// CRC-32 with the reflected polynomial 0xEDB88320, start 0xFFFFFFFF and final
// inversion (the CRC of zlib and PNG). Object-state checksums, archive entry
// tables, data-file footers and resource-name hashes are all stored with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

extern const std::array<uint32_t, 256> kCRC32Table;

// Continues crc over length bytes; 0 starts a new CRC, and a result may be
// passed back in to chain buffers. A null data pointer gives 0, as zlib does.
uint32_t UpdateCRC32(uint32_t crc, const void* data, size_t length);

// Word hash over the CRC-32 table: the index is the sum (not the XOR) of hash
// and word, and there is no inversion before or after.
uint32_t UpdateCRC32Words(uint32_t hash, const uint32_t* words, size_t count);
