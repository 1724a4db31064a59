// The daemon's pass in-process: latches against a sequence of fillings, the
// event record as the event log keeps it, the pass timing, and drives whose
// files fail.
#include "vcptrapd.h"

#include "qxevtapi.h"
#include "qxevtsim.h"
#include "qxpaths.h"
#include "vcptest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <syslog.h>
#include <vector>

using vcptest::dev;

namespace {

std::vector<EvtStruct> events()
{
    std::vector<EvtStruct> out;
    int count = 0;
    if (QXEL_GetNumberOfEvents(&count) != QXEL_SUCCESS)
        return out;
    for (int row = 0; row < count; ++row) {
        EvtStruct e;
        if (QXEL_ReadEventLogEntry(row, &e) == QXEL_SUCCESS)
            out.push_back(e);
    }
    return out;
}

class VcpDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vcptest::prepareFiles(root));
        qxtest::makeDirs(root.path() + kPlatformDir);
        ASSERT_TRUE(sf.Open(fileLock.c_str()));
    }
    void TearDown() override
    {
        qxevtsim::setFailure(qxevtsim::FAIL_NONE);
        sf.Close();
    }

    // Drives /data (and /home) on SCSI disks of 1000 blocks of 4 KB.
    void drives(bool two = false)
    {
        root.write("/etc/mtab",
                   std::string("/dev/sda1 /data ext4 rw 0 0\n") + (two ? "/dev/sdb1 /home ext4 rw 0 0\n" : ""));
        probe.node("/dev/sda1", dev(8, 1));
        probe.node("/dev/sdb1", dev(8, 17));
        fill("/data", 50);
        fill("/home", 50);
    }
    void fill(const std::string& mount, int pct)
    {
        probe.mount(mount, mount == "/data" ? dev(8, 1) : dev(8, 17), 4096, 1000,
                    static_cast<uint64_t>(1000 - pct * 10));
    }
    std::string var() { return root.read("/var/qxserver/volcap/qxvolcap.var"); }

    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
    vcptest::FakeProbe probe;
};

TEST_F(VcpDaemon, EventRecordBytesAndMountPointText)
{
    Sel s = buildCapacityEvent(90, VCP_EVENT_WARNING, 85);
    const unsigned char want[16] = {0, 0, 2, 0, 0, 0, 0, 0x21, 0, 2, 0xD2, 0, 7, 0x21, 90, 85};
    EXPECT_EQ(memcmp(&s, want, 16), 0);

    ASSERT_TRUE(SendTrap("/data", 96, VCP_EVENT_CRITICAL, 95));
    std::vector<EvtStruct> e = events();
    ASSERT_EQ(e.size(), 1u);
    const Sel& r = e[0].selEntry;
    EXPECT_EQ(r.recordType, 2);
    uint32_t stamp = r.timestamp;   // packed: copied before a reference binds to it
    EXPECT_NE(stamp, 0u);           // the log stamps a record written with 0
    EXPECT_EQ(r.generatorId, 0x21);
    EXPECT_EQ(r.eventVersion, 2);
    EXPECT_EQ(r.sensorType, 0xD2);
    EXPECT_EQ(r.eventTrigger, 7);
    EXPECT_EQ(r.eventData1, 0x22);
    EXPECT_EQ(r.eventData2, 96);
    EXPECT_EQ(r.eventData3, 95);
    EXPECT_STREQ(e[0].szAddString, "/data");
}

TEST_F(VcpDaemon, LatchesFollowTheFilling)
{
    struct Step {
        int pct;
        int event;   // eventData1 written at this test, 0 for none
        int lo, warn, crit;
    } steps[] = {
        {50, 0, 0, 0, 0},
        {90, VCP_EVENT_WARNING, 1, 1, 0},
        {92, 0, 1, 1, 0},
        {96, VCP_EVENT_CRITICAL, 1, 1, 1},
        {90, 0, 1, 1, 0},   // only the critical latch falls
        {96, VCP_EVENT_CRITICAL, 1, 1, 1},
        {85, 0, 1, 1, 0},   // equal to Warn: neither raised nor cleared
        {80, 0, 1, 0, 0},
        {86, VCP_EVENT_WARNING, 1, 1, 0},
        {60, 0, 0, 0, 0},
        {71, VCP_EVENT_LOW, 1, 0, 0},
        {50, 0, 0, 0, 0},
        {99, VCP_EVENT_CRITICAL, 1, 1, 1},   // a jump writes the critical event alone
    };
    cfgInfo cfg = {1, 1, 1440, 70, 85, 95};
    sharedInfo shared = {0, 0, 0, 0, 0};
    size_t seen = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pct);
        drvSample sample = {1, 1000, 1000 - s.pct * 10, s.pct * 10};
        EvaluateSendingTrap("/data", &sample, &shared, &cfg);
        std::vector<EvtStruct> e = events();
        if (s.event == 0) {
            EXPECT_EQ(e.size(), seen);
        } else {
            ASSERT_EQ(e.size(), seen + 1);
            EXPECT_EQ(e.back().selEntry.eventData1, s.event);
            EXPECT_EQ(e.back().selEntry.eventData2, s.pct);
            int threshold = s.event == VCP_EVENT_LOW ? 70 : s.event == VCP_EVENT_WARNING ? 85 : 95;
            EXPECT_EQ(e.back().selEntry.eventData3, threshold);
        }
        seen = e.size();
        EXPECT_EQ(shared.nLoThresholdMet, s.lo);
        EXPECT_EQ(shared.nWarnThresholdMet, s.warn);
        EXPECT_EQ(shared.nCritThresholdMet, s.crit);
    }
}

