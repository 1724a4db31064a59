// The daemon's ticks, counted in ticks rather than wall time, over a fixture
// /proc/net/dev, with a stand-in snmptrap that records what it was asked to send.
#include "nictrapd.h"

#include "NICParameters.h"
#include "qxpaths.h"
#include "SharedMemory.h"
#include "Semaphore.h"
#include "daemonkit.h"
#include "nictest.h"
#include "trapsend.h"

#include <sys/ipc.h>
#include <sys/stat.h>

#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<int> sleeps;
void recordSleep(int seconds)
{
    sleeps.push_back(seconds);
}

class Daemon {
public:
    explicit Daemon(const nictest::NicRoot& r) : root(r)
    {
        // The stand-in appends one line per run: its arguments after "--".
        root.write(kSnmptrapProgram, "#!/bin/sh\nwhile [ \"$1\" != \"--\" ]; do shift; done; shift\n"
                                     "echo \"$*\" >> \"$0.log\"\n"
                                     "case \"$1\" in fail*) exit 1;; esac\nexit 0\n");
        chmod(root.file(kSnmptrapProgram).c_str(), 0755);
        root.write(kTrapDestinationFile, "fail.example public\n127.0.0.1 public\n");
        shm.reset(new SharedMemory(static_cast<int>(sizeof(NICParametersInfo)), IPC_CREAT | 0600));
        sem.reset(new Semaphore(1, IPC_CREAT | 0600, true));
        nic.reset(new NICParameters(false));
        shm_parm = shm.get();
        sem_parm = sem.get();
        nic_parm = nic.get();
        parse_trap_notification_file();
        sleeps.clear();
    }
    ~Daemon()
    {
        shm_parm = shm.get();
        sem_parm = sem.get();
        nic_parm = nic.get();
        qxRecordSignal(SIGTERM);
        handlePendingSignals();
        shm_parm = nullptr;
        sem_parm = nullptr;
        nic_parm = nullptr;
    }
    // One line per snmptrap run: "HOST ENTERPRISE AGENT GENERIC SPECIFIC UPTIME ..."
    std::vector<std::string> sent() const
    {
        std::vector<std::string> lines;
        std::istringstream in(root.read("/usr/bin/snmptrap.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    const nictest::NicRoot& root;
    std::unique_ptr<SharedMemory> shm;
    std::unique_ptr<Semaphore> sem;
    std::unique_ptr<NICParameters> nic;
};

class NicTrapDaemon : public ::testing::Test {
protected:
    void SetUp() override { QX_REQUIRE(nictest::enterPrivateIpc(), "no private IPC namespace"); }
};

TEST_F(NicTrapDaemon, CountThresholdSendsToEveryDestinationAtEachCheck)
{
    nictest::NicRoot root;
    root.dev(nictest::devLine("eth0", 1000, 10, 0, 2000, 20, 12));
    root.cfg("[Threshold]\nTxError=10 0 0.0\n");
    Daemon d(root);

    runNicTrapLoop(recordSleep, 26);
    std::vector<std::string> lines = d.sent();
    ASSERT_EQ(lines.size(), 4u);   // two checks, two destinations each; the failing one does not stop the other
    EXPECT_EQ(lines[0].rfind("fail.example .1.3.6.1.4.1.47319.2.23 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("127.0.0.1 .1.3.6.1.4.1.47319.2.23 ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" 6 16386 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(".1.3.6.1.4.1.47319.2.23 i 21 .1.3.6.1.4.1.47319.2.23 s Adapter 0 current absolute "
                            "value is 12 when threshold is 10"),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(std::vector<int>(sleeps.begin(), sleeps.begin() + 3), (std::vector<int>{5, 5, 5}));
}

TEST_F(NicTrapDaemon, ChecksComeAtTheirTicks)
{
    nictest::NicRoot root;
    root.dev(nictest::devLine("eth0", 1000, 10, 0, 2000, 20, 12));
    root.cfg("[Threshold]\nTxError=10 0 0.0\n");
    Daemon d(root);
    // Sampling 5 s, processing 1 min: the first check at 60 s (tick 12), then
    // every 65 s (13 ticks): checks at ticks 12, 25 and 38.
    runNicTrapLoop(recordSleep, 38);
    EXPECT_EQ(d.sent().size(), 2u * 2u);
    runNicTrapLoop(recordSleep, 1);   // a new loop starts its schedule again
    EXPECT_EQ(d.sent().size(), 2u * 2u);

    // Processing changed to 2 minutes through the block: checks 125 s apart.
    nictest::NicRoot root2;
    root2.dev(nictest::devLine("eth0", 1000, 10, 0, 2000, 20, 12));
    root2.cfg("[PollTime]\nTrapProcTime=2\n[Threshold]\nTxError=10 0 0.0\n");
    Daemon d2(root2);                  // the program's objects are now d2's
    runNicTrapLoop(recordSleep, 50);   // checks at ticks 24 and 49
    EXPECT_EQ(d2.sent().size(), 2u * 2u);
}

TEST_F(NicTrapDaemon, AllThresholdsZeroSendsNothingButRewritesTheFile)
{
    nictest::NicRoot root;
    root.dev(nictest::devLine("eth0", 1000, 10, 99, 2000, 20, 99));
    Daemon d(root);
    runNicTrapLoop(recordSleep, 30);
    EXPECT_TRUE(d.sent().empty());
    std::string cfg = root.cfg();
    EXPECT_NE(cfg.find("TxError=0 0 0.00"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("TrapPollTime=5"), std::string::npos) << cfg;
}

TEST_F(NicTrapDaemon, DeltaTrapsFireForErrorsBetweenChecks)
{
    nictest::NicRoot root;
    root.dev(nictest::devLine("eth0", 1000, 10, 0, 2000, 20, 5));
    root.cfg("[Threshold]\nTxError=0 2 0.0\n");
    Daemon d(root);
    runNicTrapLoop(recordSleep, 13);   // first check: the baseline moves to 5
    size_t first = d.sent().size();
    root.dev(nictest::devLine("eth0", 1000, 10, 0, 2000, 20, 8));
    runNicTrapLoop(recordSleep, 13);   // second check: 3 new errors
    std::vector<std::string> lines = d.sent();
    ASSERT_GT(lines.size(), first);
    EXPECT_NE(lines.back().find("Adapter 0 current delta value is 3 when threshold is 2"), std::string::npos)
        << lines.back();
    runNicTrapLoop(recordSleep, 13);   // no new errors: no delta trap
    EXPECT_EQ(d.sent().size(), lines.size());
}

TEST_F(NicTrapDaemon, PeriodsBelowOneDoNotSpin)
{
    nictest::NicRoot root;
    root.dev(nictest::devLine("eth0", 1000, 10, 0, 2000, 20, 0));
    Daemon d(root);
    d.nic->setSamplingThreshold(0);
    // The block refuses nothing; the daemon treats 0 as one second.
    runNicTrapLoop(recordSleep, 1);
    ASSERT_FALSE(sleeps.empty());
    EXPECT_GE(sleeps[0], 1);
}

// After the first sleep the manager raises sampling to the largest value the
// block accepts.
void raiseSamplingAfterFirstSleep(int seconds)
{
    if (sleeps.empty())
        nic_parm->setSamplingThreshold(INT_MAX);
    sleeps.push_back(seconds);
}

TEST_F(NicTrapDaemon, LargestSamplingPeriodKeepsTheChecksComing)
{
    nictest::NicRoot root;
    root.dev(nictest::devLine("eth0", 1000, 10, 0, 2000, 20, 12));
    root.cfg("[Threshold]\nTxError=10 0 0.0\n");
    Daemon d(root);
    // Elapsed 5 s when INT_MAX is added at tick 1: the checks then run at
    // ticks 2 and 4, as the sum never wraps below the period.
    runNicTrapLoop(raiseSamplingAfterFirstSleep, 5);
    EXPECT_EQ(sleeps, (std::vector<int>{5, INT_MAX, INT_MAX, INT_MAX, INT_MAX}));
    EXPECT_EQ(d.sent().size(), 2u * 2u);
}

TEST_F(NicTrapDaemon, TerminateRemovesTheSharedObjects)
{
    nictest::NicRoot root;
    root.dev(nictest::devLine("eth0", 1000, 10, 0, 2000, 20, 0));
    Daemon d(root);
    int shmId = d.shm->getSegmentID();
    int semId = d.sem->getSemaphoreID();
    qxtest::LogCapture logs;
    qxRecordSignal(SIGTERM);
    EXPECT_EQ(runNicTrapLoop(recordSleep, 5), 0);
    struct shmid_ds ds;
    EXPECT_EQ(shmctl(shmId, IPC_STAT, &ds), -1);
    EXPECT_EQ(semctl(semId, 0, GETVAL), -1);
    ASSERT_FALSE(qxtest::LogCapture::lines().empty());
    EXPECT_EQ(qxtest::LogCapture::lines().back().second, "done.\n");
}

TEST_F(NicTrapDaemon, SecondDaemonIsRefused)
{
    nictest::NicRoot root;
    qxtest::LogCapture logs;
    ASSERT_TRUE(qxClaimInstance("qxnictrapd", NICTRAPD_LOCK_PATH));
    pid_t child = fork();
    if (child == 0)
        _exit(qxClaimInstance("qxnictrapd", NICTRAPD_LOCK_PATH) ? 0
              : !qxtest::LogCapture::lines().empty() &&
                      qxtest::LogCapture::lines().back().second == "error: qxnictrapd is already running\n"
                  ? 3
                  : 4);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
}

}   // namespace
