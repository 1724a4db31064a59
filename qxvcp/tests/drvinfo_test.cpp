// The drive list: which mtab lines are fixed disks, capacity figures,
// percentages and the agent's merge with the drive-name file.
#include "FileTk.h"
#include "qxpaths.h"
#include "StringTk.h"
#include "drvinfo.h"
#include "drvprobe.h"
#include "vcptest.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using vcptest::dev;

namespace {

// Common ground for the drive list tests: a root directory of their own, captured log lines and a
// probe whose answers the test sets. root is declared first, so it is built before the other two
// and destroyed after them.
class DrvScan : public ::testing::Test {
protected:
    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
    vcptest::FakeProbe probe;

    // Builds a new list at each call and reads it back by index, so a comparison covers names,
    // device numbers and order together.
    std::vector<std::pair<std::string, uint64_t>> scan()
    {
        DrvInfo drives(true);
        std::vector<std::pair<std::string, uint64_t>> out;
        for (int i = 0; i < drives.GetNumOfDrvs(); ++i) {
            std::string name;
            uint64_t d = 0;
            EXPECT_TRUE(drives.GetDrvName(i, &name));
            EXPECT_TRUE(drives.GetDrvDevNum(i, &d));
            out.emplace_back(name, d);
        }
        return out;
    }
};

TEST_F(DrvScan, ListsOnlyFixedDisksOfMtabInFileOrder)
{
    // Long enough to be refused as a mount point, which the second log check below confirms.
    std::string longMount = "/" + std::string(300, 'x');
    // Most lines differ from an accepted one in a single respect, such as file system, device
    // number, node or mount point. In the /dev/sdd1 line, "\text4" is a tab followed by "ext4", so
    // that line is separated by tabs and must still be accepted.
    root.write("/etc/mtab",
               "/dev/sda1 / ext4 rw 0 0\n"
               "proc /proc proc rw 0 0\n"
               "server:/export /nfs nfs rw 0 0\n"
               "devpts /dev/pts devpts rw 0 0\n"
               "/dev/hda1 /ide ext2 rw 0 0\n"
               "/dev/hdc /cdrom iso9660 ro 0 0\n"
               "/dev/hdb1 /nomedia ext2 rw 0 0\n"
               "/dev/fd0 /floppy vfat rw 0 0\n"
               "/dev/nvme0n1p1 /nvme ext4 rw 0 0\n"
               "/dev/vda1 /virtio ext4 rw 0 0\n"
               "/dev/sdz9 /nonode ext4 rw 0 0\n"
               "/dev/null /zero ext4 rw 0 0\n"
               "/dev/sdb1\n"
               "\n"
               "dev/sdc1 /relative ext4 rw 0 0\n"
               "/dev/sdd1\t/data\text4 rw 0 0\n"
               "/dev/sdg2 none swap sw 0 0\n"
               "/dev/sde1 " +
                   longMount +
                   " ext4 rw 0 0\n"
                   "/dev/sdf1 /home ext4 rw 0 0");   // last line without a line feed
    // Of the IDE names only hda has a medium that reads "disk". hdc is a cdrom and hdb has no
    // media file, so both stay out although their nodes exist.
    root.write("/proc/ide/hda/media", "disk\n");
    root.write("/proc/ide/hdc/media", "cdrom\n");
    probe.node("/dev/sda1", dev(8, 1));
    probe.node("/dev/hda1", dev(3, 1));
    probe.node("/dev/hdc", dev(22, 0));
    probe.node("/dev/hdb1", dev(3, 65));
    probe.node("/dev/fd0", dev(2, 0));
    probe.node("/dev/nvme0n1p1", dev(259, 1));   // 259 & 0xFF would read as IDE 3
    probe.node("/dev/vda1", dev(252, 1));
    // The node is found but its device number is 0, which must not pass for a disk.
    probe.node("/dev/null", 0);
    // The node is known under this relative name too, so the line is dropped for the missing slash
    // and not for an unknown device.
    probe.node("dev/sdc1", dev(8, 33));
    probe.node("/dev/sdd1", dev(65, 17));
    probe.node("/dev/sde1", dev(8, 65));
    probe.node("/dev/sdf1", dev(8, 81));
    // Known as well, so the entry can only be left out for its mount point "none".
    probe.node("/dev/sdg2", dev(8, 98));

    // Four of the lines survive, in mtab order. "/home" shows that a last line without a line feed
    // is still read.
    std::vector<std::pair<std::string, uint64_t>> want = {
        {"/", dev(8, 1)}, {"/ide", dev(3, 1)}, {"/data", dev(65, 17)}, {"/home", dev(8, 81)}};
    EXPECT_EQ(scan(), want);
    EXPECT_TRUE(vcptest::logged("DrvInfo() - file /etc/mtab in wrong format"));
    EXPECT_TRUE(vcptest::logged("DrvInfo() - mount point of /dev/sde1 longer than"));
}

TEST_F(DrvScan, MountPointMountedOverIsOneDriveWithTheLastDevice)
{
    // Both lines name /data. The later mount hides the earlier one, so the single row must carry
    // 8:17.
    root.write("/etc/mtab", "/dev/sda1 /data ext4 rw 0 0\n/dev/sdb1 /data ext4 rw 0 0\n");
    probe.node("/dev/sda1", dev(8, 1));
    probe.node("/dev/sdb1", dev(8, 17));
    std::vector<std::pair<std::string, uint64_t>> want = {{"/data", dev(8, 17)}};
    EXPECT_EQ(scan(), want);
}

TEST_F(DrvScan, MissingMtabGivesAnEmptyListAndALogLine)
{
    // The fixture root holds no mtab here; the list must come out empty instead of failing in some
    // harder way.
    EXPECT_TRUE(scan().empty());
    EXPECT_TRUE(vcptest::logged("DrvInfo() - file /etc/mtab could not be opened"));
}

// Block size and counts go in, kilobytes come out. With ok false the three expected figures are
// not looked at.
struct CapacityCase {
    uint64_t bsize, blocks, bfree;
    bool ok;
    int total, free, used;
};

TEST_F(DrvScan, CapacityInKilobytesForEveryBlockSize)
{
    // The limits are those of int. 256 x 8589934588 bytes is 2^41 - 1024, or 2147483647 KB, the
    // largest figure that fits, while 4096 x 2^30 bytes is 2^32 KB and does not. One block of 512
    // bytes rounds down to 0.
    const CapacityCase cases[] = {
        {4096, 1000, 250, true, 4000, 1000, 3000},
        {512, 3000, 1000, true, 1500, 500, 1000},   // exact, not (3000 / 1024) * 512
        {512, 1, 1, true, 0, 0, 0},
        {1024, 2147483647, 0, true, 2147483647, 0, 2147483647},
        {1024, 2147483648ULL, 0, false, 0, 0, 0},
        {4096, 1ULL << 30, 0, false, 0, 0, 0},
        {256, 8589934588ULL, 0, true, 2147483647, 0, 2147483647},
        {512, ~0ULL, 0, false, 0, 0, 0},       // n × b beyond 64 bits
        {4096, 100, 200, true, 400, 800, 0},   // more free than total: nothing used
    };
    root.write("/etc/mtab", "/dev/sda1 /data ext4 rw 0 0\n");
    probe.node("/dev/sda1", dev(8, 1));
    for (const CapacityCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.bsize) + " x " + std::to_string(c.blocks));
        // Lines of an earlier case would otherwise satisfy the overflow check of a later one.
        qxtest::LogCapture::lines().clear();
        probe.mount("/data", dev(8, 1), c.bsize, c.blocks, c.bfree);
        DrvInfo drives(true);
        // Starting at -1 shows whether a failed call left the output alone, as checked below for
        // total.
        int total = -1, free = -1, used = -1;
        ASSERT_EQ(drives.GetDrvCurrentCapacity(0, &total, &free, &used), c.ok);
        if (c.ok) {
            EXPECT_EQ(total, c.total);
            EXPECT_EQ(free, c.free);
            EXPECT_EQ(used, c.used);
        } else {
            EXPECT_EQ(total, -1);
            EXPECT_TRUE(vcptest::logged("GetDrvCurrentCapacity() - int overflow for drive /data"));
        }
    }
}

