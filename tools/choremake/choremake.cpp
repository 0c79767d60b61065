// choremake: writes chore resources ("chore") from a readable description,
// the same bytes every time. Used for the demo game's chores.
//
//   choremake DESCRIPTION OUTPUT-FOLDER [PACK-FOLDER]
//
// The description is a list of lines; "#" starts a comment.
//
//   chore NAME.chore LENGTH [endpause]  starts a chore of LENGTH seconds, or "lines": as long
//                                       as its lines (endpause: its controller pauses at
//                                       its end)
//   track RESOURCE LENGTH [PRIORITY]    a track of the chore started last, playing the
//                                       resource (NAME.EXT) under a controller of LENGTH
//                                       seconds; tracks are numbered from 0
//   block START END                     a time block of the track started last
//   curve NAME MODE T V [T V ...]       a control curve of that track: "time" (0 to 1
//                                       along the track), "contribution" or "additive";
//                                       MODE is knot or stepped
//   blocking X Y Z [DEGREES]            the track's blocking curve: its animation's agent
//                                       placements moved by X Y Z and turned DEGREES about
//                                       the vertical axis
//   flags VALUE                         the track's flag word (decimal or 0x hexadecimal;
//                                       for a line: 0x100 begins a subtitle sequence, 0x200
//                                       ends one)
//   line ID.langres                     a track of the chore started last speaking record ID
//                                       of the game language databases, after the chore's
//                                       lines before it, for as long as its longest voice:
//                                       the record's voice file in each PACK-FOLDER/Language/
//                                       *.langdb, found below PACK-FOLDER. Its block, its
//                                       contribution (1 while it speaks) and its time follow;
//                                       the chore's first line begins a subtitle sequence,
//                                       its last ends it. A changed line's new voice moves the
//                                       lines after it.
//   role NAME TRACK [TRACK ...]         a role of the chore, the agent NAME, playing the
//                                       numbered tracks
//   embedded TYPE NAME LENGTH [PRIORITY]
//                                       a track whose resource is a new object of the
//                                       registered TYPE stored in the chore (as a
//                                       procedural animation is), named NAME
//   setting "KEY" TYPE VALUE            a key of the track's resource properties: String
//                                       "text", Symbol "name", bool true|false, int N,
//                                       float F or Vector3 X Y Z
//   parent "NAME.prop"                  a parent set of the track's resource properties
//
// A description with a fault writes nothing.
#include "DescriptionReader.h"
#include "ResourceFile.h"

#include "anim/ChoreDescriptions.h"
#include "anim/KeyframedCurve.h"
#include "anim/KeyframedValue.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageDescriptions.h"
#include "sound/VoiceData.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <locale>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kControlKind = 7u << 24;
// A line's track flags: it begins, or ends, a subtitle sequence.
constexpr uint32_t kBeginsSequence = 0x100;
constexpr uint32_t kEndsSequence = 0x200;

struct CurveDescription {
    std::string name;
    int32_t mode = eTangentKnot;
    std::vector<std::pair<float, float>> keys;
};

struct SettingDescription {
    std::string key;
    std::string type;
    std::string text;
    long long integer = 0;
    float numbers[3] = {0.0f, 0.0f, 0.0f};
};

struct TrackDescription {
    std::string resource;
    std::string embeddedType;
    std::vector<SettingDescription> settings;
    std::vector<std::string> parents;
    float length = 0.0f;
    int32_t priority = 1;
    uint32_t flags = 0;
    std::vector<std::pair<float, float>> blocks;
    std::vector<CurveDescription> curves;
    bool blocking = false;
    Vector3 blockingShift;
    float blockingDegrees = 0.0f;
    // A line timed by its voices: the record it speaks, and the line of the
    // description (for messages).
    int32_t record = 0;
    int descriptionLine = 0;
};

struct RoleDescription {
    std::string name;
    std::vector<int32_t> tracks;
};

struct ChoreDescription {
    std::string file;
    float length = 0.0f;
    bool lengthFromLines = false;
    bool endPause = false;
    std::vector<TrackDescription> tracks;
    std::vector<RoleDescription> roles;
};

class Parser : public DescriptionReader::LineParser<Parser> {
    friend class DescriptionReader::LineParser<Parser>;

public:
    std::vector<ChoreDescription> mChores;

private:
    static bool HasExtension(const std::string& name)
    {
        const size_t dot = name.rfind('.');
        return dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    }

