// The capacity files: names from the registry, settings with their ranges
// and run-state side effects, the history ring, and the lock.
#include "SharedFile.h"
#include "qxvolcap.h"
#include "vcptest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Google Test builds a new fixture object for each test, so no test sees the files of another. A
// failed ASSERT in SetUp keeps the test body from running. The tests check both the raw file text,
// through var() and cfg(), and the parsed values.
class VolCap : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(vcptest::prepareFiles(root)); }

    std::string var() { return root.read("/var/qxserver/volcap/qxvolcap.var"); }
    std::string cfg() { return root.read("/var/qxserver/volcap/qxvolcap.cfg"); }

    // The fields start at -9, a number that no expected state contains. A field that
    // ReadSharedVars left unfilled would therefore fail the comparison in same() instead of
    // matching by luck.
    sharedInfo shared(const char* mount)
    {
        sharedInfo s = {-9, -9, -9, -9, -9};
        EXPECT_EQ(ReadSharedVars(mount, &s), 0);
        return s;
    }

    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
};

// The comparison goes field by field over five counters and flags. A field added to sharedInfo has
// to be added here too, or a difference in it goes unnoticed.
bool same(const sharedInfo& a, const sharedInfo& b)
{
    return a.nTrapPollTimeRemaining == b.nTrapPollTimeRemaining &&
           a.nHistSampleTimeRemaining == b.nHistSampleTimeRemaining && a.nLoThresholdMet == b.nLoThresholdMet &&
           a.nWarnThresholdMet == b.nWarnThresholdMet && a.nCritThresholdMet == b.nCritThresholdMet;
}

TEST(VolCapNames, DirectoryFromTheRegistryBelowTheRoot)
{
    qxtest::FixtureRoot root;
    vcptest::writeRegistry("/var/vol", "vol.cfg");
    ASSERT_EQ(GetRegFilenames(), 0);
    EXPECT_EQ(globalPath, root.path() + "/var/vol/");
    EXPECT_EQ(fileCfg, root.path() + "/var/vol/vol.cfg");
    std::string s;
    BuildSharedVarFilename(globalPath, &s);
    EXPECT_EQ(s, root.path() + "/var/vol/qxvolcap.var");
    BuildDrvNameFilename(globalPath, &s);
    EXPECT_EQ(s, root.path() + "/var/vol/qxvolcap.names");
    BuildLockFilename(globalPath, &s);
    EXPECT_EQ(s, root.path() + "/var/vol/qxvolcap.lock");
    // The slash of the mount point becomes an underscore, so "/usr" gives "_usr" and the root
    // drive gives a bare "_".
    BuildDatFilename(&s, globalPath, "/usr");
    EXPECT_EQ(s, root.path() + "/var/vol/_usr");
    BuildDatFilename(&s, globalPath, "/");
    EXPECT_EQ(s, root.path() + "/var/vol/_");
    // An overlong mount point is cut, not refused: 5000 characters come back as a name of 4094
    // characters in total, directory included.
    BuildDatFilename(&s, globalPath, std::string(5000, 'a').c_str());
    EXPECT_EQ(s.size(), 4094u);
}

TEST(VolCapNames, MissingOrRelativeValuesFail)
{
    // No registry is written before the first call, so that one fails on the missing file. The
    // second fails because "var/vol" has no leading slash.
    qxtest::FixtureRoot root;
    EXPECT_EQ(GetRegFilenames(), 1);
    vcptest::writeRegistry("var/vol");
    EXPECT_EQ(GetRegFilenames(), 1);
}

TEST_F(VolCap, EmptySectionReadsTheDefaults)
{
    // The section exists but holds no keys, so each value below has to come from the built-in
    // defaults.
    root.write("/var/qxserver/volcap/qxvolcap.cfg", "[/data]\n");
    cfgInfo c = {};
    ASSERT_EQ(ReadCFGKeys("/data", &c), 0);
    EXPECT_EQ(c.nTrapEnabled, 1);
    EXPECT_EQ(c.nTrapPollTime, 1);
    EXPECT_EQ(c.nHistSampleTime, 1440);
    EXPECT_EQ(c.nLoThreshold, 70);
    EXPECT_EQ(c.nWarnThreshold, 85);
    EXPECT_EQ(c.nCritThreshold, 95);
    EXPECT_TRUE(same(shared("/data"), sharedInfo{1, 0, 0, 0, 0}));
    int v = 0;
    // Codes 2 and 9 lie just outside the codes 3 to 8 that the case table below uses for settings.
    // They are refused even though the drive's section exists.
    EXPECT_EQ(ReadCFGFileKey("/data", 2, &v), 1);
    EXPECT_EQ(ReadCFGFileKey("/data", 9, &v), 1);
    ASSERT_EQ(ReadCFGFileKey("/data", CFG_WARN_THRESHOLD, &v), 0);
    EXPECT_EQ(v, 85);
}

