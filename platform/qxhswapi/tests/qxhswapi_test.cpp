// The simulated cage library: descriptors from the bus, bay power lights.
#include "qxhswapi.h"

#include "qxdrvsim.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Runs the qxplatform program as a separate process, so what the test sets up reaches the library
// only through the stored bus state, and light changes are read back the same way.
qxtest::ProcessResult tool(std::initializer_list<const char*> words)
{
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "drives"};
    argv.insert(argv.end(), words.begin(), words.end());
    return qxtest::runProcess(argv);
}

TEST(CageLibrary, DescriptorsAndLights)
{
    qxtest::FixtureRoot root;
    ASSERT_EQ(tool({"adapter", "1", "0"}).status, 0);
    ASSERT_EQ(tool({"disk", "0", "0", "2"}).status, 0);
    ASSERT_EQ(tool({"enclosure", "0", "0", "3"}).status, 0);
    // The last three words are the targets of bays 0, 1 and 2. Target 1 has nothing, target 2 the
    // disk and target 3 the enclosure, so only bay 1 reads present.
    ASSERT_EQ(tool({"cage", "0x120", "0", "0", "1", "2", "3"}).status, 0);

    int count = -1;
    ASSERT_EQ(DiscoverHSCages(&count), 0);
    EXPECT_EQ(count, 1);
    CageDescType desc;
    ASSERT_EQ(HSCageGetDesc(0, &desc), 0);
    EXPECT_EQ(desc.cageAddr, 0x120);
    EXPECT_EQ(desc.nBays, 3);
    EXPECT_EQ(desc.rgBays[0].bPresent, 0);
    EXPECT_EQ(desc.rgBays[1].bPresent, 1);
    EXPECT_EQ(desc.rgBays[2].bPresent, 0);   // a processor is no drive
    EXPECT_EQ(desc.rgBays[2].location, 2);
    EXPECT_EQ(HSCageGetDesc(1, &desc), HSW_ERR_NO_CAGE);

    ASSERT_EQ(HSCageAdjustLED(0, 1, 1), 0);
    // Bay 3 is one past the last of three bays. Level 2 on the next line is refused before the
    // state is even read.
    EXPECT_EQ(HSCageAdjustLED(0, 3, 1), HSW_ERR_NO_BAY);
    EXPECT_EQ(HSCageAdjustLED(0, 1, 2), HSW_ERR_INVALID);
    std::string lights = tool({"lights"}).out;
    EXPECT_NE(lights.find("cage 0x0120 bay 1 power light 1"), std::string::npos) << lights;
    EXPECT_NE(lights.find("cage 0x0120 bay 0 power light 0"), std::string::npos) << lights;
    EXPECT_NE(tool({"trace"}).out.find("light cage=288 bay=1 level=1"), std::string::npos);

    // These words match the names the library passes to its failure check, so both calls fail
    // although their arguments are valid.
    ASSERT_EQ(tool({"fail", "discover,led"}).status, 0);
    EXPECT_EQ(DiscoverHSCages(&count), HSW_ERR_SIMULATED);
    EXPECT_EQ(HSCageAdjustLED(0, 1, 0), HSW_ERR_SIMULATED);
}

}   // namespace
