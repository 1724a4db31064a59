// The tattoo agent through a private snmpd, the tattoo service running over
// the disk library and the simulated SCSI library; a firmware update through
// the cage agent and service changes what a refresh shows.
#include "firmware.h"
#include "httpserver.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "snmp_peer.h"
#include "subtrees.h"
#include "tattoocmd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using qxharness::valueOf;

const std::string TAT = QX_SUBTREE_QXTATAGT;
const std::string CAG = QX_SUBTREE_QXCAGAGT;

class TattooThroughSnmpd : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = {{"QX_ROOT", root.path()}};
        platform({"drives", "adapter", "1", "0", "class=6", "name=Bus A", "brand=QX", "driver=4.0"});
        platform({"drives", "adapter", "1", "1", "class=1", "name=Bus B", "brand=QX", "driver=4.1"});
        platform({"drives", "disk", "0", "0", "1", "fw=A100", "serial=S-1", "product=QX-9100", "vendor=2"});
        // An enclosure on the same adapter as two of the disks: it must take no row, so the disk
        // count stays 3.
        platform({"drives", "enclosure", "0", "0", "6"});
        // Vendor code 9 is shown as Offline, where 2 gives Seagate and 3 gives IBM.
        platform({"drives", "disk", "0", "0", "2", "fw=A100", "serial=S-2", "product=QX-9100", "vendor=9"});
        platform({"drives", "disk", "1", "0", "4", "fw=C300", "serial=S-3", "product=QX-9200", "vendor=3"});
        platform({"drives", "cage", "16", "0", "0", "1", "2"});
    }

    void TearDown() override
    {
        // snmpd goes first, so that no agent is still asking when the services stop. The cage
        // service is stopped even in the test that never started it.
        snmpd.stop();
        tattoo.stop();
        cage.stop();
    }

    std::string platform(std::vector<std::string> args)
    {
        args.insert(args.begin(), QXPLATFORM_PROGRAM);
        qxharness::ProcessResult r = qxharness::runProcess(args, env);
        // A failed command is reported with its error text but does not end the test, so later
        // checks may fail as a result.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    void waitForSocket(const char* fixed)
    {
        ASSERT_TRUE(root.waitForPath(fixed)) << fixed << " did not appear";
        struct stat st;
        ASSERT_EQ(stat(root.file(fixed).c_str(), &st), 0);
        // Mode 0660 lets the owner and the group read and write the socket and gives others
        // nothing.
        EXPECT_EQ(st.st_mode & 0777, 0660u);
    }

    std::string get(const std::string& oid) { return snmpd.value(oid); }
    bool waitFor(const std::string& oid, const std::string& value)
    {
        return snmpd.waitForValue(oid, value, TAT + ".1.0");
    }

    qxtest::FixtureRoot root;
    qxharness::Environment env;
    qxharness::PrivateSnmpd snmpd;
    qxtest::ForegroundProgram tattoo, cage;
};

TEST_F(TattooThroughSnmpd, WalkOverTwoAdaptersAndThreeDisks)
{
    QX_REQUIRE_SNMPD();
    ASSERT_TRUE(tattoo.start(QXTATSVC_PROGRAM, {}, "", env));
    // The agent folds a missing service into zeros and absent rows, so a walk begun before the
    // socket exists would fail for the wrong reason.
    waitForSocket(kTattooSocket);
    ASSERT_TRUE(snmpd.start({{TAT, QXTATAGT_PROGRAM}}, env)) << snmpd.error();

    qxharness::SnmpResult walk = snmpd.walk(TAT);
    ASSERT_EQ(walk.status, 0) << walk.err;
    EXPECT_EQ(valueOf(walk.rows, TAT + ".2.1.0"), "2");
    EXPECT_EQ(valueOf(walk.rows, TAT + ".2.2.1.3.2"), "Bus B");
    EXPECT_EQ(valueOf(walk.rows, TAT + ".2.2.1.6.1"), "6");
    EXPECT_EQ(valueOf(walk.rows, TAT + ".3.1.0"), "3");
    // Listed in row order: the two disks of the first adapter, then the one of the second.
    const char* targets[] = {"1", "2", "4"};
    const char* vendors[] = {"Seagate", "Offline", "IBM"};
    for (int i = 0; i < 3; ++i) {
        std::string row = "." + std::to_string(i + 1);
        EXPECT_EQ(valueOf(walk.rows, TAT + ".3.2.1.1" + row), std::to_string(i + 1));
        EXPECT_EQ(valueOf(walk.rows, TAT + ".3.2.1.4" + row), targets[i]);
        EXPECT_EQ(valueOf(walk.rows, TAT + ".3.2.1.6" + row), vendors[i]);
        EXPECT_EQ(valueOf(walk.rows, TAT + ".3.2.1.8" + row), "S-" + std::to_string(i + 1));
    }
    EXPECT_EQ(valueOf(walk.rows, TAT + ".3.2.1.1.4"), "<absent>");
    // Each column's rows before the next column; the table ends before .4.
    ASSERT_GE(walk.rows.size(), 2u);
    EXPECT_EQ(walk.rows.back().oid, TAT + ".4.2.0");

    // A disk marked located, through its number.
    qxharness::SnmpResult set = snmpd.set(TAT + ".3.2.1.12.1", 'i', "2");
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(get(TAT + ".3.2.1.12.3"), "1");
    set = snmpd.set(TAT + ".3.2.1.12.1", 'i', "3");
    EXPECT_NE(set.err.find("wrongValue"), std::string::npos) << set.err;
}