    bool Line(const std::string& word, std::istringstream& words)
    {
        if (word == "chore") {
            ChoreDescription chore;
            std::string option;
            std::string length;
            if (words >> chore.file >> length) {
                chore.lengthFromLines = length == "lines";
                std::istringstream number(length);
                number.imbue(std::locale::classic());
                if (!chore.lengthFromLines && !(number >> chore.length && number.eof()))
                    chore.length = 0.0f;
            }
            if (chore.file.size() < 7 || chore.file.compare(chore.file.size() - 6, 6, ".chore") != 0 ||
                !(chore.lengthFromLines || chore.length > 0.0f))
                return Fail("chore needs NAME.chore and a length above 0, or lines");
            if (words >> option) {
                if (option != "endpause")
                    return Fail("a chore's only option is endpause");
                chore.endPause = true;
            }
            mChores.push_back(chore);
            return true;
        }
        if (mChores.empty())
            return Fail("unknown line or " + word + " outside a chore");
        ChoreDescription& chore = mChores.back();
        if (word == "track") {
            TrackDescription track;
            if (!(words >> track.resource >> track.length) || !HasExtension(track.resource) || !(track.length > 0.0f))
                return Fail("track needs RESOURCE.EXT and a length above 0");
            int32_t priority = 0;
            if (words >> priority)
                track.priority = priority;
            chore.tracks.push_back(track);
            return true;
        }
        if (word == "line") {
            TrackDescription track;
            std::string rest;
            char* end = nullptr;
            const long record = words >> track.resource ? std::strtol(track.resource.c_str(), &end, 10) : 0;
            if (record < 1 || record > INT32_MAX || end == nullptr || std::string(end) != ".langres" ||
                words >> rest)
                return Fail("line needs ID.langres, a record of the game language databases");
            track.record = int32_t(record);
            track.descriptionLine = LineNumber();
            chore.tracks.push_back(track);
            return true;
        }
        if (word == "embedded") {
            TrackDescription track;
            if (!(words >> track.embeddedType >> track.resource >> track.length) || !(track.length > 0.0f))
                return Fail("embedded needs TYPE NAME and a length above 0");
            int32_t priority = 0;
            if (words >> priority)
                track.priority = priority;
            chore.tracks.push_back(track);
            return true;
        }
        if (word == "role") {
            RoleDescription role;
            if (!(words >> role.name))
                return Fail("role needs a NAME");
            int32_t index = 0;
            while (words >> index) {
                if (index < 0 || index >= int32_t(chore.tracks.size()))
                    return Fail("track " + std::to_string(index) + " is not one of the chore's");
                role.tracks.push_back(index);
            }
            if (role.tracks.empty())
                return Fail("role " + role.name + " plays no track");
            chore.roles.push_back(role);
            return true;
        }
        if (chore.tracks.empty())
            return Fail(word + " outside a track");
        TrackDescription& track = chore.tracks.back();
        if (track.record > 0 && (word == "block" || word == "curve" || word == "flags"))
            return Fail("a line's " + word + " follows its voice");
        if (word == "block") {
            float start = 0.0f, end = 0.0f;
            if (!(words >> start >> end) || !(end >= start))
                return Fail("block needs START END, END not before START");
            track.blocks.emplace_back(start, end);
            return true;
        }
        if (word == "curve") {
            CurveDescription curve;
            std::string mode;
            if (!(words >> curve.name >> mode))
                return Fail("curve needs NAME MODE and keys");
            if (curve.name != "time" && curve.name != "contribution" && curve.name != "additive")
                return Fail("a curve is time, contribution or additive");
            if (mode == "stepped")
                curve.mode = eTangentStepped;
            else if (mode != "knot")
                return Fail("mode " + mode + " is not knot or stepped");
            float t = 0.0f, v = 0.0f;
            while (words >> t >> v) {
                if (!curve.keys.empty() && !(t > curve.keys.back().first))
                    return Fail("keys go forward in time");
                curve.keys.emplace_back(t, v);
            }
            if (curve.keys.empty())
                return Fail("curve " + curve.name + " has no keys");
            track.curves.push_back(curve);
            return true;
        }
        if (word == "flags") {
            std::string value;
            if (!(words >> value))
                return Fail("flags needs a VALUE");
            char* end = nullptr;
            const unsigned long flags = std::strtoul(value.c_str(), &end, 0);
            if (end == value.c_str() || *end != '\0' || flags > 0xFFFFFFFFul)
                return Fail("flags " + value + " is not a 32-bit number");
            track.flags = uint32_t(flags);
            return true;
        }
        if (word == "setting")
            return Setting(words, track);
        if (word == "parent") {
            std::string name;
            if (!(words >> std::quoted(name)) || name.empty())
                return Fail("parent needs a quoted NAME.prop");
            track.parents.push_back(name);
            return true;
        }
        if (word == "blocking") {
            if (!(words >> track.blockingShift.x >> track.blockingShift.y >> track.blockingShift.z))
                return Fail("blocking needs X Y Z");
            words >> track.blockingDegrees;
            track.blocking = true;
            return true;
        }
        return Fail("unknown line " + word);
    }

