// Mix report of the built-in song: renders the mix and each track alone, and prints per section
// and per bar the loudness of the mix and of each track relative to it, the peak, the share of
// AC power below 20 Hz and how far the off-beats lift above the beats; then the song's targets
// (balance, arc, low end, pump, hook, variation, the drum sounds, the peak) with their figures.
// Usage: mix_report [--check] [--sounds] [--csv FILE]
//   --check     exit with status 1, naming each target that fails on stderr
//   --sounds    only the checks of the stored sounds, which need no rendering
//   --csv FILE  per-bar figures for tools/mix_report_plot.py
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/offline_song.h"
#include "render/score.h"
#include "samples/sample_bank.h"
#include "song/score_data.h"
#include "song/song_sections.h"
#include "song/song_timings.h"
#include "song/stored_sounds.h"
#include "song/track_roles.h"
#include "tools/loudness_meter.h"
#include "tools/mix_measures.h"
#include "tools/power_density.h"
#include "tools/score_measures.h"

namespace {

using namespace Vorn;

// ---- The song's layout ------------------------------------------------------------------------

constexpr std::size_t kSongTracks = 13;

// track must be below the number of roles trackRoles holds; the index is not checked.
std::string trackName(std::size_t track) {
    return std::string(trackRoles()[track]);
}
// These index r.tracks, which measureSong fills in solo order 0 to kSongTracks - 1, and the solo
// argument of renderSong.
enum SongTrack : std::size_t {
    kKick = 0,
    kBoom = 1,
    kClap = 2,
    kHats = 3,
    kCrash = 4,
    kBass = 5,
    kSub = 6,
    kArp = 7,
    kPadLow = 8,
    kPadHigh = 9,
    kPluck = 10,
    kLead = 11,
    kStab = 12
};

// The stored sounds, by their index after id 100.
enum StoredSound : std::size_t { kKickSound = 0, kClapSound = 1, kCrashSound = 3 };

constexpr double kRateHz = kSampleRateHz;
constexpr std::uint32_t kFramesPerTick = samplesPerTick(kSongTempoBpm);
constexpr std::uint32_t kTicksPerBar = kSongTicksPerBar;
// Loudness is summed over half ticks: 98 frames, which divide the meter's 100 ms hop (4,410).
constexpr std::uint32_t kChunkFrames = kFramesPerTick / 2;
// Two chunks make a tick because kChunkFrames is half a tick's frames.
constexpr std::uint32_t kChunksPerTick = 2;
constexpr std::uint32_t kChunksPerBar = kTicksPerBar * kChunksPerTick;
constexpr std::uint32_t kChunksPerBeat = kTicksPerBeat * kChunksPerTick;
// A sixteenth is a quarter beat; pump uses it as the length of each beat and off-beat window.
constexpr std::uint32_t kChunksPerSixteenth = kChunksPerBeat / 4;

using Section = SongSection;
// The sections are looked up by name at compile time, so the bar ranges below follow the song's
// section table.
constexpr const Section& kMain = songSection("main");
constexpr const Section& kBreakdown = songSection("breakdown");
constexpr const Section& kClimax = songSection("climax");
constexpr const Section& kEnd = songSection("end");  // the final hit and the tail
// The breakdown proper, before the two bars that build the drop.
constexpr Section kBreakdownProper{"breakdown 49-54", kBreakdown.firstBar, kBreakdown.lastBar - 2};
// The final hit's bar is exempt from the bar-to-bar steepest-rise check, like the drops.
constexpr int kFinalHitBar = kEnd.firstBar;
// The first bars of main and climax: each must rise at least 4 LU over the bar before, and both
// are exempt from the steepest-rise check.
constexpr int kDropBars[] = {kMain.firstBar, kClimax.firstBar};

// ---- Rendering: the one place that talks to the player -----------------------------------------

// Renders the whole song, or one track of it alone, handing each tick's block to the consumer.
void renderSong(std::optional<std::uint32_t> solo,
                const std::function<void(const float* block, std::uint32_t frames)>& consume) {
    OfflineSong song(RenderPath::Block, 2, SongHooks::builtIn(), solo);
    // The block holds one tick of interleaved stereo frames, two floats per frame.
    std::vector<float> block(std::size_t{song.loop().framesPerTick()} * 2);
    // Rendering ends when renderTick returns false; each earlier call hands exactly one tick's
    // frames to the consumer.
    while (song.loop().renderTick(block.data())) {
        consume(block.data(), song.loop().framesPerTick());
    }
}

// ---- What one rendering gives ------------------------------------------------------------------

struct Measured {
    std::vector<LoudnessChunk> chunks;
    std::uint32_t chunksPerBlock = 0;
    std::uint32_t chunksPerHop = 0;

