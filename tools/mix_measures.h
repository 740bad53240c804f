// The mix report's measures of signals beyond loudness: how much the off-beats lift above the
// beats, what a drum sound holds in its attack, spectral lines, the dips between a clap's bursts,
// lopsided peaks, a drum's crest and attack band hit by hit, how far a part stands above the rest
// of the mix across the spectrum, and the power in a band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/loudness_meter.h"

namespace Vorn {

// The power of windows starting half a beat after each beat against windows starting on the
// beat, in dB: the span starts on a beat, each of its whole beats counts once, and a window
// holds windowChunks chunks (K-weighted power with each window's mean removed).
double offBeatLiftDb(std::span<const LoudnessChunk> chunks, std::size_t chunksPerBeat,
                     std::size_t windowChunks);

// Energy above cutoffHz (a fourth-order Butterworth high-pass run from the sound's start) in
// its first attackSeconds, relative to the whole sound's energy, in dB.
double attackAboveDb(std::span<const double> sound, double rateHz, double cutoffHz,
                     double attackSeconds);

// The strongest spectral line: in the power spectrum averaged over segments of segmentLength
// values, the bin furthest above the median of its third-octave band (bands centred on
// 1 kHz * 2^(n/3) from 25 Hz to 20 kHz).
struct SpectralLine {
    double excessDb = 0.0;
    double hz = 0.0;
};
SpectralLine strongestLine(std::span<const double> sound, double rateHz, std::size_t segmentLength);

// The bursts of a clap: the RMS envelope over a sliding window of windowSeconds, its count
// highest peaks at least spacingSeconds apart within the first searchSeconds, and between each
// two neighbouring peaks the dip under the smaller one, in dB. Reports the shallowest dip.
struct BurstDips {
    std::size_t bursts = 0;     // peaks found (fewer than asked when the sound has fewer)
    double shallowestDb = 0.0;  // 0 when fewer than two bursts
    double firstPeakSeconds[8] = {};
};
BurstDips burstDips(std::span<const double> sound, double rateHz, std::size_t count,
                    double windowSeconds, double spacingSeconds, double searchSeconds);

// The largest positive sample over the largest negative one's magnitude: how lopsided a
// waveform's peaks are (1 for a symmetric one); NaN without a negative sample.
double peakAsymmetry(std::span<const float> samples);

// For each hit (a frame where a sound starts), the energy of the band [lowHz, highHz] (a
// fourth-order Butterworth high-pass and low-pass run from the hit) in the first attackSeconds
// against the whole energy of the first windowSeconds, in dB; the lowest over the hits. NaN
// without hits.
double lowestAttackBandDb(std::span<const float> signal, std::span<const std::size_t> hits,
                          double rateHz, double lowHz, double highHz, double attackSeconds,
                          double windowSeconds);

// For each hit, the crest factor (peak over RMS, in dB) of the first windowSeconds; the highest
// over the hits. NaN without hits.
double highestCrestDb(std::span<const float> signal, std::span<const std::size_t> hits,
                      double rateHz, double windowSeconds);

// How far a part stands over the rest of a mix where it plays: in frames of frameLength values
// (Hann-windowed), the part's power over the rest's in each third-octave band (25 Hz to 20 kHz),
// in dB, and the median of these figures weighted by the part's power in each band and frame.
// NaN where the part is silent.
double weightedMedianMarginDb(std::span<const float> part, std::span<const float> rest,
                              double rateHz, std::size_t frameLength);

// The power of [lowHz, highHz) in a power spectrum of bins binHz apart.
double bandPower(std::span<const double> spectrum, double binHz, double lowHz, double highHz);

}  // namespace Vorn
