// The service's cycle: one sort, one synchronisation per cycle, and the
// signals that end it or are only logged.
#include "esysvc.h"

#include "qxevtapi.h"
#include "qxevtsim.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <syslog.h>

namespace {
int sorts = 0;
int syncs = 0;
int sleeps = 0;
unsigned lastSleep = 0;
// What the stand-in sleeper does on its n-th call: the signal to raise (0: none).
std::vector<int> signalsDuringSleep;
}   // namespace

extern "C" int __real_QXEL_SortSoftEvents(void);
extern "C" int __real_QXEL_SyncEventLog(void);
// With the linker's wrap option, calls to QXEL_SortSoftEvents land here; they are counted and
// passed on to the real function.
extern "C" int __wrap_QXEL_SortSoftEvents(void)
{
    ++sorts;
    return __real_QXEL_SortSoftEvents();
}
extern "C" int __wrap_QXEL_SyncEventLog(void)
{
    ++syncs;
    return __real_QXEL_SyncEventLog();
}

namespace {

void standInSleep(unsigned seconds)
{
    lastSleep = seconds;
    // The index is taken before the increment, so the first sleep uses element 0. Sleeps beyond
    // the list raise nothing.
    size_t n = static_cast<size_t>(sleeps++);
    // raise returns only after the handler has run, so the loop's next checkpoint already sees the
    // signal.
    if (n < signalsDuringSleep.size() && signalsDuringSleep[n] != 0)
        raise(signalsDuringSleep[n]);
}

class Cycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        sorts = syncs = sleeps = 0;
        // A test that ended by signal left the flag at 0, which would stop the next loop at once.
        running = 1;
        install_signal_handlers();
    }
    void TearDown() override
    {
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGTERM})
            signal(sig, SIG_DFL);
        running = 1;
    }
    static int count(int level, const std::string& text)
    {
        int n = 0;
        // Facility, level and the whole text must match, including the trailing line feed.
        for (const auto& l : qxtest::LogCapture::lines())
            if (l.first == (LOG_DAEMON | level) && l.second == text)
                ++n;
        return n;
    }
    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
};

TEST_F(Cycle, SortsOnceAndSynchronisesEveryCycleUntilSigterm)
{
    // SIGHUP and SIGQUIT are only logged, and SIGTERM in the third sleep stops the loop at the
    // following checkpoint: three synchronisations, three sleeps.
    signalsDuringSleep = {SIGHUP, SIGQUIT, SIGTERM};
    EXPECT_EQ(esysvcMainloop(standInSleep), 0);
    EXPECT_EQ(sorts, 1);
    EXPECT_EQ(syncs, 3);
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(lastSleep, 30u);
    EXPECT_EQ(count(LOG_INFO, "Signal SIGHUP received\n"), 1);
    EXPECT_EQ(count(LOG_INFO, "Signal SIGQUIT received\n"), 1);
    EXPECT_EQ(count(LOG_INFO, "Signal SIGTERM received\n"), 1);
}

TEST_F(Cycle, FailedCallsAreLoggedAndTheServiceGoesOn)
{
    ASSERT_EQ(qxevtsim::setFailure(qxevtsim::FAIL_WRITE), 0);
    // The first sleep raises nothing and the second SIGINT, so two cycles run and each logs its
    // own failure.
    signalsDuringSleep = {0, SIGINT};
    EXPECT_EQ(esysvcMainloop(standInSleep), 0);
    EXPECT_EQ(sorts, 1);
    EXPECT_EQ(syncs, 2);
    EXPECT_EQ(count(LOG_WARNING, "SortSoftEvents returned 5\n"), 1);
    EXPECT_EQ(count(LOG_WARNING, "SyncEventLog returned 5\n"), 2);
    EXPECT_EQ(count(LOG_INFO, "Signal SIGINT received\n"), 1);
}

TEST_F(Cycle, AStopBeforeTheFirstCycleStillSortsButNeverSynchronises)
{
    // The sort runs before the flag is first tested, and that first checkpoint logs the signal and
    // ends the loop.
    raise(SIGTERM);
    signalsDuringSleep = {};
    EXPECT_EQ(esysvcMainloop(standInSleep), 0);
    EXPECT_EQ(sorts, 1);
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(count(LOG_INFO, "Signal SIGTERM received\n"), 1);
}

}   // namespace
