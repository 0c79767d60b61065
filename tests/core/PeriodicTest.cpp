// Periodic objects: the global list they link into and the per-frame walk.
#include "core/Periodic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Walk empties this before each pass, so a result holds the updates of one pass only.
std::vector<std::string> gUpdates;

class Recorder : public Periodic {
public:
    explicit Recorder(std::string name) : mName(std::move(name)) {}
    void Update() override
    {
        gUpdates.push_back(mName);
        // The new object links itself into the list while UpdateAll is still walking it. Another
        // update with mSpawn set would replace mSpawned and destroy the earlier object, so the
        // test clears the flag after one walk.
        if (mSpawn)
            mSpawned = std::make_unique<Recorder>(mName + "'");
    }

    std::string mName;
    bool mSpawn = false;
    std::unique_ptr<Recorder> mSpawned;
};

std::vector<std::string> Walk()
{
    gUpdates.clear();
    Periodic::UpdateAll();
    return gUpdates;
}

using Names = std::vector<std::string>;

TEST(PeriodicTest, NewObjectsGoToTheFront)
{
    const int32_t before = Periodic::PeriodicList.GetCount();
    Recorder a("a");
    Recorder b("b");
    EXPECT_EQ(Periodic::PeriodicList.GetCount(), before + 2);
    EXPECT_EQ(Walk(), (Names{"b", "a"}));
}

TEST(PeriodicTest, DestroyingUnlinksByPosition)
{
    auto a = std::make_unique<Recorder>("a");
    auto b = std::make_unique<Recorder>("b");
    auto c = std::make_unique<Recorder>("c");
    EXPECT_EQ(Walk(), (Names{"c", "b", "a"}));

    a.reset(); // the tail
    EXPECT_EQ(Periodic::PeriodicList.GetTail(), b.get());
    EXPECT_EQ((LinkedList<Periodic, 0>::GetNext(b.get())), nullptr);
    c.reset(); // the head
    EXPECT_EQ(Periodic::PeriodicList.GetHead(), b.get());
    EXPECT_EQ(Walk(), (Names{"b"}));

    b.reset(); // the only one
    EXPECT_EQ(Periodic::PeriodicList.GetHead(), nullptr);
    EXPECT_EQ(Periodic::PeriodicList.GetTail(), nullptr);
    // An absolute count, unlike the difference used above: it holds only while no other Periodic
    // object is alive in the process.
    EXPECT_EQ(Periodic::PeriodicList.GetCount(), 0);
    EXPECT_TRUE(Walk().empty());
}

TEST(PeriodicTest, ObjectsMadeDuringTheWalkWaitForTheNextFrame)
{
    Recorder a("a");
    Recorder b("b");
    b.mSpawn = true;
    EXPECT_EQ(Walk(), (Names{"b", "a"}));
    b.mSpawn = false;
    // The spawned object went in front of b, a place the first walk had already passed, so it
    // first shows up here, at the head.
    EXPECT_EQ(Walk(), (Names{"b'", "b", "a"}));
}

// Recorder owns a unique_ptr and therefore cannot be copied; this type can.
class Named : public Periodic {
public:
    explicit Named(std::string name) : mName(std::move(name)) {}
    void Update() override { gUpdates.push_back(mName); }
    std::string mName;
};

TEST(PeriodicTest, CopyIsLinkedOfItsOwn)
{
    Named a("a");
    {
        Named copy(a);
        // Both objects carry the same name, so two entries mean the copy has a place of its own.
        // Its destruction must then leave the original linked.
        EXPECT_EQ(Walk(), (Names{"a", "a"}));
    }
    EXPECT_EQ(Walk(), (Names{"a"}));
}

} // namespace
