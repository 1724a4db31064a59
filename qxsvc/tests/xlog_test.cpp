/*
 * Checks LogPrint's text and level through the captured log lines, and its exit at LOG_CRIT
 * through a death test.
 */
#include "xlog.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LogPrint, CutsAt255KeepsPercentAndAddsTheDaemonFacility)
{
    qxtest::LogCapture logs;
    std::string longText(300, 'a');
    LogPrint(LOG_WARNING, "%s", longText.c_str());
    LogPrint(LOG_INFO, "%s", "100% done");
    ASSERT_EQ(qxtest::LogCapture::lines().size(), 2u);
    EXPECT_EQ(qxtest::LogCapture::lines()[0].first, LOG_DAEMON | LOG_WARNING);
    EXPECT_EQ(qxtest::LogCapture::lines()[0].second, std::string(255, 'a'));
    EXPECT_EQ(qxtest::LogCapture::lines()[1].first, LOG_DAEMON | LOG_INFO);
    EXPECT_EQ(qxtest::LogCapture::lines()[1].second, "100% done");
}

TEST(LogPrintDeathTest, CriticalEndsTheProcessWithStatusOne)
{
    // The call runs in a child process, so its exit does not end the test run; the empty pattern
    // accepts whatever the child prints.
    EXPECT_EXIT(LogPrint(LOG_CRIT, "Cannot create socket (errno=%d)", 2), ::testing::ExitedWithCode(1), "");
}

}   // namespace