TEST_F(VcpDaemon, RefusedEventLeavesTheLatchOpenForTheNextTest)
{
    cfgInfo cfg = {1, 1, 1440, 70, 85, 95};
    sharedInfo shared = {0, 0, 0, 0, 0};
    drvSample sample = {1, 1000, 100, 900};
    ASSERT_EQ(qxevtsim::setFailure(qxevtsim::FAIL_WRITE), 0);
    EvaluateSendingTrap("/data", &sample, &shared, &cfg);
    EXPECT_EQ(shared.nWarnThresholdMet, 0);
    EXPECT_EQ(shared.nLoThresholdMet, 0);
    EXPECT_TRUE(vcptest::logged("SendTrap() - event log write failed"));
    ASSERT_EQ(qxevtsim::setFailure(qxevtsim::FAIL_NONE), 0);
    EvaluateSendingTrap("/data", &sample, &shared, &cfg);
    EXPECT_EQ(shared.nWarnThresholdMet, 1);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].selEntry.eventData1, VCP_EVENT_WARNING);
}

// Which passes (1-based) take a sample and which make a threshold test.
// Each test finds the warning latch open again, so every test writes one event.
struct Timing {
    int poll, sample, enabled;
    std::vector<int> tests, samples;
};

TEST_F(VcpDaemon, APeriodOfNActsEveryNPasses)
{
    const Timing cases[] = {
        {3, 2, 1, {2, 5, 8}, {1, 3, 5, 7}},
        {1, 1, 1, {2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0, 0, 1, {2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {1, 1440, 0, {}, {1}},
        {30, 1440, 1, {2}, {1}},
    };
    drives();
    fill("/data", 90);
    for (const Timing& c : cases) {
        SCOPED_TRACE(std::to_string(c.poll) + "/" + std::to_string(c.sample));
        QXEL_ClearEventLog();
        unlink(fileVar.c_str());
        unlink((globalPath + "_data").c_str());
        root.write("/var/qxserver/volcap/qxvolcap.cfg", "[/data]\nTrapPollTime=" + std::to_string(c.poll) +
                                                            "\nHistSampleTime=" + std::to_string(c.sample) +
                                                            "\nTrapEnabled=" + std::to_string(c.enabled) + "\n");
        std::vector<int> tests, samples;
        int lastCount = 0;
        for (int pass = 1; pass <= 8; ++pass) {
            size_t before = events().size();
            ASSERT_TRUE(runPass());
            if (events().size() > before)
                tests.push_back(pass);
            int count = 0;
            GetHistStatus("/data", nullptr, nullptr, &count);
            if (count > lastCount)
                samples.push_back(pass);
            lastCount = count;
            sharedInfo s;
            ASSERT_EQ(ReadSharedVars("/data", &s), 0);
            s.nWarnThresholdMet = s.nLoThresholdMet = 0;
            ASSERT_EQ(WriteSharedVars("/data", &s), 0);
        }
        EXPECT_EQ(tests, c.tests);
        EXPECT_EQ(samples, c.samples);
    }
}

// The agent's set of the polling period takes effect at once: the next test
// comes at the 31st pass after a set of 30, then one every 30 passes.
TEST_F(VcpDaemon, PollTimeSetByTheAgentCountsFromTheSet)
{
    drives();
    fill("/data", 90);
    ASSERT_TRUE(runPass());
    ASSERT_EQ(WriteCFGPollTime("/data", 30), 0);
    std::vector<int> tests;
    for (int pass = 1; pass <= 61; ++pass) {
        size_t before = events().size();
        ASSERT_TRUE(runPass());
        if (events().size() > before)
            tests.push_back(pass);
        sharedInfo s;
        ASSERT_EQ(ReadSharedVars("/data", &s), 0);
        s.nWarnThresholdMet = s.nLoThresholdMet = 0;
        ASSERT_EQ(WriteSharedVars("/data", &s), 0);
    }
    EXPECT_EQ(tests, (std::vector<int>{31, 61}));
}

TEST_F(VcpDaemon, DisabledEventsOnlyRunThePollCountDown)
{
    drives();
    fill("/data", 99);
    root.write("/var/qxserver/volcap/qxvolcap.cfg", "[/data]\nTrapEnabled=0\n");
    root.write("/var/qxserver/volcap/qxvolcap.var", "[/data]\nVar=3 5 0 0 0\n");
    for (int pass = 0; pass < 5; ++pass)
        ASSERT_TRUE(runPass());
    EXPECT_TRUE(events().empty());
    EXPECT_NE(var().find("Var=0 0 0 0 0\n"), std::string::npos) << var();
}

TEST_F(VcpDaemon, FailedHistoryWriteStillTestsTheThreshold)
{
    drives(true);
    fill("/data", 90);
    // The history file's place is taken by a directory: every rewrite fails.
    qxtest::makeDirs(globalPath + "_data");
    root.write("/var/qxserver/volcap/qxvolcap.var", "[/data]\nVar=0 0 0 0 0\n");
    ASSERT_TRUE(runPass());
    EXPECT_TRUE(vcptest::logged("main() - Problem on saving to history"));
    std::vector<EvtStruct> e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_STREQ(e[0].szAddString, "/data");
    EXPECT_NE(var().find("[/data]\nVar=0 1439 1 1 0\n"), std::string::npos) << var();
    int count = 0;
    GetHistStatus("/home", nullptr, nullptr, &count);
    EXPECT_EQ(count, 1);   // the other drive carried on
}

TEST_F(VcpDaemon, ARunStateThatCannotBeReadStartsAfreshAtTheNextPass)
{
    drives(true);
    root.write("/var/qxserver/volcap/qxvolcap.var", "[/data]\nVar=broken\n[/home]\nVar=5 7 1 0 0\n");
    // Until the daemon mends it, no setting of that drive can be changed.
    EXPECT_EQ(WriteCFGPollTime("/data", 30), 1);
    ASSERT_TRUE(runPass());
    EXPECT_TRUE(vcptest::logged("main() - Problem on reading sharedvars file"));
    EXPECT_TRUE(vcptest::logged("main() - run state of drive /data started afresh"));
    // As after a start: a history sample now, the first test at the next pass.
    EXPECT_NE(var().find("[/data]\nVar=0 1439 0 0 0\n"), std::string::npos) << var();
    EXPECT_NE(var().find("[/home]\nVar=4 6 1 0 0\n"), std::string::npos) << var();
    int count = -1;
    GetHistStatus("/data", nullptr, nullptr, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(WriteCFGPollTime("/data", 30), 0);
    sharedInfo s;
    ASSERT_EQ(ReadSharedVars("/data", &s), 0);
    EXPECT_EQ(s.nTrapPollTimeRemaining, 30);
}

TEST_F(VcpDaemon, FullDiskForTheRunStateIsLoggedAndThePassGoesOn)
{
    drives(true);
    // No run state can be stored: its place is a directory.
    qxtest::makeDirs(fileVar);
    ASSERT_TRUE(runPass());
    EXPECT_TRUE(vcptest::logged("main() - Problem on saving sharedvars"));
    int count = 0;
    GetHistStatus("/home", nullptr, nullptr, &count);
    EXPECT_EQ(count, 1);
}

TEST_F(VcpDaemon, DriveWithoutCapacityGetsNoSampleButItsPeriodsRestart)
{
    drives();
    probe.unmount("/data");
    ASSERT_TRUE(runPass());
    int count = -1;
    GetHistStatus("/data", nullptr, nullptr, &count);
    EXPECT_EQ(count, 0);
    EXPECT_NE(var().find("[/data]\nVar=0 1439 0 0 0\n"), std::string::npos) << var();
}

// A SIGHUP that arrives during a pass is logged and ends the next sleep at once.
TEST(VcpDaemonSignals, SignalDuringAPassCutsTheNextSleepShort)
{
    qxtest::LogCapture capture;
    sigset_t before;
    sigprocmask(SIG_SETMASK, nullptr, &before);
    install_signal_handlers();
    raise(SIGHUP);   // held back: as if during a pass
    raise(SIGQUIT);
    EXPECT_FALSE(vcptest::logged("Signal SIGHUP received"));
    time_t start = time(nullptr);
    sleepBetweenPasses(30);
    EXPECT_LT(time(nullptr) - start, 5);
    EXPECT_FALSE(handlePendingSignals());   // neither of them ends the daemon
    EXPECT_TRUE(vcptest::logged("Signal SIGHUP received"));
    EXPECT_TRUE(vcptest::logged("Signal SIGQUIT received"));
    ASSERT_FALSE(qxtest::LogCapture::lines().empty());
    EXPECT_EQ(qxtest::LogCapture::lines()[0].first, LOG_DAEMON | LOG_INFO);
    size_t lines = qxtest::LogCapture::lines().size();
    handlePendingSignals();   // each signal is logged once
    EXPECT_EQ(qxtest::LogCapture::lines().size(), lines);
    signal(SIGHUP, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGABRT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

}   // namespace
