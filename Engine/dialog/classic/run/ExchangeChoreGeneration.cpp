// An exchange's chore made from its lines: each line's actor (its language
// record's prefix) speaks through the agent the game's actor map gives it;
// the lines play one after the other, with the pauses their acting commands
// ask for or a short random one; every agent is bound to the actor who
// speaks through it.
#include "anim/ActingCommandSequence.h"
#include "anim/ActingOverridablePropOwner.h"
#include "anim/ActorAgentMapper.h"
#include "anim/Chore.h"
#include "anim/ChoreLineTrack.h"
#include "core/CRandom.h"
#include "core/Console.h"
#include "dialog/classic/DialogResource.h"
#include "dialog/classic/DialogTextUtils.h"
#include "lang/LanguageResource.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const char* const kChannel = "Dialog System";
const char* const kGenerate = "DialogExchange::GenerateChoreContents";
const char* const kPauseDefaultKey = "Acting-Command Pause Default Length";
const char* const kPauseTimeKey = "pausetime";
const char* const kStyleExtension = "style";
const char* const kLangResExtension = "langres";
// A command this close to offset 0 stands at the line's start.
constexpr float kStartTolerance = 1e-6f;
// Least distance between two line starts where a pause decides the start.
constexpr float kLeastGap = 0.011f;
// The random pause between lines without a pause command.
constexpr float kRandomPauseMin = 0.25f;
// Scaled by a random fraction and added to the minimum, so such a pause lasts between 0.25 and
// 0.35 seconds.
constexpr float kRandomPauseSpan = 0.1f;

// Takes a copy, so the caller's string keeps its case.
String Lower(String text)
{
    text.ToLower();
    return text;
}

// Goes from name to index to agent; callers read null as no agent of that name.
ChoreAgent* AgentNamed(Chore& chore, const String& name)
{
    return chore.GetAgent(chore.FindAgent(name));
}

// The pause commands of a line's text, with their place in it.
DCArray<ActingCommandSequence::Context> PauseCommands(LanguageResource& record)
{
    DCArray<ActingCommandSequence::Context> pauses;
    const String text = record.GetText();
    DCArray<String> commands;
    DCArray<Range> ranges;
    // Commands and ranges are filled in step: ranges[i] is the place of commands[i]. A command
    // that fails to parse is skipped without disturbing that pairing.
    ExtractDelimitedText(text, commands, DialogDelimiters::kActingOpen, DialogDelimiters::kActingClose, &ranges);
    for (int i = 0; i < commands.GetSize(); ++i) {
        String command = commands[i];
        command.Trim();
        ActingCommandSequence::Context context;
        if (!context.Parse(command, record.GetPrefix()))
            continue;
        // The place as a fraction of the text: a range that begins at character 30 of 120 gives
        // 0.25. A command was found in the text, so the length is not zero here.
        context.mLinePosition = float(unsigned(ranges[i].min)) / float(unsigned(text.size()));
        if (context.mCommand == ActingCommandSequence::eCommandPause)
            pauses.Add(context);
    }
    return pauses;
}

} // namespace

