// The measures of the mix report beyond loudness: how much the off-beats lift above the beats,
// what a drum sound holds in its attack, spectral lines, the dips between a clap's bursts, and
// what the score plays (median pitch, the end of a line, repeated passages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "render/score.h"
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

// The median note of the note-ons of a score track in ticks [first, end); NaN when none.
double medianNote(const Score& score, std::size_t track, std::uint32_t first, std::uint32_t end);
// The tick of a score track's last note-off (0 when it has none).
std::uint32_t lastNoteEnd(const Score& score, std::size_t track);
// Whether a track strikes the same notes at the same places in two passages of length ticks
// starting at firstA and firstB (velocities and lengths aside).
bool playsTheSameNotes(const Score& score, std::size_t track, std::uint32_t firstA,
                       std::uint32_t firstB, std::uint32_t length);

}  // namespace Vorn
