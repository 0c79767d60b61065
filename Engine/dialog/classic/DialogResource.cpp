/*
 * Implements the tree of classic dialog elements: dialogs hold branches, branches hold items in
 * three lists, items hold exchanges, and exchanges hold lines mixed with notes. A parent stores
 * integer IDs while the child objects belong to the DialogResource, so a walk down resolves IDs
 * through mpResource and passes over those that give null. The way up goes through mParentUID,
 * which has to be written when a child is placed under a parent and again when UIDs change.
 * Removing a child takes its ID off the list and then has the resource drop the object; copying
 * creates new children in the target's resource. Text ID collection, style guides and UID checks
 * recurse along the same lists.
 */
#include "dialog/classic/DialogResource.h"
#include "dialog/classic/DialogTextUtils.h"

#include "anim/ActingCommandSequence.h"
#include "anim/ActorAgentMapper.h"
#include "core/Console.h"
#include "dialog/GameLogic.h"
#include "dialog/Rule.h"
#include "dialog/classic/DialogSettings.h"
#include "filesys/FileSysBase.h"
#include "lang/LanguageDatabase.h"
#include "lang/Note.h"
#include "sound/VoiceData.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

#include <cctype>
#include <climits>

// These five names are the keys that the GetDefaultProps overrides hand to CachedSet, so a renamed
// property set has to be changed here as well.
const char* const DialogNames::kDefaultDialogProps = "Default_Dialog_Dialog.prop";
const char* const DialogNames::kDefaultBranchProps = "Default_Dialog_Branch.prop";
const char* const DialogNames::kDefaultItemProps = "Default_Dialog_Item.prop";
const char* const DialogNames::kDefaultExchangeProps = "Default_Dialog_Exchange.prop";
const char* const DialogNames::kDefaultLineProps = "Default_Dialog_Line.prop";
const char* const DialogNames::kRuntimeDialogLogic = "runtime_dialog_logic.prop";
const char* const DialogNames::kChannel = "Dialog System";
const char* const DialogNames::kKeyVisible = "dlg visible";
const char* const DialogNames::kKeyExchangeIndex = "dlg current exchange index";
const char* const DialogNames::kKeyVisited = "dlg visited";
const char* const DialogNames::kKeyUsedExchanges = "dlg used exchange IDs";
const char* const DialogNames::kSoloPrefix = "sp_";
const char* const DialogNames::kDialogInstance = "dialog_instance";
const char* const DialogNames::kTimedTextChore = "TimedText-generated chore";

// ---- Id lists ----------------------------------------------------------------

bool DialogIDs::Contains(const DArray<int>& ids, int id)
{
    return IndexOf(ids, id) >= 0;
}

// Gives the position of the first match, or -1. Callers pass that -1 straight on to
// SwapWithNeighbour, which turns it down, so the value must stay negative.
int DialogIDs::IndexOf(const DArray<int>& ids, int id)
{
    for (int i = 0; i < ids.GetSize(); ++i)
        if (ids[i] == id)
            return i;
    return -1;
}

void DialogIDs::Append(DArray<int>& ids, int id)
{
    // Room is made before the Add: a full list goes from 0 to 8 entries, then 16, 32 and so on,
    // which keeps the number of reallocations low for long lists.
    if (ids.GetSize() == ids.GetCapacity())
        ids.Reserve(ids.GetCapacity() == 0 ? 8 : ids.GetCapacity() * 2);
    ids.Add(id);
}

// Keeps the order of the remaining IDs, which is the order of the children. Removing index 1 from
// 5, 7, 9 moves 9 down and leaves 5, 9. An index out of range changes nothing.
void DialogIDs::RemoveAt(DArray<int>& ids, int index)
{
    if (index < 0 || index >= ids.GetSize())
        return;
    for (int i = index + 1; i < ids.GetSize(); ++i)
        ids[i - 1] = ids[i];
    // The size is lowered directly; the last slot still holds its old number but lies past the
    // end, and the capacity stays as it was.
    --ids.mSize;
}

void DialogIDs::RemoveAll(DArray<int>& ids, int id)
{
    // Runs from the back because RemoveAt shifts later entries down. Going forward over 4, 4, 2,
    // the second 4 would slide into the slot just visited and be skipped.
    for (int i = ids.GetSize() - 1; i >= 0; --i)
        if (ids[i] == id)
            RemoveAt(ids, i);
}

bool DialogIDs::SwapWithNeighbour(DArray<int>& ids, int index, bool up)
{
    const int other = up ? index - 1 : index + 1;
    // Both positions need a check. For an absent element index is -1, and moving down makes other
    // 0, which alone would look valid.
    if (index < 0 || other < 0 || other >= ids.GetSize() || index >= ids.GetSize())
        return false;
    std::swap(ids[index], ids[other]);
    return true;
}

namespace {

// Looks a property set up in the object cache and gives an empty handle when there is no cache or
// no such entry. A miss shows as the cache's null record, so the result is compared with that and
// not with nullptr.
Handle<PropertySet> CachedSet(const char* name)
{
    Handle<PropertySet> handle;
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        if (HandleObjectInfo* info = cache->FindCachedObject(String(name)); info != cache->GetNullRecord())
            handle = Handle<PropertySet>(info);
    return handle;
}

} // namespace

// Counts up from 1 and takes the first free number, so gaps are filled: with "branch 1" and
// "branch 3" in use the result is "branch 2". The loop ends only when taken returns false, so the
// predicate must do so for some number.
String DialogIDs::NumberedName(const char* prefix, const std::function<bool(const String&)>& taken)
{
    for (int n = 1;; ++n) {
        String name = String(prefix) + String(n);
        if (!taken(name))
            return name;
    }
}

// Returns the base unchanged if it is free. Otherwise the number is put after the base and not
// after the previous try: "Greet" leads to "Greet1", then "Greet2". A taken base of "Greet1"
// becomes "Greet11".
String DialogIDs::SuffixedName(const String& base, const std::function<bool(const String&)>& taken)
{
    String name = base;
    for (int n = 1; taken(name); ++n)
        name = base + String(n);
    return name;
}

// ---- DialogBase ----------------------------------------------------------------

DialogBase::~DialogBase()
{
    // The element owns both pointers, and either may be null. CopyBase assigns the rule's contents
    // instead of its address, so two elements don't end up deleting the same Rule.
    delete mpRule;
    delete mpStyleGuideRefs;
}

// ---- Style guides --------------------------------------------------------------------

