// Effect binaries of our own, built offline: shader-assembly text turned
// into shader-model 1 to 3 bytecode by libmojoshader's assembler (through the
// OpenGL back end, which uses the library already), and effect
// binaries ("z4fxb") filled from a description and written by the engine's
// own serializer. Used by the fxbmake tool and by the tests that need real
// shader bytecode.
#pragma once

#include "render/Z4EffectBinary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace EffectBuild {

// Assembles one shader ("vs_2_0" ... "ps_3_0" first) with the OpenGL back
// end's assembler, as bytes. False with the assembler's messages in error.
bool Assemble(const std::string& source, std::vector<uint8_t>& bytecode, std::string& error);

// One binary of a description, named as the effect manager looks it up.
struct Output {
    std::string mFileName;
    std::unique_ptr<Z4EffectBinary> mpBinary;
};

// Reads a description (format in fxbmake.cpp); shader files are found
// relative to the description's folder. False with a message naming the line.
bool ReadDescription(const std::string& path, std::vector<Output>& outputs, std::string& error);

// Writes the binary as a stream file, whole or not at all.
bool WriteBinary(Z4EffectBinary& binary, const std::string& path, std::string& error);

} // namespace EffectBuild
