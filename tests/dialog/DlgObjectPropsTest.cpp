// Dialog object properties: the three groups, their stored form, the group
// definitions that give objects their parent sets, and the settings
// resource that holds the definitions.
#include "RuleBytes.h"
#include "RuleTestSupport.h"

#include "dialog/DlgObjectPropsDescriptions.h"
#include "meta/DescriptionTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace RuleBytes;
using DlgObjectPropsTest = RuleTest::Fixture;

// A node (or child) of one kind, its definitions taken from a map.
class Owner : public DlgObjectPropsOwner {
public:
    Owner(const DlgObjectPropsMap& map, bool node, int32_t typeID) : mMap(map), mbNode(node), mTypeID(typeID) {}
    // Adds parents for the user group alone. For the other groups the set stays as it came, and
    // RefreshAllParents then makes no property set for them.
    void ApplyObjectPropsGroup(int32_t group, Set<Handle<PropertySet>>& parents) override
    {
        if (group != DlgObjectProps::eUserProps)
            return;
        // Nodes and children are collected separately because a map has a general category for
        // either kind, besides the definitions for one type.
        if (mbNode)
            mMap.CollectNodeGroups(mTypeID, parents);
        else
            mMap.CollectChildGroups(mTypeID, parents);
    }

    // Held by reference, so the map must outlive the owner.
    const DlgObjectPropsMap& mMap;
    bool mbNode;
    int32_t mTypeID;
};

// A property set with one int key, as stored.
void PutIntSet(Bytes& out, const char* key, int32_t value)
{
    PutU32(out, 1);
    PutU32(out, 0);
    Block(out, [](Bytes& b) { PutU32(b, 0); });
    // Keys are stored grouped by value type: a count of groups, then for each the type's Symbol,
    // its count of keys, and the key and value pairs. One int key therefore makes one group with
    // one key.
    Block(out, [&](Bytes& b) {
        PutU32(b, 1); // one group
        Sym(b, IntTypeCrc());
        PutU32(b, 1); // one key
        Sym(b, SymbolCrc(key));
        PutU32(b, static_cast<uint32_t>(value));
    });
}

TEST_F(DlgObjectPropsTest, OnlySetsWithKeysOfTheirOwnAreStored)
{
    DlgObjectProps props;
    EXPECT_FALSE(props.HasProps(1));
    // GetProps creates the set when it is first asked for, so the user set now exists, though it
    // is empty.
    props.GetProps(DlgObjectProps::eUserProps);
    Put(*props.GetProps(DlgObjectProps::eProductionProps), "Take", 2);
    Put(*props.GetProps(DlgObjectProps::eAuxProps), "Note", 5);
    // The argument must name a single group. 3 would be user (1) and production (2) together, and
    // although both sets exist it finds nothing and creates nothing.
    EXPECT_EQ(props.GetProps(3), nullptr);
    EXPECT_FALSE(props.HasProps(3));

    Bytes expected;
    // Production is 2 and auxiliary is 4, which makes 6. The empty user set would add 1 but is
    // left out, while the flags in memory stay at 1 + 2 + 4 = 7.
    PutU32(expected, 6); // mFlags: production and auxiliary
    PutIntSet(expected, "Take", 2);
    PutIntSet(expected, "Note", 5);
    MetaStream out;
    EXPECT_EQ(DescriptionTable::Written(props, out), expected);
    EXPECT_TRUE(props.HasProps(1)) << "the empty user set stays in memory";
    EXPECT_EQ(props.mFlags.Get(), 7u);

    DlgObjectProps read;
    // The target starts with a filled user set and an empty auxiliary one. Flags of 6 after the
    // read show that the user set was dropped, since the stored flags do not name it.
    Put(*read.GetProps(DlgObjectProps::eUserProps), "Old", 1);
    read.GetProps(DlgObjectProps::eAuxProps);
    MetaStream in;
    MetaTest::OpenRead(in, expected);
    ASSERT_EQ(DescriptionTable::Serialize(read, in), eMetaOpSuccess);
    EXPECT_EQ(read.mFlags.Get(), 6u);
    EXPECT_EQ(Get<int>(*read.GetProps(DlgObjectProps::eProductionProps), "Take"), 2);
    EXPECT_EQ(Get<int>(*read.GetProps(DlgObjectProps::eAuxProps), "Note"), 5);

    DlgObjectProps copy(read);
    EXPECT_EQ(Get<int>(*copy.GetProps(DlgObjectProps::eAuxProps), "Note"), 5);
    // The copy has property sets of its own, so releasing them does not touch the source.
    EXPECT_NE(copy.GetProps(DlgObjectProps::eAuxProps), read.GetProps(DlgObjectProps::eAuxProps));
    copy.ReleaseAll();
    EXPECT_EQ(copy.mFlags.Get(), 0u);
}

