// The tattoo daemon's stop: a rebuild still querying the hardware frees the
// tables when it ends, so the process must not run its destructors under it.
#include "tatdaemon.h"

#include "fakeinventory.h"
#include "qxtest.h"
#include "tattoo.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

void hold(bool on)
{
    {
        std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
        g_fakeInventory.hold = on;
    }
    g_fakeInventoryGate.notify_all();
}

TEST(TattooStop, ARunningRebuildKeepsTheProcessFromItsDestructors)
{
    qxtest::FixtureRoot root;
    qxtest::LogCapture log;
    {
        std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
        g_fakeInventory = FakeInventory();
        g_fakeInventory.adapters = {fakeAdapter(0, 6, "Bus A", "QX", "4.0")};
        g_fakeInventory.disks = {fakeDisk(0, 1, "B200", 2, "SER0", "QX-9100")};
    }
    hold(true);
    ASSERT_TRUE(CTattoo::SetDriveRefresh(10, false));
    {
        std::unique_lock<std::mutex> lock(g_fakeInventoryLock);
        ASSERT_TRUE(
            g_fakeInventoryGate.wait_for(lock, std::chrono::seconds(10), [] { return g_fakeInventory.waiting >= 1; }));
    }
    EXPECT_FALSE(TattooServiceStop(1000));
    EXPECT_TRUE(qxtest::LogCapture::has("Rebuild still running after 1 seconds"));
    hold(false);
    EXPECT_TRUE(TattooServiceStop(10000));
}

}   // namespace
