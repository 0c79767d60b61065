/*
 * Runs the optional Steam client behind a table of plain function pointers. Start only creates the
 * state; the first Update loads and initialises the library, and every Update after a success
 * delivers callbacks and sends a pending store. Statistics and achievements are refused until a
 * callback has marked the user's statistics valid, so an operation called right after Start
 * answers false. Shutdown drops the client, unloads the library and clears the state.
 */
#include "platform/SteamAchieve.h"

#include "core/Console.h"
#include "filesys/FileSysBase.h"
#include "platform/os/OsLibrary.h"

#include <cstring>

namespace SteamAchieve {
namespace {

// The user's statistics and the pending store; one while the service is up.
struct Client {
    // Compared with the id at the head of each callback; callbacks for another game are ignored.
    uint64_t mGameId = 0;
    // Set only by DeliverCallback and kept for the client's life; ValidClient tests it.
    bool mbStatsValid = false;
    // Raised by UnlockAchievement, lowered in Update once mpStoreStats answers true.
    bool mbStorePending = false;
    void* mpUser = nullptr;
    void* mpUserStats = nullptr;
};

struct State {
    // True only after both mpLoad and mpInit succeeded. Nothing may be called through mApi before
    // that.
    bool mbLoaded = false;
    Api mApi;
    Client* mpClient = nullptr;
};

// Null before Start and after Shutdown, so every entry point that uses it tests it first.
State* spState = nullptr;
// Survives an engine restart: the service is tried once per process.
bool sbAttempted = false;
Library sLibrary = GetSharedLibrary();

// Passed to mpRunCallbacks as a plain function, so it reaches the client through spState rather
// than a parameter. The size test covers the 8 bytes of game id plus the 4 of result that are
// read.
void DeliverCallback(int32_t id, const void* data, int32_t size)
{
    Client* client = spState != nullptr ? spState->mpClient : nullptr;
    // Every callback read here starts with the game id and the result.
    if (client == nullptr || data == nullptr || size < 12)
        return;
    uint64_t gameId = 0;
    int32_t result = 0;
    // Copied bytewise because the data pointer promises no alignment for a 64-bit read.
    std::memcpy(&gameId, data, sizeof(gameId));
    std::memcpy(&result, static_cast<const char*>(data) + 8, sizeof(result));
    if (gameId != client->mGameId)
        return;
    if (id == eUserStatsReceived && result == eResultOK)
        client->mbStatsValid = true;
    // The service reverted a value that broke a constraint: the statistics
    // it holds are valid again.
    else if (id == eUserStatsStored && result == eResultInvalidParam)
        client->mbStatsValid = true;
}

// The mask keeps the low 24 bits, the app id part of a Steam game id: 480 stays 480, while
// 0x01000005 becomes 5. The caller owns the client.
Client* CreateClient(const Api& api)
{
    Client* client = new Client();
    const uint32_t appId = api.mpGetAppID != nullptr ? api.mpGetAppID() : 0;
    client->mGameId = appId & 0xFFFFFFu;
    client->mpUser = api.mpUser != nullptr ? api.mpUser() : nullptr;
    client->mpUserStats = api.mpUserStats != nullptr ? api.mpUserStats() : nullptr;
    // The request only starts the fetch. The statistics become usable when eUserStatsReceived
    // arrives through a later callback run.
    if (client->mpUser != nullptr && client->mpUserStats != nullptr && api.mpLoggedOn(client->mpUser))
        api.mpRequestCurrentStats(client->mpUserStats);
    return client;
}

// The client when it may be used: up, and holding the user's statistics.
Client* ValidClient()
{
    if (spState == nullptr || spState->mpClient == nullptr || !spState->mpClient->mbStatsValid ||
        spState->mpClient->mpUserStats == nullptr)
        return nullptr;
    return spState->mpClient;
}

// ---- The shared client library -------------------------------------------

void* spLibrary = nullptr;

// The library fills this struct through a pointer, so the order and types of its fields are part
// of the binary interface.
struct CallbackMessage {
    int32_t mUser;
    int32_t mId;
    uint8_t* mpData;
    int32_t mSize;
};

using PipeFunction = int32_t (*)();
using RunFrameFunction = void (*)(int32_t pipe);
using NextCallbackFunction = bool (*)(int32_t pipe, CallbackMessage* message);
using FreeCallbackFunction = void (*)(int32_t pipe);
using VoidFunction = void (*)();

PipeFunction spGetPipe = nullptr;
RunFrameFunction spRunFrame = nullptr;
NextCallbackFunction spNextCallback = nullptr;
FreeCallbackFunction spFreeCallback = nullptr;

// Callbacks are fetched one by one (the library's plain-C dispatch), so no
// class of the library's own is needed here.
void RunSharedCallbacks(void (*deliver)(int32_t, const void*, int32_t))
{
    const int32_t pipe = spGetPipe();
    spRunFrame(pipe);
    CallbackMessage message{};
    while (spNextCallback(pipe, &message)) {
        // The data belongs to the library and is released by the next call, so deliver must copy
        // what it wants to keep.
        deliver(message.mId, message.mpData, message.mSize);
        spFreeCallback(pipe);
    }
}

// The cast checks nothing: T has to match the exported function's real signature.
template <typename T>
bool Find(const char* name, T& function)
{
    function = reinterpret_cast<T>(OS::FindLibrarySymbol(spLibrary, name));
    return function != nullptr;
}

// Every pointer obtained through Find is dead after this, including those copied into an Api.
void UnloadShared()
{
    OS::UnloadSharedLibrary(spLibrary);
    spLibrary = nullptr;
}

// The chain of lookups stops at the first missing symbol. The table may then be partly filled with
// pointers into a library that is unloaded again, so a caller must not use it after false.
bool LoadShared(Api& api)
{
    spLibrary = OS::LoadSharedLibrary("libsteam_api.so");
    if (spLibrary == nullptr)
        return false;
    VoidFunction manualDispatch = nullptr;
    const bool found = Find("SteamAPI_ManualDispatch_Init", manualDispatch) &&
                       Find("SteamAPI_GetHSteamPipe", spGetPipe) &&
                       Find("SteamAPI_ManualDispatch_RunFrame", spRunFrame) &&
                       Find("SteamAPI_ManualDispatch_GetNextCallback", spNextCallback) &&
                       Find("SteamAPI_ManualDispatch_FreeLastCallback", spFreeCallback) &&
                       Find("SteamAPI_Init", api.mpInit) && Find("SteamAPI_SteamUser_v023", api.mpUser) &&
                       Find("SteamAPI_SteamUserStats_v012", api.mpUserStats) &&
                       Find("SteamAPI_ISteamUser_BLoggedOn", api.mpLoggedOn) &&
                       Find("SteamAPI_ISteamUserStats_RequestCurrentStats", api.mpRequestCurrentStats) &&
                       Find("SteamAPI_ISteamUserStats_SetStatInt32", api.mpSetStatInt) &&
                       Find("SteamAPI_ISteamUserStats_SetStatFloat", api.mpSetStatFloat) &&
                       Find("SteamAPI_ISteamUserStats_SetAchievement", api.mpSetAchievement) &&
                       Find("SteamAPI_ISteamUserStats_StoreStats", api.mpStoreStats) &&
                       Find("SteamAPI_ISteamUserStats_ResetAllStats", api.mpResetAllStats);
    void* (*utils)() = nullptr;
    uint32_t (*getAppId)(void*) = nullptr;
    if (!found || !Find("SteamAPI_SteamUtils_v010", utils) || !Find("SteamAPI_ISteamUtils_GetAppID", getAppId)) {
        UnloadShared();
        return false;
    }
    // Api holds plain function pointers, which a capturing lambda cannot become, so the two
    // functions are kept in statics. They are assigned separately because an initialiser would run
    // only on the first load.
    static void* (*sUtils)() = nullptr;
    static uint32_t (*sGetAppId)(void*) = nullptr;
    sUtils = utils;
    sGetAppId = getAppId;
    api.mpGetAppID = [] {
        void* instance = sUtils();
        return instance != nullptr ? sGetAppId(instance) : 0u;
    };
    api.mpRunCallbacks = &RunSharedCallbacks;
    manualDispatch();
    return true;
}

} // namespace

Library GetSharedLibrary()
{
    Library library;
    library.mpLoad = &LoadShared;
    library.mpUnload = &UnloadShared;
    return library;
}

// Unloading goes through the table set at that moment, so change it only while no library is
// loaded.
void SetLibrary(const Library& library) { sLibrary = library; }

// A second call while the state exists changes nothing.
void Start()
{
    if (spState == nullptr)
        spState = new State();
}

// Meant to be called each frame; it does nothing until Start has run.
void Update()
{
    if (spState == nullptr)
        return;
    if (!sbAttempted) {
        // Set before the attempt, so a failure is not tried again on the next frame.
        sbAttempted = true;
        Api api;
        const bool loaded = sLibrary.mpLoad != nullptr && sLibrary.mpLoad(api);
        // Loading may have moved the current directory.
        if (FileSysBase* fileSys = FileSysBase::Get())
            fileSys->SetCurrentDirectory(FileSysBase::eProjectDirectory);
        if (loaded && api.mpInit()) {
            spState->mbLoaded = true;
            spState->mApi = api;
            spState->mpClient = CreateClient(api);
        } else {
            ConsoleLog(3) << "Steam not running. \n";
            // The library was found but did not initialise. LoadShared cleans up after its own
            // failures, so only this case needs unloading here.
            if (loaded && sLibrary.mpUnload != nullptr)
                sLibrary.mpUnload();
        }
    }
    if (!spState->mbLoaded)
        return;
    // Callbacks run before the store, so what they change in the client is seen in the same frame.
    spState->mApi.mpRunCallbacks(&DeliverCallback);
    Client* client = spState->mpClient;
    if (client != nullptr && client->mbStorePending && client->mpUserStats != nullptr)
        client->mbStorePending = !spState->mApi.mpStoreStats(client->mpUserStats); // retried next frame
}

void Shutdown()
{
    if (spState == nullptr)
        return;
    // The client's interface pointers come from the library, so the client goes before the library
    // is unloaded.
    delete spState->mpClient;
    spState->mpClient = nullptr;
    if (spState->mbLoaded && sLibrary.mpUnload != nullptr)
        sLibrary.mpUnload();
    spState->mbLoaded = false;
    delete spState;
    spState = nullptr;
}

// True means the unlock was handed to the library and a store is due; Update does the sending.
bool UnlockAchievement(const char* name)
{
    Client* client = ValidClient();
    if (client == nullptr || name == nullptr)
        return false;
    spState->mApi.mpSetAchievement(client->mpUserStats, name);
    client->mbStorePending = true;
    return true;
}

// The tests short-circuit: a non-null client also proves that spState is set, which the call
// relies on.
bool SetStatInt(const char* name, int32_t value)
{
    Client* client = ValidClient();
    return client != nullptr && name != nullptr && spState->mApi.mpSetStatInt(client->mpUserStats, name, value);
}

bool SetStatFloat(const char* name, float value)
{
    Client* client = ValidClient();
    return client != nullptr && name != nullptr && spState->mApi.mpSetStatFloat(client->mpUserStats, name, value);
}

bool ResetStats(bool achievementsToo)
{
    Client* client = ValidClient();
    return client != nullptr && spState->mApi.mpResetAllStats(client->mpUserStats, achievementsToo);
}

bool AreStatsValid() { return ValidClient() != nullptr; }

// Leaves the state and any loaded library alone; the next Update that finds a state tries to load
// again.
void ForgetAttemptForTesting() { sbAttempted = false; }

} // namespace SteamAchieve
