// The resource side of the classic dialog data: lookups, creation and
// copies under fresh ids, removal with subtrees, the clean-up of
// unreferenced elements, top-level editing and the stored form.
#include "core/Console.h"
#include "dialog/Rule.h"
#include "dialog/classic/DialogDescriptions.h"
#include "dialog/classic/DialogResource.h"
#include "dialog/classic/DialogSettings.h"
#include "meta/MetaDefaults.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "filesys/FileSysBase.h"
#include "lang/LanguageDatabase.h"
#include "lang/PropertyFileWriter.h"
#include "lang/LanguageResourceProxyDescription.h"

#include <algorithm>
#include <climits>
#include <type_traits>

namespace {

// Frees the elements of one map and empties it. Children are not followed, because ClearAll
// empties all six maps in turn and each element is freed through the map that holds it. Between
// the loop and clear() the map holds dangling pointers, so nothing may look up an id in that span.
template <class T>
void DeleteAll(Map<int, T*>& map)
{
    for (auto& [id, element] : map)
        delete element;
    map.clear();
}

// Takes the element out of its map and deletes it with its children.
template <class T>
void RemoveFrom(Map<int, T*>& map, int id)
{
    auto it = map.find(id);
    if (it == map.end())
        return;
    T* element = it->second;
    // The entry leaves the map before RemoveChildren runs, so a lookup of this id from inside that
    // call no longer finds the dying element and the delete happens just once. An id that is not
    // in the map is a silent no-op, which lets callers pass ids that an earlier removal has
    // already taken.
    map.erase(it);
    element->RemoveChildren();
    delete element;
}

// Returns a separate list of the ids the predicate rejects. Callers can then delete from the map
// while they go through the list, which would invalidate the iterator if they did it during the
// walk itself.
template <class T, class Referenced>
DArray<int> Unreferenced(const Map<int, T*>& map, Referenced referenced)
{
    DArray<int> ids;
    for (const auto& [id, element] : map)
        if (!referenced(id))
            DialogIDs::Append(ids, id);
    return ids;
}

ConsoleBase& DialogLog()
{
    return ConsoleLog(0, DialogNames::kChannel);
}

} // namespace

DialogResource::~DialogResource()
{
    ClearAll();
}

// ---- Lookups ----------------------------------------------------------------

DialogDialog* DialogResource::GetDialog(const String& name) const
{
    // Goes by the top-level list, not by the whole map, so a dialog whose id is not in mDialogs is
    // not found. Case is ignored, the first match in list order wins, and ids that resolve to
    // nothing are passed over.
    for (int i = 0; i < mDialogs.GetSize(); ++i)
        if (DialogDialog* dialog = GetResDialog(mDialogs[i]); dialog != nullptr && dialog->mName.EqualsNoCase(name))
            return dialog;
    return nullptr;
}

DialogItem* DialogResource::GetSoloItem(const String& name, bool playableOnly) const
{
    for (int i = 0; i < mSoloItems.GetSize(); ++i) {
        DialogItem* item = GetResItem(mSoloItems[i]);
        // With playableOnly set, an unplayable item of the right name does not end the search; a
        // later item with the same name can still be returned.
        if (item != nullptr && item->mName.EqualsNoCase(name) && (!playableOnly || item->IsPlayable()))
            return item;
    }
    return nullptr;
}

DialogText* DialogResource::GetText(const String& name) const
{
    for (int i = 0; i < mTexts.GetSize(); ++i)
        if (DialogText* text = GetResText(mTexts[i]); text != nullptr && text->mName.EqualsNoCase(name))
            return text;
    return nullptr;
}

// Unlike the lookup by name, this walks the full map, so dialogs outside the top-level list are
// found too. The stored id is compared as unsigned: a stored -1 matches 4294967295.
DialogDialog* DialogResource::FindDialogByTaskID(uint32_t task) const
{
    for (const auto& [id, dialog] : mResDialogs)
        if (static_cast<uint32_t>(dialog->mTaskID) == task)
            return dialog;
    return nullptr;
}

DialogItem* DialogResource::FindItemByTaskID(uint32_t task) const
{
    for (const auto& [id, item] : mResItems)
        if (static_cast<uint32_t>(item->mTaskID) == task)
            return item;
    return nullptr;
}

// Tries one kind of element after another and stops at the first hit, so the order matters only if
// two kinds share a uid. Texts come last, and their result, null included, is the answer when all
// else fails.
DialogBase* DialogResource::FindElementByUID(uint32_t uid) const
{
    if (DialogBase* found = FindDialogByUID(uid))
        return found;
    if (DialogBase* found = FindBranchByUID(uid))
        return found;
    if (DialogBase* found = FindItemByUID(uid))
        return found;
    if (DialogBase* found = FindExchangeByUID(uid))
        return found;
    if (DialogBase* found = FindLineByUID(uid))
        return found;
    return FindTextByUID(uid);
}

// ---- Creation and copies ----------------------------------------------------------------

