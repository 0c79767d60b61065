// Hand-made language database files ("landb"), byte by byte from the stored
// layout, independent of the engine's writer. A member-wise type writes its
// members in order; a member whose type is not a plain value (strings,
// handles, containers, bases, records) sits in a block: a u32 size that counts
// itself, then the member's bytes. Containers write a u32 count, then their
// elements (map: key, value) without blocks of their own.
#pragma once

#include "lang/LanguageDescriptions.h"
#include "meta/MetaStreamFixtures.h"
#include "meta/SerializedVersionInfo.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace LangFixture {

using Bytes = MetaStreamFixture::Bytes;
using MetaStreamFixture::PutU32;

struct Variant {
    std::string mPrefix;
    std::string mText;
    uint32_t mTag = 0;
};

struct Line {
    uint32_t mID = 0;
    uint32_t mAlias = 0;
    uint32_t mFlags = 0;
    std::string mAnimation;
    std::string mVoice;
    std::vector<Variant> mVariants;
    float mLengthOverride = 0.0f;
    Variant mResolved;
};

struct Database {
    int32_t mID = -1;
    int32_t mNextID = 1;
    std::vector<Line> mLines;
    // Localization name and index.
    std::vector<std::pair<std::string, int32_t>> mRegistry;
    uint32_t mFlags = 0;
    uint32_t mProjectID = 0;
    std::vector<std::pair<uint32_t, int32_t>> mRanges;
};

// Appends a block: the u32 size (itself included), then what fill writes.
template <class Fill>
void Block(Bytes& out, Fill fill)
{
    const size_t at = out.size();
    PutU32(out, 0);
    fill(out);
    const uint32_t size = static_cast<uint32_t>(out.size() - at);
    std::memcpy(&out[at], &size, 4);
}

inline void Text(Bytes& out, const std::string& text)
{
    MetaStreamFixture::PutText(out, text);
}

