// The reflected records of cameras, walk boxes, skeleton nodes, scene handles,
// movie-capture settings, string filters and the small value types, one row
// each: a hand-made stored form that the
// record writes byte for byte and reads back, and copies that compare equal,
// keep the object state and convert to text as each type does.
#include "support/ResourceBytes.h"

#include "meta/StringFilter.h"
#include "render/RenderEnumTypes.h"
#include "render/Z4TextureDescriptions.h"
#include "scene/Camera.h"
#include "scene/MovieCaptureCompressor.h"
#include "scene/RenderObjectMeshDescriptions.h"
#include "scene/SceneDescriptions.h"
#include "scene/SkeletonDescriptions.h"
#include "scene/WalkBoxesDescriptions.h"
#include "sound/SoundReverbPreset.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using ResourceBytes::Bytes;
using ResourceBytes::Writer;

template <class T>
MetaClassDescription* TypeOf()
{
    // Its address goes into the static tables below, so a description is fetched when a test calls
    // the row's function and not while the tables are being built.
    return MetaClassDescriptionStore<T>::Get();
}

// Objects are passed as void pointers so that one loop can serve unrelated types. The type that
// mFill casts to must be the one that mType describes, since nothing checks the cast.
struct RecordCase {
    const char* mName;
    MetaClassDescription* (*mType)();
    // Gives a new object values other than its defaults.
    std::function<void(void*)> mFill;
    // The filled object's stored form.
    std::function<void(Writer&)> mStored;
    // What converting the filled object to text gives; null when the type
    // has no text of its own.
    const char* mpText = nullptr;
    // Whether its equivalence speaks for the stored values: the default one
    // compares the whole object, run-time fields and links included.
    bool mbCompares = true;
};

void Cam(void* object, const std::function<void(Camera&)>& fill)
{
    fill(*static_cast<Camera*>(object));
}

