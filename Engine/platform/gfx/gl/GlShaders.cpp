#include "platform/gfx/gl/GlShaders.h"

#include "platform/gfx/gl/GlContext.h"
#include "platform/os/OsWarnings.h"

#include <mojoshader.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace Gfx::GL {

namespace {

// The translator emits GLSL 1.20: a compatibility-profile context runs it.
constexpr const char* kProfile = MOJOSHADER_PROFILE_GLSL120;

void* LookUp(const char* name, void* data)
{
    return static_cast<const Context*>(data)->GetProcAddress(name);
}

std::string ErrorText(const MOJOSHADER_parseData* data)
{
    std::string text;
    for (int i = 0; i < data->error_count; ++i) {
        const MOJOSHADER_error& e = data->errors[i];
        if (!text.empty())
            text += "; ";
        if (e.error_position >= 0)
            text += "line " + std::to_string(e.error_position) + ": ";
        text += e.error != nullptr ? e.error : "?";
    }
    return text;
}

bool PaddedShader(const uint32_t* tokens, size_t count, std::vector<uint32_t>& padded, std::string& error);

MOJOSHADER_attributeType TranslatorType(AttributeType type)
{
    switch (type) {
    case AttributeType::Half: return MOJOSHADER_ATTRIBUTE_HALF_FLOAT;
    case AttributeType::UByte: return MOJOSHADER_ATTRIBUTE_UBYTE;
    case AttributeType::Short: return MOJOSHADER_ATTRIBUTE_SHORT;
    case AttributeType::UShort: return MOJOSHADER_ATTRIBUTE_USHORT;
    case AttributeType::Float: break;
    }
    return MOJOSHADER_ATTRIBUTE_FLOAT;
}

} // namespace

TranslatedShader::~TranslatedShader()
{
    if (mpOwner != nullptr && !mOwnerLife.expired())
        mpOwner->Release(mpShader);
}

std::string TranslatedShader::GetSource() const
{
    if (mOwnerLife.expired())
        return {};
    const MOJOSHADER_parseData* data = MOJOSHADER_glGetShaderParseData(mpShader);
    return data != nullptr && data->output != nullptr ? std::string(data->output, size_t(data->output_len))
                                                      : std::string();
}

std::unique_ptr<ShaderTranslator> ShaderTranslator::Create(const Context& context, std::string& error)
{
    std::unique_ptr<ShaderTranslator> translator(new ShaderTranslator);
    translator->mpContext = MOJOSHADER_glCreateContext(kProfile, LookUp, const_cast<Context*>(&context),
                                                       nullptr, nullptr, nullptr);
    if (translator->mpContext == nullptr) {
        error = std::string("shader translator: ") + MOJOSHADER_glGetError();
        return nullptr;
    }
    MOJOSHADER_glMakeContextCurrent(translator->mpContext);
    return translator;
}

ShaderTranslator::~ShaderTranslator()
{
    mpLife.reset();
    if (mpContext == nullptr)
        return;
    MOJOSHADER_glMakeContextCurrent(mpContext);
    MOJOSHADER_glBindProgram(nullptr);
    for (auto& entry : mPrograms)
        MOJOSHADER_glDeleteProgram(entry.second);
    for (MOJOSHADER_glShader* shader : mShaders)
        MOJOSHADER_glDeleteShader(shader);
    MOJOSHADER_glDestroyContext(mpContext);
}

