// The running executable's own file.
#pragma once

#include <string>

namespace OS {

// The full path of the running executable in the engine's spelling ('\\'
// between components, as OsDirectory.h takes paths); empty when the system
// does not tell.
std::string GetExecutablePath();

} // namespace OS
