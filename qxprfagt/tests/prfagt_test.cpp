// The performance agent's figures from a stand-in sysinfo and the version
// text of a fixture registry.
#include "prfagt.h"

#include "agent.h"
#include "agenttable.h"
#include "objects.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "registry.h"
#include "strtoken.h"
#include "subtrees.h"
#include "tableprobe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const std::string MIB = QX_SUBTREE_QXPRFAGT;
const uint64_t MiB = 1024 * 1024;

// What fakeSysinfo hands out. A test changes it between SetUp and its get calls, and since the
// getters take a new snapshot for each request, the change shows at once.
struct sysinfo figures;
bool failing = false;

int fakeSysinfo(struct sysinfo* info)
{
    if (failing)
        return -1;
    *info = figures;
    return 0;
}

// Gives each test a registry of its own with version 3.1.2, zeroed figures and a newly loaded
// table. The table and the sysinfo source are shared by the whole process, so TearDown has to put
// both back.
class PerformanceAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.file(kRegistryFile);
        root.file(kRegistryLock);
        setVersion("3.1.2");
        // This leaves mem_unit at 0, which the getters count as 1. A test that does not set the
        // unit therefore gives its figures in bytes.
        memset(&figures, 0, sizeof figures);
        failing = false;
        setSysinfoSource(fakeSysinfo);
        // Emptied before loading, so that the table holds just the objects this SetUp adds.
        objects.clear();
        ASSERT_TRUE(loadObjects(AgentRequest()));
    }
    void TearDown() override
    {
        setSysinfoSource(nullptr);
        objects.clear();
    }

    void setVersion(const std::string& version)
    {
        // The size includes the terminating zero, so even an empty version is stored as one byte.
        ASSERT_EQ(SetRegData("SOFTWARE\\Quenmark\\Porlavix=Version", version.c_str(), version.size() + 1), 0u);
    }

    std::string get(const std::string& oid) { return qxtest::tableGet(oid); }

    qxtest::FixtureRoot root;
};

TEST_F(PerformanceAgent, TablePassesTheChecksOfEveryAgentTable)
{
    figures.totalram = 256 * MiB;
    qxtest::expectAgentTable(QX_SUBTREE_QXPRFAGT, loadObjects);
}

TEST_F(PerformanceAgent, MemoryFiguresInBytes)
{
    figures.mem_unit = 1;
    figures.totalram = 256 * MiB;
    figures.totalswap = 512 * MiB;
    figures.freeram = 100 * MiB;
    figures.freeswap = 500 * MiB;
    EXPECT_EQ(get(MIB + ".2.1.10.1.0"), std::to_string(100 * MiB));
    EXPECT_EQ(get(MIB + ".2.1.10.5.0"), std::to_string(768 * MiB));
    // Used is total less free, over RAM and swap together: 256 + 512 - 100 - 500 = 168.
    EXPECT_EQ(get(MIB + ".2.1.10.6.0"), std::to_string(168 * MiB));
    EXPECT_EQ(get(MIB + ".2.2.4.6.0"), std::to_string(256 * MiB));
}

TEST_F(PerformanceAgent, MemoryUnitsCountAndLargeServersSaturate)
{
    // 16 GiB of RAM in 4 KiB units, 1 GiB of it free.
    figures.mem_unit = 4096;
    figures.totalram = 4 * 1024 * 1024;
    figures.freeram = 256 * 1024;
    // 4194304 units of 4096 bytes are 17179869184 bytes, more than 32 bits hold. The free 262144
    // units come to 1073741824 and are reported exactly.
    EXPECT_EQ(get(MIB + ".2.2.4.6.0"), "4294967295");
    EXPECT_EQ(get(MIB + ".2.1.10.5.0"), "4294967295");
    EXPECT_EQ(get(MIB + ".2.1.10.1.0"), std::to_string(1024 * MiB));
    // The last count that fits and the first that does not: 1048576 * 4096 is 4294967296, one
    // above the largest counter.
    EXPECT_EQ(bytesOf(1048575, 4096), 4294963200u);
    EXPECT_EQ(bytesOf(1048576, 4096), 4294967295u);
}

TEST_F(PerformanceAgent, LoadAverageInHundredths)
{
    EXPECT_EQ(loadPercent(32768), 50u);                // 0.5
    EXPECT_EQ(loadPercent(2 * 65536 + 16384), 225u);   // 2.25
    // Just under 1.0: 6553500 / 65536 is 99.99, and truncation makes it 99.
    EXPECT_EQ(loadPercent(65535), 99u);
    figures.loads[0] = 3 * 65536;
    EXPECT_EQ(get(MIB + ".2.2.5.1.0"), "300");
}

TEST_F(PerformanceAgent, AFailingSysinfoAnswersNothing)
{
    failing = true;
    EXPECT_EQ(get(MIB + ".2.2.4.6.0"), "<none>");
    // The version comes from the registry, so a failing sysinfo does not touch it.
    EXPECT_EQ(get(MIB + ".2.2.6.1.0"), "3");
}

TEST_F(PerformanceAgent, MajorRevisionFromTheVersionText)
{
    // The first token is read as far as its digits go: 12rc1 gives 12, and a token without leading
    // digits, such as A, gives 0.
    struct {
        const char* version;
        const char* major;
    } cases[] = {{"3.1.2", "3"}, {"A.02.00", "0"}, {"12rc1.4", "12"}, {"..", "0"}};
    for (const auto& c : cases) {
        setVersion(c.version);
        EXPECT_EQ(get(MIB + ".2.2.6.1.0"), c.major) << c.version;
    }
    // No version, no token: the request ends (the program's catch-all).
    setVersion("");
    // The getter runs inside find, so its exception comes out of this call.
    EXPECT_THROW(objects.find(SnmpOid((MIB + ".2.2.6.1.0").c_str()), false), StringTokenizerError);
}

TEST_F(PerformanceAgent, GetNextFromTheMemoryGroupFindsTheFirstObject)
{
    // The group's identifier is not an object itself; the search has to go on to the first one
    // below it.
    SnmpObject* found = objects.findNext(SnmpOid((MIB + ".2.1").c_str()));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found->getOid().asString()), MIB + ".2.1.10.1.0");
}

}   // namespace