TEST_F(DrvScan, AnotherDeviceAtTheMountPointReadsZeroAndAGoneMountFails)
{
    root.write("/etc/mtab", "/dev/sda1 /data ext4 rw 0 0\n");
    probe.node("/dev/sda1", dev(8, 1));
    // The list holds 8:1 for /data but 8:17 is mounted there now. The call succeeds with zeros, so
    // the figures of a foreign disk are not reported as this drive's.
    probe.mount("/data", dev(8, 17), 4096, 1000, 250);
    DrvInfo drives(true);
    int total = -1, free = -1;
    ASSERT_TRUE(drives.GetDrvCurrentCapacity(0, &total, &free, nullptr));
    EXPECT_EQ(total, 0);
    EXPECT_EQ(free, 0);

    // With nothing to measure at the mount point the same call fails instead of answering zeros.
    probe.unmount("/data");
    EXPECT_FALSE(drives.GetDrvCurrentCapacity(0, &total, &free, nullptr));
    EXPECT_TRUE(vcptest::logged("GetDrvCurrentCapacity() - can't stat drive name /data"));
    // The list has one row, so index 1 is the first one past its end.
    EXPECT_FALSE(drives.GetDrvCurrentCapacity(1, &total, nullptr, nullptr));
    EXPECT_TRUE(vcptest::logged("GetDrvCurrentCapacity() - can't get drive info for index  1"));
}

