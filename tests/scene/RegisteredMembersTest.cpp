// The descriptions of the phoneme table, the idle settings, the movie-capture
// settings, the path mover and the string filter: members in order with their types and flags, and the
// operations each installs; a new movie-capture record holds its defaults.
#include "meta/DescriptionTable.h"

#include "anim/PhonemeTable.h"
#include "scene/IdleManager.h"
#include "meta/StringFilter.h"
#include "scene/MovieCaptureCompressor.h"
#include "scene/PathMover.h"

#include <gtest/gtest.h>

namespace {

using RegisteredMembersTest = MetaTest::Fixture;
using DescriptionTable::TypeOf;

// Each row holds a type's getter, name, size, members in the order expected and operations, so
// adding, dropping or reordering a member of one of these types means changing its row too. Sizes
// are taken with sizeof, so they follow the layout without an edit here.
TEST_F(RegisteredMembersTest, EachTypeListsItsMembersAndOperations)
{
    const DescriptionTable::Row rows[] = {
        {&TypeOf<PhonemeTable>,
         "PhonemeTable",
         0,
         "ptable",
         sizeof(PhonemeTable),
         {{"mName", &TypeOf<String>, eMemberFlag_ToolSide},
          {"mAnimations", &TypeOf<Map<Symbol, PhonemeTable::PhonemeEntry>>, 0}},
         {eMetaOpSerialize, eMetaOpSetObjectName}},
        {&TypeOf<PhonemeTable::PhonemeEntry>,
         "PhonemeTable::PhonemeEntry",
         0,
         nullptr,
         sizeof(PhonemeTable::PhonemeEntry),
         {{"mAnimation", &TypeOf<AnimOrChore>, 0}, {"mRelativePriority", &TypeOf<int>, 0}},
         {}},
        {&TypeOf<IdleTransitionSettings>,
         "IdleTransitionSettings",
         0,
         nullptr,
         sizeof(IdleTransitionSettings),
         {{"mTransitionTime", &TypeOf<float>, 0}, {"mTransitionStyleDummy", &TypeOf<int>, 0}},
         {eMetaOpSerialize, eMetaOpObjectState, eMetaOpReserved4, eMetaOpReserved34, eMetaOpReserved46}},
        {&TypeOf<IdleSlotDefaults>,
         "IdleSlotDefaults",
         0,
         nullptr,
         sizeof(IdleSlotDefaults),
         {{"mTransitionInDefault", &TypeOf<IdleTransitionSettings>, 0},
          {"mTransitionDefault", &TypeOf<IdleTransitionSettings>, 0},
          {"mTransitionOutDefault", &TypeOf<IdleTransitionSettings>, 0},
          {"mBasePriority", &TypeOf<int>, 0},
          {"mSlotFriendlyName", &TypeOf<Symbol>, 0}},
         {eMetaOpScriptLock, eMetaOpScriptUnlock}},
        {&TypeOf<MovieCaptureInfo>,
         "MovieCaptureInfo",
         0,
         nullptr,
         sizeof(MovieCaptureInfo),
         {{"mFPS", &TypeOf<int>, 0}, {"mCType", &TypeOf<MovieCaptureInfo::EnumCompressorType>, 0}},
         {eMetaOpReserved4}},
        {&TypeOf<PathMover>,
         "PathMover",
         0,
         nullptr,
         sizeof(PathMover),
         {{"Baseclass_Animation", &TypeOf<Animation>, eMemberFlag_BaseClass},
          {"mpAgent", &TypeOf<Ptr<Agent>>, 0},
          {"mpPath", &TypeOf<Ptr<PtrBase>>, 0},
          {"mpController", &TypeOf<Ptr<PlaybackController>>, 0},
          {"mbRun", &TypeOf<bool>, 0},
          {"mScale", &TypeOf<float>, 0},
          {"mSpeed", &TypeOf<float>, 0},
          {"mDistanceAlongPath", &TypeOf<float>, 0},
          {"mMaxDistanceToTravel", &TypeOf<float>, 0}},
         {}},
        {&TypeOf<StringFilter>,
         "StringFilter",
         0,
         nullptr,
         sizeof(StringFilter),
         {{"mFilterStrings", &TypeOf<Set<String>>, 0}},
         {}},
    };
    // The rows are checked through one shared routine; what follows the loop tests behaviour that
    // a table of names and flags can't express, namely defaults and copying.
    for (const DescriptionTable::Row& row : rows)
        DescriptionTable::Check(row);

    MetaClassDescription* type = TypeOf<MovieCaptureInfo>();
    // Creating the record through its description, not with plain new, shows that the defaults
    // also reach callers who know the type only by its description. What New returns goes back
    // through Delete.
    auto* made = static_cast<MovieCaptureInfo*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mFPS, 30);
    EXPECT_EQ(made->mCType.mVal, 1) << "Uncompressed";
    type->Delete(made);
    MovieCaptureInfo info;
    // The operation is listed for this type in the table above. It must report success and leave
    // the record as constructed, so the frame rate is still 30 afterwards.
    EXPECT_EQ(Meta::PerformOperation(&info, type, nullptr, eMetaOpReserved4, nullptr), eMetaOpSuccess);
    EXPECT_EQ(info.mFPS, 30) << "acknowledged, nothing done";

    // A new mover idles at its defaults; a copy is a new idle mover.
    MetaClassDescription* moverType = TypeOf<PathMover>();
    auto* mover = static_cast<PathMover*>(moverType->New());
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->GetMetaClassDescription(), moverType);
    EXPECT_EQ(mover->mScale, 1.0f);
    EXPECT_EQ(mover->mSpeed, 5.0f);
    EXPECT_EQ(mover->mMaxDistanceToTravel, 100000.0f);
    // The source is moved off its default first. A copy that took over the source's fields would
    // show 3, while one that starts afresh shows 1, so the check below can tell the two apart.
    mover->mScale = 3.0f;
    // Raw stack memory with the type's alignment, because CopyConstruct builds the object in
    // place. It must be ended with Destroy, which leaves the memory alone; Delete is kept for the
    // mover that New allocated.
    alignas(PathMover) unsigned char storage[sizeof(PathMover)];
    moverType->CopyConstruct(storage, mover);
    EXPECT_EQ(reinterpret_cast<PathMover*>(storage)->mScale, 1.0f);
    moverType->Destroy(storage);
    moverType->Delete(mover);
}

} // namespace
