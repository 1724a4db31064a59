// The software version inventory as a manager sees it through snmpd: the
// agent and the revision history service installed side by side in the
// fixture, the collector run against the simulated BIOS and IPMI
// controllers. /proc is a tree of the fixture whose exe links name the
// test's own children, so no other process can receive a signal.
#include "swvagt.h"

#include "fakeproc.h"
#include "fileio.h"
#include "qxipmsim.h"
#include "qxsysapisim.h"
#include "rootpath.h"
#include "snmp_peer.h"
#include "subtrees.h"
#include "swvtest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const std::string MIB = QX_SUBTREE_QXSWVAGT;

// A missing file, section or key reads as 0, so a history that was never written counts as empty.
int historyCount()
{
    return GetPrivateProfileInt("RHLog", "Count", 0, qxPath(kSwaHistoryFile).c_str());
}

// The walked rows below prefix, as oid suffix = value.
std::vector<std::string> rowsUnder(const qxharness::SnmpResult& walk, const std::string& prefix)
{
    // The dot added to the prefix keeps column 2 from also matching column 20. It stays in the
    // suffix: the row .5.1.1.2.0 under the prefix .5.1.1.2 comes out as ".0=e100.o".
    std::vector<std::string> out;
    for (const auto& row : walk.rows)
        if (row.oid.rfind(prefix + ".", 0) == 0)
            out.push_back(row.oid.substr(prefix.size()) + "=" + row.value);
    return out;
}

// Installs copies of the agent and the service under the fixture root, with a simulated system
// BIOS, a video BIOS and one controller. Each test starts the service itself, because the PID and
// the /proc link exist only once it runs.
class SwvThroughSnmpd : public ::testing::Test {
protected:
    void SetUp() override
    {
        swvtest::standardTree(root);
        bin = root.path() + "/usr/qxserver/bin";
        agent = bin + "/qxswvagt";
        ASSERT_TRUE(qxtest::copyProgram(QXSWVAGT_PROGRAM, agent));
        ASSERT_TRUE(qxtest::copyProgram(QXSWVSVC_PROGRAM, bin + "/qxswvsvc"));
        procs.link("self", agent);
        // addr1=32 is 0x20, the controller that firmware() changes; the collector asks at this
        // address and files the answer under name1.
        root.write(kSwaPollingFile, "[Polling]\nState=1\nTime=99\n[firmware]\nCount=1\naddr1=32\nname1=BMC\n");
        qxsysapisim::State bios;
        bios.values = {{"system-bios", "A08"}, {"video-bios", "V1"}};
        ASSERT_EQ(qxsysapisim::store(bios), 0);
        firmware(2, 15);
    }
    void TearDown() override { snmpd.stop(); }

    // Changes only the version of controller 0x20 and keeps the rest of the stored state. The
    // fixed revision 1 gives the letter B, so firmware(2, 15) is collected as B.02.15.
    void firmware(unsigned major, unsigned minor)
    {
        qxipmsim::State s;
        ASSERT_EQ(qxipmsim::load(s), 0);
        qxipmsim::setFirmware(s.controllers[0x20], 1, major, minor);
        ASSERT_EQ(qxipmsim::store(s), 0);
    }
    // Runs in the foreground so that the status is that of the collection itself: a collector that
    // forks returns 0 in the parent before the child has written anything. The library path is for
    // the IPMI library, which the collector loads at run time.
    int collect()
    {
        return qxtest::runProcess({QXSWVCLT_PROGRAM}, {{"QX_FOREGROUND", "1"}, {"LD_LIBRARY_PATH", QX_IPMAPI_DIR}})
            .status;
    }

    qxtest::FixtureRoot root;
    qxtest::FakeProcesses procs{root};
    qxharness::PrivateSnmpd snmpd;
    std::string bin, agent;
};

