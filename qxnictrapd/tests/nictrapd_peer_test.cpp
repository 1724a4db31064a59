// qxnictrapd as it runs: in the foreground under a fixture root, its trap
// sent through the real snmptrap to a private snmptrapd, and its shared
// objects gone after SIGTERM.
#include "NICParameters.h"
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

pid_t startDaemon()
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("QX_FOREGROUND", "1", 1);
        execl(QXNICTRAPD_PATH, "qxnictrapd", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

bool waitExit(pid_t pid, int* status, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (waitpid(pid, status, WNOHANG) == pid)
            return true;
        usleep(20000);
    }
    return false;
}

TEST(NicTrapDaemonPeer, ThresholdTrapReachesSnmptrapdAndSigtermCleansUp)
{
    QX_REQUIRE(nictest::enterPrivateIpc(), "no private IPC namespace");
    QX_REQUIRE(access("/usr/bin/snmptrap", X_OK) == 0, "snmptrap is not installed");
    nictest::NicRoot root;
    qxharness::PrivateSnmptrapd trapd;
    ASSERT_TRUE(trapd.start());

    root.dev(nictest::devLine("eth0", 1000, 10, 0, 2000, 20, 12));
    // Sampling 30 s and processing 1 minute: the check runs at the third tick.
    root.cfg("[PollTime]\nTrapPollTime=30\nTrapProcTime=1\n[Threshold]\nTxError=10 0 0.0\n");
    root.write("/usr/qxserver/etc/qxtraps.cfg", "127.0.0.1:" + std::to_string(trapd.port()) + " public\n");
    ASSERT_EQ(symlink("/usr/bin/snmptrap", root.file("/usr/bin/snmptrap").c_str()), 0);

    uint32_t before = uptime();
    pid_t pid = startDaemon();
    ASSERT_GT(pid, 0);
    // SIGINT only logs, and cuts the tick's sleep short: the test need not
    // wait out the minute.
    std::string line;
    bool got = false;
    for (int i = 0; i < 200 && !got; ++i) {
        usleep(50000);
        kill(pid, SIGINT);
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
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(waitExit(pid, &status, 5000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(shmget(key, 0, 0), -1);
    EXPECT_EQ(semget(key, 0, 0), -1);
}

TEST(NicTrapDaemonPeer, SecondStartIsRefused)
{
    QX_REQUIRE(nictest::enterPrivateIpc(), "no private IPC namespace");
    nictest::NicRoot root;
    root.dev(nictest::devLine("eth0", 1000, 10, 0, 2000, 20, 0));
    pid_t first = startDaemon();
    ASSERT_GT(first, 0);
    // Wait until the first holds its block.
    key_t key = nic_parm_key();
    for (int i = 0; i < 100 && shmget(key, 0, 0) == -1; ++i)
        usleep(20000);
    ASSERT_NE(shmget(key, 0, 0), -1);
    pid_t second = startDaemon();
    int status = 0;
    ASSERT_TRUE(waitExit(second, &status, 5000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    kill(first, SIGTERM);
    ASSERT_TRUE(waitExit(first, &status, 5000));
    EXPECT_EQ(shmget(key, 0, 0), -1);
}

} // namespace
