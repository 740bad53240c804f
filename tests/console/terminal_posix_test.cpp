// The terminal on a pseudo-terminal. What needs a controlling terminal runs in a child process
// that leads a session of its own on the pseudo-terminal, with jobs in process groups of their
// own as a shell starts them; the child checks and exits with 0, or names the failed check on
// standard error.
#include "console/terminal_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace Vorn {
namespace {

#define CHECK_IN_CHILD(condition)                                                \
    do {                                                                         \
        if (!(condition)) {                                                      \
            std::fprintf(stderr, "line %d: failed: %s\n", __LINE__, #condition); \
            return 1;                                                            \
        }                                                                        \
    } while (false)

// The test holds the master side: the user's keyboard and screen.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
            slavePath = ::ptsname(master);
        }
    }
    ~PseudoTerminal() {
        if (master >= 0) {
            ::close(master);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master = -1;
    std::string slavePath;
};

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

termios settingsOf(int tty) {
    termios settings{};
    ::tcgetattr(tty, &settings);
    return settings;
}

bool takesSingleKeys(int tty) {
    const termios settings = settingsOf(tty);
    return (settings.c_lflag & (ICANON | ECHO)) == 0 && (settings.c_lflag & ISIG) != 0;
}

// In the child: leads a new session whose controlling terminal is the pseudo-terminal, then
// runs body with a descriptor of that.
int leadSession(const PseudoTerminal& pty,
                const std::function<int(const PseudoTerminal&, int tty)>& body) {
    CHECK_IN_CHILD(!pty.slavePath.empty());
    CHECK_IN_CHILD(::setsid() >= 0);
    const int tty = ::open(pty.slavePath.c_str(), O_RDWR);  // the session's terminal from now on
    CHECK_IN_CHILD(tty >= 0);
    CHECK_IN_CHILD(::tcgetpgrp(tty) == ::getpgrp());
    // The leader plays the shell: it hands the terminal to its jobs and takes it back.
    std::signal(SIGTTOU, SIG_IGN);
    return body(pty, tty);
}

// In the session leader: runs job in a process group of its own, the terminal's foreground job,
// and returns the job's process; wait for it with waitpid.
pid_t startJob(int tty, const std::function<int()>& job) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::tcsetpgrp(tty, ::getpgrp());
        std::signal(SIGTTOU, SIG_DFL);
        std::_Exit(job());
    }
    return pid;
}

// The next key within a second, as the terminal's line discipline may hand it on a little later.
std::optional<char> nextKey(PosixTerminal& terminal, int tty) {
    pollfd ready{tty, POLLIN, 0};
    ::poll(&ready, 1, 1000);
    return terminal.readKey();
}

// Each scenario runs in the child that leads the session; it returns 0 when all its checks hold.

int takeKeysAndPutBack(const PseudoTerminal& pty, int tty) {
    const termios before = settingsOf(tty);
    {
        PosixTerminal terminal(tty, tty, tty);
        CHECK_IN_CHILD(terminal.errorsOnTerminal());
        CHECK_IN_CHILD(terminal.outputOnTerminal());
        CHECK_IN_CHILD(terminal.inForeground());
        CHECK_IN_CHILD(terminal.keysAvailable());
        CHECK_IN_CHILD(!terminal.readKey());
        CHECK_IN_CHILD(terminal.startKeys());
        CHECK_IN_CHILD(takesSingleKeys(tty));
        CHECK_IN_CHILD(!terminal.readKey());
        CHECK_IN_CHILD(::write(pty.master, "xq", 2) == 2);
        CHECK_IN_CHILD(nextKey(terminal, tty) == 'x');
        CHECK_IN_CHILD(nextKey(terminal, tty) == 'q');
        CHECK_IN_CHILD(!terminal.readKey());
        // Nothing was echoed to the screen.
        pollfd echoed{pty.master, POLLIN, 0};
        CHECK_IN_CHILD(::poll(&echoed, 1, 50) == 0);
        terminal.restore();
        CHECK_IN_CHILD(sameSettings(settingsOf(tty), before));
        CHECK_IN_CHILD(!terminal.readKey());
        CHECK_IN_CHILD(terminal.startKeys());
    }
    // The destructor puts them back too.
    CHECK_IN_CHILD(sameSettings(settingsOf(tty), before));
    return 0;
}

