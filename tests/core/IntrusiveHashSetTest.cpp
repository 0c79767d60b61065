/*
 * Checks a hash set that links elements it does not own. Each element carries the hook that joins
 * it to the set, and it leaves the set when it is destroyed or calls unlink. Lookups go through
 * Find, which turns the set's iterator into a pointer so that a miss compares as null.
 */
#include "core/IntrusiveHashSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

struct TagNamed;

// The key is built from the id, so equal ids make equal keys in separate objects.
struct Named : IntrusiveHashSetHook<TagNamed> {
    explicit Named(int id) : mKey(("named" + std::to_string(id)).c_str()), mId(id) {}
    Symbol mKey;
    int mId;
};

using NamedSet = IntrusiveHashSet<Symbol, Named, TagNamed, SymbolHash>;

Named* Find(NamedSet& set, const Symbol& key)
{
    auto found = set.find(key);
    return found != set.end() ? &*found : nullptr;
}

} // namespace

// Tells the set where an element keeps its key; the reference avoids copying the Symbol on each
// comparison.
template <>
struct IntrusiveSetKeyOf<Symbol, Named, TagNamed> {
    static const Symbol& Get(const Named& named) { return named.mKey; }
};

// Many elements in, a random half destroyed (they leave on their own), more
// in: every live element is found, none of the gone ones, through the
// table's growth.
TEST(IntrusiveHashSetTest, FindsLiveElementsThroughGrowthAndSelfUnlinking)
{
    NamedSet set;
    std::vector<std::unique_ptr<Named>> elements;
    for (int i = 0; i < 5000; ++i) {
        elements.push_back(std::make_unique<Named>(i));
        ASSERT_TRUE(set.insert_unique(*elements.back()).second);
    }
    std::mt19937 random(7);
    std::vector<bool> gone(elements.size());
    for (int i = 0; i < 2500; ++i) {
        // An index can be drawn twice, and the second reset does nothing, so fewer than 2500
        // elements may go.
        const size_t victim = random() % elements.size();
        gone[victim] = true;
        elements[victim].reset();
    }
    for (int i = 5000; i < 9000; ++i) {
        elements.push_back(std::make_unique<Named>(i));
        gone.push_back(false);
        auto inserted = set.insert_unique(*elements.back());
        ASSERT_TRUE(inserted.second);
        ASSERT_EQ(&*inserted.first, elements.back().get()) << "the iterator names the element after a growth";
    }
    for (size_t i = 0; i < elements.size(); ++i) {
        const Symbol key(("named" + std::to_string(i)).c_str());
        EXPECT_EQ(Find(set, key), gone[i] ? nullptr : elements[i].get()) << i;
    }
}

TEST(IntrusiveHashSetTest, KeepsTheFirstOfAKeyAndUnlinksOnRequest)
{
    NamedSet set;
    // Both have the key "named1", so the second insertion must yield the first element and leave
    // second unlinked.
    Named first(1), second(1);
    EXPECT_TRUE(set.insert_unique(first).second);
    auto again = set.insert_unique(second);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(&*again.first, &first);
    EXPECT_FALSE(second.is_linked());

    // Unlinking needs no reference to the set, and first keeps its key for the lookups below.
    first.unlink();
    EXPECT_EQ(Find(set, first.mKey), nullptr);
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(set.insert_unique(second).second);
    EXPECT_EQ(Find(set, first.mKey), &second);
}

// Elements may outlive the set: its end leaves them unlinked.
TEST(IntrusiveHashSetTest, ElementsOutliveTheSet)
{
    Named kept(3);
    {
        NamedSet set;
        set.insert_unique(kept);
        EXPECT_TRUE(kept.is_linked());
    }
    EXPECT_FALSE(kept.is_linked());
}
