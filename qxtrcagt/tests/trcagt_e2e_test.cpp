// qxtrcagt as snmpd runs it: walk, add, remove and refused sets, with the
// two trap daemons (stand-ins installed beside the agent) told by SIGHUP.
// /proc is a tree of the fixture whose exe links name the test's own
// children, so no other process can receive a signal.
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

const std::string MIB = ".1.3.6.1.4.1.47319.2.23.13";

bool install(const std::string& from, const std::string& to)
{
    std::string bytes = qxtest::readFile(from);
    if (bytes.empty())
        return false;
    qxtest::makeDirs(to.substr(0, to.rfind('/')));
    qxtest::writeFile(to, bytes);
    return chmod(to.c_str(), 0755) == 0;
}

int endedBy(pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        usleep(10000);
    }
    return 0;
}

class TrcAgentThroughSnmpd : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin = root.path() + "/usr/qxserver/bin";
        agent = bin + "/qxtrcagt";
        ASSERT_TRUE(install(QXTRCAGT_PROGRAM, agent));
        procLink("self", agent);
        root.write("/usr/qxserver/etc/qxtraps.cfg", "# destinations\nfirst public\n");
    }

    void TearDown() override
    {
        snmpd.stop();
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    void procLink(const std::string& entry, const std::string& target)
    {
        std::string at = root.file("/proc/" + entry + "/exe");
        unlink(at.c_str());
        ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
    }

    // A stand-in daemon (a copy of sleep) run from path and listed in /proc.
    pid_t daemon(const std::string& path)
    {
        struct stat st;
        if (stat(path.c_str(), &st) != 0 && !install("/bin/sleep", path))
            return -1;
        pid_t pid = fork();
        if (pid == 0) {
            execl(path.c_str(), path.c_str(), "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        children.push_back(pid);
        procLink(std::to_string(pid), path);
        return pid;
    }

    void reaped(pid_t pid)
    {
        for (auto it = children.begin(); it != children.end(); ++it) {
            if (*it == pid) {
                children.erase(it);
                return;
            }
        }
    }

    qxtest::FixtureRoot root;
    qxharness::PrivateSnmpd snmpd;
    std::string bin;
    std::string agent;
    std::vector<pid_t> children;
};

TEST_F(TrcAgentThroughSnmpd, WalkAddRemoveAndRefuse)
{
    QX_REQUIRE_SNMPD();
    pid_t nic = daemon(bin + "/qxnictrapd");
    pid_t evt = daemon(bin + "/qxevttrapd");
    pid_t stranger = daemon(root.path() + "/opt/elsewhere/qxnictrapd");
    ASSERT_GT(nic, 0);
    ASSERT_GT(evt, 0);
    ASSERT_GT(stranger, 0);
    ASSERT_TRUE(snmpd.start({{MIB, agent}}, {{"QX_ROOT", root.path()}})) << snmpd.error();

    qxharness::SnmpResult walk = snmpd.walk(MIB);
    ASSERT_EQ(walk.status, 0) << walk.err;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {MIB + ".1.1.0", "1"},
        {MIB + ".1.2.0", "0"},
        {MIB + ".2.1.1.1.0", "0"},
        {MIB + ".2.1.1.2.0", "QX Tarvane Trap Configuration SNMP Agent"},
        {MIB + ".2.1.1.3.0", ""},
        {MIB + ".2.1.1.4.0", "(date)"},
        {MIB + ".3.1.0", ""},
        {MIB + ".3.2.0", ""},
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
    EXPECT_EQ(root.read("/usr/qxserver/etc/qxtraps.cfg"), "# destinations\nfirst public\n");
    EXPECT_EQ(endedBy(nic, 0), 0);

    qxharness::SnmpResult added = snmpd.set(MIB + ".3.2.0", 's', "mgr.example:1162");
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(root.read("/usr/qxserver/etc/qxtraps.cfg"),
              "# destinations\nfirst public\nmgr.example:1162 public\n");
    EXPECT_EQ(endedBy(nic, 3000), SIGHUP);
    reaped(nic);
    EXPECT_EQ(endedBy(evt, 3000), SIGHUP);
    reaped(evt);
    EXPECT_EQ(endedBy(stranger, 200), 0);

    qxharness::SnmpResult removed = snmpd.set(MIB + ".3.1.0", 's', "first");
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(root.read("/usr/qxserver/etc/qxtraps.cfg"), "# destinations\nmgr.example:1162 public\n");

    qxharness::SnmpResult absent = snmpd.set(MIB + ".3.1.0", 's', "first");
    EXPECT_NE(absent.status, 0);
    EXPECT_NE(absent.err.find("commitFailed"), std::string::npos) << absent.err;

    qxharness::SnmpResult readOnly = snmpd.set(MIB + ".3.3.0", 'i', "2");
    EXPECT_NE(readOnly.status, 0);
    EXPECT_NE(readOnly.err.find("notWritable"), std::string::npos) << readOnly.err;
    EXPECT_EQ(root.read("/usr/qxserver/etc/qxtraps.cfg"), "# destinations\nmgr.example:1162 public\n");
}

} // namespace
