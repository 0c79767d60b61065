// The script host's process-wide state, shared by the ScriptManager files.
// Not for use outside the host.
#pragma once

#include "core/Ptr.h"
#include "core/String.h"
#include "script/ScriptThread.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct lua_State;

namespace ScriptHost {

// The interned keys, in the order they are made.
enum Key : int32_t {
    eKeyScriptObject,
    eKeyX,
    eKeyY,
    eKeyZ,
    eKeyW,
    eKeyR,
    eKeyG,
    eKeyB,
    eKeyA,
    eKeyCode,
    eKeyType,
    eKeyController,
    eKeyAgent,
    eKeyAgentName,
    eKeyYaw,
    eKeyPitch,
    eKeyMin,
    eKeyMax,
    eKeyCount,
};

// Where a thread's next resume starts, as the frame's walk found it.
struct WalkHint {
    const void* mpThread;
    const void* mpCoroutine;
    const void* mpCall;
    const void* mpStack;
    const void* mpClosure;
};

struct State {
    lua_State* mpMain = nullptr;
    lua_State* mpRunningCoroutine = nullptr;
    // Not counted: whoever makes a thread the running one (the frame's walk,
    // ResumeThread, StartThread) holds it for as long.
    ScriptThread* mpRunningThread = nullptr;
    int32_t mKeyRefs[eKeyCount] = {};
    int32_t mResumeRef = -1;
    int32_t mCreateCoroutineRef = -1;
    int32_t mPropertySetMetaTableRef = -1;
    int32_t mSymbolMetaTableRef = -1;
    int32_t mGarbageCollectedMetaTableRef = -1;
    bool mbLoaded = false;
    bool mbSceneOpenedFromTool = false;
    bool mbShuttingDown = false;
    bool mbThreadedCommandMode = true;
    // Set while a command runs: its failure is its result, kept there
    // instead of reported.
    String* mpStartFailure = nullptr;
    String mPendingScript;
    String mCurrentScriptName;
    // DoLoad's last failure: the host's message.
    String mLoadFailure;
    // A requested load that failed (TakeFailedLoad): the script and why;
    // the scene, when the script loaded but the entry of the first scene it
    // opened failed.
    String mFailedScript;
    String mFailedReason;
    String mFailedScene;
    // A requested load succeeded and no scene's entry has run since: the
    // game's start is not over (that entry's failure ends it).
    String mStartingScript;
    std::vector<int32_t> mAgentSetupCallbacks;
    ScriptThread* mpFirstThread = nullptr;
    ScriptThread* mpLastThread = nullptr;
    int32_t mThreadCount = 0;
    // A thread has died since the last sweep: the frame's sweep walks the
    // threads only then.
    bool mbDeadThreads = false;
    // The last frame's walk over the threads, in its order, with where each
    // thread's resume went, then a few hints of nothing: the next walk
    // fetches some threads ahead from it (addresses only, never read
    // through: threads may have come and gone).
    std::vector<WalkHint> mWalkHints;

    constexpr State()
    {
        for (int32_t& ref : mKeyRefs)
            ref = -1;
    }
};

// Made before any code runs (no guard to test on each use: the frame's walk
// and every Yield read it), and destroyed after every object built at start.
inline constinit State gState;

inline State& Get()
{
    return gState;
}

// While one lives (the frame's walk over the threads), the collection's
// wait between bursts is measured to the time it was made, not read from
// the clock at each resume: a burst that falls due waits for the next frame.
class FrameClock {
public:
    FrameClock();
    ~FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // True while no memory-low burst can run before the walk ends: the
    // frame's slice of a burst has run, or no burst is in progress and the
    // wait since the last collection, measured to the walk's stamp, is too
    // short (only a later collection changes it, and that makes it shorter).
    // The resumes then skip the memory-low test, whose answer would not
    // matter.
    static bool BurstWaits() { return sbBurstWaits; }
    // The frame's slice has run.
    static void SliceRan() { sbBurstWaits = true; }

private:
    bool mbOuter;
    static bool sbBurstWaits;
};

// Pushes the value of a globals-table reference of the main state onto L
// (moved over when L is a coroutine).
void PushRef(lua_State* L, int32_t ref);

// A script failure the engine caught and nobody else gets: the language's
// message (the file, the line and the reason) as a line on "ScriptError".
void ReportFailure(const char* message);
// The same for the message on top of L, which stays.
void ReportFailure(lua_State* L);

// Scripts load as text only. A precompiled chunk starts with the escape byte
// of the language's binary signature; its loader trusts the counts in it,
// which a crafted file turns into overflows and huge allocations.
inline bool IsPrecompiledChunk(const char* data, size_t size)
{
    return size > 0 && data[0] == '\033';
}
constexpr const char* kPrecompiledChunkRefused = "precompiled chunk refused: scripts load as text only";

} // namespace ScriptHost
