// qxswvsvc in the foreground: it records its PID, polls on SIGUSR2 and
// removes the PID when SIGTERM ends it.
#include "fileio.h"
#include "rootpath.h"
#include "swvtest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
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

// A pass killed at any moment, 200 times: each driver change is in the
// history exactly once after the next pass of the service started again.
TEST(SwvServiceProcess, EveryChangeIsRecordedOnceWhereverThePassDies)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    root.write(kSwaPollingFile, "[Polling]\nState=1\nTime=99\n");
    const std::string driver = "/lib/modules/2.4.2-2/kernel/drivers/scsi/aic7xxx.o";
    auto size = [](int change) { return 2000 + change; };
    auto start = [&]() {
        auto service = std::make_unique<qxtest::ForegroundProgram>();
        EXPECT_TRUE(service->start(QXSWVSVC_PROGRAM));
        EXPECT_TRUE(root.waitFor(kSwaPollingFile, "PID=" + std::to_string(service->pid()) + "\n"));
        return service;
    };
    auto service = start();
    ASSERT_TRUE(root.waitFor(kSwaBaselineFile, "1=aic7xxx.o,1200,"));

    const int changes = 200;
    for (int i = 0; i < changes; ++i) {
        // Replaced whole, as a package update does: no pass sees a half-written file.
        swvtest::module(root, "/lib/modules/staging/aic7xxx.o", static_cast<size_t>(size(i)), 1000000000);
        ASSERT_EQ(rename(root.file("/lib/modules/staging/aic7xxx.o").c_str(), root.file(driver).c_str()), 0);
        ASSERT_TRUE(service->signal(SIGUSR2));
        qxtest::pauseMs(i % 26);
        service->kill();
        service = start();
        ASSERT_TRUE(service->signal(SIGUSR2));
        ASSERT_TRUE(root.waitFor(kSwaBaselineFile, "1=aic7xxx.o," + std::to_string(size(i)) + ",")) << i;
    }
    EXPECT_EQ(service->stop(), 0);

    // Each record holds the size before its change: 1200, then every size but the last.
    int count = 0;
    std::map<std::string, int> recorded = swvtest::historyTally("aic7xxx.o,", &count);
    EXPECT_EQ(recorded.count("(other)"), 0u);
    EXPECT_EQ(recorded["1200"], 1);
    for (int i = 0; i + 1 < changes; ++i)
        EXPECT_EQ(recorded[std::to_string(size(i))], 1) << size(i);
    EXPECT_EQ(count, changes);
}

}   // namespace
