// Each effect's process, one sample per iteration, at the settings the song uses, fed a
// precomputed block of noise and tones so the state never settles into silence.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "effects/chorus.h"
#include "effects/delay.h"
#include "effects/filter.h"
#include "effects/gain.h"
#include "effects/reverb.h"

namespace {

using namespace Vorn::Effects;

constexpr std::uint32_t kInputSamples = 4096;  // a power of two: the index wraps with a mask

const std::array<float, kInputSamples>& input() {
    static const std::array<float, kInputSamples> samples = [] {
        std::array<float, kInputSamples> s{};
        std::uint32_t seed = 1;
        for (std::uint32_t n = 0; n < kInputSamples; ++n) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / (1 << 24) * 2.0 - 1.0;
            s[n] = static_cast<float>(0.5 * std::sin(n * 0.0313) + 0.3 * noise);
        }
        return s;
    }();
    return samples;
}

// Through the base class, as a track calls it.
void runEffect(benchmark::State& state, std::unique_ptr<Vorn::Effect> effect) {
    const auto& samples = input();
    std::uint32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(effect->process(samples[n]));
        n = (n + 1) & (kInputSamples - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Gain(benchmark::State& state) {
    auto gain = std::make_unique<Gain>();
    gain->setParameter(Gain::kGain, 0.8f);
    runEffect(state, std::move(gain));
}

void BM_Filter(benchmark::State& state) {
    auto filter = std::make_unique<Filter>();
    filter->setParameter(Filter::kCutoff, 0.15f);
    filter->setParameter(Filter::kResonance, 0.25f);
    filter->setParameter(Filter::kDrive, 0.25f);
    runEffect(state, std::move(filter));
}

void BM_Delay(benchmark::State& state) {
    auto delay = std::make_unique<Delay>();
    delay->setParameter(Delay::kTime, 0.529f);
    delay->setParameter(Delay::kAttenuation, 0.7f);
    runEffect(state, std::move(delay));
}

void BM_Chorus(benchmark::State& state) {
    auto chorus = std::make_unique<Chorus>();
    chorus->setParameter(Chorus::kWet, 1.0f);
    chorus->setParameter(Chorus::kDepth, 1.0f);
    runEffect(state, std::move(chorus));
}

void BM_Reverb(benchmark::State& state) {
    auto reverb = std::make_unique<Reverb>();
    reverb->setParameter(Reverb::kDry, 1.0f);
    reverb->setParameter(Reverb::kWet, 0.75f);
    reverb->setParameter(Reverb::kDamping, 0.25f);
    reverb->setParameter(Reverb::kRoomSize, 0.96f);
    runEffect(state, std::move(reverb));
}

// The block path a track runs: processBlock over one tick of 196 frames (the items are samples).
void runEffectBlock(benchmark::State& state, std::unique_ptr<Vorn::Effect> effect) {
    constexpr std::uint32_t kTickFrames = 196;
    const auto& samples = input();
    std::array<float, kTickFrames> block{};
    std::uint32_t n = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kTickFrames; ++i) {
            block[i] = samples[(n + i) & (kInputSamples - 1)];
        }
        effect->processBlock(block.data(), kTickFrames);
        benchmark::DoNotOptimize(block.data());
        n = (n + kTickFrames) & (kInputSamples - 1);
    }
    state.SetItemsProcessed(state.iterations() * kTickFrames);
}

std::unique_ptr<Reverb> songReverb() {
    auto reverb = std::make_unique<Reverb>();
    reverb->setParameter(Reverb::kDry, 1.0f);
    reverb->setParameter(Reverb::kWet, 0.75f);
    reverb->setParameter(Reverb::kDamping, 0.25f);
    reverb->setParameter(Reverb::kRoomSize, 0.96f);
    return reverb;
}

void BM_ReverbBlock(benchmark::State& state) {
    runEffectBlock(state, songReverb());
}
// Five choruses that sweep alike, block after block, as the song's tracks run them: the items
// are samples of all five.
void BM_ChorusBlocks(benchmark::State& state) {
    constexpr std::uint32_t kTickFrames = 196;
    constexpr std::uint32_t kChoruses = 5;
    std::array<std::unique_ptr<Chorus>, kChoruses> choruses;
    for (auto& chorus : choruses) {
        chorus = std::make_unique<Chorus>();
        chorus->setParameter(Chorus::kWet, 1.0f);
        chorus->setParameter(Chorus::kDepth, 1.0f);
    }
    const auto& samples = input();
    std::array<float, kTickFrames> block{};
    std::uint32_t n = 0;
    for (auto _ : state) {
        for (auto& chorus : choruses) {
            for (std::uint32_t i = 0; i < kTickFrames; ++i) {
                block[i] = samples[(n + i) & (kInputSamples - 1)];
            }
            chorus->processBlock(block.data(), kTickFrames);
            benchmark::DoNotOptimize(block.data());
        }
        n = (n + kTickFrames) & (kInputSamples - 1);
    }
    state.SetItemsProcessed(state.iterations() * kTickFrames * kChoruses);
}

