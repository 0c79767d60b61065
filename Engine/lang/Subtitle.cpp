/*
 * Turns the changing contribution of a playing line's controller into events: create and destroy
 * callbacks for the line, begin and end callbacks for a sequence of lines. Subtitles link
 * themselves into one global list, and callbacks get just an id, which FindByID maps back to the
 * object. A line is first tied to its controller, then Update compares this frame's contribution
 * with the last one, and Stop gives the closing events when the controller ends or the subtitle is
 * destroyed. The set of open chore names is shared by the subtitles, so overlapping chores make up
 * a single sequence.
 */
#include "lang/Subtitle.h"

#include "core/Console.h"
#include "lang/DlgLineText.h"
#include "lang/LangEngine.h"
#include "lang/LanguageDB.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageDescriptions.h"
#include "lang/LanguageRes.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"

#include <climits>
#include <typeinfo>

// Calls Stop on its subtitle when the line's controller ends.
class SubtitleEndCallback : public FunctionBase {
public:
    explicit SubtitleEndCallback(Subtitle* subtitle) : FunctionBase(6), mpSubtitle(subtitle) {}

    void* GetObject() const override { return mpSubtitle; }
    // Equal means the same exact type and the same subtitle, not the same object, so Stop can
    // describe the registered callback with a temporary one. The typeid test comes first because
    // the cast is valid only after it.
    bool IsEqual(const FunctionBase* other) const override
    {
        return other != nullptr && typeid(*other) == typeid(*this) &&
               static_cast<const SubtitleEndCallback*>(other)->mpSubtitle == mpSubtitle;
    }
    void Call(void* argument, MetaClassDescription*) override
    {
        mpSubtitle->OnControllerEnd(static_cast<PlaybackController*>(argument));
    }

private:
    Subtitle* mpSubtitle;
};

namespace {

int32_t& IdCounter()
{
    // Ids run from 1 to INT_MAX, so the member's initial 0 is never an id handed out.
    static int32_t sCounter = 1;
    return sCounter;
}

Set<String>& OpenSequences()
{
    static Set<String> sOpen;
    return sOpen;
}

void RunCallbacks(Subtitle::CallbackList& list, int32_t id)
{
    for (FunctionBase *f = list.GetHead(), *next; f != nullptr; f = next) {
        // The successor is read before the call, so a callback may unlink or delete itself while
        // it runs.
        next = Subtitle::CallbackList::GetNext(f);
        // A fresh copy for each call: a callback that writes to its argument does not change the
        // id the next one gets.
        int32_t argument = id;
        f->Call(&argument, MetaClassDescriptionStore<int32_t>::Get());
    }
}

void Empty(Subtitle::CallbackList& list)
{
    while (FunctionBase* f = list.GetHead()) {
        list.Remove(f);
        delete f;
    }
}

// Searches from the counter for an id no listed subtitle holds, which matters once the counter has
// wrapped. With 1 and 2 in use and the counter at 1 it returns 3 and leaves 4; after INT_MAX it
// goes on at 1.
int32_t NextID()
{
    int32_t id = IdCounter();
    for (;;) {
        if (Subtitle::FindByID(id) == nullptr)
            break;
        id = id == INT_MAX ? 1 : id + 1;
    }
    IdCounter() = id == INT_MAX ? 1 : id + 1;
    return id;
}

} // namespace

LinkedList<Subtitle, 0>& Subtitle::GetList()
{
    static LinkedList<Subtitle, 0> sList;
    return sList;
}

Subtitle::CallbackList& Subtitle::GetCreateCallbacks()
{
    static CallbackList sList;
    return sList;
}
Subtitle::CallbackList& Subtitle::GetDestroyCallbacks()
{
    static CallbackList sList;
    return sList;
}
Subtitle::CallbackList& Subtitle::GetBeginSequenceCallbacks()
{
    static CallbackList sList;
    return sList;
}
Subtitle::CallbackList& Subtitle::GetEndSequenceCallbacks()
{
    static CallbackList sList;
    return sList;
}

void Subtitle::ClearCallbacks()
{
    Empty(GetCreateCallbacks());
    Empty(GetDestroyCallbacks());
    Empty(GetBeginSequenceCallbacks());
    Empty(GetEndSequenceCallbacks());
}

Subtitle::Subtitle()
{
    mID = NextID();
    GetList().Insert(nullptr, this);
}

Subtitle::~Subtitle()
{
    // Stop has to run while the subtitle is still listed and holds its line: its callbacks look
    // the id up, and the hidden and text tests read the handles.
    Stop();
    GetList().Remove(this);
    LanguageDatabase::ReleaseRecord(mhLanguageResource);
    mhLanguageRes.Clear();
}

float Subtitle::Contribution(const PlaybackController* controller)
{
    // A controller that is not playing shows nothing, whatever its weight.
    return controller != nullptr && controller->IsActive() ? controller->mEffectiveContribution : 0.0f;
}

