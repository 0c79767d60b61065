// LipSync: an agent's face following phoneme keys. The agent module listens
// to its agent's "Phoneme", "Phoneme Override", "Phoneme Table" and
// "Phoneme Enable" keys. Each phoneme table in use gets an entry: one
// looping controller and one Animation of mixers that plays on the agent;
// each phoneme of the table is an animation faded in, held and faded out
// under a controller of its own (a child of the entry's) whose contribution
// follows the key's fade times. A later phoneme always plays at a higher
// priority than the earlier ones still fading. Main thread only; updated
// once per frame in the Periodic pass.
#pragma once

#include "anim/Animation.h"
#include "anim/PhonemeKey.h"
#include "anim/PhonemeTable.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>

class Agent;
class PlaybackController;
class PropertySet;

class LipSync : public Periodic {
public:
    static constexpr int32_t kTablePriority = 11000;
    static constexpr int32_t kFirstPhonemePriority = 11100;
    static constexpr int32_t kPhonemePriorityStep = 100;

    struct PhonemeFade {
        Ptr<PlaybackController> mpController;
        Symbol mPhoneme;
        float mElapsed = 0.0f;
        float mFadeInTime = 0.0f;
        float mHoldTime = 0.0f;
        float mFadeOutTime = 0.0f;
        float mTargetContribution = 0.0f;
    };

    class TableEntry {
    public:
        TableEntry(const Handle<PhonemeTable>& table, bool enabled);
        TableEntry(const TableEntry&) = delete;
        TableEntry& operator=(const TableEntry&) = delete;
        ~TableEntry();

        void Start(Agent& agent);
        // Null when the phoneme has no animation in the table.
        PhonemeFade* CreatePhonemeFade(const Symbol& phoneme, Agent* agent);
        // An idle fade of the phoneme (a new one only when it has none at
        // all), played and put first among the active ones.
        PhonemeFade* StartPhoneme(const Symbol& phoneme, Agent* agent);
        void UpdateFades(float dt);
        void EndFade(PhonemeFade* fade);

        HandleLock<PhonemeTable> mhTable;
        Animation mAnimation;
        Ptr<PlaybackController> mpController;
        // Null entries stand for phonemes whose animation could not be made.
        std::multimap<Symbol, PhonemeFade*> mIdleFades;
        // Newest first.
        std::list<PhonemeFade*> mActiveFades;
    };

    LipSync();
    LipSync(const LipSync&) = delete;
    LipSync& operator=(const LipSync&) = delete;
    ~LipSync() override;

    // The keys of "module_lipsync.prop" with their defaults.
    static void CreateModuleProps(PropertySet& props);
    // The module's attach: for an agent whose set derives from
    // "module_lipsync.prop".
    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    void SetAgent(Agent* agent);
    void DetachFromAgent();

    void OnPhonemeTable(const Handle<PhonemeTable>& table);
    // An entry for a loaded table, with an idle fade (or none) per valid
    // phoneme; not yet stored or started.
    std::unique_ptr<TableEntry> CreateTableEntry(const Handle<PhonemeTable>& table);
    void OnPhonemeKey(const PhonemeKey& key);
    void OnPhonemeEnable(bool on);
    void Update() override;

    // The contribution of a fade elapsed seconds in (three curve pieces).
    static float FadeContribution(const PhonemeFade& fade);

    Ptr<Agent> mAgent;
    TableEntry* mpCurrentTable = nullptr;
    std::map<String, std::unique_ptr<TableEntry>> mTables;
    int32_t mNextPriority = kFirstPhonemePriority;
    PhonemeKey mCurrentKey;
    bool mbEnabled = true;
};

META_CLASS_NAME(LipSync);
META_DECLARE_BUILDER(LipSync);
