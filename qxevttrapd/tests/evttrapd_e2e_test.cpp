// The event trap daemon as it runs: records written into the simulated
// event log reach private snmptrapd instances through the real snmptrap.
#include "fixture.h"

#include "qxevtapi.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "snmp_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using evttest::ENTERPRISE;

class EvtTrapDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        QX_REQUIRE_SNMPTRAPD();
        qxtest::makeDirs(root.path() + "/usr/bin");
        ASSERT_EQ(symlink(kSnmptrapProgram, (root.path() + kSnmptrapProgram).c_str()), 0);
        evttest::installEventSpec(root);
        ASSERT_TRUE(first.start()) << first.error();
    }

    static std::string destination(const qxharness::PrivateSnmptrapd& trapd)
    {
        return "127.0.0.1:" + std::to_string(trapd.port()) + " public\n";
    }

    // The variables of a trap line, in order, each "TYPE: value".
    static void expectVariables(const std::string& line, const std::vector<std::string>& values)
    {
        size_t from = line.find("vars:");
        ASSERT_NE(from, std::string::npos) << line;
        for (const std::string& v : values) {
            std::string part = std::string(ENTERPRISE) + " = " + v;
            size_t at = line.find(part, from);
            EXPECT_NE(at, std::string::npos) << part << "\n in " << line;
            if (at != std::string::npos)
                from = at + part.size();
        }
    }

    std::string output() const { return root.path() + "/daemon.out"; }
    std::string daemonOutput() const { return "\n--- daemon output ---\n" + root.read("/daemon.out"); }

    qxtest::FixtureRoot root;
    qxharness::PrivateSnmptrapd first;
    qxtest::ForegroundProgram daemon;
};

TEST_F(EvtTrapDaemon, RecordsBecomeTrapsBackToBackAndQuietOnesSendNothing)
{
    // A destination that fails comes first; the good one must still get every trap.
    root.write(kTrapDestinationFile, "# managers\n127.0.0.1:0 public\n" + destination(first));
    using evttest::record;
    for (unsigned char t = 0x55; t < 0x58; ++t)
        ASSERT_EQ(evttest::write(record(t, 1, 0x6F, 0x00)), 0);                                      // no text
    ASSERT_EQ(evttest::write(record(0x01, 0x30, 0x01, 0x50, 40, 45)), 0);                            // trap 1001
    ASSERT_EQ(evttest::write(record(0x0C, 0x80, 0x6F, 0x00)), 0);                                    // SnmpTrap=0
    ASSERT_EQ(evttest::write(record(evttest::TEST_SENSOR, 1, evttest::SENSOR_SPECIFIC, 0x00)), 0);   // no TrapID
    // The last one as the demo writes it, through the platform tool.
    qxharness::ProcessResult added =
        qxharness::runProcess({qxtest::builtProgram("platform/qxplatform/qxplatform"), "sel", "add", "type=0x08",
                               "number=0x70", "trigger=0x6F", "data1=0x01"});
    ASSERT_EQ(added.status, 0) << added.err;

    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(daemon.start(qxtest::builtProgram("qxevttrapd/qxevttrapd"), {}, output(), first.clientEnvironment()));
    std::string last;
    // Well within one sleep period of 30 s: the records without text did not delay it.
    ASSERT_TRUE(first.waitForTrap("specific=.1042 ", 5000, &last)) << first.logText() << daemonOutput();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    std::vector<std::string> traps = first.traps();
    // The quiet records came before the last one: had they sent anything, it would be here.
    ASSERT_EQ(traps.size(), 2u) << first.logText();
    EXPECT_EQ(
        traps[0].rfind("V1TRAP enterprise=.1.3.6.1.4.1.47319.2.23.9 agent=127.0.0.1 generic=6 specific=.1001 ", 0), 0u)
        << traps[0];
    expectVariables(traps[0], {"STRING: \"[Baseboard Temp]\"", "INTEGER: 40", "INTEGER: 45",
                               "STRING: \"Temperature %1 fell below its lower non-critical threshold: "
                               "reading %2, threshold %3 degrees C\""});
    EXPECT_EQ(last.rfind("V1TRAP enterprise=.1.3.6.1.4.1.47319.2.23.9 agent=127.0.0.1 generic=6 specific=.1042 ", 0),
              0u)
        << last;
    expectVariables(last, {"STRING: \"[Power Supply 1]\"", "STRING: \"Power supply %1 failed\""});

    EXPECT_EQ(daemon.stop(), 0);
}

TEST_F(EvtTrapDaemon, HangupReReadsTheDestinationsAndWakesTheSleepingDaemon)
{
    qxharness::PrivateSnmptrapd second;
    ASSERT_TRUE(second.start()) << second.error();
    root.write(kTrapDestinationFile, destination(first));
    using evttest::record;
    ASSERT_EQ(evttest::write(record(0xC9, 0, 0x6F, 0x07)), 0);
    ASSERT_TRUE(daemon.start(qxtest::builtProgram("qxevttrapd/qxevttrapd"), {}, output(), first.clientEnvironment()));
    // Once this trap is out, the log is drained and the daemon sleeps.
    ASSERT_TRUE(first.waitForTrap("specific=.1071 ", 5000)) << first.logText() << daemonOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    root.write(kTrapDestinationFile, destination(second));
    ASSERT_EQ(evttest::write(record(0x08, 0x71, 0x6F, 0x02)), 0);
    ASSERT_EQ(evttest::write(record(0x55, 1, 0x6F, 0x00)), 0);
    ASSERT_EQ(evttest::write(record(0x08, 0x71, 0x6F, 0x03)), 0);
    auto woken = std::chrono::steady_clock::now();
    daemon.signal(SIGHUP);
    ASSERT_TRUE(second.waitForTrap("specific=.1044 ", 5000)) << second.logText() << daemonOutput();
    EXPECT_LT(std::chrono::steady_clock::now() - woken, std::chrono::seconds(5));
    std::vector<std::string> traps = second.traps();
    ASSERT_EQ(traps.size(), 2u) << second.logText();
    EXPECT_NE(traps[0].find(" specific=.1043 "), std::string::npos) << traps[0];
    EXPECT_EQ(first.traps().size(), 1u) << first.logText();

    // A SIGHUP never ends the daemon; SIGTERM does, cleanly.
    EXPECT_EQ(daemon.stop(), 0);
}

}   // namespace
