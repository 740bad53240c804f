#include "console/terminal_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace Vorn {

namespace {

// Signals whose default action ends the process. Those without a handler of their own put the
// terminal back first, then end the process as they would have.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,  SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,  SIGALRM, SIGTERM,
                                  SIGXCPU, SIGXFSZ, SIGSYS,  SIGPROF, SIGVTALRM};
constexpr std::size_t kEndingCount = std::size(kEndingSignals);

// What the handlers need, process-wide as signals are. The settings are written before the
// descriptor is published and not changed while it is.
std::atomic<int> keysDescriptor{-1};  // the terminal whose settings are changed, or -1
termios cookedSettings{};             // as they were: put back on every way out
termios keySettings{};                // single keys, unechoed
std::atomic<bool> keySettingsApplied{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

struct sigaction previousEnding[kEndingCount] = {};
bool endingInstalled[kEndingCount] = {};
struct sigaction previousStop = {};
struct sigaction previousContinue = {};
bool stopInstalled = false;
bool continueInstalled = false;

bool foregroundOf(int descriptor) {
    const pid_t group = ::tcgetpgrp(descriptor);
    return group != -1 && group == ::getpgrp();
}

// Safe in a signal handler. A job in the background that changes the terminal's settings is
// stopped by SIGTTOU unless it blocks the signal; putting the settings back is right even from
// there, so the signal is blocked meanwhile.
void apply(int descriptor, const termios& settings) {
    sigset_t ttou;
    sigset_t previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    while (::tcsetattr(descriptor, TCSANOW, &settings) != 0 && errno == EINTR) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Safe in a signal handler.
void putBack() {
    const int descriptor = keysDescriptor.load();
    if (descriptor >= 0 && keySettingsApplied.exchange(false)) {
        apply(descriptor, cookedSettings);
    }
}

extern "C" void putBackAndEnd(int signal) {
    const int savedErrno = errno;
    putBack();
    errno = savedErrno;
    // SA_RESETHAND has given the signal its default action back; raised again, it is delivered
    // as soon as this handler returns, and ends the process as it would have.
    std::raise(signal);
}

extern "C" void putBackAndStop(int) {
    const int savedErrno = errno;
    putBack();
    // Stop as the key asked, by the default action, and take the key again once continued.
    struct sigaction stopping {};
    struct sigaction ours {};
    stopping.sa_handler = SIG_DFL;
    sigemptyset(&stopping.sa_mask);
    sigaction(SIGTSTP, &stopping, &ours);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
    std::raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    errno = savedErrno;
}

// Continued: single keys again if the run is back in the foreground; in the background the
// terminal is the shell's.
extern "C" void takeKeysAgain(int) {
    const int savedErrno = errno;
    const int descriptor = keysDescriptor.load();
    if (descriptor >= 0 && foregroundOf(descriptor) && !keySettingsApplied.exchange(true)) {
        apply(descriptor, keySettings);
    }
    errno = savedErrno;
}

bool isDefault(int signal, struct sigaction& previous) {
    return sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL &&
           (previous.sa_flags & SA_SIGINFO) == 0;
}

void installHandlers() {
    struct sigaction ending {};
    ending.sa_handler = putBackAndEnd;
    sigemptyset(&ending.sa_mask);
    ending.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < kEndingCount; ++i) {
        endingInstalled[i] = isDefault(kEndingSignals[i], previousEnding[i]) &&
                             sigaction(kEndingSignals[i], &ending, nullptr) == 0;
    }
    struct sigaction stop {};
    stop.sa_handler = putBackAndStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    // A shell without job control ignores the stop key for its jobs: it stays ignored.
    stopInstalled = isDefault(SIGTSTP, previousStop) && sigaction(SIGTSTP, &stop, nullptr) == 0;
    struct sigaction resume {};
    resume.sa_handler = takeKeysAgain;
    sigemptyset(&resume.sa_mask);
    resume.sa_flags = SA_RESTART;
    continueInstalled =
        isDefault(SIGCONT, previousContinue) && sigaction(SIGCONT, &resume, nullptr) == 0;
}

void removeHandlers() {
    for (std::size_t i = 0; i < kEndingCount; ++i) {
        if (endingInstalled[i]) {
            sigaction(kEndingSignals[i], &previousEnding[i], nullptr);
            endingInstalled[i] = false;
        }
    }
    if (stopInstalled) {
        sigaction(SIGTSTP, &previousStop, nullptr);
        stopInstalled = false;
    }
    if (continueInstalled) {
        sigaction(SIGCONT, &previousContinue, nullptr);
        continueInstalled = false;
    }
}

}  // namespace

PosixTerminal::PosixTerminal(int input, int output, int errors)
    : input(input), outputIsTerminal(::isatty(output) == 1) {
    if (::isatty(errors) == 1) {
        this->errors = ::fcntl(errors, F_DUPFD_CLOEXEC, 3);
        errorsIsTerminal = this->errors >= 0;
    }
}

PosixTerminal::~PosixTerminal() {
    restore();
    if (errors >= 0) {
        ::close(errors);
    }
}

bool PosixTerminal::inForeground() const {
    return errorsIsTerminal && foregroundOf(errors);
}

std::uint32_t PosixTerminal::columns() const {
    winsize size{};
    if (::ioctl(errors, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

bool PosixTerminal::keysAvailable() const {
    return ::isatty(input) == 1 && foregroundOf(input);
}

bool PosixTerminal::startKeys() {
    if (keysOn) {
        return true;
    }
    assert(keysDescriptor.load() < 0 && "one terminal at a time: the settings are process-wide");
    if (!keysAvailable() || ::tcgetattr(input, &cookedSettings) != 0) {
        return false;
    }
    keySettings = cookedSettings;
    keySettings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keySettings.c_cc[VMIN] = 0;  // a read returns at once, with or without a key
    keySettings.c_cc[VTIME] = 0;
    keysDescriptor.store(input);
    installHandlers();
    keySettingsApplied.store(true);
    apply(input, keySettings);
    keysOn = true;
    return true;
}

std::optional<char> PosixTerminal::readKey() {
    // A job in the background that reads the terminal is stopped by SIGTTIN.
    if (!keysOn || !foregroundOf(input)) {
        return std::nullopt;
    }
    pollfd waiting{input, POLLIN, 0};
    if (::poll(&waiting, 1, 0) != 1 || (waiting.revents & POLLIN) == 0) {
        return std::nullopt;
    }
    char key = 0;
    if (::read(input, &key, 1) != 1) {
        return std::nullopt;
    }
    return key;
}

void PosixTerminal::restore() {
    if (!keysOn) {
        return;
    }
    putBack();
    removeHandlers();
    keysDescriptor.store(-1);
    keysOn = false;
}

std::unique_ptr<Terminal> systemTerminal() {
    return std::make_unique<PosixTerminal>(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}

}  // namespace Vorn