namespace {

// Puts a finished element under a free id and optionally hands it back through out. The element
// arrives as an argument, so its constructor has already run when the id is picked; AddResDialog
// needs the opposite order and therefore does not use this helper. The map owns the element from
// here on.
template <class T>
int Store(Map<int, T*>& map, int32_t& counter, T* element, T** out)
{
    const int id = DialogResource::NextFreeID(counter, map);
    map[id] = element;
    if (out != nullptr)
        *out = element;
    return id;
}

} // namespace

int DialogResource::AddResDialog(DialogDialog** out)
{
    // The id is taken before the dialog adds its first branch.
    const int id = NextFreeID(miNextDialogID, mResDialogs);
    // The null entry keeps the id occupied while the constructor runs. Until the real pointer
    // replaces it, a walk over mResDialogs would meet this null, so the constructor must not
    // trigger one.
    mResDialogs[id] = nullptr;
    DialogDialog* dialog = new DialogDialog(this);
    mResDialogs[id] = dialog;
    if (out != nullptr)
        *out = dialog;
    return id;
}

int DialogResource::AddResBranch(DialogBranch** out)
{
    return Store(mResBranches, miNextBranchID, new DialogBranch(this), out);
}

int DialogResource::AddResItem(const String& name, DialogItem** out)
{
    return Store(mResItems, miNextItemID, new DialogItem(this, name), out);
}

int DialogResource::AddResExchange(DialogExchange** out)
{
    return Store(mResExchanges, miNextExchangeID, new DialogExchange(this), out);
}

int DialogResource::AddResLine(DialogLine** out)
{
    return Store(mResLines, miNextLineID, new DialogLine(this), out);
}

int DialogResource::AddResText(const String& name, DialogText** out)
{
    return Store(mResTexts, miNextTextID, new DialogText(this, name), out);
}

namespace {

// A fresh element of this resource under a new id, then the source's content.
template <class T>
int CopyInto(DialogResource* resource, Map<int, T*>& map, int32_t& counter, const T& source, T** out)
{
    // Unlike Store, the copy is built with the default constructor and attached by hand, so it
    // does not go through the constructor that takes a resource. Its back pointer and map entry
    // are in place before CopyFrom runs, so that call can reach this resource and finds the id
    // already taken. The source may live in the same map: the map holds pointers, and an insert
    // does not move the elements.
    const int id = DialogResource::NextFreeID(counter, map);
    T* copy = new T();
    copy->mpResource = resource;
    map[id] = copy;
    copy->CopyFrom(source);
    if (out != nullptr)
        *out = copy;
    return id;
}

} // namespace

// Makes the dialog part of the map only. It is not added to mDialogs, so without a further step by
// the caller, as in PasteDialog, RemoveUnreferencedElements would delete it again.
int DialogResource::CopyResDialog(const DialogDialog& source, DialogDialog** out)
{
    return CopyInto(this, mResDialogs, miNextDialogID, source, out);
}

int DialogResource::CopyResBranch(const DialogBranch& source, DialogBranch** out)
{
    return CopyInto(this, mResBranches, miNextBranchID, source, out);
}

int DialogResource::CopyResItem(const DialogItem& source, DialogItem** out)
{
    return CopyInto(this, mResItems, miNextItemID, source, out);
}

int DialogResource::CopyResExchange(const DialogExchange& source, DialogExchange** out)
{
    return CopyInto(this, mResExchanges, miNextExchangeID, source, out);
}

int DialogResource::CopyResLine(const DialogLine& source, DialogLine** out)
{
    return CopyInto(this, mResLines, miNextLineID, source, out);
}

int DialogResource::CopyResText(const DialogText& source, DialogText** out)
{
    return CopyInto(this, mResTexts, miNextTextID, source, out);
}

int DialogResource::NextChoreID()
{
    // Wraps to 1 instead of overflowing, as signed overflow is undefined: 41 gives 42, and
    // 2147483647 gives 1. The new value is stored before it is returned, so two calls in a row
    // give different ids. No check is made whether an id is still in use after a wrap.
    miNextChoreID = miNextChoreID == INT32_MAX ? 1 : miNextChoreID + 1;
    return miNextChoreID;
}

// ---- Removal and clean-up ----------------------------------------------------------------

void DialogResource::RemoveResDialog(int id)
{
    RemoveFrom(mResDialogs, id);
    // The id is also taken out of the top-level list, so that no entry is left that points at a
    // deleted dialog. Solo items and texts get the same treatment; branches, exchanges and lines
    // have no such list.
    DialogIDs::RemoveAll(mDialogs, id);
}

void DialogResource::RemoveResBranch(int id)
{
    RemoveFrom(mResBranches, id);
}

void DialogResource::RemoveResItem(int id)
{
    RemoveFrom(mResItems, id);
    DialogIDs::RemoveAll(mSoloItems, id);
}

void DialogResource::RemoveResExchange(int id)
{
    RemoveFrom(mResExchanges, id);
}

