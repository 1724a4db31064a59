// qxsysagt as snmpd runs it, over a fixture machine.
#include "qxtest.h"
#include "snmp_peer.h"
#include "walkorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Written out in full, not taken from QX_SUBTREE_QXSYSAGT, so if that macro changes, this test
// still asks the old subtree and fails.
const std::string MIB = ".1.3.6.1.4.1.47319.2.23.7";

TEST(SysAgentThroughSnmpd, WalkIsOrderedAndShowsTheMachine)
{
    QX_REQUIRE_SNMPD();
    qxtest::FixtureRoot root;
    // The two processors have different table codes, 23 and 22, so swapped rows would show. With
    // one serial port, port row 2 has to be the parallel one.
    root.write("/machine",
               "bios version=\"4.06.03\"\nsystem product=\"QX 6000\"\n"
               "processor version=\"Pentium(R) III Xeon\" speed=550\nprocessor version=\"Pentium III\" speed=450\n"
               "slot type=pci\nslot type=isa\nport type=serial\nport type=parallel\n"
               "memory size=256 type=3 speed=100\nmemory size=0 type=2\n");
    const std::string tool = qxtest::builtProgram("platform/qxplatform/qxplatform");
    ASSERT_EQ(qxtest::runProcess({tool, "smbios", "write", root.file("/machine")}).status, 0);
    // A single drive of type 4, which makes .8.2.1.2.0 the only cell of the floppy type column and
    // so the last object of the walk.
    ASSERT_EQ(qxtest::runProcess({tool, "sysinfo", "set", "floppies", "4"}).status, 0);
    ASSERT_EQ(qxtest::runProcess({tool, "sysinfo", "set", "video-bios", "VGA 1.2"}).status, 0);
    ASSERT_EQ(qxtest::runProcess({tool, "sysinfo", "set", "scsi-bios", "SCSI 3.1"}).status, 0);

    qxharness::PrivateSnmpd snmpd;
    // QX_ROOT points the agent that snmpd starts at this fixture's files.
    ASSERT_TRUE(snmpd.start({{MIB, QXSYSAGT_PROGRAM}}, {{"QX_ROOT", root.path()}})) << snmpd.error();
    std::vector<qxharness::VarBind> rows = qxharness::expectOrderedWalk(snmpd, MIB);
    auto value = [&](const std::string& arcs) { return qxharness::walkValue(rows, MIB + arcs); };
    EXPECT_EQ(value(".3.2.0"), "4.06.03");
    EXPECT_EQ(value(".3.3.0"), "VGA 1.2");
    EXPECT_EQ(value(".3.8.1.2.0"), "23");
    EXPECT_EQ(value(".3.8.1.2.1"), "22");
    EXPECT_EQ(value(".5.1.1.2.2"), "2");
    // 256 * 1024 - 1024; the second memory device has size 0 and adds nothing.
    EXPECT_EQ(value(".6.2.0"), "261120");
    EXPECT_EQ(value(".8.2.1.2.0"), "4");
    EXPECT_EQ(rows.back().oid, MIB + ".8.2.1.2.0");
}

// A machine without the platform state the BIOS does not hold (the video and
// SCSI BIOS versions, floppies): those objects throw in the library, and the
// walk goes on past them to the memory objects.
TEST(SysAgentThroughSnmpd, WalkWithoutPlatformStateReachesTheLastObject)
{
    QX_REQUIRE_SNMPD();
    qxtest::FixtureRoot root;
    root.write("/machine", "bios version=\"4.06.03\"\nsystem product=\"QX 6000\"\n"
                           "processor version=\"Pentium III\" speed=450\nslot type=pci\nport type=serial\n"
                           "memory size=256 type=3 speed=100\n");
    const std::string tool = qxtest::builtProgram("platform/qxplatform/qxplatform");
    ASSERT_EQ(qxtest::runProcess({tool, "smbios", "write", root.file("/machine")}).status, 0);
    // Confirms the premise: writing the BIOS image alone leaves no platform state behind. With
    // that file present the walk could succeed without meeting a single exception.
    ASSERT_FALSE(root.exists("/var/qxserver/platform/sysinfo.state"));

    qxharness::PrivateSnmpd snmpd;
    ASSERT_TRUE(snmpd.start({{MIB, QXSYSAGT_PROGRAM}}, {{"QX_ROOT", root.path()}})) << snmpd.error();
    std::vector<qxharness::VarBind> rows = qxharness::expectOrderedWalk(snmpd, MIB);
    auto value = [&](const std::string& arcs) { return qxharness::walkValue(rows, MIB + arcs); };
    EXPECT_EQ(value(".3.2.0"), "4.06.03");
    EXPECT_EQ(value(".6.2.0"), "261120");
    // Stops here if the walk returned nothing, since back() on an empty vector is undefined.
    ASSERT_FALSE(rows.empty());
    // The floppy count cannot be had on this machine, so the floppy columns have no rows and the
    // memory speed comes last.
    EXPECT_EQ(rows.back().oid, MIB + ".6.4.0");
}

}   // namespace
