// Refuses Ogg Vorbis streams whose setup header would make the decoding
// library divide by zero.
#pragma once

#include "platform/sound/SoundDecoder.h"

#include <string>

// False, with the reason, when a residue of the stream's setup header uses a
// codebook that cannot be decoded (dimension 0, or no such codebook). A
// stream whose headers cannot be read whole passes: the decoder refuses it.
// Leaves the source at its start.
bool CheckVorbisSetupHeader(SoundByteSource& source, std::string& error);
