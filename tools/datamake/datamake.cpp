// datamake: writes engine data files from a readable description, the same
// bytes every time. Used for the demo game's property files.
//
//   datamake DESCRIPTION OUTPUT-FOLDER
//
// The description is text, one statement per line; '#' starts a comment.
//   file "Properties/Preferences/prefs_general.prop"
//   "Enable Subtitles" bool false
// A "file" line starts a property set written to that path (with '/',
// relative to the output folder); each following line adds one key: its
// name, its type and its value; a line
//   parent "module_selectable.prop"
// gives the set a parent set, by name. Types and values:
//   bool true|false   int 12   float 1.5   String "text"
//   Vector2 x y   Vector3 x y z   Color r g b a   Rect left top right bottom
//   DCArray<String> "one" "two" ...
// Names and texts are quoted; \" and \\ stand for a quote and a backslash.
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/Rect.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "filesys/FileInterface.h"
#include "filesys/FileWin32.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/RectDescription.h"
#include "meta/ValueTypeDescriptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Token {
    std::string mText;
    bool mbQuoted = false;
};

class Failure {
public:
    explicit Failure(std::string message) : mMessage(std::move(message)) {}
    const std::string& Message() const { return mMessage; }

private:
    std::string mMessage;
};

std::vector<Token> Tokenize(const std::string& line)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token token;
            token.mbQuoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                    token.mText += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    token.mText += line[i++];
                }
            }
            if (!closed)
                throw Failure("a quoted text is not closed");
            tokens.push_back(token);
        } else {
            Token token;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
                token.mText += line[i++];
            tokens.push_back(token);
        }
    }
    return tokens;
}

// A number written in full: no trailing text, finite.
float ParseFloat(const Token& token)
{
    if (token.mbQuoted || token.mText.empty())
        throw Failure("a number is expected, not \"" + token.mText + "\"");
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(token.mText.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || value != value)
        throw Failure("\"" + token.mText + "\" is not a number");
    return value;
}

int32_t ParseInt(const Token& token)
{
    if (token.mbQuoted || token.mText.empty())
        throw Failure("a whole number is expected, not \"" + token.mText + "\"");
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(token.mText.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        throw Failure("\"" + token.mText + "\" is not a 32-bit whole number");
    return static_cast<int32_t>(value);
}

void ExpectValues(const std::vector<Token>& values, size_t count, const std::string& type)
{
    if (values.size() != count)
        throw Failure(type + " takes " + std::to_string(count) + " value(s), not " + std::to_string(values.size()));
}

template <class T>
void Put(PropertySet& set, const std::string& key, const T& value)
{
    const Symbol name(key.c_str());
    set.AddKey(name, MetaClassDescriptionStore<T>::Get());
    set.SetKeyValue<T>(name, &value, true);
}

void AddKey(PropertySet& set, const std::vector<Token>& tokens)
{
    if (tokens.size() < 2 || !tokens[0].mbQuoted || tokens[1].mbQuoted)
        throw Failure("a key line is: \"name\" type value...");
    const std::string& key = tokens[0].mText;
    const std::string& type = tokens[1].mText;
    const std::vector<Token> values(tokens.begin() + 2, tokens.end());
    if (set.ExistKey(Symbol(key.c_str()), false))
        throw Failure("the key \"" + key + "\" is given twice");
    if (type == "bool") {
        ExpectValues(values, 1, type);
        if (values[0].mbQuoted || (values[0].mText != "true" && values[0].mText != "false"))
            throw Failure("bool is true or false");
        Put(set, key, values[0].mText == "true");
    } else if (type == "int") {
        ExpectValues(values, 1, type);
        Put(set, key, ParseInt(values[0]));
    } else if (type == "float") {
        ExpectValues(values, 1, type);
        Put(set, key, ParseFloat(values[0]));
    } else if (type == "String") {
        ExpectValues(values, 1, type);
        if (!values[0].mbQuoted)
            throw Failure("a String is quoted");
        Put(set, key, String(values[0].mText.c_str()));
    } else if (type == "Vector2") {
        ExpectValues(values, 2, type);
        Put(set, key, Vector2(ParseFloat(values[0]), ParseFloat(values[1])));
    } else if (type == "Vector3") {
        ExpectValues(values, 3, type);
        Put(set, key, Vector3(ParseFloat(values[0]), ParseFloat(values[1]), ParseFloat(values[2])));
    } else if (type == "Color") {
        ExpectValues(values, 4, type);
        Put(set, key, Color(ParseFloat(values[0]), ParseFloat(values[1]), ParseFloat(values[2]), ParseFloat(values[3])));
    } else if (type == "Rect") {
        ExpectValues(values, 4, type);
        Put(set, key, Rect(ParseInt(values[0]), ParseInt(values[1]), ParseInt(values[2]), ParseInt(values[3])));
    } else if (type == "DCArray<String>") {
        DCArray<String> items;
        for (const Token& value : values) {
            if (!value.mbQuoted)
                throw Failure("the elements of a DCArray<String> are quoted");
            String text(value.mText.c_str());
            items.AddElement(items.GetSize(), nullptr, &text, nullptr);
        }
        Put(set, key, items);
    } else {
        throw Failure("unknown type \"" + type + "\"");
    }
}

struct OutputFile {
    std::string mPath;
    std::unique_ptr<PropertySet> mpSet;
};

// A path inside the output folder: relative, no "..", no empty part.
void CheckPath(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path.back() == '/' || path.find('\\') != std::string::npos)
        throw Failure("a file path is relative, with '/' between its parts");
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            throw Failure("a file path stays inside the output folder");
        start = end + 1;
    }
}

