// The daemon kit: signal flags, the sleep a handled signal ends, the start.
#include "daemonkit.h"

#include "qxtest.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Puts back the dispositions and the mask of the signals a test handles,
// and forgets what it recorded.
class SignalScope {
public:
    SignalScope()
    {
        for (int sig : kSignals)
            sigaction(sig, nullptr, &old[index(sig)]);
        // A null set changes nothing and only reads the mask; the same goes for the null action
        // above.
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        qxClearSignals();
    }
    ~SignalScope()
    {
        for (int sig : kSignals)
            sigaction(sig, &old[index(sig)], nullptr);
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        // A test may have tied one of its own locals to SIGUSR1. The null pointer takes its place,
        // since that variable is gone once the test returns.
        qxSignalAlsoSets(SIGUSR1, nullptr, 0);
        qxClearSignals();
    }

private:
    static constexpr int kSignals[] = {SIGHUP, SIGUSR1, SIGUSR2, SIGALRM};
    static size_t index(int sig)
    {
        return static_cast<size_t>(std::find(std::begin(kSignals), std::end(kSignals), sig) - std::begin(kSignals));
    }
    struct sigaction old[4];
    sigset_t mask;
};
// std::begin takes the array by reference, which before C++17 needs this definition outside the
// class.
constexpr int SignalScope::kSignals[];

// Sends sig to the calling thread after ms, from another thread.
class LateSignal {
public:
    // pthread_self is called here, in the constructing thread; inside the lambda it would name the
    // sender instead.
    LateSignal(int sig, int ms) : target(pthread_self())
    {
        sender = std::thread([this, sig, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            pthread_kill(target, sig);
        });
    }
    // Waits until the signal has been sent. The thread reads target through this, so the object
    // must not go away earlier.
    ~LateSignal() { sender.join(); }

private:
    pthread_t target;
    std::thread sender;
};

bool blocked(int sig)
{
    // With a null set the call leaves the mask alone and only reports it, whatever the first
    // argument says.
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, sig) == 1;
}

TEST(DaemonKitSleep, ASignalThatCameBeforeTheSleepEndsItAtOnce)
{
    // Unheld, the flag is already set when the sleep starts; held, the
    // signal is still pending in the kernel and arrives inside the wait.
    const struct {
        const char* name;
        unsigned flags;
    } cases[] = {{"delivered", 0}, {"held back", QX_SIGNAL_HOLD}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignalScope scope;
        ASSERT_TRUE(qxHandleSignals({SIGUSR1}, c.flags));
        EXPECT_EQ(blocked(SIGUSR1), c.flags == QX_SIGNAL_HOLD);
        ASSERT_EQ(raise(SIGUSR1), 0);
        auto start = Clock::now();
        EXPECT_TRUE(qxSleep(30));
        // The bound lies far below the 30 seconds asked for, so a sleep that missed the signal
        // cannot pass even on a slow machine.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        // The sleep reports the signal but does not consume it; the flag is still there to be
        // taken.
        EXPECT_TRUE(qxTakeSignal(SIGUSR1));
        // The sleep leaves the mask as it found it.
        EXPECT_EQ(blocked(SIGUSR1), c.flags == QX_SIGNAL_HOLD);
    }
}

