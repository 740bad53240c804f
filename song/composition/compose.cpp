// The composition of "Ostrelle": a trance piece in G minor at 140 beats per minute, written as
// sections of patterns per track and an arrangement, and printed as the player's score bytes.
// Usage: vorn_compose OUT.inc [--report]

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "song/composition/music.h"
#include "song/composition/score_figures.h"
#include "song/composition/score_writer.h"
#include "song/song_sections.h"
#include "song/song_timings.h"
#include "song/track_roles.h"

namespace Composition {
namespace {

// ---- The band ----------------------------------------------------------------------------------

// Score track j drives synthesizer track j; these are the voices the song set-up gives them.
enum Track : std::size_t {
    kKick,     // stored kick through a low-pass
    kBoom,     // the kick again, through a resonant low-pass and a huge reverb: the final impact
    kClap,     // stored clap with a room
    kHats,     // stored hats with a room; short notes close them, long notes open them
    kCrash,    // stored crash in a big hall
    kBass,     // square, driven into a clamp from about velocity 70: the off-beat bass
    kSub,      // pulse under a low-pass: the sub bass, held; its table's offset stays steady
    kArp,      // saw pluck through chorus, filter, echo and reverb
    kPadLow,   // pad wavetable: each chord's root
    kPadHigh,  // pad wavetable: each chord's other two tones, above the root
    kPluck,    // square pluck that rises out of silence behind its opening filter (bars 17-34)
    kLead,     // pulse pluck lead with chorus, hall and echo, faded out over bars 74-77
    kStab,     // stored vocal stab on G through the echo
    kTrackCount
};

using Band = std::array<Part, kTrackCount>;

// Waveform tables sound an octave above their note; these floors keep each line in its register.
constexpr int kSubRoot = 19;     // G0: sounds G1 (49 Hz)
constexpr int kBassRoot = 31;    // G1: sounds G2 (98 Hz)
constexpr int kArpFloor = 55;    // G3: sounds G4
constexpr int kArpCeiling = 86;  // D6: the arpeggio's brightest note, sounding D7
// The pluck lives an octave under the lead: chord tones from Bb2, sounding from Bb3.
constexpr int kPluckFloor = 46;
constexpr int kHighPluckFloor = 50;  // the climax lifts it a little, the lead lifts an octave
// The pads play at their own pitch: the low pad's root from G4, the high pad's other two tones
// from D5; the climax lifts the root to C5 and up. Higher, they weigh less in the low mids.
constexpr int kPadLowFloor = 67;
constexpr int kPadHighFloor = 74;
constexpr int kClimaxPadLowFloor = 72;
constexpr int kStabHome = 69;  // the stored stab sounds G at note 69
// Melodies are written where they sound; the pulse and square tables sound an octave above
// their note, so the lead and the pluck play them an octave lower.
constexpr int kSoundsAsWritten = -12;

// The player's frames per tick, truncated: 196.875 at the song's tempo gives 196, so the song
// plays at 140.625 beats per minute.
constexpr int framesPerTick(int tempoBpm) {
    return static_cast<int>(Vorn::kFramesPerMinute) / (tempoBpm * kTicksPerBeat);
}
static_assert(framesPerTick(kTempoBpm) == 196);

// The ticks a plucked voice takes to fall silent after its note-on.
constexpr int ticksToSilence(float decaySeconds) {
    return static_cast<int>(Vorn::ticksToSilence(decaySeconds, framesPerTick(kTempoBpm)));
}

// The lead's voice dies within 29 ticks, and a note released before that keeps its level until
// the voice is struck again: every lead note lasts at least a tick longer, even a sixteenth,
// which then overlaps the next note by a few ticks.
constexpr int kLeadShortestTicks = ticksToSilence(Vorn::kLeadDecaySeconds) + 1;
static_assert(kLeadShortestTicks == 30);
// The strikes that carry the lead's held notes, in percent of its loudest velocity: the note
// itself again, its octave below, and the chord tone under it that answers in a bar's second
// half (see leadPhrase). Softer than the written notes, so that the melody stands out of its own
// carrying strikes.
constexpr int kRestrikePercent = 92;
constexpr int kBouncePercent = 90;
constexpr int kFillerPercent = 80;
// The chord-tone answers start in a bar's second half and leave the phrase's long closing notes
// to hold.
constexpr int kLeadFillerFromSixteenth = 5;
constexpr int kLeadHeldSixteenths = 6;

// ---- The form ----------------------------------------------------------------------------------

// A section of the song's form (song/song_sections.h) with the chords it is built on.
static_assert(Vorn::kSongTicksPerBar == kTicksPerBar);
struct Section {
    std::string_view name;
    int firstBar;
    int lastBar;
    const Progression* harmony;
};

Section section(std::string_view name, const Progression& harmony) {
    const Vorn::SongSection& form = Vorn::songSection(name);
    return {form.name, form.firstBar, form.lastBar, &harmony};
}

// Bars count from 1; a bar lasts 384 ticks of 196 frames, 1.7067 s. Track 10 opens from bar 17
// to bar 34 and track 11 fades over bars 74 to 77, so the form is built around those moments.
const Section kIntro = section("intro", kTheme);
const Section kBuild = section("build", kTheme);
const Section kMain = section("main", kTheme);
const Section kBreakdown = section("breakdown", kFloating);
const Section kClimax = section("climax", kTheme);
const Section kOutro = section("outro", kHomeward);
const std::array<const Section*, 6> kArrangement = {&kIntro,     &kBuild,  &kMain,
                                                    &kBreakdown, &kClimax, &kOutro};
// One tonic hit, three sixteenths long, ends the song.
constexpr int kFinalHitBar = Vorn::songSection("end").firstBar;

const Chord& chordOfBar(int bar) {
    for (const Section* section : kArrangement) {
        if (bar >= section->firstBar && bar <= section->lastBar) {
            const Progression& harmony = *section->harmony;
            return harmony[static_cast<std::size_t>(bar - section->firstBar) % harmony.size()];
        }
    }
    return kGm;  // the final hit
}

// ---- Echo and harmony --------------------------------------------------------------------------

// The arp, the pluck, the lead and the stab repeat through an echo about five sixteenths later
// (0.529 s is 119 ticks). A note a semitone from a tone of the chord under it rubs; so does an
// echo, so a note struck in a bar's last five sixteenths must sit well in the next bar's chord.
constexpr int kEchoSixteenths = 5;

bool rubsAgainst(int note, const Chord& chord) {
    for (int tone : chord.tones) {
        const int distance = ((note - tone) % 12 + 12) % 12;
        if (distance == 1 || distance == 11) {
            return true;
        }
    }
    return false;
}

// Whether a note struck on a sixteenth of a bar sits well in its chord and with its echo.
bool sitsWell(int note, int bar, int sixteenth) {
    return !rubsAgainst(note, chordOfBar(bar)) &&
           (sixteenth + kEchoSixteenths < kSixteenthsPerBar ||
            !rubsAgainst(note, chordOfBar(bar + 1)));
}

// Of tones (a chord's, ascending), the one nearest to index that sits well on the sixteenth.
int wellSitting(const std::vector<int>& tones, std::size_t index, int bar, int sixteenth) {
    for (std::size_t step = 0; step < tones.size(); ++step) {
        for (std::size_t candidate : {index + step, index - step}) {
            if (candidate < tones.size() && sitsWell(tones[candidate], bar, sixteenth)) {
                return tones[candidate];
            }
        }
    }
    return tones[index];
}

// ---- Ways of playing ---------------------------------------------------------------------------

// Every grid below is one bar of sixteenths; a typo in a pattern stops the build.
void requireOneBar(std::string_view grid) {
    if (grid.size() != kSixteenthsPerBar) {
        std::fprintf(stderr, "compose: pattern '%.*s' is not 16 steps\n",
                     static_cast<int>(grid.size()), grid.data());
        std::exit(1);
    }
}

int clampVelocity(int velocity) {
    return std::clamp(velocity, 1, 127);
}

// The pump: the off-beat eighth ("and") loudest, the sixteenths around it softer and the beat,
// where the kick lands, softest, each in percent of the loudest. Velocity is squared into gain,
// so 10% less is 1.8 dB.
int accented(int sixteenth, int loudest, int beatPercent, int besidePercent) {
    const int percent = sixteenth % 4 == 2 ? 100 : sixteenth % 4 == 0 ? beatPercent : besidePercent;
    return clampVelocity(loudest * percent / 100);
}

int lifted(int sixteenth, int loudest) {
    return accented(sixteenth, loudest, 72, 86);
}

// The arpeggio's accent is gentler: it runs through every sixteenth and carries the harmony.
int arpLifted(int sixteenth, int loudest) {
    return accented(sixteenth, loudest, 72, 100);
}

// A drum on the sixteenth grid. 'X' accent, 'x' hit, 'g' ghost, 'o' open (a long note), 'O' an
// accented open one, '-' rest.
struct Drum {
    int pitch = 69;  // the stored sounds play at their recorded pitch on note 69
    int lengthTicks = sixteenths(2);
    int openLengthTicks = sixteenths(2);
    int accent = 120;
    int hit = 100;
    int ghost = 50;

