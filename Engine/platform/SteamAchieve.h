// Storefront statistics and achievements. The client library is optional:
// it is looked for once, on the first frame after the scripts started the
// outside services, and without it the engine says "Steam not running." once
// and goes on with every operation answering false.
#pragma once

#include <cstdint>

namespace SteamAchieve {

// The calls the program makes into the client library. Interfaces the
// library did not hand out are null pointers here.
struct Api {
    bool (*mpInit)() = nullptr;
    // Delivers every pending callback: its id and its data.
    void (*mpRunCallbacks)(void (*deliver)(int32_t id, const void* data, int32_t size)) = nullptr;
    void* (*mpUser)() = nullptr;
    void* (*mpUserStats)() = nullptr;
    bool (*mpLoggedOn)(void* user) = nullptr;
    bool (*mpRequestCurrentStats)(void* stats) = nullptr;
    bool (*mpSetStatInt)(void* stats, const char* name, int32_t value) = nullptr;
    bool (*mpSetStatFloat)(void* stats, const char* name, float value) = nullptr;
    bool (*mpSetAchievement)(void* stats, const char* name) = nullptr;
    bool (*mpStoreStats)(void* stats) = nullptr;
    bool (*mpResetAllStats)(void* stats, bool achievementsToo) = nullptr;
    uint32_t (*mpGetAppID)() = nullptr;
};

// Where the client library comes from: the shared library by default; tests
// put a stand-in here.
struct Library {
    // Loads the library and fills the table; false when it is missing or
    // lacks a call (then nothing stays loaded).
    bool (*mpLoad)(Api& api) = nullptr;
    void (*mpUnload)() = nullptr;
};
void SetLibrary(const Library& library);
Library GetSharedLibrary();

// The callback ids and the offsets of the fields read from their data.
enum : int32_t {
    eUserStatsReceived = 1101,
    eUserStatsStored = 1102,
    eUserAchievementStored = 1103,
};
enum : int32_t {
    eResultOK = 1,
    eResultInvalidParam = 8,
};

// Creates the Steam state (the scripts' start of the outside services).
void Start();
void Update();
void Shutdown();

bool UnlockAchievement(const char* name);
bool SetStatInt(const char* name, int32_t value);
bool SetStatFloat(const char* name, float value);
bool ResetStats(bool achievementsToo);

// Whether the client exists and holds the user's statistics.
bool AreStatsValid();

// Forgets the single attempt, which otherwise lasts for the process; for
// tests that start the service more than once.
void ForgetAttemptForTesting();

} // namespace SteamAchieve