TEST(DaemonKitSleep, WithoutASignalItLastsItsPeriod)
{
    SignalScope scope;
    ASSERT_TRUE(qxHandleSignals({SIGUSR1}));
    auto start = Clock::now();
    EXPECT_FALSE(qxSleep(1));
    auto took = Clock::now() - start;
    // The bound is 10 ms under the period, so a wait that ends a touch early still passes.
    EXPECT_GE(took, std::chrono::milliseconds(990));
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(DaemonKitSleep, ASignalDuringTheSleepOrAnInterruptionWakesIt)
{
    // SIGUSR1 is the kit's and stays pending; SIGALRM has a handler of its
    // own, so the wait only sees EINTR, which is a wake-up as well.
    struct sigaction other;
    memset(&other, 0, sizeof other);
    other.sa_handler = [](int) {};
    sigemptyset(&other.sa_mask);
    const struct {
        int sig;
        bool pendingAfter;
    } cases[] = {{SIGUSR1, true}, {SIGALRM, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        SignalScope scope;
        ASSERT_TRUE(qxHandleSignals({SIGUSR1}));
        ASSERT_EQ(sigaction(SIGALRM, &other, nullptr), 0);
        auto start = Clock::now();
        bool pending;
        {
            // The inner block ends with the join, so the signal has been sent before the scope
            // puts the old dispositions back. A signal arriving after that could meet the default
            // action.
            LateSignal late(c.sig, 100);
            pending = qxSleep(30);
        }
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        // Both signals cut the sleep short; the return value tells whether a signal of the kit is
        // pending, not whether the sleep was interrupted.
        EXPECT_EQ(pending, c.pendingAfter);
        EXPECT_FALSE(blocked(SIGUSR1));
    }
}

TEST(DaemonKitSignals, FlagsAreSetByTheHandlerAndTakenOnce)
{
    SignalScope scope;
    volatile sig_atomic_t running = 1;
    // Besides recording SIGUSR1 the handler now stores 0 in running, so a loop on that variable
    // would end.
    qxSignalAlsoSets(SIGUSR1, &running, 0);
    ASSERT_TRUE(qxHandleSignals({SIGUSR1, SIGUSR2}));
    EXPECT_FALSE(qxAnySignalPending());
    ASSERT_EQ(raise(SIGUSR1), 0);
    EXPECT_TRUE(qxSignalPending(SIGUSR1));
    EXPECT_FALSE(qxSignalPending(SIGUSR2));
    EXPECT_EQ(running, 0);
    EXPECT_TRUE(qxAnySignalPending());
    EXPECT_TRUE(qxTakeSignal(SIGUSR1));
    // The first take cleared the flag, so the second finds nothing.
    EXPECT_FALSE(qxTakeSignal(SIGUSR1));
    EXPECT_FALSE(qxAnySignalPending());

    // Numbers outside the signals are neither recorded nor pending.
    qxRecordSignal(0);
    qxRecordSignal(-1);
    // NSIG is one above the highest signal number, which makes it the first value past the valid
    // range.
    qxRecordSignal(NSIG);
    EXPECT_FALSE(qxAnySignalPending());
    EXPECT_FALSE(qxSignalPending(NSIG));
    EXPECT_STREQ(qxSignalName(SIGTERM), "SIGTERM");
    EXPECT_STREQ(qxSignalName(NSIG), "unknown");
}

TEST(DaemonKitSignals, AnIgnoredHangupNeitherEndsTheProcessNorWakesTheSleep)
{
    SignalScope scope;
    ASSERT_TRUE(qxHandleSignals({SIGHUP}));
    ASSERT_TRUE(qxIgnoreSignals({SIGHUP}));
    // The default action of SIGHUP ends the process, so merely reaching the next line shows that
    // the signal is ignored.
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_FALSE(qxSignalPending(SIGHUP));
    qxRecordSignal(SIGHUP);   // not handled any more: no wake-up
    EXPECT_FALSE(qxAnySignalPending());
}

TEST(DaemonKitSignals, AFailedInstallationIsReportedAndTheCallerChoosesToGoOn)
{
    // Static, because the callback below captures nothing and can reach only such variables.
    static std::vector<int> failures;
    static bool goOn;
    const struct {
        bool goOn;
        bool installed;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.goOn);
        SignalScope scope;
        // Starts from the default action, so that a different handler afterwards can only come
        // from the call under test.
        signal(SIGUSR1, SIG_DFL);
        failures.clear();
        goOn = c.goOn;
        // SIGKILL cannot be handled, and sigaction refuses it with EINVAL. It stands first so that
        // the callback's answer decides about SIGUSR1: true goes on and installs it, false stops
        // before it.
        bool ok = qxHandleSignals({SIGKILL, SIGUSR1}, 0, [](int sig, int error) {
            failures.push_back(sig);
            failures.push_back(error);
            return goOn;
        });
        // Going on does not hide the failure: the result is false in both cases.
        EXPECT_FALSE(ok);
        EXPECT_EQ(failures, (std::vector<int>{SIGKILL, EINVAL}));
        struct sigaction now;
        sigaction(SIGUSR1, nullptr, &now);
        EXPECT_EQ(now.sa_handler != SIG_DFL, c.installed);
    }
}

// ------------------------------------------------------------------ start

// The lines the probe wrote: "PID MASK STDIO".
std::vector<std::string> probeLines(const qxtest::FixtureRoot& root)
{
    std::vector<std::string> lines;
    std::istringstream in(
        root.exists("/var/qxserver/qxkitprobe.started") ? root.read("/var/qxserver/qxkitprobe.started") : "");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(DaemonKitStart, InTheForegroundThePidStaysAndTheLockIsTaken)
{
    qxtest::FixtureRoot root;
    root.write("/var/qxserver/.keep", "");
    // The start changes the umask and takes a lock, so it runs in a fork. The exit code tells what
    // went wrong: 2 the start failed, 3 the PID changed, 4 the umask is not 077, 5 a second claim
    // was accepted.
    pid_t child = fork();
    if (child == 0) {
        setenv("QX_FOREGROUND", "1", 1);
        pid_t before = getpid();
        QxDaemonStart start("qxkit_tests");
        start.mask = 077;
        start.lockPath = "/var/qxserver/qxkit_tests.lock";
        start.reportStart = true;
        if (!qxStartDaemon(start))
            _exit(2);
        qxDaemonReady();
        // The umask can be read only by setting it; it is not put back because this child exits
        // shortly.
        mode_t mask = umask(0);
        // A second claim in another process is refused while this one runs.
        pid_t second = fork();
        if (second == 0)
            _exit(qxClaimInstance("qxkit_tests", "/var/qxserver/qxkit_tests.lock") ? 0 : 1);
        int status = 0;
        waitpid(second, &status, 0);
        bool refused = WIFEXITED(status) && WEXITSTATUS(status) == 1;
        _exit(getpid() != before ? 3 : mask != 077 ? 4 : !refused ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Whether the start waits for the daemon's start or for its lock alone, the
// starts' statuses tell which one made the daemon.
TEST(DaemonKitStart, DetachedStartsAtOnceLeaveOneDaemon)
{
    for (const char* mode : {"ready", "lock"}) {
        SCOPED_TRACE(mode);
        qxtest::FixtureRoot root;
        root.write("/var/qxserver/.keep", "");
        // The detached daemon becomes this process's child, so it is reaped here.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        std::vector<pid_t> starts;
        for (int i = 0; i < 3; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                unsetenv("QX_FOREGROUND");
                execl(QXKITPROBE_PATH, "qxkitprobe", mode, static_cast<char*>(nullptr));
                _exit(127);
            }
            ASSERT_GT(pid, 0);
            starts.push_back(pid);
        }
        std::vector<int> statuses;
        for (pid_t pid : starts) {
            int status = 0;
            pid_t r;
            do {
                r = waitpid(pid, &status, 0);
            } while (r < 0 && errno == EINTR);
            statuses.push_back(r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        std::sort(statuses.begin(), statuses.end());
        EXPECT_EQ(statuses, (std::vector<int>{0, 1, 1}));
        // The refused daemons ended before their starts did.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }

        // A start that waited for the lock alone may return before the line.
        std::vector<std::string> lines;
        for (int i = 0; i < 250 && (lines = probeLines(root)).empty(); ++i)
            usleep(20000);
        ASSERT_EQ(lines.size(), 1u);
        long daemon = 0;
        char mask[8] = {0};
        int stdio = 0;
        ASSERT_EQ(sscanf(lines[0].c_str(), "%ld %7s %d", &daemon, mask, &stdio), 3) << lines[0];
        EXPECT_EQ(std::find(starts.begin(), starts.end(), static_cast<pid_t>(daemon)), starts.end());
        EXPECT_STREQ(mask, "022");
        EXPECT_EQ(stdio, 1);

        ASSERT_EQ(kill(static_cast<pid_t>(daemon), SIGTERM), 0);
        int status = 0;
        pid_t r;
        do {
            r = waitpid(static_cast<pid_t>(daemon), &status, 0);
        } while (r < 0 && errno == EINTR);
        ASSERT_EQ(r, static_cast<pid_t>(daemon));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
}

}   // namespace
