// Scene: a set of agents with its cameras and properties. Here so far: the
// record of a request to add a scene.
#pragma once

#include "core/String.h"

class Scene {
public:
    // A scene to add, and the script command to run on entering it.
    struct AddSceneInfo {
        String mSceneName;
        String mEntryCommand;
    };
};
