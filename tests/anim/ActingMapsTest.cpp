// The game-wide acting maps: the style guide override map ("sgm", written by
// hand from its stored layout) with the references that follow it, and the
// actor-to-agent map with its lookups and the actors' style guides. The
// preferences name both maps.
#include "support/ConsoleCapture.h"
#include "support/GamePrefs.h"
#include "support/ResourceBytes.h"

#include "anim/ActorAgentMapper.h"
#include "meta/HandleObjectInfo.h"
#include "meta/UIDDescriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ResourceBytes::Bytes;
using ResourceBytes::Writer;


// Shared setup for the map tests: preferences that name both maps, and two style guides in the
// object cache. Neither map is loaded here. A test that needs one builds it and caches it under
// the name the preferences hold, and the static lookups then reach it by that name.
class ActingMapsTest : public ResourceBytes::Fixture {
protected:
    void SetUp() override
    {
        // The base fixture comes up first here and goes down last in TearDown, so the preferences,
        // the hooks and the cached guides are touched only while it is up.
        ResourceBytes::Fixture::SetUp();
        mpPrefs = GamePrefs::Install(*ObjCacheMgr::Get());
        SetPref(StyleGuideMapper::kPreferenceKey, "over.sgm");
        SetPref(ActorAgentMapper::kPreferenceKey, "_actors.aam");

        // The order and the spelling matter. "calm" comes first and acts as the default class,
        // "sad" sits at index 2, "Happy" differs from the other guide's "happy" only in case, and
        // "sad" has no counterpart there.
        mpOriginal = AddGuide("a.style", {"calm", "Happy", "sad"});
        mpReplacement = AddGuide("c.style", {"neutral", "happy"});
    }
    void TearDown() override
    {
        // Both hooks are global and outlive the fixture object. Without the reset, the style file
        // list set by the actor test would still answer in whichever test runs next.
        ObjCacheMgr::GetHooks().mpGetPreferencesRecord = nullptr;
        ActorAgentMapper::spListStyleFiles = nullptr;
        ResourceBytes::Fixture::TearDown();
    }

    void SetPref(const char* key, const char* value)
    {
        // SetKeyValue takes the value by address, so the text needs a named String that lives
        // through the call.
        const String text(value);
        mpPrefs->SetKeyValue<String>(Symbol(key), &text, true);
    }

    StyleGuide* AddGuide(const char* name, std::initializer_list<const char*> classes)
    {
        auto* guide = new StyleGuide();
        for (const char* className : classes)
            guide->AddPaletteClass(true)->mName = className;
        // Caching the guide under its name is what lets a Handle built from that name find it. The
        // tests use the returned pointer to read class ids and never delete it.
        ObjCacheMgr::Get()->AddCachedObject<StyleGuide>(name, guide);
        return guide;
    }

    // The override map's file: its framed map of guide names.
    static Bytes MapFile(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        Writer w;
        w.Block([&](Writer& m) {
            // The count is that of the pairs passed in, not of distinct keys. The first test's
            // file states 3 although two keys remain after loading.
            m.U32(uint32_t(entries.size()));         // entry count
            for (const auto& [key, value] : entries)
                m.Text(key).Text(value);             // key name, value name
        });
        return w.Get();
    }

    // Tests call ClearKeys on this record to reach the case where no map is named.
    PropertySet* mpPrefs = nullptr;
    StyleGuide* mpOriginal = nullptr;
    StyleGuide* mpReplacement = nullptr;
};

std::vector<MetaStream::ClassEntry> MapEntries()
{
    return ResourceBytes::Entries({MetaClassDescriptionStore<StyleGuideMapper>::Get()});
}

