/*
 * Fills in the descriptions of the test types that MetaTestTypes.h declares. A builder receives a
 * type's description, may set its function table, flags or file extension, and then adds base
 * classes and members through a MetaMemberList built on that description. The types differ on
 * purpose in one property at a time, such as a flag, a name or an offset, so that a test can tie a
 * result to a single cause. A change to a member's name, flag or place in a list can therefore
 * alter what the tests compare.
 */
#include "MetaTestTypes.h"

META_DEFINE_BUILDER(TestSmall)
{
    description.mpVTable = MetaObjectFunctions<TestSmall>::Table();
    // The list is a local and the builder returns nothing, so entries reach the description only
    // through this constructor argument. Flags and table are set on the description itself.
    MetaMemberList members(description);
    META_MEMBER(members, TestSmall, mOn, 0);
    META_MEMBER(members, TestSmall, mOff, 0);
    META_MEMBER(members, TestSmall, mValue, 0);
    META_MEMBER(members, TestSmall, mText, 0);
}

META_DEFINE_BUILDER(TestInner)
{
    description.mpVTable = MetaObjectFunctions<TestInner>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, TestInner, mCount, 0);
    META_MEMBER(members, TestInner, mLabel, 0);
}

META_DEFINE_BUILDER(TestBase)
{
    description.mpVTable = MetaObjectFunctions<TestBase>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, TestBase, mWeight, 0);
}

META_DEFINE_BUILDER(TestRecord)
{
    description.mpVTable = MetaObjectFunctions<TestRecord>::Table();
    MetaMemberList members(description);
    // The base is listed ahead of the members, which follow in the order the struct declares them.
    META_BASE(members, TestRecord, TestBase, 0);
    META_MEMBER(members, TestRecord, mFlag, 0);
    META_MEMBER(members, TestRecord, mInt, 0);
    META_MEMBER(members, TestRecord, mLong, 0);
    META_MEMBER(members, TestRecord, mULong, 0);
    META_MEMBER(members, TestRecord, mUInt, 0);
    META_MEMBER(members, TestRecord, mFloat, 0);
    META_MEMBER(members, TestRecord, mBig, 0);
    META_MEMBER(members, TestRecord, mName, 0);
    META_MEMBER(members, TestRecord, mInner, 0);
    META_MEMBER(members, TestRecord, mSymbol, 0);
}

// This type and the next three set no mpVTable; they are there for their nested base offsets.
META_DEFINE_BUILDER(TestPad)
{
    MetaMemberList members(description);
    META_MEMBER(members, TestPad, mPad, 0);
}

META_DEFINE_BUILDER(TestLeft)
{
    MetaMemberList members(description);
    META_MEMBER(members, TestLeft, mLeft, 0);
}

META_DEFINE_BUILDER(TestMid)
{
    MetaMemberList members(description);
    META_BASE(members, TestMid, TestLeft, 0);
    META_BASE(members, TestMid, TestBase, 0);
    META_MEMBER(members, TestMid, mMid, 0);
}

// On the usual 64-bit layouts TestMid sits at offset 8, after the 8-byte TestPad, and TestBase at
// offset 8 inside TestMid, after TestLeft. A cast from TestTop to TestBase must add both steps, 8
// + 8 = 16; stopping after one would land on mLeft.
META_DEFINE_BUILDER(TestTop)
{
    MetaMemberList members(description);
    META_BASE(members, TestTop, TestPad, 0);
    META_BASE(members, TestTop, TestMid, 0);
    META_MEMBER(members, TestTop, mTop, 0);
}

META_DEFINE_BUILDER(TestUnrelated)
{
    MetaMemberList members(description);
    META_MEMBER(members, TestUnrelated, mValue, 0);
}

