// The check schedule of qxnictrapd for every setting the NIC block accepts,
// the largest ones included (the sanitizer build traps any overflow).
#include "nictrapd.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(NicCheckSchedule, PeriodInSecondsForEveryProcessingSetting)
{
    const struct {
        int minutes;
        long long seconds;
    } cases[] = {
        {1, 60},  {2, 120},      {35791394, 2147483640LL}, {35791395, 2147483700LL}, {INT_MAX, 128849018820LL}, {0, 60},
        {-1, 60}, {INT_MIN, 60},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nicCheckPeriod(c.minutes), c.seconds) << c.minutes;
}

TEST(NicCheckSchedule, ElapsedAdvancesWithoutWrapping)
{
    const long long longest = nicCheckPeriod(INT_MAX);
    const struct {
        long long elapsed, period;
        int secs;
        long long next;
    } cases[] = {
        {0, 60, 5, 5},
        {55, 60, 5, 60},
        {60, 60, 5, 0},   // the check ran: a new period starts
        {65, 60, 5, 0},
        {5, 60, INT_MAX, 5 + 2147483647LL},   // sampling raised after a first tick
        {2147483639LL, 2147483640LL, INT_MAX, 2147483639LL + INT_MAX},
        {longest - 1, longest, INT_MAX, longest - 1 + INT_MAX},
        {longest, longest, INT_MAX, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nicNextElapsed(c.elapsed, c.period, c.secs), c.next) << c.elapsed << " " << c.period << " " << c.secs;
}

TEST(NicCheckSchedule, LongestSettingsStillReachTheirCheck)
{
    // INT_MAX minutes in ticks of INT_MAX seconds: the check comes at the
    // 60th tick, and elapsed only grows until then.
    const long long period = nicCheckPeriod(INT_MAX);
    long long elapsed = 0;
    int ticks = 0;
    while (elapsed < period && ticks < 100) {
        long long next = nicNextElapsed(elapsed, period, INT_MAX);
        ASSERT_GT(next, elapsed) << ticks;
        elapsed = next;
        ++ticks;
    }
    EXPECT_EQ(ticks, 60);
    EXPECT_EQ(nicNextElapsed(elapsed, period, INT_MAX), 0);
}

}   // namespace
