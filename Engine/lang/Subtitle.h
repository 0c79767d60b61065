// Subtitle: the run-time record of one playing line. It draws nothing: it
// tells the scripts, through its callbacks (each called with its id), when the
// line's text is to show and to go, groups the lines of a chore into
// sequences (begin and end callbacks), lets a text agent follow the line's
// controller, and can cut the line short. The line's controller holds it in
// its object list and destroys it with itself.
//
// Main thread only; updated once a frame from the per-frame list.
#pragma once

#include "anim/PlaybackController.h"
#include "core/LinkedList.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "lang/DialogInstanceID.h"
#include "meta/Handle.h"

#include <cstdint>

class LanguageRes;
class LanguageResource;

class Subtitle : public Periodic, public ListNode<Subtitle, 0> {
public:
    enum : uint32_t {
        eBeginsSequence = 1,
        eEndsSequence = 2,
    };

    using CallbackList = LinkedList<FunctionBase, 0>;

    Subtitle();
    Subtitle(const Subtitle&) = delete;
    Subtitle& operator=(const Subtitle&) = delete;
    ~Subtitle() override;

    // Ties the subtitle to its line's controller and to the line played.
    void SetLanguageRes(PlaybackController* controller, const Handle<LanguageRes>& line);
    void SetLanguageResource(PlaybackController* controller, const Handle<LanguageResource>& record);
    // Lets go of the controller (its destroy callbacks run when it showed).
    void Stop();
    void Update() override;
    // The next update moves the line's root controller past the line's end.
    void AdvanceToEnd() { mbAdvanceRequest = true; }
    // The named agent's text object follows this subtitle's controller; ""
    // unbinds.
    void BindDisplayAgent(const String& agentName);

    Ptr<PlaybackController> GetController() const { return mpController; }
    const Handle<LanguageResource>& GetLanguageResourceHandle() const { return mhLanguageResource; }
    const Handle<LanguageRes>& GetLanguageResHandle() const { return mhLanguageRes; }
    int32_t GetID() const { return mID; }
    int32_t GetDlgInstanceID() const { return mDlgInstanceID; }
    // Hidden lines run no callbacks.
    bool IsHidden() const;
    // Whether the line's text, markup stripped, is not empty.
    bool HasText() const;
    // The line's text and prefix: the classic record's when it loads, else
    // the project line's under its database's language; "" when neither.
    bool GetLine(String* prefix, String* text) const;

    static Subtitle* FindByID(int32_t id);
    // The first showing subtitle of that dialog instance.
    static Subtitle* FindActive(int32_t dlgInstanceID);
    // The showing subtitle with the least time left advances to its end.
    static void AdvanceCurrent();
    static void RunCreateCallbacks(int32_t id);
    static void RunDestroyCallbacks(int32_t id);
    static void BeginSequence(int32_t id);
    static void EndSequence(int32_t id);
    static void StopAll();
    // Scenes opening forget an open sequence (with a warning).
    static void ResetSequence();
    static bool AreSubtitlesEnabled();
    static CallbackList& GetCreateCallbacks();
    static CallbackList& GetDestroyCallbacks();
    static CallbackList& GetBeginSequenceCallbacks();
    static CallbackList& GetEndSequenceCallbacks();
    // Empties the four lists, deleting what they hold.
    static void ClearCallbacks();
    static LinkedList<Subtitle, 0>& GetList();

    // Set by the scene layer: the named agent's text object (none is made)
    // follows the controller, null stops following; with bindScene, a
    // controller without a scene takes the agent's.
    static inline void (*spBindAgentText)(const String& agentName, PlaybackController* controller,
                                          bool bindScene) = nullptr;
    // Set by the classic dialog system: false when that dialog instance
    // exists and has its subtitles switched off.
    static inline bool (*spDialogShowsSubtitles)(int32_t dlgInstanceID) = nullptr;

    // Of the chore that plays the line.
    String mChoreName;
    uint32_t mFlags = 0;

private:
    void DisplayCommon(PlaybackController* controller);
    void OnControllerEnd(PlaybackController* controller);
    static float Contribution(const PlaybackController* controller);

    String mDisplayAgent;
    Ptr<PlaybackController> mpController;
    HandleLock<LanguageResource> mhLanguageResource;
    HandleLock<LanguageRes> mhLanguageRes;
    int32_t mID = 0;
    int32_t mDlgInstanceID = -1;
    bool mbAdvanceRequest = false;
    float mLastContribution = 0.0f;

    friend class SubtitleEndCallback;
};
