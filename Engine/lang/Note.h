// Note: a resource of dated, attributed note entries, each filed under a
// category. The note owns its entries and numbers them through its own
// generator; NoteCategory keeps the process-wide categories by name.
//
// Main thread only.
#pragma once

#include "core/Color.h"
#include "core/DCArray.h"
#include "core/DateStamp.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/UID.h"

class Note : public UID::Generator, public UID::Owner {
public:
    struct Entry : public UID::Owner {
        Entry() { mStamp.SetToNow(); }

        String mAuthor;
        DateStamp mStamp;
        String mCategory;
        String mText;
    };

    Note() = default;
    // Entries are copied into entries of this note's own.
    Note(const Note& other);
    Note& operator=(const Note& other);
    ~Note() override;

    // A new entry with the generator's next id, by the user of the engine
    // preferences' "Note User Name".
    Entry* AddEntry();
    // Writes "Preferences\tool_note.prop" of the tool directory with the
    // default tool settings of notes.
    static bool WriteDefaultToolSettings();
    Entry* FindEntry(int id) const;
    void RemoveEntry(int id);
    void ClearEntries();

    DCArray<Ptr<Entry>> mEntries;
    String mName;
    // Not reflected.
    String mSecondText;
};

class NoteCategory : public UID::Owner {
public:
    // Refused with a warning when a category of that name (any case) exists.
    static void AddCategory(const String& name, const Color& color);
    static NoteCategory* FindByName(const String& name);
    static NoteCategory* FindByID(int id);
    static Map<String, NoteCategory>& GetCategories();
    // At engine shutdown: the next cycle adds its categories again.
    static void ClearCategories();

    String mName;
    Color mColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
};

// The notes of a dialog exchange (classic or graph), by their own unique
// ids; the collection owns them.
class NoteCollection : public UID::Generator {
public:
    NoteCollection() = default;
    NoteCollection(const NoteCollection& other);
    NoteCollection& operator=(const NoteCollection& other);
    ~NoteCollection() override;

    Note* GetNote(int id) const;
    int AddNote(Note** out = nullptr);
    bool RemoveNote(int id);
    void Clear();
    void CollectNoteIDs(Set<int>& ids, bool clearFirst) const;
    bool HasCategory(const String& name) const;

    Map<int, Note*> mNotes;
};
