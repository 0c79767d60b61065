/*
 * Holds the hardware description that the recording driver answers from, and reads changes to it
 * from a text of "name = value" lines. The constructor fills in a complete default profile, and
 * Load passes the file's text to Parse, which lays the settings over the values already there.
 * Parse cuts the text into lines and hands each name and value to ApplySetting, which picks the
 * field and the small parser for it. Those parsers return false on bad input, and Parse turns that
 * into a message with the line number. Parse works on a copy, so a text with an error changes
 * nothing.
 */
#include "platform/gfx/recording/RecordingProfile.h"
#include "platform/os/OsWarnings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace Gfx {
namespace {

// The names must be written in lower case: ParseFlags lowers the word from the profile but
// compares it with the table's name as it stands.
struct FlagName {
    const char* mpName;
    uint32_t mBit;
};

const FlagName kTextureOpCaps[] = {
    {"modulate2x", eTexOpCapModulate2X},
    {"modulatealpha_addcolor", eTexOpCapModulateAlphaAddColor},
    {"bumpenvmap", eTexOpCapBumpEnvMap},
    {"bumpenvmapluminance", eTexOpCapBumpEnvMapLuminance},
};
const FlagName kFilterCaps[] = {
    {"minpoint", eFilterCapMinPoint},   {"minlinear", eFilterCapMinLinear}, {"minanisotropic", eFilterCapMinAnisotropic},
    {"mippoint", eFilterCapMipPoint},   {"miplinear", eFilterCapMipLinear}, {"magpoint", eFilterCapMagPoint},
    {"maglinear", eFilterCapMagLinear}, {"maganisotropic", eFilterCapMagAnisotropic},
};
const FlagName kDeclTypeCaps[] = {
    {"ubyte4", eDeclCapUByte4},     {"ubyte4n", eDeclCapUByte4N},   {"short2n", eDeclCapShort2N},
    {"short4n", eDeclCapShort4N},   {"ushort2n", eDeclCapUShort2N}, {"ushort4n", eDeclCapUShort4N},
    {"float16_2", eDeclCapFloat16_2}, {"float16_4", eDeclCapFloat16_4},
};

// The formats a profile can name. ParseFormat takes the spelling from FormatName, so a new format
// has to be added here before a profile can use it.
const uint32_t kAllFormats[] = {
    eFormatR8G8B8, eFormatA8R8G8B8, eFormatX8R8G8B8, eFormatR5G6B5, eFormatX1R5G5B5, eFormatA1R5G5B5,
    eFormatA4R4G4B4, eFormatA8, eFormatA2B10G10R10, eFormatA8B8G8R8, eFormatX8B8G8R8, eFormatG16R16,
    eFormatA2R10G10B10, eFormatA16B16G16R16, eFormatL8, eFormatA8L8, eFormatV8U8, eFormatL6V5U5,
    eFormatX8L8V8U8, eFormatQ8W8V8U8, eFormatV16U16, eFormatD32, eFormatD24S8, eFormatD24X8, eFormatD16,
    eFormatL16, eFormatIndex16, eFormatIndex32, eFormatR16F, eFormatG16R16F, eFormatA16B16G16R16F,
    eFormatR32F, eFormatG32R32F, eFormatA32B32G32R32F, eFormatDXT1, eFormatDXT2, eFormatDXT3, eFormatDXT4,
    eFormatDXT5, eFormatINTZ, eFormatDF24,
};

// The results a profile can name, spelled as ResultName gives them.
const Result kResults[] = {
    Result::Ok, Result::DeviceLost, Result::DeviceNotReset, Result::OutOfVideoMemory,
    Result::NotAvailable, Result::InvalidCall, Result::Failed,
};

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The cast is needed because std::tolower is undefined for negative values, which a plain char
    // can hold for bytes above 127.
    for (char& ch : lower)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return lower;
}

// Returns a view into the same characters, not a copy, so it lives no longer than the text passed
// in. Carriage returns count as space, which is how files with Windows line ends are read although
// Load opens them as binary.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Splits at any run of white space. Empty text gives no words, so for the list settings an empty
// value is valid and empties the list.
std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    std::istringstream stream{std::string(text)};
    std::string word;
    while (stream >> word)
        words.push_back(word);
    return words;
}

bool ParseNumber(std::string_view text, uint32_t& value)
{
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    // The whole text must be one decimal number. Empty text, a sign, a space or a value too large
    // for 32 bits fails. So does "12x", but there value has already become 12, so callers must not
    // use it after a false.
    return error == std::errc() && next == end;
}