TEST(DrvPct, RoundsToNearestWithHalvesToEven)
{
    // The percentage is used / (free + used). 1 of 8 is 12.5 and goes to the even 12, 7 of 8 is
    // 87.5 and goes to 88, and 3 of 8 is 37.5 and goes to 38. Two empty figures must give 0
    // without a division by zero, and two of 2147483647 must not overflow when added.
    struct {
        int free, used, pct;
    } cases[] = {
        {7, 1, 12},
        {1, 1, 50},
        {1, 7, 88},
        {5, 3, 38},
        {3, 1, 25},
        {0, 0, 0},
        {5, 0, 0},
        {0, 5, 100},
        {1, 2, 67},
        {2147483647, 2147483647, 50},
        {20971520, 31457280, 60},   // 30 GB used of 50: used × 100 overflows 32 bits
        {1048576, 31457280, 97},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DrvInfo::GetDrvPctUsed(c.free, c.used), c.pct) << c.free << "/" << c.used;
}

// Adds the drive-name file to the scan fixture: its text for comparison, and its path for
// BuildDrvInfo.
class DrvMerge : public DrvScan {
protected:
    std::string names() { return root.read("/var/qxserver/volcap/qxvolcap.names"); }
    std::string namesPath() { return root.file("/var/qxserver/volcap/qxvolcap.names"); }
};