inline void Float(Bytes& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

// LanguageResLocal: prefix, text, tag.
inline void PutVariant(Bytes& out, const Variant& v)
{
    Block(out, [&](Bytes& b) { Text(b, v.mPrefix); });
    Block(out, [&](Bytes& b) { Text(b, v.mText); });
    Block(out, [&](Bytes& b) { PutU32(b, v.mTag); });
}

// LanguageRes: id, alias, animation, voice, variants, length, resolved
// variant, flags.
inline void PutLine(Bytes& out, const Line& line)
{
    PutU32(out, line.mID);
    PutU32(out, line.mAlias);
    Block(out, [&](Bytes& b) { Text(b, line.mAnimation); });
    Block(out, [&](Bytes& b) { Text(b, line.mVoice); });
    Block(out, [&](Bytes& b) {
        PutU32(b, static_cast<uint32_t>(line.mVariants.size()));
        for (const Variant& v : line.mVariants)
            PutVariant(b, v);
    });
    Float(out, line.mLengthOverride);
    Block(out, [&](Bytes& b) { PutVariant(b, line.mResolved); });
    PutU32(out, line.mFlags);
}

// LanguageDB: owner id, generator, lines by id, registry, flags, project,
// expanded ranges. Lines must be given in ascending id order.
inline Bytes Body(const Database& db)
{
    Bytes out;
    Block(out, [&](Bytes& b) { PutU32(b, static_cast<uint32_t>(db.mID)); });
    Block(out, [&](Bytes& b) { PutU32(b, static_cast<uint32_t>(db.mNextID)); });
    Block(out, [&](Bytes& b) {
        PutU32(b, static_cast<uint32_t>(db.mLines.size()));
        for (const Line& line : db.mLines) {
            PutU32(b, line.mID);
            PutLine(b, line);
        }
    });
    Block(out, [&](Bytes& b) {
        std::vector<std::pair<std::string, int32_t>> byName = db.mRegistry;
        std::sort(byName.begin(), byName.end());
        std::vector<std::pair<int32_t, std::string>> byIndex;
        for (const auto& [name, index] : byName)
            byIndex.emplace_back(index, name);
        std::sort(byIndex.begin(), byIndex.end());
        Block(b, [&](Bytes& m) {
            PutU32(m, static_cast<uint32_t>(byName.size()));
            for (const auto& [name, index] : byName) {
                Text(m, name);
                PutU32(m, static_cast<uint32_t>(index));
            }
        });
        Block(b, [&](Bytes& m) {
            PutU32(m, static_cast<uint32_t>(byIndex.size()));
            for (const auto& [index, name] : byIndex) {
                PutU32(m, static_cast<uint32_t>(index));
                Text(m, name);
            }
        });
    });
    PutU32(out, db.mFlags);
    PutU32(out, db.mProjectID);
    Block(out, [&](Bytes& b) {
        PutU32(b, static_cast<uint32_t>(db.mRanges.size()));
        for (const auto& [project, database] : db.mRanges) {
            PutU32(b, project);
            PutU32(b, static_cast<uint32_t>(database));
        }
    });
    return out;
}

template <class T>
MetaStreamFixture::Entry EntryOf(const char* name)
{
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    return {name, type->mHash, type->GetSerializedVersionInfo()->mVersionCrc};
}

// The class table: every type that the file's member-wise parts use.
inline std::vector<MetaStreamFixture::Entry> Entries()
{
    return {EntryOf<LanguageDB>("class LanguageDB"),
            EntryOf<UID::Owner>("class UID::Owner"),
            EntryOf<UID::Generator>("class UID::Generator"),
            EntryOf<LanguageRes>("class LanguageRes"),
            EntryOf<LanguageResLocal>("class LanguageResLocal"),
            EntryOf<LocalizeInfo>("class LocalizeInfo"),
            EntryOf<LocalizationRegistry>("class LocalizationRegistry"),
            EntryOf<ProjectDatabaseIDPair>("class ProjectDatabaseIDPair"),
            EntryOf<Flags>("class Flags")};
}

// A record of a game language database ("langdb").
struct Record {
    int32_t mID = 0;
    std::string mPrefix;
    std::string mText;
    std::string mAnimation;
    std::string mVoice;
    bool mShared = false;
    bool mAllowSharing = true;
    bool mNoAnim = false;
    uint32_t mFlags = 0;
};

// LanguageDatabase: its records by id (given in ascending order); each
// record: id, prefix, text, animation, voice, the three bools (one byte,
// '1' or '0'), flags.
inline Bytes GameBody(const std::vector<Record>& records)
{
    Bytes out;
    Block(out, [&](Bytes& b) {
        PutU32(b, static_cast<uint32_t>(records.size()));
        for (const Record& r : records) {
            PutU32(b, static_cast<uint32_t>(r.mID));
            PutU32(b, static_cast<uint32_t>(r.mID));
            Block(b, [&](Bytes& m) { Text(m, r.mPrefix); });
            Block(b, [&](Bytes& m) { Text(m, r.mText); });
            Block(b, [&](Bytes& m) { Text(m, r.mAnimation); });
            Block(b, [&](Bytes& m) { Text(m, r.mVoice); });
            for (bool flag : {r.mShared, r.mAllowSharing, r.mNoAnim})
                b.push_back(flag ? '1' : '0');
            PutU32(b, r.mFlags);
        }
    });
    return out;
}

inline std::string GameFile(const std::vector<Record>& records)
{
    const Bytes file = MetaStreamFixture::File(
        MetaStreamFixture::kMBIN,
        {EntryOf<LanguageDatabase>("class LanguageDatabase"), EntryOf<LanguageResource>("class LanguageResource"),
         EntryOf<Flags>("class Flags")},
        GameBody(records));
    return std::string(file.begin(), file.end());
}

// One id set of the lookup map ("llm").
struct IDSet {
    uint32_t mMin = 0;
    uint32_t mMax = 0;
    std::vector<uint32_t> mIDs;  // ascending
    std::string mDlg;
};

// LanguageLookupMap: its sets; each set: range (min, max; a plain record,
// no block), single ids, the graph's name.
inline Bytes LookupBody(const std::vector<IDSet>& sets)
{
    Bytes out;
    Block(out, [&](Bytes& b) {
        PutU32(b, static_cast<uint32_t>(sets.size()));
        for (const IDSet& set : sets) {
            PutU32(b, set.mMin);
            PutU32(b, set.mMax);
            Block(b, [&](Bytes& m) {
                PutU32(m, static_cast<uint32_t>(set.mIDs.size()));
                for (uint32_t id : set.mIDs)
                    PutU32(m, id);
            });
            Block(b, [&](Bytes& m) { Text(m, set.mDlg); });
        }
    });
    return out;
}

inline std::vector<MetaStreamFixture::Entry> LookupEntries()
{
    return {EntryOf<LanguageLookupMap>("class LanguageLookupMap"),
            EntryOf<LanguageLookupMap::DlgIDSet>("class LanguageLookupMap::DlgIDSet"),
            EntryOf<TRange<ULong32>>("class TRange<unsigned long>")};
}

inline std::string LookupFile(const std::vector<IDSet>& sets)
{
    const Bytes file = MetaStreamFixture::File(MetaStreamFixture::kMBIN, LookupEntries(), LookupBody(sets));
    return std::string(file.begin(), file.end());
}

inline std::string File(const Database& db)
{
    const Bytes file = MetaStreamFixture::File(MetaStreamFixture::kMBIN, Entries(), Body(db));
    return std::string(file.begin(), file.end());
}

} // namespace LangFixture
