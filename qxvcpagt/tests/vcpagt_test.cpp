// The agent's objects in-process: drive rows in name-file order, settings
// with their refusals, capacity, the history table and its walk.
#include "vcpagt.h"

#include "agent.h"
#include "agenttable.h"
#include "qxpaths.h"
#include "qxvolcap.h"
#include "vcptest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

using vcptest::dev;

namespace {

const std::string MIB = ".1.3.6.1.4.1.47319.2.23.15";

// Calls the agent's objects directly, with a fake probe in place of real drives. The helpers
// get(), next() and set() start a new request on each call, so a change to the files between two
// calls is seen by the second.
class VcpAgent : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share one object table. What belongs to a single
    // test is cleared by resetVcpAgent.
    static void SetUpTestSuite() { ASSERT_TRUE(qxtest::loadAgentTable(loadObjects)); }

    void SetUp() override
    {
        resetVcpAgent();
        ASSERT_TRUE(vcptest::prepareFiles(root));
        root.write("/etc/mtab", "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /home ext4 rw 0 0\n");
        probe.node("/dev/sda1", dev(8, 1));
        probe.node("/dev/sdb1", dev(8, 17));
        // 1000 blocks of 4096 bytes give a total of 4000 KB with 1000 free; for /home, 5000 blocks
        // of 1 KB give 5000 with 4000 free.
        probe.mount("/", dev(8, 1), 4096, 1000, 250);
        probe.mount("/home", dev(8, 17), 1024, 5000, 4000);
    }
    // Drops the state of the last request while the fixture files still exist, as TearDown runs
    // before the members are destroyed.
    void TearDown() override { resetVcpAgent(); }

    // Each call is one request: a fresh drive list under the lock.
    bool request()
    {
        // The reset has to come first: without it the request could answer from the drive list of
        // the one before.
        resetVcpAgent();
        return prepareRequest(AgentRequest());
    }

    // "TYPE VALUE" of a get, or "" when nothing answers.
    std::string get(const std::string& arcs)
    {
        EXPECT_TRUE(request());
        SnmpObject* o = objects.find(SnmpOid((MIB + arcs).c_str()), false);
        return o == nullptr ? "" : text(o);
    }
    // "OID TYPE VALUE" of a get-next.
    std::string next(const std::string& arcs)
    {
        EXPECT_TRUE(request());
        SnmpObject* o = objects.findNext(SnmpOid((MIB + arcs).c_str()));
        if (o == nullptr)
            return "";
        std::string oid = o->getOid().asString();
        // The common prefix is cut off, so the expected texts hold only the arcs below MIB.
        return oid.substr(MIB.size()) + " " + text(o);
    }
    // "" on success, else the answer word.
    std::string set(const std::string& arcs, int v)
    {
        EXPECT_TRUE(request());
        SnmpObject* o = objects.find(SnmpOid((MIB + arcs).c_str()), true);
        // A row that doesn't exist has no object to ask for an error word, so this case gets a
        // text of its own.
        if (o == nullptr)
            return "not found";
        SnmpValue value(SNMP_ACCESS_UNDEF, SNMP_INTEGER);
        value.setValue(v);
        return o->setValue(value) ? "" : o->getError();
    }
    static std::string text(SnmpObject* o)
    {
        SnmpValue& v = o->getValue();
        // Octet strings may hold zero bytes and unprintable ones, so they are compared as hex
        // text.
        const char* t = v.getType() == SNMP_OCTET_STRING ? bin2asc(v.getBytes(), v.getLength()) : v.asString();
        return std::string(v.typeAsString()) + " " + t;
    }

    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
    vcptest::FakeProbe probe;
};

TEST_F(VcpAgent, TablePassesTheChecksOfEveryAgentTable)
{
    // Only the second drive has samples, so the general checks also meet a drive with an empty
    // history.
    root.write("/var/qxserver/volcap/_home",
               "[/home]\nHistLastEntry=1\nHistOverflow=0\n0=100 5000 4000\n1=200 5000 3000\n");
    qxtest::expectAgentTable(MIB.c_str(), loadObjects, prepareRequest);
}

