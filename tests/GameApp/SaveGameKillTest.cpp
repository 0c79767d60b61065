// A save interrupted by the death of its process: a child process saves in a
// loop, each save of another size, and is killed with SIGKILL at a random
// moment. Whatever the moment, the save file is afterwards one whole save,
// the one before or a newer one, never a mixture or a cut-off file.
#include "SaveGameTestSupport.h"

#include <chrono>
#include <random>
#include <thread>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace SaveGameTest;
using SaveGameKill = SaveFixture;

// Generation g stores "n" = g and g % 40 + 1 more keys of value g, so that
// saves of neighbouring generations differ in size.
void FillGeneration(PropertySet& set, int generation)
{
    set.ClearKeys(false);
    set.SetKeyValue<int>(Symbol("n"), &generation, true);
    for (int k = 0; k <= generation % 40; ++k) {
        std::string key = "k";
        key.append(std::to_string(k));
        set.SetKeyValue<int>(Symbol(key.c_str()), &generation, true);
    }
}

// The generation of a whole save, or -1 when the file is not one.
int GenerationOf(const Bytes& file)
{
    const SaveRecord save = ReadSaveFile(file);
    if (!save.mbOk || save.mSets.size() != 1 || save.mPadding.size() != size_t(SaveGame::kPaddingSize))
        return -1;
    const auto& keys = save.mSets[0].mIntKeys;
    int generation = -1;
    for (const auto& [key, value] : keys)
        if (key == Symbol("n").mCrc64)
            generation = value;
    if (generation < 0 || keys.size() != size_t(generation % 40 + 2))
        return -1;
    for (const auto& [key, value] : keys)
        if (value != generation)
            return -1;
    return generation;
}

TEST_F(SaveGameKill, AKilledSaveLeavesAWholeSave)
{
    Handle<PropertySet> set = PropertySet::GetOrCreateHandle(String("gen.prop"));
    FillGeneration(*set, 0);
    ASSERT_TRUE(SaveGame::Write(String("kill"), false));
    ASSERT_EQ(GenerationOf(ReadUserFile("kill.save")), 0);

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay(0, 15000);
    int newest = 0;
    for (int round = 1; round <= 25; ++round) {
        SCOPED_TRACE(round);
        const int first = round * 100000;
        // Nothing buffered is handed to the child to print again.
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int generation = first;; ++generation) {
                FillGeneration(*set, generation);
                SaveGame::Write(String("kill"), generation % 2 == 0);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        const int generation = GenerationOf(ReadUserFile("kill.save"));
        ASSERT_GE(generation, 0) << "not one whole save";
        // The save of the round before, or one made in this round.
        EXPECT_TRUE(generation == newest || (generation >= first && generation < first + 100000)) << generation;
        newest = generation;
    }
}

} // namespace
