/*
 * Checks the driver inventory against a made-up file tree. Each test builds a FixtureRoot, writes
 * the module files, the kernel release and the configuration lists into it, calls
 * CollectDriversInfo and reads the result from the globals nDrivers and DrvArray. Those globals
 * outlast a collection, so several tests collect more than once to see that old rows do not
 * remain. The last test also turns on the locate cache, a setting that outlives the call, and
 * turns it off at its end.
 */
#include "drivers.h"

#include "swvtest.h"

#include <gtest/gtest.h>

#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One kernel release and the directory expected for its scsi modules. The text in what becomes the
// name of the test case.
struct ReleaseCase {
    const char* what;
    const char* release;
    const char* dir;
};

class ModuleDirectory : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(ModuleDirectory, FollowsTheReleaseRule)
{
    const ReleaseCase& c = GetParam();
    EXPECT_EQ(moduleDirectory(c.release, "scsi"), c.dir);

    // And the collection looks there and only there.
    qxtest::FixtureRoot root;
    swvtest::release(root, c.release);
    swvtest::module(root, std::string(c.dir) + "aic7xxx.o", 10, 1000);
    // Works out the layout that does not belong to this release: for 2.2.16, whose modules are in
    // scsi/, it is kernel/drivers/scsi/, and the other way round for the rest. The decoy put there
    // is listed in the configuration too, so only the choice of directory can keep it out.
    const std::string other = moduleDirectory(c.release, "scsi") == std::string("/lib/modules/") + c.release + "/scsi/"
                                  ? std::string("/lib/modules/") + c.release + "/kernel/drivers/scsi/"
                                  : std::string("/lib/modules/") + c.release + "/scsi/";
    swvtest::module(root, other + "decoy.o", 10, 1000);
    root.write(kSwaConfigFile, "SCSI\naic7xxx.o\ndecoy.o\n*\n");
    ASSERT_TRUE(CollectDriversInfo());
    // ASSERT, because the lines below read row 0. A count of 2 would mean that the decoy's
    // directory was searched as well.
    ASSERT_EQ(nDrivers, 1);
    EXPECT_STREQ(DrvArray[0].szDrvName, "aic7xxx.o");
    EXPECT_STREQ(DrvArray[0].szDrvFilePath, c.dir);
    EXPECT_STREQ(DrvArray[0].szDrvVersion, c.release);
}

// Just 2.2.16 expects the directory without kernel/drivers. 2.4.2-2 has a suffix behind its third
// number, and 3.10.0 has a second number of two digits.
INSTANTIATE_TEST_SUITE_P(Releases, ModuleDirectory,
                         ::testing::Values(ReleaseCase{"r242", "2.4.2-2", "/lib/modules/2.4.2-2/kernel/drivers/scsi/"},
                                           ReleaseCase{"r2216", "2.2.16", "/lib/modules/2.2.16/scsi/"},
                                           ReleaseCase{"r3100", "3.10.0", "/lib/modules/3.10.0/kernel/drivers/scsi/"}),
                         qxtest::NameByWhat());

TEST(DriverInventory, RowsInListOrderWithStateSizeDateAndClass)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    // The same file listed under SCSI and DAC gives one row of each class.
    root.write(kSwaConfigFile, "SCSI\naic7xxx.o\nmissing.o\nmegaraid.o\n*\nDAC\nmegaraid.o\n*\nNIC\ne100.o\n*\n");
    ASSERT_TRUE(CollectDriversInfo());
    // Five names are listed, but missing.o has no file and gives no row.
    ASSERT_EQ(nDrivers, 4);
    // The columns type and state hold the plain numbers, so a renumbered constant shows up here.
    // The types are 2 for SCSI, 3 for DAC and 1 for NIC; e100.o is the one row expected as
    // running, state 4.
    const struct {
        const char* name;
        const char* path;
        int type, state;
        int64_t size;
        time_t date;
        const char* description;
    } want[] = {
        {"aic7xxx.o", "/lib/modules/2.4.2-2/kernel/drivers/scsi/", 2, 1, 1200, 1000000000, "SCSI Driver"},
        {"megaraid.o", "/lib/modules/2.4.2-2/kernel/drivers/scsi/raid/", 2, 1, 800, 1000000100, "SCSI Driver"},
        {"megaraid.o", "/lib/modules/2.4.2-2/kernel/drivers/scsi/raid/", 3, 1, 800, 1000000100, "DAC Driver"},
        {"e100.o", "/lib/modules/2.4.2-2/kernel/drivers/net/", 1, 4, 600, 1000000200, "Network Interface Card Driver"},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(DrvArray[i].szDrvName, want[i].name);
        EXPECT_STREQ(DrvArray[i].szDrvFilePath, want[i].path);
        EXPECT_EQ(DrvArray[i].iType, want[i].type);
        EXPECT_EQ(DrvArray[i].State, want[i].state);
        EXPECT_EQ(DrvArray[i].ByteSize, want[i].size);
        EXPECT_EQ(DrvArray[i].DrvDateAndTime, want[i].date);
        EXPECT_STREQ(DrvArray[i].szDrvDescription, want[i].description);
    }
    // A second collection gives the same rows.
    ASSERT_TRUE(CollectDriversInfo());
    // Still 4 and not 8: a collection replaces the rows of the one before.
    EXPECT_EQ(nDrivers, 4);
    EXPECT_STREQ(DrvArray[3].szDrvName, "e100.o");
}

