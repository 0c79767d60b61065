// animmake: writes skeleton ("skl") and animation ("anm") resources from a
// readable description, the same bytes every time. Used for the demo game's
// skeleton and animations.
//
//   animmake DESCRIPTION OUTPUT-FOLDER
//
// The description is a list of lines; "#" starts a comment.
//
//   skeleton NAME.skl                   starts a skeleton
//   joint NAME PARENT X Y Z             a joint of it at its rest place relative to its
//                                       parent joint (PARENT "-": none), not turned
//   animation NAME.anm LENGTH           starts an animation of LENGTH seconds for the
//                                       skeleton started last
//   value JOINT [plain|homogenized]     a keyframed transform of the joint
//   value absoluteNode mover            a keyframed placement of the agent itself (taken
//                                       by its mover; relativeNode: a velocity)
//   key TIME MODE AX AY AZ DEGREES X Y Z
//                                       a key of that value: turned DEGREES about the axis,
//                                       placed at X Y Z; MODE is stepped, knot, smooth or flat
//   swing JOINT AX AY AZ DEGREES KEYS [plain|homogenized]
//                                       a generated value of the joint: KEYS knot keys over
//                                       the animation's length swinging DEGREES each way
//                                       about the axis (a sine), at the joint's rest place
//
//   texture NAME.d3dtx FIELD            a keyframed float of a mesh texture, in an
//                                       animation (which then needs no skeleton and
//                                       holds texture values only); FIELD is moveu,
//                                       movev, scaleu, scalev or rotate (degrees)
//   number TIME MODE VALUE              a key of that value
//
// Translations are plain (not homogenized) unless the value says otherwise.
// A description with a fault writes nothing.
#include "DescriptionReader.h"
#include "ResourceFile.h"

#include "anim/Animation.h"
#include "anim/KeyframedValue.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "scene/SkeletonDescriptions.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct JointDescription {
    std::string name;
    int32_t parent = -1;
    Vector3 position;
};

struct SkeletonDescription {
    std::string file;
    std::vector<JointDescription> joints;
};

struct KeyDescription {
    float time = 0.0f;
    int32_t mode = eTangentKnot;
    Quaternion rotation;
    Vector3 position;
};

struct NumberKey {
    float time = 0.0f;
    int32_t mode = eTangentKnot;
    float value = 0.0f;
};

struct ValueDescription {
    std::string joint;
    bool homogenized = false;
    bool mover = false;
    // A texture value: its kind (0 for a transform) and keys.
    uint32_t textureKind = 0;
    std::vector<KeyDescription> keys;
    std::vector<NumberKey> numbers;
};

struct AnimationDescription {
    std::string file;
    float length = 0.0f;
    std::vector<ValueDescription> values;
    bool textures = false;
};

// The texture fields an animation may key, by their value kinds.
const std::map<std::string, uint32_t> kTextureFields = {
    {"moveu", 17}, {"movev", 18}, {"scaleu", 19}, {"scalev", 20}, {"rotate", 21}};

int32_t TangentMode(const std::string& mode)
{
    static const std::map<std::string, int32_t> kModes = {
        {"stepped", eTangentStepped}, {"knot", eTangentKnot}, {"smooth", eTangentSmooth}, {"flat", eTangentFlat}};
    auto found = kModes.find(mode);
    return found == kModes.end() ? -1 : found->second;
}

Quaternion AxisAngle(double ax, double ay, double az, double degrees)
{
    const double length = std::sqrt(ax * ax + ay * ay + az * az);
    if (length < 1e-12)
        return Quaternion();
    const double half = degrees * kPi / 360.0;
    const double s = std::sin(half) / length;
    return Quaternion(float(ax * s), float(ay * s), float(az * s), float(std::cos(half)));
}

class Parser : public DescriptionReader::LineParser<Parser> {
    friend class DescriptionReader::LineParser<Parser>;

public:
    std::vector<SkeletonDescription> mSkeletons;
    std::vector<AnimationDescription> mAnimations;

private:
    static bool Ends(const std::string& text, const char* extension)
    {
        const std::string ext(extension);
        return text.size() > ext.size() && text.compare(text.size() - ext.size(), ext.size(), ext) == 0;
    }

