// The item lists: push-front filling and counts, the three orders (insertion
// for list 14, depth for list 0, the comparator for the rest), and the draw
// walk that brackets each run of one effect in Begin/End, pass by pass,
// draws effect-less items through their owner's hook and ends on the
// terminator with the default render state.
#include "RenderDeviceSupport.h"

#include "core/LinearHeap.h"
#include "render/RenderItemLists.h"
#include "render/RenderObjectInterface.h"
#include "render/RenderStateBlock.h"
#include "render/Z4Effect.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace RenderTest;

namespace {

using Log = std::vector<std::string>;

// Names items by address so that draws can be logged.
std::map<const Z4RenderInst*, std::string>& ItemNames()
{
    // The map is built on first use and shared by the tests here. Its keys are arena addresses,
    // which later items can get again once the arena is reset, so TearDown has to empty it or an
    // old name could stick to a new item.
    static std::map<const Z4RenderInst*, std::string> sNames;
    return sNames;
}

// Writes the calls that the draw walk makes into a log shared with the hook objects, so one list
// shows the order across effects and owners. The log is held by reference and must outlive the
// effect. Nothing here touches the device, so state calls seen during a draw come from the walk.
class LoggingEffect : public Z4Effect {
public:
    LoggingEffect(std::string name, int32_t passes, Log& log)
        : Z4Effect(0, 0), mName(std::move(name)), mPasses(passes), mLog(log)
    {
    }
    int32_t GetPassCount() override { return mPasses; }
    int32_t Begin() override
    {
        // Begin returns the same number as GetPassCount, so the walk sees one pass count whichever
        // of the two it asks.
        mLog.push_back(mName + " Begin");
        return mPasses;
    }
    void End() override { mLog.push_back(mName + " End"); }
    void BeginPass(int32_t index) override { mLog.push_back(mName + " BeginPass " + std::to_string(index)); }
    void EndPass() override { mLog.push_back(mName + " EndPass"); }
    bool IsValid() override { return true; }
    void GetUsedParameters(Z4EffectParameterSet&) override {}
    // The name is looked up by address. An item that was not made by the fixture's Item gets an
    // empty name added to the map and is logged as "draw " alone.
    void Draw(const Z4RenderInst& item) override { mLog.push_back("draw " + ItemNames()[&item]); }

private:
    std::string mName;
    int32_t mPasses;
    Log& mLog;
};

class HookObject : public RenderObjectInterface {
public:
    HookObject(std::string name, int32_t layer, Log& log) : mName(std::move(name)), mLog(log) { mRenderLayer = layer; }
    void PrepareToRender() override {}
    // The list number is logged as well, so a test can check which list the walk reported: "hook N
    // 14" for owner N on list 14.
    void NotifyHook(int32_t list) override { mLog.push_back("hook " + mName + " " + std::to_string(list)); }

private:
    std::string mName;
    Log& mLog;
};

// An interface with nothing but a fixed state key, for ordering tests. Apply is empty, since these
// items are compared and never drawn.
class KeyedInterface : public Z4EffectParameterInterface {
public:
    explicit KeyedInterface(uint32_t key) { mStateKey = key; }
    uint32_t GetStateKey() override { return mStateKey; }
    void Apply(Z4Effect&, const Z4EffectParameterSet&, const Z4EffectParameterInterface*) override {}
};

class RenderItemListsTest : public DeviceFixture {
protected:
    // The lists hold plain pointers to items in the frame arena, so they are cleared before the
    // arena is reset. The names go too, because they are keyed by the same addresses.
    void TearDown() override
    {
        mLists.Clear();
        ItemNames().clear();
        GetRenderFrameArena().Reset();
        DeviceFixture::TearDown();
    }

    // Makes an item in the frame arena and records its name. Nobody deletes it; it stays usable
    // until TearDown resets the arena. Fields not set here keep their defaults, and several items
    // may carry the same name because the address is the key.
    Z4RenderInst* Item(const std::string& name, Z4Effect* effect, RenderObjectInterface* owner = nullptr)
    {
        Z4RenderInst* item = GetRenderFrameArena().New<Z4RenderInst>();
        item->mpEffect = effect;
        item->mpObject = owner;
        ItemNames()[item] = name;
        return item;
    }
    // Reads the sorted array up to the terminator, which is recognised by its address. A list
    // without an array gives an empty result, so the list has to be sorted before this says
    // anything about its order.
    std::vector<std::string> SortedNames(int list)
    {
        std::vector<std::string> names;
        Z4RenderInst* const* sorted = mLists.GetSorted(list);
        for (int i = 0; sorted != nullptr && sorted[i] != &mLists.GetTerminator(); ++i)
            names.push_back(ItemNames()[sorted[i]]);
        return names;
    }

