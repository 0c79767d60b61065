// LanguageLookupMap: the single resource "LanguageLookup.llm" that tells for a
// line id which dialog graph's language database holds it, so that the line
// search can look there first. One id set per graph: a closed id range and
// single ids besides it.
//
// Main thread only.
#pragma once

#include "core/DCArray.h"
#include "core/Long32.h"
#include "core/Set.h"
#include "core/TRange.h"
#include "lang/LineResourceTypes.h"
#include "meta/Handle.h"

#include <cstdint>

class LanguageLookupMap {
public:
    class DlgIDSet {
    public:
        // Range (0, 0), no single ids, no graph.
        void Clear();

        TRange<ULong32> mIDRange;
        Set<ULong32> mAdditionalIDs;
        Handle<Dlg> mhDlg;
    };

    // The map's resource, by name on every call; not loaded here.
    static Handle<LanguageLookupMap> GetGlobal();

    // The first set's graph whose range, else whose single ids, hold the id,
    // passing over graphs that are not loaded; empty when none. Loads no
    // graph.
    Handle<Dlg> FindDlg(uint32_t id) const;
    // The set of that graph; a new one appended when create is set, else null.
    DlgIDSet* FindOrAddSet(const Handle<Dlg>& dlg, bool create);
    // The graph's set again from its language database (the graph is loaded
    // on demand): every line id as a single id, the range (0, 0).
    void UpdateDlg(const Handle<Dlg>& dlg);
    void Clear();

    DCArray<DlgIDSet> mIDSets;
};
