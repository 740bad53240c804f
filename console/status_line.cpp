/*
 * Draws one status line on a stream and builds the texts it shows. The constructor swaps the
 * stream's buffer for a Divert, which erases the shown line before passing any other write on to
 * the stream's own buffer. draw and erase write through put straight to that own buffer, so the
 * line's own output never erases it. The destructor erases the line, then hands the original
 * buffer back.
 */
#include "console/status_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/constants.h"

namespace Vorn {

namespace {

constexpr int kMeterCells = 12;
// Twelve cells of 4 dB span 48 dB, from full scale down to the meter's floor.
constexpr double kDbPerCell = 4.0;
// Wide enough for the longest section name, "breakdown", so the meters stay in place.
constexpr int kSectionColumns = 9;

}  // namespace

StatusLine::StatusLine(std::ostream& stream)
    : stream(stream), own(stream.rdbuf()), divert(*this, own) {
    // Output still pending goes out through the old buffer before the swap, ahead of any line.
    stream.flush();
    stream.rdbuf(&divert);
}

StatusLine::~StatusLine() {
    // The line is erased while the stream still writes through Divert.
    erase();
    stream.rdbuf(own);
}

void StatusLine::put(std::string_view text) {
    own->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    own->pubsync();
}

void StatusLine::draw(std::string_view text, std::uint32_t columns) {
    // For example, 80 columns and 100 characters show 79; 0 or 1 column leaves width 0, and the
    // line is erased.
    const std::size_t width = std::min<std::size_t>(text.size(), columns > 1 ? columns - 1 : 0);
    if (width == 0) {
        erase();
        return;
    }
    const std::string_view shown = text.substr(0, width);
    if (shownWidth > 0 && shown == shownText) {
        return;  // the terminal already shows it
    }
    // Spaces cover what is left of a longer line before.
    std::string line = "\r";
    line.append(shown);
    // A 60-column line replaced by a 50-column one gets 10 spaces.
    line.append(shownWidth > width ? shownWidth - width : 0, ' ');
    line.push_back('\r');
    put(line);
    shownWidth = width;
    shownText = shown;
}

void StatusLine::erase() {
    if (shownWidth == 0) {
        return;
    }
    std::string blank = "\r";
    blank.append(shownWidth, ' ');
    blank.push_back('\r');
    shownWidth = 0;
    put(blank);
}

StatusLine::Divert::int_type StatusLine::Divert::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        // An end-of-file is a flush request with nothing to write, and succeeds.
        return traits_type::not_eof(c);
    }
    // Any write first erases the line; erase returns at once when nothing is shown, and the next
    // draw sees shownWidth 0 and redraws.
    line.erase();
    return target->sputc(traits_type::to_char_type(c));
}

std::streamsize StatusLine::Divert::xsputn(const char* text, std::streamsize count) {
    line.erase();
    return target->sputn(text, count);
}

int StatusLine::Divert::sync() {
    return target->pubsync();
}

std::string clockTime(std::uint64_t frames) {
    // Truncated: at 44,100 Hz a tenth is 4410 frames, and 6,305,710 frames make 1429 tenths,
    // "2:22.9".
    const std::uint64_t tenths = frames / (kSampleRate / 10);
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu",
                  static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

std::string waitTime(std::uint32_t milliseconds) {
    // 1 ms shows as 0:01 and 0 ms as 0:00.
    const std::uint32_t seconds = milliseconds / 1000 + (milliseconds % 1000 != 0 ? 1 : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u", seconds / 60, seconds % 60);
    return text;
}

std::string meterCells(double levelDb) {
    // For example, -10 dB gives floor(38 / 4) = 9 lit; 0 dB gives 12; a NaN level lights none.
    const double cells = std::floor((levelDb + kMeterCells * kDbPerCell) / kDbPerCell);
    const int lit = std::isnan(cells) ? 0 : static_cast<int>(std::clamp(cells, 0.0, 12.0));
    return std::string(static_cast<std::size_t>(lit), '#') +
           std::string(static_cast<std::size_t>(kMeterCells - lit), '.');
}

std::string describePlayback(const PlaybackState& state) {
    // "Paused " as wide as "Playing", so that nothing after it moves.
    std::string text = (state.paused ? "Paused  " : "Playing ") + clockTime(state.playedFrames) +
                       " / " + clockTime(state.songFrames);
    if (!state.section.empty()) {
        char section[32];
        // Pads to kSectionColumns and reads at most 16 characters, so the view's end bounds the
        // read.
        std::snprintf(section, sizeof section, "  %-*.*s", kSectionColumns,
                      static_cast<int>(std::min<std::size_t>(state.section.size(), 16)),
                      state.section.data());
        text += section;
    }
    text += "  L " + meterCells(state.leftDb) + " R " + meterCells(state.rightDb);
    // The gain takes the place of "q quits", which the key line above names, so that the line
    // still fits 80 columns.
    if (state.gainDb != 0) {
        // to_string already gives a negative gain its minus sign.
        text +=
            "  " + std::string(state.gainDb > 0 ? "+" : "") + std::to_string(state.gainDb) + " dB";
    } else if (state.keys) {
        text += "  q quits";
    }
    return text;
}

std::string describeRendering(std::string_view what, std::uint64_t renderedFrames,
                              std::uint64_t songFrames) {
    // A song of no frames counts as 100%; otherwise the percentage is truncated, so 99.9% shows
    // 99.
    const std::uint64_t percent = songFrames > 0 ? renderedFrames * 100 / songFrames : 100;
    return "Rendering " + std::string(what) + ": " + clockTime(renderedFrames) + " / " +
           clockTime(songFrames) + " (" + std::to_string(percent) + "%)";
}

std::string describeWait(std::string_view state, std::uint32_t remainingMilliseconds, bool keys) {
    return std::string(state) + " Waiting, " + waitTime(remainingMilliseconds) + " left; " +
           (keys ? "q or Ctrl-C" : "Ctrl-C") + " quits safely.";
}

}  // namespace Vorn