namespace {

// The style guide's resource name without its extension, lower-cased.
String ActorKeyOf(StyleGuideRef& ref)
{
    String name = ref.Resolve().mhStyleGuide.GetObjectName();
    // Cuts at the last dot, so "bob.prop" gives "bob" and "bob.old.prop" gives "bob.old". A name
    // without a dot is kept whole.
    const size_t dot = name.rfind('.');
    if (dot != String::npos)
        name = String(name.substr(0, dot).c_str());
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x80)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

// The base step rebuilds the style guides of the whole resource. Dialogs and branches pass false
// to their children, so one change at the top causes one rebuild and not one for each descendant.
void DialogBase::PropagatePropsChange(PropertySet*, int, bool updateStyleGuides)
{
    if (updateStyleGuides && mpResource != nullptr)
        mpResource->UpdateStyleGuides();
}

// Merges in order of priority: the element's own references go in first, then inherited ones fill
// the actors still missing. With bob=A and amy=B inherited and an own reference bob=C, the result
// is bob=C, amy=B. Entries already in result win over both sources, so callers pass an empty map.
void DialogBase::UpdateActorStyleOverrides(const StyleGuideMap& inherited, StyleGuideMap& result)
{
    if (mpStyleGuideRefs != nullptr) {
        for (StyleGuideRef& ref : *mpStyleGuideRefs) {
            const String key = ActorKeyOf(ref);
            // The first reference for an actor stands. Further ones for the same key are logged
            // and dropped, so the order of mpStyleGuideRefs matters.
            if (result.find(key) == result.end()) {
                result[key] = ref;
                continue;
            }
            ConsoleLog(0, DialogNames::kChannel)
                << "DialogBase::UpdateActorStyleOverrides" << " Warning: dialog element \"" << GetName(false)
                << "\" has > 1 style guide reference for actor \"" << key << "\"\n";
        }
    }
    for (const auto& entry : inherited)
        if (result.find(entry.first) == result.end())
            result[entry.first] = entry.second;
}

// Gives the map that children inherit. An element without own references passes the inherited map
// on unchanged; otherwise a new map is built, so overrides made here don't reach siblings that
// share the inherited one.
StyleGuideMap DialogBase::LocalStyleGuides(const StyleGuideMap& inherited)
{
    if (mpStyleGuideRefs == nullptr)
        return inherited;
    StyleGuideMap local;
    UpdateActorStyleOverrides(inherited, local);
    return local;
}

Handle<PropertySet> DialogBase::GetDefaultProps() const
{
    return Handle<PropertySet>();
}

const String& DialogBase::GetName(bool)
{
    // Static because the method returns a reference, which must outlive the call.
    static const String sEmpty{};
    return sEmpty;
}

bool DialogBase::HasUID()
{
    // Tests the low 32 bits, the same part that parents write into mParentUID of their children.
    return static_cast<uint32_t>(mUID) != 0;
}

// Creates the rule on first use, so even a caller that just wants to read ends up with a rule and
// the kHasRule flag. Code that merely asks whether one exists should use HasRule, as the
// IsPlayable methods do.
Rule& DialogBase::GetRule()
{
    if (mpRule == nullptr) {
        mpRule = new Rule();
        mpRule->mFlags.Set(Rule::eVisibilityRule);
        mpRule->SetLogicProps(GameLogic::GetRuntimeGameLogicProps());
    }
    // Set on each call, not just on creation, so that flag and pointer agree for a rule that was
    // already there.
    mFlags.Set(kHasRule);
    return *mpRule;
}

void DialogBase::DeleteRule()
{
    delete mpRule;
    // The pointer is cleared together with the flag: the destructor deletes it again, and GetRule
    // creates a new rule only when it finds null.
    mpRule = nullptr;
    mFlags.Clear(kHasRule);
}

// The parent is looked up by UID on each call and not kept as a pointer, so the answer is only as
// good as mParentUID. PropagateParentUID has to run after UIDs are assigned or changed.
DialogBase* DialogBase::GetParent() const
{
    return mpResource == nullptr ? nullptr : mpResource->FindElementByUID(static_cast<uint32_t>(mParentUID));
}

// An element's own chore counts only if its handle is filled and also yields an object; otherwise
// the parent is asked.
Handle<Chore> DialogBase::GetBackgroundChore(bool inherit) const
{
    Handle<Chore> own = mhBackgroundChore;
    if (!own.IsEmpty() && own.Get() != nullptr)
        return own;
    if (inherit && mpResource != nullptr && mParentUID != 0)
        if (DialogBase* parent = GetParent())
            return parent->GetBackgroundChore(false);
    return Handle<Chore>();
}

namespace {

// The record of the game database, loading it on demand; null with the
// error line when there is no database.
LanguageResource* GameLangRecord(int id, const String& context, bool& noDatabase)
{
    Handle<LanguageDatabase> handle = LanguageDatabase::GetGameLangDB();
    LanguageDatabase* database = handle.IsEmpty() ? nullptr : handle.Get();
    // Tells the two null results apart: no database at all, or a database without a record for
    // this ID. SetLangResText returns different values for them.
    noDatabase = database == nullptr;
    if (noDatabase) {
        ConsoleLog(0, "Dialog System") << "Error in " << context << ", cannot open game language database\n";
        return nullptr;
    }
    return database->GetResource(id);
}

} // namespace

// Writes the text into the record of the given ID. The result is -1 without a database, 0 without
// a record, and the ID after a write. Storing an empty text also gives -1, although the record has
// been changed.
int DialogBase::SetLangResText(int id, const String& text, const String& context)
{
    bool noDatabase = false;
    LanguageResource* record = GameLangRecord(id, context, noDatabase);
    if (record == nullptr)
        return noDatabase ? -1 : 0;
    record->SetText(text);
    return text.empty() ? -1 : id;
}

// A missing database, a missing record and a stored empty text all come back as an empty string;
// only the missing database leaves a log line.
String DialogBase::GetLangResText(int id, const String& context)
{
    bool noDatabase = false;
    LanguageResource* record = GameLangRecord(id, context, noDatabase);
    return record != nullptr ? record->GetText() : String();
}

// True when no branch is named. Otherwise the named branch needs at least one main item that is
// playable and not in fallback mode; enter and exit items don't count. Item playability can itself
// depend on another branch, so this and DialogItem::IsPlayable may call each other along a chain.
bool DialogBase::IsDependentBranchVisible() const
{
    if (mDependentVisBranch.empty())
        return true;
    // A name that can't be looked up, for want of a resource or of a matching branch, counts as
    // not visible.
    if (mpResource == nullptr)
        return false;
    for (const auto& [id, branch] : mpResource->mResBranches) {
        // The search covers the branches of the whole resource, not those of one dialog, and
        // ignores case. The first match decides; a second branch of the same name isn't looked at.
        if (!branch->mName.EqualsNoCase(mDependentVisBranch))
            continue;
        for (int i = 0; i < branch->mItems.GetSize(); ++i) {
            DialogItem* item = mpResource->GetResItem(branch->mItems[i]);
            if (item != nullptr && item->IsPlayable() && !item->mbFallbackModeOn)
                return true;
        }
        return false;
    }
    return false;
}

void DialogBase::CopyBase(const DialogBase& other)
{
    // An element that already belongs to a resource stays there; only a loose one takes over the
    // resource of the source.
    if (mpResource == nullptr)
        mpResource = other.mpResource;
    mDialogElemType = other.mDialogElemType;
    // GetRule creates the target's rule if needed and sets kHasRule, and the assignment then fills
    // it. Copying the pointer would give one Rule two owners.
    if (other.mpRule != nullptr)
        GetRule() = *other.mpRule;
    mhBackgroundChore = other.mhBackgroundChore;
    mDependentVisBranch = other.mDependentVisBranch;
}

void DialogBase::UpdateRuleName()
{
    if (mpRule == nullptr)
        return;
    // A rule with neither conditions nor actions gets an empty name. Otherwise the name joins
    // resource and element, as in "intro.dlg:Ask"; without a resource it starts with the colon.
    if (mpRule->mConditions.IsEmpty() && mpRule->mActions.IsEmpty())
        mpRule->mName = String();
    else
        mpRule->mName = (mpResource ? mpResource->mName : String()) + ":" + GetName(true);
}

// Reorders the element among its siblings. The parent knows its children by resource ID, so
// GetResID is passed to it; an element without a parent is moved in the resource's top-level order
// by its UID.
bool DialogBase::Move(bool up)
{
    if (DialogBase* parent = GetParent())
        return parent->MoveChild(GetResID(), up);
    return mpResource != nullptr && mpResource->MoveTopLevel(static_cast<uint32_t>(mUID), up);
}

// ---- DialogDialog ----------------------------------------------------------------

DialogDialog::DialogDialog(DialogResource* resource, const String& name) : DialogBase(resource, eDialog), mName(name)
{
    // A new dialog starts with one branch, first named "branch 1" by AddBranch and then renamed.
    // GetStartBranch finds it because the search ignores case. Without a resource there is no
    // branch to rename.
    if (DialogBranch* start = AddBranch())
        start->mName = String("START");
}

Handle<PropertySet> DialogDialog::GetDefaultProps() const
{
    return CachedSet(DialogNames::kDefaultDialogProps);
}

void DialogDialog::RemoveChildren()
{
    // Goes from the back, so no entries need shifting, and takes the ID off the list before the
    // resource drops the branch. The list thus doesn't name a branch that is already gone.
    while (mBranches.GetSize() > 0) {
        const int id = mBranches[mBranches.GetSize() - 1];
        DialogIDs::RemoveAt(mBranches, mBranches.GetSize() - 1);
        if (mpResource != nullptr)
            mpResource->RemoveResBranch(id);
    }
}

// A dialog has no text of its own to report, so without recurse nothing is added. The list can
// hold the same ID several times if several elements use it.
void DialogDialog::CollectLangResIDs(DArray<int>& ids, bool spokenOnly, bool recurse)
{
    if (recurse)
        for (int i = 0; i < mBranches.GetSize(); ++i)
            if (DialogBranch* branch = GetBranch(i))
                branch->CollectLangResIDs(ids, spokenOnly, recurse);
}

// Same walk as CollectLangResIDs, but it counts uses: an ID referenced by two elements ends with
// the value 2. Counts add up over calls, since the map isn't cleared.
void DialogDialog::CollectLangResIDSet(Map<int, int>& counts, bool spokenOnly, bool recurse)
{
    if (recurse)
        for (int i = 0; i < mBranches.GetSize(); ++i)
            if (DialogBranch* branch = GetBranch(i))
                branch->CollectLangResIDSet(counts, spokenOnly, recurse);
}

void DialogDialog::PropagatePropsChange(PropertySet* props, int value, bool updateStyleGuides)
{
    DialogBase::PropagatePropsChange(props, value, updateStyleGuides);
    for (int i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i))
            branch->PropagatePropsChange(props, value, false);
}