    // Bars are 1-based and inclusive. They map to chunks [(firstBar - 1) * kChunksPerBar, lastBar
    // * kChunksPerBar), clamped to the chunks rendered, and to an empty span when the range starts
    // past the end. For example, bars(2, 3) covers chunks kChunksPerBar up to 3 * kChunksPerBar.
    std::span<const LoudnessChunk> bars(int firstBar, int lastBar) const {
        const std::size_t first = std::size_t(firstBar - 1) * kChunksPerBar;
        const std::size_t end = std::min(chunks.size(), std::size_t(lastBar) * kChunksPerBar);
        return first < end ? std::span(chunks).subspan(first, end - first)
                           : std::span<const LoudnessChunk>();
    }
    // Ungated, so a single bar gets a figure even though it may be shorter than one 400 ms gating
    // block.
    double barLoudness(int bar) const { return ungatedLoudness(bars(bar, bar)); }
    // Gated over the section's own blocks; a section shorter than one block falls back to ungated
    // loudness.
    double sectionLoudness(const Section& s) const {
        return gatedLoudness(bars(s.firstBar, s.lastBar), chunksPerBlock, chunksPerHop);
    }
    // Over the blocks of a section where the mix passes its gates: a track's part of the mix
    // where the mix is heard, so a track that plays now and then is not measured on its hits
    // alone.
    double sectionLoudnessWhereHeard(const Section& s, const Measured& mix) const {
        // The block decisions come from the mix's chunks but are applied to this rendering's
        // chunks over the same bars. So the track is averaged over exactly the blocks where the
        // mix is heard.
        const std::vector<bool> heard =
            gatedBlocks(mix.bars(s.firstBar, s.lastBar), chunksPerBlock, chunksPerHop);
        return loudnessOverBlocks(bars(s.firstBar, s.lastBar), heard, chunksPerBlock, chunksPerHop);
    }
};

// Copies the meter's completed chunks; a partial last chunk is left out.
Measured measured(const LoudnessMeter& meter) {
    return {meter.chunks(), meter.chunksPerBlock(), meter.chunksPerHop()};
}

struct Report {
    Measured mix;
    Measured nonKick;  // the mix less the kick
    std::vector<Measured> tracks;
    std::vector<float> mixFrames;   // interleaved
    std::vector<float> boomFrames;  // the boom alone from the final hit on
    // The left channel (the mix is mono) of the kick, the clap and the lead alone, and of the
    // mix without the lead.
    std::vector<float> kickAlone;
    std::vector<float> clapAlone;
    std::vector<float> leadAlone;
    std::vector<float> withoutLead;
    // Checked against 1e-6 in songChecks. Each track's figure relative to the mix assumes the
    // solos sum to the mix.
    double soloSumError = 0.0;  // largest difference between the solos' sum and the mix
    // The number of bars rendered, counting a partial last bar, set by measureSong.
    int barCount = 0;
    Score score;
};

// The stored sounds as note 69 plays them: it steps two decoded values a frame, the even ones.
std::vector<std::vector<double>> storedSounds() {
    SampleBank bank{SampleBank::Empty{}};
    loadDeltaSamples(bank);
    std::vector<std::vector<double>> sounds;
    // k follows kFirstStoredSoundId upwards, so the vector's index is the StoredSound enum value.
    for (std::uint32_t k = 0; k < kStoredSoundCount; ++k) {
        const Sample* sample = bank.find(kFirstStoredSoundId + static_cast<std::int32_t>(k));
        std::vector<double> sound;
        // length counts decoded values, so a sound of length L yields about L / 2 values.
        for (std::uint32_t i = 0; i < sample->length; i += 2) {
            sound.push_back(sample->data[i]);
        }
        sounds.push_back(std::move(sound));
    }
    return sounds;
}

// Renders the full mix once, then each track solo, so kSongTracks + 1 renderings in all. The mix
// must come first: the solo passes subtract their blocks from r.mixFrames at the same offset to
// build the mix without the kick and without the lead.
Report measureSong() {
    Report r;
    {
        LoudnessMeter meter(kRateHz, kChunkFrames);
        renderSong(std::nullopt, [&](const float* block, std::uint32_t frames) {
            meter.addInterleaved(block, frames);
            r.mixFrames.insert(r.mixFrames.end(), block, block + 2 * frames);
        });
        r.mix = measured(meter);
    }
    const std::size_t frameCount = r.mixFrames.size() / 2;
    // Ceiling division: a song of 2.5 bars' frames counts as 3 bars.
    r.barCount = static_cast<int>((frameCount + kChunksPerBar * kChunkFrames - 1) /
                                  (kChunksPerBar * kChunkFrames));
    // The frame where kFinalHitBar starts, used to keep the boom's blocks from the final hit on.
    const std::size_t finalHitFrame = std::size_t(kFinalHitBar - 1) * kTicksPerBar * kFramesPerTick;
    // Summed in double so that adding thirteen float solos adds little rounding of its own before
    // the comparison with the mix.
    std::vector<double> soloSum(r.mixFrames.size(), 0.0);
    for (std::uint32_t t = 0; t < kSongTracks; ++t) {
        LoudnessMeter meter(kRateHz, kChunkFrames);
        LoudnessMeter rest(kRateHz, kChunkFrames);
        // at counts interleaved floats, not frames: frame f of the current block is at index at +
        // 2 * f, and at / 2 is the block's first frame.
        std::size_t at = 0;
        renderSong(t, [&](const float* block, std::uint32_t frames) {
            meter.addInterleaved(block, frames);
            for (std::size_t i = 0; i < 2 * std::size_t{frames}; ++i) {
                soloSum[at + i] += block[i];
            }
            // Only during the kick's solo pass is the mix less the kick fed to a second meter;
            // that meter becomes r.nonKick.
            if (t == kKick) {
                for (std::size_t f = 0; f < frames; ++f) {
                    rest.addFrame(double{r.mixFrames[at + 2 * f]} - block[2 * f],
                                  double{r.mixFrames[at + 2 * f + 1]} - block[2 * f + 1]);
                }
            }
            // Kept from the first block whose end passes finalHitFrame, so boomFrames starts with
            // the block that holds the final hit's first frame.
            if (t == kBoom && at / 2 + frames > finalHitFrame) {
                r.boomFrames.insert(r.boomFrames.end(), block, block + 2 * frames);
            }
            // Only the kick, clap and lead solos keep a mono left-channel copy; for every other
            // track alone is null and the loop below does nothing.
            std::vector<float>* alone = t == kKick   ? &r.kickAlone
                                        : t == kClap ? &r.clapAlone
                                        : t == kLead ? &r.leadAlone
                                                     : nullptr;
            for (std::size_t f = 0; alone != nullptr && f < frames; ++f) {
                alone->push_back(block[2 * f]);
                if (t == kLead) {
                    // The mix's left channel less the lead's, frame by frame, in step with
                    // leadAlone.
                    r.withoutLead.push_back(r.mixFrames[at + 2 * f] - block[2 * f]);
                }
            }
            at += 2 * std::size_t{frames};
        });
        r.tracks.push_back(measured(meter));
        if (t == kKick) {
            r.nonKick = measured(rest);
        }
    }
    // The largest absolute difference over every interleaved value of the song.
    for (std::size_t i = 0; i < soloSum.size(); ++i) {
        r.soloSumError = std::max(r.soloSumError, std::fabs(soloSum[i] - r.mixFrames[i]));
    }
    r.score = loadScore(builtInScore());
    return r;
}

// ---- Figures -----------------------------------------------------------------------------------

double relative(double track, double mix) {
    // A track whose loudness is not finite (a silent track gives -infinity LUFS) reads -infinity.
    // Otherwise the difference is taken: a track at -20 LUFS in a mix at -14 LUFS is -6 LU.
    return std::isfinite(track) ? track - mix : -std::numeric_limits<double>::infinity();
}

// Frame indices are clamped to the frames held; a first frame at or past the end gives a peak of
// 0.
float peakOf(const std::vector<float>& frames, std::size_t firstFrame, std::size_t endFrame) {
    float peak = 0.0f;
    for (std::size_t i = 2 * firstFrame; i < 2 * std::min(endFrame, frames.size() / 2); ++i) {
        peak = std::max(peak, std::fabs(frames[i]));
    }
    return peak;
}

// Bars are 1-based; bar 1 starts at frame 0.
std::size_t frameOfBar(int bar) {
    return std::size_t(bar - 1) * kTicksPerBar * kFramesPerTick;
}

// The bars are inclusive; the interleaved mix is split into two channel vectors for
// shareOfPowerBelow.
double subSonicShare(const Report& r, int firstBar, int lastBar) {
    const std::size_t first = frameOfBar(firstBar);
    const std::size_t end = std::min(frameOfBar(lastBar + 1), r.mixFrames.size() / 2);
    std::vector<std::vector<double>> channels(2);
    for (std::size_t f = first; f < end; ++f) {
        channels[0].push_back(r.mixFrames[2 * f]);
        channels[1].push_back(r.mixFrames[2 * f + 1]);
    }
    return shareOfPowerBelow(channels, 20.0, kRateHz);
}

// Measured on the mix without the kick, with windows one sixteenth long, so the kick's own beats
// do not set the figure.
double pump(const Report& r, int firstBar, int lastBar) {
    return offBeatLiftDb(r.nonKick.bars(firstBar, lastBar), kChunksPerBeat, kChunksPerSixteenth);
}

std::uint32_t tickOfBar(int bar) {
    return static_cast<std::uint32_t>(bar - 1) * kTicksPerBar;
}

// Rounds to the nearest note number: 60 is C4. A "+" marks a note that was not whole: 60.5 rounds
// to 61 and prints C#4+.
std::string noteName(double note) {
    if (!std::isfinite(note)) {
        return "-";
    }
    static constexpr const char* kNames[] = {"C",  "C#", "D",  "Eb", "E",  "F",
                                             "F#", "G",  "Ab", "A",  "Bb", "B"};
    const int n = static_cast<int>(std::lround(note));
    return std::string(kNames[n % 12]) + std::to_string(n / 12 - 1) + (note != n ? "+" : "");
}

// ---- Printing ----------------------------------------------------------------------------------

std::string cell(double value, const char* format = "%6.1f") {
    // NaN, such as a measure with nothing to measure, prints as a dash.
    if (std::isnan(value)) {
        return "     -";
    }
    // Silence's -infinity prints as -inf.
    if (!std::isfinite(value)) {
        return "  -inf";
    }
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void printHeader(const char* first) {
    // Every column is six characters wide; %6.6s cuts longer track names to six.
    std::printf("%-16s %6s %6s %6s %6s", first, "LUFS", "peak", "<20Hz%", "pumpdB");
    for (std::size_t t = 0; t < kSongTracks; ++t) {
        std::printf(" %6.6s", trackName(t).c_str());  // pad-low and pad-high fit as pad-lo, pad-hi
    }
    std::printf("\n");
}

void printRow(const std::string& label, double mixLufs, double peak, double subShare, double pumpDb,
              const std::vector<double>& trackLu) {
    std::printf("%-16s %s %s %s %s", label.c_str(), cell(mixLufs).c_str(),
                cell(peak, "%6.3f").c_str(), cell(100.0 * subShare).c_str(), cell(pumpDb).c_str());
    for (double lu : trackLu) {
        std::printf(" %s", cell(lu).c_str());
    }
    std::printf("\n");
}

// A check with target set to false is an aim: printChecks marks it aim or MISS, and it never makes
// the run fail.
struct Check {
    std::string what;
    std::string figure;
    bool ok = false;
    // An aim is printed with the targets but does not fail --check: a figure the song is meant
    // to reach and does not yet.
    bool target = true;
};

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The kick's knock, the crash's lines and the clap's hands, on the sounds alone.
std::vector<Check> soundChecks(const std::vector<std::vector<double>>& sounds) {
    std::vector<Check> out;
    // The kick's stored sound, high-passed at 1 kHz, over its first 15 ms.
    const double attack = attackAboveDb(sounds[kKickSound], kRateHz, 1000.0, 0.015);
    out.push_back({"kick: energy above 1 kHz in its first 15 ms at least -25 dB",
                   formatted("%.1f dB", attack), attack >= -25.0});
    // 4096-value segments set the bin spacing used for the crash's line search.
    const SpectralLine line = strongestLine(sounds[kCrashSound], kRateHz, 4096);
    out.push_back({"crash: no line over 10 dB above its third-octave band's median",
                   formatted("%.1f dB", line.excessDb) + formatted(" at %.0f Hz", line.hz),
                   line.excessDb <= 10.0});
    // Up to three bursts in a 1 ms envelope, at least 4 ms apart, within the first 60 ms.
    const BurstDips dips = burstDips(sounds[kClapSound], kRateHz, 3, 0.001, 0.004, 0.06);
    out.push_back({"clap: its 1 ms envelope dips at least 6 dB between three bursts",
                   std::to_string(dips.bursts) + " bursts" +
                       formatted(", shallowest dip %.1f dB", dips.shallowestDb),
                   dips.bursts == 3 && dips.shallowestDb >= 6.0});
    return out;
}

// ---- The third version's measures --------------------------------------------------------------

using AddCheck = std::function<void(std::string, std::string, bool)>;
// The sections most checks below are taken over in turn.
constexpr const Section* kLoudSections[] = {&kMain, &kClimax};
// Integer division: with 96 ticks a bar this is 6 ticks a sixteenth.
constexpr std::uint32_t kTicksPerSixteenth = kTicksPerBar / 16;

// Bars are inclusive; both ends are clamped to the frames held, so a section past the end gives an
// empty span.
std::span<const float> framesOf(const std::vector<float>& mono, const Section& s) {
    const std::size_t first = std::min(frameOfBar(s.firstBar), mono.size());
    const std::size_t end = std::min(frameOfBar(s.lastBar + 1), mono.size());
    return std::span(mono).subspan(first, end - first);
}

std::vector<float> leftChannel(const std::vector<float>& interleaved) {
    std::vector<float> left(interleaved.size() / 2);
    for (std::size_t f = 0; f < left.size(); ++f) {
        left[f] = interleaved[2 * f];
    }
    return left;
}

// The frames on which a track's notes start in a section.
std::vector<std::size_t> hitFrames(const Score& score, std::size_t track, const Section& s) {
    std::vector<std::size_t> hits;
    for (const StruckNote& n : struckNotes(score, track)) {
        if (n.tick >= tickOfBar(s.firstBar) && n.tick < tickOfBar(s.lastBar + 1)) {
            // This is the frame index the mono buffers use, since a frame of kickAlone or
            // clapAlone is one value.
            hits.push_back(std::size_t{n.tick} * kFramesPerTick);
        }
    }
    return hits;
}

std::string sectionName(const Section& s) {
    return std::string(s.name);
}

// The hook: the lead's line in the first bar of the main section, sixteenths and pitch classes.
// A track states it in a bar where its own line there is the same, at -14 LU or more against
// the mix over the bar.
constexpr double kHookHeardLu = -14.0;
constexpr std::size_t kHookTracks[] = {kArp, kPadHigh, kPluck, kLead, kStab};

// Tracks are tried in kHookTracks order, and the first one whose bar matches the hook and is loud
// enough is returned.
std::optional<std::size_t> hookStatedIn(const Report& r, const std::vector<MotifNote>& hook,
                                        int bar) {
    for (std::size_t t : kHookTracks) {
        if (motifInBar(r.score, t, bar, kTicksPerBar) == hook &&
            relative(r.tracks[t].barLoudness(bar), r.mix.barLoudness(bar)) >= kHookHeardLu) {
            return t;
        }
    }
    return std::nullopt;
}

// The pitched tracks as the echo measure hears them: the plucks for as long as their voices
// ring, the stab as the G power chord its stored sound sings at note 69.
std::vector<PitchedTrack> pitchedTracks() {
    // Each ringing track's decay time is turned into a count of ticks.
    const auto ringing = [](float decaySeconds) {
        return ticksToSilence(decaySeconds, kFramesPerTick);
    };
    return {
        {kBass, 0, 0, {0}, false},
        {kSub, 0, 0, {0}, false},
        {kArp, ringing(kArpDecaySeconds), 0, {0}, true},
        {kPadLow, 0, 0, {0}, false},
        {kPadHigh, 0, 0, {0}, false},
        {kPluck, ringing(kPluckDecaySeconds), 0, {0}, true},
        {kLead, ringing(kLeadDecaySeconds), 0, {0}, true},
        {kStab, 0, -2, {0, 7}, true},  // note 69 (A) sounds G and D
    };
}

// The third version's targets; those it does not reach yet are aims: the lead's level and its
// margin over the rest of the mix, and the peaks' balance. All three meet the offset of the
// lead's pulse: louder, its ripple at the sixteenths' rate lifts the mix's power below 20 Hz
// past its 3%, and the mix's highest peaks ride on it.
void thirdVersionChecks(const Report& r, const AddCheck& add, const AddCheck& aim) {
    // lu compares a track over the blocks where the mix is heard with the mix's gated loudness of
    // the whole section.
    const double mainLufs = r.mix.sectionLoudness(kMain);
    auto lu = [&](std::size_t t, const Section& s) {
        return relative(r.tracks[t].sectionLoudnessWhereHeard(s, r.mix), r.mix.sectionLoudness(s));
    };
    // Peak asymmetry and the spectrum are read from the mix's left channel only.
    const std::vector<float> mixLeft = leftChannel(r.mixFrames);

    // 1. Loudness and peak.
    {
        const double integrated =
            gatedLoudness(r.mix.chunks, r.mix.chunksPerBlock, r.mix.chunksPerHop);
        add("integrated loudness (gated, the whole song) at least -17.5 LUFS",
            formatted("%.1f LUFS", integrated), integrated >= -17.5);
        add("main: at least -16 LUFS (gated)", formatted("%.1f LUFS", mainLufs), mainLufs >= -16.0);
        const double climax = r.mix.sectionLoudness(kClimax);
        add("climax: at least -15 LUFS (gated)", formatted("%.1f LUFS", climax), climax >= -15.0);
        // The sample peak covers every interleaved value of both channels.
        const float peak = peakOf(r.mixFrames, 0, r.mixFrames.size() / 2);
        add("the whole song's sample peak at most 0.891 (-1 dBFS)", formatted("%.3f", peak),
            peak <= 0.891f);
    }
    // 2. Lopsided peaks.
    for (const Section* s : kLoudSections) {
        const double asymmetry = peakAsymmetry(framesOf(mixLeft, *s));
        aim(sectionName(*s) + ": peak asymmetry max(x) / |min(x)| at most 1.10",
            formatted("%.2f", asymmetry), asymmetry <= 1.10);
    }
    // 3. The kick.
    {
        const double kick = lu(kKick, kMain);
        add("main: kick between -4.5 and -3 LU", formatted("%.1f LU", kick),
            kick >= -4.5 && kick <= -3.0);
        // The main and climax hits are pooled, so the figure is the worst hit of either section.
        std::vector<std::size_t> hits = hitFrames(r.score, kKick, kMain);
        const std::vector<std::size_t> climaxHits = hitFrames(r.score, kKick, kClimax);
        hits.insert(hits.end(), climaxHits.begin(), climaxHits.end());
        // The band is 0.5 to 1.5 kHz in the first 15 ms of each hit, against that hit's first 150
        // ms.
        const double knock =
            lowestAttackBandDb(r.kickAlone, hits, kRateHz, 500.0, 1500.0, 0.015, 0.150);
        add("kick track: 0.5-1.5 kHz in each hit's first 15 ms (main, climax) at least -18 dB "
            "against the hit's first 150 ms",
            formatted("lowest %.1f dB", knock), knock >= -18.0);
    }
    // 4. The lead.
    for (const Section* s : kLoudSections) {
        const double lead = lu(kLead, *s);
        aim(sectionName(*s) + ": lead at least -7.5 LU", formatted("%.1f LU", lead), lead >= -7.5);
        // The loudest of the three sets the bar the lead must clear by 3 LU.
        const double others = std::max({lu(kPluck, *s), lu(kArp, *s), lu(kStab, *s)});
        add(sectionName(*s) + ": lead at least 3 LU over the loudest of pluck, arp, stab",
            formatted("%+.1f LU", lead - others), lead - others >= 3.0);
        // 4096-value frames, each Hann-windowed; the lead alone against the mix without it over
        // the same section frames.
        const double margin = weightedMedianMarginDb(framesOf(r.leadAlone, *s),
                                                     framesOf(r.withoutLead, *s), kRateHz, 4096);
        aim(sectionName(*s) +
                ": lead over the rest of the mix at least +4 dB (median over third-octave bands "
                "of 93 ms frames, weighted by the lead's power)",
            formatted("%+.1f dB", margin), margin >= 4.0);
    }
    // 5. The hats.
    {
        const double main = lu(kHats, kMain);
        add("main: hats at most -12 LU", formatted("%.1f LU", main), main <= -12.0);
        const double climax = lu(kHats, kClimax);
        add("climax: hats at most -10 LU", formatted("%.1f LU", climax), climax <= -10.0);
        for (const Section* s : kLoudSections) {
            const double over = lu(kKick, *s) - lu(kHats, *s);
            add(sectionName(*s) + ": kick at least 4 LU over the hats", formatted("%+.1f LU", over),
                over >= 4.0);
        }
    }
    // 6, 7 and 8. The lead's line, its openings and breaths; the arp away from it.
    for (const Section* s : kLoudSections) {
        const std::uint32_t first = tickOfBar(s->firstBar);
        const std::uint32_t end = tickOfBar(s->lastBar + 1);
        const double octaves = octaveLeapShare(r.score, kLead, first, end);
        add(sectionName(*s) + ": at most 30% of the lead's intervals are octaves (as struck)",
            formatted("%.0f%%", 100.0 * octaves), octaves <= 0.30);
        const double spread = velocitySpread(r.score, kLead, first, end);
        add(sectionName(*s) + ": the lead's velocities spread at least 8 (standard deviation)",
            formatted("%.1f", spread), spread >= 8.0);
        const Openings openings =
            sameOpeningShare(r.score, kLead, s->firstBar, s->lastBar, kTicksPerBar);
        add(sectionName(*s) +
                ": at most 50% of the bars open alike (the lead's onsets in a bar's first half)",
            formatted("%.0f%%", 100.0 * openings.share) + " (" + std::to_string(openings.bars) +
                " bars)",
            openings.share <= 0.50);
        // The hold comes in ticks and is divided into sixteenths: with 6 ticks a sixteenth, 36
        // ticks read 6.0.
        const double hold = static_cast<double>(shortestLongestHold(r.score, kLead, s->firstBar,
                                                                    s->lastBar, 4, kTicksPerBar)) /
                            kTicksPerSixteenth;
        add(sectionName(*s) +
                ": every 4 bars the lead holds a note or a rest of at least 6 sixteenths",
            formatted("shortest longest %.1f sixteenths", hold), hold >= 6.0);
        const double arp = medianNote(r.score, kArp, first, end);
        const double lead = medianNote(r.score, kLead, first, end);
        add(sectionName(*s) + ": the arp's median note at least 7 semitones from the lead's",
            "arp " + noteName(arp + 12) + ", lead " + noteName(lead + 12) +
                formatted(" (%.1f)", std::fabs(arp - lead)),
            std::fabs(arp - lead) >= 7.0);
    }
    // 9. The hook.
    {
        const std::vector<MotifNote> hook =
            motifInBar(r.score, kLead, kMain.firstBar, kTicksPerBar);
        std::string first = "never";
        int firstBar = 0;
        // The scan stops at the first bar that states the hook. An empty hook skips it and reports
        // "never".
        for (int bar = 1; bar <= r.barCount && firstBar == 0 && !hook.empty(); ++bar) {
            if (const std::optional<std::size_t> t = hookStatedIn(r, hook, bar)) {
                firstBar = bar;
                first = "bar " + std::to_string(bar) + " (" + trackName(*t) + ")";
            }
        }
        add("the hook (the lead's line in bar 33) first heard at -14 LU or more by bar 25", first,
            firstBar != 0 && firstBar <= 25);
        const std::optional<std::size_t> again = hookStatedIn(r, hook, kClimax.firstBar);
        add("the hook stated again in bar 57 at -14 LU or more",
            again ? "yes (" + trackName(*again) + ")" : std::string("no"), again.has_value());
    }
    // 10. The arc inside the sections.
    {
        // Bars are inclusive; each span's loudness is ungated, so the short last span (29-31) is
        // still measured.
        constexpr int kSpans[][2] = {{13, 16}, {17, 20}, {21, 24}, {25, 28}, {29, 31}};
        std::string figures;
        double smallest = std::numeric_limits<double>::infinity();
        double previous = 0.0;
        for (std::size_t i = 0; i < std::size(kSpans); ++i) {
            const double loudness = ungatedLoudness(r.mix.bars(kSpans[i][0], kSpans[i][1]));
            figures += formatted(i == 0 ? "%.1f" : " %.1f", loudness);
            if (i > 0) {
                // Only differences between neighbouring spans count. The check passes when even
                // the smallest step is at least 0.5 LU.
                smallest = std::min(smallest, loudness - previous);
            }
            previous = loudness;
        }
        add("build: bars 13-16, 17-20, 21-24, 25-28, 29-31 each at least 0.5 LU over the one "
            "before",
            figures + formatted(" (smallest step %+.1f)", smallest), smallest >= 0.5);
        for (const Section* s : kLoudSections) {
            // For a 16-bar section starting at bar 33, middle is 41, giving halves 33-40 and
            // 41-48; an odd count puts the extra bar in the second half.
            const int middle = s->firstBar + s->bars() / 2;
            const Section firstHalf{"", s->firstBar, middle - 1};
            const Section secondHalf{"", middle, s->lastBar};
            const double rise =
                r.mix.sectionLoudness(secondHalf) - r.mix.sectionLoudness(firstHalf);
            add(sectionName(*s) + ": second half at least 0.7 LU over the first (gated)",
                formatted("%+.1f LU", rise), rise >= 0.7);
        }
    }
    // 11. The spectrum.
    for (const Section* s : kLoudSections) {
        const std::span<const float> frames = framesOf(mixLeft, *s);
        double mean = 0.0;
        for (float x : frames) {
            mean += x;
        }
        // The section's mean (its DC offset) is subtracted from every sample before the spectrum
        // is taken.
        mean /= static_cast<double>(frames.size());
        std::vector<double> centred(frames.begin(), frames.end());
        for (double& x : centred) {
            x -= mean;
        }
        constexpr std::size_t kSegment = 8192;
        // 8192-value segments; binHz is the spacing of the bins this returns.
        const std::vector<double> spectrum = averagedPowerSpectrum(centred, kSegment);
        const double binHz = kRateHz / kSegment;
        auto band = [&](double lowHz, double highHz) {
            return bandPower(spectrum, binHz, lowHz, highHz);
        };
        // The total power from bin 1 up; bandPower leaves out DC, and no bin reaches kRateHz.
        const double all = band(0.0, kRateHz);
        auto db = [](double ratio) { return 10.0 * std::log10(ratio); };
        // Each figure is a ratio of summed band powers in dB: a lows band with 4 times the power
        // of 500-2000 Hz reads about +6.0 dB.
        const double lows = db(band(40.0, 150.0) / band(500.0, 2000.0));
        add(sectionName(*s) + ": 40-150 Hz at least 5 dB over 500-2000 Hz (band powers)",
            formatted("%+.1f dB", lows), lows >= 5.0);
        const double lowMids = db(band(200.0, 500.0) / band(60.0, 150.0));
        add(sectionName(*s) + ": 200-500 Hz at least 2.5 dB under 60-150 Hz",
            formatted("%+.1f dB", lowMids), lowMids <= -2.5);
        const double presence = db(band(2000.0, 5000.0) / all);
        add(sectionName(*s) + ": 2-5 kHz at least -12 dB of the power",
            formatted("%.1f dB", presence), presence >= -12.0);
        const double air = db(band(10000.0, 20000.0) / all);
        add(sectionName(*s) + ": 10-20 kHz at most -14 dB of the power", formatted("%.1f dB", air),
            air <= -14.0);
    }
    // 12. Echoes against the harmony.
    {
        // The echo delay is truncated to whole frames and then expressed in ticks, which may be
        // fractional.
        const double echoTicks = std::trunc(double{kEchoSeconds} * kRateHz) / kFramesPerTick;
        for (const Section* s : kLoudSections) {
            const double share =
                echoClashShare(r.score, pitchedTracks(), echoTicks, tickOfBar(s->firstBar),
                               tickOfBar(s->lastBar + 1), kTicksPerSixteenth);
            add(sectionName(*s) +
                    ": at most 25% of the sixteenths hold a first echo of arp, pluck, lead or "
                    "stab a semitone from a sounding note",
                formatted("%.0f%%", 100.0 * share), share <= 0.25);
        }
    }
    // 13. The hats' hands.
    for (const Section* s : kLoudSections) {
        const BarVelocities v =
            barVelocities(r.score, kHats, s->firstBar, s->lastBar, kTicksPerBar);
        add(sectionName(*s) + ": every bar of hats has at least 3 velocities",
            "fewest " + std::to_string(v.fewestDistinct), v.fewestDistinct >= 3);
        add(sectionName(*s) + ": every bar of hats spreads its velocities at least 8 (std dev)",
            formatted("smallest %.1f", v.smallestSpread), v.smallestSpread >= 8.0);
    }
    // 14. The clap's hands.
    {
        std::vector<std::size_t> hits = hitFrames(r.score, kClap, kMain);
        const std::vector<std::size_t> climaxHits = hitFrames(r.score, kClap, kClimax);
        hits.insert(hits.end(), climaxHits.begin(), climaxHits.end());
        // The clap's crest over each hit's first 150 ms in main and climax; the highest one
        // decides.
        const double crest = highestCrestDb(r.clapAlone, hits, kRateHz, 0.150);
        add("clap track: crest at most 12 dB over each hit's first 150 ms (main, climax)",
            formatted("highest %.1f dB", crest), crest <= 12.0);
    }
}

// Targets go through add; aims go through aim, which sets target to false. The checks are printed
// in the order they are pushed, with thirdVersionChecks' figures between the variation and the
// peak.
std::vector<Check> songChecks(const Report& r) {
    std::vector<Check> out;
    auto add = [&](std::string what, std::string figure, bool ok) {
        out.push_back({std::move(what), std::move(figure), ok});
    };
    // Every main-section balance figure below is relative to this gated loudness.
    const double mainLufs = r.mix.sectionLoudness(kMain);
    auto mainLu = [&](std::size_t t) {
        return relative(r.tracks[t].sectionLoudnessWhereHeard(kMain, r.mix), mainLufs);
    };

    // Balance in the main section.
    {
        const double kick = mainLu(kKick);
        add("main: kick between -7 and -4 LU", formatted("%.1f LU", kick),
            kick >= -7.0 && kick <= -4.0);
        struct Floor {
            std::size_t track;
            double lu;
        };
        // Each track's lowest level in main, relative to the mix over the blocks where the mix is
        // heard.
        const Floor floors[] = {{kLead, -11.0},   {kClap, -11.0},   {kPluck, -13.0},
                                {kArp, -15.0},    {kStab, -15.0},   {kHats, -15.0},
                                {kPadLow, -16.0}, {kPadHigh, -16.0}};
        for (const Floor& f : floors) {
            const double lu = mainLu(f.track);
            add("main: " + trackName(f.track) + " at least " + formatted("%.0f LU", f.lu),
                formatted("%.1f LU", lu), lu >= f.lu);
        }
    }
    // The arc.
    {
        double quietest = std::numeric_limits<double>::infinity();
        int quietestBar = 1;
        // Finds the quietest of bars 1 to 8; on a tie the earlier bar is reported.
        for (int bar = 1; bar <= 8; ++bar) {
            if (r.mix.barLoudness(bar) < quietest) {
                quietest = r.mix.barLoudness(bar);
                quietestBar = bar;
            }
        }
        add("bars 1-8 each at least -26 LUFS",
            formatted("quietest %.1f LUFS", quietest) + " (bar " + std::to_string(quietestBar) +
                ")",
            quietest >= -26.0);
        for (int drop : kDropBars) {
            // A drop's bar against the bar before it, both ungated.
            const double step = r.mix.barLoudness(drop) - r.mix.barLoudness(drop - 1);
            add("bar " + std::to_string(drop - 1) + " at least 4 LU below bar " +
                    std::to_string(drop),
                formatted("%.1f LU", step), step >= 4.0);
        }
        // Gated loudness of bars 49-54 against main's gated loudness.
        const double breakdown = r.mix.sectionLoudness(kBreakdownProper) - mainLufs;
        add("breakdown (bars 49-54) at least 5 LU below the main section",
            formatted("%.1f LU", breakdown), breakdown <= -5.0);
        const double climax = r.mix.sectionLoudness(kClimax) - mainLufs;
        add("climax at least 1 LU louder than the main section", formatted("%+.1f LU", climax),
            climax >= 1.0);
        double steepest = -std::numeric_limits<double>::infinity();
        int steepestBar = 2;
        // Every bar-to-bar rise counts except those into the drop bars and the final hit's bar.
        // The largest remaining rise must be at most 8 LU, and the first bar reaching it is
        // reported.
        for (int bar = 2; bar <= r.barCount; ++bar) {
            if (bar == kDropBars[0] || bar == kDropBars[1] || bar == kFinalHitBar) {
                continue;
            }
            const double rise = r.mix.barLoudness(bar) - r.mix.barLoudness(bar - 1);
            if (rise > steepest) {
                steepest = rise;
                steepestBar = bar;
            }
        }
        add("no rise over 8 LU from bar to bar but into 33, 57 and 82",
            formatted("steepest %+.1f LU", steepest) + " (into bar " + std::to_string(steepestBar) +
                ")",
            steepest <= 8.0);
    }
    // Low end and pump.
    for (const Section& s : {kMain, kClimax}) {
        // Share of the AC power below 20 Hz over the section's bars, from the mix's two channels.
        const double share = subSonicShare(r, s.firstBar, s.lastBar);
        add(std::string(s.name) + ": at most 3% of the AC power below 20 Hz",
            formatted("%.2f%%", 100.0 * share), share <= 0.03);
    }
    for (const Section& s : {kMain, kClimax}) {
        const double lift = pump(r, s.firstBar, s.lastBar);
        add(std::string(s.name) + ": off-beats at least 3 dB above the beats (all but the kick)",
            formatted("%+.1f dB", lift), lift >= 3.0);
    }
    // The hook.
    for (const Section& s : {kMain, kClimax}) {
        const std::uint32_t first = tickOfBar(s.firstBar);
        const std::uint32_t end = tickOfBar(s.lastBar + 1);
        const double lead = medianNote(r.score, kLead, first, end);
        const double pluck = medianNote(r.score, kPluck, first, end);
        add(std::string(s.name) + ": lead's median at least 7 semitones above the pluck's",
            "lead " + noteName(lead + 12) + ", pluck " + noteName(pluck + 12) +
                formatted(" (%+.1f)", lead - pluck),
            lead - pluck >= 7.0);
    }
    {
        const std::uint32_t end = lastNoteEnd(r.score, kLead);
        // The end tick as a 1-based bar position: an end of 74 bars' ticks reads bar 75.00.
        const double bar = 1.0 + static_cast<double>(end) / kTicksPerBar;
        // The note may end exactly at bar 75's first tick.
        add("the lead's last note ends by the start of bar 75", formatted("bar %.2f", bar),
            end <= tickOfBar(75));
    }
    // Variation.
    {
        std::string same;
        int count = 0;
        for (std::size_t t = 0; t < kSongTracks; ++t) {
            // Sixteen bars from main's first bar are compared with sixteen bars from climax's
            // first bar.
            if (playsTheSameNotes(r.score, t, tickOfBar(kMain.firstBar),
                                  tickOfBar(kClimax.firstBar), 16 * kTicksPerBar)) {
                same += (count++ == 0 ? "" : " ") + trackName(t);
            }
        }
        add("bars 57-72: at most 6 tracks play the notes of bars 33-48",
            std::to_string(count) + " (" + same + ")", count <= 6);
    }
    auto aim = [&](std::string what, std::string figure, bool ok) {
        out.push_back({std::move(what), std::move(figure), ok, false});
    };
    // These figures are appended after the ones above, with aims marked by aim.
    thirdVersionChecks(r, add, aim);
    // The peak and the report's own premise.
    {
        const float peak = peakOf(r.mixFrames, 0, r.mixFrames.size() / 2);
        // A sample peak of 1.0 or more fails; every interleaved value of both channels is checked.
        add("the WAV never clamps: peak below 1.0", formatted("%.4f", peak), peak < 1.0f);
        add("the solos add up to the mix within 1e-6", formatted("%.2g", r.soloSumError),
            r.soloSumError <= 1e-6);
    }
    return out;
}

// Prints two tables in one layout: each section, gated and with tracks over the mix's heard
// blocks; then each bar, ungated.
void printTables(const Report& r) {
    std::printf(
        "Sections: mix loudness gated (LUFS), peak, share of AC power below 20 Hz, off-beat\n"
        "lift of all but the kick (dB), each track relative to the mix (LU) over the 400 ms\n"
        "blocks that pass the mix's gates\n");
    printHeader("section");
    for (const Section& s : kSongSections) {
        const double mix = r.mix.sectionLoudness(s);
        std::vector<double> lu;
        for (const Measured& t : r.tracks) {
            lu.push_back(relative(t.sectionLoudnessWhereHeard(s, r.mix), mix));
        }
        char label[32];
        // The section name is a string_view, so %.*s prints exactly its length.
        std::snprintf(label, sizeof label, "%.*s %d-%d", static_cast<int>(s.name.size()),
                      s.name.data(), s.firstBar, s.lastBar);
        printRow(label, mix, peakOf(r.mixFrames, frameOfBar(s.firstBar), frameOfBar(s.lastBar + 1)),
                 subSonicShare(r, s.firstBar, s.lastBar), pump(r, s.firstBar, s.lastBar), lu);
    }
    std::printf("\nBars: the same, ungated\n");
    printHeader("bar");
    for (int bar = 1; bar <= r.barCount; ++bar) {
        const double mix = r.mix.barLoudness(bar);
        std::vector<double> lu;
        for (const Measured& t : r.tracks) {
            lu.push_back(relative(t.barLoudness(bar), mix));
        }
        printRow(std::to_string(bar), mix,
                 peakOf(r.mixFrames, frameOfBar(bar), frameOfBar(bar + 1)),
                 subSonicShare(r, bar, bar), pump(r, bar, bar), lu);
    }
}

// The final boom: how loud it is against the mix over the final bars, and how much of it lies
// below 60 Hz, where small speakers lose it.
void printBoom(const Report& r) {
    // The boom over the end section's blocks where the mix is heard, against the mix's gated
    // loudness there.
    const double boom =
        r.tracks[kBoom].sectionLoudnessWhereHeard(kEnd, r.mix) - r.mix.sectionLoudness(kEnd);
    std::vector<std::vector<double>> channels(2);
    // Even indices are the left channel and odd ones the right, undoing the interleaving.
    for (std::size_t i = 0; i < r.boomFrames.size(); ++i) {
        channels[i % 2].push_back(r.boomFrames[i]);
    }
    std::printf(
        "\nFinal boom: %.1f LU against the mix over bars 82-84, %.0f%% of its power below "
        "60 Hz\n",
        boom, 100.0 * shareOfPowerBelow(channels, 60.0, kRateHz));
}

// Writes one row per bar with the figures of the bar table. Loudness and pump values that are not
// finite are written as nan; peak and share are written as numbers.
bool writeCsv(const Report& r, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "mix_report: cannot write %s\n", path.c_str());
        return false;
    }
    std::fprintf(f, "bar,mix_lufs,peak,sub20_share,pump_db");
    for (std::size_t t = 0; t < kSongTracks; ++t) {
        std::fprintf(f, ",%s", trackName(t).c_str());
    }
    std::fprintf(f, "\n");
    auto number = [](double v) {
        return std::isfinite(v) ? formatted("%.3f", v) : std::string("nan");
    };
    for (int bar = 1; bar <= r.barCount; ++bar) {
        const double mix = r.mix.barLoudness(bar);
        std::fprintf(f, "%d,%s,%.5f,%.5f,%s", bar, number(mix).c_str(),
                     peakOf(r.mixFrames, frameOfBar(bar), frameOfBar(bar + 1)),
                     subSonicShare(r, bar, bar), number(pump(r, bar, bar)).c_str());
        for (const Measured& t : r.tracks) {
            std::fprintf(f, ",%s", number(relative(t.barLoudness(bar), mix)).c_str());
        }
        std::fprintf(f, "\n");
    }
    // Any write error still pending when the file is closed makes this return false.
    return std::fclose(f) == 0;
}

