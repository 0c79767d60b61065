// The classic dialog resource ("dlg") and its six element kinds: dialogs
// list branches, branches list items, items list exchanges, exchanges list
// lines and notes; solo items and texts stand at the top. Elements hold each
// other by id only: every child, parent or sibling is fetched from the
// owning resource, which owns every element in its six maps.
//
// Main thread only.
#pragma once

#include "core/DArray.h"
#include "core/Long32.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/UID.h"
#include "lang/LanguageResourceProxy.h"
#include "lang/Note.h"
#include "anim/StyleGuide.h"
#include "core/DCArray.h"
#include "meta/EnumBase.h"
#include "meta/Flags.h"
#include "meta/Handle.h"

#include <cstdint>
#include <functional>

class Chore;
class DialogResource;
class MetaStream;
struct MetaCollectTypedInfo;
class PropertySet;
class Rule;
class Z4Texture;

// Effective style guides by lower-case actor name.
using StyleGuideMap = Map<String, StyleGuideRef>;

// Id lists of the resource and its elements.
namespace DialogIDs {
bool Contains(const DArray<int>& ids, int id);
int IndexOf(const DArray<int>& ids, int id);
// Doubling from 8.
void Append(DArray<int>& ids, int id);
void RemoveAt(DArray<int>& ids, int index);
void RemoveAll(DArray<int>& ids, int id);
// Swaps the entry at index with its neighbour; false when there is none.
bool SwapWithNeighbour(DArray<int>& ids, int index, bool up);
// Prefix + the smallest N from 1 that is not taken (names of new elements).
String NumberedName(const char* prefix, const std::function<bool(const String&)>& taken);
// The base, else the base with 1, 2, 3 ... appended (names of copies).
String SuffixedName(const String& base, const std::function<bool(const String&)>& taken);
} // namespace DialogIDs

class DialogBase {
public:
    enum ElemType : int32_t { eLine = 0, eExchange = 1, eItem = 2, eBranch = 3, eDialog = 4, eText = 5 };
    // mFlags: the element has a rule.
    static constexpr uint32_t kHasRule = 0x1;

    DialogBase() = default;
    DialogBase(DialogResource* resource, int32_t type) : mDialogElemType(type), mpResource(resource) {}
    DialogBase(const DialogBase& other) : mpResource(other.mpResource) { CopyBase(other); }
    DialogBase& operator=(const DialogBase&) = delete;
    virtual ~DialogBase();

    virtual Handle<PropertySet> GetDefaultProps() const;
    virtual void RemoveChildren() {}
    virtual void CollectLangResIDs(DArray<int>&, bool /*spokenOnly*/, bool /*recurse*/) {}
    virtual void CollectLangResIDSet(Map<int, int>&, bool /*spokenOnly*/, bool /*recurse*/) {}
    virtual const String& GetName(bool refresh);
    virtual bool IsPlayable() { return false; }
    virtual bool HasUID();
    bool Move(bool up);
    virtual bool MoveChild(int /*childID*/, bool /*up*/) { return true; }
    virtual int GetResID() const { return 0; }
    virtual void PropagateParentUID() {}
    // Asks the resource for a new style-guide walk when told to.
    virtual void PropagatePropsChange(PropertySet* props, int value, bool updateStyleGuides);
    // Passes the actors' effective style guides down the tree.
    virtual void UpdateStyleGuides(const StyleGuideMap& inherited) {}
    // The element's own references, one per actor (the first wins, with a
    // warning), then the inherited ones of the other actors.
    void UpdateActorStyleOverrides(const StyleGuideMap& inherited, StyleGuideMap& result);
    // What this element passes to its children.
    StyleGuideMap LocalStyleGuides(const StyleGuideMap& inherited);

