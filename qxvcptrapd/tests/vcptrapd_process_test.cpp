// The shipped daemon as a process: fixture drives through the probe's
// fixture file, passes stepped with SIGHUP, a threshold event in the event
// log, and SIGTERM removing its files.
#include "qxevtapi.h"
#include "qxpaths.h"
#include "vcptest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class VcpDaemonProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vcptest::prepareFiles(root));
        root.write("/etc/mtab", "/dev/sda1 /data ext4 rw 0 0\nproc /proc proc rw 0 0\n");
        setFill(50);
    }
    void TearDown() override { monitor.kill(); }

    void setFill(int pct)
    {
        std::string path = root.file(kDriveProbeFixture);
        std::string tmp = path + ".new";
        qxtest::writeFile(tmp, "/dev/sda1 8:1\n/data 8:1 4096 1000 " + std::to_string(1000 - pct * 10) + "\n");
        chmod(tmp.c_str(), 0644);
        rename(tmp.c_str(), path.c_str());
    }

    void start() { ASSERT_TRUE(monitor.start(QXVCPTRAPD_PROGRAM)); }

    int exitStatus(int timeoutMs = 10000) { return monitor.wait(timeoutMs); }

    qxtest::FixtureRoot root;
    qxtest::ForegroundProgram monitor;
};

TEST_F(VcpDaemonProcess, CrossingWritesOneEventAndSigtermRemovesItsFiles)
{
    // A run state left by an earlier run must not survive the start.
    root.write("/var/qxserver/volcap/qxvolcap.var", "[/data]\nVar=0 0 1 1 1\n");
    start();
    const std::string var = "/var/qxserver/volcap/qxvolcap.var";
    ASSERT_TRUE(root.waitFor(var, "[/data]\nVar=0 1439 0 0 0\n")) << root.read(var);
    EXPECT_EQ(root.read("/var/qxserver/volcap/qxvolcap.names"), "");   // the agent's file, not the daemon's
    EXPECT_NE(root.read("/var/qxserver/volcap/_data").find("HistLastEntry=0"), std::string::npos);

    // The second pass makes the first threshold test: SIGHUP cuts the sleep short.
    setFill(90);
    monitor.signal(SIGHUP);
    ASSERT_TRUE(root.waitFor(var, "[/data]\nVar=0 1438 1 1 0\n")) << root.read(var);
    int count = 0;
    ASSERT_EQ(QXEL_GetNumberOfEvents(&count), QXEL_SUCCESS);
    ASSERT_EQ(count, 1);
    EvtStruct e;
    ASSERT_EQ(QXEL_ReadEventLogEntry(0, &e), QXEL_SUCCESS);
    EXPECT_EQ(e.selEntry.sensorType, 0xD2);
    EXPECT_EQ(e.selEntry.eventTrigger, 7);
    EXPECT_EQ(e.selEntry.eventData1, 0x21);
    EXPECT_EQ(e.selEntry.eventData2, 90);
    EXPECT_EQ(e.selEntry.eventData3, 85);
    EXPECT_STREQ(e.szAddString, "/data");

    // Staying above the warning threshold writes nothing more.
    monitor.signal(SIGHUP);
    ASSERT_TRUE(root.waitFor(var, "[/data]\nVar=0 1437 1 1 0\n")) << root.read(var);
    ASSERT_EQ(QXEL_GetNumberOfEvents(&count), QXEL_SUCCESS);
    EXPECT_EQ(count, 1);

    root.write("/var/qxserver/volcap/qxvolcap.names", "/data\n");
    monitor.signal(SIGTERM);
    EXPECT_EQ(exitStatus(), 0);
    EXPECT_FALSE(root.exists(var));
    EXPECT_FALSE(root.exists("/var/qxserver/volcap/qxvolcap.names"));
    EXPECT_TRUE(root.exists("/var/qxserver/volcap/_data"));
    struct stat st;
    ASSERT_EQ(stat(root.file("/var/qxserver/volcap/qxvolcap.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(VcpDaemonProcess, MissingRegistryEndsWithStatusOne)
{
    unlink(root.file(kRegistryFile).c_str());
    unlink(root.file(kRegistryBackup).c_str());
    start();
    EXPECT_EQ(exitStatus(), 1);
}

}   // namespace
