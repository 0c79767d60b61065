// Entry point of the game executable. The application shell is not here yet:
// for now the executable names itself, checks that it was started in a game
// folder and exits.
#include "core/GlobalHeap.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    std::printf("Adventure game engine run-time\n");
    std::printf("Heap budget: %u MB\n", GlobalHeap::GetMaxSize() / (1024u * 1024u));
    std::ifstream boot("_boot.lua");
    if (boot)
        std::printf("Found boot script \"_boot.lua\"\n");
    else
        std::printf("No boot script \"_boot.lua\" in the current folder\n");
    return 0;
}