TEST(DriverInventory, ListsWithoutCloseAndBlankLinesAndRepeatedMarkers)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    // A second SCSI list is read too; the last list runs to the end of the file.
    root.write(kSwaConfigFile, "SCSI\naic7xxx.o\n*\n\nNIC\n\ne100.o\n*\nSCSI\r\n  megaraid.o  \r\n");
    ASSERT_TRUE(CollectDriversInfo());
    ASSERT_EQ(nDrivers, 3);
    EXPECT_STREQ(DrvArray[0].szDrvName, "aic7xxx.o");
    // megaraid.o stands last in the file but comes before e100.o: rows are grouped by class, and
    // both SCSI lists are read before the NIC list. Its blanks and CR are not part of the name.
    EXPECT_STREQ(DrvArray[1].szDrvName, "megaraid.o");
    EXPECT_STREQ(DrvArray[2].szDrvName, "e100.o");
}

TEST(DriverInventory, LoadedStateUsesTheWholeModuleName)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    // Names beyond the 15 characters of the row: only the full name counts.
    swvtest::module(root, "/lib/modules/2.4.2-2/kernel/drivers/scsi/qla2300_firmware.o", 5, 1000);
    // Differs from the module above only in its 16th character, so both rows show the same 15
    // characters, "qla2300_firmwar".
    swvtest::module(root, "/lib/modules/2.4.2-2/kernel/drivers/scsi/qla2300_firmwarf.o", 5, 1000);
    swvtest::module(root, "/lib/modules/2.4.2-2/kernel/drivers/scsi/sym53c8xx", 5, 1000);
    // Only the second of the two long names is loaded. A comparison with the shortened name of the
    // row could not tell them apart and would give both the same state.
    root.write(kProcModulesFile, "qla2300_firmwarf 1 0\nsym53c8xx 1 0\n");
    root.write(kSwaConfigFile, "SCSI\nqla2300_firmware.o\nqla2300_firmwarf.o\nsym53c8xx\n*\n");
    ASSERT_TRUE(CollectDriversInfo());
    ASSERT_EQ(nDrivers, 3);
    EXPECT_STREQ(DrvArray[0].szDrvName, "qla2300_firmwar");
    EXPECT_EQ(DrvArray[0].State, DRV_STATE_STOPPED);
    EXPECT_EQ(DrvArray[1].State, DRV_STATE_RUNNING);
    EXPECT_EQ(DrvArray[2].State, DRV_STATE_RUNNING);   // no "." at all: the whole name
}

TEST(DriverInventory, ScanSurvivesBadEntriesAndLinkLoopsAndStopsAtTheTableSize)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    const std::string scsi = "/lib/modules/2.4.2-2/kernel/drivers/scsi/";
    // A dangling link first in many directory orders, a loop back up the tree.
    ASSERT_EQ(symlink("/nonexistent/target", root.file(scsi + "0dangling.o").c_str()), 0);
    // The link raid/up leads back to the scsi directory, so a scan that followed it without a
    // check would go round through raid/up/raid/up.
    ASSERT_EQ(symlink("..", root.file(scsi + "raid/up").c_str()), 0);
    std::string list = "SCSI\n0dangling.o\naic7xxx.o\nmegaraid.o\n";
    // With aic7xxx.o and megaraid.o this makes 62 modules that exist, 12 more than the table of 50
    // holds.
    for (int i = 0; i < 60; ++i) {
        std::string name = "m" + std::to_string(i) + ".o";
        swvtest::module(root, scsi + "many/" + name, 1, 1000);
        list += name + "\n";
    }
    root.write(kSwaConfigFile, list + "*\n");
    // Has to exist before the collection, whose log line is checked at the end.
    qxtest::LogCapture logs;
    ASSERT_TRUE(CollectDriversInfo());
    EXPECT_EQ(nDrivers, kMaxDrivers);
    // The dangling link is first in the list but gets no row, so aic7xxx.o is row 0.
    EXPECT_STREQ(DrvArray[0].szDrvName, "aic7xxx.o");
    EXPECT_STREQ(DrvArray[1].szDrvName, "megaraid.o");
    // The direct path, not one that leads through raid/up.
    EXPECT_STREQ(DrvArray[1].szDrvFilePath, "/lib/modules/2.4.2-2/kernel/drivers/scsi/raid/");
    EXPECT_TRUE(qxtest::LogCapture::has("driver inventory: more than 50 drivers found, the rest left out"));
}