// Rows that end after mStored keep the defaults: no text and a compared equivalence. A row that
// turns the comparison off is still checked through its bytes, because both tests write the
// objects again and compare the output.
const RecordCase kRecords[] = {
    {"Camera", &TypeOf<Camera>,
     [](void* o) {
         Cam(o, [](Camera& c) {
             c.SetHFOV(60.0f);
             c.SetNearClip(0.5f);
             c.SetFarClip(250.0f);
             c.mDOFNear = 1.0f;
             c.mDOFFar = 8.0f;
             c.mDOFNearRamp = 0.5f;
             c.mDOFFarRamp = 3.0f;
             c.mbDOFEnabled = true;
             c.mFXColorActive = true;
             c.mFXColor = Color(0.25f, 0.5f, 0.75f, 1.0f);
             c.mFXColorOpacity = 0.5f;
             // The levels effect is switched off but has values other than zero. They still appear
             // in the stored form, so a disabled effect does not drop its settings.
             c.mFXLevelsActive = false;
             c.mFXLevelsBlack = 0.125f;
             c.mFXLevelsWhite = 0.875f;
             c.mFXLevelsIntensity = 1.5f;
             c.mFXRadialBlurActive = true;
             c.mFXRadialBlurInnerRadius = 0.25f;
             c.mFXRadialBlurOuterRadius = 0.75f;
             c.mFXRadialBlurIntensity = 0.375f;
             c.mFXRadialBlurTint = Color(1.0f, 0.0f, 0.0f, 0.5f);
             c.mFXRadialBlurTintIntensity = 0.625f;
             c.mFXRadialBlurScale = 2.0f;
         });
     },
     [](Writer& w) {
         // mpAgent: a pointer, never stored.
         w.Floats({60.0f, 0.5f, 250.0f});       // mHFOV, mNearClip, mFarClip
         w.Floats({1.0f, 8.0f, 0.5f, 3.0f});    // mDOFNear, mDOFFar, mDOFNearRamp, mDOFFarRamp
         w.Bool(true);                           // mbDOFEnabled
         w.Bool(true);                           // mFXColorActive
         w.Floats({0.25f, 0.5f, 0.75f, 1.0f});  // mFXColor, bare
         w.F32(0.5f);                            // mFXColorOpacity
         // The flag is false, yet the three level values follow it; the record's layout doesn't
         // depend on its flags.
         w.Bool(false);                          // mFXLevelsActive
         w.Floats({0.125f, 0.875f, 1.5f});       // mFXLevelsBlack, mFXLevelsWhite, mFXLevelsIntensity
         w.Bool(true);                           // mFXRadialBlurActive
         w.Floats({0.25f, 0.75f, 0.375f});       // inner radius, outer radius, intensity
         w.Floats({1.0f, 0.0f, 0.0f, 0.5f});    // mFXRadialBlurTint, bare
         w.Floats({0.625f, 2.0f});               // tint intensity, scale
     },
     nullptr, false},
    {"WalkBoxes::Vert", &TypeOf<WalkBoxes::Vert>,
     [](void* o) {
         auto& v = *static_cast<WalkBoxes::Vert*>(o);
         v.mFlags.mFlags = 0x5;
         v.mPos = Vector3(1.0f, -2.0f, 3.5f);
     },
     [](Writer& w) {
         w.U32(0x5);                      // mFlags
         w.Floats({1.0f, -2.0f, 3.5f});   // mPos
     }},
    {"WalkBoxes::Tri", &TypeOf<WalkBoxes::Tri>,
     [](void* o) {
         auto& t = *static_cast<WalkBoxes::Tri*>(o);
         t.mFlags.mFlags = 0x20;
         t.mNormal = 3;
         t.mQuadBuddy = 7;
         t.mMaxRadius = 100000.0f;
         // The edges run round the triangle: 10 to 11, 11 to 12, and for k = 2 the remainder
         // brings the end back to 10. Each field gets a different run of numbers, so two swapped
         // arrays would show up in the bytes.
         for (int k = 0; k < 3; ++k) {
             t.mVerts[k] = k + 10;
             WalkBoxes::Edge& e = t.mEdgeInfo[k];
             e.mV1 = k + 10;
             e.mV2 = (k + 1) % 3 + 10;
             // Just the middle edge leads somewhere, to 4 by its edge 2. The outer two hold -1 and
             // 0, so the stored form covers both a linked and an unlinked edge.
             e.mEdgeDest = k == 1 ? 4 : -1;
             e.mEdgeDestEdge = k == 1 ? 2 : 0;
             e.mEdgeDir = k;
             e.mMaxRadius = float(k) * 0.5f;
             t.mVertOffsets[k] = k + 4;
             t.mVertScales[k] = 1.0f + float(k);
         }
     },
     [](Writer& w) {
         w.U32(0x20).I32(3).I32(7).F32(100000.0f); // mFlags, mNormal, mQuadBuddy, mMaxRadius
         // The fixed arrays each go through a Block, while the single numbers before them are
         // written bare.
         w.Block([](Writer& b) { b.I32(10).I32(11).I32(12); }); // mVerts
         w.Block([](Writer& b) { // mEdgeInfo: mV1 mV2 mEdgeDest mEdgeDestEdge mEdgeDir mMaxRadius, no flag word
             // This is the k = 0 edge of the fill: vertices 10 and 11, no destination, direction 0
             // and radius 0. The next two lines follow for k = 1 and k = 2.
             b.I32(10).I32(11).I32(-1).I32(0).I32(0).F32(0.0f);
             b.I32(11).I32(12).I32(4).I32(2).I32(1).F32(0.5f);
             b.I32(12).I32(10).I32(-1).I32(0).I32(2).F32(1.0f);
         });
         w.Block([](Writer& b) { b.I32(4).I32(5).I32(6); });           // mVertOffsets
         w.Block([](Writer& b) { b.Floats({1.0f, 2.0f, 3.0f}); });     // mVertScales
     }},
    {"WalkBoxes::Quad", &TypeOf<WalkBoxes::Quad>,
     [](void* o) {
         auto& q = *static_cast<WalkBoxes::Quad*>(o);
         for (int k = 0; k < 4; ++k)
             q.mVerts[k] = 3 - k;
     },
     [](Writer& w) { w.Block([](Writer& b) { b.I32(3).I32(2).I32(1).I32(0); }); }}, // mVerts
    {"SklNodeData", &TypeOf<SklNodeData>,
     [](void* o) { static_cast<SklNodeData*>(o)->mFlags = 0x2; },
     [](Writer&) {}, // mNode: a pointer, never stored; nothing else is reflected
     nullptr, false},
    {"SkeletonInstance", &TypeOf<SkeletonInstance>,
     [](void* o) {
         auto& instance = *static_cast<SkeletonInstance*>(o);
         instance.mhSkeleton = Handle<Skeleton>(String("hero.skl"));
         // Two nodes are added so that the count is not zero. It is the nodes' entire trace in the
         // stored form, as the SklNodeData row above stores nothing.
         instance.mNodes.Add(SklNodeData());
         instance.mNodes.Add(SklNodeData());
     },
     [](Writer& w) {
         // mpAgent: a pointer, never stored.
         w.Block([](Writer& b) { b.Text("hero.skl"); }); // mhSkeleton: its name
         w.Block([](Writer& b) { b.I32(2); });           // mNodes: the count; a node stores nothing
     },
     nullptr, false},
    {"TRange<float>", &TypeOf<TRange<float>>,
     [](void* o) {
         auto& r = *static_cast<TRange<float>*>(o);
         r.min = -1.5f;
         r.max = 4.0f;
     },
     [](Writer& w) { w.Floats({-1.5f, 4.0f}); }}, // min, max
    {"ZTestFunction", &TypeOf<ZTestFunction>, [](void* o) { static_cast<ZTestFunction*>(o)->mZTestType = 7; },
     [](Writer& w) { w.I32(7); }}, // mZTestType
    {"CameraFacingTypes", &TypeOf<CameraFacingTypes>,
     [](void* o) { static_cast<CameraFacingTypes*>(o)->mCameraFacingType = 2; }, [](Writer& w) { w.I32(2); }},
    {"SoundReverbPreset", &TypeOf<SoundReverbPreset>,
     [](void* o) { static_cast<SoundReverbPreset*>(o)->mPreset = 12; }, [](Writer& w) { w.I32(12); }},
    {"LightType", &TypeOf<LightType>, [](void* o) { static_cast<LightType*>(o)->mLightType = LightType::eSpotLight; },
     [](Writer& w) { w.I32(5); }},
    {"TextAlignmentType", &TypeOf<TextAlignmentType>,
     [](void* o) { static_cast<TextAlignmentType*>(o)->mAlignmentType = 2 | 16; }, [](Writer& w) { w.I32(18); }},
    {"Handle<Scene>", &TypeOf<Handle<Scene>>,
     [](void* o) { *static_cast<Handle<Scene>*>(o) = Handle<Scene>(String("yard.scene")); },
     [](Writer& w) { w.Text("yard.scene"); }}, // the resource name
    {"MovieCaptureInfo", &TypeOf<MovieCaptureInfo>,
     [](void* o) {
         auto& info = *static_cast<MovieCaptureInfo*>(o);
         info.mFPS = 24;
         // The enumerator is stored by its number, which the expected bytes below spell out as 4.
         // Renumbering the enum would break the stored form and this row with it.
         info.mCType.mVal = MovieCaptureInfo::EnumCompressorType::eMSVC;
     },
     [](Writer& w) {
         w.I32(24);                                 // mFPS
         w.Block([](Writer& b) { b.I32(4); });      // mCType: its mVal, the base writes nothing
     }},
    {"StringFilter", &TypeOf<StringFilter>,
     [](void* o) {
         auto& filter = *static_cast<StringFilter*>(o);
         // The strings go in as walk, idle and are expected as idle, walk: the stored order is the
         // container's own and not that of insertion.
         filter.mFilterStrings.insert(String("walk"));
         filter.mFilterStrings.insert(String("idle"));
     },
     [](Writer& w) {
         w.Block([](Writer& b) { b.I32(2).Text("idle").Text("walk"); }); // mFilterStrings: count, then in order
     },
     nullptr, false},
    {"HandleLock<Scene>", &TypeOf<HandleLock<Scene>>,
     [](void* o) { *static_cast<HandleLock<Scene>*>(o) = Handle<Scene>(String("yard.scene")); },
     [](Writer& w) { w.Text("yard.scene"); }, "yard.scene"},
};

