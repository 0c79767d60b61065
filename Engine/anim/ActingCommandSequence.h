// Stage directions of dialog lines: each text between "{" and "}" is one
// acting command ({look at cam}, {very angry}, {stop}, {pause 1.5}, {s 3}).
// A finite state machine over word classes turns the text into a context:
// the actor it is for, look or act, its kind and its named parameters.
// The contexts of one line are kept ordered by their place in the line.
#pragma once

#include "core/DCArray.h"
#include "core/Map.h"
#include "core/String.h"
#include "meta/MetaDescribe.h"

#include <cstdint>

class ActingCommandSequence {
public:
    enum Target : int32_t { eTargetAct = 0, eTargetLook = 1, eTargetNone = 3 };
    enum Command : int32_t { eCommandPlain = 0, eCommandStop = 1, eCommandPause = 2, eCommandSilent = 3, eCommandAlias = 4 };

    class Context {
    public:
        Context() = default;
        Context(const String& text, const String& actorName) { Parse(text, actorName); }
        Context(const Context&) = default;
        Context& operator=(const Context&) = default;
        ~Context() = default;

        // One command text without its braces, for a default actor; keeps what
        // an earlier parse set, so parse into a fresh context.
        bool Parse(const String& text, const String& actorName);
        bool MatchesStop(const Context& other) const;
        bool ParametersContainedIn(const Context& other) const;

        // Parameter readers: false, and out untouched, without the key.
        bool FindFloat(const char* key, float* out) const;
        bool FindInt(const char* key, int32_t* out) const;
        bool FindUnsigned(const char* key, uint32_t* out) const;
        bool FindString(const char* key, String* out) const;
        // The parameter's text, null without the key.
        const String* FindParameter(const char* key) const;

        Map<String, String> mParameters;
        String mActorName;
        int32_t mTarget = eTargetNone;
        int32_t mCommand = eCommandPlain;
        bool mbParsed = false;
        // The classic dialog system's own fields.
        int32_t mDialogData[3] = {0, 0, 0};
        float mLinePosition = 0.0f;
    };

    void ResolveStopTargets();
    // Filters not given (null) are not applied.
    void Select(ActingCommandSequence& out, const int32_t* target, const int32_t* command,
                const String* actorName) const;
    Context* InsertSorted(const Context& context);

    // Set by the scene layer: whether an agent of that name exists.
    static inline bool (*spAgentExists)(const String& name) = nullptr;

    DCArray<Context> mContexts;
};

class ActingCommandStateMachine {
public:
    using Classifier = void (*)(const String& word, String* wordClass, ActingCommandSequence::Context* context);
    using OnEnter = void (*)(const String& word, ActingCommandSequence::Context* context);

    struct State {
        Map<String, String> mTransitions;
        String mName;
        bool mbAccepting = false;
        OnEnter mpOnEnter = nullptr;
    };

    static ActingCommandStateMachine& Get();

    void AddState(const String& name, bool accepting, OnEnter onEnter);
    void AddTransition(const String& from, const String& wordClass, const String& to);
    void Reset();
    bool Feed(const String& word);

    Map<String, State> mStates;
    String mCurrentState;
    String mStartState;
    bool mbAccepting = false;
    ActingCommandSequence::Context* mpUserData = nullptr;
    Classifier mpClassifier = nullptr;
};

void ClassifyActingWord(const String& word, String* wordClass, ActingCommandSequence::Context* context);

// Known to the reflection system only as array elements; never stored.
META_TYPE_NAME(ActingCommandSequence::Context, "class ActingCommandSequence::Context");
META_CLASS_NAME(ActingCommandSequence);
META_DECLARE_BUILDER(ActingCommandSequence::Context);
META_DECLARE_BUILDER(ActingCommandSequence);
