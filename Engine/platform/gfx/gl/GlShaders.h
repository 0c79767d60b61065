// Shader bytecode (shader model 1 to 3 token streams) to GL programs through
// the shader translator library, which writes GLSL 1.20, keeps the constant
// registers and binds vertex inputs by usage. One per GL context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct MOJOSHADER_glContext;
struct MOJOSHADER_glShader;
struct MOJOSHADER_glProgram;

namespace Gfx::GL {

class Context;

// A translated shader; lives until the translator that made it is gone.
class TranslatedShader {
public:
    ~TranslatedShader();
    TranslatedShader(const TranslatedShader&) = delete;
    TranslatedShader& operator=(const TranslatedShader&) = delete;
    bool IsVertexShader() const { return mbVertex; }
    // The GLSL the translator wrote (for messages and tests).
    std::string GetSource() const;

private:
    friend class ShaderTranslator;
    TranslatedShader(class ShaderTranslator* owner, std::weak_ptr<const int> ownerLife, MOJOSHADER_glShader* shader,
                     bool vertex)
        : mpOwner(owner), mOwnerLife(std::move(ownerLife)), mpShader(shader), mbVertex(vertex) {}
    ShaderTranslator* mpOwner;
    // A shader kept past its translator lets go of nothing.
    std::weak_ptr<const int> mOwnerLife;
    MOJOSHADER_glShader* mpShader;
    bool mbVertex;
};

// The vertex-input types the translator can bind.
enum class AttributeType { Float, Half, UByte, Short, UShort };

class ShaderTranslator {
public:
    static std::unique_ptr<ShaderTranslator> Create(const Context& context, std::string& error);
    ~ShaderTranslator();
    ShaderTranslator(const ShaderTranslator&) = delete;
    ShaderTranslator& operator=(const ShaderTranslator&) = delete;

    // The token stream must be whole (version token first, end token last);
    // null with error set when it does not translate or compile.
    std::shared_ptr<TranslatedShader> Compile(const uint32_t* tokens, size_t count, std::string& error);

    // Binds the pair (either may be null: the fixed-function stage); links
    // a pair once and keeps the program. False when the pair does not link,
    // with error set the first time.
    bool Bind(TranslatedShader* vertexShader, TranslatedShader* pixelShader, std::string& error);
    bool HasProgram() const { return mpBound != nullptr; }

    // Constant registers: float and int ones four components each, bool ones
    // one each. A range past the registers of the shader model is ignored.
    enum class Stage { Vertex, Pixel };
    enum class Kind { Float, Int, Bool };
    void SetConstants(Stage stage, Kind kind, uint32_t start, const void* data, uint32_t count);

    // Whether the bound program reads the input of this usage and index.
    bool UsesAttribute(uint32_t usage, uint32_t index) const;
    // Points the input of the bound program at the bound array buffer
    // (offset) or at client memory; usage numbers are the declaration's.
    void SetAttribute(uint32_t usage, uint32_t index, uint32_t size, AttributeType type, bool normalized,
                      uint32_t stride, const void* offset);
    // Sends changed constants to the GL before a draw. Every target is drawn
    // top row first, so the pixel shader's position input needs no flip.
    void Ready(int viewportWidth, int viewportHeight);

private:
    friend class TranslatedShader;
    ShaderTranslator() = default;
    void Release(MOJOSHADER_glShader* shader);

    MOJOSHADER_glContext* mpContext = nullptr;
    std::shared_ptr<const int> mpLife = std::make_shared<const int>(0);
    std::set<MOJOSHADER_glShader*> mShaders;
    std::map<std::pair<MOJOSHADER_glShader*, MOJOSHADER_glShader*>, MOJOSHADER_glProgram*> mPrograms;
    std::set<std::pair<MOJOSHADER_glShader*, MOJOSHADER_glShader*>> mFailedLinks;
    MOJOSHADER_glProgram* mpBound = nullptr;
};

// Whether the tokens are framed as a whole shader (a version token, the end
// token last); error says why not.
bool IsWholeShader(const uint32_t* tokens, size_t count, std::string& error);
// The GLSL the translator writes for a token stream, without a GL context;
// false with error set when the tokens do not translate.
bool TranslateToGlsl(const uint32_t* tokens, size_t count, std::string& glsl, std::string& error);

// Shader assembly text to a token stream (the translator's assembler); for
// tests and tools. False with error set on a bad text.
bool AssembleShader(const std::string& text, std::vector<uint32_t>& tokens, std::string& error);

} // namespace Gfx::GL
