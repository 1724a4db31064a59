/*
 * Runs copies of sleep as child processes and mirrors each one in the fixture's /proc. start
 * records a pid in children, and it stays there until endedBy or the destructor reaps it, so the
 * destructor's kill cannot hit a number the system has reused.
 */
#include "fakeproc.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qxtest {

bool copyProgram(const std::string& from, const std::string& to)
{
    std::string bytes = readFile(from);
    if (bytes.empty())
        return false;
    makeDirs(to.substr(0, to.rfind('/')));
    writeFile(to, bytes);
    return chmod(to.c_str(), 0755) == 0;
}

FakeProcesses::FakeProcesses(const FixtureRoot& r) : root(r) {}

FakeProcesses::~FakeProcesses()
{
    for (pid_t pid : children) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

void FakeProcesses::link(const std::string& entry, const std::string& target)
{
    std::string at = root.file("/proc/" + entry + "/exe");
    // symlink fails if the name exists, so an earlier link goes first; having none to remove is
    // fine.
    unlink(at.c_str());
    EXPECT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
}

pid_t FakeProcesses::start(const std::string& path)
{
    if (access(path.c_str(), F_OK) != 0 && !copyProgram("/bin/sleep", path))
        return -1;
    std::string program = path, seconds = "30";
    char* argv[] = {&program[0], &seconds[0], nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv);
        // _exit keeps a failed child from running the test process's exit handlers or flushing its
        // copied buffers.
        _exit(127);
    }
    if (pid > 0) {
        children.push_back(pid);
        link(std::to_string(pid), path);
    }
    return pid;
}

int FakeProcesses::endedBy(pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        int status = 0;
        // WNOHANG returns 0 while the child runs, so the loop can keep to its timeout.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            for (auto it = children.begin(); it != children.end(); ++it) {
                if (*it == pid) {
                    children.erase(it);
                    break;
                }
            }
            return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        }
        usleep(10000);
    }
    return 0;
}

}   // namespace qxtest