void DialogResource::RemoveResLine(int id)
{
    RemoveFrom(mResLines, id);
}

void DialogResource::RemoveResText(int id)
{
    RemoveFrom(mResTexts, id);
    DialogIDs::RemoveAll(mTexts, id);
}

// A branch counts as referenced when at least one dialog in the map names it, whether or not that
// dialog is top-level. This is why the clean-up removes unlisted dialogs before it asks for
// branches.
DArray<int> DialogResource::CollectUnreferencedBranches() const
{
    return Unreferenced(mResBranches, [this](int id) {
        bool found = false;
        // The call stands to the left of the ||, so HasBranchID runs for every dialog even after a
        // match. An early exit would give the same result here but would skip those remaining
        // calls. The three collectors below are built the same way.
        for (const auto& [key, dialog] : mResDialogs)
            found = dialog->HasBranchID(id) || found;
        return found;
    });
}

// Looks at branches only. Solo items are held by no branch and so show up in this list too; the
// caller has to spare them, as RemoveUnreferencedElements does.
DArray<int> DialogResource::CollectUnreferencedItems() const
{
    return Unreferenced(mResItems, [this](int id) {
        bool found = false;
        for (const auto& [key, branch] : mResBranches)
            found = branch->HasItemID(id) || found;
        return found;
    });
}

DArray<int> DialogResource::CollectUnreferencedExchanges() const
{
    return Unreferenced(mResExchanges, [this](int id) {
        bool found = false;
        for (const auto& [key, item] : mResItems)
            found = item->HasExchangeID(id) || found;
        return found;
    });
}

DArray<int> DialogResource::CollectUnreferencedLines() const
{
    return Unreferenced(mResLines, [this](int id) {
        bool found = false;
        for (const auto& [key, exchange] : mResExchanges)
            found = exchange->HasLine(id) || found;
        return found;
    });
}

// Works from the top down: dialogs, branches, items, exchanges, lines, then texts. Each list is
// collected only after the level above has been cleaned, so elements that lose their last owner in
// one step are caught in the next. For example, when an item goes, an exchange that only it named
// is either removed with it or turns up in the exchange list.
void DialogResource::RemoveUnreferencedElements()
{
    // Dialogs have no parent element; the top-level list alone decides whether they stay. The same
    // holds for texts at the end.
    DArray<int> ids = Unreferenced(mResDialogs, [this](int id) { return DialogIDs::Contains(mDialogs, id); });
    for (int i = 0; i < ids.GetSize(); ++i) {
        DialogLog() << "Removing unreferenced dialog " << GetResDialog(ids[i])->mName << " from resource " << mName
                    << "\n";
        RemoveResDialog(ids[i]);
    }
    ids = CollectUnreferencedBranches();
    for (int i = 0; i < ids.GetSize(); ++i) {
        if (DialogBranch* branch = GetResBranch(ids[i]))
            DialogLog() << "Removing unreferenced dialog branch " << branch->mName << " from resource " << mName
                        << "\n";
        RemoveResBranch(ids[i]);
    }
    ids = CollectUnreferencedItems();
    for (int i = 0; i < ids.GetSize(); ++i) {
        // A solo item is kept by its entry in mSoloItems although no branch refers to it.
        if (DialogIDs::Contains(mSoloItems, ids[i]))
            continue;
        if (DialogItem* item = GetResItem(ids[i]))
            DialogLog() << "Removing unreferenced dialog item " << item->mName << " from resource " << mName << "\n";
        RemoveResItem(ids[i]);
    }
    ids = CollectUnreferencedExchanges();
    for (int i = 0; i < ids.GetSize(); ++i) {
        if (GetResExchange(ids[i]) != nullptr)
            DialogLog() << "Removing unreferenced dialog exchange from resource " << mName << "\n";
        RemoveResExchange(ids[i]);
    }
    ids = CollectUnreferencedLines();
    for (int i = 0; i < ids.GetSize(); ++i) {
        if (DialogLine* line = GetResLine(ids[i])) {
            // Read first: the refresh may report on its own line.
            const String text = line->mLangResProxy.GetText(true);
            DialogLog() << "Removing unreferenced dialog line " << text << " from resource " << mName << "\n";
        }
        RemoveResLine(ids[i]);
    }
    ids = Unreferenced(mResTexts, [this](int id) { return DialogIDs::Contains(mTexts, id); });
    for (int i = 0; i < ids.GetSize(); ++i) {
        DialogLog() << "Removing unreferenced text " << GetResText(ids[i])->mName << " from resource " << mName
                    << "\n";
        RemoveResText(ids[i]);
    }
}

// ---- Top-level editing ----------------------------------------------------------------

using DialogIDs::NumberedName;
using DialogIDs::SuffixedName;

