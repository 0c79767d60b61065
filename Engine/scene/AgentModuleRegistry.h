// AgentModuleRegistry: one property set per agent module. An agent gets a
// module when that module's property set is among the ancestors of the
// agent's property set; the registry binds the handles at start-up, attaches
// the modules of an agent at its set-up, and writes the module property-set
// files. Main thread only.
#pragma once

#include "core/Ptr.h"
#include "core/String.h"
#include "meta/Handle.h"
#include "meta/PropertySet.h"

#include <cstdint>

class Agent;

namespace AgentModuleRegistry {

// The modules with a handle, in binding order.
enum Module : int32_t {
    eScene,
    eLight,
    eCamera,
    eSelectable,
    eSkeleton,
    eRenderable,
    ePathTo,
    eNavCam,
    eText,
    eRollover,
    eTrigger,
    eDialog,
    eFootsteps,
    eWalkAnimator,
    eStyle,
    eCursor,
    eLipsync,
    eMoviePlayer,
    eViewport,
    eAfterEffect,
    eModuleCount
};

// A module's attach: given the agent and the module's property set, it
// attaches the module object when the set is an ancestor of the agent's.
using AttachFunction = void (*)(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

// The module property sets, by module: empty until Initialize binds them.
extern Handle<PropertySet> mModuleProps[eModuleCount];

extern const char* const kModulePropsFolder; // "Properties\Modules\"
extern const char* const kNullModuleProps;   // "module_null.prop"
extern const char* const kContextMenuModuleProps;
extern const char* const kDialogChoiceModuleProps;
const char* GetModulePropsName(Module module);

// Binds each handle to its file name; nothing is loaded.
void Initialize();
void ReleaseModuleProperties();
Handle<PropertySet>& GetModuleProps(Module module);

// The attach function of a module, set by the module's own file; a module
// whose file is not linked in (a test executable's) has none and is skipped.
void SetAttachFunction(Module module, AttachFunction function);
// Whether the module's set is among the parents of props, at any depth.
// Compared by cache record, so a module set that no file holds is not
// loaded (and reported missing) for every agent. False for an empty handle.
bool DerivesFromModule(PropertySet& props, const Handle<PropertySet>& moduleProps);
// Whether a module object is attached to the agent: it has a node and a
// property set that derives from the module's.
bool AgentTakesModule(Agent* agent, const Handle<PropertySet>& moduleProps);
// Every module's attach, in attach order.
void AttachModules(Ptr<Agent> agent);

// Writers of module sets whose code sits in layers above this one: the
// application passes them. Each writes its file whole and answers whether
// it did.
struct OuterModuleWriters {
    using Writer = bool (*)();
    Writer mpDialogChoice = nullptr;             // "module_dialog_choice.prop"
    Writer mpDialogChoicePresentation = nullptr; // "module_dlg_choice_presentation.prop"
};

// Writes "module_null.prop" and the module property sets into the game-data
// directory's module folder, the outer writers at their places in the
// order; a writer not given writes nothing. Answers how many files were
// written.
int32_t CreateModuleProperties(const OuterModuleWriters& outer = OuterModuleWriters());

} // namespace AgentModuleRegistry
