// Child processes of the tests: running a program to its end, starting one
// of the suite's daemons in the foreground and stopping it, and the small
// pieces these are made of.
#ifndef QX_TEST_PROCESS_H
#define QX_TEST_PROCESS_H

#include "clock.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qxtest {

// Variables to set (or override) on top of the test's own environment.
typedef std::map<std::string, std::string> Environment;

struct ProcessResult {
    int status = -1;         // exit status; 128 + N when killed by signal N; -1 when it never ran
    bool timedOut = false;   // killed because it outlived its deadline
    std::string out;
    std::string err;
};

// Runs argv[0] (an absolute path) by fork and execve, without a shell, with
// standard input on /dev/null and the current environment plus `overrides`.
// A program still running after timeoutMs is killed.
ProcessResult runProcess(const std::vector<std::string>& argv, const Environment& overrides = Environment(),
                         int timeoutMs = 30000);

// One of the suite's programs as a child of the test, in the foreground
// (QX_FOREGROUND=1): standard input on /dev/null, standard output and error
// appended to a file (or /dev/null), the test's environment plus `extra`.
// The child is killed if the test process dies first; the destructor stops
// it (SIGTERM, then SIGKILL) and reaps it.
class ForegroundProgram {
public:
    ForegroundProgram() = default;
    ~ForegroundProgram();
    ForegroundProgram(const ForegroundProgram&) = delete;
    ForegroundProgram& operator=(const ForegroundProgram&) = delete;

    // False when the child could not be made; a program that cannot be
    // executed ends at once with status 127.
    bool start(const std::string& program, const std::vector<std::string>& args = {},
               const std::string& outputPath = "", const Environment& extra = Environment());
    pid_t pid() const { return child; }
    // Still running? Reaps it (and keeps its status for wait()) when it ended.
    bool running();
    bool signal(int signo) const;
    // Waits up to timeoutMs for the end: the exit status, 128 + N when signal
    // N ended it; -1 while it still runs.
    int wait(int timeoutMs);
    // SIGTERM, then the exit status as wait() gives it; -1 when it had to be
    // killed after timeoutMs. Nothing happens when it is not running.
    int stop(int timeoutMs = 5000);
    // SIGKILL and reap, for a test that no longer cares how it ends.
    void kill();

private:
    pid_t child = -1;
    int ended = -1;   // the status once reaped
};

// Stops a child with SIGTERM and reaps it: its exit status, 128 + N when
// signal N ended it, or -1 when it had to be killed after timeoutMs. pid
// becomes -1; nothing happens for a pid <= 0.
int stopChild(pid_t& pid, int timeoutMs = 5000);

// Does the local host name resolve? snmptrap looks it up for the agent
// address of every trap it sends.
bool hostNameResolves();
// The first IPv4 address of the local host name as a dotted quad, or empty:
// what a trap to a destination with no route carries as agent address.
std::string hostNameAddress();

// The pieces: the suite's monotonic clock in milliseconds, a sleep that
// EINTR does not cut short, the environment with overrides (sorted by name), fork and
// execve onto the given descriptors (only async-signal-safe calls in the
// child), and reaping.
using ::monotonicMs;
void pauseMs(int ms);
std::vector<std::string> environmentWith(const Environment& overrides);
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out, int err,
            bool dieWithParent = false);
// Exit status, 128 + N for signal N, -1 otherwise.
int decodeStatus(int status);
// Reaps the child, waiting at most until deadline (monotonicMs()); false
// when it still runs. A pid that is not our child any more counts as reaped
// with status -1.
bool reapBy(pid_t child, long long deadline, int* status);
void reapBlocking(pid_t child, int* status);

}   // namespace qxtest

#endif
