/*
 * Computes the mix report's signal measures from spans of K-weighted loudness chunks, raw samples
 * and power spectra. Each function stands alone: it builds its own filters (Biquad sections),
 * spectra (averagedPowerSpectrum, or hannWindow and transform per frame) and third-octave bands,
 * reduces the span to one dB figure or summary, and keeps nothing between calls. Several return
 * NaN when a denominator is silent or nothing could be measured, so callers have to allow for NaN
 * before comparing. bandPower is defined last and is also used by weightedMedianMarginDb to sum
 * each band.
 */
#include "tools/mix_measures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "tools/power_density.h"

namespace Vorn {

// Both windows of a beat are measured with meanRemovedPower, so a steady offset in a window adds
// nothing. The two sums are summed powers, not averaged dB, so loud beats weigh more than quiet
// ones. For example, with chunksPerBeat 8 and 20 chunks, beats 0 and 1 count (16 <= 20) and beat 2
// does not (24 > 20). On-beat windows then start at chunks 0 and 8, and off-beat windows at 4 and
// 12.
double offBeatLiftDb(std::span<const LoudnessChunk> chunks, std::size_t chunksPerBeat,
                     std::size_t windowChunks) {
    double onBeat = 0.0;
    double offBeat = 0.0;
    // A beat is counted only when all its chunksPerBeat chunks lie in the span; a partial last
    // beat is dropped.
    for (std::size_t beat = 0; (beat + 1) * chunksPerBeat <= chunks.size(); ++beat) {
        const std::size_t first = beat * chunksPerBeat;
        onBeat += meanRemovedPower(chunks.subspan(first, windowChunks));
        // For an odd chunksPerBeat the half beat rounds down: with 7 the off-beat window starts 3
        // chunks after the beat.
        offBeat += meanRemovedPower(chunks.subspan(first + chunksPerBeat / 2, windowChunks));
    }
    // This also covers a span shorter than one beat, where neither sum was added to and both stay
    // 0.
    if (onBeat <= 0.0 || offBeat <= 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Off-beats carrying twice the on-beats' power give 10 * log10(2), about +3.0 dB.
    return 10.0 * std::log10(offBeat / onBeat);
}

// The filters start from zero state at the first sample, so their start-up response is part of the
// attack energy. The whole energy is unfiltered and spans every sample. Both sums run in one pass;
// the filter is only run while n is inside the attack.
double attackAboveDb(std::span<const double> sound, double rateHz, double cutoffHz,
                     double attackSeconds) {
    // Fourth-order Butterworth: two sections with the poles' Q values.
    Biquad first = Biquad::highPass(cutoffHz, 0.5411961001461970, rateHz);
    Biquad second = Biquad::highPass(cutoffHz, 1.3065629648763766, rateHz);
    // The attack length is rounded to whole samples and clamped to the sound; 0.015 s at 48000 Hz
    // gives 720 samples.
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
    // A silent sound gives NaN; a sound with energy but none above the cutoff in its attack gives
    // -infinity.
    if (whole <= 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // An attack holding 1/100 of the whole energy above the cutoff reads -20 dB.
    return 10.0 * std::log10(attack / whole);
}

// Bin k stands for k * binHz. Each third-octave band gathers its bins in [lowHz, highHz) and takes
// their median power, and every bin is scored by its excess over that median in dB. strongest
// starts at 0 dB and 0 Hz and is replaced only by a strictly larger excess. So a spectrum with no
// bin above its band's median returns {0, 0}.
SpectralLine strongestLine(std::span<const double> sound, double rateHz,
                           std::size_t segmentLength) {
    const std::vector<double> power = averagedPowerSpectrum(sound, segmentLength);
    // For example, 48000 Hz over a 4096-value segment gives bins about 11.72 Hz apart.
    const double binHz = rateHz / static_cast<double>(segmentLength);
    SpectralLine strongest;
    for (const Band& edges : thirdOctaveBands()) {
        std::vector<double> band;
        std::vector<std::size_t> bins;
        // Bin 0 (DC) is skipped, so it never counts towards a band or becomes the line.
        for (std::size_t k = 1; k < power.size(); ++k) {
            const double hz = static_cast<double>(k) * binHz;
            if (hz >= edges.lowHz && hz < edges.highHz) {
                band.push_back(power[k]);
                bins.push_back(k);
            }
        }
        if (band.empty()) {
            continue;
        }
        std::vector<double> sorted = band;
        std::sort(sorted.begin(), sorted.end());
        // For an even count the median is the mean of the two middle values: sorted [1, 2, 4, 8]
        // gives 3.
        const std::size_t middle = sorted.size() / 2;
        const double median =
            sorted.size() % 2 == 1 ? sorted[middle] : 0.5 * (sorted[middle - 1] + sorted[middle]);
        // A band whose median is zero is skipped, since the ratio below would divide by zero.
        if (median <= 0.0) {
            continue;
        }
        for (std::size_t i = 0; i < band.size(); ++i) {
            // A bin of power 40 in a band with median 1 scores 10 * log10(40), about 16.0 dB.
            const double excess = 10.0 * std::log10(band[i] / median);
            // The comparison is strict, so on a tie the bin found first (lower band, then lower
            // bin) is kept.
            if (excess > strongest.excessDb) {
                strongest = {excess, static_cast<double>(bins[i]) * binHz};
            }
        }
    }
    return strongest;
}

// Builds an RMS envelope over the first searchSeconds, then greedily takes up to min(count, 8)
// peaks, highest first. The cap of 8 matches the size of firstPeakSeconds. It sorts the peaks by
// time and measures each neighbouring pair's dip against the smaller of the two.
BurstDips burstDips(std::span<const double> sound, double rateHz, std::size_t count,
                    double windowSeconds, double spacingSeconds, double searchSeconds) {
    // The window is at least one sample; 0.001 s at 48000 Hz gives 48.
    const auto window = std::max<std::size_t>(1, std::lround(windowSeconds * rateHz));
    const auto spacing = static_cast<std::size_t>(std::lround(spacingSeconds * rateHz));
    const std::size_t searchEnd =
        std::min(sound.size(), static_cast<std::size_t>(std::lround(searchSeconds * rateHz)));
    // RMS over the window that ends at each sample, from running sums of squares.
    std::vector<double> envelope(searchEnd, 0.0);
    double squares = 0.0;
    for (std::size_t n = 0; n < searchEnd; ++n) {
        squares += sound[n] * sound[n];
        // Until a full window has gone by, nothing is subtracted yet the divisor stays window. So
        // the envelope ramps up over the first window rather than jumping.
        if (n >= window) {
            squares -= sound[n - window] * sound[n - window];
        }
        // Clamping at zero keeps rounding drift in the running sum from producing the square root
        // of a tiny negative number.
        envelope[n] = std::sqrt(std::max(squares, 0.0) / static_cast<double>(window));
    }
    // The highest local maxima, each at least spacing away from those already taken.
    std::vector<std::size_t> peaks;
    // Each pass rescans the whole envelope for the highest remaining candidate, so the cost is
    // about count times searchEnd.
    while (peaks.size() < std::min<std::size_t>(count, 8)) {
        // searchEnd stands for "no candidate yet"; it can never be a real index in the loop below.
        std::size_t best = searchEnd;
        // The first and last samples are excluded because each needs a neighbour on both sides.
        for (std::size_t n = 1; n + 1 < searchEnd; ++n) {
            // Equal on the left but strictly greater on the right: on a flat top only its last
            // sample qualifies. A zero envelope never counts as a peak.
            const bool localMaximum = envelope[n] > 0.0 && envelope[n] >= envelope[n - 1] &&
                                      envelope[n] > envelope[n + 1];
            // A candidate must lie at least spacing samples from every peak already taken.
            const bool apart = std::all_of(peaks.begin(), peaks.end(), [&](std::size_t p) {
                return (n > p ? n - p : p - n) >= spacing;
            });
            // Among qualifying candidates the highest wins; on a tie the earlier one stays.
            if (localMaximum && apart && (best == searchEnd || envelope[n] > envelope[best])) {
                best = n;
            }
        }
        // When no candidate remains the search stops early, so bursts can be fewer than count.
        if (best == searchEnd) {
            break;
        }
        peaks.push_back(best);
    }
    // Sorting by time makes consecutive entries neighbours in time, and it orders
    // firstPeakSeconds.
    std::sort(peaks.begin(), peaks.end());
    BurstDips result;
    result.bursts = peaks.size();
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        result.firstPeakSeconds[i] = static_cast<double>(peaks[i]) / rateHz;
    }
    double shallowest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < peaks.size(); ++i) {
        // The minimum runs from the first peak up to, but not including, the second. The first
        // peak is part of the range, so the dip never exceeds it.
        const double dip = *std::min_element(envelope.begin() + static_cast<long>(peaks[i]),
                                             envelope.begin() + static_cast<long>(peaks[i + 1]));
        const double smaller = std::min(envelope[peaks[i]], envelope[peaks[i + 1]]);
        // For peaks of 0.8 and 0.4 with a dip of 0.2, the dip is 20 * log10(0.4 / 0.2), about 6.0
        // dB. A dip of zero counts as infinitely deep. The result keeps the smallest figure over
        // all pairs.
        shallowest = std::min(shallowest, dip > 0.0 ? 20.0 * std::log10(smaller / dip)
                                                    : std::numeric_limits<double>::infinity());
    }
    // With fewer than two peaks there is no pair, and 0 is reported instead of the infinity left
    // in shallowest.
    result.shallowestDb = peaks.size() >= 2 ? shallowest : 0.0;
    return result;
}

double peakAsymmetry(std::span<const float> samples) {
    float highest = 0.0f;
    float lowest = 0.0f;
    for (float x : samples) {
        highest = std::max(highest, x);
        lowest = std::min(lowest, x);
    }
    return lowest < 0.0f ? double{highest} / -double{lowest}
                         : std::numeric_limits<double>::quiet_NaN();
}

// The window and attack are counted from each hit frame. A hit at or past the signal's end reads
// no samples and is skipped, like any hit whose window is silent. If no hit yields a figure the
// result stays NaN.
double lowestAttackBandDb(std::span<const float> signal, std::span<const std::size_t> hits,
                          double rateHz, double lowHz, double highHz, double attackSeconds,
                          double windowSeconds) {
    const auto attackFrames = static_cast<std::size_t>(std::lround(attackSeconds * rateHz));
    const auto windowFrames = static_cast<std::size_t>(std::lround(windowSeconds * rateHz));
    double lowest = std::numeric_limits<double>::quiet_NaN();
    // All four sections are rebuilt for each hit, so no filter state carries over from the
    // previous hit's window.
    for (std::size_t hit : hits) {
        // Fourth-order Butterworth edges: two sections each, with the poles' Q values.
        Biquad highPassA = Biquad::highPass(lowHz, 0.5411961001461970, rateHz);
        Biquad highPassB = Biquad::highPass(lowHz, 1.3065629648763766, rateHz);
        Biquad lowPassA = Biquad::lowPass(highHz, 0.5411961001461970, rateHz);
        Biquad lowPassB = Biquad::lowPass(highHz, 1.3065629648763766, rateHz);
        double band = 0.0;
        double whole = 0.0;
        const std::size_t end = std::min(signal.size(), hit + windowFrames);
        for (std::size_t n = hit; n < end; ++n) {
            const double x = signal[n];
            whole += x * x;
            // n starts at hit, so n - hit cannot wrap; the band energy stops after attackFrames
            // while the whole energy runs to the window's end.
            if (n - hit < attackFrames) {
                const double y =
                    lowPassB.process(lowPassA.process(highPassB.process(highPassA.process(x))));
                band += y * y;
            }
        }
        if (whole > 0.0) {
            const double db = 10.0 * std::log10(band / whole);
            // The first finite figure replaces NaN; later ones keep the minimum.
            lowest = std::isnan(lowest) ? db : std::min(lowest, db);
        }
    }
    return lowest;
}

// For each hit, takes the peak magnitude and the RMS over the samples from the hit to the window's
// end or the signal's end. A peak of 1.0 with an RMS of 0.25 gives 20 * log10(4), about 12.0 dB.
// Hits whose window is silent or empty are skipped, and the highest figure over the rest is kept.
double highestCrestDb(std::span<const float> signal, std::span<const std::size_t> hits,
                      double rateHz, double windowSeconds) {
    const auto windowFrames = static_cast<std::size_t>(std::lround(windowSeconds * rateHz));
    double highest = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t hit : hits) {
        const std::size_t end = std::min(signal.size(), hit + windowFrames);
        double peak = 0.0;
        double squares = 0.0;
        for (std::size_t n = hit; n < end; ++n) {
            peak = std::max(peak, std::fabs(double{signal[n]}));
            squares += double{signal[n]} * signal[n];
        }
        if (squares > 0.0) {
            // squares > 0 implies at least one sample was read, so end - hit is not zero here.
            const double rms = std::sqrt(squares / static_cast<double>(end - hit));
            const double db = 20.0 * std::log10(peak / rms);
            highest = std::isnan(highest) ? db : std::max(highest, db);
        }
    }
    return highest;
}