bool ParseFormat(std::string_view name, uint32_t& format)
{
    const std::string lower = Lower(name);
    for (uint32_t candidate : kAllFormats) {
        // Both sides are lowered, so the case in the profile does not matter.
        if (Lower(FormatName(candidate)) == lower) {
            format = candidate;
            return true;
        }
    }
    return false;
}

bool ParseFormats(std::string_view text, std::vector<uint32_t>& formats)
{
    std::vector<uint32_t> parsed;
    for (const std::string& word : Words(text)) {
        uint32_t format = 0;
        if (!ParseFormat(word, format))
            return false;
        parsed.push_back(format);
    }
    // Reached only when each word was known, so a bad word leaves the old list as it was. The new
    // list replaces the old one and is not added to it.
    formats = std::move(parsed);
    return true;
}

// The table's length N is deduced from the array, so a table can grow without a change here.
template <size_t N>
bool ParseFlags(std::string_view text, const FlagName (&names)[N], uint32_t& bits)
{
    uint32_t parsed = 0;
    for (const std::string& word : Words(text)) {
        const std::string lower = Lower(word);
        const FlagName* found = std::find_if(std::begin(names), std::end(names),
                                             [&](const FlagName& flag) { return lower == flag.mpName; });
        if (found == std::end(names))
            return false;
        // Bits are joined, so order and repeats do not matter: "minpoint magpoint" sets those two
        // bits. The result then replaces the old mask, and a filter left out of the line is
        // switched off.
        parsed |= found->mBit;
    }
    bits = parsed;
    return true;
}

// "3.0" or "none"; none and 0 mean no shaders.
bool ParseShaderVersion(std::string_view text, uint32_t& version)
{
    if (Lower(text) == "none") {
        version = 0;
        return true;
    }
    const size_t dot = text.find('.');
    uint32_t major = 0;
    uint32_t minor = 0;
    // Without a dot only zero passes, so "3" is refused and must be written "3.0". With a dot,
    // "2.1" gives major 2 and minor 1, while "4.0" fails on the major limit.
    if (dot == std::string_view::npos) {
        if (!ParseNumber(text, major) || major != 0)
            return false;
    } else if (!ParseNumber(text.substr(0, dot), major) || !ParseNumber(text.substr(dot + 1), minor) || major > 3
               || minor > 255) {
        return false;
    }
    version = ShaderVersion(major, minor);
    return true;
}

// "1280x1024" or "1280x1024@60".
bool ParseSize(std::string_view text, DisplayMode& mode)
{
    const size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    const size_t at = text.find('@');
    // For "1280x1024@60" the x is at 4 and the @ at 9, so the height is the 9 - 4 - 1 = 4
    // characters from position 5, "1024". Without an @ it runs to the end of the text.
    std::string_view height = text.substr(x + 1, at == std::string_view::npos ? std::string_view::npos : at - x - 1);
    // The rate when the text names none. The mode is written to before the text is known to be
    // good, so callers pass a local one and copy it only on success. The format is left for the
    // caller to set.
    mode.mRefreshRate = 60;
    if (at != std::string_view::npos && !ParseNumber(text.substr(at + 1), mode.mRefreshRate))
        return false;
    return ParseNumber(text.substr(0, x), mode.mWidth) && ParseNumber(height, mode.mHeight) && mode.mWidth > 0
           && mode.mHeight > 0;
}

bool ParseResult(std::string_view text, Result& result)
{
    const std::string lower = Lower(text);
    for (Result candidate : kResults) {
        if (Lower(ResultName(candidate)) == lower) {
            result = candidate;
            return true;
        }
    }
    return false;
}

