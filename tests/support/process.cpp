/*
 * Starts child programs with fork and execve, collects their output and reaps them within a
 * deadline. Callers prepare the descriptors, and spawn() puts them on 0, 1 and 2 of the child;
 * reapBy() and reapBlocking() then turn the wait status into one number through decodeStatus().
 * runProcess() does all of this in one call, while ForegroundProgram spreads it over start(),
 * running(), wait() and stop() and remembers the status once the child is reaped. A reaped pid is
 * forgotten at once, because the system may give the number to another process.
 */
#include "process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qxtest {

void pauseMs(int ms)
{
    // 1500 ms becomes 1 s and 500000000 ns. On EINTR nanosleep stores the time left in ts, so the
    // loop goes on with the rest and does not start over.
    struct timespec ts = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

std::vector<std::string> environmentWith(const Environment& overrides)
{
    std::map<std::string, std::string> merged;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        // The name ends at the first '=', so "A=b=c" gives A the value "b=c". Entries without '='
        // are dropped.
        const char* eq = strchr(*e, '=');
        if (eq == nullptr)
            continue;
        merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    // Comes after the inherited variables so that an override replaces the value of the same name.
    for (const auto& kv : overrides)
        merged[kv.first] = kv.second;
    std::vector<std::string> out;
    out.reserve(merged.size());
    for (const auto& kv : merged)
        out.push_back(kv.first + "=" + kv.second);
    return out;
}

namespace {

// NULL-terminated char* arrays built before fork, so that the child only
// calls async-signal-safe functions.
class CStrings {
public:
    explicit CStrings(const std::vector<std::string>& strings) : store(strings)
    {
        // The pointers lead into store, so store must be complete before this loop and must not
        // change afterwards.
        for (std::string& s : store)
            ptrs.push_back(&s[0]);
        ptrs.push_back(nullptr);
    }
    char** get() { return ptrs.data(); }

private:
    std::vector<std::string> store;
    std::vector<char*> ptrs;
};

// Child side: put fd on target, clearing close-on-exec in every case.
bool placeFd(int fd, int target)
{
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
    // cleared by hand here; a real dup2 clears it on the copy.
    if (fd == target)
        return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

}   // namespace

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out, int err,
            bool dieWithParent)
{
    if (argv.empty())
        return -1;
    CStrings args(argv);
    CStrings envp(env);
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        // The death signal is not sent for a parent that died before prctl ran. A changed
        // getppid() reveals that case, and the child ends itself. Linux ties the signal to the
        // thread that forked, so that thread has to outlive the child.
        if (dieWithParent && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent))
            _exit(127);
        if (!placeFd(in, 0) || !placeFd(out, 1) || !placeFd(err, 2))
            _exit(127);
        execve(args.get()[0], args.get(), envp.get());
        _exit(127);
    }
    return child;
}

// An exit with 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
int decodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Polls with WNOHANG every 2 ms. The child is checked before the clock, so a deadline already
// past, such as the 0 that running() passes, still gives one look without waiting.
bool reapBy(pid_t child, long long deadline, int* status)
{
    for (;;) {
        int st = 0;
        pid_t r = waitpid(child, &st, WNOHANG);
        if (r == child) {
            *status = decodeStatus(st);
            return true;
        }
        if (r < 0 && errno != EINTR) {
            *status = -1;
            return true;   // not our child any more: nothing left to wait for
        }
        if (monotonicMs() >= deadline)
            return false;
        pauseMs(2);
    }
}

