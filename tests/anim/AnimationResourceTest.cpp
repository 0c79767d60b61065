// The animation resource: files written by hand from the stored layout (the
// members, then a block of the value count, the key data size, the type
// groups, the values, their flags and their names, plain or coded), what a
// written animation holds, and damaged files refused whole.
#include "KeyframedBytes.h"
#include "support/ConsoleCapture.h"
#include "support/ResourceBytes.h"
#include "support/SeedFile.h"

#include "meta/MetaStreamFixtures.h"

#include "anim/Animation.h"
#include "anim/SymbolCodeTable.h"
#include "filesys/FileMemory.h"
#include "filesys/KXArchiveSymbolTable.h"

#include <gtest/gtest.h>

namespace {

using ResourceBytes::Writer;

// The classes that the header of a test file names. One list serves all the files here, including
// those whose body uses only some of the types.
std::vector<MetaStream::ClassEntry> AnimationEntries()
{
    return ResourceBytes::Entries(
        {MetaClassDescriptionStore<Animation>::Get(), MetaClassDescriptionStore<Flags>::Get(),
         MetaClassDescriptionStore<Symbol>::Get(), MetaClassDescriptionStore<KeyframedValue<Transform>>::Get(),
         MetaClassDescriptionStore<KeyframedValue<float>>::Get(), MetaClassDescriptionStore<Transform>::Get()});
}

// Writes the members in their stored order, ahead of the block with the values. A null name
// becomes three zero words in the place of the symbol, so the fields behind it are still found.
void PutMembers(Writer& w, int32_t version, const char* name)
{
    w.I32(version);         // mVersion
    w.U32(0x5);             // mFlags
    if (name != nullptr)
        w.Sym(name);        // mName
    else
        w.U32(0).U32(0).U32(0);
    w.F32(2.5f);            // mLength
    w.F32(0.0f);            // mAdditiveMask
}

// In spite of its name the value does not turn: it moves along y from 0 at time 0 to the given y
// at time 1, and the rotation stays the default.
KeyframedFixture::Bytes TurnValue(float y)
{
    using K = KeyframedFixture::Key<Transform>;
    const Transform a{Quaternion(), Vector3(0, 0, 0)};
    const Transform b{Quaternion(), Vector3(0, y, 0)};
    return KeyframedFixture::KeyframedBytes<Transform>(0, 0, a, b, {K{0.0f, eTangentKnot, a}, K{1.0f, eTangentKnot, b}},
                                                       2);
}

// Runs from 1 at time 0 to 3 at time 2.
KeyframedFixture::Bytes NumberValue()
{
    using K = KeyframedFixture::Key<float>;
    return KeyframedFixture::KeyframedBytes<float>(0, 0, 1.0f, 3.0f, {K{0.0f, eTangentKnot, 1.0f}, K{2.0f, eTangentKnot, 3.0f}},
                                                   2);
}

// The defaults describe a sound file. Each field changes one thing about it.
struct FileShape {
    // The count is written apart from the groups, whose own counts always add up to 2 + 1 = 3, so
    // a test can make the two disagree.
    uint32_t mCount = 3;
    uint64_t mTypeCrc = 0;  // 0: the keyframed transforms
    bool mCodedNames = false;
    bool mNamed = true;
};

// A version-4 animation: two keyframed transforms ("arm", "leg") and one
// keyframed number ("glow").
Writer VersionFour(const FileShape& shape, const std::vector<uint8_t>& codedNames = {})
{
    Writer w;
    PutMembers(w, 4, shape.mNamed ? "wave" : nullptr);
    w.Block([&](Writer& b) {
        b.U32(shape.mCount);  // N
        b.U32(64);            // D: key data bytes (keyframed values take none)
        b.U32(2);             // G: type groups
        const uint64_t transforms =
            shape.mTypeCrc != 0 ? shape.mTypeCrc : MetaClassDescriptionStore<KeyframedValue<Transform>>::Get()->mHash;
        // The hash has 64 bits and is stored as two words, the low one first.
        b.U32(uint32_t(transforms)).U32(uint32_t(transforms >> 32)).U32(0);
        b.U16(2).U16(0);      // count, format word
        const uint64_t numbers = MetaClassDescriptionStore<KeyframedValue<float>>::Get()->mHash;
        b.U32(uint32_t(numbers)).U32(uint32_t(numbers >> 32)).U32(0);
        b.U16(1).U16(0);
        // Values, flags and names are matched by position, so all three follow the order of the
        // groups: the two transforms and then the number.
        b.Raw(TurnValue(1.0f)).Raw(TurnValue(4.0f)).Raw(NumberValue());
        b.U32(0x03000000u).U32(0x03000200u).U32(0x00000020u);  // the values' flags
        if (shape.mCodedNames) {
            // This word both gives the size of the coded names and tells the two forms apart: 0
            // means that plain symbols follow.
            b.U16(uint16_t(codedNames.size())).Raw(codedNames);
        } else {
            b.U16(0);
            b.Sym("arm").Sym("leg").Sym("glow");
        }
    });
    return w;
}

class AnimationResourceTest : public ResourceBytes::Fixture {};

TEST_F(AnimationResourceTest, AVersionFourFileLoadsItsValuesFlagsAndNames)
{
    Animation animation;
    ASSERT_TRUE(ResourceBytes::Read(animation, VersionFour({}).Get(), AnimationEntries(), "Anims/wave.anm"));
    EXPECT_EQ(animation.mVersion, 4);
    EXPECT_EQ(animation.mFlags.Get(), 5u);
    EXPECT_EQ(animation.mName, Symbol("wave"));
    EXPECT_EQ(animation.mLength, 2.5f);
    ASSERT_EQ(animation.mValues.GetSize(), 3);
    EXPECT_NE(animation.mpValueStorage, nullptr) << "one block holds the values";
    EXPECT_NE(animation.mpKeyStorage, nullptr);

    AnimationValueInterfaceBase* leg = animation.FindAnimatedValue(Symbol("leg"));
    ASSERT_NE(leg, nullptr);
    EXPECT_EQ(leg->mFlags, 0x03000200u);
    // The kind is read from the flags. "arm" with 0x03000000 is found as a joint further down too,
    // so the extra 0x200 of "leg" does not change the kind.
    EXPECT_EQ(AnimValueKindOf(*leg), eAnimKindSkeletonJoint);
    ComputedValueData<Transform> pose;
    leg->ComputeValue(&pose, 0.5f, 1.0f);
    // "leg" runs from 0 to 4 within one unit of time, so at 0.5 it stands at 2.
    EXPECT_FLOAT_EQ(pose.mValue.mTrans.y, 2.0f);

    MetaClassDescription* number = MetaClassDescriptionStore<float>::Get();
    // A search by name can be narrowed by value type and by kind. A value that fits the name but
    // not the filter is not returned.
    EXPECT_EQ(animation.FindAnimatedValue(Symbol("glow"), number), animation.mValues[2].Get());
    EXPECT_EQ(animation.FindAnimatedValue(Symbol("arm"), number), nullptr) << "another value type";
    EXPECT_EQ(animation.FindAnimatedValue(Symbol("arm"), nullptr, eAnimKindMover), nullptr) << "another kind";
    EXPECT_EQ(animation.FindAnimatedValue(Symbol("arm"), nullptr, eAnimKindSkeletonJoint), animation.mValues[0].Get());

    float length = 0.0f;
    EXPECT_EQ(Meta::PerformOperation(&animation, MetaClassDescriptionStore<Animation>::Get(), nullptr,
                                     eMetaOpGetLength, &length),
              eMetaOpSuccess);
    EXPECT_EQ(length, 2.5f);

    // Removing one value, then clearing: the name stays.
    Ptr<AnimationValueInterfaceBase> arm(animation.mValues[0].Get());
    // The pointer is passed by reference and is null afterwards, so the caller does not keep hold
    // of the removed value.
    animation.RemoveValue(arm);
    EXPECT_EQ(arm, nullptr);
    EXPECT_EQ(animation.mValues.GetSize(), 2);
    animation.Clear();
    EXPECT_EQ(animation.mValues.GetSize(), 0);
    // The values lived inside this block, so it can be let go only together with them.
    EXPECT_EQ(animation.mpValueStorage, nullptr);
    EXPECT_EQ(animation.mLength, 0.0f);
    EXPECT_EQ(animation.mName, Symbol("wave"));
}

TEST_F(AnimationResourceTest, AnUnnamedAnimationTakesItsFileName)
{
    FileShape shape;
    shape.mNamed = false;
    Animation animation;
    ASSERT_TRUE(ResourceBytes::Read(animation, VersionFour(shape).Get(), AnimationEntries(), "Anims\\walk_rest.anm"));
    // The folder is cut off at the backslash, and the ending stays part of the name.
    EXPECT_EQ(animation.mName, Symbol("walk_rest.anm"));
}

// A file read out of an archive that carries a symbol table.
class ArchivedFile : public FileMemory {
public:
    // The table is only pointed to. The test keeps it alive for as long as the file is read.
    SymbolHuffmanTable* GetSymbolTable() override { return mpTable; }
    SymbolHuffmanTable* mpTable = nullptr;
};

TEST_F(AnimationResourceTest, CodedNamesAreReadWithTheNameTableOfTheFilesArchive)
{
    // The archive's table in its stored order, and the codes that order and
    // these weights give.
    const std::pair<const char*, uint32_t> kStored[] = {{"arm", 5}, {"leg", 3}, {"glow", 1}};
    // Two tables for the same names: this one plays the archive's part on reading, and the other
    // yields the codes to write. Both must get the names in the same order and with the same
    // weights, or their codes would differ.
    SymbolHuffmanTable stored;
    SymbolCodeTable codes;
    for (const auto& [name, weight] : kStored) {
        stored.Add(Symbol(name).mCrc64, weight);
        codes.AddSymbol(Symbol(name), weight);
    }
    // The codes exist only once the tree is built, so this has to come before they are looked up.
    codes.Build();
    ResourceBytes::BitWriter bits;
    // The names are written in another order than the table has, so a reader that handed them out
    // in table order would be caught.
    for (const char* name : {"leg", "glow", "arm"}) {
        const SymbolCodeTable::Node* node = codes.FindSymbol(Symbol(name));
        ASSERT_NE(node, nullptr);
        bits.Put(uint32_t(node->mCode), node->mCodeLength);
    }
    FileShape shape;
    shape.mCodedNames = true;
    const auto body = VersionFour(shape, bits.Get()).Get();
    std::vector<MetaStreamFixture::Entry> entries;
    for (const MetaStream::ClassEntry& entry : AnimationEntries())
        entries.push_back({"", entry.mTypeSymbolCrc, entry.mVersionCrc});
    // This file needs its header as well, because it is opened through a MetaStream on the
    // archived file, which is how the reader reaches the table.
    const auto file = MetaStreamFixture::File(MetaStreamFixture::kMTRE, entries, body);

    struct Case {
        const char* mWhat;
        bool mbTable;
        bool mbRead;
    };
    for (const Case& c : {Case{"a file of an archive with a table", true, true},
                          Case{"a file without a table", false, false}}) {
        SCOPED_TRACE(c.mWhat);
        ArchivedFile archived;
        archived.SetName("Data\\coded.anm");
        archived.Write(file.data(), static_cast<int64_t>(file.size()));
        // Writing left the position at the end, and the stream has to start at the first byte.
        archived.Seek(0, FileInterface::eSeekBegin);
        SymbolHuffmanTable empty;
        // The second case gets a table without entries, not a null pointer, and must be refused
        // all the same.
        archived.mpTable = c.mbTable ? &stored : &empty;
        ConsoleCaptureBase console;
        MetaStream in;
        ASSERT_TRUE(in.Open(&archived, eMetaStream_Read));
        Animation animation;
        // Reading counts as done only if the operation succeeds and the stream has not been marked
        // as failed.
        const bool read = Meta::PerformOperation(&animation, MetaClassDescriptionStore<Animation>::Get(), nullptr,
                                                 eMetaOpSerialize, &in) == eMetaOpSuccess &&
                          !in.IsFailed();
        in.Close();
        ASSERT_EQ(read, c.mbRead);
        if (!read) {
            EXPECT_TRUE(console.Has("no name table"));
            EXPECT_EQ(animation.mValues.GetSize(), 0);
            continue;
        }
        ASSERT_EQ(animation.mValues.GetSize(), 3);
        // The names follow the order of the coded bits, so the first transform, "arm" in the plain
        // file, is "leg" here.
        EXPECT_EQ(animation.mValues[0]->mName, Symbol("leg"));
        EXPECT_EQ(animation.mValues[1]->mName, Symbol("glow"));
        EXPECT_EQ(animation.mValues[2]->mName, Symbol("arm"));
    }
}

TEST_F(AnimationResourceTest, AVersionOneFileHasNeitherFlagsNorNames)
{
    Writer w;
    PutMembers(w, 1, "old");
    // This older layout names its group by a symbol, has no key data size, and ends after the
    // values.
    w.Block([](Writer& b) {
        b.U32(1);  // N
        b.U32(1);  // G
        b.Sym("KeyframedValue<float>");
        b.U32(1);  // values of the group
        b.Raw(NumberValue());
    });
    Animation animation;
    ASSERT_TRUE(ResourceBytes::Read(animation, w.Get(), AnimationEntries()));
    ASSERT_EQ(animation.mValues.GetSize(), 1);
    EXPECT_EQ(animation.mpValueStorage, nullptr) << "heap values";
    // The file stores no flags, so the value must have none.
    EXPECT_EQ(animation.mValues[0]->mFlags, 0u);
}

TEST_F(AnimationResourceTest, WritingStoresTheMembersAndTheGroupedValues)
{
    Animation animation;
    animation.mName = Symbol("made");
    animation.mLength = 2.5f;
    animation.mFlags.mFlags = 5;
    Writer expected;
    // The test sets no version, and 4 is what gets written.
    PutMembers(expected, 4, "made");
    // An animation without values still writes its block, with all three counts and the word for
    // the names.
    expected.Block([](Writer& b) {
        b.U32(0);  // N
        b.U32(0);  // key data bytes
        b.U32(0);  // type groups
        b.U16(0);  // plain names (none)
    });
    EXPECT_EQ(ResourceBytes::Write(animation), expected.Get());
}

TEST_F(AnimationResourceTest, DamagedFilesAreRefusedWhole)
{
    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mBytes;
        const char* mMessage;
    };
    FileShape unknownType;
    // No class has this hash, so the reader cannot know how to read the group's values.
    unknownType.mTypeCrc = 0x1234;
    FileShape tooMany;
    // The groups hold 2 + 1 = 3 values, one fewer than this count claims.
    tooMany.mCount = 4;
    FileShape huge;
    // A count close to the top of 32 bits. It has to be refused by comparing it with the bytes at
    // hand, before storage is sized by it.
    huge.mCount = 0xFFFFFFF0u;
    std::vector<uint8_t> truncated = VersionFour({}).Get();
    // The cut takes the end of the block, where the names are, while the size in front still
    // claims the full length.
    truncated.resize(truncated.size() - 20);
    const Case cases[] = {
        {"unknown type", VersionFour(unknownType).Get(), "names no animated value class"},
        {"count beyond the groups", VersionFour(tooMany).Get(), "do not hold the value count"},
        {"huge count", VersionFour(huge).Get(), "more values than the file has bytes"},
        {"truncated", truncated, "wave.anm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        ConsoleCaptureBase console;
        Animation animation;
        EXPECT_FALSE(ResourceBytes::Read(animation, c.mBytes, AnimationEntries(), "wave.anm"));
        EXPECT_TRUE(console.Has(c.mMessage));
        // In the truncated file the values come before the damage. They must be dropped along with
        // their storage, so that no half-read animation is left.
        EXPECT_EQ(animation.mValues.GetSize(), 0);
        EXPECT_EQ(animation.mpValueStorage, nullptr);
    }
}

// RESOURCE_SEED_FOLDER=fuzz/seeds/animation_read anim_tests --gtest_also_run_disabled_tests
// --gtest_filter=*WriteSeeds
TEST_F(AnimationResourceTest, DISABLED_WriteSeeds)
{
    // The two seeds differ in how the names are stored, one for each form the reader knows. The
    // test is disabled and writes them only when it is asked for.
    FileShape coded;
    coded.mCodedNames = true;
    EXPECT_TRUE(WriteResourceSeed("plain", 0, VersionFour({}).Get()));
    EXPECT_TRUE(WriteResourceSeed("coded", 1, VersionFour(coded, {0x5A, 0x01}).Get()));
}

} // namespace
