// Refuses Ogg Vorbis streams whose setup header would make the decoding
// library divide by zero.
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
