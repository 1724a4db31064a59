#include "swvsvc.h"

#include "daemonkit.h"
#include "fileio.h"
#include "registry.h"
#include "rootpath.h"
#include "swvfiles.h"
#include "swvtest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>

namespace {

const char VERSION_KEY[] = "SOFTWARE\\Quenmark\\Porlavix=Version";

void setVersion(const std::string& v)
{
    // The length includes the terminating NUL.
    ASSERT_EQ(SetRegData(VERSION_KEY, v.c_str(), v.size() + 1), 0u);
}

int historyCount()
{
    return GetPrivateProfileInt("RHLog", "Count", 0, qxPath(kSwaHistoryFile).c_str());
}

std::string record(int k)
{
    char value[512] = {0};
    GetPrivateProfileString("RHLog", std::to_string(k).c_str(), "", value, sizeof value,
                            qxPath(kSwaHistoryFile).c_str());
    return value;
}

// 2026-09-01 at hh:mm:ss UTC.
time_t at(int hh, int mm, int ss)
{
    // The base is midnight, so at(17, 0, 0) is 61200 seconds later.
    return 1788220800 + hh * 3600 + mm * 60 + ss;
}

// One row of the table: the settings, the local time, whether a poll was asked for, and the answer
// expected; what names the case.
struct WindowCase {
    const char* what;
    int state, time, hh, mm, ss;
    bool pollNow, due;
};

class PollWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(PollWindow, SixMinutesOfTheConfiguredHour)
{
    const WindowCase& c = GetParam();
    qxtest::TimeZone utc("UTC");
    PollingConfig config;
    config.state = c.state;
    config.time = c.time;
    time_t t = at(c.hh, c.mm, c.ss);
    struct tm local;
    ASSERT_NE(localtime_r(&t, &local), nullptr);
    EXPECT_EQ(pollDue(config, local, c.pollNow), c.due);
}

INSTANTIATE_TEST_SUITE_P(Times, PollWindow,
                         ::testing::Values(WindowCase{"start", 1, 17, 17, 0, 0, false, true},
                                           WindowCase{"last", 1, 17, 17, 5, 59, false, true},
                                           WindowCase{"after", 1, 17, 17, 6, 0, false, false},
                                           WindowCase{"before", 1, 17, 16, 59, 59, false, false},
                                           WindowCase{"asked", 1, 17, 9, 30, 0, true, true},
                                           WindowCase{"offAsked", 0, 17, 17, 1, 0, true, false},
                                           WindowCase{"hour25", 1, 25, 1, 0, 0, false, false}),
                         qxtest::NameByWhat());

// Each test starts from a baseline of the standard drivers and version 3.5, so what it changes
// afterwards is a difference to be found.
class RevisionHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        swvtest::standardTree(root);
        setVersion("3.5");
        ASSERT_TRUE(CreateRevisionHistoryBaseFile(false));
    }
    qxtest::FixtureRoot root;
    qxtest::TimeZone utc{"UTC"};
};

TEST_F(RevisionHistory, AChangedDriverGivesExactlyOneRecordOfItsEarlierValues)
{
    // An added driver never gets a record.
    swvtest::module(root, "/lib/modules/2.4.2-2/kernel/drivers/net/tg3.o", 5, 1000);
    // The new module is also entered in the configuration, so that it is a driver to collect and
    // its missing record is due to the baseline alone.
    root.write(kSwaConfigFile, root.read(kSwaConfigFile) + "NIC\ntg3.o\n*\n");
    swvtest::module(root, "/lib/modules/2.4.2-2/kernel/drivers/scsi/raid/megaraid.o", 900, 1000000500);
    ASSERT_TRUE(UpdateRevisionHistory(at(17, 0, 0)));
    ASSERT_EQ(historyCount(), 1);
    // 1000000100 is 9/9/2001 01:48 UTC; megaraid is loaded in no fixture.
    EXPECT_EQ(record(0), "megaraid.o,800,9/9/2001 01:48,1,3,800 9/9/2001 01:48,9/1/2026 17:00,3");
    // The first pass stored the new size and date in the baseline, so the second finds no
    // difference.
    ASSERT_TRUE(UpdateRevisionHistory(at(17, 0, 5)));
    EXPECT_EQ(historyCount(), 1);
}

