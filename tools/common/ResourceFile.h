// Resource files written (and read) by the data tools: one object through
// the engine's own serializer into a stream file.
#pragma once

#include "meta/MetaClassDescription.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MetaStream;

namespace ResourceFile {

// Writes the object as a stream file, whole or not at all: a dry run in
// memory first, so that an object that cannot be serialized leaves no file.
bool Write(void* object, MetaClassDescription* type, const std::string& path, std::string& error);
// The same for a body that serialize writes itself (false: it cannot).
bool Write(const std::function<bool(MetaStream&)>& serialize, const std::string& path, std::string& error);
// Reads the object from a stream file as the engine loads it, the engine's
// own lines on the way kept off the console; false when the file is not one
// of the type, whole.
bool Read(void* object, MetaClassDescription* type, const std::string& path);
// Bytes as a file, whole or not at all: written beside it and renamed over it.
bool WriteBytes(const std::string& path, const void* bytes, size_t size, std::string& error);

} // namespace ResourceFile