    Rule& GetRule();
    void DeleteRule();
    DialogBase* GetParent() const;
    // The element's own chore when it loads; else, when asked, its direct
    // container's own chore (never one further up); else empty.
    Handle<Chore> GetBackgroundChore(bool inherit) const;
    bool IsDependentBranchVisible() const;
    void CopyBase(const DialogBase& other);
    void UpdateRuleName();
    bool HasRule() const { return mFlags.Has(kHasRule) && mpRule != nullptr; }
    // The text of a record of the game language database. Set answers the
    // id (-1 when the text is empty), 0 without that record, -1 without a
    // database; Get answers "" for both. context names the caller in the
    // error line.
    static int SetLangResText(int id, const String& text, const String& context);
    static String GetLangResText(int id, const String& context);

    int32_t mDialogElemType = 0;
    Rule* mpRule = nullptr;
    String mDependentVisBranch;
    bool mbHasStyleGuides = false;
    // Owned; null when the element names no style guide.
    DCArray<StyleGuideRef>* mpStyleGuideRefs = nullptr;
    ULong32 mUID = 0u;
    int32_t mParentUID = 0;
    DialogResource* mpResource = nullptr;
    String mDescriptiveName;
    Flags mFlags;
    ULong32 mTaskID = 0u;
    Handle<Chore> mhBackgroundChore;
};

class DialogBranch;
class DialogItem;
class DialogExchange;
class DialogLine;
class DialogText;

class DialogDialog : public DialogBase {
public:
    DialogDialog() = default;
    // Starts with its branch "START".
    explicit DialogDialog(DialogResource* resource, const String& name = String());
    DialogDialog(const DialogDialog& other) : DialogBase(other) { CopyFrom(other); }

    Handle<PropertySet> GetDefaultProps() const override;
    void RemoveChildren() override;
    void CollectLangResIDs(DArray<int>& ids, bool spokenOnly, bool recurse) override;
    void CollectLangResIDSet(Map<int, int>& counts, bool spokenOnly, bool recurse) override;
    const String& GetName(bool) override { return mName; }
    bool HasUID() override;
    bool MoveChild(int childID, bool up) override;
    int GetResID() const override;
    void PropagateParentUID() override;
    void PropagatePropsChange(PropertySet* props, int value, bool updateStyleGuides) override;
    void UpdateStyleGuides(const StyleGuideMap& inherited) override;

    DialogBranch* GetStartBranch() const;
    DialogBranch* FindBranch(const String& name) const;
    DialogBranch* GetBranch(int index) const;
    int IndexOfBranch(const DialogBranch* branch) const;
    bool HasBranchID(int id) const { return DialogIDs::Contains(mBranches, id); }
    DialogBranch* AddBranch();
    DialogBranch* DuplicateBranch(const DialogBranch* source);
    bool RemoveBranch(const DialogBranch* branch);
    void RemoveBranchAt(int index);
    bool RemoveLastBranch();
    bool MoveBranch(const DialogBranch* branch, bool up);
    void CopyFrom(const DialogDialog& source);

    DArray<int> mBranches;
    String mName;
};

class DialogBranch : public DialogBase {
public:
    // Which list of a branch: enter, exit, regular items.
    enum ListKind : int32_t { eEnterItems = 0, eExitItems = 1, eItems = 2 };

    DialogBranch() = default;
    explicit DialogBranch(DialogResource* resource, const String& name = String());
    DialogBranch(const DialogBranch& other) : DialogBase(other) { CopyFrom(other); }

    Handle<PropertySet> GetDefaultProps() const override;
    void RemoveChildren() override;
    void CollectLangResIDs(DArray<int>& ids, bool spokenOnly, bool recurse) override;
    void CollectLangResIDSet(Map<int, int>& counts, bool spokenOnly, bool recurse) override;
    const String& GetName(bool) override { return mName; }
    bool HasUID() override;
    bool MoveChild(int childID, bool up) override;
    int GetResID() const override;
    void PropagateParentUID() override;
    void PropagatePropsChange(PropertySet* props, int value, bool updateStyleGuides) override;
    void UpdateStyleGuides(const StyleGuideMap& inherited) override;