TEST_F(VcpAgent, IdentityScalarsAndAgentTable)
{
    EXPECT_EQ(get(".1.1.0"), "integer 1");
    EXPECT_EQ(get(".1.2.0"), "integer 0");
    EXPECT_EQ(get(".2.1.1.1.1"), "integer 1");
    EXPECT_EQ(get(".2.1.1.2.1"), "string Storage Capacity Agent");
    EXPECT_EQ(get(".2.1.1.3.1"), "string A.01.02");
    // Of the two spaces, one comes from text() and the other from bin2asc, which puts a space
    // before its first byte.
    EXPECT_EQ(get(".2.1.1.4.1"), "octet  60 02 17 00 00 00");
    EXPECT_EQ(get(".2.1.1.1.2"), "");
}

TEST_F(VcpAgent, DrivesKeepTheirRowsAcrossUnmounts)
{
    EXPECT_EQ(get(".3.1.0"), "integer 2");
    EXPECT_EQ(get(".3.2.1.2.1"), "string /");
    EXPECT_EQ(get(".3.2.1.2.2"), "string /home");
    EXPECT_EQ(get(".3.2.1.1.2"), "integer 2");
    EXPECT_EQ(get(".3.2.1.11.1"), "integer 4000");
    EXPECT_EQ(get(".3.2.1.12.1"), "integer 1000");
    EXPECT_EQ(get(".3.2.1.11.2"), "integer 5000");
    EXPECT_EQ(get(".3.2.1.9.2"), "integer 0");
    EXPECT_EQ(root.read("/var/qxserver/volcap/qxvolcap.names"), "/\n/home\n");

    // "/" is gone from the mount table and /new has joined it. The count becomes 3, because "/"
    // keeps row 1 with a capacity of 0 and /new is added after the known names. Row numbers thus
    // stay valid for a manager that remembers them.
    root.write("/etc/mtab", "/dev/sdb1 /home ext4 rw 0 0\n/dev/sdc1 /new ext4 rw 0 0\n");
    probe.node("/dev/sdc1", dev(8, 33));
    probe.mount("/new", dev(8, 33), 4096, 10, 5);
    EXPECT_EQ(get(".3.1.0"), "integer 3");
    EXPECT_EQ(get(".3.2.1.2.1"), "string /");
    EXPECT_EQ(get(".3.2.1.11.1"), "integer 0");
    EXPECT_EQ(get(".3.2.1.12.1"), "integer 0");
    EXPECT_EQ(get(".3.2.1.2.3"), "string /new");
    // 10 blocks of 4096 bytes are 40 KB.
    EXPECT_EQ(get(".3.2.1.11.3"), "integer 40");
    EXPECT_EQ(get(".3.2.1.2.4"), "");

    // A drive that cannot be measured answers no capacity.
    probe.unmount("/home");
    // /home is still in the mount table but can't be measured, so the object doesn't answer at
    // all, unlike the unmounted "/", which answers 0. The log counts from 0, so row 2 appears as
    // index 1.
    EXPECT_EQ(get(".3.2.1.11.2"), "");
    EXPECT_TRUE(vcptest::logged("getDrvCurrentTotal() - error for index  1"));
}