DialogDialog* DialogResource::NewDialog()
{
    // The name is chosen before the dialog is created and listed, so the new dialog cannot count
    // as a holder of the name. The name is assigned afterwards because AddResDialog, unlike
    // AddResItem and AddResText, takes none.
    const String name = NumberedName("dialog ", [this](const String& n) { return GetDialog(n) != nullptr; });
    DialogDialog* dialog = nullptr;
    DialogIDs::Append(mDialogs, AddResDialog(&dialog));
    dialog->mName = name;
    return dialog;
}

DialogItem* DialogResource::NewSoloItem()
{
    const String name = NumberedName("item ", [this](const String& n) { return GetSoloItem(n) != nullptr; });
    DialogItem* item = nullptr;
    DialogIDs::Append(mSoloItems, AddResItem(name, &item));
    return item;
}

DialogText* DialogResource::NewText()
{
    const String name = NumberedName("text ", [this](const String& n) { return GetText(n) != nullptr; });
    DialogText* text = nullptr;
    DialogIDs::Append(mTexts, AddResText(name, &text));
    return text;
}

// Copies a dialog into this resource as a new top-level entry. The free name is worked out while
// the copy does not yet exist, and is set after CopyFrom so that it replaces whatever name the
// copied content brought along.
DialogDialog* DialogResource::PasteDialog(const DialogDialog& source)
{
    const String name = SuffixedName(source.mName, [this](const String& n) { return GetDialog(n) != nullptr; });
    DialogDialog* copy = nullptr;
    DialogIDs::Append(mDialogs, CopyResDialog(source, &copy));
    copy->mName = name;
    return copy;
}

DialogItem* DialogResource::PasteSoloItem(const DialogItem& source)
{
    String name = source.mName;
    // The suffix depends on a user setting that counts as on when it is absent. With it off the
    // copy keeps the source's name, so two solo items may share a name and GetSoloItem then
    // returns the one listed first.
    if (DialogSettings::GetBool(DialogSettings::kPostfixSoloItems, true))
        name = SuffixedName(source.mName, [this](const String& n) { return GetSoloItem(n) != nullptr; });
    DialogItem* copy = nullptr;
    DialogIDs::Append(mSoloItems, CopyResItem(source, &copy));
    copy->mName = name;
    return copy;
}

DialogText* DialogResource::PasteText(const DialogText& source)
{
    String name = source.mName;
    if (DialogSettings::GetBool(DialogSettings::kPostfixTextItems, true))
        name = SuffixedName(source.mName, [this](const String& n) { return GetText(n) != nullptr; });
    DialogText* copy = nullptr;
    DialogIDs::Append(mTexts, CopyResText(source, &copy));
    copy->mName = name;
    return copy;
}

void DialogResource::RemoveDialog(const String& name)
{
    // Only the first dialog of that name is removed, together with its children; a second one with
    // the same name stays.
    if (DialogDialog* dialog = GetDialog(name))
        RemoveResDialog(GetDialogResID(dialog));
}

void DialogResource::RemoveDialogByUID(uint32_t uid)
{
    if (DialogDialog* dialog = FindDialogByUID(uid))
        RemoveResDialog(GetDialogResID(dialog));
}

void DialogResource::RemoveSoloItem(const String& name)
{
    if (DialogItem* item = GetSoloItem(name))
        RemoveResItem(GetItemResID(item));
}

void DialogResource::RemoveSoloItemByUID(uint32_t uid)
{
    if (DialogItem* item = FindItemByUID(uid))
        RemoveResItem(GetItemResID(item));
}

void DialogResource::RemoveText(const String& name)
{
    DialogText* text = GetText(name);
    if (text == nullptr)
        return;
    // The id has to be read while the text still exists, since RemoveResText deletes it.
    const int id = GetTextResID(text);
    for (int i = mTexts.GetSize() - 1; i >= 0; --i)
        if (mTexts[i] == id) {
            DialogIDs::RemoveAt(mTexts, i);
            break;
        }
    RemoveResText(id);
}

// Frees all elements but leaves the top-level lists and the id counters alone. A caller that goes
// on using the resource must clear mDialogs, mSoloItems and mTexts itself, as Serialize does after
// a failed load; the destructor has no need to.
void DialogResource::ClearAll()
{
    DeleteAll(mResDialogs);
    DeleteAll(mResBranches);
    DeleteAll(mResItems);
    DeleteAll(mResExchanges);
    DeleteAll(mResLines);
    DeleteAll(mResTexts);
}

void DialogResource::UpdateStyleGuides()
{
    // The top-level elements have nothing above them to inherit from, so each starts with an empty
    // map.
    const StyleGuideMap none;
    for (int i = 0; i < mDialogs.GetSize(); ++i)
        if (DialogDialog* dialog = GetResDialog(mDialogs[i]))
            dialog->UpdateStyleGuides(none);
    for (int i = 0; i < mSoloItems.GetSize(); ++i)
        if (DialogItem* item = GetResItem(mSoloItems[i]))
            item->UpdateStyleGuides(none);
}

