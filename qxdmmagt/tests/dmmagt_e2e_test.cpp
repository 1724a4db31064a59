// qxdmmagt as snmpd runs it, over a fixture machine.
#include "qxtest.h"
#include "snmp_peer.h"
#include "walkorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The walk is expected to end in this subtree's second table, so that every row read back lies
// under this prefix.
const std::string MIB = ".1.3.6.1.4.1.47319.2.23.21";

TEST(DimmAgentThroughSnmpd, WalkIsOrderedAndShowsTheModules)
{
    QX_REQUIRE_SNMPD();
    qxtest::FixtureRoot root;
    // J2 is an empty socket with size=0; its rows must still appear, with size 0 and its name.
    root.write("/machine", "module socket=J1\nmodule socket=J2\n"
                           "memory locator=J1 size=1024 type=3 speed=133\nmemory locator=J2 size=0 type=2\n");
    ASSERT_EQ(qxtest::runProcess(
                  {qxtest::builtProgram("platform/qxplatform/qxplatform"), "smbios", "write", root.file("/machine")})
                  .status,
              0);
    // QX_ROOT points the agent that snmpd runs at the fixture tree written above.
    qxharness::PrivateSnmpd snmpd;
    ASSERT_TRUE(snmpd.start({{MIB, QXDMMAGT_PROGRAM}}, {{"QX_ROOT", root.path()}})) << snmpd.error();
    std::vector<qxharness::VarBind> rows = qxharness::expectOrderedWalk(snmpd, MIB);
    auto value = [&](const std::string& arcs) { return qxharness::walkValue(rows, MIB + arcs); };
    // The fixture size times 1024: 1024 * 1024 = 1048576.
    EXPECT_EQ(value(".3.1.1.2.0"), "1048576");
    EXPECT_EQ(value(".3.1.1.2.1"), "0");
    EXPECT_EQ(value(".3.1.1.9.1"), "J2");
    EXPECT_EQ(value(".3.1.2.2.0"), "NONE");
    EXPECT_EQ(rows.back().oid, MIB + ".3.1.2.3.1");
}

}   // namespace
