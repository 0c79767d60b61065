/*
 * Turns key changes on an agent into mouth animation. Choosing a table builds an entry whose
 * phoneme animations are made ahead and wait as idle fades. A phoneme key moves one of them to the
 * active list with its times and a priority, and the per-frame update drives its contribution
 * along a curve until it returns to idle. The phonemes of a table feed shared mixers, and those
 * mixers are what the agent plays. A table that is no longer current lives on until its last fade
 * has ended.
 */
#include "scene/LipSync.h"

#include "anim/AnimationMixerBase.h"
#include "anim/AnimationModuleNames.h"
#include "anim/PlaybackController.h"
#include "core/Set.h"
#include "meta/HandleObjectInfo.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/AnimationManager.h"
#include "scene/GameClock.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Node.h"

#include <algorithm>
#include <vector>

namespace {

// Runs during static initialization, so the attach function is registered without anyone calling
// into this code.
const bool sRegistered = [] {
    AgentModuleRegistry::SetAttachFunction(AgentModuleRegistry::eLipsync, &LipSync::AttachToAgent);
    return true;
}();

String NameOf(const Handle<PhonemeTable>& table)
{
    HandleObjectInfo* record = table.GetHandleObjectInfo();
    return record != nullptr ? String(record->GetObjectName()) : String();
}

// ((a·u + b)·u + c)·u + d of the curve through p1 and p2 of four control
// values, u clamped to [0, 1].
float CatmullRom(float p0, float p1, float p2, float p3, float u)
{
    // The curve starts at p1 for u = 0 and reaches p2 for u = 1; p0 and p3 only shape the slopes.
    // For (0, 0, 1, 1) the coefficients are a = -1, b = 1.5, c = 0.5, d = 0, which gives 0.5 at u
    // = 0.5.
    u = std::clamp(u, 0.0f, 1.0f);
    const float a = 0.5f * (-p0 + 3.0f * p1 - 3.0f * p2 + p3);
    const float b = 0.5f * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3);
    const float c = 0.5f * (-p0 + p2);
    const float d = p1;
    return ((a * u + b) * u + c) * u + d;
}

} // namespace

// ---- TableEntry -------------------------------------------------------------

LipSync::TableEntry::TableEntry(const Handle<PhonemeTable>& table, bool enabled) : mhTable(table)
{
    mpController = Ptr<PlaybackController>(new PlaybackController());
    mpController->SetName(Symbol(NameOf(table)));
    mpController->SetLength(1.0f);
    // The entry's own contribution serves as the on/off switch, the same one OnPhonemeEnable sets
    // later; the fades keep their own values.
    mpController->SetContribution(enabled ? 1.0f : 0.0f);
    mpController->mFlags |= ePlaybackLooping;
    mpController->SetPriority(kTablePriority);
}

LipSync::TableEntry::~TableEntry()
{
    // The entry owns its fades, and each sits in either the active list or the idle map, so
    // walking both deletes each one once. Null placeholders from CreateTableEntry are skipped.
    auto release = [](PhonemeFade* fade) {
        if (fade == nullptr)
            return;
        if ((fade->mpController->mFlags & ePlaybackDrivenByParent) == 0)
            fade->mpController->Kill();
        delete fade;
    };
    for (PhonemeFade* fade : mActiveFades)
        release(fade);
    for (auto& [phoneme, fade] : mIdleFades)
        release(fade);
    mpController->Kill();
    // The mixers go with the animation; they were the agent's values.
    mAnimation.Clear();
}

void LipSync::TableEntry::Start(Agent& agent)
{
    // The face only: a phoneme animation's placement or property values
    // must not move the talking agent or write its keys.
    if (AnimationManager* manager = AnimationManager::Get(agent))
        manager->AddAnimation(mpController.Get(), &mAnimation,
                              AnimationManager::eTargetSkeleton | AnimationManager::eTargetMesh);
    mpController->Play();
}

