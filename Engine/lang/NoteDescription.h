// Description of the note resource (extension "note") and of its array of
// entries, of which only the count is stored.
#pragma once

#include "lang/Note.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "meta/UIDDescriptions.h"

META_CLASS_NAME(Note);
META_STRUCT_NAME(Note::Entry);

META_DECLARE_BUILDER(Note);
