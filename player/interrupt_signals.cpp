/*
 * While a guard lives, the first of the signals in kSignals to arrive is only noted instead of
 * ending the process, and SIGXFSZ is ignored so that an oversized write fails rather than killing
 * it. The destructor restores every previous handler. The caller checks caught() at a safe point,
 * and endLike can then end the process as that signal would have.
 */
#include "player/interrupt_signals.h"

#include <cassert>

namespace Vorn {

namespace {

volatile std::sig_atomic_t caughtSignal = 0;
bool guardLives = false;

extern "C" void noteSignal(int signal) {
    // Only the first signal is kept, so caught() names the one that arrived first.
    if (caughtSignal == 0) {
        caughtSignal = signal;
    }
}

}  // namespace

InterruptSignals::InterruptSignals() {
    assert(!guardLives && "one guard at a time: the note is process-wide");
    guardLives = true;
    // Clears any note left by an earlier guard.
    caughtSignal = 0;
    struct sigaction noting {};
    noting.sa_handler = noteSignal;
    sigemptyset(&noting.sa_mask);
    noting.sa_flags = SA_RESTART;  // a write under way completes; the loop looks after it
    for (int i = 0; i < 3; ++i) {
        sigaction(kSignals[i], nullptr, &previous[i]);
        // A signal already ignored, as under nohup, stays ignored.
        if (previous[i].sa_handler != SIG_IGN) {
            sigaction(kSignals[i], &noting, nullptr);
        }
    }
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    sigaction(SIGXFSZ, &ignoring, &previousFileSize);
}

InterruptSignals::~InterruptSignals() {
    for (int i = 0; i < 3; ++i) {
        sigaction(kSignals[i], &previous[i], nullptr);
    }
    sigaction(SIGXFSZ, &previousFileSize, nullptr);
    guardLives = false;
}

int InterruptSignals::caught() const {
    return caughtSignal;
}

const char* InterruptSignals::name(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

void InterruptSignals::endLike(int status) {
    for (const int signal : kSignals) {
        // Restoring the default action and raising the signal makes the process end by that signal
        // rather than with a plain exit status.
        if (status == exitStatus(signal)) {
            std::signal(signal, SIG_DFL);
            std::raise(signal);
        }
    }
}

}  // namespace Vorn
