// The cost per frame of the `skellan` element's stage after the filter, per setting, and
// of its stereo meter.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "vocalremover/stage/StereoMeter.h"
#include "vocalremover/stage/StereoStage.h"

namespace {

constexpr size_t kFrames = 4410;  // the element bench's 100 ms buffers

void Stage(benchmark::State& state, skellan::StageSettings settings) {
    std::mt19937 rng(1);
    std::vector<int16_t> orig(2 * kFrames), io(2 * kFrames);
    for (auto& v : orig)
        v = static_cast<int16_t>(rng());
    skellan::CStereoStage stage;
    stage.Want(settings);
    stage.SetRate(44100);
    for (auto _ : state) {
        io = orig;
        stage.Process(orig.data(), io.data(), kFrames, {});
        benchmark::DoNotOptimize(io.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}

void BM_StageKeepBass(benchmark::State& state) {
    skellan::StageSettings s;
    s.keepBassHz = 150;
    Stage(state, s);
}
void BM_StageMonoSafe(benchmark::State& state) {
    skellan::StageSettings s;
    s.output = skellan::EStageOutput::MonoSafe;
    Stage(state, s);
}
void BM_StageOneChannel(benchmark::State& state) {
    skellan::StageSettings s;
    s.channel = skellan::EStageChannel::Left;
    Stage(state, s);
}

// The reading the element takes of every buffer, with or without its own settings.
void BM_Meter(benchmark::State& state) {
    std::mt19937 rng(2);
    std::vector<int16_t> frames(2 * kFrames);
    for (auto& v : frames)
        v = static_cast<int16_t>(rng());
    skellan::CStereoMeter meter;
    meter.SetWindow(44100);
    for (auto _ : state) {
        if (meter.Add(frames.data(), kFrames) < kFrames || meter.ReadingDue())
            benchmark::DoNotOptimize(meter.TakeReading());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}

}  // namespace

BENCHMARK(BM_Meter);
BENCHMARK(BM_StageKeepBass);
BENCHMARK(BM_StageMonoSafe);
BENCHMARK(BM_StageOneChannel);
BENCHMARK_MAIN();
