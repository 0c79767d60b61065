/*
 * Writes the running game to a .save file and starts a game again from one. Write gathers agent
 * placements and the names of the run-time property sets in a record, then serializes the record,
 * the sets in the order of their names, zero padding and, if asked, a picture with an eight-byte
 * trailer. The readers walk the same order, since the names in the record are what tells whose
 * data comes next. A restore takes two steps: a name is left pending, and Restore later tries the
 * file, tears the game down, fills the sets and requests the script. Placements wait in a static
 * record until their agents exist.
 */
#include "GameApp/SaveGame.h"

#include "GameApp/EngineHooks.h"
#include "dialog/classic/run/DialogManager.h"
#include "dialog/classic/run/DialogUI.h"
#include "GameApp/GameEngine.h"
#include "GameApp/SaveGameDescriptions.h"
#include "anim/PlaybackController.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "dialog/graph/DlgManager.h"
#include "filesys/FileInterface.h"
#include "filesys/FileMemory.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileSys_Directory.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "platform/Platform.h"
#include "platform/UserFiles.h"
#include "platform/os/OsPlayerTexts.h"
#include "render/Z4Texture.h"
#include "render/Z4TextureDescriptions.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"

#include <cstring>
#include <utility>
#include <vector>

const char* const SaveGame::kPictureName = "SaveLoadImage.d3dtx";