    DArray<int>& List(ListKind kind) { return kind == eEnterItems ? mEnterItems : kind == eExitItems ? mExitItems : mItems; }
    const DArray<int>& List(ListKind kind) const
    {
        return kind == eEnterItems ? mEnterItems : kind == eExitItems ? mExitItems : mItems;
    }
    DialogItem* GetListItem(ListKind kind, int index) const;
    DialogItem* FindListItemByName(ListKind kind, const String& name) const;
    int IndexOfListItem(ListKind kind, const DialogItem* item) const;
    void RemoveListItemAt(ListKind kind, int index);
    bool RemoveLastListItem(ListKind kind);
    DialogItem* AddListItem(ListKind kind);

    DialogItem* GetItem(int index) const { return GetListItem(eItems, index); }
    DialogItem* FindItemByName(const String& name) const { return FindListItemByName(eItems, name); }
    DialogItem* AddItem() { return AddListItem(eItems); }
    DialogItem* AddEnterItem() { return AddListItem(eEnterItems); }
    DialogItem* AddExitItem() { return AddListItem(eExitItems); }
    bool RemoveItem(const DialogItem* item);
    bool HasItemID(int id) const;
    int GetItemListKind(const DialogItem* item) const;
    bool MoveItem(const DialogItem* item, bool up);
    DialogItem* DuplicateItem(const DialogItem* source, int listKind);
    void CopyFrom(const DialogBranch& source);
    // The legacy single enter and exit ids join their lists.
    void AbsorbLegacyIDs(MetaStream& stream);

    String mName;
    DArray<int> mItems;
    DArray<int> mEnterItems;
    DArray<int> mExitItems;
    int32_t mEnterItemID = 0;
    int32_t mExitItemID = 0;
    String mEnterScript;
    String mExitScript;
    bool mPersistBGChore = true;
};

class DialogItem : public DialogBase {
public:
    struct EnumPlaybackMode : EnumBase {
        int32_t mVal = 0;
    };

    DialogItem() = default;
    explicit DialogItem(DialogResource* resource, const String& name = String());
    DialogItem(const DialogItem& other) : DialogBase(other) { CopyFrom(other); }

    Handle<PropertySet> GetDefaultProps() const override;
    void RemoveChildren() override;
    void CollectLangResIDs(DArray<int>& ids, bool spokenOnly, bool recurse) override;
    void CollectLangResIDSet(Map<int, int>& counts, bool spokenOnly, bool recurse) override;
    const String& GetName(bool refresh) override;
    bool IsPlayable() override;
    bool HasUID() override;
    bool MoveChild(int childID, bool up) override;
    int GetResID() const override;
    void PropagateParentUID() override;
    void PropagatePropsChange(PropertySet*, int, bool) override {}
    void UpdateStyleGuides(const StyleGuideMap& inherited) override;

    DialogExchange* GetExchange(int index) const;
    int IndexOfExchange(const DialogExchange* exchange) const;
    bool HasExchangeID(int id) const { return DialogIDs::Contains(mExchanges, id); }
    DialogExchange* AddExchange();
    DialogExchange* DuplicateExchange(const DialogExchange* source);
    bool RemoveExchange(const DialogExchange* exchange);
    void RemoveExchangeAt(int index);
    bool RemoveLastExchange();
    bool MoveExchange(const DialogExchange* exchange, bool up);
    void CopyFrom(const DialogItem& source);

    // The run time's visibility test of a temporary instance (its shown
    // state, its exchanges, dependent branch and rule); null: the dependent
    // branch and the rule only.
    static inline bool (*spIsVisible)(DialogItem& item) = nullptr;

