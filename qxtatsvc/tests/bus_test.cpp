// The tattoo service over the disk library and the simulated bus, while
// adapters and disks come and go under its rebuilds.
#include "tattoo.h"

#include "qxdrvsim.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

qxdrvsim::Adapter adapter(uint32_t number)
{
    qxdrvsim::Adapter a;
    a.type = 1;
    a.number = number;
    a.cls = 3;
    a.name = "HBA " + std::to_string(number);
    a.brand = "QX";
    a.driver = "2.0";
    return a;
}

qxdrvsim::Unit disk(uint32_t target, uint32_t round)
{
    qxdrvsim::Unit u;
    u.target = target;
    u.serial = "S" + std::to_string(round);
    u.fwRev = "R1";
    u.product = "QX-DISK";
    return u;
}

// Every entry a reader can reach was filled by the library: each adapter
// and each disk of the simulated bus has a name and a serial number.
TEST(TattooOverTheBus, RebuildsWhileAdaptersAndDisksComeAndGo)
{
    qxtest::FixtureRoot root;
    qxdrvsim::State bus;
    bus.adapters = {adapter(0)};
    bus.units = {disk(1, 0), disk(2, 0)};
    ASSERT_EQ(qxdrvsim::store(bus), 0);

    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (uint32_t round = 1; !stop; ++round) {
            qxdrvsim::update([&](qxdrvsim::State& state) {
                if (round % 4 < 2) {
                    state.adapters.push_back(adapter(static_cast<uint32_t>(state.adapters.size())));
                    state.units.push_back(disk(round % 15, round));
                } else if (state.adapters.size() > 1) {
                    state.adapters.pop_back();
                    state.units.erase(state.units.begin());
                }
                return true;
            });
        }
    });

    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(CTattoo::SetDriveRefresh(i, false));
        for (int n = 0; n < 8; ++n) {
            char text[64];
            int cb = sizeof text;
            if (CTattoo::GetAdapterName(n, text, &cb)) {
                EXPECT_NE(std::string(text), "") << "adapter " << n << " was published unfilled";
            }
            cb = sizeof text;
            if (CTattoo::GetDriveSerial(n, text, &cb)) {
                EXPECT_NE(std::string(text), "") << "disk " << n << " was published unfilled";
            }
        }
        ASSERT_TRUE(CTattoo::WaitRefreshIdle(10000));
        if (::testing::Test::HasFailure())
            break;
    }
    stop = true;
    churn.join();
    EXPECT_TRUE(CTattoo::WaitRefreshIdle(10000));
}

}   // namespace
