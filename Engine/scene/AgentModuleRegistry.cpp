/*
 * Ties agent modules to property sets: an agent is given a module by deriving from that module's
 * set. Initialize binds the handles to file names, and AttachModules later offers an agent to the
 * attach functions, each with its module's handle. DerivesFromModule answers the underlying
 * question by walking up the parents. CreateModuleProperties is a separate path that writes the
 * set files from a table of builders. The name, handle and attach arrays are all indexed by Module
 * and must stay in step with that enumeration.
 */
#include "scene/AgentModuleRegistry.h"

#include "meta/MetaFileSystem.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "scene/AfterEffect.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/FootSteps.h"
#include "scene/InverseKinematics.h"
#include "scene/LipSync.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/RenderObject_Text.h"
#include "scene/RenderObject_Viewport.h"
#include "scene/MoviePlayer.h"
#include "scene/NavCam.h"
#include "scene/Rollover.h"
#include "scene/LightModule.h"
#include "scene/PathTo.h"
#include "scene/ProceduralLookAt.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "scene/Style.h"
#include "scene/Trigger.h"
#include "scene/WalkAnimator.h"

Handle<PropertySet> AgentModuleRegistry::mModuleProps[AgentModuleRegistry::eModuleCount];

namespace AgentModuleRegistry {

// Joined directly between the game-data directory's path and a file name, so the closing separator
// is needed.
const char* const kModulePropsFolder = "Properties\\Modules\\";
const char* const kNullModuleProps = "module_null.prop";
const char* const kContextMenuModuleProps = "module_context_menu.prop";
const char* const kDialogChoiceModuleProps = "module_dialog_choice.prop";

namespace {

// Entry i names the set of Module value i, and Initialize binds by that index. A name in the wrong
// place would give one module another's set, and a missing last one would leave a null pointer.
const char* const kNames[eModuleCount] = {
    "module_scene.prop",       "module_light.prop",        "module_camera.prop",
    "module_selectable.prop",  "module_skeleton.prop",     "module_renderable.prop",
    "module_path_to.prop",     "module_nav_cam.prop",      "module_text.prop",
    "module_rollover.prop",    "module_trigger.prop",      "module_dialog.prop",
    "module_footsteps.prop",   "module_walk_animator.prop", "module_style.prop",
    "module_cursor.prop",      "module_lipsync.prop",      "module_movieplayer.prop",
    "module_viewport.prop",    "module_after_effect.prop",
};

// The order in which an agent's modules are attached; the cursor set has no
// module object.
const Module kAttachOrder[] = {eScene,    eLight,    eCamera,   eSelectable, eSkeleton,    eRenderable, ePathTo,
                               eNavCam,   eText,     eRollover, eTrigger,    eDialog,      eFootsteps,  eWalkAnimator,
                               eStyle,    eLipsync,  eMoviePlayer, eViewport, eAfterEffect};

// Indexed by Module, not by attach order. Null entries are skipped unless SetAttachFunction fills
// them, which is why the table is not constant.
AttachFunction sAttach[eModuleCount] = {
    &Scene::AttachToAgent,      &LightInstance::AttachToAgent, &Camera::AttachToAgent,      &Selectable::AttachToAgent,
    nullptr,                    &RenderObject_Mesh::AttachToAgent, nullptr, nullptr,
    &RenderObject_Text::AttachToAgent, &Rollover::AttachToAgent,      &Trigger::AttachToAgent,
    nullptr,                    nullptr, nullptr,                     nullptr,
    nullptr,                    nullptr, &MoviePlayer::AttachToAgent, &RenderObject_Viewport::AttachToAgent,
    &AfterEffect::AttachToAgent};

// A module set to write: its file, and the module it derives from.
struct ModuleFile {
    const char* mpName;
    // File name of the parent set, or null for a set without a parent.
    const char* mpParent;
    // Adds the module's keys; null for a set without keys yet.
    void (*mpBuild)(PropertySet& props) = nullptr;
    // Set for a module written whole by a layer above.
    OuterModuleWriters::Writer OuterModuleWriters::*mpOuter = nullptr;
};

// In build order. The scene module writes nothing; the keys of each set
// come with its module.
const ModuleFile kModuleFiles[] = {
    {"module_light.prop", nullptr, &LightInstance::CreateModuleProps},
    {"module_camera.prop", nullptr, &Camera::CreateModuleProps},
    {"module_selectable.prop", nullptr, &Selectable::CreateModuleProps},
    {"module_renderable.prop", nullptr, &RenderObject_Mesh::CreateModuleProps},
    {"module_text.prop", nullptr, &RenderObject_Text::CreateModuleProps},
    {"module_rollover.prop", nullptr, &Rollover::CreateModuleProps},
    {"module_trigger.prop", "module_selectable.prop", &Trigger::CreateModuleProps},
    {"module_dialog_choice.prop", nullptr, nullptr, &OuterModuleWriters::mpDialogChoice},
    {"module_dialog.prop", nullptr, &RenderObject_Text::CreateDialogModuleProps},
    {"module_dlg_choice_presentation.prop", nullptr, nullptr, &OuterModuleWriters::mpDialogChoicePresentation},
    {"module_walk_animator.prop", nullptr, &WalkAnimator::CreateModuleProps},
    {"module_path_to.prop", nullptr, &PathTo::CreateModuleProps},
    {"module_nav_cam.prop", nullptr, &NavCam::CreateModuleProps},
    {"module_footsteps.prop", nullptr, &FootSteps::CreateModuleProps},
    {"module_cursor.prop", nullptr, &Cursor::CreateModuleProps},
    {"module_style.prop", nullptr, &Style::CreateModuleProps},
    {"module_lipsync.prop", nullptr, &LipSync::CreateModuleProps},
    {"module_movieplayer.prop", nullptr, &MoviePlayer::CreateModuleProps},
    {"module_after_effect.prop", nullptr, &AfterEffect::CreateModuleProps},
    {"module_viewport.prop", nullptr, &RenderObject_Viewport::CreateModuleProps},
    // The defaults of chore resources' settings rather than agent modules.
    {"module_inversekinematics.prop", nullptr, &InverseKinematics::CreateModuleProps},
    {"module_inversekinematicsattach.prop", nullptr, &InverseKinematicsAttach::CreateModuleProps},
    {"module_procedual_look_at.prop", nullptr, &Procedural_LookAt::CreateModuleProps},
};

// One file: writable, written whole through a stream, read-only again.
bool WriteSet(const char* fileName, PropertySet& set)
{
    MetaFileSystem* fileSystem = MetaFileSystem::Get();
    if (fileSystem == nullptr)
        return false;
    fileSystem->SetFileWritable(fileName, 1);
    String path = fileSystem->GetNamedDirectoryPath(MetaFileSystem::eGameDataDirectory) + kModulePropsFolder +
                  fileName;
    MetaStream stream;
    bool written = false;
    if (stream.Open(path, eMetaStream_Write)) {
        Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize,
                               &stream);
        // Success is what Close answers, not merely that the file opened. If opening fails the
        // result stays false, and the file is still made read-only again below.
        written = stream.Close();
    }
    fileSystem->SetFileWritable(fileName, 2);
    return written;
}

// Searches depth first. For an agent set whose parent is a scene set deriving from the light
// module, depth 0 checks the scene set's record and depth 1 finds the light module's. The limit of
// 64 ends the search if parents form a loop.
bool DerivesFrom(PropertySet& set, HandleObjectInfo* record, int32_t depth)
{
    if (depth > 64)
        return false;
    for (const Handle<PropertySet>& parent : set.mParentList) {
        // Compared before Get, so a matching module set is recognised by its record alone and need
        // not be loaded.
        if (parent.GetHandleObjectInfo() == record)
            return true;
        PropertySet* parentSet = parent.Get();
        if (parentSet != nullptr && DerivesFrom(*parentSet, record, depth + 1))
            return true;
    }
    return false;
}

} // namespace