META_DEFINE_BUILDER(TestFlagged)
{
    description.mpVTable = MetaObjectFunctions<TestFlagged>::Table();
    MetaMemberList members(description);
    // Three members carry a different flag each, and mInner carries none, so it serves as the
    // plain case next to them.
    META_MEMBER(members, TestFlagged, mSkipped, eMemberFlag_NotSerialized);
    META_MEMBER(members, TestFlagged, mUnblocked, eMemberFlag_NotBlocked);
    META_MEMBER(members, TestFlagged, mQuiet, eMemberFlag_NoObjectState);
    META_MEMBER(members, TestFlagged, mInner, 0);
}

META_DEFINE_BUILDER(TestOwnerSerialized)
{
    // The flag sits on the type while mValue has flags 0, the reverse of TestAllSkipped. Or-ing it
    // in keeps the flags the description already has.
    description.mFlags |= eMetaFlag_NotSerialized;
    MetaMemberList members(description);
    META_MEMBER(members, TestOwnerSerialized, mValue, 0);
}

META_DEFINE_BUILDER(TestAllSkipped)
{
    MetaMemberList members(description);
    META_MEMBER(members, TestAllSkipped, mA, eMemberFlag_NotSerialized);
    META_MEMBER(members, TestAllSkipped, mB, eMemberFlag_NotSerialized);
}

META_DEFINE_BUILDER(TestStateless)
{
    description.mFlags |= eMetaFlag_NoObjectState;
    MetaMemberList members(description);
    META_MEMBER(members, TestStateless, mValue, 0);
}

META_DEFINE_BUILDER(TestLayoutA)
{
    MetaMemberList members(description);
    META_MEMBER(members, TestLayoutA, mCount, 0);
    META_MEMBER(members, TestLayoutA, mLabel, 0);
}

// The 12 bytes of mPadding are not described. They move mCount from offset 0 in TestLayoutA to 12
// here, while the described names and order stay the same.
META_DEFINE_BUILDER(TestLayoutB)
{
    MetaMemberList members(description);
    META_MEMBER(members, TestLayoutB, mCount, 0);
    META_MEMBER(members, TestLayoutB, mLabel, 0);
}

META_DEFINE_BUILDER(TestLayoutRenamed)
{
    MetaMemberList members(description);
    META_MEMBER(members, TestLayoutRenamed, mNumber, 0);
    META_MEMBER(members, TestLayoutRenamed, mLabel, 0);
}

META_DEFINE_BUILDER(TestLayoutOuter)
{
    MetaMemberList members(description);
    META_MEMBER(members, TestLayoutOuter, mA, 0);
}

META_DEFINE_BUILDER(TestChore)
{
    // The extension is given without a dot.
    description.mpExt = "chore";
    MetaMemberList members(description);
    META_MEMBER(members, TestChore, mValue, 0);
}

META_DEFINE_BUILDER(TestSoundData)
{
    MetaMemberList members(description);
    META_MEMBER(members, TestSoundData, mValue, 0);
}

META_DEFINE_BUILDER(TestEnum)
{
    MetaMemberList members(description);
    // EnumBase is listed as a base, so code holding only a description can recognise an
    // enumeration by it.
    META_BASE(members, TestEnum, EnumBase, 0);
    META_MEMBER(members, TestEnum, mVal, 0);
}

META_DEFINE_BUILDER(TestIntArray)
{
    description.mFlags |= eMetaFlag_Container;
    description.mpVTable = MetaObjectFunctions<TestIntArray>::Table();
    MetaMemberList members(description);
    // Only the ContainerInterface base is listed, no member: elements are reached through that
    // interface and not at fixed offsets.
    META_BASE(members, TestIntArray, ContainerInterface, 0);
}

META_DEFINE_BUILDER(TestFloatArray)
{
    description.mFlags |= eMetaFlag_Container;
    description.mpVTable = MetaObjectFunctions<TestFloatArray>::Table();
    MetaMemberList members(description);
    META_BASE(members, TestFloatArray, ContainerInterface, 0);
}

META_DEFINE_BUILDER(TestNeverCalled)
{
    MetaMemberList members(description);
    META_MEMBER(members, TestNeverCalled, mValue, 0);
}
