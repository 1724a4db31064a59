// The restart agent through a private snmpd, with the restart service
// running over the simulated controller, stopped, and hung.
#include "asrparams.h"
#include "qxmcusim.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "snmp_peer.h"
#include "subtrees.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Kept as a std::string so that arcs such as ".2.3.0" can be appended to it.
const std::string ASR = QX_SUBTREE_QXASRAGT;

// Runs the real service and agent programs against one fixture root. env passes that root on as
// QX_ROOT, so the values the tests store and read in this process are the ones the programs work
// with.
class RestartThroughSnmpd : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = {{"QX_ROOT", root.path()}};
        qxtest::makeDirs(root.path() + "/var/qxserver");
        // Valid starting values for each test. The poll time of 1 s keeps the service's kicks
        // close together, so a changed time-out reaches the simulated controller within the few
        // seconds the tests wait.
        ASSERT_EQ(AsrSetRegistryHWtimeout(600), 1);
        ASSERT_EQ(AsrSetRegistrySWpollTime(1), 1);
        ASSERT_EQ(AsrSetRegistryTimeoutAction("r"), 1);
        ASSERT_EQ(AsrSetRegistryMaxConsASR(1), 1);
        ASSERT_EQ(AsrSetRegistryCurConsASR(0), 1);
    }
    void TearDown() override
    {
        snmpd.stop();
        service.kill();
    }

    bool listening() { return qxtest::datagramListening(root.file(kAsrServiceSocket)); }

    void start()
    {
        ASSERT_TRUE(service.start(QXASRSVC_PROGRAM, {}, "", env));
        // Polls every 10 ms for up to 5 s. snmpd is started only after the service listens, so a
        // set cannot fail merely because the service was still starting.
        for (int i = 0; i < 500 && !listening(); ++i)
            usleep(10000);
        ASSERT_TRUE(listening()) << "the restart service did not start";
        ASSERT_TRUE(snmpd.start({{ASR, QXASRAGT_PROGRAM}}, env)) << snmpd.error();
    }

    std::string get(const std::string& oid)
    {
        qxharness::SnmpResult r = snmpd.get(oid);
        return r.rows.size() == 1 ? r.rows[0].value : "<none>";
    }

    int timeoutStored()
    {
        int v = -1;
        EXPECT_EQ(AsrGetHWtimeout(&v), 1);
        return v;
    }

    // The countdown the service programs, once its next kick has run.
    bool countdownBecomes(uint16_t initial)
    {
        // Looks every 10 ms for up to 3 s, which spans several kicks at the 1 s poll time. The
        // controller counts in tenths of a second: a time-out of 600 s appears as 6000.
        for (int i = 0; i < 300; ++i) {
            qxmcusim::State s;
            if (qxmcusim::load(s) == 0 && s.watchdog.initial == initial && s.watchdog.running)
                return true;
            usleep(10000);
        }
        return false;
    }

    // Declared first and so destroyed last, after the members for snmpd and the service, whose
    // programs use this directory.
    qxtest::FixtureRoot root;
    qxharness::Environment env;
    qxharness::PrivateSnmpd snmpd;
    qxtest::ForegroundProgram service;
};