// One row drives one call of a writer. Rows with ok set are checked through the stored key, the
// others through unchanged files and the logged message, which is why message may be null only
// when ok is true.
struct WriteCase {
    const char* what;
    int (*write)(int value);
    // This code is used to read the setting back and to ask CFGValueInRange. The writer doesn't
    // receive it; each wrapper below passes its own.
    int code;
    int value;
    bool ok;
    const char* key;
    sharedInfo after;      // from the start state {5, 6, 1, 1, 1}
    const char* message;   // logged when refused
};

// These wrappers bring writers with different parameters to the one shape int(int), so the table
// can hold them as plain function pointers. The drive is fixed to /data, the section that the test
// loop writes.
int trapEnabled(int v)
{
    return WriteCFGTrapEnabled("/data", v);
}
int pollTime(int v)
{
    return WriteCFGPollTime("/data", v);
}
int sampleTime(int v)
{
    return WriteCFGSampleTime("/data", v);
}
int lo(int v)
{
    return WriteCFGThreshold("/data", CFG_LO_THRESHOLD, v);
}
int warn(int v)
{
    return WriteCFGThreshold("/data", CFG_WARN_THRESHOLD, v);
}
int crit(int v)
{
    return WriteCFGThreshold("/data", CFG_CRIT_THRESHOLD, v);
}
// Passes the code of a setting that is no threshold, to reach the type check of WriteCFGThreshold.
int badCode(int v)
{
    return WriteCFGThreshold("/data", CFG_HIST_SAMPLE_TIME, v);
}

// All five numbers are nonzero, so a reset to 0 shows in each of them. They must stay equal to the
// Var line that the test loop writes.
const sharedInfo START = {5, 6, 1, 1, 1};

