// Property-set keys read and written from Lua through a property-set proxy:
// the conversions per key type, missing keys, inherited keys, and handle keys
// that refuse proxies of the wrong kind.
#include "filesys/FileSysTestUtil.h"
#include "meta/MetaStreamFixtures.h"

#include "anim/Animation.h"
#include "anim/AnimOrChore.h"
#include "anim/ChoreDescriptions.h"
#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/TRange.h"
#include "dialog/classic/DialogDescriptions.h"
#include "core/Vector.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaTestSupport.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/SerializedVersionInfo.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Font.h"
#include "render/Z4TextureDescriptions.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptPropertySet.h"
#include "scene/SkeletonDescriptions.h"
#include "scene/WalkBoxesDescriptions.h"
#include "ScriptTestSupport.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>

namespace {

using ScriptTest::AddKey;

// Each test finds a Lua global "props", a proxy of the cached "hero.prop", and changes it by plain
// assignment. The keys cover one conversion each, and the C++ side checks the stored result
// through Get.
class ScriptPropertySetTest : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        // Stops here if the base SetUp failed, because a fatal assertion there does not end this
        // function.
        if (HasFatalFailure())
            return;

        // "base.prop" is the parent of "hero.prop"; both live in the cache.
        mpBase = new PropertySet;
        mBase = Handle<PropertySet>(mCache->AddCachedObject(String("base.prop"), mpBase));
        AddKey(*mpBase, "inherited", 11);
        mpSet = new PropertySet;
        mSet = Handle<PropertySet>(mCache->AddCachedObject(String("hero.prop"), mpSet));
        AddKey(*mpSet, "count", 5);
        AddKey(*mpSet, "speed", 1.5f);
        AddKey(*mpSet, "label", String("none"));
        AddKey(*mpSet, "tag", Symbol("none"));
        // The nines are there to be overwritten: when a table leaves a field out, the result shows
        // whether the old 9 was kept or replaced by 0.
        AddKey(*mpSet, "pos", Vector3(9.0f, 9.0f, 9.0f));
        AddKey(*mpSet, "rot", Quaternion());
        AddKey(*mpSet, "link", Handle<PropertySet>());
        mpSet->AddParent(mBase, false);

        // PushHandleProxy leaves the proxy on the Lua stack and gives a positive result on
        // success; lua_setglobal then takes it off again, so the stack is level when a test
        // starts.
        ASSERT_GT(ScriptObject::PushHandleProxy(L, mSet, ScriptObject::eStatePropertySet), 0);
        lua_setglobal(L, "props");
        // Tests that expect silence count every captured line, so anything logged during set-up
        // has to go first.
        capture.Clear();
    }
    void ReleaseHandles() override
    {
        mSet.Clear();
        mBase.Clear();
    }
    // Reads a key from the set itself, not from its parents, so it suits only keys that
    // "hero.prop" owns. A failed read is recorded with the key's name and a default value is
    // returned, so the test carries on.
    template <class T>
    T Get(const char* key)
    {
        T value{};
        EXPECT_TRUE(mpSet->GetKeyValue<T>(Symbol(key), &value, false)) << key;
        return value;
    }

    PropertySet* mpBase = nullptr;
    PropertySet* mpSet = nullptr;
    Handle<PropertySet> mBase;
    Handle<PropertySet> mSet;
};

TEST_F(ScriptPropertySetTest, ReadsGiveTheKeyValueInItsLuaForm)
{
    // One read per Lua form: numbers, a string, a table with x, y and z for the vector, and a key
    // found only in the parent. The comparison is done in Lua, so C++ has a single boolean to
    // check.
    Run("c = props.count s = props.speed l = props.label p = props.pos i = props.inherited");
    Run("ok = c == 5 and s == 1.5 and l == 'none' and p.x == 9 and p.z == 9 and i == 11");
    lua_getglobal(L, "ok");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(capture.Count(""), 0);
}