void DialogResource::PropagatePropsChange(PropertySet* props, int value)
{
    // Style guides are refreshed first, so the change is passed down through elements whose guides
    // are already current.
    UpdateStyleGuides();
    for (int i = 0; i < mDialogs.GetSize(); ++i)
        if (DialogDialog* dialog = GetResDialog(mDialogs[i]))
            dialog->PropagatePropsChange(props, value, false);
    for (int i = 0; i < mSoloItems.GetSize(); ++i)
        if (DialogItem* item = GetResItem(mSoloItems[i]))
            item->PropagatePropsChange(props, value, false);
}

// Moves a dialog, solo item or text one place within its own top-level list. The uid is tried
// against dialogs, then items, then texts, and the first hit decides which list is used. A uid
// that matches none of them gives false and changes nothing.
bool DialogResource::MoveTopLevel(uint32_t uid, bool up)
{
    DArray<int>* list = nullptr;
    int id = 0;
    if (DialogDialog* dialog = FindDialogByUID(uid)) {
        list = &mDialogs;
        id = GetDialogResID(dialog);
    } else if (DialogItem* item = FindItemByUID(uid)) {
        list = &mSoloItems;
        id = GetItemResID(item);
    } else if (DialogText* text = FindTextByUID(uid)) {
        list = &mTexts;
        id = GetTextResID(text);
    }
    return list != nullptr && DialogIDs::SwapWithNeighbour(*list, DialogIDs::IndexOf(*list, id), up);
}

// ---- Language resources and chores ----------------------------------------------------------------

namespace {

// Visits the elements of all six maps directly, one map after the other, without following parent
// and child links. The visitor must not add or remove elements, as that could break the walk in
// progress.
template <class Visit>
void ForEachElement(DialogResource& res, Visit visit)
{
    auto walk = [&](auto& map) {
        for (auto& [id, element] : map)
            visit(*element);
    };
    walk(res.mResDialogs);
    walk(res.mResBranches);
    walk(res.mResItems);
    walk(res.mResExchanges);
    walk(res.mResLines);
    walk(res.mResTexts);
}

} // namespace

void DialogResource::CollectLangResIDs(DArray<int>& ids, bool spokenOnly)
{
    ForEachElement(*this, [&](DialogBase& element) {
        // Each element fills its own list, which is then merged without duplicates. Ids already in
        // the caller's list stay there, which lets CollectAllLangResIDs gather several resources
        // into one list: {5, 7} merged with {7, 9} gives {5, 7, 9}.
        DArray<int> own;
        element.CollectLangResIDs(own, spokenOnly, false);
        for (int i = 0; i < own.GetSize(); ++i)
            if (!DialogIDs::Contains(ids, own[i]))
                DialogIDs::Append(ids, own[i]);
    });
}

void DialogResource::CollectLangResIDSet(Map<int, int>& counts)
{
    ForEachElement(*this, [&](DialogBase& element) { element.CollectLangResIDSet(counts, false, false); });
}

int DialogResource::CountLangResIDUses(int id)
{
    // Starts from an empty map, so the result covers this resource alone. An id that no element
    // reports gives 0.
    Map<int, int> counts;
    CollectLangResIDSet(counts);
    auto it = counts.find(id);
    return it == counts.end() ? 0 : it->second;
}

// Runs the collect operation on the resource itself and then on each stored element. The element
// type is taken from the map's pointer type, so DialogLine entries, for instance, are walked with
// the description of DialogLine. All finds end up in the same info object.
void DialogResource::CollectTyped(MetaCollectTypedInfo& info)
{
    Meta::PerformOperation(this, MetaClassDescriptionStore<DialogResource>::Get(), nullptr, eMetaOpCollectTyped,
                           &info);
    auto walk = [&](auto& map) {
        for (auto& [id, element] : map)
            Meta::PerformOperation(element, MetaClassDescriptionStore<std::remove_pointer_t<
                                                std::decay_t<decltype(element)>>>::Get(),
                                   nullptr, eMetaOpCollectTyped, &info);
    };
    walk(mResDialogs);
    walk(mResBranches);
    walk(mResItems);
    walk(mResExchanges);
    walk(mResLines);
    walk(mResTexts);
}

namespace {

// Every language-resource proxy held anywhere inside the elements.
template <class Visit>
void ForEachProxy(DialogResource& res, Visit visit)
{
    // The cast below relies on this type: info is asked for LanguageResourceProxy only, so the
    // untyped pointers it returns can be cast back to it. The pointers lead into the live
    // elements, so what the visitor changes is changed in the resource.
    MetaCollectTypedInfo info(MetaClassDescriptionStore<LanguageResourceProxy>::Get());
    res.CollectTyped(info);
    if (info.mpFound == nullptr)
        return;
    for (int i = 0; i < info.mpFound->mCount; ++i)
        visit(*static_cast<LanguageResourceProxy*>(info.mpFound->mpItems[i]));
}

} // namespace

