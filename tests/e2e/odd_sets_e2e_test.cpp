// Sets of odd values through the real snmpd, against every agent of the
// suite with what it needs running. snmpd splits, unescapes and cuts such
// values on their way to the agent, and takes any answer that is not an
// error word for success; so every answer must be either a real stored
// change (a following get reads the value sent) or an SNMP error.
#include "nictest.h"
#include "qxpaths.h"
#include "snmp_peer.h"
#include "vcptest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using qxharness::SnmpResult;

// Pairs a value with the snmpset type it is sent as. The description goes only into failure
// messages, where it stands in for values too long or too odd to print.
struct OddValue {
    const char* what;
    char letter;   // snmpset's type letter
    std::string value;
};

// Builds a fresh list on every call; the test goes through the whole list for each target.
std::vector<OddValue> oddValues()
{
    // The start holds 2 arcs and the loop adds 125, which makes 127, one below the 128 that an
    // SNMP object identifier may have. Each added arc is the largest 32-bit number.
    std::string arcs127 = ".1.3";
    for (int i = 0; i < 125; ++i)
        arcs127 += ".4294967295";
    return {
        {"a double quote", 's', "a\"b"},
        {"quotes around it", 's', "\"x\""},
        {"a trailing backslash", 's', "abc\\"},
        {"a backslash pair", 's', "a\\\\b"},
        {"an empty value", 's', ""},
        {"1023 bytes", 's', std::string(1023, 'x')},
        {"1024 bytes", 's', std::string(1024, 'y')},
        {"a newline", 's', "a\nb"},
        {"an arc of 4294967295", 'o', ".1.3.4294967295"},
        {"127 arcs", 'o', arcs127},
        {"gauge 4294967295", 'u', "4294967295"},
    };
}

// The manager's value as a following get shows it.
std::string expectedShown(const OddValue& v, const std::string& type)
{
    // Other types come back from the peer's parser unescaped, so they compare directly with what
    // was sent.
    if (type != "Hex-STRING")
        return v.value;
    // Same form as the parser gives a Hex-STRING: upper-case pairs with one blank between. The
    // bytes a, newline, b become "61 0A 62".
    std::string hex;
    // Unsigned, because a plain char above 0x7F could be sign-extended and print as more than two
    // digits.
    for (unsigned char c : v.value) {
        // Room for the blank, two digits and the closing NUL.
        char pair[4];
        snprintf(pair, sizeof pair, "%s%02X", hex.empty() ? "" : " ", c);
        hex += pair;
    }
    return hex;
}

// One test parameter. The name also selects the branch in prepare() and becomes the last part of
// the test's name; targets and control are appended to the subtree, so they begin with a dot.
struct AgentCase {
    const char* name;
    std::string subtree;
    std::string program;
    std::vector<std::string> targets;   // below the subtree: writable objects, a read-only one, absent instances
    // An ordinary set that must be stored, to show the agent's fixture lets
    // it store at all (empty: none).
    std::string control;
    // A blank where control is empty; it is not read then.
    char controlLetter;
    std::string controlValue;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AgentCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const AgentCase& agent, std::ostream* os)
{
    *os << agent.name;
}

// Pads a subtree to 127 arcs so that the request still falls under the agent. Dots are counted as
// arcs, which needs the leading dot: ten arcs in kTest get 117 more.
std::string longRequest(const std::string& subtree)
{
    std::string oid = subtree;
    int arcs = 0;
    for (char c : subtree)
        arcs += c == '.';
    for (; arcs < 127; ++arcs)
        oid += ".4294967295";
    return oid;
}

// These are the subtrees handed to PrivateSnmpd::start, which refuses one without the leading dot.
const std::string kNic = ".1.3.6.1.4.1.47319.2.23.18";
const std::string kTrc = ".1.3.6.1.4.1.47319.2.23.13";
const std::string kVcp = ".1.3.6.1.4.1.47319.2.23.15";
const std::string kEvt = ".1.3.6.1.4.1.47319.2.23.19";
const std::string kSel = ".1.3.6.1.4.1.47319.2.23.29";
const std::string kTest = ".1.3.6.1.4.1.47319.2.23.99";
const std::string kEnt = ".1.3.6.1.4.1.47319.2.36.1.1";
const std::string kPrf = ".1.3.6.1.4.1.944";

