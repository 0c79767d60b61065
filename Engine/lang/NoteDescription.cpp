/*
 * Tells the meta system how notes, entries, categories and date stamps are laid out, and supplies
 * the reading and writing of notes and collections. The builders list the plain members and
 * install SerializeNote or SerializeNotes, which first run the default member-wise pass and then
 * handle the owned objects by hand: a count followed by that many objects. The same function
 * serves both directions and branches on the stream's mode. Reading creates the objects with new
 * and hands them to their owner.
 */
#include "lang/NoteDescription.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"
#include "meta/ValueTypeDescriptions.h"

namespace {

using MetaContainerDetail::StreamCount;
using MetaContainerDetail::WriteCount;

// Installed for two reserved operations, which thereby report success without touching the object.
MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

// A note read under another file name takes that name, with a warning.
void FixName(Note& note, MetaStream& stream)
{
    // Reduces the stream's name to a bare file name: notes\Intro.note gives Intro, with note as
    // the extension. A forward slash is looked for only when there is no backslash.
    String file = stream.GetFileName();
    size_t slash = file.find_last_of('\\');
    if (slash == String::npos)
        slash = file.find_last_of('/');
    if (slash != String::npos)
        file.erase(0, slash + 1);
    String ext;
    if (const size_t dot = file.find_last_of('.'); dot != String::npos) {
        ext = file.substr(dot + 1);
        file.erase(dot);
    }
    // Case alone is no difference, and a stream without the note extension leaves the name as it
    // is.
    if (file.EqualsNoCase(note.mName) || !ext.EqualsNoCase("note"))
        return;
    ConsoleLog(0) << "Warning, serialized note \"" << ShownPath(stream.GetFileName())
                  << "\" has incorrect internal name.  Updating... \n";
    note.mName = file;
    stream.MarkDataChanged();
}

// Bases and name member-wise, then the entry count and the entries.
MetaOpResult SerializeNote(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    Note& note = *static_cast<Note*>(object);
    bool ok = Meta::MetaOperation_Serialize(object, type, member, userData) == eMetaOpSuccess;
    MetaClassDescription* entryType = MetaClassDescriptionStore<Note::Entry>::Get();
    if (stream->GetMode() == eMetaStream_Write) {
        WriteCount(*stream, note.mEntries.GetSize());
        // The &= does not short-circuit, so the remaining entries are still written after one
        // fails.
        for (Ptr<Note::Entry>& entry : note.mEntries)
            ok &= Meta::PerformOperation(entry.Get(), entryType, nullptr, eMetaOpSerialize, stream) ==
                  eMetaOpSuccess;
        return ok ? eMetaOpSuccess : eMetaOpFail;
    }
    // Creating entries below draws ids from the note's generator. The value left by the
    // member-wise pass is kept here and put back after the loop: a note at 7 ends at 7 however
    // many entries it has.
    const int32_t storedNext = note.miNextUniqueID;
    note.ClearEntries();
    StreamCount count(*stream, nullptr);
    while (ok && count.Next()) {
        auto* entry = new Note::Entry();
        entry->miUniqueID = note.GetNextUniqueID(true);
        // The entry joins the note before its contents are read, so after a failed read the note
        // still owns it and will delete it.
        note.mEntries.Add(Ptr<Note::Entry>(entry));
        ok &= Meta::PerformOperation(entry, entryType, nullptr, eMetaOpSerialize, stream) == eMetaOpSuccess;
        if (stream->IsFailed())
            ok = false;
    }
    note.miNextUniqueID = storedNext;
    FixName(note, *stream);
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// The generator member-wise, a count, then the notes in ascending id order.
MetaOpResult SerializeNotes(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    NoteCollection& notes = *static_cast<NoteCollection*>(object);
    bool ok = Meta::MetaOperation_Serialize(object, type, member, userData) == eMetaOpSuccess;
    MetaClassDescription* noteType = MetaClassDescriptionStore<Note>::Get();
    if (stream->GetMode() == eMetaStream_Write) {
        WriteCount(*stream, static_cast<int>(notes.mNotes.size()));
        for (auto& [id, note] : notes.mNotes)
            ok &= Meta::PerformOperation(note, noteType, nullptr, eMetaOpSerialize, stream) == eMetaOpSuccess;
        return ok ? eMetaOpSuccess : eMetaOpFail;
    }
    StreamCount count(*stream, nullptr);
    while (ok && count.Next()) {
        Note* note = new Note();
        ok &= Meta::PerformOperation(note, noteType, nullptr, eMetaOpSerialize, stream) == eMetaOpSuccess;
        // The id that serves as the key is known only once the note has been read, so insertion
        // comes last and a failed note, having no owner yet, is deleted here.
        if (!ok || stream->IsFailed()) {
            delete note;
            ok = false;
            break;
        }
        // The collection is not emptied before reading, so a note already held under this id is
        // deleted before its pointer is overwritten; notes under other ids stay.
        if (Note* old = notes.GetNote(note->miUniqueID))
            delete old;
        notes.mNotes[note->miUniqueID] = note;
    }
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

} // namespace

META_DEFINE_BUILDER(Note)
{
    description.mpExt = "note";
    description.mpVTable = MetaObjectFunctions<Note>::Table();
    MetaMemberList members(description);
    META_BASE(members, Note, UID::Generator, 0);
    META_BASE(members, Note, UID::Owner, 0);
    // Described but flagged as not serialized, because SerializeNote stores the entries itself
    // after the member-wise pass.
    META_MEMBER(members, Note, mEntries, eMemberFlag_NotSerialized);
    META_MEMBER(members, Note, mName, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeNote, nullptr};
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Succeed, nullptr};
    static MetaOperationRecord sOp32 = {eMetaOpReserved32, &Succeed, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sOp4);
    description.InstallOperation(&sOp32);
}

META_DEFINE_BUILDER(Note::Entry)
{
    description.mpVTable = MetaObjectFunctions<Note::Entry>::Table();
    MetaMemberList members(description);
    META_BASE(members, Note::Entry, UID::Owner, 0);
    META_MEMBER(members, Note::Entry, mAuthor, 0);
    META_MEMBER(members, Note::Entry, mStamp, 0);
    META_MEMBER(members, Note::Entry, mCategory, 0);
    META_MEMBER(members, Note::Entry, mText, 0);
}

META_DEFINE_BUILDER(DateStamp)
{
    description.mpVTable = MetaObjectFunctions<DateStamp>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DateStamp, mSec, 0);
    META_MEMBER(members, DateStamp, mMin, 0);
    META_MEMBER(members, DateStamp, mHour, 0);
    META_MEMBER(members, DateStamp, mMday, 0);
    META_MEMBER(members, DateStamp, mMon, 0);
    META_MEMBER(members, DateStamp, mYear, 0);
    META_MEMBER(members, DateStamp, mWday, 0);
    META_MEMBER(members, DateStamp, mYday, 0);
    META_MEMBER(members, DateStamp, mIsdst, 0);
}

META_DEFINE_BUILDER(NoteCategory)
{
    description.mpVTable = MetaObjectFunctions<NoteCategory>::Table();
    MetaMemberList members(description);
    META_BASE(members, NoteCategory, UID::Owner, 0);
    META_MEMBER(members, NoteCategory, mName, 0);
    META_MEMBER(members, NoteCategory, mColor, 0);
}

META_DEFINE_CONTAINER(DCArray<Ptr<Note::Entry>>);
META_DEFINE_CONTAINER(Map<String, NoteCategory>);

META_DEFINE_BUILDER(NoteCollection)
{
    description.mpVTable = MetaObjectFunctions<NoteCollection>::Table();
    MetaMemberList members(description);
    // Only the generator base is listed; mNotes has no member entry and is carried by
    // SerializeNotes alone.
    META_BASE(members, NoteCollection, UID::Generator, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeNotes, nullptr};
    description.InstallOperation(&sSerialize);
}
