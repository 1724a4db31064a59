// The collector killed at any moment of its run: every firmware change
// still ends up in the revision history exactly once.
#include "swvclt.h"

#include "fileio.h"
#include "qxipmsim.h"
#include "qxsysapisim.h"
#include "rootpath.h"
#include "swvtest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

std::string version(int change)
{
    char text[32];
    snprintf(text, sizeof text, "B.%02d.0%d", 1 + change / 10, change % 10);
    return text;
}

void firmware(int change)
{
    qxipmsim::State s;
    qxipmsim::setFirmware(s.controllers[0x20], 1, static_cast<unsigned>(1 + change / 10),
                          static_cast<unsigned>(change % 10));
    ASSERT_EQ(qxipmsim::store(s), 0);
}

TEST(CollectorKilled, EveryChangeIsRecordedOnceWhereverTheRunDies)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    qxsysapisim::State bios;
    bios.values = {{"system-bios", "A08"}};
    ASSERT_EQ(qxsysapisim::store(bios), 0);
    root.write(kSwaPollingFile, "[firmware]\nCount=1\naddr1=32\nname1=BMC\n");
    const qxtest::Environment env = {{"LD_LIBRARY_PATH", QX_IPMAPI_DIR}, {"QX_FOREGROUND", "1"}};
    const int changes = 200;
    firmware(changes);   // the first inventory: a version no change returns to
    ASSERT_EQ(qxtest::runProcess({QXSWVCLT_PROGRAM}, env).status, 0);

    for (int i = 0; i < changes; ++i) {
        firmware(i);
        qxtest::ForegroundProgram killed;
        ASSERT_TRUE(killed.start(QXSWVCLT_PROGRAM, {}, "", {{"LD_LIBRARY_PATH", QX_IPMAPI_DIR}}));
        qxtest::pauseMs(i % 26);
        killed.kill();
        ASSERT_EQ(qxtest::runProcess({QXSWVCLT_PROGRAM}, env).status, 0) << i;
        ASSERT_NE(root.read(kSwaBiosFile).find("=BMC,0," + version(i) + ",BMC\n"), std::string::npos) << i;
    }

    int count = 0;
    std::map<std::string, int> recorded = swvtest::historyTally("BMC,,,4,0,", &count);
    EXPECT_EQ(recorded.count("(other)"), 0u);
    for (int i = 0; i < changes; ++i)
        EXPECT_EQ(recorded[version(i)], 1) << version(i);
    EXPECT_EQ(count, changes);
}

}   // namespace
