// texmake: wraps a picture as a texture resource ("d3dtx"), the same bytes
// every time. Used for the demo game's pictures.
//
//   texmake WIDTH HEIGHT PIXELS OUTPUT
//
// PIXELS holds WIDTH x HEIGHT texels of 8-bit R, G, B, A, rows top first
// (what ImageMagick writes as "rgba:"). The texture keeps them as one
// A8R8G8B8 level, clamped at its edges and filtered; its name is OUTPUT's
// file name.
#include "ResourceFile.h"

#include "meta/MetaTypeRegistry.h"
#include "render/RenderStateBlock.h"
#include "render/Z4Texture.h"
#include "render/Z4TextureDescriptions.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool Size(const char* text, uint32_t& value)
{
    char* end = nullptr;
    const unsigned long n = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || n == 0 || n > 4096)
        return false;
    value = uint32_t(n);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t width = 0;
    uint32_t height = 0;
    if (argc != 5 || !Size(argv[1], width) || !Size(argv[2], height)) {
        std::fprintf(stderr, "usage: texmake WIDTH HEIGHT PIXELS OUTPUT (sizes 1 to 4096)\n");
        return 2;
    }
    std::ifstream in(argv[3], std::ios::binary);
    const bool opened = in.is_open();
    const std::vector<unsigned char> rgba((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!opened || rgba.size() != size_t(width) * height * 4) {
        std::fprintf(stderr, "texmake: %s does not hold %ux%u RGBA texels\n", argv[3], width, height);
        return 1;
    }
    Meta::RegisterMetaTypes();
    Z4SamplerStateBlock::InitLayout();

    std::vector<uint32_t> pixels(size_t(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(rgba[i * 4 + 3]) << 24 | uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 |
                    uint32_t(rgba[i * 4 + 2]);
    Z4Texture texture;
    if (!texture.CreateFromPixels(width, height, pixels.data())) {
        std::fprintf(stderr, "texmake: cannot make a %ux%u texture\n", width, height);
        return 1;
    }
    const std::filesystem::path output(argv[4]);
    texture.mName = output.filename().string().c_str();
    texture.mImportName = std::filesystem::path(argv[3]).filename().string().c_str();
    texture.mSamplerState.SetState(0, 0); // address U: clamp
    texture.mSamplerState.SetState(1, 0); // address V: clamp
    texture.mSamplerState.SetState(2, 1); // filtered
    std::string error;
    if (!ResourceFile::Write(&texture, MetaClassDescriptionStore<Z4Texture>::Get(), output.string(), error)) {
        std::fprintf(stderr, "texmake: %s\n", error.c_str());
        return 1;
    }
    std::printf("texmake: %s written (%ux%u)\n", output.string().c_str(), width, height);
    return 0;
}
