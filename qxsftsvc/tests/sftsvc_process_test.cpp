// qxsftsvc as a process: started in the foreground under a fixture root,
// fed through the event log, stopped with SIGTERM and started again.
#include "daemonkit.h"
#include "qxdrvsim.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int tool(std::initializer_list<const char*> words)
{
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "drives"};
    argv.insert(argv.end(), words.begin(), words.end());
    return qxtest::runProcess(argv).status;
}

uint32_t slotStatus(size_t slot)
{
    qxdrvsim::State s;
    if (qxdrvsim::read(s) != 0)
        return 0xFFFF;
    const qxdrvsim::Unit* u = qxdrvsim::findUnit(s, 0, 0, 6);
    return u != nullptr && slot < u->slots.size() ? u->slots[slot].status : 0xFFFF;
}

bool waitForStatus(size_t slot, uint32_t status, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (slotStatus(slot) == status)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return slotStatus(slot) == status;
}

TEST(SftsvcProcess, FailureLightsTheSlotAcrossARestartUntilTheDriveIsPulled)
{
    qxtest::FixtureRoot root;
    ASSERT_EQ(tool({"adapter", "2", "0"}), 0);
    ASSERT_EQ(tool({"enclosure", "0", "0", "6"}), 0);
    ASSERT_EQ(tool({"slots", "0", "0", "6", "1", "2"}), 0);
    ASSERT_EQ(tool({"disk", "0", "0", "1"}), 0);
    ASSERT_EQ(tool({"disk", "0", "0", "2"}), 0);
    // A drive failure record for the disk at target 2, as the platform logs it.
    ASSERT_EQ(qxtest::runProcess({qxtest::builtProgram("platform/qxplatform/qxplatform"), "sel", "add", "type=0xD3",
                                  "number=1", "trigger=0xE7", "data1=0x0C", "data2=0", "data3=2", "version=2"})
                  .status,
              0);

    qxtest::ForegroundProgram service;
    ASSERT_TRUE(service.start(QXSFTSVC_PROGRAM));
    // The first scan comes about 30 seconds after the start.
    ASSERT_TRUE(waitForStatus(1, 0x02, std::chrono::seconds(45)));
    EXPECT_EQ(slotStatus(0), 0x01u);

    // The orderly stop clears the flag; the next start lights it again.
    EXPECT_EQ(service.stop(5000), 0);
    EXPECT_EQ(slotStatus(1), 0x00u);
    ASSERT_TRUE(service.start(QXSFTSVC_PROGRAM));
    ASSERT_TRUE(waitForStatus(1, 0x02, std::chrono::seconds(5)));

    // SIGHUP is only logged; pulled, the slot is normal again within one check.
    ASSERT_TRUE(service.signal(SIGHUP));
    ASSERT_EQ(tool({"pull", "0", "0", "2"}), 0);
    ASSERT_TRUE(waitForStatus(1, 0x01, std::chrono::seconds(40)));
    EXPECT_TRUE(service.running());
    EXPECT_EQ(service.stop(5000), 0);
}

// No enclosure processor: the service ends with the status that keeps the
// service manager from starting it again and again.
TEST(SftsvcProcess, WithoutProcessorsTheServiceEndsForGood)
{
    qxtest::FixtureRoot root;
    ASSERT_EQ(tool({"adapter", "2", "0"}), 0);
    ASSERT_EQ(tool({"disk", "0", "0", "1"}), 0);
    qxtest::ForegroundProgram service;
    ASSERT_TRUE(service.start(QXSFTSVC_PROGRAM));
    EXPECT_EQ(service.wait(5000), QX_EXIT_NO_HARDWARE);
}

}   // namespace
