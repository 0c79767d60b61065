/*
 * Keeps notes made of entries, the collections that hold such notes, and one process-wide table of
 * categories. Ownership runs through explicit deletes: a collection deletes its notes and a note
 * deletes its entries, so copies are made deep, object by object. Each owner also numbers its
 * children from its own UID generator, and that counter is copied along with the ids so that later
 * additions continue from the same point. Entries refer to a category by name only.
 */
#include "lang/Note.h"

#include "core/Console.h"
#include "core/Symbol.h"
#include "meta/RectDescription.h"
#include "filesys/FileSysBase.h"
#include "lang/LangEngine.h"
#include "lang/PropertyFileWriter.h"
#include "meta/PropertySet.h"

// ---- Note ---------------------------------------------------------------------------

Note::Note(const Note& other) : UID::Generator(other), UID::Owner(other), mName(other.mName)
{
    for (const Ptr<Entry>& entry : other.mEntries)
        mEntries.Add(Ptr<Entry>(new Entry(*entry)));
}

Note& Note::operator=(const Note& other)
{
    // Without this test ClearEntries would delete the very entries about to be copied.
    if (this == &other)
        return *this;
    ClearEntries();
    mName = other.mName;
    for (const Ptr<Entry>& entry : other.mEntries)
        mEntries.Add(Ptr<Entry>(new Entry(*entry)));
    // The counter travels with the copied entries, whose ids are unchanged; otherwise AddEntry
    // could hand out one already in use.
    miNextUniqueID = other.miNextUniqueID;
    miUniqueID = other.miUniqueID;
    return *this;
}

Note::~Note()
{
    ClearEntries();
}

// The note keeps ownership of the returned entry; the pointer is good until that entry is removed
// or the note is cleared, assigned to or destroyed. Without preferences the author keeps its
// default.
Note::Entry* Note::AddEntry()
{
    auto* entry = new Entry();
    entry->miUniqueID = GetNextUniqueID(true);
    if (LangEngine::Get().mpGetPreferences != nullptr) {
        if (PropertySet* prefs = LangEngine::Get().mpGetPreferences())
            prefs->GetKeyValue<String>(Symbol("Note User Name"), &entry->mAuthor, true);
    }
    mEntries.Add(Ptr<Entry>(entry));
    return entry;
}

Note::Entry* Note::FindEntry(int id) const
{
    for (const Ptr<Entry>& entry : mEntries) {
        if (entry.Get() != nullptr && entry->miUniqueID == id)
            return entry.Get();
    }
    return nullptr;
}

void Note::RemoveEntry(int id)
{
    for (int i = 0; i < mEntries.GetSize(); ++i) {
        if (mEntries[i].Get() != nullptr && mEntries[i]->miUniqueID == id) {
            delete mEntries[i].Get();
            mEntries.RemoveElement(i);
            return;
        }
    }
}

void Note::ClearEntries()
{
    for (Ptr<Entry>& entry : mEntries)
        delete entry.Get();
    // Replaces the whole array at once, so no slot is left pointing at a deleted entry.
    mEntries = DCArray<Ptr<Entry>>();
}

// ---- Categories ---------------------------------------------------------------------

namespace {

// Shared by all categories and not reset by ClearCategories, so numbering goes on when categories
// are added again.
UID::Generator& CategoryIDs()
{
    static UID::Generator sGenerator;
    return sGenerator;
}

} // namespace

Map<String, NoteCategory>& NoteCategory::GetCategories()
{
    static Map<String, NoteCategory> sCategories;
    return sCategories;
}

void NoteCategory::AddCategory(const String& name, const Color& color)
{
    // Tested before an id is drawn, so a refused name uses none up.
    if (FindByName(name) != nullptr) {
        ConsoleLog(1) << "Warning, Note Category with name \"" << name << "\" already exists\n";
        return;
    }
    NoteCategory category;
    category.miUniqueID = CategoryIDs().GetNextUniqueID(true);
    category.mName = name;
    category.mColor = color;
    GetCategories()[name] = category;
}

void NoteCategory::ClearCategories()
{
    GetCategories().clear();
}

// Scans instead of using the map's own lookup because case is ignored; the pointer leads into the
// map and dies with ClearCategories.
NoteCategory* NoteCategory::FindByName(const String& name)
{
    for (auto& [key, category] : GetCategories()) {
        if (key.EqualsNoCase(name))
            return &category;
    }
    return nullptr;
}

NoteCategory* NoteCategory::FindByID(int id)
{
    for (auto& [key, category] : GetCategories()) {
        if (category.miUniqueID == id)
            return &category;
    }
    return nullptr;
}

bool Note::WriteDefaultToolSettings()
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return false;
    PropertySet set;
    const String empty = String();
    const bool no = false;
    const Rect position(100, 100, 600, 450);
    set.SetKeyValue<String>(Symbol("Note User Name"), &empty, true);
    set.SetKeyValue<String>(Symbol("Note Current Category"), &empty, true);
    set.SetKeyValue<bool>(Symbol("Note Filter By Category"), &no, true);
    set.SetKeyValue<Rect>(Symbol("Note Editor Position"), &position, true);
    return WritePropertySetFile(String("tool_note.prop"),
                                fileSys->GetNamedDirectoryPath(FileSysBase::eToolDirectory) +
                                    "Preferences\\tool_note.prop",
                                set);
}

// ---- NoteCollection ----------------------------------------------------------------

NoteCollection::NoteCollection(const NoteCollection& other) : UID::Generator()
{
    *this = other;
}

NoteCollection& NoteCollection::operator=(const NoteCollection& other)
{
    if (&other == this)
        return *this;
    Clear();
    for (const auto& [id, note] : other.mNotes) {
        // The copied note keeps its original's id, which then serves as the key here.
        Note* copy = new Note(*note);
        mNotes[copy->miUniqueID] = copy;
    }
    miNextUniqueID = other.miNextUniqueID;
    return *this;
}

NoteCollection::~NoteCollection()
{
    Clear();
}

Note* NoteCollection::GetNote(int id) const
{
    auto it = mNotes.find(id);
    return it == mNotes.end() ? nullptr : it->second;
}

int NoteCollection::AddNote(Note** out)
{
    Note* note = new Note();
    note->miUniqueID = GetNextUniqueID(true);
    mNotes[note->miUniqueID] = note;
    if (out != nullptr)
        *out = note;
    return note->miUniqueID;
}

bool NoteCollection::RemoveNote(int id)
{
    auto it = mNotes.find(id);
    if (it == mNotes.end())
        return false;
    delete it->second;
    mNotes.erase(it);
    return true;
}

// Leaves the counter alone: notes added afterwards do not start again from the first id.
void NoteCollection::Clear()
{
    for (auto& [id, note] : mNotes)
        delete note;
    mNotes.clear();
}

void NoteCollection::CollectNoteIDs(Set<int>& ids, bool clearFirst) const
{
    if (clearFirst)
        ids.clear();
    for (const auto& [id, note] : mNotes)
        ids.insert(id);
}

// Looks at the names stored in the entries, so it does not matter whether NoteCategory knows the
// category.
bool NoteCollection::HasCategory(const String& name) const
{
    for (const auto& [id, note] : mNotes)
        for (const Ptr<Note::Entry>& entry : note->mEntries)
            if (entry->mCategory.EqualsNoCase(name))
                return true;
    return false;
}