// One setting into the profile; false when its value does not read.
bool ApplySetting(RecordingProfile& profile, const std::string& name, std::string_view value, bool& known)
{
    // Tells the two kinds of false apart: it stays true when the name was found but the value was
    // bad, and turns false only at the end, when no name matched.
    known = true;
    Caps& caps = profile.mCaps;
    if (name == "vertex shader")
        return ParseShaderVersion(value, caps.mVertexShaderVersion);
    if (name == "pixel shader")
        return ParseShaderVersion(value, caps.mPixelShaderVersion);
    if (name == "max texture blend stages")
        return ParseNumber(value, caps.mMaxTextureBlendStages);
    if (name == "max simultaneous textures")
        return ParseNumber(value, caps.mMaxSimultaneousTextures);
    if (name == "max anisotropy")
        return ParseNumber(value, caps.mMaxAnisotropy);
    if (name == "texture op caps")
        return ParseFlags(value, kTextureOpCaps, caps.mTextureOpCaps);
    if (name == "filter caps")
        return ParseFlags(value, kFilterCaps, caps.mTextureFilterCaps);
    if (name == "decl types")
        return ParseFlags(value, kDeclTypeCaps, caps.mDeclTypes);
    // The number is stored before its range is tested. That works because Parse passes in its copy
    // of the profile and drops it on failure.
    if (name == "adapters")
        return ParseNumber(value, profile.mAdapterCount) && profile.mAdapterCount >= 1 && profile.mAdapterCount <= 16;
    // Takes adapter numbers counted from 0. They are not compared with the adapter count here, so
    // the two settings can come in either order.
    if (name == "adapters without hardware device") {
        std::vector<uint32_t> adapters;
        for (const std::string& word : Words(value)) {
            uint32_t adapter = 0;
            if (!ParseNumber(word, adapter))
                return false;
            adapters.push_back(adapter);
        }
        profile.mAdaptersWithoutHardware = std::move(adapters);
        return true;
    }
    if (name == "desktop") {
        const std::vector<std::string> words = Words(value);
        DisplayMode mode;
        // Exactly two words, size and format, as in "1920x1080@60 x8r8g8b8". The size is tested
        // first, and the profile changes only when both have been read.
        if (words.size() != 2 || !ParseSize(words[0], mode) || !ParseFormat(words[1], mode.mFormat))
            return false;
        profile.mDesktop = mode;
        return true;
    }
    if (name == "modes") {
        std::vector<DisplayMode> modes;
        for (const std::string& word : Words(value)) {
            DisplayMode mode;
            // A mode in the text has no place for a format, so each one gets this. A profile that
            // sets its modes therefore reports none for any other format.
            mode.mFormat = eFormatX8R8G8B8;
            if (!ParseSize(word, mode))
                return false;
            modes.push_back(mode);
        }
        profile.mModes = std::move(modes);
        return true;
    }
    if (name == "texture formats")
        return ParseFormats(value, profile.mTextureFormats);
    if (name == "render target formats")
        return ParseFormats(value, profile.mRenderTargetFormats);
    if (name == "depth formats")
        return ParseFormats(value, profile.mDepthFormats);
    if (name == "srgb read formats")
        return ParseFormats(value, profile.mSRGBReadFormats);
    if (name == "srgb write formats")
        return ParseFormats(value, profile.mSRGBWriteFormats);
    if (name == "multisample") {
        std::vector<RecordingProfile::MultiSample> entries;
        for (const std::string& word : Words(value)) {
            const size_t colon = word.find(':');
            RecordingProfile::MultiSample entry;
            // Entries read "type:levels", so "4:2" is type 4 with 2 quality levels. The colon test
            // must come first: without a colon, colon + 1 wraps round to 0, both parts would be
            // the whole word, and "4" would pass as type 4 with 4 levels.
            if (colon == std::string::npos || !ParseNumber(std::string_view(word).substr(0, colon), entry.mType)
                || !ParseNumber(std::string_view(word).substr(colon + 1), entry.mQualityLevels) || entry.mType < 1
                || entry.mType > 16)
                return false;
            entries.push_back(entry);
        }
        profile.mMultiSample = std::move(entries);
        return true;
    }
    // Stays in force for each device creation, unlike mNextCreateDevice in the control, which is
    // used up by one.
    if (name == "create device")
        return ParseResult(value, profile.mCreateDeviceResult);
    if (name == "lose device at present")
        return ParseNumber(value, profile.mLoseDeviceAtPresent);
    known = false;
    return false;
}

} // namespace

