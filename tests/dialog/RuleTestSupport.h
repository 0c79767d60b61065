// Shared by the rule tests: a fixture with an object cache, the runtime
// game-logic set bound to a fresh set, agents' sets by name, and helpers that
// build logic items.
#pragma once

#include "dialog/GameLogic.h"
#include "dialog/Rule.h"
#include "meta/MetaTestSupport.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace RuleTest {

// Gives each test a fresh object cache, an empty registry of agents and a runtime logic set. Rules
// find agents through a global hook, which is pointed at the fixture's own registry. A test makes
// an agent by asking for it by name, fills it with Put, lets the rule run and reads the outcome
// with Get. The registry is static and outlives a fixture object, so set-up and tear-down both
// empty it.
class Fixture : public MetaTest::Fixture {
protected:
    void SetUp() override
    {
        MetaTest::Fixture::SetUp();
        mCache = std::make_unique<ObjCacheMgr>();
        GameLogic::SetGameLogicSet(PropertySet::GetOrCreateHandle(String(GameLogic::kRuntimeSetName)));
        Agents().clear();
        RuleServices::Get().mpFindAgentProps = &FindAgent;
    }

    void TearDown() override
    {
        // The hook is cleared first so that it cannot hand out destroyed agents, and the cache
        // goes last so that it still exists while the runtime set is released and updated.
        RuleServices::Get().mpFindAgentProps = nullptr;
        Agents().clear();
        GameLogic::ReleaseRuntimeGameLogicProps();
        PropertySet::UpdateAll();
        mCache.reset();
    }

public:
    static PropertySet& Logic() { return *GameLogic::GetRuntimeGameLogicProps().Get(); }

    // An agent's property set, made on first use.
    static PropertySet& Agent(const std::string& name)
    {
        std::unique_ptr<PropertySet>& set = Agents()[name];
        if (!set)
            set = std::make_unique<PropertySet>();
        return *set;
    }

    template <class T>
    static void Put(PropertySet& set, const char* key, const T& value)
    {
        set.SetKeyValue<T>(Symbol(key), &value, true);
    }

    template <class T>
    static T Get(PropertySet& set, const char* key)
    {
        T value{};
        // The lookup's result is dropped, so a caller is not told whether the key was there.
        set.GetKeyValue<T>(Symbol(key), &value, true);
        return value;
    }

    // An item of group under target with one key.
    template <class T>
    static LogicGroup::LogicItem& Item(LogicGroup& group, const char* itemName, const char* target, const char* key,
                                       const T& value, int comparison = 0, bool negate = false, int action = 0)
    {
        // A second call with the same itemName adds its key to the same item. The target goes into
        // mName.
        LogicGroup::LogicItem& item = group.mItems[String(itemName)];
        item.mName = String(target);
        item.SetKeyValue<T>(Symbol(key), &value, true);
        // Zero or false writes no entry, so the list lacks the key instead of holding a default.
        if (comparison != 0)
            item.mKeyComparisonList[Symbol(key)] = comparison;
        if (negate)
            item.mKeyNegateList[Symbol(key)] = true;
        if (action != 0)
            item.mKeyActionList[Symbol(key)] = action;
        return item;
    }

private:
    static std::map<std::string, std::unique_ptr<PropertySet>>& Agents()
    {
        static std::map<std::string, std::unique_ptr<PropertySet>> sAgents;
        return sAgents;
    }

    static PropertySet* FindAgent(const Symbol& name)
    {
        // Unlike Agent, an unknown name gives null and creates nothing.
        for (auto& [agent, set] : Agents())
            if (Symbol(agent.c_str()) == name)
                return set.get();
        return nullptr;
    }

    std::unique_ptr<ObjCacheMgr> mCache;
};

} // namespace RuleTest