// Collects the lines that can be spoken, then hands the same list to three steps that clear, fill
// and bind the chore's agents. Style guides come from the caller's table when one is passed, else
// from the exchange's own.
void DialogExchange::GenerateChoreContents(Ptr<PropertySet> /*props*/, StyleGuideMap* overrides)
{
    Chore* chore = mhChore.Get();
    if (chore == nullptr) {
        ConsoleLog(0, kChannel) << kGenerate << "Error, GenerateChore called with invalid chore handle\n";
        return;
    }
    // The old contents go before a line is looked at, so an exchange without a usable line ends
    // with its chore emptied, and the return below then skips the save.
    chore->RemoveAll();
    StyleGuideMap& overrideTable = overrides != nullptr ? *overrides : mActorStyleOverrides;
    // Loaded once per actor and call; a failed load stores nothing.
    StyleGuideMap loaded;
    // The entries point at guides in the tables above and at the proxies inside the dialog lines,
    // so the list must not outlive this call.
    DCArray<LineInfo> lines;
    for (int e = 0; e < mElems.GetSize(); ++e) {
        if (mElems[e].mType != eElemLine || mpResource == nullptr)
            continue;
        DialogLine* line = mpResource->GetResLine(mElems[e].mID);
        if (line == nullptr)
            continue;
        const String actor = Lower(line->mLangResProxy.GetPrefix(false));
        if (ActorAgentMapper::IsActionActor(actor))
            continue;
        String agent = ActorAgentMapper::ActorToAgent(actor);
        // An unmapped actor speaks through an agent of its own lower-case name. After this the
        // agent is empty only when the line has no prefix at all.
        if (agent.empty()) {
            ConsoleLog(0, kChannel) << "Warning: no actor to agent map set up for agent \"" << actor << "\"\n";
            agent = actor;
        }
        StyleGuideRef* guide = nullptr;
        // The overrides win over a guide loaded earlier in this call, and that one spares a second
        // load. An actor whose guide cannot be loaded is tried and reported again for each of its
        // lines.
        if (auto it = overrideTable.find(actor); it != overrideTable.end()) {
            guide = &it->second;
        } else if (auto own = loaded.find(actor); own != loaded.end()) {
            guide = &own->second;
        } else {
            Handle<StyleGuide> handle(actor + "." + kStyleExtension);
            if (handle.Get() != nullptr) {
                guide = &loaded[actor];
                guide->SetStyleGuide(handle);
            } else {
                ConsoleLog(0, kChannel) << kGenerate << ": Error, Unable to locate style guide for actor " << actor
                                        << ".\n";
            }
        }
        // Added before the guide is checked: the tests below only log, and a line without a guide
        // still gets its place in the chore.
        lines.Add(LineInfo{agent, guide, &line->mLangResProxy});
        if (guide == nullptr)
            continue;
        if (guide->mhStyleGuide.Get() == nullptr)
            ConsoleLog(0, kChannel) << kGenerate << ": Error, Style guide handle is not set for actor " << actor
                                    << ".  Cannot process line b/c agent is unknown.\n";
        else if (agent.empty())
            ConsoleLog(0, kChannel) << kGenerate << ": Error, Style guide for actor " << actor
                                    << " unknown due to lack of actor/agent map entry.  Cannot process line b/c "
                                       "agent is unknown.\n";
    }
    if (lines.GetSize() == 0)
        return;
    // The order counts: old line tracks must be gone before new ones are added, and the binding
    // step looks up agents that the sequencing step makes.
    PrepChoreAgents(lines);
    SequenceChoreLines(lines);
    AutoActChoreAgents(lines);
    mhChore.QuickSave();
}

void DialogExchange::PrepChoreAgents(const DCArray<LineInfo>& lines)
{
    Chore* chore = mhChore.Get();
    if (chore == nullptr) {
        ConsoleLog(0, kChannel) << "DialogExchange::PrepChoreAgents"
                                << " Error - PrepChoreAgents called with a bad chore handle\n";
        return;
    }
    DCArray<String> names;
    chore->GetAgentNames(&names);
    for (int n = 0; n < names.GetSize(); ++n) {
        ChoreAgent* agent = AgentNamed(*chore, names[n]);
        if (agent == nullptr)
            continue;
        bool spoken = false;
        for (int i = 0; i < lines.GetSize() && !spoken; ++i)
            spoken = agent->GetAgentName().EqualsNoCase(lines[i].mAgentName);
        if (!spoken)
            continue;
        agent->mAABinding.mActorName = Symbol(String());
        agent->mAABinding.mAgentName = Symbol(String());
        // The line tracks go; the agent's other tracks stay.
        for (int r = 0; r < agent->GetNumResources();) {
            // The index r moves on only past a track that stays. After a removal the loop counts
            // on the agent's list having closed up, so the next track is now at r. An invalid
            // index is stepped over like a kept track.
            const int32_t index = agent->GetResourceIndex(r);
            ChoreResource* track = chore->IsValidResourceIndex(index) ? chore->GetResource(index) : nullptr;
            if (track != nullptr && track->mResName.GetExtension().EqualsNoCase(String(kLangResExtension)))
                chore->RemoveResource(index);
            else
                ++r;
        }
    }
}