void DialogDialog::UpdateStyleGuides(const StyleGuideMap& inherited)
{
    // One map is worked out here and shared by the branches, each of which derives its own from
    // it.
    const StyleGuideMap local = LocalStyleGuides(inherited);
    for (int i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i))
            branch->UpdateStyleGuides(local);
}

bool DialogDialog::HasUID()
{
    bool all = DialogBase::HasUID();
    // The child's call stands to the left of &&, so it runs for each branch even after all has
    // turned false. With the operands swapped, the first missing UID would cut the walk short.
    for (int i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i))
            all = branch->HasUID() && all;
    return all;
}

// The result says whether the child belongs to this dialog, not whether it moved: a first child
// asked to go up stays put and still gives true. MoveBranch, in contrast, reports the swap itself.
bool DialogDialog::MoveChild(int childID, bool up)
{
    const int index = DialogIDs::IndexOf(mBranches, childID);
    if (index < 0)
        return false;
    DialogIDs::SwapWithNeighbour(mBranches, index, up);
    return true;
}

int DialogDialog::GetResID() const
{
    return mpResource ? mpResource->GetDialogResID(this) : 0;
}

// Writes this element's UID into its children and then lets them do the same, so it must run from
// the top down after the UIDs are final.
void DialogDialog::PropagateParentUID()
{
    for (int i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i)) {
            branch->mParentUID = static_cast<int32_t>(static_cast<uint32_t>(mUID));
            branch->PropagateParentUID();
        }
}

DialogBranch* DialogDialog::GetStartBranch() const
{
    return FindBranch(String("start"));
}

// Returns the first match in list order, ignoring case, and passes over IDs the resource can't
// resolve.
DialogBranch* DialogDialog::FindBranch(const String& name) const
{
    for (int i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i); branch != nullptr && branch->mName.EqualsNoCase(name))
            return branch;
    return nullptr;
}

// The index is a position in mBranches, not a resource ID. Null can mean no resource, a bad
// position or an ID without a branch, so callers have to test the result.
DialogBranch* DialogDialog::GetBranch(int index) const
{
    if (mpResource == nullptr || index < 0 || index >= mBranches.GetSize())
        return nullptr;
    return mpResource->GetResBranch(mBranches[index]);
}

// Compares addresses. The null test matters because GetBranch can return null too, and a null
// argument would then match an entry that doesn't resolve.
int DialogDialog::IndexOfBranch(const DialogBranch* branch) const
{
    for (int i = 0; i < mBranches.GetSize(); ++i)
        if (branch != nullptr && GetBranch(i) == branch)
            return i;
    return -1;
}

DialogBranch* DialogDialog::AddBranch()
{
    if (mpResource == nullptr)
        return nullptr;
    DialogBranch* branch = nullptr;
    const int id = mpResource->AddResBranch(&branch);
    // The name is chosen before the ID joins mBranches, so the search sees the existing branches
    // and not the new one. Names are unique within this dialog, not across the resource.
    branch->mName = DialogIDs::NumberedName("branch ", [this](const String& name) { return FindBranch(name) != nullptr; });
    branch->mParentUID = static_cast<int32_t>(static_cast<uint32_t>(mUID));
    DialogIDs::Append(mBranches, id);
    return branch;
}

DialogBranch* DialogDialog::DuplicateBranch(const DialogBranch* source)
{
    if (source == nullptr)
        return nullptr;
    // Picked before the new branch exists and applied after CopyFrom, which overwrites the name
    // with that of the source. Duplicating "Intro" inside its own dialog gives "Intro1".
    const String name =
        DialogIDs::SuffixedName(source->mName, [this](const String& candidate) { return FindBranch(candidate) != nullptr; });
    DialogBranch* branch = AddBranch();
    if (branch == nullptr)
        return nullptr;
    branch->CopyFrom(*source);
    branch->mName = name;
    return branch;
}

bool DialogDialog::RemoveBranch(const DialogBranch* branch)
{
    const int index = IndexOfBranch(branch);
    if (index < 0)
        return false;
    RemoveBranchAt(index);
    return true;
}

void DialogDialog::RemoveBranchAt(int index)
{
    if (index < 0 || index >= mBranches.GetSize())
        return;
    // The ID has to be read before RemoveAt, which moves the next one into this slot.
    const int id = mBranches[index];
    DialogIDs::RemoveAt(mBranches, index);
    if (mpResource != nullptr)
        mpResource->RemoveResBranch(id);
}

