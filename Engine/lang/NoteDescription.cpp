#include "lang/NoteDescription.h"

// Its serialize and its operations 4 and 32 belong to the localization code.
META_DEFINE_BUILDER(Note)
{
    description.mpExt = "note";
    description.mpVTable = MetaObjectFunctions<Note>::Table();
    MetaMemberList members(description);
    META_BASE(members, Note, UID::Generator, 0);
    META_BASE(members, Note, UID::Owner, 0);
    META_MEMBER(members, Note, mEntries, eMemberFlag_NotSerialized);
    META_MEMBER(members, Note, mName, 0);
}

META_DEFINE_CONTAINER(DCArray<Ptr<Note::Entry>>);
