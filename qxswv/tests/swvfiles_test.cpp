/*
 * Exercises the revision-history writers, the polling values and the parser of the configuration
 * lists. Tests that touch files build a FixtureRoot, fill it with swvtest::standardTree, write
 * through the functions under test and read the result back. The duplicate check and the list
 * parser work on strings alone and need no tree. Locking is tried with real processes: one that
 * keeps the lock, and four forked writers that compete for it.
 */
#include "swvfiles.h"

#include "fileio.h"
#include "lockfile.h"
#include "rootpath.h"
#include "swvtest.h"

#include <gtest/gtest.h>

#include <memory>
#include <fcntl.h>
#include <set>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(HistoryLog, RecordThenCountUnderTheLockAndNothingWhenTheLockIsHeld)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    ASSERT_TRUE(appendHistoryRecord("a,,,,1,3.6,7/4/2001 13:05,1"));
    ASSERT_TRUE(appendHistoryRecord("b"));
    // Count is the number of records, not the last key: two appends give 2, stored under keys 0
    // and 1.
    EXPECT_EQ(GetPrivateProfileInt("RHLog", "Count", -1, qxPath(kSwaHistoryFile).c_str()), 2);

    // Another process holds the lock past the time-out: nothing is written,
    // and the caller hears of it.
    auto holder = std::make_unique<swvtest::SwaLockHolder>();
    // Without the lock really taken elsewhere, the refusals below would prove nothing.
    ASSERT_TRUE(holder->locked);
    qxtest::LogCapture logs;
    {
        SwaLock lock(200);
        EXPECT_FALSE(lock.held());
    }
    int value = 0;
    EXPECT_FALSE(writePollingValue("State", "0", 200));
    EXPECT_FALSE(readPollingInt("State", 1, &value, 200));
    EXPECT_FALSE(appendHistoryRecord("c", 200));
    holder.reset();
    EXPECT_TRUE(qxtest::LogCapture::has("lock /var/qxserver/swafile.lck not obtained (errno=110): step skipped"));
    // The refused write did not even create the polling file.
    EXPECT_FALSE(root.exists(kSwaPollingFile));
    EXPECT_EQ(GetPrivateProfileInt("RHLog", "Count", -1, qxPath(kSwaHistoryFile).c_str()), 2);
    // The file is still absent, yet the read succeeds with the default 1: a missing value is no
    // failure, a lock not obtained is.
    ASSERT_TRUE(readPollingInt("State", 1, &value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(writePollingValue("State", "0"));
    ASSERT_TRUE(readPollingInt("State", 1, &value));
    EXPECT_EQ(value, 0);
}

// What a writer run again after a kill finds already recorded: the latest
// record of the item, equal in all but its change date.
TEST(HistoryLog, AChangeIsHeldOnlyByTheLatestRecordOfItsItem)
{
    // The seventh field is the change date, which the comparison leaves out. Count=4 covers keys 0
    // to 3, so the HSC row under key 4 is not part of the history.
    const std::string log = "[RHLog]\nCount=4\n"
                            "0=aic7xxx.o,1200,9/9/2001 01:46,1,2,1200 9/9/2001 01:46,9/1/2026 17:00,3\n"
                            "1=BMC,,,4,0,B.02.15,9/1/2026 17:00:00.0,4\n"
                            "2=aic7xxx.o,1300,9/9/2001 01:55,1,2,1300 9/9/2001 01:55,9/2/2026 17:00,3\n"
                            "3=QX Tarvane SNMP Agents,,,,1,3.6,9/2/2026 17:00,1\n"
                            "4=HSC,,,4,0,B.01.00,9/2/2026 17:00:00.0,4\n";
    const struct {
        const char* record;
        bool held;
    } cases[] = {
        {"BMC,,,4,0,B.02.15,9/3/2026 10:00:00.0,4", true},
        {"BMC,,,4,0,B.02.16,9/3/2026 10:00:00.0,4", false},
        {"BMC,,,4,1,B.02.15,9/3/2026 10:00:00.0,4", false},   // another row type
        {"aic7xxx.o,1300,9/9/2001 01:55,1,2,1300 9/9/2001 01:55,9/3/2026 10:00,3", true},
        // Recorded once, but changes followed: the same values again are a new change.
        {"aic7xxx.o,1200,9/9/2001 01:46,1,2,1200 9/9/2001 01:46,9/3/2026 10:00,3", false},
        {"QX Tarvane SNMP Agents,,,,1,3.6,9/3/2026 10:00,1", true},
        {"QX Tarvane SNMP Agents,,,,1,3.7,9/3/2026 10:00,1", false},
        {"HSC,,,4,0,B.01.00,9/3/2026 10:00:00.0,4", false},   // past Count: never stored
        {"BMC,,,4,0,B.02.15", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(historyHoldsChange(log, c.record), c.held) << c.record;
    EXPECT_FALSE(historyHoldsChange("", cases[0].record));
    // The row would match, but it stands in another section.
    EXPECT_FALSE(historyHoldsChange("[Other]\nCount=2\n1=BMC,,,4,0,B.02.15,x,4\n", cases[0].record));
    // A damaged count far past the file's lines: answered at once from what is there.
    EXPECT_TRUE(historyHoldsChange("[RHLog]\nCount=127255555555555555\n0=BMC,,,4,0,B.02.15,x,4\n", cases[0].record));
}

TEST(HistoryLog, ChangesAlreadyHeldAreNotAppendedAgain)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    // One lock spans both calls, which are made with it already held.
    SwaLock lock;
    ASSERT_TRUE(lock.held());
    ASSERT_TRUE(appendHistoryChangesLocked({"BMC,,,4,0,B.02.15,9/1/2026 17:00:00.0,4"}));
    // The BMC record differs from the stored one only in its time, 17:05 against 17:00, so it is
    // dropped; the BIOS record is new and takes key 1.
    ASSERT_TRUE(appendHistoryChangesLocked(
        {"BMC,,,4,0,B.02.15,9/1/2026 17:05:00.0,4", "System BIOS,,,4,1,A09,9/1/2026 17:05:00.0,4"}));
    // The first date stays. Row 1 stands after the Count line, so rows must be found by key, not
    // by position.
    EXPECT_EQ(root.read(kSwaHistoryFile), "[RHLog]\n0=BMC,,,4,0,B.02.15,9/1/2026 17:00:00.0,4\nCount=2\n"
                                          "1=System BIOS,,,4,1,A09,9/1/2026 17:05:00.0,4\n");
}

TEST(HistoryLog, ConcurrentWritersNeitherLoseNorDuplicateRecords)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    const int writers = 4, each = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        pid_t p = fork();
        // The child leaves through _exit: returning would run the remaining tests a second time
        // and destroy the parent's fixture.
        if (p == 0) {
            for (int i = 0; i < each; ++i)
                if (!appendHistoryRecord("w" + std::to_string(w) + "-" + std::to_string(i)))
                    _exit(1);
            _exit(0);
        }
        children.push_back(p);
    }
    for (pid_t p : children) {
        int status = 0;
        ASSERT_EQ(waitpid(p, &status, 0), p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string log = qxPath(kSwaHistoryFile);
    // Two writers that read the same Count would lose an update and end below 100.
    ASSERT_EQ(GetPrivateProfileInt("RHLog", "Count", 0, log.c_str()), writers * each);
    std::set<std::string> seen;
    for (int k = 0; k < writers * each; ++k) {
        char value[64] = {0};
        GetPrivateProfileString("RHLog", std::to_string(k).c_str(), "", value, sizeof value, log.c_str());
        EXPECT_NE(value[0], '\0') << k;
        seen.insert(value);
    }
    // A record stored twice, or overwritten by another, would leave fewer than 100 distinct
    // values.
    EXPECT_EQ(seen.size(), static_cast<size_t>(writers * each));
}

TEST(SwaConfig, ListsOpenAtTheirMarkerAndCloseAtTheStar)
{
    // SCSI opens twice and both lists are joined. The second has no star, so MNGSW is taken as an
    // item, not as a marker. Only the first word of a line counts, without the tab or carriage
    // return around it, and blank lines give nothing.
    const std::string text = "SCSI\na.o\n*\nNIC\nb.o  trailing words\n\n*\nSCSI\n\tc.o\r\nMNGSW\n";
    EXPECT_EQ(configList(text, "SCSI"), (std::vector<std::string>{"a.o", "c.o", "MNGSW"}));
    EXPECT_EQ(configList(text, "NIC"), (std::vector<std::string>{"b.o"}));
    EXPECT_TRUE(configList(text, "DAC").empty());
}

}   // namespace
