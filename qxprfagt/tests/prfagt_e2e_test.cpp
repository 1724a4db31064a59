// The performance objects through a private snmpd, and the program's own
// answer when the suite's version is missing.
#include "qxpaths.h"
#include "qxtest.h"
#include "registry.h"
#include "snmp_peer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string MIB = ".1.3.6.1.4.1.944";

TEST(PerformanceAgentThroughSnmpd, WalkAnswersTheSixObjects)
{
    QX_REQUIRE_SNMPD();
    qxtest::FixtureRoot root;
    root.file(kRegistryFile);
    root.file(kRegistryLock);
    // The length 6 counts the five characters and the terminating zero.
    ASSERT_EQ(SetRegData("SOFTWARE\\Quenmark\\Porlavix=Version", "4.2.0", 6), 0u);
    qxharness::PrivateSnmpd snmpd;
    ASSERT_TRUE(snmpd.start({{MIB, QXPRFAGT_PROGRAM}}, {{"QX_ROOT", root.path()}})) << snmpd.error();
    qxharness::SnmpResult walk = snmpd.walk(MIB);
    ASSERT_EQ(walk.status, 0) << walk.err;
    const char* expected[][2] = {
        {".2.1.10.1.0", "Counter32"}, {".2.1.10.5.0", "Counter32"}, {".2.1.10.6.0", "Counter32"},
        {".2.2.4.6.0", "Counter32"},  {".2.2.5.1.0", "Gauge32"},    {".2.2.6.1.0", "INTEGER"},
    };
    ASSERT_EQ(walk.rows.size(), 6u) << walk.out;
    // The rows are compared by position, so the expected list has to stay in ascending object
    // identifier order, the order in which a walk delivers them.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(walk.rows[i].oid, MIB + expected[i][0]);
        EXPECT_EQ(walk.rows[i].type, expected[i][1]) << walk.rows[i].raw;
    }
    // The major part of the 4.2.0 stored above.
    EXPECT_EQ(walk.rows[5].value, "4");
    // The physical memory is never reported as less than the free memory.
    EXPECT_GE(std::stoull(walk.rows[3].value), std::stoull(walk.rows[0].value));
    EXPECT_GT(std::stoull(walk.rows[3].value), 0u);
}

// Runs the program directly with -g, without snmpd, on a fixture root in which no version was ever
// set.
TEST(PerformanceAgentProgram, WithoutAVersionTheRequestEndsSilently)
{
    qxtest::FixtureRoot root;
    qxtest::ProcessResult r =
        qxtest::runProcess({QXPRFAGT_PROGRAM, "-g", MIB + ".2.2.6.1.0"}, {{"QX_ROOT", root.path()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // The same root still answers for the memory: a missing version ends only the request that
    // needs it.
    qxtest::ProcessResult ram =
        qxtest::runProcess({QXPRFAGT_PROGRAM, "-g", MIB + ".2.2.4.6.0"}, {{"QX_ROOT", root.path()}});
    EXPECT_EQ(ram.status, 0);
    // Twelve characters follow the MIB prefix: ten of the object identifier, the line break and
    // the first letter of the type. The figure itself depends on the machine and is not compared.
    EXPECT_EQ(ram.out.compare(0, MIB.size() + 12, MIB + ".2.2.4.6.0\nc"), 0) << ram.out;
}

}   // namespace