// Targets with an arc of 4294967295 name instances at the far end of the range. An agent with an
// empty control gets the odd sets alone.
std::vector<AgentCase> agentCases()
{
    return {
        {"qxtestagt",
         kTest,
         QX_TESTAGT,
         {".7.7.0", ".7.6.0", ".7.8.0", ".7.1.0", ".7.2.0", ".7.9.0", ".1.1.0", ".2.1.1.4294967295", ".6.0"},
         ".7.7.0",
         's',
         "plain text"},
        {"qxnicagt",
         kNic,
         QX_NICAGT,
         {".7.1.5.0", ".7.1.8.0", ".7.1.1.0", ".7.1.39.0", ".7.1.11.0", ".7.5.3.0", ".1.1.1.2.1", ".1.1.1.2.4294967295",
          ".7.1.4294967295.0"},
         ".7.1.3.0",
         'i',
         "5"},
        {"qxtrcagt", kTrc, QX_TRCAGT, {".3.1.0", ".3.2.0", ".1.0", ".3.4294967295.0"}, "", ' ', ""},
        {"qxvcpagt",
         kVcp,
         QX_VCPAGT,
         {".3.2.1.3.1", ".3.2.1.4.1", ".3.2.1.6.2", ".3.2.1.14.1", ".1.1.0", ".3.2.1.3.4294967295"},
         ".3.2.1.7.1",
         'i',
         "80"},
        {"qxevtagt", kEvt, QX_EVTAGT, {".5.4.0", ".1.1.0", ".5.4.4294967295", ".2.1.1.4294967295"}, "", ' ', ""},
        {"qxselagt", kSel, QX_SELAGT, {".7.0", ".8.0", ".9.0", ".1.0", ".3.1.1.4294967295"}, ".7.0", 'i', "7"},
        {"qxentagt",
         kEnt,
         QX_ENTAGT,
         {".1.1.0", ".2.11.0", ".3.1.1.6.1", ".2.9.0", ".2.3.0", ".3.1.1.6.2"},
         ".2.11.0",
         's',
         "plain text"},
        {"qxprfagt", kPrf, QX_PRFAGT, {".2.2.4.6.0", ".2.2.5.1.0", ".2.2.4294967295.0"}, "", ' ', ""},
    };
}

class OddSetsThroughSnmpd : public ::testing::TestWithParam<AgentCase> {
protected:
    // Runs after a failed or skipped test too. snmpd goes first, so that it starts no more agents
    // while the daemons and the block they rely on are being taken away. Each child is reaped, so
    // none outlives its test.
    void TearDown() override
    {
        snmpd.stop();
        for (pid_t pid : children) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        block.reset();
    }

    // A foreground daemon of the suite under the fixture root.
    void startDaemon(const char* program, const std::string& waitFor = "")
    {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Set in the child alone, so the test process keeps its own environment.
            setenv("QX_FOREGROUND", "1", 1);
            setenv("TZ", "UTC", 1);
            execl(program, program, static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit keeps the child from running the test program's
            // exit handlers.
            _exit(127);
        }
        // Recorded before the wait, so that TearDown ends the daemon even when the assertion below
        // fails.
        children.push_back(pid);
        if (waitFor.empty())
            return;
        struct stat st;
        std::string path = root.file(waitFor);
        // At most 500 rounds of 10 ms, so about 5 seconds.
        for (int i = 0; i < 500 && stat(path.c_str(), &st) != 0; ++i)
            usleep(10000);
        ASSERT_EQ(stat(path.c_str(), &st), 0) << program << " did not start";
    }

    // What each agent needs for a set to be stored at all.
    void prepare(const std::string& name)
    {
        // Agents with no branch here, qxtestagt and qxprfagt, need no preparation. A failed
        // assertion or requirement leaves only this method, so the test body has to look at the
        // result itself.
        if (name == "qxnicagt") {
            QX_REQUIRE(qxtest::enterPrivateIpc(), "no private IPC namespace (unshare -ri) on this machine");
            root.write(kNicShmKeyFile, "#!/bin/sh\n");
            root.write("/proc/net/dev",
                       std::string(nictest::devHeader) + nictest::devLine("eth0", 100, 20, 3, 200, 40, 5));
            block.reset(new nictest::BlockOwner);
            ASSERT_TRUE(block->ok());
        } else if (name == "qxtrcagt") {
            root.write(kTrapDestinationFile, "# destinations\nfirst public\n");
        } else if (name == "qxvcpagt") {
            ASSERT_TRUE(vcptest::prepareFiles(root));
            root.write("/etc/mtab", "/dev/sda1 /data ext4 rw 0 0\n/dev/sdb1 /home ext4 rw 0 0\n");
            root.write(kDriveProbeFixture, "/dev/sda1 8:1\n/dev/sdb1 8:17\n"
                                           "/data 8:1 4096 1000 500\n"
                                           "/home 8:17 1024 2000 1500\n");
            startDaemon(QX_VCPTRAPD);
            // The daemon writes the drive list and settings the agent reads.
            struct stat st;
            // startDaemon was given no file to wait for, so the wait for the daemon's first output
            // is done here, again for about 5 seconds at most.
            std::string drives = root.file("/var/qxserver/volcap/qxvolcap.var");
            for (int i = 0; i < 500 && stat(drives.c_str(), &st) != 0; ++i)
                usleep(10000);
        } else if (name == "qxentagt") {
            root.write(kComponentFile,
                       "[TOTALCOMPONENTS]\nComponents=1\n[Component1]\nSysObjID=1.3.6.1.4.1.47319.5.5.1.1\n"
                       "RelationshipType=1\nUniqueID=RMC0042\nLabelLink=Remote Control\n");
        } else if (name == "qxevtagt" || name == "qxselagt") {
            root.write(kEventSpecFile, qxtest::readFile(QX_EVTSPEC_SOURCE));
            qxharness::ProcessResult r = qxharness::runProcess(
                {QX_PLATFORM, "sel", "add", "type=1", "number=0x30", "trigger=1", "data1=0", "time=1700000000"});
            ASSERT_EQ(r.status, 0) << r.err;
            if (name == "qxevtagt")
                startDaemon(QX_EVCSVC, kCollectorSocket);
        }
    }