LipSync::PhonemeFade* LipSync::TableEntry::CreatePhonemeFade(const Symbol& phoneme, Agent* agent)
{
    PhonemeTable* table = mhTable.Get();
    if (table == nullptr)
        return nullptr;
    const String name = table->GetAnimationName(phoneme);
    if (name.empty())
        return nullptr;
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetName(Symbol(name));
    controller->SetParent(mpController);
    controller->mFlags |= ePlaybackLooping;
    // Stays at zero until UpdateFades writes the first curve value, so a fade made ahead does not
    // show on the face.
    controller->SetContribution(0.0f);
    controller->SetLength(table->GetAnimationLength(phoneme));
    controller->SetPriority(mpController->mPriority);
    Animation* animation = table->CreateAnimation(phoneme, agent, controller.Get());
    if (animation == nullptr) {
        // The controller was made before the animation could fail, so it has to be killed on this
        // way out.
        controller->Kill();
        return nullptr;
    }
    auto* fade = new PhonemeFade();
    fade->mpController = controller;
    fade->mPhoneme = phoneme;
    for (Ptr<AnimationValueInterfaceBase>& value : animation->mValues) {
        if (value == nullptr)
            continue;
        MetaClassDescription* type = value->GetValueMetaClassDescription();
        // Values are not added to the agent's animation directly. Those with the same name and
        // type from different phonemes meet in one mixer, which the first of them creates, so
        // overlapping phonemes blend.
        AnimationValueInterfaceBase* mixer = mAnimation.FindAnimatedValue(value->mName, type);
        if (mixer == nullptr) {
            MetaCreateAnimMixerInfo request{0, nullptr};
            Meta::PerformOperation(nullptr, type, nullptr, eMetaOpCreateAnimMixer, &request);
            // The result comes back through the request. A type that yields no mixer loses only
            // this value; the rest of the phoneme still plays.
            if (request.mpMixer == nullptr)
                continue;
            request.mpMixer->mName = value->mName;
            request.mpMixer->mFlags = value->mFlags;
            mAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(request.mpMixer));
            mixer = request.mpMixer;
        }
        mixer->AddValue(controller.Get(), value.Get(), 1.0f);
    }
    return fade;
}

LipSync::PhonemeFade* LipSync::TableEntry::StartPhoneme(const Symbol& phoneme, Agent* agent)
{
    PhonemeFade* fade = nullptr;
    auto idle = mIdleFades.find(phoneme);
    // Several fades of one phoneme can exist: if it is keyed again while its only fade is active,
    // none is idle and a second is created beside it. A null placeholder is taken out as well, so
    // a later key for that phoneme tries to create the animation again.
    if (idle != mIdleFades.end()) {
        fade = idle->second;
        mIdleFades.erase(idle);
    } else {
        fade = CreatePhonemeFade(phoneme, agent);
    }
    if (fade == nullptr)
        return nullptr;
    fade->mpController->Play();
    mActiveFades.push_front(fade);
    return fade;
}

void LipSync::TableEntry::UpdateFades(float dt)
{
    // Oldest first; an ending fade leaves the list.
    const std::vector<PhonemeFade*> active(mActiveFades.rbegin(), mActiveFades.rend());
    // Iterates over a copy because EndFade removes elements from mActiveFades.
    for (PhonemeFade* fade : active) {
        const float total = fade->mFadeInTime + fade->mHoldTime + fade->mFadeOutTime;
        // The curve is read before time advances, so the first update shows the value at 0. With a
        // total of 0.5 and frames of 0.25, the second update writes the value at 0.25, reaches 0.5
        // and ends the fade at once. A total of zero skips the curve, and with it a division by
        // zero.
        if (fade->mElapsed < total) {
            fade->mpController->SetContribution(FadeContribution(*fade));
            fade->mElapsed += dt;
        }
        if (fade->mElapsed >= total)
            EndFade(fade);
    }
}

void LipSync::TableEntry::EndFade(PhonemeFade* fade)
{
    mActiveFades.remove(fade);
    fade->mpController->Stop();
    // Clears what the last key left, so the fade goes back to the idle map in a neutral state for
    // its next use.
    fade->mElapsed = fade->mFadeInTime = fade->mHoldTime = fade->mFadeOutTime = 0.0f;
    fade->mTargetContribution = 0.0f;
    fade->mpController->SetContribution(0.0f);
    fade->mpController->SetPriority(kTablePriority);
    mIdleFades.emplace(fade->mPhoneme, fade);
}

// ---- LipSync ----------------------------------------------------------------

LipSync::LipSync() = default;