namespace {

// Empty means that nothing is pending. Restore clears it before it tries the name, so a refused
// save is not tried again on the next call.
String sPendingRestore;

using Bytes = std::vector<uint8_t>;

// Raises the storage-access count for its lifetime.
class StorageAccess {
public:
    StorageAccess() { GameEngine::SetStorageAccessActive(true); }
    ~StorageAccess() { GameEngine::SetStorageAccessActive(false); }
    // A copy would lower the count a second time for a single raise.
    StorageAccess(const StorageAccess&) = delete;
    StorageAccess& operator=(const StorageAccess&) = delete;
};

// The save's bracket: storage access, the platform's notices and no system
// exits while the file is written.
class SaveBracket {
public:
    // A scope object, because Write has many early returns and each of them must allow the system
    // exits again and give up storage access.
    SaveBracket() { SaveGame::BeginSave(); }
    ~SaveBracket() { SaveGame::EndSave(); }
    SaveBracket(const SaveBracket&) = delete;
    SaveBracket& operator=(const SaveBracket&) = delete;
};

// One function for both directions: the mode the stream was opened in decides whether the object
// is written or filled. The description is chosen from T at compile time, so T must be the
// object's real type.
template <class T>
MetaOpResult SerializeWith(T* object, MetaStream& stream)
{
    return Meta::PerformOperation(object, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpSerialize, &stream);
}

// The text after the last '\', else after the last '/'.
String FileNamePart(const String& name)
{
    return name.FileName();
}

// Entries flagged as removed stay in the key map and must not count: a map of three entries with
// one flagged gives 2.
int32_t OwnKeyCount(const PropertySet& set)
{
    int32_t count = 0;
    for (const PropertySet::KeyInfo& info : set.mKeyMap) {
        if ((info.mKeyFlags & PropertySet::KeyInfo::eKeyRemoved) == 0)
            ++count;
    }
    return count;
}

// Compares description pointers, so it matches exactly PropertySet. Callers need it before they
// cast a record's untyped object to PropertySet.
bool IsPropertySetRecord(const HandleObjectInfo* record)
{
    return record->GetObjectDescription() == MetaClassDescriptionStore<PropertySet>::Get();
}

// ---- Writing ---------------------------------------------------------------------------

void RecordAgents(SaveGame& record)
{
    LinkedList<Agent, 0>& agents = Agent::GetAllAgents();
    for (Agent* agent = agents.GetHead(); agent != nullptr; agent = agents.GetNext(agent)) {
        // The filters apply only to agents in a scene; an agent without one is recorded as it is.
        if (Scene* scene = agent->mpScene) {
            // The scene must still know the agent by its name symbol, or the agent is left out.
            if (scene->GetAgentInfo(agent->mNameSymbol) == nullptr)
                continue;
            // Stays false when the agent has no property set or the set has no such key, so by
            // default an agent is saved.
            bool transient = false;
            if (PropertySet* props = agent->mhProps.Get())
                props->GetKeyValue(AgentKeys::kTransient, &transient, true);
            if (transient || (*scene->GetSceneFlags() & Scene::eExcludeFromSaveGames) != 0)
                continue;
        }
        SaveGame::AgentInfo info;
        info.mAgentName = agent->GetName();
        if (Node* node = agent->mpNode.Get()) {
            // Position and rotation are relative to the parent node, so they mean something only
            // together with the attachment recorded below.
            info.mPosition = node->mLocalPos;
            info.mQuaternion = node->mLocalQuat;
            if (Node* parent = node->mpParent) {
                info.mbAttached = true;
                Agent* owner = parent->GetAgent();
                if (owner != nullptr) {
                    info.mAttachedToAgent = owner->GetName();
                    // The node's name is stored only when the parent is not its agent's main node.
                    // An object on a character's hand node stores the agent and the node; one on
                    // the main node stores the agent alone, and ApplyAgentPlacements reads the
                    // default symbol as the main node.
                    if (parent != owner->mpNode.Get())
                        info.mAttachedToNode = parent->mName;
                }
            }
        }
        record.mAgentInfo.Add(info);
    }
}

// The run-time sets worth saving. Keys equal to the inherited ones are
// dropped from the live sets on the way.
void RecordRuntimeSets(SaveGame& record)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (cache == nullptr)
        return;
    // The walk over the cache ends at a null pointer or at the cache's null record, whichever
    // comes first.
    HandleObjectInfo* const none = cache->GetNullRecord();
    for (HandleObjectInfo* info = cache->FirstCachedObject(); info != nullptr && info != none;
         info = cache->NextCachedObject()) {
        if (!IsPropertySetRecord(info) || info->HasFlags(HandleObjectInfo::eLoadFailed) ||
            info->GetObject() == nullptr)
            continue;
        PropertySet* set = static_cast<PropertySet*>(info->GetObject());
        if (!set->mPropertyFlags.Has(PropertySet::eRuntimeSet) || set->mPropertyFlags.Has(PropertySet::eNotInSaveGames))
            continue;
        // Has to come before the count, so that a set whose keys all equal its parents' counts 0
        // and is skipped.
        set->RemoveKeysMatchingParents();
        const int32_t own = OwnKeyCount(*set);
        if (own == 0)
            continue;
        bool visible = false, startVisible = false;
        // A set with one own key left is skipped when both visibility values are found and agree.
        // Visible true with start true is not saved; visible false with start true is. With a
        // second own key the set is saved whatever the two values are.
        if (own == 1 && set->GetKeyValue(AgentKeys::kRuntimeVisible, &visible, true) &&
            set->GetKeyValue(AgentKeys::kStartVisibility, &startVisible, true) && visible == startVisible)
            continue;
        record.mRuntimePropNames.insert(info->GetObjectName());
    }
}

// A set written without its parents; the live set keeps them.
void WriteSetWithoutParents(PropertySet* set, MetaStream& stream)
{
    // The swap takes the parent list out without copying it, and the second swap puts it back. In
    // between the live set has no parents, so nothing may return early between the two.
    List<Handle<PropertySet>> parents;
    parents.swap(set->mParentList);
    SerializeWith(set, stream);
    parents.swap(set->mParentList);
}

// The whole content of a memory file.
Bytes ContentOf(FileInterface& file)
{
    // Returns no bytes when the read comes up short; callers take an empty result as failure. The
    // file's position is left moved.
    Bytes bytes(static_cast<size_t>(file.GetSize()));
    file.Seek(0, FileInterface::eSeekBegin);
    if (!bytes.empty() && file.Read(bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()))
        bytes.clear();
    return bytes;
}