TEST_F(VcpAgent, SettingsReadDefaultsAndSetsAnswerAsStored)
{
    EXPECT_EQ(get(".3.2.1.3.1"), "integer 1");
    EXPECT_EQ(get(".3.2.1.4.1"), "integer 1");
    EXPECT_EQ(get(".3.2.1.5.1"), "integer 1440");
    EXPECT_EQ(get(".3.2.1.6.1"), "integer 70");
    EXPECT_EQ(get(".3.2.1.7.1"), "integer 85");
    EXPECT_EQ(get(".3.2.1.8.1"), "integer 95");

    // The set turns 7 8 1 1 1 into 0 8 1 0 0: the poll countdown and the warning and critical
    // flags are cleared, while the sample countdown and the low flag stay.
    root.write("/var/qxserver/volcap/qxvolcap.var", "[/home]\nVar=7 8 1 1 1\n");
    EXPECT_EQ(set(".3.2.1.7.2", 80), "");
    EXPECT_EQ(get(".3.2.1.7.2"), "integer 80");
    EXPECT_NE(root.read("/var/qxserver/volcap/qxvolcap.var").find("Var=0 8 1 0 0\n"), std::string::npos);

    std::string cfg = root.read("/var/qxserver/volcap/qxvolcap.cfg");
    std::string var = root.read("/var/qxserver/volcap/qxvolcap.var");
    // Each value is one step outside its range, and the sets further down accept the limits
    // themselves, such as 10000 and 44640.
    EXPECT_EQ(set(".3.2.1.7.2", 101), SNMP_ERR_WRONG_VALUE);
    EXPECT_EQ(set(".3.2.1.4.2", 10001), SNMP_ERR_WRONG_VALUE);
    EXPECT_EQ(set(".3.2.1.3.2", -1), SNMP_ERR_WRONG_VALUE);
    EXPECT_EQ(set(".3.2.1.5.2", 44641), SNMP_ERR_WRONG_VALUE);
    EXPECT_EQ(root.read("/var/qxserver/volcap/qxvolcap.cfg"), cfg);
    EXPECT_EQ(root.read("/var/qxserver/volcap/qxvolcap.var"), var);

    EXPECT_EQ(set(".3.2.1.4.2", 10000), "");
    EXPECT_EQ(set(".3.2.1.5.2", 44640), "");
    EXPECT_EQ(set(".3.2.1.3.2", 0), "");
    EXPECT_EQ(set(".3.2.1.6.2", 0), "");
    EXPECT_EQ(set(".3.2.1.8.2", 100), "");
    EXPECT_EQ(get(".3.2.1.4.2"), "integer 10000");
    EXPECT_EQ(get(".3.2.1.5.2"), "integer 44640");
    EXPECT_EQ(get(".3.2.1.3.2"), "integer 0");
    EXPECT_EQ(get(".3.2.1.6.2"), "integer 0");
    EXPECT_EQ(get(".3.2.1.8.2"), "integer 100");
    EXPECT_EQ(set(".3.2.1.2.2", 1), SNMP_ERR_NOT_WRITABLE);
    // There are only two drives, so row 3 has no object.
    EXPECT_EQ(set(".3.2.1.7.3", 80), "not found");

    // The configuration file cannot be replaced: the set was not stored.
    unlink(fileCfg.c_str());
    qxtest::makeDirs(fileCfg);
    // 60 is a valid threshold, which is why the answer is a failed commit and not a wrong value.
    EXPECT_EQ(set(".3.2.1.7.1", 60), SNMP_ERR_COMMIT_FAILED);
    EXPECT_TRUE(vcptest::logged("setDrvWarnThreshold() - error for index  0"));
}

TEST_F(VcpAgent, ClearHistoryNeedsTheGuardValue)
{
    root.write("/var/qxserver/volcap/_home",
               "[/home]\nHistLastEntry=1\nHistOverflow=0\n0=100 5000 4000\n1=200 5000 3000\n");
    EXPECT_EQ(get(".3.2.1.13.2"), "integer 2");
    // The clear column always reads 0 here; it exists for its effect when set.
    EXPECT_EQ(get(".3.2.1.14.2"), "integer 0");
    EXPECT_EQ(set(".3.2.1.14.2", 1), SNMP_ERR_WRONG_VALUE);
    EXPECT_TRUE(vcptest::logged("setDrvClearHist() - use value 790498395 to clear history"));
    EXPECT_EQ(get(".3.2.1.13.2"), "integer 2");
    EXPECT_EQ(set(".3.2.1.14.2", VCP_CLEAR_HIST_GUARD), "");
    EXPECT_EQ(get(".3.2.1.13.2"), "integer 0");
    EXPECT_FALSE(root.exists("/var/qxserver/volcap/_home"));
    EXPECT_EQ(set(".3.2.1.14.2", VCP_CLEAR_HIST_GUARD), "");   // nothing left to clear

    // A history that cannot be removed is not reported cleared.
    qxtest::makeDirs(root.path() + "/var/qxserver/volcap/_home/x");
    EXPECT_EQ(set(".3.2.1.14.2", VCP_CLEAR_HIST_GUARD), SNMP_ERR_COMMIT_FAILED);
    EXPECT_TRUE(vcptest::logged("setDrvClearHist() - could not remove hist file"));
}

std::string sampleHex(time_t when, int total, int free)
{
    struct tm tm;
    localtime_r(&when, &tm);
    // tm_year counts from 1900, so 2023 is stored as 123. tm_mon counts from 0 and needs the added
    // 1. The time is local, as in the agent's own answer.
    unsigned char b[14] = {static_cast<unsigned char>(tm.tm_year), static_cast<unsigned char>(tm.tm_mon + 1),
                           static_cast<unsigned char>(tm.tm_mday), static_cast<unsigned char>(tm.tm_hour),
                           static_cast<unsigned char>(tm.tm_min),  static_cast<unsigned char>(tm.tm_sec)};
    int32_t t = total, f = free;
    // Total and free follow at offsets 6 and 10 in host byte order. memcpy is used because neither
    // offset is aligned for a 32-bit integer.
    memcpy(b + 6, &t, 4);
    memcpy(b + 10, &f, 4);
    return std::string("octet ") + bin2asc(b, 14);
}

