// Note: a resource of dated note entries. Its entries number themselves
// through the note's generator; the note's own id comes from its category.
#pragma once

#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/UID.h"

class Note : public UID::Generator, public UID::Owner {
public:
    // Defined by the localization code.
    struct Entry;

    Note() = default;
    Note(const Note&) = default;
    Note& operator=(const Note&) = default;
    ~Note() override = default;

    DCArray<Ptr<Entry>> mEntries;
    String mName;
    // Not reflected.
    String mSecondText;
};
