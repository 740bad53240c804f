// Whole-program figures: start-up up to the first tick, and the whole song rendered into
// memory through the player's tick loop (no device, no file, no final wait).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "render/offline_song.h"

namespace {

// Banner aside, everything the player does before its first tick: tables, pad, decoding, song
// set-up and score.
void BM_StartUp(benchmark::State& state) {
    for (auto _ : state) {
        Vorn::OfflineSong song;
        benchmark::DoNotOptimize(&song);
    }
}

// The whole song on threads threads; on two, with the boundary held at fixedBoundary when given
// (the worker renders the tracks before it) instead of moved where the measured loads say.
void renderWholeSong(benchmark::State& state, std::uint32_t threads,
                     std::optional<std::uint32_t> fixedBoundary) {
    std::uint64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Vorn::OfflineSong song(Vorn::RenderPath::Block, threads);
        if (fixedBoundary) {
            song.loop().setSplitSchedule([b = *fixedBoundary](std::uint32_t) { return b; });
        }
        std::vector<float> block(std::size_t{song.loop().framesPerTick()} * 2);
        state.ResumeTiming();
        while (song.loop().renderTick(block.data())) {
            benchmark::DoNotOptimize(block.data());
            frames += song.loop().framesPerTick();
        }
    }
    // Frames per second of wall time; divided by 44,100 it is the speed against real time.
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_WholeSong(benchmark::State& state) {
    renderWholeSong(state, static_cast<std::uint32_t>(state.range(0)), std::nullopt);
}

// The split's benefit: against BM_WholeSong/2, the boundary held at the argument.
void BM_WholeSongFixedSplit(benchmark::State& state) {
    renderWholeSong(state, 2, static_cast<std::uint32_t>(state.range(0)));
}

BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
// Argument: render threads.
BENCHMARK(BM_WholeSong)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_WholeSongFixedSplit)
    ->Arg(5)
    ->Arg(7)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