TEST_F(SwvThroughSnmpd, InventoryPollingAndOneRecordPerChange)
{
    QX_REQUIRE_SNMPD();
    qxtest::ForegroundProgram service;
    ASSERT_TRUE(service.start(bin + "/qxswvsvc", {}, "", {{"TZ", "UTC"}}));
    procs.link(std::to_string(service.pid()), bin + "/qxswvsvc");
    // The agent signals the PID recorded here, so a poll asked for before the service has written
    // it would fail.
    ASSERT_TRUE(root.waitFor(kSwaPollingFile, "PID=" + std::to_string(service.pid())));
    // The baseline must hold the old e100.o before the test changes the file; otherwise the new
    // file would become the baseline and no change would be seen.
    ASSERT_TRUE(root.waitFor(kSwaBaselineFile, "3=e100.o,"));
    ASSERT_EQ(collect(), 0);
    ASSERT_TRUE(snmpd.start({{MIB, agent}}, {{"QX_ROOT", root.path()}})) << snmpd.error();

    qxharness::SnmpResult walk = snmpd.walk(MIB);
    ASSERT_EQ(walk.status, 0) << walk.err;
    ASSERT_FALSE(walk.rows.empty());
    EXPECT_EQ(walk.rows[0].oid, MIB + ".1.1.0");
    EXPECT_EQ(rowsUnder(walk, MIB + ".3.1.1.2"),
              (std::vector<std::string>{".0=aic7xxx.o", ".1=megaraid.o", ".2=e100.o"}));
    // No SCSI BIOS is simulated, so the video BIOS takes row 1 and the controller row 2.
    EXPECT_EQ(rowsUnder(walk, MIB + ".4.1.1.4"), (std::vector<std::string>{".0=A08", ".1=V1", ".2=B.02.15"}));
    // The first collection had no earlier inventory to compare with, so it left no records.
    EXPECT_TRUE(rowsUnder(walk, MIB + ".5.1.1.2").empty());
    EXPECT_EQ(rowsUnder(walk, MIB + ".8"), (std::vector<std::string>{".0=99"}));

    // The polling time is stored as given; the service is told.
    qxharness::SnmpResult time = snmpd.set(MIB + ".8.0", 'i', "25");
    EXPECT_EQ(time.status, 0) << time.err;
    EXPECT_EQ(GetPrivateProfileInt("Polling", "Time", 0, qxPath(kSwaPollingFile).c_str()), 25);

    // A changed driver, a poll with the wrong and then the right guard.
    swvtest::module(root, "/lib/modules/2.4.2-2/kernel/drivers/net/e100.o", 650, 1000000700);
    qxharness::SnmpResult wrong = snmpd.set(MIB + ".9.0", 'i', "7");
    EXPECT_NE(wrong.status, 0);
    EXPECT_NE(wrong.err.find("wrongValue"), std::string::npos) << wrong.err;
    qxharness::SnmpResult poll = snmpd.set(MIB + ".9.0", 'i', std::to_string(kSwvGuardValue));
    EXPECT_EQ(poll.status, 0) << poll.err;
    ASSERT_TRUE(root.waitFor(kSwaHistoryFile, "Count=1"));
    // The new size must be in the baseline before the next poll. That second poll then finds
    // nothing changed and must add no record, which the final count of 2 checks.
    ASSERT_TRUE(root.waitFor(kSwaBaselineFile, "3=e100.o,650,"));
    poll = snmpd.set(MIB + ".9.0", 'i', std::to_string(kSwvGuardValue));
    EXPECT_EQ(poll.status, 0) << poll.err;

    // A changed controller firmware: one record; the video BIOS going away
    // moves nothing into a record.
    firmware(2, 16);
    ASSERT_EQ(collect(), 0);
    // Without the video BIOS, BMC moves from row 2 to row 1. The collector matches rows by name
    // and type, so the move is not taken for a change.
    qxsysapisim::State bios;
    bios.values = {{"system-bios", "A08"}};
    ASSERT_EQ(qxsysapisim::store(bios), 0);
    ASSERT_EQ(collect(), 0);

    walk = snmpd.walk(MIB + ".5");
    ASSERT_EQ(walk.status, 0) << walk.err;
    EXPECT_EQ(rowsUnder(walk, MIB + ".5.1.1.2"), (std::vector<std::string>{".0=e100.o", ".1=BMC"}));
    // This column is the last field of a history record: 3 on the driver's record, 4 on those the
    // collector writes.
    EXPECT_EQ(rowsUnder(walk, MIB + ".5.1.1.6"), (std::vector<std::string>{".0=3", ".1=4"}));
    // The driver's row shows the file before the change: 600 bytes, not the new 650, and 01:50
    // UTC, not the 01:58 that 1000000700 stands for. The controller's row shows the version after
    // it.
    EXPECT_EQ(rowsUnder(walk, MIB + ".5.1.1.8"), (std::vector<std::string>{".0=600 9/9/2001 01:50", ".1=B.02.16"}));
    EXPECT_EQ(historyCount(), 2);
    EXPECT_EQ(service.stop(), 0);
}

