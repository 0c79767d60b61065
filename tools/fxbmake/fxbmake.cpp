// fxbmake: writes effect binaries ("z4fxb") from a description and shader
// assembly of our own, the same bytes every time. Used for the demo game's
// effects.
//
//   fxbmake DESCRIPTION OUTPUT-FOLDER
//
// The description is text, one statement per line; '#' starts a comment;
// numbers are decimal or 0x-hexadecimal.
//   binary TYPE FEATURES TECHNIQUE   a new binary, named as the effect
//                                    manager looks it up (FX_Color_Q4.z4fxb)
//   variant VARIANCE [PLATFORM]      a compiled variant (platform 2 unless given)
//   also VARIANCE...                 the variant just described (its passes and
//                                    sampler states) again under each key
//   pass                             a pass of the variant
//   vertex FILE / pixel FILE         shader assembly ("vs_2_0" ...), relative
//                                    to the description's folder
//   streams BITS                     vertex attribute slots the vertex shader reads
//   vparam ID REGISTER / pparam ID REGISTER
//                                    where a shader reads a parameter id
//   state FIELD VALUE                a render-state field the pass sets
//   sampler PARAMETER FIELD VALUE    a sampler-state field the variant imposes
#include "EffectBuild.h"

#include "meta/MetaTypeRegistry.h"
#include "render/Z4EffectTypes.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fxbmake DESCRIPTION OUTPUT-FOLDER\n");
        return 2;
    }
    // As the engine starts: the stored forms and the state CRC are the engine's.
    Meta::RegisterMetaTypes();
    Z4RenderStateBlock::InitLayout();
    Z4SamplerStateBlock::InitLayout();
    Z4EffectTypes::ComputeStateCrc();
    std::vector<EffectBuild::Output> outputs;
    std::string error;
    if (!EffectBuild::ReadDescription(argv[1], outputs, error)) {
        std::fprintf(stderr, "fxbmake: %s\n", error.c_str());
        return 1;
    }
    std::error_code made;
    std::filesystem::create_directories(argv[2], made);
    for (EffectBuild::Output& output : outputs) {
        const std::string path = (std::filesystem::path(argv[2]) / output.mFileName).string();
        if (!EffectBuild::WriteBinary(*output.mpBinary, path, error)) {
            std::fprintf(stderr, "fxbmake: %s\n", error.c_str());
            return 1;
        }
    }
    std::printf("fxbmake: %zu binary file(s) written to %s\n", outputs.size(), argv[2]);
    return 0;
}
