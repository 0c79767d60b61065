// The run command's check before the game on a built tree: tools/build.sh
// <kind> game, as tools/run-demo.sh runs it (the packages looked up, the
// tree's cached options compared with build.sh's, ninja), against its
// anchor, ninja's own check that the game needs no building (ninja -C <tree>
// game). Both run on this benchmark's own tree, which must be one of
// build.sh's (build/<kind>), built, on a machine with every package
// installed; ENGINE_TEST_SHARDS is unset for the check, as for the run
// command. Each run is a whole command started from a shell.
// ratio_vs_ninja is ninja's time over the check's; the goal is at least
// 0.33, the check at most three times ninja's. What the check adds is a
// fixed cost, one question to the package database and about ten short
// processes, which on a busy machine's shared core comes to about ninja's
// check again; a configure of the tree, or a question to the database per
// package, would each cost several times ninja's check. The reported time
// is the check's.
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs a shell command; answers whether it succeeded, its output (both
// streams) in output.
bool RunCommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return false;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    return pclose(pipe) == 0;
}

std::string Quoted(const fs::path& path)
{
    std::string quoted(1, '\'');
    quoted += path.string();
    quoted += '\'';
    return quoted;
}

void BM_RunCommandCheck(benchmark::State& state)
{
    const fs::path source = ENGINE_SOURCE_DIR;
    const fs::path tree = ENGINE_BUILD_TREE;
    const std::string kind = tree.filename().string();
    std::error_code error;
    if (!fs::equivalent(tree, source / "build" / kind, error)) {
        state.SkipWithError("the tree is not one of tools/build.sh's (build/<kind>)");
        return;
    }
    const std::string check =
        "env -u ENGINE_TEST_SHARDS bash " + Quoted(source / "tools/build.sh") + " " + kind + " game";
    const std::string ninja = "ninja -C " + Quoted(tree) + " game";

    // The first check may configure a tree configured with other options
    // once, or build what is missing; the second must find nothing to build.
    std::string output;
    RunCommand(check, output);
    if (!RunCommand(check, output) || output.find("ninja: no work to do.") == std::string::npos) {
        state.SkipWithError(("the check did more than check a built tree: " + output).c_str());
        return;
    }

    bool allChecked = true;
    benchratio::Run(
        state, "ratio_vs_ninja",
        [&] {
            allChecked = RunCommand(check, output) && output.find("ninja: no work to do.") != std::string::npos &&
                         allChecked;
        },
        [&] { RunCommand(ninja, output); });
    if (!allChecked)
        state.SkipWithError("a check during the run failed or built something");
}

} // namespace

BENCHMARK(BM_RunCommandCheck)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