void Subtitle::DisplayCommon(PlaybackController* controller)
{
    // The old line is stopped before the callers replace the handles, so its destroy callbacks are
    // still judged by its own text and flags.
    if (mpController)
        Stop();
    mpController = Ptr<PlaybackController>(controller);
    mDlgInstanceID = -1;
    if (controller == nullptr)
        return;
    controller->AddEndCallback(new SubtitleEndCallback(this));
    if (const auto* owner = controller->GetObjData<DialogInstanceID>(Symbol("dialog_instance")))
        mDlgInstanceID = owner->mID;
}

void Subtitle::SetLanguageRes(PlaybackController* controller, const Handle<LanguageRes>& line)
{
    DisplayCommon(controller);
    // One of the two handles is left set. GetLine and IsHidden ask the record first, so a record
    // left behind would win over this line.
    mhLanguageRes = line;
    LanguageDatabase::ReleaseRecord(mhLanguageResource);
}

void Subtitle::SetLanguageResource(PlaybackController* controller, const Handle<LanguageResource>& record)
{
    DisplayCommon(controller);
    // The new record is held before the old one is released. Both may be the same, even the very
    // handle that GetLanguageResourceHandle returns.
    HandleLock<LanguageResource> shown(record);
    LanguageDatabase::ReleaseRecord(mhLanguageResource);
    mhLanguageResource = shown;
    mhLanguageRes.Clear();
}

void Subtitle::OnControllerEnd(PlaybackController*)
{
    Stop();
}

void Subtitle::Stop()
{
    BindDisplayAgent(String());
    if (mpController) {
        const SubtitleEndCallback like(this);
        PlaybackController::RemoveCallback(mpController->mEndCallbacks, like);
        // Dropped before the callbacks below, so FindActive called from one of them no longer
        // returns this subtitle.
        mpController = nullptr;
    }
    // A positive value means an update saw the line showing. A line stopped before its first
    // update had no create event and gets no destroy event.
    if (mLastContribution > 0.0f) {
        if (HasText())
            RunDestroyCallbacks(mID);
        mLastContribution = 0.0f;
    }
    // The name is already gone when Update ended the sequence as the contribution fell to zero.
    if ((mFlags & eEndsSequence) != 0 && OpenSequences().count(mChoreName) != 0)
        EndSequence(mID);
}

void Subtitle::Update()
{
    if (mpController) {
        const float c = Contribution(mpController.Get());
        const float p = mLastContribution;
        // Events come from crossing zero, not from the level: contributions of 0, 0.4, 1 and 0
        // give a create on the second frame and a destroy on the fourth. The sequence begins
        // before its line is created and ends after its line is destroyed.
        if (p <= 0.0f && c > 0.0f) {
            if ((mFlags & eBeginsSequence) != 0)
                BeginSequence(mID);
            if (HasText())
                RunCreateCallbacks(mID);
        } else if (p > 0.0f && c <= 0.0f) {
            if (HasText())
                RunDestroyCallbacks(mID);
            if ((mFlags & eEndsSequence) != 0)
                EndSequence(mID);
        }
        mLastContribution = c;
    }
    if (mbAdvanceRequest && mpController) {
        Ptr<PlaybackController> root = mpController->GetRoot();
        if (!root)
            root = mpController;
        // The root moves by the line's remaining time: with length 5, time 3 and the root at 10,
        // the root goes to 12.
        const float left = mpController->mLength - mpController->mTime;
        root->SetTime(root->mTime + left);
        root->mFlags |= ePlaybackTimeJumped;
        mpController->mFlags |= ePlaybackAdvancedByText;
        mbAdvanceRequest = false;
    }
}

void Subtitle::BindDisplayAgent(const String& agentName)
{
    // Stop empties the name, so the same agent can be bound again for the next line.
    if (agentName == mDisplayAgent)
        return;
    if (!mDisplayAgent.empty() && spBindAgentText != nullptr)
        spBindAgentText(mDisplayAgent, nullptr, false);
    mDisplayAgent = agentName;
    if (!mDisplayAgent.empty() && spBindAgentText != nullptr)
        spBindAgentText(mDisplayAgent, mpController.Get(), true);
}

bool Subtitle::IsHidden() const
{
    // A silent line still shows when its topmost controller is marked as timed text.
    auto silentShows = [this] {
        if (!mpController)
            return false;
        Ptr<PlaybackController> root = mpController->GetRoot();
        const PlaybackController* top = root ? root.Get() : mpController.Get();
        return (top->mFlags & ePlaybackTimedText) != 0;
    };
    if (const LanguageResource* record = mhLanguageResource.Get()) {
        if (record->mFlags.Has(LanguageRes::eHideSubtitles))
            return true;
        if (record->mFlags.Has(LanguageRes::eIsSilent) && !silentShows())
            return true;
        // Only classic records ask the dialog system; without the hook they count as shown.
        return spDialogShowsSubtitles != nullptr && !spDialogShowsSubtitles(mDlgInstanceID);
    }
    if (const LanguageRes* line = mhLanguageRes.Get()) {
        if (line->mFlags.Has(LanguageRes::eHideSubtitles))
            return true;
        return line->mFlags.Has(LanguageRes::eIsSilent) && !silentShows();
    }
    return false;
}

