// qxpciagt as snmpd runs it, over a fixture tree of 64 functions.
#include "qxtest.h"
#include "snmp_peer.h"
#include "walkorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string MIB = ".1.3.6.1.4.1.47319.2.23.10";

TEST(PciAgentThroughSnmpd, WalkIsOrderedAndCoversEveryFunction)
{
    QX_REQUIRE_SNMPD();
    qxtest::FixtureRoot root;
    for (int i = 0; i < 64; ++i) {
        char bus[16], fn[16];
        // i / 16 * 5 gives buses 0, 5, 10 and 15 with 16 devices each. For i = 63 the names are 0f
        // and 1e.7, which is address 15.30.7, the last row expected below.
        snprintf(bus, sizeof bus, "0000:%02x", i / 16 * 5);
        snprintf(fn, sizeof fn, "%02x.%x", (i % 16) * 2 % 32, i % 8);
        std::string image(256, '\0');
        // 0x86 then 0x80 is 0x8086 with the low byte first, the 32902 expected below.
        image[0] = static_cast<char>(0x86);
        image[1] = static_cast<char>(0x80);
        image[2] = static_cast<char>(i);
        root.write(std::string("/proc/bus/pci/") + bus + "/" + fn, image);
    }
    root.write("/proc/bus/pci/devices", "");
    qxharness::PrivateSnmpd snmpd;
    ASSERT_TRUE(snmpd.start({{MIB, QXPCIAGT_PROGRAM}}, {{"QX_ROOT", root.path()}})) << snmpd.error();
    std::vector<qxharness::VarBind> rows = qxharness::expectOrderedWalk(snmpd, MIB);
    size_t vendors = 0;
    // The compared prefix is nine characters longer than MIB; its closing dot ends the column
    // number, so only column 4 is counted.
    for (const auto& r : rows)
        if (r.oid.compare(0, MIB.size() + 9, MIB + ".4.1.1.4.") == 0) {
            EXPECT_EQ(r.value, "32902") << r.oid;
            ++vendors;
        }
    EXPECT_EQ(vendors, 64u);
    EXPECT_EQ(rows.back().oid, MIB + ".4.1.1.20.15.30.7");
}

}   // namespace
