// The bridge between classic dialog runs and the game's scripts: nine lists
// of callbacks (new choices; dialog, branch, item and exchange begin and
// end), each called with the dialog instance id, and the timed texts that
// show exchanges without a chore. A timed text shows its exchange's lines
// one after another as subtitles, each for a time taken from its text
// length or its voice, then tells its dialog instance to go on.
//
// Main thread only.
#pragma once

#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "meta/Handle.h"

#include <cstdint>

class Chore;
class DialogExchange;
class FunctionBase;
class LanguageResource;
class PlaybackController;
class Subtitle;

class TimedText : public Periodic {
public:
    TimedText(int instanceID, DialogExchange* exchange);
    TimedText(const TimedText&) = delete;
    TimedText& operator=(const TimedText&) = delete;
    ~TimedText() override;

    void Update() override;
    void OnControllerEnd();
    void Finish();
    bool IsDone() const { return mbDone; }
    int GetInstanceID() const { return mInstanceID; }
    PlaybackController* GetController() const { return mpController.Get(); }
    PlaybackController* GetChoreController() const { return mpChoreController.Get(); }
    Subtitle* GetSubtitle() const { return mpSubtitle; }

    // Bit 0: timed texts play a generated chore instead of subtitles.
    static int32_t& GetUseCreateChoresFlag();
    // The seconds a line of that text shows without a voice.
    static float TextSeconds(const String& text);
    // The chore that stands for an exchange in chore mode: it plays nothing,
    // so its length is 0. The handle's record does not own the chore: the
    // caller does. An empty handle for a null exchange.
    static Handle<Chore> BuildGeneratedChore(DialogExchange* exchange);
    static constexpr const char* kGeneratedChoreName = "TimedText-generated chore";

private:
    void ShowLine(LanguageResource* line);
    void BuildChoreMode(DialogExchange* exchange);

    Ptr<PlaybackController> mpController;
    Subtitle* mpSubtitle = nullptr;
    DCArray<LanguageResource*> mLines;
    int32_t mTotalLines = 0;
    bool mbAdvance = false;
    int32_t mInstanceID;
    int32_t mFirstTextLine = -1;
    int32_t mLastTextLine = -1;
    bool mbDone = false;
    Ptr<PlaybackController> mpChoreController;
};

// Plays the line's animation on its speaker under the controller.
class LanguageResource;
bool PlayLanguageResourceAnimation(LanguageResource* line, PlaybackController* controller);

class DialogUI : public Periodic {
public:
    using CallbackList = LinkedList<FunctionBase, 0>;
    enum Event {
        eNewChoice,
        eDlgBegin,
        eDlgEnd,
        eBranchBegin,
        eBranchEnd,
        eItemBegin,
        eItemEnd,
        eExchangeBegin,
        eExchangeEnd,
        eEventCount
    };

    // What the script host lends: callbacks bound to a global script
    // function by its name, and references to script functions (0: none).
    struct ScriptServices {
        FunctionBase* (*mpMakeCallback)(const String& name) = nullptr;
        int32_t (*mpRefFunctionByName)(const String& name) = nullptr;
        void (*mpReleaseRef)(int32_t ref) = nullptr;
    };
    static ScriptServices& GetScriptServices();

    static DialogUI& Get();

    DialogUI() = default;
    // Releases the test callback's reference.
    ~DialogUI() override;

    // New choice, dialog begin and dialog end replace their list; the other
    // events append. The lists own the callbacks.
    void SetCallback(Event event, FunctionBase* callback);
    void ClearCallbacks();
    // The same, bound to the global script function of that name.
    void SetNewChoiceCallback(const String& name) { SetNamedCallback(eNewChoice, name); }
    void SetDlgBeginCallback(const String& name) { SetNamedCallback(eDlgBegin, name); }
    void SetDlgEndCallback(const String& name) { SetNamedCallback(eDlgEnd, name); }
    void AddBranchBeginCallback(const String& name) { SetNamedCallback(eBranchBegin, name); }
    void AddBranchEndCallback(const String& name) { SetNamedCallback(eBranchEnd, name); }
    void AddItemBeginCallback(const String& name) { SetNamedCallback(eItemBegin, name); }
    void AddItemEndCallback(const String& name) { SetNamedCallback(eItemEnd, name); }
    void AddExchangeBeginCallback(const String& name) { SetNamedCallback(eExchangeBegin, name); }
    void AddExchangeEndCallback(const String& name) { SetNamedCallback(eExchangeEnd, name); }
    // Releases the reference held, then keeps one to the named function.
    void SetDlgTestCallback(const String& name);
    // The script state went down: its references mean nothing any more and
    // are forgotten without being released.
    void ClearDlgTestCallback() { mDlgTestCallback = 0; }
    const CallbackList& GetCallbacks(Event event) const { return mCallbacks[event]; }
    void Fire(Event event, int id);

    void FireNewChoice(int id) { Fire(eNewChoice, id); }
    void FireDlgBegin(int id) { Fire(eDlgBegin, id); }
    void FireDlgEnd(int id) { Fire(eDlgEnd, id); }
    void FireBranchBegin(int id) { Fire(eBranchBegin, id); }
    void FireBranchEnd(int id) { Fire(eBranchEnd, id); }
    void FireItemBegin(int id) { Fire(eItemBegin, id); }
    void FireItemEnd(int id) { Fire(eItemEnd, id); }
    void FireExchangeBegin(int id) { Fire(eExchangeBegin, id); }
    void FireExchangeEnd(int id) { Fire(eExchangeEnd, id); }

    void AddTimedText(int instanceID, DialogExchange* exchange);
    TimedText* FindTimedText(int instanceID) const;
    void EndTimedTextsOf(int instanceID);
    void DeleteAllTimedText();
    int GetNumTimedTexts() const { return mTimedTexts.GetSize(); }
    void Reset() { DeleteAllTimedText(); }
    void Update() override;

    // A script reference kept for the scripts (0: none); the engine never
    // calls it.
    int32_t mDlgTestCallback = 0;

private:
    static void ClearList(CallbackList& list);
    void SetNamedCallback(Event event, const String& name);

    CallbackList mCallbacks[eEventCount];
    DCArray<TimedText*> mTimedTexts;
};
