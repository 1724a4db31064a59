// The interface inventory: driver names from module files, hardware
// addresses, resources and flags through a stand-in for the ioctls.
#include "NICDriverConfig.h"
#include "netif.h"
#include "nictest.h"

#include <map>

using nictest::devLine;

namespace {

struct FakeInterface {
    bool hwFails = false;
    unsigned char hw[6] = {0, 0, 0, 0, 0, 0};
    struct ifmap map = {};
    short flags = 0;
};

// The ops table holds plain function pointers, which carry no state, so the three fakes share this
// one map; being a local static it is built on first use.
std::map<std::string, FakeInterface>& fakes()
{
    static std::map<std::string, FakeInterface> f;
    return f;
}

int fakeHw(const char* name, unsigned char address[6])
{
    auto it = fakes().find(name);
    if (it == fakes().end() || it->second.hwFails)
        return -1;
    memcpy(address, it->second.hw, 6);
    return 0;
}

int fakeMap(const char* name, struct ifmap* map)
{
    auto it = fakes().find(name);
    if (it == fakes().end())
        return -1;
    *map = it->second.map;
    return 0;
}

int fakeFlags(const char* name, short* flags)
{
    auto it = fakes().find(name);
    if (it == fakes().end())
        return -1;
    *flags = it->second.flags;
    return 0;
}

// Positional: the order must match the members of NetifOps.
const NetifOps fakeOps = {fakeHw, fakeMap, fakeFlags};

class DriverConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts each test with no known interface, so the three queries answer -1 until a test
        // adds an entry.
        fakes().clear();
        setNetifOps(&fakeOps);
    }
    void TearDown() override { setNetifOps(nullptr); }
    nictest::NicRoot root;
};

struct DriverCase {
    const char* what;
    const char* confModules;   // nullptr: file missing
    const char* modulesConf;
    const char* procModules;
    std::string eth0;
    std::string eth1;
    size_t notFound;   // debug lines naming the two files
};

class DriverNameTest : public DriverConfigTest, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(DriverNameTest, FromAliasLinesAndLoadedModules)
{
    const DriverCase& c = GetParam();
    // A null pointer leaves the file uncreated, which is a different case from an empty file.
    if (c.confModules)
        root.write("/etc/conf.modules", c.confModules);
    if (c.modulesConf)
        root.write("/etc/modules.conf", c.modulesConf);
    if (c.procModules)
        root.write("/proc/modules", c.procModules);
    qxtest::DebugLogging debug;   // so that the debug lines show
    qxtest::LogCapture capture;
    EXPECT_EQ(c.eth0, nicDriverName("eth0"));
    EXPECT_EQ(c.eth1, nicDriverName("eth1"));
    ASSERT_EQ(c.notFound, capture.lines().size());
    for (auto& line : capture.lines()) {
        EXPECT_EQ(LOG_DEBUG | LOG_DAEMON, line.first);
        EXPECT_EQ("file not found: /etc/conf.modules, /etc/modules.conf", line.second);
    }
}

const char* const loaded = "eepro100 17 1 - Live 0x0\n3c59x 20 0 - Live 0x0\n";

// An alias gives the module's name if that module is listed as loaded, and "embedded in kernel" if
// it is not or if there is no list. Without a usable alias the name is empty. Of two aliases for
// eth0 the later wins: both modules are loaded, yet eepro100 is expected. With both files missing
// each of the two lookups logs once, hence 2.
INSTANTIATE_TEST_SUITE_P(
    Files, DriverNameTest,
    ::testing::Values(
        DriverCase{"loaded", "alias eth0 eepro100\n", nullptr, loaded, "eepro100", "", 0},
        DriverCase{"not loaded", "alias eth0 eepro100\n", nullptr, "3c59x 20 0\n", "embedded in kernel", "", 0},
        DriverCase{"no module list", "alias eth0 eepro100\n", nullptr, nullptr, "embedded in kernel", "", 0},
        DriverCase{"two alias lines", "alias eth0 3c59x\nalias eth0 eepro100\n", nullptr, loaded, "eepro100", "", 0},
        DriverCase{"alias without module", "alias eth0\nalias eth1 3c59x\n", nullptr, loaded, "", "3c59x", 0},
        DriverCase{"first file missing", nullptr, "alias eth1 eepro100\n", loaded, "", "eepro100", 0},
        DriverCase{"both missing", nullptr, nullptr, loaded, "", "", 2}),
    qxtest::NameByWhat());

TEST(HardwareAddressTest, UpperCaseTwoDigitsForEveryByte)
{
    const unsigned char a[6] = {0x00, 0x60, 0xB0, 0x12, 0xAB, 0xCD};
    EXPECT_EQ("00:60:B0:12:AB:CD", nicFormatHardwareAddress(a));
    // Bytes with the top bit set once printed as sign-extended "FFFFFFFC".
    const unsigned char b[6] = {0x02, 0xFC, 0x80, 0xFF, 0x9A, 0x01};
    EXPECT_EQ("02:FC:80:FF:9A:01", nicFormatHardwareAddress(b));
}

