// Start-up cost: the whole sample bank (basic tables, noise and pad) and the pad table alone,
// with its plain reference evaluation for comparison.
#include <benchmark/benchmark.h>

#include <memory>

#include "samples/pad_wavetable.h"
#include "samples/random.h"
#include "samples/sample_bank.h"

namespace {

void BM_SampleBankConstruction(benchmark::State& state) {
    for (auto _ : state) {
        Vorn::Random random;
        auto bank = std::make_unique<Vorn::SampleBank>(random);
        benchmark::DoNotOptimize(bank->find(Vorn::kPadId)->data[0]);
    }
}

void BM_BuildPadWavetable(benchmark::State& state) {
    for (auto _ : state) {
        Vorn::Random random;
        std::unique_ptr<float[]> table = Vorn::buildPadWavetable(Vorn::kPadBandwidthCents, random);
        benchmark::DoNotOptimize(table[0]);
    }
}

void BM_BuildPadWavetablePlain(benchmark::State& state) {
    for (auto _ : state) {
        Vorn::Random random;
        std::unique_ptr<float[]> table =
            Vorn::buildPadWavetablePlain(Vorn::kPadBandwidthCents, random);
        benchmark::DoNotOptimize(table[0]);
    }
}

void BM_PadAmplitudeSpectrum(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<float> spectrum = Vorn::padAmplitudeSpectrum(Vorn::kPadBandwidthCents);
        benchmark::DoNotOptimize(spectrum.data());
    }
}

void BM_Fft(benchmark::State& state) {
    auto realIn = std::make_unique<float[]>(Vorn::kFftLength);
    auto realOut = std::make_unique<float[]>(Vorn::kFftLength);
    auto imagOut = std::make_unique<float[]>(Vorn::kFftLength);
    Vorn::Random random;
    for (std::uint32_t k = 0; k < Vorn::kFftLength; ++k) {
        realIn[k] = random.nextRandom();
    }
    for (auto _ : state) {
        Vorn::fft(realIn.get(), nullptr, realOut.get(), imagOut.get());
        benchmark::DoNotOptimize(realOut[0]);
    }
}

BENCHMARK(BM_SampleBankConstruction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPadWavetable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPadWavetablePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PadAmplitudeSpectrum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fft)->Unit(benchmark::kMillisecond);

}  // namespace
