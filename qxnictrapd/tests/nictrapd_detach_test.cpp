// qxnictrapd started as an init script starts it: detached, on a machine
// whose CPU is busy. Each start must leave exactly one daemon, found through
// the holder of its instance lock and through the processes of the built
// program under this fixture root. The test process is a child subreaper, so
// the detached daemon becomes its child and is reaped here.
#include "NICParameters.h"
#include "qxpaths.h"
#include "Semaphore.h"
#include "SharedMemory.h"
#include "nictest.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The first CPU this test may run on (CPU 0 unless a cpuset says otherwise).
int loadedCpu()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed))
                return cpu;
        }
    }
    return 0;
}

void pinToLoadedCpu()
{
    static const int cpu = loadedCpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Busy processes on the CPU where the daemon starts: the starting process
// and the daemon it forks then compete for it and either may be preempted
// at any point of the detach.
class CpuLoad {
public:
    explicit CpuLoad(int count)
    {
        for (int i = 0; i < count; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                pinToLoadedCpu();
                for (volatile unsigned long spin = 0;; spin = spin + 1) {
                }
            }
            if (pid > 0)
                pids.push_back(pid);
        }
    }
    ~CpuLoad()
    {
        for (pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    size_t size() const { return pids.size(); }

private:
    std::vector<pid_t> pids;
};

// Starts count qxnictrapd at once, detached (no QX_FOREGROUND), and returns
// the exit statuses of the start commands, sorted (-1: no status).
std::vector<int> startDetached(int count)
{
    std::vector<pid_t> starts;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            pinToLoadedCpu();
            unsetenv("QX_FOREGROUND");
            execl(QXNICTRAPD_PATH, "qxnictrapd", static_cast<char*>(nullptr));
            _exit(127);
        }
        starts.push_back(pid);
    }
    std::vector<int> statuses;
    for (pid_t pid : starts) {
        int status = 0;
        pid_t r = -1;
        if (pid > 0) {
            do {
                r = waitpid(pid, &status, 0);
            } while (r < 0 && errno == EINTR);
        }
        statuses.push_back(r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    std::sort(statuses.begin(), statuses.end());
    return statuses;
}

int startDetached()
{
    return startDetached(1)[0];
}

// The process that holds the instance lock, or 0.
pid_t lockHolder(const std::string& lockFile)
{
    int fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    pid_t holder = 0;
    if (fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
        holder = fl.l_pid;
    close(fd);
    return holder;
}

// The running processes of the built qxnictrapd started under root (ended
// ones have no executable any more).
std::vector<pid_t> runningDaemons(const std::string& root)
{
    char* program = realpath(QXNICTRAPD_PATH, nullptr);
    std::string exe = program != nullptr ? program : QXNICTRAPD_PATH;
    free(program);
    std::string rootVar = "QX_ROOT=" + root;
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (struct dirent* e = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0')
            continue;
        std::string dir = std::string("/proc/") + e->d_name;
        char target[PATH_MAX];
        ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        if (exe != target)
            continue;
        std::string env = qxtest::readFile(dir + "/environ");
        size_t at = 0;
        bool ours = false;
        while (at < env.size() && !ours) {
            size_t nul = env.find('\0', at);
            if (nul == std::string::npos)
                nul = env.size();
            ours = env.compare(at, nul - at, rootVar) == 0;
            at = nul + 1;
        }
        if (ours)
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    std::sort(found.begin(), found.end());
    return found;
}

// Waits for the lock to have a holder; 0 when none came in time.
pid_t waitForHolder(const std::string& lockFile, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pid_t holder = lockHolder(lockFile);
        if (holder > 0 || std::chrono::steady_clock::now() >= deadline)
            return holder;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Waits until the running daemons under root are exactly want.
std::vector<pid_t> waitForDaemons(const std::string& root, const std::vector<pid_t>& want, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<pid_t> now = runningDaemons(root);
        if (now == want || std::chrono::steady_clock::now() >= deadline)
            return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ipcObjectsExist()
{
    key_t key = nic_parm_key();
    return shmget(key, 0, 0) != -1 || semget(key, 0, 0) != -1;
}

class DetachedNicTrapDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        QX_REQUIRE(nictest::enterPrivateIpc(), "no private IPC namespace");
        QX_REQUIRE(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0, "cannot become a child subreaper");
        root.dev(nictest::devLine("eth0", 1000, 10, 0, 2000, 20, 0));
        lockFile = root.file(kNicTrapdLock);
    }
    // A round that failed must not leave a daemon running after the test.
    void TearDown() override
    {
        for (pid_t left : runningDaemons(root.path()))
            qxtest::stopChild(left);
    }
    // Stops the daemon with SIGTERM, reaps it and checks that it removed its
    // segment and semaphore set.
    void stop(pid_t daemon, int round)
    {
        int status = qxtest::stopChild(daemon);
        EXPECT_EQ(status, 0) << "round " << round;
        EXPECT_EQ(lockHolder(lockFile), 0) << "round " << round;
        EXPECT_FALSE(ipcObjectsExist()) << "round " << round;
    }
    nictest::NicRoot root;
    std::string lockFile;
};

TEST_F(DetachedNicTrapDaemon, EveryStartOnABusyCpuLeavesExactlyOneDaemon)
{
    CpuLoad load(4);
    ASSERT_EQ(load.size(), 4u);
    for (int round = 0; round < 60; ++round) {
        ASSERT_EQ(startDetached(), 0) << "round " << round;
        pid_t daemon = waitForHolder(lockFile, 3000);
        ASSERT_GT(daemon, 0) << "round " << round << ": no daemon holds the instance lock";
        EXPECT_EQ(waitForDaemons(root.path(), {daemon}, 1000), std::vector<pid_t>{daemon}) << "round " << round;
        EXPECT_TRUE(ipcObjectsExist()) << "round " << round;
        stop(daemon, round);
        if (HasFailure())
            break;
    }
}

TEST_F(DetachedNicTrapDaemon, OfStartsAtOnceExactlyOneDaemonStays)
{
    CpuLoad load(2);
    for (int round = 0; round < 10; ++round) {
        EXPECT_EQ(startDetached(3), (std::vector<int>{0, 1, 1})) << "round " << round;
        pid_t daemon = waitForHolder(lockFile, 3000);
        ASSERT_GT(daemon, 0) << "round " << round;
        EXPECT_EQ(waitForDaemons(root.path(), {daemon}, 1000), std::vector<pid_t>{daemon}) << "round " << round;
        stop(daemon, round);
        if (HasFailure())
            break;
    }
}

TEST_F(DetachedNicTrapDaemon, SecondStartIsRefusedAndLeavesTheFirstAlone)
{
    CpuLoad load(2);
    ASSERT_EQ(startDetached(), 0);
    pid_t first = waitForHolder(lockFile, 3000);
    ASSERT_GT(first, 0);
    key_t key = nic_parm_key();
    int shmId = shmget(key, 0, 0);
    int semId = semget(key, 0, 0);
    ASSERT_NE(shmId, -1);
    ASSERT_NE(semId, -1);

    // Held by this test while the second starts: a start that set the
    // semaphore up afresh would free it under the holder's feet.
    Semaphore held(1, 0600, false);
    held.lock();
    ASSERT_EQ(held.getOperationStatus(), 0);
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(startDetached(), 1) << "round " << round;
        EXPECT_EQ(waitForDaemons(root.path(), {first}, 1000), std::vector<pid_t>{first}) << "round " << round;
        EXPECT_EQ(lockHolder(lockFile), first) << "round " << round;
        EXPECT_EQ(semctl(semId, 0, GETVAL), 0) << "round " << round;
        EXPECT_EQ(shmget(key, 0, 0), shmId) << "round " << round;
        EXPECT_EQ(semget(key, 0, 0), semId) << "round " << round;
    }
    held.unlock();
    stop(first, 0);
}

}   // namespace