    bool Line(const std::string& word, std::istringstream& words)
    {
        if (word == "skeleton") {
            SkeletonDescription skeleton;
            if (!(words >> skeleton.file) || !Ends(skeleton.file, ".skl"))
                return Fail("skeleton needs a NAME.skl");
            mSkeletons.push_back(skeleton);
            return true;
        }
        if (word == "joint") {
            if (mSkeletons.empty())
                return Fail("joint outside a skeleton");
            JointDescription joint;
            std::string parent;
            if (!(words >> joint.name >> parent >> joint.position.x >> joint.position.y >> joint.position.z))
                return Fail("joint needs NAME PARENT X Y Z");
            auto& joints = mSkeletons.back().joints;
            if (parent != "-") {
                joint.parent = FindJoint(mSkeletons.back(), parent);
                if (joint.parent < 0)
                    return Fail("parent joint " + parent + " is not one of the skeleton's joints before it");
            }
            if (FindJoint(mSkeletons.back(), joint.name) >= 0)
                return Fail("joint " + joint.name + " twice");
            joints.push_back(joint);
            return true;
        }
        if (word == "animation") {
            AnimationDescription animation;
            if (!(words >> animation.file >> animation.length) || !Ends(animation.file, ".anm") ||
                !(animation.length > 0.0f))
                return Fail("animation needs NAME.anm and a length above 0");
            mAnimations.push_back(animation);
            mAnimationSkeleton.push_back(mSkeletons.empty() ? kNoSkeleton : mSkeletons.size() - 1);
            return true;
        }
        if (mAnimations.empty())
            return Fail("unknown line or " + word + " outside an animation");
        AnimationDescription& animation = mAnimations.back();
        if (word == "texture" || word == "number")
            return TextureLine(word, words, animation);
        if (animation.textures)
            return Fail("an animation of texture values holds nothing else");
        if (mAnimationSkeleton.back() == kNoSkeleton)
            return Fail("animation before any skeleton");
        const SkeletonDescription& skeleton = mSkeletons[mAnimationSkeleton.back()];
        if (word == "value") {
            ValueDescription value;
            std::string kind;
            if (!(words >> value.joint))
                return Fail("value needs a JOINT");
            if (words >> kind) {
                if (kind == "mover")
                    value.mover = true;
                else if (kind == "homogenized")
                    value.homogenized = true;
                else if (kind != "plain")
                    return Fail("a value is plain, homogenized or mover");
            }
            if (value.mover && value.joint != "absoluteNode" && value.joint != "relativeNode")
                return Fail("a mover value is absoluteNode or relativeNode");
            if (!value.mover && FindJoint(skeleton, value.joint) < 0)
                return Fail("joint " + value.joint + " is not one of the skeleton's");
            animation.values.push_back(value);
            return true;
        }
        if (word == "key") {
            if (animation.values.empty())
                return Fail("key outside a value");
            KeyDescription key;
            std::string mode;
            double ax, ay, az, degrees;
            if (!(words >> key.time >> mode >> ax >> ay >> az >> degrees >> key.position.x >> key.position.y >>
                  key.position.z))
                return Fail("key needs TIME MODE AX AY AZ DEGREES X Y Z");
            key.mode = TangentMode(mode);
            if (key.mode < 0)
                return Fail("mode " + mode + " is not stepped, knot, smooth or flat");
            key.rotation = AxisAngle(ax, ay, az, degrees);
            auto& keys = animation.values.back().keys;
            if (!keys.empty() && !(key.time > keys.back().time))
                return Fail("keys go forward in time");
            keys.push_back(key);
            return true;
        }
        if (word == "swing") {
            ValueDescription value;
            double ax, ay, az, degrees;
            int count = 0;
            if (!(words >> value.joint >> ax >> ay >> az >> degrees >> count) || count < 2 || count > 1000)
                return Fail("swing needs JOINT AX AY AZ DEGREES KEYS (2 to 1000 keys)");
            const int32_t joint = FindJoint(skeleton, value.joint);
            if (joint < 0)
                return Fail("joint " + value.joint + " is not one of the skeleton's");
            std::string kind;
            if (words >> kind) {
                if (kind == "homogenized")
                    value.homogenized = true;
                else if (kind != "plain")
                    return Fail("a swing is plain or homogenized");
            }
            // Homogenized, the rest place is in bone lengths along the bone:
            // our joints are never turned at rest, so no correction turns it.
            Vector3 place = skeleton.joints[size_t(joint)].position;
            const float length = place.Length();
            if (value.homogenized && length > 1e-6f)
                place = place * (1.0f / length);
            for (int i = 0; i < count; ++i) {
                const double t = double(animation.length) * i / (count - 1);
                KeyDescription key;
                key.time = float(t);
                key.rotation = AxisAngle(ax, ay, az, degrees * std::sin(2.0 * kPi * t / animation.length));
                key.position = place;
                value.keys.push_back(key);
            }
            animation.values.push_back(value);
            return true;
        }
        return Fail("unknown line " + word);
    }