// Has no deadline, so callers send SIGKILL first.
void reapBlocking(pid_t child, int* status)
{
    int st = 0;
    pid_t r;
    do {
        r = waitpid(child, &st, 0);
    } while (r < 0 && errno == EINTR);
    *status = r == child ? decodeStatus(st) : -1;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const Environment& overrides, int timeoutMs)
{
    ProcessResult result;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The descriptors start at -1, so the cleanup can tell which were opened before the failure.
    // Close-on-exec keeps the originals out of the child; the copies on 0, 1 and 2 survive execve.
    if (in < 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = std::string("cannot set up the child: ") + strerror(errno);
        for (int fd : {in, outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd >= 0)
                close(fd);
        return result;
    }
    // One deadline covers both reading the output and reaping.
    long long deadline = monotonicMs() + timeoutMs;
    pid_t child = spawn(argv, environmentWith(overrides), in, outPipe[1], errPipe[1]);
    // Saved before the close() calls, which may change errno.
    int spawnErrno = errno;
    close(in);
    // The parent must drop its write ends, or read() would not report end of file when the child
    // exits.
    close(outPipe[1]);
    close(errPipe[1]);
    if (child < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = std::string("fork failed: ") + strerror(spawnErrno);
        return result;
    }

    // Both pipes are watched together: reading one to its end first could block a child that has
    // filled the other.
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int openPipes = 2;
    while (openPipes > 0) {
        long long left = deadline - monotonicMs();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        int n = poll(fds, 2, static_cast<int>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fds[i].fd);
                // poll() skips negative descriptors, so a finished pipe stays in the array without
                // waking the loop.
                fds[i].fd = -1;
                --openPipes;
            }
        }
    }
    for (struct pollfd& p : fds)
        if (p.fd >= 0)
            close(p.fd);

    // End of file on both pipes does not mean that the child has exited, so it gets the rest of
    // the time. A timeout while reading can also come from a descendant that holds a pipe open; if
    // the child itself has already ended, the kill changes nothing and its real status is reaped.
    if (result.timedOut || !reapBy(child, deadline, &result.status)) {
        result.timedOut = true;
        kill(child, SIGKILL);
        reapBlocking(child, &result.status);
    }
    return result;
}

ForegroundProgram::~ForegroundProgram()
{
    stop();
}

bool ForegroundProgram::start(const std::string& program, const std::vector<std::string>& args,
                              const std::string& outputPath, const Environment& extra)
{
    stop();
    // Forgets the earlier run, so that wait() after a failed start gives -1 and not an old status.
    ended = -1;
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    Environment env = extra;
    // Set after copying extra, so it wins over a value given there.
    env["QX_FOREGROUND"] = "1";
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = outputPath.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                                 : open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Output and errors share one open file in append mode, so they keep their order and a restart
    // adds to the earlier text.
    if (in >= 0 && out >= 0)
        child = spawn(argv, environmentWith(env), in, out, out, true);
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    return child > 0;
}

bool ForegroundProgram::running()
{
    if (child <= 0)
        return false;
    int status = 0;
    if (!reapBy(child, 0, &status))
        return true;
    ended = status;
    child = -1;
    return false;
}

bool ForegroundProgram::signal(int signo) const
{
    // After reaping child is -1, so no signal can reach a process that got the old number.
    return child > 0 && ::kill(child, signo) == 0;
}

int ForegroundProgram::wait(int timeoutMs)
{
    if (child > 0) {
        int status = 0;
        if (!reapBy(child, monotonicMs() + timeoutMs, &status))
            return -1;
        ended = status;
        child = -1;
    }
    // Once the child is reaped, further calls return the same remembered status.
    return ended;
}

int ForegroundProgram::stop(int timeoutMs)
{
    if (child <= 0)
        return -1;
    ::kill(child, SIGTERM);
    int status = wait(timeoutMs);
    // The status cannot tell a timeout from a failed reap, as both give -1; child is still set
    // only after a timeout.
    if (child > 0) {
        kill();
        return -1;
    }
    return status;
}

void ForegroundProgram::kill()
{
    if (child <= 0)
        return;
    ::kill(child, SIGKILL);
    reapBlocking(child, &ended);
    child = -1;
}

int stopChild(pid_t& pid, int timeoutMs)
{
    if (pid <= 0)
        return -1;
    kill(pid, SIGTERM);
    int status = -1;
    // The status from the forced kill is thrown away, so the caller sees -1 and not 137.
    if (!reapBy(pid, monotonicMs() + timeoutMs, &status)) {
        kill(pid, SIGKILL);
        reapBlocking(pid, &status);
        status = -1;
    }
    pid = -1;
    return status;
}

bool hostNameResolves()
{
    return !hostNameAddress().empty();
}

std::string hostNameAddress()
{
    char name[256] = {0};
    // One byte less than the buffer keeps the final zero even for a name that fills it.
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    struct addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0)
        return "";
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return text;
}

}   // namespace qxtest