// The bytes are the stream's data exactly as written. Failures are reported with EXPECT, so the
// caller still gets whatever was produced and its own comparison runs too.
Bytes Write(void* object, MetaClassDescription* type)
{
    MetaStream out;
    out.OpenMemory("record", eMetaStream_Write);
    EXPECT_EQ(Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &out), eMetaOpSuccess);
    EXPECT_FALSE(out.IsFailed());
    // A record without stored members, such as SklNodeData, may leave the stream without a buffer.
    // That counts as an empty form, equal to an untouched Writer.
    return out.GetData() != nullptr ? Bytes(out.GetData(), out.GetData() + out.GetDataSize()) : Bytes();
}

bool Read(void* object, MetaClassDescription* type, const Bytes& bytes)
{
    // The hand-made bytes carry no class list of their own, so the entries for the record's type
    // are given to the stream separately.
    const std::vector<MetaStream::ClassEntry> entries = ResourceBytes::Entries({type});
    MetaStream in;
    in.OpenMemory("record", bytes.data(), static_cast<int>(bytes.size()), entries.data(),
                  static_cast<int>(entries.size()));
    const MetaOpResult result = Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &in);
    // Both signs have to be good. A short input has to show in at least one of them, which is what
    // the cut-off case in the first test relies on.
    return result == eMetaOpSuccess && !in.IsFailed();
}

bool Equivalent(void* a, void* b, MetaClassDescription* type)
{
    // The answer starts as false, so an operation that leaves it untouched counts as unequal. The
    // other object travels inside the info.
    MetaEquivalenceInfo info{false, b};
    // Anything but an outright failure is accepted here, while Write and ObjectState insist on
    // success.
    EXPECT_NE(Meta::PerformOperation(a, type, nullptr, eMetaOpEquivalence, &info), eMetaOpFail);
    return info.mbEqual;
}