TEST_F(VolCap, ValidatedWritesKeepTheirRangesAndResetTheRunState)
{
    // The after column shows the side effects. Switching traps clears the poll countdown and all
    // three flags. A new poll time becomes the countdown itself, so 10000 gives {10000, 6, 1, 1,
    // 1}. A new sample time only zeroes the sample countdown. A threshold zeroes the poll
    // countdown and clears its own flag and those above it: low clears three, warning two,
    // critical one.
    const WriteCase cases[] = {
        {"enabled 0", trapEnabled, 3, 0, true, "TrapEnabled", {0, 6, 0, 0, 0}, nullptr},
        {"enabled 1", trapEnabled, 3, 1, true, "TrapEnabled", {0, 6, 0, 0, 0}, nullptr},
        {"enabled 2", trapEnabled, 3, 2, false, "TrapEnabled", START,
         "WriteCFGTrapEnabled() - TrapEnabled value: 2 for drive /data is out of range [ 0, 1 ]"},
        {"enabled -1", trapEnabled, 3, -1, false, "TrapEnabled", START, "is out of range [ 0, 1 ]"},
        {"poll 0", pollTime, 4, 0, true, "TrapPollTime", {0, 6, 1, 1, 1}, nullptr},
        {"poll 10000", pollTime, 4, 10000, true, "TrapPollTime", {10000, 6, 1, 1, 1}, nullptr},
        {"poll 10001", pollTime, 4, 10001, false, "TrapPollTime", START,
         "WriteCFGPollTime() - TrapPollTime value: 10001 for drive /data is out of range [ 0, 10000 ]"},
        {"poll -1", pollTime, 4, -1, false, "TrapPollTime", START, "TrapPollTime value: -1"},
        {"sample 44640", sampleTime, 5, 44640, true, "HistSampleTime", {5, 0, 1, 1, 1}, nullptr},
        {"sample 0", sampleTime, 5, 0, true, "HistSampleTime", {5, 0, 1, 1, 1}, nullptr},
        {"sample 44641", sampleTime, 5, 44641, false, "HistSampleTime", START,
         "WriteCFGSampleTime() - HistSampleTime value: 44641 for drive /data is out of range [ 0, 44640 ]"},
        {"lo 0", lo, 6, 0, true, "LoThreshold", {0, 6, 0, 0, 0}, nullptr},
        {"warn 100", warn, 7, 100, true, "WarnThreshold", {0, 6, 1, 0, 0}, nullptr},
        {"warn 80", warn, 7, 80, true, "WarnThreshold", {0, 6, 1, 0, 0}, nullptr},
        {"crit 96", crit, 8, 96, true, "CritThreshold", {0, 6, 1, 1, 0}, nullptr},
        {"warn 101", warn, 7, 101, false, "WarnThreshold", START,
         "WriteCFGThreshold() - Threshold value: 101 for drive /data is out of range [ 0, 100 ]"},
        {"crit -1", crit, 8, -1, false, "CritThreshold", START, "Threshold value: -1"},
        {"code 5", badCode, 5, 50, false, "HistSampleTime", START, "WriteCFGThreshold() - Invalid threshold type"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a message logged by an earlier row could satisfy the check of a later one.
        qxtest::LogCapture::lines().clear();
        // Both files are written anew for each row, so the rows don't depend on their order.
        root.write("/var/qxserver/volcap/qxvolcap.cfg", "[/data]\nLoThreshold=70\n");
        root.write("/var/qxserver/volcap/qxvolcap.var", "[/data]\nVar=5 6 1 1 1\n");
        std::string cfgBefore = cfg(), varBefore = var();
        EXPECT_EQ(c.write(c.value), c.ok ? 0 : 1);
        EXPECT_TRUE(same(shared("/data"), c.after));
        if (c.ok) {
            // No accepted row stores -1, so a read that reported success without filling v would
            // show.
            int v = -1;
            ASSERT_EQ(ReadCFGFileKey("/data", c.code, &v), 0);
            EXPECT_EQ(v, c.value);
            EXPECT_TRUE(CFGValueInRange(c.code, c.value));
            // The newline is part of the search text, so that "TrapEnabled=1" can't be found
            // inside a longer number such as 10.
            EXPECT_NE(cfg().find(std::string(c.key) + "=" + std::to_string(c.value) + "\n"), std::string::npos);
        } else {
            // A refused write must leave both files the same byte for byte, not just the value in
            // question.
            EXPECT_EQ(cfg(), cfgBefore);
            EXPECT_EQ(var(), varBefore);
            EXPECT_TRUE(vcptest::logged(c.message)) << c.message;
            // The badCode row is left out because its value 50 lies within the sample time's range
            // of 0 to 44640. It is refused for its type, not for its value.
            if (c.write != badCode) {
                EXPECT_FALSE(CFGValueInRange(c.code, c.value));
            }
        }
    }
}

TEST_F(VolCap, SettingThatCannotBeStoredFails)
{
    // The configuration file's place is taken by a directory: no rewrite can land.
    qxtest::makeDirs(fileCfg);
    // 80 is a valid warning threshold, so the failure can only come from storing it.
    EXPECT_EQ(WriteCFGThreshold("/data", CFG_WARN_THRESHOLD, 80), 1);
    EXPECT_TRUE(vcptest::logged("WriteCFGThreshold() - write error in file " + fileCfg + " for drive /data"));
}

TEST_F(VolCap, MalformedRunStateFailsAndIsNotOverwritten)
{
    root.write("/var/qxserver/volcap/qxvolcap.var", "[/data]\nVar=1 2 x\n");
    sharedInfo s;
    EXPECT_EQ(ReadSharedVars("/data", &s), 1);
    EXPECT_TRUE(vcptest::logged("ReadSharedVars() - read error for drive /data"));
    // 5 is a valid poll time. The write still fails because it has to update the run state, which
    // can't be parsed, and the damaged line stays as it was rather than being replaced by made-up
    // numbers.
    EXPECT_EQ(WriteCFGPollTime("/data", 5), 1);
    EXPECT_EQ(var(), "[/data]\nVar=1 2 x\n");
}

TEST_F(VolCap, HistoryRingWrapsAfterSlot400)
{
    // Slots run from 0 to 400. With the last entry at 400 and no overflow yet, the count is 400 +
    // 1 = 401, so the ring is just full.
    root.write("/var/qxserver/volcap/_data", "[/data]\nHistLastEntry=400\nHistOverflow=0\n");
    int last = 0, over = 0, count = 0;
    GetHistStatus("/data", &last, &over, &count);
    EXPECT_EQ(count, 401);
    // Only time, total and free reach the file. The used amount of 300 is not stored, as it
    // follows from 400 - 100.
    drvSample s = {1000, 400, 100, 300};
    ASSERT_EQ(AddHistSample("/data", &s), 0);
    GetHistStatus("/data", &last, &over, &count);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(over, 1);
    EXPECT_EQ(count, 401);
    // The leading newline ties the match to slot 0; without it the text could also match the end
    // of a line such as "400=".
    EXPECT_NE(root.read("/var/qxserver/volcap/_data").find("\n0=1000 400 100\n"), std::string::npos);
}

TEST_F(VolCap, ReadsByAgeAcrossTheWrap)
{
    std::string text = "[/data]\nHistLastEntry=3\nHistOverflow=1\n";
    // The time is 10000 plus the slot, so ltime tells which slot was read. The modulo keeps the
    // free amount below the total of 200.
    for (int slot = 0; slot <= 400; ++slot)
        text += std::to_string(slot) + "=" + std::to_string(10000 + slot) + " 200 " + std::to_string(slot % 200) + "\n";
    root.write("/var/qxserver/volcap/_data", text);
    drvSample s = {};
    ASSERT_EQ(ReadHistSample("/data", 0, &s), 0);
    EXPECT_EQ(s.ltime, 10003);
    // Age counts back from the newest slot: 3 - 5 = -2, and adding 401 gives slot 399. Its free
    // amount is 399 % 200 = 199, which leaves 1 used.
    ASSERT_EQ(ReadHistSample("/data", 5, &s), 0);
    EXPECT_EQ(s.ltime, 10399);
    EXPECT_EQ(s.nCapacityTotal, 200);
    EXPECT_EQ(s.nCapacityFree, 199);
    EXPECT_EQ(s.nCapacityUsed, 1);
    ASSERT_EQ(ReadHistSample("/data", 400, &s), 0);   // the oldest: slot 4
    EXPECT_EQ(s.ltime, 10004);
    EXPECT_EQ(ReadHistSample("/data", 401, &s), 1);

    // Without overflow only slots 0 to 3 count as written. Age 5 is refused by the index check
    // before a slot is read, age 1 leads to the absent slot 2, and age 3 reaches slot 0.
    root.write("/var/qxserver/volcap/_data", "[/data]\nHistLastEntry=3\nHistOverflow=0\n0=5 6 7\n");
    EXPECT_EQ(ReadHistSample("/data", 5, &s), 1);
    EXPECT_TRUE(vcptest::logged("ReadHistSample() - invalid history index (5) for drive /data"));
    EXPECT_EQ(ReadHistSample("/data", 1, &s), 1);   // slot 2 was never written
    EXPECT_TRUE(vcptest::logged("ReadHistFromFile() - read error on file"));
    EXPECT_EQ(ReadHistSample("/data", 3, &s), 0);
    EXPECT_EQ(s.ltime, 5);
}

// A status far out of range (the reader saturates it at the int limits) is a
// damaged ring: reads by age fail, and the next sample starts the ring over.
TEST_F(VolCap, StatusAtTheIntLimitsIsADamagedRing)
{
    // The ages sit where plain arithmetic on the status would break: INT_MAX - (-1) and INT_MIN -
    // 1 both leave the range of int. Slots 0 and 400 do hold samples, so missing data can't be the
    // reason for the failures.
    const struct {
        const char* last;
        int ages[3];
    } cases[] = {{"99999999999", {-1, 0, 400}}, {"-99999999999", {1, 200, 400}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        root.write("/var/qxserver/volcap/_data",
                   std::string("[/data]\nHistLastEntry=") + c.last + "\nHistOverflow=1\n0=5 6 7\n400=8 9 1\n");
        drvSample s = {};
        for (int age : c.ages)
            EXPECT_EQ(ReadHistSample("/data", age, &s), 1) << age;
        drvSample added = {1000, 400, 100, 300};
        ASSERT_EQ(AddHistSample("/data", &added), 0);
        int last = -1, over = 0;
        // The count may be left out by passing null.
        GetHistStatus("/data", &last, &over, nullptr);
        EXPECT_EQ(last, 0);
        EXPECT_EQ(over, 1);
        ASSERT_EQ(ReadHistSample("/data", 0, &s), 0);
        EXPECT_EQ(s.ltime, 1000);
        ASSERT_EQ(ReadHistSample("/data", 1, &s), 0);   // slot 400, the ring's last before the restart
        EXPECT_EQ(s.ltime, 8);
    }
}

TEST_F(VolCap, NegativeSampleValuesAreRefused)
{
    // The line parses as three numbers, so it is the negative total that gets it refused.
    root.write("/var/qxserver/volcap/_data", "[/data]\nHistLastEntry=0\n0=5 -6 7\n");
    drvSample s = {};
    EXPECT_EQ(ReadHistFromFile("/data", 0, &s), 1);
    EXPECT_TRUE(vcptest::logged("ReadHistFromFile() - invalid hist sample values"));
}

TEST_F(VolCap, FullRingKeepsTheNewest401Samples)
{
    // Sample i goes to slot (i - 1) % 401, so number 403 lands in slot 1 and numbers 1 and 2 are
    // overwritten. Age 400 is then 1 - 400 + 401 = slot 2, which holds sample 3.
    for (int i = 1; i <= 403; ++i) {
        drvSample s = {i, 100, i % 100, 0};
        ASSERT_EQ(AddHistSample("/data", &s), 0) << i;
    }
    int last = 0, over = 0, count = 0;
    GetHistStatus("/data", &last, &over, &count);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(over, 1);
    EXPECT_EQ(count, 401);
    drvSample s = {};
    ASSERT_EQ(ReadHistSample("/data", 0, &s), 0);
    EXPECT_EQ(s.ltime, 403);
    ASSERT_EQ(ReadHistSample("/data", 400, &s), 0);
    EXPECT_EQ(s.ltime, 3);
}

// A child holds the lock; the parent's bounded wait gives up, then gets it.
TEST_F(VolCap, LockIsExclusiveBetweenProcesses)
{
    // The pipes fix the order of events: the child reports that it holds the lock, then keeps it
    // until the parent sends a byte.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SharedFile child;
        // Sends 'E' when the lock can't be had, so the parent fails at once instead of waiting for
        // a report.
        char c = child.Open(fileLock.c_str()) && child.Lock() ? 'L' : 'E';
        if (write(toParent[1], &c, 1) != 1)
            _exit(2);
        if (read(toChild[0], &c, 1) != 1)
            _exit(2);
        // _exit skips destructors and exit handlers, so the child doesn't tear down the fixture
        // that the parent still uses.
        _exit(child.UnLock() && child.Close() ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'L');
    SharedFile sf;
    ASSERT_TRUE(sf.Open(fileLock.c_str()));
    EXPECT_FALSE(sf.Lock(100));
    EXPECT_FALSE(sf.locked());
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    // The child has released the lock and ended once this returns, so the next Lock doesn't race
    // with it.
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sf.Lock(1000));
    EXPECT_TRUE(sf.Lock());   // already held
    EXPECT_TRUE(sf.UnLock());
    EXPECT_TRUE(sf.Close());
    EXPECT_FALSE(sf.Lock());
    EXPECT_FALSE(sf.UnLock());
    struct stat st;
    ASSERT_EQ(stat(fileLock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        close(fd);
}

TEST_F(VolCap, LockFileThatIsALinkIsRefused)
{
    std::string target = root.file("/elsewhere");
    // The target is a real, existing file, so Open fails because of the link and not because it
    // leads nowhere.
    qxtest::writeFile(target, "");
    ASSERT_EQ(symlink(target.c_str(), fileLock.c_str()), 0);
    SharedFile sf;
    EXPECT_FALSE(sf.Open(fileLock.c_str()));
}

}   // namespace
