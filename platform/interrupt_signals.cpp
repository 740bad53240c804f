/*
 * Turns the guarded signals into a note that the tick loop reads. Each guarded signal that was not
 * ignored gets noteSignal, which records the first signal in a process-wide atomic; caught reads
 * it, and the destructor puts back the handlers that were there before. An assert allows only one
 * guard at a time. endLike ends the process by the signal whose exit status matches, so the parent
 * sees the same end as if the signal had not been caught.
 */
#include "platform/interrupt_signals.h"

#include <atomic>
#include <cassert>

namespace Vorn {

namespace {

// Lock-free, so the handler may store it; atomic, since the handler may run on any thread,
// the tick loop's worker included, while the loop reads it on its own.
std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool guardLives = false;

extern "C" void noteSignal(int signal) {
    int none = 0;
    // Stores only when nothing has been noted yet: the first signal wins and later ones are
    // dropped.
    caughtSignal.compare_exchange_strong(none, signal);
}

}  // namespace

#if defined(_WIN32)

InterruptSignals::InterruptSignals() {
    assert(!guardLives && "one guard at a time: the note is process-wide");
    guardLives = true;
    // Cleared so that a signal noted under an earlier guard is not reported by this one.
    caughtSignal.store(0);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        previous[i] = std::signal(kSignals[i], noteSignal);
        // std::signal reports the previous handler only after replacing it, so a signal that was
        // ignored is put back to ignored at once.
        if (previous[i] == SIG_IGN) {
            std::signal(kSignals[i], SIG_IGN);
        }
    }
}

InterruptSignals::~InterruptSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        // SIG_ERR means the handler could not be installed; the default action is put back
        // instead.
        std::signal(kSignals[i], previous[i] == SIG_ERR ? SIG_DFL : previous[i]);
    }
    guardLives = false;
}

#else

InterruptSignals::InterruptSignals() {
    assert(!guardLives && "one guard at a time: the note is process-wide");
    guardLives = true;
    caughtSignal.store(0);
    struct sigaction noting {};
    noting.sa_handler = noteSignal;
    sigemptyset(&noting.sa_mask);
    noting.sa_flags = SA_RESTART;  // a write under way completes; the loop looks after it
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        // The current action is read first and replaced only when it is not ignore; every action
        // is restored in the destructor.
        sigaction(kSignals[i], nullptr, &previous[i]);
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
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &previous[i], nullptr);
    }
    sigaction(SIGXFSZ, &previousFileSize, nullptr);
    guardLives = false;
}

#endif

int InterruptSignals::caught() const {
    return caughtSignal.load();
}

const char* InterruptSignals::name(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
#if !defined(_WIN32)
        case SIGHUP:
            return "SIGHUP";
#endif
        default:
            return "a signal";
    }
}

void InterruptSignals::endLike(int status) {
    for (const int signal : kSignals) {
        // For example, SIGINT, number 2 on most systems, gives status 130.
        if (status == exitStatus(signal)) {
            // With the default action restored, raising the signal ends the process; when it does
            // not, the loop goes on and the function returns.
            std::signal(signal, SIG_DFL);
            std::raise(signal);
        }
    }
}

}  // namespace Vorn
