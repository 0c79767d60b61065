// The reachability test without the internet: the local name resolves,
// names that cannot exist do not.
#include "platform/os/OsNetwork.h"

#include <gtest/gtest.h>

TEST(OsNetworkTest, ResolvesLocalNamesOnly)
{
    EXPECT_TRUE(OS::IsHostNameResolvable("localhost"));
    EXPECT_TRUE(OS::IsHostNameResolvable("127.0.0.1"));
    // ".invalid" is reserved never to resolve.
    EXPECT_FALSE(OS::IsHostNameResolvable("no-such-host.invalid"));
    EXPECT_FALSE(OS::IsHostNameResolvable(""));
    EXPECT_FALSE(OS::IsHostNameResolvable(nullptr));
}
