// One track rendering frames through its eight sampler voices, idle and sounding.
#include <benchmark/benchmark.h>

#include <memory>

#include "samples/sample_bank.h"
#include "synth/sampler.h"
#include "synth/track.h"

namespace {

using Vorn::Instruments::Sampler;

const Vorn::SampleBank& bank() {
    static const Vorn::SampleBank instance;
    return instance;
}

void renderTrack(benchmark::State& state, int soundingVoices) {
    Vorn::Track track;
    track.setInstrument(std::make_unique<Sampler>(bank().find(Vorn::kSawId), true));
    for (int v = 0; v < soundingVoices; ++v) {
        track.noteOn(48 + 3 * v, 100);
    }
    float left = 0.0f;
    float right = 0.0f;
    for (auto _ : state) {
        track.render(left, right);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TrackIdleVoices(benchmark::State& state) {
    renderTrack(state, 0);
}
void BM_TrackSoundingVoices(benchmark::State& state) {
    renderTrack(state, 8);
}

BENCHMARK(BM_TrackIdleVoices);
BENCHMARK(BM_TrackSoundingVoices);

}  // namespace