// The picture's stream, or nothing when no picture is cached.
Bytes PictureStream()
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (cache == nullptr || !cache->HasCachedObject(String(SaveGame::kPictureName)))
        return Bytes();
    Handle<Z4Texture> picture{String(SaveGame::kPictureName)};
    Z4Texture* texture = picture.Get();
    // A texture without width or height counts as no picture. The save is then written without one
    // rather than failing.
    if (texture == nullptr || !SaveGame::HoldsPicture(*texture))
        return Bytes();
    FileMemory file;
    MetaStream stream;
    if (!stream.Open(&file, eMetaStream_Write))
        return Bytes();
    SerializeWith(texture, stream);
    // The bytes are taken from the memory file only after the stream has closed without error,
    // because a stream may still hold data until then.
    if (!stream.Close())
        return Bytes();
    return ContentOf(file);
}

// Lowest byte first: 0x01020304 goes out as 04 03 02 01. ReadPicture reads the trailer straight
// into integers, which matches this on a little-endian machine.
void PutU32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Creates fileName in directory with exactly these bytes; a file that
// cannot be completed leaves the old one in place.
bool WriteWholeFile(FileSys_Directory* directory, const String& fileName, const Bytes& bytes)
{
    // Not tested for null: Write got the directory from this same file system, so it exists here.
    FileSysBase* fileSys = FileSysBase::Get();
    FileInterface* file = directory->OpenFile(fileName, FileInterface::eModeWrite);
    if (file == nullptr)
        return false;
    // CloseFile below is handed the file alone, so the file itself has to know its directory.
    if (file->GetDirectory() == nullptr)
        file->SetDirectory(directory);
    const int64_t size = static_cast<int64_t>(bytes.size());
    if (file->Write(bytes.data(), size) != size) {
        delete file; // never closed: nothing replaces the old file
        return false;
    }
    // The old file is replaced on closing, so a failed close is a failed save and is passed on.
    return fileSys->CloseFile(file);
}

// ---- Restoring ---------------------------------------------------------------------------

void TearDownGame()
{
    // Works from the users down to the data: dialogs, scenes, scripts, run-time sets and
    // controllers go first, and the cache is unloaded last, when those that could still use its
    // objects are gone.
    EngineHooks& hooks = EngineHooks::Get();
    // Without the hook the classic dialog system is taken to be the one running.
    const bool graphDialogs = hooks.mpIsDlg20SystemEnabled != nullptr && hooks.mpIsDlg20SystemEnabled();
    if (graphDialogs) {
        if (DlgManager* manager = DlgManager::Get())
            manager->StopAllDialogs();
    } else {
        DialogUI::Get().Reset();
        DialogManager::Get().Reset();
    }
    Scene::RemoveAll();
    if (hooks.mpScriptManagerShutdown != nullptr)
        hooks.mpScriptManagerShutdown();
    // With false, sets that others still hold lose their keys but stay non-purgeable.
    SaveGame::ClearRuntimeProperties(false);
    // Ended with their callbacks, so nothing waits on a controller of the
    // game that goes; the unreferenced ones are deleted.
    PlaybackController::KillAll();
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->UnloadAll();
}

// loaded tells the script side where the request comes from: true after a save has been read,
// false for a plain script start.
void RequestScript(const String& name, bool loaded)
{
    EngineHooks& hooks = EngineHooks::Get();
    if (hooks.mpRequestLoadScript != nullptr)
        hooks.mpRequestLoadScript(name, loaded);
}

void LogRestoredSet(const String& name)
{
    ConsoleLog(5) << "Restored from save game:  " << ShownPath(name) << "\n";
}

bool CanLoadScript(const String& name)
{
    EngineHooks& hooks = EngineHooks::Get();
    // Without the hook any name that is not empty is accepted; an empty one is refused either way.
    return !name.empty() && (hooks.mpCanLoadScript == nullptr || hooks.mpCanLoadScript(name));
}

// Whether the save of that name opens and reads through to its last set, and
// names a script that can be loaded.
bool CanRead(const String& name)
{
    // Another user's save (in a game folder others can write) is none of
    // this player's to play.
    FileSysBase* fileSys = FileSysBase::Get();
    FileSys_Directory* holder = fileSys != nullptr ? fileSys->FindDirectoryFor(name) : nullptr;
    if (holder != nullptr && UserFiles::IsAnotherUsersFile(holder->GetName() + name))
        return false;
    MetaStream stream;
    // ReportRefused tells the player.
    stream.SetOpenFailureLevel(2);
    if (!stream.Open(name, eMetaStream_Read))
        return false;
    // A full trial read into throwaway objects: the live sets are not touched, and the teardown
    // that follows in Restore cannot be undone.
    SaveGame record;
    DCArray<PropertySet*> sets;
    const bool ok = SaveGame::ReadBody(stream, record, &sets);
    // ReadBody hands over the sets it made even when it fails, so they are deleted before the
    // result is looked at.
    for (PropertySet* set : sets)
        delete set;
    stream.Close();
    return ok && CanLoadScript(record.mLuaDoFile);
}

// A restore that could start no script would leave an empty game running.
void ReportRefused(const String& name)
{
    ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextSaveNotLoaded, ShownPath(name).c_str()).c_str() << "\n";
    ConsoleLog(2) << "SaveGame::Restore" << ": Unable to restore \"" << ShownPath(name)
                  << "\"; the game goes on unchanged.\n";
}

// The file system's directory of a folder path: a top-level one or one
// of the named directories (the user's saves need not be searched).
FileSys_Directory* DirectoryOfFolder(FileSysBase& fileSys, const String& folder)
{
    if (folder.empty())
        return nullptr;
    if (FileSys_Directory* found = fileSys.FindDirectory(folder))
        return found;
    for (int32_t kind = 0; kind < FileSysBase::eDirectoryKindCount; ++kind) {
        const auto named = static_cast<FileSysBase::DirectoryKind>(kind);
        // The whole path has to match, ignoring case; a folder below a named directory does not
        // match here.
        if (fileSys.GetNamedDirectory(named) != nullptr && fileSys.GetNamedDirectoryPath(named).EqualsNoCase(folder))
            return fileSys.GetNamedDirectory(named);
    }
    return nullptr;
}

// Static, because the placements are needed after Restore has returned: agents are set up later
// and ApplyAgentPlacements reads them from here.
SaveGame& RestoredRecord()
{
    static SaveGame sRecord;
    return sRecord;
}

} // namespace

// ---- Writing ---------------------------------------------------------------------------

void SaveGame::SetSystemExitsAllowed(bool allowed)
{
    GameEngine::GetHardwareExitReset().SetExitAllowed(allowed);
    GameEngine::GetHardwareExitPower().SetExitAllowed(allowed);
    GameEngine::GetHardwareExitChannel().SetExitAllowed(allowed);
    GameEngine::GetHardwareExitManual().SetExitAllowed(allowed);
}

// Needs exactly one EndSave for each call, because storage access is counted.
void SaveGame::BeginSave()
{
    GameEngine::SetStorageAccessActive(true);
    if (Platform* platform = Platform::Get())
        platform->OnSaveGameBegin();
    SetSystemExitsAllowed(false);
}

void SaveGame::EndSave()
{
    if (Platform* platform = Platform::Get())
        platform->OnSaveGameEnd();
    SetSystemExitsAllowed(true);
    // Given up last, so that storage access also covers the platform's end notice.
    GameEngine::SetStorageAccessActive(false);
}

