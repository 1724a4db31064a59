// qxswvagt run as snmpd runs it: the polling controls, the signals to the
// service (stand-ins listed in the fixture's /proc) and the shared lock.
#include "swvagt.h"

#include "fakeproc.h"
#include "fileio.h"
#include "lockfile.h"
#include "rootpath.h"
#include "subtrees.h"
#include "swvtest.h"

#include <gtest/gtest.h>

#include <memory>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string MIB = QX_SUBTREE_QXSWVAGT;

class SwvAgentProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        swvtest::standardTree(root);
        bin = root.path() + "/usr/qxserver/bin";
        agent = bin + "/qxswvagt";
        ASSERT_TRUE(qxtest::copyProgram(QXSWVAGT_PROGRAM, agent));
        procs.link("self", agent);
    }

    qxtest::ProcessResult run(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv = {agent};
        argv.insert(argv.end(), words.begin(), words.end());
        return qxtest::runProcess(argv);
    }
    std::string set(const std::string& arcs, const std::string& value)
    {
        return run({"-s", MIB + arcs, "integer", value}).out;
    }
    void recordPid(const std::string& pid) { root.write(kSwaPollingFile, "[Polling]\nPID=" + pid + "\n"); }
    int polling(const char* key, int def)
    {
        return GetPrivateProfileInt("Polling", key, def, qxPath(kSwaPollingFile).c_str());
    }

    qxtest::FixtureRoot root;
    qxtest::FakeProcesses procs{root};
    std::string bin, agent;
};

TEST_F(SwvAgentProcess, GuardedSetsSignalOnlyTheRecordedService)
{
    pid_t service = procs.start(bin + "/qxswvsvc");
    pid_t stranger = procs.start(root.path() + "/opt/elsewhere/qxswvsvc");
    ASSERT_GT(service, 0);
    ASSERT_GT(stranger, 0);

    // The wrong guard value is refused and logged with the right one.
    recordPid(std::to_string(service));
    EXPECT_EQ(set(".9.0", "1"), "wrong-value\n");
    EXPECT_EQ(procs.endedBy(service, 200), 0);

    // A recorded PID that is not the service, or no PID at all: nothing is
    // sent and the manager hears that the poll did not start.
    for (const std::string& pid : {std::string("0"), std::string("-5"), std::string("1"), std::string("abc"),
                                   std::string("-1"), std::to_string(stranger), std::string("999999")}) {
        recordPid(pid);
        EXPECT_EQ(set(".9.0", std::to_string(kSwvGuardValue)), "commit-failed\n") << pid;
    }
    EXPECT_EQ(procs.endedBy(stranger, 200), 0);

    recordPid(std::to_string(service));
    EXPECT_EQ(set(".10.0", std::to_string(kSwvGuardValue)), "");
    EXPECT_EQ(procs.endedBy(service, 2000), SIGUSR1);
}

struct SignalCase {
    const char* what;
    const char* arcs;
    int sig;
};

class SwvAgentSignals : public SwvAgentProcess, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SwvAgentSignals, EachControlSendsItsSignal)
{
    const SignalCase& c = GetParam();
    pid_t service = procs.start(bin + "/qxswvsvc");
    ASSERT_GT(service, 0);
    recordPid(std::to_string(service));
    std::string value =
        std::string(c.arcs) == ".7.0" || std::string(c.arcs) == ".8.0" ? "25" : std::to_string(kSwvGuardValue);
    EXPECT_EQ(set(c.arcs, value), "");
    EXPECT_EQ(procs.endedBy(service, 2000), c.sig);
}

INSTANTIATE_TEST_SUITE_P(Controls, SwvAgentSignals,
                         ::testing::Values(SignalCase{"state", ".7.0", SIGHUP}, SignalCase{"time", ".8.0", SIGHUP},
                                           SignalCase{"poll", ".9.0", SIGUSR2}, SignalCase{"reset", ".10.0", SIGUSR1}),
                         qxtest::NameByWhat());

TEST_F(SwvAgentProcess, PollingValuesAreStoredEvenForAStaleService)
{
    // No service recorded: stored, nothing to tell.
    EXPECT_EQ(set(".8.0", "25"), "");
    EXPECT_EQ(polling("Time", 0), 25);
    EXPECT_EQ(run({"-g", MIB + ".8.0"}).out, MIB + ".8.0\ninteger\n25\n");
    // A stale PID: stored, and the service reads it when it starts, so the
    // manager hears that it was stored.
    root.write(kSwaPollingFile, "[Polling]\nState=1\nTime=25\nPID=999999\n");
    EXPECT_EQ(set(".7.0", "0"), "");
    EXPECT_EQ(polling("State", 1), 0);
}

TEST_F(SwvAgentProcess, HeldLockMeansCommitFailedAndNoDefaultWritten)
{
    root.write(kSwaPollingFile, "[Polling]\nState=0\nTime=3\n");
    auto holder = std::make_unique<swvtest::SwaLockHolder>();
    ASSERT_TRUE(holder->locked);
    qxtest::ProcessResult r = run({"-s", MIB + ".8.0", "integer", "4"});
    qxtest::ProcessResult g = run({"-g", MIB + ".7.0"});
    qxtest::ProcessResult p = run({"-s", MIB + ".9.0", "integer", std::to_string(kSwvGuardValue)});
    holder.reset();
    EXPECT_EQ(r.out, "commit-failed\n");
    EXPECT_EQ(p.out, "commit-failed\n");            // no service recorded
    EXPECT_EQ(g.out, MIB + ".7.0\ninteger\n0\n");   // readers do not wait for writers
    EXPECT_EQ(root.read(kSwaPollingFile), "[Polling]\nState=0\nTime=3\n");
}

TEST_F(SwvAgentProcess, BannerNamesTheAgentOnce)
{
    qxtest::ProcessResult r = run({});
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "QXSWVAGT - QX Software Version SNMP Agent");
    EXPECT_NE(r.err.find("Usage: qxswvagt <cmd> <oid> [ <type> <value> ]"), std::string::npos);
}

}   // namespace
