// The dialog module's functions on a classic dialog resource itself: whether
// dialogs and solo items exist, the names of its elements, texts, user data,
// exchange and line counts, chores, notes, missing chores and background
// chores. The resource is the first argument: a name (extension "dlg") or
// its resource object, loaded on demand. Nothing is reported: a resource
// that does not load or a missing element gives nil, false, "" or nothing.
#include "anim/ChoreDescriptions.h"
#include "dialog/classic/DialogDescriptions.h"
#include "dialog/classic/DialogTextUtils.h"
#include "lang/LangEngine.h"
#include "lang/LanguageDatabase.h"
#include "lang/Note.h"
#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "meta/PropertySet.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/api/ScriptDlgSupport.h"
#include "script/ScriptHandles.h"
#include "script/ScriptValues.h"

#include <lua.hpp>

#include <vector>

namespace {

// Answers script questions about one dialog resource and sets its background chores. The bound
// functions share one path: argument 1 becomes a resource pointer, the other arguments are read
// into C++ values, the Lua stack is emptied, and only then is the lookup made and the answer
// pushed. With the stack emptied first, the returned count covers nothing but the answer. Two
// helpers do this reading for the solo item and exchange functions, and plain name lists leave
// through one table builder. No pointer is kept between calls; each call looks everything up
// again.
DialogResource* GetParamDialogResource(lua_State* L, int index)
{
    return ScriptHandles::GetParamDialogResourceHandle(L, index).Get();
}

// (resource, name): the solo item of that name, the arguments read.
DialogItem* SoloItemArgument(lua_State* L, bool playableOnly)
{
    ScriptArguments::Begin(L);
    DialogResource* res = GetParamDialogResource(L, 1);
    const String name = ScriptArguments::GetString(L, 2);
    lua_settop(L, 0);
    // A resource that did not load and a name that was not found both come back as null, so
    // callers cannot tell them apart.
    return res ? res->GetSoloItem(name, playableOnly) : nullptr;
}

// (resource, exchange UID, converted toward zero): the exchange, the
// arguments read; null when the UID names another kind of element.
DialogExchange* ExchangeArgument(lua_State* L)
{
    ScriptArguments::Begin(L);
    DialogResource* res = GetParamDialogResource(L, 1);
    const int32_t uid = ScriptArguments::GetIntTruncated(L, 2);
    lua_settop(L, 0);
    // The id is read signed and searched unsigned with the same bits: -1 from a script is looked
    // up as 4294967295.
    return res ? res->FindExchangeByUID(static_cast<uint32_t>(uid)) : nullptr;
}

// Leaves one new table on top of the stack, also for an empty list. Lua arrays start at 1, so
// names[0] lands at index 1.
void PushNames(lua_State* L, const std::vector<String>& names)
{
    lua_newtable(L);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushstring(L, names[i].c_str());
        // The string is on top and the table just below it, hence -2. The call pops the string,
        // which puts the table back on top for the next pass.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

// True when the name belongs to a dialog or to a solo item.
int luaDialogExists(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    DialogResource* res = GetParamDialogResource(L, 1);
    const String name = ScriptArguments::GetString(L, 2);
    // Must be read before the stack is emptied. With two arguments it stays false.
    const bool playableOnly = n > 2 && lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    // The flag narrows only the solo item lookup; a dialog of that name answers true whatever the
    // flag says.
    const bool exists = res != nullptr && (res->GetDialog(name) != nullptr || res->GetSoloItem(name, playableOnly));
    lua_pushboolean(L, exists ? 1 : 0);
    return 1;
}

// Asks for playable items only, while the exchange count and the notes pass false. An item left
// out by that test gives nil here and can still have its exchanges counted.
int luaDialogGetSoloItemUserdata(lua_State* L)
{
    DialogItem* item = SoloItemArgument(L, true);
    if (item == nullptr)
        lua_pushnil(L);
    else
        ScriptValues::PushValue(L, &item->mUserData, MetaClassDescriptionStore<Symbol>::Get());
    return 1;
}

// The text as the game language database has it now; annotations go unless
// the preferences keep the director's comments.
int luaDialogGetText(lua_State* L)
{
    ScriptArguments::Begin(L);
    DialogResource* res = GetParamDialogResource(L, 1);
    const String name = ScriptArguments::GetString(L, 2);
    lua_settop(L, 0);
    // Stays empty when the resource or the text is missing, so the script gets a string in either
    // case, not nil.
    String text;
    if (DialogText* found = res ? res->GetText(name) : nullptr) {
        text = found->GetLangResProxy().GetText(true);
        ScriptDlgSupport::StripAnnotationsUnlessKept(text);
    }
    lua_pushstring(L, text.c_str());
    return 1;
}

// Nil means there is no such item; 0 means the item exists and holds no exchanges.
int luaDialogGetSoloItemNumExchanges(lua_State* L)
{
    DialogItem* item = SoloItemArgument(L, false);
    if (item == nullptr)
        lua_pushnil(L);
    else
        lua_pushinteger(L, item->mExchanges.GetSize());
    return 1;
}

// Dialogs, then solo items, then texts; the kind is read only from exactly
// two arguments.
int luaDialogGetAllNames(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    DialogResource* res = GetParamDialogResource(L, 1);
    // With one argument, or with three, kind stays empty and the three groups are all listed.
    const String kind = n == 2 ? ScriptArguments::GetString(L, 2) : String();
    lua_settop(L, 0);
    if (res == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    // Case is ignored, so "Solo" lists the solo items alone. A word that matches no group gives an
    // empty table, whereas nil is kept for a missing resource.
    auto wanted = [&](const char* word) { return kind.empty() || kind.EqualsNoCase(String(word)); };
    std::vector<String> names;
    // Null elements are skipped in each group, so the list can be shorter than the sizes added up.
    // Equal names are not merged.
    if (wanted("interactive"))
        for (int i = 0; i < res->mDialogs.GetSize(); ++i)
            if (DialogDialog* dialog = res->GetDialogAt(i))
                names.push_back(dialog->mName);
    if (wanted("solo"))
        for (int i = 0; i < res->mSoloItems.GetSize(); ++i)
            if (DialogItem* item = res->GetSoloItemAt(i))
                names.push_back(item->mName);
    if (wanted("text"))
        for (int i = 0; i < res->mTexts.GetSize(); ++i)
            if (DialogText* text = res->GetTextAt(i))
                names.push_back(text->mName);
    PushNames(L, names);
    return 1;
}

int luaDialogExchangeGetNumLines(lua_State* L)
{
    DialogExchange* exchange = ExchangeArgument(L);
    if (exchange == nullptr)
        lua_pushnil(L);
    else
        lua_pushinteger(L, exchange->GetNumLines());
    return 1;
}

// Nil covers both a missing exchange and a chore handle that resolves to nothing. What is pushed
// is the handle, described as a chore handle, not the chore itself.
int luaDialogExchangeGetChore(lua_State* L)
{
    DialogExchange* exchange = ExchangeArgument(L);
    if (exchange == nullptr || exchange->mhChore.Get() == nullptr)
        lua_pushnil(L);
    else
        ScriptValues::PushValue(L, &exchange->mhChore, MetaClassDescriptionStore<Handle<Chore>>::Get());
    return 1;
}

// Appends one line for each exchange whose chore does not resolve. Numbers start at 1: index 0 of
// solo item "hello" ends in "hello", a tab and " EXCHANGE NUMBER: 1". A null exchange adds no line
// but still uses up its number.
void AddMissing(std::vector<String>& out, const String& prefix, DialogItem& item)
{
    for (int i = 0; i < item.mExchanges.GetSize(); ++i) {
        DialogExchange* exchange = item.GetExchange(i);
        if (exchange != nullptr && exchange->mhChore.Get() == nullptr)
            out.push_back(prefix + item.mName + "\t EXCHANGE NUMBER: " + String(i + 1));
    }
}

int luaDialogGetMissingChores(lua_State* L)
{
    ScriptArguments::Begin(L);
    DialogResource* res = GetParamDialogResource(L, 1);
    lua_settop(L, 0);
    // No value at all means the resource is missing; an empty table means no chore is.
    if (res == nullptr)
        return 0;
    std::vector<String> missing;
    const String file = String("FILE: ") + res->mName;
    for (int d = 0; d < res->mDialogs.GetSize(); ++d) {
        DialogDialog* dialog = res->GetDialogAt(d);
        if (dialog == nullptr)
            continue;
        for (int b = 0; b < dialog->mBranches.GetSize(); ++b) {
            DialogBranch* branch = dialog->GetBranch(b);
            if (branch == nullptr)
                continue;
            const String at = file + "\t DIALOG: " + dialog->mName + "\t BRANCH: " + branch->mName;
            // The order of this array sets the order of the lines within a branch: enter items,
            // items, exit items.
            const std::pair<DialogBranch::ListKind, const char*> lists[] = {
                {DialogBranch::eEnterItems, "\t ENTER ITEM: "},
                {DialogBranch::eItems, "\t ITEM: "},
                {DialogBranch::eExitItems, "\t EXIT ITEM: "}};
            for (auto [kind, label] : lists)
                for (int i = 0; i < branch->List(kind).GetSize(); ++i)
                    if (DialogItem* item = branch->GetListItem(kind, i))
                        AddMissing(missing, at + label, *item);
        }
    }
    // Solo items belong to no dialog or branch, so their lines carry only the file before the
    // item.
    for (int i = 0; i < res->mSoloItems.GetSize(); ++i)
        if (DialogItem* item = res->GetSoloItemAt(i))
            AddMissing(missing, file + "\t SOLO ITEM: ", *item);
    PushNames(L, missing);
    return 1;
}

int luaDialogSetBranchBackgroundChore(lua_State* L)
{
    ScriptArguments::Begin(L);
    DialogResource* res = GetParamDialogResource(L, 1);
    const String dialogName = ScriptArguments::GetString(L, 2);
    const String branchName = ScriptArguments::GetString(L, 3);
    Handle<Chore> chore = ScriptHandles::GetParamChoreHandle(L, 4);
    lua_settop(L, 0);
    DialogDialog* dialog = res ? res->GetDialog(dialogName) : nullptr;
    DialogBranch* branch = dialog ? dialog->FindBranch(branchName) : nullptr;
    // The chore has to resolve as well. A wrong chore name therefore leaves the branch's present
    // background chore in place instead of clearing it.
    if (branch != nullptr && chore.Get() != nullptr)
        branch->mhBackgroundChore = chore;
    return 0;
}

// Same rule as for a branch, one level up: it changes the dialog's own handle and does not touch
// those of its branches.
int luaDialogSetDialogBackgroundChore(lua_State* L)
{
    ScriptArguments::Begin(L);
    DialogResource* res = GetParamDialogResource(L, 1);
    const String dialogName = ScriptArguments::GetString(L, 2);
    Handle<Chore> chore = ScriptHandles::GetParamChoreHandle(L, 3);
    lua_settop(L, 0);
    DialogDialog* dialog = res ? res->GetDialog(dialogName) : nullptr;
    if (dialog != nullptr && chore.Get() != nullptr)
        dialog->mhBackgroundChore = chore;
    return 0;
}

// Every entry of every note held in the item's exchanges, notes by id.
int luaDialogGetSoloItemNotes(lua_State* L)
{
    DialogItem* item = SoloItemArgument(L, false);
    if (item == nullptr)
        return 0;
    lua_newtable(L);
    // Counts across all exchanges, so the result is one flat list: 2 entries in the first exchange
    // and 3 in the second fill indexes 1 to 5.
    int n = 0;
    for (int i = 0; i < item->mExchanges.GetSize(); ++i) {
        DialogExchange* exchange = item->GetExchange(i);
        if (exchange == nullptr)
            continue;
        for (const auto& [id, note] : exchange->mNotes.mNotes)
            for (const Ptr<Note::Entry>& entry : note->mEntries) {
                lua_newtable(L);
                lua_pushstring(L, entry->mCategory.c_str());
                lua_setfield(L, -2, "category");
                lua_pushstring(L, entry->mText.c_str());
                lua_setfield(L, -2, "text");
                // The entry's table is on top with the list below it; storing it pops it. The
                // count is raised first, so the first entry gets index 1.
                lua_rawseti(L, -2, ++n);
            }
    }
    return 1;
}


} // namespace

// The module list is built where the rest of the module is (ScriptClassicDialogFunctions.cpp).
SCRIPT_FUNCTION_EXPORT(DialogExists, &luaDialogExists);
// Exporting only makes the function available under this name; its place in the module comes from
// the list that imports it.
SCRIPT_FUNCTION_EXPORT(DialogGetSoloItemNotes, &luaDialogGetSoloItemNotes);
SCRIPT_FUNCTION_EXPORT(DialogGetSoloItemUserdata, &luaDialogGetSoloItemUserdata);
SCRIPT_FUNCTION_EXPORT(DialogGetText, &luaDialogGetText);
SCRIPT_FUNCTION_EXPORT(DialogGetSoloItemNumExchanges, &luaDialogGetSoloItemNumExchanges);
SCRIPT_FUNCTION_EXPORT(DialogGetAllNames, &luaDialogGetAllNames);
SCRIPT_FUNCTION_EXPORT(DialogExchangeGetNumLines, &luaDialogExchangeGetNumLines);
SCRIPT_FUNCTION_EXPORT(DialogExchangeGetChore, &luaDialogExchangeGetChore);
SCRIPT_FUNCTION_EXPORT(DialogGetMissingChores, &luaDialogGetMissingChores);
SCRIPT_FUNCTION_EXPORT(DialogSetBranchBackgroundChore, &luaDialogSetBranchBackgroundChore);
SCRIPT_FUNCTION_EXPORT(DialogSetDialogBackgroundChore, &luaDialogSetDialogBackgroundChore);
