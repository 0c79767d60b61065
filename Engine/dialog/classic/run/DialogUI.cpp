/*
 * Turns a dialog exchange into a queue of language resources and plays them one at a time on a
 * reused playback controller, and passes run events to the script callbacks. The controller's end
 * callback only sets mbAdvance. The next TimedText::Update acts on it by showing another line or,
 * with none left, by telling the run and setting mbDone. DialogUI owns the timed texts, and its
 * own Update deletes those that are done, so both updates must run for a text to go away. Texts
 * know their run only by id and look it up when they need it.
 */
#include "dialog/classic/run/DialogUI.h"

#include "dialog/classic/DialogDescriptions.h"
#include "lang/LanguageDescriptions.h"
#include "anim/ChoreDescriptions.h"
#include "anim/ActorAgentMapper.h"
#include "anim/Animation.h"
#include "anim/PlaybackController.h"
#include "core/Callback.h"
#include "dialog/classic/DialogResource.h"
#include "dialog/classic/run/DialogManager.h"
#include "lang/LangEngine.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageRes.h"
#include "lang/LanguageResource.h"
#include "lang/Subtitle.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "sound/SoundData.h"

namespace {

// Tells its timed text that the controller has ended.
class TimedTextEndCallback : public FunctionBase {
public:
    explicit TimedTextEndCallback(TimedText* text) : mpText(text) {}
    void* GetObject() const override { return mpText; }
    bool IsEqual(const FunctionBase* other) const override
    {
        // A null or a callback of another class fails the cast and compares unequal, so only the
        // callback bound to the same timed text matches.
        auto* same = dynamic_cast<const TimedTextEndCallback*>(other);
        return same != nullptr && same->mpText == mpText;
    }
    void Call(void*, MetaClassDescription*) override { mpText->OnControllerEnd(); }

private:
    TimedText* mpText;
};

LanguageResource* LineResource(const LanguageResourceProxy& proxy)
{
    // An id of -1 gives no resource, as does a missing game database. Callers must take null as a
    // normal answer.
    if (proxy.mLangID == -1)
        return nullptr;
    LanguageDatabase* db = LanguageDatabase::GetGameLangDB().Get();
    return db != nullptr ? db->GetResource(proxy.mLangID) : nullptr;
}

void UnhookAndRelease(Ptr<PlaybackController>& controller, TimedText* text)
{
    if (PlaybackController* pbc = controller.Get()) {
        // The callback is found by IsEqual, so a temporary one bound to the same text is enough to
        // remove the real one. Without this, a controller that something else still holds could
        // later call OnControllerEnd on a deleted text.
        TimedTextEndCallback like(text);
        PlaybackController::RemoveCallback(pbc->mEndCallbacks, like);
    }
    controller = Ptr<PlaybackController>();
}

} // namespace

// ---- TimedText -----------------------------------------------------------------------------

int32_t& TimedText::GetUseCreateChoresFlag()
{
    // One setting shared by all timed texts and read again in Update and Finish, so it must not
    // change while a text exists. A text built in chore mode has neither mpController nor a
    // subtitle, and one built in the other mode has no mpChoreController.
    static int32_t sFlags = 0;
    return sFlags;
}

float TimedText::TextSeconds(const String& text)
{
    String shown = text;
    StripTextMarkup(shown);
    const LangEngine& engine = LangEngine::Get();
    const float minimum = engine.mpGetTimedTextMinSeconds != nullptr ? engine.mpGetTimedTextMinSeconds() : 1.0f;
    const float perLetter =
        engine.mpGetTimedTextSecondsPerLetter != nullptr ? engine.mpGetTimedTextSecondsPerLetter() : 0.075f;
    // With the fallback values, a stripped text of size 40 gives 40 * 0.075 = 3 seconds, while
    // size 10 gives 0.75 and is raised to the minimum of 1. An empty text also gets the minimum.
    const float seconds = static_cast<float>(static_cast<uint32_t>(shown.size())) * perLetter;
    return seconds < minimum ? minimum : seconds;
}

