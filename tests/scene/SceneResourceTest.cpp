// Scene resources (".scene") made by hand from the byte layout: read through
// the object cache, written back, and opened with their agents.
#include "SceneResourceFixtures.h"
#include "filesys/FileSysTestUtil.h"

#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/SceneScriptHooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace FileSysTest;
using namespace SceneFixture;

namespace {

// Builds scene files in memory with the SceneFixture helpers, writes them to a scratch data folder
// and loads them through handles or an open request. The tests compare the loaded fields, the
// agent list and the bytes written back with the description the file was made from. SetUp must
// run before a load, since it registers the descriptions that reading looks up, and TearDown
// empties the global scene state between tests. Room supplies the common description, which tests
// alter for edge cases. The plain tests at the end use the same helpers to write reader seeds and
// to compare or rewrite the demo's scene file.
class SceneResourceTest : public GameDataFixture {
protected:
    void SetUp() override
    {
        GameDataFixture::SetUp();
        // Key types are found by name: their descriptions must exist.
        MetaClassDescriptionStore<Scene>::Get();
        MetaClassDescriptionStore<Vector3>::Get();
        MetaClassDescriptionStore<Quaternion>::Get();
        // Open requests wait while there is no script state, so the test that opens a scene needs
        // a yes here.
        SceneScriptHooks::Get().mpHasState = [] { return true; };
    }
    void TearDown() override
    {
        // Scenes are closed while the hooks are still in place, then leftover requests and the
        // global hooks are reset so nothing carries over into the next test. The agent check comes
        // last, after all that could release one.
        Scene::RemoveAll();
        Scene::ClearRequests();
        SceneScriptHooks::Get() = SceneScriptHooks();
        PropertySet::UpdateAll();
        EXPECT_TRUE(Agent::GetAllAgents().IsEmpty());
    }
    void Write(const std::string& file, const Bytes& bytes)
    {
        // Built from the iterator range, so zero bytes in the file don't cut the string short.
        mScratch.Write("Data/" + file, std::string(bytes.begin(), bytes.end()));
    }
    static std::vector<std::string> Names(Scene& scene)
    {
        std::vector<std::string> names;
        // The cast is there because the list's GetNext takes a non-const entry; the walk changes
        // nothing.
        for (const Scene::AgentInfo* entry = scene.GetAgentList().GetHead(); entry != nullptr;
             entry = scene.GetAgentList().GetNext(const_cast<Scene::AgentInfo*>(entry)))
            names.push_back(entry->mAgentName.c_str());
        return names;
    }
};

// Two agents, a transient one between them, one referenced scene and every
// stored setting away from its default.
SceneBytes Room()
{
    SceneBytes room;
    room.mName = "room.scene";
    room.mReferences = {"hall.scene"};
    room.mbAfterEffect = true;
    room.mGlow = {0.25f, 0.5f, 0.75f, 1.0f};
    room.mb2DShadow = true;
    room.m2DShadow = {2.0f, 0.5f, 0.25f, -1.0f, 9.0f};
    room.mbFXColor = true;
    room.mFXColor = {1.0f, 0.0f, 0.5f, 1.0f};
    room.mFXColorOpacity = 0.5f;
    room.mbFXLevels = true;
    room.mFXLevels = {0.1f, 0.9f, 0.7f};
    room.mAgents = {Entry("hero", {1.0f, 2.0f, 3.0f}), TransientEntry("ghost"), Entry("door", {0.0f, 0.0f, 5.0f})};
    return room;
}

// Checks one loaded field for each stored setting. The floats are compared exactly, even 0.1f: the
// fixture stores their bits unchanged, so a correct read gives back the very same value.
TEST_F(SceneResourceTest, AHandMadeSceneLoadsItsSettingsAndDropsTransientAgents)
{
    Write("room.scene", SceneFile(Room()));
    Handle<Scene> handle{String("room.scene")};
    Scene* scene = handle.Get();
    ASSERT_NE(scene, nullptr);

    EXPECT_STREQ(scene->GetName().c_str(), "room.scene");
    EXPECT_FALSE(scene->mbHidden);
    ASSERT_EQ(scene->mReferencedScenes.GetSize(), 1);
    // The test writes no hall.scene, yet the handle still knows its name and has an info record to
    // lock.
    EXPECT_STREQ(scene->mReferencedScenes[0].GetObjectName().c_str(), "hall.scene");
    EXPECT_EQ(scene->mReferencedScenes[0].GetHandleObjectInfo()->GetLockCount(), 1) << "the reference locks";
    EXPECT_TRUE(scene->mbAfterEffectEnabled);
    EXPECT_EQ(scene->mGlowClearColor, Color(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_TRUE(scene->mb2DShadowEnabled);
    EXPECT_EQ(scene->m2DShadowSize, 2.0f);
    EXPECT_EQ(scene->m2DShadowCIntensity, 0.5f);
    EXPECT_EQ(scene->m2DShadowBIntensity, 0.25f);
    EXPECT_EQ(scene->m2DShadowZMin, -1.0f);
    EXPECT_EQ(scene->m2DShadowZMax, 9.0f);
    EXPECT_TRUE(scene->mFXColorActive);
    EXPECT_EQ(scene->mFXColor, Color(1.0f, 0.0f, 0.5f, 1.0f));
    EXPECT_EQ(scene->mFXColorOpacity, 0.5f);
    EXPECT_TRUE(scene->mFXLevelsActive);
    EXPECT_EQ(scene->mFXLevelsBlack, 0.1f);
    EXPECT_EQ(scene->mFXLevelsWhite, 0.9f);
    EXPECT_EQ(scene->mFXLevelsIntensity, 0.7f);
    // The time scale has no place in the stored form, so it must keep its default. Loading alone
    // doesn't activate the scene either.
    EXPECT_EQ(scene->mTimeScale, 1.0f);
    EXPECT_FALSE(scene->mbActive);

    EXPECT_EQ(Names(*scene), (std::vector<std::string>{"hero", "door"}));
    EXPECT_EQ(scene->GetAgentInfo(Symbol("ghost")), nullptr) << "dropped from the index too";
    Scene::AgentInfo* hero = scene->GetAgentInfo(Symbol("hero"));
    ASSERT_NE(hero, nullptr);
    // The entry exists after loading, but its agent is not made until the scene opens.
    EXPECT_FALSE(hero->mpAgent);
    // The fixture writes 0x8000 as the flags of each property set unless told otherwise, so
    // finding it here shows the stored flags were read.
    EXPECT_TRUE(hero->mAgentSceneProps.mPropertyFlags.Has(0x8000));
    Vector3 start;
    EXPECT_TRUE(hero->mAgentSceneProps.GetKeyValue(AgentKeys::kStartPosition, &start, true));
    EXPECT_EQ(start, Vector3(1.0f, 2.0f, 3.0f));
}

// Loads the room, serializes it to a memory stream and compares bytes. The match covers field
// order, block sizes and the form of symbols, which the fixture writes as a CRC followed by an
// empty text.
TEST_F(SceneResourceTest, AReadSceneWritesBackTheSameBodyLessItsTransientAgents)
{
    Write("room.scene", SceneFile(Room()));
    Handle<Scene> handle{String("room.scene")};
    Scene* scene = handle.Get();
    ASSERT_NE(scene, nullptr);

    MetaStream out;
    out.OpenMemory("room.scene", eMetaStream_Write);
    Meta::PerformOperation(scene, MetaClassDescriptionStore<Scene>::Get(), nullptr, eMetaOpSerialize, &out);
    // The stream data is the body alone, so it is compared with SceneBody and not with SceneFile,
    // which adds the header and its class entries.
    const Bytes written(out.GetData(), out.GetData() + out.GetDataSize());

    SceneBytes expected = Room();
    // Index 1 is the transient ghost. Without it the expected agent count falls from 3 to 2,
    // leaving hero and door in their order.
    expected.mAgents.erase(expected.mAgents.begin() + 1);
    EXPECT_EQ(written, SceneBody(expected));
}

TEST_F(SceneResourceTest, AgentListEdgeCases)
{
    // No agents; two entries of one name (both kept, the first indexed);
    // a count beyond the data (what is there is read).
    SceneBytes empty = Room();
    empty.mAgents.clear();
    SceneBytes twice = Room();
    twice.mAgents = {Entry("twin", {1.0f, 0.0f, 0.0f}), Entry("twin", {2.0f, 0.0f, 0.0f})};
    SceneBytes overcounted = Room();
    overcounted.mAgents = {Entry("only", {0.0f, 0.0f, 0.0f})};
    // Replaces the stored count of 1 while the data still holds one entry, so the reader has to
    // stop at the end of the data and not trust the count.
    overcounted.mCountOverride = 0x7FFFFFFF;
    Write("empty.scene", SceneFile(empty));
    Write("twice.scene", SceneFile(twice));
    Write("overcounted.scene", SceneFile(overcounted));

    Handle<Scene> emptyHandle{String("empty.scene")};
    ASSERT_NE(emptyHandle.Get(), nullptr);
    EXPECT_TRUE(Names(*emptyHandle.Get()).empty());

    Handle<Scene> twiceHandle{String("twice.scene")};
    ASSERT_NE(twiceHandle.Get(), nullptr);
    EXPECT_EQ(Names(*twiceHandle.Get()), (std::vector<std::string>{"twin", "twin"}));
    Vector3 start;
    // Both twins are in the list, but the lookup by name gives the one stored first, at x = 1 and
    // not 2.
    twiceHandle->GetAgentInfo(Symbol("twin"))->mAgentSceneProps.GetKeyValue(AgentKeys::kStartPosition, &start, true);
    EXPECT_EQ(start.x, 1.0f) << "the first of the name is found";

    Handle<Scene> overHandle{String("overcounted.scene")};
    // A null result is accepted as well; if a scene does come back, it must hold just the one real
    // entry.
    if (Scene* over = overHandle.Get()) {
        EXPECT_EQ(Names(*over), (std::vector<std::string>{"only"}));
    }
}

// Takes the path the game uses: the request names the file, processing loads and opens it, and
// agents are made from its entries. Neither agent is attached to another, so the local position
// equals the stored start position.
TEST_F(SceneResourceTest, OpeningAReadScenePlacesItsAgentsAtTheirStartPositions)
{
    Write("room.scene", SceneFile(Room()));
    Scene::SetOpenRequest("room.scene", String());
    Scene::ProcessSceneRequests();
    Scene* scene = Scene::FindScene("room.scene");
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->IsActive());
    Agent* hero = Agent::FindAgent(Symbol("hero"));
    Agent* door = Agent::FindAgent(Symbol("door"));
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(hero->mpNode->mLocalPos, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(door->mpNode->mLocalPos, Vector3(0.0f, 0.0f, 5.0f));
    EXPECT_EQ(Agent::FindAgent(Symbol("ghost")), nullptr);
}

} // namespace

namespace {

// Writes the fuzz seeds of the scene reader: run with
// --gtest_also_run_disabled_tests and SCENE_SEED_FOLDER set to
// fuzz/seeds/scene_read.
TEST(SceneReadSeeds, DISABLED_Write)
{
    // A plain TEST has no fixture to prepare the types, so they are registered here before the
    // files are built.
    MetaTest::RegisterIntrinsics();
    const char* folder = std::getenv("SCENE_SEED_FOLDER");
    ASSERT_NE(folder, nullptr);
    SceneBytes twice = Room();
    twice.mAgents = {Entry("twin", {1.0f, 0.0f, 0.0f}), Entry("twin", {2.0f, 0.0f, 0.0f})};
    // Room's agents have no parents, so this gives one seed a parents block that isn't empty.
    twice.mAgents[1].mParents = {"module_scene.prop"};
    const std::pair<const char*, Bytes> seeds[] = {{"room.scene", SceneFile(Room())}, {"twice.scene", SceneFile(twice)}};
    // Binary mode keeps line-end bytes from being translated. The folder must exist already, as
    // ofstream doesn't create one.
    for (const auto& [name, bytes] : seeds)
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

namespace {

// The demo's yard: its scene agent derives from the scene module, two agents
// stand at their start positions and a transient one is dropped on reading.
SceneBytes DemoYard()
{
    SceneBytes yard;
    yard.mName = "SceneDemoYard.scene";
    // The scene agent bears the scene's own file name and has no keys of its own, just the parent.
    AgentBytes sceneAgent{"SceneDemoYard.scene", {"module_scene.prop"}, {}};
    yard.mAgents = {sceneAgent, Entry("Well", {2.0f, 0.0f, 1.0f}), TransientEntry("Ghost"),
                    Entry("Bucket", {0.0f, 1.5f, -1.0f})};
    return yard;
}

std::string DemoYardPath()
{
    return std::string(ENGINE_DEMO_PACK) + "/SceneDemoYard.scene";
}

// Compares the whole file, header included. The class entries carry each type's hash and version
// CRC, so a change to the serialized form of Scene, its agent entries or PropertySet fails here
// until the file is written again.
TEST(DemoSceneFile, MatchesItsDescription)
{
    MetaTest::RegisterIntrinsics();
    std::ifstream in(DemoYardPath(), std::ios::binary);
    ASSERT_TRUE(in.good()) << "write it with DemoSceneFile.DISABLED_Write";
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(shipped, SceneFile(DemoYard()));
}

// Writes the demo's scene file again: run with --gtest_also_run_disabled_tests.
TEST(DemoSceneFile, DISABLED_Write)
{
    MetaTest::RegisterIntrinsics();
    const Bytes bytes = SceneFile(DemoYard());
    std::ofstream(DemoYardPath(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace
