// A program linked against libqxsysapi.so.1: the library's exceptions
// cross into the program and are caught by type.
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
    EXPECT_TRUE(SYSAPI_GetVideoBIOSVersion() == "V 2.1");
    EXPECT_THROW(SYSAPI_GetSCSIBIOSVersion(), SYSAPI_DmiBiosNotFound);
    EXPECT_THROW(SYSAPI_GetMemoryDeviceIndexTotal(), SYSAPI_DmiBiosNotFound);
}

} // namespace