TEST_F(ScriptPropertySetTest, ReadingAMissingKeyLogsAndGivesNil)
{
    Run("m = props.missing");
    lua_getglobal(L, "m");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    // A missing key is no Lua error: the script goes on with nil, and the message is the only
    // trace.
    const CapturedLine* line = capture.Find("Property Value Key \"missing\" was not found.");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mChannel, "ScriptOutput");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Lua names a chunk loaded from a string as [string "..."], which is how the position begins.
    EXPECT_EQ(line->mText.rfind("[string", 0), 0u) << "starts with the script position: " << line->mText;
}

TEST_F(ScriptPropertySetTest, WritesConvertToTheKeyType)
{
    // The fraction is cut towards zero: 2.9 gives 2 and -2.9 gives -2, where rounding down would
    // give -3.
    Run("props.count = 2.9");
    EXPECT_EQ(Get<int>("count"), 2);
    Run("props.count = -2.9");
    EXPECT_EQ(Get<int>("count"), -2);
    Run("props.count = '7'");
    EXPECT_EQ(Get<int>("count"), 7);
    Run("props.label = '7'");
    EXPECT_EQ(Get<String>("label"), String("7"));
    // The key's type decides, not the Lua type: the number 7 is stored in a string key as the text
    // "7", just as the string '7' is turned into a number for "count".
    Run("props.label = 7");
    EXPECT_EQ(Get<String>("label"), String("7"));
    Run("props.speed = 3");
    EXPECT_FLOAT_EQ(Get<float>("speed"), 3.0f);
    Run("props.tag = 'Hello'");
    // Symbols compare without regard to case, so 'Hello' from the script equals Symbol("hello").
    EXPECT_EQ(Get<Symbol>("tag"), Symbol("hello"));
    // The table replaces the whole vector. The y left out becomes 0 and does not keep the 9 from
    // SetUp.
    Run("props.pos = {x = 1, z = 3}");
    Vector3 pos = Get<Vector3>("pos");
    EXPECT_EQ(pos.x, 1.0f);
    EXPECT_EQ(pos.y, 0.0f);
    EXPECT_EQ(pos.z, 3.0f);
    Run("props.pos = nil props.pos = print");
    EXPECT_EQ(Get<Vector3>("pos").z, 3.0f) << "nil and functions are ignored";
    EXPECT_EQ(capture.Count(""), 0);
    // The table is never written: the value still comes from the set.
    Run("assert(rawget(props, 'count') == nil)");
}

TEST_F(ScriptPropertySetTest, AColourTableWithoutAlphaIsStoredOpaque)
{
    // The old alpha of 0.5 matters: the 1 read back later can then be neither the stored value
    // kept nor a missing field read as 0. The missing blue does read as 0.
    AddKey(*mpSet, "tint", Color(0.0f, 0.0f, 0.0f, 0.5f));
    Run("props.tint = {r = 1, g = 0.5}");
    Color tint = Get<Color>("tint");
    EXPECT_EQ(tint.r, 1.0f);
    EXPECT_EQ(tint.g, 0.5f);
    EXPECT_EQ(tint.b, 0.0f);
    EXPECT_EQ(tint.a, 1.0f);
    // PropertySet accepts the proxy in place of a set name. An alpha that is given is stored as it
    // is, so the default of 1 applies only when the field is absent.
    Run("PropertySet(props, 'tint', {r = 0, a = 0.25})");
    EXPECT_EQ(Get<Color>("tint").a, 0.25f);
    EXPECT_EQ(capture.Count(""), 0);
}

TEST_F(ScriptPropertySetTest, ABooleanReplacesTheKeyTypeWhateverItWas)
{
    Run("props.speed = true");
    // Writes of other kinds convert to the key's type, but a boolean turns the float key into a
    // bool key. Code that later reads "speed" as a float can no longer count on its type.
    EXPECT_EQ(mpSet->GetKeyType(Symbol("speed")), MetaClassDescriptionStore<bool>::Get());
    EXPECT_TRUE(Get<bool>("speed"));
}