TEST_F(DrvMerge, RowsFollowTheNameFileAndNewMountsAreAppended)
{
    // The merge must end the unfinished last line before it appends. Otherwise "/old" and the new
    // "/" would run together as one name.
    root.write("/var/qxserver/volcap/qxvolcap.names", "/home\n/old");   // last line feed lost
    // mtab has "/" before "/home", the reverse of the expected rows, so a merge that followed mtab
    // order would be noticed.
    root.write("/etc/mtab", "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /home ext4 rw 0 0\n");
    probe.node("/dev/sda1", dev(8, 1));
    probe.node("/dev/sdb1", dev(8, 17));
    probe.mount("/", dev(8, 1), 4096, 1000, 250);
    probe.mount("/home", dev(8, 17), 4096, 2000, 1000);

    DrvInfo live(true);
    // Built with false, the list takes its rows from BuildDrvInfo; the one built with true scans
    // mtab.
    DrvInfo agent(false);
    ASSERT_TRUE(agent.BuildDrvInfo(live, namesPath().c_str()));
    ASSERT_EQ(agent.GetNumOfDrvs(), 3);
    std::string n0, n1, n2;
    agent.GetDrvName(0, &n0);
    agent.GetDrvName(1, &n1);
    agent.GetDrvName(2, &n2);
    EXPECT_EQ(n0, "/home");
    EXPECT_EQ(n1, "/old");
    EXPECT_EQ(n2, "/");
    EXPECT_EQ(names(), "/home\n/old\n/\n");
    // Starts as true so that a call which does not set the flag is caught by the check for false.
    bool used = true;
    ASSERT_TRUE(agent.GetDrvEntryUsedFlag(1, &used));
    EXPECT_FALSE(used);
    int total = -1, free = -1;
    // "/old" is named in the file but not mounted. Its row answers zeros and success, which keeps
    // the later rows at their index.
    ASSERT_TRUE(agent.GetDrvCurrentCapacity(1, &total, &free, nullptr));
    EXPECT_EQ(total, 0);
    EXPECT_EQ(free, 0);
    ASSERT_TRUE(agent.GetDrvCurrentCapacity(0, &total, &free, nullptr));
    // 2000 blocks of 4096 bytes are 8000 KB, and the 1000 free ones are 4000 KB.
    EXPECT_EQ(total, 8000);
    EXPECT_EQ(free, 4000);

    // /home unmounted: its row stays, empty; the file is not extended again.
    root.write("/etc/mtab", "/dev/sda1 / ext4 rw 0 0\n");
    // A second pair of lists reads the changed mtab and the name file as the first merge left it.
    DrvInfo live2(true);
    DrvInfo agent2(false);
    ASSERT_TRUE(agent2.BuildDrvInfo(live2, namesPath().c_str()));
    ASSERT_EQ(agent2.GetNumOfDrvs(), 3);
    ASSERT_TRUE(agent2.GetDrvEntryUsedFlag(0, &used));
    EXPECT_FALSE(used);
    ASSERT_TRUE(agent2.GetDrvCurrentCapacity(0, &total, &free, nullptr));
    EXPECT_EQ(total, 0);
    EXPECT_EQ(names(), "/home\n/old\n/\n");
    // Rows are numbered 0 to 2, so 3 is just past the end.
    EXPECT_FALSE(agent2.GetDrvEntryUsedFlag(3, &used));
    EXPECT_TRUE(vcptest::logged("GetDrvEntryUsedFlag() - can't get used_flag for index  3"));
}

// A name the file lists twice is one drive: the first row takes the mount,
// the later one stays empty, and a mount point mounted twice is one row.
TEST_F(DrvMerge, ANameListedTwiceGivesTheMountToItsFirstRow)
{
    // The repeated "/home" stays a row of its own, since dropping it would shift the index of
    // whatever follows.
    root.write("/var/qxserver/volcap/qxvolcap.names", "/home\n/data\n/home\n");
    root.write("/etc/mtab", "/dev/sdb1 /home ext4 rw 0 0\n/dev/sda1 /new ext4 rw 0 0\n"
                            "/dev/sdc1 /new ext4 rw 0 0\n");
    probe.node("/dev/sda1", dev(8, 1));
    probe.node("/dev/sdb1", dev(8, 17));
    probe.node("/dev/sdc1", dev(8, 33));

    DrvInfo live(true);
    DrvInfo agent(false);
    ASSERT_TRUE(agent.BuildDrvInfo(live, namesPath().c_str()));
    ASSERT_EQ(agent.GetNumOfDrvs(), 4);
    // Three rows come from the file and "/new" is appended once. It carries 8:33, the device of
    // its second mtab line, and rows without a mount have device 0.
    const struct {
        const char* name;
        bool used;
        uint64_t device;
    } rows[] = {{"/home", true, dev(8, 17)}, {"/data", false, 0}, {"/home", false, 0}, {"/new", true, dev(8, 33)}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        std::string name;
        bool used = false;
        // Starts at 1, so an expected 0 must have been written by the call.
        uint64_t d = 1;
        ASSERT_TRUE(agent.GetDrvName(i, &name));
        ASSERT_TRUE(agent.GetDrvEntryUsedFlag(i, &used));
        ASSERT_TRUE(agent.GetDrvDevNum(i, &d));
        EXPECT_EQ(name, rows[i].name);
        EXPECT_EQ(used, rows[i].used);
        EXPECT_EQ(d, rows[i].device);
    }
    int at = -1;
    // Of the two rows named "/home" the search must answer the first, the one that holds the
    // mount.
    ASSERT_TRUE(agent.GetIndex("/home", &at));
    EXPECT_EQ(at, 0);
    EXPECT_FALSE(agent.GetIndex("/nowhere", &at));
    EXPECT_EQ(names(), "/home\n/data\n/home\n/new\n");
}

