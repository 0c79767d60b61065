/*
 * Keeps for each dialog graph the line ids of its language database and tells which loaded graph
 * holds a given id. UpdateDlg fills a set through FindOrAddSet, and FindDlg only reads them. The
 * ranges of all sets are tried before any single ids.
 */
#include "lang/LanguageLookupMap.h"

#include "lang/LangEngine.h"
#include "lang/LanguageDB.h"
#include "lang/LanguageDescriptions.h"

void LanguageLookupMap::DlgIDSet::Clear()
{
    mIDRange = TRange<ULong32>();
    mAdditionalIDs.clear();
    mhDlg.Clear();
}

Handle<LanguageLookupMap> LanguageLookupMap::GetGlobal()
{
    return Handle<LanguageLookupMap>(String("LanguageLookup.llm"));
}

Handle<Dlg> LanguageLookupMap::FindDlg(uint32_t id) const
{
    for (const DlgIDSet& set : mIDSets) {
        // Both ends count, so a range of (0, 0) still matches id 0.
        if (set.mIDRange.min <= id && id <= set.mIDRange.max && set.mhDlg.IsLoaded())
            return set.mhDlg;
    }
    for (const DlgIDSet& set : mIDSets) {
        if (set.mAdditionalIDs.count(ULong32(id)) != 0 && set.mhDlg.IsLoaded())
            return set.mhDlg;
    }
    return Handle<Dlg>();
}

LanguageLookupMap::DlgIDSet* LanguageLookupMap::FindOrAddSet(const Handle<Dlg>& dlg, bool create)
{
    for (DlgIDSet& set : mIDSets) {
        if (set.mhDlg == dlg)
            return &set;
    }
    if (!create)
        return nullptr;
    DlgIDSet added;
    added.mhDlg = dlg;
    if (!mIDSets.Add(added))
        return nullptr;
    // Points into the array, so it is good only until the array changes.
    return &mIDSets[mIDSets.GetSize() - 1];
}

void LanguageLookupMap::UpdateDlg(const Handle<Dlg>& dlg)
{
    DlgIDSet* set = FindOrAddSet(dlg, true);
    if (set == nullptr)
        return;
    // Emptied before the database is looked for, so a graph without one is left with an empty set
    // and not with its former ids.
    set->mAdditionalIDs.clear();
    set->mIDRange = TRange<ULong32>();
    set->mhDlg = dlg;
    Dlg* graph = dlg.Get();
    LanguageDB* (*getLangDB)(Dlg&) = LangEngine::Get().mpGetDlgLangDB;
    LanguageDB* database = graph != nullptr && getLangDB != nullptr ? getLangDB(*graph) : nullptr;
    if (database == nullptr)
        return;
    // The first range without the expanded ones is (0, 0): the set's lines
    // are found through the single ids.
    DCArray<TRange<ULong32>> ranges;
    database->GetIDRanges(ranges, false);
    if (ranges.GetSize() > 0)
        set->mIDRange = ranges[0];
    Set<uint32_t> ids;
    database->CollectIDs(ids, true);
    for (uint32_t id : ids)
        set->mAdditionalIDs.insert(ULong32(id));
}

void LanguageLookupMap::Clear()
{
    mIDSets = DCArray<DlgIDSet>();
}