// Frames do not overlap: each starts frameLength after the last, only the length both signals
// share is used, and a partial tail frame is dropped. Every band and frame where the part has
// power adds one margin weighted by that power. After sorting by margin, the first margin at which
// the running weight reaches half the total is returned. For example, margins of 2 dB (weight 1)
// and 5 dB (weight 3) give a total of 4. The running weight is 1 < 2 after the first and 4 >= 2
// after the second, so the result is 5 dB.
double weightedMedianMarginDb(std::span<const float> part, std::span<const float> rest,
                              double rateHz, std::size_t frameLength) {
    const std::vector<double> window = hannWindow(frameLength);
    const std::vector<Band> bands = thirdOctaveBands();
    auto spectrum = [&](std::span<const float> signal, std::size_t first) {
        std::vector<std::complex<double>> buffer(frameLength);
        for (std::size_t i = 0; i < frameLength; ++i) {
            buffer[i] = double{signal[first + i]} * window[i];
        }
        transform(buffer);
        // Only bins 0 to frameLength / 2 are kept: the one-sided power spectrum of a real frame.
        std::vector<double> power(frameLength / 2 + 1);
        for (std::size_t k = 0; k < power.size(); ++k) {
            power[k] = std::norm(buffer[k]);
        }
        return power;
    };
    const double binHz = rateHz / static_cast<double>(frameLength);
    struct Margin {
        double db;
        double weight;
    };
    std::vector<Margin> margins;
    double totalWeight = 0.0;
    const std::size_t length = std::min(part.size(), rest.size());
    for (std::size_t first = 0; first + frameLength <= length; first += frameLength) {
        const std::vector<double> partPower = spectrum(part, first);
        const std::vector<double> restPower = spectrum(rest, first);
        for (const Band& band : bands) {
            const double p = bandPower(partPower, binHz, band.lowHz, band.highHz);
            const double r = bandPower(restPower, binHz, band.lowHz, band.highHz);
            // Bands where the part is silent add neither a margin nor weight, so they cannot drag
            // the median.
            if (p > 0.0) {
                // Where the rest is silent the part is as clear as can be: a wide margin.
                const double db = r > 0.0 ? 10.0 * std::log10(p / r) : 100.0;
                margins.push_back({db, p});
                totalWeight += p;
            }
        }
    }
    // NaN when no full frame fits in the shared length, or when the part is silent in every band
    // of every frame.
    if (margins.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::sort(margins.begin(), margins.end(),
              [](const Margin& a, const Margin& b) { return a.db < b.db; });
    double below = 0.0;
    for (const Margin& m : margins) {
        below += m.weight;
        if (below >= 0.5 * totalWeight) {
            return m.db;
        }
    }
    // Reached only if rounding leaves the final running sum just under half the total.
    return margins.back().db;
}

// The band is half-open, and bin 0 is always skipped, so even a band starting at 0 Hz leaves out
// DC. With bins 10 Hz apart, [40, 150) sums bins 4 to 14.
double bandPower(std::span<const double> spectrum, double binHz, double lowHz, double highHz) {
    double power = 0.0;
    for (std::size_t k = 1; k < spectrum.size(); ++k) {
        const double hz = static_cast<double>(k) * binHz;
        if (hz >= lowHz && hz < highHz) {
            power += spectrum[k];
        }
    }
    return power;
}

}  // namespace Vorn