// Changes every proxy that holds oldID, wherever it sits in the resource, and leaves the others
// alone. If newID is already in use here, the two groups can no longer be told apart afterwards.
void DialogResource::RemapLangResID(int oldID, int newID)
{
    ForEachProxy(*this, [&](LanguageResourceProxy& proxy) {
        if (proxy.mLangID == oldID)
            proxy.mLangID = newID;
    });
}

void DialogResource::DetachLanguageResources()
{
    ForEachProxy(*this, [](LanguageResourceProxy& proxy) { proxy.MakeLocal(); });
}

// Marks the database record of every language id used here as shared. It returns false only when
// the database cannot be opened; an id without a record is reported as a warning, the loop goes on
// and the result is still true.
bool DialogResource::ShareAllLanguageResources()
{
    DArray<int> ids;
    CollectLangResIDs(ids, false);
    Handle<LanguageDatabase> handle = LanguageDatabase::GetGameLangDB();
    LanguageDatabase* database = handle.IsEmpty() ? nullptr : handle.Get();
    if (database == nullptr) {
        ConsoleLog(0) << "DialogResource::ShareAllLanguageResources" << " Error, unable to open language database\n";
        return false;
    }
    for (int i = 0; i < ids.GetSize(); ++i) {
        if (LanguageResource* record = database->GetResource(ids[i]))
            record->SetShared(true);
        else
            ConsoleLog(0) << "Warning, bad Language Resource ID: " << String(ids[i])
                          << " found in ShareAllLanguageResources\n";
    }
    return true;
}

namespace {

// Every "dlg" file of the project that loads, by its name without folders.
template <class Visit>
void ForEachProjectResource(Visit visit)
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return;
    Set<String> names;
    fileSys->GetFileNames(&names, String("*.*"));
    for (const String& path : names) {
        const size_t dot = path.rfind('.');
        // The extension is whatever follows the last dot, compared without regard to case; names
        // without a dot are skipped.
        if (dot == String::npos || !String(path.substr(dot + 1).c_str()).EqualsNoCase(String("dlg")))
            continue;
        const size_t slash = path.find_last_of("/\\");
        // Both kinds of slash count as separators: "a/b\Intro.dlg" becomes "Intro.dlg". This short
        // name serves for the handle as well as for the visitor.
        const String name = slash == String::npos ? path : String(path.substr(slash + 1).c_str());
        Handle<DialogResource> handle(name);
        // The handle lives for one pass of the loop only, so a visitor must not keep the reference
        // to the resource beyond its call.
        if (DialogResource* res = handle.IsEmpty() ? nullptr : handle.Get())
            visit(name, *res);
    }
}

} // namespace

void DialogResource::CollectAllLangResIDs(DArray<int>& ids, bool spokenOnly)
{
    ForEachProjectResource([&](const String&, DialogResource& res) { res.CollectLangResIDs(ids, spokenOnly); });
}

void DialogResource::CollectAllLangResIDSet(Map<int, int>& counts)
{
    ForEachProjectResource([&](const String&, DialogResource& res) { res.CollectLangResIDSet(counts); });
}

void DialogResource::CollectLangResIDsByResource(Map<String, DArray<int>>& byResource, bool spokenOnly)
{
    ForEachProjectResource([&](const String& name, DialogResource& res) {
        DArray<int> ids;
        res.CollectLangResIDs(ids, spokenOnly);
        // The entry is assigned, not merged, so a list that the caller's map already held under
        // this name is replaced. A resource without any ids still gets an entry, with an empty
        // list.
        byResource[name] = ids;
    });
}

// Writes a preference file with a fixed set of starting values, without reading one that may be
// there. The two postfix settings are written as true, the same value that PasteSoloItem and
// PasteText fall back on when the key is absent.
bool DialogResource::WriteDefaultToolPrefs()
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return false;
    const String name("tool_dialog.prop");
    const String path = fileSys->GetNamedDirectoryPath(FileSysBase::eToolDirectory) + "Preferences\\" + name;
    PropertySet prefs;
    DialogItem::EnumPlaybackMode mode;
    mode.mVal = 0;
    const bool yes = true;
    const bool no = false;
    prefs.SetKeyValue<DialogItem::EnumPlaybackMode>(Symbol(DialogSettings::kItemPlaybackMode), &mode, true);
    prefs.SetKeyValue<bool>(Symbol(DialogSettings::kBranchPersistBGChore), &yes, true);
    prefs.SetKeyValue<bool>(Symbol(DialogSettings::kPostfixSoloItems), &yes, true);
    prefs.SetKeyValue<bool>(Symbol(DialogSettings::kPostfixTextItems), &yes, true);
    prefs.SetKeyValue<bool>(Symbol(DialogSettings::kCutPasteWarning), &yes, true);
    prefs.SetKeyValue<bool>(Symbol(DialogSettings::kSuppressPostLocWarning), &no, true);
    return WritePropertySetFile(name, path, prefs);
}

