#include "swvclt.h"

#include "fileio.h"
#include "instancelock.h"
#include "qxpaths.h"
#include "qxipmsim.h"
#include "qxsysapisim.h"
#include "rootpath.h"
#include "swvtest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::string history(int k)
{
    char value[512] = {0};
    GetPrivateProfileString("RHLog", std::to_string(k).c_str(), "", value, sizeof value,
                            qxPath(kSwaHistoryFile).c_str());
    return value;
}

int historyCount()
{
    return GetPrivateProfileInt("RHLog", "Count", 0, qxPath(kSwaHistoryFile).c_str());
}

TEST(FirmwareVersion, FromTheGetDeviceIdAnswer)
{
    GlobGetDeviceIdResponse r;
    memset(&r, 0, sizeof r);
    r.bVersion = 10;
    r.v10.deviceRevision = 0x81;
    r.v10.firmwareRev1 = 0x82;   // the top bit is no part of the major revision
    r.v10.firmwareRev2 = 0x15;
    EXPECT_EQ(firmwareVersion(r), "B.02.15");
    // Version 9 is read through the same members: setting v09.firmwareRev2 to 0x07 changes only
    // the last two digits, to "07", while the letter and the major revision remain from above.
    r.bVersion = 9;
    r.v09.firmwareRev2 = 0x07;
    EXPECT_EQ(firmwareVersion(r), "B.02.07");
    r.bVersion = 8;
    EXPECT_EQ(firmwareVersion(r), "");
}

// Four controllers cover the cases of the loop: 0x20 answers in full, 0x22 has a structure version
// too old for a version text, 0x24 throws, and the fourth entry asks 0x20 again. Two of them give
// rows, BMC and HSC. The configuration holds the addresses in decimal, so 32 is 0x20.
class Collector : public ::testing::Test {
protected:
    void SetUp() override
    {
        swvtest::standardTree(root);
        bios({{"system-bios", "A08  "}, {"video-bios", "V1.2"}});
        qxipmsim::State s;
        qxipmsim::setFirmware(s.controllers[0x20], 1, 2, 15);
        s.controllers[0x22].structVersion = 8;
        qxipmsim::setFirmware(s.controllers[0x24], 0, 1, 0);
        s.controllers[0x24].throws = true;
        ASSERT_EQ(qxipmsim::store(s), 0);
        // The BMC's name carries a CR; controller 4 has no name.
        root.write(kSwaPollingFile, "[Polling]\nState=1\n[firmware]\nCount=4\naddr1=32\nname1=BMC\r\n"
                                    "addr2=34\nname2=HSC\naddr3=36\nname3=Broken\naddr4=32\nname4=\n");
    }

    // Replaces the whole set of BIOS values: one that is not named is gone for the next run.
    void bios(const std::map<std::string, std::string>& values)
    {
        qxsysapisim::State s;
        s.values = values;
        ASSERT_EQ(qxsysapisim::store(s), 0);
    }

    void firmware(uint8_t address, unsigned major, unsigned minor)
    {
        // Loads the stored state first, so the other controllers stay as SetUp made them.
        qxipmsim::State s;
        ASSERT_EQ(qxipmsim::load(s), 0);
        qxipmsim::setFirmware(s.controllers[address], 1, major, minor);
        ASSERT_EQ(qxipmsim::store(s), 0);
    }

    // Gives the exit status of the process started. Without foreground that is the parent's, which
    // does not wait for the collection.
    int run(const std::string& libraryPath = QX_IPMAPI_DIR, bool foreground = true)
    {
        qxtest::Environment env = {{"LD_LIBRARY_PATH", libraryPath}};
        if (foreground)
            env["QX_FOREGROUND"] = "1";
        return qxtest::runProcess({QXSWVCLT_PROGRAM}, env).status;
    }

    qxtest::FixtureRoot root;
};

TEST_F(Collector, FirstRunWritesTheInventoryAndNoRecords)
{
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(root.read(kSwaBiosFile), "[BIOSInfo]\nCount=4\n0=System BIOS,1,A08,System BIOS\n"
                                       "1=Video BIOS,2,V1.2,Video BIOS\n2=BMC,0,B.02.15,BMC\n3=HSC,0,,HSC\n");
    EXPECT_FALSE(root.exists(kSwaHistoryFile));
}

TEST_F(Collector, AChangedFirmwareGivesOneRecordAndMovedRowsNone)
{
    qxtest::TimeZone utc("UTC");
    ASSERT_EQ(run(), 0);
    firmware(0x20, 2, 16);
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(historyCount(), 1);
    const std::string r = history(0);
    EXPECT_EQ(r.rfind("BMC,,,4,0,B.02.16,", 0), 0u) << r;
    EXPECT_EQ(r.substr(r.size() - 2), ",4");
    // The rewritten inventory now holds B.02.16, so a further run with the same firmware must add
    // nothing.
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(historyCount(), 1);

    // A SCSI BIOS appears above the controllers, the video BIOS goes: every
    // row below moves, and none of them changed.
    bios({{"system-bios", "A08"}, {"scsi-bios", "S7"}});
    ASSERT_EQ(run(), 0);
    EXPECT_NE(root.read(kSwaBiosFile).find("1=SCSI BIOS,3,S7,SCSI BIOS\n2=BMC,0,B.02.16,BMC\n"), std::string::npos);
    EXPECT_EQ(historyCount(), 1);
    // The system BIOS changes.
    bios({{"system-bios", "A09"}, {"scsi-bios", "S7"}});
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(historyCount(), 2);
    EXPECT_EQ(history(1).rfind("System BIOS,,,4,1,A09,", 0), 0u);
}

