#include "song/song.h"

#include <memory>
#include <vector>

#include "effects/chorus.h"
#include "effects/delay.h"
#include "effects/filter.h"
#include "effects/gain.h"
#include "effects/reverb.h"
#include "song/song_timings.h"
#include "song/stored_sounds.h"
#include "synth/sampler.h"

namespace Vorn {

namespace {

using Effects::Chorus;
using Effects::Delay;
using Effects::Filter;
using Effects::Gain;
using Effects::Reverb;
using Instruments::Sampler;

struct ParameterValue {
    std::uint32_t index;
    float value;
};

enum class EffectKind { Filter, Reverb, Chorus, Delay, Gain };

struct EffectRow {
    EffectKind kind;
    std::vector<ParameterValue> parameters;  // set after the constructor's defaults, in order
};

struct TrackRow {
    std::int32_t sampleId;
    bool loop;
    float volume;
    std::vector<ParameterValue> samplerParameters;  // in call order
    std::vector<EffectRow> chain;                   // slot 0 upwards
};

constexpr std::int32_t kKickId = kFirstStoredSoundId;
constexpr std::int32_t kSnareId = kFirstStoredSoundId + 1;
constexpr std::int32_t kHatsId = kFirstStoredSoundId + 2;
constexpr std::int32_t kCrashId = kFirstStoredSoundId + 3;
constexpr std::int32_t kStabId = kFirstStoredSoundId + 4;

// Every track sits in the centre; width comes from the choruses and reverbs.
constexpr float kCentrePan = 0.5f;

// The song's tracks 0 to 12: instrument, level and effect chain.
std::vector<TrackRow> songTracks() {
    const EffectRow chorus{EffectKind::Chorus, {{Chorus::kWet, 1.0f}, {Chorus::kDepth, 1.0f}}};
    const EffectRow echo{EffectKind::Delay,
                         {{Delay::kTime, kEchoSeconds}, {Delay::kAttenuation, 0.7f}}};
    const auto lowPass = [](float cutoff, float resonance, float drive) {
        return EffectRow{
            EffectKind::Filter,
            {{Filter::kCutoff, cutoff}, {Filter::kResonance, resonance}, {Filter::kDrive, drive}}};
    };
    const auto reverb = [](float dry, float wet, float damping, float roomSize) {
        return EffectRow{EffectKind::Reverb,
                         {{Reverb::kDry, dry},
                          {Reverb::kWet, wet},
                          {Reverb::kDamping, damping},
                          {Reverb::kRoomSize, roomSize}}};
    };
    const auto room = [](float roomSize) {
        return EffectRow{EffectKind::Reverb, {{Reverb::kRoomSize, roomSize}}};
    };
    const std::vector<ParameterValue> pad = {{Instrument::kAttackTime, 0.1f},
                                             {Instrument::kReleaseTime, 0.7f}};
    const auto pluck = [](float decayTime) {
        return std::vector<ParameterValue>{{Instrument::kDecayTime, decayTime},
                                           {Instrument::kSustainLevel, 0.0f}};
    };

    return {
        /* 0 kick */ {kKickId, false, 1.25f, {}, {lowPass(0.03f, 0.0f, 0.0f)}},
        /* 1 boom */
        {kKickId,
         false,
         1.0f,
         {},
         {lowPass(0.025f, 0.25f, 0.0f), reverb(0.75f, 0.75f, 0.25f, 0.975f)}},
        /* 2 snare */ {kSnareId, false, 1.5f, {}, {reverb(1.0f, 0.2f, 0.5f, 0.925f)}},
        /* 3 hats */ {kHatsId, false, 1.0f, {}, {reverb(1.0f, 0.25f, 0.5f, 0.925f)}},
        /* 4 crash */ {kCrashId, false, 1.0f, {}, {reverb(0.75f, 0.75f, 0.1f, 0.975f)}},
        /* 5 square */
        {kSquareId,
         true,
         0.1f,
         {},
         {lowPass(0.15f, 0.25f, 0.25f), chorus, {EffectKind::Gain, {{Gain::kGain, 3.5f}}}}},
        /* 6 pulse */ {kPulseId, true, 0.35f, {}, {lowPass(0.03f, 0.25f, 0.25f), chorus}},
        /* 7 saw pluck */
        {kSawId,
         true,
         0.25f,
         pluck(kArpDecaySeconds),
         {chorus, lowPass(0.05f, 0.0f, 0.0f), echo, room(0.875f)}},
        /* 8 pad */
        {kPadId,
         true,
         0.1f,
         pad,
         {lowPass(0.175f, 0.25f, 0.0f), reverb(1.0f, 0.75f, 0.25f, 0.96f)}},
        /* 9 pad */
        {kPadId,
         true,
         0.1f,
         pad,
         {lowPass(0.175f, 0.25f, 0.0f), reverb(1.0f, 0.75f, 0.25f, 0.96f)}},
        /* 10 square pluck, opened by the automation */
        {kSquareId,
         true,
         0.25f,
         pluck(kPluckDecaySeconds),
         {lowPass(1.0f, 0.0f, 0.0f), chorus, echo, room(0.875f)}},
        /* 11 pulse pluck */
        {kPulseId, true, 0.3f, pluck(kLeadDecaySeconds), {chorus, room(0.95f), echo}},
        /* 12 stab */ {kStabId, false, 0.35f, {}, {echo}},
    };
}

std::unique_ptr<Effect> makeEffect(EffectKind kind) {
    switch (kind) {
        case EffectKind::Filter:
            return std::make_unique<Filter>();
        case EffectKind::Reverb:
            return std::make_unique<Reverb>();
        case EffectKind::Chorus:
            return std::make_unique<Chorus>();
        case EffectKind::Delay:
            return std::make_unique<Delay>();
        case EffectKind::Gain:
            return std::make_unique<Gain>();
    }
    return nullptr;
}

// The automated objects.
constexpr std::uint32_t kRisingTrack = 10;  // fades in behind its opening filter
constexpr std::uint32_t kFadingTrack = 11;  // fades out near the end
constexpr std::uint32_t kOpeningFilterSlot = 0;

// Where t falls between start and start + length, as a float: 0 at the start, 1 at the end.
float rampPosition(double t, double start, double length) {
    return static_cast<float>((t - start) / length);
}

// The ramp's position clamped to [0, 1].
float ramp(double t, double start, double length) {
    const float x = rampPosition(t, start, length);
    if (x < 0.0f) {
        return 0.0f;
    }
    if (x > 1.0f) {
        return 1.0f;
    }
    return x;
}

// Whether the ramp stays clamped at one end from time first to time last. The position never
// falls as time goes on (each step of it rounds a rising value), so both ends tell.
bool rampHoldsStill(double first, double last, double start, double length) {
    const float a = rampPosition(first, start, length);
    const float b = rampPosition(last, start, length);
    return (a < 0.0f && b < 0.0f) || (a > 1.0f && b > 1.0f);
}

}  // namespace

void setupSong(Synthesizer& synthesizer, const SampleBank& bank) {
    const std::vector<TrackRow> rows = songTracks();
    for (std::uint32_t t = 0; t < rows.size(); ++t) {
        const TrackRow& row = rows[t];
        Track& track = synthesizer.track(t);
        track.setParameter(Track::kVolume, row.volume);
        track.setParameter(Track::kPan, kCentrePan);

        auto sampler = std::make_unique<Sampler>(bank.find(row.sampleId), row.loop);
        for (const ParameterValue& p : row.samplerParameters) {
            sampler->setParameter(p.index, p.value);
        }
        track.setInstrument(std::move(sampler));

        for (std::uint32_t slot = 0; slot < row.chain.size(); ++slot) {
            std::unique_ptr<Effect> effect = makeEffect(row.chain[slot].kind);
            for (const ParameterValue& p : row.chain[slot].parameters) {
                effect->setParameter(p.index, p.value);
            }
            track.setEffect(slot, std::move(effect));
        }
    }
}

bool SongAutomation::automates(std::uint32_t track) const {
    return track == kRisingTrack || track == kFadingTrack;
}

// The rising track's opening filter sits in slot 0; the fading track changes only its volume.
std::int32_t SongAutomation::lastAutomatedSlot(std::uint32_t track) const {
    return track == kRisingTrack ? static_cast<std::int32_t>(kOpeningFilterSlot) : -1;
}

namespace {

// The decimals are the floats nearest to them, used at that value in double arithmetic.
constexpr double kFadeOutStartSeconds = 126.0;
constexpr double kFadeOutLengthSeconds = 5.0;
constexpr double kRiseStartSeconds = 27.3f;
constexpr double kRiseLengthSeconds = 30.0;
constexpr double kFadingTrackVolume = 0.3f;
constexpr double kRisingTrackVolume = 0.25;
constexpr double kClosedCutoff = 0.002f;

// The song time of the frame after sampleCount frames, in seconds, rounded to a float.
double secondsAt(std::uint32_t sampleCount) {
    return static_cast<float>(sampleCount / kSampleRateHz);
}

}  // namespace

void SongAutomation::apply(Synthesizer& synthesizer, std::uint32_t track,
                           std::uint32_t sampleCount) const {
    const double t = secondsAt(sampleCount);

    if (track == kFadingTrack) {
        const float a = ramp(t, kFadeOutStartSeconds, kFadeOutLengthSeconds);
        synthesizer.track(kFadingTrack)
            .setParameter(Track::kVolume,
                          static_cast<float>(static_cast<float>(1.0 - a) * kFadingTrackVolume));
    } else if (track == kRisingTrack) {
        const double b = ramp(t, kRiseStartSeconds, kRiseLengthSeconds);
        const double b2 = b * b;
        Track& rising = synthesizer.track(kRisingTrack);
        // The cutoff opens as b^3 and the volume rises as b^2: the filter trails the fade-in.
        rising.effect(kOpeningFilterSlot)
            ->setParameter(Filter::kCutoff, static_cast<float>(b * b2 * 0.25 + kClosedCutoff));
        rising.setParameter(Track::kVolume, static_cast<float>(b2 * kRisingTrackVolume));
    }
}

bool SongAutomation::holdsStill(std::uint32_t track, std::uint32_t first,
                                std::uint32_t last) const {
    const double from = secondsAt(first);
    const double to = secondsAt(last);
    if (track == kFadingTrack) {
        return rampHoldsStill(from, to, kFadeOutStartSeconds, kFadeOutLengthSeconds);
    }
    if (track == kRisingTrack) {
        return rampHoldsStill(from, to, kRiseStartSeconds, kRiseLengthSeconds);
    }
    return true;
}

}  // namespace Vorn