std::vector<OutputFile> ReadDescription(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        throw Failure("cannot read the description " + name);
    std::vector<OutputFile> files;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        try {
            const std::vector<Token> tokens = Tokenize(line);
            if (tokens.empty())
                continue;
            if (!tokens[0].mbQuoted && tokens[0].mText == "file") {
                if (tokens.size() != 2 || !tokens[1].mbQuoted)
                    throw Failure("a file line is: file \"path\"");
                CheckPath(tokens[1].mText);
                for (const OutputFile& file : files)
                    if (file.mPath == tokens[1].mText)
                        throw Failure("the file \"" + file.mPath + "\" is given twice");
                files.push_back({tokens[1].mText, std::make_unique<PropertySet>()});
                continue;
            }
            if (files.empty())
                throw Failure("a key before the first file line");
            if (!tokens[0].mbQuoted && tokens[0].mText == "parent") {
                if (tokens.size() != 2 || !tokens[1].mbQuoted)
                    throw Failure("a parent line is: parent \"name\"");
                const String parent(tokens[1].mText.c_str());
                files.back().mpSet->mParentList.push_back(Handle<PropertySet>(parent));
                continue;
            }
            AddKey(*files.back().mpSet, tokens);
        } catch (const Failure& failure) {
            throw Failure(name + ":" + std::to_string(number) + ": " + failure.Message());
        }
    }
    return files;
}

void Write(const OutputFile& file, const std::filesystem::path& folder)
{
    const std::filesystem::path target = folder / file.mPath;
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error)
        throw Failure("cannot make the folder " + target.parent_path().string() + ": " + error.message());
    FileWin32 out;
    if (!out.Open(String(target.string().c_str()), FileInterface::eModeWrite, 0))
        throw Failure("cannot write " + target.string());
    MetaStream stream;
    bool ok = stream.Open(&out, eMetaStream_Write);
    if (ok) {
        Meta::PerformOperation(file.mpSet.get(), MetaClassDescriptionStore<PropertySet>::Get(), nullptr,
                               eMetaOpSerialize, &stream);
        ok = stream.Close();
    }
    // The file takes its place only when all of it was written.
    if (!out.Close() || !ok)
        throw Failure("cannot write " + target.string());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: datamake DESCRIPTION OUTPUT-FOLDER\n");
        return 2;
    }
    // As the engine starts: the stored forms are those the engine reads.
    Meta::RegisterMetaTypes();
    // Parent sets are handles, which name their sets through the cache.
    ObjCacheMgr cache;
    try {
        std::vector<OutputFile> files = ReadDescription(argv[1]);
        for (const OutputFile& file : files)
            Write(file, argv[2]);
        std::printf("datamake: %zu file(s) written to %s\n", files.size(), argv[2]);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "datamake: %s\n", failure.Message().c_str());
        return 1;
    }
    return 0;
}
