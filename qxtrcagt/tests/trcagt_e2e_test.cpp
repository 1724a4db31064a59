// qxtrcagt as snmpd runs it: walk, add, remove and refused sets, with the
// two trap daemons (stand-ins installed beside the agent) told by SIGHUP.
// /proc is a tree of the fixture whose exe links name the test's own
// children, so no other process can receive a signal.
#include "fakeproc.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "snmp_peer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The subtree registered with snmpd for the agent; the objects are addressed by suffixes to it.
const std::string MIB = ".1.3.6.1.4.1.47319.2.23.13";

class TrcAgentThroughSnmpd : public ::testing::Test {
protected:
    // The agent runs from a copy inside the fixture, and the self link names that copy. The
    // daemons started later from the same bin directory are therefore its neighbours.
    void SetUp() override
    {
        bin = root.path() + "/usr/qxserver/bin";
        agent = bin + "/qxtrcagt";
        ASSERT_TRUE(qxtest::copyProgram(QXTRCAGT_PROGRAM, agent));
        procs.link("self", agent);
        root.write(kTrapDestinationFile, "# destinations\nfirst public\n");
    }

    // Runs before the members are destroyed, so snmpd is stopped while the file tree its agent
    // works in still exists.
    void TearDown() override { snmpd.stop(); }

    qxtest::FixtureRoot root;
    // Built from root, so root has to stay declared before it.
    qxtest::FakeProcesses procs{root};
    qxharness::PrivateSnmpd snmpd;
    std::string bin;
    std::string agent;
};

TEST_F(TrcAgentThroughSnmpd, WalkAddRemoveAndRefuse)
{
    QX_REQUIRE_SNMPD();
    pid_t nic = procs.start(bin + "/qxnictrapd");
    pid_t evt = procs.start(bin + "/qxevttrapd");
    pid_t stranger = procs.start(root.path() + "/opt/elsewhere/qxnictrapd");
    ASSERT_GT(nic, 0);
    ASSERT_GT(evt, 0);
    ASSERT_GT(stranger, 0);
    ASSERT_TRUE(snmpd.start({{MIB, agent}}, {{"QX_ROOT", root.path()}})) << snmpd.error();

    qxharness::SnmpResult walk = snmpd.walk(MIB);
    ASSERT_EQ(walk.status, 0) << walk.err;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {MIB + ".1.1.0", "1"},     {MIB + ".1.2.0", "0"},
        {MIB + ".2.1.1.1.0", "0"}, {MIB + ".2.1.1.2.0", "QX Tarvane Trap Configuration SNMP Agent"},
        {MIB + ".2.1.1.3.0", ""},  {MIB + ".2.1.1.4.0", "(date)"},
        {MIB + ".3.1.0", ""},      {MIB + ".3.2.0", ""},
        {MIB + ".3.3.0", "1"},
    };
    ASSERT_EQ(walk.rows.size(), expected.size()) << walk.out << walk.err;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(walk.rows[i].oid, expected[i].first);
        if (expected[i].second == "(date)") {
            EXPECT_EQ(walk.rows[i].type, "Hex-STRING");
            EXPECT_EQ(walk.rows[i].value.size(), 7u * 3 - 1) << walk.rows[i].raw;
        } else {
            EXPECT_EQ(walk.rows[i].value, expected[i].second) << walk.rows[i].oid;
        }
    }

    // Refused hosts: the manager is told, the file and the daemons are left alone.
    for (const std::string& host : {std::string("bad host"), std::string("mgr;reboot"), std::string("[::1")}) {
        qxharness::SnmpResult refused = snmpd.set(MIB + ".3.2.0", 's', host);
        EXPECT_NE(refused.status, 0) << host;
        EXPECT_NE(refused.err.find("wrongValue"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(root.read(kTrapDestinationFile), "# destinations\nfirst public\n");
    EXPECT_EQ(procs.endedBy(nic, 0), 0);

    qxharness::SnmpResult added = snmpd.set(MIB + ".3.2.0", 's', "mgr.example:1162");
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(root.read(kTrapDestinationFile), "# destinations\nfirst public\nmgr.example:1162 public\n");
    EXPECT_EQ(procs.endedBy(nic, 3000), SIGHUP);
    EXPECT_EQ(procs.endedBy(evt, 3000), SIGHUP);
    EXPECT_EQ(procs.endedBy(stranger, 200), 0);

    qxharness::SnmpResult removed = snmpd.set(MIB + ".3.1.0", 's', "first");
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(root.read(kTrapDestinationFile), "# destinations\nmgr.example:1162 public\n");

    qxharness::SnmpResult absent = snmpd.set(MIB + ".3.1.0", 's', "first");
    EXPECT_NE(absent.status, 0);
    EXPECT_NE(absent.err.find("commitFailed"), std::string::npos) << absent.err;

    qxharness::SnmpResult readOnly = snmpd.set(MIB + ".3.3.0", 'i', "2");
    EXPECT_NE(readOnly.status, 0);
    EXPECT_NE(readOnly.err.find("notWritable"), std::string::npos) << readOnly.err;
    EXPECT_EQ(root.read(kTrapDestinationFile), "# destinations\nmgr.example:1162 public\n");
}

}   // namespace
