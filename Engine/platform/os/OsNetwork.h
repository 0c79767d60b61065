// Network reachability as the engine tests it: whether a host name resolves.
#pragma once

namespace OS {

// A name lookup of the host; false for a null or empty name. May wait for
// the system's resolver.
bool IsHostNameResolvable(const char* host);

} // namespace OS
