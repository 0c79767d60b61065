// datamake: writes engine data files from a readable description, the same
// bytes every time. Used for the demo game's property files and rule sets.
//
//   datamake DESCRIPTION OUTPUT-FOLDER
//
// The description is text, one statement per line; '#' starts a comment.
//   file "Properties/Preferences/prefs_general.prop"
//   "Enable Subtitles" bool false
// A "file" line starts a property set written to that path (with '/',
// relative to the output folder); each following line adds one key: its
// name, its type and its value; an "update" line in its place starts from
// the set that file already holds (when it is there), whose keys the lines
// that follow add or replace (as tools/set-window.sh sets the game window in
// a player's preference file); a line
//   parent "module_selectable.prop"
// gives the set a parent set, by name. Types and values:
//   bool true|false   int 12   float 1.5   String "text"
//   Vector2 x y   Vector3 x y z   Color r g b a   Rect left top right bottom
//   DCArray<String> "one" "two" ...   Handle<Skeleton> "name.skl" (or "" for none)
//   DCArray<Handle<SoundData>> "one.aud" "two.aud" ...
//   Handle<D3DMesh> "name.d3dmesh" (or "" for none)
// Names and texts are quoted; \" and \\ stand for a quote and a backslash.
//
// A "rules" line starts a rule set (a ".rules" file); "rule" lines start its
// rules, "once" making a rule inactive after its actions changed something:
//   rules "demo_logic.rules"
//   rule "Reach Sign" once
//   condition "Game Logic" "Figure At" String "Sign"
//   action "Game Logic" "Visits" int 1 add
//   else "Hero" "Tries" int 1 add
// A condition, action or else line names its target ("Game Logic" or an
// agent), then a key as above; a condition may end in == != < > <= >=
// (== when left out), an action in set, add or subtract (set when left out).
// The keys of one target in one group share an item; a line
//   conditions any
// makes one of a rule's condition items (and keys) enough.
#include "core/Color.h"
#include "core/Console.h"
#include "core/DCArray.h"
#include "core/Rect.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "dialog/Rule.h"
#include "dialog/RuleDescriptions.h"
#include "render/D3DMeshDescriptions.h"
#include "scene/Skeleton.h"
#include "sound/SoundData.h"
#include "scene/SkeletonDescriptions.h"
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
#include <set>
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

// A handle by name (or none for ""): the resource need not be there while
// writing.
template <class R>
void PutHandle(PropertySet& set, const std::string& key, const std::vector<Token>& values, const std::string& type)
{
    ExpectValues(values, 1, type);
    if (!values[0].mbQuoted)
        throw Failure("a handle's name is quoted");
    Handle<R> handle;
    if (!values[0].mText.empty())
        handle = Handle<R>(String(values[0].mText.c_str()));
    Put(set, key, handle);
}

// replace: a key the set already holds takes the new value (an update's keys
// read from its file); otherwise a key given twice is a fault.
void AddKey(PropertySet& set, const std::vector<Token>& tokens, bool replace = false)
{
    if (tokens.size() < 2 || !tokens[0].mbQuoted || tokens[1].mbQuoted)
        throw Failure("a key line is: \"name\" type value...");
    const std::string& key = tokens[0].mText;
    const std::string& type = tokens[1].mText;
    const std::vector<Token> values(tokens.begin() + 2, tokens.end());
    if (!replace && set.ExistKey(Symbol(key.c_str()), false))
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
    } else if (type == "DCArray<Handle<SoundData>>") {
        // By name: the sounds need not be there while writing.
        DCArray<Handle<SoundData>> items;
        for (const Token& value : values) {
            if (!value.mbQuoted || value.mText.empty())
                throw Failure("the elements of a DCArray<Handle<SoundData>> are quoted names");
            items.Add(Handle<SoundData>(String(value.mText.c_str())));
        }
        Put(set, key, items);
    } else if (type == "Handle<Skeleton>") {
        PutHandle<Skeleton>(set, key, values, type);
    } else if (type == "Handle<D3DMesh>") {
        PutHandle<D3DMesh>(set, key, values, type);
    } else {
        throw Failure("unknown type \"" + type + "\"");
    }
}

