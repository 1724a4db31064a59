// What the event trap daemon hands snmptrap, through a stand-in snmptrap in
// the fixture root that records its arguments: the exact vector of an event
// trap, the walk over the destinations, and the records that start nothing.
#include "evttrapd.h"

#include "daemonkit.h"
#include "fixture.h"
#include "trapsend.h"

#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using evttest::ENTERPRISE;

class EvtTrapStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        qxtest::installSnmptrapRecorder(root);
        evttest::installEventSpec(root);
        root.write(kTrapDestinationFile, "# three managers, the second one unreachable\n"
                                         "mgr1.example public\n"
                                         "unreachable.invalid public\n"
                                         "-Lf/tmp/owned secret\n");
        parse_trap_notification_file(TRAP_SENDER_EVENT);
        ASSERT_EQ(notifies.size(), 3u);
        capture.lines().clear();
    }
    void TearDown() override { notifies.clear(); }

    std::vector<std::string> recorded(int n) { return qxtest::recordedSnmptrap(root, n); }

    int runs() { return qxtest::recordedSnmptrapRuns(root); }

    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
};

TEST_F(EvtTrapStandIn, TemperatureEventGoesToEveryDestinationWithItsVariables)
{
    ASSERT_EQ(evttest::write(evttest::record(0x01, 0x31, 0x01, 0x50, 0x12, 0x34)), 0);
    ASSERT_EQ(forwardNextEvent(), EVENT_WITH_TEXT);
    ASSERT_EQ(runs(), 3);

    const std::string E = ENTERPRISE;
    const std::vector<std::string> variables = {
        E, "s", "[Processor 1 Temp]",
        E, "i", "18",
        E, "i", "52",
        E, "s", "Temperature %1 fell below its lower non-critical threshold: reading %2, threshold %3 degrees C"};
    const char* hosts[][2] = {
        {"mgr1.example", "public"}, {"unreachable.invalid", "public"}, {"-Lf/tmp/owned", "secret"}};
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        std::vector<std::string> args = recorded(run);
        ASSERT_EQ(args.size(), 11u + variables.size());   // the time stamp is the 11th
        // -c carries the community and -- ends the options: the hostile
        // third host stays an operand.
        const std::vector<std::string> fixed = {
            "-v", "1", "-c", hosts[run][1], "--", hosts[run][0], E, qxtest::hostNameAddress(), "6", "1001"};
        EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 10), fixed);
        EXPECT_EQ(args[10].find_first_not_of("0123456789"), std::string::npos) << args[10];
        EXPECT_EQ(std::vector<std::string>(args.begin() + 11, args.end()), variables);
    }
    // The failing destination is reported by its status only.
    EXPECT_TRUE(evttest::logged(LOG_WARNING, "system() failed (512)"));
    EXPECT_EQ(evttest::warnings(), 1);
}

TEST_F(EvtTrapStandIn, RecordsThatYieldNoTrapStartNothing)
{
    using evttest::record;
    const Sel quiet[] = {
        record(0x0C, 0x80, 0x6F, 0x00),                                    // SnmpTrap=0
        record(evttest::TEST_SENSOR, 1, evttest::SENSOR_SPECIFIC, 0x00),   // no TrapID
        record(evttest::TEST_SENSOR, 1, evttest::SENSOR_SPECIFIC, 0x02),   // TrapID without a dot
        record(0x55, 1, 0x6F, 0x00),                                       // kind without text
    };
    for (const Sel& s : quiet)
        ASSERT_EQ(evttest::write(s), 0);
    const NextEvent expected[] = {EVENT_WITH_TEXT, EVENT_WITH_TEXT, EVENT_WITH_TEXT, EVENT_WITHOUT_TEXT,
                                  NO_UNSEEN_EVENT};
    for (NextEvent e : expected)
        EXPECT_EQ(forwardNextEvent(), e);
    EXPECT_EQ(runs(), 0);
    EXPECT_TRUE(evttest::logged(LOG_WARNING, "Malformed TrapID (1001)"));
    EXPECT_EQ(evttest::warnings(), 1);
}

TEST_F(EvtTrapStandIn, DaemonForwardsRecordsBackToBackPastRecordsWithoutText)
{
    root.write(kTrapDestinationFile, "mgr1.example public\n");
    parse_trap_notification_file(TRAP_SENDER_EVENT);
    using evttest::record;
    ASSERT_EQ(evttest::write(record(0x55, 1, 0x6F, 0x00)), 0);
    ASSERT_EQ(evttest::write(record(0x08, 0x70, 0x6F, 0x01)), 0);
    ASSERT_EQ(evttest::write(record(0x56, 1, 0x6F, 0x00)), 0);
    ASSERT_EQ(evttest::write(record(0x57, 1, 0x6F, 0x00)), 0);
    ASSERT_EQ(evttest::write(record(0x08, 0x71, 0x6F, 0x03)), 0);

    qxClearSignals();
    install_signal_handlers();
    pthread_t loop = pthread_self();
    std::thread watcher([this, loop] {
        // Both traps must be out well within one sleep period.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (runs() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pthread_kill(loop, SIGTERM);
    });
    EXPECT_EQ(runEventTrapDaemon(), 0);
    watcher.join();
    signal(SIGHUP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    qxClearSignals();

    ASSERT_EQ(runs(), 2);
    EXPECT_EQ(recorded(0)[9], "1042");
    EXPECT_EQ(recorded(1)[9], "1044");
    EXPECT_EQ(recorded(1).back(), "Power supply %1 lost its input");
}

}   // namespace
