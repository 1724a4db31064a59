#include "eventcache.h"

#include "counting.h"
#include "evctest.h"
#include "qxevtapi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using evctest::record;

class EventCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        evctest::utc();
        evctest::installSpec(root);
        // Temperature below its lower non-critical threshold, baseboard sensor.
        Sel a = record(0x01, 0x30, 0x01, 0x00, 41, 45, 1700000000);
        ASSERT_EQ(QXEL_WriteEvent(&a, "first"), 0);
        // A kind the file does not describe.
        Sel b = record(0x99, 0x01, 0x01, 0x00, 0, 0, 0x7FFFFFF0);
        ASSERT_EQ(QXEL_WriteEvent(&b, nullptr), 0);
        // Format 2 sensor-specific trigger 0xE7: looked up as 0x6F.
        Sel c = record(0x07, 0x60, 0xE7, 0x01, 0, 0, 1700000100);
        c.eventVersion = 2;
        ASSERT_EQ(QXEL_WriteEvent(&c, nullptr), 0);
        evccount::reset();
    }

    // Runs one text getter through a member pointer. n goes in as the buffer size and comes back
    // as the byte count including the final NUL, so the expected strings carry one too.
    std::string text(bool (CEventLogCache::*get)(int, char*, int*), int row, int* length = nullptr)
    {
        char buffer[CEventLogCache::TEXT_SIZE];
        int n = sizeof buffer;
        if (!(cache.*get)(row, buffer, &n))
            return "<failed>";
        if (length != nullptr)
            *length = n;
        return std::string(buffer, static_cast<size_t>(n));
    }

    qxtest::FixtureRoot root;
    // Constructed before SetUp() writes the records, so it has to read the log when asked, not at
    // construction.
    CEventLogCache cache;
};

TEST_F(EventCacheTest, ColumnsOfADescribedRecord)
{
    char date[6];
    int n = sizeof date;
    ASSERT_TRUE(cache.GetDate(0, date, &n));
    ASSERT_EQ(n, 6);
    // 2023-11-14 22:13:20 UTC
    const char expected[6] = {123, 11, 14, 22, 13, 20};
    EXPECT_EQ(std::string(date, 6), std::string(expected, 6));

    using C = CEventLogCache;
    EXPECT_EQ(text(&C::GetDescription, 0),
              std::string("Temperature %1 fell below its lower non-critical threshold: reading %2, "
                          "threshold %3 degrees C") +
                  '\0');
    EXPECT_EQ(text(&C::GetTrapId, 0), std::string("1.3.6.1.4.1.47319.2.23.9.1001") + '\0');
    EXPECT_EQ(text(&C::GetVarbind1, 0), std::string("[Baseboard Temp]") + '\0');
    EXPECT_EQ(text(&C::GetVarbind2, 0), std::string("41") + '\0');
    EXPECT_EQ(text(&C::GetVarbind3, 0), std::string("45") + '\0');
    EXPECT_EQ(text(&C::GetVarbind4, 0), std::string("[No Varbind]") + '\0');
    EXPECT_EQ(text(&C::GetVarbind8, 0), std::string("[No Varbind]") + '\0');
}

TEST_F(EventCacheTest, FallbacksOfAnUndescribedRecord)
{
    int length = 0;
    using C = CEventLogCache;
    EXPECT_EQ(text(&C::GetDescription, 1, &length), std::string("[No String]") + '\0');
    EXPECT_EQ(length, 12);
    EXPECT_EQ(text(&C::GetTrapId, 1), std::string("[No TrapID]") + '\0');
    EXPECT_EQ(text(&C::GetVarbind1, 1), std::string("[No Varbind]") + '\0');
}

TEST_F(EventCacheTest, AFormat2RecordIsLookedUpUnderItsFormat3Values)
{
    EXPECT_EQ(text(&CEventLogCache::GetDescription, 2), std::string("Processor %1 thermal trip") + '\0');
}

// The library stamps a time of 0 with the current time, so the earliest
// stamp a record can carry is one second into 1970.
TEST_F(EventCacheTest, EarlyTimeStampsAreDatesOf1970)
{
    // Removes the records of SetUp() so that the one written below becomes row 0.
    ASSERT_EQ(QXEL_ClearEventLog(), 0);
    CEventLogCache fresh;
    Sel z = record(0x01, 0x30, 0x01, 0x00, 0, 0, 1);
    ASSERT_EQ(QXEL_WriteEvent(&z, nullptr), 0);
    char date[6];
    int n = sizeof date;
    ASSERT_TRUE(fresh.GetDate(0, date, &n));
    const char expected[6] = {70, 1, 1, 0, 0, 1};
    EXPECT_EQ(std::string(date, 6), std::string(expected, 6));
}

TEST_F(EventCacheTest, TwelveColumnsOfOneRowScanTheSpecificationOnce)
{
    char buffer[CEventLogCache::TEXT_SIZE];
    int n = 6;
    ASSERT_TRUE(cache.GetDate(0, buffer, &n));
    for (int column = 3; column <= 12; ++column) {
        n = sizeof buffer;
        bool ok = column == 3   ? cache.GetDescription(0, buffer, &n)
                  : column == 4 ? cache.GetTrapId(0, buffer, &n)
                                : cache.GetVarbind(column - 4, 0, buffer, &n);
        ASSERT_TRUE(ok) << column;
    }
    EXPECT_EQ(evccount::stringLookups, 1);
    EXPECT_EQ(evccount::keyLookups, 10);   // String, TrapID, Varbind1..8
}

TEST_F(EventCacheTest, AClearFollowedByNewRecordsNeverShowsErasedTexts)
{
    using C = CEventLogCache;
    ASSERT_NE(text(&C::GetTrapId, 0), "<failed>");
    ASSERT_EQ(QXEL_ClearEventLog(), 0);
    // Row 0 was cached just before the clear, so the failure shows that the getters check the log
    // before answering.
    EXPECT_EQ(text(&C::GetTrapId, 0), "<failed>");

    // Takes row 0 again with another trap ID, so a text left over from the erased record would be
    // noticed.
    Sel b = record(0x08, 0x70, 0x6F, 0x01, 0, 0, 1700000200);
    ASSERT_EQ(QXEL_WriteEvent(&b, nullptr), 0);
    std::string now = text(&C::GetTrapId, 0);
    EXPECT_NE(now, std::string("1.3.6.1.4.1.47319.2.23.9.1001") + '\0');
    EXPECT_NE(now, "<failed>");
}

TEST_F(EventCacheTest, RowsOutsideTheLogFailAndKeepTheCachedRow)
{
    ASSERT_TRUE(cache.FillRow(1));
    // The log holds rows 0 to 2, so 3 is the first row past the end.
    EXPECT_FALSE(cache.FillRow(3));
    EXPECT_FALSE(cache.FillRow(-1));
    EXPECT_EQ(cache.GetIndex(), 1);
    char small[8];
    int n = sizeof small;
    EXPECT_FALSE(cache.GetDescription(0, small, &n));   // buffer below 256 bytes
    n = 5;
    EXPECT_FALSE(cache.GetDate(0, small, &n));
    EXPECT_EQ(cache.GetCount(), 3);
}

}   // namespace