struct OutputFile {
    std::string mPath;
    std::unique_ptr<PropertySet> mpSet;
    std::unique_ptr<Rules> mpRules;
    Rule* mpRule = nullptr;
    // An update: the keys the description gave so far.
    bool mbUpdate = false;
    std::set<std::string> mGiven;
};

// A condition, action or else line: target, key, and an optional last word.
void AddRuleLine(Rule& rule, const std::string& what, std::vector<Token> tokens)
{
    if (tokens.size() < 2 || !tokens[1].mbQuoted)
        throw Failure("a " + what + " line is: " + what + " \"target\" \"key\" type value...");
    static const std::pair<const char*, int> kComparisons[] = {{"==", 0}, {"!=", -1}, {"<", 1},
                                                               {">", 2},  {"<=", 3}, {">=", 4}};
    static const std::pair<const char*, int> kActions[] = {{"set", 0}, {"add", 1}, {"subtract", 2}};
    const bool condition = what == "condition";
    int kind = 0;
    if (tokens.size() > 5 && !tokens.back().mbQuoted) {
        bool known = false;
        if (condition) {
            for (const auto& [word, value] : kComparisons)
                if (tokens.back().mText == word)
                    known = true, kind = value;
        } else {
            for (const auto& [word, value] : kActions)
                if (tokens.back().mText == word)
                    known = true, kind = value;
        }
        if (known)
            tokens.pop_back();
    }
    LogicGroup& group = condition ? rule.mConditions : what == "action" ? rule.mActions : rule.mElse;
    const String target(tokens[1].mText.c_str());
    LogicGroup::LogicItem& item = group.mItems[target];
    item.mName = target;
    const std::vector<Token> key(tokens.begin() + 2, tokens.end());
    AddKey(item, key);
    const Symbol name(key[0].mText.c_str());
    if (condition && kind == -1)
        item.mKeyNegateList[name] = true;
    else if (condition && kind != 0)
        item.mKeyComparisonList[name] = kind;
    else if (!condition && kind != 0)
        item.mKeyActionList[name] = kind;
}

// The lines that belong to rule sets; false for any other line.
bool ReadRulesLine(std::vector<OutputFile>& files, const std::vector<Token>& tokens)
{
    const std::string& word = tokens[0].mbQuoted ? std::string() : tokens[0].mText;
    if (word == "rules") {
        if (tokens.size() != 2 || !tokens[1].mbQuoted)
            throw Failure("a rules line is: rules \"path\"");
        files.push_back({tokens[1].mText, nullptr, std::make_unique<Rules>(), nullptr, false, {}});
        return true;
    }
    if (word != "rule" && word != "condition" && word != "action" && word != "else" && word != "conditions")
        return false;
    if (files.empty() || !files.back().mpRules)
        throw Failure("a " + word + " line outside a rule set");
    OutputFile& file = files.back();
    if (word == "rule") {
        if (tokens.size() < 2 || tokens.size() > 3 || !tokens[1].mbQuoted ||
            (tokens.size() == 3 && (tokens[2].mbQuoted || tokens[2].mText != "once")))
            throw Failure("a rule line is: rule \"name\" [once]");
        const String name(tokens[1].mText.c_str());
        if (file.mpRules->FindRule(name) != nullptr)
            throw Failure("the rule \"" + tokens[1].mText + "\" is given twice");
        file.mpRule = file.mpRules->AddRule(name);
        if (tokens.size() == 3)
            file.mpRule->mFlags.Set(Rule::eRunOnce);
        return true;
    }
    if (file.mpRule == nullptr)
        throw Failure("a " + word + " line before the first rule line");
    if (word == "conditions") {
        if (tokens.size() != 2 || tokens[1].mbQuoted || (tokens[1].mText != "any" && tokens[1].mText != "all"))
            throw Failure("a conditions line is: conditions any|all");
        file.mpRule->mConditions.mOperator = tokens[1].mText == "any" ? LogicGroup::eAny : LogicGroup::eAll;
        return true;
    }
    AddRuleLine(*file.mpRule, word, tokens);
    return true;
}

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