TimedText::TimedText(int instanceID, DialogExchange* exchange) : mInstanceID(instanceID)
{
    if ((GetUseCreateChoresFlag() & 1) != 0) {
        BuildChoreMode(exchange);
        return;
    }
    mpController = Ptr<PlaybackController>(new PlaybackController());
    mpController->SetTime(0.0f);
    mpController->SetContribution(1.0f);
    mpController->AddEndCallback(new TimedTextEndCallback(this));
    mpSubtitle = new Subtitle();
    auto* owner = new DialogInstance::InstanceID();
    owner->mID = instanceID;
    mpController->AddObjData(owner, Symbol(DialogNames::kDialogInstance));
    int actionLines = 0;
    const int count = exchange != nullptr ? exchange->GetNumLines() : 0;
    for (int i = 0; i < count; ++i) {
        DialogLine* line = exchange->GetLine(i);
        if (line == nullptr)
            continue;
        // Lines of an action actor are never shown, so they get no entry in mLines and are counted
        // to keep the positions below in step with it.
        if (ActorAgentMapper::IsActionActor(line->mLangResProxy.GetPrefix(false))) {
            ++actionLines;
            continue;
        }
        LanguageResource* resource = LineResource(line->mLangResProxy);
        mLines.Add(resource);
        if (resource != nullptr) {
            String text = resource->GetText();
            StripTextMarkup(text);
            if (!text.empty()) {
                // Positions count shown lines only. For an action line, "Hi", an empty line and
                // "Bye", "Hi" is at 1 - 1 = 0 and "Bye" at 3 - 1 = 2, so the first is 0 and the
                // last 2. Both stay -1 if no line has text.
                mLastTextLine = i - actionLines;
                if (mFirstTextLine == -1)
                    mFirstTextLine = i - actionLines;
            }
        }
    }
    mTotalLines = mLines.GetSize();
    // Lets the first Update show the first line without waiting for a controller to end. An
    // exchange with no lines is reported done by that same update.
    mbAdvance = true;
}

Handle<Chore> TimedText::BuildGeneratedChore(DialogExchange* exchange)
{
    if (exchange == nullptr)
        return Handle<Chore>();
    auto* chore = new Chore();
    // The exchange's lines give the chore no tracks: its length comes out 0.
    chore->SetLength(-1.0f);
    Ptr<HandleObjectInfo> record =
        HandleObjectInfo::Create(String(), MetaClassDescriptionStore<Chore>::Get(), chore);
    chore->SetHandleObjectInfo(record.Get());
    return Handle<Chore>(record);
}

// The generated chore holds nothing, so its controller has no length and
// ends at its first update. Without a chore the timed text ends at its next
// update rather than wait for a controller it never gets.
void TimedText::BuildChoreMode(DialogExchange* exchange)
{
    Handle<Chore> generated = BuildGeneratedChore(exchange);
    Chore* chore = generated.Get();
    if (chore == nullptr) {
        mbAdvance = true;
        return;
    }
    mpChoreController = Ptr<PlaybackController>(new PlaybackController());
    mpChoreController->mFlags |= ePlaybackTimedText;
    mpChoreController->SetTime(0.0f);
    mpChoreController->SetContribution(1.0f);
    mpChoreController->AddEndCallback(new TimedTextEndCallback(this));
    // The controller owns the chore; the chore instance, attached after it,
    // goes first.
    mpChoreController->AddObjData(chore, Symbol(kGeneratedChoreName));
    chore->CreateInstance(DialogManager::kExchangeChorePriority, nullptr, mpChoreController.Get());
    // Started last, once the end callback, the chore and its instance are attached, so that an end
    // cannot be missed.
    mpChoreController->Play();
}

TimedText::~TimedText()
{
    UnhookAndRelease(mpController, this);
    delete mpSubtitle;
    mpSubtitle = nullptr;
    // Only the pointers are dropped. The text does not own the language resources.
    mLines.ClearElements();
    UnhookAndRelease(mpChoreController, this);
}

void TimedText::OnControllerEnd()
{
    // Only notes the end. The controller is stopped and started again from Update, not from inside
    // its own end callback.
    mbAdvance = true;
}

// Cuts the text short without marking it done. Emptying the queue means the next Update that
// advances finds no line and takes the closing path, which tells the run.
void TimedText::Finish()
{
    if (mpSubtitle != nullptr)
        mpSubtitle->AdvanceToEnd();
    if ((GetUseCreateChoresFlag() & 1) != 0 && mpChoreController)
        mpChoreController->EndPlayback();
    mLines.ClearElements();
}

