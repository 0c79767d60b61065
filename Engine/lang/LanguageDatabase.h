// LanguageDatabase ("langdb"): the game language database of the classic
// dialog system: its records (LanguageResource) by integer id. Here so far:
// the stored map, its name and the lookup by id that scripts use; choosing
// the game database comes with the classic dialog system.
#pragma once

#include "core/Map.h"
#include "core/String.h"
#include "lang/LanguageResource.h"

class LanguageDatabase {
public:
    // The record with that id, or null. Records belong to the database.
    LanguageResource* GetResource(int32_t id);

    Map<int, LanguageResource> mLanguageResources;
    // The name of the stream it was last read from or written to; not stored.
    String mName;
};

// Removes the director's comments of a line: every "[...]" and then every
// "{...}" span with the blanks around it collapsed, then blanks, tabs and
// line ends at both ends.
void StripTextMarkup(String& text);