// The set a file holds, for an update; nothing when there is no file. A file
// that is not a property set whole is refused rather than written over.
void ReadExisting(PropertySet& set, const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return;
    FileWin32 in;
    if (!in.Open(String(path.string().c_str()), FileInterface::eModeRead, 0))
        throw Failure("cannot read " + path.string());
    // The parents a set names (a preference file's are the game's sets) are
    // looked for as it is read, and this tool has no game folder to find
    // them in: the engine's lines on that say nothing wrong. What is wrong
    // with the file is this tool's failure below.
    ConsoleBase* console = ConsoleBase::GetGlobal();
    if (console != nullptr)
        console->SetEchoToStdStreams(false);
    struct Echo {
        ConsoleBase* mpConsole;
        ~Echo()
        {
            if (mpConsole != nullptr)
                mpConsole->SetEchoToStdStreams(true);
        }
    } echo{console};
    MetaStream stream;
    bool ok = stream.Open(&in, eMetaStream_Read);
    if (ok) {
        ok = Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize,
                                    &stream) != eMetaOpFail;
        ok = stream.Close() && ok;
    }
    in.Close();
    if (!ok)
        throw Failure(path.string() + " is not a property set that can be read whole");
}

std::vector<OutputFile> ReadDescription(const std::string& name, const std::filesystem::path& folder)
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
            if (!tokens[0].mbQuoted &&
                (tokens[0].mText == "file" || tokens[0].mText == "update" || tokens[0].mText == "rules") &&
                tokens.size() == 2 && tokens[1].mbQuoted) {
                CheckPath(tokens[1].mText);
                for (const OutputFile& file : files)
                    if (file.mPath == tokens[1].mText)
                        throw Failure("the file \"" + file.mPath + "\" is given twice");
            }
            if (ReadRulesLine(files, tokens))
                continue;
            if (!tokens[0].mbQuoted && tokens[0].mText == "file") {
                if (tokens.size() != 2 || !tokens[1].mbQuoted)
                    throw Failure("a file line is: file \"path\"");
                files.push_back({tokens[1].mText, std::make_unique<PropertySet>(), nullptr, nullptr, false, {}});
                continue;
            }
            if (!tokens[0].mbQuoted && tokens[0].mText == "update") {
                if (tokens.size() != 2 || !tokens[1].mbQuoted)
                    throw Failure("an update line is: update \"path\"");
                files.push_back({tokens[1].mText, std::make_unique<PropertySet>(), nullptr, nullptr, false, {}});
                files.back().mbUpdate = true;
                ReadExisting(*files.back().mpSet, folder / tokens[1].mText);
                continue;
            }
            if (files.empty())
                throw Failure("a key before the first file line");
            if (!files.back().mpSet)
                throw Failure("a key line inside a rule set");
            if (!tokens[0].mbQuoted && tokens[0].mText == "parent") {
                if (tokens.size() != 2 || !tokens[1].mbQuoted)
                    throw Failure("a parent line is: parent \"name\"");
                const String parent(tokens[1].mText.c_str());
                files.back().mpSet->mParentList.push_back(Handle<PropertySet>(parent));
                continue;
            }
            OutputFile& file = files.back();
            if (file.mbUpdate && !tokens.empty() && tokens[0].mbQuoted && !file.mGiven.insert(tokens[0].mText).second)
                throw Failure("the key \"" + tokens[0].mText + "\" is given twice");
            AddKey(*file.mpSet, tokens, file.mbUpdate);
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
        if (file.mpRules)
            Meta::PerformOperation(file.mpRules.get(), MetaClassDescriptionStore<Rules>::Get(), nullptr,
                                   eMetaOpSerialize, &stream);
        else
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
        std::vector<OutputFile> files = ReadDescription(argv[1], argv[2]);
        for (const OutputFile& file : files)
            Write(file, argv[2]);
        std::printf("datamake: %zu file(s) written to %s\n", files.size(), argv[2]);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "datamake: %s\n", failure.Message().c_str());
        return 1;
    }
    return 0;
}