void TimedText::Update()
{
    if (!mbAdvance)
        return;
    if ((GetUseCreateChoresFlag() & 1) != 0) {
        // The run may be gone by now, so it is looked up by id and a missing one is skipped.
        if (DialogInstance* instance = DialogManager::Get().GetDialogInstance(mInstanceID))
            instance->OnTimedTextDone();
        mbDone = true;
        return;
    }
    delete mpSubtitle;
    // Each line gets a fresh subtitle, so sequence flags set for one line do not carry over to the
    // next.
    mpSubtitle = new Subtitle();
    mpController->Stop();
    mpController->SetTime(0.0f);
    // Taken before the line leaves the queue, so it is the position of the line about to be shown:
    // with 3 lines in total and 1 left, 3 - 1 = 2. The first and last text positions are counted
    // the same way.
    const int shown = mTotalLines - mLines.GetSize();
    if (mFirstTextLine != -1 && shown == mFirstTextLine)
        mpSubtitle->mFlags |= Subtitle::eBeginsSequence;
    if (mLastTextLine != -1 && shown == mLastTextLine)
        mpSubtitle->mFlags |= Subtitle::eEndsSequence;
    while (mLines.GetSize() > 0) {
        LanguageResource* line = mLines[0];
        mLines.RemoveElement(0);
        // A line without a resource takes no time; the loop goes on to the next one in the same
        // update.
        if (line == nullptr)
            continue;
        ShowLine(line);
        // Cleared after ShowLine, so an end signalled while the controller was being stopped and
        // restarted does not skip the new line.
        mbAdvance = false;
        return;
    }
    if (DialogInstance* instance = DialogManager::Get().GetDialogInstance(mInstanceID))
        instance->OnTimedTextDone();
    mbDone = true;
    mbAdvance = false;
}

void TimedText::ShowLine(LanguageResource* line)
{
    float seconds = TextSeconds(line->GetText());
    const Handle<SoundData> voice = line->GetVoiceData();
    if (!voice.IsEmpty()) {
        if (SoundData* sound = voice.Get()) {
            // A loaded voice replaces the text time entirely, and the text minimum does not apply
            // to it. If the handle names a voice but gives no sound data, the text time stays.
            seconds = LanguageRes::SoundLength(*sound);
            if (ChoreAgentInst::spAddSound != nullptr)
                ChoreAgentInst::spAddSound(voice, mpController.Get(), nullptr, nullptr);
            mpController->mFlags |= ePlaybackVoice;
        }
    }
    // The length must be set before Play, since the controller's end is what brings on the next
    // line.
    mpController->SetLength(seconds);
    mpSubtitle->SetLanguageResource(mpController.Get(), Handle<LanguageResource>(line->GetResourceName()));
    mpController->Play();
    PlayLanguageResourceAnimation(line, mpController.Get());
}

bool PlayLanguageResourceAnimation(LanguageResource* line, PlaybackController* controller)
{
    if (line == nullptr)
        return false;
    String name = ActorAgentMapper::ActorToAgent(line->GetPrefix());
    const Map<String, String>& remap = DialogManager::Get().mChoreAgentRemap;
    // The remap is applied once and not followed further: with A to B and B to C, a line of A
    // plays on B.
    auto mapped = remap.find(name);
    if (mapped != remap.end())
        name = mapped->second;
    Agent* agent = Agent::FindAgent(Symbol(name));
    if (agent == nullptr || !agent->mpNode)
        return false;
    auto* manager = agent->mpNode->GetObjData<AnimationManager>(Symbol(), false);
    const Handle<Animation> animation = line->GetAnimation();
    Animation* loaded = animation.IsEmpty() ? nullptr : animation.Get();
    // Returns false whenever the agent, its node, the animation manager or the animation is
    // missing. ShowLine ignores the result, so such a line still shows its subtitle.
    if (manager == nullptr || loaded == nullptr)
        return false;
    manager->AddAnimation(controller, loaded, -1);
    return true;
}

// ---- DialogUI ------------------------------------------------------------------------------

DialogUI& DialogUI::Get()
{
    static DialogUI sUI;
    return sUI;
}

// The callbacks are script functions, freed by the engine's shutdown while
// the script host still stands; so are the timed texts.
DialogUI::ScriptServices& DialogUI::GetScriptServices()
{
    static ScriptServices sServices;
    return sServices;
}

