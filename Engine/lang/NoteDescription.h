// Descriptions of the note resource (extension "note"), its entries, the
// date stamp they carry, and note categories.
#pragma once

#include "lang/Note.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "meta/UIDDescriptions.h"

META_CLASS_NAME(Note);
META_STRUCT_NAME(Note::Entry);
META_CLASS_NAME(NoteCategory);
META_CLASS_NAME(NoteCollection);
META_CLASS_NAME(DateStamp);

META_DECLARE_BUILDER(Note);
META_DECLARE_BUILDER(Note::Entry);
META_DECLARE_BUILDER(NoteCategory);
META_DECLARE_BUILDER(NoteCollection);
META_DECLARE_BUILDER(DateStamp);