// N filters over one tick of 196 frames each, as N tracks run them: side by side in vector
// lanes, against N separate processBlock calls. The items are samples of all N filters.
constexpr std::uint32_t kFilterTickFrames = 196;

struct FilterTick {
    std::vector<std::unique_ptr<Filter>> filters;
    std::vector<Vorn::Effect*> effects;
    std::vector<std::array<float, kFilterTickFrames>> blocks;
    std::vector<float*> pointers;

    explicit FilterTick(std::size_t count) : blocks(count) {
        for (std::size_t k = 0; k < count; ++k) {
            auto filter = std::make_unique<Filter>();
            // The settings of BM_Filter, the cutoff spread a little so the lanes differ.
            filter->setParameter(Filter::kCutoff, 0.15f + 0.01f * static_cast<float>(k));
            filter->setParameter(Filter::kResonance, 0.25f);
            filter->setParameter(Filter::kDrive, 0.25f);
            effects.push_back(filter.get());
            filters.push_back(std::move(filter));
            pointers.push_back(blocks[k].data());
        }
    }

    // Each filter reads the input from its own offset.
    void fill(std::uint32_t n) {
        const auto& samples = input();
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            for (std::uint32_t i = 0; i < kFilterTickFrames; ++i) {
                blocks[k][i] = samples[(n + i + 512 * k) & (kInputSamples - 1)];
            }
        }
    }
};

void BM_FilterSideBySide(benchmark::State& state) {
    FilterTick tick(static_cast<std::size_t>(state.range(0)));
    std::uint32_t n = 0;
    for (auto _ : state) {
        tick.fill(n);
        tick.filters[0]->processSideBySide(tick.effects, tick.pointers, kFilterTickFrames);
        benchmark::DoNotOptimize(tick.pointers.data());
        benchmark::ClobberMemory();
        n = (n + kFilterTickFrames) & (kInputSamples - 1);
    }
    state.SetItemsProcessed(state.iterations() * kFilterTickFrames * state.range(0));
}

void BM_FilterSeparateBlocks(benchmark::State& state) {
    FilterTick tick(static_cast<std::size_t>(state.range(0)));
    std::uint32_t n = 0;
    for (auto _ : state) {
        tick.fill(n);
        for (std::size_t k = 0; k < tick.filters.size(); ++k) {
            tick.filters[k]->processBlock(tick.pointers[k], kFilterTickFrames);
        }
        benchmark::DoNotOptimize(tick.pointers.data());
        benchmark::ClobberMemory();
        n = (n + kFilterTickFrames) & (kInputSamples - 1);
    }
    state.SetItemsProcessed(state.iterations() * kFilterTickFrames * state.range(0));
}

// Tracks that fall silent: every filter at rest over a silent tick.
void BM_FilterSideBySideSilent(benchmark::State& state) {
    FilterTick tick(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (auto& block : tick.blocks) {
            block.fill(0.0f);
        }
        tick.filters[0]->processSideBySide(tick.effects, tick.pointers, kFilterTickFrames);
        benchmark::DoNotOptimize(tick.pointers.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFilterTickFrames * state.range(0));
}

// The floor of the render: the longest serial chain of one track, a filter and then a reverb (the
// boom's and the pads' chains), one tick at a time, alone. Its time per frame times the song's
// frames is the least time any split of the tracks over threads can take.
void BM_FloorChain(benchmark::State& state) {
    auto filter = std::make_unique<Filter>();
    filter->setParameter(Filter::kCutoff, 0.175f);
    filter->setParameter(Filter::kResonance, 0.25f);
    const std::unique_ptr<Reverb> reverb = songReverb();
    const auto& samples = input();
    std::array<float, kFilterTickFrames> block{};
    std::uint32_t n = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kFilterTickFrames; ++i) {
            block[i] = samples[(n + i) & (kInputSamples - 1)];
        }
        filter->processBlock(block.data(), kFilterTickFrames);
        reverb->processBlock(block.data(), kFilterTickFrames);
        benchmark::DoNotOptimize(block.data());
        n = (n + kFilterTickFrames) & (kInputSamples - 1);
    }
    state.SetItemsProcessed(state.iterations() * kFilterTickFrames);
}

BENCHMARK(BM_FilterSideBySide)->Arg(1)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_FilterSideBySideSilent)->Arg(8);
BENCHMARK(BM_FilterSeparateBlocks)->Arg(1)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_ReverbBlock);
BENCHMARK(BM_FloorChain);
BENCHMARK(BM_ChorusBlocks);
BENCHMARK(BM_Gain);
BENCHMARK(BM_Filter);
BENCHMARK(BM_Delay);
BENCHMARK(BM_Chorus);
BENCHMARK(BM_Reverb);

}  // namespace
