// Sound design of the song's five stored sounds: one recipe each (kick, clap, hats, crash, vocal
// stab), synthesised at 44100 Hz and written as the delta-coded bytes the player decodes.
// Usage: vorn_design_sounds OUT.inc [--wav DIR]  (the WAVs are what note 69 plays, for listening)

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "song/sound_design/dsp_kit.h"

namespace SoundDesign {
namespace {

using Signal = std::vector<double>;

// The share of each cycle of the kick's body spent above zero, and the drive of its saturation.
constexpr double kKickUpFraction = 0.66;
constexpr double kKickDrive = 1.2;
// How far the clap's and the stab's crests may rise against their troughs (see lopsided).
constexpr double kPositiveCeiling = 0.7;
// The clap's hands, a little above 2 kHz where the mix is thin.
constexpr double kClapHandsHz = 2000.0;
// The stab's three formants: the third, the singer's brightness, carries it through the mix.
constexpr double kStabFirst = 0.65;
constexpr double kStabSecond = 0.45;
constexpr double kStabThird = 1.7;

double secondsAt(std::size_t n) {
    return static_cast<double>(n) / kRateHz;
}

// Saturation that holds the positive side under positiveCeiling and lets the negative side reach
// 1: the sound's largest swings are negative, against the mix's positive offset (the pulse tables
// of the sub and the lead sit above zero for three quarters of their period). What it leaves as
// an offset is taken away by a high-pass after it.
double lopsided(double x, double positiveCeiling, double drive) {
    return x > 0.0 ? positiveCeiling * saturate(x / positiveCeiling, drive) : saturate(x, drive);
}

// One cycle of a kick's body at a phase in cycles: a half sine up over upFraction of the cycle,
// then a taller, shorter half sine down, as much deeper as it is shorter, so that the two lobes
// hold the same area and the body keeps no offset of its own.
double lopsidedCycle(double phase, double upFraction) {
    return phase < upFraction
               ? std::sin(0.5 * kTwoPi * phase / upFraction)
               : -upFraction / (1.0 - upFraction) *
                     std::sin(0.5 * kTwoPi * (phase - upFraction) / (1.0 - upFraction));
}

// 100: a kick with a knock. A body that dives from about 230 Hz to G1 (49 Hz), the key of the
// song, so its tail sits under the bass, held for 40 ms before it decays so that the body has
// weight for its peak; over its first milliseconds a knock of band-passed noise and a damped
// 820 Hz tone, where the kick track's low-pass (about -3 dB there) lets it through; firm
// saturation. Its troughs are deeper than its crests, against the mix's positive offset (the
// pulse tables of the sub and the lead sit above zero for three quarters of their period): each
// cycle of the body spends longer above zero than below (kKickUpFraction), and its first swing
// is downward.
Signal kick(std::size_t length) {
    const double totalSeconds = secondsAt(length);
    SineOscillator knockTone;
    Noise noise(0x6b69636bu);
    Svf knockBand(850.0, 1.5);
    // Takes away what a hit leaves below 30 Hz: the sweep's unbalanced first swings would
    // otherwise thump below hearing with every beat.
    Svf dcBlock(30.0, 0.7);
    double phase = kKickUpFraction;  // in cycles of the body
    Signal out(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double t = secondsAt(n);
        const double pitchHz = 49.0 + 180.0 * std::exp(-t / 0.02);
        const double bodyLevel = rise(t, 0.0008) * decayFrom(t, 0.06, 0.2);
        const double knock = (1.0 * knockTone.next(820.0) + 1.6 * knockBand.band(noise.next())) *
                             rise(t, 0.0003) * std::exp(-t / 0.009);
        const double shaped = lopsidedCycle(phase, kKickUpFraction);
        phase = std::fmod(phase + pitchHz / kRateHz, 1.0);
        const double x = saturate(shaped * bodyLevel + 2.0 * knock, kKickDrive);
        out[n] = dcBlock.high(x) * fadeOut(t, totalSeconds, 0.012);
    }
    return out;
}

// 101: a clap over a snare body: three even hands, each a short burst of noise band-passed
// around 2 kHz, 10 ms after the one before and dying away before the next so that the three are
// heard apart; then a tail of the same noise that carries on for a good 100 ms, a 180 Hz drum
// tone and bright high-passed "wires", which all start with the third hand. Saturated hard, so
// that no hand stands out of the clap: its crest stays low.
Signal clap(std::size_t length) {
    const double totalSeconds = secondsAt(length);
    SineOscillator drum;
    Noise noise(0x636c6170u);
    Svf handsBand(kClapHandsHz, 1.1);
    Svf wiresHigh(4500.0, 0.7);
    constexpr double kHandStartsSeconds[] = {0.0, 0.010, 0.020};
    constexpr double kBurstDecaySeconds = 0.0016;
    constexpr double kBodySeconds = 0.020;  // the third hand: the tail, the drum and the wires
    constexpr double kTailStartSeconds = 0.024;
    Signal out(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double t = secondsAt(n);
        double handsLevel = 0.0;
        for (double start : kHandStartsSeconds) {
            const double since = t - start;
            if (since >= 0.0) {
                handsLevel += rise(since, 0.0003) * std::exp(-since / kBurstDecaySeconds);
            }
        }
        if (t >= kTailStartSeconds) {
            handsLevel += 0.5 * rise(t - kTailStartSeconds, 0.004) *
                          std::exp(-(t - kTailStartSeconds) / 0.09);
        }
        const double white = noise.next();
        const double hands = 3.0 * handsBand.band(white) * handsLevel;
        double body = 0.0;
        if (t >= kBodySeconds) {
            const double b = t - kBodySeconds;
            body = 0.15 * wiresHigh.high(white) * std::exp(-b / 0.06) +
                   0.25 * drum.next(160.0 + 30.0 * std::exp(-b / 0.01)) * std::exp(-b / 0.035);
        }
        const double x = saturate(hands + body, 2.0);
        out[n] = x * fadeOut(t, totalSeconds, 0.01);
    }
    return out;
}

// Six square waves at the inharmonic ratios of the classic analogue cymbal circuit.
constexpr double kMetalRatiosHz[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};

// 102: hats. The six-square metal cluster plus noise, band-passed at 4.5 kHz, high-passed twice
// at 3 kHz and low-passed at 8 kHz: their energy goes to the 2-5 kHz presence the mix lacks
// rather than to sizzle, which would only tire the ear; an open-hat decay, so a short note gives
// a closed hat and a long one an open hat.
Signal hats(std::size_t length) {
    const double totalSeconds = secondsAt(length);
    std::vector<SquareOscillator> metal;
    for (double hz : kMetalRatiosHz) {
        metal.emplace_back(hz * 1.0);
    }
    Noise noise(0x68617473u);
    Svf shimmer(4500.0, 0.8);
    Svf highA(3000.0, 0.7);
    Svf highB(3000.0, 0.7);
    Svf darken(8000.0, 0.7);  // keeps the sizzle above 10 kHz down
    Signal out(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double t = secondsAt(n);
        double cluster = 0.0;
        for (SquareOscillator& square : metal) {
            cluster += square.next();
        }
        const double mix = 0.6 * cluster / 6.0 + 0.5 * noise.next();
        const double bright = darken.low(highB.high(highA.high(shimmer.band(mix))));
        out[n] = bright * rise(t, 0.0005) * std::exp(-t / 0.075) * fadeOut(t, totalSeconds, 0.02);
    }
    return out;
}

// 103: a crash. Noise coloured by a few broad resonances at inharmonic spacings, which give a
// metal ring without any tonal line (every partial of an oscillator would stand out as one),
// high-passed at 3 kHz with a 7 kHz sheen; a sharp strike over a 0.22 s decay.
Signal crash(std::size_t length) {
    const double totalSeconds = secondsAt(length);
    constexpr double kRingsHz[] = {3400.0, 4700.0, 6300.0, 8900.0};
    std::vector<Svf> rings;
    for (double hz : kRingsHz) {
        rings.emplace_back(hz, 2.5);
    }
    Noise noise(0x63726173u);
    Svf highA(3000.0, 0.7);
    Svf highB(3000.0, 0.7);
    Svf sheen(7000.0, 1.2);
    Signal out(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double t = secondsAt(n);
        const double white = noise.next();
        double ring = 0.0;
        for (Svf& r : rings) {
            ring += r.band(white);
        }
        const double mix = 0.6 * white + 0.35 * ring;
        const double washed = highB.high(highA.high(mix));
        const double x = washed + 0.8 * sheen.band(washed);
        const double level = 0.45 * std::exp(-t / 0.03) + 0.55 * std::exp(-t / 0.22);
        out[n] = x * rise(t, 0.001) * level * fadeOut(t, totalSeconds, 0.08);
    }
    return out;
}

// 104: a vocal stab on G: an open power chord (G3, D4, G4) of detuned saws sung through three
// formant band-passes that glide from "ah" to "oh", the third (about 2.4 kHz) the strongest, with
// a short bright attack. Its crests are held lower than its troughs (see lopsided).
Signal vocalStab(std::size_t length) {
    const double totalSeconds = secondsAt(length);
    constexpr double kChordHz[] = {196.0, 293.66, 392.0};
    constexpr double kDetuneCents[] = {-9.0, 0.0, 9.0};
    std::vector<SawOscillator> saws;
    std::vector<double> sawHz;
    double startPhase = 0.1;
    for (double hz : kChordHz) {
        for (double detune : kDetuneCents) {
            saws.emplace_back(startPhase);
            sawHz.push_back(hz * cents(detune));
            startPhase = std::fmod(startPhase + 0.37, 1.0);
        }
    }
    // Formants of "ah" (730, 1090, 2440 Hz) moving toward "oh" (570, 840, 2410 Hz).
    Svf first(730.0, 5.0);
    Svf second(1090.0, 6.0);
    Svf third(2440.0, 8.0);
    Svf air(3200.0, 0.7);
    Svf offsetBlock(60.0, 0.7);
    Signal out(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double t = secondsAt(n);
        const double vowel = 1.0 - std::exp(-t / 0.15);  // 0 = "ah", 1 = "oh"
        if (n % 32 == 0) {
            first.tune(730.0 - 160.0 * vowel, 5.0);
            second.tune(1090.0 - 250.0 * vowel, 6.0);
            third.tune(2440.0 - 30.0 * vowel, 8.0);
        }
        double source = 0.0;
        for (std::size_t i = 0; i < saws.size(); ++i) {
            source += saws[i].next(sawHz[i]);
        }
        source /= static_cast<double>(saws.size());
        const double voice = kStabFirst * first.band(source) + kStabSecond * second.band(source) +
                             kStabThird * third.band(source) +
                             0.35 * air.low(source) * std::exp(-t / 0.04);
        const double level =
            rise(t, 0.003) * (0.6 + 0.4 * std::exp(-t / 0.06)) * decayFrom(t, 0.08, 0.25);
        out[n] = offsetBlock.high(lopsided(2.0 * voice, kPositiveCeiling, 1.3)) * level *
                 fadeOut(t, totalSeconds, 0.08);
    }
    return out;
}

// ---- Delta coding ------------------------------------------------------------------------------

// Running values stay within -64..63 so that doubling them in the decoder never wraps.
constexpr int kLowestRunning = -64;
constexpr int kHighestRunning = 63;

struct StoredSound {
    const char* name;       // array name in the generated source
    const char* role;       // one line for the generated file
    std::size_t byteCount;  // stored bytes = samples at 44100 Hz
    Signal (*recipe)(std::size_t);
    double peakLevel;  // fraction of the full running range the loudest sample reaches
};

// Scales the signal so its larger excursion reaches peakLevel of the range, then rounds.
std::vector<int> quantise(const Signal& signal, double peakLevel) {
    double highest = 0.0;
    double lowest = 0.0;
    for (double x : signal) {
        highest = std::max(highest, x);
        lowest = std::min(lowest, x);
    }
    const double scale = peakLevel * std::min(kHighestRunning / std::max(highest, 1e-9),
                                              -kLowestRunning / std::max(-lowest, 1e-9));
    std::vector<int> running(signal.size());
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const long v = std::lround(signal[n] * scale);
        running[n] = static_cast<int>(std::clamp<long>(v, kLowestRunning, kHighestRunning));
    }
    return running;
}

std::vector<std::uint8_t> deltaCode(const std::vector<int>& running) {
    std::vector<std::uint8_t> bytes(running.size());
    int previous = 0;
    for (std::size_t n = 0; n < running.size(); ++n) {
        bytes[n] = static_cast<std::uint8_t>((running[n] - previous) & 0xff);
        previous = running[n];
    }
    return bytes;
}

// Reads the bytes back the way the player does (running sums modulo 256 as signed 8-bit) and
// checks that they give the intended values: nothing may wrap.
bool decodesBack(const std::vector<std::uint8_t>& bytes, const std::vector<int>& running) {
    std::uint8_t sum = 0;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        sum = static_cast<std::uint8_t>(sum + bytes[n]);
        if (static_cast<std::int8_t>(sum) != running[n]) {
            return false;
        }
    }
    return true;
}

