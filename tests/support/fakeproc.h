// Stand-in processes listed in a fixture root's /proc: each one a copy of
// sleep run from a path inside the fixture, its exe link naming that path,
// so that code which signals by executable can only ever reach them.
#ifndef QX_TEST_FAKEPROC_H
#define QX_TEST_FAKEPROC_H

#include "qxtest.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace qxtest {

class FakeProcesses {
public:
    explicit FakeProcesses(const FixtureRoot& root);
    ~FakeProcesses();   // kills and reaps the stand-ins still running
    FakeProcesses(const FakeProcesses&) = delete;
    FakeProcesses& operator=(const FakeProcesses&) = delete;

    // Makes the fixture's /proc/ENTRY/exe a link to target (ENTRY: "self" or a PID).
    void link(const std::string& entry, const std::string& target);
    // Starts a stand-in (a copy of sleep, installed at path unless something
    // is there already) and lists it in /proc. -1 when it cannot.
    pid_t start(const std::string& path);
    // The signal that ended pid within timeoutMs (then reaped and forgotten),
    // 0 while it still runs, -1 when it ended by itself.
    int endedBy(pid_t pid, int timeoutMs);

private:
    const FixtureRoot& root;
    std::vector<pid_t> children;
};

// Copies the file at from to to (parent directories created), executable.
// False when from is empty or missing.
bool copyProgram(const std::string& from, const std::string& to);

}   // namespace qxtest

#endif