    bool TextureLine(const std::string& word, std::istringstream& words, AnimationDescription& animation)
    {
        if (word == "texture") {
            if (!animation.textures && !animation.values.empty())
                return Fail("an animation of joint values holds no texture values");
            ValueDescription value;
            std::string field;
            if (!(words >> value.joint >> field) || !Ends(value.joint, ".d3dtx"))
                return Fail("texture needs NAME.d3dtx FIELD");
            auto found = kTextureFields.find(field);
            if (found == kTextureFields.end())
                return Fail("field " + field + " is not moveu, movev, scaleu, scalev or rotate");
            value.textureKind = found->second;
            animation.textures = true;
            animation.values.push_back(value);
            return true;
        }
        if (!animation.textures || animation.values.empty())
            return Fail("number outside a texture value");
        NumberKey key;
        std::string mode;
        if (!(words >> key.time >> mode >> key.value))
            return Fail("number needs TIME MODE VALUE");
        key.mode = TangentMode(mode);
        if (key.mode < 0)
            return Fail("mode " + mode + " is not stepped, knot, smooth or flat");
        auto& keys = animation.values.back().numbers;
        if (!keys.empty() && !(key.time > keys.back().time))
            return Fail("keys go forward in time");
        keys.push_back(key);
        return true;
    }

    static constexpr size_t kNoSkeleton = size_t(-1);

    static int32_t FindJoint(const SkeletonDescription& skeleton, const std::string& name)
    {
        for (size_t i = 0; i < skeleton.joints.size(); ++i)
            if (skeleton.joints[i].name == name)
                return int32_t(i);
        return -1;
    }

    std::vector<size_t> mAnimationSkeleton;
};

void BuildSkeleton(const SkeletonDescription& description, Skeleton& skeleton)
{
    for (const JointDescription& joint : description.joints) {
        Skeleton::Entry entry;
        entry.mJointName = Symbol(joint.name.c_str());
        entry.mParentIndex = joint.parent;
        if (joint.parent >= 0)
            entry.mParentName = Symbol(description.joints[size_t(joint.parent)].name.c_str());
        entry.mLocalPos = joint.position;
        skeleton.mEntries.Add(entry);
    }
    // The rest places in skeleton space are stored with the joints.
    skeleton.ComputeHomogeneousInfo();
}

// The keyframed transform of a joint or mover value.
std::unique_ptr<KeyframedValue<Transform>> TransformValue(const ValueDescription& given)
{
    auto value = std::make_unique<KeyframedValue<Transform>>();
    value->mName = Symbol(given.joint.c_str());
    const uint32_t kind = given.mover ? uint32_t(eAnimKindMover) : uint32_t(eAnimKindSkeletonJoint);
    value->mFlags = (kind << 24) | (given.homogenized ? eAnimValueHomogenized : 0u);
    for (const KeyDescription& key : given.keys) {
        KeyframedSample<Transform> sample;
        sample.mTime = key.time;
        sample.mTangentMode = key.mode;
        sample.mValue = Transform{key.rotation, key.position};
        value->mSamples.Add(sample);
    }
    return value;
}

// The keyframed float of a texture value, named by its texture.
std::unique_ptr<KeyframedValue<float>> TextureValue(const ValueDescription& given)
{
    auto value = std::make_unique<KeyframedValue<float>>();
    value->mName = Symbol(given.joint.c_str());
    value->mFlags = given.textureKind << 24;
    for (const NumberKey& key : given.numbers) {
        KeyframedSample<float> sample;
        sample.mTime = key.time;
        sample.mTangentMode = key.mode;
        sample.mValue = key.value;
        value->mSamples.Add(sample);
    }
    return value;
}

