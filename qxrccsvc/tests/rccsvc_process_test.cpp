// qxrccsvc as a process over a simulated card that qxplatform sets up: the
// card appears in the component file, a failed first registration is tried
// again, and a new card in the slot is listed as well.
#include "qxentapi.h"

#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <dirent.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string card(const std::string& serial)
{
    return "# the remote management card\n"
           "board manufacturer Quenmark Co\n"
           "board product RMC-3\n"
           "board serial " +
           serial +
           "\n"
           "record comp-ip 10.0.0.5\n"
           "record comp-url https://10.0.0.5/\n";
}

class CardService : public ::testing::Test {
protected:
    void SetUp() override { root.file(kComponentFile); }
    void TearDown() override { service.stop(); }

    void platform(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {QXPLATFORM_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        qxtest::ProcessResult r = qxtest::runProcess(argv);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    void loadCard(const std::string& serial)
    {
        root.write("/card.txt", card(serial));
        platform({"fru", "load", "0x28", root.file("/card.txt")});
    }

    void start() { ASSERT_TRUE(service.start(QXRCCSVC_PROGRAM, {}, root.file("/service.out"))); }

    int components()
    {
        GetIniFilePath();
        return GetComponentNumber();
    }

    qxtest::FixtureRoot root;
    qxtest::ForegroundProgram service;
};

TEST_F(CardService, RegistersTheCardAndListsANewOneInItsPlace)
{
    loadCard("RMC0042");
    start();
    ASSERT_TRUE(root.waitFor(kComponentFile, "UniqueID=RMC0042\n"));
    std::string file = root.read(kComponentFile);
    EXPECT_NE(file.find("SysObjID=1.3.6.1.4.1.47319.5.5.1.1\nRelationshipType=1\nUniqueID=RMC0042\n"
                        "URL=https://10.0.0.5/\nLabelLink=Remote Control\nIPAddress=10.0.0.5\n"),
              std::string::npos)
        << file;

    // Another card in the slot: the next cycle (a SIGHUP cuts the sleep short) lists it.
    loadCard("RMC0099");
    ASSERT_TRUE(service.signal(SIGHUP));
    ASSERT_TRUE(root.waitFor(kComponentFile, "UniqueID=RMC0099\n"));
    EXPECT_EQ(components(), 2);
    EXPECT_TRUE(service.running());
    EXPECT_EQ(service.stop(), 0);
}

TEST_F(CardService, SixExceptionsInARowAreSurvived)
{
    loadCard("RMC0042");
    platform({"fru", "throw", "1", "6"});
    start();
    EXPECT_TRUE(root.waitFor(kComponentFile, "UniqueID=RMC0042\n"));
}

TEST_F(CardService, AFailedFirstRegistrationIsTriedAgainNextCycle)
{
    loadCard("RMC0042");
    platform({"fru", "throw", "1", "7"});
    start();
    // The seventh exception ends the first cycle's read: nothing registered.
    ASSERT_TRUE(root.waitFor("/var/qxserver/platform/fru.state", "served 7\n"));
    EXPECT_EQ(components(), 0);
    ASSERT_TRUE(service.signal(SIGHUP));
    EXPECT_TRUE(root.waitFor(kComponentFile, "UniqueID=RMC0042\n"));
    EXPECT_EQ(components(), 1);
}

// The children of this process running the program (a detached daemon
// becomes one once this process is its subreaper).
std::vector<pid_t> childrenRunning(const std::string& program)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (dirent* e = readdir(proc)) {
        pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::string dir = std::string("/proc/") + e->d_name;
        char exe[PATH_MAX] = {};
        if (readlink((dir + "/exe").c_str(), exe, sizeof exe - 1) <= 0 || program != exe)
            continue;
        std::string status = qxtest::readFile(dir + "/status");
        if (status.find("\nPPid:\t" + std::to_string(getpid()) + "\n") != std::string::npos)
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

TEST_F(CardService, DetachedItRunsWithTheDaemonsMaskAndNoInheritedDescriptors)
{
    loadCard("RMC0042");
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    qxtest::ProcessResult r = qxtest::runProcess({QXRCCSVC_PROGRAM}, {{"QX_FOREGROUND", "0"}});
    EXPECT_EQ(r.status, 0) << r.err;
    // The detached daemon, once its start has handed it over.
    std::vector<pid_t> daemons = childrenRunning(QXRCCSVC_PROGRAM);
    for (int i = 0; i < 500 && daemons.size() != 1; ++i) {
        usleep(10000);
        daemons = childrenRunning(QXRCCSVC_PROGRAM);
    }
    // Whatever fails below, no daemon outlives the test.
    struct Reap {
        std::vector<pid_t>& pids;
        ~Reap()
        {
            for (pid_t pid : pids) {
                if (kill(pid, SIGKILL) == 0)
                    waitpid(pid, nullptr, 0);
            }
            prctl(PR_SET_CHILD_SUBREAPER, 0);
        }
    } reap{daemons};
    ASSERT_EQ(daemons.size(), 1u);
    ASSERT_TRUE(root.waitFor(kComponentFile, "UniqueID=RMC0042\n"));
    std::string dir = "/proc/" + std::to_string(daemons[0]);
    EXPECT_NE(qxtest::readFile(dir + "/status").find("\nUmask:\t0022\n"), std::string::npos);
    for (int fd = 0; fd < 3; ++fd) {
        char target[PATH_MAX] = {};
        ASSERT_GT(readlink((dir + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1), 0);
        EXPECT_STREQ(target, "/dev/null") << fd;
    }
    ASSERT_EQ(kill(daemons[0], SIGTERM), 0);
    int status = 0;
    EXPECT_EQ(waitpid(daemons[0], &status, 0), daemons[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    daemons.clear();
}

}   // namespace
