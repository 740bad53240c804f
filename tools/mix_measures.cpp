#include "tools/mix_measures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "tools/power_density.h"

namespace Vorn {

double offBeatLiftDb(std::span<const LoudnessChunk> chunks, std::size_t chunksPerBeat,
                     std::size_t windowChunks) {
    double onBeat = 0.0;
    double offBeat = 0.0;
    for (std::size_t beat = 0; (beat + 1) * chunksPerBeat <= chunks.size(); ++beat) {
        const std::size_t first = beat * chunksPerBeat;
        onBeat += meanRemovedPower(chunks.subspan(first, windowChunks));
        offBeat += meanRemovedPower(chunks.subspan(first + chunksPerBeat / 2, windowChunks));
    }
    if (onBeat <= 0.0 || offBeat <= 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return 10.0 * std::log10(offBeat / onBeat);
}

double attackAboveDb(std::span<const double> sound, double rateHz, double cutoffHz,
                     double attackSeconds) {
    // Fourth-order Butterworth: two sections with the poles' Q values.
    Biquad first = Biquad::highPass(cutoffHz, 0.5411961001461970, rateHz);
    Biquad second = Biquad::highPass(cutoffHz, 1.3065629648763766, rateHz);
    const auto attackEnd =
        std::min(sound.size(), static_cast<std::size_t>(std::lround(attackSeconds * rateHz)));
    double attack = 0.0;
    double whole = 0.0;
    for (std::size_t n = 0; n < sound.size(); ++n) {
        whole += sound[n] * sound[n];
        if (n < attackEnd) {
            const double high = second.process(first.process(sound[n]));
            attack += high * high;
        }
    }
    if (whole <= 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return 10.0 * std::log10(attack / whole);
}

SpectralLine strongestLine(std::span<const double> sound, double rateHz,
                           std::size_t segmentLength) {
    const std::vector<double> power = averagedPowerSpectrum(sound, segmentLength);
    const double binHz = rateHz / static_cast<double>(segmentLength);
    SpectralLine strongest;
    for (int n = -16; n <= 13; ++n) {  // 25 Hz to 20 kHz
        const double centreHz = 1000.0 * std::pow(2.0, n / 3.0);
        const double lowHz = centreHz * std::pow(2.0, -1.0 / 6.0);
        const double highHz = centreHz * std::pow(2.0, 1.0 / 6.0);
        std::vector<double> band;
        std::vector<std::size_t> bins;
        for (std::size_t k = 1; k < power.size(); ++k) {
            const double hz = static_cast<double>(k) * binHz;
            if (hz >= lowHz && hz < highHz) {
                band.push_back(power[k]);
                bins.push_back(k);
            }
        }
        if (band.empty()) {
            continue;
        }
        std::vector<double> sorted = band;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t middle = sorted.size() / 2;
        const double median =
            sorted.size() % 2 == 1 ? sorted[middle] : 0.5 * (sorted[middle - 1] + sorted[middle]);
        if (median <= 0.0) {
            continue;
        }
        for (std::size_t i = 0; i < band.size(); ++i) {
            const double excess = 10.0 * std::log10(band[i] / median);
            if (excess > strongest.excessDb) {
                strongest = {excess, static_cast<double>(bins[i]) * binHz};
            }
        }
    }
    return strongest;
}

BurstDips burstDips(std::span<const double> sound, double rateHz, std::size_t count,
                    double windowSeconds, double spacingSeconds, double searchSeconds) {
    const auto window = std::max<std::size_t>(1, std::lround(windowSeconds * rateHz));
    const auto spacing = static_cast<std::size_t>(std::lround(spacingSeconds * rateHz));
    const std::size_t searchEnd =
        std::min(sound.size(), static_cast<std::size_t>(std::lround(searchSeconds * rateHz)));
    // RMS over the window that ends at each sample, from running sums of squares.
    std::vector<double> envelope(searchEnd, 0.0);
    double squares = 0.0;
    for (std::size_t n = 0; n < searchEnd; ++n) {
        squares += sound[n] * sound[n];
        if (n >= window) {
            squares -= sound[n - window] * sound[n - window];
        }
        envelope[n] = std::sqrt(std::max(squares, 0.0) / static_cast<double>(window));
    }
    // The highest local maxima, each at least spacing away from those already taken.
    std::vector<std::size_t> peaks;
    while (peaks.size() < std::min<std::size_t>(count, 8)) {
        std::size_t best = searchEnd;
        for (std::size_t n = 1; n + 1 < searchEnd; ++n) {
            const bool localMaximum = envelope[n] > 0.0 && envelope[n] >= envelope[n - 1] &&
                                      envelope[n] > envelope[n + 1];
            const bool apart = std::all_of(peaks.begin(), peaks.end(), [&](std::size_t p) {
                return (n > p ? n - p : p - n) >= spacing;
            });
            if (localMaximum && apart && (best == searchEnd || envelope[n] > envelope[best])) {
                best = n;
            }
        }
        if (best == searchEnd) {
            break;
        }
        peaks.push_back(best);
    }
    std::sort(peaks.begin(), peaks.end());
    BurstDips result;
    result.bursts = peaks.size();
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        result.firstPeakSeconds[i] = static_cast<double>(peaks[i]) / rateHz;
    }
    double shallowest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < peaks.size(); ++i) {
        const double dip = *std::min_element(envelope.begin() + static_cast<long>(peaks[i]),
                                             envelope.begin() + static_cast<long>(peaks[i + 1]));
        const double smaller = std::min(envelope[peaks[i]], envelope[peaks[i + 1]]);
        shallowest = std::min(shallowest, dip > 0.0 ? 20.0 * std::log10(smaller / dip)
                                                    : std::numeric_limits<double>::infinity());
    }
    result.shallowestDb = peaks.size() >= 2 ? shallowest : 0.0;
    return result;
}

double medianNote(const Score& score, std::size_t track, std::uint32_t first, std::uint32_t end) {
    std::vector<int> notes;
    for (const ScoreEvent& e : score.tracks.at(track)) {
        if (e.type == ScoreEvent::kNoteOn && e.tick >= first && e.tick < end) {
            notes.push_back(e.note);
        }
    }
    if (notes.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::sort(notes.begin(), notes.end());
    const std::size_t middle = notes.size() / 2;
    return notes.size() % 2 == 1 ? notes[middle] : 0.5 * (notes[middle - 1] + notes[middle]);
}

std::uint32_t lastNoteEnd(const Score& score, std::size_t track) {
    std::uint32_t last = 0;
    for (const ScoreEvent& e : score.tracks.at(track)) {
        if (e.type == ScoreEvent::kNoteOff) {
            last = std::max(last, e.tick);
        }
    }
    return last;
}

bool playsTheSameNotes(const Score& score, std::size_t track, std::uint32_t firstA,
                       std::uint32_t firstB, std::uint32_t length) {
    auto notesFrom = [&](std::uint32_t first) {
        std::vector<std::tuple<std::uint32_t, int>> notes;
        for (const ScoreEvent& e : score.tracks.at(track)) {
            if (e.type == ScoreEvent::kNoteOn && e.tick >= first && e.tick < first + length) {
                notes.emplace_back(e.tick - first, e.note);
            }
        }
        std::sort(notes.begin(), notes.end());
        return notes;
    };
    return notesFrom(firstA) == notesFrom(firstB);
}

}  // namespace Vorn