    DArray<int> mExchanges;
    String mName;
    String mEnterScript;
    String mExitScript;
    String mBranchLink;
    bool mbSpoken = true;
    bool mbResetCurExchangeOnBranchReEntry = false;
    bool mbFallbackModeOn = false;
    bool mbAllowAutoActing = true;
    bool mbCutscene = false;
    int32_t mFallbackInput = 0;
    Handle<Z4Texture> mhTexture;
    Symbol mUserData;
    LanguageResourceProxy mDispTextProxy;
    EnumPlaybackMode mPlaybackMode;
    int32_t mExitTrigger = 0;
};


class DialogExchange : public DialogBase {
public:
    enum ElemKind : int32_t { eElemLine = 1, eElemNote = 2 };
    struct ExchangeElem {
        int32_t mID;
        int32_t mType;
    };

    DialogExchange() = default;
    explicit DialogExchange(DialogResource* resource) : DialogBase(resource, eExchange) {}
    DialogExchange(const DialogExchange& other) : DialogBase(other) { CopyFrom(other); }

    Handle<PropertySet> GetDefaultProps() const override;
    void RemoveChildren() override;
    void CollectLangResIDs(DArray<int>& ids, bool spokenOnly, bool recurse) override;
    void CollectLangResIDSet(Map<int, int>& counts, bool spokenOnly, bool recurse) override;
    const String& GetName(bool refresh) override;
    bool IsPlayable() override;
    bool HasUID() override;
    int GetResID() const override;
    void PropagateParentUID() override;
    void PropagatePropsChange(PropertySet*, int, bool) override {}
    // Keeps the effective style guides of its actors.
    void UpdateStyleGuides(const StyleGuideMap& inherited) override;

    int GetNumLines() const;
    DialogLine* GetLine(int index) const;
    bool HasLine(int id) const;
    void GetElemIDs(int type, DArray<int>& out) const;
    DialogLine* AddLine();
    void AddLineCopy(const DialogLine* source);
    Note* AddNote();
    int RemoveLine(int n);
    bool RemoveLastLine();
    bool RemoveLastNote();
    void CopyFrom(const DialogExchange& source);
    void CopyLinesFrom(const DialogExchange& source);

    // What chore generation knows of one line. The style guide points into
    // the override table or the generating call's own table.
    struct LineInfo {
        String mAgentName;
        StyleGuideRef* mpStyleGuideRef = nullptr;
        LanguageResourceProxy* mpLangResProxy = nullptr;
    };
    // Rebuilds mhChore from the lines, for the tools that author dialogs (the
    // run time plays whatever chore the resource holds): each speaker's
    // agent, the lines one after the other with their pauses, each agent
    // bound to its actor; then saves the chore. The set is not read; null
    // overrides mean mActorStyleOverrides. Built with the run-time library.
    void GenerateChoreContents(Ptr<PropertySet> props, StyleGuideMap* overrides);
    void PrepChoreAgents(const DCArray<LineInfo>& lines);
    void SequenceChoreLines(const DCArray<LineInfo>& lines);
    void AutoActChoreAgents(const DCArray<LineInfo>& lines);

    DArray<ExchangeElem> mElems;
    String mBranchLink;
    String mEnterScript;
    String mExitScript;
    LanguageResourceProxy mDispTextProxy;
    int32_t mExitTrigger = 0;
    // Memory only: the style guides that apply to the exchange's actors.
    StyleGuideMap mActorStyleOverrides;
    Handle<Chore> mhChore;
    Handle<Z4Texture> mhTexture;
    NoteCollection mNotes;
    int mCachedElemID = -1;

private:
    void AppendElem(int id, int type);
};

class DialogLine : public DialogBase {
public:
    DialogLine() = default;
    explicit DialogLine(DialogResource* resource) : DialogBase(resource, eLine) {}
    DialogLine(const DialogLine& other) : DialogBase(other) { CopyFrom(other); }