TEST_F(ScriptPropertySetTest, UnsupportedTablesAreReportedAndChangeNothing)
{
    // A table is no general replacement for a value: a quaternion key refuses even a table with a
    // fitting field name, while vector, colour and range keys take theirs.
    struct Case {
        const char* mStatement;
        const char* mKey;
    } cases[] = {
        {"props.rot = {x = 1}", "rot"},
        {"props.count = {}", "count"},
        {"props.label = {}", "label"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so that the line found belongs to this statement and not to an
        // earlier one.
        capture.Clear();
        Run(c.mStatement);
        const CapturedLine* line = capture.Find(" Property value not a supported type!");
        ASSERT_NE(line, nullptr) << c.mStatement;
        EXPECT_EQ(line->mChannel, "ScriptError");
    }
    // A refused table must leave the old value whole. The x of "rot" would be 1 if the table had
    // been read in part.
    EXPECT_EQ(Get<int>("count"), 5);
    EXPECT_EQ(Get<String>("label"), String("none"));
    EXPECT_EQ(Get<Quaternion>("rot").x, 0.0f);
}

TEST_F(ScriptPropertySetTest, AMissingKeyIsNeverCreated)
{
    Run("props.missing = 1");
    // Passing true looks in the parents as well, so the write created the key in neither set.
    EXPECT_FALSE(mpSet->ExistKey(Symbol("missing"), true));
    const CapturedLine* line = capture.Find("Key \"missing\" not found in property set");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mChannel, "");
}

TEST_F(ScriptPropertySetTest, WritingAnInheritedKeyMakesItOwnAndLeavesTheParent)
{
    Run("props.inherited = 12");
    int own = 0;
    // Passing false reads only the set's own keys. The child now holds 12 while the parent keeps
    // 11, so other sets with the same parent are not affected.
    EXPECT_TRUE(mpSet->GetKeyValue<int>(Symbol("inherited"), &own, false));
    EXPECT_EQ(own, 12);
    int parent = 0;
    EXPECT_TRUE(mpBase->GetKeyValue<int>(Symbol("inherited"), &parent, false));
    EXPECT_EQ(parent, 11);
    EXPECT_TRUE(mpSet->mPropertyFlags.Has(0x100)) << "a set changed by a script is flagged";
}

TEST_F(ScriptPropertySetTest, HandleKeysTakeProxiesOfTheirOwnKindOnly)
{
    // A proxy of another set's handle is stored.
    ASSERT_GT(ScriptObject::PushHandleProxy(L, mBase, ScriptObject::eStatePropertySet), 0);
    lua_setglobal(L, "base");
    Run("props.link = base");
    // Comparing the records shows that the key refers to the same cached resource, not merely to
    // an equal set.
    EXPECT_EQ(Get<Handle<PropertySet>>("link").GetHandleObjectInfo(), mBase.GetHandleObjectInfo());

    // A proxy of a bare object and one of a handle of another resource type
    // are refused, never read as a property-set record.
    PropertySet bare;
    // The object points at the local set "bare", which is declared first and so outlives it. The
    // test created the object and deletes it at the end.
    auto* object = new ScriptObject;
    object->SetObject(&bare, MetaClassDescriptionStore<PropertySet>::Get());
    object->Push(L, true);
    lua_setglobal(L, "bare");
    // A record with a name and a type but no loaded object is enough here, since the check is on
    // the resource type.
    Ptr<HandleObjectInfo> vector =
        HandleObjectInfo::Create(String("v.vec"), MetaClassDescriptionStore<Vector3>::Get(), nullptr);
    ASSERT_GT(ScriptObject::PushHandleProxy(L, HandleBase(vector), ScriptObject::eStateObject), 0);
    lua_setglobal(L, "other");
    for (const char* statement : {"props.link = bare", "props.link = other"}) {
        capture.Clear();
        Run(statement);
        const CapturedLine* line = capture.Find(": ScriptObject is not of requested type.");
        ASSERT_NE(line, nullptr) << statement;
        EXPECT_EQ(line->mChannel, "ScriptError");
        // The link still refers to "base" from the accepted write, so a refusal neither stores the
        // wrong record nor empties the key.
        EXPECT_EQ(Get<Handle<PropertySet>>("link").GetHandleObjectInfo(), mBase.GetHandleObjectInfo()) << statement;
    }
    delete object;
}