TEST_F(DrvMerge, UnopenableNameFileFails)
{
    DrvInfo live(false);
    DrvInfo agent(false);
    // The directory itself does not exist, so the file can be neither opened nor created. live is
    // empty too, which leaves the open as the only cause of failure.
    std::string missingDir = root.path() + "/nowhere/qxvolcap.names";
    EXPECT_FALSE(agent.BuildDrvInfo(live, missingDir.c_str()));
    EXPECT_TRUE(vcptest::logged("BuildDrvGlobalInfo() - could not open drvNames file"));
}

// The shipped probe's answer for a mount point.
void expectMount(const char* path, uint64_t device, uint64_t blockSize, uint64_t blocks, uint64_t freeBlocks)
{
    // A failed ASSERT leaves just this helper and the calling test goes on, so the trace names the
    // path concerned.
    SCOPED_TRACE(path);
    uint64_t d = 0;
    DrvFsSize size = {};
    ASSERT_TRUE(drvProbe().mountPoint(path, &d, &size));
    EXPECT_EQ(d, device);
    EXPECT_EQ(size.blockSize, blockSize);
    EXPECT_EQ(size.blocks, blocks);
    EXPECT_EQ(size.freeBlocks, freeBlocks);
}

// The shipped probe answers from the fixture file when it is there.
TEST(DrvFixture, ShippedProbeReadsTheFixtureFileOnlyWhenTrusted)
{
    qxtest::FixtureRoot root;
    // Two fields describe a device node and five a mount point; text after "#" is a comment.
    root.write(kDriveProbeFixture, "# device nodes and mount points\n"
                                   "/dev/sda1 8:1\n"
                                   "/data 8:1 4096 1000 250   # filled to 75 percent\n"
                                   "/bad 8:x 1 2 3\n");
    // Sets the mode outright instead of leaving it to the umask, because the probe's answer
    // depends on it, as the 0666 case below shows.
    chmod(drvFixturePath().c_str(), 0644);
    uint64_t d = 0;
    DrvFsSize size = {};
    ASSERT_TRUE(drvProbe().deviceNode("/dev/sda1", &d));
    EXPECT_EQ(d, dev(8, 1));
    expectMount("/data", dev(8, 1), 4096, 1000, 250);
    // The two kinds of entry do not answer for each other: a node is no mount point and a mount
    // point is no node.
    EXPECT_FALSE(drvProbe().mountPoint("/dev/sda1", &d, &size));
    EXPECT_FALSE(drvProbe().deviceNode("/data", &d));
    // The minor number "x" is not a number, so the line gives no answer at all.
    EXPECT_FALSE(drvProbe().mountPoint("/bad", &d, &size));

    // Writable by others: not a fixture, the real calls answer (and the
    // fixture root holds no such device node).
    chmod(drvFixturePath().c_str(), 0666);
    EXPECT_FALSE(drvProbe().deviceNode("/dev/sda1", &d));
}

// Fixture numbers are read as the C library reads decimal numbers, and of two
// lines for one path the first answers.
TEST(DrvFixture, NumbersAsTheLibraryReadsThemAndTheFirstLineOfAPath)
{
    qxtest::FixtureRoot root;
    // Leading zeros do not mean octal: "08" is 8 and "0010" is 10. 4294967304 is 2^32 + 8, so its
    // major is 8. Among the sizes -1 and 2^64 are refused, not wrapped. The second lines for
    // /dev/a and /m1 must have no effect.
    root.write(kDriveProbeFixture,
               "/dev/a 08:001\n"
               "/dev/b +8:+17\n"
               "/dev/c 4294967304:1\n"   // the major is kept modulo 2^32
               "/dev/d 8:\n"
               "/dev/e :1\n"
               "/dev/f 8:1:2\n"
               "/dev/g 8: 1\n"
               "/dev/a 9:9\n"
               "/m1 8:1 +4096 0010 000000000000000000250\n"
               "/m2 8:1 -1 10 1\n"
               "/m3 8:1 4096 18446744073709551616 1\n"
               "/m1 8:2 1 1 1\n");
    chmod(drvFixturePath().c_str(), 0644);
    const struct {
        const char* node;
        bool found;
        uint64_t device;
    } nodes[] = {{"/dev/a", true, dev(8, 1)}, {"/dev/b", true, dev(8, 17)}, {"/dev/c", true, dev(8, 1)},
                 {"/dev/d", false, 0},        {"/dev/e", false, 0},         {"/dev/f", false, 0},
                 {"/dev/g", false, 0}};
    for (const auto& n : nodes) {
        SCOPED_TRACE(n.node);
        uint64_t d = 0;
        EXPECT_EQ(drvProbe().deviceNode(n.node, &d), n.found);
        // The device number is compared only for a node that was found.
        if (n.found) {
            EXPECT_EQ(d, n.device);
        }
    }
    uint64_t d = 0;
    DrvFsSize size = {};
    // 250 free of 10 blocks is accepted, so the probe passes such figures on unchecked.
    expectMount("/m1", dev(8, 1), 4096, 10, 250);
    EXPECT_FALSE(drvProbe().mountPoint("/m2", &d, &size));
    EXPECT_FALSE(drvProbe().mountPoint("/m3", &d, &size));
}

