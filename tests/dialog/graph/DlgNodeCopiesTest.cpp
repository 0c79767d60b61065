// Copies of dialog-graph nodes made through their descriptions' function
// tables, as containers and the reflection system make them: a node with
// children or conditions gets copies of its own, so destroying the copy
// leaves the source's children, conditions and weak references intact.
#include "dialog/RuleTestSupport.h"
#include "dialog/graph/DlgGraph.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

namespace {

// Checks copies that are made only through a description's function table, never through a C++
// copy constructor named in the test. TableCopy takes the type from the source object,
// copy-constructs into raw storage of its own and destroys in place when it leaves scope. The
// first two tests build a source, copy it in an inner block, compare the copy there, and look at
// the source again after the block has destroyed the copy. The last test compares a start node's
// copied fields and its reported type.
class DlgNodeCopiesTest : public RuleTest::Fixture {
protected:
    // A copy made and destroyed through the object's own description.
    template <class T>
    class TableCopy {
    public:
        // The storage is counted in max_align_t units so that it is aligned for ordinary types,
        // and the extra unit covers the remainder of the division. With 16-byte units a class of
        // 100 bytes gets 100 / 16 + 1 = 7 units, or 112 bytes.
        explicit TableCopy(const T& source)
            : mpType(source.GetMetaClassDescription()),
              mStorage(new std::max_align_t[mpType->mClassSize / sizeof(std::max_align_t) + 1])
        {
            mpType->CopyConstruct(mStorage.get(), const_cast<T*>(&source));
        }
        // Destroy only ends the object's life inside the buffer; the buffer itself is freed
        // afterwards, when the unique_ptr member goes.
        ~TableCopy() { mpType->Destroy(mStorage.get()); }
        T& operator*() { return *reinterpret_cast<T*>(mStorage.get()); }
        T* operator->() { return reinterpret_cast<T*>(mStorage.get()); }

    private:
        // Must stay declared before mStorage: members are initialised in declaration order, and
        // the storage size is read through this pointer.
        MetaClassDescription* mpType;
        std::unique_ptr<std::max_align_t[]> mStorage;
    };
};

TEST_F(DlgNodeCopiesTest, ChildSetsAreCopiedAndTheSourceKeepsItsChildren)
{
    DlgNodeSequence sequence;
    sequence.mName = Symbol("Round");
    sequence.mPlaybackMode = DlgNodeSequence::eShuffle;
    sequence.mElemUseCriteria.AddClassID(5);
    for (uint64_t id : {71u, 72u}) {
        auto* element = new DlgNodeSequence::Element();
        element->mDlgObjID = DlgObjID(id);
        element->mRepeat = DlgNodeSequence::Element::eThree;
        element->mPlayPosition = DlgNodeSequence::Element::eLast;
        sequence.mElements.AddChild(element);
    }
    DlgNodeParallel parallel;
    parallel.mPElements.AddChild(new DlgNodeParallel::PElement());
    DlgNodeConditional conditional;
    conditional.mCases.AddChild(new DlgConditionalCase());
    {
        TableCopy<DlgNodeSequence> copy(sequence);
        EXPECT_EQ(copy->mName, Symbol("Round"));
        EXPECT_EQ(copy->mPlaybackMode, DlgNodeSequence::eShuffle);
        EXPECT_EQ(copy->mElemUseCriteria.mClassIDs.count(5), 1u);
        ASSERT_EQ(copy->mElements.GetNumChildren(), 2);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            auto* element = static_cast<DlgNodeSequence::Element*>(copy->mElements.GetChild(i).Get());
            // A different address with an equal id shows that the element was duplicated and not
            // shared with the source.
            EXPECT_NE(element, sequence.mElements.GetChild(i).Get());
            EXPECT_EQ(element->mDlgObjID, sequence.mElements.GetChild(i)->mDlgObjID);
            EXPECT_EQ(element->mRepeat, DlgNodeSequence::Element::eThree);
            EXPECT_EQ(element->mPlayPosition, DlgNodeSequence::Element::eLast);
        }
        // The copy's child-set map names its own set.
        EXPECT_EQ(copy->FindChildSetContaining(DlgObjID(72), nullptr, nullptr), &copy->mElements);

        TableCopy<DlgNodeParallel> parallelCopy(parallel);
        ASSERT_EQ(parallelCopy->mPElements.GetNumChildren(), 1);
        EXPECT_NE(parallelCopy->mPElements.GetChild(0).Get(), parallel.mPElements.GetChild(0).Get());
        TableCopy<DlgNodeConditional> conditionalCopy(conditional);
        ASSERT_EQ(conditionalCopy->mCases.GetNumChildren(), 1);
        EXPECT_NE(conditionalCopy->mCases.GetChild(0).Get(), conditional.mCases.GetChild(0).Get());
    }
    ASSERT_EQ(sequence.mElements.GetNumChildren(), 2);
    // Read after the block has destroyed the copies: an element shared with a copy would be gone
    // by now, so its fields are checked as well as the count.
    auto* kept = static_cast<DlgNodeSequence::Element*>(sequence.mElements.GetChild(1).Get());
    EXPECT_EQ(kept->mDlgObjID, DlgObjID(72));
    EXPECT_EQ(kept->mRepeat, DlgNodeSequence::Element::eThree);
    EXPECT_EQ(parallel.mPElements.GetNumChildren(), 1);
    EXPECT_EQ(conditional.mCases.GetNumChildren(), 1);
}

TEST_F(DlgNodeCopiesTest, AWaitNodesConditionsAreItsOwnAndWeakReferencesToTheSourceSurvive)
{
    DlgNodeWait wait;
    auto* time = new DlgConditionTime();
    time->mDlgObjID = DlgObjID(81);
    time->mSeconds = 2.5f;
    wait.mConditions.Add(Ptr<DlgCondition>(time));
    // Taken before the copy exists, so that it still resolving to the same condition at the end
    // shows that neither making nor destroying the copy ended the source's condition.
    WeakPtr<DlgCondition> watched(time);
    {
        TableCopy<DlgNodeWait> copy(wait);
        ASSERT_EQ(copy->mConditions.GetSize(), 1);
        auto* copied = static_cast<DlgConditionTime*>(copy->mConditions[0].Get());
        EXPECT_NE(copied, time);
        EXPECT_EQ(copied->mDlgObjID, DlgObjID(81));
        EXPECT_EQ(copied->mSeconds, 2.5f);
    }
    EXPECT_EQ(watched.Get(), time);
    ASSERT_EQ(wait.mConditions.GetSize(), 1);
    EXPECT_EQ(wait.mConditions[0].Get(), time);
}

TEST_F(DlgNodeCopiesTest, AStartNodeCopiesOnlyItsNodePart)
{
    DlgNodeStart start;
    start.mName = Symbol("Begin");
    start.mDlgObjID = DlgObjID(91);
    start.mNext.SetID(DlgObjID(92));
    TableCopy<DlgNodeStart> copy(start);
    EXPECT_EQ(copy->mName, Symbol("Begin"));
    EXPECT_EQ(copy->mDlgObjID, DlgObjID(91));
    EXPECT_EQ(copy->mNext.mDlgObjID, DlgObjID(92));
    // The copy reports the start node's own description, although the fields compared above belong
    // to the node part.
    EXPECT_EQ(copy->GetMetaClassDescription(), start.GetMetaClassDescription());
}

} // namespace