    bool Setting(std::istringstream& words, TrackDescription& track)
    {
        SettingDescription setting;
        if (!(words >> std::quoted(setting.key) >> setting.type) || setting.key.empty())
            return Fail("setting needs a quoted KEY, a TYPE and a value");
        bool read = false;
        if (setting.type == "String" || setting.type == "Symbol") {
            read = bool(words >> std::quoted(setting.text));
        } else if (setting.type == "bool") {
            read = bool(words >> setting.text) && (setting.text == "true" || setting.text == "false");
        } else if (setting.type == "int") {
            read = bool(words >> setting.integer) && setting.integer >= INT32_MIN && setting.integer <= INT32_MAX;
        } else if (setting.type == "float") {
            read = bool(words >> setting.numbers[0]);
        } else if (setting.type == "Vector3") {
            read = bool(words >> setting.numbers[0] >> setting.numbers[1] >> setting.numbers[2]);
        } else {
            return Fail("setting type " + setting.type + " is not String, Symbol, bool, int, float or Vector3");
        }
        if (!read)
            return Fail("setting \"" + setting.key + "\" has no " + setting.type + " value");
        track.settings.push_back(setting);
        return true;
    }

};

template <class T>
KeyframedValue<T>* MakeCurve(const char* name, uint32_t flags, int32_t mode,
                             const std::vector<std::pair<float, T>>& keys)
{
    return MakeKeyframedCurve<T>(name, flags, mode, keys);
}

void AddSetting(PropertySet& props, const SettingDescription& setting)
{
    const Symbol key(setting.key.c_str());
    if (setting.type == "String") {
        const String value(setting.text.c_str());
        props.SetKeyValue(key, &value, true);
    } else if (setting.type == "Symbol") {
        const Symbol value(setting.text.c_str());
        props.SetKeyValue(key, &value, true);
    } else if (setting.type == "bool") {
        const bool value = setting.text == "true";
        props.SetKeyValue(key, &value, true);
    } else if (setting.type == "int") {
        const int32_t value = int32_t(setting.integer);
        props.SetKeyValue(key, &value, true);
    } else if (setting.type == "float") {
        props.SetKeyValue(key, &setting.numbers[0], true);
    } else {
        const Vector3 value(setting.numbers[0], setting.numbers[1], setting.numbers[2]);
        props.SetKeyValue(key, &value, true);
    }
}

// An embedded track's object, made through its type's description; false
// when the type is not registered.
bool Embed(const TrackDescription& given, ChoreResource& track, std::string& error)
{
    MetaClassDescription* type = MetaClassDescription::FindBySymbol(Symbol(given.embeddedType.c_str()));
    void* object = type != nullptr ? type->New() : nullptr;
    if (object == nullptr) {
        error = "no registered type " + given.embeddedType + " to embed";
        return false;
    }
    track.mhObject = HandleObjectInfo::Create(track.mResName, type, object);
    track.mbEmbedded = true;
    return true;
}

// The longest voice of each record the game language databases of a pack
// folder name: PACK/Language/*.langdb, each voice file found below PACK.
class Voices {
public:
    explicit Voices(const std::filesystem::path& pack) : mPack(pack) {}

