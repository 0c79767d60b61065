// dlogmake: writes dialog graphs ("dlog") from a readable description, the
// same bytes every time. Used for the demo game's dialogs.
//
//   dlogmake DESCRIPTION OUTPUT-FOLDER
//
// One statement per line; "#" starts a comment; a value with blanks is
// quoted ("\"" and "\\" stand for a quote and a backslash).
//
//   dlog NAME.dlog ID [lines=localized]
//                              starts a graph with that id, written as
//                              OUTPUT-FOLDER/NAME.dlog; its objects take the
//                              ids that follow, in the order they appear;
//                              with lines=localized its lines are those of
//                              the language database NAME_LANGUAGE.landb of
//                              the current language's localized folder
//   folder NAME                starts a folder of the graph
//   chain NAME                 a chain head of the folder; the nodes that
//                              follow make its chain
//   node KIND NAME [KEY=VALUE ...]
//                              appends a node to the chain being made
//   choice NAME [visible=TEXT] a choice of the last Choices node; the nodes
//                              that follow make its chain, up to "end"
//   end                        goes back to the chain the choice hangs from
//
// Kinds and their keys: start, exit, marker; exchange (chore=NAME, line=ID:
// one line of that language line id, repeatable); choices; jump (to=NAME, a
// node of the graph); script (text=TEXT, blocking=0|1); notes (text=TEXT);
// text (line=ID); chore (chore=NAME, priority=N); wait (input=1: it waits
// for a choice to be taken); cancel (group=N). A choice with input=1 waits
// to be selected by script; without it, it is taken as soon as offered.
// Every kind also takes visible=TEXT (its script visibility condition) and
// prop:KEY=N (an int user property). A description with a fault writes
// nothing.
#include "ResourceFile.h"

#include "anim/ChoreDescriptions.h"
#include "dialog/graph/DlgGraphDescriptions.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A line split into words; quoted words may hold blanks.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    // A # starts a comment only where a word would begin, so a#b stays one word. Quotes may open
    // in the middle of a word and are dropped from it: visible="a b" comes out as the single word
    // visible=a b, and "" alone gives an empty word.
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at >= line.size() || line[at] == '#')
            break;
        std::string word;
        bool quoted = false;
        while (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'))) {
            const char c = line[at++];
            if (c == '"') {
                quoted = !quoted;
            } else if (quoted && c == '\\' && at < line.size()) {
                // Inside quotes a backslash takes the next character as it is, so an escaped quote
                // does not close the word. Outside quotes a backslash is an ordinary character.
                word += line[at++];
            } else {
                word += c;
            }
        }
        if (quoted) {
            error = "a quote is not closed";
            return false;
        }
        words.push_back(word);
    }
    return true;
}

bool ReadNumber(const std::string& text, uint64_t& value)
{
    // At most 19 digits are let through: the largest such number, 9999999999999999999, still fits
    // 64 bits, so std::stoull cannot throw. Signs, blanks and an empty text are refused.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoull(text);
    return true;
}

// One dlog statement's output while it is built. The Dlg is held by pointer, so it keeps its
// address when the vector of graphs grows and moves its elements.
struct Graph {
    std::string mFile;
    std::unique_ptr<Dlg> mpDlg;
    // The last id given out, not the next free one: it starts at the graph's own id and is raised
    // before each use.
    uint64_t mNextID = 0;
    // Jumps and the names they go to, resolved when the graph is complete.
    std::vector<std::pair<DlgNodeJump*, std::string>> mJumps;
};

// Turns statements into graphs as they are read. Only the last graph in mGraphs is open; the
// folder, chain and choices pointers refer to objects of that graph, and a new statement attaches
// to the current ones. After the last statement Finish(error) must run, since it resolves the last
// graph's jumps.
class Builder {
public:
    bool Statement(const std::vector<std::string>& words, std::string& error);
    bool Finish(std::string& error);
    std::vector<Graph>& Graphs() { return mGraphs; }

private:
    // The chain being made: its head, and its last node so far.
    struct Chain {
        DlgChild* mpHead = nullptr;
        DlgNode* mpLast = nullptr;
    };

