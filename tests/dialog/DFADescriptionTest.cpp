// The description of a state of the classic dialog system's state machine.
#include "meta/DescriptionTable.h"
#include "dialog/DFADescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using DFADescriptionTest = MetaTest::Fixture;
using DescriptionTable::Row;
using DescriptionTable::Serialize;
using DescriptionTable::TypeOf;
using DescriptionTable::Written;
using MetaTest::Bytes;

TEST_F(DFADescriptionTest, StateDescribesItself)
{
    // The row holds the type name and size that the registered description has to match.
    const Row kRows[] = {
        {&TypeOf<DFA<String>::State<String>>, "DFA<String>::State<String>", 0, nullptr,
         sizeof(DFA<String>::State<String>), {}, {}},
    };
    for (const Row& row : kRows)
        DescriptionTable::Check(row);
}

TEST_F(DFADescriptionTest, StateCopiesItsNameAndTransitions)
{
    // New returns a constructed state, so its name is empty and its flag is 0 before the test
    // fills it in.
    MetaClassDescription* stateType = TypeOf<DFA<String>::State<String>>();
    auto* state = static_cast<DFA<String>::State<String>*>(stateType->New());
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->mName.empty());
    EXPECT_EQ(state->mFlag, 0);
    state->mTransitions[String("a")] = String("b");
    state->mName = "start";
    // CopyConstruct builds the copy in memory the caller supplies, hence the aligned raw buffer.
    // That copy is ended with Destroy, as the buffer is not on the heap, while the state from New
    // goes to Delete.
    alignas(DFA<String>::State<String>) unsigned char stateStorage[sizeof(DFA<String>::State<String>)];
    stateType->CopyConstruct(stateStorage, state);
    auto* stateCopy = reinterpret_cast<DFA<String>::State<String>*>(stateStorage);
    EXPECT_EQ(stateCopy->mName, String("start"));
    EXPECT_EQ(stateCopy->mTransitions.size(), 1u);
    stateType->Destroy(stateCopy);
    stateType->Delete(state);
}

} // namespace