uint32_t ObjectState(void* object, MetaClassDescription* type)
{
    // The checksum starts from 0 for each object, so two results can be compared directly.
    MetaObjectStateInfo state{0, false};
    EXPECT_EQ(Meta::PerformOperation(object, type, nullptr, eMetaOpObjectState, &state), eMetaOpSuccess);
    return state.mChecksum;
}

// An object made and freed through its description's table.
struct Made {
    // New may return null for types that can't be made, so a test should check mpObject before it
    // fills it. A Made must not be copied: both destructors would free the same object.
    explicit Made(MetaClassDescription* type) : mpType(type), mpObject(type->New()) {}
    ~Made() { mpType->Delete(mpObject); }
    MetaClassDescription* mpType;
    void* mpObject;
};

using RecordFixturesTest = ResourceBytes::Fixture;

// Each row is checked in both directions against the hand-made form: the filled object must write
// it, and a new object that reads it must write it again. A fault shared by writer and reader
// would pass a plain round trip but not this.
TEST_F(RecordFixturesTest, EachRecordWritesAndReadsItsStoredForm)
{
    for (const RecordCase& row : kRecords) {
        SCOPED_TRACE(row.mName);
        MetaClassDescription* type = row.mType();
        Writer stored;
        row.mStored(stored);

        Made filled(type);
        ASSERT_NE(filled.mpObject, nullptr);
        row.mFill(filled.mpObject);
        EXPECT_EQ(Write(filled.mpObject, type), stored.Get());

        Made read(type);
        ASSERT_TRUE(Read(read.mpObject, type, stored.Get()));
        // Writing the read object again covers the rows whose equivalence is not compared, since
        // it depends on the stored values alone.
        EXPECT_EQ(Write(read.mpObject, type), stored.Get());
        if (row.mbCompares) {
            EXPECT_TRUE(Equivalent(read.mpObject, filled.mpObject, type));
        }
        EXPECT_EQ(ObjectState(read.mpObject, type), ObjectState(filled.mpObject, type));

        // Cut short by a byte, the form fails to read (the empty ones aside).
        if (!stored.Get().empty()) {
            // The last byte is dropped from a copy, leaving the rest intact, so the reader gets as
            // far as the final value before it runs out. The partly read object must still be fit
            // for deletion by Made.
            Bytes cut = stored.Get();
            cut.pop_back();
            Made partial(type);
            EXPECT_FALSE(Read(partial.mpObject, type, cut));
        }
    }
}

TEST_F(RecordFixturesTest, CopiesCompareEqualAndConvertToText)
{
    for (const RecordCase& row : kRecords) {
        SCOPED_TRACE(row.mName);
        MetaClassDescription* type = row.mType();
        Made filled(type);
        row.mFill(filled.mpObject);

        Made copy(type);
        // New has already constructed an object in this memory. It is destroyed first because
        // CopyConstruct builds a new one in place; otherwise whatever the first object held would
        // be lost. Made later frees the copy in the usual way.
        type->Destroy(copy.mpObject);
        type->CopyConstruct(copy.mpObject, filled.mpObject);
        if (row.mbCompares) {
            EXPECT_TRUE(Equivalent(copy.mpObject, filled.mpObject, type));
        }
        EXPECT_EQ(Write(copy.mpObject, type), Write(filled.mpObject, type));

        Made fresh(type);
        // The negative check runs only where a new object's bytes differ from the filled one's. A
        // fill that happened to match the defaults would otherwise demand that equal objects
        // compare unequal.
        if (row.mbCompares && Write(fresh.mpObject, type) != Write(filled.mpObject, type)) {
            EXPECT_FALSE(Equivalent(fresh.mpObject, filled.mpObject, type)) << "a default differs from the values";
        }

        if (row.mpText != nullptr) {
            // The text starts with other contents, so the conversion must replace them and neither
            // append nor leave them.
            String text("old");
            EXPECT_EQ(Meta::PerformOperation(copy.mpObject, type, nullptr, eMetaOpToString, &text), eMetaOpSuccess);
            EXPECT_STREQ(text.c_str(), row.mpText);
        }
    }
}

