// Referenced scenes: their agents are created in the referencing scene, the
// referencing entries layer over theirs, the layers are undone for writing
// and closing, and the referenced scenes stay locked while the scene is
// active. A cycle of references is refused where it closes.
#include "SceneTestSupport.h"
#include "meta/MetaStream.h"
#include "meta/ValueTypeDescriptions.h"

#include <algorithm>

namespace {

// Builds small groups of cached scenes that refer to each other and checks what opening, writing,
// closing and changing the references does to agents, property layers and lock counts. The helpers
// write straight into a scene's agent entries and its reference list, so the tests set these up
// before Initialize, which creates the agents and links the layers. Close is expected to undo both
// links and locks. Lock counts are compared with values taken beforehand, since the cache and the
// reference lists may hold locks of their own.
class SceneReferenceTest : public SceneTest::Fixture {
protected:
    static void SetInt(Scene* scene, const char* agent, const char* key, int value)
    {
        // Written into the entry's own set, not into the agent's runtime properties, so it works
        // before the scene is open.
        scene->GetAgentInfo(Symbol(agent))->mAgentSceneProps.SetKeyValue(Symbol(key), &value, true);
    }
    static int IntOf(Scene* scene, const char* agent, const char* key)
    {
        // The -1 stays when the key is found neither in the entry nor in its parents, so tests can
        // tell an absent key from a stored one.
        int value = -1;
        scene->GetAgentInfo(Symbol(agent))->mAgentSceneProps.GetKeyValue(Symbol(key), &value, true);
        return value;
    }
    static std::vector<std::string> Names(Scene* scene)
    {
        std::vector<std::string> names;
        const LinkedList<Scene::AgentInfo, 0>& list = scene->GetAgentList();
        for (Scene::AgentInfo* e = list.GetHead(); e != nullptr; e = list.GetNext(e))
            names.push_back(e->mAgentName.c_str());
        return names;
    }
    static void Reference(Scene* from, Scene* to)
    {
        // Bypasses AddReferencedScene: the element locks the scene it names, but no agents are
        // created until Initialize runs.
        from->mReferencedScenes.Add(HandleLock<Scene>(to->GetHandle()));
    }
    static size_t ParentCount(Scene* scene, const char* agent)
    {
        // Each linked layer is one more parent of the entry's set, so this count shows whether a
        // link is missing or was made twice.
        return scene->GetAgentInfo(Symbol(agent))->mAgentSceneProps.mParentList.size();
    }
};

TEST_F(SceneReferenceTest, ReferencedAgentsAreCreatedAndLayered)
{
    Scene* a = CacheScene("a.scene");
    Scene* b = CacheScene("b.scene");
    Handle<PropertySet> props = CacheProps("thing.prop");
    b->AddAgent("x", props);
    b->AddAgent("y", props);
    a->AddAgent("x", props);
    SetInt(b, "x", "deep", 2);
    SetInt(a, "x", "own", 1);
    Reference(a, b);

    a->Initialize();
    // Both scenes define x, yet it is listed once; only y had to be brought in from b.
    EXPECT_EQ(Names(a), (std::vector<std::string>{"x", "y"}));
    EXPECT_NE(Agent::FindAgent(Symbol("y")), nullptr);
    EXPECT_EQ(IntOf(a, "x", "deep"), 2) << "a's x reads b's x";
    EXPECT_EQ(IntOf(a, "x", "own"), 1);
    EXPECT_EQ(a->GetAgentInfo(Symbol("y"))->mhReferencedFrom.Get(), b);

    // Closing undoes the links; reopening makes them once.
    const size_t linked = ParentCount(a, "x");
    a->Close();
    // One parent fewer: the link to b's x is gone, while the entry's other parents stay.
    EXPECT_EQ(ParentCount(a, "x"), linked - 1);
    a->Initialize();
    EXPECT_EQ(ParentCount(a, "x"), linked);
}

TEST_F(SceneReferenceTest, TheLastReferenceDefiningAnAgentIsItsLayer)
{
    Scene* a = CacheScene("a.scene");
    Scene* b = CacheScene("b.scene");
    Scene* c = CacheScene("c.scene");
    Handle<PropertySet> props = CacheProps("thing.prop");
    b->AddAgent("z", props);
    c->AddAgent("z", props);
    SetInt(b, "z", "from", 2);
    SetInt(c, "z", "from", 3);
    Reference(a, b);
    Reference(a, c);
    a->Initialize();
    // Both b and c define z, and c was added last, so z counts as coming from c and reads 3
    // instead of 2.
    EXPECT_EQ(a->GetAgentInfo(Symbol("z"))->mhReferencedFrom.Get(), c);
    EXPECT_EQ(IntOf(a, "z", "from"), 3);
}

TEST_F(SceneReferenceTest, WritingStoresOnlyTheEntrysOwnLayer)
{
    Scene* a = CacheScene("a.scene");
    Scene* b = CacheScene("b.scene");
    Handle<PropertySet> props = CacheProps("thing.prop");
    b->AddAgent("x", props);
    a->AddAgent("x", props);
    SetInt(b, "x", "deep", 2);
    SetInt(a, "x", "own", 1);
    Reference(a, b);
    a->Initialize();
    // Taken while a is open and linked, which is the state in which it is written below.
    const size_t linked = ParentCount(a, "x");

    MetaStream out;
    out.OpenMemory("a.scene", eMetaStream_Write);
    // Writing has to take b's layer off the entry and put it back, so the open scene must look the
    // same before and after.
    Meta::PerformOperation(a, MetaClassDescriptionStore<Scene>::Get(), nullptr, eMetaOpSerialize, &out);
    EXPECT_EQ(ParentCount(a, "x"), linked) << "linked again after writing";

    MetaStream in;
    ASSERT_TRUE(in.OpenMemory("a.scene", out.GetData(), out.GetDataSize(), out.GetClassEntries(),
                              out.GetClassEntryCount()));
    // A separate scene object, never initialised here. It shows what the stream holds, with no
    // layer linked in from b.
    Scene read;
    Meta::PerformOperation(&read, MetaClassDescriptionStore<Scene>::Get(), nullptr, eMetaOpSerialize, &in);
    PropertySet::UpdateAll();
    ASSERT_EQ(read.mReferencedScenes.GetSize(), 1);
    EXPECT_EQ(read.mReferencedScenes[0].Get(), b);
    EXPECT_EQ(IntOf(&read, "x", "own"), 1);
    EXPECT_EQ(IntOf(&read, "x", "deep"), -1) << "b's layer is not stored in a";
}

TEST_F(SceneReferenceTest, ActiveScenesLockWhatTheyReferenceAndACycleIsRefused)
{
    Scene* a = CacheScene("a.scene");
    Scene* b = CacheScene("b.scene");
    Scene* c = CacheScene("c.scene");
    Reference(a, b);
    Reference(b, c);
    // Closes the ring a, b, c, a. The references are added before the counts are taken, so the
    // locks held by the lists are already part of them.
    Reference(c, a);
    HandleObjectInfo* records[] = {a->GetHandle().GetHandleObjectInfo(), b->GetHandle().GetHandleObjectInfo(),
                                   c->GetHandle().GetHandleObjectInfo()};
    int32_t before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = records[i]->GetLockCount();

    ConsoleCaptureBase console;
    a->Initialize();
    // Opening a locks b, and through b also c, once each. The step from c back to a is where the
    // ring closes: it is refused with a message instead of being followed for ever.
    EXPECT_EQ(records[1]->GetLockCount(), before[1] + 1);
    EXPECT_EQ(records[2]->GetLockCount(), before[2] + 1);
    EXPECT_TRUE(console.Has("\"c.scene\" references \"a.scene\""));
    a->Close();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(records[i]->GetLockCount(), before[i]) << i;
    // Scenes locking each other in a ring are never unloaded: let go.
    for (Scene* scene : {a, b, c})
        scene->mReferencedScenes.ClearElements();
}

TEST_F(SceneReferenceTest, ReferencesAddedAndRemovedAtRunTime)
{
    Scene* a = CacheScene("a.scene");
    Scene* b = CacheScene("b.scene");
    Handle<PropertySet> props = CacheProps("thing.prop");
    b->AddAgent("guest", props);
    a->Initialize();
    HandleObjectInfo* record = b->GetHandle().GetHandleObjectInfo();
    // Taken before the reference exists, so adding and removing must bring the count back to this
    // number.
    const int32_t locks = record->GetLockCount();

    a->AddReferencedScene(b->GetHandle());
    a->AddReferencedScene(b->GetHandle());
    EXPECT_EQ(a->mReferencedScenes.GetSize(), 1) << "a second add changes nothing";
    EXPECT_EQ(record->GetLockCount(), locks + 2) << "the reference and the active scene";
    EXPECT_NE(Agent::FindAgent(Symbol("guest")), nullptr);

    a->RemoveReferencedScene(b->GetHandle());
    // The guest is looked up only after the pending deletes have run, as its removal is finished
    // there.
    a->ProcessPendingDeletes();
    EXPECT_EQ(record->GetLockCount(), locks);
    EXPECT_EQ(Agent::FindAgent(Symbol("guest")), nullptr);
}

} // namespace