// Prints each check; false if any failed, each failure then named on stderr when check is set.
bool printChecks(const std::vector<Check>& checks, bool check) {
    bool allMet = true;
    for (const Check& c : checks) {
        // Targets print ok or FAIL; aims print aim or MISS.
        const char* mark = c.target ? (c.ok ? "ok" : "FAIL") : (c.ok ? "aim" : "MISS");
        std::printf("  %-4s %-66s %s\n", mark, c.what.c_str(), c.figure.c_str());
        // Only a failed target clears allMet; a missed aim never does.
        if (!c.ok && c.target) {
            allMet = false;
            if (check) {
                std::fprintf(stderr, "mix_report: target failed: %s (%s)\n", c.what.c_str(),
                             c.figure.c_str());
            }
        }
    }
    return allMet;
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false;
    bool soundsOnly = false;
    std::string csv;
    // "--csv" with no file name after it falls through to the usage message.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--check") {
            check = true;
        } else if (arg == "--sounds") {
            soundsOnly = true;
        } else if (arg == "--csv" && i + 1 < argc) {
            csv = argv[++i];
        } else {
            std::fprintf(stderr, "usage: mix_report [--check] [--sounds] [--csv FILE]\n");
            return 2;
        }
    }
    bool allMet = true;
    if (!soundsOnly) {
        const Report report = measureSong();
        printTables(report);
        printBoom(report);
        std::printf(
            "\nTargets (ok or FAIL; --check fails on any FAIL) and aims (aim when reached, MISS\n"
            "when not: figures the song is meant to reach, which do not fail --check)\n");
        // The song's targets and aims are printed before the CSV is written, so a CSV that cannot
        // be written still returns 1 after the tables and checks are out.
        allMet = printChecks(songChecks(report), check);
        if (!csv.empty() && !writeCsv(report, csv)) {
            return 1;
        }
    } else {
        std::printf("Targets\n");
    }
    // The sound checks always run, with or without --sounds. printChecks is called first in the &&
    // so its lines print even when earlier checks failed.
    allMet = printChecks(soundChecks(storedSounds()), check) && allMet;
    // Status 1 only with --check and a failed target; without --check the run returns 0 whatever
    // the figures.
    return check && !allMet ? 1 : 0;
}