TEST_F(SwvThroughSnmpd, AgentsServiceAndCollectorWritingAtOnceLoseNoRecord)
{
    qxtest::ForegroundProgram service;
    ASSERT_TRUE(service.start(bin + "/qxswvsvc"));
    procs.link(std::to_string(service.pid()), bin + "/qxswvsvc");
    ASSERT_TRUE(root.waitFor(kSwaPollingFile, "PID=" + std::to_string(service.pid())));
    ASSERT_TRUE(root.waitFor(kSwaBaselineFile, "3=e100.o,"));
    ASSERT_EQ(collect(), 0);

    const int rounds = 8;
    // Two agents set the polling time and ask for polls; the driver grows
    // between the polls; the collector records a new firmware each run.
    auto agentLoop = [&](int who) {
        for (int i = 0; i < rounds; ++i) {
            // The results are not checked here; what counts is the state of the files once all the
            // writers are done.
            qxtest::runProcess({agent, "-s", MIB + ".8.0", "integer", std::to_string(40 + who)});
            qxtest::runProcess({agent, "-s", MIB + ".9.0", "integer", std::to_string(kSwvGuardValue)});
        }
    };
    std::thread a(agentLoop, 0), b(agentLoop, 1);
    std::thread driver([&] {
        // The sizes run from 601 to 608 with one fixed file time, so only the size tells the
        // versions apart.
        for (int i = 1; i <= rounds; ++i) {
            swvtest::module(root, "/lib/modules/2.4.2-2/kernel/drivers/net/e100.o", 600 + static_cast<size_t>(i),
                            1000000200);
            usleep(30000);
        }
    });
    int collected = 0;
    for (int i = 1; i <= rounds; ++i) {
        // The versions run from B.03.01 to B.03.08, each different from the one before, so every
        // run owes exactly one record.
        firmware(3, static_cast<unsigned>(i));
        collected += collect() == 0 ? 1 : 0;
    }
    a.join();
    b.join();
    driver.join();
    EXPECT_EQ(collected, rounds);
    // Let the service finish the polls asked for.
    ASSERT_TRUE(service.signal(SIGUSR2));
    usleep(300000);
    EXPECT_EQ(service.stop(), 0);

    const int count = historyCount();
    std::set<std::string> records;
    int firmwareRecords = 0, driverRecords = 0;
    for (int k = 0; k < count; ++k) {
        char value[256] = {0};
        GetPrivateProfileString("RHLog", std::to_string(k).c_str(), "", value, sizeof value,
                                qxPath(kSwaHistoryFile).c_str());
        // Keys must run from 0 to count - 1 without a gap; a gap would mean that one writer raised
        // the count over a record another had lost.
        ASSERT_NE(value[0], '\0') << "record " << k << " of " << count << " is missing";
        EXPECT_TRUE(records.insert(value).second) << "record " << k << " twice: " << value;
        std::string r = value;
        firmwareRecords += r.rfind("BMC,,,4,0,", 0) == 0;
        driverRecords += r.rfind("e100.o,", 0) == 0;
    }
    // The key just past the count must be absent, or a record was written that the count does not
    // cover.
    char beyond[16] = {0};
    GetPrivateProfileString("RHLog", std::to_string(count).c_str(), "", beyond, sizeof beyond,
                            qxPath(kSwaHistoryFile).c_str());
    EXPECT_STREQ(beyond, "");
    EXPECT_EQ(firmwareRecords, rounds);
    // Several sizes can pass between two polls and give a single record, so the number of driver
    // records has only a lower bound.
    EXPECT_GE(driverRecords, 1);
    EXPECT_EQ(firmwareRecords + driverRecords, count);
    const int time = GetPrivateProfileInt("Polling", "Time", 0, qxPath(kSwaPollingFile).c_str());
    // Either agent may write last, but the 99 of SetUp must be gone.
    EXPECT_TRUE(time == 40 || time == 41) << time;
}

}   // namespace