TEST_F(ActingMapsTest, TheOverrideMapLoadsFromItsBytesAndReferencesFollowItOnce)
{
    // "a.style" twice: the later value stays.
    const Bytes file = MapFile({{"a.style", "b.style"}, {"a.style", "c.style"}, {"x.style", "y.style"}});
    // Allocated on the heap because the map is handed to the object cache below and must outlive
    // this scope.
    auto* map = new StyleGuideMapper();
    ASSERT_TRUE(ResourceBytes::Read(*map, file, MapEntries(), "over.sgm"));
    ASSERT_EQ(map->mStyleGuideMap.size(), 2u);
    // Writing the map back shows which duplicate stayed: "a.style" now leads to "c.style", not
    // "b.style". Comparing bytes also pins the new count of 2 and the order of the entries.
    EXPECT_EQ(ResourceBytes::Write(*map, "over.sgm"), MapFile({{"a.style", "c.style"}, {"x.style", "y.style"}}));
    // The name must equal the value of the style guide preference, since GetOverride is given no
    // map and finds it through that preference.
    ObjCacheMgr::Get()->AddCachedObject<StyleGuideMapper>("over.sgm", map);

    const Handle<StyleGuide> original("a.style");
    EXPECT_EQ(StyleGuideMapper::GetOverride(original).GetObjectName(), "c.style");
    // "c.style" occurs as a value but not as a key, so it has no override of its own.
    EXPECT_TRUE(StyleGuideMapper::GetOverride(Handle<StyleGuide>("c.style")).IsEmpty());

    // A non-default class moves to the class of the same name; the default
    // class to the replacement's default.
    const struct {
        const char* mClass;
        // Null means that the reference must stay on its original guide.
        const char* mExpected;
    } kCases[] = {{"Happy", "happy"}, {"calm", "neutral"}, {"sad", nullptr}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mClass);
        StyleGuideRef ref;
        // The guide has to be set before the class id, because the setter looks the id up in the
        // current guide and stores -1 when it isn't there.
        ref.SetStyleGuide(original);
        ref.mPaletteClassGroupUID = 5;
        ref.SetPaletteClassUID(mpOriginal->FindPaletteClass(c.mClass)->miUniqueID);
        ref.Resolve();
        // "sad" has no namesake in the replacement. The whole reference then stays on "a.style",
        // rather than falling back to the replacement's default class.
        if (c.mExpected == nullptr) {
            EXPECT_FALSE(ref.mOverridden);
            EXPECT_EQ(ref.mhStyleGuide.GetObjectName(), "a.style");
            continue;
        }
        EXPECT_TRUE(ref.mOverridden);
        EXPECT_EQ(ref.mhStyleGuide.GetObjectName(), "c.style");
        EXPECT_EQ(ref.GetPaletteClass()->mName, c.mExpected);
        EXPECT_EQ(ref.mPaletteClassGroupUID, 5);
        StyleGuideRef copy(ref);
        EXPECT_EQ(copy.mPaletteClassUID, ref.mPaletteClassUID);
        EXPECT_TRUE(copy.mOverridden);
    }

    ConsoleCaptureBase console;
    // The map is still cached under "over.sgm", but with the preference gone the lookup can't
    // reach it. It gives an empty handle and a single warning.
    mpPrefs->ClearKeys(false);
    EXPECT_TRUE(StyleGuideMapper::GetOverride(original).IsEmpty());
    EXPECT_EQ(console.Texts(), std::vector<std::string>{"warning: style guide map not specified in prefs"});
}

TEST_F(ActingMapsTest, OlderReferencesTakeTheClassAtTheirIndex)
{
    // Builds a reference in the older form, where the class id is -1 and the class is given by its
    // index in the guide. The fields must be written in exactly this order.
    auto refFile = [](int32_t index) {
        Writer w;
        w.Block([](Writer& b) { b.Text("a.style"); });  // mhStyleGuide
        w.I32(-1);                                     // mPaletteClassUID
        w.I32(-1);                                     // mPaletteClassGroupUID
        w.Bool(false);                                 // mOverridden
        w.I32(index);                                  // mPaletteClassIndex
        w.Block([](Writer& b) { b.U32(1); b.Bool(true); });  // mPalettesUsed
        return w.Get();
    };
    const auto entries = ResourceBytes::Entries({MetaClassDescriptionStore<StyleGuideRef>::Get()});
    ConsoleCaptureBase console;
    StyleGuideRef ref;
    ASSERT_TRUE(ResourceBytes::Read(ref, refFile(2), entries, "ref"));
    // The guide holds three classes, so index 2 is the last valid one and picks "sad". After the
    // conversion the index is -1 and the id alone names the class.
    EXPECT_EQ(ref.mPaletteClassUID, mpOriginal->mPaletteClassPtrs[2]->miUniqueID);
    EXPECT_EQ(ref.mPaletteClassIndex, -1);
    ASSERT_EQ(ref.mPalettesUsed.GetSize(), 1);
    EXPECT_EQ(console.Texts(), std::vector<std::string>{"Updated StyleGuideRef to most recent version."});

    console.Clear();
    // Index 7 lies beyond the three classes. The read still succeeds, the guide's default class is
    // taken, and the warning comes before the update message.
    StyleGuideRef bad;
    ASSERT_TRUE(ResourceBytes::Read(bad, refFile(7), entries, "ref"));
    EXPECT_EQ(bad.mPaletteClassUID, mpOriginal->mDefPaletteClassID);
    EXPECT_EQ(console.Texts(),
              (std::vector<std::string>{
                  "Warning, bad ActingPaletteClass index in StyleGuideRef object.  Using default ActingPaletteClass",
                  "Updated StyleGuideRef to most recent version."}));
    // A converted reference is written in the newer form: the class id is filled in and the index
    // is -1, while the other fields keep what was read.
    EXPECT_EQ(ResourceBytes::Write(bad, "ref"), [&] {
        Writer w;
        w.Block([](Writer& b) { b.Text("a.style"); });
        w.I32(bad.mPaletteClassUID).I32(-1).Bool(false).I32(-1);
        w.Block([](Writer& b) { b.U32(1); b.Bool(true); });
        return w.Get();
    }());

    console.Clear();
    StyleGuideRef unknown;
    unknown.SetStyleGuide(Handle<StyleGuide>("a.style"));
    // The check relies on none of the three classes having the id 42. The setter then stores -1
    // and reports the id together with the guide's name.
    unknown.SetPaletteClassUID(42);
    EXPECT_EQ(unknown.mPaletteClassUID, -1);
    EXPECT_TRUE(console.Has("palette class with id \"42\" does not exist in style guide \"a.style\""));
}