bool DialogDialog::RemoveLastBranch()
{
    if (mBranches.GetSize() == 0)
        return false;
    RemoveBranchAt(mBranches.GetSize() - 1);
    return true;
}

// False if the branch isn't in this dialog or already stands at the end it should move towards.
bool DialogDialog::MoveBranch(const DialogBranch* branch, bool up)
{
    return DialogIDs::SwapWithNeighbour(mBranches, IndexOfBranch(branch), up);
}

void DialogDialog::CopyFrom(const DialogDialog& source)
{
    // Needed before RemoveChildren, which would otherwise destroy the very branches about to be
    // copied.
    if (&source == this)
        return;
    // Also removes the START branch made by the constructor, so the copy holds the source's
    // branches and no extra one.
    RemoveChildren();
    CopyBase(source);
    mName = source.mName;
    // Children can't be copied unless both sides have a resource: one to read from and one to
    // create in. The dialog's own fields have been taken over by then.
    if (mpResource == nullptr || source.mpResource == nullptr)
        return;
    for (int i = 0; i < source.mBranches.GetSize(); ++i) {
        const DialogBranch* from = source.mpResource->GetResBranch(source.mBranches[i]);
        if (from == nullptr)
            continue;
        DialogBranch* copy = nullptr;
        // The copy gets an ID from this resource, so IDs in the two lists may differ while the
        // order is kept. The parent UID must then be pointed at this dialog, or GetParent would
        // not lead here.
        DialogIDs::Append(mBranches, mpResource->CopyResBranch(*from, &copy));
        copy->mParentUID = static_cast<int32_t>(static_cast<uint32_t>(mUID));
    }
}

// ---- DialogBranch ----------------------------------------------------------------

DialogBranch::DialogBranch(DialogResource* resource, const String& name)
    : DialogBase(resource, eBranch), mName(name),
      mPersistBGChore(DialogSettings::GetBool(DialogSettings::kBranchPersistBGChore, true))
{
}

Handle<PropertySet> DialogBranch::GetDefaultProps() const
{
    return CachedSet(DialogNames::kDefaultBranchProps);
}

void DialogBranch::RemoveChildren()
{
    // Empties the three lists in turn, each from the back and with the ID taken off before the
    // item is dropped.
    for (ListKind kind : {eItems, eEnterItems, eExitItems}) {
        DArray<int>& list = List(kind);
        while (list.GetSize() > 0) {
            const int id = list[list.GetSize() - 1];
            DialogIDs::RemoveAt(list, list.GetSize() - 1);
            if (mpResource != nullptr)
                mpResource->RemoveResItem(id);
        }
    }
}

void DialogBranch::CollectLangResIDs(DArray<int>& ids, bool spokenOnly, bool recurse)
{
    if (!recurse)
        return;
    // Enter items come first, then exit items, then the main ones, and this fixes the order of the
    // IDs in the result.
    for (ListKind kind : {eEnterItems, eExitItems, eItems})
        for (int i = 0; i < List(kind).GetSize(); ++i)
            if (DialogItem* item = GetListItem(kind, i))
                item->CollectLangResIDs(ids, spokenOnly, recurse);
}

void DialogBranch::CollectLangResIDSet(Map<int, int>& counts, bool spokenOnly, bool recurse)
{
    if (!recurse)
        return;
    for (ListKind kind : {eEnterItems, eExitItems, eItems})
        for (int i = 0; i < List(kind).GetSize(); ++i)
            if (DialogItem* item = GetListItem(kind, i))
                item->CollectLangResIDSet(counts, spokenOnly, recurse);
}

void DialogBranch::PropagatePropsChange(PropertySet* props, int value, bool updateStyleGuides)
{
    DialogBase::PropagatePropsChange(props, value, updateStyleGuides);
    // Items get false, since the base call above has already seen to the style guides.
    for (ListKind kind : {eEnterItems, eExitItems, eItems})
        for (int i = 0; i < List(kind).GetSize(); ++i)
            if (DialogItem* item = GetListItem(kind, i))
                item->PropagatePropsChange(props, value, false);
}

void DialogBranch::UpdateStyleGuides(const StyleGuideMap& inherited)
{
    const StyleGuideMap local = LocalStyleGuides(inherited);
    for (ListKind kind : {eEnterItems, eExitItems, eItems})
        for (int i = 0; i < List(kind).GetSize(); ++i)
            if (DialogItem* item = GetListItem(kind, i))
                item->UpdateStyleGuides(local);
}

bool DialogBranch::HasUID()
{
    bool all = DialogBase::HasUID();
    for (ListKind kind : {eEnterItems, eExitItems, eItems})
        for (int i = 0; i < List(kind).GetSize(); ++i)
            if (DialogItem* item = GetListItem(kind, i))
                all = item->HasUID() && all;
    return all;
}

// Looks for the ID in the three lists and moves it within the one that holds it; an item doesn't
// change lists. True means found, even if it was already at the edge.
bool DialogBranch::MoveChild(int childID, bool up)
{
    for (ListKind kind : {eItems, eEnterItems, eExitItems}) {
        const int index = DialogIDs::IndexOf(List(kind), childID);
        if (index >= 0) {
            DialogIDs::SwapWithNeighbour(List(kind), index, up);
            return true;
        }
    }
    return false;
}

// The ID is found from the resource's map by the element's address. Without a resource the answer
// is 0.
int DialogBranch::GetResID() const
{
    return mpResource ? DialogResource::KeyOf(mpResource->mResBranches, this) : 0;
}

void DialogBranch::PropagateParentUID()
{
    for (ListKind kind : {eItems, eEnterItems, eExitItems})
        for (int i = 0; i < List(kind).GetSize(); ++i)
            if (DialogItem* item = GetListItem(kind, i)) {
                item->mParentUID = static_cast<int32_t>(static_cast<uint32_t>(mUID));
                item->PropagateParentUID();
            }
}

DialogItem* DialogBranch::GetListItem(ListKind kind, int index) const
{
    const DArray<int>& list = List(kind);
    if (mpResource == nullptr || index < 0 || index >= list.GetSize())
        return nullptr;
    return mpResource->GetResItem(list[index]);
}

DialogItem* DialogBranch::FindListItemByName(ListKind kind, const String& name) const
{
    for (int i = 0; i < List(kind).GetSize(); ++i)
        if (DialogItem* item = GetListItem(kind, i); item != nullptr && item->mName.EqualsNoCase(name))
            return item;
    return nullptr;
}

int DialogBranch::IndexOfListItem(ListKind kind, const DialogItem* item) const
{
    for (int i = 0; i < List(kind).GetSize(); ++i)
        if (item != nullptr && GetListItem(kind, i) == item)
            return i;
    return -1;
}

void DialogBranch::RemoveListItemAt(ListKind kind, int index)
{
    DArray<int>& list = List(kind);
    if (index < 0 || index >= list.GetSize())
        return;
    const int id = list[index];
    DialogIDs::RemoveAt(list, index);
    if (mpResource != nullptr)
        mpResource->RemoveResItem(id);
}

bool DialogBranch::RemoveLastListItem(ListKind kind)
{
    if (List(kind).GetSize() == 0)
        return false;
    RemoveListItemAt(kind, List(kind).GetSize() - 1);
    return true;
}