namespace {

// Works on a bare list of references, so no scene is opened; the cached scenes serve only as
// distinct elements whose locks can be counted.
class SceneReferenceOrderTest : public SceneTest::Fixture {};

TEST_F(SceneReferenceOrderTest, MoveToFrontPutsTheSceneFirstAndEachSceneOnce)
{
    struct Case {
        const char* mpWhat;
        std::vector<int> mBefore; // indexes into the scenes b, c, d
        int mFront;
        std::vector<int> mAfter;
    };
    // In the repeated case 0, 1, 0, 2, 1 with 1 in front, the front scene is put first and the
    // rest keep the order of their first appearance: 1, 0, 2. When the scene isn't in the list,
    // nothing is touched, not even the repeats.
    const Case kCases[] = {
        {"last to front", {0, 1, 2}, 2, {2, 0, 1}},
        {"already first", {0, 1, 2}, 0, {0, 1, 2}},
        {"repeated scenes kept once", {0, 1, 0, 2, 1}, 1, {1, 0, 2}},
        {"not referenced: unchanged", {0, 0, 1}, 2, {0, 0, 1}},
    };
    Scene* scenes[] = {CacheScene("b.scene"), CacheScene("c.scene"), CacheScene("d.scene")};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mpWhat);
        // Counted before the list is built, so that every lock above this number belongs to an
        // element of the list.
        int32_t locks[3];
        for (int i = 0; i < 3; ++i)
            locks[i] = scenes[i]->GetHandle().GetHandleObjectInfo()->GetLockCount();
        {
            // Lives in a block of its own: its end releases the elements, and the check after the
            // block sees that no lock is left over.
            DCArray<HandleLock<Scene>> references;
            for (int index : c.mBefore)
                references.Add(HandleLock<Scene>(scenes[index]->GetHandle()));
            Scene::MoveToFront(references, scenes[c.mFront]->GetHandle());
            // Turns the reordered references back into indexes, to be compared with the expected
            // ones.
            std::vector<int> after;
            for (const HandleLock<Scene>& reference : references)
                for (int i = 0; i < 3; ++i)
                    if (reference.Get() == scenes[i])
                        after.push_back(i);
            EXPECT_EQ(after, c.mAfter);
            // Elements dropped as repeats must give up their locks: the repeated case starts with
            // five locks and ends with three, one per scene.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(scenes[i]->GetHandle().GetHandleObjectInfo()->GetLockCount(),
                          locks[i] + std::count(after.begin(), after.end(), i))
                    << "one lock per element";
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(scenes[i]->GetHandle().GetHandleObjectInfo()->GetLockCount(), locks[i]);
    }
}

} // namespace