bool SaveGame::Write(const String& name, bool withPicture)
{
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->ManageMemory();
    SaveBracket bracket;

    FileSysBase* fileSys = FileSysBase::Get();
    FileSys_Directory* userDirectory = fileSys != nullptr ? fileSys->GetNamedDirectory(FileSysBase::eUserDirectory) : nullptr;
    // Only the file name is kept, so the save lands in the user's directory whatever folder was
    // passed: "old\slot1" becomes "slot1.save" there.
    String fileName = FileNamePart(name);
    if (userDirectory == nullptr || fileName.empty())
        return false;
    fileName.SetExtension(String("save"));

    SaveGame record;
    EngineHooks& hooks = EngineHooks::Get();
    if (hooks.mpGetCurrentScriptName != nullptr)
        record.mLuaDoFile = hooks.mpGetCurrentScriptName();
    RecordAgents(record);
    RecordRuntimeSets(record);

    // The body and the picture are made in memory; the file is then written
    // in one go, so a save is either all there or not changed at all.
    FileMemory bodyFile;
    MetaStream stream;
    if (!stream.Open(&bodyFile, eMetaStream_Write))
        return false;
    SerializeWith(&record, stream);
    // Run-time names first, then the additional ones. ReadBody and Restore take the sets in this
    // order, so a change here has to be made in both.
    for (const Set<String>* names : {&record.mRuntimePropNames, &record.mAdditionalPropNames}) {
        for (const String& setName : *names) {
            Handle<PropertySet> handle(setName);
            if (PropertySet* set = handle.Get())
                WriteSetWithoutParents(set, stream);
        }
    }
    // Zeros that close the body. ReadsWhole insists on the full count and on each byte being zero,
    // so a file cut off within them is recognised.
    const uint8_t padding[kPaddingSize] = {};
    stream.WriteBytes(padding, kPaddingSize);
    if (!stream.Close())
        return false;

    Bytes file = ContentOf(bodyFile);
    // Reading the memory file back failed; going on would replace a good save with an empty one.
    if (file.empty())
        return false;
    if (withPicture) {
        const Bytes picture = PictureStream();
        if (!picture.empty()) {
            // The picture starts where the body ends. With a body of 5000 bytes and a picture of
            // 3000, the trailer sits at 8000 and holds 5000 and the tag, and the file is 8008
            // bytes long.
            const uint32_t offset = static_cast<uint32_t>(file.size());
            file.insert(file.end(), picture.begin(), picture.end());
            PutU32(file, offset);
            PutU32(file, kPictureTag);
        }
    }
    if (!WriteWholeFile(userDirectory, fileName, file)) {
        // The player's line (the file and the reason) came from the file.
        ConsoleLog(2, "FileSystem") << "SaveGame::Write" << ": Unable to write \"" << ShownPath(fileName) << "\".\n";
        return false;
    }
    // Reached only once the save is on disk; a failed save leaves the stored preferences as they
    // were.
    GameEngine::SavePreferences();
    ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextGameSaved, ShownPath(fileName).c_str()).c_str() << "\n";
    ConsoleLog(2, "FileSystem") << "Created \"" << ShownPath(fileName) << "\".\n";
    return true;
}

// ---- Stored form ---------------------------------------------------------------------

bool SaveGame::ReadBody(MetaStream& stream, SaveGame& record, DCArray<PropertySet*>* sets)
{
    SerializeWith(&record, stream);
    if (stream.IsFailed())
        return false;
    for (const Set<String>* names : {&record.mRuntimePropNames, &record.mAdditionalPropNames}) {
        for (size_t i = 0; i < names->size(); ++i) {
            PropertySet* set = new PropertySet();
            SerializeWith(set, stream);
            // Added before the failure test, so the caller also gets the set whose read failed and
            // can delete it. Without a list the set is still read, because the stream has to move
            // past it.
            if (sets != nullptr)
                sets->Add(set);
            else
                delete set;
            // Tested after each set, so a cut-off file stops at the first failure instead of
            // running through the remaining names.
            if (stream.IsFailed())
                return false;
        }
    }
    return true;
}