DialogItem* DialogBranch::AddListItem(ListKind kind)
{
    if (mpResource == nullptr)
        return nullptr;
    // Indexed by ListKind, so the order must follow the enum: enter, exit, main. The "item "
    // prefix is also what DialogItem::GetName looks for to recognise a generated name, so the two
    // have to change together.
    static const char* const kPrefixes[] = {"Enter ", "Exit ", "item "};
    DialogItem* item = nullptr;
    const int id = mpResource->AddResItem(String(), &item);
    // Unique within the list of this kind only. The item was created with an empty name and isn't
    // in the list yet, so it can't clash with itself.
    item->mName = DialogIDs::NumberedName(kPrefixes[kind],
                                     [&](const String& name) { return FindListItemByName(kind, name) != nullptr; });
    item->mParentUID = static_cast<int32_t>(static_cast<uint32_t>(mUID));
    DialogIDs::Append(List(kind), id);
    return item;
}

bool DialogBranch::RemoveItem(const DialogItem* item)
{
    for (ListKind kind : {eItems, eEnterItems, eExitItems}) {
        const int index = IndexOfListItem(kind, item);
        if (index >= 0) {
            RemoveListItemAt(kind, index);
            return true;
        }
    }
    return false;
}

bool DialogBranch::HasItemID(int id) const
{
    return DialogIDs::Contains(mItems, id) || DialogIDs::Contains(mEnterItems, id) ||
           DialogIDs::Contains(mExitItems, id);
}

// Main items are the fallback answer, so eItems also comes back for an item that isn't in this
// branch. Membership has to be checked separately.
int DialogBranch::GetItemListKind(const DialogItem* item) const
{
    if (IndexOfListItem(eEnterItems, item) >= 0)
        return eEnterItems;
    if (IndexOfListItem(eExitItems, item) >= 0)
        return eExitItems;
    return eItems;
}

// The list that doesn't hold the item yields -1 and thus no swap. False therefore means either an
// unknown item or one already at the edge of its list.
bool DialogBranch::MoveItem(const DialogItem* item, bool up)
{
    for (ListKind kind : {eItems, eEnterItems, eExitItems})
        if (DialogIDs::SwapWithNeighbour(List(kind), IndexOfListItem(kind, item), up))
            return true;
    return false;
}

DialogItem* DialogBranch::DuplicateItem(const DialogItem* source, int listKind)
{
    // The kind arrives as a plain int and later indexes the prefix table and selects a list, so it
    // is checked before the cast.
    if (source == nullptr || listKind < eEnterItems || listKind > eItems)
        return nullptr;
    // Stricter than AddListItem: the name must be free in all three lists, because a copy can go
    // into a different list than its source.
    const String name = DialogIDs::SuffixedName(source->mName, [this](const String& candidate) {
        return FindListItemByName(eItems, candidate) || FindListItemByName(eEnterItems, candidate) ||
               FindListItemByName(eExitItems, candidate);
    });
    DialogItem* item = AddListItem(static_cast<ListKind>(listKind));
    if (item == nullptr)
        return nullptr;
    item->CopyFrom(*source);
    item->mName = name;
    return item;
}

void DialogBranch::CopyFrom(const DialogBranch& source)
{
    if (&source == this)
        return;
    // Clears the old items first; the check above keeps a branch from wiping itself when it is its
    // own source.
    RemoveChildren();
    CopyBase(source);
    mName = source.mName;
    mEnterScript = source.mEnterScript;
    mExitScript = source.mExitScript;
    mPersistBGChore = source.mPersistBGChore;
    if (mpResource == nullptr || source.mpResource == nullptr)
        return;
    // Each list is copied into the list of the same kind, in the source's order.
    for (ListKind kind : {eEnterItems, eExitItems, eItems})
        for (int i = 0; i < source.List(kind).GetSize(); ++i) {
            const DialogItem* from = source.mpResource->GetResItem(source.List(kind)[i]);
            if (from == nullptr)
                continue;
            DialogItem* copy = nullptr;
            DialogIDs::Append(List(kind), mpResource->CopyResItem(*from, &copy));
            copy->mParentUID = static_cast<int32_t>(static_cast<uint32_t>(mUID));
        }
}

// ---- DialogItem ----------------------------------------------------------------

DialogItem::DialogItem(DialogResource* resource, const String& name) : DialogBase(resource, eItem), mName(name)
{
    // The starting mode comes from the dialog settings, with 0 passed as the default. CopyFrom
    // replaces it with the mode of the source.
    mPlaybackMode.mVal = DialogSettings::GetInt(DialogSettings::kItemPlaybackMode, 0);
}

Handle<PropertySet> DialogItem::GetDefaultProps() const
{
    return CachedSet(DialogNames::kDefaultItemProps);
}

void DialogItem::RemoveChildren()
{
    while (mExchanges.GetSize() > 0) {
        const int id = mExchanges[mExchanges.GetSize() - 1];
        DialogIDs::RemoveAt(mExchanges, mExchanges.GetSize() - 1);
        if (mpResource != nullptr)
            mpResource->RemoveResExchange(id);
    }
}

void DialogItem::CollectLangResIDs(DArray<int>& ids, bool spokenOnly, bool recurse)
{
    // The display text isn't counted as speech, so spokenOnly leaves it out while the walk still
    // goes on to the exchanges.
    if (!spokenOnly && mDispTextProxy.HasResource())
        ids.Add(mDispTextProxy.mLangID);
    if (recurse)
        for (int i = 0; i < mExchanges.GetSize(); ++i)
            if (DialogExchange* exchange = GetExchange(i))
                exchange->CollectLangResIDs(ids, spokenOnly, recurse);
}

void DialogItem::CollectLangResIDSet(Map<int, int>& counts, bool spokenOnly, bool recurse)
{
    if (!spokenOnly && mDispTextProxy.HasResource())
        ++counts[mDispTextProxy.mLangID];
    if (recurse)
        for (int i = 0; i < mExchanges.GetSize(); ++i)
            if (DialogExchange* exchange = GetExchange(i))
                exchange->CollectLangResIDSet(counts, spokenOnly, recurse);
}

// Picks the most telling label: a name given by hand, then the display text, the first exchange's
// display text and that exchange's first line. A generated name such as "item 3" is used only when
// there is no such line.
const String& DialogItem::GetName(bool refresh)
{
    if (!mName.empty()) {
        String lower = mName;
        lower.ToLower();
        const size_t at = lower.find("item ");
        // Generated means "item " followed by a digit from 1 to 9, found at the first place "item
        // " occurs. "item 3" and "My Item 2" qualify; "item key" and "item 0" don't. The size
        // check covers a name that ends right after the space.
        const bool generated = at != String::npos && at + 5 < lower.size() && lower[at + 5] >= '1' && lower[at + 5] <= '9';
        if (!generated)
            return mName;
    }
    if (!mDispTextProxy.GetText(refresh).empty())
        return mDispTextProxy.GetText(refresh);
    if (DialogExchange* first = GetExchange(0)) {
        if (!first->mDispTextProxy.GetText(refresh).empty())
            return first->mDispTextProxy.GetText(refresh);
        // The first line's text is returned even if it is empty; the fallback to mName is for
        // items without a usable first line.
        if (DialogLine* line = first->GetNumLines() > 0 ? first->GetLine(0) : nullptr)
            return line->mLangResProxy.GetText(refresh);
    }
    return mName;
}

