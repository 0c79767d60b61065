// Refuses Ogg Vorbis streams whose setup header would make the decoding
// library divide by zero, and chained streams whose later links the decoding
// library cannot open: its open then fails without freeing the links it has
// read.
#pragma once

#include "platform/sound/SoundDecoder.h"

#include <cstdint>
#include <string>

// False, with the reason, when the setup header of the logical stream with
// the given serial number, in the pages from begin on, holds a
// codebook the decoding library cannot build, or a residue that uses a
// codebook of dimension 0 or one that does not exist. Headers that cannot be
// read whole pass: the decoder refuses them. Leaves the source where it was.
bool CheckVorbisSetupHeader(SoundByteSource& source, uint32_t begin, uint32_t serial, std::string& error);

// False, with the reason, when the stream is chained (its last page belongs to
// none of the first link's streams) and a link after the first has headers
// the decoding library cannot read. Every link is found as the pages come:
// a page of a stream outside the current link begins the next. Leaves the
// source where it was.
bool CheckVorbisChain(SoundByteSource& source, std::string& error);
