/*
 * Checks InterruptSignals, a guard that while alive notes the first of SIGINT, SIGTERM or SIGHUP
 * raised, ignores SIGXFSZ, and on destruction puts back the handlers it found. Its static helpers
 * give a signal's name and exit status and end the process as a signal would.
 */
#include "platform/interrupt_signals.h"

#include <gtest/gtest.h>

namespace Vorn {
namespace {

// Passing null as the new action only reads the current handler.
void (*currentHandler(int signal))(int) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

TEST(InterruptSignalsTest, NotesTheFirstSignalAndRestoresWhatWasThere) {
    {
        InterruptSignals signals;
        EXPECT_EQ(signals.caught(), 0);
        // std::raise runs the handler before returning, so caught() can be checked at once; the
        // later SIGINT does not displace SIGTERM.
        std::raise(SIGTERM);
        std::raise(SIGINT);
        EXPECT_EQ(signals.caught(), SIGTERM);
        EXPECT_EQ(currentHandler(SIGXFSZ), SIG_IGN);
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        EXPECT_EQ(currentHandler(signal), SIG_DFL) << signal;
    }
    // A new guard starts afresh.
    InterruptSignals again;
    EXPECT_EQ(again.caught(), 0);
    std::raise(SIGHUP);
    EXPECT_EQ(again.caught(), SIGHUP);
}

TEST(InterruptSignalsTest, SignalsIgnoredBeforeStayIgnored) {
    std::signal(SIGHUP, SIG_IGN);  // as under nohup
    {
        InterruptSignals signals;
        std::raise(SIGHUP);
        // A signal already ignored when the guard was made stays ignored and is not recorded.
        EXPECT_EQ(signals.caught(), 0);
        EXPECT_EQ(currentHandler(SIGHUP), SIG_IGN);
    }
    EXPECT_EQ(currentHandler(SIGHUP), SIG_IGN);
    std::signal(SIGHUP, SIG_DFL);
}

TEST(InterruptSignalsTest, NamesAndStatuses) {
    EXPECT_STREQ(InterruptSignals::name(SIGINT), "SIGINT");
    EXPECT_STREQ(InterruptSignals::name(SIGTERM), "SIGTERM");
    EXPECT_STREQ(InterruptSignals::name(SIGHUP), "SIGHUP");
    // Each status is 128 plus the signal number: 2, 15 and 1.
    EXPECT_EQ(InterruptSignals::exitStatus(SIGINT), 130);
    EXPECT_EQ(InterruptSignals::exitStatus(SIGTERM), 143);
    EXPECT_EQ(InterruptSignals::exitStatus(SIGHUP), 129);
}

TEST(InterruptSignalsTest, EndsTheProcessAsTheSignalWould) {
    EXPECT_EXIT(InterruptSignals::endLike(130), ::testing::KilledBySignal(SIGINT), "");
    EXPECT_EXIT(InterruptSignals::endLike(143), ::testing::KilledBySignal(SIGTERM), "");
    // Statuses matching none of the three return from endLike, so the block reaches exit(3).
    EXPECT_EXIT(
        {
            InterruptSignals::endLike(0);
            InterruptSignals::endLike(1);
            InterruptSignals::endLike(137);  // SIGKILL is none of ours
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace Vorn