TEST_F(DriverConfigTest, FailingInterfaceKeepsFailureValuesAndDoesNotHideTheOthers)
{
    root.dev(devLine("eth0", 1, 1, 0, 1, 1, 0) + devLine("eth1", 1, 1, 0, 1, 1, 0) + devLine("eth2", 1, 1, 0, 1, 1, 0));
    FakeInterface eth0;
    const unsigned char hw0[6] = {0x02, 0xFC, 0x00, 0x00, 0x00, 0x01};
    memcpy(eth0.hw, hw0, 6);
    eth0.map.base_addr = 0x300;
    eth0.map.irq = 10;
    eth0.map.dma = 0;
    eth0.map.mem_start = 0;
    eth0.flags = IFF_UP | IFF_MULTICAST;
    fakes()["eth0"] = eth0;
    // Same as eth0 but for the address query, so a difference in row 1 comes from that one
    // failure.
    FakeInterface eth1 = eth0;
    eth1.hwFails = true;
    fakes()["eth1"] = eth1;
    FakeInterface eth2;
    const unsigned char hw2[6] = {0xFE, 0x80, 0xAA, 0xBB, 0xCC, 0xDD};
    memcpy(eth2.hw, hw2, 6);
    // 0xFFFF, and the 200 and 255 below, would come out negative through signed fields of the same
    // width.
    eth2.map.base_addr = 0xFFFF;
    eth2.map.irq = 200;
    eth2.map.dma = 255;
    eth2.map.mem_start = 0xD0000;
    eth2.flags = IFF_PROMISC;
    fakes()["eth2"] = eth2;

    NICDriverConfig cfg;
    // One interface's failed address query is enough to set the overall status to -1, although all
    // three rows are kept.
    EXPECT_EQ(-1, cfg.getOperationStatus());
    ASSERT_EQ(3u, cfg.getNICDriverConfigCount());

    EXPECT_EQ("02:FC:00:00:00:01", cfg.getPhysicalAddress(0));
    EXPECT_EQ(768, cfg.getIOPort(0));
    EXPECT_EQ(10, cfg.getInterrupt(0));
    EXPECT_EQ(0, cfg.getDMA(0));
    EXPECT_EQ(0, cfg.getMemory(0));
    EXPECT_EQ(1, cfg.getMulticast(0));
    EXPECT_EQ(0, cfg.getPromiscuous(0));
    // No module files exist in this root, and the description expected is then the interface name.
    EXPECT_EQ("eth0", cfg.getDriverDescription(0));

    EXPECT_EQ("eth1", cfg.getInterfaceName(1));
    EXPECT_EQ("", cfg.getPhysicalAddress(1));
    EXPECT_EQ(768, cfg.getIOPort(1));

    // Resources are unsigned in the map: never negative here.
    EXPECT_EQ("FE:80:AA:BB:CC:DD", cfg.getPhysicalAddress(2));
    EXPECT_EQ(65535, cfg.getIOPort(2));
    EXPECT_EQ(200, cfg.getInterrupt(2));
    EXPECT_EQ(255, cfg.getDMA(2));
    EXPECT_EQ(0xD0000, cfg.getMemory(2));
    EXPECT_EQ(0, cfg.getMulticast(2));
    EXPECT_EQ(1, cfg.getPromiscuous(2));
    // The index counts from 1, so row 2 is 3.
    EXPECT_EQ(3u, cfg.getNICDriverConfigIndex(2));
}

// No fake is registered for eth0, so the three queries fail.
TEST_F(DriverConfigTest, InterfaceWithoutAnyAnswerHasFailureValues)
{
    root.dev(devLine("eth0", 1, 1, 0, 1, 1, 0));
    NICDriverConfig cfg;
    ASSERT_EQ(1u, cfg.getNICDriverConfigCount());
    EXPECT_EQ(-1, cfg.getOperationStatus());
    EXPECT_EQ(-1, cfg.getIOPort(0));
    EXPECT_EQ(-1, cfg.getMulticast(0));
    // Memory reports failure as 0, unlike the port and the multicast flag, so the value alone does
    // not tell a failure from a real 0.
    EXPECT_EQ(0, cfg.getMemory(0));

    EXPECT_EQ(0, cfg.getMemory(1));
    EXPECT_EQ(-1, cfg.getOperationStatus());
    EXPECT_EQ(-1, cfg.getIOPort(1));
    // The unsigned index has no -1, so failure is 2^32 - 1.
    EXPECT_EQ(4294967295u, cfg.getNICDriverConfigIndex(1));
}

}   // namespace
