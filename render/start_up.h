// Everything the player builds before its first tick, in its order: the synthesizer; the sample
// bank (basic tables, noise, pad) from a fresh random sequence; the stored sounds; the song
// set-up; the score. The player, the offline renders, the tests and the tools all start a song
// here, so two start-ups in one process build the same tables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "render/score.h"
#include "samples/random.h"
#include "samples/sample_bank.h"
#include "song/automation.h"
#include "song/song_sections.h"
#include "synth/synthesizer.h"

namespace Vorn {

// The song to start: the built-in one by default; tests substitute parts.
struct SongHooks {
    std::function<std::unique_ptr<SampleBank>(Random&)> makeBank;
    std::function<void(SampleBank&)> loadStoredSounds;
    std::function<void(Synthesizer&, const SampleBank&)> setup;
    std::shared_ptr<const Automation> automation = std::make_shared<NoAutomation>();
    std::function<std::span<const std::uint8_t>()> scoreBytes;
    // For people: the song's sections, which the status line names, and each track's role,
    // which names its file among the stems. Either may be empty.
    std::span<const SongSection> sections;
    std::span<const std::string_view> roles;
    // The song's name and its maker's, for its details and a rendered file's tags.
    std::string_view title;
    std::string_view artist;

    static SongHooks builtIn();
};

// A started song: everything a tick loop renders from. Nothing in it moves when it is moved.
struct StartedSong {
    std::unique_ptr<Synthesizer> synthesizer;
    std::unique_ptr<SampleBank> bank;
    std::shared_ptr<const Automation> automation;
    Score score;
};

// Throws std::invalid_argument, from loadScore, when the score cannot be loaded.
StartedSong startUp(const SongHooks& song);

}  // namespace Vorn