LipSync::~LipSync()
{
    // Points into mTables, so it is cleared before the entries are destroyed.
    mpCurrentTable = nullptr;
    mTables.clear();
    DetachFromAgent();
    // Comes after the tables have let go of their controllers.
    PlaybackController::DeleteUnreferenced();
}

void LipSync::CreateModuleProps(PropertySet& props)
{
    using namespace AnimationModuleNames;
    const PhonemeKey key;
    const Handle<PhonemeTable> noTable;
    const bool enabled = true;
    const AnimOrChore none;
    props.SetKeyValue(kPhoneme, &key, true);
    props.SetKeyValue(kPhonemeOverride, &key, true);
    props.SetKeyValue(kPhonemeTable, &noTable, true);
    props.SetKeyValue(kPhonemeEnable, &enabled, true);
    // Read by the acting and the playback of localized lines.
    props.SetKeyValue(Symbol("Mumble Mouth Animation"), &none, true);
    props.SetKeyValue(Symbol("Phoneme Base Animation"), &none, true);
}

void LipSync::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (agent == nullptr || agent->mpNode == nullptr)
        return;
    PropertySet* props = agent->GetProps();
    if (props == nullptr || !AgentModuleRegistry::DerivesFromModule(*props, moduleProps))
        return;
    auto* lipSync = new LipSync();
    // Binds and runs the keys at once, so a table already set on the agent can be started before
    // the object is added to the node.
    lipSync->SetAgent(agent.Get());
    agent->mpNode->AddObjData(lipSync, Symbol());
}

void LipSync::SetAgent(Agent* agent)
{
    using namespace AnimationModuleNames;
    // Takes the callbacks off the former agent first; otherwise its keys would go on driving this
    // object.
    DetachFromAgent();
    mAgent = Ptr<Agent>(agent);
    PropertySet* props = agent != nullptr ? agent->GetProps() : nullptr;
    if (props == nullptr)
        return;
    // Both phoneme keys share this handler, so an override is treated exactly like an ordinary
    // phoneme key.
    auto onKey = [](LipSync& self, const PhonemeKey& key) { self.OnPhonemeKey(key); };
    props->AddKeyCallback(kPhoneme, new ModuleKeyCallback<LipSync, PhonemeKey>(this, onKey));
    props->AddKeyCallback(kPhonemeOverride, new ModuleKeyCallback<LipSync, PhonemeKey>(this, onKey));
    props->AddKeyCallback(kPhonemeTable, new ModuleKeyCallback<LipSync, Handle<PhonemeTable>>(
                                             this, [](LipSync& self, const Handle<PhonemeTable>& table) {
                                                 self.OnPhonemeTable(table);
                                             }));
    props->AddKeyCallback(kPhonemeEnable, new ModuleKeyCallback<LipSync, bool>(
                                              this, [](LipSync& self, const bool& on) { self.OnPhonemeEnable(on); }));
    // Needs mAgent to be set already, because the table handler creates and starts its entry on
    // that agent.
    props->CallKeyCallbacksOfOwner(this, true);
}

void LipSync::DetachFromAgent()
{
    if (mAgent != nullptr)
        if (PropertySet* props = mAgent->GetProps())
            props->RemoveAllCallbacksOfOwner(this);
    mAgent = nullptr;
}

void LipSync::OnPhonemeTable(const Handle<PhonemeTable>& table)
{
    const String name = NameOf(table);
    // Tables are told apart by name, so setting the current one again neither rebuilds it nor
    // disturbs its fades.
    if (mpCurrentTable != nullptr && NameOf(mpCurrentTable->mhTable) == name)
        return;
    if (table.IsEmpty() || table.Get() == nullptr) {
        // The old entry stays in mTables, and Update erases it once its fades are over.
        mpCurrentTable = nullptr;
        return;
    }
    // Going from one table to another and back while the first is still fading finds its entry
    // here, already started.
    auto found = mTables.find(name);
    if (found != mTables.end()) {
        mpCurrentTable = found->second.get();
        return;
    }
    std::unique_ptr<TableEntry> entry = CreateTableEntry(table);
    // The bare pointer stays valid after the move, since only ownership passes to the map and the
    // entry itself stays where it is.
    mpCurrentTable = entry.get();
    mTables.emplace(name, std::move(entry));
    if (mAgent != nullptr)
        mpCurrentTable->Start(*mAgent);
}

