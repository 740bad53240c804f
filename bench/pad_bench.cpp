// Start-up cost: the whole sample bank (basic tables, noise and pad) and the pad table alone,
// with its plain reference evaluation for comparison.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "samples/pad_wavetable.h"
#include "samples/random.h"
#include "samples/sample_bank.h"

namespace {

// Each iteration builds and destroys a whole bank, so both count in the time; reading the pad's
// first sample keeps the build from being optimized away.
void BM_SampleBankConstruction(benchmark::State& state) {
    for (auto _ : state) {
        // Made inside the loop so its construction is timed too and no state carries over between
        // iterations.
        Vorn::Random random;
        auto bank = std::make_unique<Vorn::SampleBank>(random);
        benchmark::DoNotOptimize(bank->find(Vorn::kPadId)->data[0]);
    }
}

void BM_BuildPadWavetable(benchmark::State& state) {
    for (auto _ : state) {
        Vorn::Random random;
        // The table-building path, to compare with the plain reference below, which returns a bare
        // float array.
        Vorn::TableData table = Vorn::buildPadWavetable(Vorn::kPadBandwidthCents, random);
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
        // The vector is built and freed in each iteration, so the timing includes its allocation.
        std::vector<float> spectrum = Vorn::padAmplitudeSpectrum(Vorn::kPadBandwidthCents);
        benchmark::DoNotOptimize(spectrum.data());
    }
}

// The plain spectrum, every bin of every band with the library's exp, for comparison.
void BM_PadAmplitudeSpectrumPlain(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<float> spectrum = Vorn::padAmplitudeSpectrumPlain(Vorn::kPadBandwidthCents);
        benchmark::DoNotOptimize(spectrum.data());
    }
}

// The packing of the pad's spectrum with sines and cosines summed in lanes (the argument 1) or
// from the library (0).
void BM_PackPadSpectrum(benchmark::State& state) {
    // Amplitudes and phases are drawn once, before the timed loop, so every iteration packs the
    // same spectrum.
    std::vector<float> amplitudes(Vorn::kPadBinCount);
    std::vector<float> phases(Vorn::kPadBinCount);
    Vorn::Random random;
    for (std::uint32_t j = 0; j < Vorn::kPadBinCount; ++j) {
        amplitudes[j] = random.nextRandom();
    }
    phases = Vorn::drawPadPhases(random);
    // The output buffer is allocated once and reused, so allocation stays out of the timing.
    auto packed = std::make_unique<float[]>(Vorn::kPadTableLength);
    for (auto _ : state) {
        // Only the argument 1 takes the lane path; any other value, here 0, takes the library
        // path.
        if (state.range(0) == 1) {
            Vorn::packPadSpectrum(amplitudes.data(), phases.data(), packed.get());
        } else {
            Vorn::packPadSpectrumPlain(amplitudes.data(), phases.data(), packed.get());
        }
        benchmark::DoNotOptimize(packed[0]);
    }
}

void BM_Fft(benchmark::State& state) {
    // The buffers are allocated and the input filled before the loop, so only the transform itself
    // is timed.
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

// Each start-up figure is reported in milliseconds rather than the default nanoseconds.
BENCHMARK(BM_SampleBankConstruction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPadWavetable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPadWavetablePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PadAmplitudeSpectrum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PadAmplitudeSpectrumPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackPadSpectrum)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fft)->Unit(benchmark::kMillisecond);

}  // namespace