// A scan looks at the fixture once, and each scan sees it as it is then.
TEST(DrvFixture, EachScanSeesTheFixtureAsItIsThen)
{
    qxtest::FixtureRoot root;
    root.write("/etc/mtab", "/dev/sda1 /a ext4 rw 0 0\n/dev/sdb1 /b ext4 rw 0 0\n");
    // Each step is a complete fixture and the list expected from it; mtab stays the same
    // throughout.
    const struct {
        const char* fixture;
        std::vector<std::string> drives;
    } steps[] = {
        {"/dev/sda1 8:1\n/dev/sdb1 8:17\n", {"/a", "/b"}},
        {"/dev/sdb1 8:17\n", {"/b"}},
        {"/dev/sda1 8:1\n/dev/sdb1 2:0\n", {"/a"}},   // a floppy now: no fixed disk
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.fixture);
        std::string path = drvFixturePath();
        // The new text is written beside the fixture, given its mode and then renamed over it, so
        // the probe never meets a half-written file or one with the wrong mode.
        root.write("/var/qxserver/platform/vcpdrives.new", step.fixture);
        chmod((path + ".new").c_str(), 0644);
        ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
        DrvInfo drives(true);
        std::vector<std::string> names;
        for (int i = 0; i < drives.GetNumOfDrvs(); ++i) {
            std::string name;
            ASSERT_TRUE(drives.GetDrvName(i, &name));
            names.push_back(name);
        }
        EXPECT_EQ(names, step.drives);
    }
}

// Production runs with QX_ROOT empty: then the fixture file is never
// consulted, even where it lies at its real path. A child in a private mount
// namespace puts one there, on a tmpfs over that namespace's /var only.
TEST(DrvFixture, AnEmptyRootAlwaysAsksTheKernel)
{
    // The namespace, the mounts and QX_ROOT are changed in a child, so the tests that follow in
    // this process are not affected.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Making the whole tree private first stops the tmpfs from spreading to other namespaces.
        // Status 2 reports that the setup was not permitted.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/var", "tmpfs", 0, "size=1m") != 0)
            _exit(2);
        qxtest::makeDirs(kPlatformDir);
        qxtest::writeFile(kDriveProbeFixture, "/dev/qxnone 8:1\n/var 8:1 4096 1000 250\n");
        chmod(kDriveProbeFixture, 0644);
        struct stat var;
        // Taken after the mount, so st_dev is that of the tmpfs and can be compared with the
        // probe's answer.
        if (stat("/var", &var) != 0)
            _exit(4);
        // With the root "/" the same file is honoured: the check below is not vacuous.
        setenv("QX_ROOT", "/", 1);
        uint64_t d = 0;
        if (!drvProbe().deviceNode("/dev/qxnone", &d) || d != dev(8, 1))
            _exit(5);
        // An empty QX_ROOT and an unset one must behave alike, so both are tried.
        for (const char* root : {"", static_cast<const char*>(nullptr)}) {
            if (root != nullptr)
                setenv("QX_ROOT", root, 1);
            else
                unsetenv("QX_ROOT");
            DrvFsSize size = {};
            if (drvProbe().deviceNode("/dev/qxnone", &d))
                _exit(6);
            // The fixture claims 1000 blocks for /var, while a tmpfs of 1 MB has 256 pages of 4096
            // bytes. The device and the block count together show that the kernel answered.
            if (!drvProbe().mountPoint("/var", &d, &size) || d != static_cast<uint64_t>(var.st_dev) ||
                size.blocks == 1000)
                _exit(7);
        }
        // _exit skips the exit handlers and static destructors inherited from the test program.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Tells a machine that refuses the namespace apart from a wrong answer, before the status is
    // required to be 0.
    QX_REQUIRE(WEXITSTATUS(status) != 2, "no private mount namespace (needs root)");
    EXPECT_EQ(WEXITSTATUS(status), 0) << "6/7: the fixture answered with an empty root; 5: it was not read";
}