    Handle<PropertySet> GetDefaultProps() const override;
    void CollectLangResIDs(DArray<int>& ids, bool spokenOnly, bool recurse) override;
    void CollectLangResIDSet(Map<int, int>& counts, bool spokenOnly, bool recurse) override;
    int GetResID() const override;
    // The id before the call; logs "Swap".
    virtual int SwapLangResID(int oldID, int newID);
    // False with the report of the acting commands that do not parse.
    bool CheckActingCommands(String& report) const;
    // One tab-separated row of the line export: id, resource, speaker, text,
    // number (zero-padded to width) and shared flag, then the columns the
    // options enable. options: nine flags, or null for the fixed columns
    // alone. With option 8 a speaker that the actor map lacks gives an
    // empty row.
    void GetExportRow(String& row, int number, int width, const bool* options);
    void CopyFrom(const DialogLine& source);

    LanguageResourceProxy mLangResProxy;
};

class DialogText : public DialogBase {
public:
    DialogText() : DialogBase(nullptr, eText) {}
    explicit DialogText(DialogResource* resource, const String& name = String())
        : DialogBase(resource, eText), mName(name)
    {
    }
    DialogText(const DialogText& other) : DialogBase(other) { CopyFrom(other); }

    void CollectLangResIDs(DArray<int>& ids, bool spokenOnly, bool recurse) override;
    void CollectLangResIDSet(Map<int, int>& counts, bool spokenOnly, bool recurse) override;
    const String& GetName(bool) override { return mName; }
    int GetResID() const override;
    LanguageResourceProxy& GetLangResProxy() { return mLangResProxy; }
    void CopyFrom(const DialogText& source);

    String mName;
    LanguageResourceProxy mLangResProxy;
};

class DialogResource {
public:
    DialogResource() = default;
    DialogResource(const DialogResource&) = delete;
    DialogResource& operator=(const DialogResource&) = delete;
    ~DialogResource();

    // Lookups: names ignore case; a miss gives null or 0.
    DialogDialog* GetDialog(const String& name) const;
    DialogItem* GetSoloItem(const String& name, bool playableOnly = false) const;
    DialogText* GetText(const String& name) const;
    DialogDialog* GetDialogAt(int index) const { return GetResDialog(mDialogs[index]); }
    DialogItem* GetSoloItemAt(int index) const { return GetResItem(mSoloItems[index]); }
    DialogText* GetTextAt(int index) const { return GetResText(mTexts[index]); }
    // Every element of a kind by its id.
    const Map<int, DialogDialog*>& GetResDialogs() const { return mResDialogs; }
    const Map<int, DialogBranch*>& GetResBranches() const { return mResBranches; }
    const Map<int, DialogItem*>& GetResItems() const { return mResItems; }
    const Map<int, DialogExchange*>& GetResExchanges() const { return mResExchanges; }
    const Map<int, DialogLine*>& GetResLines() const { return mResLines; }
    const Map<int, DialogText*>& GetResTexts() const { return mResTexts; }
    DialogDialog* GetResDialog(int id) const { return Find(GetResDialogs(), id); }
    DialogBranch* GetResBranch(int id) const { return Find(GetResBranches(), id); }
    DialogItem* GetResItem(int id) const { return Find(GetResItems(), id); }
    DialogExchange* GetResExchange(int id) const { return Find(GetResExchanges(), id); }
    DialogLine* GetResLine(int id) const { return Find(GetResLines(), id); }
    DialogText* GetResText(int id) const { return Find(GetResTexts(), id); }
    DialogDialog* FindDialogByUID(uint32_t uid) const { return FindByUID(mResDialogs, uid); }
    DialogBranch* FindBranchByUID(uint32_t uid) const { return FindByUID(mResBranches, uid); }
    DialogItem* FindItemByUID(uint32_t uid) const { return FindByUID(mResItems, uid); }
    DialogExchange* FindExchangeByUID(uint32_t uid) const { return FindByUID(mResExchanges, uid); }
    DialogLine* FindLineByUID(uint32_t uid) const { return FindByUID(mResLines, uid); }
    DialogText* FindTextByUID(uint32_t uid) const { return FindByUID(mResTexts, uid); }
    DialogDialog* FindDialogByTaskID(uint32_t task) const;
    DialogItem* FindItemByTaskID(uint32_t task) const;
    DialogBase* FindElementByUID(uint32_t uid) const;
    int GetDialogResID(const DialogDialog* dialog) const { return KeyOf(mResDialogs, dialog); }
    int GetItemResID(const DialogItem* item) const { return KeyOf(mResItems, item); }
    int GetTextResID(const DialogText* text) const { return KeyOf(mResTexts, text); }

