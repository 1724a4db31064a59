// qxswvsvc in the foreground: it records its PID, polls on SIGUSR2 and
// removes the PID when SIGTERM ends it.
#include "fileio.h"
#include "rootpath.h"
#include "swvtest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

int polling(const char* key, int def)
{
    return GetPrivateProfileInt("Polling", key, def, qxPath(kSwaPollingFile).c_str());
}

// The standard tree, polling on, and the service started: true once it has
// recorded its PID.
bool startService(const qxtest::FixtureRoot& root, qxtest::ForegroundProgram& service)
{
    swvtest::standardTree(root);
    root.write(kSwaPollingFile, "[Polling]\nState=1\nTime=99\n");
    return service.start(QXSWVSVC_PROGRAM) && root.waitFor(kSwaPollingFile, "PID=" + std::to_string(service.pid()));
}

TEST(SwvServiceProcess, RecordsItsPidPollsWhenAskedAndForgetsThePidAtTheEnd)
{
    qxtest::FixtureRoot root;
    qxtest::ForegroundProgram service;
    ASSERT_TRUE(startService(root, service));
    ASSERT_TRUE(root.waitFor(kSwaBaselineFile, "1=aic7xxx.o,1200,"));

    swvtest::module(root, "/lib/modules/2.4.2-2/kernel/drivers/net/e100.o", 700, 1000000300);
    ASSERT_TRUE(service.signal(SIGUSR2));
    ASSERT_TRUE(root.waitFor(kSwaHistoryFile, "Count=1"));
    EXPECT_NE(root.read(kSwaHistoryFile).find("0=e100.o,600,"), std::string::npos);

    // Stray SIGINT and SIGQUIT do not end it; SIGTERM does, and takes the PID along.
    ASSERT_TRUE(service.signal(SIGINT));
    ASSERT_TRUE(service.signal(SIGQUIT));
    EXPECT_EQ(service.wait(300), -1);
    EXPECT_EQ(service.stop(), 0);
    EXPECT_EQ(polling("PID", -1), -1);
    EXPECT_EQ(polling("Time", 0), 99);
}

// A second start, attached or detached, is refused and leaves the running
// service's PID where the agent finds it.
TEST(SwvServiceProcess, ASecondStartIsRefusedAndLeavesThePid)
{
    qxtest::FixtureRoot root;
    qxtest::ForegroundProgram service;
    ASSERT_TRUE(startService(root, service));
    for (const char* foreground : {"1", "0"}) {
        qxtest::ProcessResult again = qxtest::runProcess({QXSWVSVC_PROGRAM}, {{"QX_FOREGROUND", foreground}}, 5000);
        EXPECT_FALSE(again.timedOut) << foreground;
        EXPECT_EQ(again.status, 1) << foreground;
        EXPECT_EQ(polling("PID", -1), service.pid()) << foreground;
    }
    EXPECT_EQ(service.stop(), 0);
}

} // namespace
