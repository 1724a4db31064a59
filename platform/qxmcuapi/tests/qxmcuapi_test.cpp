#include "qxmcuapi.h"
#include "qxmcusim.h"

#include "qxevtapi.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <cstring>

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
    void TearDown() override
    {
        while (qxmcusim::openCount() > 0)
            RetryMMC_CloseDevice();
    }
    qxtest::FixtureRoot root;
};

TEST_F(Mmc, SelInfoDescribesTheEventLogAndNeedsAnOpenDevice)
{
    Info i;
    EXPECT_EQ(readInfo(i), MMC_ERR_NOT_OPEN);
    ASSERT_EQ(writeAt(1700000000), 0);
    ASSERT_EQ(writeAt(1700000100), 0);
    ASSERT_EQ(RetryMMC_OpenDevice(), MMC_SUCCESS);
    ASSERT_EQ(readInfo(i), MMC_SUCCESS);
    EXPECT_EQ(i.version, 0x51);
    EXPECT_EQ(i.entries, 2);
    EXPECT_EQ(i.freeSpace, (QXEL_CAPACITY - 2) * 16);
    EXPECT_EQ(i.addTime, 1700000100u);
    EXPECT_EQ(i.eraseTime, 0u);
    EXPECT_EQ(RetryMMC_CloseDevice(), MMC_SUCCESS);
    EXPECT_EQ(readInfo(i), MMC_ERR_NOT_OPEN);
    EXPECT_EQ(RetryMMC_CloseDevice(), MMC_ERR_NOT_OPEN);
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

    s.failures = qxmcusim::FAIL_SEL_INFO | qxmcusim::FAIL_CLOSE;
    ASSERT_EQ(qxmcusim::store(s), 0);
    EXPECT_EQ(readInfo(i), MMC_ERR_SIMULATED);
    EXPECT_EQ(RetryMMC_CloseDevice(), MMC_ERR_SIMULATED);
    EXPECT_EQ(qxmcusim::openCount(), 0);   // released all the same

    s = qxmcusim::State();
    s.present = false;
    ASSERT_EQ(qxmcusim::store(s), 0);
    EXPECT_EQ(RetryMMC_OpenDevice(), MMC_ERR_NO_DEVICE);
    qxmcusim::State back;
    ASSERT_EQ(qxmcusim::load(back), 0);
    EXPECT_FALSE(back.present);
    EXPECT_FALSE(back.fixedAddTime);
}

} // namespace