void DialogResource::CollectExchangeChores(Set<String>& names) const
{
    // Exchanges without a chore are left out, and the set reduces a chore used by several
    // exchanges to one name.
    for (const auto& [id, exchange] : mResExchanges)
        if (!exchange->mhChore.IsEmpty())
            names.insert(exchange->mhChore.GetObjectName());
}

void DialogResource::ExportLineRows(DCArray<String>& rows, const bool* options)
{
    // Rows are numbered 10, 20, 30 and so on through the whole export, not per dialog. The counter
    // advances only when a row is really added, so missing lines and empty rows leave no gap.
    int number = 10;
    auto exportItem = [&](DialogItem* item) {
        if (item == nullptr)
            return;
        for (int e = 0; e < item->mExchanges.GetSize(); ++e) {
            DialogExchange* exchange = GetResExchange(item->mExchanges[e]);
            for (int l = 0; exchange != nullptr && l < exchange->GetNumLines(); ++l) {
                DialogLine* line = exchange->GetLine(l);
                if (line == nullptr)
                    continue;
                String row;
                line->GetExportRow(row, number, 6, options);
                if (row.empty())
                    continue;
                if (rows.GetSize() == rows.GetCapacity())
                    rows.Reallocate(rows.GetCapacity() + std::max(rows.GetCapacity(), 10));
                rows.Add(row);
                number += 10;
            }
        }
    };
    for (int d = 0; d < mDialogs.GetSize(); ++d) {
        DialogDialog* dialog = GetResDialog(mDialogs[d]);
        for (int b = 0; dialog != nullptr && b < dialog->mBranches.GetSize(); ++b) {
            DialogBranch* branch = GetResBranch(dialog->mBranches[b]);
            if (branch == nullptr)
                continue;
            // Within a branch the enter items come first, then the regular items, then the exit
            // items; this order fixes the row numbers. Solo items follow after all dialogs.
            for (DialogBranch::ListKind kind : {DialogBranch::eEnterItems, DialogBranch::eItems, DialogBranch::eExitItems})
                for (int i = 0; i < branch->List(kind).GetSize(); ++i)
                    exportItem(GetResItem(branch->List(kind)[i]));
        }
    }
    for (int i = 0; i < mSoloItems.GetSize(); ++i)
        exportItem(GetResItem(mSoloItems[i]));
}

// Puts the default property sets into the object cache under their fixed names. Sets that are
// already cached are left as they are, so repeated calls do not reset values.
void DialogResource::CreateDefaultProps()
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (cache == nullptr)
        return;
    for (const char* name : {DialogNames::kDefaultDialogProps, DialogNames::kDefaultBranchProps,
                             DialogNames::kDefaultItemProps, DialogNames::kDefaultExchangeProps,
                             DialogNames::kDefaultLineProps}) {
        if (cache->FindCachedObject(String(name)) != cache->GetNullRecord())
            continue;
        PropertySet* set = new PropertySet();
        // Compares pointers, not text. This works because name was taken from the same constants
        // in the list above; with a name from elsewhere it would need a string comparison.
        if (name == DialogNames::kDefaultItemProps) {
            const bool visible = true;
            const int32_t index = 0;
            const bool visited = false;
            const DCArray<ULong32> used;
            set->SetKeyValue<bool>(Symbol(DialogNames::kKeyVisible), &visible, true);
            set->SetKeyValue<int32_t>(Symbol(DialogNames::kKeyExchangeIndex), &index, true);
            set->SetKeyValue<bool>(Symbol(DialogNames::kKeyVisited), &visited, true);
            set->SetKeyValue<DCArray<ULong32>>(Symbol(DialogNames::kKeyUsedExchanges), &used, true);
        }
        if (HandleObjectInfo* info = cache->AddCachedObject<PropertySet>(String(name), set))
            info->SetNonPurgeable(true);
    }
}

// ---- Stored form ----------------------------------------------------------------

namespace {

// Reads or writes one 32-bit number, lowest byte first, whatever the machine's own byte order: 258
// is stored as 2, 1, 0, 0. It serves for the section counts as well as for the element ids. On a
// short read count keeps its old value.
bool SerializeCount(MetaStream& stream, int32_t& count)
{
    uint8_t bytes[4];
    if (stream.GetMode() == eMetaStream_Write) {
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i));
        return stream.WriteBytes(bytes, 4) == 4;
    }
    if (stream.ReadBytes(bytes, 4) != 4)
        return false;
    // The top byte is widened to unsigned before the shift, because moving it by 24 bits could
    // otherwise reach the sign bit of an int. Negative numbers survive the round trip this way.
    count = static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

} // namespace