bool SaveGame::ReadsWhole(FileInterface& file)
{
    const int64_t size = file.GetSize();
    if (size <= 0 || file.Seek(0, FileInterface::eSeekBegin) != 0)
        return false;
    // Where the body and its padding stop. It is kept outside the block because the stream must be
    // gone before the file is read directly again.
    int64_t end = 0;
    {
        MetaStream stream;
        if (!stream.Open(&file, eMetaStream_Read))
            return false;
        SaveGame record;
        DCArray<PropertySet*> sets;
        bool whole = ReadBody(stream, record, &sets);
        for (PropertySet* set : sets)
            delete set;
        uint8_t padding[kPaddingSize] = {};
        // Short or failed padding reads count as damage, as does any byte that is not zero.
        whole = whole && stream.ReadBytes(padding, kPaddingSize) == kPaddingSize && !stream.IsFailed();
        for (uint8_t byte : padding)
            whole = whole && byte == 0;
        end = stream.GetPosition();
        stream.Close();
        if (!whole)
            return false;
    }
    // A save without a picture ends exactly with its padding.
    if (end == size)
        return true;
    // Anything after the body is the picture, named by the trailer.
    uint32_t trailer[2] = {};
    // The offset must equal the end of the body, so no stray bytes can lie between body and
    // picture. With the body ending at 5000, a file of 5007 bytes is too short for a trailer; one
    // of 5008 gets past this test but is refused by ReadPicture, as its picture would have no
    // length.
    if (size - end < 8 || file.Seek(size - 8, FileInterface::eSeekBegin) != size - 8 || file.Read(trailer, 8) != 8 ||
        trailer[1] != kPictureTag || trailer[0] != end)
        return false;
    Z4Texture picture;
    return ReadPicture(file, picture);
}

// ---- Restoring ---------------------------------------------------------------------------

void SaveGame::SetPendingRestore(const String& name)
{
    sPendingRestore = name;
}

const String& SaveGame::GetPendingRestore()
{
    return sPendingRestore;
}

SaveGame& SaveGame::GetRestoredRecord()
{
    return RestoredRecord();
}

bool SaveGame::Restore()
{
    if (sPendingRestore.empty())
        return false;
    // A script name in place of a save starts that script afresh: no record is read, and the
    // request says that nothing was loaded.
    if (sPendingRestore.GetExtension() == String("lua")) {
        const String script = sPendingRestore;
        sPendingRestore = String();
        if (!CanLoadScript(script)) {
            ReportRefused(script);
            return false;
        }
        TearDownGame();
        RequestScript(script, false);
        return true;
    }

    // Copied before the pending name is cleared; the rest of the method works on the copy.
    String name = sPendingRestore;
    sPendingRestore = String();
    name.SetExtension(String("save"));
    StorageAccess access;
    // A save that cannot be read leaves the running game alone.
    if (!CanRead(name)) {
        ReportRefused(name);
        return false;
    }
    TearDownGame();

    MetaStream stream;
    if (!stream.Open(name, eMetaStream_Read))
        return false;
    SaveGame& record = RestoredRecord();
    // Drops the record of an earlier restore, so its placements and their applied marks do not
    // carry over.
    record = SaveGame();
    SerializeWith(&record, stream);
    if (stream.IsFailed())
        return false;
    for (const String& setName : record.mRuntimePropNames) {
        // After the teardown a run-time set may no longer exist, so it is created under its saved
        // name.
        Handle<PropertySet> handle = PropertySet::GetOrCreateHandle(setName);
        PropertySet* set = handle.Get();
        PropertySet scratch;
        if (set != nullptr) {
            // Cleared first, so that a key missing from the save does not survive with its old
            // value.
            set->ClearKeys(true);
            set->mPropVersion = 0;
        }
        LogRestoredSet(setName);
        // Each named set has its data in the stream. Without a live set the data goes into
        // scratch, because skipping the read would make the next set start at the wrong place.
        SerializeWith(set != nullptr ? set : &scratch, stream);
    }
    for (const String& setName : record.mAdditionalPropNames) {
        Handle<PropertySet> handle(setName);
        LogRestoredSet(setName);
        // Additional sets are merged, not replaced: the saved keys are read into a temporary set
        // and then imported into the live one, without clearing it first.
        PropertySet read;
        SerializeWith(&read, stream);
        if (PropertySet* set = handle.Get())
            set->ImportKeyValues(&read, false, false, Handle<PropertySet>());
    }
    const bool closed = stream.Close();
    // Requested only after the sets are filled, so the script finds the restored values.
    RequestScript(record.mLuaDoFile, true);
    return closed;
}

