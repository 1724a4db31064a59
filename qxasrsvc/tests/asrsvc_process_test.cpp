// qxasrsvc as it runs, in the foreground under the test or detached: its
// signals, its single instance, its idle wait, and a kill that leaves the
// simulated watchdog to expire and the next start to count it.
#include "asrparams.h"
#include "asrtest.h"
#include "qxmcusim.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "registry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using asrtest::params;

class AsrDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        qxtest::makeDirs(root.path() + "/var/qxserver");
        env = {{"QX_ROOT", root.path()}};
    }

    // Does a service listen on the socket? A file a killed one left refuses.
    bool listening() { return qxtest::datagramListening(root.file(kAsrServiceSocket)); }

    // Starts the service in the foreground and waits until it listens.
    void start(qxtest::ForegroundProgram& p)
    {
        ASSERT_TRUE(p.start(QXASRSVC_PROGRAM, {}, root.path() + "/asrsvc.out", env));
        for (int i = 0; i < 500 && !listening(); ++i)
            usleep(10000);
        ASSERT_TRUE(listening()) << "the service did not start";
    }

    qxmcusim::Watchdog watchdog()
    {
        qxmcusim::State s;
        EXPECT_EQ(qxmcusim::load(s), 0);
        return s.watchdog;
    }

    std::string platform(std::vector<std::string> args)
    {
        args.insert(args.begin(), {QXPLATFORM_PROGRAM, "mmc"});
        qxtest::ProcessResult r = qxtest::runProcess(args, env);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    int curCount()
    {
        int v = -1;
        EXPECT_EQ(AsrGetCurASRCount(&v), 1);
        return v;
    }

    qxtest::FixtureRoot root;
    qxtest::Environment env;
};

TEST_F(AsrDaemon, SigtermDisarmsSighupIsIgnored)
{
    params(600, 1, 1, 1, 0);
    qxtest::ForegroundProgram svc;
    start(svc);
    qxmcusim::Watchdog wd = watchdog();
    EXPECT_TRUE(wd.running);
    EXPECT_EQ(wd.initial, 6000);
    EXPECT_EQ(wd.action, 1);
    struct stat st;
    ASSERT_EQ(stat(root.file(kAsrServiceSocket).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    ASSERT_TRUE(svc.signal(SIGHUP));
    usleep(300000);
    ASSERT_TRUE(svc.running()) << "SIGHUP ended the service with the watchdog armed";
    EXPECT_EQ(svc.stop(5000), 0);
    wd = watchdog();
    EXPECT_FALSE(wd.running);
    EXPECT_EQ(wd.action, 0);
    EXPECT_FALSE(root.exists(kAsrServiceSocket));
}

TEST_F(AsrDaemon, ASecondServiceIsRefusedAndTheFirstKeepsItsSocket)
{
    params(600, 1, 1, 1, 0);
    qxtest::ForegroundProgram first, second;
    start(first);
    ASSERT_TRUE(second.start(QXASRSVC_PROGRAM, {}, "", env));
    EXPECT_EQ(second.wait(5000), 1);
    ASSERT_TRUE(root.exists(kAsrServiceSocket));
    // The first one still answers on it.
    int timeout = 900;
    EXPECT_EQ(CommunicateWithAsrSrvc(HWTIMEOUT_AGT_MSG, &timeout), 1);
    usleep(200000);
    EXPECT_EQ(watchdog().initial, 9000);
    EXPECT_EQ(first.stop(5000), 0);
}

// A detached start returns once the watchdog is armed and leaves one service.
TEST_F(AsrDaemon, ADetachedStartLeavesExactlyOneService)
{
    params(600, 1, 1, 1, 0);
    qxtest::Environment detached = env;
    detached["QX_FOREGROUND"] = "0";
    qxtest::ProcessResult r = qxtest::runProcess({QXASRSVC_PROGRAM}, detached, 10000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(watchdog().running) << "the start reported before the watchdog was armed";
    EXPECT_EQ(qxtest::runProcess({QXASRSVC_PROGRAM}, detached, 10000).status, 1);

    // The lock names its holder: the daemon.
    int fd = open(root.file(kAsrServiceLock).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_GETLK, &fl), 0);
    close(fd);
    ASSERT_NE(fl.l_type, F_UNLCK);
    ASSERT_GT(fl.l_pid, 1);
    ASSERT_EQ(kill(fl.l_pid, SIGTERM), 0);
    for (int i = 0; i < 500 && kill(fl.l_pid, 0) == 0; ++i)
        usleep(10000);
    EXPECT_NE(kill(fl.l_pid, 0), 0);
    EXPECT_FALSE(watchdog().running);
}

// A hang: the kicks stop, the watchdog restarts the machine, and the next
// start counts the restart and suspends the action at the limit.
TEST_F(AsrDaemon, AKilledServiceLeavesTheWatchdogToRestartTheMachine)
{
    params(300, 1, 1, 1, 0);
    root.write(kBootIdFile, "0b5e1c7a-first\n");
    {
        qxtest::ForegroundProgram svc;
        start(svc);
        svc.kill();
    }
    EXPECT_TRUE(watchdog().running);
    std::string shown = platform({"advance", "301"});
    EXPECT_NE(shown.find("last reset: watchdog hard reset"), std::string::npos) << shown;
    EXPECT_TRUE(root.exists(kAsrServiceSocket)) << "a killed service leaves its socket file";
    root.write(kBootIdFile, "0b5e1c7a-second\n");

    qxtest::ForegroundProgram next;
    start(next);
    EXPECT_EQ(curCount(), 1);
    qxmcusim::Watchdog wd = watchdog();
    EXPECT_TRUE(wd.running);
    EXPECT_EQ(wd.action, 0) << "the restart limit of 1 is reached";
    EXPECT_EQ(wd.flags, 0);
    EXPECT_EQ(next.stop(5000), 0);

    // Started again in the same boot, the service keeps the count and the
    // suspended action, though its first start cleared the expiry flag.
    {
        qxtest::ForegroundProgram again;
        start(again);
        EXPECT_EQ(curCount(), 1);
        EXPECT_EQ(watchdog().action, 0);
        EXPECT_EQ(again.stop(5000), 0);
    }

    // A boot that no expiry ended ends the row.
    root.write(kBootIdFile, "0b5e1c7a-third\n");
    qxtest::ForegroundProgram after;
    start(after);
    EXPECT_EQ(curCount(), 0);
    EXPECT_EQ(watchdog().action, 1);
    EXPECT_EQ(after.stop(5000), 0);
}

// Between two kicks the service sleeps: a second of poll time costs it
// next to no processor time.
TEST_F(AsrDaemon, TheServiceIdlesBetweenKicks)
{
    params(600, 1, 1, 1, 0);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid =
        qxtest::spawn({QXASRSVC_PROGRAM}, qxtest::environmentWith({{"QX_ROOT", root.path()}, {"QX_FOREGROUND", "1"}}),
                      in, out, out, true);
    close(in);
    close(out);
    ASSERT_GT(pid, 0);
    usleep(3200000);
    qxmcusim::State s;
    ASSERT_EQ(qxmcusim::load(s), 0);
    EXPECT_GE(s.watchdog.resets, 3u);
    EXPECT_LE(s.watchdog.resets, 6u) << "kicked more often than once a second";
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    struct rusage usage;
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    long cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    RecordProperty("cpu_ms_over_3s", static_cast<int>(cpuMs));
    EXPECT_LT(cpuMs, 150) << "the service used " << cpuMs << " ms of processor time in 3 s";
}

}   // namespace
