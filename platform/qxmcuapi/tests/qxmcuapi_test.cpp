/*
 * Checks what the controller library reports about the event log, and how the stored state alters
 * its answers. Records go in through the event log library, are read back through MMC_GetSELInfo,
 * and the times are compared with the local time of a chosen zone. The stored state is replaced
 * while the device is open, so the tests also rely on calls picking up a new state without a
 * reopen. The fixture closes whatever a test left open.
 */
#include "qxmcuapi.h"
#include "qxmcusim.h"

#include "qxevtapi.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

namespace {

struct Info {
    uint8_t version = 0, support = 0;
    uint16_t entries = 0, freeSpace = 0;
    uint32_t addTime = 0, eraseTime = 0;
};

int readInfo(Info& i)
{
    return MMC_GetSELInfo(&i.version, &i.entries, &i.freeSpace, &i.addTime, &i.eraseTime, &i.support);
}

Sel recordAt(uint32_t t)
{
    Sel s;
    // Clears the whole record first, so the fields not set below are zero instead of stack
    // contents.
    memset(&s, 0, sizeof s);
    s.recordType = 2;
    s.eventVersion = 3;
    s.sensorType = 0xC0;
    s.timestamp = t;
    return s;
}

int writeAt(uint32_t t)
{
    Sel s = recordAt(t);
    return QXEL_WriteEvent(&s, nullptr);
}

class Mmc : public ::testing::Test {
protected:
    // Opens are counted per process, so one left behind by a failed ASSERT would carry over into
    // the next test. A close that fails by switch still lowers the count, so that failure does not
    // keep the loop going.
    void TearDown() override
    {
        while (qxmcusim::openCount() > 0)
            RetryMMC_CloseDevice();
    }
    // As a member, the root outlives TearDown, so the closes there still find this test's
    // controller state.
    qxtest::FixtureRoot root;
};

TEST_F(Mmc, SelInfoDescribesTheEventLogAndNeedsAnOpenDevice)
{
    qxtest::TimeZone utc("UTC0");   // the controller's clock then reads as the records' one
    Info i;
    EXPECT_EQ(readInfo(i), MMC_ERR_NOT_OPEN);
    ASSERT_EQ(writeAt(1700000000), 0);
    ASSERT_EQ(writeAt(1700000100), 0);
    ASSERT_EQ(RetryMMC_OpenDevice(), MMC_SUCCESS);
    ASSERT_EQ(readInfo(i), MMC_SUCCESS);
    EXPECT_EQ(i.version, 0x51);
    EXPECT_EQ(i.entries, 2);
    // Two records are in use, and each free one counts as 16 bytes.
    EXPECT_EQ(i.freeSpace, (QXEL_CAPACITY - 2) * 16);
    EXPECT_EQ(i.addTime, 1700000100u);
    EXPECT_EQ(i.eraseTime, 0u);
    EXPECT_EQ(RetryMMC_CloseDevice(), MMC_SUCCESS);
    EXPECT_EQ(readInfo(i), MMC_ERR_NOT_OPEN);
    EXPECT_EQ(RetryMMC_CloseDevice(), MMC_ERR_NOT_OPEN);
}

// The controller's clock shows local time, daylight saving time included.
TEST_F(Mmc, TheControllersClockShowsTheRecordsTimeAsLocalTime)
{
    const uint32_t winter = 1700000000;   // 2023-11-14 22:13:20 UTC
    const uint32_t summer = 1690000000;   // 2023-07-22 04:26:40 UTC
    // The zone strings have the POSIX sign, which counts hours west of UTC: EST5 is UTC-5 and
    // CET-1 is UTC+1, hence the opposite signs in offset.
    struct Case {
        const char* tz;
        uint32_t stamp;
        int64_t offset;   // local minus UTC, seconds
    } cases[] = {
        {"EST5EDT,M3.2.0,M11.1.0", winter, -5 * 3600},
        {"EST5EDT,M3.2.0,M11.1.0", summer, -4 * 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", winter, 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", summer, 2 * 3600},
        {"UTC0", winter, 0},
        {"EST5EDT,M3.2.0,M11.1.0", 86399, 0},   // counted from power-on: no date to move
    };
    ASSERT_EQ(RetryMMC_OpenDevice(), MMC_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.stamp));
        // Emptying the log makes the case's record the newest one, even when its stamp is older
        // than the previous case's, and gives a fresh erase time.
        ASSERT_EQ(QXEL_ClearEventLog(), 0);
        ASSERT_EQ(writeAt(c.stamp), 0);
        unsigned char erased[4];
        ASSERT_EQ(QXEL_GetEraseTime(erased), 0);
        // The erase time comes as four bytes, lowest first: 00 F1 53 65 is 0x6553F100, or
        // 1700000000. Each byte is widened before its shift, because a top byte of 0x80 or more
        // would overflow a signed int.
        uint32_t eraseStamp = static_cast<uint32_t>(erased[0]) | static_cast<uint32_t>(erased[1]) << 8 |
                              static_cast<uint32_t>(erased[2]) << 16 | static_cast<uint32_t>(erased[3]) << 24;
        qxtest::TimeZone zone(c.tz);
        Info i;
        ASSERT_EQ(readInfo(i), MMC_SUCCESS);
        // Signed 64-bit arithmetic allows for the negative offsets: 1700000000 in EST must read
        // 1699982000.
        EXPECT_EQ(static_cast<int64_t>(i.addTime), static_cast<int64_t>(c.stamp) + c.offset);
        // The erase moment as the same clock shows it, whatever its zone offset then.
        time_t t = static_cast<time_t>(eraseStamp);
        struct tm local;
        ASSERT_NE(localtime_r(&t, &local), nullptr);
        EXPECT_EQ(static_cast<int64_t>(i.eraseTime), static_cast<int64_t>(eraseStamp) + local.tm_gmtoff);
    }
}

TEST_F(Mmc, StateSetsTheAdditionTimeAndTheFailures)
{
    qxmcusim::State s;
    s.fixedAddTime = true;
    s.addTime = 86399;
    ASSERT_EQ(qxmcusim::store(s), 0);
    Info i;
    ASSERT_EQ(RetryMMC_OpenDevice(), MMC_SUCCESS);
    ASSERT_EQ(readInfo(i), MMC_SUCCESS);
    EXPECT_EQ(i.addTime, 86399u);

    // The same State object is stored again, so the fixed addition time stays in force next to the
    // new switches.
    s.failures = qxmcusim::FAIL_SEL_INFO | qxmcusim::FAIL_CLOSE;
    ASSERT_EQ(qxmcusim::store(s), 0);
    EXPECT_EQ(readInfo(i), MMC_ERR_SIMULATED);
    EXPECT_EQ(RetryMMC_CloseDevice(), MMC_ERR_SIMULATED);
    EXPECT_EQ(qxmcusim::openCount(), 0);   // released all the same

    // Starting from a default State drops the switches and the fixed time, so the open below fails
    // for the missing controller alone.
    s = qxmcusim::State();
    s.present = false;
    ASSERT_EQ(qxmcusim::store(s), 0);
    EXPECT_EQ(RetryMMC_OpenDevice(), MMC_ERR_NO_DEVICE);
    qxmcusim::State back;
    ASSERT_EQ(qxmcusim::load(back), 0);
    EXPECT_FALSE(back.present);
    EXPECT_FALSE(back.fixedAddTime);
}

}   // namespace
