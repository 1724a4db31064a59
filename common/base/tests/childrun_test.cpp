// The child runner, with stand-in programs in the fixture root.
#include "childrun.h"

#include "clock.h"
#include "qxtest.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kTool = "/usr/bin/qxtool";

// Each test has its own fixture root. install puts a shell script at the place of kTool there, and
// run starts it through the runner with kTool as argv[0].
class ChildRun : public ::testing::Test {
protected:
    void install(const std::string& script, mode_t mode = 0755)
    {
        root.write(kTool, "#!/bin/sh\n" + script);
        chmod(root.file(kTool).c_str(), mode);
    }

    ChildResult run(const std::vector<std::string>& args, int timeoutMs = 0)
    {
        std::vector<std::string> argv = {kTool};
        argv.insert(argv.end(), args.begin(), args.end());
        return qxRunChild(kTool, argv, timeoutMs);
    }

    qxtest::FixtureRoot root;
};

TEST_F(ChildRun, ExitStatusAndArgumentsAsGiven)
{
    // The script ends each argument with a NUL byte, so the file shows whether blanks and shell
    // characters arrived unsplit and unevaluated. It then exits with its first argument.
    install("printf '%s\\0' \"$@\" > \"$QX_ROOT/args\"\nexit \"$1\"\n");
    const int statuses[] = {0, 3, 255};
    for (int status : statuses) {
        ChildResult r = run({std::to_string(status), "-x; rm -rf /", "two words"});
        EXPECT_EQ(r.outcome, ChildOutcome::Exited) << status;
        EXPECT_EQ(r.exitCode(), status);
        EXPECT_EQ(r.succeeded(), status == 0);
        // The length is given because the text holds NUL bytes, at which a plain C string would
        // end: 1 + 12 + 1 + 9 + 1 = 24.
        EXPECT_EQ(root.read("/args"), std::to_string(status) + std::string("\0-x; rm -rf /\0two words\0", 24));
    }
}

TEST_F(ChildRun, SignalThatEndsTheProgram)
{
    // $$ is the shell's own PID, so the shell dies of the signal and the sleep is reached only if
    // it does not.
    install("kill -TERM $$\nsleep 5\n");
    ChildResult r = run({});
    EXPECT_EQ(r.outcome, ChildOutcome::Signalled);
    EXPECT_TRUE(WIFSIGNALED(r.waitStatus));
    EXPECT_EQ(WTERMSIG(r.waitStatus), SIGTERM);
    EXPECT_EQ(r.exitCode(), -1);
    EXPECT_FALSE(r.succeeded());
}

TEST_F(ChildRun, ProgramThatCannotBeExecutedIsNotStarted)
{
    struct Case {
        bool present;
        mode_t mode;
        int error;
    };
    const Case cases[] = {{false, 0755, ENOENT}, {true, 0644, EACCES}};
    for (const Case& c : cases) {
        if (c.present)
            install("exit 0\n", c.mode);
        else
            unlink(root.file(kTool).c_str());
        ChildResult r = run({});
        EXPECT_EQ(r.outcome, ChildOutcome::NotStarted) << c.error;
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.waitStatus, 127 << 8);   // the child itself was reaped
        EXPECT_EQ(r.exitCode(), -1);
    }
}

TEST_F(ChildRun, HangingProgramIsKilledAndReapedAfterTheTimeOut)
{
    // exec puts sleep in the shell's place, so the kill hits the sleep itself and leaves no orphan
    // running for 30 seconds.
    install("exec sleep 30\n");
    int64_t start = monotonicMs();
    ChildResult r = run({}, 300);
    int64_t took = monotonicMs() - start;
    EXPECT_EQ(r.outcome, ChildOutcome::TimedOut);
    EXPECT_EQ(WTERMSIG(r.waitStatus), SIGKILL);
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 5000);
    errno = 0;
    // ECHILD means that no child is left at all; an unreaped one would give its PID, a running one
    // 0.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(ChildRun, QuickProgramUnderATimeOutGivesItsStatus)
{
    install("exit 7\n");
    int64_t start = monotonicMs();
    ChildResult r = run({}, 10000);
    EXPECT_EQ(r.outcome, ChildOutcome::Exited);
    EXPECT_EQ(r.exitCode(), 7);
    // Half the time-out is the bound, so the return must come from the program's end and not from
    // the deadline.
    EXPECT_LT(monotonicMs() - start, 5000);
}