// Places the lines on a running clock that stands at the end of the line before. Pauses at a
// line's start delay that line; pauses further in are added up and delay the next one. With line A
// lasting 2.0 s and holding a 0.5 s pause mid-text, and line B opening with a 1.0 s pause, B
// starts at 2.0 + 0.5 + 1.0 = 3.5 s.
void DialogExchange::SequenceChoreLines(const DCArray<LineInfo>& lines)
{
    Chore* chore = mhChore.Get();
    if (chore == nullptr)
        return;
    std::vector<DCArray<ActingCommandSequence::Context>> pauses(size_t(lines.GetSize()));
    for (int i = 0; i < lines.GetSize(); ++i)
        if (LanguageResource* record = lines[i].mpLangResProxy->GetResource())
            pauses[size_t(i)] = PauseCommands(*record);
    const float defaultPause = ActingKeys::PreferenceFloat(kPauseDefaultKey, 1.0f);

    float clock = 0.0f;
    float previousStart = 0.0f;
    float carry = 0.0f;
    bool carried = false;
    bool anyTrack = false;
    for (int i = 0; i < lines.GetSize(); ++i) {
        float pre = 0.0f;
        float post = 0.0f;
        bool hasPre = false;
        bool hasPost = false;
        for (const ActingCommandSequence::Context& pause : pauses[size_t(i)]) {
            // A pause without a time of its own keeps the preference's length.
            float seconds = defaultPause;
            pause.FindFloat(kPauseTimeKey, &seconds);
            if (std::fabs(pause.mLinePosition) <= kStartTolerance) {
                pre += seconds;
                hasPre = true;
            } else {
                post += seconds;
                hasPost = true;
            }
        }
        LanguageResource* record = lines[i].mpLangResProxy->GetResource();
        // A skipped line leaves clock and carry alone, so a pause carried from the line before
        // passes to the next line that has a record. The index still counts it: a line after a
        // skipped first one gets the random pause.
        if (record == nullptr)
            continue;
        // Generation starts from an empty chore: the speaker's agent is made
        // with its first line.
        ChoreAgent* agent = AgentNamed(*chore, lines[i].mAgentName);
        if (agent == nullptr) {
            agent = chore->AddAgent();
            agent->mAgentName = lines[i].mAgentName;
        }
        if (hasPre)
            carry += pre;
        if (hasPre || carried) {
            clock += carry;
            // Keeps the starts in order when a pause is negative. After a 2 s line at 0, a pause
            // of -3 s gives -1, which is raised to 0.011; for the first line the floor is 0.
            clock = std::max(clock, previousStart + (i == 0 ? 0.0f : kLeastGap));
        } else if (i > 0) {
            clock += kRandomPauseMin + kRandomPauseSpan * float(CRandom::Rand()) / float(CRandom::kRandMax);
        }
        previousStart = clock;
        carry = 0.0f;
        carried = false;
        ChoreResource* track = AddTurnTrack(*chore, record->GetResourceName(), clock, record->GetLength());
        // The agent refers to tracks by their index in the chore, and the new track is the last
        // one.
        agent->AddResource(chore->GetNumResources() - 1);
        if (hasPost) {
            carry = post;
            carried = true;
        }
        clock += track->mResLength;
        anyTrack = true;
    }
    // The chore lasts until its last line has been said.
    if (anyTrack)
        chore->SetLength(-1.0f);
}

// Binds each speaking agent to the actor of its first line. Later lines of another actor on the
// same agent change nothing and only log a warning.
void DialogExchange::AutoActChoreAgents(const DCArray<LineInfo>& lines)
{
    Chore* chore = mhChore.Get();
    if (chore == nullptr) {
        ConsoleLog(0, kChannel) << "DialogExchange::AutoActChoreAgents"
                                << ": Error, called with invalid chore handle\n";
        return;
    }
    for (int i = 0; i < lines.GetSize(); ++i) {
        // Lines without a record made no agent.
        ChoreAgent* agent = AgentNamed(*chore, lines[i].mAgentName);
        if (agent == nullptr)
            continue;
        const String actor = lines[i].mpLangResProxy->GetPrefix(false);
        if (ActorAgentMapper::IsActionActor(actor))
            continue;
        ActorAgentBinding& binding = agent->mAABinding;
        // A zero hash marks an agent that has no actor yet.
        if (binding.mActorName.mCrc64 == 0) {
            binding.mActorName = Symbol(actor);
            binding.mAgentName = Symbol(chore->mName);
        } else if (binding.mActorName != Symbol(actor)) {
            // Symbols keep no text: the bound actor prints empty.
            const String bound = String();
            ConsoleLog(0) << "Warning - In Chore \"" << mhChore.GetObjectName() << "\", Chore agent \""
                          << agent->GetAgentName() << "\" is associated with more than one actor: \"" << bound
                          << "\" and \"" << actor << "\".  Chore will use \"" << bound << "\".\n";
        }
    }
}
