// The agent with real processes around it: the program itself, and the trap
// daemons it signals. /proc is a tree of the fixture whose exe links name
// the programs the test started, so only the test's own children can ever
// receive a signal.
#include "trcagt.h"

#include "fakeproc.h"
#include "qxpaths.h"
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
        ASSERT_TRUE(qxtest::copyProgram(QXTRCAGT_PROGRAM, bin + "/qxtrcagt"));
        procs.link("self", bin + "/qxtrcagt");
    }

    qxtest::FixtureRoot root;
    qxtest::FakeProcesses procs{root};
    std::string bin;
};

// Which processes qxSignalProgram reaches is tested with it; here, that the
// agent tells both trap daemons.
TEST_F(TrcDaemons, BothTrapDaemonsGetSighup)
{
    pid_t nic = procs.start(bin + "/qxnictrapd");
    pid_t evt = procs.start(bin + "/qxevttrapd");
    ASSERT_GT(nic, 0);
    ASSERT_GT(evt, 0);
    EXPECT_EQ(signalTrapDaemons(), 2);
    EXPECT_EQ(procs.endedBy(nic, 3000), SIGHUP);
    EXPECT_EQ(procs.endedBy(evt, 3000), SIGHUP);
}

TEST_F(TrcDaemons, SetThroughTheProgramSignalsAfterTheRename)
{
    pid_t nic = procs.start(bin + "/qxnictrapd");
    ASSERT_GT(nic, 0);
    root.write(kTrapDestinationFile, "first public\n");
    qxtest::ProcessResult refused = runAgent({"-s", ".1.3.6.1.4.1.47319.2.23.13.3.2.0", "string", "-Lf/tmp/x"});
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.out, "wrong-value\n");
    EXPECT_EQ(refused.err, "");
    EXPECT_EQ(procs.endedBy(nic, 200), 0);   // nothing changed, nobody told

    qxtest::ProcessResult added = runAgent({"-s", ".1.3.6.1.4.1.47319.2.23.13.3.2.0", "string", "mgr.example"});
    EXPECT_EQ(added.status, 0);
    EXPECT_EQ(added.out, "");
    EXPECT_EQ(added.err, "");
    EXPECT_EQ(root.read(kTrapDestinationFile), "first public\nmgr.example public\n");
    EXPECT_EQ(procs.endedBy(nic, 3000), SIGHUP);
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

}   // namespace