// The object state takes in the sets as they would be stored: each set with
// keys of its own through the set's own state, a set without any as absent.
TEST_F(DlgObjectPropsTest, TheObjectStateTakesInTheStoredSets)
{
    // Runs the object-state operation with a checksum that starts at 0 and returns the result.
    // With log on, the operation also prints a line for each property set it takes in, which the
    // tests below count.
    auto state = [](DlgObjectProps& props, bool log) {
        MetaObjectStateInfo info{0, log};
        EXPECT_EQ(Meta::PerformOperation(&props, MetaClassDescriptionStore<DlgObjectProps>::Get(), nullptr,
                                         eMetaOpObjectState, &info),
                  eMetaOpSuccess);
        return info.mChecksum;
    };
    DlgObjectProps none;
    DlgObjectProps empty;
    empty.GetProps(DlgObjectProps::eUserProps);
    EXPECT_EQ(state(empty, false), state(none, false));
    EXPECT_EQ(empty.mFlags.Get(), 1u) << "the empty set stays in memory";

    DlgObjectProps both;
    Put(*both.GetProps(DlgObjectProps::eUserProps), "Mood", 1);
    // An empty set between two filled ones: it must be skipped without ending the pass, so two
    // lines are expected and not three.
    both.GetProps(DlgObjectProps::eProductionProps);
    Put(*both.GetProps(DlgObjectProps::eAuxProps), "Note", 5);
    {
        MetaTest::ConsoleCapture console;
        state(both, true);
        EXPECT_EQ(console.Count("State after - PropertySet - "), 2) << "the user and the auxiliary set";
    }
    {
        MetaTest::ConsoleCapture console;
        state(empty, true);
        EXPECT_EQ(console.Count("State after - PropertySet - "), 0);
    }
    // Leaving the empty production set out of the state must not remove it: 1 + 2 + 4 = 7.
    EXPECT_EQ(both.mFlags.Get(), 7u);

    // The set's own state names its keys.
    DlgObjectProps mood;
    Put(*mood.GetProps(DlgObjectProps::eUserProps), "Mood", 1);
    DlgObjectProps tone;
    Put(*tone.GetProps(DlgObjectProps::eUserProps), "Tone", 1);
    // The two objects differ in the key's name alone, with the same value 1, so the name has to
    // enter the checksum. The second comparison shows that a repeated pass gives the same result.
    EXPECT_NE(state(mood, false), state(tone, false));
    EXPECT_EQ(state(mood, false), state(mood, false));
}

TEST_F(DlgObjectPropsTest, GroupDefinitionsBecomeParentsOfTheObjectsTheyApplyTo)
{
    Handle<PropertySet> all = PropertySet::GetOrCreateHandle(String("all_objects.prop"));
    Handle<PropertySet> nodes = PropertySet::GetOrCreateHandle(String("all_nodes.prop"));
    Handle<PropertySet> children = PropertySet::GetOrCreateHandle(String("all_children.prop"));
    Handle<PropertySet> chores = PropertySet::GetOrCreateHandle(String("chore_nodes.prop"));
    // Set on the parent alone, so that finding it through a node later proves inheritance.
    Put(*nodes.Get(), "Speaker", 1);
    DlgObjectPropsMap map;
    // Category 1000 applies to nodes and children, 1001 to nodes and 1002 to children. A small
    // number such as 3 is a type id and applies to an owner of that type, whether node or child.
    const std::pair<int32_t, Handle<PropertySet>> definitions[] = {
        {1000, all}, {1001, nodes}, {1002, children}, {3, chores}};
    for (const auto& [category, set] : definitions) {
        DlgObjectPropsMap::GroupDefinition* definition = map.AddGroup();
        definition->mGroupCat = category;
        definition->mhProps = set;
    }
    // The map numbers its definitions from 1, so the fourth gets 4.
    EXPECT_EQ(map.mGroupDefinitions[3]->miUniqueID, 4);

    // A node of type 3 matches 1000, 1001 and 3, so it has three parents. Type 4 has no definition
    // of its own and keeps the two general ones.
    const struct {
        bool mNode;
        int32_t mType;
        std::vector<Handle<PropertySet>> mParents;
    } cases[] = {
        {true, 3, {all, nodes, chores}},
        {true, 4, {all, nodes}},
        {false, 100, {all, children}},
        {false, 3, {all, children, chores}},
    };
    for (const auto& c : cases) {
        Owner owner(map, c.mNode, c.mType);
        owner.RefreshAllParents();
        // Refreshing creates the user set because there are parents to put in it.
        ASSERT_TRUE(owner.mDlgObjectProps.HasProps(1));
        Set<Handle<PropertySet>> parents;
        owner.mDlgObjectProps.GetProps(1)->GetParents(parents, false);
        EXPECT_EQ(parents.size(), c.mParents.size()) << c.mNode << " " << c.mType;
        for (const Handle<PropertySet>& parent : c.mParents)
            EXPECT_EQ(parents.count(parent), 1u) << parent.GetObjectName().c_str();
        EXPECT_FALSE(owner.mDlgObjectProps.HasProps(2)) << "no production definitions";
    }
    Owner node(map, true, 3);
    node.RefreshAllParents();
    // The node's own user set has no Speaker key; the lookup reaches it through all_nodes.prop.
    EXPECT_EQ(Get<int>(*node.mDlgObjectProps.GetProps(1), "Speaker"), 1) << "inherited";

    // No definitions: no set is made.
    DlgObjectPropsMap none;
    Owner bare(none, true, 3);
    bare.RefreshAllParents();
    EXPECT_FALSE(bare.mDlgObjectProps.HasProps(1));
}