TEST_F(RestartThroughSnmpd, ReadAndSetWithTheServiceRunning)
{
    QX_REQUIRE_SNMPD();
    start();
    qxharness::SnmpResult walk = snmpd.walk(ASR);
    ASSERT_EQ(walk.status, 0) << walk.err;
    // Two revision objects and five parameters. In walk order rows 4, 5 and 6 are .2.3.0, .2.4.0
    // and .2.5.0.
    ASSERT_EQ(walk.rows.size(), 7u) << walk.out;
    EXPECT_EQ(walk.rows[0].oid, ASR + ".1.1.0");
    EXPECT_EQ(walk.rows[4].value, "600");
    EXPECT_EQ(walk.rows[5].value, "1") << "the kick interval is the stored poll time";
    EXPECT_EQ(walk.rows[6].value, "reset");
    EXPECT_TRUE(countdownBecomes(6000));

    qxharness::SnmpResult set = snmpd.set(ASR + ".2.3.0", 'i', "1200");
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(timeoutStored(), 1200);
    EXPECT_TRUE(countdownBecomes(12000));

    // The time-out may be 300 to 1800, so 200 and 1801 fall on either side of it, and 11 is one
    // above the largest restart limit. The current count is registered read-only and is refused
    // whatever the value.
    struct {
        const char* arcs;
        const char* value;
        const char* error;
    } refused[] = {{".2.3.0", "200", "wrongValue"},
                   {".2.3.0", "1801", "wrongValue"},
                   {".2.1.0", "11", "wrongValue"},
                   {".2.2.0", "0", "notWritable"}};
    for (const auto& r : refused) {
        set = snmpd.set(ASR + r.arcs, 'i', r.value);
        EXPECT_NE(set.status, 0) << r.arcs << " " << r.value;
        EXPECT_NE(set.err.find(r.error), std::string::npos) << set.err;
    }
    // The refused values must have reached neither the registry nor the controller; both still
    // hold the 1200 s set before.
    EXPECT_EQ(timeoutStored(), 1200);
    EXPECT_TRUE(countdownBecomes(12000));
    // 0 is the lowest restart limit and a valid value, not a missing one.
    set = snmpd.set(ASR + ".2.1.0", 'i', "0");
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(get(ASR + ".2.1.0"), "0");
}

TEST_F(RestartThroughSnmpd, WithTheServiceStoppedTheSetFails)
{
    QX_REQUIRE_SNMPD();
    start();
    EXPECT_EQ(service.stop(5000), 0);
    qxharness::SnmpResult set = snmpd.set(ASR + ".2.3.0", 'i', "900");
    EXPECT_NE(set.status, 0);
    EXPECT_NE(set.err.find("commitFailed"), std::string::npos) << set.err;
    EXPECT_EQ(timeoutStored(), 600);
    // Reads come from the registry, so the agent still answers them with the service gone.
    EXPECT_EQ(get(ASR + ".2.3.0"), "600");
}

// A hung service takes the request and never answers: the agent gives up
// after its time-out and nothing is stored. The service is stopped in a
// process group of its own: in the test's group, which may count as
// orphaned, the end of any other member (an agent run) would send the
// stopped service SIGCONT.
TEST_F(RestartThroughSnmpd, WithTheServiceHungTheSetFailsAfterTheTimeout)
{
    QX_REQUIRE_SNMPD();
    // The environment is built before the fork, leaving the child only system calls to make before
    // execve. envp points into the strings of envText, which therefore must not change or go away
    // until then.
    std::vector<std::string> envText = qxtest::environmentWith({{"QX_ROOT", root.path()}, {"QX_FOREGROUND", "1"}});
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    char program[] = QXASRSVC_PROGRAM;
    char* argvp[] = {program, nullptr};
    pid_t hung = fork();
    ASSERT_GE(hung, 0);
    if (hung == 0) {
        setpgid(0, 0);
        // Has the kernel kill the service if the test dies first; a stopped process would
        // otherwise stay behind. The setting survives the execve.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execve(program, argvp, envp.data());
        _exit(127);
    }
    // Runs on every way out of the test, including a failed ASSERT, which returns at once. SIGKILL
    // also ends a process that is stopped.
    struct Reap {
        pid_t pid;
        ~Reap()
        {
            kill(pid, SIGKILL);
            int status;
            qxtest::reapBlocking(pid, &status);
        }
    } reap{hung};
    for (int i = 0; i < 500 && !listening(); ++i)
        usleep(10000);
    ASSERT_TRUE(listening()) << "the restart service did not start";
    ASSERT_TRUE(snmpd.start({{ASR, QXASRAGT_PROGRAM}}, env)) << snmpd.error();
    // Stopped only after its socket is bound: the kernel goes on queueing datagrams for it, so the
    // agent's send succeeds and only the answer is missing.
    ASSERT_EQ(kill(hung, SIGSTOP), 0);
    // One try (-r 0) with 25 s of patience (-t 25). The client has to outlast the agent's own wait
    // to see commitFailed instead of a time-out of its own, and a retry would bring in a second
    // request.
    std::vector<std::string> argv = {"/usr/bin/snmpset",
                                     "-v2c",
                                     "-c",
                                     "private",
                                     "-On",
                                     "-Oe",
                                     "-t",
                                     "25",
                                     "-r",
                                     "0",
                                     "127.0.0.1:" + std::to_string(snmpd.port()),
                                     ASR + ".2.3.0",
                                     "i",
                                     "900"};
    int64_t begin = qxtest::monotonicMs();
    qxtest::ProcessResult set = qxtest::runProcess(argv, snmpd.clientEnvironment(), 40000);
    int64_t took = qxtest::monotonicMs() - begin;
    EXPECT_NE(set.status, 0);
    EXPECT_NE(set.err.find("commitFailed"), std::string::npos) << set.err;
    // At least 14 s shows that the agent really waited for an answer; less than 24 s shows that
    // the agent gave up and not snmpset at its 25 s.
    EXPECT_GE(took, 14000);
    EXPECT_LT(took, 24000);
    EXPECT_EQ(timeoutStored(), 600);

    // Woken, the service finds the request still queued: the set that was
    // answered commitFailed never takes effect.
    ASSERT_EQ(kill(hung, SIGCONT), 0);
    qxtest::pauseMs(2500);   // kicks at a poll time of 1 s
    qxmcusim::State s;
    ASSERT_EQ(qxmcusim::load(s), 0);
    EXPECT_TRUE(s.watchdog.running);
    // Still 600 s in tenths. The pause above leaves room for at least two kicks, so a late request
    // would have shown here.
    EXPECT_EQ(s.watchdog.initial, 6000);
    EXPECT_EQ(timeoutStored(), 600);
}