bool writeInclude(const std::string& path, const std::vector<StoredSound>& sounds,
                  const std::vector<std::vector<std::uint8_t>>& coded) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "design_sounds: cannot write %s\n", path.c_str());
        return false;
    }
    std::fprintf(
        f, "// Generated by song/sound_design/design_sounds.cpp at build time; do not edit.\n");
    for (std::size_t s = 0; s < sounds.size(); ++s) {
        std::fprintf(f, "\n// %s\nconstexpr std::uint8_t %s[%zu] = {", sounds[s].role,
                     sounds[s].name, coded[s].size());
        for (std::size_t n = 0; n < coded[s].size(); ++n) {
            std::fprintf(f, "%s%u,", n % 24 == 0 ? "\n" : "", coded[s][n]);
        }
        std::fprintf(f, "\n};\n");
    }
    return std::fclose(f) == 0;
}

void putLittleEndian(std::FILE* f, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        std::fputc(static_cast<int>((value >> (8 * i)) & 0xff), f);
    }
}

// A mono 16-bit WAV of what note 69 plays: each running value d sounds as 2d/127.
bool writeWav(const std::string& path, const std::vector<int>& running) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "design_sounds: cannot write %s\n", path.c_str());
        return false;
    }
    const auto dataBytes = static_cast<std::uint32_t>(running.size() * 2);
    std::fputs("RIFF", f);
    putLittleEndian(f, 36 + dataBytes, 4);
    std::fputs("WAVEfmt ", f);
    putLittleEndian(f, 16, 4);
    putLittleEndian(f, 1, 2);  // PCM
    putLittleEndian(f, 1, 2);  // mono
    putLittleEndian(f, Vorn::kSampleRate, 4);
    putLittleEndian(f, Vorn::kSampleRate * 2, 4);  // bytes per second
    putLittleEndian(f, 2, 2);
    putLittleEndian(f, 16, 2);
    std::fputs("data", f);
    putLittleEndian(f, dataBytes, 4);
    for (int d : running) {
        const double x = std::clamp(2.0 * d / 127.0, -1.0, 32767.0 / 32768.0);
        putLittleEndian(
            f, static_cast<std::uint32_t>(static_cast<std::int16_t>(std::lround(x * 32768.0))), 2);
    }
    return std::fclose(f) == 0;
}

}  // namespace
}  // namespace SoundDesign