    // The same drum played harder or softer, in percent of its velocities.
    Drum scaled(int percent) const {
        Drum d = *this;
        d.accent = clampVelocity(accent * percent / 100);
        d.hit = clampVelocity(hit * percent / 100);
        d.ghost = clampVelocity(ghost * percent / 100);
        return d;
    }
};

void drums(Part& part, int bar, std::string_view grid, const Drum& drum) {
    requireOneBar(grid);
    for (int s = 0; s < kSixteenthsPerBar; ++s) {
        const char c = grid[static_cast<std::size_t>(s)];
        const int tick = tickAt(bar, s);
        switch (c) {
            case 'X':
                part.play(tick, drum.lengthTicks, drum.pitch, drum.accent);
                break;
            case 'x':
                part.play(tick, drum.lengthTicks, drum.pitch, drum.hit);
                break;
            case 'g':
                part.play(tick, drum.lengthTicks, drum.pitch, drum.ghost);
                break;
            case 'o':
                part.play(tick, drum.openLengthTicks, drum.pitch, drum.hit);
                break;
            case 'O':
                part.play(tick, drum.openLengthTicks, drum.pitch, drum.accent);
                break;
            default:
                break;
        }
    }
}

// A roll of sixteenths whose pitch and velocity climb: the snare run into a drop.
void roll(Part& part, int bar, int firstSixteenth, int count, int pitchFrom, int pitchTo,
          int velocityFrom, int velocityTo) {
    for (int i = 0; i < count; ++i) {
        const int pitch = pitchFrom + (pitchTo - pitchFrom) * i / std::max(1, count - 1);
        const int velocity =
            velocityFrom + (velocityTo - velocityFrom) * i / std::max(1, count - 1);
        part.play(tickAt(bar, firstSixteenth + i), sixteenths(1), pitch, velocity);
    }
}

// A one-bar bass line on the sixteenth grid: 'r' root, 'o' octave, 'f' fifth above, 'd' fourth
// below; '=' holds the note, '-' rests. The clamp after the bass's drive makes every note as
// loud as the next, so velocity only has to reach it.
void bassLine(Part& part, int bar, std::string_view grid, int root, int velocity) {
    requireOneBar(grid);
    for (int s = 0; s < kSixteenthsPerBar; ++s) {
        const char c = grid[static_cast<std::size_t>(s)];
        int pitch = 0;
        switch (c) {
            case 'r':
                pitch = root;
                break;
            case 'o':
                pitch = root + 12;
                break;
            case 'f':
                pitch = root + 7;
                break;
            case 'd':
                pitch = root - 5;
                break;
            default:
                continue;
        }
        int held = 1;
        while (s + held < kSixteenthsPerBar && grid[static_cast<std::size_t>(s + held)] == '=') {
            ++held;
        }
        part.play(tickAt(bar, s), sixteenths(held), pitch, velocity);
    }
}

// The root of a chord in the octave that starts at a floor (G at the floor itself).
int rootFrom(const Chord& chord, int floor) {
    return atOrAbove(chord.root, floor);
}

// The sub holds the bar's root from bar line to bar line, so the pulse table's offset stays the
// same from note to note instead of switching on and off with every note.
void heldSub(Part& part, int bar, int velocity) {
    part.play(tickAt(bar), sixteenths(kSixteenthsPerBar), rootFrom(chordOfBar(bar), kSubRoot),
              velocity);
}

// An arpeggio pattern: per sixteenth, the index of a chord tone counted upward from a floor,
// or -1 for a rest.
using ArpShape = std::array<int, kSixteenthsPerBar>;

constexpr ArpShape kRising = {0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 4};
constexpr ArpShape kRolling = {0, 2, 1, 3, 2, 4, 3, 5, 0, 2, 1, 3, 2, 4, 3, 1};
constexpr ArpShape kPedal = {0, 3, 1, 3, 2, 3, 1, 3, 0, 3, 1, 3, 2, 4, 5, 3};
constexpr ArpShape kSoaring = {0, 1, 2, 3, 4, 5, 6, 5, 3, 4, 5, 6, 5, 4, 3, 2};
constexpr ArpShape kCascade = {6, 5, 4, 3, 5, 4, 3, 2, 4, 3, 2, 1, 3, 2, 1, 0};
// The same with the last beat left open, at the end of an eight-bar phrase.
constexpr ArpShape kRollingBreath = {0, 2, 1, 3, 2, 4, 3, 5, 0, 2, 1, 3, -1, -1, -1, -1};
constexpr ArpShape kPedalBreath = {0, 3, 1, 3, 2, 3, 1, 3, 0, 3, 1, 3, -1, -1, -1, -1};
constexpr ArpShape kSoaringBreath = {0, 1, 2, 3, 4, 5, 6, 5, 3, 4, 5, 6, -1, -1, -1, -1};
constexpr ArpShape kSparse = {0, -1, 2, -1, 1, -1, 3, -1, 2, -1, 4, -1, 3, -1, 1, -1};

// Seven chord tones from the floor, folded down an octave where they would pass the ceiling.
std::vector<int> arpTones(const Chord& chord, int floor) {
    std::vector<int> tones = chordTonesFrom(chord, floor, 7);
    for (int& t : tones) {
        if (t > kArpCeiling) {
            t -= 12;
        }
    }
    return tones;
}

// Sixteenth arpeggio over the bar's chord; velocity(s) shapes the accents.
template <class VelocityAt>
void arpeggio(Part& part, int bar, const ArpShape& shape, int floor, VelocityAt velocityAt) {
    const std::vector<int> tones = arpTones(chordOfBar(bar), floor);
    for (int s = 0; s < kSixteenthsPerBar; ++s) {
        const int index = shape[static_cast<std::size_t>(s)];
        if (index >= 0) {
            part.play(tickAt(bar, s), sixteenths(1),
                      wellSitting(tones, static_cast<std::size_t>(index), bar, s), velocityAt(s));
        }
    }
}

// A pluck figure: digits index chord tones from the floor, '=' holds, '-' rests; the off-beats
// lift.
void motif(Part& part, int bar, std::string_view grid, int floor, int loudest) {
    requireOneBar(grid);
    const std::vector<int> tones = chordTonesFrom(chordOfBar(bar), floor, 6);
    for (int s = 0; s < kSixteenthsPerBar; ++s) {
        const char c = grid[static_cast<std::size_t>(s)];
        if (c < '0' || c > '9') {
            continue;
        }
        int held = 1;
        while (s + held < kSixteenthsPerBar && grid[static_cast<std::size_t>(s + held)] == '=') {
            ++held;
        }
        part.play(tickAt(bar, s), sixteenths(held),
                  wellSitting(tones, static_cast<std::size_t>(c - '0'), bar, s),
                  lifted(s, loudest));
    }
}

// The pads share each chord: the low pad holds its root, the high pad the other two tones
// above it. Every pad runs into a reverb that clips its sum at full scale, and the fewer notes
// a pad plays, the louder it can sound before its peaks reach that.
void lowPad(Part& part, int bar, int floor, int velocity,
            int lengthSixteenths = kSixteenthsPerBar) {
    part.play(tickAt(bar), sixteenths(lengthSixteenths), rootFrom(chordOfBar(bar), floor),
              velocity);
}

void highPad(Part& part, int bar, int floor, int velocity,
             int lengthSixteenths = kSixteenthsPerBar) {
    const Chord& chord = chordOfBar(bar);
    int voiced = 0;
    for (int tone : chordTonesFrom(chord, floor, 3)) {
        if (tone % 12 != chord.root && voiced < 2) {
            part.play(tickAt(bar), sixteenths(lengthSixteenths), tone, velocity);
            ++voiced;
        }
    }
}

// A phrase written as note names with lengths in sixteenths ("D5/3 Bb4/3 r/2 ..."), starting
// at the first sixteenth of a bar and running across bar lines, moved by a transposition in
// semitones. It must fill whole bars.
struct Written {
    int tick = 0;
    int length = 0;   // sixteenths
    int pitch = 0;    // 0: a rest
    char mark = ' ';  // '>' an accent, '.' a soft note
};

std::vector<Written> phraseAt(int bar, const std::string& phrase, int transpose) {
    std::vector<Written> notes;
    std::istringstream words(phrase);
    std::string word;
    int tick = tickAt(bar);
    while (words >> word) {
        const std::size_t slash = word.find('/');
        const std::string name = word.substr(0, slash);
        const int length = std::stoi(word.substr(slash + 1));
        const char mark = word.back() == '>' || word.back() == '.' ? word.back() : ' ';
        notes.push_back({tick, length, name == "r" ? 0 : parseNoteName(name) + transpose, mark});
        tick += sixteenths(length);
    }
    if (tick % kTicksPerBar != 0) {
        std::fprintf(stderr, "compose: phrase at bar %d does not fill whole bars\n", bar);
        std::exit(1);
    }
    return notes;
}

// A melody: each note of the phrase struck once and held; the off-beats lift.
void melody(Part& part, int bar, const std::string& phrase, int transpose, int loudest) {
    for (const Written& w : phraseAt(bar, phrase, transpose)) {
        if (w.pitch != 0) {
            const int sixteenth = (w.tick % kTicksPerBar) / kTicksPerSixteenth;
            part.play(w.tick, sixteenths(w.length), w.pitch, lifted(sixteenth, loudest));
        }
    }
}

// The lead leans on the off-beat eighths and gives way on the beats, where the kick lands.
int leadPlacePercent(int sixteenth) {
    return sixteenth % 4 == 2 ? 100 : sixteenth % 4 == 0 ? 70 : 96;
}

// Where a held lead note is struck again in a bar's second half, a tone of the chord below it
// answers instead of its octave: the nearest that sits well there and is neither the note struck
// a sixteenth before (it still sounds) nor the one struck a sixteenth after; 0 when none does.
int leadFiller(int note, int after, int bar, int sixteenth) {
    const std::vector<int> tones = chordTonesFrom(chordOfBar(bar), note - 12, 4);
    for (auto tone = tones.rbegin(); tone != tones.rend(); ++tone) {
        if (*tone < note && *tone % 12 != note % 12 && *tone != after &&
            sitsWell(*tone, bar, sixteenth)) {
            return *tone;
        }
    }
    return 0;
}

// The lead: each note of the phrase struck on its sixteenth with its mark ('>' accented, '.'
// soft), and, while it is held, struck again on every sixteenth, softer, since the voice rings
// for only about an eighth: the pulse table's offset, which each strike adds while it rings, then
// stays nearly steady instead of rising and falling with the notes, which would put power below
// 20 Hz. In a bar's first half, and through the long notes that end a phrase, the held note
// alternates with its octave below, and the line is heard to hold; in a bar's second half a
// shorter note alternates with a tone of the chord under it, a second voice that moves with the
// harmony. Every strike lasts past the voice's decay.
void leadPhrase(Part& part, int bar, const std::string& phrase, int transpose, int loudest) {
    const std::vector<Written> notes = phraseAt(bar, phrase, kSoundsAsWritten + transpose);
    for (std::size_t n = 0; n < notes.size(); ++n) {
        const Written& w = notes[n];
        if (w.pitch == 0) {
            continue;
        }
        const int sixteenth = (w.tick % kTicksPerBar) / kTicksPerSixteenth;
        const int markPercent = w.mark == '>' ? 100 : w.mark == '.' ? 86 : 92;
        part.play(w.tick, kLeadShortestTicks, w.pitch,
                  clampVelocity(loudest * markPercent * leadPlacePercent(sixteenth) / 10000));
        const int next = n + 1 < notes.size() ? notes[n + 1].pitch : 0;
        int previous = w.pitch;
        for (int k = 1; k < w.length; ++k) {
            if (k + 1 == w.length && n + 1 == notes.size()) {
                break;  // the phrase's last sixteenth: whatever follows may start on that note
            }
            const int tick = w.tick + sixteenths(k);
            const int struckBar = tick / kTicksPerBar + 1;
            const int step = (tick % kTicksPerBar) / kTicksPerSixteenth;
            const int after = k + 1 == w.length ? next : 0;
            const int bounce = previous == w.pitch ? w.pitch - 12 : w.pitch;
            if (bounce == after || !sitsWell(bounce, struckBar, step)) {
                break;
            }
            const int filler = previous == w.pitch && step >= kLeadFillerFromSixteenth &&
                                       w.length < kLeadHeldSixteenths
                                   ? leadFiller(w.pitch, after, struckBar, step)
                                   : 0;
            const int struck = filler != 0 ? filler : bounce;
            const int percent = struck == w.pitch ? kRestrikePercent
                                : filler != 0     ? kFillerPercent
                                                  : kBouncePercent;
            part.play(tick, kLeadShortestTicks, struck,
                      clampVelocity(loudest * percent * leadPlacePercent(step) / 10000));
            previous = struck;
        }
    }
}

// The stab follows the chord root, within a few semitones of its home G.
int stabNoteFor(const Chord& chord) {
    int offset = (chord.root - G + 12) % 12;
    if (offset > 6) {
        offset -= 12;
    }
    return kStabHome + offset;
}

// Long enough for the stab's "ah" and short enough that the echo of one struck by the middle of
// a bar ends before the next chord.
void stab(Part& part, int bar, int sixteenth, int velocity, int longest = 6) {
    const int length = std::min(longest, kSixteenthsPerBar - kEchoSixteenths - sixteenth);
    part.play(tickAt(bar, sixteenth), sixteenths(std::max(length, 3)), stabNoteFor(chordOfBar(bar)),
              clampVelocity(velocity));
}

// ---- The voices' settings: the mixing sheet ----------------------------------------------------

// The kick leads the mix, then the lead. The pads hold their level against a louder mix, which
// puts their loudest peaks a little past the point where their reverbs clip them (the low pad's
// single note, the high pad's two). Kick, clap, hats and crash at their main-section strength;
// the sections scale them. Hats in three strengths: open on the off-beats, closed, and ghosts.
const Drum kKickDrum{69, sixteenths(2), sixteenths(2), 81, 77, 53};
const Drum kClapDrum{69, sixteenths(2), sixteenths(2), 59, 55, 36};
// Closed hats last half a sixteenth; open ones ring for an eighth.
const Drum kHatDrum{69, 12, sixteenths(2), 66, 50, 34};
const Drum kCrashDrum{69, sixteenths(8), sixteenths(8), 80, 74, 54};
constexpr int kClimaxHatPercent = 119;

// The loudest velocity of each melodic part in the main section.
constexpr int kPadLowVelocity = 122;
constexpr int kPadHighVelocity = 92;
constexpr int kMainPadHighVelocity = 98;
constexpr int kBassVelocity = 72;  // just into the clamp after its drive
constexpr int kSubVelocity = 44;
constexpr int kArpLoudest = 127;
constexpr int kClimaxArpLoudest = 127;
constexpr int kPluckLoudest = 127;
constexpr int kClimaxPluckLoudest = 120;
constexpr int kMainPluckLoudest = 118;
constexpr int kLeadLoudest = 111;
constexpr int kBuildLeadLoudest = 96;
constexpr int kStabVelocity = 127;
// The first half of the main section and of the climax holds its layers back by this much.
constexpr int kHeldBackPercent = 84;

// The arpeggio keeps a register under the lead: from D3 (sounding D4).
constexpr int kMainArpFloor = 50;
constexpr int kClimaxArpFloor = 50;

// ---- The lead's lines --------------------------------------------------------------------------
// Written where they sound, for a voice that rings for an eighth: two-bar calls and answers,
// each answer ending on a held note; '>' marks the accents. Every note sits in its bar's chord
// without rubbing (only chord tones and the tones a whole step from them), and a note in a
// bar's last five sixteenths also in the next bar's chord, where its echo lands.

// The hook: bar 33, the main section's first bar, over G minor. The build teases it and the
// climax opens with it an octave up.
const std::string kHook = "D5/2> C5/1 Bb4/1 C5/2 D5/2> G5/4> F5/2 Bb4/2 ";

// The theme over i - VI - III - VII - i - VI - iv - V.
const std::string kThemeMelody = kHook +
                                 "Bb4/3 C5/1 Eb5/2 G5/2> F5/2 F5/6 "
                                 "r/1 D5/1 F5/2> D5/2 C5/1 Bb4/1 C5/3 D5/1 F5/2 G5/2> "
                                 "A5/2> G5/2 F5/1 D5/1 C5/2 D5/2 C5/6 " +
                                 kHook +
                                 "G5/3> F5/1 Eb5/2 C5/2 Eb5/2 G5/2 Bb5/4> "
                                 "G5/2> Eb5/2 C5/1 Eb5/1 F5/2 G5/3 C5/1 A4/2 C5/2 "
                                 "A4/2> D5/2 F#5/2 A5/2> F#5/1 E5/1 D5/6 ";

// The answer: the hook again, then a line that climbs to C6 and settles on the dominant.
const std::string kAnswerMelody = kHook +
                                  "C5/2 Eb5/2 G5/2> Bb5/2 G5/1 F5/1 G5/6 "
                                  "F5/3> D5/1 C5/2 D5/2 F5/2 G5/2> F5/2 D5/2 "
                                  "C6/2> A5/2 G5/1 F5/1 G5/2 A5/2 G5/6 "
                                  "Bb5/2> G5/1 F5/1 D5/2 F5/2 G5/3> F5/1 Bb4/2 C5/2 "
                                  "G5/3> Bb5/1 G5/2 F5/2 Eb5/2 F5/2 G5/4 "
                                  "Eb5/2> F5/1 G5/1 C6/2 Bb5/2> G5/3 C5/1 A4/2 C5/2 "
                                  "A5/2> F#5/2 E5/1 D5/1 A4/2 D5/8 ";

// The climax ends its answer on the lead's highest note, D7 (sung an octave up).
const std::string kClimaxAnswerMelody =
    kAnswerMelody.substr(0, kAnswerMelody.rfind("A5/2>")) + "A5/2> D6/2 F#5/1 E5/1 A5/2 D6/8 ";

// The farewell: the hook and its answer, home on G before the lead fades.
const std::string kFarewellMelody = kHook + "Bb4/3 C5/1 Eb5/2 G5/2> F5/2 G5/6 ";

// The theme in the breakdown, on the pluck, over the floating chords VI - III - iv - i ...:
// the theme's bars that fit each chord.
const std::string kBreakdownTheme =
    "Eb5/3 D5/3 Bb4/2 G4/2 G4/2 Bb4/4 "
    "F5/3 D5/3 Bb4/2 C5/2 D5/2 F5/2 F5/2 "
    "C5/3 Eb5/3 G5/2 F5/2 Eb5/2 D5/2 C5/2 "
    "D5/3 Bb4/3 G4/2 A4/2 Bb4/2 D5/2 D5/2 "
    "G5/3 F5/3 Eb5/2 D5/2 D5/2 Bb4/2 Bb4/2 "
    "F5/3 D5/3 Bb4/2 C5/2 D5/2 F5/4 "
    "C5/3 Eb5/3 G5/2 F5/2 Eb5/2 D5/2 C5/2 "
    "F#5/3 F#5/3 A5/2 F#5/2 D5/2 A4/2 r/2";

// ---- The sections ------------------------------------------------------------------------------

// Intro, bars 1-16: both pads over a held sub and an arpeggio that swells from nothing in its
// first bars; from bar 9 a half-time kick, off-beat hats; a clap run into the build.
void intro(Band& band) {
    const Section& s = kIntro;
    for (int bar = s.firstBar; bar <= s.lastBar; ++bar) {
        const int i = bar - s.firstBar;
        lowPad(band[kPadLow], bar, kPadLowFloor, kPadLowVelocity);
        highPad(band[kPadHigh], bar, kPadHighFloor, kPadHighVelocity);
        if (i < 4) {
            // The swell: from velocity 1 on the first note to full strength in bar 2, in
            // eighths for four bars before the sixteenths take over.
            arpeggio(band[kArp], bar, kSparse, kArpFloor, [&](int step) {
                return std::min(lifted(step, 110), 1 + (i * kSixteenthsPerBar + step) * 6);
            });
        } else {
            arpeggio(band[kArp], bar, kRising, kArpFloor,
                     [](int step) { return lifted(step, 110); });
        }
        // The sub carries the first bars under the pads, and gives way a little to the kick.
        heldSub(band[kSub], bar, i < 8 ? 86 : 64);
        if (i >= 8) {
            drums(band[kHats], bar, i < 12 ? "------x-------x-" : "--x---x---x---x-",
                  kHatDrum.scaled(90));
            drums(band[kKick], bar, bar == s.lastBar ? "x-------x---x-x-" : "x-------x-------",
                  kKickDrum.scaled(86));
        }
    }
    drums(band[kCrash], 9, "X---------------", kCrashDrum.scaled(85));
    roll(band[kClap], 16, 8, 8, 69, 72, 25, 55);
}

// Build, bars 17-32: four to the floor over the held sub, the arpeggio and the pluck rising
// behind its filter; the bass joins off the beat at bar 21, the claps and the high pad at 25,
// open hats at 29. Bar 32 pulls the floor away: no kick, bass or sub, only the roll.
void build(Band& band) {
    const Section& s = kBuild;
    for (int bar = s.firstBar; bar <= s.lastBar; ++bar) {
        const int i = bar - s.firstBar;
        const Chord& chord = chordOfBar(bar);
        lowPad(band[kPadLow], bar, kPadLowFloor, kPadLowVelocity);
        if (i >= 8) {
            highPad(band[kPadHigh], bar, kPadHighFloor, kPadHighVelocity);
        }
        arpeggio(band[kArp], bar, i % 8 == 7 ? kRollingBreath : kRolling, kArpFloor,
                 [](int step) { return lifted(step, 120); });
        motif(band[kPluck], bar,
              i < 8        ? "--0---1---2---1-"
              : i % 2 == 0 ? "--01--01--01--01"
                           : "--01--02--01--20",
              kPluckFloor, kPluckLoudest);
        if (i == 15) {
            roll(band[kClap], bar, 0, 16, 69, 81, 16, 50);
            drums(band[kHats], bar, "g-g-g-g-g-g-gggg", kHatDrum);
            continue;  // the floor drops away before the main part
        }
        // Each four bars a step louder, into the drop.
        const int step = 92 + 4 * (i / 4);
        heldSub(band[kSub], bar, kSubVelocity);
        if (i >= 4) {
            bassLine(band[kBass], bar,
                     i < 8 ? "--r---r---r---r-" : "--r=--r=--r=--r=", rootFrom(chord, kBassRoot),
                     kBassVelocity);
        }
        drums(band[kKick], bar, i == 7 || i == 11 ? "x---x---x---x-x-" : "x---x---x---x---",
              kKickDrum.scaled(step));
        if (i < 12) {
            drums(band[kHats], bar,
                  i < 4   ? "------x-------x-"
                  : i < 8 ? "--x-g-x---x-g-x-"
                          : "g-x-g-x-g-x-g-x-",
                  kHatDrum.scaled(step));
        } else {
            drums(band[kHats], bar, i == 14 ? "--O---o---O-g-o-" : "g-O-g-o-g-O-g-o-", kHatDrum);
        }
        if (i >= 8) {
            drums(band[kClap], bar, i == 11 ? "----x-------x-xx" : "----x-------x---",
                  kClapDrum.scaled(92));
        } else if (i == 7) {
            drums(band[kClap], bar, "------------x-xx", kClapDrum.scaled(80));
        }
    }
    drums(band[kCrash], 17, "X---------------", kCrashDrum.scaled(90));
    drums(band[kCrash], 25, "x---------------", kCrashDrum.scaled(90));
    // A first glimpse of the stab before the floor drops away.
    stab(band[kStab], 31, 2, 80);
    stab(band[kStab], 31, 6, 72);
    // The lead teases the hook and its first answer twice over the second half of the build.
    const std::string tease = kHook + "Bb4/3 C5/1 Eb5/2 G5/2> F5/2 F5/6 ";
    leadPhrase(band[kLead], 25, tease, 12, kBuildLeadLoudest);
    leadPhrase(band[kLead], 29, tease, 12, kBuildLeadLoudest * 112 / 100);
}

// Main, bars 33-48: the full groove. The lead sings the theme and its answer above everything,
// an octave up; the pluck gallops under it, off the beat, and the arpeggio runs under both; the
// bass holds the off-beat eighths, the open hats lean on them; the vocal stab answers; a fill
// closes every four bars. The first half holds the pluck, the stab, the clap and the kick back a
// little; the second plays out.
void mainPart(Band& band) {
    const Section& s = kMain;
    leadPhrase(band[kLead], s.firstBar, kThemeMelody + kAnswerMelody, 12, kLeadLoudest);
    for (int bar = s.firstBar; bar <= s.lastBar; ++bar) {
        const int i = bar - s.firstBar;
        const bool secondHalf = i >= 8;
        const int lift = secondHalf ? 100 : kHeldBackPercent;
        const Chord& chord = chordOfBar(bar);
        lowPad(band[kPadLow], bar, kPadLowFloor, kPadLowVelocity);
        highPad(band[kPadHigh], bar, kPadHighFloor, kMainPadHighVelocity);
        arpeggio(band[kArp], bar, i % 8 == 7 ? kPedalBreath : kPedal, kMainArpFloor,
                 [](int step) { return arpLifted(step, kArpLoudest); });
        motif(band[kPluck], bar,
              i % 4 == 3   ? "-012-012-210-2-1"
              : i % 2 == 0 ? "-012-012-012-012"
                           : "-012-021-012-210",
              kPluckFloor, kMainPluckLoudest * lift / 100);
        heldSub(band[kSub], bar, kSubVelocity);
        bassLine(band[kBass], bar,
                 i % 8 == 7   ? "--ro--ro--ro-fro"
                 : i % 4 == 3 ? "--ro--ro--ro--ro"
                              : "--r=--r=--r=--r=",
                 rootFrom(chord, kBassRoot), kBassVelocity);

        drums(band[kKick], bar, i % 8 == 7 ? "x---x---x---x-x-" : "x---x---x---x---",
              kKickDrum.scaled(secondHalf ? 99 : 96));
        drums(band[kHats], bar,
              secondHalf ? "--Og-gOg-xOg--Og"
              : i < 5    ? "--Og-xOg--O---Og"
                         : "--Og-xOg--Og--Og",
              kHatDrum);
        const char* clap = "----x-------x---";
        if (i % 8 == 3) {
            clap = "----x-------x--x";
        } else if (i == 7) {
            clap = "----x-------x-xx";
        } else if (i == 15) {
            clap = "----x-----x-x-xx";
        }
        drums(band[kClap], bar, clap, kClapDrum.scaled(secondHalf ? 102 : 92));
        const int stabLift = secondHalf ? 100 : 92;
        if (i % 2 == 0) {
            stab(band[kStab], bar, 2, kStabVelocity * stabLift / 100, 3);
        }
        stab(band[kStab], bar, 6, kStabVelocity * stabLift / 100);
    }
    drums(band[kCrash], 33, "X---------------", kCrashDrum);
    drums(band[kCrash], 41, "x---------------", kCrashDrum);
}

// Breakdown, bars 49-56: the drums fall away and the harmony floats (VI - III - iv - i ...);
// the pluck sings the theme over the pads, the sub holds softly, the arpeggio breathes. Bar 55
// brings the kick and the bass back under a rising roll; bar 56 pulls them out again.
void breakdown(Band& band) {
    const Section& s = kBreakdown;
    melody(band[kPluck], s.firstBar, kBreakdownTheme, kSoundsAsWritten, 92);
    for (int bar = s.firstBar; bar <= s.lastBar; ++bar) {
        const int i = bar - s.firstBar;
        const Chord& chord = chordOfBar(bar);
        lowPad(band[kPadLow], bar, kPadLowFloor, kPadLowVelocity);
        highPad(band[kPadHigh], bar, kPadHighFloor, kPadHighVelocity);
        arpeggio(band[kArp], bar, i < 6 ? kSparse : kRising, kArpFloor,
                 [i](int step) { return lifted(step, 82 + 3 * i); });
        if (i < 7) {
            heldSub(band[kSub], bar, i < 6 ? 40 : kSubVelocity);
        }
        if (i == 4) {
            drums(band[kHats], bar, "g---g---g---g---", kHatDrum.scaled(70));
        } else if (i == 5) {
            drums(band[kHats], bar, "g-g-g-g-g-g-g-g-", kHatDrum.scaled(70));
        } else if (i == 6) {
            drums(band[kKick], bar, "x---x---x---x---", kKickDrum.scaled(70));
            roll(band[kClap], bar, 8, 8, 69, 76, 22, 47);
            drums(band[kHats], bar, "--o---o---o---o-", kHatDrum.scaled(90));
            bassLine(band[kBass], bar, "--r---r---r---r-", rootFrom(chord, kBassRoot),
                     kBassVelocity);
        } else if (i == 7) {
            roll(band[kClap], bar, 0, 16, 76, 84, 26, 52);
            drums(band[kHats], bar, "g---g---gggg----", kHatDrum.scaled(90));
        }
    }
    drums(band[kCrash], 49, "X---------------", kCrashDrum);
    stab(band[kStab], 49, 0, 84);
    // Halfway, the stab calls from afar, softly, under the theme.
    stab(band[kStab], 53, 2, 60);
    stab(band[kStab], 53, 10, 52);
}

// Climax, bars 57-72: everything at once and louder. The lead opens with the hook an octave up
// and sings the theme and the answer there; the arpeggio climbs underneath it; the pads are
// voiced higher, the pluck and the bass play new figures, the hats run in sixteenths, a stab in
// every bar and a crash every four bars. The second half lifts as the main section's does.
void climax(Band& band) {
    const Section& s = kClimax;
    leadPhrase(band[kLead], s.firstBar, kThemeMelody + kClimaxAnswerMelody, 12,
               kLeadLoudest * 110 / 100);
    for (int bar = s.firstBar; bar <= s.lastBar; ++bar) {
        const int i = bar - s.firstBar;
        const bool secondHalf = i >= 8;
        const int lift = secondHalf ? 100 : kHeldBackPercent;
        const Chord& chord = chordOfBar(bar);
        lowPad(band[kPadLow], bar, kClimaxPadLowFloor, kPadLowVelocity);
        highPad(band[kPadHigh], bar, kPadHighFloor, kPadHighVelocity);
        arpeggio(band[kArp], bar,
                 i % 8 == 7   ? kSoaringBreath
                 : i % 2 == 0 ? kSoaring
                              : kCascade,
                 kClimaxArpFloor, [](int step) { return lifted(step, kClimaxArpLoudest); });
        motif(band[kPluck], bar, i % 2 == 0 ? "-012-123-012-123" : "-123-012-321-210",
              kHighPluckFloor, kClimaxPluckLoudest * lift / 100);
        heldSub(band[kSub], bar, kSubVelocity);
        bassLine(band[kBass], bar,
                 i % 4 == 3 ? "--ro--ro--ro-oro" : "--r=--r=--r=--r=", rootFrom(chord, kBassRoot),
                 kBassVelocity);

        drums(band[kKick], bar, i == 7 ? "x---x---x-x-x---" : "x---x---x---x---",
              kKickDrum.scaled(secondHalf ? 110 : 104));
        drums(band[kHats], bar, i % 4 == 3 ? "-xOx--Og-xOx-OxO" : "-xOg--Og--Og--Og",
              kHatDrum.scaled(kClimaxHatPercent));
        const char* clap = "----x-------x---";
        if (i % 4 == 1) {
            clap = "----x-------x-x-";
        } else if (i == 15) {
            clap = "----x---x-x-xxxx";
        }
        drums(band[kClap], bar, clap, kClapDrum.scaled(100 * lift / 100));
        // The first stab after the drop is the hardest note of the song.
        stab(band[kStab], bar, 2, i == 0 ? 127 : kStabVelocity * lift / 100, 3);
        stab(band[kStab], bar, 6, kStabVelocity * lift * (i % 2 == 0 ? 94 : 100) / 10000);
    }
    for (int bar = s.firstBar; bar <= s.lastBar; bar += 4) {
        drums(band[kCrash], bar, "X---------------", kCrashDrum.scaled(110));
    }
}

// Outro, bars 73-81: the lead says farewell in two bars and is gone before its fade; the
// groove thins out from bar 77 to kick, off-beat hats, sub, the low pad, a sparse arpeggio and
// the pluck; a last clap run leads to the final hit.
void outro(Band& band) {
    const Section& s = kOutro;
    leadPhrase(band[kLead], s.firstBar, kFarewellMelody, 12, kLeadLoudest * 95 / 100);
    for (int bar = s.firstBar; bar <= s.lastBar; ++bar) {
        const int i = bar - s.firstBar;
        const Chord& chord = chordOfBar(bar);
        lowPad(band[kPadLow], bar, kPadLowFloor, kPadLowVelocity - 2 * i);
        if (i < 4) {
            highPad(band[kPadHigh], bar, kPadHighFloor, kPadHighVelocity);
        }
        arpeggio(band[kArp], bar, i < 4 ? kRolling : kSparse, kArpFloor,
                 [i](int step) { return lifted(step, 122 - 3 * i); });
        motif(band[kPluck], bar,
              i == 8       ? "-0---1---2---1--"
              : i >= 4     ? "-0-------2------"
              : i % 2 == 0 ? "--01--01--01--01"
                           : "--01--02--01--20",
              kPluckFloor, kPluckLoudest - 2 * i);
        heldSub(band[kSub], bar, kSubVelocity - 2 * i);
        if (i < 4) {
            bassLine(band[kBass], bar, "--r=--r=--r=--r=", rootFrom(chord, kBassRoot),
                     kBassVelocity);
            drums(band[kClap], bar, "----x-------x---", kClapDrum.scaled(92));
            drums(band[kHats], bar, "--o---o---o---o-", kHatDrum.scaled(94));
        } else {
            drums(band[kHats], bar, "--x---x---x---x-", kHatDrum.scaled(86));
        }
        // The last bar pushes into the final hit with a ghost pickup.
        drums(band[kKick], bar, i == 8 ? "x---x---x-x-x-xg" : "x---x---x---x---",
              kKickDrum.scaled(100 - i));
    }
    drums(band[kCrash], 73, "X---------------", kCrashDrum);
    roll(band[kClap], s.lastBar, 12, 4, 69, 72, 37, 64);
}

// The final hit on the downbeat of bar 82: the tonic from every corner, three sixteenths long.
// The kick gives way to its big brother, the boom, which rings out in its hall.
void finalHit(Band& band) {
    const int tick = tickAt(kFinalHitBar);
    const int length = sixteenths(3);
    band[kBoom].play(tick, length, 69, 84);  // below where its reverb would clip
    band[kCrash].play(tick, length, 69, 70);
    band[kStab].play(tick, length, stabNoteFor(kGm), 80);
    band[kSub].play(tick, length, kSubRoot, 58);
    band[kBass].play(tick, length, kBassRoot, kBassVelocity);
    band[kPluck].play(tick, length, kPluckFloor + 21, 106);  // G4, the last note, left to echo
    band[kArp].play(tick, length, kArpFloor + 12, 100);
    lowPad(band[kPadLow], kFinalHitBar, kPadLowFloor, kPadLowVelocity, 3);
    // The whole triad for once: too short for its reverb to build up to clipping.
    for (int tone : chordTonesFrom(kGm, kPadHighFloor, 3)) {
        band[kPadHigh].play(tick, length, tone, 72);
    }
}

Band compose() {
    Band band;
    intro(band);
    build(band);
    mainPart(band);
    breakdown(band);
    climax(band);
    outro(band);
    finalHit(band);
    return band;
}

// ---- Checks ------------------------------------------------------------------------------------

// Notes on the plucked tracks (sustain 0) must outlast their decay, or a released voice keeps
// its level and drones until it is reused.
bool plucksOutlastTheirDecay(const Band& band) {
    struct Pluck {
        Track track;
        int minimumTicks;
    };
    const Pluck kPlucks[] = {{kArp, ticksToSilence(Vorn::kArpDecaySeconds)},
                             {kPluck, ticksToSilence(Vorn::kPluckDecaySeconds)},
                             {kLead, ticksToSilence(Vorn::kLeadDecaySeconds)}};
    bool ok = true;
    for (const Pluck& p : kPlucks) {
        for (const Note& n : band[p.track].all()) {
            if (n.lengthTicks < p.minimumTicks) {
                std::fprintf(stderr, "compose: track %zu note at tick %d lasts %d ticks\n",
                             static_cast<std::size_t>(p.track), n.tick, n.lengthTicks);
                ok = false;
            }
        }
    }
    return ok;
}

// The player renders every tick up to the last event and the tail after it.
constexpr int kTailTicks = Vorn::kTailTicks;
constexpr int kLastTick = 31176;
constexpr int kSongFrames = 6311396;
static_assert((kLastTick + 1 + kTailTicks) * framesPerTick(kTempoBpm) == kSongFrames);

template <class T>
bool expect(const char* what, T actual, T wanted) {
    if (actual != wanted) {
        std::fprintf(stderr, "compose: %s is %lld, must be %lld\n", what,
                     static_cast<long long>(actual), static_cast<long long>(wanted));
        return false;
    }
    return true;
}

// The figures the player and its tests depend on.
bool hasTheSongsFigures(const ScoreFigures& f) {
    int tracksOfTwo = 0;
    int tracksOfMost = 0;
    int fewest = 1 << 30;
    int most = 0;
    for (int count : f.eventsPerTrack) {
        tracksOfTwo += count == 2 ? 1 : 0;
        tracksOfMost += count == 2306 ? 1 : 0;
        fewest = std::min(fewest, count);
        most = std::max(most, count);
    }
    bool ok = true;
    ok &= expect("the byte count", f.byteCount, std::size_t{34440});
    ok &= expect("the track count", f.trackCount, 13);
    ok &= expect("the tracks with a role", Vorn::trackRoles().size(), std::size_t{kTrackCount});
    ok &= expect("the tempo", f.tempo, kTempoBpm);
    ok &= expect("the note-on count", f.noteOns, 3820);
    ok &= expect("the note-off count", f.noteOffs, 3820);
    ok &= expect("the fewest events on a track", fewest, 2);
    ok &= expect("the most events on a track", most, 2306);
    ok &= expect("the tracks with 2 events", tracksOfTwo, 1);
    ok &= expect("the tracks with 2306 events", tracksOfMost, 1);
    ok &= expect("the lowest note", f.lowestNote, 19);
    ok &= expect("the highest note", f.highestNote, 86);
    ok &= expect("the lowest velocity", f.lowestVelocity, 1);
    ok &= expect("the highest velocity", f.highestVelocity, 127);
    ok &= expect("the last tick", f.lastTick, kLastTick);
    ok &= expect("the frames rendered", (f.lastTick + 1 + kTailTicks) * framesPerTick(f.tempo),
                 kSongFrames);
    ok &= expect("the most notes sounding on a track", std::min(f.mostNotesSounding, 4), 3);
    ok &= expect("well-formed", f.wellFormed, true);
    ok &= expect("every note ends", f.everyNoteEnds, true);
    ok &= expect("no note struck while it sounds", f.noRetrigger, true);
    ok &= expect("note-offs before note-ons", f.offsBeforeOns, true);
    return ok;
}

void report(const Band& band, const ScoreFigures& f) {
    for (const Section* section : kArrangement) {
        std::printf("bars %2d-%2d %-9.*s", section->firstBar, section->lastBar,
                    static_cast<int>(section->name.size()), section->name.data());
        for (const Chord& chord : *section->harmony) {
            std::printf(" %s", chord.name);
        }
        std::printf("\n");
    }
    for (std::size_t t = 0; t < kTrackCount; ++t) {
        const std::string_view role = Vorn::trackRoles()[t];
        std::printf("track %2zu %-8.*s %4zu notes %4d events\n", t, static_cast<int>(role.size()),
                    role.data(), band[t].size(), f.eventsPerTrack[t]);
    }
    std::printf("bytes %zu, notes %d, notes %d..%d, velocities %d..%d, last tick %d, poly %d\n",
                f.byteCount, f.noteOns, f.lowestNote, f.highestNote, f.lowestVelocity,
                f.highestVelocity, f.lastTick, f.mostNotesSounding);
}

bool writeInclude(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) {
        std::fprintf(stderr, "compose: cannot write %s\n", path);
        return false;
    }
    std::fprintf(out, "// Generated by song/composition/compose.cpp at build time; do not edit.\n");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::fprintf(out, "%u,%s", bytes[i], i % 24 == 23 ? "\n" : "");
    }
    std::fprintf(out, "\n");
    return std::fclose(out) == 0;
}

}  // namespace
}  // namespace Composition

int main(int argc, char** argv) {
    using namespace Composition;
    if (argc < 2) {
        std::fprintf(stderr, "usage: compose OUT.inc [--report]\n");
        return 2;
    }
    const Band band = compose();
    const std::vector<std::uint8_t> bytes = ScoreWriter(kTempoBpm).write(band);
    const ScoreFigures figures = measure(bytes);
    if (argc > 2 && std::string(argv[2]) == "--report") {
        report(band, figures);
    }
    if (!plucksOutlastTheirDecay(band) || !hasTheSongsFigures(figures)) {
        return 1;
    }
    return writeInclude(argv[1], bytes) ? 0 : 1;
}
