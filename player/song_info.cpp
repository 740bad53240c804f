/*
 * Gathers the song's details from the score and formats them two ways. songInfo derives the length
 * and the played tempo from the whole frames a tick is given, counts note-ons per score track, and
 * turns each section's ticks into frames clipped to the song's end. songInfoText and songInfoJson
 * only format the resulting SongInfo. Its string_views refer to the title, artist, roles and
 * section names passed in, so those must outlive it.
 */
#include "player/song_info.h"

#include <algorithm>
#include <cstdio>

#include "base/constants.h"
#include "console/status_line.h"
#include "render/score_cursor.h"

namespace Vorn {

namespace {

double seconds(std::uint64_t frames) {
    return static_cast<double>(frames) / kSampleRate;
}

// JSON's string: quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text) {
    // Bytes of 0x80 and above pass through unchanged, so multi-byte UTF-8 text survives.
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + '"';
}

std::string printed(const char* format, double value) {
    char text[64];
    // Output longer than the buffer is cut off by snprintf rather than overflowing.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

SongInfo songInfo(const Score& score, std::string_view title, std::string_view artist,
                  std::span<const std::string_view> roles, std::span<const SongSection> sections) {
    SongInfo info;
    info.title = title;
    info.artist = artist;
    // A tick gets a whole number of frames, so the length and the played tempo below follow this
    // rounded figure, not the nominal tempo.
    const std::uint32_t framesPerTick = samplesPerTick(score.tempo);
    // Widened to 64 bits before multiplying, so a long song's frame count cannot wrap.
    info.frames = std::uint64_t{ticksToRender(score)} * framesPerTick;
    info.nominalTempo = score.tempo;
    // Beats per minute actually heard: a minute's frames divided by the frames in one beat. It
    // differs from the nominal tempo by whatever samplesPerTick rounded away.
    info.playedTempo = static_cast<double>(kFramesPerMinute) / (framesPerTick * kTicksPerBeat);
    for (std::size_t t = 0; t < score.tracks.size(); ++t) {
        SongInfo::Track track;
        track.number = static_cast<std::uint32_t>(t);
        // Score tracks beyond the list of roles get an empty role.
        track.role = t < roles.size() ? roles[t] : std::string_view();
        // Only note-on events are counted, so a note with its note-off counts once.
        track.notes = static_cast<std::uint32_t>(
            std::count_if(score.tracks[t].begin(), score.tracks[t].end(),
                          [](const ScoreEvent& e) { return e.type == ScoreEvent::kNoteOn; }));
        info.tracks.push_back(track);
    }
    for (const SongSection& s : sections) {
        // Both ends are clipped to the song's frames: a section whose end tick lies past the
        // rendered ticks ends at the song's end.
        const std::uint64_t first = std::uint64_t{s.firstTick()} * framesPerTick;
        const std::uint64_t end = std::uint64_t{s.endTick()} * framesPerTick;
        info.sections.push_back({.name = s.name,
                                 .firstBar = s.firstBar,
                                 .lastBar = s.lastBar,
                                 .firstFrame = std::min(first, info.frames),
                                 .endFrame = std::min(end, info.frames)});
    }
    return info;
}

std::string songInfoText(const SongInfo& info) {
    std::string text;
    text += "Title:    " + std::string(info.title) + "\n";
    text += "Artist:   " + std::string(info.artist) + "\n";
    text += "Length:   " + clockTime(info.frames) + " (" + std::to_string(info.frames) +
            " frames at " + std::to_string(kSampleRate) + " Hz, stereo)\n";
    text += "Tempo:    " + printed("%.3f", info.playedTempo) + " beats per minute as played (" +
            std::to_string(info.nominalTempo) + " nominal), " + std::to_string(kTicksPerBeat) +
            " ticks per beat\n";
    text += "Tracks:   " + std::to_string(info.tracks.size()) + "\n";
    for (const SongInfo::Track& track : info.tracks) {
        char line[96];
        // The role is cut to 32 characters and padded to 10. The track number is shown as at least
        // two digits, and the plural s is dropped for exactly one note.
        std::snprintf(line, sizeof line, "  %02u %-10.*s %5u note%s\n", track.number,
                      static_cast<int>(std::min<std::size_t>(track.role.size(), 32)),
                      track.role.data(), track.notes, track.notes == 1 ? "" : "s");
        text += line;
    }
    text += "Sections: " + std::to_string(info.sections.size()) + "\n";
    for (const SongInfo::Section& section : info.sections) {
        char line[128];
        // The name is cut to 32 characters. The times come from clockTime applied to the clipped
        // frames.
        std::snprintf(line, sizeof line, "  %-10.*s bars %2d-%-3d %s - %s\n",
                      static_cast<int>(std::min<std::size_t>(section.name.size(), 32)),
                      section.name.data(), section.firstBar, section.lastBar,
                      clockTime(section.firstFrame).c_str(), clockTime(section.endFrame).c_str());
        text += line;
    }
    return text;
}

std::string songInfoJson(const SongInfo& info) {
    std::string json = "{\"title\":" + quoted(info.title) + ",\"artist\":" + quoted(info.artist);
    json += ",\"seconds\":" + printed("%.3f", seconds(info.frames));
    json += ",\"frames\":" + std::to_string(info.frames);
    json += ",\"sampleRate\":" + std::to_string(kSampleRate);
    json += ",\"tempo\":{\"played\":" + printed("%.3f", info.playedTempo) +
            ",\"nominal\":" + std::to_string(info.nominalTempo) +
            ",\"ticksPerBeat\":" + std::to_string(kTicksPerBeat) + "}";
    json += ",\"tracks\":[";
    for (std::size_t i = 0; i < info.tracks.size(); ++i) {
        const SongInfo::Track& track = info.tracks[i];
        // Every object but the first is preceded by a comma, so the array stays valid JSON when it
        // is empty or has one entry.
        json += (i > 0 ? ",{" : "{");
        json += "\"number\":" + std::to_string(track.number) + ",\"role\":" + quoted(track.role) +
                ",\"notes\":" + std::to_string(track.notes) + "}";
    }
    json += "],\"sections\":[";
    for (std::size_t i = 0; i < info.sections.size(); ++i) {
        const SongInfo::Section& section = info.sections[i];
        json += (i > 0 ? ",{" : "{");
        json += "\"name\":" + quoted(section.name) +
                ",\"firstBar\":" + std::to_string(section.firstBar) +
                ",\"lastBar\":" + std::to_string(section.lastBar) +
                ",\"startSeconds\":" + printed("%.3f", seconds(section.firstFrame)) +
                ",\"endSeconds\":" + printed("%.3f", seconds(section.endFrame)) + "}";
    }
    // Closes the sections array and the object, then ends the line.
    return json + "]}\n";
}

}  // namespace Vorn
