// Classic dialog resources written by hand from the stored layout. Members
// of class type (strings, handles, id lists, proxies, the element base, the
// playback mode, the exchange's entries and notes) sit in a size block (a u32
// that counts itself); ints, flags and UIDs are 4 bare bytes; a bool is the
// character '0' or '1'; a Symbol is its 8 bytes and an empty debug text.
// Between the resource's members and its records there are only the six
// counts and the ids, bare.
#pragma once

#include "dialog/RuleBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DialogBytes {

using MetaTest::Bytes;
using MetaTest::PutU32;
using RuleBytes::Block;
using RuleBytes::Text;

inline void Str(Bytes& out, const std::string& text)
{
    Block(out, [&](Bytes& b) { Text(b, text); });
}

inline void Ids(Bytes& out, const std::vector<int32_t>& ids)
{
    Block(out, [&](Bytes& b) {
        PutU32(b, static_cast<uint32_t>(ids.size()));
        for (int32_t id : ids)
            PutU32(b, static_cast<uint32_t>(id));
    });
}

inline void Bool(Bytes& out, bool value)
{
    out.push_back(value ? '1' : '0');
}

// A proxy: its language-resource id alone, in a block of 8.
inline void Proxy(Bytes& out, int32_t id)
{
    Block(out, [&](Bytes& b) { PutU32(b, static_cast<uint32_t>(id)); });
}

// A style-guide reference: its six members.
struct StyleRef {
    std::string mStyleGuide{};
    int32_t mPaletteClassUID = -1;
    int32_t mPaletteClassGroupUID = -1;
    bool mOverridden = false;
    int32_t mPaletteClassIndex = -1;
    std::vector<bool> mPalettesUsed{};
};

inline void PutStyleRef(Bytes& out, const StyleRef& ref)
{
    Str(out, ref.mStyleGuide);                                  // mhStyleGuide
    PutU32(out, static_cast<uint32_t>(ref.mPaletteClassUID));      // mPaletteClassUID
    PutU32(out, static_cast<uint32_t>(ref.mPaletteClassGroupUID)); // mPaletteClassGroupUID
    Bool(out, ref.mOverridden);                                 // mOverridden
    PutU32(out, static_cast<uint32_t>(ref.mPaletteClassIndex));    // mPaletteClassIndex
    Block(out, [&](Bytes& b) {                                  // mPalettesUsed
        PutU32(b, static_cast<uint32_t>(ref.mPalettesUsed.size()));
        for (bool used : ref.mPalettesUsed)
            Bool(b, used);
    });
}

struct Base {
    int32_t mType;
    uint32_t mUID;
    std::string mChore{};
    std::string mDependentVisBranch{};
    std::string mDescriptiveName{};
    uint32_t mFlags = 0;
    uint32_t mTaskID = 0;
    std::optional<RuleBytes::RuleData> mRule{}; // written when mFlags bit 0 is set
    std::optional<std::vector<StyleRef>> mStyles{}; // mbHasStyleGuides, then the array
};

// "Baseclass_DialogBase": the members, then the rule.
inline void PutBase(Bytes& out, const Base& base)
{
    Block(out, [&](Bytes& b) {
        PutU32(b, static_cast<uint32_t>(base.mType)); // mDialogElemType
        PutU32(b, base.mUID);                         // mUID
        Str(b, base.mChore);                          // mhBackgroundChore
        Bool(b, base.mStyles.has_value());            // mbHasStyleGuides
        Str(b, base.mDependentVisBranch);             // mDependentVisBranch
        Str(b, base.mDescriptiveName);                // mDescriptiveName
        PutU32(b, base.mFlags);                       // mFlags
        PutU32(b, base.mTaskID);                      // mTaskID
        if (base.mRule)
            RuleBytes::PutRule(b, *base.mRule);
        if (base.mStyles) { // a bare count, then the references, no blocks around them
            PutU32(b, static_cast<uint32_t>(base.mStyles->size()));
            for (const StyleRef& ref : *base.mStyles)
                PutStyleRef(b, ref);
        }
    });
}

struct Dialog {
    Base mBase;
    std::string mName{};
    std::vector<int32_t> mBranches{};
};

inline void PutDialog(Bytes& out, const Dialog& d)
{
    PutBase(out, d.mBase);
    Str(out, d.mName);      // mName
    Ids(out, d.mBranches);  // mBranches
}