void SaveGame::ApplyAgentPlacements()
{
    // Runs again as agents are set up. An entry whose agent does not exist yet is passed over and
    // tried at the next call; one that has been applied is never repeated, so later movement of
    // the agent is not undone.
    for (AgentInfo& info : RestoredRecord().mAgentInfo) {
        if (info.mbApplied)
            continue;
        Agent* agent = Agent::FindAgent(Symbol(info.mAgentName));
        if (agent == nullptr)
            continue;
        if (Node* node = agent->mpNode.Get()) {
            node->SetLocalPosition(info.mPosition);
            node->SetLocalRotation(info.mQuaternion);
            if (info.mbAttached) {
                if (Agent* target = Agent::FindAgent(Symbol(info.mAttachedToAgent))) {
                    // The default symbol stands for the agent's main node, as RecordAgents left
                    // it; any other name is looked up among the agent's nodes.
                    Node* parent = info.mAttachedToNode == Symbol() ? target->mpNode.Get()
                                                                      : target->FindNode(info.mAttachedToNode);
                    node->Detach(false);
                    if (parent != nullptr)
                        node->AttachTo(parent, false);
                }
            }
        }
        info.mbApplied = true;
    }
}

// ---- Run-time property sets -------------------------------------------------------------

void SaveGame::ClearRuntimeProperties(bool release)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (cache == nullptr)
        return;
    // Collected before anything is flushed, because removing records during the walk would change
    // the cache under its own cursor.
    std::vector<Handle<PropertySet>> sets;
    HandleObjectInfo* const none = cache->GetNullRecord();
    for (HandleObjectInfo* info = cache->FirstCachedObject(); info != nullptr && info != none;
         info = cache->NextCachedObject()) {
        if (!IsPropertySetRecord(info) || info->GetObject() == nullptr)
            continue;
        if (static_cast<PropertySet*>(info->GetObject())->mPropertyFlags.Has(PropertySet::eRuntimeSet))
            sets.emplace_back(info);
    }
    for (Handle<PropertySet>& handle : sets) {
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        // The cache's own reference and the collecting handle: nobody else.
        if (info->GetHandleCount() <= 2) {
            info->SetNonPurgeable(false);
            cache->FlushHandle(handle);
            continue;
        }
        // Somebody else still holds this set, so the object has to stay and only its keys go. A
        // third handle is enough: a count of 3 comes here, 2 is flushed above.
        if (PropertySet* set = static_cast<PropertySet*>(info->GetObject()))
            set->ClearKeys(true);
        if (release)
            info->SetNonPurgeable(false);
    }
}

// ---- Save pictures ---------------------------------------------------------------------

bool SaveGame::ReadPicture(FileInterface& file, Z4Texture& texture)
{
    // The picture's stream is taken out of the file on its own: read in
    // place, its last scrambler block would run into the trailer.
    const int64_t size = file.GetSize();
    uint32_t trailer[2] = {};
    // The offset must lie below the trailer, so the length worked out next is at least 1. The size
    // test comes first, because a file under eight bytes has no trailer to seek to.
    if (size < 8 || file.Seek(size - 8, FileInterface::eSeekBegin) != size - 8 || file.Read(trailer, 8) != 8 ||
        trailer[1] != kPictureTag || trailer[0] >= size - 8)
        return false;
    const int64_t length = size - 8 - trailer[0];
    Bytes picture(static_cast<size_t>(length));
    if (file.Seek(trailer[0], FileInterface::eSeekBegin) != trailer[0] || file.Read(picture.data(), length) != length)
        return false;
    FileMemory memory;
    memory.Write(picture.data(), length);
    // Writing left the position at the end; the stream has to start at the first byte.
    memory.Seek(0, FileInterface::eSeekBegin);
    MetaStream stream;
    if (!stream.Open(&memory, eMetaStream_Read))
        return false;
    // ReadThumbnail passes a texture that may hold an earlier picture, so it is emptied first. The
    // returns above leave it as it was.
    texture = Z4Texture();
    SerializeWith(&texture, stream);
    const bool read = !stream.IsFailed();
    stream.Close();
    return read;
}