    // New elements under a fresh id, listed nowhere.
    int AddResDialog(DialogDialog** out = nullptr);
    int AddResBranch(DialogBranch** out = nullptr);
    int AddResItem(const String& name, DialogItem** out = nullptr);
    int AddResExchange(DialogExchange** out = nullptr);
    int AddResLine(DialogLine** out = nullptr);
    int AddResText(const String& name, DialogText** out = nullptr);
    // Copies of elements of any resource under a fresh id, listed nowhere.
    int CopyResDialog(const DialogDialog& source, DialogDialog** out = nullptr);
    int CopyResBranch(const DialogBranch& source, DialogBranch** out = nullptr);
    int CopyResItem(const DialogItem& source, DialogItem** out = nullptr);
    int CopyResExchange(const DialogExchange& source, DialogExchange** out = nullptr);
    int CopyResLine(const DialogLine& source, DialogLine** out = nullptr);
    int CopyResText(const DialogText& source, DialogText** out = nullptr);
    int NextChoreID();

    // Each takes the element's subtree with it.
    void RemoveResDialog(int id);
    void RemoveResBranch(int id);
    void RemoveResItem(int id);
    void RemoveResExchange(int id);
    void RemoveResLine(int id);
    void RemoveResText(int id);
    DArray<int> CollectUnreferencedBranches() const;
    DArray<int> CollectUnreferencedItems() const;
    DArray<int> CollectUnreferencedExchanges() const;
    DArray<int> CollectUnreferencedLines() const;
    // Removes, with a message each, what no top-level list reaches.
    void RemoveUnreferencedElements();

    // Top-level editing.
    DialogDialog* NewDialog();
    DialogItem* NewSoloItem();
    DialogText* NewText();
    DialogDialog* PasteDialog(const DialogDialog& source);
    DialogItem* PasteSoloItem(const DialogItem& source);
    DialogText* PasteText(const DialogText& source);
    void RemoveDialog(const String& name);
    void RemoveDialogByUID(uint32_t uid);
    void RemoveSoloItem(const String& name);
    void RemoveSoloItemByUID(uint32_t uid);
    void RemoveText(const String& name);
    void ClearAll();

    // Language resources used by the elements. An id counts only when the
    // game language database holds it.
    void CollectLangResIDs(DArray<int>& ids, bool spokenOnly);
    void CollectLangResIDSet(Map<int, int>& counts);
    int CountLangResIDUses(int id);
    // Every proxy of every element that names the old id names the new one.
    void RemapLangResID(int oldID, int newID);
    // Every proxy whose record the game database holds takes the record's
    // data, then lets go of it (id -1, detached flag 2).
    void DetachLanguageResources();
    // Marks every record the elements use as shared in the game database;
    // false when that database cannot be had.
    bool ShareAllLanguageResources();
    // Operation 28 over the resource and then every element, kind by kind.
    void CollectTyped(MetaCollectTypedInfo& info);

    // Over every "dlg" file of the project; files that do not load are
    // skipped.
    static void CollectAllLangResIDs(DArray<int>& ids, bool spokenOnly);
    static void CollectAllLangResIDSet(Map<int, int>& counts);
    static void CollectLangResIDsByResource(Map<String, DArray<int>>& byResource, bool spokenOnly);
    // "Preferences\tool_dialog.prop" in the tool directory with the editing
    // preferences' defaults; false when it was not written.
    static bool WriteDefaultToolPrefs();
    // The names of the exchanges' chores, exchanges in id order.
    void CollectExchangeChores(Set<String>& names) const;
    // The export rows of every line of every item reachable from the top,
    // numbered 10, 20, 30 ... over the rows that are not empty. options: as
    // DialogLine::GetExportRow takes them.
    void ExportLineRows(DCArray<String>& rows, const bool* options);

