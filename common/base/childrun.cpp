#include "childrun.h"

#include "log.h"
#include "rootpath.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Between fork and exec: only calls that are safe in a forked child. The
// exec error goes back through the report pipe, whose write end the exec
// closes, so that the parent tells "not started" from an exit status 127.
[[noreturn]] void execChild(const char* program, char* const* argv, int reportRead, int reportWrite, int outputFd)
{
    close(reportRead);
    if (outputFd >= 0 && outputFd != 1) {
        if (dup2(outputFd, 1) < 0)
            _exit(127);
    } else if (outputFd == 1) {
        fcntl(1, F_SETFD, 0);
    }
    // The report end must not stand where a standard descriptor belongs.
    if (reportWrite <= 2) {
        int moved = fcntl(reportWrite, F_DUPFD_CLOEXEC, 3);
        close(reportWrite);
        reportWrite = moved;
    }
    // Programs take 0 to 2 for granted; a closed one would receive
    // whatever the program opens next.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            int nfd = open("/dev/null", O_RDWR);
            if (nfd >= 0 && nfd != fd) {
                dup2(nfd, fd);
                close(nfd);
            }
        }
    }
    // A daemon may hold signals blocked around its sleep; the program
    // must not inherit that.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(program, argv);
    int err = errno;
    if (reportWrite >= 0 && write(reportWrite, &err, sizeof err) < 0) {
        // nothing more to tell: the exit status says it
    }
    _exit(127);
}

// Waits until the child ends (true) or timeoutMs pass (false). A pidfd
// shows the end and a timer the limit, so neither a busy loop nor a
// polling sleep is needed and signals neither end nor shorten the wait.
// Where the kernel gives no pidfd or timer, the wait has no limit.
bool endsWithin(pid_t pid, int timeoutMs)
{
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        log(LOG_WARNING, "cannot watch child %d (errno=%d): waiting without time-out", static_cast<int>(pid), errno);
        return true;
    }
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    struct itimerspec limit = {};
    limit.it_value.tv_sec = timeoutMs / 1000;
    limit.it_value.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (timer < 0 || timerfd_settime(timer, 0, &limit, nullptr) != 0) {
        log(LOG_WARNING, "cannot time child %d (errno=%d): waiting without time-out", static_cast<int>(pid), errno);
        if (timer >= 0)
            close(timer);
        close(pidfd);
        return true;
    }
    struct pollfd fds[2] = {{pidfd, POLLIN, 0}, {timer, POLLIN, 0}};
    bool ended = true;
    for (;;) {
        int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            log(LOG_WARNING, "cannot watch child %d (errno=%d): waiting without time-out", static_cast<int>(pid),
                errno);
            break;
        }
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents != 0) {
            ended = false;
            break;
        }
    }
    close(timer);
    close(pidfd);
    return ended;
}

}   // namespace

int ChildResult::exitCode() const
{
    return outcome == ChildOutcome::Exited ? WEXITSTATUS(waitStatus) : -1;
}

bool ChildResult::succeeded() const
{
    return exitCode() == 0;
}

namespace {

ChildResult runChild(const char* fixedPath, const std::vector<std::string>& argv, int timeoutMs, int outputFd)
{
    ChildResult result;
    // Everything the child needs is built before the fork.
    std::string program = qxPath(fixedPath);
    std::vector<std::string> words = argv;
    if (words.empty())
        words.push_back(program);
    std::vector<char*> args;
    args.reserve(words.size() + 1);
    for (std::string& w : words)
        args.push_back(&w[0]);
    args.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    pid_t pid = fork();
    if (pid < 0) {
        result.error = errno;
        close(report[0]);
        close(report[1]);
        return result;
    }
    if (pid == 0)
        execChild(program.c_str(), args.data(), report[0], report[1], outputFd);

    close(report[1]);
    int execError = 0;
    ssize_t n;
    do {
        n = read(report[0], &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    bool started = n != static_cast<ssize_t>(sizeof execError);

    bool timedOut = started && timeoutMs > 0 && !endsWithin(pid, timeoutMs);
    // The child is not reaped yet, so its PID cannot name anyone else.
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid) {
        result.outcome = ChildOutcome::Lost;
        result.error = errno;
        return result;
    }
    result.waitStatus = status;
    if (!started) {
        result.outcome = ChildOutcome::NotStarted;
        result.error = execError;
    } else if (WIFEXITED(status)) {
        // One that ended just as the time ran out is not called timed out.
        result.outcome = ChildOutcome::Exited;
    } else {
        result.outcome = timedOut && WTERMSIG(status) == SIGKILL ? ChildOutcome::TimedOut : ChildOutcome::Signalled;
    }
    return result;
}

}   // namespace

ChildResult qxRunChild(const char* fixedPath, const std::vector<std::string>& argv, int timeoutMs)
{
    return runChild(fixedPath, argv, timeoutMs, -1);
}

ChildResult qxRunChildOutput(const char* fixedPath, const std::vector<std::string>& argv, int timeoutMs,
                             std::string* output, size_t maxBytes)
{
    output->clear();
    int fd = memfd_create("qxchild-output", MFD_CLOEXEC);
    if (fd < 0) {
        ChildResult failed;
        failed.error = errno;
        return failed;
    }
    ChildResult result = runChild(fixedPath, argv, timeoutMs, fd);
    char buffer[8192];
    off_t at = 0;
    while (output->size() < maxBytes) {
        size_t want = maxBytes - output->size() < sizeof buffer ? maxBytes - output->size() : sizeof buffer;
        ssize_t n = pread(fd, buffer, want, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output->append(buffer, static_cast<size_t>(n));
        at += n;
    }
    close(fd);
    return result;
}