TEST_F(DlgObjectPropsTest, MapsKeepIdsAndReadOldCategories)
{
    // A map as stored: a count, then each definition (id owner block,
    // category, version, property-set name block).
    auto definition = [](Bytes& out, int32_t id, int32_t category, int32_t version, const std::string& set) {
        Block(out, [&](Bytes& b) { PutU32(b, static_cast<uint32_t>(id)); }); // Baseclass_UID::Owner
        PutU32(out, static_cast<uint32_t>(category));                       // mGroupCat
        PutU32(out, static_cast<uint32_t>(version));                        // mVer
        Block(out, [&](Bytes& b) { Text(b, set); });                         // mhProps
    };
    Bytes stored;
    PutU32(stored, 3);
    // Version 1 uses the older category numbers: 2 is read as 1001, and the version is raised to
    // 2.
    definition(stored, 7, 2, 1, "old.prop");
    // An id of -1 means none was assigned, so the map has to give this definition one while
    // reading.
    definition(stored, -1, 1002, 2, "fresh.prop");
    definition(stored, 2, 12, 2, "text.prop");

    DlgObjectPropsMap map;
    // This definition takes id 1 and is then replaced by the read. The map's counter is not set
    // back, which is why the definition stored with -1 receives 2.
    map.AddGroup();
    MetaStream in;
    MetaTest::OpenRead(in, stored);
    ASSERT_EQ(DescriptionTable::Serialize(map, in), eMetaOpSuccess);
    ASSERT_EQ(map.mGroupDefinitions.GetSize(), 3) << "reading replaces";
    EXPECT_EQ(map.mGroupDefinitions[0]->mGroupCat, 1001);
    EXPECT_EQ(map.mGroupDefinitions[0]->mVer, 2);
    EXPECT_EQ(map.mGroupDefinitions[0]->miUniqueID, 7);
    EXPECT_EQ(map.mGroupDefinitions[1]->miUniqueID, 2) << "the map's next id";
    EXPECT_EQ(std::string(map.mGroupDefinitions[2]->mhProps.GetObjectName().c_str()), "text.prop");

    DlgObjectPropsMap copy;
    copy.CopyFrom(map);
    EXPECT_EQ(copy.FindGroup(7)->mGroupCat, 1001);
    // Removing an id that is not in the map changes nothing.
    copy.RemoveGroup(99);
    EXPECT_EQ(copy.mGroupDefinitions.GetSize(), 3);
    copy.RemoveGroup(7);
    EXPECT_EQ(copy.mGroupDefinitions.GetSize(), 2);
    // The definitions behind the removed one move up, so the one that was given id 2 is now first.
    EXPECT_EQ(copy.mGroupDefinitions[0]->miUniqueID, 2);

    // The settings resource: the user map, then the production map.
    Bytes settingsBytes;
    // Each map sits in a block of its own, and an empty map is just a count of 0.
    Block(settingsBytes, [&](Bytes& b) { b.insert(b.end(), stored.begin(), stored.end()); });
    Block(settingsBytes, [](Bytes& b) { PutU32(b, 0); });
    DlgSystemSettings settings;
    EXPECT_TRUE(settings.mPropsMapUser.mGroupDefinitions.GetSize() == 0) << "no choice presentation set here";
    MetaStream settingsIn;
    MetaTest::OpenRead(settingsIn, settingsBytes);
    ASSERT_EQ(DescriptionTable::Serialize(settings, settingsIn), eMetaOpSuccess);
    // GetPropsMap takes the same group numbers as the properties: 1 for user, 2 for production.
    // The auxiliary group, 4, has no map and gives null.
    EXPECT_EQ(settings.GetPropsMap(1)->mGroupDefinitions.GetSize(), 3);
    EXPECT_EQ(settings.GetPropsMap(2)->mGroupDefinitions.GetSize(), 0);
    EXPECT_EQ(settings.GetPropsMap(4), nullptr);
    EXPECT_EQ(std::string(MetaClassDescriptionStore<DlgSystemSettings>::Get()->mpExt), "dss");
}

} // namespace