void ShaderTranslator::Release(MOJOSHADER_glShader* shader)
{
    // Programs made with the shader go with it.
    for (auto it = mPrograms.begin(); it != mPrograms.end();) {
        if (it->first.first == shader || it->first.second == shader) {
            if (mpBound == it->second) {
                MOJOSHADER_glBindProgram(nullptr);
                mpBound = nullptr;
            }
            MOJOSHADER_glDeleteProgram(it->second);
            it = mPrograms.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = mFailedLinks.begin(); it != mFailedLinks.end();)
        it = it->first == shader || it->second == shader ? mFailedLinks.erase(it) : std::next(it);
    MOJOSHADER_glDeleteShader(shader);
    mShaders.erase(shader);
}

std::shared_ptr<TranslatedShader> ShaderTranslator::Compile(const uint32_t* tokens, size_t count,
                                                            std::string& error)
{
    std::vector<uint32_t> padded;
    if (!PaddedShader(tokens, count, padded, error))
        return nullptr;
    const uint32_t kind = tokens[0] >> 16;
    const auto* bytes = reinterpret_cast<const unsigned char*>(padded.data());
    MOJOSHADER_glShader* shader =
        MOJOSHADER_glCompileShader(bytes, unsigned(count * sizeof(uint32_t)), nullptr, 0, nullptr, 0);
    if (shader == nullptr) {
        error = MOJOSHADER_glGetError();
        return nullptr;
    }
    mShaders.insert(shader);
    return std::shared_ptr<TranslatedShader>(new TranslatedShader(this, mpLife, shader, kind == 0xFFFE));
}

bool ShaderTranslator::Bind(TranslatedShader* vertexShader, TranslatedShader* pixelShader, std::string& error)
{
    MOJOSHADER_glShader* vs = vertexShader != nullptr ? vertexShader->mpShader : nullptr;
    MOJOSHADER_glShader* ps = pixelShader != nullptr ? pixelShader->mpShader : nullptr;
    if (vs == nullptr && ps == nullptr) {
        if (mpBound != nullptr)
            MOJOSHADER_glBindProgram(nullptr);
        mpBound = nullptr;
        return true;
    }
    auto found = mPrograms.find({vs, ps});
    MOJOSHADER_glProgram* program = nullptr;
    if (found != mPrograms.end()) {
        program = found->second;
    } else {
        // A pair that did not link is not tried (nor reported) again.
        if (mFailedLinks.count({vs, ps}) != 0)
            return false;
        program = MOJOSHADER_glLinkProgram(vs, ps);
        if (program == nullptr) {
            error = MOJOSHADER_glGetError();
            mFailedLinks.insert({vs, ps});
            return false;
        }
        mPrograms[{vs, ps}] = program;
    }
    // Binding again also turns off the inputs of the last draw.
    MOJOSHADER_glBindProgram(program);
    mpBound = program;
    return true;
}

void ShaderTranslator::SetConstants(Stage stage, Kind kind, uint32_t start, const void* data, uint32_t count)
{
    // Shader model 3 registers: 256 float vertex and 224 float pixel ones.
    const uint32_t limit = kind == Kind::Float ? (stage == Stage::Vertex ? 256 : 224) : 16;
    if (data == nullptr || start >= limit || count > limit - start)
        return;
    const auto* f = static_cast<const float*>(data);
    const auto* i = static_cast<const int*>(data);
    switch (kind) {
    case Kind::Float:
        stage == Stage::Vertex ? MOJOSHADER_glSetVertexShaderUniformF(start, f, count)
                               : MOJOSHADER_glSetPixelShaderUniformF(start, f, count);
        break;
    case Kind::Int:
        stage == Stage::Vertex ? MOJOSHADER_glSetVertexShaderUniformI(start, i, count)
                               : MOJOSHADER_glSetPixelShaderUniformI(start, i, count);
        break;
    case Kind::Bool:
        stage == Stage::Vertex ? MOJOSHADER_glSetVertexShaderUniformB(start, i, count)
                               : MOJOSHADER_glSetPixelShaderUniformB(start, i, count);
        break;
    }
}

bool ShaderTranslator::UsesAttribute(uint32_t usage, uint32_t index) const
{
    return mpBound != nullptr &&
           MOJOSHADER_glGetVertexAttribLocation(static_cast<MOJOSHADER_usage>(usage), int(index)) >= 0;
}

void ShaderTranslator::SetAttribute(uint32_t usage, uint32_t index, uint32_t size, AttributeType type,
                                    bool normalized, uint32_t stride, const void* offset)
{
    MOJOSHADER_glSetVertexAttribute(static_cast<MOJOSHADER_usage>(usage), int(index), size, TranslatorType(type),
                                    normalized ? 1 : 0, stride, offset);
}

void ShaderTranslator::Ready(int viewportWidth, int viewportHeight)
{
    if (mpBound == nullptr)
        return;
    MOJOSHADER_glProgramReady();
    MOJOSHADER_glProgramViewportInfo(viewportWidth, viewportHeight, viewportWidth, viewportHeight, 1);
}

namespace {

// Register files of the operand tokens (bits 28-30, then bits 11-12 above them).
enum RegisterFile : uint32_t {
    eTemp = 0,
    eInput = 1,
    eConst = 2,
    eAddressOrTexture = 3,
    eRasterOut = 4,
    eAttributeOut = 5,
    eOutput = 6,
    eConstInt = 7,
    eColorOut = 8,
    eDepthOut = 9,
    eSampler = 10,
    eConstBool = 14,
    eLoop = 15,
    eMisc = 17,
    eLabel = 18,
    ePredicate = 19,
};

constexpr uint32_t Files(std::initializer_list<RegisterFile> files)
{
    uint32_t mask = 0;
    for (RegisterFile file : files)
        mask |= 1u << file;
    return mask;
}

uint32_t FileOf(uint32_t token)
{
    return ((token >> 28) & 7) | ((token >> 8) & 0x18);
}

// The highest register number of the files that have a fixed few.
uint32_t LastRegister(uint32_t file, bool vertex)
{
    switch (file) {
    case eAddressOrTexture: return vertex ? 0 : 2047;
    case eRasterOut: return 2;
    case eColorOut: return 3;
    case eDepthOut: return 0;
    case eSampler: return 15;
    case eLoop: return 0;
    case eMisc: return 1;
    case ePredicate: return 0;
    default: return 2047;
    }
}

// The operands of an instruction, one letter each: D a value written, S a
// value read, s a sampler read, P the predicate written, p the predicate
// read, L a label, B a bool constant or the predicate, A the loop register,
// I an integer constant, K what texkill tests, M the address register
// written, U a declaration's usage token and d the register it declares,
// c, i and b the float, integer and bool constant a definition writes.
// Empty for none; null for an instruction of no shader model.
const char* Operands(uint32_t opcode, uint32_t major, uint32_t minor)
{
    static const char* const kShapes[] = {
        "",     "DS",   "DSS",  "DSS",  "DSSS", "DSS",  "DS",   "DS",   // nop mov add sub mad mul rcp rsq
        "DSS",  "DSS",  "DSS",  "DSS",  "DSS",  "DSS",  "DS",   "DS",   // dp3 dp4 min max slt sge exp log
        "DS",   "DSS",  "DSSS", "DS",   "DSS",  "DSS",  "DSS",  "DSS",  // lit dst lrp frc m4x4 m4x3 m3x4 m3x3
        "DSS",  "L",    "LB",   "AI",   "",     "",     "L",    "Ud",   // m3x2 call callnz loop ret endloop label dcl
        "DSS",  "DSS",  "DSSS", "DS",   "DS",   nullptr, "I",   "",     // pow crs sgn abs nrm sincos rep endrep
        "B",    "SS",   "",     "",     "",     "SS",   "MS",   "b",    // if ifc else endif break breakc mova defb
        "i"};                                                           // defi
    static const char* const kTextureShapes[] = {
        nullptr, "K",    nullptr, "DS",   "DS",   "DS",   "DS",   "DS",  // texcoord texkill tex texbem texbeml
                                                                        // texreg2ar texreg2gb texm3x2pad
        "DS",    "DS",   "DS",    nullptr, "DSS", "DS",   "DS",   "DS",  // texm3x2tex texm3x3pad texm3x3tex -
                                                                        // texm3x3spec texm3x3vspec expp logp
        "DSSS",  "c",    "DS",    "DS",   "DS",   "DS",   "DS",   "D",   // cnd def texreg2rgb texdp3tex
                                                                        // texm3x2depth texdp3 texm3x3 texdepth
        "DSSS",  "DSS",  "DSSS",  "DS",   "DS",   "DSsSS", "PSS", "DSs", // cmp bem dp2add dsx dsy texldd setp texldl
        "p"};                                                           // breakp
    static_assert(std::size(kShapes) == 49 && std::size(kTextureShapes) == 33);
    if (opcode == 0xFFFD) // phase
        return "";
    if (opcode == 37) // sincos: shader model 3 drops the two constant operands
        return major >= 3 ? "DS" : "DSSS";
    if (opcode == 64) // texcoord
        return major == 1 && minor < 4 ? "D" : "DS";
    if (opcode == 66) // tex / texld
        return major >= 2 ? "DSs" : minor < 4 ? "D" : "DS";
    if (opcode < std::size(kShapes))
        return kShapes[opcode];
    if (opcode >= 64 && opcode - 64 < std::size(kTextureShapes))
        return kTextureShapes[opcode - 64];
    return nullptr;
}

} // namespace

bool IsWholeShader(const uint32_t* tokens, size_t count, std::string& error)
{
    if (tokens == nullptr || count < 2 || count > 0x3FFFFFFF) {
        error = "no shader tokens";
        return false;
    }
    // The translator reads to the end token: a stream cut short is refused
    // here, before it can read past the end.
    const uint32_t kind = tokens[0] >> 16;
    if (kind != 0xFFFE && kind != 0xFFFF) {
        error = "not a shader: bad version token";
        return false;
    }
    if (tokens[count - 1] != 0x0000FFFF) {
        error = "shader tokens do not end with the end token";
        return false;
    }
    const uint32_t major = (tokens[0] >> 8) & 0xFF;
    const uint32_t minor = tokens[0] & 0xFF;
    if (!((major == 1 && minor <= 4) || (major == 2 && minor <= 1) || (major == 3 && minor == 0))) {
        error = "unsupported shader version";
        return false;
    }
    const bool vertex = kind == 0xFFFE;
    // The register files each operand may name. The translator trusts them:
    // a sampler operand of another file, or a scalar file read as a vector,
    // stops it on an assertion instead of an error.
    uint32_t read = 0, written = 0;
    if (vertex) {
        read = Files({eTemp, eInput, eConst});
        written = major >= 3 ? Files({eTemp, eAddressOrTexture, eOutput})
                             : Files({eTemp, eAddressOrTexture, eRasterOut, eAttributeOut, eOutput});
    } else {
        read = major >= 3 ? Files({eTemp, eInput, eConst, eMisc}) : Files({eTemp, eInput, eConst, eAddressOrTexture});
        written = major >= 2 ? Files({eTemp, eColorOut, eDepthOut}) : Files({eTemp, eAddressOrTexture});
    }
    const uint32_t declared = vertex ? Files({eInput, eOutput, eSampler})
                                     : Files({eInput, eAddressOrTexture, eSampler, eMisc});
    const uint32_t relative = vertex ? Files({eAddressOrTexture, eLoop}) : Files({eLoop});
    auto fileFits = [vertex](uint32_t token, uint32_t allowed) {
        const uint32_t file = FileOf(token);
        return (allowed & (1u << file)) != 0 && (token & 0x7FF) <= LastRegister(file, vertex);
    };

    // The translator trusts the instruction lengths and, in shader model 1,
    // its own count of each instruction's operands: a stream whose
    // instructions or comments run past the end token, or whose operands are
    // not the ones the instruction takes, is refused here.
    constexpr uint32_t kEnd = 0x0000FFFF, kComment = 0xFFFE, kDcl = 31, kDefB = 47, kDefI = 48, kDef = 81;
    const size_t end = count - 1;
    size_t i = 1;
    while (i < end) {
        const uint32_t token = tokens[i];
        const uint32_t opcode = token & 0xFFFF;
        if (token == kEnd) {
            error = "shader tokens go on after the end token";
            return false;
        }
        if (opcode == kComment) {
            const size_t length = (token >> 16) & 0x7FFF;
            if (length > end - i - 1) {
                error = "shader comment runs past the end token";
                return false;
            }
            i += 1 + length;
            continue;
        }
        const char* shape = Operands(opcode, major, minor);
        if (shape == nullptr) {
            error = "unknown shader instruction";
            return false;
        }
        // Where the instruction ends: by its length from shader model 2, else
        // where the parameter tokens (top bit set) stop; a definition's
        // literal values are data.
        size_t next = i + 1;
        if (major >= 2) {
            const size_t length = (token >> 24) & 0x0F;
            if (length > end - i - 1) {
                error = "shader instruction runs past the end token";
                return false;
            }
            next = i + 1 + length;
        } else if (opcode == kDef) {
            if (end - i - 1 < 5) {
                error = "shader instruction runs past the end token";
                return false;
            }
            next = i + 6;
        } else {
            while (next < end && (tokens[next] & 0x80000000u) != 0)
                ++next;
        }

        std::string operands = shape;
        const uint32_t literals = opcode == kDef || opcode == kDefI ? 4 : opcode == kDefB ? 1 : 0;
        // A predicated instruction reads the predicate after its destination.
        // GCC 12 sees an overlap in std::string where none can be (OsWarnings.h).
        GCC_WRONG_WARNING_BEGIN("-Wrestrict")
        if (major >= 2 && (token & 0x10000000u) != 0 && !operands.empty() && opcode != kDcl && literals == 0)
            operands.insert(operands[0] == 'D' || operands[0] == 'P' || operands[0] == 'M' ? 1 : 0, "p");
        GCC_WRONG_WARNING_END
        size_t at = i + 1;
        for (char operand : operands) {
            if (at >= next) {
                error = "shader instruction has too few operands";
                return false;
            }
            const uint32_t param = tokens[at++];
            uint32_t allowed = 0;
            bool source = true;
            switch (operand) {
            case 'D': allowed = written, source = false; break;
            case 'S': allowed = read; break;
            case 's': allowed = Files({eSampler}); break;
            case 'P': allowed = Files({ePredicate}), source = false; break;
            case 'p': allowed = Files({ePredicate}); break;
            case 'L': allowed = Files({eLabel}); break;
            case 'B': allowed = Files({eConstBool, ePredicate}); break;
            case 'A': allowed = Files({eLoop}); break;
            case 'I': allowed = Files({eConstInt}); break;
            case 'K': allowed = Files({eTemp, eInput, eAddressOrTexture}); break;
            case 'M': allowed = Files({eAddressOrTexture}), source = false; break;
            case 'U': allowed = ~0u; break; // the usage token of a declaration
            case 'd': allowed = declared, source = false; break;
            case 'c': allowed = Files({eConst}), source = false; break;
            case 'i': allowed = Files({eConstInt}), source = false; break;
            default: allowed = Files({eConstBool}), source = false; break;
            }
            if (operand != 'U' && !fileFits(param, allowed)) {
                error = "shader operand names a register the instruction cannot use";
                return false;
            }
            // From shader model 2 a relative address names its register in
            // the token after; only a vertex shader's outputs take one when
            // written.
            if ((param & 0x2000u) != 0 && operand != 'U' && major >= 2) {
                if (!source && !(vertex && major >= 3)) {
                    error = "shader operand names a register the instruction cannot use";
                    return false;
                }
                if (at >= next || !fileFits(tokens[at], relative)) {
                    error = "shader operand names a register the instruction cannot use";
                    return false;
                }
                ++at;
            }
        }
        at += literals;
        if (at != next) {
            error = "shader instruction has the wrong number of operands";
            return false;
        }
        i = next;
    }
    return true;
}

namespace {

// The tokens framed and walked, then copied with end tokens behind them.
// Shader model 1 gives no instruction lengths, and the translator counts
// operands by its own table: should a damaged stream still make it read on
// past the end token, one instruction or one comment (at most 0x7FFF tokens)
// at a time, the end tokens after the copy stop the read within it.
bool PaddedShader(const uint32_t* tokens, size_t count, std::vector<uint32_t>& padded, std::string& error)
{
    if (!IsWholeShader(tokens, count, error))
        return false;
    constexpr size_t kReadPastPadding = 0x8000 + 16;
    padded.reserve(count + kReadPastPadding);
    padded.assign(tokens, tokens + count);
    padded.resize(count + kReadPastPadding, 0x0000FFFF);
    return true;
}

} // namespace

bool TranslateToGlsl(const uint32_t* tokens, size_t count, std::string& glsl, std::string& error)
{
    std::vector<uint32_t> padded;
    if (!PaddedShader(tokens, count, padded, error))
        return false;
    const MOJOSHADER_parseData* data =
        MOJOSHADER_parse(kProfile, "main", reinterpret_cast<const unsigned char*>(padded.data()),
                         unsigned(count * sizeof(uint32_t)), nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
    const bool ok = data->error_count == 0 && data->output != nullptr;
    if (ok)
        glsl.assign(data->output, size_t(data->output_len));
    else
        error = data->error_count != 0 ? ErrorText(data) : "no output";
    MOJOSHADER_freeParseData(data);
    return ok;
}

namespace {

// The usage and index of each input declared in a shader-model-3 pixel
// shader's text ("dcl_texcoord2 v1"), in order; -1 for a declaration of
// another register.
std::vector<int32_t> PixelInputUsages(const std::string& text)
{
    static const char* const kUsages[] = {"position", "blendweight", "blendindices", "normal", "psize",
                                          "texcoord", "tangent", "binormal", "tessfactor", "positiont",
                                          "color", "fog", "depth", "sample"};
    std::vector<int32_t> usages;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        for (char& c : line)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line.compare(first, 3, "dcl") != 0)
            continue;
        const size_t space = line.find_first_of(" \t", first);
        const size_t operand = space == std::string::npos ? space : line.find_first_not_of(" \t", space);
        if (operand == std::string::npos || line[operand] != 'v' || operand + 1 >= line.size()
            || !std::isdigit(static_cast<unsigned char>(line[operand + 1]))) {
            usages.push_back(-1);
            continue;
        }
        // dcl_<usage>[<index>][_<modifier>]
        const std::string name = line.compare(first, 4, "dcl_") == 0 ? line.substr(first + 4, space - first - 4) : "";
        int32_t usage = -1;
        size_t length = 0;
        for (int32_t u = 0; u < int32_t(std::size(kUsages)); ++u) {
            const size_t n = std::strlen(kUsages[u]);
            if (name.compare(0, n, kUsages[u]) == 0 && n > length) {
                usage = u;
                length = n;
            }
        }
        int32_t index = 0;
        for (size_t i = length; usage >= 0 && i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i)
            index = index * 10 + (name[i] - '0');
        usages.push_back(usage < 0 ? -1 : usage | std::min(index, 15) << 16);
    }
    return usages;
}

} // namespace