    // The default property sets of dialogs, branches, items, exchanges and
    // lines, cached for the whole run; those cached already stay.
    static void CreateDefaultProps();

    // A style-guide walk from every top-level dialog and solo item.
    void UpdateStyleGuides();
    // One style-guide walk, then the change passed to every top-level
    // dialog and solo item.
    void PropagatePropsChange(PropertySet* props, int value);

    bool MoveTopLevel(uint32_t uid, bool up);
    bool SanityCheck() const { return true; }

    // The stored form, both ways; false when the bytes are damaged.
    bool Serialize(MetaStream& stream);

    int32_t miNextDialogID = 1;
    int32_t miNextBranchID = 1;
    int32_t miNextItemID = 1;
    int32_t miNextExchangeID = 1;
    int32_t miNextLineID = 1;
    int32_t miNextTextID = 1;
    int32_t miNextChoreID = 1;
    DArray<int> mDialogs;
    DArray<int> mSoloItems;
    DArray<int> mTexts;
    int32_t mProjectID = -1;
    String mResourcePath;
    uint32_t mTaskID = 0;
    Map<int, DialogDialog*> mResDialogs;
    Map<int, DialogBranch*> mResBranches;
    Map<int, DialogItem*> mResItems;
    Map<int, DialogExchange*> mResExchanges;
    Map<int, DialogLine*> mResLines;
    Map<int, DialogText*> mResTexts;
    // Not a member of the stored form: the file name of the last stream.
    String mName;

    // The next free id of a kind: the counter moves past taken ids,
    // wrapping to 1, and keeps the value it hands out.
    template <class T>
    static int NextFreeID(int32_t& counter, const Map<int, T*>& map)
    {
        while (map.find(counter) != map.end())
            counter = counter == INT32_MAX ? 1 : counter + 1;
        return counter;
    }

    // The key under which the element is stored, 0 when absent.
    template <class T>
    static int KeyOf(const Map<int, T*>& map, const T* element)
    {
        for (const auto& [id, value] : map)
            if (value == element)
                return id;
        return 0;
    }

private:
    template <class T>
    static T* Find(const Map<int, T*>& map, int id)
    {
        auto it = map.find(id);
        return it == map.end() ? nullptr : it->second;
    }
    template <class T>
    static T* FindByUID(const Map<int, T*>& map, uint32_t uid)
    {
        for (const auto& [id, element] : map)
            if (static_cast<uint32_t>(element->mUID) == uid)
                return element;
        return nullptr;
    }
    template <class T>
    bool SerializeSection(MetaStream& stream, Map<int, T*>& map, int32_t count);
};

// Global names of the classic dialog system.
namespace DialogNames {
extern const char* const kDefaultDialogProps;
extern const char* const kDefaultBranchProps;
extern const char* const kDefaultItemProps;
extern const char* const kDefaultExchangeProps;
extern const char* const kDefaultLineProps;
extern const char* const kRuntimeDialogLogic;
extern const char* const kChannel;
// Run-time state keys of items.
extern const char* const kKeyVisible;        // "dlg visible"
extern const char* const kKeyExchangeIndex;  // "dlg current exchange index"
extern const char* const kKeyVisited;        // "dlg visited"
extern const char* const kKeyUsedExchanges;  // "dlg used exchange IDs"
extern const char* const kSoloPrefix;        // "sp_"
extern const char* const kDialogInstance;    // "dialog_instance"
extern const char* const kTimedTextChore;    // "TimedText-generated chore"
} // namespace DialogNames