TEST_F(RecordFixturesTest, SceneLocksMoveWithTextAndCopies)
{
    MetaClassDescription* type = TypeOf<HandleLock<Scene>>();
    HandleLock<Scene> lock(Handle<Scene>(String("a.scene")));
    HandleObjectInfo* a = lock.GetHandleObjectInfo();
    ASSERT_NE(a, nullptr);
    // The lock variable is the one holder so far. The counts below are exact, so another lock on
    // either scene left open in this test would shift them.
    EXPECT_EQ(a->GetLockCount(), 1);

    String name("b.scene");
    // A conversion takes the address of the source together with its type's description; the lock
    // accepts a String here and a plain scene handle further down.
    MetaConvertFromInfo fromText{&name, TypeOf<String>()};
    EXPECT_EQ(Meta::PerformOperation(&lock, type, nullptr, eMetaOpConvertFrom, &fromText), eMetaOpSuccess);
    HandleObjectInfo* b = lock.GetHandleObjectInfo();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Moving to the new name gives up the old lock in the same step, so a falls to 0 as b rises to
    // 1. The record a is used again below although nothing locks it at this point.
    EXPECT_EQ(a->GetLockCount(), 0);
    EXPECT_EQ(b->GetLockCount(), 1);
    // To the name it has: the count stays.
    EXPECT_EQ(Meta::PerformOperation(&lock, type, nullptr, eMetaOpFromString, &name), eMetaOpSuccess);
    EXPECT_EQ(b->GetLockCount(), 1);
    // From a plain scene handle.
    Handle<Scene> back(a);
    MetaConvertFromInfo fromHandle{&back, TypeOf<Handle<Scene>>()};
    EXPECT_EQ(Meta::PerformOperation(&lock, type, nullptr, eMetaOpConvertFrom, &fromHandle), eMetaOpSuccess);
    // The plain handle adds no count of its own: a has exactly one lock, the one held by the
    // variable.
    EXPECT_EQ(a->GetLockCount(), 1);
    EXPECT_EQ(b->GetLockCount(), 0);

    // Every element of a copied array takes its own lock; the copy gives
    // them back.
    DCArray<HandleLock<Scene>> locks;
    // The element is a copy with its own lock, so a goes from 1 to 2. The temporary for b gives
    // its lock back at the end of its statement, leaving the one in the array.
    locks.Add(lock);
    locks.Add(HandleLock<Scene>(Handle<Scene>(String("b.scene"))));
    EXPECT_EQ(a->GetLockCount(), 2);
    MetaClassDescription* arrayType = TypeOf<DCArray<HandleLock<Scene>>>();
    void* copy = arrayType->New();
    // The empty array made by New is destroyed before the copy is built in its place, as in the
    // record test above.
    arrayType->Destroy(copy);
    arrayType->CopyConstruct(copy, &locks);
    // Now a is held by the variable and by one element in each array, which makes 3; b is held by
    // the two elements alone. Deleting the copy takes one from each.
    EXPECT_EQ(a->GetLockCount(), 3);
    EXPECT_EQ(b->GetLockCount(), 2);
    arrayType->Delete(copy);
    EXPECT_EQ(a->GetLockCount(), 2);
    EXPECT_EQ(b->GetLockCount(), 1);
}