    // Declared first and so destroyed last: the tree is still there while the other members are
    // taken down.
    qxtest::FixtureRoot root;   // QX_ROOT for snmpd, its agents and the daemons
    qxharness::PrivateSnmpd snmpd;
    // Empty except in the qxnicagt case, the one branch of prepare() that creates it.
    std::unique_ptr<nictest::BlockOwner> block;
    std::vector<pid_t> children;
};

TEST_P(OddSetsThroughSnmpd, EveryAnswerIsAStoredChangeOrAnError)
{
    QX_REQUIRE_SNMPD();
    const AgentCase& agent = GetParam();
    prepare(agent.name);
    // An ASSERT or a skip inside prepare() does not end this function by itself.
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_TRUE(snmpd.start({{agent.subtree, agent.program}})) << snmpd.error();

    std::vector<std::string> targets;
    for (const std::string& t : agent.targets)
        targets.push_back(agent.subtree + t);
    targets.push_back(longRequest(agent.subtree));

    // Every target gets every value: for qxtestagt, 9 listed targets and the long one times 11
    // values make 110 sets.
    for (const std::string& oid : targets) {
        for (const OddValue& v : oddValues()) {
            // Cut to 60 characters because the padded request is over a thousand long.
            std::string where = std::string(agent.name) + " " + oid.substr(0, 60) + " <- " + v.what;
            SnmpResult set = snmpd.set(oid, v.letter, v.value);
            if (set.status != 0) {
                // snmpset exits with 2 when the response carries an SNMP error. A timeout gives 1,
                // so an agent that never answers fails here and does not count as a refusal.
                EXPECT_EQ(set.status, 2) << where << ": " << set.err;
                EXPECT_NE(set.err.find("Reason: "), std::string::npos) << where << ": " << set.err;
                continue;
            }
            // Told it worked: a get (past snmpd's cache of the last command)
            // must read the value sent.
            snmpd.get(agent.subtree);
            SnmpResult get = snmpd.get(oid);
            // Has to be an ASSERT, since the next check reads rows[0].
            ASSERT_EQ(get.rows.size(), 1u) << where << ": " << get.out << get.err;
            EXPECT_EQ(get.rows[0].value, expectedShown(v, get.rows[0].type))
                << where << ": the set answered success, a get reads " << get.rows[0].raw;
        }
    }
    // An agent that refused everything would pass the loop above. This set must succeed, and as it
    // comes last it also shows that the agent still stores after the odd values.
    if (!agent.control.empty()) {
        std::string oid = agent.subtree + agent.control;
        SnmpResult set = snmpd.set(oid, agent.controlLetter, agent.controlValue);
        ASSERT_EQ(set.status, 0) << agent.name << " " << oid << ": " << set.err;
        snmpd.get(agent.subtree);
        SnmpResult get = snmpd.get(oid);
        ASSERT_EQ(get.rows.size(), 1u) << get.out;
        EXPECT_EQ(get.rows[0].value, agent.controlValue) << agent.name << " " << oid;
    }
}

// The name function gives test names ending in the agent, such as qxnicagt, where the default
// would be an index.
INSTANTIATE_TEST_SUITE_P(Agents, OddSetsThroughSnmpd, ::testing::ValuesIn(agentCases()),
                         [](const ::testing::TestParamInfo<AgentCase>& info) { return info.param.name; });

}   // namespace
