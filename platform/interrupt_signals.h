// While a run writes its file: SIGINT, SIGTERM and SIGHUP no longer end the process at once but
// are noted, so the tick loop can stop at the end of a tick and the file keep what it holds;
// SIGXFSZ is ignored, so that a write beyond the file size limit fails and is reported like any
// other. A signal that was ignored when the guard was made (a run under nohup) stays ignored.
// On Windows the guard takes SIGINT and SIGTERM, the only two of them there.
#pragma once

#include <csignal>
#include <iterator>

namespace Vorn {

class InterruptSignals {
public:
    InterruptSignals();
    // Restores what the signals did before.
    ~InterruptSignals();
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

    // The first of the signals that arrived, or 0.
    int caught() const;
    // "SIGINT", "SIGTERM", "SIGHUP"; "a signal" for any other.
    static const char* name(int signal);
    // The exit status of a run ended by signal: 128 + its number, as a shell reports it.
    static int exitStatus(int signal) { return 128 + signal; }
    // When status is that of a run ended by one of the signals, ends the process by the signal
    // itself, so that whatever started it sees how it ended; otherwise returns.
    static void endLike(int status);

private:
#if defined(_WIN32)
    // Windows has no hang-up and no file size signal; Ctrl+C and Ctrl+Break arrive as SIGINT.
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    using Handler = void (*)(int);
    Handler previous[std::size(kSignals)] = {};
#else
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous[std::size(kSignals)] = {};
    struct sigaction previousFileSize = {};
#endif
};

}  // namespace Vorn