    // Needs an open graph. After dlog x.dlog 1000 a folder gets 1001, its chain head 1002, a wait
    // node 1003 and that node's input=1 condition 1004, so a statement put in between shifts the
    // later ids of its graph.
    DlgObjID NextID() { return DlgObjID(++mGraphs.back().mNextID); }
    DlgCondition* NewInputCondition()
    {
        auto* condition = new DlgConditionInput();
        condition->mDlgObjID = NextID();
        return condition;
    }
    bool Node(const std::vector<std::string>& words, std::string& error);
    bool Choice(const std::vector<std::string>& words, std::string& error);
    bool Finish(Graph& graph, std::string& error);

    std::vector<Graph> mGraphs;
    // Null until the open graph has a folder; chain statements are refused while it is.
    DlgFolder* mpFolder = nullptr;
    // A stack: the bottom chain comes from a chain statement, each one above it from a choice, and
    // nodes are appended to the top one.
    std::vector<Chain> mChains;
    // The choices node made last in the open graph, in whatever chain; null before the first.
    DlgNodeChoices* mpChoices = nullptr;
};

DlgNode* NewNode(const std::string& kind)
{
    // The casts give each lambda the return type DlgNode*, without which it would not convert to
    // the map's function pointer type.
    static const std::map<std::string, DlgNode* (*)()> kKinds = {
        {"start", [] { return static_cast<DlgNode*>(new DlgNodeStart()); }},
        {"exit", [] { return static_cast<DlgNode*>(new DlgNodeExit()); }},
        {"marker", [] { return static_cast<DlgNode*>(new DlgNodeMarker()); }},
        {"exchange", [] { return static_cast<DlgNode*>(new DlgNodeExchange()); }},
        {"choices", [] { return static_cast<DlgNode*>(new DlgNodeChoices()); }},
        {"jump", [] { return static_cast<DlgNode*>(new DlgNodeJump()); }},
        {"script", [] { return static_cast<DlgNode*>(new DlgNodeScript()); }},
        {"notes", [] { return static_cast<DlgNode*>(new DlgNodeNotes()); }},
        {"text", [] { return static_cast<DlgNode*>(new DlgNodeText()); }},
        {"chore", [] { return static_cast<DlgNode*>(new DlgNodeChore()); }},
        {"wait", [] { return static_cast<DlgNode*>(new DlgNodeWait()); }},
        {"cancel", [] { return static_cast<DlgNode*>(new DlgNodeCancelChoices()); }},
    };
    auto found = kKinds.find(kind);
    return found != kKinds.end() ? found->second() : nullptr;
}

// A key shared by every node and child, or false when it is not one.
bool CommonKey(const std::string& key, const std::string& value, DlgVisibilityConditions& visibility,
               DlgObjectProps& props, std::string& error, bool& handled)
{
    // There are three outcomes: false with error set for a bad value, true with handled set for a
    // key taken here, and true with handled cleared for a key the caller must judge itself.
    handled = true;
    if (key == "visible") {
        visibility.mScriptVisCond = String(value.c_str());
        return true;
    }
    if (key.rfind("prop:", 0) == 0 && key.size() > 5) {
        uint64_t number = 0;
        // ReadNumber takes digits only, so the sign is split off first. The limit applies to the
        // magnitude, which gives a range of -2147483647 to 2147483647: prop:a=-5 reads 5 and
        // stores -5. A lone minus leaves an empty text and is refused.
        const bool negative = !value.empty() && value[0] == '-';
        if (!ReadNumber(negative ? value.substr(1) : value, number) || number > 0x7FFFFFFF) {
            error = "prop:" + key.substr(5) + " takes an int";
            return false;
        }
        const int32_t stored = negative ? -static_cast<int32_t>(number) : static_cast<int32_t>(number);
        props.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<int>(Symbol(key.substr(5).c_str()), &stored, true);
        props.mFlags.Set(DlgObjectProps::eUserProps);
        return true;
    }
    handled = false;
    return true;
}

