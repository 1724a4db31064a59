// Helpers shared by the suite's tests.
#ifndef QX_TEST_SUPPORT_H
#define QX_TEST_SUPPORT_H

#include "process.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <sys/un.h>
#include <utility>
#include <vector>

// Skips the test when cond is false, except under QX_NO_SKIP=1 (CI), where
// a test that cannot run is a failure.
#define QX_REQUIRE(cond, why)                                                                                          \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            if (qxtest::noSkip())                                                                                      \
                FAIL() << "cannot run (QX_NO_SKIP=1): " << (why);                                                      \
            else                                                                                                       \
                GTEST_SKIP() << (why);                                                                                 \
        }                                                                                                              \
    } while (0)

namespace qxtest {

bool noSkip();

// A private root tree: created empty under the system temp directory,
// exported as QX_ROOT for its lifetime and removed afterwards.
class FixtureRoot {
public:
    FixtureRoot();
    ~FixtureRoot();
    FixtureRoot(const FixtureRoot&) = delete;
    FixtureRoot& operator=(const FixtureRoot&) = delete;

    const std::string& path() const { return root; }
    // root + fixedPath, creating the parent directories.
    std::string file(const std::string& fixedPath) const;
    void write(const std::string& fixedPath, const std::string& contents) const;
    std::string read(const std::string& fixedPath) const;
    bool exists(const std::string& fixedPath) const;
    // Waits up to timeoutMs until the file holds text.
    bool waitFor(const std::string& fixedPath, const std::string& text, int timeoutMs = 10000) const;
    // Waits up to timeoutMs until something (a service's socket) stands at
    // the path.
    bool waitForPath(const std::string& fixedPath, int timeoutMs = 5000) const;

private:
    std::string root;
    std::string previous;
    bool hadPrevious;
};

// Captures what the runtime's log() sends while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    static std::vector<std::pair<int, std::string>>& lines();
    // Was the text logged (at the priority as the sink sees it, facility
    // included, when one is given)?
    static bool has(const std::string& text);
    static bool has(int priority, const std::string& text);
};

// Debug lines are logged while it lives (QX_DEBUG=1, applied to the log
// mask); afterwards QX_DEBUG is unset and they are dropped again.
class DebugLogging {
public:
    DebugLogging();
    ~DebugLogging();
    DebugLogging(const DebugLogging&) = delete;
    DebugLogging& operator=(const DebugLogging&) = delete;
};

// Sets TZ (and tzset) for its lifetime; the previous value, or its
// absence, comes back afterwards.
class TimeZone {
public:
    explicit TimeZone(const char* tz);
    ~TimeZone();
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::string previous;
    bool hadPrevious;
};

// An AF_UNIX address for path (cut to what sun_path holds).
struct sockaddr_un unixAddress(const std::string& path);

// Whether a service is bound to the datagram socket at path: the file a
// killed one left behind refuses the connect.
bool datagramListening(const std::string& path);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);
void makeDirs(const std::string& path);
// The names in dir (not "." or ".."), sorted; with a prefix, only the names
// that start with it (an agent's own sockets among the files of /var/qxserver).
std::vector<std::string> dirEntries(const std::string& dir, const std::string& prefix = "");
// What "unshare -ri" does, for this test process: its own IPC namespace
// (through a user namespace when unprivileged), so no System V object of the
// machine is seen or touched. Entered once; false when the kernel refuses.
bool enterPrivateIpc();
// The same for the UTS namespace ("unshare --uts"): the test may set the
// host name without touching the machine's.
bool enterPrivateUts();
// The same for the network namespace ("unshare -n"): loopback up, with each
// of the extra addresses (127.0.0.2, ...) on it as a /32 of its own, so that
// it is the source address toward itself. Nothing leaves the machine.
bool enterPrivateNetwork(const std::vector<std::string>& loopbackAddresses = {});

// A stand-in $QX_ROOT/usr/bin/snmptrap that records the arguments of each
// run, NUL-separated, in $QX_ROOT/trap.N (written whole, then renamed), fails
// (status 2) for the host "unreachable.invalid", and, when HUP_PARENT is set
// in its environment, sends SIGHUP to its parent before it returns.
void installSnmptrapRecorder(const FixtureRoot& root);
// The arguments of run n (from 0), and the number of runs so far.
std::vector<std::string> recordedSnmptrap(const FixtureRoot& root, int n);
int recordedSnmptrapRuns(const FixtureRoot& root);

// A parameterised case's name for GoogleTest and CTest, from a text of the
// case: letters and digits are kept, everything else becomes '_'.
std::string caseName(const std::string& text);

// Name generator for INSTANTIATE_TEST_SUITE_P over cases with a `what` text.
struct NameByWhat {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return caseName(info.param.what);
    }
};

// Absolute path of a program built by this tree (see QX_BINARY_DIR).
std::string builtProgram(const std::string& relative);

}   // namespace qxtest

#endif
