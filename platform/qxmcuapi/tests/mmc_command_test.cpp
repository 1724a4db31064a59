// qxplatform mmc sets up the controller that the library then reports.
#include "qxmcuapi.h"
#include "qxmcusim.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>
#include <vector>
#include <string>
#include <sys/wait.h>

namespace {

// Runs qxplatform mmc with the given words; its exit status.
int tool(std::initializer_list<const char*> words)
{
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "mmc"};
    argv.insert(argv.end(), words.begin(), words.end());
    return qxtest::runProcess(argv).status;
}

TEST(MmcCommand, SetsPresenceAdditionTimeAndFailures)
{
    qxtest::FixtureRoot root;
    ASSERT_EQ(tool({"absent"}), 0);
    EXPECT_EQ(RetryMMC_OpenDevice(), MMC_ERR_NO_DEVICE);
    ASSERT_EQ(tool({"present"}), 0);
    ASSERT_EQ(tool({"add-time", "42"}), 0);
    ASSERT_EQ(RetryMMC_OpenDevice(), MMC_SUCCESS);
    uint8_t v, s;
    uint16_t e, f;
    uint32_t add = 0, erase;
    EXPECT_EQ(MMC_GetSELInfo(&v, &e, &f, &add, &erase, &s), MMC_SUCCESS);
    EXPECT_EQ(add, 42u);
    ASSERT_EQ(tool({"fail", "info,close"}), 0);
    EXPECT_EQ(MMC_GetSELInfo(&v, &e, &f, &add, &erase, &s), MMC_ERR_SIMULATED);
    EXPECT_EQ(RetryMMC_CloseDevice(), MMC_ERR_SIMULATED);
    ASSERT_EQ(tool({"fail", "none"}), 0);
    ASSERT_EQ(tool({"add-time", "auto"}), 0);
    qxmcusim::State st;
    ASSERT_EQ(qxmcusim::load(st), 0);
    EXPECT_TRUE(st.present);
    EXPECT_FALSE(st.fixedAddTime);
    EXPECT_EQ(st.failures, qxmcusim::FAIL_NONE);
    EXPECT_EQ(tool({"add-time", "-1"}), 2);
    EXPECT_EQ(tool({"fail", "everything"}), 2);
    EXPECT_EQ(tool({"show"}), 0);
}

} // namespace
