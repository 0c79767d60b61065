// The chore resource: a file written by hand from the stored layout (the
// chore's members, then the track records, then the role records) loads with
// every field, writing it gives the same bytes, damaged files are refused
// whole; the editing operations and the length rule.
#include "support/ConsoleCapture.h"
#include "support/ResourceBytes.h"

#include "anim/ChoreDescriptions.h"
#include "meta/HandleObjectInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <string>
#include <vector>

namespace {

using ResourceBytes::Bytes;
using ResourceBytes::Writer;

// Every Read in these tests is given this same list, also the one for a file made by Write, so it
// has to suit the chore, its tracks and its roles together.
std::vector<MetaStream::ClassEntry> ChoreEntries()
{
    return ResourceBytes::Entries(
        {MetaClassDescriptionStore<Chore>::Get(), MetaClassDescriptionStore<ChoreResource>::Get(),
         MetaClassDescriptionStore<ChoreResource::Block>::Get(), MetaClassDescriptionStore<ChoreAgent>::Get(),
         MetaClassDescriptionStore<ChoreAgent::Attachment>::Get(), MetaClassDescriptionStore<ActorAgentBinding>::Get(),
         MetaClassDescriptionStore<Flags>::Get(), MetaClassDescriptionStore<Animation>::Get(),
         MetaClassDescriptionStore<PropertySet>::Get(), MetaClassDescriptionStore<Symbol>::Get(),
         MetaClassDescriptionStore<Vector3>::Get(), MetaClassDescriptionStore<Quaternion>::Get()});
}

// Wraps the text in a block of its own. String members use this form, while the keys of
// mResourceGroupInclude are put with Text alone inside the map's block.
void Str(Writer& w, const std::string& text)
{
    w.Block([&](Writer& b) { b.Text(text); });
}

// An empty property set with the given flags word.
void Props(Writer& w, uint32_t flags)
{
    w.Block([&](Writer& b) {
        b.U32(1);                              // version
        b.U32(flags);                          // flags
        b.Block([](Writer& p) { p.U32(0); });  // no parents
        b.Block([](Writer& k) { k.U32(0); });  // no key groups
    });
}

// A control animation without values.
void Control(Writer& w, const char* name)
{
    w.Block([&](Writer& a) {
        a.I32(4);          // mVersion
        a.U32(0);          // mFlags
        a.Sym(name);       // mName
        a.F32(0.0f);       // mLength
        a.F32(0.0f);       // mAdditiveMask
        a.Block([](Writer& v) {
            v.U32(0);      // values
            v.U32(0);      // key data bytes
            v.U32(0);      // type groups
            v.U16(0);      // plain names
        });
    });
}

// Holds just the track fields that the samples vary; Track writes the others as constants, and the
// load test checks several of those constants too.
struct TrackData {
    std::string mResName;
    float mResLength;
    int32_t mPriority;
    uint32_t mFlags;
    std::string mGroup;
    std::string mHandle;
    // The size of the inner vector decides looping, not the value of the fourth number: {2.5, 3.0,
    // 0.5, 1} is looping, and a 0 in the last place would give the same.
    std::vector<std::vector<float>> mBlocks;  // start, end, scale; looping when a 4th is given
    bool mNoPose;
    bool mAgentResource;
    std::vector<std::pair<std::string, float>> mInclude;
    int32_t mAAStatus;
};

// The bytes carry no member names, so the order of the writes is what ties a value to its member.
// Swapping two lines of the same width would load without complaint but put each value in the
// other's member.
void Track(Writer& w, const TrackData& t)
{
    w.I32(1);                  // mVersion
    Str(w, t.mResName);        // mResName
    w.F32(t.mResLength);       // mResLength
    w.I32(t.mPriority);        // mPriority
    w.U32(t.mFlags);           // mFlags
    Str(w, t.mGroup);          // mResourceGroup
    Str(w, t.mHandle);         // mhObject: the resource name
    Control(w, "control");     // mControlAnimation
    w.Block([&](Writer& b) {   // mBlocks
        b.U32(uint32_t(t.mBlocks.size()));
        for (const auto& block : t.mBlocks) {
            // The scale is third in the sample but last in the file, after the looping flag: {0.5,
            // 2.5, 1.0} is written as 0.5, 2.5, false, 1.0.
            b.F32(block[0]);              // mStartTime
            b.F32(block[1]);              // mEndTime
            b.Bool(block.size() > 3);     // mbLoopingBlock
            b.F32(block[2]);              // mScale
        }
    });
    w.Bool(t.mNoPose);         // mbNoPose
    w.Bool(false);             // mbEmbedded
    w.Bool(true);              // mbEnabled
    w.Bool(t.mAgentResource);  // mbIsAgentResource
    w.Bool(false);             // mbViewGraphs
    w.Bool(true);              // mbViewEmptyGraphs
    w.Bool(false);             // mbViewProperties
    w.Bool(false);             // mbViewResourceGroups
    // The flags word 4 differs from the 0 given to the chore's own mEditorProps, so the load test
    // can tell the two property sets apart.
    Props(w, 4);               // mResourceProperties
    w.Block([&](Writer& m) {   // mResourceGroupInclude
        m.U32(uint32_t(t.mInclude.size()));
        for (const auto& [group, weight] : t.mInclude)
            m.Text(group).F32(weight);
    });
    w.I32(t.mAAStatus);        // mAAStatus
}

struct RoleData {
    std::string mName;
    uint32_t mFlags;
    // Positions in the chore's track list: with the two sample tracks the valid values are 0 and
    // 1.
    std::vector<int32_t> mResources;
    bool mAttach;
    std::string mAttachTo;
    std::string mAttachToNode;
    Vector3 mPos;
    const char* mActor;
    const char* mAgent;
};

void Role(Writer& w, const RoleData& r)
{
    Str(w, r.mName);                 // mAgentName
    w.U32(r.mFlags);                 // mFlags
    w.Block([&](Writer& b) {         // mResources
        b.U32(uint32_t(r.mResources.size()));
        for (int32_t index : r.mResources)
            b.I32(index);
    });
    w.Block([&](Writer& a) {         // mAttachment
        a.Bool(r.mAttach);           //   mbDoAttach
        Str(a, r.mAttachTo);         //   mAttachTo
        Str(a, r.mAttachToNode);     //   mAttachToNode
        a.Floats({r.mPos.x, r.mPos.y, r.mPos.z});  // mAttachPos
        a.Floats({0, 0, 0, 1});      //   mAttachQuat
        // This flag is the opposite of mAttach and the next one equals it. With mbDoAttach, Figure
        // stores true, false, true and Ball stores false, true, false.
        a.Bool(!r.mAttach);          //   mbAttachPreserveWorldPos
        a.Bool(r.mAttach);           //   mbLeaveAttachedWhenComplete
    });
    w.Block([&](Writer& b) {         // mAABinding
        // A role without an actor still stores both symbols. Each is an 8-byte CRC and a 4-byte
        // text length, all zero, which makes the six 32-bit words.
        if (r.mActor != nullptr)
            b.Sym(r.mActor).Sym(r.mAgent);
        else
            b.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    });
}

const TrackData kWave = {"arm_wave.anm", 2.0f, 5, 1, "upper", "arm_wave.anm", {{0.5f, 2.5f, 1.0f}, {2.5f, 3.0f, 0.5f, 1}},
                         true, false, {{"upper", 0.75f}}, 7};
// The track that GetAgentResource must find for Figure: it has mbIsAgentResource set, no blocks
// and an empty handle name.
const TrackData kFigureProps = {"Figure", 3.0f, 1, 0, "", "", {}, false, true, {}, 0};
const RoleData kFigure = {"Figure", 2, {0, 1}, true, "Crate", "top", Vector3(1, 2, 3), "Ann", "Figure"};
// Lists track 0, which Figure lists as well: roles refer to tracks by index and may share them.
const RoleData kBall = {"Ball", 0, {0}, false, "", "", Vector3(), nullptr, nullptr};

// Changes just the two counts in the chore's own members. ChoreFile still writes two tracks and
// two roles, so any other number makes the counts disagree with the records.
struct FileShape {
    int32_t mTracks = 2;
    int32_t mRoles = 2;
};

// Ball has to stay the last record: the damaged-file test replaces the tail by Ball's size, and
// its truncated case expects to cut into Ball.
Writer ChoreFile(const FileShape& shape = {})
{
    Writer w;
    Str(w, "wave.chore");                    // mName
    w.U32(Chore::eNewChore | Chore::eEndPause);  // mFlags
    w.F32(3.0f);                             // mLength
    w.I32(shape.mTracks);                    // mNumResources
    w.I32(shape.mRoles);                     // mNumAgents
    Props(w, 0);                             // mEditorProps
    Str(w, "yard.scene");                    // mChoreSceneFile
    w.I32(3);                                // mRenderDelay
    w.Sym("line_12");                        // mSynchronizedToLocalization
    w.Block([](Writer& d) { d.Bool(false); });  // mDependencies: none
    Track(w, kWave);
    Track(w, kFigureProps);
    Role(w, kFigure);
    Role(w, kBall);
    return w;
}

class ChoreResourceTest : public ResourceBytes::Fixture {};

TEST_F(ChoreResourceTest, AHandMadeFileLoadsEveryFieldAndIsWrittenBackByteForByte)
{
    const Bytes file = ChoreFile().Get();
    Chore chore;
    ASSERT_TRUE(ResourceBytes::Read(chore, file, ChoreEntries(), "wave.chore"));

    EXPECT_EQ(chore.mName, "wave.chore");
    EXPECT_EQ(chore.mFlags.Get(), uint32_t(Chore::eNewChore | Chore::eEndPause));
    EXPECT_EQ(chore.mLength, 3.0f);
    EXPECT_EQ(chore.mChoreSceneFile, "yard.scene");
    EXPECT_EQ(chore.mRenderDelay, 3);
    EXPECT_EQ(chore.mSynchronizedToLocalization, Symbol("line_12"));
    ASSERT_EQ(chore.GetNumResources(), 2);
    ASSERT_EQ(chore.GetNumAgents(), 2);

    ChoreResource& wave = *chore.GetResource(0);
    // No back pointer is stored, so loading has to set it on the tracks and, as checked further
    // down, on the roles.
    EXPECT_EQ(wave.GetChore(), &chore);
    EXPECT_EQ(wave.mVersion, 1);
    EXPECT_EQ(wave.mResName, "arm_wave.anm");
    EXPECT_EQ(wave.mResLength, 2.0f);
    EXPECT_EQ(wave.mPriority, 5);
    EXPECT_EQ(wave.mFlags.Get(), 1u);
    EXPECT_EQ(wave.mResourceGroup, "upper");
    EXPECT_EQ(wave.mhObject.GetObjectName(), "arm_wave.anm");
    // The file holds just a name for the handle, so the Animation type is worked out while loading
    // and not read from a field of the track.
    EXPECT_EQ(wave.mhObject.GetHandleMetaClassDescription(), MetaClassDescriptionStore<Animation>::Get());
    EXPECT_EQ(wave.mControlAnimation.mName, Symbol("control"));
    ASSERT_EQ(wave.mBlocks.GetSize(), 2);
    EXPECT_EQ(wave.mBlocks[0].mStartTime, 0.5f);
    EXPECT_EQ(wave.mBlocks[0].mEndTime, 2.5f);
    EXPECT_FALSE(wave.mBlocks[0].mbLoopingBlock);
    EXPECT_TRUE(wave.mBlocks[1].mbLoopingBlock);
    EXPECT_EQ(wave.mBlocks[1].mScale, 0.5f);
    // Track writes four values per block and mbSelected is not among them, so a loaded block has
    // to keep it false.
    EXPECT_FALSE(wave.mBlocks[1].mbSelected);
    EXPECT_TRUE(wave.mbNoPose);
    EXPECT_TRUE(wave.mbEnabled);
    EXPECT_FALSE(wave.mbEmbedded);
    EXPECT_TRUE(wave.mbViewEmptyGraphs);
    EXPECT_EQ(wave.mResourceProperties.mPropertyFlags.Get(), 4u);
    ASSERT_EQ(wave.mResourceGroupInclude.size(), 1u);
    EXPECT_EQ(wave.mResourceGroupInclude.at(String("upper")), 0.75f);
    EXPECT_EQ(wave.mAAStatus, 7);

    ChoreResource& props = *chore.GetResource(1);
    EXPECT_TRUE(props.mbIsAgentResource);
    // An empty stored name must give an empty handle, not a handle to a resource without a name.
    EXPECT_TRUE(props.mhObject.IsEmpty());

    ChoreAgent& figure = *chore.GetAgent(0);
    EXPECT_EQ(figure.GetChore(), &chore);
    EXPECT_EQ(figure.GetAgentName(), "Figure");
    EXPECT_EQ(figure.mFlags.Get(), 2u);
    ASSERT_EQ(figure.GetNumResources(), 2);
    EXPECT_EQ(figure.GetResourceIndex(1), 1);
    EXPECT_TRUE(figure.mAttachment.mbDoAttach);
    EXPECT_EQ(figure.mAttachment.mAttachTo, "Crate");
    EXPECT_EQ(figure.mAttachment.mAttachToNode, "top");
    EXPECT_EQ(figure.mAttachment.mAttachPos, Vector3(1, 2, 3));
    EXPECT_FALSE(figure.mAttachment.mbAttachPreserveWorldPos);
    EXPECT_TRUE(figure.mAttachment.mbLeaveAttachedWhenComplete);
    EXPECT_EQ(figure.mAABinding.mActorName, Symbol("Ann"));
    EXPECT_EQ(figure.mAABinding.mAgentName, Symbol("Figure"));
    // Found through the role's index list {0, 1}: track 0 has mbIsAgentResource false, so the
    // answer is track 1.
    EXPECT_EQ(figure.GetAgentResource(), &props);
    EXPECT_EQ(chore.GetAgent(1)->GetAgentName(), "Ball");
    // With two roles the valid indices are 0 and 1; one past the end gives null.
    EXPECT_EQ(chore.GetAgent(2), nullptr);

    // Comparing whole files also covers fields without a check of their own above, such as most of
    // the track's view flags and Ball's attachment.
    EXPECT_EQ(ResourceBytes::Write(chore, "wave.chore"), file);
}

TEST_F(ChoreResourceTest, AnEmptyChoreReadsBackEmptyAndNewPartsHaveTheirDefaults)
{
    Chore fresh;
    // The flag is there before any load, so a chore made in memory differs from one whose flags
    // are all clear.
    EXPECT_EQ(fresh.mFlags.Get(), uint32_t(Chore::eNewChore));
    const Bytes empty = ResourceBytes::Write(fresh, "none.chore");
    ASSERT_FALSE(empty.empty());
    Chore chore;
    ASSERT_TRUE(ResourceBytes::Read(chore, empty, ChoreEntries(), "none.chore"));
    EXPECT_EQ(chore.GetNumResources(), 0);
    EXPECT_EQ(chore.GetNumAgents(), 0);

    ChoreResource track;
    EXPECT_EQ(track.mResLength, 2.0f);
    EXPECT_EQ(track.mPriority, 1);
    EXPECT_TRUE(track.mbEnabled);
    EXPECT_TRUE(track.mbViewEmptyGraphs);
    ChoreAgent::Attachment attachment;
    EXPECT_TRUE(attachment.mbAttachPreserveWorldPos);
    EXPECT_EQ(attachment.mAttachQuat, Quaternion());
}

TEST_F(ChoreResourceTest, DamagedFilesAreRefusedWithAMessageAndKeepNothing)
{
    const Bytes good = ChoreFile().Get();
    // Nine bytes fewer end the file inside Ball's mAABinding, whose six zero words take 24 bytes
    // at the end.
    Bytes truncated(good.begin(), good.end() - 9);
    Bytes badIndex = ChoreFile().Get();
    // The Ball role's only track index (the file's last block but one holds
    // it): 5 names no track.
    {
        Writer w;
        Role(w, {"Ball", 0, {5}, false, "", "", Vector3(), nullptr, nullptr});
        Writer ball;
        Role(ball, kBall);
        // Cuts off exactly the bytes of the unchanged Ball, measured by writing it once more, and
        // then appends the altered role in its place. The rest of the file stays valid, so the
        // index is the one thing wrong.
        badIndex.resize(badIndex.size() - ball.Get().size());
        badIndex.insert(badIndex.end(), w.Get().begin(), w.Get().end());
    }
    FileShape tooMany;
    // Two track records follow, so a reader that believed the count would run through the role
    // records and off the end of the file.
    tooMany.mTracks = 100000;
    FileShape negative;
    negative.mRoles = -1;
    const struct {
        const char* mWhat;
        Bytes mBytes;
    } kCases[] = {
        {"truncated", truncated},
        {"role names a missing track", badIndex},
        {"more tracks than bytes", ChoreFile(tooMany).Get()},
        {"negative role count", ChoreFile(negative).Get()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        // Each case has its own capture and its own chore, so a message or a track from one case
        // cannot count for the next.
        ConsoleCaptureBase console;
        Chore chore;
        EXPECT_FALSE(ResourceBytes::Read(chore, c.mBytes, ChoreEntries(), "bad.chore"));
        // The bad role index comes after both track records, so a count of 0 here means that parts
        // already read are thrown away again.
        EXPECT_EQ(chore.GetNumResources(), 0);
        EXPECT_EQ(chore.GetNumAgents(), 0);
        // The message has to name the file that was refused; on failure the captured texts are
        // printed.
        EXPECT_TRUE(console.Has("bad.chore")) << ::testing::PrintToString(console.Texts());
    }
}

TEST_F(ChoreResourceTest, RemovingTracksRenumbersRolesAndTheLengthRuleReadsBlocks)
{
    Chore chore;
    // The tracks are named t0, t1 and t2, so a name still tells which track it is after the
    // indices have moved.
    for (int i = 0; i < 3; ++i)
        chore.AddResource()->mResName = String("t") + String(std::to_string(i).c_str());
    ChoreAgent* role = chore.AddAgent();
    role->mAgentName = "Figure";
    // Fills the list directly and not through AddResource, which refuses duplicates; that is how
    // index 1 gets in twice.
    for (int32_t index : {0, 1, 2, 1})
        role->mResources.Add(index);
    role->AddResource(2);
    EXPECT_EQ(role->GetNumResources(), 4) << "an index listed already is not added";

    // Both entries for track 1 go and the higher index moves down by one: {0, 1, 2, 1} becomes {0,
    // 2} and then {0, 1}. Without the renumbering the role would name track 2, which no longer
    // exists.
    chore.RemoveResource(1);
    ASSERT_EQ(role->GetNumResources(), 2);
    EXPECT_EQ(role->GetResourceIndex(0), 0);
    EXPECT_EQ(role->GetResourceIndex(1), 1);
    EXPECT_EQ(chore.mNumResources, 2);
    // The role is called Figure, so the lookup ignores case. It returns the role's index, and 0 is
    // a hit.
    EXPECT_EQ(chore.FindAgent("FIGURE"), 0);
    DCArray<int32_t> found;
    // Also ignores case: T2 matches t2, which stands at index 1 since the removal.
    EXPECT_TRUE(chore.FindResourcesByName("T2", &found));
    EXPECT_EQ(found[0], 1);

    ChoreResource::Block block;
    block.mEndTime = 2.0f;
    chore.GetResource(0)->mBlocks.Add(block);
    block.mEndTime = 4.5f;
    chore.GetResource(1)->mBlocks.Add(block);
    // A length of 0 asks for the latest block end over all tracks: the larger of 2.0 and 4.5.
    chore.SetLength(0.0f);
    EXPECT_EQ(chore.mLength, 4.5f);
    // A positive length is taken as given, even though a block runs on to 4.5.
    chore.SetLength(3.5f);
    EXPECT_EQ(chore.mLength, 3.5f);

    chore.RemoveAgent(0);
    EXPECT_EQ(chore.mNumResources, 2) << "a removed role leaves its tracks";
    chore.RemoveAll();
    EXPECT_EQ(chore.mNumResources + chore.mNumAgents, 0);
    // A negative length follows the same rule as 0. No tracks are left, so there is no block end
    // to find and the result is 0, not -1.
    chore.SetLength(-1.0f);
    EXPECT_EQ(chore.mLength, 0.0f);
}

TEST_F(ChoreResourceTest, TheGlobalRemapIsReplacedWholeOrEmptied)
{
    Map<String, String> table;
    table[String("A")] = String("G");
    Chore::SetAgentRemap(&table);
    EXPECT_EQ(Chore::GetAgentRemap().size(), 1u);
    // The argument is the global table itself. Emptying the table before copying from the argument
    // would lose the entry, so the count must still be 1.
    Chore::SetAgentRemap(&Chore::GetAgentRemap());
    EXPECT_EQ(Chore::GetAgentRemap().size(), 1u);
    // Null empties the table, which also keeps the entry from reaching later tests, since the
    // table is shared by all chores.
    Chore::SetAgentRemap(nullptr);
    EXPECT_TRUE(Chore::GetAgentRemap().empty());
}

// The fuzz target's seeds: the chore bodies as they are.
TEST_F(ChoreResourceTest, DISABLED_WriteSeeds)
{
    const char* folder = std::getenv("RESOURCE_SEED_FOLDER");
    ASSERT_NE(folder, nullptr);
    Chore empty;
    for (const auto& [name, bytes] : {std::pair{"wave", ChoreFile().Get()},
                                      std::pair{"empty", ResourceBytes::Write(empty, "empty.chore")}}) {
        // The folder must exist already, because ofstream creates files but no folders. Binary
        // mode keeps bytes that look like line ends from being changed on Windows.
        std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        EXPECT_TRUE(out.good());
    }
}

} // namespace