TEST_F(ActingMapsTest, ActorsMapToAgentsAndTheirStyleGuides)
{
    auto* mapper = new ActorAgentMapper();
    const String bobby("Bobby");
    mapper->mActorAgentMap.SetKeyValue<String>(Symbol("BOB"), &bobby, true);
    const String guardAgent("GuardAgent");
    mapper->mActorAgentMap.SetKeyValue<String>(Symbol("Guard"), &guardAgent, true);
    // "Guard" is in both the map and this set, "BOB" in the map alone, which separates IsActor
    // from IsActionActor. The lookups below vary the case on purpose, as names match regardless of
    // it.
    mapper->mActionActors.insert(String("Guard"));
    ObjCacheMgr::Get()->AddCachedObject<ActorAgentMapper>("_actors.aam", mapper);

    ConsoleCaptureBase console;
    EXPECT_TRUE(ActorAgentMapper::IsActor("Bob"));
    EXPECT_EQ(ActorAgentMapper::ActorToAgent("bob"), "Bobby");
    EXPECT_TRUE(ActorAgentMapper::IsActionActor("guard"));
    EXPECT_FALSE(ActorAgentMapper::IsActionActor("Bob"));
    EXPECT_FALSE(ActorAgentMapper::IsActor("Nobody"));
    // This has to stand before the next call: asking IsActor about an unknown name is silent,
    // while ActorToAgent warns about it.
    EXPECT_TRUE(console.Texts().empty());
    EXPECT_EQ(ActorAgentMapper::ActorToAgent("Nobody"), "");
    EXPECT_TRUE(console.Has(" warning: unable to find agent for actor: Nobody"));

    // A style guide needs both an entry in the map and a listed file. Bob has both, Stranger has
    // just the file and Guard just the entry, so the last two give empty handles.
    ActorAgentMapper::spListStyleFiles = [](Set<String>& names) {
        names.insert(String("bob.style"));
        names.insert(String("Stranger.style"));
    };
    EXPECT_EQ(ActorAgentMapper::GetActorStyleGuide(Symbol("Bob")).GetObjectName(), "bob.style");
    EXPECT_TRUE(ActorAgentMapper::GetActorStyleGuide(Symbol("Stranger")).IsEmpty()) << "not an actor of the map";
    EXPECT_TRUE(ActorAgentMapper::GetActorStyleGuide(Symbol("Guard")).IsEmpty()) << "no file of its name";
    EXPECT_TRUE(ActorAgentMapper::GetActorStyleGuide(Symbol()).IsEmpty());

    console.Clear();
    mpPrefs->ClearKeys(false);
    EXPECT_EQ(ActorAgentMapper::ActorToAgent("Bob"), "");
    // Without the preference the map's name is empty, so the second message ends right after its
    // colon. The warning about a missing agent does not appear, as the lookup stops before
    // searching for the actor.
    EXPECT_EQ(console.Texts(), (std::vector<std::string>{"warning: actor agent map not specified in prefs",
                                                         "warning: unable to open actor agent map: "}));
}

} // namespace
