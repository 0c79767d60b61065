// The agent-module registry: module handles bound by name, attach functions
// called in their fixed order, and the module property-set files it writes.
#include "SceneTestSupport.h"
#include "meta/MetaStream.h"
#include "scene/AfterEffect.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"
#include "support/FolderFileSys.h"
#include "support/ScratchFolder.h"

#include <filesystem>

namespace {

using AgentModuleRegistryTest = SceneTest::Fixture;
using namespace AgentModuleRegistry;

// At file scope because the recorders are plain functions that cannot capture anything. The list
// outlives a test, so it is emptied before the probe agent is created.
std::vector<Module> sAttached;

// A folder as the file system's game-data directory while the object lives.
struct GameDataFolder : TestSupport::FolderFileSys {
    explicit GameDataFolder(const std::filesystem::path& folder)
        : FolderFileSys(folder, FileSysBase::eGameDataDirectory)
    {
    }
};

// The module is a template argument, so each instantiation is a separate function with the
// signature an attach function needs and knows which module it records. Besides noting the call,
// it checks that the set handed over is the one named for that module.
template <Module M>
void Record(Ptr<Agent>&, Handle<PropertySet>& props)
{
    EXPECT_EQ(props.GetObjectName(), String(GetModulePropsName(M)));
    sAttached.push_back(M);
}

TEST_F(AgentModuleRegistryTest, ModulesAttachInTheirFixedOrderWithTheirOwnSets)
{
    Initialize();
    sAttached.clear();
    // The recorders are set with the trigger before the selectable and the after effect before the
    // style, yet the expected list below has these the other way round. So the order of the calls
    // has to come from the registry, not from the order of registration.
    SetAttachFunction(eScene, &Record<eScene>);
    SetAttachFunction(eTrigger, &Record<eTrigger>);
    SetAttachFunction(eSelectable, &Record<eSelectable>);
    SetAttachFunction(eAfterEffect, &Record<eAfterEffect>);
    SetAttachFunction(eCursor, &Record<eCursor>);
    SetAttachFunction(eLipsync, &Record<eLipsync>);
    SetAttachFunction(eStyle, &Record<eStyle>);

    Scene* scene = MakeScene("modules.scene");
    scene->Initialize();
    scene->CreateAgent("probe", Handle<PropertySet>(), Vector3(), Quaternion(), false);
    // The cursor set has no module object.
    EXPECT_EQ(sAttached, (std::vector<Module>{eScene, eSelectable, eTrigger, eStyle, eLipsync, eAfterEffect}));

    // The attach functions belong to the registry and outlast this test. Left in place, the
    // recorders would keep running for agents created later, so three are cleared and the other
    // four get the modules' real functions.
    for (Module module : {eCursor, eLipsync, eStyle})
        SetAttachFunction(module, nullptr);
    SetAttachFunction(eScene, &Scene::AttachToAgent);
    SetAttachFunction(eSelectable, &Selectable::AttachToAgent);
    SetAttachFunction(eTrigger, &Trigger::AttachToAgent);
    SetAttachFunction(eAfterEffect, &AfterEffect::AttachToAgent);
    ReleaseModuleProperties();
    EXPECT_TRUE(GetModuleProps(eCamera).IsEmpty());
}

TEST_F(AgentModuleRegistryTest, WritesTheNullSetAndOneMarkedSetPerModule)
{
    namespace fs = std::filesystem;
    TestSupport::ScratchFolder folder("module_props");
    fs::create_directories(folder.Root() / "Properties" / "Modules");
    GameDataFolder gameData(folder.Root());

    EXPECT_EQ(CreateModuleProperties(), 22);
    const fs::path modules = folder.Root() / "Properties" / "Modules";
    for (const char* name : {"module_null.prop", "module_light.prop", "module_trigger.prop",
                             "module_after_effect.prop", "module_viewport.prop"})
        EXPECT_TRUE(fs::exists(modules / name)) << name;
    // No build function for these; the dialog modules' writers were not given.
    for (const char* name : {"module_scene.prop", "module_skeleton.prop", "module_dialog_choice.prop",
                             "module_dlg_choice_presentation.prop"})
        EXPECT_FALSE(fs::exists(modules / name)) << name;
    // The demo game ships exactly what the writer writes.
    const fs::path shipped = fs::path(ENGINE_DEMO_PACK) / "Properties" / "Modules";
    // The count guards the loop, which over an empty folder would compare nothing and pass. It
    // also ties the returned 22 to the files on disk, with no extra file beside them.
    int compared = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(modules)) {
        SCOPED_TRACE(file.path().filename().string());
        EXPECT_EQ(TestSupport::ScratchFolder::ReadDisk(file.path()), TestSupport::ScratchFolder::ReadDisk(shipped / file.path().filename()));
        ++compared;
    }
    EXPECT_EQ(compared, 22);