// The run-time state and exchange availability belong to the item instance;
// what the data alone decides is the dependent branch and the rule.
bool DialogItem::IsPlayable()
{
    // When the hook is set it replaces the whole decision, including the dependent branch and the
    // rule.
    if (spIsVisible != nullptr)
        return spIsVisible(*this);
    if (!IsDependentBranchVisible())
        return false;
    // No rule means playable. The HasRule test also guards the pointer, which is null until
    // GetRule has been called.
    return !HasRule() || mpRule->TestConditions();
}

void DialogItem::UpdateStyleGuides(const StyleGuideMap& inherited)
{
    const StyleGuideMap local = LocalStyleGuides(inherited);
    for (int i = 0; i < mExchanges.GetSize(); ++i)
        if (DialogExchange* exchange = GetExchange(i))
            exchange->UpdateStyleGuides(local);
}

bool DialogItem::HasUID()
{
    bool all = DialogBase::HasUID();
    for (int i = 0; i < mExchanges.GetSize(); ++i)
        if (DialogExchange* exchange = GetExchange(i))
            all = exchange->HasUID() && all;
    return all;
}

bool DialogItem::MoveChild(int childID, bool up)
{
    const int index = DialogIDs::IndexOf(mExchanges, childID);
    if (index < 0)
        return false;
    DialogIDs::SwapWithNeighbour(mExchanges, index, up);
    return true;
}

int DialogItem::GetResID() const
{
    return mpResource ? mpResource->GetItemResID(this) : 0;
}

void DialogItem::PropagateParentUID()
{
    for (int i = 0; i < mExchanges.GetSize(); ++i)
        if (DialogExchange* exchange = GetExchange(i)) {
            exchange->mParentUID = static_cast<int32_t>(static_cast<uint32_t>(mUID));
            exchange->PropagateParentUID();
        }
}

DialogExchange* DialogItem::GetExchange(int index) const
{
    if (mpResource == nullptr || index < 0 || index >= mExchanges.GetSize())
        return nullptr;
    return mpResource->GetResExchange(mExchanges[index]);
}

int DialogItem::IndexOfExchange(const DialogExchange* exchange) const
{
    for (int i = 0; i < mExchanges.GetSize(); ++i)
        if (exchange != nullptr && GetExchange(i) == exchange)
            return i;
    return -1;
}

DialogExchange* DialogItem::AddExchange()
{
    if (mpResource == nullptr)
        return nullptr;
    DialogExchange* exchange = nullptr;
    DialogIDs::Append(mExchanges, mpResource->AddResExchange(&exchange));
    exchange->mParentUID = static_cast<int32_t>(static_cast<uint32_t>(mUID));
    return exchange;
}

// Exchanges have no mName to keep unique, so unlike the copies of branches and items this one
// needs no renaming.
DialogExchange* DialogItem::DuplicateExchange(const DialogExchange* source)
{
    if (source == nullptr)
        return nullptr;
    DialogExchange* exchange = AddExchange();
    if (exchange != nullptr)
        exchange->CopyFrom(*source);
    return exchange;
}

bool DialogItem::RemoveExchange(const DialogExchange* exchange)
{
    const int index = IndexOfExchange(exchange);
    if (index < 0)
        return false;
    RemoveExchangeAt(index);
    return true;
}

void DialogItem::RemoveExchangeAt(int index)
{
    if (index < 0 || index >= mExchanges.GetSize())
        return;
    const int id = mExchanges[index];
    DialogIDs::RemoveAt(mExchanges, index);
    if (mpResource != nullptr)
        mpResource->RemoveResExchange(id);
}

bool DialogItem::RemoveLastExchange()
{
    if (mExchanges.GetSize() == 0)
        return false;
    RemoveExchangeAt(mExchanges.GetSize() - 1);
    return true;
}

bool DialogItem::MoveExchange(const DialogExchange* exchange, bool up)
{
    return DialogIDs::SwapWithNeighbour(mExchanges, IndexOfExchange(exchange), up);
}

void DialogItem::CopyFrom(const DialogItem& source)
{
    if (&source == this)
        return;
    // Drops the old exchanges before anything is copied, which is why a self-copy has to return
    // earlier.
    RemoveChildren();
    CopyBase(source);
    // Taken over as it is. DuplicateItem sets a unique name afterwards.
    mName = source.mName;
    mPlaybackMode = source.mPlaybackMode;
    mExitTrigger = source.mExitTrigger;
    mEnterScript = source.mEnterScript;
    mExitScript = source.mExitScript;
    mBranchLink = source.mBranchLink;
    mbSpoken = source.mbSpoken;
    mbAllowAutoActing = source.mbAllowAutoActing;
    mbCutscene = source.mbCutscene;
    mbResetCurExchangeOnBranchReEntry = source.mbResetCurExchangeOnBranchReEntry;
    mhTexture = source.mhTexture;
    mbFallbackModeOn = source.mbFallbackModeOn;
    mFallbackInput = source.mFallbackInput;
    mDispTextProxy = source.mDispTextProxy;
    if (mpResource == nullptr || source.mpResource == nullptr)
        return;
    // Each exchange is recreated in this resource under a new ID and tied to this item through its
    // parent UID; IDs without an exchange are left out.
    for (int i = 0; i < source.mExchanges.GetSize(); ++i) {
        const DialogExchange* from = source.mpResource->GetResExchange(source.mExchanges[i]);
        if (from == nullptr)
            continue;
        DialogExchange* copy = nullptr;
        DialogIDs::Append(mExchanges, mpResource->CopyResExchange(*from, &copy));
        copy->mParentUID = static_cast<int32_t>(static_cast<uint32_t>(mUID));
    }
}

// ---- DialogExchange ----------------------------------------------------------------

Handle<PropertySet> DialogExchange::GetDefaultProps() const
{
    return CachedSet(DialogNames::kDefaultExchangeProps);
}

// Adds one entry with the same growth steps as DialogIDs::Append. The type decides where the ID
// belongs: line IDs refer to the resource, note IDs to this exchange's mNotes.
void DialogExchange::AppendElem(int id, int type)
{
    if (mElems.GetSize() == mElems.GetCapacity())
        mElems.Reserve(mElems.GetCapacity() == 0 ? 8 : mElems.GetCapacity() * 2);
    mElems.Add(ExchangeElem{id, type});
}

void DialogExchange::RemoveChildren()
{
    // Lines live in the resource and must be dropped there one by one; notes belong to the
    // exchange and go with mNotes. The element list is cleared in the same call, as its IDs would
    // lead nowhere.
    for (int i = mElems.GetSize() - 1; i >= 0; --i)
        if (mElems[i].mType == eElemLine && mpResource != nullptr)
            mpResource->RemoveResLine(mElems[i].mID);
    mElems.Clear();
    mNotes.Clear();
}

