// Writes a property set as a meta stream file for the tools: the file is
// made writable for the write and read-only again afterwards, whether or not
// the write succeeded.
#pragma once

#include "core/String.h"

class PropertySet;

// fileName: the file's name, by which its access is set; path: where it is
// written. False when the file could not be written whole.
bool WritePropertySetFile(const String& fileName, const String& path, PropertySet& set);
