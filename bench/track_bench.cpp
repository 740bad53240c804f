// One track rendering frames through its eight sampler voices, idle and sounding.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "samples/sample_bank.h"
#include "synth/sampler.h"
#include "synth/track.h"
#include "synth/track_batch.h"

namespace {

using Vorn::Instruments::Sampler;

const Vorn::SampleBank& bank() {
    static Vorn::Random random;
    static const Vorn::SampleBank instance(random);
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

// The block path the song uses (voices, effects through a batch, pan): a tick of 196 frames at a
// time, nothing automated; the argument is the number of sounding voices. Items are frames.
void BM_TrackBlock(benchmark::State& state) {
    constexpr std::uint32_t kTickFrames = 196;
    Vorn::Track track;
    track.setInstrument(std::make_unique<Sampler>(bank().find(Vorn::kSawId), true));
    for (int v = 0; v < state.range(0); ++v) {
        track.noteOn(48 + 3 * v, 100);
    }
    std::vector<float> left(kTickFrames);
    std::vector<float> right(kTickFrames);
    Vorn::TrackBatch batch;
    for (auto _ : state) {
        batch.add(track, track.beginBlock(kTickFrames));
        batch.runEffects(kTickFrames);
        track.endBlock(kTickFrames, left.data(), right.data());
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * kTickFrames);
}

BENCHMARK(BM_TrackIdleVoices);
BENCHMARK(BM_TrackSoundingVoices);
BENCHMARK(BM_TrackBlock)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

}  // namespace