// A key of type Handle<T> given the proxy of a T record: the key holds that
// record afterwards; a proxy of another resource type leaves it empty.
template <class T>
void ExpectHandleKeyTakesItsProxy(lua_State* L, PropertySet& set, const char* name,
                                  const std::function<void(const char*)>& run)
{
    // The name "handle" is used again for each T, so the key has to be absent on entry; the last
    // line of the function removes it.
    AddKey(set, "handle", Handle<T>());
    Ptr<HandleObjectInfo> own =
        HandleObjectInfo::Create(String(name), MetaClassDescriptionStore<T>::Get(), nullptr);
    Ptr<HandleObjectInfo> other =
        HandleObjectInfo::Create(String("v.vec"), MetaClassDescriptionStore<Vector3>::Get(), nullptr);
    // The wrong proxy goes in first, while the key is still empty, so a null record afterwards
    // proves that it was refused.
    ASSERT_GT(ScriptObject::PushHandleProxy(L, HandleBase(other), ScriptObject::eStateObject), 0);
    lua_setglobal(L, "other");
    run("props.handle = other");
    Handle<T> value;
    ASSERT_TRUE(set.GetKeyValue<Handle<T>>(Symbol("handle"), &value, false)) << name;
    EXPECT_EQ(value.GetHandleObjectInfo(), nullptr) << name;
    ASSERT_GT(ScriptObject::PushHandleProxy(L, HandleBase(own), ScriptObject::eStateObject), 0);
    lua_setglobal(L, "own");
    run("props.handle = own");
    ASSERT_TRUE(set.GetKeyValue<Handle<T>>(Symbol("handle"), &value, false)) << name;
    EXPECT_EQ(value.GetHandleObjectInfo(), own.Get()) << name;
    set.RemoveKey(Symbol("handle"));
}

TEST_F(ScriptPropertySetTest, EveryResourceHandleKeyTakesAProxyOfItsType)
{
    // The helper is a free function template, so the fixture's Run is passed to it as a callable.
    auto run = [this](const char* statement) { Run(statement); };
    ExpectHandleKeyTakesItsProxy<D3DMesh>(L, *mpSet, "m.d3dmesh", run);
    ExpectHandleKeyTakesItsProxy<Z4Texture>(L, *mpSet, "t.d3dtx", run);
    ExpectHandleKeyTakesItsProxy<Skeleton>(L, *mpSet, "s.skl", run);
    ExpectHandleKeyTakesItsProxy<DialogResource>(L, *mpSet, "d.dlg", run);
    ExpectHandleKeyTakesItsProxy<Font>(L, *mpSet, "f.font", run);
    ExpectHandleKeyTakesItsProxy<Animation>(L, *mpSet, "a.anm", run);
    ExpectHandleKeyTakesItsProxy<Chore>(L, *mpSet, "c.chore", run);
    ExpectHandleKeyTakesItsProxy<WalkBoxes>(L, *mpSet, "w.wbox", run);
}

TEST_F(ScriptPropertySetTest, ARangeKeyTakesItsTableAndReadsBackAsOne)
{
    // Both ends start away from 0. After {max = 3} the min must be 0 and not the old 5, because
    // the table replaces the whole range.
    TRange<float> range;
    range.min = 5.0f;
    range.max = 6.0f;
    AddKey(*mpSet, "range", range);
    Run("props.range = {max = 3}");
    TRange<float> stored = Get<TRange<float>>("range");
    EXPECT_EQ(stored.min, 0.0f) << "a missing field reads 0";
    EXPECT_EQ(stored.max, 3.0f);
    Run("r = props.range ok = r.min == 0 and r.max == 3");
    lua_getglobal(L, "ok");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(capture.Count(""), 0);
}

