// qxnictrapd as it runs: in the foreground under a fixture root, its trap
// sent through the real snmptrap to a private snmptrapd, and its shared
// objects gone after SIGTERM.
#include "NICParameters.h"
#include "qxpaths.h"
#include "SharedMemory.h"
#include "nictest.h"
#include "snmp_peer.h"
#include "trapsend.h"

#include <csignal>
#include <cstdlib>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(NicTrapDaemonPeer, ThresholdTrapReachesSnmptrapdAndSigtermCleansUp)
{
    QX_REQUIRE(nictest::enterPrivateIpc(), "no private IPC namespace");
    QX_REQUIRE(access(kSnmptrapProgram, X_OK) == 0, "snmptrap is not installed");
    nictest::NicRoot root;
    qxharness::PrivateSnmptrapd trapd;
    ASSERT_TRUE(trapd.start());

    root.dev(nictest::devLine("eth0", 1000, 10, 0, 2000, 20, 12));
    // Sampling 30 s and processing 1 minute: the check runs at the third tick.
    root.cfg("[PollTime]\nTrapPollTime=30\nTrapProcTime=1\n[Threshold]\nTxError=10 0 0.0\n");
    root.write(kTrapDestinationFile, "127.0.0.1:" + std::to_string(trapd.port()) + " public\n");
    ASSERT_EQ(symlink(kSnmptrapProgram, root.file(kSnmptrapProgram).c_str()), 0);

    uint32_t before = uptime();
    qxtest::ForegroundProgram daemon;
    ASSERT_TRUE(daemon.start(QXNICTRAPD_PATH));
    // SIGINT only logs, and cuts the tick's sleep short: the test need not
    // wait out the minute.
    std::string line;
    bool got = false;
    for (int i = 0; i < 200 && !got; ++i) {
        usleep(50000);
        daemon.signal(SIGINT);
        got = trapd.waitForTrap("specific=.16386", 50, &line);
    }
    ASSERT_TRUE(got) << trapd.logText();
    uint32_t after = uptime();
    size_t at = line.find("uptime=");
    ASSERT_NE(at, std::string::npos) << line;
    unsigned long sent = strtoul(line.c_str() + at + 7, nullptr, 10);
    EXPECT_GE(sent, before) << line;
    EXPECT_LE(sent, after) << line;
    EXPECT_NE(line.find("enterprise=.1.3.6.1.4.1.47319.2.23 "), std::string::npos) << line;
    EXPECT_NE(line.find("generic=6 "), std::string::npos) << line;
    EXPECT_NE(line.find("21"), std::string::npos) << line;
    EXPECT_NE(line.find("Adapter 0 current absolute value is 12 when threshold is 10"), std::string::npos) << line;

    key_t key = nic_parm_key();
    ASSERT_NE(shmget(key, 0, 0), -1);
    ASSERT_NE(semget(key, 0, 0), -1);
    EXPECT_EQ(daemon.stop(), 0);
    EXPECT_EQ(shmget(key, 0, 0), -1);
    EXPECT_EQ(semget(key, 0, 0), -1);
}

TEST(NicTrapDaemonPeer, SecondStartIsRefused)
{
    QX_REQUIRE(nictest::enterPrivateIpc(), "no private IPC namespace");
    nictest::NicRoot root;
    root.dev(nictest::devLine("eth0", 1000, 10, 0, 2000, 20, 0));
    qxtest::ForegroundProgram first;
    ASSERT_TRUE(first.start(QXNICTRAPD_PATH));
    // Wait until the first holds its block.
    key_t key = nic_parm_key();
    for (int i = 0; i < 100 && shmget(key, 0, 0) == -1; ++i)
        usleep(20000);
    ASSERT_NE(shmget(key, 0, 0), -1);
    qxtest::ForegroundProgram second;
    ASSERT_TRUE(second.start(QXNICTRAPD_PATH));
    EXPECT_EQ(second.wait(5000), 1);
    ASSERT_NE(first.stop(), -1);
    EXPECT_EQ(shmget(key, 0, 0), -1);
}

}   // namespace