    RenderItemLists mLists;
    Log mLog;
};

TEST_F(RenderItemListsTest, ItemsArePushedAtTheFrontAndCountedPerList)
{
    Z4RenderInst* a = Item("a", nullptr);
    Z4RenderInst* b = Item("b", nullptr);
    Z4RenderInst* c = Item("c", nullptr);
    EXPECT_TRUE(mLists.AddItem(3, a));
    EXPECT_TRUE(mLists.AddItem(3, b));
    EXPECT_TRUE(mLists.AddItem(26, c));
    EXPECT_EQ(mLists.GetHead(3), b);
    EXPECT_EQ(b->mpNext, a);
    EXPECT_EQ(a->mpNext, nullptr);
    // Bit n of a mask selects list n. With two items on list 3 and one on list 26, both bits
    // together count 3, and the complement of bit 3 leaves only the 1.
    EXPECT_EQ(mLists.CountItems(1u << 3), 2);
    EXPECT_EQ(mLists.CountItems((1u << 3) | (1u << 26)), 3);
    EXPECT_EQ(mLists.CountItems(~(1u << 3)), 1);

    mLists.SortLists(~0u);
    ASSERT_NE(mLists.GetSorted(3), nullptr);
    EXPECT_EQ(mLists.GetSorted(0), nullptr) << "an empty list gets no array";
    // Clearing by mask drops the linked items and the sorted array of the chosen lists together,
    // so no array is left pointing at items that have been removed.
    mLists.ClearLists(1u << 3);
    EXPECT_EQ(mLists.CountItems(~0u), 1);
    EXPECT_EQ(mLists.GetHead(3), nullptr);
    EXPECT_EQ(mLists.GetSorted(3), nullptr);
    EXPECT_NE(mLists.GetSorted(26), nullptr) << "other lists keep theirs";
    mLists.DrawList(3);
    EXPECT_TRUE(mLog.empty());

    EXPECT_EQ(mLists.GetTerminator().mpEffect, RenderItemLists::GetTerminatorEffect());
    // Reset goes further than emptying the lists: it also takes the effect off the terminator
    // item.
    mLists.Reset();
    EXPECT_EQ(mLists.CountItems(~0u), 0);
    EXPECT_EQ(mLists.GetTerminator().mpEffect, nullptr);
}

TEST_F(RenderItemListsTest, ListFourteenKeepsInsertionOrderAndListZeroSortsByDepth)
{
    HookObject layer2("l2", 2, mLog), layer0("l0", 0, mLog), layer1("l1", 1, mLog);
    LoggingEffect x("X", 1, mLog);
    // The first element fixes the tuple type and the braced rows after it convert to it, so each
    // row needs a name, a HookObject pointer and a float. By depth the rows run -1, 0.5, 2, 3,
    // which is second, fourth, third, first.
    for (auto [name, owner, depth] : {std::tuple{"first", &layer2, 3.0f}, {"second", &layer0, -1.0f},
                                      {"third", &layer1, 2.0f}, {"fourth", &layer0, 0.5f}}) {
        Z4RenderInst* inserted = Item(name, &x, owner);
        inserted->mDepth = depth;
        mLists.AddItem(14, inserted);
        // An item is chained through its own mpNext and so can be on one list only. Each row
        // therefore makes three items with the same name.
        Z4RenderInst* deep = Item(name, &x, owner);
        deep->mDepth = depth;
        mLists.AddItem(0, deep);
        mLists.AddItem(5, Item(name, &x, owner));
    }
    mLists.SortLists((1u << 0) | (1u << 5) | (1u << 14));
    EXPECT_EQ(SortedNames(14), (std::vector<std::string>{"first", "second", "third", "fourth"}));
    EXPECT_EQ(SortedNames(0), (std::vector<std::string>{"second", "fourth", "third", "first"}));
    // Any other list goes by layer first.
    const std::vector<std::string> byLayer = SortedNames(5);
    // Second and fourth share layer 0, the effect and the default state, so they tie and their
    // order is left unchecked. Only positions 2 and 3, layers 1 and 2, are certain.
    ASSERT_EQ(byLayer.size(), 4u);
    EXPECT_EQ(byLayer[2], "third");
    EXPECT_EQ(byLayer[3], "first");
    ASSERT_NE(mLists.GetSorted(5), nullptr);
    EXPECT_EQ(mLists.GetSorted(5)[4], &mLists.GetTerminator()) << "the array ends with the terminator";
}

TEST_F(RenderItemListsTest, ComparatorKeys)
{
    Log log;
    HookObject layerMinus("m", -1, log), layer0("0", 0, log), layer1("1", 1, log);
    LoggingEffect effects[2] = {{"E0", 1, log}, {"E1", 1, log}};
    // The comparator orders effects by address, so low and high are taken from the addresses
    // themselves and not from the position in the array.
    Z4Effect* low = std::less<Z4Effect*>()(&effects[0], &effects[1]) ? &effects[0] : &effects[1];
    Z4Effect* high = low == &effects[0] ? &effects[1] : &effects[0];
    // Plain bytes that only lend two distinct, ordered addresses. There is no vertex array behind
    // them, so the comparator may compare these pointers but must not follow them.
    alignas(8) char arrays[2][8];
    auto* lowArray = reinterpret_cast<Z4VertexArray*>(arrays[0]);
    auto* highArray = reinterpret_cast<Z4VertexArray*>(arrays[1]);
    KeyedInterface key1(1), key2(2);

    // One row for the comparator. mBefore is the expected answer for (a, b) and mAfter for (b, a);
    // both false means a tie.
    struct Case {
        const char* mWhat;
        std::function<void(Z4RenderInst&, Z4RenderInst&)> mSetUp;
        bool mBefore;
        bool mAfter; // b before a
    };
    // Rows change only the keys they are about, and those on precedence set a later key the
    // opposite way, so a wrong order of keys flips the result. For the unsigned row, the first
    // words tie at 7 and then 5 comes before 0xFFFFFFFF; read as signed, that word would be -1 and
    // b would win.
    const Case kCases[] = {
        {"lower layer first, whatever the effects", [&](auto& a, auto& b) { a.mpObject = &layer0; b.mpObject = &layer1; a.mpEffect = high; b.mpEffect = low; }, true, false},
        {"layers are signed", [&](auto& a, auto&) { a.mpObject = &layerMinus; }, true, false},
        {"no owner is layer 0", [&](auto& a, auto& b) { a.mpObject = nullptr; b.mpObject = &layer1; }, true, false},
        {"without effect, the same layer ties", [&](auto& a, auto& b) { a.mpEffect = nullptr; b.mpEffect = low; }, false, false},
        {"without effect, layers still order", [&](auto& a, auto& b) { a.mpEffect = nullptr; b.mpObject = &layer1; }, true, false},
        {"effect address", [&](auto& a, auto& b) { a.mpEffect = low; b.mpEffect = high; }, true, false},
        {"render state, first differing word, unsigned",
         [&](auto& a, auto& b) { a.mRenderState = Z4RenderStateBlock(7, 5, 0); b.mRenderState = Z4RenderStateBlock(7, 0xFFFFFFFF, 0); }, true, false},
        {"render state before vertex array",
         [&](auto& a, auto& b) { a.mRenderState = Z4RenderStateBlock(0, 0, 2); a.mpVertexArray = lowArray; b.mRenderState = Z4RenderStateBlock(0, 0, 1); b.mpVertexArray = highArray; }, false, true},
        {"vertex array address", [&](auto& a, auto& b) { a.mpVertexArray = lowArray; b.mpVertexArray = highArray; }, true, false},
        {"vertex array before interface keys",
         [&](auto& a, auto& b) { a.mpVertexArray = lowArray; a.mpMatrices = &key2; b.mpVertexArray = highArray; b.mpMatrices = &key1; }, true, false},
        {"absent interface counts as key 0", [&](auto&, auto& b) { b.mpMaterial = &key1; }, true, false},
        {"matrices before skinning", [&](auto& a, auto& b) { a.mpMatrices = &key1; a.mpSkinning = &key2; b.mpMatrices = &key2; b.mpSkinning = &key1; }, true, false},
        {"lights last", [&](auto& a, auto& b) { a.mpTextures = &key1; b.mpTextures = &key1; a.mpLights = &key1; b.mpLights = &key2; }, true, false},
        {"shadow, spot and screen keys do not order", [&](auto& a, auto& b) { a.mpShadows = &key1; b.mpShadows = &key2; a.mpSpotLight = &key2; b.mpScreenSpace = &key1; }, false, false},
        {"equal items", [&](auto&, auto&) {}, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        Z4RenderInst a, b;
        // Both items start out equal, with the same owner and effect, before the row's set-up
        // overrides what it needs. That is why a row may leave a or b untouched.
        a.mpObject = b.mpObject = &layer0;
        a.mpEffect = b.mpEffect = low;
        c.mSetUp(a, b);
        EXPECT_EQ(RenderItemLists::ComesBefore(a, b), c.mBefore);
        EXPECT_EQ(RenderItemLists::ComesBefore(b, a), c.mAfter);
    }
}

TEST_F(RenderItemListsTest, AnItemIsDrawnOncePerPassOfItsEffect)
{
    LoggingEffect x("X", 2, mLog);
    mLists.AddItem(3, Item("A", &x));
    // SortList and DrawList take a list number, while SortLists and DrawLists take a mask such as
    // 1u << 7.
    mLists.SortList(3);
    mLists.DrawList(3);
    EXPECT_EQ(mLog, (Log{"X Begin", "X BeginPass 0", "draw A", "X EndPass", "X BeginPass 1", "draw A", "X EndPass",
                         "X End"}));
}

TEST_F(RenderItemListsTest, RunsOfOneEffectShareBeginAndEachPass)
{
    // The layers put X's items before Y's whatever the addresses of the two effects, and the
    // render states 1 and 2 put A before B. Without these keys the expected log would depend on
    // where the objects lie in memory.
    HookObject layer0("l0", 0, mLog), layer1("l1", 1, mLog);
    LoggingEffect x("X", 2, mLog), y("Y", 1, mLog);
    Z4RenderInst* a = Item("A", &x, &layer0);
    Z4RenderInst* b = Item("B", &x, &layer0);
    Z4RenderInst* c = Item("C", &y, &layer1);
    a->mRenderState = Z4RenderStateBlock(1, 0, 0);
    b->mRenderState = Z4RenderStateBlock(2, 0, 0);
    mLists.AddItem(7, c);
    mLists.AddItem(7, b);
    mLists.AddItem(7, a);
    mLists.SortLists(1u << 7);
    mLists.DrawLists(1u << 7);
    // The passes are the outer loop and the items of the run the inner one: A and B are both drawn
    // in pass 0 before either is drawn in pass 1.
    EXPECT_EQ(mLog, (Log{"X Begin", "X BeginPass 0", "draw A", "draw B", "X EndPass", "X BeginPass 1", "draw A",
                         "draw B", "X EndPass", "X End", "Y Begin", "Y BeginPass 0", "draw C", "Y EndPass", "Y End"}));
}

TEST_F(RenderItemListsTest, AnItemWithoutEffectEndsTheRunAndIsDrawnByItsOwner)
{
    HookObject owner("N", 0, mLog);
    LoggingEffect x("X", 1, mLog);
    // List 14 keeps this order: X, none, nothing at all, X.
    mLists.AddItem(14, Item("A", &x));
    mLists.AddItem(14, Item("N", nullptr, &owner));
    mLists.AddItem(14, Item("bare", nullptr));
    mLists.AddItem(14, Item("B", &x));
    mLists.SortList(14);
    mLists.DrawList(14);
    // X is begun a second time for B because the item without effect closed the first run. The
    // bare item, with neither effect nor owner, leaves no line.
    EXPECT_EQ(mLog, (Log{"X Begin", "X BeginPass 0", "draw A", "X EndPass", "X End", "hook N 14", "X Begin",
                         "X BeginPass 0", "draw B", "X EndPass", "X End"}));

    // The walk stops at the terminator, so items added since the sort wait
    // for the next one.
    mLog.clear();
    mLists.AddItem(14, Item("late", &x));
    mLists.DrawList(14);
    EXPECT_EQ(std::count(mLog.begin(), mLog.end(), "draw late"), 0);
}

TEST_F(RenderItemListsTest, TheTerminatorAndOwnerDrawsApplyTheDefaultRenderState)
{
    Z4RenderStateBlock::InitLayout();
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    // A default block with one field switched to whichever cull value it does not hold, so it
    // differs from the default whatever that is.
    Z4RenderStateBlock changed;
    // The cull mode, field 5.
    changed.SetState(5, changed.GetState(5) == Gfx::eCullCW ? Gfx::eCullCCW : Gfx::eCullCW);
    LoggingEffect x("X", 1, mLog);
    mLists.AddItem(3, Item("A", &x));
    mLists.SortList(3);

    // The device must hold something other than the default first, or the draw would have nothing
    // to put back and no state call would appear.
    RenderDevice::SetRenderStateBlock(changed);
    size_t mark = Trace().size();
    mLists.DrawList(3);
    EXPECT_FALSE(Only({Trace().begin() + ptrdiff_t(mark), Trace().end()}, {"SetRenderState"}).empty());
    mark = Trace().size();
    // Setting a block the device already holds adds no trace lines, so an unchanged trace size
    // proves that the draw left the default state behind.
    RenderDevice::SetRenderStateBlock(Z4RenderStateBlock());
    EXPECT_EQ(Trace().size(), mark) << "the default block is the device's already";

    HookObject owner("N", 0, mLog);
    mLists.Clear();
    mLists.AddItem(3, Item("N", nullptr, &owner));
    mLists.SortList(3);
    RenderDevice::SetRenderStateBlock(changed);
    mLists.DrawList(3);
    EXPECT_EQ(mLog.back(), "hook N 3");
    mark = Trace().size();
    RenderDevice::SetRenderStateBlock(Z4RenderStateBlock());
    EXPECT_EQ(Trace().size(), mark);
}

} // namespace
