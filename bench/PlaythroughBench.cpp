// The demo's adventure played through by its script (the registry value
// Demo\Adventure "playthrough", the graph dialog system on) by the game
// executable of this tree, full screen at 1280x720 and headless: drawn by the
// OpenGL back end on Mesa's software rasterizer (ENGINE_GFX_DRAW_UNSEEN: a
// headless run draws no frame otherwise), against the same run with
// ENGINE_GFX=none (no device). Each iteration is one whole run of each.
// The game reports each frame's end (ENGINE_FRAME_TIMES=1: whether it
// presented, the monotonic clock and the process's processor time, the
// rasterizer's threads included). The play is the frames from the one after
// the yard's first picture to the one in which the script prints its last
// count: the process's start-up, the scene's load up to that first picture
// and shut-down are no part of it. Reported for the drawn run, over the
// play: the pictures shown a second (presents_per_second: its presents over
// the time from the yard's first picture to its last present's showing;
// frames whose drawing is skipped show nothing and count for nothing but
// their time; a headless device shows at most 60 pictures a second, each at
// the refresh after the last, and takes two presents ahead of the refreshes
// that show them, as a display's swap chain does; the game reports a
// presented frame's time as its picture's show time), the processor time
// from one present to the next at the median and the 99th percentile
// (cpu_ms_per_present_median, cpu_ms_per_present_p99; a skipped frame's
// work falls on the present after it) and the play's frames that presented
// nothing (frames_not_presented). ratio_vs_no_gfx is the undrawn run's
// processor time a frame of its play over the drawn run's a present (below 1:
// what drawing costs; a run without a device idles out 20 ms a frame, so its
// frame rate is no anchor). The manual time is the drawn run's wall time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct RunResult {
    bool mbOk = false;
    double mWallSeconds = 0.0;
    // The play: its frames, its presents, the processor time from each
    // present to the next (from the yard's first picture on), the seconds
    // from that picture to the last present, and its whole processor time.
    long mPlayFrames = 0;
    long mPlayPresents = 0;
    std::vector<double> mCpuPerPresent;
    double mPlaySeconds = 0.0;
    double mPlayCpuSeconds = 0.0;
};

// A frame's end as the game reports it.
struct FrameTime {
    bool mbPresented = false;
    double mSeconds = 0.0;
    double mCpuSeconds = 0.0;
};

// "Frame <number> <presented> <monotonic ns> <processor ns>", or false.
bool ReadFrameTime(const std::string& line, FrameTime& frame)
{
    long number = 0;
    int presented = 0;
    unsigned long long wall = 0, cpu = 0;
    if (std::sscanf(line.c_str(), "Frame %ld %d %llu %llu", &number, &presented, &wall, &cpu) != 4)
        return false;
    frame.mbPresented = presented != 0;
    frame.mSeconds = double(wall) * 1e-9;
    frame.mCpuSeconds = double(cpu) * 1e-9;
    return true;
}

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
// output is read as it comes; it is also kept in the run's log.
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
            << " ENGINE_FRAME_TIMES=1 ENGINE_GFX_DRAW_UNSEEN=1 ENGINE_GFX=" << gfx << " bash -c 'TIMEFORMAT=\"%R %U %S\"; time \"$0\" 2>&1' '"
            << ENGINE_GAME << "' 2>'" << times.string() << "'";
    RunResult result;
    FILE* pipe = popen(command.str().c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::ofstream out(log, std::ios::trunc);
    // Where the output is in the play: before it, in it, or past its last
    // frame (the one whose script printed the count).
    enum class Part { Before, In, LastFrame, After } part = Part::Before;
    FrameTime frame, lastPresent, playStart;
    bool started = false;
    std::string line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        line += buffer;
        if (line.back() != '\n')
            continue;
        out << line;
        line.pop_back();
        if (ReadFrameTime(line, frame)) {
            if (part == Part::In || part == Part::LastFrame) {
                ++result.mPlayFrames;
                if (frame.mbPresented) {
                    ++result.mPlayPresents;
                    result.mCpuPerPresent.push_back(frame.mCpuSeconds - lastPresent.mCpuSeconds);
                    result.mPlaySeconds = frame.mSeconds - playStart.mSeconds;
                }
                result.mPlayCpuSeconds = frame.mCpuSeconds - playStart.mCpuSeconds;
                if (part == Part::LastFrame)
                    part = Part::After;
            }
            if (frame.mbPresented)
                lastPresent = frame;
            // A run without a device presents nothing: its play starts at
            // the end of the yard's first frame.
            if (part == Part::Before)
                playStart = frame.mbPresented || std::strcmp(gfx, "none") == 0 ? frame : playStart;
        } else if (part == Part::Before && NumberAfter(line, "Playthrough play starts ") >= 0) {
            part = Part::In;
            started = true;
        } else if (part == Part::In && NumberAfter(line, "Playthrough frames ") >= 0) {
            part = Part::LastFrame;
        }
        line.clear();
    }
    if (pclose(pipe) != 0)
        return result;
    double user = 0.0;
    double system = 0.0;
    std::istringstream(ReadFile(times)) >> result.mWallSeconds >> user >> system;
    result.mbOk = started && part == Part::After && result.mPlayFrames > 0 && result.mWallSeconds > 0.0 &&
                  result.mPlayCpuSeconds > 0.0;
    return result;
}

// The value under which the given share of the sorted values lie (nearest
// rank).
double Percentile(const std::vector<double>& sorted, double share)
{
    if (sorted.empty())
        return 0.0;
    size_t rank = size_t(share * double(sorted.size()) + 0.999999);
    rank = std::clamp<size_t>(rank, 1, sorted.size());
    return sorted[rank - 1];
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
    long presents = 0;
    long frames = 0;
    double cpu = 0.0;
    double anchorCpu = 0.0;
    long anchorFrames = 0;
    std::vector<double> cpuPerPresent;
    for (auto _ : state) {
        const RunResult drawn = Play(folder, "opengl");
        const RunResult anchor = Play(folder, "none");
        if (!drawn.mbOk || !anchor.mbOk || drawn.mPlayPresents == 0) {
            state.SkipWithError("the playthrough did not finish");
            break;
        }
        state.SetIterationTime(drawn.mWallSeconds);
        playSeconds += drawn.mPlaySeconds;
        presents += drawn.mPlayPresents;
        frames += drawn.mPlayFrames;
        cpu += drawn.mPlayCpuSeconds;
        cpuPerPresent.insert(cpuPerPresent.end(), drawn.mCpuPerPresent.begin(), drawn.mCpuPerPresent.end());
        anchorCpu += anchor.mPlayCpuSeconds;
        anchorFrames += anchor.mPlayFrames;
    }
    fs::remove_all(folder);
    if (presents == 0 || anchorFrames == 0)
        return;
    std::sort(cpuPerPresent.begin(), cpuPerPresent.end());
    state.counters["presents_per_second"] = double(presents) / playSeconds;
    state.counters["cpu_ms_per_present_median"] = 1000.0 * Percentile(cpuPerPresent, 0.5);
    state.counters["cpu_ms_per_present_p99"] = 1000.0 * Percentile(cpuPerPresent, 0.99);
    state.counters["frames_not_presented"] = double(frames - presents) / double(state.iterations());
    state.counters["ratio_vs_no_gfx"] = (anchorCpu / double(anchorFrames)) / (cpu / double(presents));
}

} // namespace

BENCHMARK(BM_Playthrough)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
