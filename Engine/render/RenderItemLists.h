// RenderItemLists: the 27 item lists of one scene (or one viewport), one per
// render pass. Objects push their items while the scene collects them; the
// lists a frame uses are then sorted into arrays in the frame arena and drawn
// by the render buckets, each run of items sharing an effect inside one
// Begin/End of that effect, pass by pass. Items and sorted arrays live until
// the frame arena is reset, so the lists are cleared before that.
//
// Main thread only.
#pragma once

#include "render/Z4RenderInst.h"

#include <cstdint>

class Z4Effect;

class RenderItemLists {
public:
    static constexpr int kListCount = 27;
    // Drawn in the order the items were added.
    static constexpr int kInsertionOrderList = 14;
    // Sorted by ascending depth.
    static constexpr int kDepthSortedList = 0;
    // The shadow receivers, blended over what the opaque and alpha lists drew.
    static bool IsShadowReceiverList(int list) { return list == 11 || list == 12 || list == 15; }

    RenderItemLists() { Reset(); }
    RenderItemLists(const RenderItemLists&) = delete;
    RenderItemLists& operator=(const RenderItemLists&) = delete;

    // Everything to empty, the terminator to a plain item.
    void Reset();
    // Empties every list; the items stay in the arena.
    void Clear();
    // Empties the lists whose bit is set (bit N: list N).
    void ClearLists(uint32_t mask);
    // Pushes the item at the front of the list; list is 0 to 26.
    bool AddItem(int list, Z4RenderInst* item);
    // Sum of the counts of the lists whose bit is set.
    int32_t CountItems(uint32_t mask) const;
    int32_t GetCount(int list) const { return IsList(list) ? mCounts[list] : 0; }
    Z4RenderInst* GetHead(int list) const { return IsList(list) ? mpHeads[list] : nullptr; }
    // The list's sorted array, ended by the terminator; null before the
    // first sort or after a clear.
    Z4RenderInst* const* GetSorted(int list) const { return IsList(list) ? mpSorted[list] : nullptr; }
    const Z4RenderInst& GetTerminator() const { return mTerminator; }

    // Sorts the lists whose bit is set, in ascending index.
    void SortLists(uint32_t mask);
    void SortList(int index);
    // Draws the lists whose bit is set, in ascending index.
    void DrawLists(uint32_t mask);
    void DrawList(int index);

    // The order of the lists other than 0 and 14: layer, then effect,
    // render state, vertex array and the parameter interfaces' state keys.
    static bool ComesBefore(const Z4RenderInst& a, const Z4RenderInst& b);
    // The terminator's effect from the first sort on: no item has it, so
    // the draw walk always ends a run at the terminator. Never drawn with.
    static Z4Effect* GetTerminatorEffect();

private:
    static bool IsList(int list) { return list >= 0 && list < kListCount; }
    static void DrawItem(const Z4RenderInst& item, int list);

    Z4RenderInst* mpHeads[kListCount];
    Z4RenderInst** mpSorted[kListCount];
    int32_t mCounts[kListCount];
    Z4RenderInst mTerminator;
};
