// The registry of script functions written in C: one static group per script
// module, each a list of static nodes built by static initialisation before
// the entry point. The host installs every group into each new main state.
//
//   static ScriptFunctionNode sNode(gThreadScriptFunctions, &luaThreadStart, "ThreadStart");
#pragma once

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

struct ScriptFunctionNode {
    // Pushes the node at the front of the group. Allocates nothing.
    ScriptFunctionNode(struct ScriptFunctionGroup& group, lua_CFunction function, const char* name);

    // Static text, never copied.
    const char* mpName;
    lua_CFunction mpFunction;
    ScriptFunctionNode* mpNext;
};

// A module whose functions live in several files builds its whole list in one
// of them, so that the list has one order whatever order the files are
// initialised in: the other files export each function under its script
// name. The exported pointers are constants, set before any node is built.
#define SCRIPT_FUNCTION_EXPORT(name, function) \
    extern const lua_CFunction gScriptFunction_##name; \
    const lua_CFunction gScriptFunction_##name = function
#define SCRIPT_FUNCTION_NODE(group, name, function) static ScriptFunctionNode s##name(group, function, #name)
#define SCRIPT_FUNCTION_IMPORTED_NODE(group, name) \
    extern const lua_CFunction gScriptFunction_##name; \
    static ScriptFunctionNode s##name(group, gScriptFunction_##name, #name)

// Only a head pointer, so zero-initialised storage is a valid empty group
// before any node constructor runs, whatever the order of the module files.
struct ScriptFunctionGroup {
    ScriptFunctionNode* mpHead;
};

// The groups in installation order; the two empty groups are kept in the
// positions the host installs them.
#define SCRIPT_FUNCTION_GROUPS(X)                                                                                    \
    X(StyleScriptFunctions) X(AgentScriptFunctions) X(AnimationScriptFunctions) X(AudioScriptFunctions)              \
    X(SoundScriptFunctions) X(CameraScriptFunctions) X(ChoreScriptFunctions) X(CursorScriptFunctions)                \
    X(DialogScriptFunctions) X(FileScriptFunctions) X(InputScriptFunctions) X(MailScriptFunctions)                   \
    X(SystemScriptFunctions) X(ControllerScriptFunctions) X(PropertyScriptFunctions) X(ResourceScriptFunctions)      \
    X(RolloverScriptFunctions) X(SceneScriptFunctions) X(ShaderScriptFunctions) X(EmptyScriptFunctionsB)             \
    X(LanguageScriptFunctions) X(TextScriptFunctions) X(ThreadScriptFunctions) X(WalkBoxesScriptFunctions)           \
    X(RenderScriptFunctions) X(SubtitleScriptFunctions) X(ContainerScriptFunctions) X(MeshScriptFunctions)           \
    X(GameLogicScriptFunctions) X(RulesScriptFunctions) X(PathScriptFunctions) X(PhotoScriptFunctions)               \
    X(DictionaryScriptFunctions) X(DebugScriptFunctions) X(SqlScriptFunctions) X(MathScriptFunctions)                \
    X(InstallScriptFunctions) X(EngineScriptFunctions) X(PhysicsScriptFunctions) X(PlatformScriptFunctions)          \
    X(LocalizationScriptFunctions) X(SaveLoadScriptFunctions) X(DlgScriptFunctions) X(IdleScriptFunctions)           \
    X(StringScriptFunctions) X(SyncFsScriptFunctions) X(HttpScriptFunctions) X(EmptyScriptFunctionsA)                \
    X(OnlineScriptFunctions)

#define SCRIPT_FUNCTION_GROUP_DECLARE(name) extern ScriptFunctionGroup g##name;
SCRIPT_FUNCTION_GROUPS(SCRIPT_FUNCTION_GROUP_DECLARE)
#undef SCRIPT_FUNCTION_GROUP_DECLARE

// Other spellings of the groups module files name most.
inline ScriptFunctionGroup& gScriptThreadFunctions = gThreadScriptFunctions;
inline ScriptFunctionGroup& gScriptSystemFunctions = gSystemScriptFunctions;
inline ScriptFunctionGroup& gScriptEngineFunctions = gEngineScriptFunctions;

// Every group in installation order, ending with null.
ScriptFunctionGroup* const* GetScriptFunctionGroups();