// A signal that ends the run while it takes single keys puts the settings back first, and ends
// it as it would have; a signal the process had taken over or ignored is left as it was.
int endBySignals(const PseudoTerminal&, int tty) {
    const termios before = settingsOf(tty);
    for (const int signal : {SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGINT, SIGABRT}) {
        const pid_t job = startJob(tty, [&] {
            PosixTerminal terminal(tty, tty, tty);
            CHECK_IN_CHILD(terminal.startKeys());
            std::raise(signal);
            return 2;  // not ended
        });
        int status = 0;
        CHECK_IN_CHILD(::waitpid(job, &status, 0) == job);
        CHECK_IN_CHILD(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        ::tcsetpgrp(tty, ::getpgrp());
        CHECK_IN_CHILD(sameSettings(settingsOf(tty), before));
    }
    const pid_t job = startJob(tty, [&] {
        std::signal(SIGHUP, SIG_IGN);  // as under nohup
        PosixTerminal terminal(tty, tty, tty);
        CHECK_IN_CHILD(terminal.startKeys());
        std::raise(SIGHUP);
        CHECK_IN_CHILD(takesSingleKeys(tty));
        terminal.restore();
        CHECK_IN_CHILD(std::signal(SIGHUP, SIG_DFL) == SIG_IGN);
        CHECK_IN_CHILD(std::signal(SIGQUIT, SIG_DFL) == SIG_DFL);
        return 0;
    });
    int status = 0;
    CHECK_IN_CHILD(::waitpid(job, &status, 0) == job);
    CHECK_IN_CHILD(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return 0;
}

// Ctrl-Z: stopped, the run leaves the terminal as it found it; continued in the foreground it
// takes single keys again; continued in the background it leaves the terminal to the shell and
// is stopped neither for reading it nor for putting its settings back.
int stopAndContinue(const PseudoTerminal&, int tty) {
    const termios before = settingsOf(tty);
    for (const bool foreground : {true, false}) {
        const pid_t job = startJob(tty, [&] {
            PosixTerminal terminal(tty, tty, tty);
            CHECK_IN_CHILD(terminal.startKeys());
            std::raise(SIGTSTP);
            // Continued.
            CHECK_IN_CHILD(takesSingleKeys(tty) == foreground);
            CHECK_IN_CHILD(terminal.inForeground() == foreground);
            CHECK_IN_CHILD(!terminal.readKey());
            terminal.restore();
            return 0;
        });
        int status = 0;
        CHECK_IN_CHILD(::waitpid(job, &status, WUNTRACED) == job);
        CHECK_IN_CHILD(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP);
        CHECK_IN_CHILD(sameSettings(settingsOf(tty), before));
        ::tcsetpgrp(tty, foreground ? job : ::getpgrp());
        ::kill(-job, SIGCONT);
        CHECK_IN_CHILD(::waitpid(job, &status, 0) == job);
        CHECK_IN_CHILD(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ::tcsetpgrp(tty, ::getpgrp());
        CHECK_IN_CHILD(sameSettings(settingsOf(tty), before));
    }
    return 0;
}

TEST(PosixTerminalTest, TakesSingleKeysUnechoedAndPutsTheSettingsBack) {
    PseudoTerminal pty;
    EXPECT_EXIT(std::_Exit(leadSession(pty, takeKeysAndPutBack)), ::testing::ExitedWithCode(0), "");
}

TEST(PosixTerminalTest, SignalsThatEndTheRunPutTheSettingsBack) {
    PseudoTerminal pty;
    EXPECT_EXIT(std::_Exit(leadSession(pty, endBySignals)), ::testing::ExitedWithCode(0), "");
}

TEST(PosixTerminalTest, StopAndContinue) {
    PseudoTerminal pty;
    EXPECT_EXIT(std::_Exit(leadSession(pty, stopAndContinue)), ::testing::ExitedWithCode(0), "");
}

TEST(PosixTerminalTest, NoKeysFromATerminalThatIsNotTheRunsOrFromFiles) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slavePath.empty());
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 123;
    ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &size), 0);
    const int tty = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    const termios before = settingsOf(tty);
    {
        // A terminal, but not this process's: no foreground to be in, no keys to take.
        PosixTerminal terminal(tty, tty, tty);
        EXPECT_TRUE(terminal.errorsOnTerminal());
        EXPECT_EQ(terminal.columns(), 123u);
        EXPECT_FALSE(terminal.inForeground());
        EXPECT_FALSE(terminal.keysAvailable());
        EXPECT_FALSE(terminal.startKeys());
        EXPECT_FALSE(terminal.readKey());
    }
    EXPECT_TRUE(sameSettings(settingsOf(tty), before));
    ::close(tty);

    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const int file = ::open("/dev/null", O_WRONLY);
    PosixTerminal none(pipe[0], file, pipe[1]);
    EXPECT_FALSE(none.errorsOnTerminal());
    EXPECT_FALSE(none.outputOnTerminal());
    EXPECT_FALSE(none.inForeground());
    EXPECT_EQ(none.columns(), 80u);
    EXPECT_FALSE(none.keysAvailable());
    EXPECT_FALSE(none.startKeys());
    ::close(file);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

}  // namespace
}  // namespace Vorn
