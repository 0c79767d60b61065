// Scene tests: a fresh object cache per test, scenes put into it as loaded
// resources, script calls recorded through the scene's script hooks, and
// every scene closed and every agent gone at the end of a test.
#pragma once

#include "../support/ConsoleCapture.h"
#include "meta/MetaDescribe.h"
#include "meta/ObjCacheMgr.h"
#include "meta/MetaTestSupport.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneDescriptions.h"
#include "scene/SceneScriptHooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace SceneTest {

// What the hooks were asked to do, in order: "setup <agent>", "call <function>
// <argument>", "run <command>", "gc", "proxy".
inline std::vector<std::string> sCalls;
inline bool sHasState = true;

class Fixture : public MetaTest::Fixture {
protected:
    void SetUp() override
    {
        MetaTest::Fixture::SetUp();
        mCache = std::make_unique<ObjCacheMgr>();
        sCalls.clear();
        sHasState = true;
        SceneScriptHooks& hooks = SceneScriptHooks::Get();
        hooks.mpHasState = [] { return sHasState; };
        hooks.mpRunAgentSetupCallbacks = [](Agent* agent) { sCalls.push_back("setup " + std::string(agent->mName.c_str())); };
        hooks.mpCallWithText = [](const char* function, const String& text) {
            sCalls.push_back("call " + std::string(function) + " " + text.c_str());
            return true;
        };
        hooks.mpCallWithScene = [](const char* function, Scene* scene) {
            sCalls.push_back("call " + std::string(function) + " " + scene->GetName().c_str());
            return true;
        };
        hooks.mpExecuteCommand = [](const String& command) { sCalls.push_back("run " + std::string(command.c_str())); };
        hooks.mpCollectGarbage = [] { sCalls.push_back("gc"); };
    }
    void TearDown() override
    {
        Scene::RemoveAll();
        Scene::ClearRequests();
        for (Scene* scene : mOwned)
            delete scene;
        mOwned.clear();
        SceneScriptHooks::Get() = SceneScriptHooks();
        EXPECT_TRUE(Agent::GetAllAgents().IsEmpty());
        mCache.reset();
    }

    // A scene that no cache holds.
    Scene* MakeScene(const char* name)
    {
        Scene* scene = new Scene();
        scene->SetName(name);
        mOwned.push_back(scene);
        return scene;
    }
    // A scene resource that handles of its name find loaded.
    Scene* CacheScene(const char* name)
    {
        Scene* scene = new Scene();
        scene->SetName(name);
        HandleObjectInfo* record = mCache->AddCachedObject<Scene>(name, scene);
        scene->SetHandleObjectInfo(record);
        return scene;
    }
    // A property set resource of that name.
    Handle<PropertySet> CacheProps(const char* name)
    {
        HandleObjectInfo* record = mCache->AddCachedObject<PropertySet>(name, new PropertySet());
        return Handle<PropertySet>(record);
    }
    static std::vector<std::string> Setups()
    {
        std::vector<std::string> out;
        for (const std::string& call : sCalls)
            if (call.rfind("setup ", 0) == 0)
                out.push_back(call.substr(6));
        return out;
    }

    std::unique_ptr<ObjCacheMgr> mCache;
    std::vector<Scene*> mOwned;
};

} // namespace SceneTest
