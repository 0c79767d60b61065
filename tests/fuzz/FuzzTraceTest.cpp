// The fuzz targets that draw on a recording device run for hours: what one
// input traces must be gone before the next, or the run ends at the
// allocation limit. Each target's seeds are fed again and again; the trace
// after an input must be no longer than after the same input the first time.
//
// The targets make their device once per process and keep it, so these tests
// have an executable of their own.
#include "fuzz/FuzzDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

extern "C" int FuzzOne_effect_binary(const uint8_t* data, size_t size);
extern "C" int FuzzOne_mesh_read(const uint8_t* data, size_t size);
extern "C" int FuzzOne_vertex_stream(const uint8_t* data, size_t size);

namespace {

struct Target {
    const char* mName;
    int (*mpRun)(const uint8_t*, size_t);
};

void PrintTo(const Target& target, std::ostream* out)
{
    *out << target.mName;
}

const Target kTargets[] = {
    {"effect_binary", FuzzOne_effect_binary},
    {"mesh_read", FuzzOne_mesh_read},
    {"vertex_stream", FuzzOne_vertex_stream},
};

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzTrace : public testing::TestWithParam<Target> {};

TEST_P(FuzzTrace, SameInputAgainLeavesNoLongerTrace)
{
    const Target& target = GetParam();
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ENGINE_FUZZ_SEEDS) / target.mName))
        seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_FALSE(seeds.empty());

    size_t traced = 0;
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.filename().string());
        const std::vector<uint8_t> bytes = ReadFile(seed);
        ASSERT_FALSE(bytes.empty());
        target.mpRun(bytes.data(), bytes.size());
        const size_t first = Fuzz::RecordedTraceLines();
        traced = std::max(traced, first);
        for (int round = 0; round < 5; ++round) {
            target.mpRun(bytes.data(), bytes.size());
            ASSERT_LE(Fuzz::RecordedTraceLines(), first) << "round " << round;
        }
    }
    // Some seed draws on the device, or the check above says nothing.
    EXPECT_GT(traced, 0u);
}

INSTANTIATE_TEST_SUITE_P(DeviceTargets, FuzzTrace, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.mName); });

} // namespace