// A fixture that changes between two questions answers afresh: the probe
// parses it once per change, not once per run of a long-lived daemon.
TEST(DrvFixture, AChangedFixtureAnswersAfresh)
{
    qxtest::FixtureRoot root;
    uint64_t d = 0;
    DrvFsSize size = {};
    // 250 and 900 give lines of equal length, so a change must be noticed even when the file size
    // stays the same.
    for (uint64_t freeBlocks : {250u, 900u, 10u}) {
        std::string path = drvFixturePath();
        root.write("/var/qxserver/platform/vcpdrives.new", "/data 8:1 4096 1000 " + std::to_string(freeBlocks) + "\n");
        chmod((path + ".new").c_str(), 0644);
        ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
        ASSERT_TRUE(drvProbe().mountPoint("/data", &d, &size));
        EXPECT_EQ(size.freeBlocks, freeBlocks);
        // The second question meets an unchanged file and must get the same figure.
        ASSERT_TRUE(drvProbe().mountPoint("/data", &d, &size));
        EXPECT_EQ(size.freeBlocks, freeBlocks);
    }
    // Once the file is gone its last contents must not answer any more.
    unlink(drvFixturePath().c_str());
    EXPECT_FALSE(drvProbe().mountPoint("/data", &d, &size));   // the kernel knows no /data below the root
}

// Without a fixture file the shipped probe asks the kernel.
TEST(DrvFixture, ShippedProbeMeasuresARealDirectory)
{
    qxtest::FixtureRoot root;
    uint64_t d = 0;
    DrvFsSize size = {};
    ASSERT_TRUE(drvProbe().mountPoint(root.path(), &d, &size));
    struct stat st;
    ASSERT_EQ(stat(root.path().c_str(), &st), 0);
    // The device must match what stat reports for the same directory; the sizes are only checked
    // for plausibility, as they depend on the machine.
    EXPECT_EQ(d, static_cast<uint64_t>(st.st_dev));
    EXPECT_GT(size.blockSize, 0u);
    EXPECT_GE(size.blocks, size.freeBlocks);
    EXPECT_FALSE(drvProbe().mountPoint(root.path() + "/none", &d, &size));
    EXPECT_FALSE(drvProbe().deviceNode("/dev/none", &d));   // looked up below the root
}

TEST(VcpTokenizers, ShortLinesReadEmptyTokensAndMissingFilesFail)
{
    StringTk t("/dev/sda1", " \t");
    EXPECT_EQ(t.getTokenCount(), 1u);
    // A token past the end is empty text, whether one past or far beyond, so short mtab lines need
    // no length test first.
    EXPECT_EQ(t.getToken(1), "");
    EXPECT_EQ(t.getToken(1000), "");

    qxtest::FixtureRoot root;
    FileTk missing(root.path() + "/none", " ");
    EXPECT_FALSE(missing.open());
    // A file that could not be opened counts as one with no lines.
    EXPECT_EQ(missing.getLinesCount(), 0u);
    root.write("/f", "a b\nc");
    FileTk f(root.path() + "/f", " ");
    ASSERT_TRUE(f.open());
    // The last line counts although it has no line feed.
    ASSERT_EQ(f.getLinesCount(), 2u);
    EXPECT_EQ(f.getLine(1).getToken(0), "c");
    // A line past the end has no tokens, in keeping with the empty token above.
    EXPECT_EQ(f.getLine(2).getTokenCount(), 0u);
    f.close();
    // Closing drops the lines that were read, so they must be used before it.
    EXPECT_EQ(f.getLinesCount(), 0u);
}

}   // namespace
