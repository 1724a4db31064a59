// The cage daemon's stop: a running transfer is ended, and an image that a
// firmware worker still reads is never freed under it.
#include "cagdaemon.h"

#include "fakehdd.h"
#include "httpserver.h"
#include "qxtest.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class CageStop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void SetUp() override
    {
        g_fakeHdd = FakeHdd();
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        CDownload::StopDownload();
        EXPECT_TRUE(CDownload::WaitIdle(10000));
    }

    qxtest::FixtureRoot root;
    qxtest::LogCapture log;
    qxtest::HttpServer server;
    CDownload download;
    CFirmware firmware;
};

TEST_F(CageStop, ARunningTransferEndsBeforeTheStopReturns)
{
    server.stall("/fw.bin", "part of an image", 100000);
    ASSERT_TRUE(download.SetUrl(server.url("/fw.bin").c_str(), false));
    ASSERT_TRUE(download.IsBusy());
    EXPECT_TRUE(CageServiceStop(firmware, 5000, 1000));
    EXPECT_FALSE(download.IsBusy());
}

TEST_F(CageStop, AnUpdateStillReadingTheImageKeepsTheProcessFromItsDestructors)
{
    server.serve("/fw.bin", "firmware image");
    ASSERT_TRUE(download.SetUrl(server.url("/fw.bin").c_str(), true));
    ASSERT_TRUE(firmware.SetUpdate(CFirmware::KEY, 0, 0, 0, 4, download));
    EXPECT_FALSE(CageServiceStop(firmware, 1000, 1000));
    EXPECT_TRUE(qxtest::LogCapture::has("Firmware update still running after 1 seconds"));
    // Once the worker has reported, the image is free to go.
    CFirmware::FirmwareCallback(0);
    EXPECT_TRUE(CageServiceStop(firmware, 1000, 1000));
}

}   // namespace
