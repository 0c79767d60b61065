// The demo's adventure played through by its script (the registry value
// Demo\Adventure "playthrough", the graph dialog system on) by the game
// executable of this tree, full screen at 1280x720 and headless: drawn by the
// OpenGL back end on Mesa's software rasterizer (ENGINE_GFX_DRAW_UNSEEN: a
// headless run draws no frame otherwise), against the same run with
// ENGINE_GFX=none (no device). Each iteration is one whole run of each.
// Reported for the drawn run: the play's frames a second (frames_per_second:
// its frames from the one after the yard's first picture to the last over the
// time between them, read as the game prints them; the process's start-up,
// the scene's load up to its first picture and shut-down are no frames of
// play; a headless device presents at most 60 a second) and
// the processor time a frame costs, the rasterizer's threads included
// (cpu_ms_per_frame: the process's user and system time over its frames);
// ratio_vs_no_gfx is the undrawn run's processor time a frame over the drawn
// run's (below 1: what drawing costs; a run without a device idles out 20 ms
// a frame, so its frame rate is no anchor). The manual time is the drawn
// run's wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct RunResult {
    bool mbOk = false;
    double mWallSeconds = 0.0;
    double mCpuSeconds = 0.0;
    long mFrames = 0;
    // The play: its frames and the seconds between its first and last.
    long mPlayFrames = 0;
    double mPlaySeconds = 0.0;
};

// The number after a line's prefix, or -1.
long NumberAfter(const std::string& line, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (line.compare(0, length, prefix) != 0)
        return -1;
    return std::strtol(line.c_str() + length, nullptr, 10);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A copy of the demo set up for the playthrough in a folder of its own.
bool PrepareGame(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    fs::copy(ENGINE_DEMO_DIR, folder / "demo", fs::copy_options::recursive, error);
    if (error)
        return false;
    // The splash pictures hold a run for seconds before the game starts.
    for (const auto& entry : fs::directory_iterator(folder / "demo/Pack/default/Textures")) {
        if (entry.path().filename().string().rfind("qlw_splash", 0) == 0)
            fs::remove(entry.path(), error);
    }
    std::ofstream(folder / "data.txt") << "file \"dialog_system_info.prop\"\n\"Dialog System Version\" int 2\n";
    // Start-up sets the full-screen size; the adventure's script sets ours.
    const fs::path adventure = folder / "demo/Pack/default/Adventure.lua";
    const std::string script = ReadFile(adventure);
    std::ofstream(adventure, std::ios::trunc) << "PropertySet(\"prefs\", \"Fullscreen Size\", {x = 1280, y = 720})\n"
                                              << script;
    fs::create_directories(folder / "home/.config/Quillory Games");
    fs::create_directories(folder / "run");
    fs::permissions(folder / "run", fs::perms::owner_all, error);
    std::ofstream(folder / "home/.config/Quillory Games/registry.txt")
        << "Software\\Quillory Games\\Demo\\Adventure = \"playthrough\"\n";
    const std::string make = std::string("'") + ENGINE_DATAMAKE + "' '" + (folder / "data.txt").string() + "' '" +
                             (folder / "demo/Pack/default").string() + "' >/dev/null 2>&1";
    return std::system(make.c_str()) == 0;
}

// One run of the game in the prepared folder with the given back end. Its
// output is read as it comes (the game writes each line at once), each line
// stamped on arrival; it is also kept in the run's log.
RunResult Play(const fs::path& folder, const char* gfx)
{
    const fs::path log = folder / (std::string("run_") + gfx + ".log");
    const fs::path times = folder / (std::string("times_") + gfx + ".txt");
    const std::string home = (folder / "home").string();
    std::ostringstream command;
    command << "cd '" << (folder / "demo").string() << "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"
            << " HOME='" << home << "' XDG_CONFIG_HOME='" << home << "/.config' XDG_DATA_HOME='" << home
            << "/.local/share' XDG_DOCUMENTS_DIR='" << home << "/Documents' XDG_RUNTIME_DIR='"
            << (folder / "run").string() << "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null"
            << " ENGINE_GFX_DRAW_UNSEEN=1"
            << " ENGINE_GFX=" << gfx << " bash -c 'TIMEFORMAT=\"%R %U %S\"; time \"$0\" 2>&1' '" << ENGINE_GAME
            << "' 2>'" << times.string() << "'";
    RunResult result;
    FILE* pipe = popen(command.str().c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::ofstream out(log, std::ios::trunc);
    using Clock = std::chrono::steady_clock;
    Clock::time_point playStart, playEnd;
    long firstFrame = -1;
    std::string line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        line += buffer;
        if (line.back() != '\n')
            continue;
        const Clock::time_point now = Clock::now();
        out << line;
        line.pop_back();
        if (const long frame = NumberAfter(line, "Playthrough play starts "); frame >= 0) {
            firstFrame = frame;
            playStart = now;
        } else if (const long frame = NumberAfter(line, "Playthrough frames "); frame >= 0) {
            result.mFrames = frame;
            playEnd = now;
        }
        line.clear();
    }
    if (pclose(pipe) != 0)
        return result;
    double user = 0.0;
    double system = 0.0;
    std::istringstream(ReadFile(times)) >> result.mWallSeconds >> user >> system;
    result.mCpuSeconds = user + system;
    if (firstFrame >= 0 && result.mFrames > firstFrame) {
        result.mPlayFrames = result.mFrames - firstFrame;
        result.mPlaySeconds = std::chrono::duration<double>(playEnd - playStart).count();
    }
    result.mbOk = result.mFrames > 0 && result.mWallSeconds > 0.0 && result.mPlaySeconds > 0.0;
    return result;
}

void BM_Playthrough(benchmark::State& state)
{
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / ("playthrough_bench_" + std::to_string(random()));
    if (!PrepareGame(folder)) {
        fs::remove_all(folder);
        state.SkipWithError("the demo could not be prepared");
        return;
    }
    double playSeconds = 0.0;
    long playFrames = 0;
    double cpu = 0.0;
    double anchorCpu = 0.0;
    long frames = 0;
    long anchorFrames = 0;
    for (auto _ : state) {
        const RunResult drawn = Play(folder, "opengl");
        const RunResult anchor = Play(folder, "none");
        if (!drawn.mbOk || !anchor.mbOk) {
            state.SkipWithError("the playthrough did not finish");
            break;
        }
        state.SetIterationTime(drawn.mWallSeconds);
        playSeconds += drawn.mPlaySeconds;
        playFrames += drawn.mPlayFrames;
        cpu += drawn.mCpuSeconds;
        frames += drawn.mFrames;
        anchorCpu += anchor.mCpuSeconds;
        anchorFrames += anchor.mFrames;
    }
    fs::remove_all(folder);
    if (frames == 0 || anchorFrames == 0)
        return;
    const double cpuPerFrame = cpu / double(frames);
    state.counters["frames_per_second"] = double(playFrames) / playSeconds;
    state.counters["cpu_ms_per_frame"] = cpuPerFrame * 1000.0;
    state.counters["ratio_vs_no_gfx"] = (anchorCpu / double(anchorFrames)) / cpuPerFrame;
}

BENCHMARK(BM_Playthrough)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