bool Builder::Node(const std::vector<std::string>& words, std::string& error)
{
    // Both dlog and folder empty the stack, so each folder needs a chain statement before its
    // first node.
    if (mChains.empty()) {
        error = "a node outside a chain";
        return false;
    }
    if (words.size() < 3) {
        error = "node KIND NAME [KEY=VALUE ...]";
        return false;
    }
    DlgNode* node = NewNode(words[1]);
    if (node == nullptr) {
        error = "no node kind " + words[1];
        return false;
    }
    Graph& graph = mGraphs.back();
    node->mDlgObjID = NextID();
    node->mName = Symbol(words[2].c_str());
    // Indexed by id and name.
    graph.mpDlg->AddNode(node);
    const uint32_t flags = node->ClassFlags();
    // Acts are tested first, so a class with both flags counts as an action. Finish copies this
    // type into the link of each jump that goes to the node.
    node->SetChainContextTypeID(flags & eDlgClassActs ? eDlgChainAction
                                : flags & eDlgClassData ? eDlgChainData
                                                        : eDlgChainUnspecified);
    Chain& chain = mChains.back();
    // Neighbours are linked by id in both directions. The first node points back to the head, a
    // folder child or a choice, and the head links to it; a later node is tied to the one before
    // it.
    if (chain.mpLast == nullptr) {
        node->mFlags.Set(DlgNode::kFirstInChain);
        node->mPrev.SetID(chain.mpHead->mDlgObjID);
        chain.mpHead->SetLink(node->mDlgObjID);
    } else {
        node->mPrev.SetID(chain.mpLast->mDlgObjID);
        chain.mpLast->mNext.SetID(node->mDlgObjID);
    }
    chain.mpLast = node;
    if (node->GetTypeID() == 1)
        mpChoices = static_cast<DlgNodeChoices*>(node);

    for (size_t i = 3; i < words.size(); ++i) {
        // The first equals sign splits the word, so a value may hold more of them: visible=a==1
        // gives the key visible and the value a==1.
        const size_t equals = words[i].find('=');
        if (equals == std::string::npos) {
            error = "KEY=VALUE expected, not " + words[i];
            return false;
        }
        const std::string key = words[i].substr(0, equals);
        const std::string value = words[i].substr(equals + 1);
        bool handled = false;
        if (!CommonKey(key, value, node->mVisCond, node->mDlgObjectProps, error, handled))
            return false;
        if (handled)
            continue;
        uint64_t number = 0;
        // A value that is no number is not refused yet, since text and name keys take it as it is.
        // The bound keeps the casts to uint32_t exact; priority and group test for the smaller int
        // range themselves.
        const bool isNumber = ReadNumber(value, number) && number <= 0xFFFFFFFF;
        // The type number guards each cast below, so a key reaches a field only on the kind of
        // node that has it. An unknown key, a key of another kind and a value out of range all end
        // in the last branch.
        const int32_t type = node->GetTypeID();
        if (type == 4 && key == "chore") {
            static_cast<DlgNodeExchange*>(node)->mhChore = Handle<Chore>(String(value.c_str()));
        } else if (type == 4 && key == "line" && isNumber) {
            auto* exchange = static_cast<DlgNodeExchange*>(node);
            DlgLineCollection* lines = exchange->GetLineCollection();
            // This id comes from the line collection, apart from the graph's count, and the entry
            // refers to the line by it. The keys line=7 line=9 add two lines with language ids 7
            // and 9, and two entries in that order.
            const int32_t id = lines->GetNextUniqueID(true);
            DlgLine& line = lines->mLines[id];
            line.miUniqueID = id;
            line.mLangResProxy.mID = static_cast<uint32_t>(number);
            exchange->mEntries.Add({id, DlgNodeExchange::Entry::eLine});
        } else if (type == 7 && key == "to") {
            // The target may come later in the description, so only its name is kept until Finish.
            // If to= is given twice the later one wins, as Finish goes through the list in order.
            graph.mJumps.push_back({static_cast<DlgNodeJump*>(node), value});
        } else if (type == 9 && key == "text") {
            static_cast<DlgNodeScript*>(node)->mScriptText = String(value.c_str());
        } else if (type == 9 && key == "blocking" && (value == "0" || value == "1")) {
            static_cast<DlgNodeScript*>(node)->mbBlocking = value == "1";
        } else if (type == 14 && key == "text") {
            static_cast<DlgNodeNotes*>(node)->mNoteText = String(value.c_str());
        } else if (type == 12 && key == "line" && isNumber) {
            static_cast<DlgNodeText*>(node)->mLangResProxy.mID = static_cast<uint32_t>(number);
        } else if (type == 3 && key == "chore") {
            static_cast<DlgNodeChore*>(node)->mChore = Handle<Chore>(String(value.c_str()));
        } else if (type == 3 && key == "priority" && isNumber && number <= 0x7FFFFFFF) {
            static_cast<DlgNodeChore*>(node)->mPriority = static_cast<int32_t>(number);
        } else if (type == 13 && key == "input" && value == "1") {
            static_cast<DlgNodeWait*>(node)->mConditions.Add(Ptr<DlgCondition>(NewInputCondition()));
        } else if (type == 15 && key == "group" && isNumber && number <= 0x7FFFFFFF) {
            static_cast<DlgNodeCancelChoices*>(node)->mCancelGroup = static_cast<int32_t>(number);
        } else {
            error = "a " + words[1] + " node takes no " + words[i];
            return false;
        }
    }
    return true;
}

