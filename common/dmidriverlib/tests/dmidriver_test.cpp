// The DMI driver layer over a fixture "/dev/mem" (a 1 MiB image whose every
// 64 KiB block starts with its own number) and a fixture "/dev/nvram".
#include "dmidriver.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Block n starts with 0xA0 + n and the rest is zero, so the first byte of a mapping tells which
// block it came from; even block 0 differs from the fill.
std::string memoryImage()
{
    std::string image(0x100000, '\0');
    for (int block = 0; block < 16; ++block)
        image[block * 0x10000] = static_cast<char>(0xA0 + block);
    return image;
}

unsigned char at(void* p, size_t offset)
{
    return static_cast<unsigned char*>(p)[offset];
}

TEST(DmiDriver, MapsTheSegmentsPhysicalRange)
{
    qxtest::FixtureRoot root;
    root.write("/dev/mem", memoryImage());
    CQXDMILinuxDriver driver;
    ASSERT_EQ(driver.LoadDriver(), 1);
    // Only the top four bits count: 0xF123 becomes 0xF000, times 16 is 0xF0000, the start of block
    // 15 with marker 0xAF.
    void* high = driver.GetPtrOnSegment(0xF123);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(driver.mappedLength(), 0x10000u);
    EXPECT_EQ(at(high, 0), 0xAF);
    // 0x0F00 masks to 0, so this maps blocks 0 and 1. The call also unmaps the previous range, so
    // high must not be read from here on.
    void* low = driver.GetPtrOnSegment(0x0F00);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(driver.mappedLength(), 0x20000u);
    EXPECT_EQ(at(low, 0), 0xA0);
    EXPECT_EQ(at(low, 0x10000), 0xA1);
    void* e = driver.GetPtrOnSegment(0xE000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(at(e, 0), 0xAE);
    EXPECT_EQ(at(e, 0x10000), 0xAF);
}

TEST(DmiDriver, ImageShorterThanTheMappingFailsInsteadOfFaulting)
{
    qxtest::FixtureRoot root;
    // Segment 0xF000 needs the image to reach 0x100000, past this cut; 0xD000 ends at 0xD0000 +
    // 0x20000 = 0xF0000 and still fits.
    root.write("/dev/mem", memoryImage().substr(0, 0xF8000));
    CQXDMILinuxDriver driver;
    ASSERT_EQ(driver.LoadDriver(), 1);
    EXPECT_EQ(driver.GetPtrOnSegment(0xF000), nullptr);
    EXPECT_NE(driver.GetPtrOnSegment(0xD000), nullptr);
}

TEST(DmiDriver, CloseForgetsTheDeviceAndLoadOpensItAgain)
{
    qxtest::FixtureRoot root;
    root.write("/dev/mem", memoryImage());
    CQXDMILinuxDriver driver;
    ASSERT_EQ(driver.LoadDriver(), 1);
    ASSERT_NE(driver.GetPtrOnSegment(0xF000), nullptr);
    driver.CloseDriver();
    // The closed descriptor's number now belongs to another file.
    int other = dup(0);
    EXPECT_EQ(driver.GetPtrOnSegment(0xF000), nullptr);
    // This opens the device again only because closing also cleared bDriverLoaded; otherwise it
    // would return 1 with no descriptor.
    ASSERT_EQ(driver.LoadDriver(), 1);
    void* p = driver.GetPtrOnSegment(0xF000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(at(p, 0), 0xAF);
    close(other);
}

TEST(DmiDriver, NoDeviceNoMapping)
{
    qxtest::FixtureRoot root;
    CQXDMILinuxDriver driver;
    EXPECT_EQ(driver.LoadDriver(), 0);
    EXPECT_EQ(driver.GetPtrOnSegment(0xF000), nullptr);
    CQXDMIDriver facade;
    EXPECT_EQ(facade.LoadDriver(), 0);
    EXPECT_EQ(facade.GetPtrOnSegment(0xF000), nullptr);
}

TEST(DmiDriver, ReadsOnlyTheCmosBytesTheDeviceHolds)
{
    qxtest::FixtureRoot root;
    // The 50 bytes stand for CMOS 14 to 63, and index n reads n - 13, so 0x10 gives 3. No stored
    // byte is 0, so a 0 means the index was refused.
    std::string nvram(50, '\0');
    for (size_t i = 0; i < nvram.size(); ++i)
        nvram[i] = static_cast<char>(i + 1);
    root.write("/dev/nvram", nvram);
    CQXDMIDriver driver;
    const struct {
        int index;
        int value;
    } cases[] = {{13, 0}, {14, 1}, {0x10, 3}, {63, 50}, {64, 0}, {255, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(driver.ReadCMOS(static_cast<BYTE>(c.index)), c.value) << "CMOS byte " << c.index;
}

// A user who may only read the device still gets its bytes.
TEST(DmiDriver, CmosNeedsOnlyReadAccess)
{
    QX_REQUIRE(geteuid() == 0, "needs root to read as another user");
    qxtest::FixtureRoot root;
    root.write("/dev/nvram", std::string(50, '\x2A'));
    chmod(root.path().c_str(), 0755);
    chmod(root.file("/dev").c_str(), 0755);
    chmod(root.file("/dev/nvram").c_str(), 0444);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, because after setuid the process may no longer change it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        CQXDMIDriver driver;
        // 0x2A cannot be confused with the 0 of a failed read, and _exit skips the destructors of
        // the child's copy of root.
        _exit(driver.ReadCMOS(20) == 0x2A ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}   // namespace
