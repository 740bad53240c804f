/*
 * Measures the loudness of a stereo signal. LoudnessMeter runs each channel through its own
 * K-weighting filter pair built from analog prototypes, so it works at any rate. It gathers the
 * weighted sums and squares into fixed-size chunks. The free functions then work only on the
 * finished chunks: a plain mean over all of them, powers of blocks that start every chunksPerHop
 * chunks, a two-stage gate (-70 LUFS, then 10 LU below the mean of the blocks that pass it), and
 * power with each channel's mean removed. Frames must be fed first; a partial last chunk is never
 * measured.
 */
#include "tools/loudness_meter.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace Vorn {

namespace {

// The K-weighting filters as analog prototypes: the standard's coefficients at 48 kHz are the
// bilinear transforms of these, so the same prototypes give the filters at 44.1 kHz.
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfBandExponent = 0.4996667741545416;
constexpr double kHighPassHz = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;

// -0.691 dB makes a 997 Hz sine read its level: the shelf lifts it by 0.691 dB.
constexpr double kLoudnessOffsetDb = -0.691;
constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kRelativeGateLu = -10.0;

// Divides every coefficient by a0, so the recursion's leading coefficient is 1 and a0 is not
// stored.
Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    Biquad q;
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
    return q;
}

// Bilinear prewarping, k = tan(πf / rate), makes the digital corner land exactly at f. For
// example, 38.135 Hz at 44.1 kHz gives k ≈ 0.002717.
double prewarped(double hz, double rateHz) {
    return std::tan(std::numbers::pi * hz / rateHz);
}

}  // namespace

// The 1, -2, 1 numerator puts a double zero at 0 Hz.
Biquad Biquad::highPass(double cutoffHz, double q, double rateHz) {
    const double k = prewarped(cutoffHz, rateHz);
    return normalised(1.0, -2.0, 1.0, 1.0 + k / q + k * k, 2.0 * (k * k - 1.0),
                      1.0 - k / q + k * k);
}

Biquad Biquad::lowPass(double cutoffHz, double q, double rateHz) {
    const double k = prewarped(cutoffHz, rateHz);
    const double k2 = k * k;
    return normalised(k2, 2.0 * k2, k2, 1.0 + k / q + k2, 2.0 * (k2 - 1.0), 1.0 - k / q + k2);
}

KWeighting::KWeighting(double rateHz) {
    const double k = prewarped(kShelfHz, rateHz);
    const double high = std::pow(10.0, kShelfGainDb / 20.0);
    const double band = std::pow(high, kShelfBandExponent);
    // The response comes out as exactly 1 at 0 Hz (both sides sum to 4k² at z = 1) and as `high`
    // at half the rate (4·high over 4 at z = -1). `high` is about 1.585 for the 4 dB shelf, and
    // `band`, close to its square root, shapes the transition.
    shelf = normalised(high + band * k / kShelfQ + k * k, 2.0 * (k * k - high),
                       high - band * k / kShelfQ + k * k, 1.0 + k / kShelfQ + k * k,
                       2.0 * (k * k - 1.0), 1.0 - k / kShelfQ + k * k);
    highPass = Biquad::highPass(kHighPassHz, kHighPassQ, rateHz);
    // The standard's high-pass has a gain of exactly 1 in its numerator.
    highPass.b0 = 1.0;
    highPass.b1 = -2.0;
    highPass.b2 = 1.0;
}

// A mean square of zero, which is silence, gives -inf instead of a log of zero. A mean square of 1
// reads -0.691 LUFS.
double loudnessOfMeanSquare(double meanSquare) {
    if (meanSquare <= 0.0) {
        return -std::numeric_limits<double>::infinity();
    }
    return kLoudnessOffsetDb + 10.0 * std::log10(meanSquare);
}

LoudnessMeter::LoudnessMeter(double rateHz, std::uint32_t chunkFrames)
    : weighting{KWeighting(rateHz), KWeighting(rateHz)}, chunkFrames(chunkFrames) {
    // A hop is 100 ms, which is 4,410 frames at 44.1 kHz. The chunk must divide it so that hops
    // fall on chunk boundaries: 98 gives 45 chunks per hop, while 100 leaves a remainder of 10 and
    // throws.
    const double hopFrames = rateHz / 10.0;
    if (chunkFrames == 0 || std::fmod(hopFrames, chunkFrames) != 0.0) {
        throw std::invalid_argument("a loudness chunk must divide 100 ms of frames");
    }
    chunksPerHop_ = static_cast<std::uint32_t>(hopFrames / chunkFrames);
}

void LoudnessMeter::addFrame(double left, double right) {
    const double in[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        // Each channel keeps its own filter state, so the two histories never mix.
        const double z = weighting[static_cast<std::size_t>(c)].process(in[c]);
        open.sum[c] += z;
        open.squares[c] += z * z;
    }
    // Only full chunks are published. Frames still in `open` are left out of every measure.
    if (++open.frames == chunkFrames) {
        chunks_.push_back(open);
        open = {};
    }
}

void LoudnessMeter::addInterleaved(const float* frames, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        addFrame(frames[2 * i], frames[2 * i + 1]);
    }
}

