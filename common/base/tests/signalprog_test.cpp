// Signals by executable. /proc is a tree of the fixture whose exe links
// name the programs the test started, so only the test's own children can
// ever receive a signal.
#include "signalprog.h"

#include "fakeproc.h"
#include "qxtest.h"

#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

class SignalProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin = root.file("/usr/qxserver/bin/x");
        bin = bin.substr(0, bin.rfind('/'));
        procs.link("self", bin + "/qxcaller");
    }

    qxtest::FixtureRoot root;
    qxtest::FakeProcesses procs{root};
    std::string bin;
};

TEST_F(SignalProgram, OnlyTheProgramBesideTheCallerGetsTheSignal)
{
    pid_t nic = procs.start(bin + "/qxnictrapd");
    pid_t evt = procs.start(bin + "/qxevttrapd");
    pid_t stranger = procs.start(root.path() + "/opt/other/qxnictrapd");
    pid_t cousin = procs.start(bin + "/qxnictrapd.old");
    ASSERT_GT(nic, 0);
    ASSERT_GT(evt, 0);
    ASSERT_GT(stranger, 0);
    ASSERT_GT(cousin, 0);
    qxtest::makeDirs(root.path() + "/proc/net");         // not a process
    qxtest::makeDirs(root.path() + "/proc/999999999");   // a process without exe link

    EXPECT_EQ(qxSignalProgram("qxnictrapd", SIGHUP), 1);
    EXPECT_EQ(procs.endedBy(nic, 3000), SIGHUP);
    EXPECT_EQ(procs.endedBy(evt, 200), 0);
    EXPECT_EQ(qxSignalProgram("qxevttrapd", SIGTERM), 1);
    EXPECT_EQ(procs.endedBy(evt, 3000), SIGTERM);
    EXPECT_EQ(procs.endedBy(stranger, 200), 0);
    EXPECT_EQ(procs.endedBy(cousin, 0), 0);
}

TEST_F(SignalProgram, NoOwnExecutableMeansNoSignal)
{
    pid_t nic = procs.start(bin + "/qxnictrapd");
    ASSERT_GT(nic, 0);
    unlink(root.file("/proc/self/exe").c_str());
    EXPECT_EQ(qxSignalProgram("qxnictrapd", SIGHUP), 0);
    EXPECT_EQ(procs.endedBy(nic, 200), 0);
}

volatile sig_atomic_t hangups = 0;
void onHangup(int)
{
    hangups = hangups + 1;
}

// The caller itself, listed as the program, and names that are no plain
// file name beside the caller.
TEST_F(SignalProgram, NeitherTheCallerNorAnotherDirectory)
{
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onHangup;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &sa, &old), 0);
    procs.link(std::to_string(getpid()), bin + "/qxnictrapd");
    pid_t up = procs.start(bin + "/../qxnictrapd");
    ASSERT_GT(up, 0);
    hangups = 0;
    EXPECT_EQ(qxSignalProgram("qxnictrapd", SIGHUP), 0);
    for (const char* name : {"../qxnictrapd", "", ".", ".."})
        EXPECT_EQ(qxSignalProgram(name, SIGHUP), 0) << name;
    EXPECT_EQ(qxSignalProgram(nullptr, SIGHUP), 0);
    EXPECT_EQ(procs.endedBy(up, 200), 0);
    EXPECT_EQ(hangups, 0);
    sigaction(SIGHUP, &old, nullptr);
}

// A recorded PID: only that process, and only when it is the program.
TEST_F(SignalProgram, ARecordedPidReachesOnlyThatProgram)
{
    pid_t svc = procs.start(bin + "/qxswvsvc");
    pid_t other = procs.start(bin + "/qxnictrapd");
    pid_t stranger = procs.start(root.path() + "/opt/other/qxswvsvc");
    ASSERT_GT(svc, 0);
    ASSERT_GT(other, 0);
    ASSERT_GT(stranger, 0);
    for (long pid : {0L, 1L, -1L, -static_cast<long>(svc), static_cast<long>(getpid()), static_cast<long>(other),
                     static_cast<long>(stranger), 999999999L, 0x100000000L + svc})
        EXPECT_FALSE(qxSignalProgramPid(pid, "qxswvsvc", SIGHUP)) << pid;
    EXPECT_FALSE(qxSignalProgramPid(svc, "../bin/qxswvsvc", SIGHUP));
    EXPECT_EQ(procs.endedBy(svc, 200), 0);
    EXPECT_EQ(procs.endedBy(other, 0), 0);
    EXPECT_EQ(procs.endedBy(stranger, 0), 0);
    EXPECT_TRUE(qxSignalProgramPid(svc, "qxswvsvc", SIGUSR2));
    EXPECT_EQ(procs.endedBy(svc, 3000), SIGUSR2);
}

}   // namespace
