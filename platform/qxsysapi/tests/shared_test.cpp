// A program linked against libqxsysapi.so.1: the library's exceptions
// cross into the program and are caught by type, and it reads the BIOS
// through the DMI driver layer that the program carries.
#include "qxsysapi.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SysapiShared, AnswersAndThrowsAcrossTheLibrary)
{
    qxtest::FixtureRoot root;
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "sysinfo", "set",
                                     "video-bios", "V 2.1"};
    ASSERT_EQ(qxtest::runProcess(argv).status, 0);
    root.write("/description", "bios version=B1\nmemory size=512 type=3\n");
    ASSERT_EQ(qxtest::runProcess({qxtest::builtProgram("platform/qxplatform/qxplatform"), "smbios", "write",
                                  root.file("/description")})
                  .status,
              0);
    EXPECT_TRUE(SYSAPI_GetVideoBIOSVersion() == "V 2.1");
    EXPECT_THROW(SYSAPI_GetSCSIBIOSVersion(), SYSAPI_DmiBiosNotFound);
    // Read through the DMI driver layer of this program.
    EXPECT_TRUE(SYSAPI_GetSystemBIOSVersion() == "B1");
    ASSERT_EQ(SYSAPI_GetMemoryDeviceIndexTotal(), 1);
    EXPECT_EQ(SYSAPI_GetMemoryDeviceSize(1), 512);
    EXPECT_THROW(SYSAPI_GetMemoryDeviceSize(2), SYSAPI_IndexOutOfRange);
}

}   // namespace