TEST_F(VcpAgent, HistoryRowsAreNewestFirstAndTheWalkCrossesDrives)
{
    // "/" has no history; /home has two samples.
    root.write("/var/qxserver/volcap/_home",
               "[/home]\nHistLastEntry=1\nHistOverflow=0\n0=1700000000 5000 4000\n1=1700086400 5000 3000\n");
    // Row 1 is the newest sample, so row n has the age n - 1 and row 2 leads to slot 0.
    EXPECT_EQ(get(".4.1.1.3.2.1"), sampleHex(1700086400, 5000, 3000));
    EXPECT_EQ(get(".4.1.1.3.2.2"), sampleHex(1700000000, 5000, 4000));
    EXPECT_EQ(get(".4.1.1.3.2.3"), "");
    EXPECT_EQ(get(".4.1.1.1.2.2"), "integer 2");
    EXPECT_EQ(get(".4.1.1.2.2.2"), "integer 2");

    // "/" has no samples, so the history table starts with drive 2.
    EXPECT_EQ(next(".4"), ".4.1.1.1.2.1 integer 2");
    // The walk goes column by column: after the last sample in column 1 it goes on with the first
    // in column 2, not with the same sample's next value.
    EXPECT_EQ(next(".4.1.1.1.2.2"), ".4.1.1.2.2.1 integer 1");
    // This is the last object of the tree, so nothing follows it.
    EXPECT_EQ(next(".4.1.1.3.2.2"), "");
    EXPECT_EQ(next(".3.2.1.14.2"), ".4.1.1.1.2.1 integer 2");

    // From the last sample of a drive to the first of the next one.
    root.write("/var/qxserver/volcap/_", "[/]\nHistLastEntry=0\nHistOverflow=0\n0=1700000000 4000 1000\n");
    EXPECT_EQ(next(".4.1.1.3.1.1"), ".4.1.1.3.2.1 " + sampleHex(1700086400, 5000, 3000));

    // A wrapped ring: row 401 is the oldest sample.
    std::string ring = "[/home]\nHistLastEntry=3\nHistOverflow=1\n";
    for (int slot = 0; slot <= 400; ++slot)
        ring += std::to_string(slot) + "=" + std::to_string(1700000000 + slot) + " 5000 " + std::to_string(slot) + "\n";
    root.write("/var/qxserver/volcap/_home", ring);
    EXPECT_EQ(get(".3.2.1.13.2"), "integer 401");
    EXPECT_EQ(get(".4.1.1.3.2.1"), sampleHex(1700000003, 5000, 3));
    // Row 401 has the age 400, and 3 - 400 + 401 = 4, the slot right after the newest one.
    EXPECT_EQ(get(".4.1.1.3.2.401"), sampleHex(1700000004, 5000, 4));
    EXPECT_EQ(get(".4.1.1.3.2.402"), "");
}

// Runs the agent as main does; {status, what it printed}.
std::pair<int, std::string> runAgent(std::vector<std::string> words)
{
    // The pointers lead into words, which was taken by value, so the strings stay alive and
    // writable during the call. The closing null is not counted in argc, just as for main.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    int status = agentMain(static_cast<int>(words.size()), argv.data(), vcpAgentSpec());
    return {status, testing::internal::GetCapturedStdout()};
}

TEST_F(VcpAgent, RequestThatCannotStartAnswersASetWithCommitFailed)
{
    resetVcpAgent();
    // Both the registry and its backup are removed, so neither can supply the file names.
    unlink(root.file(kRegistryFile).c_str());
    unlink(root.file(kRegistryBackup).c_str());
    const std::string oid = MIB + ".3.2.1.7.1";
    EXPECT_EQ(runAgent({"qxvcpagt", "-s", oid, "integer", "80"}), std::make_pair(1, std::string("commit-failed\n")));
    EXPECT_TRUE(vcptest::logged("Can't get volCap filenames stored in registry"));
    // A set whose value snmpd split: the request cannot start either.
    EXPECT_EQ(runAgent({"qxvcpagt", "-s", oid, "string", "a", "b"}), std::make_pair(1, std::string("commit-failed\n")));
    // A get that can't start prints nothing and reports the failure through its status alone; only
    // a set gets an error word.
    EXPECT_EQ(runAgent({"qxvcpagt", "-g", oid}), std::make_pair(1, std::string()));
}

}   // namespace