template <class Make>
bool WriteValues(const AnimationDescription& description, MetaStream& stream, Make make)
{
    Animation animation;
    animation.mVersion = Animation::kCurrentVersion;
    animation.mName = Symbol(description.file.c_str());
    animation.mLength = description.length;
    MetaClassDescription* type = MetaClassDescriptionStore<Animation>::Get();
    if (Meta::MetaOperation_Serialize(&animation, type, nullptr, &stream) != eMetaOpSuccess)
        return false;

    using Value = typename decltype(make(description.values.front()))::element_type;
    MetaClassDescription* valueType = MetaClassDescriptionStore<Value>::Get();
    std::vector<std::unique_ptr<Value>> values;
    for (const ValueDescription& given : description.values) {
        std::unique_ptr<Value> value = make(given);
        value->mMinVal = value->mSamples[0].mValue;
        value->mMaxVal = value->mSamples[value->mSamples.GetSize() - 1].mValue;
        values.push_back(std::move(value));
    }

    stream.BeginBlock();
    const uint32_t count = uint32_t(values.size());
    const uint32_t keyBytes = 0;
    const uint32_t groups = count > 0 ? 1 : 0;
    stream.WriteBytes(&count, 4);
    stream.WriteBytes(&keyBytes, 4);
    stream.WriteBytes(&groups, 4);
    MetaClassDescription* symbolType = MetaClassDescriptionStore<Symbol>::Get();
    if (count > 0) {
        Symbol group;
        group.mCrc64 = valueType->mHash;
        Meta::SerializeObject(&group, symbolType, stream);
        const uint16_t groupCount = uint16_t(count);
        const uint16_t format = 0;
        stream.WriteBytes(&groupCount, 2);
        stream.WriteBytes(&format, 2);
    }
    for (auto& value : values)
        if (Meta::PerformOperation(value.get(), valueType, nullptr, eMetaOpSerialize, &stream) != eMetaOpSuccess)
            return false;
    for (auto& value : values)
        stream.WriteBytes(&value->mFlags, 4);
    const uint16_t codedNames = 0;
    stream.WriteBytes(&codedNames, 2);
    for (auto& value : values)
        Meta::SerializeObject(&value->mName, symbolType, stream);
    stream.EndBlock();
    return !stream.IsFailed();
}

// The stored animation: its members, then a block of the value count, no key
// data, one type group (every value is a keyframed transform, or in an
// animation of texture values a keyframed float), the values, their flags
// and their names as plain Symbols.
bool WriteAnimation(const AnimationDescription& description, MetaStream& stream)
{
    if (description.textures)
        return WriteValues(description, stream, &TextureValue);
    return WriteValues(description, stream, &TransformValue);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: animmake DESCRIPTION OUTPUT-FOLDER\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in.is_open()) {
        std::fprintf(stderr, "animmake: cannot open %s\n", argv[1]);
        return 1;
    }
    Parser parser;
    if (!parser.Parse(in)) {
        std::fprintf(stderr, "animmake: %s: %s\n", argv[1], parser.Error().c_str());
        return 1;
    }
    for (const AnimationDescription& animation : parser.mAnimations) {
        for (const ValueDescription& value : animation.values) {
            if (value.keys.empty() && value.numbers.empty()) {
                std::fprintf(stderr, "animmake: %s: the value of %s in %s has no keys\n", argv[1],
                             value.joint.c_str(), animation.file.c_str());
                return 1;
            }
        }
    }
    Meta::RegisterMetaTypes();
    ObjCacheMgr cache;
    const std::filesystem::path folder(argv[2]);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    for (const SkeletonDescription& description : parser.mSkeletons) {
        Skeleton skeleton;
        BuildSkeleton(description, skeleton);
        const std::string path = (folder / description.file).string();
        std::string error;
        if (!ResourceFile::Write(&skeleton, MetaClassDescriptionStore<Skeleton>::Get(), path, error)) {
            std::fprintf(stderr, "animmake: %s\n", error.c_str());
            return 1;
        }
        std::printf("animmake: %s written (%zu joints)\n", path.c_str(), description.joints.size());
    }
    for (const AnimationDescription& description : parser.mAnimations) {
        const std::string path = (folder / description.file).string();
        std::string error;
        if (!ResourceFile::Write([&](MetaStream& stream) { return WriteAnimation(description, stream); }, path,
                                 error)) {
            std::fprintf(stderr, "animmake: %s\n", error.c_str());
            return 1;
        }
        std::printf("animmake: %s written (%zu values)\n", path.c_str(), description.values.size());
    }
    return 0;
}