bool Builder::Choice(const std::vector<std::string>& words, std::string& error)
{
    // Passes when the innermost chain ends in the latest choices node: right after that node, or
    // after an end that returned to it. A choice just opened has no last node, so the next choice
    // needs an end first. The null test matters because a fresh chain's mpLast is null as well.
    if (mpChoices == nullptr || mChains.empty() || mChains.back().mpLast != mpChoices) {
        error = "a choice that follows no choices node";
        return false;
    }
    if (words.size() < 2) {
        error = "choice NAME [visible=TEXT]";
        return false;
    }
    auto* choice = new DlgChoice();
    mpChoices->mChoices.AddChild(choice);
    choice->mDlgObjID = NextID();
    choice->mName = Symbol(words[1].c_str());
    for (size_t i = 2; i < words.size(); ++i) {
        const size_t equals = words[i].find('=');
        bool handled = false;
        if (words[i] == "input=1") {
            choice->mConditions.Add(Ptr<DlgCondition>(NewInputCondition()));
            continue;
        }
        if (equals == std::string::npos ||
            !CommonKey(words[i].substr(0, equals), words[i].substr(equals + 1), choice->mVisCond,
                       choice->mDlgObjectProps, error, handled) ||
            !handled) {
            // CommonKey may already have said what is wrong with a prop value; the general message
            // is for words without an equals sign and for unknown keys.
            if (error.empty())
                error = "a choice takes no " + words[i];
            return false;
        }
    }
    mChains.push_back({choice, nullptr});
    return true;
}

bool Builder::Statement(const std::vector<std::string>& words, std::string& error)
{
    const std::string& verb = words[0];
    if (verb == "dlog") {
        uint64_t id = 0;
        const bool localized = words.size() == 4 && words[3] == "lines=localized";
        // The size test refuses a bare .dlog and keeps the substr after it from starting out of
        // range on shorter names. Path separators are refused so that the file lands in the output
        // folder itself.
        if ((words.size() != 3 && !localized) || words[1].size() <= 5 ||
            words[1].substr(words[1].size() - 5) != ".dlog" || words[1].find_first_of("/\\") != std::string::npos ||
            !ReadNumber(words[2], id)) {
            error = "dlog NAME.dlog ID [lines=localized]";
            return false;
        }
        // The graph before is complete only now, so its jumps are resolved here, among its own
        // nodes. A bad one is therefore reported at the line of the new dlog statement.
        if (!mGraphs.empty() && !Finish(mGraphs.back(), error))
            return false;
        Graph graph;
        graph.mFile = words[1];
        graph.mpDlg = std::make_unique<Dlg>();
        graph.mpDlg->mDlgObjID = DlgObjID(id);
        graph.mpDlg->mName = String(words[1].c_str());
        graph.mpDlg->mProjectID = 0;
        if (localized)
            graph.mpDlg->mFlags.Set(Dlg::kExternalLangDB);
        graph.mNextID = id;
        mGraphs.push_back(std::move(graph));
        // These still point into the graph before; without the reset a node or chain could be
        // attached to objects of the wrong graph.
        mpFolder = nullptr;
        mChains.clear();
        mpChoices = nullptr;
        return true;
    }
    if (mGraphs.empty()) {
        error = verb + " before any dlog";
        return false;
    }
    if (verb == "folder" && words.size() == 2) {
        mpFolder = new DlgFolder();
        mGraphs.back().mpDlg->AddFolder(mpFolder);
        mpFolder->mDlgObjID = NextID();
        mpFolder->mName = Symbol(words[1].c_str());
        // The graph's first folder becomes its default. The test must follow AddFolder, which
        // makes the count 1, and the id must already be set.
        if (mGraphs.back().mpDlg->GetNumFolders() == 1)
            mGraphs.back().mpDlg->mDefFolderID = mpFolder->mDlgObjID;
        mChains.clear();
        return true;
    }
    if (verb == "chain" && words.size() == 2) {
        if (mpFolder == nullptr) {
            error = "a chain outside a folder";
            return false;
        }
        auto* head = new DlgFolderChild();
        mpFolder->AddChild(head);
        head->mDlgObjID = NextID();
        head->mName = Symbol(words[1].c_str());
        // This drops choices left open as well, so a new chain needs no end before it.
        mChains.clear();
        mChains.push_back({head, nullptr});
        return true;
    }
    if (verb == "node")
        return Node(words, error);
    if (verb == "choice")
        return Choice(words, error);
    if (verb == "end" && words.size() == 1) {
        // The bottom chain belongs to a chain statement and stays; only chains opened by a choice
        // can be closed.
        if (mChains.size() < 2) {
            error = "an end without a choice";
            return false;
        }
        mChains.pop_back();
        return true;
    }
    // A folder, chain or end with the wrong number of words also arrives here, because their tests
    // include the count.
    error = "not a statement: " + verb;
    return false;
}