    struct Expected {
        const char* mpName;
        uint32_t mFlags;
        std::vector<std::string> mParents;
    };
    // Only bit 0x8000 of the flags is compared, so other flags may be set without failing. The
    // trigger row shows inheritance: its set names the selectable set as its one parent, while the
    // null and camera sets have none.
    const Expected kSets[] = {
        {"module_null.prop", 0, {}},
        {"module_camera.prop", 0x8000, {}},
        {"module_trigger.prop", 0x8000, {"module_selectable.prop"}},
    };
    for (const Expected& expected : kSets) {
        SCOPED_TRACE(expected.mpName);
        PropertySet set;
        MetaStream stream;
        ASSERT_TRUE(stream.Open(String("Properties\\Modules\\") + expected.mpName, eMetaStream_Read));
        ASSERT_EQ(Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr,
                                         eMetaOpSerialize, &stream),
                  eMetaOpSuccess);
        stream.Close();
        EXPECT_EQ(set.mPropertyFlags.Get() & 0x8000, expected.mFlags);
        std::vector<std::string> parents;
        for (const Handle<PropertySet>& parent : set.mParentList)
            parents.push_back(parent.GetObjectName().c_str());
        EXPECT_EQ(parents, expected.mParents);
        set.ClearParents();
    }
}

// The writers of the layers above run at their places in the order: the
// dialog choice after the trigger and before the dialog module, the choice
// presentation right after the dialog module. Each counts when it wrote.
std::filesystem::path sModules;
std::vector<std::string> sOuterCalls;

bool Written(const char* name)
{
    return std::filesystem::exists(sModules / name);
}

TEST_F(AgentModuleRegistryTest, OuterWritersRunAtTheirPlacesInTheOrder)
{
    namespace fs = std::filesystem;
    TestSupport::ScratchFolder folder("module_props_outer");
    sModules = folder.Root() / "Properties" / "Modules";
    fs::create_directories(sModules);
    GameDataFolder gameData(folder.Root());
    sOuterCalls.clear();

    OuterModuleWriters outer;
    // Each writer judges its place by the files already on disk: at this call the trigger's set
    // exists and the dialog's does not. The lambdas capture nothing and reach the folder and the
    // call list through the file-level variables.
    outer.mpDialogChoice = [] {
        sOuterCalls.push_back("choice");
        EXPECT_TRUE(Written("module_trigger.prop"));
        EXPECT_FALSE(Written("module_dialog.prop"));
        return true;
    };
    outer.mpDialogChoicePresentation = [] {
        sOuterCalls.push_back("presentation");
        EXPECT_TRUE(Written("module_dialog.prop"));
        EXPECT_FALSE(Written("module_walk_animator.prop"));
        return false;
    };
    // The 22 sets written without outer writers, plus one for the choice writer, which returns
    // true. The presentation writer runs as well but returns false and so adds nothing.
    EXPECT_EQ(CreateModuleProperties(outer), 23) << "the presentation writer wrote nothing";
    EXPECT_EQ(sOuterCalls, (std::vector<std::string>{"choice", "presentation"}));
}

} // namespace
