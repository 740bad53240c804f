// Development preview of the whole song's mix, for checking levels while the real effects and
// set-up are built elsewhere: plays the built-in score and stored sounds through the tracks with
// sketched effects (same topologies, not the exact arithmetic) and a stand-in pad table, then
// prints each track's peak and the master's peak per section, and writes a 16-bit WAV.
// Build after a release build:
//   g++ -std=c++20 -O2 -I. tools/preview_mix.cpp build/release/libvorn_lib.a -o /tmp/preview_mix
// Run: /tmp/preview_mix /tmp/preview.wav

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "effects/effect.h"
#include "samples/sample_bank.h"
#include "song/score_data.h"
#include "song/stored_sounds.h"
#include "synth/sampler.h"
#include "synth/synthesizer.h"

namespace {

using Vorn::Effect;

class SketchGain : public Effect {
public:
    // Scales and hard-clips to [-1, 1]. On track 5, the 3.5 gain saturates any input above about
    // 0.286 in magnitude.
    explicit SketchGain(float g) : Effect(1), gain(g) {}
    float process(float x) override { return std::clamp(gain * x, -1.0f, 1.0f); }
    float gain = 1.0f;
};

// Double-sampled state-variable low-pass.
class SketchFilter : public Effect {
public:
    SketchFilter(float cutoff, float resonance, float drive) : Effect(1) {
        tune(cutoff, resonance, drive);
    }
    // Only the coefficients change, and low and band are kept, so calling this every frame sweeps
    // the filter without resetting it. ratio is cutoff / 2, capped at 0.25. q falls from 2 at
    // resonance 0 toward 0 at resonance 1 and never exceeds limit. Example: cutoff 0.03 and
    // resonance 0.25 give ratio 0.015, f ≈ 0.094, limit 2 and q ≈ 2(1 − 0.707) ≈ 0.586.
    void tune(float cutoff, float resonance, float drive) {
        const double ratio = std::min(0.25, cutoff * 22050.0 / 44100.0);
        f = 2.0 * std::sin(ratio * M_PI);
        const double limit = std::min(2.0, 2.0 / std::max(f, 1e-9) - f * 0.5);
        q = std::min(2.0 * (1.0 - std::pow(resonance, 0.25)), limit);
        d = drive * 0.1;
    }
    // Steps the filter twice on the same input and averages the two low-pass values. low and band
    // carry over between calls. d subtracts a cube of band, so with drive 0 the loop is linear.
    float process(float x) override {
        double mix = 0.0;
        for (int i = 0; i < 2; ++i) {
            const double notch = x - q * band;
            low += f * band;
            const double high = notch - low;
            band = high * f + band - d * band * band * band;
            mix += 0.5 * low;
        }
        return static_cast<float>(mix);
    }

private:
    double f = 0.0, q = 0.0, d = 0.0, low = 0.0, band = 0.0;
};

class SketchDelay : public Effect {
public:
    SketchDelay() : Effect(1), line(23328, 0.0f) {}
    float process(float x) override {
        // The output is the input plus 0.3 times the output from 23328 frames earlier, so each
        // repeat is 0.3 times the one before. Nothing clamps it.
        const float y = 0.3f * line[pos] + x;
        line[pos] = y;
        pos = (pos + 1) % line.size();
        return y;
    }

private:
    std::vector<float> line;
    std::size_t pos = 0;
};

// Three swept taps on a 15 ms line, averaged and mixed half and half with the input.
class SketchChorus : public Effect {
public:
    SketchChorus() : Effect(1), line(661, 0.0f) {}
    float process(float x) override {
        const double offsets[3] = {165.25, 330.5, 495.75};
        const double rates[3] = {1.125, 2.25, 4.5};
        double taps = 0.0;
        for (int k = 0; k < 3; ++k) {
            // Each tap's delay swings ±44 frames around its offset, and the int cast drops the
            // fraction. Reading index write + dly before this frame's write fetches the sample
            // stored 661 − dly frames ago: dly 165 reads 496 frames back.
            const int dly = static_cast<int>(std::sin(phase[k] * M_PI) * 44 + offsets[k]);
            taps += line[static_cast<std::size_t>((write + dly) % 661)];
            // phase runs over [-1, 1), a span of 2, so each tap sweeps once every 44100 / rate
            // frames. A rate of 1.125 gives 39200 frames.
            phase[k] += rates[k] / 22050.0;
            if (phase[k] >= 1.0) {
                phase[k] -= 2.0;
            }
        }
        // Stored after the three reads. No dly is 0 or 661, so no tap reads this frame's input.
        line[static_cast<std::size_t>(write)] = x;
        write = (write + 1) % 661;
        return static_cast<float>((taps / 3.0 + x) / 2.0);
    }

private:
    std::vector<float> line;
    int write = 0;
    double phase[3] = {-0.5, 0.0, 0.5};
};

class SketchReverb : public Effect {
public:
    // Eight parallel combs are averaged, then fed through four stages in series. The dry and wet
    // mix is then clamped.
    SketchReverb(float dry, float wet, float damping, float room)
        : Effect(1), dryGain(dry), wetGain(wet) {
        for (int len : {1557, 1617, 1491, 1422, 1277, 1356, 1188, 1116}) {
            combs.push_back({std::vector<float>(static_cast<std::size_t>(len), 0.0f), 0, 0.0f});
        }
        for (int len : {225, 556, 441, 341}) {
            passes.push_back({std::vector<float>(static_cast<std::size_t>(len), 0.0f), 0});
        }
        feedback = room;
        damp = damping;
    }
    float process(float x) override {
        float sum = 0.0f;
        for (Comb& c : combs) {
            const float dl = c.line[c.pos];
            // damp weights the previous state against the delayed sample. The comb then writes
            // back state · feedback plus the input, so room sets the feedback.
            c.state = (feedback - damp) * dl + c.state * damp;
            const float y = c.state * feedback + x;
            c.line[c.pos] = y;
            c.pos = (c.pos + 1) % c.line.size();
            sum += y;
        }
        float a = sum * 0.125f;
        for (Pass& p : passes) {
            const float dl = p.line[p.pos];
            // Each stage stores the input plus half the delayed sample and passes on the delayed
            // sample minus half of what it stored.
            const float w = dl * 0.5f + a;
            a = dl - 0.5f * w;
            p.line[p.pos] = w;
            p.pos = (p.pos + 1) % p.line.size();
        }
        const float y = a * wetGain + dryGain * x;
        clamped += std::fabs(y) > 1.0f ? 1 : 0;
        loudest = std::max(loudest, std::fabs(y));
        return std::clamp(y, -1.0f, 1.0f);
    }

private:
    struct Comb {
        std::vector<float> line;
        std::size_t pos;
        float state;
    };
    struct Pass {
        std::vector<float> line;
        std::size_t pos;
    };
    std::vector<Comb> combs;
    std::vector<Pass> passes;
    float dryGain, wetGain, feedback, damp;

public:
    long clamped = 0;   // frames the output had to be clamped
    float loudest = 0;  // before the clamp
};

// Stand-in pad: the pad's harmonic spectrum (55 Hz fundamental) with random phases, peak 0.707.
std::unique_ptr<float[]> sketchPad() {
    // n is 2^18, and each partial lands on a whole number of cycles over n, so the looped buffer
    // repeats without a seam. For i = 1, 55 · 262144 / 44100 ≈ 326.93 rounds to bin 327, about
    // 55.01 Hz.
    constexpr std::uint32_t n = 262144;
    std::vector<double> s(n, 0.0);
    std::uint32_t seed = 12345;
    for (int i = 1; i < 400; ++i) {
        // Odd harmonics get 1/i and even ones 2/i, over partials 1 to 399.
        const double amp = (i % 2 == 1 ? 1.0 : 2.0) / i;
        // A linear congruential step from a fixed seed, so every run builds the same pad. seed /
        // 2^32 lies in [0, 1).
        seed = seed * 1664525u + 1013904223u;
        const double ph = seed / 4294967296.0 * 2 * M_PI;
        // A bin near 55 i Hz, detuned a little as a widened band would be.
        const int bin = static_cast<int>(std::lround(55.0 * i * n / 44100.0));
        const double w = 2 * M_PI * bin / n;
        for (std::uint32_t k = 0; k < n; ++k) {
            s[k] += amp * std::cos(w * k + ph);
        }
    }
    double m = 0.0;
    for (double v : s) {
        m = std::max(m, std::fabs(v));
    }
    auto out = std::make_unique<float[]>(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        out[k] = static_cast<float>(s[k] / (m * 1.4142));
    }
    return out;
}

// Writes the lowest byte first: putLe(f, 44100, 4) emits 0x44, 0xAC, 0x00, 0x00.
void putLe(std::FILE* f, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        std::fputc(static_cast<int>((v >> (8 * i)) & 0xff), f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace Vorn;
    using Instruments::Sampler;
    // Starts empty and copies in only waveforms 11, 13 and 14 from a default-built bank. That bank
    // is destroyed at the closing brace, while each copy lives in its own new buffer.
    SampleBank bank{SampleBank::Empty{}};
    {
        SampleBank basics;  // the basic waveforms
        for (int id : {11, 13, 14}) {
            const Sample* s = basics.find(id);
            auto copy = std::make_unique<float[]>(s->length);
            std::copy(s->data.get(), s->data.get() + s->length, copy.get());
            bank.add(id, 1.0f, s->length, std::move(copy));
        }
    }
    bank.add(15, 110.0f, 262144, sketchPad());
    // Must run before the track loop, whose samplers also look up ids 100 to 104 in bank.
    loadDeltaSamples(bank);

    auto synth = std::make_unique<Synthesizer>();
    struct Setup {
        int id;
        bool loop;
        float volume;
        float attack, decay, sustain, release;
    };
    // One row per track, indexed by track number: sample id, looping, track volume, then the
    // sampler's attack, decay, sustain level and release. Rows 7, 10 and 11 have sustain 0 and
    // decays of 0.08 to 0.125.
    const Setup setups[13] = {
        {100, false, 1.25f, 0.001f, 0.001f, 1, 0.001f},
        {100, false, 1.0f, 0.001f, 0.001f, 1, 0.001f},
        {101, false, 1.5f, 0.001f, 0.001f, 1, 0.001f},
        {102, false, 1.0f, 0.001f, 0.001f, 1, 0.001f},
        {103, false, 1.0f, 0.001f, 0.001f, 1, 0.001f},
        {13, true, 0.1f, 0.001f, 0.001f, 1, 0.001f},
        {14, true, 0.35f, 0.001f, 0.001f, 1, 0.001f},
        {11, true, 0.25f, 0.001f, 0.08f, 0, 0.001f},
        {15, true, 0.1f, 0.1f, 0.001f, 1, 0.7f},
        {15, true, 0.1f, 0.1f, 0.001f, 1, 0.7f},
        {13, true, 0.25f, 0.001f, 0.09f, 0, 0.001f},
        {14, true, 0.3f, 0.001f, 0.125f, 0, 0.001f},
        {104, false, 0.35f, 0.001f, 0.001f, 1, 0.001f},
    };
    // A raw pointer, because the track owns the filter once fx hands it over. The pointer stays
    // usable while synth lives, and the sweep below retunes it every frame.
    SketchFilter* track10Filter = nullptr;
    for (std::uint32_t t = 0; t < 13; ++t) {
        const Setup& s = setups[t];
        Track& track = synth->track(t);
        track.setParameter(Track::kVolume, s.volume);
        track.setParameter(Track::kPan, 0.5f);
        auto sampler = std::make_unique<Sampler>(bank.find(s.id), s.loop);
        sampler->setParameter(Instrument::kAttackTime, s.attack);
        sampler->setParameter(Instrument::kDecayTime, s.decay);
        sampler->setParameter(Instrument::kSustainLevel, s.sustain);
        sampler->setParameter(Instrument::kReleaseTime, s.release);
        track.setInstrument(std::move(sampler));
    }
    // Wraps each raw new in a unique_ptr, and the track takes it into the given slot.
    auto fx = [&](std::uint32_t t, std::uint32_t slot, Effect* e) {
        synth->track(t).setEffect(slot, std::unique_ptr<Effect>(e));
    };
    fx(0, 0, new SketchFilter(0.03f, 0, 0));
    fx(1, 0, new SketchFilter(0.025f, 0.25f, 0));
    fx(1, 1, new SketchReverb(0.75f, 0.75f, 0.25f, 0.975f));
    fx(2, 0, new SketchReverb(1, 0.2f, 0.5f, 0.925f));
    fx(3, 0, new SketchReverb(1, 0.25f, 0.5f, 0.925f));
    fx(4, 0, new SketchReverb(0.75f, 0.75f, 0.1f, 0.975f));
    fx(5, 0, new SketchFilter(0.15f, 0.25f, 0.25f));
    fx(5, 1, new SketchChorus());
    fx(5, 2, new SketchGain(3.5f));
    fx(6, 0, new SketchFilter(0.03f, 0.25f, 0.25f));
    fx(6, 1, new SketchChorus());
    fx(7, 0, new SketchChorus());
    fx(7, 1, new SketchFilter(0.05f, 0, 0));
    fx(7, 2, new SketchDelay());
    fx(7, 3, new SketchReverb(1, 0.1f, 0.2f, 0.875f));
    // Tracks 8 and 9's reverbs are also kept by pointer so that their clamp counts can be printed
    // at the end.
    std::vector<SketchReverb*> reverbs;
    for (std::uint32_t t : {8u, 9u}) {
        fx(t, 0, new SketchFilter(0.175f, 0.25f, 0));
        reverbs.push_back(new SketchReverb(1, 0.75f, 0.25f, 0.96f));
        fx(t, 1, reverbs.back());
    }
    // Made with cutoff 1 but retuned from the first frame by the sweep.
    track10Filter = new SketchFilter(1, 0, 0);
    fx(10, 0, track10Filter);
    fx(10, 1, new SketchChorus());
    fx(10, 2, new SketchDelay());
    fx(10, 3, new SketchReverb(1, 0.1f, 0.2f, 0.875f));
    fx(11, 0, new SketchChorus());
    fx(11, 1, new SketchReverb(1, 0.1f, 0.2f, 0.95f));
    fx(11, 2, new SketchDelay());
    fx(12, 0, new SketchDelay());

    // The score.
    const auto bytes = builtInScore();
    // Skips an 8-byte header. Each track then holds a 3-byte little-endian event count in a 4-byte
    // field, followed by its events.
    std::size_t at = 8;
    struct Ev {
        std::uint32_t tick;
        int type, note, vel;
    };
    std::vector<std::vector<Ev>> tracks(13);
    for (auto& tr : tracks) {
        const std::uint32_t count = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16;
        at += 4;
        std::uint32_t tick = 0;
        for (std::uint32_t e = 0; e < count; ++e) {
            const int type = bytes[at];
            // Stored as 16-bit little-endian deltas and summed into absolute ticks.
            tick += static_cast<std::uint32_t>(bytes[at + 1] | bytes[at + 2] << 8);
            const int note = bytes[at + 3];
            // Type 1 carries a velocity byte and takes 5 bytes. Any other type takes 4 and is
            // played as a note-off.
            const int vel = type == 1 ? bytes[at + 4] : 0;
            at += type == 1 ? 5 : 4;
            tr.push_back({tick, type, note, vel});
        }
    }

    std::vector<std::int16_t> pcm;
    std::array<float, 13> trackPeak{};
    // Per track, the index of the next event not yet sent.
    std::array<std::size_t, 13> cursor{};
    float masterPeak = 0.0f;
    std::uint32_t sampleCount = 0;
    float sectionPeak = 0.0f;
    double sectionEnergy = 0.0;
    // The first bar of each section. A bar is 384 ticks, and each tick renders 196 frames.
    const std::uint32_t sectionBars[] = {1, 9, 17, 25, 33, 41, 49, 57, 65, 73, 77, 82, 84};
    std::size_t nextSection = 1;
    std::array<float, 13> peakParts{};
    std::uint32_t peakTick = 0;
    // Before a tick's frames are rendered, every event due at or before that tick is sent to its
    // track.
    for (std::uint32_t tick = 0; tick <= 32200; ++tick) {
        for (std::uint32_t t = 0; t < 13; ++t) {
            while (cursor[t] < tracks[t].size() && tracks[t][cursor[t]].tick <= tick) {
                const Ev& e = tracks[t][cursor[t]++];
                if (e.type == 1) {
                    synth->track(t).noteOn(e.note, e.vel);
                } else {
                    synth->track(t).noteOff(e.note);
                }
            }
        }
        for (int f = 0; f < 196; ++f) {
            // Seconds at 44100 frames per second, the clock for both ramps.
            const float time = static_cast<float>(sampleCount / 44100.0);
            auto ramp = [&](double start, double len) {
                return std::clamp(static_cast<float>((time - start) / len), 0.0f, 1.0f);
            };
            // a goes from 0 at 126 s to 1 at 131 s, taking track 11's parameter 0 from 0.3 down to
            // 0.
            const double a = ramp(126, 5);
            synth->track(11).setParameter(0, static_cast<float>((1 - a) * 0.3));
            // b rises from 27.3 s over 30 s. At b = 0.5 the cutoff is 0.125 · 0.25 + 0.002 =
            // 0.03325 and track 10's parameter is 0.0625, so the cube keeps the filter low through
            // most of the sweep.
            const double b = ramp(27.3, 30);
            track10Filter->tune(static_cast<float>(b * b * b * 0.25 + 0.002), 0, 0);
            synth->track(10).setParameter(0, static_cast<float>(b * b * 0.25));
            // The peaks, the energy and the WAV all take the left sum.
            float left = 0.0f;
            float right = 0.0f;
            std::array<float, 13> parts{};
            for (std::uint32_t t = 0; t < 13; ++t) {
                float l = 0.0f;
                float r = 0.0f;
                synth->track(t).render(l, r);
                trackPeak[t] = std::max(trackPeak[t], std::fabs(l));
                parts[t] = l;
                left += l;
                right += r;
            }
            // Tested before sectionPeak is raised, so peakParts ends up holding each track's left
            // sample at the section's loudest frame.
            if (std::fabs(left) > sectionPeak) {
                peakParts = parts;
                peakTick = tick;
            }
            masterPeak = std::max(masterPeak, std::fabs(left));
            sectionPeak = std::max(sectionPeak, std::fabs(left));
            sectionEnergy += left * left;
            // Clamped first, so after scaling by 32767 the rounded value fits in int16.
            pcm.push_back(
                static_cast<std::int16_t>(std::lround(std::clamp(left, -1.0f, 1.0f) * 32767)));
            ++sampleCount;
        }
        // Fires after the last tick of the bar before the next section. For bar 9, (9 − 1) · 384 =
        // 3072, so it fires after tick 3071. The RMS divides by the section's frames, 8 · 384 ·
        // 196 = 602112 for bars 1 to 8. Ticks after bar 83 fall into no section.
        if (nextSection < std::size(sectionBars) &&
            tick + 1 == (sectionBars[nextSection] - 1) * 384) {
            std::printf("bars %2u-%2u: peak %.3f rms %.3f\n", sectionBars[nextSection - 1],
                        sectionBars[nextSection] - 1, sectionPeak,
                        std::sqrt(sectionEnergy /
                                  ((sectionBars[nextSection] - sectionBars[nextSection - 1]) *
                                   384.0 * 196)));
            // Sixteenths count from 0 at 24 ticks each, so tick 3100 prints bar 9, sixteenth 1.
            std::printf("    at bar %u sixteenth %u:", peakTick / 384 + 1, peakTick % 384 / 24);
            for (float v : peakParts) {
                std::printf(" %.2f", v);
            }
            std::printf("\n");
            sectionPeak = 0.0f;
            sectionEnergy = 0.0;
            ++nextSection;
        }
    }
    for (std::uint32_t t = 0; t < 13; ++t) {
        std::printf("track %2u peak %.3f\n", t, trackPeak[t]);
    }
    for (SketchReverb* r : reverbs) {
        std::printf("pad reverb: %ld frames clamped, loudest %.3f\n", r->clamped, r->loudest);
    }
    std::printf("master peak %.3f over %u frames\n", masterPeak, sampleCount);
    if (argc > 1) {
        std::FILE* f = std::fopen(argv[1], "wb");
        // Mono 16-bit, so two bytes per frame. At 32201 ticks of 196 frames this is 12622792
        // bytes, which fits in 32 bits.
        const auto dataBytes = static_cast<std::uint32_t>(pcm.size() * 2);
        std::fputs("RIFF", f);
        // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the fmt chunk
        // and 8 for the data header, then the samples.
        putLe(f, 36 + dataBytes, 4);
        std::fputs("WAVEfmt ", f);
        // The fmt chunk: 16 bytes long, format 1 (PCM), 1 channel, 44100 Hz, 88200 bytes per
        // second, 2-byte frames, 16 bits.
        putLe(f, 16, 4);
        putLe(f, 1, 2);
        putLe(f, 1, 2);
        putLe(f, 44100, 4);
        putLe(f, 88200, 4);
        putLe(f, 2, 2);
        putLe(f, 16, 2);
        std::fputs("data", f);
        putLe(f, dataBytes, 4);
        for (std::int16_t v : pcm) {
            // The cast to uint16 keeps the two's-complement bit pattern of negative samples.
            putLe(f, static_cast<std::uint16_t>(v), 2);
        }
        std::fclose(f);
    }
    return 0;
}