bool Builder::Finish(Graph& graph, std::string& error)
{
    // Runs when all nodes of the graph exist, so jumps can go forward as well as back. A jump node
    // without a to key is not in the list and is left as it was made.
    for (auto& [jump, target] : graph.mJumps) {
        DlgNode* node = graph.mpDlg->FindNodeByName(Symbol(target.c_str()));
        if (node == nullptr) {
            error = "a jump to " + target + ", which is no node of " + graph.mFile;
            return false;
        }
        jump->mJumpToName = node->mName;
        jump->mJumpToLink.SetID(node->mDlgObjID);
        jump->mJumpToLink.mRequiredCCType = node->mChainContextTypeID;
    }
    graph.mJumps.clear();
    graph.mpDlg->RebuildChildOwnerIndex();
    return true;
}

bool Builder::Finish(std::string& error)
{
    // Without any dlog statement there is nothing to finish, and the run succeeds without writing
    // a file.
    return mGraphs.empty() || Finish(mGraphs.back(), error);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: dlogmake DESCRIPTION OUTPUT-FOLDER\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in.is_open()) {
        std::fprintf(stderr, "dlogmake: cannot open %s\n", argv[1]);
        return 1;
    }
    Meta::RegisterMetaTypes();
    // Declared before the builder, so it is destroyed after it and outlives the graphs with their
    // chore handles.
    ObjCacheMgr cache;
    Builder builder;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::vector<std::string> words;
        std::string error;
        // Blank and comment lines give no words and must be skipped, as Statement reads words[0]
        // unchecked; they still count in the line number.
        if (!SplitWords(line, words, error) || (!words.empty() && !builder.Statement(words, error))) {
            std::fprintf(stderr, "dlogmake: %s: line %d: %s\n", argv[1], number, error.c_str());
            return 1;
        }
    }
    std::string error;
    // No dlog statement follows the last graph to finish it, so that happens here. The message has
    // no line number, since jumps are kept without one.
    if (!builder.Finish(error)) {
        std::fprintf(stderr, "dlogmake: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::filesystem::path folder(argv[2]);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    // Writing waits until every graph is read and finished, so a fault in a later graph cannot
    // leave earlier files behind. A failed write stops the run but keeps the files already
    // written.
    for (Graph& graph : builder.Graphs()) {
        const std::string path = (folder / graph.mFile).string();
        if (!ResourceFile::Write(graph.mpDlg.get(), MetaClassDescriptionStore<Dlg>::Get(), path, error)) {
            std::fprintf(stderr, "dlogmake: %s\n", error.c_str());
            return 1;
        }
        std::printf("dlogmake: %s written (%d nodes)\n", path.c_str(), graph.mpDlg->GetNumNodes());
    }
    return 0;
}