// When it returns false, both strings keep what they held before the call.
bool Subtitle::GetLine(String* prefix, String* text) const
{
    if (const LanguageResource* record = mhLanguageResource.Get()) {
        if (prefix != nullptr)
            *prefix = record->mPrefix;
        if (text != nullptr)
            *text = record->mText;
        return true;
    }
    if (const LanguageRes* line = mhLanguageRes.Get()) {
        LanguageDB* database = nullptr;
        // The line is looked up again by its id to learn its database, whose localization info
        // picks the language.
        LanguageRes* found = LanguageDB::FindLanguageRes(line->mID, &database, true);
        if (found == nullptr || database == nullptr)
            return false;
        const LocalizeInfo& info = database->ResolveLocalizeInfo();
        if (prefix != nullptr)
            *prefix = found->GetPrefix(info, false);
        if (text != nullptr)
            *text = found->GetText(info, false);
        return true;
    }
    return false;
}

bool Subtitle::HasText() const
{
    String text;
    if (!GetLine(nullptr, &text))
        return false;
    DlgStripTextMarkup(text);
    return !text.empty();
}

Subtitle* Subtitle::FindByID(int32_t id)
{
    for (Subtitle* s = GetList().GetHead(); s != nullptr; s = GetList().GetNext(s))
        if (s->mID == id)
            return s;
    return nullptr;
}

Subtitle* Subtitle::FindActive(int32_t dlgInstanceID)
{
    // Asked for -1, this can find a line that belongs to no dialog instance.
    for (Subtitle* s = GetList().GetHead(); s != nullptr; s = GetList().GetNext(s))
        if (s->mDlgInstanceID == dlgInstanceID && Contribution(s->mpController.Get()) > 0.0f)
            return s;
    return nullptr;
}

void Subtitle::AdvanceCurrent()
{
    Subtitle* best = nullptr;
    float bestLeft = 0.0f;
    for (Subtitle* s = GetList().GetHead(); s != nullptr; s = GetList().GetNext(s)) {
        // This also rules out a null controller, which the next step dereferences.
        if (Contribution(s->mpController.Get()) <= 0.0f)
            continue;
        const float left = s->mpController->mLength - s->mpController->mTime;
        // On a tie the earlier subtitle in the list stays chosen.
        if (best == nullptr || left < bestLeft) {
            best = s;
            bestLeft = left;
        }
    }
    if (best != nullptr)
        best->AdvanceToEnd();
}

void Subtitle::RunCreateCallbacks(int32_t id)
{
    const Subtitle* s = FindByID(id);
    // An id without a subtitle counts as not hidden, so its callbacks run.
    if (s == nullptr || !s->IsHidden())
        RunCallbacks(GetCreateCallbacks(), id);
}

void Subtitle::RunDestroyCallbacks(int32_t id)
{
    const Subtitle* s = FindByID(id);
    if (s == nullptr || !s->IsHidden())
        RunCallbacks(GetDestroyCallbacks(), id);
}

void Subtitle::BeginSequence(int32_t id)
{
    const Subtitle* s = FindByID(id);
    const bool hidden = s != nullptr && s->IsHidden();
    // Decided before the insertion below, which makes the set non-empty. If chore A opens, then B,
    // only A's begin runs the callbacks; after A ends, B's end runs the end callbacks.
    const bool run = !GetBeginSequenceCallbacks().IsEmpty() && !hidden && OpenSequences().empty();
    if (!hidden && s != nullptr)
        OpenSequences().insert(s->mChoreName);
    if (run)
        RunCallbacks(GetBeginSequenceCallbacks(), id);
}

void Subtitle::EndSequence(int32_t id)
{
    const Subtitle* s = FindByID(id);
    if (s == nullptr || s->IsHidden())
        return;
    // Ending a name that is not open does nothing, and a name begun twice is closed by one end.
    if (OpenSequences().erase(s->mChoreName) != 0 && OpenSequences().empty())
        RunCallbacks(GetEndSequenceCallbacks(), id);
}

void Subtitle::StopAll()
{
    // The next node is read after Stop, so a destroy callback must not delete the subtitle being
    // stopped.
    for (Subtitle* s = GetList().GetHead(); s != nullptr; s = GetList().GetNext(s))
        s->Stop();
}

void Subtitle::ResetSequence()
{
    if (!OpenSequences().empty())
        ConsoleLog(0) << "Warning, subtitle sequence description is active at time of reset\n";
    // Forgets the names without running the end callbacks.
    OpenSequences().clear();
}

bool Subtitle::AreSubtitlesEnabled()
{
    // Without preferences, subtitles count as enabled.
    bool enabled = true;
    if (LangEngine::Get().mpGetPreferences != nullptr)
        if (PropertySet* prefs = LangEngine::Get().mpGetPreferences())
            prefs->GetKeyValue<bool>(Symbol("Enable Subtitles"), &enabled, true);
    return enabled;
}