RecordingProfile::RecordingProfile()
{
    mCaps.mVertexShaderVersion = ShaderVersion(3, 0);
    mCaps.mPixelShaderVersion = ShaderVersion(3, 0);
    // No setting in ApplySetting reaches this value, nor the limits on texture size, render
    // targets, primitives, vertex index and streams below. They stay as set here whatever a
    // profile file says.
    mCaps.mMaxVertexShaderConsts = 256;
    mCaps.mMaxTextureBlendStages = 8;
    mCaps.mMaxSimultaneousTextures = 8;
    mCaps.mTextureOpCaps =
        eTexOpCapModulate2X | eTexOpCapModulateAlphaAddColor | eTexOpCapBumpEnvMap | eTexOpCapBumpEnvMapLuminance;
    mCaps.mTextureFilterCaps = eFilterCapMinPoint | eFilterCapMinLinear | eFilterCapMinAnisotropic
                               | eFilterCapMipPoint | eFilterCapMipLinear | eFilterCapMagPoint
                               | eFilterCapMagLinear | eFilterCapMagAnisotropic;
    mCaps.mMaxAnisotropy = 16;
    mCaps.mDeclTypes = eDeclCapUByte4 | eDeclCapUByte4N | eDeclCapShort2N | eDeclCapShort4N | eDeclCapUShort2N
                       | eDeclCapUShort4N | eDeclCapFloat16_2 | eDeclCapFloat16_4;
    mCaps.mMaxTextureWidth = 8192;
    mCaps.mMaxTextureHeight = 8192;
    mCaps.mNumSimultaneousRTs = 4;
    mCaps.mMaxPrimitiveCount = 0xFFFFF;
    mCaps.mMaxVertexIndex = 0xFFFFFF;
    mCaps.mMaxStreams = 16;
    mDesktop = {1920, 1080, 60, eFormatX8R8G8B8};
    // Only the first entry names std::pair; the element type is deduced from it and the other
    // braces convert to it. The order of the list is the order in which EnumAdapterModes counts
    // the modes.
    for (const auto& [width, height] : {std::pair{800u, 600u}, {1024u, 768u}, {1280u, 720u}, {1280u, 1024u},
                                        {1920u, 1080u}})
        mModes.push_back({width, height, 60, eFormatX8R8G8B8});
    mTextureFormats = {eFormatA8R8G8B8, eFormatX8R8G8B8, eFormatR5G6B5, eFormatA1R5G5B5, eFormatA4R4G4B4,
                       eFormatA8, eFormatL8, eFormatA8L8, eFormatV8U8, eFormatL6V5U5, eFormatX8L8V8U8,
                       eFormatQ8W8V8U8, eFormatA8B8G8R8, eFormatG16R16, eFormatR16F, eFormatG16R16F,
                       eFormatA16B16G16R16F, eFormatR32F, eFormatG32R32F, eFormatA32B32G32R32F,
                       eFormatDXT1, eFormatDXT3, eFormatDXT5, eFormatINTZ};
    mRenderTargetFormats = {eFormatA8R8G8B8, eFormatX8R8G8B8, eFormatR16F, eFormatR32F, eFormatG16R16F,
                            eFormatA16B16G16R16F};
    mDepthFormats = {eFormatD24S8, eFormatD24X8, eFormatD16, eFormatD32, eFormatINTZ};
    mSRGBReadFormats = {eFormatDXT1, eFormatDXT3, eFormatDXT5, eFormatA8R8G8B8, eFormatX8R8G8B8};
    mSRGBWriteFormats = {eFormatA8R8G8B8, eFormatX8R8G8B8};
    mMultiSample = {{2, 1}, {4, 1}};
}

bool RecordingProfile::Parse(std::string_view text, std::string& error)
{
    // Starting from the present values means that settings the text does not mention are kept.
    // When a name appears twice, the later line wins.
    RecordingProfile parsed = *this;
    uint32_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may have no line end. Then end is npos, the whole rest was taken as the
        // line, and exactly the rest is removed, since remove_prefix must not be given more than
        // the view holds.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank lines and comments are skipped, so the number in a message matches
        // the one an editor shows.
        ++lineNumber;
        // A # starts a comment anywhere in the line, even inside a value. A line with nothing else
        // is empty after the trim and is skipped.
        const size_t hash = line.find('#');
        line = Trim(line.substr(0, hash));
        if (line.empty())
            continue;
        // Only the first equals sign divides the line; a later one belongs to the value.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            error = "line " + std::to_string(lineNumber) + ": no \"=\"";
            return false;
        }
        // Inner spaces of a name count as one.
        std::string name;
        // GCC 12 sees an overlap in std::string where none can be (OsWarnings.h).
        GCC_WRONG_WARNING_BEGIN("-Wrestrict")
        for (const std::string& word : Words(line.substr(0, equals)))
            name += (name.empty() ? "" : " ") + Lower(word);
        GCC_WRONG_WARNING_END
        bool known = true;
        // By now "Max   Anisotropy = 8" has become the name "max anisotropy" and the value "8", so
        // ApplySetting can compare names exactly.
        if (!ApplySetting(parsed, name, Trim(line.substr(equals + 1)), known)) {
            error = "line " + std::to_string(lineNumber) + (known ? ": bad value for \"" : ": unknown setting \"")
                    + name + "\"";
            return false;
        }
    }
    *this = std::move(parsed);
    return true;
}

bool RecordingProfile::Load(const std::string& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // The temporary string lives until Parse returns, which is long enough, because the profile
    // stores numbers and lists rather than views into the text. An empty file gives an empty text,
    // which is valid and leaves the profile as it was.
    if (!Parse(text.str(), error)) {
        // Puts the path in front of the message from Parse, which knows only the line.
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Numbers at or above the adapter count have no hardware, whether listed or not, so a listed
// adapter that does not exist has no effect.
bool RecordingProfile::HasHardware(uint32_t adapter) const
{
    return adapter < mAdapterCount
           && std::find(mAdaptersWithoutHardware.begin(), mAdaptersWithoutHardware.end(), adapter)
                  == mAdaptersWithoutHardware.end();
}

} // namespace Gfx
