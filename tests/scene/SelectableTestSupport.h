// Selectable, trigger, rollover and cursor tests: the camera fixture with the
// selectable, trigger and rollover module sets in the cache, a "sign" set
// deriving from both selectable and rollover, and script calls with agents
// recorded as "Function(A,B)" ("nil" for a missing agent).
#pragma once

#include "CameraTestSupport.h"
#include "scene/Rollover.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"

#include <algorithm>
#include <string>
#include <vector>

namespace SelectableTest {

inline std::vector<std::string> sAgentCalls;
// Functions that exist for the hook; a call to another one answers false.
inline std::vector<std::string> sDefined;

class Fixture : public CameraTest::Fixture {
protected:
    void AddModuleSets() override
    {
        mSelectableModule = CacheProps("module_selectable.prop");
        Selectable::CreateModuleProps(*mSelectableModule.Get());
        mTriggerModule = CacheProps("module_trigger.prop");
        mTriggerModule->AddParent(mSelectableModule, false);
        Trigger::CreateModuleProps(*mTriggerModule.Get());
        mRolloverModule = CacheProps("module_rollover.prop");
        Rollover::CreateModuleProps(*mRolloverModule.Get());
        mSign = CacheProps("sign.prop");
        mSign->AddParent(mSelectableModule, false);
        mSign->AddParent(mRolloverModule, false);
    }
    void SetUp() override
    {
        CameraTest::Fixture::SetUp();
        sAgentCalls.clear();
        sDefined.clear();
        SceneScriptHooks::Get().mpCallWithAgents = [](const char* function, Agent* const* agents, int32_t count,
                                                      bool) {
            if (std::find(sDefined.begin(), sDefined.end(), function) == sDefined.end())
                return false;
            std::string call = std::string(function) + "(";
            for (int32_t i = 0; i < count; ++i) {
                if (i > 0)
                    call += ',';
                call += agents[i] != nullptr ? agents[i]->mName.c_str() : "nil";
            }
            sAgentCalls.push_back(call + ")");
            return true;
        };
    }
    void TearDown() override
    {
        CameraTest::Fixture::TearDown();
        mSelectableModule.Clear();
        mTriggerModule.Clear();
        mRolloverModule.Clear();
        mSign.Clear();
        EXPECT_TRUE(Selectable::GetAll().IsEmpty());
        EXPECT_TRUE(Trigger::GetAll().IsEmpty());
    }
    // The calls since the last look, joined by spaces.
    static std::string Calls()
    {
        std::string out;
        for (const std::string& call : sAgentCalls)
            out += (out.empty() ? "" : " ") + call;
        sAgentCalls.clear();
        return out;
    }
    Agent* MakeAgent(const char* name, const Handle<PropertySet>& props, const Vector3& at, Scene* scene = nullptr)
    {
        return (scene != nullptr ? scene : mScene)->CreateAgent(name, props, at, Quaternion(), false).Get();
    }
    // A camera agent at the origin looking along +z, current in its scene.
    Agent* MakeEye(Scene* scene, const char* name = "Eye")
    {
        Agent* eye = scene->CreateAgent(name, mModule, Vector3(), Quaternion(), false).Get();
        scene->PushCamera(CameraOf(eye));
        return eye;
    }
    template <class T>
    static void SetSetKey(const Handle<PropertySet>& set, const char* key, const T& value)
    {
        set->SetKeyValue<T>(Symbol(key), &value, true);
    }
    static void Move(Agent* agent, const Vector3& at) { agent->mpNode->SetWorldPosition(at); }

    Handle<PropertySet> mSelectableModule;
    Handle<PropertySet> mTriggerModule;
    Handle<PropertySet> mRolloverModule;
    Handle<PropertySet> mSign;
};

} // namespace SelectableTest