// The new revision has to travel from the web server through the cage service to the simulated
// disk, and shows in the tattoo table only after a refresh. The revision is therefore read three
// times: before the update, after it, and after the refresh.
TEST_F(TattooThroughSnmpd, FirmwareUpdateThroughTheCageMibShowsAfterARefresh)
{
    QX_REQUIRE_SNMPD();
    ASSERT_TRUE(tattoo.start(QXTATSVC_PROGRAM, {}, "", env));
    ASSERT_TRUE(cage.start(QXCAGSVC_PROGRAM, {}, "", env));
    waitForSocket(kTattooSocket);
    waitForSocket(kCageSocket);
    ASSERT_TRUE(snmpd.start({{TAT, QXTATAGT_PROGRAM}, {CAG, QXCAGAGT_PROGRAM}}, env)) << snmpd.error();
    EXPECT_EQ(get(TAT + ".3.2.1.5.2"), "A100");

    qxtest::HttpServer http;
    ASSERT_TRUE(http.start());
    // The image carries the revision B250, which the second disk, a QX-9100, must show at the end.
    http.serve("/fw/drive.bin", "REV=B250 image for the QX-9100");
    qxharness::SnmpResult set = snmpd.set(CAG + ".21.0", 's', http.url("/fw/drive.bin"));
    ASSERT_EQ(set.status, 0) << set.err;
    // The download has to be over before the settings and the guard value are sent.
    ASSERT_TRUE(waitFor(CAG + ".23.0", "0"));
    for (auto setting : {std::make_pair(".9.0", "1"), std::make_pair(".10.0", "0"), std::make_pair(".11.0", "0"),
                         std::make_pair(".16.0", "2")}) {
        set = snmpd.set(CAG + setting.first, 'i', setting.second);
        EXPECT_EQ(set.status, 0) << setting.first << " " << set.err;
    }
    // The cage service's guard value.
    set = snmpd.set(CAG + ".19.0", 'i', std::to_string(CFirmware::KEY));
    ASSERT_EQ(set.status, 0) << set.err;
    ASSERT_TRUE(waitFor(CAG + ".18.0", "0"));

    // The tattoo service shows what it read at its last rebuild.
    EXPECT_EQ(get(TAT + ".3.2.1.5.2"), "A100");
    set = snmpd.set(TAT + ".4.1.0", 'i', "5");
    ASSERT_EQ(set.status, 0) << set.err;
    // Reading the revision while the rebuild is still going on could give the old A100.
    ASSERT_TRUE(waitFor(TAT + ".4.2.0", "0"));
    EXPECT_EQ(get(TAT + ".4.1.0"), "5");
    EXPECT_EQ(get(TAT + ".3.2.1.5.2"), "B250");
    // The first disk is also a QX-9100 but was not updated, so a change here would mean that the
    // image reached more than its target.
    EXPECT_EQ(get(TAT + ".3.2.1.5.1"), "A100");
}

}   // namespace