struct Branch {
    Base mBase;
    std::string mName{};
    std::vector<int32_t> mItems{};
    int32_t mEnterItemID = 0;
    int32_t mExitItemID = 0;
    std::vector<int32_t> mEnterItems{};
    std::vector<int32_t> mExitItems{};
    std::string mEnterScript{};
    std::string mExitScript{};
    bool mPersistBGChore = true;
};

inline void PutBranch(Bytes& out, const Branch& br)
{
    PutBase(out, br.mBase);
    Str(out, br.mName);                                  // mName
    Ids(out, br.mItems);                                 // mItems
    PutU32(out, static_cast<uint32_t>(br.mEnterItemID)); // mEnterItemID
    PutU32(out, static_cast<uint32_t>(br.mExitItemID));  // mExitItemID
    Ids(out, br.mEnterItems);                            // mEnterItems
    Ids(out, br.mExitItems);                             // mExitItems
    Str(out, br.mEnterScript);                           // mEnterScript
    Str(out, br.mExitScript);                            // mExitScript
    Bool(out, br.mPersistBGChore);                       // mPersistBGChore
}

struct Item {
    Base mBase;
    std::vector<int32_t> mExchanges{};
    std::string mName{};
    int32_t mDispText = -1;
    int32_t mPlaybackMode = 0;
    std::string mEnterScript{};
    std::string mExitScript{};
    int32_t mExitTrigger = 0;
    std::string mBranchLink{};
    bool mbSpoken = true;
    bool mbFallbackModeOn = false;
    int32_t mFallbackInput = 0;
    bool mbReset = false;
    bool mbAllowAutoActing = true;
    bool mbCutscene = false;
    std::string mTexture{};
    uint64_t mUserDataCrc = 0;
};

inline void PutItem(Bytes& out, const Item& it)
{
    PutBase(out, it.mBase);
    Ids(out, it.mExchanges);                                 // mExchanges
    Str(out, it.mName);                                      // mName
    Proxy(out, it.mDispText);                                // mDispTextProxy
    Block(out, [&](Bytes& b) {                               // mPlaybackMode
        PutU32(b, static_cast<uint32_t>(it.mPlaybackMode));  // mVal
    });
    Str(out, it.mEnterScript);                               // mEnterScript
    Str(out, it.mExitScript);                                // mExitScript
    PutU32(out, static_cast<uint32_t>(it.mExitTrigger));     // mExitTrigger
    Str(out, it.mBranchLink);                                // mBranchLink
    Bool(out, it.mbSpoken);                                  // mbSpoken
    Bool(out, it.mbFallbackModeOn);                          // mbFallbackModeOn
    PutU32(out, static_cast<uint32_t>(it.mFallbackInput));   // mFallbackInput
    Bool(out, it.mbReset);                                   // mbResetCurExchangeOnBranchReEntry
    Bool(out, it.mbAllowAutoActing);                         // mbAllowAutoActing
    Bool(out, it.mbCutscene);                                // mbCutscene
    Str(out, it.mTexture);                                   // mhTexture
    RuleBytes::Sym(out, it.mUserDataCrc);                    // mUserData
}

struct NoteEntry {
    int32_t mID;
    std::string mAuthor{};
    std::string mCategory{};
    std::string mText{};
};

struct NoteData {
    int32_t mNext;
    int32_t mID;
    std::string mName{};
    std::vector<NoteEntry> mEntries{};
};

// A note: generator and owner bases, name, entry count, entries (owner base,
// author, stamp, category, text).
inline void PutNote(Bytes& out, const NoteData& note)
{
    Block(out, [&](Bytes& b) { PutU32(b, static_cast<uint32_t>(note.mNext)); });
    Block(out, [&](Bytes& b) { PutU32(b, static_cast<uint32_t>(note.mID)); });
    Str(out, note.mName);
    PutU32(out, static_cast<uint32_t>(note.mEntries.size()));
    for (const NoteEntry& e : note.mEntries) {
        Block(out, [&](Bytes& b) { PutU32(b, static_cast<uint32_t>(e.mID)); });
        Str(out, e.mAuthor);
        Block(out, [&](Bytes& b) {
            // 12:34:56 on 1 March 2024, a Friday, day 60 of the year.
            for (uint8_t v : {56, 34, 12, 1, 2, 124, 5})
                b.push_back(v);
            b.push_back(60);
            b.push_back(0);
            b.push_back(0);
        });
        Str(out, e.mCategory);
        Str(out, e.mText);
    }
}

