// The agent with real processes around it: the program itself, and the trap
// daemons it signals. /proc is a tree of the fixture whose exe links name
// the programs the test started, so only the test's own children can ever
// receive a signal.
#include "trcagt.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool copyProgram(const std::string& from, const std::string& to)
{
    std::string bytes = qxtest::readFile(from);
    if (bytes.empty())
        return false;
    qxtest::writeFile(to, bytes);
    return chmod(to.c_str(), 0755) == 0;
}

pid_t start(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// The signal that ended the child within the time-out, 0 when it still runs.
int endedBy(pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        usleep(10000);
    }
    return 0;
}

void stop(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

qxtest::ProcessResult runAgent(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {QXTRCAGT_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return qxtest::runProcess(argv);
}

class TrcDaemons : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin = root.file("/usr/qxserver/bin/x");
        bin = bin.substr(0, bin.rfind('/'));
        ASSERT_TRUE(copyProgram(QXTRCAGT_PROGRAM, bin + "/qxtrcagt"));
        link("/proc/self/exe", bin + "/qxtrcagt");
    }

    void TearDown() override
    {
        for (pid_t pid : children)
            stop(pid);
    }

    // A stand-in daemon: a copy of sleep installed at path, started, and
    // listed in the fixture's /proc.
    pid_t daemon(const std::string& path)
    {
        if (!root.exists(path.substr(root.path().size()))) {
            qxtest::makeDirs(path.substr(0, path.rfind('/')));
            if (!copyProgram("/bin/sleep", path))
                return -1;
        }
        pid_t pid = start(path, {"30"});
        if (pid > 0) {
            children.push_back(pid);
            link("/proc/" + std::to_string(pid) + "/exe", path);
        }
        return pid;
    }

    void link(const std::string& procPath, const std::string& target)
    {
        std::string at = root.file(procPath);
        unlink(at.c_str());
        ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
    }

    void forget(pid_t pid)
    {
        for (auto it = children.begin(); it != children.end(); ++it) {
            if (*it == pid) {
                children.erase(it);
                return;
            }
        }
    }

    qxtest::FixtureRoot root;
    std::string bin;
    std::vector<pid_t> children;
};

TEST_F(TrcDaemons, OnlyTheSuitesOwnDaemonsGetSighup)
{
    pid_t nic = daemon(bin + "/qxnictrapd");
    pid_t evt = daemon(bin + "/qxevttrapd");
    pid_t stranger = daemon(root.path() + "/opt/other/qxnictrapd");
    pid_t cousin = daemon(bin + "/qxnictrapd.old");
    ASSERT_GT(nic, 0);
    ASSERT_GT(evt, 0);
    ASSERT_GT(stranger, 0);
    ASSERT_GT(cousin, 0);
    qxtest::makeDirs(root.path() + "/proc/net");          // not a process
    qxtest::makeDirs(root.path() + "/proc/999999999");    // a process without exe link

    EXPECT_EQ(signalTrapDaemons(), 2);
    EXPECT_EQ(endedBy(nic, 3000), SIGHUP);
    forget(nic);
    EXPECT_EQ(endedBy(evt, 3000), SIGHUP);
    forget(evt);
    EXPECT_EQ(endedBy(stranger, 200), 0);
    EXPECT_EQ(endedBy(cousin, 0), 0);
}

TEST_F(TrcDaemons, NoOwnExecutableMeansNoSignal)
{
    pid_t nic = daemon(bin + "/qxnictrapd");
    ASSERT_GT(nic, 0);
    unlink(root.file("/proc/self/exe").c_str());
    EXPECT_EQ(signalTrapDaemons(), 0);
    EXPECT_EQ(endedBy(nic, 200), 0);
}

TEST_F(TrcDaemons, SetThroughTheProgramSignalsAfterTheRename)
{
    pid_t nic = daemon(bin + "/qxnictrapd");
    ASSERT_GT(nic, 0);
    root.write("/usr/qxserver/etc/qxtraps.cfg", "first public\n");
    qxtest::ProcessResult refused = runAgent({"-s", ".1.3.6.1.4.1.47319.2.23.13.3.2.0", "string", "-Lf/tmp/x"});
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.out, "wrong-value\n");
    EXPECT_EQ(refused.err, "");
    EXPECT_EQ(endedBy(nic, 200), 0);       // nothing changed, nobody told

    qxtest::ProcessResult added = runAgent({"-s", ".1.3.6.1.4.1.47319.2.23.13.3.2.0", "string", "mgr.example"});
    EXPECT_EQ(added.status, 0);
    EXPECT_EQ(added.out, "");
    EXPECT_EQ(added.err, "");
    EXPECT_EQ(root.read("/usr/qxserver/etc/qxtraps.cfg"), "first public\nmgr.example public\n");
    EXPECT_EQ(endedBy(nic, 3000), SIGHUP);
    forget(nic);
}

TEST_F(TrcDaemons, ProgramAnswersThePassProtocol)
{
    qxtest::ProcessResult name = runAgent({"-g", ".1.3.6.1.4.1.47319.2.23.13.2.1.1.2.0"});
    EXPECT_EQ(name.status, 0);
    EXPECT_EQ(name.out, ".1.3.6.1.4.1.47319.2.23.13.2.1.1.2.0\nstring\nQX Tarvane Trap Configuration SNMP Agent\n");

    qxtest::ProcessResult next = runAgent({"-n", ".1.3.6.1.4.1.47319.2.23.13.3.2.0"});
    EXPECT_EQ(next.out, ".1.3.6.1.4.1.47319.2.23.13.3.3.0\ninteger\n1\n");

    qxtest::ProcessResult date = runAgent({"-g", ".1.3.6.1.4.1.47319.2.23.13.2.1.1.4.0"});
    EXPECT_EQ(date.status, 0);
    ASSERT_EQ(date.out.size(), strlen(".1.3.6.1.4.1.47319.2.23.13.2.1.1.4.0\noctet\n") + 21 + 1) << date.out;
    EXPECT_EQ(date.out.substr(date.out.size() - 4), " 00\n");

    qxtest::ProcessResult usage = runAgent({});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err.substr(0, usage.err.find('\n')), "QXTRCAGT - QX Trap Configuration SNMP Agent");

    qxtest::ProcessResult missing = runAgent({"-g", ".1.3.6.1.4.1.47319.2.23.13.9.0"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
}

} // namespace
