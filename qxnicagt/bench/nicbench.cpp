// qxnicagt per request, beside the trivial pass program: snmpd starts the
// agent once per get or get-next, so a walk of the MIB costs one run per
// instance. The agent runs over a fixture root (two eth interfaces) with the
// shared block present, in a private IPC namespace of this process.
#include "NICParameters.h"
#include "SharedMemory.h"
#include "Semaphore.h"
#include "nicmib.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const std::string root18 = NIC_MIB_ROOT;

// Runs the program with stdout in out (nullptr: /dev/null); returns the exit status.
int run(const std::vector<std::string>& args, std::string* out)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipefd[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out != nullptr) {
        if (pipe(pipefd) != 0)
            return -1;
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out != nullptr) {
        close(pipefd[1]);
        char buf[512];
        ssize_t n;
        out->clear();
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
            out->append(buf, static_cast<size_t>(n));
        close(pipefd[0]);
    }
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

struct Setup {
    std::string root;
    SharedMemory* shm = nullptr;
    Semaphore* sem = nullptr;

    Setup()
    {
        char tmpl[] = "/tmp/qxnicbench.XXXXXX";
        root = mkdtemp(tmpl);
        for (const char* d : {"/proc", "/proc/net", "/etc", "/etc/rc.d", "/etc/rc.d/init.d", "/usr",
                              "/usr/qxserver", "/usr/qxserver/etc"})
            mkdir((root + d).c_str(), 0755);
        writeFile(root + "/proc/net/dev",
                  "Inter-|   Receive                                                |  Transmit\n"
                  " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
                  "    lo:  7441  82 0 0 0 0 0 0  7441  82 0 0 0 0 0 0\n"
                  "  eth0: 27768956 21000 3 0 0 0 0 0 34442 371 5 0 0 0 0 0\n"
                  "  eth1: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n");
        writeFile(root + "/etc/rc.d/init.d/qxnictrapd", "#!/bin/sh\n");
        setenv("QX_ROOT", root.c_str(), 1);
        // Our own IPC namespace: the block we create is seen by our children only.
        if (unshare(CLONE_NEWIPC) == 0) {
            shm = new SharedMemory(sizeof(NICParametersInfo), IPC_CREAT | 0600);
            sem = new Semaphore(1, IPC_CREAT | 0600, true);
            shm->attach();
            if (shm->getBuffer() != nullptr)
                memset(shm->getBuffer(), 0, sizeof(NICParametersInfo));
        }
    }
    ~Setup()
    {
        if (shm != nullptr) {
            shm->destroy();
            sem->destroy();
        }
        for (const char* f : {"/proc/net/dev", "/etc/rc.d/init.d/qxnictrapd", "/usr/qxserver/etc/vznicagt.cfg",
                              "/usr/qxserver/etc/vznicagt.cfg.lock"})
            unlink((root + f).c_str());
        for (const char* d : {"/usr/qxserver/etc", "/usr/qxserver", "/usr", "/etc/rc.d/init.d", "/etc/rc.d", "/etc",
                              "/proc/net", "/proc", ""})
            rmdir((root + d).c_str());
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_Trivial(benchmark::State& state)
{
    setup();
    for (auto _ : state)
        run({QX_NIC_TRIVIAL}, nullptr);
}
BENCHMARK(BM_Trivial)->Unit(benchmark::kMicrosecond);

// The walk reads each answer through a pipe: its floor is this one.
void BM_TrivialPiped(benchmark::State& state)
{
    setup();
    std::string out;
    for (auto _ : state)
        run({QX_NIC_TRIVIAL}, &out);
}
BENCHMARK(BM_TrivialPiped)->Unit(benchmark::kMicrosecond);

void BM_NicGet(benchmark::State& state)
{
    setup();
    for (auto _ : state)
        run({QX_NIC_AGENT, "-g", root18 + ".1.1.1.5.1"}, nullptr);
}
BENCHMARK(BM_NicGet)->Unit(benchmark::kMicrosecond);

void BM_NicGetNextThreshold(benchmark::State& state)
{
    setup();
    for (auto _ : state)
        run({QX_NIC_AGENT, "-n", root18 + ".7.1.1.0"}, nullptr);
}
BENCHMARK(BM_NicGetNextThreshold)->Unit(benchmark::kMicrosecond);

// A whole walk: one run per instance; reported per run.
void BM_NicWalk(benchmark::State& state)
{
    setup();
    long runs = 0;
    for (auto _ : state) {
        std::string oid = root18, out;
        while (run({QX_NIC_AGENT, "-n", oid}, &out) == 0) {
            ++runs;
            oid = out.substr(0, out.find('\n'));
        }
        ++runs;   // the last, empty answer
    }
    state.counters["runs_per_walk"] = benchmark::Counter(static_cast<double>(runs) / state.iterations());
}
BENCHMARK(BM_NicWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
