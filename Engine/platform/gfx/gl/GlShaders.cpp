#include "platform/gfx/gl/GlShaders.h"

#include "platform/gfx/gl/GlContext.h"

#include <mojoshader.h>

#include <cstring>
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
    MOJOSHADER_glDeleteShader(shader);
    mShaders.erase(shader);
}

std::shared_ptr<TranslatedShader> ShaderTranslator::Compile(const uint32_t* tokens, size_t count,
                                                            std::string& error)
{
    if (!IsWholeShader(tokens, count, error))
        return nullptr;
    const uint32_t kind = tokens[0] >> 16;
    const auto* bytes = reinterpret_cast<const unsigned char*>(tokens);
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
        program = MOJOSHADER_glLinkProgram(vs, ps);
        if (program == nullptr) {
            error = MOJOSHADER_glGetError();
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
    // The translator trusts the instruction lengths; a stream whose
    // instructions or comments run past the end token is refused here.
    constexpr uint32_t kEnd = 0x0000FFFF, kComment = 0xFFFE, kPhase = 0xFFFD, kDef = 0x51, kLastOpcode = 0x60;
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
        if (opcode > kLastOpcode && opcode != kPhase) {
            error = "unknown shader instruction";
            return false;
        }
        if (major >= 2) {
            const size_t length = (token >> 24) & 0x0F;
            if (length > end - i - 1) {
                error = "shader instruction runs past the end token";
                return false;
            }
            i += 1 + length;
        } else if (opcode == kDef) {
            // A destination and four literal values, whose top bits are data.
            if (end - i - 1 < 5) {
                error = "shader instruction runs past the end token";
                return false;
            }
            i += 6;
        } else {
            // Shader model 1: parameter tokens have the top bit set.
            ++i;
            while (i < end && (tokens[i] & 0x80000000u) != 0)
                ++i;
        }
    }
    return true;
}

bool TranslateToGlsl(const uint32_t* tokens, size_t count, std::string& glsl, std::string& error)
{
    if (!IsWholeShader(tokens, count, error))
        return false;
    // Shader model 1 gives no instruction lengths, and the translator counts
    // operands by its own table: a damaged stream can make it read on past
    // the end token, one instruction or one comment (at most 0x7FFF tokens)
    // at a time. End tokens after a copy of the stream stop any such read
    // within the copy.
    constexpr size_t kReadPastPadding = 0x8000 + 16;
    std::vector<uint32_t> padded;
    padded.reserve(count + kReadPastPadding);
    padded.assign(tokens, tokens + count);
    padded.resize(count + kReadPastPadding, 0x0000FFFF);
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

bool AssembleShader(const std::string& text, std::vector<uint32_t>& tokens, std::string& error)
{
    const MOJOSHADER_parseData* data = MOJOSHADER_assemble("shader", text.data(), unsigned(text.size()), nullptr, 0,
                                                           nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr);
    bool ok = data->error_count == 0 && data->output != nullptr && data->output_len % 4 == 0;
    if (ok) {
        tokens.resize(size_t(data->output_len) / 4);
        std::memcpy(tokens.data(), data->output, size_t(data->output_len));
    } else {
        error = data->error_count != 0 ? ErrorText(data) : "no output";
    }
    MOJOSHADER_freeParseData(data);
    return ok;
}

} // namespace Gfx::GL
