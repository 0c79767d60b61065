// LanguageResourceProxy: a reference to one line of a language database.
// Here so far: the cached copy of a line's texts.
#pragma once

#include "core/String.h"

class LanguageResourceProxy {
public:
    // Laid out as Scene::AddSceneInfo: both share one function table.
    struct ModRes {
        String mPrefix;
        String mText;
    };
};
