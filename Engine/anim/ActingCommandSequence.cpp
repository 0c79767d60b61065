/*
 * Turns the text of an acting command into a Context: an actor, a target, a command and a map of
 * text parameters. Context::Parse splits the text and feeds the words to one shared state machine,
 * which classifies each word, follows the transition for that class and lets the entered state's
 * function write into the Context. The text counts as parsed when the machine ends in an accepting
 * state. The sequence methods work on lists of such Contexts: they give bare stops a target,
 * filter, and insert by line position.
 */
#include "anim/ActingCommandSequence.h"

#include "anim/ActorAgentMapper.h"
#include "anim/StyleGuide.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using Context = ActingCommandSequence::Context;

namespace {

// Command texts longer than this are cut: the splitter's buffer is 512
// bytes with its terminating zero.
constexpr size_t kMaxCommandText = 511;

// The palette class of the context's actor named by the word, through the
// actor's style guide and its override; null when any of it is missing.
ActingPaletteClass* FindActorClass(const String& word, const Context* context)
{
    if (context == nullptr || context->mActorName.empty())
        return nullptr;
    Handle<StyleGuide> guide(context->mActorName + String(".style"));
    if (guide.Get() == nullptr)
        return nullptr;
    // The override is looked up by the actor's own guide, so an actor whose guide does not load
    // gets no class at all. A replacement that does not load leaves the actor's own guide in use.
    Handle<StyleGuide> replacement = StyleGuideMapper::GetOverride(guide);
    StyleGuide* used = guide.Get();
    if (!replacement.IsEmpty() && replacement.Get() != nullptr)
        used = replacement.Get();
    return used->FindPaletteClass(word);
}

// strtod narrowed to float; beyond the float range it becomes infinite.
float ReadFloat(const String& text)
{
    // A double outside the float range has no defined conversion to float, so both ends are caught
    // before the cast. Text that starts with no number gives 0.
    const double value = std::strtod(text.c_str(), nullptr);
    if (value > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (value < -std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

bool IsNumberWord(const String& word)
{
    // strtod gives 0 for "look" as well as for "0", so zero is told apart by its spelling, and
    // only these three spellings count. It also stops at the first character it cannot use: "2nd"
    // reads as 2 and is a number word.
    const float value = ReadFloat(word);
    return std::fabs(value) > 0.000001f || word == "0" || word == ".0" || word == "0.0";
}

void SetParameter(Context* context, const char* key, const String& value)
{
    context->mParameters[String(key)] = value;
}

void EnterActor(const String& word, Context* context)
{
    // Replaces the actor name Parse was given, so palette classes later in the same text are
    // looked up in this actor's guide.
    context->mActorName = word;
    context->mActorName.ToUpper();
}
// Serves LOOK and STOPLOOK alike: only the target changes, so the stop command set on entering
// STOP survives "stop looking". EnterAct does the same for acting.
void EnterLook(const String&, Context* context) { context->mTarget = ActingCommandSequence::eTargetLook; }
void EnterAct(const String&, Context* context) { context->mTarget = ActingCommandSequence::eTargetAct; }
void EnterStop(const String&, Context* context) { context->mCommand = ActingCommandSequence::eCommandStop; }
void EnterPause(const String&, Context* context) { context->mCommand = ActingCommandSequence::eCommandPause; }
void EnterSilent(const String&, Context* context) { context->mCommand = ActingCommandSequence::eCommandSilent; }
void EnterNothing(const String&, Context*) {}
void EnterNatLangMod(const String& word, Context* context)
{
    String lower = word;
    lower.ToLower();
    SetParameter(context, "natlangmod", lower);
}
void EnterPalClass(const String& word, Context* context)
{
    // A class can be named without the word "act", as in a bare class or a stop followed by one,
    // so the target is set here too.
    context->mTarget = ActingCommandSequence::eTargetAct;
    ActingPaletteClass* paletteClass = FindActorClass(word, context);
    // The class's own name is stored in place of the typed word, since ParametersContainedIn
    // compares values exactly.
    SetParameter(context, "palclass", paletteClass != nullptr ? paletteClass->mName : word);
}
void EnterLookTarget(const String& word, Context* context)
{
    String target = word;
    // Actor names are stored in upper case, as EnterActor does; agents and "cam" keep their
    // spelling.
    if (ActorAgentMapper::IsActor(word))
        target.ToUpper();
    SetParameter(context, "looktarget", target);
}
void EnterPauseTime(const String& word, Context* context) { SetParameter(context, "pausetime", word); }
void EnterImmediately(const String&, Context* context)
{
    // "immediately" becomes a pause of time 0, so readers need no separate case for it.
    context->mCommand = ActingCommandSequence::eCommandPause;
    SetParameter(context, "pausetime", String("0"));
}
void EnterLineLength(const String& word, Context* context) { SetParameter(context, "linelength", word); }
void EnterAlias(const String&, Context* context) { context->mCommand = ActingCommandSequence::eCommandAlias; }
void EnterAliasID(const String& word, Context* context) { SetParameter(context, "aliasid", word); }

void Build(ActingCommandStateMachine& machine)
{
    machine.mpClassifier = &ClassifyActingWord;
    const struct {
        const char* mName;
        bool mbAccepting;
        ActingCommandStateMachine::OnEnter mpOnEnter;
    } kStates[] = {
        {"START", false, nullptr},
        {"ACTOR", false, &EnterActor},
        {"LOOK", false, &EnterLook},
        {"ACT", false, &EnterAct},
        {"STOP", true, &EnterStop},
        {"PAUSE", true, &EnterPause},
        {"SILENT", true, &EnterSilent},
        {"STOPLOOK", true, &EnterLook},
        {"STOPACT", true, &EnterAct},
        {"LOOKPREPOSITION", false, &EnterNothing},
        {"NATLANGMOD", false, &EnterNatLangMod},
        {"PALCLASS", true, &EnterPalClass},
        {"LOOKTARGET", true, &EnterLookTarget},
        {"MODPALCLASS", true, &EnterPalClass},
        {"PAUSETIME", true, &EnterPauseTime},
        {"IMMEDIATELY", true, &EnterImmediately},
        {"LINELENGTH", true, &EnterLineLength},
        {"ALIAS", false, &EnterAlias},
        {"ALIASID", true, &EnterAliasID},
    };
    // States go in before transitions, because AddTransition drops a transition whose from state
    // does not exist yet.
    for (const auto& state : kStates)
        machine.AddState(String(state.mName), state.mbAccepting, state.mpOnEnter);
    machine.mStartState = String("START");
    // Each row is from state, word class, to state. "stop looking at" and then an agent's name
    // goes STOP, STOPLOOK, LOOKPREPOSITION, LOOKTARGET, giving a stop command, a look target and
    // the parameter "looktarget". Ending at "at" is no parse, as LOOKPREPOSITION is not accepting.
    const char* const kTransitions[][3] = {
        {"START", "actor", "ACTOR"},
        {"START", "look", "LOOK"},
        {"START", "act", "ACT"},
        {"START", "palclass", "PALCLASS"},
        {"START", "stop", "STOP"},
        {"START", "natlangmod", "NATLANGMOD"},
        {"START", "pause", "PAUSE"},
        {"START", "immediately", "IMMEDIATELY"},
        {"START", "silent", "SILENT"},
        {"START", "alias", "ALIAS"},
        {"PAUSE", "float", "PAUSETIME"},
        {"SILENT", "float", "LINELENGTH"},
        {"ACTOR", "look", "LOOK"},
        {"ACTOR", "act", "ACT"},
        {"ACTOR", "palclass", "PALCLASS"},
        {"ACTOR", "stop", "STOP"},
        {"ACTOR", "natlangmod", "NATLANGMOD"},
        {"LOOK", "preposition", "LOOKPREPOSITION"},
        {"LOOK", "agent", "LOOKTARGET"},
        {"LOOK", "actor", "LOOKTARGET"},
        {"LOOK", "cam", "LOOKTARGET"},
        {"ACT", "natlangmod", "NATLANGMOD"},
        {"ACT", "palclass", "PALCLASS"},
        {"STOP", "look", "STOPLOOK"},
        {"STOP", "act", "STOPACT"},
        {"STOP", "palclass", "PALCLASS"},
        {"STOP", "natlangmod", "NATLANGMOD"},
        {"STOPLOOK", "preposition", "LOOKPREPOSITION"},
        {"STOPLOOK", "agent", "LOOKTARGET"},
        {"STOPLOOK", "actor", "LOOKTARGET"},
        {"STOPLOOK", "cam", "LOOKTARGET"},
        {"STOPACT", "natlangmod", "NATLANGMOD"},
        {"STOPACT", "palclass", "PALCLASS"},
        {"LOOKPREPOSITION", "agent", "LOOKTARGET"},
        {"LOOKPREPOSITION", "actor", "LOOKTARGET"},
        {"LOOKPREPOSITION", "cam", "LOOKTARGET"},
        {"NATLANGMOD", "palclass", "MODPALCLASS"},
        {"ALIAS", "float", "ALIASID"},
    };
    for (const auto& transition : kTransitions)
        machine.AddTransition(String(transition[0]), String(transition[1]), String(transition[2]));
}

// Words at blanks and commas; runs of separators give no empty word.
std::vector<String> SplitWords(const String& text)
{
    std::vector<String> words;
    const size_t length = std::min(text.size(), kMaxCommandText);
    size_t start = 0;
    // Runs one step past the last character so that the final word is closed too. In "look, at"
    // the comma closes "look", the blank finds start equal to i and adds nothing, and the end
    // closes "at".
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || text[i] == ' ' || text[i] == ',') {
            if (i > start)
                words.push_back(String(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    return words;
}

// Parses neither overlap nor nest: the machine holds one parse's state.
bool sParsing = false;

} // namespace

void ClassifyActingWord(const String& word, String* wordClass, Context* context)
{
    // Stays null when no test claims the word, which is then its own class. That is how "pause",
    // "immediately", "alias" and "cam" reach their transitions.
    const char* found = nullptr;
    auto any = [&word](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (word.EqualsNoCase(String(name)))
                return true;
        }
        return false;
    };
    // The first match wins, so an actor or agent named like a keyword hides that keyword. Palette
    // classes come last and depend on the actor known so far. Without the spAgentExists hook no
    // word is an agent.
    if (ActorAgentMapper::IsActor(word))
        found = "actor";
    else if (ActingCommandSequence::spAgentExists != nullptr && ActingCommandSequence::spAgentExists(word))
        found = "agent";
    else if (any({"look", "looking"}))
        found = "look";
    else if (any({"act", "acting"}))
        found = "act";
    else if (any({"stop"}))
        found = "stop";
    else if (any({"s"}))
        found = "silent";
    else if (any({"slightly", "very"}))
        found = "natlangmod";
    else if (any({"at", "towards", "in", "on"}))
        found = "preposition";
    else if (IsNumberWord(word))
        found = "float";
    else if (FindActorClass(word, context) != nullptr)
        found = "palclass";
    *wordClass = found != nullptr ? String(found) : word;
}

ActingCommandStateMachine& ActingCommandStateMachine::Get()
{
    // Built on the first call and never deleted. All parses share it, which is why Parse guards it
    // with sParsing.
    static ActingCommandStateMachine* sMachine = [] {
        auto* machine = new ActingCommandStateMachine();
        Build(*machine);
        return machine;
    }();
    return *sMachine;
}

void ActingCommandStateMachine::AddState(const String& name, bool accepting, OnEnter onEnter)
{
    // The first definition of a name stays; a repeated one is ignored whole.
    if (mStates.count(name) != 0)
        return;
    State& state = mStates[name];
    state.mName = name;
    state.mbAccepting = accepting;
    state.mpOnEnter = onEnter;
}

void ActingCommandStateMachine::AddTransition(const String& from, const String& wordClass, const String& to)
{
    // The to state is not checked here; if it is unknown, Feed refuses the word on reaching it. A
    // second transition for the same state and class replaces the first.
    auto it = mStates.find(from);
    if (it != mStates.end())
        it->second.mTransitions[wordClass] = to;
}

void ActingCommandStateMachine::Reset()
{
    // The start state's entry function is not run, and mpUserData is left for Parse to set.
    mCurrentState = mStartState;
    auto it = mStates.find(mStartState);
    mbAccepting = it != mStates.end() && it->second.mbAccepting;
}

bool ActingCommandStateMachine::Feed(const String& word)
{
    // Every refusal returns before the state or the acceptance changes and before an entry
    // function runs, so Parse can offer the same word again as part of a longer one.
    auto current = mStates.find(mCurrentState);
    if (current == mStates.end())
        return false;
    String wordClass = word;
    if (mpClassifier != nullptr)
        mpClassifier(word, &wordClass, mpUserData);
    auto transition = current->second.mTransitions.find(wordClass);
    if (transition == current->second.mTransitions.end())
        return false;
    auto next = mStates.find(transition->second);
    if (next == mStates.end())
        return false;
    mCurrentState = next->second.mName;
    mbAccepting = next->second.mbAccepting;
    // The entry function gets the word as fed, not its class, since names and numbers are taken
    // from it.
    if (next->second.mpOnEnter != nullptr)
        next->second.mpOnEnter(word, mpUserData);
    return true;
}

bool Context::Parse(const String& text, const String& actorName)
{
    // The default actor, until an actor word in the text replaces it. Target, command and
    // parameters are not cleared here, so those of an earlier parse into the same Context remain.
    mActorName = actorName;
    if (sParsing) {
        mbParsed = false;
        return false;
    }
    sParsing = true;
    ActingCommandStateMachine& machine = ActingCommandStateMachine::Get();
    machine.mpUserData = this;
    machine.Reset();
    // Holds the unplaced words as runs that all end at the latest word, longest first, so names of
    // several words can match. For an agent "old oak tree", "old" waits, then "old oak" and "oak",
    // and "tree" completes the first run. Once something is placed, the words still waiting are
    // dropped.
    std::vector<String> pending;
    for (const String& word : SplitWords(text)) {
        bool placed = machine.Feed(word);
        for (size_t i = 0; !placed && i < pending.size(); ++i) {
            pending[i] += String(" ") + word;
            placed = machine.Feed(pending[i]);
        }
        if (placed)
            pending.clear();
        else
            pending.push_back(word);
    }
    // Only the last state reached decides. Unplaced words at the end do not undo it: "stop"
    // followed by an unknown word still parses as a stop.
    mbParsed = machine.mbAccepting;
    machine.mpUserData = nullptr;
    sParsing = false;
    return mbParsed;
}

bool Context::ParametersContainedIn(const Context& other) const
{
    // One-sided: extra parameters in other do not matter, and an empty map is contained in any
    // other.
    for (const auto& [key, value] : mParameters) {
        auto it = other.mParameters.find(key);
        if (it == other.mParameters.end() || it->second != value)
            return false;
    }
    return true;
}

bool Context::MatchesStop(const Context& other) const
{
    if (!mActorName.EqualsNoCase(other.mActorName))
        return false;
    // Either side may be the stop, but exactly one must be and the other must be plain; two stops
    // never match.
    const Context* stop = nullptr;
    const Context* plain = nullptr;
    if (mCommand == eCommandStop && other.mCommand == eCommandPlain) {
        stop = this;
        plain = &other;
    } else if (mCommand == eCommandPlain && other.mCommand == eCommandStop) {
        stop = &other;
        plain = this;
    } else {
        return false;
    }
    // A stop may say less than the command it ends, but not more. With palclass "happy" it matches
    // a plain command that also has natlangmod "very"; a stop with both does not match one with
    // the class alone.
    if (stop->mTarget != eTargetNone && stop->mTarget != plain->mTarget)
        return false;
    return stop->ParametersContainedIn(*plain);
}

const String* Context::FindParameter(const char* key) const
{
    // The result points into this Context's map and must not outlive it.
    auto it = mParameters.find(String(key));
    return it != mParameters.end() ? &it->second : nullptr;
}

bool Context::FindFloat(const char* key, float* out) const
{
    // A missing key leaves out untouched, so a caller's default survives. A value that is no
    // number still returns true, with 0.
    const String* value = FindParameter(key);
    if (value != nullptr)
        *out = ReadFloat(*value);
    return value != nullptr;
}

bool Context::FindInt(const char* key, int32_t* out) const
{
    const String* value = FindParameter(key);
    // Reads decimal digits up to the first other character, so "1.5" gives 1.
    if (value != nullptr)
        *out = static_cast<int32_t>(std::strtol(value->c_str(), nullptr, 10));
    return value != nullptr;
}

bool Context::FindUnsigned(const char* key, uint32_t* out) const
{
    const String* value = FindParameter(key);
    if (value != nullptr)
        *out = static_cast<uint32_t>(std::strtoul(value->c_str(), nullptr, 10));
    // strtoul accepts a minus sign and wraps, so "-1" gives 4294967295.
    return value != nullptr;
}

bool Context::FindString(const char* key, String* out) const
{
    const String* value = FindParameter(key);
    if (value != nullptr)
        *out = *value;
    return value != nullptr;
}

void ActingCommandSequence::ResolveStopTargets()
{
    for (int i = 0; i < mContexts.GetSize(); ++i) {
        Context& stop = mContexts[i];
        if (stop.mCommand != eCommandStop || stop.mTarget != eTargetNone)
            continue;
        // Searches backwards, so the nearest earlier match wins: after a look and then an act of
        // the same actor, a bare stop gets the act target. Earlier stops are passed over, as
        // MatchesStop needs a plain command. With no match the target stays none.
        for (int j = i - 1; j >= 0; --j) {
            if (stop.MatchesStop(mContexts[j])) {
                stop.mTarget = mContexts[j].mTarget;
                break;
            }
        }
    }
}

void ActingCommandSequence::Select(ActingCommandSequence& out, const int32_t* target, const int32_t* command,
                                   const String* actorName) const
{
    // Cleared before the loop reads mContexts, so out must not be this sequence itself. A null
    // filter lets every value through.
    out.mContexts.ClearElements();
    for (const Context& context : mContexts) {
        if (target != nullptr && context.mTarget != *target)
            continue;
        if (command != nullptr && context.mCommand != *command)
            continue;
        if (actorName != nullptr && !context.mActorName.EqualsNoCase(*actorName))
            continue;
        out.mContexts.Add(context);
    }
}

Context* ActingCommandSequence::InsertSorted(const Context& context)
{
    int index = mContexts.GetSize();
    for (int i = 0; i < mContexts.GetSize(); ++i) {
        // Strictly greater, so a Context goes behind those with the same position: 2 put into 1,
        // 2, 2, 5 lands at index 3. This relies on the array being sorted already.
        if (mContexts[i].mLinePosition > context.mLinePosition) {
            index = i;
            break;
        }
    }
    const int before = mContexts.GetSize();
    mContexts.AddElement(index, nullptr, &context, nullptr);
    // An array that did not grow means the insertion failed, and null is returned. The pointer
    // otherwise leads into the array, so use it before the array changes again.
    return mContexts.GetSize() > before ? &mContexts[index] : nullptr;
}

META_DEFINE_BUILDER(ActingCommandSequence::Context)
{
    // Only the function table is set; no members are described.
    description.mpVTable = MetaObjectFunctions<ActingCommandSequence::Context>::Table();
}

META_DEFINE_BUILDER(ActingCommandSequence)
{
    description.mpVTable = MetaObjectFunctions<ActingCommandSequence>::Table();
}
