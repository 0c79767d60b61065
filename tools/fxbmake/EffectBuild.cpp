/*
 * Turns a line-based text description into effect binaries in memory, and writes a finished one to
 * disk as a resource. ReadDescription keeps a current binary, variant and pass; a line either
 * opens one of these or fills in an open one, and opening an outer one closes those inside it, so
 * the lines must go from binary to variant to pass. Shader lines name files, whose text goes
 * through Assemble to become bytecode in the pass. The first fault ends the reading with a message
 * that gives path and line. WriteBinary is a separate step that the caller takes for a binary.
 */
#include "EffectBuild.h"

#include "ResourceFile.h"

#include "platform/gfx/gl/GlShaders.h"
#include "render/Z4EffectTypes.h"


#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace EffectBuild {

namespace {

std::vector<std::string> Words(const std::string& line)
{
    // A # cuts the line wherever it stands, even inside a word. Without one, find gives npos and
    // substr keeps the whole line.
    std::istringstream in(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Decimal or 0x-prefixed hexadecimal, the whole word, within 32 bits.
bool Number(const std::string& word, int64_t& value)
{
    if (word.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(word.c_str(), &end, 0);
    // The range joins the signed and unsigned 32-bit ones, so a field of bits can be written as
    // 0xFFFFFFFF or as -1; both become the same uint32_t.
    return *end == '\0' && errno != ERANGE && value >= INT32_MIN && value <= int64_t(UINT32_MAX);
}

bool ReadText(const std::filesystem::path& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

} // namespace

bool Assemble(const std::string& source, std::vector<uint8_t>& bytecode, std::string& error)
{
    std::vector<uint32_t> tokens;
    if (!Gfx::GL::AssembleShader(source, tokens, error))
        return false;
    // Each token is four bytes, copied in the machine's own byte order: 3 tokens give 12 bytes.
    bytecode.resize(tokens.size() * 4);
    std::memcpy(bytecode.data(), tokens.data(), bytecode.size());
    return true;
}

// Adds to outputs without clearing it. On failure the binaries read so far stay in it, the last
// perhaps half filled, so the caller should use them only when this returns true.
bool ReadDescription(const std::string& path, std::vector<Output>& outputs, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // The open binary, variant and pass, null when there is none. The binary is owned through
    // outputs by pointer, so its address holds when that vector grows.
    Z4EffectBinary* binary = nullptr;
    Z4EffectBinaryDataHlsl_D3D* variant = nullptr;
    Z4EffectBinaryDataCg::Pass* pass = nullptr;
    int lineNumber = 0;
    // Returns false so that a caller can report and leave in one statement; lineNumber is captured
    // by reference and is thus the current line.
    auto fail = [&](const std::string& message) {
        error = path + ":" + std::to_string(lineNumber) + ": " + message;
        return false;
    };
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        const std::vector<std::string> w = Words(line);
        if (w.empty())
            continue;
        // Numbers by word position, with n[0] unused. Shader lines are left out because their
        // argument is a file name.
        std::vector<int64_t> n(w.size(), 0);
        for (size_t i = 1; i < w.size(); ++i) {
            if (w[0] != "vertex" && w[0] != "pixel" && !Number(w[i], n[i]))
                return fail("\"" + w[i] + "\" is not a number");
        }
        // Counts the words after the statement's name. Conditions below test it before they read
        // n[1] and up, which keeps those reads inside the vector.
        auto expect = [&](size_t count) { return w.size() == count + 1; };
        if (w[0] == "binary") {
            // binary TYPE FEATURES TECHNIQUE
            if (!expect(3) || n[1] < 0 || n[1] >= kEffectTypeCount)
                return fail("binary takes an effect type (0 to 64), features and a technique");
            outputs.push_back({});
            outputs.back().mpBinary = std::make_unique<Z4EffectBinary>();
            binary = outputs.back().mpBinary.get();
            binary->mEffectType = int32_t(n[1]);
            // Stored as the effect manager asks for it: masked by the type.
            binary->mEffectFeatures = Z4EffectTypes::MaskFeatures(int32_t(n[1]), uint32_t(n[2]), int32_t(n[3]));
            binary->mEffectTechnique = int32_t(n[3]);
            outputs.back().mFileName =
                Z4EffectTypes::GetEffectResourceName(int32_t(n[1]), uint32_t(n[2]), int32_t(n[3])).c_str();
            variant = nullptr;
            pass = nullptr;
        } else if (w[0] == "variant") {
            // variant VARIANCE [PLATFORM]
            if (binary == nullptr || (!expect(1) && !expect(2)))
                return fail("variant takes a variance key (and a platform) after a binary line");
            // The variant is appended while still empty; the lines that follow fill it in through
            // this pointer.
            variant = new Z4EffectBinaryDataHlsl_D3D();
            variant->mVariance = uint32_t(n[1]);
            if (expect(2))
                variant->mPlatform = int32_t(n[2]);
            binary->AppendData(variant);
            pass = nullptr;
        } else if (w[0] == "also") {
            // also VARIANCE...: the variant just described again under each key
            if (variant == nullptr || w.size() < 2)
                return fail("also takes variance keys after a variant's passes");
            for (size_t i = 1; i < w.size(); ++i) {
                // The copy takes the passes and sampler states collected so far, and only its key
                // changes: variant 1, its passes, then also 2 3 gives three variants with keys 1,
                // 2 and 3. All extra keys must stand on one line, as a second also finds no open
                // variant.
                auto* copy = new Z4EffectBinaryDataHlsl_D3D(*variant);
                copy->mVariance = uint32_t(n[i]);
                binary->AppendData(copy);
            }
            // What follows would change only the last copy: a new variant
            // must begin.
            variant = nullptr;
            pass = nullptr;
        } else if (w[0] == "pass") {
            if (variant == nullptr || !expect(0))
                return fail("pass comes after a variant line");
            variant->mPasses.Add(Z4EffectBinaryDataCg::Pass());
            // Taken after the add, as it points into the variant's own array; the next pass line
            // replaces it.
            pass = &variant->mPasses[variant->mPasses.GetSize() - 1];
            // A new block is the default block; the pass imposes only the
            // states its "state" lines name, the draw's own the rest.
            pass->mStateMask = Z4RenderStateBlock(0, 0, 0);
        } else if (w[0] == "sampler") {
            // sampler PARAMETER FIELD VALUE: one field of the sampler state the effect imposes
            if (variant == nullptr || !expect(3) || n[2] < 0 || n[2] >= Z4SamplerStateBlock::kFieldCount)
                return fail("sampler takes a texture parameter, a sampler-state field and a value");
            // Lines for the same parameter share one entry: fields 0 and 2 of parameter 5 end up
            // as two fields of a single state.
            Z4EffectBinaryDataCg::SamplerState* entry = nullptr;
            for (Z4EffectBinaryDataCg::SamplerState& existing : variant->mSamplerState)
                if (existing.mParameter == n[1])
                    entry = &existing;
            if (entry == nullptr) {
                Z4EffectBinaryDataCg::SamplerState added;
                added.mParameter = int32_t(n[1]);
                added.mStateBlock = Z4SamplerStateBlock(0);
                added.mStateMask = Z4SamplerStateBlock(0);
                variant->mSamplerState.Add(added);
                entry = &variant->mSamplerState[variant->mSamplerState.GetSize() - 1];
            }
            entry->mStateBlock.SetState(int32_t(n[2]), uint32_t(n[3]));
            // The mask marks the field as imposed whatever its value, so a value of 0 is told
            // apart from a field never named.
            entry->mStateMask.SetState(int32_t(n[2]), 0xFFFFFFFFu);
        } else if (pass == nullptr) {
            return fail("\"" + w[0] + "\" belongs to a pass");
        } else if (w[0] == "vertex" || w[0] == "pixel") {
            // vertex FILE / pixel FILE: shader assembly, relative to the description
            std::string source;
            std::vector<uint8_t> code;
            std::string message;
            // The count is tested first, so w[1] is not read when the file name is missing; the
            // message has to check for that again.
            if (!expect(1) || !ReadText(folder / w[1], source))
                return fail("cannot read the shader \"" + (w.size() > 1 ? w[1] : "") + "\"");
            if (!Assemble(source, code, message))
                return fail("the shader \"" + w[1] + "\" does not assemble: " + message);
            BinaryBuffer& program = w[0] == "vertex" ? pass->mVertexProgram : pass->mFragmentProgram;
            program.SetData(code.data(), int32_t(code.size()));
        } else if (w[0] == "streams") {
            // streams FLAGS: the vertex attribute slots the vertex shader reads
            if (!expect(1))
                return fail("streams takes the slot bits");
            pass->mVertexDecl.mStreamFlags = uint32_t(n[1]);
        } else if (w[0] == "vparam" || w[0] == "pparam") {
            // vparam ID REGISTER / pparam ID REGISTER: where a shader reads a parameter
            if (!expect(2))
                return fail(w[0] + " takes a parameter id and a register");
            auto& list = w[0] == "vparam" ? pass->mVertexParameters : pass->mFragmentParameters;
            // Pairs are added in the order of their lines, without a check for an id given before.
            list.Add({int32_t(n[1]), int32_t(n[2])});
        } else if (w[0] == "state") {
            // state FIELD VALUE: one render state the pass sets
            if (!expect(2) || n[1] < 0 || n[1] >= Z4RenderStateBlock::kFieldCount)
                return fail("state takes a render-state field and a value");
            // Value and mask are set together, as for samplers: the pass's mask began empty, so
            // only fields named here are marked.
            pass->mStateBlock.SetState(int32_t(n[1]), uint32_t(n[2]));
            pass->mStateMask.SetState(int32_t(n[1]), 0xFFFFFFFFu);
        } else {
            return fail("unknown statement \"" + w[0] + "\"");
        }
    }
    return true;
}

bool WriteBinary(Z4EffectBinary& binary, const std::string& path, std::string& error)
{
    return ResourceFile::Write(&binary, MetaClassDescriptionStore<Z4EffectBinary>::Get(), path, error);
}

} // namespace EffectBuild
