// One frame of the script host with many threads that each yield: the host's
// update (waking, resuming and sweeping every thread) against a bare loop of
// lua_resume over as many plain coroutines that yield in the same way, in the
// same state, all of one shared function (the anchor), by processor time.
// ratio_vs_bare_resume is the anchor's time / the host's: 0.5 means the host
// takes twice as long as the bare loop.
#include "BenchRatio.h"

#include "core/TempArena.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "script/ScriptManager.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

void Run(lua_State* L, const std::string& text)
{
    if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        lua_settop(L, 0);
}

void BM_ScriptThreadsYield(benchmark::State& state)
{
    const int count = int(state.range(0));
    // Threads suspend only once the temporary arena exists, as in the game;
    // without it every Yield returns at once and the threads never end.
    if (!Z4FastTempAllocator::IsArenaAllocated())
        Z4FastTempAllocator::AllocLarge(4);
    Meta::RegisterMetaTypes();
    auto cache = std::make_unique<ObjCacheMgr>();
    ScriptManager::Initialize();
    lua_State* L = ScriptManager::GetState();
    Run(L, "for i = 1, " + std::to_string(count) + " do ThreadStart(function() while true do Yield() end end) end");

    // The anchor's coroutines, kept alive by a table in the registry, all
    // running one function as the host's threads do, and yielding as theirs
    // do: one global read, then a C function that yields.
    luaL_loadstring(L, "kxAnchorYield = coroutine.yield return function() while true do kxAnchorYield() end end");
    lua_call(L, 0, 1);
    lua_newtable(L);
    std::vector<lua_State*> coroutines;
    for (int i = 1; i <= count; ++i) {
        lua_State* co = lua_newthread(L);
        lua_pushvalue(L, -3);
        lua_xmove(L, co, 1);
        lua_resume(co, 0);
        coroutines.push_back(co);
        lua_rawseti(L, -2, i);
    }
    const int anchorRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);

    benchratio::Run<benchratio::CpuClock>(
        state, "ratio_vs_bare_resume", [] { ScriptManager::Update(0.016f); },
        [&] {
            for (lua_State* co : coroutines)
                lua_resume(co, 0);
        });
    state.SetItemsProcessed(state.iterations() * count);

    luaL_unref(L, LUA_REGISTRYINDEX, anchorRef);
    ScriptManager::Shutdown();
    cache->UnloadAll();
}

} // namespace

BENCHMARK(BM_ScriptThreadsYield)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
