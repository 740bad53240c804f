// The status line: one line at the foot of a terminal, redrawn in place, and the texts it shows
// in each phase of a run. Whatever else is written to the same stream first erases the line, so
// that messages keep lines of their own; the next draw puts the line back. The line is drawn
// with carriage returns and spaces only, so any terminal shows it.
#pragma once

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace Vorn {

class StatusLine {
public:
    // Draws on stream; from now on, whatever else is written to it erases the line first.
    explicit StatusLine(std::ostream& stream);
    // Erases the line and gives the stream its own buffer back.
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // Shows text in place of the line, cut to columns - 1 characters so that the terminal never
    // wraps it, and leaves the cursor at the start of the line; writes nothing when the line
    // shows that already. text is plain ASCII: one character, one column.
    void draw(std::string_view text, std::uint32_t columns);
    void erase();
    bool shown() const { return shownWidth > 0; }

private:
    // The stream's writes, passed on to its own buffer once the line is out of the way.
    class Divert : public std::streambuf {
    public:
        Divert(StatusLine& line, std::streambuf* target) : line(line), target(target) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        StatusLine& line;
        std::streambuf* target;
    };

    void put(std::string_view text);

    std::ostream& stream;
    std::streambuf* own;
    Divert divert;
    std::size_t shownWidth = 0;
    std::string shownText;
};

// ---- What the line says ------------------------------------------------------------------------

// "2:23.1": minutes, seconds and tenths of a number of frames at 44,100 Hz, cut down to the
// tenth, so the time shown is never ahead of the frames.
std::string clockTime(std::uint64_t frames);
// "2:38": whole seconds, rounded up, so a wait shows 0:00 only once it is over.
std::string waitTime(std::uint32_t milliseconds);
// A meter of twelve cells of 4 dB each, lit from the left: "#########...". Full scale lights
// all twelve, 48 dB below it none.
std::string meterCells(double levelDb);

struct PlaybackState {
    std::uint64_t playedFrames = 0;
    std::uint64_t songFrames = 0;
    std::string_view section = {};  // empty when the song names none here
    double leftDb = -96.0;
    double rightDb = -96.0;
    bool keys = false;  // q ends the run
    bool paused = false;
    int gainDb = 0;  // the playback gain, shown when it is not 0 dB
};
// "Playing 0:42.3 / 2:23.1  main       L #########... R ########....  q quits"; "Paused " in
// place of "Playing" while paused, and "  -6 dB" after the meters, in place of "q quits", when
// the gain is not 0 dB.
std::string describePlayback(const PlaybackState& state);

// "Rendering out.wav: 1:04.2 / 2:23.1 (44%)"
std::string describeRendering(std::string_view what, std::uint64_t renderedFrames,
                              std::uint64_t songFrames);

// "vorn_output.wav is complete. Waiting, 2:38 left; q or Ctrl-C quits safely."
std::string describeWait(std::string_view state, std::uint32_t remainingMilliseconds, bool keys);

}  // namespace Vorn