struct Exchange {
    Base mBase;
    std::vector<std::pair<int32_t, int32_t>> mElems{}; // id, type (1 line, 2 note)
    std::string mBranchLink{};
    std::string mEnterScript{};
    std::string mExitScript{};
    int32_t mDispText = -1;
    int32_t mExitTrigger = 0;
    std::string mChore{};
    std::string mTexture{};
    int32_t mNextNoteID = 1;
    std::vector<NoteData> mNotes{}; // ascending id
};

inline void PutExchange(Bytes& out, const Exchange& ex)
{
    PutBase(out, ex.mBase);
    Block(out, [&](Bytes& b) { // mElems: count, then mID and mType of each
        PutU32(b, static_cast<uint32_t>(ex.mElems.size()));
        for (auto [id, type] : ex.mElems) {
            PutU32(b, static_cast<uint32_t>(id));
            PutU32(b, static_cast<uint32_t>(type));
        }
    });
    Str(out, ex.mBranchLink);                             // mBranchLink
    Str(out, ex.mEnterScript);                            // mEnterScript
    Str(out, ex.mExitScript);                             // mExitScript
    Proxy(out, ex.mDispText);                             // mDispTextProxy
    PutU32(out, static_cast<uint32_t>(ex.mExitTrigger));  // mExitTrigger
    Str(out, ex.mChore);                                  // mhChore
    Str(out, ex.mTexture);                                // mhTexture
    Block(out, [&](Bytes& b) {                            // mNotes
        Block(b, [&](Bytes& g) { PutU32(g, static_cast<uint32_t>(ex.mNextNoteID)); }); // generator
        PutU32(b, static_cast<uint32_t>(ex.mNotes.size()));
        for (const NoteData& note : ex.mNotes)
            PutNote(b, note);
    });
}

struct Line {
    Base mBase;
    int32_t mLangID;
};

inline void PutLine(Bytes& out, const Line& l)
{
    PutBase(out, l.mBase);
    Proxy(out, l.mLangID); // mLangResProxy
}

struct TextData {
    Base mBase;
    std::string mName{};
    int32_t mLangID;
};

inline void PutText(Bytes& out, const TextData& t)
{
    PutBase(out, t.mBase);
    Str(out, t.mName);     // mName
    Proxy(out, t.mLangID); // mLangResProxy
}

struct Resource {
    int32_t mCounters[7] = {1, 1, 1, 1, 1, 1, 1}; // dialogs ... texts, chores
    std::vector<int32_t> mDialogs{};
    std::vector<int32_t> mSoloItems{};
    std::vector<int32_t> mTexts{};
    int32_t mProjectID = -1;
    std::string mResourcePath{};
    uint32_t mTaskID = 0;
    std::vector<std::pair<int32_t, Dialog>> mResDialogs{}; // ascending ids
    std::vector<std::pair<int32_t, Branch>> mResBranches{};
    std::vector<std::pair<int32_t, Item>> mResItems{};
    std::vector<std::pair<int32_t, Exchange>> mResExchanges{};
    std::vector<std::pair<int32_t, Line>> mResLines{};
    std::vector<std::pair<int32_t, TextData>> mResTexts{};
};

template <class T, class Put>
void Section(Bytes& out, const std::vector<std::pair<int32_t, T>>& elements, Put put)
{
    for (const auto& [id, element] : elements)
        PutU32(out, static_cast<uint32_t>(id));
    for (const auto& [id, element] : elements)
        put(out, element);
}

inline Bytes ResourceBody(const Resource& r)
{
    Bytes out;
    for (int32_t counter : r.mCounters) // miNextDialogID ... miNextChoreID
        PutU32(out, static_cast<uint32_t>(counter));
    Ids(out, r.mDialogs);                              // mDialogs
    Ids(out, r.mSoloItems);                            // mSoloItems
    Ids(out, r.mTexts);                                // mTexts
    PutU32(out, static_cast<uint32_t>(r.mProjectID));  // mProjectID
    Str(out, r.mResourcePath);                         // mResourcePath
    PutU32(out, r.mTaskID);                            // mTaskID
    for (size_t count : {r.mResDialogs.size(), r.mResBranches.size(), r.mResItems.size(), r.mResExchanges.size(),
                         r.mResLines.size(), r.mResTexts.size()})
        PutU32(out, static_cast<uint32_t>(count));
    Section(out, r.mResDialogs, PutDialog);
    Section(out, r.mResBranches, PutBranch);
    Section(out, r.mResItems, PutItem);
    Section(out, r.mResExchanges, PutExchange);
    Section(out, r.mResLines, PutLine);
    Section(out, r.mResTexts, PutText);
    return out;
}

} // namespace DialogBytes