TEST_F(Collector, WithoutLibraryOrSystemBiosNothingIsWritten)
{
    ASSERT_EQ(run(), 0);
    const std::string inventory = root.read(kSwaBiosFile);
    // The firmware changes before the two failing runs, so a comparison or a rewrite that still
    // took place would show in the history or in the inventory.
    firmware(0x20, 3, 0);
    EXPECT_EQ(run(root.path() + "/nowhere"), 1);
    bios({{"video-bios", "V1.2"}});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(root.read(kSwaBiosFile), inventory);
    EXPECT_FALSE(root.exists(kSwaHistoryFile));
}

// A collection that runs holds the collector's lock: another one writes
// nothing, so a firmware change is never recorded twice.
TEST_F(Collector, ASecondCollectionAtOnceWritesNothing)
{
    ASSERT_EQ(run(), 0);
    const std::string inventory = root.read(kSwaBiosFile);
    firmware(0x20, 3, 0);
    int fd = qxInstanceLock(qxPath(kSwvCollectorLock));
    ASSERT_GE(fd, 0);
    // The lock is the process's: the collector is another one.
    EXPECT_EQ(run(), 1);
    close(fd);
    EXPECT_EQ(root.read(kSwaBiosFile), inventory);
    EXPECT_FALSE(root.exists(kSwaHistoryFile));
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(historyCount(), 1);
}

TEST_F(Collector, NoControllerObjectOrTooManyControllersStillGiveTheRest)
{
    qxipmsim::State s;
    ASSERT_EQ(qxipmsim::load(s), 0);
    // Without a controller object the run still succeeds, with the BIOS rows alone.
    s.failCreate = true;
    ASSERT_EQ(qxipmsim::store(s), 0);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(root.read(kSwaBiosFile), "[BIOSInfo]\nCount=2\n0=System BIOS,1,A08,System BIOS\n"
                                       "1=Video BIOS,2,V1.2,Video BIOS\n");
    s.failCreate = false;
    ASSERT_EQ(qxipmsim::store(s), 0);
    std::string many = "[firmware]\nCount=20\n";
    for (int i = 1; i <= 20; ++i)
        many += "addr" + std::to_string(i) + "=32\nname" + std::to_string(i) + "=C" + std::to_string(i) + "\n";
    root.write(kSwaPollingFile, many);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(GetPrivateProfileInt("BIOSInfo", "Count", 0, qxPath(kSwaBiosFile).c_str()), kMaxFirmware);
    // Two BIOS rows leave 13 of the 15 places, so the last row, number 14, is the thirteenth
    // controller.
    EXPECT_NE(root.read(kSwaBiosFile).find("14=C13,0,B.02.15,C13\n"), std::string::npos);
}

// A change that cannot be recorded leaves the inventory as it was, so the
// next run finds the change again and records it.
TEST_F(Collector, AChangeThatCannotBeRecordedLeavesTheInventory)
{
    const struct {
        const char* what;
        bool foreignLockFile;
    } cases[] = {{"lock held past the time-out", false}, {"lock file of another owner", true}};
    for (const auto& c : cases) {
        if (c.foreignLockFile)
            QX_REQUIRE(geteuid() == 0, "needs root to give the lock file another owner");
        for (const char* file : {kSwaHistoryFile, kSwaLockFile, kSwaBiosFile})
            unlink(root.file(file).c_str());
        firmware(0x20, 1, 2);
        ASSERT_EQ(run(), 0) << c.what;
        const std::string inventory = root.read(kSwaBiosFile);
        firmware(0x20, 1, 3);
        {
            std::unique_ptr<swvtest::SwaLockHolder> holder;
            if (c.foreignLockFile) {
                root.write(kSwaLockFile, "");
                ASSERT_EQ(chown(root.file(kSwaLockFile).c_str(), 4242, 4242), 0);
            } else {
                holder = std::make_unique<swvtest::SwaLockHolder>();
                ASSERT_TRUE(holder->locked);
            }
            EXPECT_EQ(run(), 1) << c.what;
        }
        EXPECT_EQ(root.read(kSwaBiosFile), inventory) << c.what;
        EXPECT_FALSE(root.exists(kSwaHistoryFile)) << c.what;

        unlink(root.file(kSwaLockFile).c_str());
        ASSERT_EQ(run(), 0) << c.what;
        EXPECT_EQ(historyCount(), 1) << c.what;
        EXPECT_EQ(history(0).rfind("BMC,,,4,0,B.01.03,", 0), 0u) << c.what;
        EXPECT_NE(root.read(kSwaBiosFile).find("2=BMC,0,B.01.03,BMC\n"), std::string::npos) << c.what;
    }
}

TEST_F(Collector, InTheBackgroundTheWorkStillHappens)
{
    ASSERT_EQ(run(QX_IPMAPI_DIR, false), 0);
    // The status arrives before the child has written, so the inventory has to be waited for.
    EXPECT_TRUE(root.waitFor(kSwaBiosFile, "2=BMC,0,B.02.15,BMC"));
}

}   // namespace