volatile sig_atomic_t alarms = 0;
void onAlarm(int)
{
    alarms = alarms + 1;
}

// SIGALRM every 50 ms, without SA_RESTART, so that every wait sees EINTR.
class Interrupted : public ChildRun {
protected:
    void SetUp() override
    {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = onAlarm;
        sigemptyset(&sa.sa_mask);
        ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
        alarms = 0;
        struct itimerval every = {{0, 50000}, {0, 50000}};
        ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
    }

    void TearDown() override
    {
        // The timer stops before the old action comes back; in the other order a late SIGALRM
        // could meet the default action and end the test process.
        struct itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old, nullptr);
    }

    struct sigaction old;
};

TEST_F(Interrupted, SignalsDoNotEndTheWait)
{
    install("sleep 0.4\nexit 4\n");
    // With 0 the script still runs its 0.4 seconds and exits by itself, so 0 means no limit here
    // and not an immediate time-out.
    const int timeouts[] = {0, 10000};
    for (int timeoutMs : timeouts) {
        alarms = 0;
        ChildResult r = run({}, timeoutMs);
        EXPECT_EQ(r.outcome, ChildOutcome::Exited) << timeoutMs;
        EXPECT_EQ(r.exitCode(), 4) << timeoutMs;
        // 400 ms hold about eight ticks of 50 ms; more than 2 is enough to show that the wait was
        // interrupted repeatedly.
        EXPECT_GT(alarms, 2) << timeoutMs;
    }
}

TEST_F(Interrupted, SignalsDoNotShortenTheTimeOut)
{
    install("exec sleep 30\n");
    int64_t start = monotonicMs();
    ChildResult r = run({}, 600);
    EXPECT_EQ(r.outcome, ChildOutcome::TimedOut);
    // A wait that took the first EINTR for its end would return after about 50 ms, well short of
    // 600.
    EXPECT_GE(monotonicMs() - start, 600);
    EXPECT_GT(alarms, 5);
}

// A caller whose descriptors 0 to 2 are closed: the program still finds
// them open, and the runner's own pipe, which then takes their numbers,
// neither leaks into them nor loses the exec error.
TEST_F(ChildRun, ClosedStandardDescriptorsAreValidInTheChild)
{
    // Each redirection duplicates one standard descriptor and fails when that one is closed, so
    // the exit code 10, 11 or 12 names the missing one.
    install("true <&0 2>/dev/null || exit 10\n"
            "true >&1 2>/dev/null || exit 11\n"
            "true >&2 || exit 12\n"
            "exit 0\n");
    // The descriptors are closed in a fork so that the test process keeps its own. The result
    // comes back as an exit code: 20 when the program did not exit normally, 10 to 12 from the
    // script, 21 when the exec error was lost.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(0);
        close(1);
        close(2);
        ChildResult r = run({});
        if (r.outcome != ChildOutcome::Exited)
            _exit(20);
        if (r.exitCode() != 0)
            _exit(r.exitCode());
        ChildResult m = qxRunChild("/usr/bin/none", {"none"});
        _exit(m.outcome == ChildOutcome::NotStarted && m.error == ENOENT ? 0 : 21);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Output far beyond a pipe's buffer: the program never waits for the reader.
TEST_F(ChildRun, OutputIsCollectedWholeOrCutAtTheLimit)
{
    install("head -c 3000000 /dev/zero | tr '\\0' x\nprintf 'end\\n'\nexit \"$1\"\n");
    std::string out;
    ChildResult r = qxRunChildOutput(kTool, {kTool, "4"}, 20000, &out, 4000000);
    EXPECT_EQ(r.exitCode(), 4);
    // 3000000 times x and the four bytes of "end\n".
    EXPECT_EQ(out.size(), 3000004u);
    EXPECT_EQ(out.substr(out.size() - 5), "xend\n");
    // The limit cuts what is kept, not the run: the program must still write its three million
    // bytes and end with 0.
    r = qxRunChildOutput(kTool, {kTool, "0"}, 20000, &out, 10);
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(out, "xxxxxxxxxx");
    unlink(root.file(kTool).c_str());
    r = qxRunChildOutput(kTool, {kTool}, 20000, &out, 10);
    EXPECT_EQ(r.outcome, ChildOutcome::NotStarted);
    // out held ten bytes from the run before, so the empty string shows that a failed start clears
    // it.
    EXPECT_EQ(out, "");
}

}   // namespace