// Agents run side by side (several snmpd, a manager's tools): each waits on
// a socket of its own, so each learns truly whether the service took its value.
TEST_F(RestartThroughSnmpd, ConcurrentTimeoutSetsAreEachAnsweredTruly)
{
    // Only the service is started: the agent programs are run directly with -s, so that they
    // overlap instead of being passed through one snmpd.
    ASSERT_TRUE(service.start(QXASRSVC_PROGRAM, {}, "", env));
    for (int i = 0; i < 500 && !listening(); ++i)
        usleep(10000);
    ASSERT_TRUE(listening()) << "the restart service did not start";
    const int kAgents = 8;
    std::vector<std::string> envText = qxtest::environmentWith({{"QX_ROOT", root.path()}});
    std::vector<pid_t> agents;
    std::vector<std::string> outputs;
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0);
    for (int i = 0; i < kAgents; ++i) {
        // Each agent writes to a file of its own, so that a refusal can be traced to the agent
        // that got it.
        outputs.push_back(root.path() + "/agent" + std::to_string(i) + ".out");
        int out = open(outputs.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(out, 0);
        // The agents ask for 900 to 907, all within the allowed range, so no refusal can come from
        // the value itself.
        agents.push_back(qxtest::spawn({QXASRAGT_PROGRAM, "-s", ASR + ".2.3.0", "integer", std::to_string(900 + i)},
                                       envText, null, out, out, true));
        close(out);
    }
    close(null);
    int64_t begin = qxtest::monotonicMs();
    for (int i = 0; i < kAgents; ++i) {
        int status = -1;
        EXPECT_TRUE(qxtest::reapBy(agents[i], qxtest::monotonicMs() + 30000, &status)) << i;
        EXPECT_EQ(status, 0) << i;
        // An accepted set prints nothing; a refusal would print its error word.
        EXPECT_EQ(qxtest::readFile(outputs[i]), "") << "agent " << i << " was not answered as it was served";
    }
    EXPECT_LT(qxtest::monotonicMs() - begin, 10000) << "every agent is answered at once, none waits out its time-out";
    // The order in which the agents finish is open, so any of the eight values may be the last one
    // stored.
    int stored = timeoutStored();
    EXPECT_GE(stored, 900);
    EXPECT_LT(stored, 900 + kAgents);
    EXPECT_EQ(qxtest::dirEntries(root.file(kClientSocketDir), "asragt."), std::vector<std::string>{})
        << "no answer socket is left";
}

}   // namespace
