#include "core/GPool.h"
#include "core/PoolBlocks.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

struct Base {
    virtual ~Base() = default;
};
struct Pooled : Base, PoolBlocks<Pooled> {
    char mBytes[40] = {};
};
// Would overrun a block of Pooled's pool.
struct Larger : Pooled {
    char mMore[200] = {};
};

} // namespace

// Objects come from the pool of their size, plain or nothrow, and go back to
// it through a base's virtual destructor; a larger derived class comes from
// the global heap and goes back there.
TEST(PoolBlocks, ObjectsComeFromTheirPoolAndGoBack)
{
    GPool* pool = GPool::FindPool(sizeof(Pooled));
    ASSERT_NE(pool, nullptr);
    const size_t before = pool->GetUsedBytes();

    std::vector<Base*> objects;
    for (int i = 0; i < 3000; ++i)
        objects.push_back(new Pooled);
    objects.push_back(new (std::nothrow) Pooled);
    for (Base* object : objects)
        EXPECT_TRUE(pool->Contains(object));
    const size_t used = before + objects.size() * pool->GetBlockSize();
    EXPECT_EQ(pool->GetUsedBytes(), used);

    Base* larger = new Larger;
    EXPECT_FALSE(pool->Contains(larger));
    EXPECT_EQ(pool->GetUsedBytes(), used);

    for (Base* object : objects)
        delete object;
    delete larger;
    EXPECT_EQ(pool->GetUsedBytes(), before);
}
