// The language lines a graph uses: those its Exchange and Text nodes hold,
// then those in its objects' property sets (inherited ones too); removing
// the line keys of a set; and the return-point queue's description.
#include "DlgGraphBytes.h"

#include "dialog/DlgObjIDDescriptions.h"

#include "dialog/RuleTestSupport.h"
#include "meta/DescriptionTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace DlgGraphBytes;
using DlgLangResProxyTest = RuleTest::Fixture;

std::vector<uint32_t> Ids(const Set<LanguageResProxy, LanguageResProxyLess>& proxies)
{
    std::vector<uint32_t> ids;
    for (const LanguageResProxy& proxy : proxies)
        ids.push_back(proxy.mID);
    return ids;
}

TEST_F(DlgLangResProxyTest, NodesAndPropertySetsGiveTheirLines)
{
    Dlg dlg;
    MetaStream in;
    MetaTest::OpenRead(in, SmallGraph(), {}, "gate.dlog");
    ASSERT_EQ(DescriptionTable::Serialize(dlg, in), eMetaOpSuccess);

    Set<LanguageResProxy, LanguageResProxyLess> proxies;
    dlg.CollectLangResProxies(proxies);
    EXPECT_EQ(Ids(proxies), std::vector<uint32_t>{0x00E01005});

    // A line on a choice's user properties, one inherited by the exit node's
    // production properties from a parent set, and an int that is no line.
    DlgChild* leave = dlg.FindChildByName(Symbol("leave"));
    PropertySet* user = leave->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
    const LanguageResProxy shown(0x00E01009);
    user->SetKeyValue<LanguageResProxy>(Symbol("Choice Display Text"), &shown, true);
    const int mood = 2;
    user->SetKeyValue<int>(Symbol("Mood"), &mood, true);
    auto* parent = new PropertySet();
    const LanguageResProxy inherited(0x00E01002);
    parent->SetKeyValue<LanguageResProxy>(Symbol("Line"), &inherited, true);
    ObjCacheMgr::Get()->AddCachedObject<PropertySet>(String("lines.prop"), parent);
    DlgNode* exit = dlg.FindNode(DlgObjID(kExitID));
    exit->mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps)
        ->AddParent(Handle<PropertySet>(String("lines.prop")), false);

    proxies.clear();
    dlg.CollectLangResProxies(proxies);
    EXPECT_EQ(Ids(proxies), (std::vector<uint32_t>{0x00E01002, 0x00E01005, 0x00E01009}));

    // Removing takes the set's own line keys only.
    EXPECT_EQ(RemoveLangResProxyKeys(leave->mDlgObjectProps, 0, true), 1);
    EXPECT_FALSE(user->ExistKey(Symbol("Choice Display Text"), false));
    EXPECT_TRUE(user->ExistKey(Symbol("Mood"), false));
    EXPECT_EQ(RemoveLangResProxyKeys(exit->mDlgObjectProps, DlgObjectProps::eProductionProps, false), 0);
}

TEST_F(DlgLangResProxyTest, ReturnPointsAreADescribedQueue)
{
    Deque<DlgObjIDAndDlg> points;
    DlgObjIDAndDlg point;
    point.mID = DlgObjID(kJumpID);
    point.mDlg = Handle<Dlg>(String("gate.dlog"));
    points.push_back(point);
    MetaStream out;
    const Bytes written = DescriptionTable::Written(points, out);
    MetaStream in;
    MetaTest::OpenRead(in, written);
    Deque<DlgObjIDAndDlg> read;
    ASSERT_EQ(DescriptionTable::Serialize(read, in), eMetaOpSuccess);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.front().mID, DlgObjID(kJumpID));
    EXPECT_EQ(std::string(read.front().mDlg.GetObjectName().c_str()), "gate.dlog");
}

} // namespace