void DialogExchange::CollectLangResIDs(DArray<int>& ids, bool spokenOnly, bool recurse)
{
    if (!spokenOnly && mDispTextProxy.HasResource())
        ids.Add(mDispTextProxy.mLangID);
    if (recurse)
        for (int i = 0; i < GetNumLines(); ++i)
            if (DialogLine* line = GetLine(i))
                line->CollectLangResIDs(ids, spokenOnly, recurse);
}

void DialogExchange::CollectLangResIDSet(Map<int, int>& counts, bool spokenOnly, bool recurse)
{
    if (!spokenOnly && mDispTextProxy.HasResource())
        ++counts[mDispTextProxy.mLangID];
    if (recurse)
        for (int i = 0; i < GetNumLines(); ++i)
            if (DialogLine* line = GetLine(i))
                line->CollectLangResIDSet(counts, spokenOnly, recurse);
}

// Falls back from the display text to the first line's text, which may itself be empty, and then
// to an empty string.
const String& DialogExchange::GetName(bool refresh)
{
    static const String sEmpty{};
    if (!mDispTextProxy.GetText(refresh).empty())
        return mDispTextProxy.GetText(refresh);
    if (DialogLine* line = GetNumLines() > 0 ? GetLine(0) : nullptr)
        return line->mLangResProxy.GetText(refresh);
    return sEmpty;
}

bool DialogExchange::IsPlayable()
{
    // Unlike items, exchanges go by their rule alone; mDependentVisBranch isn't consulted.
    return !HasRule() || mpRule->TestConditions();
}

void DialogExchange::UpdateStyleGuides(const StyleGuideMap& inherited)
{
    // The merge keeps entries it finds in the result, so old overrides would win over new ones
    // without this clear. The exchange stores the map, whereas the levels above just pass theirs
    // down.
    mActorStyleOverrides.clear();
    UpdateActorStyleOverrides(inherited, mActorStyleOverrides);
}

bool DialogExchange::HasUID()
{
    bool all = DialogBase::HasUID();
    for (int i = 0; i < GetNumLines(); ++i)
        if (DialogLine* line = GetLine(i))
            all = line->HasUID() && all;
    return all;
}

int DialogExchange::GetResID() const
{
    return mpResource ? DialogResource::KeyOf(mpResource->mResExchanges, this) : 0;
}

void DialogExchange::PropagateParentUID()
{
    // Lines have no children, so the walk ends with this assignment.
    for (int i = 0; i < GetNumLines(); ++i)
        if (DialogLine* line = GetLine(i))
            line->mParentUID = static_cast<int32_t>(static_cast<uint32_t>(mUID));
}

// Counts lines and skips notes, so the result can be smaller than the size of mElems. It is the
// upper bound for the index that GetLine takes.
int DialogExchange::GetNumLines() const
{
    int count = 0;
    for (int i = 0; i < mElems.GetSize(); ++i)
        count += mElems[i].mType == eElemLine ? 1 : 0;
    return count;
}

DialogLine* DialogExchange::GetLine(int index) const
{
    for (int i = 0; i < mElems.GetSize(); ++i)
        if (mElems[i].mType == eElemLine && index-- == 0)
            return mpResource ? mpResource->GetResLine(mElems[i].mID) : nullptr;
    return nullptr;
}

bool DialogExchange::HasLine(int id) const
{
    for (int i = 0; i < mElems.GetSize(); ++i)
        if (mElems[i].mType == eElemLine && mElems[i].mID == id)
            return true;
    return false;
}

void DialogExchange::GetElemIDs(int type, DArray<int>& out) const
{
    // The caller's list is replaced, not extended, and receives the IDs in element order.
    out.Clear();
    for (int i = 0; i < mElems.GetSize(); ++i)
        if (mElems[i].mType == type)
            DialogIDs::Append(out, mElems[i].mID);
}

DialogLine* DialogExchange::AddLine()
{
    if (mpResource == nullptr)
        return nullptr;
    DialogLine* line = nullptr;
    // AddResLine both returns the new ID and fills in line, which is why the parent UID can be set
    // right after.
    AppendElem(mpResource->AddResLine(&line), eElemLine);
    line->mParentUID = static_cast<int32_t>(static_cast<uint32_t>(mUID));
    return line;
}

void DialogExchange::AddLineCopy(const DialogLine* source)
{
    if (source == nullptr)
        return;
    if (DialogLine* line = AddLine())
        line->CopyFrom(*source);
}

Note* DialogExchange::AddNote()
{
    Note* note = nullptr;
    // The note is created in the exchange's own collection, so this works without a resource,
    // unlike AddLine.
    AppendElem(mNotes.AddNote(&note), eElemNote);
    return note;
}

// Here n counts lines as in GetLine. Gives 0 after a removal and the element count when there is
// no line n; RemoveLastLine checks the number of lines itself and ignores this value.
int DialogExchange::RemoveLine(int n)
{
    for (int i = 0; i < mElems.GetSize(); ++i) {
        if (mElems[i].mType != eElemLine || n-- != 0)
            continue;
        // Saved first, because the shift below overwrites this slot.
        const int id = mElems[i].mID;
        for (int j = i + 1; j < mElems.GetSize(); ++j)
            mElems[j - 1] = mElems[j];
        --mElems.mSize;
        if (mpResource != nullptr)
            mpResource->RemoveResLine(id);
        return 0;
    }
    return mElems.GetSize();
}

bool DialogExchange::RemoveLastLine()
{
    const int lines = GetNumLines();
    if (lines == 0)
        return false;
    RemoveLine(lines - 1);
    return true;
}

bool DialogExchange::RemoveLastNote()
{
    // Searches backwards for the last note, which need not be the last element; lines after it
    // move down one place and keep their order.
    for (int i = mElems.GetSize() - 1; i >= 0; --i) {
        if (mElems[i].mType != eElemNote)
            continue;
        // Must come before the shift, while slot i still holds the note's ID.
        mNotes.RemoveNote(mElems[i].mID);
        for (int j = i + 1; j < mElems.GetSize(); ++j)
            mElems[j - 1] = mElems[j];
        --mElems.mSize;
        return true;
    }
    return false;
}

void DialogExchange::CopyFrom(const DialogExchange& source)
{
    if (&source == this)
        return;
    CopyBase(source);
    mBranchLink = source.mBranchLink;
    mEnterScript = source.mEnterScript;
    mExitScript = source.mExitScript;
    mDispTextProxy = source.mDispTextProxy;
    mExitTrigger = source.mExitTrigger;
    mhChore = source.mhChore;
    mhTexture = source.mhTexture;
    // Clears the old elements itself, so there is no RemoveChildren call in this method.
    CopyLinesFrom(source);
    // Taken from this exchange's own place in its resource. The ID cached in the source would
    // point to a different entry.
    mCachedElemID = GetResID();
}

// Rebuilds lines and notes in the source's order. Lines become new objects with new IDs in this
// resource; lines that can't be resolved are left out.
void DialogExchange::CopyLinesFrom(const DialogExchange& source)
{
    if (&source == this)
        return;
    RemoveChildren();
    for (int i = 0; i < source.mElems.GetSize(); ++i) {
        const ExchangeElem& elem = source.mElems[i];
        if (elem.mType == eElemLine) {
            const DialogLine* from = source.mpResource ? source.mpResource->GetResLine(elem.mID) : nullptr;
            if (from != nullptr)
                AddLineCopy(from);
        } else {
            // Notes keep their IDs, because the whole collection is copied at the end and the
            // entries must match the notes in it.
            AppendElem(elem.mID, elem.mType);
        }
    }
    mNotes = source.mNotes;
}