// An empty handle is turned away first; otherwise two handles without a record would count as a
// match.
bool DerivesFromModule(PropertySet& props, const Handle<PropertySet>& moduleProps)
{
    return !moduleProps.IsEmpty() && DerivesFrom(props, moduleProps.GetHandleObjectInfo(), 0);
}

bool AgentTakesModule(Agent* agent, const Handle<PropertySet>& moduleProps)
{
    if (agent == nullptr || agent->mpNode == nullptr)
        return false;
    PropertySet* props = agent->mhProps.Get();
    return props != nullptr && DerivesFromModule(*props, moduleProps);
}

// A value outside the enumeration gives an empty string, not null.
const char* GetModulePropsName(Module module)
{
    return module >= 0 && module < eModuleCount ? kNames[module] : "";
}

void Initialize()
{
    MetaClassDescriptionStore<PropertySet>::Get();
    for (int32_t i = 0; i < eModuleCount; ++i)
        mModuleProps[i].SetObjectByName(kNames[i], MetaClassDescriptionStore<PropertySet>::Get());
}

// Once the handles are cleared, DerivesFromModule is false for each of them until Initialize binds
// them again.
void ReleaseModuleProperties()
{
    for (Handle<PropertySet>& handle : mModuleProps)
        handle.Clear();
}

// The index is not checked: module must be a real module, below eModuleCount.
Handle<PropertySet>& GetModuleProps(Module module)
{
    return mModuleProps[module];
}

// Takes effect for agents set up afterwards, since AttachModules reads the table at each call.
// Null makes the module skipped, and a value out of range is ignored.
void SetAttachFunction(Module module, AttachFunction function)
{
    if (module >= 0 && module < eModuleCount)
        sAttach[module] = function;
}

// The by-value pointer holds the agent through the whole loop. No derivation test is made here;
// each attach function receives the handle and decides for itself.
void AttachModules(Ptr<Agent> agent)
{
    for (Module module : kAttachOrder) {
        if (sAttach[module] != nullptr)
            sAttach[module](agent, mModuleProps[module]);
    }
}

// A file that fails is left out of the count and does not stop the others. With no outer writers
// the most it can answer is 22: the null set and the 21 sets built here. Both outer writers raise
// that to 24.
int32_t CreateModuleProperties(const OuterModuleWriters& outer)
{
    int32_t written = 0;
    {
        // The null module has neither parent, keys nor flags, so it is written apart from the
        // table.
        PropertySet empty;
        written += WriteSet(kNullModuleProps, empty) ? 1 : 0;
    }
    for (const ModuleFile& file : kModuleFiles) {
        if (file.mpOuter != nullptr) {
            // The row holds a pointer to a member, which picks the matching writer out of the
            // caller's struct.
            const OuterModuleWriters::Writer writer = outer.*file.mpOuter;
            written += writer != nullptr && writer() ? 1 : 0;
            continue;
        }
        // Parent and flag are in place before the builder runs. The trigger set names the
        // selectable set as its parent, so an agent deriving from the trigger module also passes
        // the test for the selectable one.
        PropertySet set;
        // Written by name: the parent need not be loadable while writing.
        if (file.mpParent != nullptr)
            set.mParentList.push_back(Handle<PropertySet>(String(file.mpParent)));
        set.mPropertyFlags.Set(0x8000);
        if (file.mpBuild != nullptr)
            file.mpBuild(set);
        written += WriteSet(file.mpName, set) ? 1 : 0;
    }
    return written;
}

} // namespace AgentModuleRegistry