// The render-object base: the scene, the agent and the layer; abstract, so
// its table makes nothing and deletes through the object's own destructor.
TEST_F(RecordFixturesTest, RenderObjectBaseIsDescribedButNeverMade)
{
    MetaClassDescription* type = TypeOf<RenderObjectInterface>();
    std::vector<std::string> names;
    // The members form a linked list in the order of their description, so collecting the names
    // checks order and completeness at once.
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        names.push_back(m->mpName);
        // The resolved bit is masked out, because it can be set when a member's type is looked up,
        // so its state may depend on what ran before. No other flag is allowed.
        EXPECT_EQ(m->mFlags & ~uint32_t(eMemberFlag_TypeResolved), 0u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mpScene", "mpAgent", "mRenderLayer"}));
    // The scene pointer is described through the general pointer type and not through a pointer to
    // its own class.
    EXPECT_EQ(type->mpFirstMember->GetMemberTypeDescription(), TypeOf<Ptr<PtrBase>>());
    EXPECT_EQ(type->New(), nullptr);

    // The base can't be instantiated, so a small subclass provides the pure method and counts its
    // destructor calls through a pointer that outlives the object.
    struct Counted : RenderObjectInterface {
        explicit Counted(int* destroyed) : mpDestroyed(destroyed) {}
        ~Counted() override { ++*mpDestroyed; }
        void PrepareToRender() override {}
        int* mpDestroyed;
    };
    int destroyed = 0;
    auto* object = new Counted(&destroyed);
    object->mRenderLayer = 3;
    // These calls run on a live object on purpose. If either built anything in place, the layer of
    // 3 would be overwritten with a default.
    type->Construct(object);
    type->CopyConstruct(object, object);
    EXPECT_EQ(object->mRenderLayer, 3) << "construct and copy do nothing";
    // The description knows just the base, so the count of 1 shows that deletion reached the
    // subclass through the virtual destructor. The test must not delete the object again.
    type->Delete(object);
    EXPECT_EQ(destroyed, 1);
}

// The mesh render object: described member by member (the base first), never
// made or copied through its description, and stored by the default
// serializer in member order, its instance arrays as counts.
TEST_F(RecordFixturesTest, MeshRenderObjectStoresItsMembersInOrder)
{
    MetaClassDescription* type = TypeOf<RenderObject_Mesh>();
    std::vector<std::string> names;
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember)
        names.push_back(m->mpName);
    // The order is part of the stored format: the default serializer walks the members in this
    // sequence. Inserting or moving a member changes the stored bytes below.
    const std::vector<std::string> expected = {
        "Baseclass_RenderObjectInterface", "mbDraw", "mbCameraFacing", "mCamFacingType", "mbZTest", "mbZWrite",
        "mbZWriteAlpha", "mbZ3DAlpha", "mZFunc", "mbColorWrite", "mbCulling", "mbShowNormals", "mbShowTangents",
        "mbShowBounds", "mObjectScale", "mAxisScale", "mhD3DMesh", "mSharedSkeletonAgentName", "mbShareSkeleton",
        "mRenderMeshID", "mTextureInstances", "mbPreparedToDraw", "mLightMapTextureInstances", "mbCastShadows",
        "mbReceiveShadowsNew", "mbCast2DShadows", "mRecShadowsIntensity", "mbConstantAlpha", "mAlphaStreamValue",
        "mbForceAsAlpha", "mbHasGlow", "mbHasAlpha", "mVertexAnimationInstances", "mSpecularFresnel",
        "mbFXColorActive", "mTriangleSets", "mLightGroupInstances"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(type->mpFirstMember->mFlags & eMemberFlag_BaseClass, uint32_t(eMemberFlag_BaseClass));
    EXPECT_EQ(type->New(), nullptr);
    EXPECT_EQ(type->mpExt, nullptr);
    // With no operations of its own, the type falls back on the default handling, which makes the
    // member list above decide what is stored.
    EXPECT_EQ(type->mpFirstOperation, nullptr);

    // The object is made directly, because New of this description gives null. For the same reason
    // the test can't use Made here.
    RenderObject_Mesh object(nullptr);
    object.mRenderLayer = 2;
    object.mbDraw = false;
    object.mbCameraFacing = true;
    object.mCamFacingType.mCameraFacingType = 2;
    object.mbZWriteAlpha = true;
    object.mZFunc.mZTestType = 7;
    object.mbCulling = false;
    object.mbShowBounds = true;
    object.mObjectScale = 2.0f;
    object.mAxisScale = Vector3(1.0f, 0.5f, 3.0f);
    object.mSharedSkeletonAgentName = "guide";
    object.mbShareSkeleton = true;
    object.mRenderMeshID = 5;
    // The arrays get different lengths, 2, 1, 1, 3 and 1, so that most mix-ups between their
    // counts would change the stored bytes.
    for (int k = 0; k < 2; ++k)
        object.mTextureInstances.push_back(std::make_unique<RenderObject_Mesh::TextureInstance>());
    object.mLightMapTextureInstances.push_back(std::make_unique<RenderObject_Mesh::TextureInstance>());
    object.mbCastShadows = true;
    object.mRecShadowsIntensity = 0.25f;
    object.mAlphaStreamValue = 0.75f;
    object.mVertexAnimationInstances.push_back(std::make_unique<RenderObject_Mesh::VertexAnimationInstance>());
    object.mSpecularFresnel = 0.5f;
    object.mTriangleSets.resize(3);
    object.mLightGroupInstances.resize(1);

    Writer stored;
    stored.Block([](Writer& b) { b.I32(2); }); // the base: mpScene, mpAgent never stored; mRenderLayer
    stored.Bool(false).Bool(true);             // mbDraw, mbCameraFacing
    stored.Block([](Writer& b) { b.I32(2); }); // mCamFacingType
    // The first two and the last are untouched defaults; only mbZWriteAlpha was set above. The
    // stored form thus also pins the defaults of the members that the test leaves alone.
    stored.Bool(true).Bool(true).Bool(true).Bool(false); // mbZTest, mbZWrite, mbZWriteAlpha, mbZ3DAlpha
    stored.Block([](Writer& b) { b.I32(7); });           // mZFunc
    stored.Bool(true).Bool(false);                       // mbColorWrite, mbCulling
    stored.Bool(false).Bool(false).Bool(true);           // mbShowNormals, mbShowTangents, mbShowBounds
    stored.F32(2.0f);                                    // mObjectScale
    stored.Floats({1.0f, 0.5f, 3.0f});                   // mAxisScale, bare
    stored.Block([](Writer& b) { b.Text(""); });         // mhD3DMesh: no name
    stored.Block([](Writer& b) { b.Text("guide"); });    // mSharedSkeletonAgentName
    stored.Bool(true).I32(5);                            // mbShareSkeleton, mRenderMeshID
    stored.Block([](Writer& b) { b.I32(2); });           // mTextureInstances: the count alone
    // This flag describes run-time state but is a described member, so it is stored with its
    // default of false.
    stored.Bool(false);                                  // mbPreparedToDraw
    stored.Block([](Writer& b) { b.I32(1); });           // mLightMapTextureInstances
    stored.Bool(true).Bool(true).Bool(false);            // mbCastShadows, mbReceiveShadowsNew, mbCast2DShadows
    stored.F32(0.25f).Bool(false).F32(0.75f);            // mRecShadowsIntensity, mbConstantAlpha, mAlphaStreamValue
    stored.Bool(false).Bool(false).Bool(false);          // mbForceAsAlpha, mbHasGlow, mbHasAlpha
    stored.Block([](Writer& b) { b.I32(1); });           // mVertexAnimationInstances
    stored.F32(0.5f).Bool(true);                         // mSpecularFresnel, mbFXColorActive
    stored.Block([](Writer& b) { b.I32(3); });           // mTriangleSets
    stored.Block([](Writer& b) { b.I32(1); });           // mLightGroupInstances
    // The comparison comes before the read, so the form that is read back below is known to be
    // what the object itself writes.
    EXPECT_EQ(Write(&object, type), stored.Get());

    RenderObject_Mesh read(nullptr);
    ASSERT_TRUE(Read(&read, type, stored.Get()));
    EXPECT_EQ(Write(&read, type), stored.Get());
    // The count alone is enough to make the elements again: reading 2 leaves two texture
    // instances, though none of their fields were stored.
    EXPECT_EQ(read.mTextureInstances.size(), 2u);
    EXPECT_EQ(read.mTriangleSets.size(), 3u);
    EXPECT_EQ(read.mZFunc.mZTestType, 7);
    EXPECT_EQ(read.mSharedSkeletonAgentName, String("guide"));
}

// The mesh render object's arrays of texture, vertex-animation, light-group
// and triangle-set instances: their elements have no members, so an array
// stores its count alone and reads back that many default elements; a copy
// through the description keeps every element's fields.
TEST_F(RecordFixturesTest, MeshRecordArraysCopyTheirElementsAndStoreTheirCount)
{
    // The elements have no described members, so the generic equivalence can't see their fields.
    // mShow turns them into text instead, which serves to compare a copy with its source and a
    // read element with the default.
    struct ArrayCase {
        const char* mName;
        MetaClassDescription* (*mType)();
        MetaClassDescription* (*mElementType)();
        std::function<void(void*)> mFill;             // two elements, not the defaults
        std::function<std::string(void*, int)> mShow;  // element i's fields as text
        std::string mDefault;                          // a default element's
    };
    using Groups = RenderObject_Mesh::LightGroupInstanceArray;
    using Sets = RenderObject_Mesh::TriangleSetInstanceArray;
    using Textures = RenderObject_Mesh::TextureInstanceArray;
    using VertexAnimations = RenderObject_Mesh::VertexAnimationInstanceArray;
    const ArrayCase cases[] = {
        {"DCArray<RenderObject_Mesh::TextureInstance>", &TypeOf<Textures>,
         &TypeOf<RenderObject_Mesh::TextureInstance>,
         [](void* o) {
             // Each name fills the string, the symbol and the texture handle, so the two elements
             // differ and a copy that repeated or swapped one would show.
             for (const char* name : {"crate.d3dtx", "lid.d3dtx"}) {
                 auto texture = std::make_unique<RenderObject_Mesh::TextureInstance>();
                 texture->mName = name;
                 texture->mNameSymbol = Symbol(name);
                 texture->mLightingGroup = Symbol("lamp");
                 texture->mbHidden = true;
                 texture->mMoveU = 0.25f;
                 texture->mRotate = 1.5f;
                 texture->mAlpha = 0.5f;
                 texture->mTextureIndex = 1;
                 texture->mhTexture = Handle<Z4Texture>(String(name));
                 // The array holds its elements through unique pointers, so the element is moved
                 // in. A copy of the array has to make new instances of its own.
                 static_cast<Textures*>(o)->push_back(std::move(texture));
             }
         },
         [](void* o, int i) {
             const RenderObject_Mesh::TextureInstance& t = *(*static_cast<Textures*>(o))[size_t(i)];
             return std::string(t.mName.c_str()) + " " + std::to_string(t.mNameSymbol.mCrc64) + " " +
                    std::to_string(t.mLightingGroup.mCrc64) + " " + std::to_string(t.mbHidden) + " " +
                    std::to_string(t.mMoveU) + " " + std::to_string(t.mRotate) + " " + std::to_string(t.mAlpha) +
                    " " + std::to_string(t.mTextureIndex) + " " + t.mhTexture.GetObjectName().c_str();
         },
         " 0 " + std::to_string(Symbol("default").mCrc64) + " 0 " + std::to_string(0.0f) + " " +
             std::to_string(0.0f) + " " + std::to_string(1.0f) + " -1 "},
        {"DCArray<RenderObject_Mesh::VertexAnimationInstance>", &TypeOf<VertexAnimations>,
         &TypeOf<RenderObject_Mesh::VertexAnimationInstance>,
         [](void* o) {
             for (int k = 0; k < 2; ++k)
                 static_cast<VertexAnimations*>(o)->push_back(
                     std::make_unique<RenderObject_Mesh::VertexAnimationInstance>());
         },
         [](void* o, int i) {
             const auto& v = *(*static_cast<VertexAnimations*>(o))[size_t(i)];
             // Each mixer shows as 1 when it is null, so 11 means that neither is set.
             return std::to_string(v.mpPositionMixer == nullptr) + std::to_string(v.mpNormalMixer == nullptr);
         },
         "11"},
        {"DCArray<LightGroupInstance>", &TypeOf<Groups>, &TypeOf<LightGroupInstance>,
         [](void* o) {
             for (const char* name : {"lamp", "sun"}) {
                 LightGroupInstance group;
                 group.mGroupName = Symbol(name);
                 group.mMaxLights = 3;
                 group.mBoundingSphereRadius = 2.5f;
                 // The second slot is filled and not the first, so a copy that carried over just
                 // the start of the slot array would be noticed.
                 group.mSlots[1].mWeight = 0.5f;
                 static_cast<Groups*>(o)->push_back(group);
             }
         },
         [](void* o, int i) {
             const LightGroupInstance& g = (*static_cast<Groups*>(o))[size_t(i)];
             return std::to_string(g.mGroupName.mCrc64) + " " + std::to_string(g.mMaxLights) + " " +
                    std::to_string(g.mBoundingSphereRadius) + " " + std::to_string(g.mSlots[1].mWeight);
         },
         std::to_string(Symbol("default").mCrc64) + " 0 " + std::to_string(0.0f) + " " + std::to_string(0.0f)},
        {"DCArray<RenderObject_Mesh::TriangleSetInstance>", &TypeOf<Sets>,
         &TypeOf<RenderObject_Mesh::TriangleSetInstance>,
         [](void* o) {
             // The modes 2 and 5 differ from each other and from the default 0, so a lost, swapped
             // or reset element changes the text.
             for (int32_t mode : {2, 5}) {
                 RenderObject_Mesh::TriangleSetInstance set;
                 set.mBlendMode = mode;
                 static_cast<Sets*>(o)->push_back(set);
             }
         },
         [](void* o, int i) { return std::to_string((*static_cast<Sets*>(o))[size_t(i)].mBlendMode); }, "0"},
    };
    for (const ArrayCase& row : cases) {
        SCOPED_TRACE(row.mName);
        MetaClassDescription* type = row.mType();
        EXPECT_STREQ(type->GetCleanTypeName().c_str(), row.mName);
        EXPECT_NE(type->mFlags & 0x100u, 0u) << "a container";
        EXPECT_EQ(row.mElementType()->mpFirstMember, nullptr) << "elements without members";
        Made filled(type);
        ASSERT_NE(filled.mpObject, nullptr);
        row.mFill(filled.mpObject);
        // The cast from a void pointer does no adjustment, so it relies on the container interface
        // lying at the very start of the array object.
        auto& source = *static_cast<ContainerInterface*>(filled.mpObject);
        ASSERT_EQ(source.GetSize(), 2);

        Made copy(type);
        type->Destroy(copy.mpObject);
        // The copy is built in the memory of an array that was just destroyed, so its two elements
        // must come from the source and not from an earlier state.
        type->CopyConstruct(copy.mpObject, filled.mpObject);
        auto& copied = *static_cast<ContainerInterface*>(copy.mpObject);
        ASSERT_EQ(copied.GetSize(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(row.mShow(copy.mpObject, i), row.mShow(filled.mpObject, i)) << i;

        Writer stored;
        stored.I32(2);  // the count; the elements store nothing
        EXPECT_EQ(Write(filled.mpObject, type), stored.Get());

        // The count is 3, unlike the filled array's 2, so the elements that are read can only come
        // from the number in the bytes.
        Writer three;
        three.I32(3);
        // The element's type is listed along with the array's. Read passes just one type, which is
        // why the stream is opened by hand here.
        const std::vector<MetaStream::ClassEntry> entries = ResourceBytes::Entries({type, row.mElementType()});
        MetaStream in;
        in.OpenMemory("record", three.Get().data(), static_cast<int>(three.Get().size()), entries.data(),
                      static_cast<int>(entries.size()));
        Made read(type);
        ASSERT_EQ(Meta::PerformOperation(read.mpObject, type, nullptr, eMetaOpSerialize, &in), eMetaOpSuccess);
        auto& loaded = *static_cast<ContainerInterface*>(read.mpObject);
        // The ASSERT stops the test before mShow indexes elements that might not be there.
        ASSERT_EQ(loaded.GetSize(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(row.mShow(read.mpObject, i), row.mDefault) << i;
    }
}

} // namespace
