// The simulated controller's operating-system watchdog, on a clock of the
// test's own: countdown, kicks, expiry and what it does to the machine.
#include "qxmcuapi.h"
#include "qxmcusim.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Controller time in milliseconds. It is a global because setClock takes a plain function pointer,
// which cannot carry a captured variable.
int64_t fakeNow = 0;
int64_t fakeClock()
{
    return fakeNow;
}

struct Reading {
    uint8_t use = 0, action = 0, preTimeout = 0, flags = 0;
    uint16_t initial = 0, present = 0;
};

// Reading is not passive: the call settles the state first, so a countdown that has run out
// expires here and the reading already shows it.
Reading read()
{
    Reading r;
    EXPECT_EQ(MMC_GetOSWatchdogTimer(&r.use, &r.action, &r.preTimeout, &r.flags, &r.initial, &r.present), MMC_SUCCESS);
    return r;
}

// Loads the stored state as it stands, without settling it. An expiry that is due shows up here
// only after a library call or an update has applied it.
qxmcusim::State machine()
{
    qxmcusim::State s;
    EXPECT_EQ(qxmcusim::load(s), 0);
    return s;
}

class Watchdog : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeNow = 1000000;
        // The clock goes in before the first library call, so no call of the test mixes real and
        // fake time.
        qxmcusim::setClock(fakeClock);
        ASSERT_EQ(RetryMMC_OpenDevice(), MMC_SUCCESS);
    }
    void TearDown() override
    {
        while (qxmcusim::openCount() > 0)
            RetryMMC_CloseDevice();
        // Done after the closes, so they still run on the fake clock, and later tests get the
        // monotonic one back.
        qxmcusim::setClock(nullptr);
    }
    qxtest::FixtureRoot root;
};

TEST_F(Watchdog, TheCountdownRunsFromEachResetAndExpiresOnceItRunsOut)
{
    EXPECT_EQ(MMC_ResetOSWatchdogTimer(), MMC_ERR_WATCHDOG_UNSET);
    ASSERT_EQ(MMC_SetOSWatchdogTimer(4, 1, 0, 0, 6000), MMC_SUCCESS);
    Reading r = read();
    EXPECT_EQ(r.use, 4) << "set leaves the timer stopped";
    EXPECT_EQ(r.initial, 6000);
    EXPECT_EQ(r.present, 6000);
    // 700 s, longer than the 600 s countdown, which would have run out had the set started it.
    fakeNow += 700000;
    EXPECT_EQ(machine().expiries, 0u) << "a stopped timer never expires";

    ASSERT_EQ(MMC_ResetOSWatchdogTimer(), MMC_SUCCESS);
    fakeNow += 1000;
    r = read();
    EXPECT_EQ(r.use, 4 | MMC_WATCHDOG_RUNNING);
    // 1000 ms are 10 units, so 6000 falls to 5990.
    EXPECT_EQ(r.present, 5990);
    // A kick before the end starts the countdown again.
    fakeNow += 598000;
    // This kick comes 599 s into a countdown of 600 s. The 599.9 s that follow leave 100 ms, or
    // one unit; without the kick the timer would have expired long before.
    ASSERT_EQ(MMC_ResetOSWatchdogTimer(), MMC_SUCCESS);
    fakeNow += 599900;
    EXPECT_EQ(read().present, 1);
    EXPECT_EQ(machine().boots, 0u);
    fakeNow += 100;
    // With the last 100 ms gone the elapsed time equals the countdown exactly, and that already
    // counts as expired.
    r = read();
    EXPECT_EQ(r.use, 4) << "an expired timer stops";
    EXPECT_EQ(r.present, 0);
    EXPECT_EQ(r.flags, MMC_WATCHDOG_EXPIRED_SMS_OS);
    qxmcusim::State s = machine();
    EXPECT_EQ(s.boots, 1u);
    EXPECT_EQ(s.expiries, 1u);
    EXPECT_EQ(s.lastReset, "watchdog hard reset");
    fakeNow += 6000000;
    EXPECT_EQ(machine().expiries, 1u);
}

TEST_F(Watchdog, TheExpiryCarriesOutTheProgrammedAction)
{
    // Actions 1 and 3 bring the machine up again and count a boot. Power down ends the boot
    // without a new one, and action 0 leaves the machine alone, though the flag is set all the
    // same.
    struct Case {
        uint8_t action;
        unsigned boots;
        const char* lastReset;
    } cases[] = {
        {0, 0, "none"}, {1, 1, "watchdog hard reset"}, {2, 0, "watchdog power down"}, {3, 1, "watchdog power cycle"}};
    for (const Case& c : cases) {
        // A default state wipes the flag, boots and last reset of the previous case. The device
        // stays open, since the count of opens is not part of the state.
        ASSERT_EQ(qxmcusim::store(qxmcusim::State()), 0);
        ASSERT_EQ(MMC_SetOSWatchdogTimer(4, c.action, 0, 0, 3000), MMC_SUCCESS);
        ASSERT_EQ(MMC_ResetOSWatchdogTimer(), MMC_SUCCESS);
        // 3000 units are 300000 ms, so the clock lands exactly on the end of the countdown.
        fakeNow += 300000;
        EXPECT_EQ(read().flags, MMC_WATCHDOG_EXPIRED_SMS_OS) << unsigned(c.action);
        qxmcusim::State s = machine();
        EXPECT_EQ(s.boots, c.boots) << unsigned(c.action);
        EXPECT_EQ(s.lastReset, c.lastReset) << unsigned(c.action);
    }
}

