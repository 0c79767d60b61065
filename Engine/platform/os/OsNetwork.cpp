/*
 * Asks the system's resolver for stream addresses of either IP family, frees the list it gets and
 * keeps only whether the lookup succeeded.
 */
#include "platform/os/OsNetwork.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace OS {

bool IsHostNameResolvable(const char* host)
{
    if (host == nullptr || host[0] == '\0')
        return false;
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    int result = getaddrinfo(host, nullptr, &hints, &found);
    if (found != nullptr)
        freeaddrinfo(found);
    return result == 0;
}

} // namespace OS
