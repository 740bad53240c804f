// Loudness as broadcast meters read it: each channel K-weighted (a high shelf of +4 dB above
// about 1.7 kHz, then a high-pass at about 38 Hz), the squares summed over the channels, and for
// a long span the mean over 400 ms blocks (75% overlap) that pass an absolute gate at -70 LUFS
// and a relative one 10 LU below the blocks that passed the first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Vorn {

// A second-order section in direct form I, run in double precision.
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double process(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // Butterworth-style sections from the bilinear transform of the analog prototypes, with the
    // frequency prewarped so that cutoffHz lands where asked.
    static Biquad highPass(double cutoffHz, double q, double rateHz);
    static Biquad lowPass(double cutoffHz, double q, double rateHz);
};

// The two stages of K-weighting for one channel at any sample rate.
class KWeighting {
public:
    explicit KWeighting(double rateHz);
    double process(double x) { return highPass.process(shelf.process(x)); }

    const Biquad& shelfStage() const { return shelf; }
    const Biquad& highPassStage() const { return highPass; }

private:
    Biquad shelf;
    Biquad highPass;
};

// K-weighted sums over consecutive chunks of frames, per channel: enough to take the loudness
// of any span made of whole chunks, gated or not, and its power with the mean removed.
struct LoudnessChunk {
    double sum[2] = {0.0, 0.0};      // of the K-weighted samples
    double squares[2] = {0.0, 0.0};  // of their squares
    std::uint32_t frames = 0;
};

// LUFS of a mean square summed over the channels; -infinity for silence.
double loudnessOfMeanSquare(double meanSquare);

class LoudnessMeter {
public:
    // chunkFrames must divide a tenth of a second of frames, so gating blocks (400 ms) and their
    // hop (100 ms) are whole chunks.
    LoudnessMeter(double rateHz, std::uint32_t chunkFrames);

    // Stereo frames, left then right.
    void addInterleaved(const float* frames, std::size_t count);
    // Two channels as doubles (for signals computed by the caller).
    void addFrame(double left, double right);

    // The chunks completed so far; a partial last chunk is kept apart until it fills.
    const std::vector<LoudnessChunk>& chunks() const { return chunks_; }
    std::uint32_t chunksPerBlock() const { return chunksPerHop_ * 4; }
    std::uint32_t chunksPerHop() const { return chunksPerHop_; }

private:
    std::vector<KWeighting> weighting;  // left, right
    std::uint32_t chunkFrames = 0;
    std::uint32_t chunksPerHop_ = 0;
    LoudnessChunk open;
    std::vector<LoudnessChunk> chunks_;
};

// Ungated loudness of a span of chunks: the mean square over all its frames.
double ungatedLoudness(std::span<const LoudnessChunk> chunks);
// The gating blocks of a span: chunksPerBlock chunks every chunksPerHop chunks, each true
// when it passes both gates.
std::vector<bool> gatedBlocks(std::span<const LoudnessChunk> chunks, std::uint32_t chunksPerBlock,
                              std::uint32_t chunksPerHop);
// The loudness of a span over the chosen blocks only: the mean of their mean squares. With the
// blocks that pass another signal's gates, it measures a part of a mix where the mix is heard.
double loudnessOverBlocks(std::span<const LoudnessChunk> chunks, const std::vector<bool>& blocks,
                          std::uint32_t chunksPerBlock, std::uint32_t chunksPerHop);
// Gated loudness: the loudness over a span's own gated blocks. A span shorter than one block
// is measured ungated.
double gatedLoudness(std::span<const LoudnessChunk> chunks, std::uint32_t chunksPerBlock,
                     std::uint32_t chunksPerHop);
// The K-weighted power (mean square summed over the channels) with each channel's mean over
// the span removed.
double meanRemovedPower(std::span<const LoudnessChunk> chunks);

}  // namespace Vorn
