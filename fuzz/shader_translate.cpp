// Shader bytecode from game data, framed and translated to GLSL as the
// OpenGL back end does before it compiles (no GL context needed).
#include "platform/gfx/gl/GlShaders.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint32_t> tokens(size / 4);
    if (!tokens.empty())
        std::memcpy(tokens.data(), data, tokens.size() * 4);
    std::string glsl;
    std::string error;
    Gfx::GL::TranslateToGlsl(tokens.data(), tokens.size(), glsl, error);
    return 0;
}
