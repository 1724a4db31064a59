// Which records are shutdown requests, and the start time the controller gives.
#include "sdnsvc.h"

#include "daemonkit.h"

#include "qxmcuapi.h"
#include "qxmcusim.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <syslog.h>

namespace {

// The timestamp stays 0, because IsShutdownEvent does not look at the time; sdown_poll_once
// compares it separately.
EvtStruct event(uint8_t type, uint8_t version, uint8_t trigger, uint8_t data1)
{
    EvtStruct e;
    memset(&e, 0, sizeof e);
    e.selEntry.recordType = 2;
    e.selEntry.sensorType = type;
    e.selEntry.eventVersion = version;
    e.selEntry.eventTrigger = trigger;
    e.selEntry.eventData1 = data1;
    return e;
}

TEST(ShutdownEvent, OnlySensorC9Offsets7And8InEitherFormat)
{
    struct Case {
        uint8_t type, version, trigger, data1;
        bool shutdown;
    } cases[] = {
        {0xC9, 3, 0x6F, 0x07, true},  {0xC9, 3, 0x6F, 0x08, true},  {0xC9, 2, 0xE7, 0x07, true},
        {0xC9, 2, 0xE7, 0xA8, true},   // upper bits of data 1 are not the offset
        {0xC9, 3, 0xE7, 0x07, false}, {0xC9, 2, 0x6F, 0x08, false}, {0xC9, 3, 0x6F, 0x06, false},
        {0xC9, 3, 0x6F, 0x09, false}, {0xC8, 3, 0x6F, 0x07, false}, {0xC9, 4, 0x6F, 0x07, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsShutdownEvent(event(c.type, c.version, c.trigger, c.data1)), c.shutdown)
            << std::hex << int(c.type) << " v" << int(c.version) << " " << int(c.trigger) << " " << int(c.data1);
}

class StartTime : public ::testing::Test {
protected:
    // Both the priority and the complete text must match, including the line break at the end, so
    // a similar message at another level does not count.
    static bool logged(int level, const std::string& text)
    {
        for (const auto& l : qxtest::LogCapture::lines())
            if (l.first == (LOG_DAEMON | level) && l.second == text)
                return true;
        return false;
    }
    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
};

// The controller's clock shows local time: its reading becomes the moment
// it shows, daylight saving time included.
TEST(ConvertHWLogTime, ALocalClockReadingBecomesTheMomentItShows)
{
    const char EASTERN[] = "EST5EDT,M3.2.0,M11.1.0";
    const char CENTRAL_EUROPE[] = "CET-1CEST,M3.5.0,M10.5.0/3";
    const long winter = 1700000000;   // 2023-11-14 22:13:20 UTC
    const long summer = 1690000000;   // 2023-07-22 04:26:40 UTC
    // The readings are built backwards from a known moment: Eastern winter time is 5 hours behind
    // UTC, so the clock shows 1700000000 - 18000 = 1699982000. The rows at 86400 and 86399 lie on
    // both sides of the limit: the first becomes 104400, the second stays as it is.
    struct Case {
        const char* tz;
        long reading;
        long moment;
    } cases[] = {
        {EASTERN, winter - 5 * 3600, winter},
        {EASTERN, summer - 4 * 3600, summer},
        {CENTRAL_EUROPE, winter + 3600, winter},
        {CENTRAL_EUROPE, summer + 2 * 3600, summer},
        {"UTC0", winter, winter},
        {EASTERN, 86400, 86400 + 5 * 3600},   // the first reading that is a date
        {EASTERN, 86399, 86399},              // counted from power-on
        {EASTERN, 0, 0},
    };
    for (const Case& c : cases) {
        // The zone must be in force during the conversion, which reads the process's local time
        // rules, and each row brings its own.
        qxtest::TimeZone zone(c.tz);
        EXPECT_EQ(QXSdnsvc_ConvertHWLogTime(c.reading), c.moment) << c.tz << " " << c.reading;
    }
}

TEST_F(StartTime, IsTheControllersLastAdditionInTheRecordsClock)
{
    Sel s;
    memset(&s, 0, sizeof s);
    s.sensorType = 0xC0;
    s.timestamp = 1700000000;
    ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    uint32_t start = 0;
    {
        // A zone far from UTC: the controller reads 17:13:20 for 22:13:20 UTC.
        qxtest::TimeZone zone("EST5EDT,M3.2.0,M11.1.0");
        ASSERT_EQ(sdownReadStartTime(&start), 0);
    }
    EXPECT_EQ(start, 1700000000u);   // the record's own moment
    EXPECT_EQ(qxmcusim::openCount(), 0);

    qxmcusim::State st;
    st.fixedAddTime = true;
    st.addTime = 86399;   // counted from power-on
    ASSERT_EQ(qxmcusim::store(st), 0);
    ASSERT_EQ(sdownReadStartTime(&start), 0);
    EXPECT_EQ(start, 86399u);
}

// A controller that cannot be opened is absent: the service ends with the
// status that keeps the service manager from starting it again and again.
TEST_F(StartTime, AControllerThatFailsEndsTheService)
{
    struct Case {
        bool present;
        int failures;
        const char* message;
        int status;
    } cases[] = {
        {false, qxmcusim::FAIL_NONE, "RetryMMC_OpenDevice() failed\n", QX_EXIT_NO_HARDWARE},
        {true, qxmcusim::FAIL_OPEN, "RetryMMC_OpenDevice() failed\n", QX_EXIT_NO_HARDWARE},
        {true, qxmcusim::FAIL_SEL_INFO, "MMC_GetSELInfo() failed\n", 1},
        {true, qxmcusim::FAIL_CLOSE, "RetryMMC_CloseDevice() failed\n", 1},
    };
    for (const Case& c : cases) {
        qxmcusim::State st;
        st.present = c.present;
        st.failures = c.failures;
        ASSERT_EQ(qxmcusim::store(st), 0);
        qxtest::LogCapture::lines().clear();
        uint32_t start = 0;
        EXPECT_EQ(sdownReadStartTime(&start), c.status) << c.message;
        EXPECT_TRUE(logged(LOG_WARNING, c.message)) << c.message;
        EXPECT_EQ(qxmcusim::openCount(), 0) << c.message;   // never left open
    }
}

}   // namespace
