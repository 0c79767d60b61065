// A count that moves whenever something a kept culling answer was drawn
// from, other than its camera, may have changed: the placement or parent of
// a node without a parent, a mesh object's mesh, scales or culling switch.
// A scene that finds it, its camera and its objects unchanged since a walk
// may cull as that walk did (an object hidden since is culled all the
// same). Main thread only, as the nodes are.
#pragma once

#include <cstdint>

namespace CullInputs {

inline uint64_t sVersion = 0;

inline void NoteChanged()
{
    ++sVersion;
}

inline uint64_t GetVersion()
{
    return sVersion;
}

} // namespace CullInputs