TEST_F(ScriptPropertySetTest, AnAnimOrChoreKeyTakesAnAnimationOrAChoreProxyOnly)
{
    AddKey(*mpSet, "idle", AnimOrChore());
    Ptr<HandleObjectInfo> animation =
        HandleObjectInfo::Create(String("wave.anm"), MetaClassDescriptionStore<Animation>::Get(), nullptr);
    Ptr<HandleObjectInfo> chore =
        HandleObjectInfo::Create(String("bow.chore"), MetaClassDescriptionStore<Chore>::Get(), nullptr);
    // The two proxies are pushed with different states, a general object for the animation and a
    // chore for the other, and the key must accept both.
    ASSERT_GT(ScriptObject::PushHandleProxy(L, HandleBase(animation), ScriptObject::eStateObject), 0);
    lua_setglobal(L, "animation");
    ASSERT_GT(ScriptObject::PushHandleProxy(L, HandleBase(chore), ScriptObject::eStateChore), 0);
    lua_setglobal(L, "chore");

    Run("props.idle = animation");
    AnimOrChore value = Get<AnimOrChore>("idle");
    EXPECT_EQ(value.mhAnim.GetHandleObjectInfo(), animation.Get());
    EXPECT_TRUE(value.mhChore.IsEmpty());
    Run("props.idle = chore");
    // Storing the chore empties the animation handle set just before, so code that reads the value
    // never finds both filled.
    value = Get<AnimOrChore>("idle");
    EXPECT_TRUE(value.mhAnim.IsEmpty()) << "one of the two at a time";
    EXPECT_EQ(value.mhChore.GetHandleObjectInfo(), chore.Get());
    // Another proxy or a plain table changes nothing and is not reported.
    Run("props.idle = props props.idle = {}");
    // Unlike the int, string and quaternion keys, this type drops an unfit table without an error
    // line and keeps the chore.
    EXPECT_EQ(Get<AnimOrChore>("idle").mhChore.GetHandleObjectInfo(), chore.Get());
    EXPECT_EQ(capture.Count(""), 0);
}

TEST_F(ScriptPropertySetTest, AHandleKeyReadsAsTheProxyOfItsSet)
{
    // Read while the handle is still empty, which gives nil and not a proxy of nothing; the result
    // is checked further down, after the link is set.
    Run("empty = props.link");
    Handle<PropertySet> link = mBase;
    mpSet->SetKeyValue<Handle<PropertySet>>(Symbol("link"), &link, true);
    // Reading the link gives a proxy that works like "props" itself, so the chained write goes
    // straight into the parent set. That is why 3 arrives there, while writing props.inherited
    // would have made a copy in the child.
    Run("value = props.link.inherited props.link.inherited = 3");
    Run("ok = empty == nil and value == 11");
    lua_getglobal(L, "ok");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    int parent = 0;
    EXPECT_TRUE(mpBase->GetKeyValue<int>(Symbol("inherited"), &parent, false));
    EXPECT_EQ(parent, 3);
}

TEST_F(ScriptPropertySetTest, FunctionFormsReachTheSetThroughItsHandle)
{
    // The value is taken from the given stack index and left there, so the caller pops it. 8.5 is
    // stored as 8 in the int key.
    lua_pushnumber(L, 8.5);
    ScriptPropertySet::SetPropertyValue(L, mSet, Symbol("count"), -1);
    lua_pop(L, 1);
    EXPECT_EQ(Get<int>("count"), 8);
    int top = lua_gettop(L);
    ScriptPropertySet::PushPropertyValueFromHandle(L, mSet, Symbol("count"), false);
    EXPECT_EQ(lua_tointeger(L, -1), 8);
    // An empty handle still pushes one value, nil, so callers can rely on finding a result on the
    // stack.
    ScriptPropertySet::PushPropertyValueFromHandle(L, Handle<PropertySet>(), Symbol("count"), false);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, top);
    EXPECT_EQ(capture.Count(""), 0) << "report off: missing keys are silent";
}

namespace Fixture = MetaStreamFixture;

// Takes the hash and version CRC from the registered description, so the file header matches the
// types as the program knows them. The types have to be registered before this is called.
template <class T>
Fixture::Entry EntryOf(const char* name)
{
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    return {name, type->mHash, type->GetSerializedVersionInfo()->mVersionCrc};
}