TEST_F(RevisionHistory, ANewSuiteVersionIsRecordedOnce)
{
    setVersion("3.6");
    ASSERT_TRUE(UpdateRevisionHistory(at(17, 1, 0)));
    ASSERT_EQ(historyCount(), 1);
    EXPECT_EQ(record(0), "QX Tarvane SNMP Agents,,,,1,3.6,9/1/2026 17:01,1");
    // Version 3.6 is in the baseline by now; a pass a minute later must not report it again.
    ASSERT_TRUE(UpdateRevisionHistory(at(17, 2, 0)));
    EXPECT_EQ(historyCount(), 1);
    // The whole version, however long.
    setVersion("3.6.1-build.20260901");
    ASSERT_TRUE(UpdateRevisionHistory(at(17, 3, 0)));
    EXPECT_EQ(record(1), "QX Tarvane SNMP Agents,,,,1,3.6.1-build.20260901,9/1/2026 17:03,1");
}

TEST_F(RevisionHistory, AFailedCollectionKeepsTheBaselineAndRecordsNothing)
{
    const std::string baseline = root.read(kSwaBaselineFile);
    // Without its configuration the driver collection fails, which both the comparison and the
    // rebuild must report.
    unlink(root.file(kSwaConfigFile).c_str());
    EXPECT_FALSE(UpdateRevisionHistory(at(17, 0, 0)));
    EXPECT_FALSE(RHFilesErase());
    EXPECT_EQ(root.read(kSwaBaselineFile), baseline);
    EXPECT_EQ(historyCount(), 0);
}

TEST_F(RevisionHistory, SignalsReloadEraseAndPoll)
{
    root.write(kSwaPollingFile, "[Polling]\nState=0\nTime=17\n");
    // Built after the settings are written, because the constructor reads them: the service starts
    // with polling off.
    SwvService service;
    ASSERT_TRUE(appendHistoryRecord("old,,,,1,3.4,1/1/2026 17:00,1"));
    swvtest::module(root, "/lib/modules/2.4.2-2/kernel/drivers/scsi/aic7xxx.o", 1300, 1000000900);

    // SIGUSR1 erases the log and rebuilds the baseline, polling off or not.
    qxClearSignals();
    qxRecordSignal(SIGUSR1);
    service.step(at(9, 0, 0));
    EXPECT_FALSE(root.exists(kSwaHistoryFile));
    // With polling off, step makes no baseline of its own, so size 1300 can only come from the
    // rebuild after the erase.
    EXPECT_NE(root.read(kSwaBaselineFile).find("1=aic7xxx.o,1300,"), std::string::npos);

    // A poll asked for while polling is off waits; SIGHUP turns polling on.
    swvtest::module(root, "/lib/modules/2.4.2-2/kernel/drivers/scsi/aic7xxx.o", 1400, 1000000950);
    qxRecordSignal(SIGUSR2);
    service.step(at(9, 0, 5));
    EXPECT_EQ(historyCount(), 0);
    root.write(kSwaPollingFile, "[Polling]\nState=1\nTime=3\n");
    qxRecordSignal(SIGHUP);
    // The request from the round before is still pending, and SIGHUP is taken ahead of the polling
    // test, so this one round both reloads and polls, although 9:00 is outside the window of hour
    // 3.
    service.step(at(9, 0, 10));
    EXPECT_EQ(service.config().time, 3);
    EXPECT_EQ(historyCount(), 1);
    // The record shows 1300, the size in the rebuilt baseline, and not the new 1400.
    EXPECT_EQ(record(0).rfind("aic7xxx.o,1300,", 0), 0u);
    // Out of the window and not asked: nothing more.
    swvtest::module(root, "/lib/modules/2.4.2-2/kernel/drivers/scsi/aic7xxx.o", 1500, 1000000990);
    service.step(at(9, 0, 15));
    EXPECT_EQ(historyCount(), 1);
    // 3:04 lies in the window of the reloaded hour 3, so the change to 1500 is now recorded
    // without a request.
    service.step(at(3, 4, 0));
    EXPECT_EQ(historyCount(), 2);
    qxClearSignals();
}

}   // namespace
