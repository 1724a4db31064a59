// The shutdown service with a stand-in /sbin/shutdown below the fixture
// root that records its arguments: the real one is never reached.
#include "sdnsvc.h"

#include "daemonkit.h"
#include "qxmcusim.h"
#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const uint32_t T = 1700000000;   // 2023-11-14 22:13:20 UTC

// Gives each test its own root with a recording shutdown program, a controller whose clock reading
// stands for T, and no pending signals. The tests stamp their records relative to T.
class Shutdown : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stand-in writes one line per run: its arguments in brackets.
        root.write(kShutdownProgram, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + calls() +
                                         "'\necho >> '" + calls() + "'\n");
        // The program is started as a file of its own, so the script needs execute permission.
        ASSERT_EQ(chmod(root.file(kShutdownProgram).c_str(), 0755), 0);
        qxmcusim::State st;
        st.fixedAddTime = true;
        st.addTime = T + 3600;   // 23:13:20 on the controller's clock, which shows Central European time
        ASSERT_EQ(qxmcusim::store(st), 0);
        // The flags belong to the process and would outlast a test; a SIGTERM left pending would
        // make sdown_poll_once return before it runs the command.
        qxClearSignals();
    }

    // Appends a record to the event log. The type defaults to the sensor type of shutdown
    // requests, so tests vary only the time and the fields that decide.
    static int write(uint32_t t, uint8_t version, uint8_t trigger, uint8_t data1, uint8_t type = 0xC9)
    {
        Sel s;
        memset(&s, 0, sizeof s);
        s.recordType = 2;
        s.timestamp = t;
        s.eventVersion = version;
        s.eventTrigger = trigger;
        s.eventData1 = data1;
        s.sensorType = type;
        return QXEL_WriteEvent(&s, nullptr);
    }

    std::string calls() const { return root.path() + "/shutdown.calls"; }

    // The service started by a test inherits it too.
    qxtest::TimeZone zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
    // Reads as an empty string as long as the script has not run, because the script creates the
    // file.
    std::string recorded() const { return qxtest::readFile(calls()); }

    qxtest::FixtureRoot root;
};

TEST_F(Shutdown, ARequestAtTheStartTimeIsIgnoredOneSecondLaterActs)
{
    ASSERT_EQ(write(T, 3, 0x6F, 0x07), 0);
    ASSERT_EQ(write(T + 1, 3, 0xE7, 0x07), 0);   // not a shutdown request
    ASSERT_EQ(write(T + 1, 2, 0xE7, 0x08), 0);
    uint32_t start = 0;
    ASSERT_EQ(sdownReadStartTime(&start), 0);
    ASSERT_EQ(start, T);
    EXPECT_FALSE(sdownPollOnce(start));
    EXPECT_FALSE(sdownPollOnce(start));
    EXPECT_EQ(recorded(), "");
    EXPECT_TRUE(sdownPollOnce(start));
    EXPECT_EQ(recorded(), "[-t][15][-r][now]\n");
    EXPECT_FALSE(sdownPollOnce(start));   // nothing unseen is left
}

TEST_F(Shutdown, AFailingCommandIsReportedAndPollingGoesOn)
{
    root.write(kShutdownProgram, "#!/bin/sh\nexit 3\n");
    EXPECT_EQ(DoShutdown(), 3);
    ASSERT_EQ(unlink(root.file(kShutdownProgram).c_str()), 0);
    // A missing program appears as exit status 127. It is not -1, which DoShutdown returns when
    // there is no wait status.
    EXPECT_EQ(DoShutdown(), 127);
}

TEST_F(Shutdown, TheServiceRunsTheCommandOnceAndEndsWithStatusZeroOnSigterm)
{
    ASSERT_EQ(write(T, 3, 0x6F, 0x08), 0);
    ASSERT_EQ(write(T + 1, 3, 0x6F, 0x07), 0);
    qxtest::ForegroundProgram svc;
    ASSERT_TRUE(svc.start(QXSDNSVC_PROGRAM, {}, root.path() + "/svc.out"));
    // Waits up to 500 * 10 ms = 5 seconds. The service needs about two: one between the polls for
    // the two records and one for the pause before the command.
    for (int i = 0; i < 500 && recorded().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));   // two more polls
    EXPECT_EQ(svc.stop(), 0);
    // A second run would have added a second line, so this also shows that the request at T was
    // ignored and the other one was not taken twice.
    EXPECT_EQ(recorded(), "[-t][15][-r][now]\n");
    EXPECT_EQ(qxtest::readFile(root.path() + "/svc.out"), "");
}

// The status keeps the service manager from starting it again and again.
TEST_F(Shutdown, WithoutAControllerTheServiceEndsForGood)
{
    qxmcusim::State st;
    st.present = false;
    ASSERT_EQ(qxmcusim::store(st), 0);
    ASSERT_EQ(write(T + 1, 3, 0x6F, 0x07), 0);
    qxtest::ForegroundProgram svc;
    ASSERT_TRUE(svc.start(QXSDNSVC_PROGRAM, {}, root.path() + "/svc.out"));
    EXPECT_EQ(svc.wait(5000), QX_EXIT_NO_HARDWARE);
    EXPECT_EQ(recorded(), "");
}

}   // namespace