// Fills in a block's size once its content is written. The four bytes at "at" must already be
// reserved, and they count towards the size, which is stored low byte first. The parent block has
// a size field and a count, 8 bytes in all, so it gets 08 00 00 00.
void CloseBlock(Fixture::Bytes& out, size_t at)
{
    uint32_t size = static_cast<uint32_t>(out.size() - at);
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(size >> (8 * i));
}

// A version-0 property set body: no parents, one group of int keys "count" = 5.
Fixture::Bytes OneIntKeyBody()
{
    Fixture::Bytes out;
    Fixture::PutU32(out, 0); // version
    Fixture::PutU32(out, 0); // property flags
    size_t at = out.size();
    Fixture::PutU32(out, 0); // parent block size
    Fixture::PutU32(out, 0); // no parents
    CloseBlock(out, at);
    // The start has to be taken again before the next placeholder is written; with the old value
    // CloseBlock would overwrite the parent block's size.
    at = out.size();
    Fixture::PutU32(out, 0); // key block size
    Fixture::PutU32(out, 1); // one type group
    Fixture::PutText(out, "int");
    Fixture::PutU32(out, 1); // one key
    Fixture::PutText(out, "count");
    Fixture::PutU32(out, 5);
    CloseBlock(out, at);
    return out;
}

// Covers the whole path from bytes on disk to a Lua assignment. It uses no fixture, so it builds
// the file system, the cache and the script state itself and takes them down in order.
TEST(ScriptPropertySetFileTest, ScriptsReadAndWriteASetLoadedFromAPropFile)
{
    ConsoleCaptureBase capture;
    MetaTest::RegisterIntrinsics();
    FileSysTest::ScratchFolder scratch;
    scratch.MakeFolder("Data");
    // The header lists the two class types the body relies on, the set itself and the flags stored
    // near its start.
    Fixture::Bytes file = Fixture::File(Fixture::kMBIN,
                                        {EntryOf<PropertySet>("class PropertySet"), EntryOf<Flags>("class Flags")},
                                        OneIntKeyBody());
    scratch.Write("Data/hero.prop", std::string(file.begin(), file.end()));
    auto fileSys = std::make_unique<FileSysBase>();
    auto data = std::make_unique<DirectoryWin32>(scratch.EngineFolder("Data"), true);
    fileSys->AddDirectory(data.get(), true);
    fileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, data.get());
    fileSys->SetCurrentDirectory(data.get());
    auto cache = std::make_unique<ObjCacheMgr>();
    ScriptManager::Initialize();
    lua_State* L = ScriptManager::GetState();
    ASSERT_NE(L, nullptr);
    {
        // The inner block ends the handle's life before the script state and the cache are taken
        // down below.
        Handle<PropertySet> handle(String("hero.prop"));
        ASSERT_NE(handle.Get(), nullptr) << "the fixture loads";
        ASSERT_GT(ScriptObject::PushHandleProxy(L, handle, ScriptObject::eStatePropertySet), 0);
        lua_setglobal(L, "props");
        // One chunk reads, writes and reads again, so "after" shows that the new value is visible
        // to the same script at once: 5 before, 2 after.
        const char* script = "before = props.count props.count = 2.9 after = props.count";
        ASSERT_EQ(luaL_loadstring(L, script), 0);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
        lua_getglobal(L, "before");
        lua_getglobal(L, "after");
        // "before" was pushed first and so lies one below the top, at -2.
        EXPECT_EQ(lua_tointeger(L, -2), 5);
        EXPECT_EQ(lua_tointeger(L, -1), 2);
        lua_pop(L, 2);
        int count = 0;
        EXPECT_TRUE(handle->GetKeyValue<int>(Symbol("count"), &count, false));
        EXPECT_EQ(count, 2);
        // The file on disk still holds 5, so dropping the set from the cache and loading it again
        // would lose the script's 2.
        EXPECT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNeverPurged))
            << "a changed cached set is kept";
    }
    // The proxies go first, while the Lua state and the sets they refer to exist. Then the state
    // closes, pending property changes run, and the cache lets go of the sets last.
    ScriptObject::DestroyAllScriptObjects();
    ScriptManager::Shutdown();
    PropertySet::UpdateAll();
    cache->UnloadAll();
}

} // namespace
