// The cost per frame of the `skellan` element's stage after the filter, per setting.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK(BM_StageKeepBass);
BENCHMARK(BM_StageMonoSafe);
BENCHMARK(BM_StageOneChannel);
BENCHMARK_MAIN();