DialogUI::~DialogUI()
{
    if (mDlgTestCallback != 0 && GetScriptServices().mpReleaseRef != nullptr)
        GetScriptServices().mpReleaseRef(mDlgTestCallback);
    mDlgTestCallback = 0;
}

void DialogUI::SetNamedCallback(Event event, const String& name)
{
    ScriptServices& services = GetScriptServices();
    // Without a script host the callback is null. For the events that replace their list, this
    // still empties it.
    SetCallback(event, services.mpMakeCallback != nullptr ? services.mpMakeCallback(name) : nullptr);
}

void DialogUI::SetDlgTestCallback(const String& name)
{
    ScriptServices& services = GetScriptServices();
    // The old reference is released before the new one is taken. If the host cannot make
    // references, the field becomes 0.
    if (mDlgTestCallback != 0 && services.mpReleaseRef != nullptr)
        services.mpReleaseRef(mDlgTestCallback);
    mDlgTestCallback = services.mpRefFunctionByName != nullptr ? services.mpRefFunctionByName(name) : 0;
}

void DialogUI::ClearList(CallbackList& list)
{
    while (FunctionBase* callback = list.GetHead()) {
        // Unlinked before it is freed, so the list never holds a deleted callback.
        list.Remove(callback);
        delete callback;
    }
}

void DialogUI::ClearCallbacks()
{
    for (CallbackList& list : mCallbacks)
        ClearList(list);
}

void DialogUI::SetCallback(Event event, FunctionBase* callback)
{
    // The clearing comes before the null check, so passing null for one of these three removes the
    // current callback. For the other events null changes nothing.
    if (event == eNewChoice || event == eDlgBegin || event == eDlgEnd)
        ClearList(mCallbacks[event]);
    if (callback != nullptr)
        mCallbacks[event].Insert(nullptr, callback);
}

void DialogUI::Fire(Event event, int id)
{
    CallbackList& list = mCallbacks[event];
    for (FunctionBase* callback = list.GetHead(); callback != nullptr;) {
        // Read before the call, so a callback that removes itself from the list does not break the
        // walk.
        FunctionBase* next = CallbackList::GetNext(callback);
        // A new copy for each callback, so one that writes through the pointer cannot change the
        // id the next one gets.
        int32_t value = id;
        callback->Call(&value, GetMetaClassDescription<int32_t>());
        callback = next;
    }
}

void DialogUI::AddTimedText(int instanceID, DialogExchange* exchange)
{
    mTimedTexts.Add(new TimedText(instanceID, exchange));
}

TimedText* DialogUI::FindTimedText(int instanceID) const
{
    // Nothing stops a run from having several texts; the earliest added one is returned.
    for (TimedText* text : mTimedTexts)
        if (text->GetInstanceID() == instanceID)
            return text;
    return nullptr;
}

void DialogUI::EndTimedTextsOf(int instanceID)
{
    // Finished texts stay in the list here; they are deleted by a later Update once they report
    // done.
    for (TimedText* text : mTimedTexts)
        if (text->GetInstanceID() == instanceID)
            text->Finish();
}

void DialogUI::DeleteAllTimedText()
{
    while (mTimedTexts.GetSize() > 0) {
        TimedText* text = mTimedTexts[0];
        // Taken off the list before deletion. The runs are not told, as the destructor does not
        // call OnTimedTextDone.
        mTimedTexts.RemoveElement(0);
        delete text;
    }
}

void DialogUI::Update()
{
    for (int i = 0; i < mTimedTexts.GetSize();) {
        TimedText* text = mTimedTexts[i];
        if (text->IsDone()) {
            // The index stays put after a removal because the next text moves into this slot: when
            // entry 1 of 3 goes, the old entry 2 is looked at next.
            mTimedTexts.RemoveElement(i);
            delete text;
        } else {
            ++i;
        }
    }
}

namespace {

// Scene teardown resets the timed texts, then the runs.
struct InstallSceneReset {
    InstallSceneReset()
    {
        // Set by the constructor of a static object, so the hook is in place without any explicit
        // setup call.
        Scene::spResetClassicDialogs = [] {
            DialogUI::Get().Reset();
            DialogManager::Get().Reset();
        };
    }
} sInstallSceneReset;

} // namespace
