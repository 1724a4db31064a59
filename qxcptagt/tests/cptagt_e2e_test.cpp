// qxcptagt as snmpd runs it, its pass lines before snmpd's own MIB-II
// objects: the system group read and set, the host renamed only inside
// the test's own UTS namespace.
#include "fakeproc.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "snmp_peer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(CompatibilityAgentThroughSnmpd, SystemGroupIsReadAndSet)
{
    QX_REQUIRE_SNMPD();
    QX_REQUIRE(qxtest::enterPrivateUts(), "no private UTS namespace");
    ASSERT_EQ(sethostname("before", 6), 0);
    qxtest::FixtureRoot root;
    root.file(kRegistryFile);
    root.file(kRegistryLock);
    root.write(kNetworkFile, "NETWORKING=yes\nHOSTNAME=before\n");
    root.write(kProcNetDev, "h1\nh2\n  lo: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n eth0: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n");
    std::string agent = root.path() + "/usr/qxserver/bin/qxcptagt";
    ASSERT_TRUE(qxtest::copyProgram(QXCPTAGT_PROGRAM, agent));

    std::vector<qxharness::PassLine> pass;
    for (const char* subtree :
         {".1.3.6.1.2.1.1.2", ".1.3.6.1.2.1.1.4", ".1.3.6.1.2.1.1.5", ".1.3.6.1.2.1.1.6", ".1.3.6.1.2.1.1.7",
          ".1.3.6.1.2.1.2.2.1.12", ".1.3.6.1.2.1.2.2.1.13", ".1.3.6.1.2.1.2.2.1.15", ".1.3.6.1.2.1.2.2.1.18"})
        pass.push_back({subtree, agent, 126});
    qxharness::PrivateSnmpd snmpd;
    ASSERT_TRUE(snmpd.start(pass, {{"QX_ROOT", root.path()}})) << snmpd.error();

    qxharness::SnmpResult system = snmpd.walk(".1.3.6.1.2.1.1");
    ASSERT_EQ(system.status, 0) << system.err;
    std::map<std::string, qxharness::VarBind> got;
    for (const auto& row : system.rows)
        got[row.oid] = row;
    EXPECT_EQ(got[".1.3.6.1.2.1.1.2.0"].value, ".1.3.6.1.4.1.311.1.1.3.1.2");
    EXPECT_EQ(got[".1.3.6.1.2.1.1.4.0"].value, "<Undefined>");
    EXPECT_EQ(got[".1.3.6.1.2.1.1.5.0"].value, "before");
    EXPECT_EQ(got[".1.3.6.1.2.1.1.7.0"].value, "76");
    EXPECT_EQ(got[".1.3.6.1.2.1.1.7.0"].type, "INTEGER");
    // snmpd's own objects beside them stay.
    EXPECT_EQ(got.count(".1.3.6.1.2.1.1.3.0"), 1u);

    qxharness::SnmpResult zero = snmpd.get(".1.3.6.1.2.1.2.2.1.13.2");
    ASSERT_EQ(zero.rows.size(), 1u) << zero.out << zero.err;
    EXPECT_EQ(zero.rows[0].value, "0");

    qxharness::SnmpResult contact = snmpd.set(".1.3.6.1.2.1.1.4.0", 's', "Jane Doe");
    EXPECT_EQ(contact.status, 0) << contact.err;
    qxharness::SnmpResult name = snmpd.set(".1.3.6.1.2.1.1.5.0", 's', "after");
    EXPECT_EQ(name.status, 0) << name.err;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_STREQ(host, "after");
    EXPECT_EQ(root.read(kNetworkFile), "NETWORKING=yes\nHOSTNAME=\"after\"\n");
    qxharness::SnmpResult bad = snmpd.set(".1.3.6.1.2.1.1.5.0", 's', "not/a name");
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("wrongValue"), std::string::npos) << bad.err;

    qxharness::SnmpResult again = snmpd.get(".1.3.6.1.2.1.1.4.0");
    ASSERT_EQ(again.rows.size(), 1u);
    EXPECT_EQ(again.rows[0].value, "Jane Doe");
}

}   // namespace

namespace {

// The agent as snmpd starts it, for the words snmpd passes.
TEST(CompatibilityAgentProgram, QuotedValuesLoseTheirQuotesAndRequestsNeverShowTheBanner)
{
    qxtest::FixtureRoot root;
    root.file(kRegistryFile);
    root.file(kRegistryLock);
    // Runs the program directly with the given words as its arguments, without snmpd in between.
    auto run = [&](const std::vector<std::string>& words) {
        std::vector<std::string> argv = {QXCPTAGT_PROGRAM};
        argv.insert(argv.end(), words.begin(), words.end());
        return qxtest::runProcess(argv);
    };
    // The quotes are part of the argument here, as the escaped characters show; the get below must
    // return the text without them.
    qxtest::ProcessResult set = run({"-s", ".1.3.6.1.2.1.1.6.0", "string", "\"Rack 4\""});
    EXPECT_EQ(set.err, "");
    qxtest::ProcessResult get = run({"-g", ".1.3.6.1.2.1.1.6.0"});
    EXPECT_EQ(get.out, ".1.3.6.1.2.1.1.6.0\nstring\nRack 4\n");
    // The object without its instance .0 is no readable instance: status 1 and no output.
    qxtest::ProcessResult bare = run({"-g", ".1.3.6.1.2.1.1.6"});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.out, "");
    // Only a start without arguments prints the banner.
    qxtest::ProcessResult usage = run({});
    EXPECT_EQ(usage.err.compare(0, 40, "QXCPTAGT - QX Compatibility SNMP Agent\n\n"), 0) << usage.err;
}

}   // namespace