TEST_F(Watchdog, FlagsOutliveAResetOfTheMachineUntilASetClearsThem)
{
    ASSERT_EQ(MMC_SetOSWatchdogTimer(4, 1, 0, 0, 3000), MMC_SUCCESS);
    ASSERT_EQ(MMC_ResetOSWatchdogTimer(), MMC_SUCCESS);
    // Expires the timer without moving the clock. Passing on the result of expire tells update
    // whether there is a change to store.
    ASSERT_EQ(qxmcusim::update([](qxmcusim::State& s, int64_t now) { return qxmcusim::expire(s, now); }), 0);
    // The expiry stopped the timer; it has to run again so that the reboot below has something to
    // stop.
    ASSERT_EQ(MMC_ResetOSWatchdogTimer(), MMC_SUCCESS);
    ASSERT_EQ(qxmcusim::update([](qxmcusim::State& s, int64_t now) {
                  qxmcusim::reboot(s, now);
                  return true;
              }),
              0);
    Reading r = read();
    EXPECT_EQ(r.use & MMC_WATCHDOG_RUNNING, 0) << "a reset of the machine stops the watchdog";
    EXPECT_EQ(r.flags, MMC_WATCHDOG_EXPIRED_SMS_OS);
    EXPECT_EQ(machine().lastReset, "reboot");
    // Only the flags named are cleared.
    ASSERT_EQ(MMC_SetOSWatchdogTimer(4, 1, 0, 0x02, 3000), MMC_SUCCESS);
    // 0x02 is the flag of timer use 1, so the one of use 4 (0x10) must survive.
    EXPECT_EQ(read().flags, MMC_WATCHDOG_EXPIRED_SMS_OS);
    ASSERT_EQ(MMC_SetOSWatchdogTimer(4, 1, 0, MMC_WATCHDOG_EXPIRED_SMS_OS, 3000), MMC_SUCCESS);
    EXPECT_EQ(read().flags, 0);
}

TEST_F(Watchdog, ReservedFieldsAndSwitchedFailuresChangeNothing)
{
    ASSERT_EQ(MMC_SetOSWatchdogTimer(4, 1, 0, 0, 6000), MMC_SUCCESS);
    ASSERT_EQ(MMC_ResetOSWatchdogTimer(), MMC_SUCCESS);
    // Uses run from 1 to 5 and actions from 0 to 3; each pair breaks one of the two limits. The
    // calls also pass a countdown of 100, which would show in the reading if a refused set had
    // been partly applied.
    struct {
        uint8_t use, action;
    } bad[] = {{0, 1}, {6, 1}, {7, 1}, {4, 4}, {4, 7}};
    for (const auto& b : bad)
        EXPECT_EQ(MMC_SetOSWatchdogTimer(b.use, b.action, 0, 0xFF, 100), MMC_ERR_BAD_FIELD);
    Reading r = read();
    EXPECT_EQ(r.use, 4 | MMC_WATCHDOG_RUNNING);
    EXPECT_EQ(r.initial, 6000);

    // Only the switches of the loaded state are changed, so storing it keeps the running countdown
    // and its start time.
    qxmcusim::State s = machine();
    s.failures = qxmcusim::FAIL_WD_GET | qxmcusim::FAIL_WD_SET | qxmcusim::FAIL_WD_RESET;
    ASSERT_EQ(qxmcusim::store(s), 0);
    uint8_t a, b, c, d;
    uint16_t e, f;
    EXPECT_EQ(MMC_GetOSWatchdogTimer(&a, &b, &c, &d, &e, &f), MMC_ERR_SIMULATED);
    EXPECT_EQ(MMC_SetOSWatchdogTimer(4, 0, 0, 0, 6000), MMC_ERR_SIMULATED);
    EXPECT_EQ(MMC_ResetOSWatchdogTimer(), MMC_ERR_SIMULATED);
    // A kick that fails does not kick: the countdown runs on.
    fakeNow += 600000;
    EXPECT_EQ(machine().expiries, 0u) << "only a call settles the state";
    // Loaded afresh and stored with the switches off, the state still holds the old start time.
    // The read that follows finds the countdown used up and applies the expiry.
    s = machine();
    s.failures = qxmcusim::FAIL_NONE;
    ASSERT_EQ(qxmcusim::store(s), 0);
    EXPECT_EQ(read().flags, MMC_WATCHDOG_EXPIRED_SMS_OS);

    ASSERT_EQ(RetryMMC_CloseDevice(), MMC_SUCCESS);
    // The switches are off by now, so the error comes from the closed device alone.
    EXPECT_EQ(MMC_ResetOSWatchdogTimer(), MMC_ERR_NOT_OPEN);
    EXPECT_EQ(MMC_GetOSWatchdogTimer(&a, &b, &c, &d, &e, &f), MMC_ERR_NOT_OPEN);
}

}   // namespace