// Stores one kind of element as all ids first, then all bodies. A map with ids 3 and 7 is written
// as 3, 7, body of 3, body of 7. Reading pairs them up again by position, so both loops on the
// writing side must walk the unchanged map in the same order.
template <class T>
bool DialogResource::SerializeSection(MetaStream& stream, Map<int, T*>& map, int32_t count)
{
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    if (stream.GetMode() == eMetaStream_Write) {
        bool ok = true;
        for (auto& [id, element] : map) {
            int32_t key = id;
            ok &= SerializeCount(stream, key);
        }
        for (auto& [id, element] : map)
            Meta::PerformOperation(element, type, nullptr, eMetaOpSerialize, &stream);
        return ok && !stream.IsFailed();
    }
    // Each record takes at least its id's 4 bytes.
    if (count < 0 || int64_t(count) * 4 > stream.BytesLeft())
        return false;
    DArray<int> ids;
    ids.Reserve(count);
    for (int i = 0; i < count; ++i) {
        int32_t id = 0;
        if (!SerializeCount(stream, id))
            return false;
        ids.Add(id);
    }
    for (int i = 0; i < count; ++i) {
        T* element = new T();
        Meta::PerformOperation(element, type, nullptr, eMetaOpSerialize, &stream);
        element->mpResource = this;
        // The element is not in the map yet, so it must be deleted here. Those read before it stay
        // in the map, and Serialize frees them through ClearAll.
        if (stream.IsFailed()) {
            delete element;
            return false;
        }
        auto it = map.find(ids[i]);
        if (it != map.end()) {
            // When an id occurs twice, or the map already held it, the later element wins and the
            // earlier one is freed rather than leaked.
            delete it->second;
            it->second = element;
        } else {
            map[ids[i]] = element;
        }
    }
    return true;
}

// Loads or saves the whole resource. The stored order is the resource's own described members, six
// counts, then six sections in the order of the counts; reading and writing share this code, so a
// change of order affects both and makes existing files unreadable.
bool DialogResource::Serialize(MetaStream& stream)
{
    const bool writing = stream.GetMode() == eMetaStream_Write;
    if (writing) {
        // Saving also changes the resource in memory: unreferenced elements are deleted and the
        // rules of lines lose their conditions and actions. This must come before the counts are
        // taken, or they would not match the sections.
        RemoveUnreferencedElements();
        for (auto& [id, line] : mResLines)
            if (line->mFlags.Has(DialogBase::kHasRule))
                line->GetRule().ClearConditionsAndActions();
    }
    mName = stream.GetFullName().FileName();
    bool ok = Meta::MetaOperation_Serialize(this, MetaClassDescriptionStore<DialogResource>::Get(), nullptr,
                                            &stream) == eMetaOpSuccess &&
              !stream.IsFailed();
    // On writing these are the real sizes. On reading they are only placeholders that
    // SerializeCount overwrites with the numbers from the file.
    int32_t counts[6] = {static_cast<int32_t>(mResDialogs.size()),  static_cast<int32_t>(mResBranches.size()),
                         static_cast<int32_t>(mResItems.size()),    static_cast<int32_t>(mResExchanges.size()),
                         static_cast<int32_t>(mResLines.size()),    static_cast<int32_t>(mResTexts.size())};
    for (int32_t& count : counts)
        ok = ok && SerializeCount(stream, count);
    // Each step runs only if all before it succeeded. After a failure the position in the stream
    // means nothing, so no further section is read from it.
    ok = ok && SerializeSection(stream, mResDialogs, counts[0]);
    ok = ok && SerializeSection(stream, mResBranches, counts[1]);
    ok = ok && SerializeSection(stream, mResItems, counts[2]);
    ok = ok && SerializeSection(stream, mResExchanges, counts[3]);
    ok = ok && SerializeSection(stream, mResLines, counts[4]);
    ok = ok && SerializeSection(stream, mResTexts, counts[5]);
    if (writing)
        return ok;
    if (!ok) {
        // Nothing of a damaged file is kept.
        DialogLog() << "Dialog resource " << mName << " is damaged and was not loaded\n";
        stream.SetFailed();
        ClearAll();
        // ClearAll does not touch the top-level lists, so they are emptied here; otherwise they
        // would keep ids of elements that no longer exist.
        mDialogs.Clear();
        mSoloItems.Clear();
        mTexts.Clear();
        return false;
    }
    // Runs before the parent uids and rule names are set, so that no work goes into elements that
    // are about to be removed.
    RemoveUnreferencedElements();
    for (int i = 0; i < mDialogs.GetSize(); ++i)
        if (DialogDialog* dialog = GetResDialog(mDialogs[i]))
            dialog->PropagateParentUID();
    for (int i = 0; i < mSoloItems.GetSize(); ++i)
        if (DialogItem* item = GetResItem(mSoloItems[i]))
            item->PropagateParentUID();
    // Refreshes the rule names once the parent uids have been passed down. Elements without the
    // rule flag are skipped.
    auto rename = [](auto& map) {
        for (auto& [id, element] : map)
            if (element->mFlags.Has(DialogBase::kHasRule))
                element->UpdateRuleName();
    };
    rename(mResDialogs);
    rename(mResBranches);
    rename(mResItems);
    rename(mResExchanges);
    rename(mResLines);
    rename(mResTexts);
    return true;
}