namespace {

struct Totals {
    double squares = 0.0;  // summed over the channels
    double frames = 0.0;
};

Totals totalsOf(std::span<const LoudnessChunk> chunks) {
    Totals t;
    for (const LoudnessChunk& c : chunks) {
        // The channels' squares are added, not averaged, against one frame count. Identical left
        // and right channels therefore read 3.01 dB above either one alone.
        t.squares += c.squares[0] + c.squares[1];
        t.frames += c.frames;
    }
    return t;
}

}  // namespace

double ungatedLoudness(std::span<const LoudnessChunk> chunks) {
    const Totals t = totalsOf(chunks);
    return t.frames > 0.0 ? loudnessOfMeanSquare(t.squares / t.frames)
                          : -std::numeric_limits<double>::infinity();
}

namespace {

std::vector<double> blockPowers(std::span<const LoudnessChunk> chunks, std::uint32_t chunksPerBlock,
                                std::uint32_t chunksPerHop) {
    std::vector<double> powers;
    // Blocks of chunksPerBlock chunks start every chunksPerHop chunks, and a tail shorter than a
    // block is dropped. For example, 9 chunks with blocks of 4 and a hop of 1 give 6 blocks.
    for (std::size_t first = 0; first + chunksPerBlock <= chunks.size(); first += chunksPerHop) {
        const Totals t = totalsOf(chunks.subspan(first, chunksPerBlock));
        powers.push_back(t.squares / t.frames);
    }
    return powers;
}

}  // namespace

std::vector<bool> gatedBlocks(std::span<const LoudnessChunk> chunks, std::uint32_t chunksPerBlock,
                              std::uint32_t chunksPerHop) {
    const std::vector<double> powers = blockPowers(chunks, chunksPerBlock, chunksPerHop);
    // Returns the mean power of the blocks above a gate, or 0 when none pass, which
    // loudnessOfMeanSquare turns into -inf.
    auto meanAbove = [&](double gateLufs) {
        double sum = 0.0;
        std::size_t count = 0;
        for (double p : powers) {
            if (loudnessOfMeanSquare(p) > gateLufs) {
                sum += p;
                ++count;
            }
        }
        return count > 0 ? sum / static_cast<double>(count) : 0.0;
    };
    // If no block clears -70 LUFS, this gate is -inf, and the absolute gate below rejects every
    // block anyway.
    const double relativeGate =
        loudnessOfMeanSquare(meanAbove(kAbsoluteGateLufs)) + kRelativeGateLu;
    std::vector<bool> passes(powers.size());
    for (std::size_t b = 0; b < powers.size(); ++b) {
        const double lufs = loudnessOfMeanSquare(powers[b]);
        // Both comparisons are strict, so a block exactly at a gate is dropped.
        passes[b] = lufs > kAbsoluteGateLufs && lufs > relativeGate;
    }
    return passes;
}

double loudnessOverBlocks(std::span<const LoudnessChunk> chunks, const std::vector<bool>& blocks,
                          std::uint32_t chunksPerBlock, std::uint32_t chunksPerHop) {
    const std::vector<double> powers = blockPowers(chunks, chunksPerBlock, chunksPerHop);
    double sum = 0.0;
    std::size_t count = 0;
    // Bounded by both sizes, so a mask from a different number of chunks never reads past either
    // vector.
    for (std::size_t b = 0; b < powers.size() && b < blocks.size(); ++b) {
        if (blocks[b]) {
            sum += powers[b];
            ++count;
        }
    }
    // Powers are averaged before converting to LUFS, not the LUFS values themselves.
    return count > 0 ? loudnessOfMeanSquare(sum / static_cast<double>(count))
                     : -std::numeric_limits<double>::infinity();
}

double gatedLoudness(std::span<const LoudnessChunk> chunks, std::uint32_t chunksPerBlock,
                     std::uint32_t chunksPerHop) {
    // With fewer chunks than one block there is nothing to gate, so the plain mean over every
    // chunk is used.
    if (chunks.size() < chunksPerBlock) {
        return ungatedLoudness(chunks);
    }
    return loudnessOverBlocks(chunks, gatedBlocks(chunks, chunksPerBlock, chunksPerHop),
                              chunksPerBlock, chunksPerHop);
}

double meanRemovedPower(std::span<const LoudnessChunk> chunks) {
    double sum[2] = {0.0, 0.0};
    double squares = 0.0;
    double frames = 0.0;
    for (const LoudnessChunk& c : chunks) {
        for (int ch = 0; ch < 2; ++ch) {
            sum[ch] += c.sum[ch];
            squares += c.squares[ch];
        }
        frames += c.frames;
    }
    if (frames == 0.0) {
        return 0.0;
    }
    // Subtracting each channel's sum²/N from the total squares leaves the squared deviations from
    // each mean. For example, a constant 0.5 on both channels gives squares of 0.5N against 0.25N
    // + 0.25N, so the result is 0.
    return (squares - (sum[0] * sum[0] + sum[1] * sum[1]) / frames) / frames;
}

}  // namespace Vorn