std::unique_ptr<LipSync::TableEntry> LipSync::CreateTableEntry(const Handle<PhonemeTable>& table)
{
    if (table.Get() == nullptr)
        return nullptr;
    auto entry = std::make_unique<TableEntry>(table, mbEnabled);
    Set<Symbol> phonemes;
    table.Get()->CollectValidPhonemes(phonemes);
    // Makes one fade per phoneme ahead of time, so the first key for it only has to take it from
    // the map. A failed creation is stored as null.
    for (const Symbol& phoneme : phonemes)
        entry->mIdleFades.emplace(phoneme, entry->CreatePhonemeFade(phoneme, mAgent.Get()));
    return entry;
}

void LipSync::OnPhonemeKey(const PhonemeKey& key)
{
    mCurrentKey = key;
    if (mpCurrentTable == nullptr)
        return;
    PhonemeFade* fade = mpCurrentTable->StartPhoneme(key.mPhoneme, mAgent.Get());
    if (fade == nullptr)
        return;
    // StartPhoneme hands back a fade with cleared times; they are filled in here before the next
    // update, which would otherwise end it immediately.
    fade->mTargetContribution = key.mTargetContribution;
    fade->mElapsed = 0.0f;
    fade->mFadeInTime = key.mFadeInTime;
    fade->mHoldTime = key.mHoldTime;
    fade->mFadeOutTime = key.mFadeOutTime;
    // Priorities run 11100, 11200, 11300 and so on, all above the 11000 of the tables and of idle
    // fades.
    fade->mpController->SetPriority(mNextPriority);
    mNextPriority += kPhonemePriorityStep;
}

void LipSync::OnPhonemeEnable(bool on)
{
    if (on == mbEnabled)
        return;
    mbEnabled = on;
    // Reaches the tables that are only finishing their fades too. Elapsed times keep running while
    // disabled, so enabling again does not resume an old phoneme where it was muted.
    for (auto& [name, entry] : mTables)
        entry->mpController->SetContribution(on ? 1.0f : 0.0f);
}

float LipSync::FadeContribution(const PhonemeFade& fade)
{
    const float t = fade.mTargetContribution;
    const float e = fade.mElapsed;
    // Each branch divides only by a time that its condition shows to be above zero; the last one
    // relies on UpdateFades calling this only while the elapsed time is below the total.
    if (e < fade.mFadeInTime)
        return CatmullRom(0.0f, 0.0f, t, t, e / fade.mFadeInTime);
    // The hold is not flat: with zero as both outer points the curve rises above the target and
    // comes back, so a target of 1.0 reaches 1.125 halfway through.
    if (e < fade.mFadeInTime + fade.mHoldTime)
        return CatmullRom(0.0f, t, t, 0.0f, (e - fade.mFadeInTime) / fade.mHoldTime);
    return CatmullRom(t, t, 0.0f, 0.0f, (e - fade.mFadeInTime - fade.mHoldTime) / fade.mFadeOutTime);
}

void LipSync::Update()
{
    const float dt = GameClock::GetFrameTime();
    // Fades advance first, so a table whose last fade ends in this frame can be erased in the same
    // pass.
    for (auto& [name, entry] : mTables)
        entry->UpdateFades(dt);
    bool fading = false;
    for (auto it = mTables.begin(); it != mTables.end();) {
        // The current table is kept even with nothing active, since the next phoneme key will use
        // it.
        if (it->second.get() != mpCurrentTable && it->second->mActiveFades.empty()) {
            it = mTables.erase(it);
            continue;
        }
        fading = fading || !it->second->mActiveFades.empty();
        ++it;
    }
    // Numbering restarts only when no table has an active fade; restarting sooner could put a new
    // phoneme below one still fading.
    if (!fading)
        mNextPriority = kFirstPhonemePriority;
}

META_DEFINE_BUILDER(LipSync)
{
    // Made and destroyed by the module only.
    description.mpVTable = nullptr;
    // Only the agent and the current key are described; tables, fades and the priority counter are
    // left out.
    MetaMemberList members(description);
    static MetaMemberDescription sAgent;
    members.Add<Ptr<PtrBase>>(sAgent, "mAgent", MetaMemberOffset(&LipSync::mAgent), 0);
    META_MEMBER(members, LipSync, mCurrentKey, 0);
}