// ---- Lines and texts ----------------------------------------------------------------

Handle<PropertySet> DialogLine::GetDefaultProps() const
{
    return CachedSet(DialogNames::kDefaultLineProps);
}

// Ignores spokenOnly, since the text of a line is the spoken one. DialogText does the reverse and
// stays out when only speech is wanted.
void DialogLine::CollectLangResIDs(DArray<int>& ids, bool, bool)
{
    if (mLangResProxy.HasResource())
        ids.Add(mLangResProxy.mLangID);
}

void DialogLine::CollectLangResIDSet(Map<int, int>& counts, bool, bool)
{
    if (mLangResProxy.HasResource())
        ++counts[mLangResProxy.mLangID];
}

int DialogLine::GetResID() const
{
    return mpResource ? DialogResource::KeyOf(mpResource->mResLines, this) : 0;
}

// Returns the ID held before the call in either case, so the swap took place exactly when the
// result equals oldID.
int DialogLine::SwapLangResID(int oldID, int newID)
{
    ConsoleLog(0) << "Swap\n";
    const int before = mLangResProxy.mLangID;
    if (before == oldID)
        mLangResProxy.mLangID = newID;
    return before;
}

bool DialogLine::CheckActingCommands(String& report) const
{
    // The report is overwritten with the commands that don't parse, and an empty report is the
    // sign of success.
    report = ReportUnparsedActingCommands(mLangResProxy.GetText(true), mLangResProxy.GetPrefix(true));
    return report.empty();
}

namespace {

// Each piece with its delimiters, separated by ", ".
String JoinDelimited(const DCArray<String>& pieces, const char* open, const char* close)
{
    // Pieces a and b with round brackets give "(a), (b)"; no pieces give an empty string.
    String joined;
    for (int i = 0; i < pieces.GetSize(); ++i) {
        if (i > 0)
            joined += ", ";
        joined += String(open) + pieces[i] + String(close);
    }
    return joined;
}

} // namespace

// Builds one tab-separated row. Options 0 and 2 cut parsed and failed acting commands out of the
// text, and 1 and 3 add them as columns; 4 cuts out notes and 5 adds them; 6 adds the voice column
// and 8 skips speakers that aren't actors. A non-null options array must have at least nine
// entries.
void DialogLine::GetExportRow(String& row, int number, int width, const bool* options)
{
    row = String();
    // A null array counts as all options off.
    auto on = [options](int option) { return options != nullptr && options[option]; };
    const String prefix = mLangResProxy.GetPrefix(true);
    // Leaves row empty, which tells the caller that this line yields no row.
    if (on(8) && !ActorAgentMapper::IsActor(prefix))
        return;
    const String id(mLangResProxy.mLangID);
    String voice;
    if (on(6)) {
        FileSysBase* fileSys = FileSysBase::Get();
        // Either kind of voice file is enough: for ID 1234, "1234.vox" as a resource or "1234.wav"
        // in the file system. Without a file system just the first is tried.
        if (Handle<VoiceData>(id + ".vox").Get() != nullptr ||
            (fileSys != nullptr && fileSys->FileExists(id + ".wav")))
            voice = "EXISTS";
    }

    String text = mLangResProxy.GetText(true);
    DCArray<String> notes;
    DCArray<Range> noteSpans;
    ExtractDelimitedText(text, notes, DialogDelimiters::kNoteOpen, DialogDelimiters::kNoteClose, &noteSpans);
    // Joined before the notes may be cut from the text, so the notes column is filled whether or
    // not option 4 is on.
    const String brackets = JoinDelimited(notes, DialogDelimiters::kNoteOpen, DialogDelimiters::kNoteClose);
    if (on(4)) {
        // The spans refer to the text as it was when they were found, hence the untouched copy as
        // input. Notes go before the commands are located, so that commandSpans fit the shortened
        // text.
        const String whole = text;
        RemoveRanges(text, whole, noteSpans);
    }

    // The parser's status: 0 for a command that parses, 1 for one that
    // does not.
    DCArray<String> commands;
    DCArray<Range> commandSpans;
    ExtractDelimitedText(text, commands, DialogDelimiters::kActingOpen, DialogDelimiters::kActingClose,
                         &commandSpans);
    DCArray<String> parsed;
    DCArray<String> failed;
    DCArray<Range> removed;
    for (int i = 0; i < commands.GetSize(); ++i) {
        // A fresh context for each command keeps one from influencing the next.
        ActingCommandSequence::Context context;
        const bool parses = context.Parse(commands[i], prefix);
        (parses ? parsed : failed).Add(commands[i]);
        if (parses ? on(0) : on(2))
            removed.Add(commandSpans[i]);
    }
    // The chosen spans are cut in a single pass. Removing them one at a time would shift the text
    // under the spans still waiting.
    if (removed.GetSize() > 0) {
        const String whole = text;
        RemoveRanges(text, whole, removed);
    }

    String numberText(number);
    // Pads with zeros on the left: 7 with width 3 becomes "007", while 1234 stays as it is.
    while (static_cast<int>(numberText.size()) < width)
        numberText = String("0") + numberText;
    mLangResProxy.RefreshFromDB();
    // The six fixed columns are ID, resource name, prefix, text, number and the shared flag, which
    // is read after the refresh above.
    row = id + "\t" + (mpResource != nullptr ? mpResource->mName : String()) + "\t" + prefix + "\t" + text +
          "\t" + numberText + "\t" + (mLangResProxy.GetShared() ? "true" : "false");
    // Optional columns follow in the order of these checks: notes, parsed commands, failed
    // commands, voice. One that is switched off leaves no blank column, so a reader of the row
    // needs the same options to tell them apart.
    if (on(5))
        row += String("\t") + brackets;
    if (on(1))
        row += String("\t") + JoinDelimited(parsed, DialogDelimiters::kActingOpen, DialogDelimiters::kActingClose);
    if (on(3))
        row += String("\t") + JoinDelimited(failed, DialogDelimiters::kActingOpen, DialogDelimiters::kActingClose);
    if (on(6))
        row += String("\t") + voice;
}

void DialogLine::CopyFrom(const DialogLine& source)
{
    // There are no children to remove first, so this copy has no need of the self-check made by
    // the container elements.
    CopyBase(source);
    mLangResProxy = source.mLangResProxy;
}

void DialogText::CollectLangResIDs(DArray<int>& ids, bool spokenOnly, bool)
{
    // This text isn't speech, so it is reported only when spokenOnly is off.
    if (!spokenOnly && mLangResProxy.HasResource())
        ids.Add(mLangResProxy.mLangID);
}

void DialogText::CollectLangResIDSet(Map<int, int>& counts, bool spokenOnly, bool)
{
    if (!spokenOnly && mLangResProxy.HasResource())
        ++counts[mLangResProxy.mLangID];
}

int DialogText::GetResID() const
{
    return mpResource ? mpResource->GetTextResID(this) : 0;
}

void DialogText::CopyFrom(const DialogText& source)
{
    CopyBase(source);
    mName = source.mName;
    mLangResProxy = source.mLangResProxy;
}