    // 0 with error when no database names a voice of the record that loads.
    float Length(int32_t record, std::string& error)
    {
        if (!Load(error))
            return 0.0f;
        float longest = 0.0f;
        for (auto& [name, database] : mDatabases) {
            LanguageResource* found = database->GetResource(record);
            const String voice = found != nullptr ? found->mhVoiceData.GetObjectName() : String();
            if (voice.empty())
                continue;
            const auto file = mFiles.find(voice.c_str());
            if (file == mFiles.end()) {
                error = "record " + std::to_string(record) + " of " + name + " speaks " + voice.c_str() +
                        ", which is not below " + mPack.string();
                return 0.0f;
            }
            VoiceData data;
            if (!ResourceFile::Read(&data, MetaClassDescriptionStore<VoiceData>::Get(), file->second.string()) ||
                !(data.mLength > 0.0f) || !std::isfinite(data.mLength)) {
                error = file->second.string() + " is not a voice that can be read";
                return 0.0f;
            }
            longest = std::max(longest, data.mLength);
        }
        if (longest == 0.0f)
            error = "no game language database in " + (mPack / "Language").string() + " gives record " +
                    std::to_string(record) + " a voice";
        return longest;
    }

private:
    bool Load(std::string& error)
    {
        if (mLoaded)
            return true;
        std::error_code failed;
        const std::filesystem::path folder = mPack / "Language";
        for (std::filesystem::directory_iterator entry(folder, failed), end; !failed && entry != end;
             entry.increment(failed)) {
            if (entry->path().extension() != ".langdb")
                continue;
            auto database = std::make_unique<LanguageDatabase>();
            if (!ResourceFile::Read(database.get(), MetaClassDescriptionStore<LanguageDatabase>::Get(),
                                    entry->path().string())) {
                error = entry->path().string() + " is not a game language database that can be read";
                return false;
            }
            mDatabases.emplace(entry->path().filename().string(), std::move(database));
        }
        for (std::filesystem::recursive_directory_iterator entry(mPack, failed), end; !failed && entry != end;
             entry.increment(failed)) {
            if (entry->path().extension() == ".vox")
                mFiles.emplace(entry->path().filename().string(), entry->path());
        }
        if (failed) {
            error = "cannot read " + mPack.string() + ": " + failed.message();
            return false;
        }
        mLoaded = true;
        return true;
    }

    std::filesystem::path mPack;
    bool mLoaded = false;
    // By name: the same order every run.
    std::map<std::string, std::unique_ptr<LanguageDatabase>> mDatabases;
    std::map<std::string, std::filesystem::path> mFiles;
};

// A chore's lines one after the other, each as long as its voices: their
// blocks, contributions, times and subtitle sequence, and the chore's
// length when its lines give it.
bool TimeLines(ChoreDescription& chore, Voices* voices, std::string& error)
{
    std::vector<TrackDescription*> lines;
    for (TrackDescription& track : chore.tracks) {
        if (track.record > 0)
            lines.push_back(&track);
    }
    if (lines.empty()) {
        if (chore.lengthFromLines)
            error = "its length is its lines', and it has none";
        return !chore.lengthFromLines;
    }
    if (voices == nullptr) {
        error = "its lines take their lengths from the voices: name the pack folder";
        return false;
    }
    float at = 0.0f;
    for (size_t i = 0; i < lines.size(); ++i) {
        TrackDescription& line = *lines[i];
        std::string why;
        const float length = voices->Length(line.record, why);
        if (length == 0.0f) {
            error = "line " + std::to_string(line.descriptionLine) + ": " + line.resource + ": " + why;
            return false;
        }
        const float end = at + length;
        line.length = length;
        line.blocks = {{at, end}};
        CurveDescription contribution{"contribution", eTangentStepped, {}};
        if (at > 0.0f)
            contribution.keys.emplace_back(0.0f, 0.0f);
        contribution.keys.emplace_back(at, 1.0f);
        if (i + 1 < lines.size())
            contribution.keys.emplace_back(end, 0.0f);
        line.curves.push_back(contribution);
        // Held at its start till its turn; the first runs from the chore's.
        if (at > 0.0f)
            line.curves.push_back({"time", eTangentKnot, {{0.0f, 0.0f}, {at, 0.0f}, {end, 1.0f}}});
        line.flags |= i == 0 ? kBeginsSequence : 0u;
        line.flags |= i + 1 == lines.size() ? kEndsSequence : 0u;
        at = end;
    }
    if (chore.lengthFromLines) {
        chore.length = at;
    } else if (chore.length < at) {
        error = "its lines speak for " + std::to_string(at) + " s, longer than the chore";
        return false;
    }
    return true;
}