int main(int argc, char** argv) {
    using namespace SoundDesign;
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--wav")) {
        std::fprintf(stderr, "usage: design_sounds OUT.inc [--wav DIR]\n");
        return 2;
    }
    const std::vector<StoredSound> sounds = {
        {"kStoredSound100", "id 100: kick with a knock, ending on G1", 8192, kick, 1.0},
        {"kStoredSound101", "id 101: clap of three hands over a snare body", 8192, clap, 1.0},
        {"kStoredSound102", "id 102: hats (open decay; short notes close them)", 16384, hats, 0.9},
        {"kStoredSound103", "id 103: crash", 32768, crash, 0.9},
        {"kStoredSound104", "id 104: vocal stab on G", 32892, vocalStab, 1.0},
    };
    std::vector<std::vector<std::uint8_t>> coded;
    for (const StoredSound& sound : sounds) {
        const std::vector<int> running = quantise(sound.recipe(sound.byteCount), sound.peakLevel);
        std::vector<std::uint8_t> bytes = deltaCode(running);
        if (bytes.size() != sound.byteCount || !decodesBack(bytes, running)) {
            std::fprintf(stderr, "design_sounds: %s does not code to %zu unwrapped bytes\n",
                         sound.name, sound.byteCount);
            return 1;
        }
        if (argc == 4 && !writeWav(std::string(argv[3]) + "/" + sound.name + ".wav", running)) {
            return 1;
        }
        coded.push_back(std::move(bytes));
    }
    return writeInclude(argv[1], sounds, coded) ? 0 : 1;
}