bool SaveGame::HoldsPicture(const Z4Texture& texture)
{
    return texture.mWidth != 0 && texture.mHeight != 0;
}

void SaveGame::CacheImage()
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (cache == nullptr)
        return;
    const String name(kPictureName);
    // A texture from an earlier call is used again, so the new capture goes into the same cached
    // object.
    if (!cache->HasCachedObject(name)) {
        Z4Texture* texture = new Z4Texture();
        HandleObjectInfo* record = cache->AddCachedObject<Z4Texture>(name, texture);
        // The cache did not take the texture, so it still belongs to this method and is deleted
        // here.
        if (record == nullptr || record == cache->GetNullRecord()) {
            delete texture;
            return;
        }
    }
    Handle<Z4Texture> handle(name);
    // Keeps the picture in the cache between the capture and the later save, where PictureStream
    // looks it up by name.
    if (HandleObjectInfo* record = handle.GetHandleObjectInfo())
        record->SetNonPurgeable(true);
    Z4Texture* texture = handle.Get();
    if (texture == nullptr)
        return;
    EngineHooks& hooks = EngineHooks::Get();
    if (hooks.mpCaptureScreen != nullptr)
        hooks.mpCaptureScreen(*texture);
    else
        texture->CaptureScreen();
}

Handle<Z4Texture> SaveGame::ReadThumbnail(const String& saveName)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    FileSysBase* fileSys = FileSysBase::Get();
    if (cache == nullptr || fileSys == nullptr)
        return Handle<Z4Texture>();
    // The texture is cached under the save's own name: "slot1.save" uses "slot1.d3dtx". A second
    // call for the same save reads the picture again into that texture.
    String textureName = FileNamePart(saveName);
    textureName.SetExtension(String("d3dtx"));
    if (!cache->HasCachedObject(textureName)) {
        Z4Texture* made = new Z4Texture();
        HandleObjectInfo* record = cache->AddCachedObject<Z4Texture>(textureName, made);
        if (record == nullptr || record == cache->GetNullRecord()) {
            delete made;
            return Handle<Z4Texture>();
        }
        record->SetNonPurgeable(true);
    }
    StorageAccess access;
    Handle<Z4Texture> handle(textureName);
    Z4Texture* texture = handle.Get();
    String path = saveName;
    path.SetExtension(String("save"));
    if (texture == nullptr || !fileSys->IsQualifiedPathName(path))
        return Handle<Z4Texture>();
    // Only a save inside one of the file system's directories is read.
    String folder = path.Path();
    // The folder is compared as text with the directories' paths, so its separators have to be of
    // one kind.
    folder.ToBackslashes();
    FileSys_Directory* directory = DirectoryOfFolder(*fileSys, folder);
    FileInterface* file = directory != nullptr ? directory->OpenFile(path.FileName(), FileInterface::eModeRead) : nullptr;
    if (file == nullptr)
        return Handle<Z4Texture>();

    const bool read = ReadPicture(*file, *texture);
    // Closed before the result is looked at, so an unreadable picture does not leave the file
    // open.
    directory->CloseFile(file);
    return read ? handle : Handle<Z4Texture>();
}

namespace {
// Agents placed by a restored save as they are set up.
const bool sPlacementHookInstalled = (Agent::SetPlacementHook(&SaveGame::ApplyAgentPlacements), true);
} // namespace