bool BuildChore(const ChoreDescription& description, Chore& chore, std::string& error)
{
    chore.mName = description.file.c_str();
    chore.mLength = description.length;
    if (description.endPause)
        chore.mFlags.Set(Chore::eEndPause);
    for (const TrackDescription& given : description.tracks) {
        ChoreResource* track = chore.AddResource();
        track->mResName = given.resource.c_str();
        track->mResLength = given.length;
        track->mPriority = given.priority;
        track->mFlags.mFlags = int(given.flags);
        if (given.embeddedType.empty())
            track->mhObject.SetObjectByName(track->mResName, ChoreResource::ResourceTypeOf(track->mResName));
        else if (!Embed(given, *track, error))
            return false;
        for (const SettingDescription& setting : given.settings)
            AddSetting(track->mResourceProperties, setting);
        // By name: the parent need not be loadable while writing.
        for (const std::string& parent : given.parents)
            track->mResourceProperties.mParentList.push_back(Handle<PropertySet>(String(parent.c_str())));
        track->mControlAnimation.mName = Symbol(given.resource.c_str());
        track->mControlAnimation.mLength = given.length;
        for (const auto& [start, end] : given.blocks) {
            ChoreResource::Block block;
            block.mStartTime = start;
            block.mEndTime = end;
            track->mBlocks.Add(block);
        }
        Animation& control = track->mControlAnimation;
        for (const CurveDescription& curve : given.curves)
            control.mValues.Add(Ptr<AnimationValueInterfaceBase>(
                MakeCurve<float>(curve.name.c_str(), kControlKind, curve.mode, curve.keys)));
        if (given.blocking) {
            const double half = double(given.blockingDegrees) * kPi / 360.0;
            const Transform placement{Quaternion(0.0f, float(std::sin(half)), 0.0f, float(std::cos(half))),
                                      given.blockingShift};
            control.mValues.Add(Ptr<AnimationValueInterfaceBase>(MakeCurve<Transform>(
                "absoluteNode", kControlKind | eAnimValueAdditive, eTangentKnot, {{0.0f, placement}})));
        }
    }
    for (const RoleDescription& given : description.roles) {
        ChoreAgent* role = chore.AddAgent();
        role->mAgentName = given.name.c_str();
        for (int32_t index : given.tracks)
            role->AddResource(index);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: choremake DESCRIPTION OUTPUT-FOLDER [PACK-FOLDER]\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in.is_open()) {
        std::fprintf(stderr, "choremake: cannot open %s\n", argv[1]);
        return 1;
    }
    Parser parser;
    if (!parser.Parse(in)) {
        std::fprintf(stderr, "choremake: %s: %s\n", argv[1], parser.Error().c_str());
        return 1;
    }
    for (const ChoreDescription& chore : parser.mChores) {
        if (chore.roles.empty()) {
            std::fprintf(stderr, "choremake: %s: %s has no role\n", argv[1], chore.file.c_str());
            return 1;
        }
    }
    Meta::RegisterMetaTypes();
    ObjCacheMgr cache;
    std::unique_ptr<Voices> voices = argc == 4 ? std::make_unique<Voices>(argv[3]) : nullptr;
    for (ChoreDescription& chore : parser.mChores) {
        std::string error;
        if (!TimeLines(chore, voices.get(), error)) {
            std::fprintf(stderr, "choremake: %s: %s: %s\n", argv[1], chore.file.c_str(), error.c_str());
            return 1;
        }
    }
    // Every chore is built before any is written.
    std::vector<std::unique_ptr<Chore>> chores;
    for (const ChoreDescription& description : parser.mChores) {
        chores.push_back(std::make_unique<Chore>());
        std::string error;
        if (!BuildChore(description, *chores.back(), error)) {
            std::fprintf(stderr, "choremake: %s: %s: %s\n", argv[1], description.file.c_str(), error.c_str());
            return 1;
        }
    }
    const std::filesystem::path folder(argv[2]);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    for (size_t i = 0; i < chores.size(); ++i) {
        const ChoreDescription& description = parser.mChores[i];
        const std::string path = (folder / description.file).string();
        std::string error;
        if (!ResourceFile::Write(chores[i].get(), MetaClassDescriptionStore<Chore>::Get(), path, error)) {
            std::fprintf(stderr, "choremake: %s\n", error.c_str());
            return 1;
        }
        std::printf("choremake: %s written (%s, %s)\n", path.c_str(),
                    DescriptionReader::Count(description.tracks.size(), "track").c_str(),
                    DescriptionReader::Count(description.roles.size(), "role").c_str());
    }
    return 0;
}
