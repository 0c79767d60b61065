// Save-game tests: scenes and agents over a fresh object cache, a scratch
// user folder mounted as the file system's user directory (and searched, so
// restores find their saves), the shell's hooks replaced by recorders, and a
// reader of save files written from the file layout alone.
#pragma once

#include "GameApp/EngineHooks.h"
#include "GameApp/SaveGame.h"
#include "GameApp/SaveGameDescriptions.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaStreamFixtures.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/SerializedVersionInfo.h"
#include "render/Z4Texture.h"
#include "render/Z4TextureDescriptions.h"
#include "scene/SceneTestSupport.h"
#include "support/ScratchFolder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace SaveGameTest {

using Bytes = std::vector<uint8_t>;
namespace Layout = MetaStreamFixture;

// What the shell asked of the subsystems it does not own.
inline std::vector<std::string> sHookCalls;

// ---- The file layout, read and written by hand ---------------------------------

struct AgentRecord {
    std::string mName;
    float mPosition[3] = {};
    float mQuaternion[4] = {0, 0, 0, 1};
    // Stored as one character, '1' or '0', rather than as a binary 0 or 1.
    bool mbAttached = false;
    std::string mAttachedToAgent;
    // In the file this is a Symbol: the 64-bit CRC followed by a u32 zero for its empty debug
    // text.
    uint64_t mAttachedToNode = 0;
};

// One property set as stored: version, flags, parent names, then the keys of
// one int group (the only kind these tests store).
struct SetRecord {
    uint32_t mVersion = 0;
    // The writer stores the run-time flag with the set.
    uint32_t mFlags = PropertySet::eRuntimeSet;
    std::vector<std::string> mParents;
    // Pairs of key CRC and value in stored order. A vector rather than a map, so order and
    // duplicate keys stay visible to a test.
    std::vector<std::pair<uint64_t, int32_t>> mIntKeys;
    // Whole groups of other types, stored after the int group.
    std::vector<Bytes> mOtherGroups;
};

// Serves both directions: ReadSaveFile fills it and MakeSaveFile writes a file from it. The writer
// ignores mPadding, mPictureOffset and mbOk, which only carry what a read found.
struct SaveRecord {
    std::string mLuaDoFile;
    std::vector<AgentRecord> mAgents;
    std::vector<std::string> mRuntimeNames;
    std::vector<std::string> mAdditionalNames;
    // One set for each runtime name, then one for each additional name. With two runtime names and
    // one additional name, mSets[2] belongs to the additional one. MakeSaveFile does not check
    // that the counts agree.
    std::vector<SetRecord> mSets;
    Bytes mPadding;
    // The picture's stream and the trailer's offset; empty without a picture.
    Bytes mPicture;
    uint32_t mPictureOffset = 0;
    // Stays false until the whole body has been read, so check it before trusting the other
    // fields.
    bool mbOk = false;
};

// Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0f.
inline float FloatOf(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

inline uint32_t BitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A block's content: the u32 size counts its own 4 bytes.
inline Bytes Block(Layout::Cursor& in)
{
    const uint32_t size = in.U32();
    // A size of 4 is a valid empty block. Below 4 the unsigned subtraction would wrap to a huge
    // length, so the cursor is marked bad instead.
    return size >= 4 ? in.Take(size - 4) : (in.mbOk = false, Bytes());
}

inline std::string BlockText(Layout::Cursor& in)
{
    const Bytes block = Block(in);
    Layout::Cursor inner{block};
    std::string text = inner.Text();
    // The text must fill its block exactly. The inner cursor's failure is passed to the outer one,
    // so callers have a single flag to check.
    in.mbOk &= inner.mbOk && inner.Left() == 0;
    return text;
}

// Reads one block holding a count and then that many texts. The names keep their stored order, so
// a test can also check how the set was sorted.
inline std::vector<std::string> TextSet(Layout::Cursor& in)
{
    const Bytes block = Block(in);
    Layout::Cursor inner{block};
    std::vector<std::string> names(inner.U32());
    for (std::string& name : names)
        name = inner.Text();
    in.mbOk &= inner.mbOk && inner.Left() == 0;
    return names;
}

// Version and flags lie bare in the stream; the parents and the keys each follow in a block of
// their own. A failure is reported through the cursor, and the set returned may then be only
// partly filled.
inline SetRecord ReadSet(Layout::Cursor& in)
{
    SetRecord set;
    set.mVersion = in.U32();
    set.mFlags = in.U32();
    {
        const Bytes parents = Block(in);
        Layout::Cursor inner{parents};
        set.mParents.resize(inner.U32());
        for (std::string& parent : set.mParents)
            parent = inner.Text();
        in.mbOk &= inner.mbOk && inner.Left() == 0;
    }
    const Bytes keys = Block(in);
    Layout::Cursor inner{keys};
    const uint32_t groups = inner.U32();
    for (uint32_t g = 0; g < groups && inner.mbOk; ++g) {
        const uint64_t type = inner.U64();
        inner.U32(); // the type's debug text, empty
        const uint32_t count = inner.U32();
        // A group stores no byte size, so one of an unknown type cannot be stepped over and the
        // read fails here. Sets written with mOtherGroups therefore do not read back through this
        // function.
        if (type != MetaClassDescriptionStore<int>::Get()->GetDescriptionSymbol().mCrc64) {
            inner.mbOk = false;
            break;
        }
        for (uint32_t k = 0; k < count && inner.mbOk; ++k) {
            const uint64_t key = inner.U64();
            // The key is a Symbol too, so its empty debug text sits between the CRC and the value.
            inner.U32();
            set.mIntKeys.emplace_back(key, static_cast<int32_t>(inner.U32()));
        }
    }
    in.mbOk &= inner.mbOk && inner.Left() == 0;
    return set;
}

// A whole save file taken apart from its layout alone.
inline SaveRecord ReadSaveFile(const Bytes& file)
{
    SaveRecord save;
    Bytes bodyFile = file;
    // The trailer is the last 8 bytes, offset then tag. The size check comes first because size()
    // - 8 would wrap on a shorter file.
    if (file.size() >= 8) {
        Layout::Cursor tail{file};
        tail.mAt = file.size() - 8;
        const uint32_t offset = tail.U32();
        // The tag tells a trailer from ordinary stream bytes, and the bound keeps the slices below
        // inside the file. With a 1000-byte stream and a 200-byte picture the file has 1208 bytes,
        // the offset is 1000 and the picture is bytes 1000 to 1199.
        if (tail.U32() == SaveGame::kPictureTag && offset <= file.size() - 8) {
            save.mPictureOffset = offset;
            bodyFile.assign(file.begin(), file.begin() + offset);
            save.mPicture.assign(file.begin() + offset, file.end() - 8);
        }
    }
    const Layout::Parsed parsed = Layout::Parse(bodyFile);
    // The picture fields may already be filled at this point, but mbOk is still false.
    if (!parsed.mbOk)
        return save;
    Layout::Cursor in{parsed.mBody};
    save.mLuaDoFile = BlockText(in);
    {
        const Bytes agents = Block(in);
        Layout::Cursor inner{agents};
        save.mAgents.resize(inner.U32());
        for (AgentRecord& agent : save.mAgents) {
            agent.mName = BlockText(inner);
            for (float& v : agent.mPosition)
                v = FloatOf(inner.U32());
            for (float& v : agent.mQuaternion)
                v = FloatOf(inner.U32());
            const Bytes flag = inner.Take(1);
            // Any character other than '1' reads as not attached.
            agent.mbAttached = !flag.empty() && flag[0] == '1';
            agent.mAttachedToAgent = BlockText(inner);
            agent.mAttachedToNode = inner.U64();
            inner.U32(); // the Symbol's debug text, empty
        }
        in.mbOk &= inner.mbOk && inner.Left() == 0;
    }
    save.mRuntimeNames = TextSet(in);
    save.mAdditionalNames = TextSet(in);
    // The file gives no count for the sets; it follows from the two name lists just read. The loop
    // ends at the first bad set, which is still appended.
    for (size_t i = 0; i < save.mRuntimeNames.size() + save.mAdditionalNames.size() && in.mbOk; ++i)
        save.mSets.push_back(ReadSet(in));
    // Takes whatever follows the last set without checking its length here, so a test can compare
    // it with the expected padding.
    save.mPadding = in.Take(in.Left());
    save.mbOk = in.mbOk;
    return save;
}

// The inverse of Block: empty content is written as the bare size 4.
inline void PutBlock(Bytes& out, const Bytes& content)
{
    Layout::PutU32(out, static_cast<uint32_t>(content.size() + 4));
    Layout::PutBytes(out, content);
}

inline void PutBlockText(Bytes& out, const std::string& text)
{
    Bytes content;
    Layout::PutText(content, text);
    PutBlock(out, content);
}

inline void PutSymbol(Bytes& out, uint64_t crc)
{
    Layout::PutU64(out, crc);
    Layout::PutU32(out, 0);
}

// Mirrors ReadSet field by field, so a change to the layout has to be made in both.
inline Bytes SetBytes(const SetRecord& set)
{
    Bytes out;
    Layout::PutU32(out, set.mVersion);
    Layout::PutU32(out, set.mFlags);
    // Built in a separate buffer because the block's size is written ahead of its content.
    Bytes parents;
    Layout::PutU32(parents, static_cast<uint32_t>(set.mParents.size()));
    for (const std::string& parent : set.mParents)
        Layout::PutText(parents, parent);
    PutBlock(out, parents);
    Bytes keys;
    // The int group counts only when it has keys: two int keys and one other group give 2, an
    // empty set gives 0.
    Layout::PutU32(keys, (set.mIntKeys.empty() ? 0 : 1) + static_cast<uint32_t>(set.mOtherGroups.size()));
    if (!set.mIntKeys.empty()) {
        PutSymbol(keys, MetaClassDescriptionStore<int>::Get()->GetDescriptionSymbol().mCrc64);
        Layout::PutU32(keys, static_cast<uint32_t>(set.mIntKeys.size()));
        for (const auto& [key, value] : set.mIntKeys) {
            PutSymbol(keys, key);
            Layout::PutU32(keys, static_cast<uint32_t>(value));
        }
    }
    // Copied as they are, so each must already hold its type symbol, its count and its entries.
    for (const Bytes& group : set.mOtherGroups)
        Layout::PutBytes(keys, group);
    PutBlock(out, keys);
    return out;
}

template <class T>
Layout::Entry EntryOf()
{
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    Layout::Entry entry;
    entry.mCrc = type->mHash;
    // Taken from the running type descriptions, so the entry follows the current version of the
    // type instead of a fixed number.
    entry.mVersion = type->GetSerializedVersionInfo()->mVersionCrc;
    return entry;
}

// A save file from the layout: the scrambled stream of the body, then
// (optionally) a picture stream and the trailer.
inline Bytes MakeSaveFile(const SaveRecord& save)
{
    Bytes body;
    PutBlockText(body, save.mLuaDoFile);
    Bytes agents;
    Layout::PutU32(agents, static_cast<uint32_t>(save.mAgents.size()));
    for (const AgentRecord& agent : save.mAgents) {
        PutBlockText(agents, agent.mName);
        for (float v : agent.mPosition)
            Layout::PutU32(agents, BitsOf(v));
        for (float v : agent.mQuaternion)
            Layout::PutU32(agents, BitsOf(v));
        agents.push_back(agent.mbAttached ? '1' : '0');
        PutBlockText(agents, agent.mAttachedToAgent);
        PutSymbol(agents, agent.mAttachedToNode);
    }
    PutBlock(body, agents);
    // Runtime names go first, the order in which ReadSaveFile takes them.
    for (const std::vector<std::string>* names : {&save.mRuntimeNames, &save.mAdditionalNames}) {
        Bytes set;
        Layout::PutU32(set, static_cast<uint32_t>(names->size()));
        for (const std::string& name : *names)
            Layout::PutText(set, name);
        PutBlock(body, set);
    }
    for (const SetRecord& set : save.mSets)
        Layout::PutBytes(body, SetBytes(set));
    body.insert(body.end(), SaveGame::kPaddingSize, 0);
    const std::vector<Layout::Entry> entries = {
        EntryOf<SaveGame>(), EntryOf<String>(), EntryOf<DCArray<SaveGame::AgentInfo>>(),
        EntryOf<SaveGame::AgentInfo>(), EntryOf<Vector3>(), EntryOf<Quaternion>(), EntryOf<bool>(),
        EntryOf<Symbol>(), EntryOf<Set<String>>(), EntryOf<PropertySet>(), EntryOf<Flags>(), EntryOf<int>(),
        EntryOf<List<Handle<PropertySet>>>()};
    Bytes file = Layout::File(Layout::kScrambledMTRE, entries, body);
    if (!save.mPicture.empty()) {
        // Taken before the picture is appended, so it is both the stream's length and the
        // picture's start.
        const uint32_t offset = static_cast<uint32_t>(file.size());
        Layout::PutBytes(file, save.mPicture);
        Layout::PutU32(file, offset);
        Layout::PutU32(file, SaveGame::kPictureTag);
    }
    return file;
}

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline std::string ToText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ---- The engine around a save ------------------------------------------------------

class SaveFixture : public SceneTest::Fixture {
protected:
    void SetUp() override
    {
        SceneTest::Fixture::SetUp();
        Meta::RegisterMetaTypes();
        sHookCalls.clear();
        // Starts from default hooks, so none set by an earlier test survives; the ones below are
        // then replaced.
        EngineHooks::Get() = EngineHooks();
        EngineHooks& hooks = EngineHooks::Get();
        hooks.mpGetCurrentScriptName = [] { return String("chapter1.lua"); };
        hooks.mpRequestLoadScript = [](const String& name, bool loaded) {
            sHookCalls.push_back(std::string("load ") + name.c_str() + (loaded ? " loaded" : " fresh"));
        };
        hooks.mpScriptManagerShutdown = [] { sHookCalls.push_back("scripts down"); };
        // Sets only a size and a name and reports success; no pixels are supplied.
        hooks.mpCaptureScreen = [](Z4Texture& texture) {
            texture.mWidth = 256;
            texture.mHeight = 256;
            texture.mName = "screen";
            return true;
        };
        mScratch.MakeFolder("user");
        DirectoryWin32::ResetSymbolCache();
        mFileSys = std::make_unique<FileSysBase>();
        mUser = std::make_unique<DirectoryWin32>(String(UserPath().c_str()), true);
        mFileSys->AddDirectory(mUser.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eUserDirectory, mUser.get());
        // Both named directories point at the one scratch folder.
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mUser.get());
    }
    void TearDown() override
    {
        // This state is reached through static functions and would outlive the fixture, so it is
        // cleared for the next test.
        SaveGame::SetPendingRestore(String());
        SaveGame::GetRestoredRecord() = SaveGame();
        SaveGame::ClearRuntimeProperties(true);
        SceneTest::Fixture::TearDown();
        // Reset only after the base teardown, so hook calls made during that still reach the
        // recorders.
        EngineHooks::Get() = EngineHooks();
        mFileSys->Shutdown();
        // The file system was given a raw pointer, and mUser is destroyed before mFileSys, so the
        // directory is taken out first.
        mFileSys->RemoveDirectoryA(mUser.get());
    }
    // The user folder as the engine spells it.
    std::string UserPath() const
    {
        std::string text = (mScratch.Root() / "user").string();
        std::replace(text.begin(), text.end(), '/', '\\');
        return text + '\\';
    }
    Bytes ReadUserFile(const std::string& name) const { return ToBytes(mScratch.Read("user/" + name)); }
    void WriteUserFile(const std::string& name, const Bytes& bytes) const { mScratch.Write("user/" + name, ToText(bytes)); }

    static Handle<PropertySet> RuntimeSet(const char* name, std::initializer_list<std::pair<const char*, int>> keys)
    {
        Handle<PropertySet> set = PropertySet::GetOrCreateHandle(String(name));
        for (const auto& [key, value] : keys)
            set->SetKeyValue<int>(Symbol(key), &value, true);
        return set;
    }

    // Declared first and so destroyed last: the folder outlasts the directory and the file system
    // that use it.
    TestSupport::ScratchFolder mScratch{"saves"};
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mUser;
};

} // namespace SaveGameTest