bool AssembleShader(const std::string& text, std::vector<uint32_t>& tokens, std::string& error)
{
    const MOJOSHADER_parseData* data = MOJOSHADER_assemble("shader", text.data(), unsigned(text.size()), nullptr, 0,
                                                           nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr);
    bool ok = data->error_count == 0 && data->output != nullptr && data->output_len % 4 == 0;
    if (ok) {
        tokens.resize(size_t(data->output_len) / 4);
        std::memcpy(tokens.data(), data->output, size_t(data->output_len));
        // The assembler drops the usage of a shader-model-3 pixel shader's
        // input declarations (every input becomes position 0, and no vertex
        // shader output matches it): they are put back from the text.
        if (!tokens.empty() && tokens[0] == 0xFFFF0300) {
            const std::vector<int32_t> usages = PixelInputUsages(text);
            size_t next = 0;
            for (size_t i = 1; i + 2 < tokens.size() && tokens[i] != 0x0000FFFF;) {
                const uint32_t token = tokens[i];
                if ((token & 0xFFFF) == 0xFFFE) {
                    i += 1 + ((token >> 16) & 0x7FFF);
                    continue;
                }
                if ((token & 0xFFFF) == 31 && next < usages.size()) {
                    const int32_t usage = usages[next++];
                    if (usage >= 0 && FileOf(tokens[i + 2]) == eInput)
                        tokens[i + 1] = 0x80000000u | uint32_t(usage);
                }
                i += 1 + ((token >> 24) & 0x0F);
            }
        }
    } else {
        error = data->error_count != 0 ? ErrorText(data) : "no output";
    }
    MOJOSHADER_freeParseData(data);
    return ok;
}

} // namespace Gfx::GL
