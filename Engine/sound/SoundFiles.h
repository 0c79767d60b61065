// What the "vox" and "aud" headers share: a meta stream header directly
// followed by payload bytes up to the end of the file.
#pragma once

#include "core/String.h"

#include <cstdint>
#include <vector>

class FileInterface;
class MetaClassDescription;
class MetaStream;

namespace SoundFiles {

// After a header was read: the stream's name and the offset of the payload
// in the file (the region's offset for an archive entry).
void TakeStreamPlace(MetaStream& stream, String& name, int32_t& payloadOffset);
// A file of its own on the stream's file, or null (memory streams, files that
// cannot be duplicated).
FileInterface* DuplicateStreamFile(MetaStream& stream);
// The bytes from offset to the end of the named file.
bool ReadPayload(const String& name, int32_t offset, std::vector<uint8_t>& payload);
// Writes a new header of object in front of the same payload; the new
// payload offset is stored. The file is rewritten in one piece.
bool Resave(void* object, MetaClassDescription* type, const String& name, int32_t& payloadOffset);

} // namespace SoundFiles
