// Sampling of compressed rotation and transform key streams in forward
// playback (one sample per 60 Hz frame, wrapping at the end, so the restart
// from key 0 counts too) against the same keys stored uncompressed as a
// keyframed value (the anchor): ratio_vs_keyframed is the keyframed form's
// time / the compressed form's.
#include "BenchRatio.h"

#include "support/CompressedKeyWriter.h"
#include "anim/CompressedKeyStreams.h"
#include "anim/KeyframedValue.h"
#include "meta/MetaStream.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kKeys = 600;  // 20 s at 30 keys a second
constexpr float kFrame = 1.0f / 60.0f;

Quaternion Rotation(int k)
{
    Quaternion q;
    q.SetEuler(0.3f * std::sin(0.05f * float(k)), 0.02f * float(k), 0.2f * std::cos(0.07f * float(k)));
    return q;
}

Transform Placement(int k)
{
    return {Rotation(k), Vector3(std::sin(0.03f * float(k)), 0.01f * float(k), 0.5f * std::cos(0.02f * float(k)))};
}

// A track of both forms: smooth keys (the cubic path), every fifth stepped.
template <class T, class Compressed>
struct Track {
    std::vector<uint8_t> mBytes;
    std::vector<uint8_t> mBlock;
    MetaStream mStream;
    Compressed mCompressed;
    KeyframedValue<T> mKeyframed;
    float mLength;

    template <class Make>
    explicit Track(Make make)
    {
        std::vector<T> keys;
        std::vector<uint32_t> codes;
        for (int k = 0; k < kKeys; ++k) {
            keys.push_back(make(k));
            codes.push_back(k % 5 == 4 ? 0 : 2);
        }
        CompressedKeyWriter::FillKeyframed(mKeyframed, keys, codes);
        mLength = CompressedKeyWriter::UniformTimes(kKeys).back();
        mBytes = CompressedKeyWriter::GeometricStream(keys, codes);
        mBlock.resize(mBytes.size() + 16);
        mStream.OpenMemory("bench.anm", mBytes.data(), int(mBytes.size()), nullptr, 0);
        AnimationValueLoadContext context(mStream, mBlock.data(), uint32_t(mBlock.size()));
        mCompressed.Serialize(context);
    }
};

template <class T, class Compressed, class Make>
void SampleTrack(benchmark::State& state, Make make)
{
    Track<T, Compressed> track(make);
    float compressedTime = 0.0f, keyframedTime = 0.0f;
    ComputedValueData<T> compressedRecord, keyframedRecord;
    auto advance = [&](float& time) {
        time += kFrame;
        if (time > track.mLength)
            time = 0.0f;
    };
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_keyframed",
        [&] {
            track.mCompressed.ComputeValue(&compressedRecord, compressedTime, 1.0f);
            benchmark::DoNotOptimize(compressedRecord);
            advance(compressedTime);
        },
        [&] {
            track.mKeyframed.ComputeValue(&keyframedRecord, keyframedTime, 1.0f);
            benchmark::DoNotOptimize(keyframedRecord);
            advance(keyframedTime);
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * runs);
}

void BM_CompressedQuaternionTrack(benchmark::State& state)
{
    SampleTrack<Quaternion, CompressedQuaternionKeys2>(state, Rotation);
}

void BM_CompressedTransformTrack(benchmark::State& state)
{
    SampleTrack<Transform, CompressedTransformKeys>(state, Placement);
}

} // namespace

BENCHMARK(BM_CompressedQuaternionTrack)->UseManualTime();
BENCHMARK(BM_CompressedTransformTrack)->UseManualTime();