TEST(DriverInventory, UnreadableReleaseOrConfigurationIsAFailureNotAnEmptyMachine)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    // Fills the table first, so that the 0 after the failed collection shows that the old rows
    // were cleared.
    ASSERT_TRUE(CollectDriversInfo());
    unlink(root.file(kKernelReleaseFile).c_str());
    EXPECT_FALSE(CollectDriversInfo());
    EXPECT_EQ(nDrivers, 0);
    // Puts the release back, so that the next failure can come only from the missing
    // configuration.
    swvtest::release(root, "2.4.2-2");
    unlink(root.file(kSwaConfigFile).c_str());
    EXPECT_FALSE(CollectDriversInfo());
    // No module directory at all: an empty table, and that is the truth.
    root.write(kSwaConfigFile, "SCSI\naic7xxx.o\n*\n");
    swvtest::release(root, "9.9.9");
    EXPECT_TRUE(CollectDriversInfo());
    EXPECT_EQ(nDrivers, 0);
}

}   // namespace

namespace {

// Directories of the tree dated an hour back, as an installed tree is.
void ageTree(const qxtest::FixtureRoot& root, const std::string& dir)
{
    // Dates the directories and not the files in them. Adding, moving or removing a file gives its
    // directory a new time, so this has to be called after the files are in place.
    const time_t hourAgo = time(nullptr) - 3600;
    for (const char* sub : {"", "raid/"}) {
        struct timespec t[2] = {{hourAgo, 0}, {hourAgo, 0}};
        utimensat(AT_FDCWD, root.file(dir + sub).c_str(), t, 0);
    }
}

TEST(DriverInventory, TheLocateCacheSeesEveryChangeOfTheTree)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    const std::string scsi = "/lib/modules/2.4.2-2/kernel/drivers/scsi/";
    root.write(kSwaConfigFile, "SCSI\naic7xxx.o\nmegaraid.o\nlate.o\n*\n");
    ageTree(root, scsi);
    setModuleLocateCache(true);
    ASSERT_TRUE(CollectDriversInfo());
    ASSERT_EQ(nDrivers, 2);
    // Shows that the first collection wrote the cache file; otherwise the second one would not
    // test the cache at all.
    ASSERT_TRUE(root.exists("/var/qxserver/qxswv.modules.scsi"));
    ASSERT_TRUE(CollectDriversInfo());   // from the cache
    EXPECT_EQ(nDrivers, 2);
    EXPECT_STREQ(DrvArray[1].szDrvFilePath, "/lib/modules/2.4.2-2/kernel/drivers/scsi/raid/");

    // A file added in a subdirectory, one moved up: both seen at once.
    swvtest::module(root, scsi + "raid/late.o", 5, 1000);
    // The move changes both directories, raid/ and its parent, while the file keeps its own date
    // and size.
    ASSERT_EQ(rename(root.file(scsi + "raid/megaraid.o").c_str(), root.file(scsi + "megaraid.o").c_str()), 0);
    ASSERT_TRUE(CollectDriversInfo());
    ASSERT_EQ(nDrivers, 3);
    EXPECT_STREQ(DrvArray[1].szDrvFilePath, "/lib/modules/2.4.2-2/kernel/drivers/scsi/");
    EXPECT_STREQ(DrvArray[2].szDrvName, "late.o");
    // Another list asks for other names: no answer of the old list is used.
    ageTree(root, scsi);
    // Collects once more with the aged tree and the list of three names before the list changes,
    // so that the shorter list meets a cache made for other names.
    ASSERT_TRUE(CollectDriversInfo());
    root.write(kSwaConfigFile, "SCSI\naic7xxx.o\n*\n");
    ASSERT_TRUE(CollectDriversInfo());
    EXPECT_EQ(nDrivers, 1);
    // A removed file.
    ASSERT_EQ(unlink(root.file(scsi + "aic7xxx.o").c_str()), 0);
    // The list is unchanged here and only the file is gone, so a remembered path must not give a
    // row.
    ASSERT_TRUE(CollectDriversInfo());
    EXPECT_EQ(nDrivers, 0);
    setModuleLocateCache(false);
}

}   // namespace
