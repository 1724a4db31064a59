// qxplatform mmc sets up the controller that the library then reports.
#include "qxmcuapi.h"
#include "qxmcusim.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>
#include <vector>
#include <string>
#include <sys/wait.h>

namespace {

// Runs qxplatform mmc with the given words; its exit status.
int tool(std::initializer_list<const char*> words)
{
    // The tool runs as a separate process, so what it changes reaches this one through the stored
    // controller state, not through memory. The words follow the program path and "mmc": {"fail",
    // "none"} runs "qxplatform mmc fail none".
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "mmc"};
    argv.insert(argv.end(), words.begin(), words.end());
    return qxtest::runProcess(argv).status;
}

TEST(MmcCommand, SetsPresenceAdditionTimeAndFailures)
{
    qxtest::FixtureRoot root;
    ASSERT_EQ(tool({"absent"}), 0);
    EXPECT_EQ(RetryMMC_OpenDevice(), MMC_ERR_NO_DEVICE);
    ASSERT_EQ(tool({"present"}), 0);
    ASSERT_EQ(tool({"add-time", "42"}), 0);
    ASSERT_EQ(RetryMMC_OpenDevice(), MMC_SUCCESS);
    // The call needs a place for each field, but the test looks at the addition time alone. That
    // one starts at 0, so a 42 can only have come from the controller.
    uint8_t v, s;
    uint16_t e, f;
    uint32_t add = 0, erase;
    EXPECT_EQ(MMC_GetSELInfo(&v, &e, &f, &add, &erase, &s), MMC_SUCCESS);
    EXPECT_EQ(add, 42u);
    ASSERT_EQ(tool({"fail", "info,close"}), 0);
    // The device was opened before the tool set the switches, so this also shows that a new switch
    // takes effect on a device already open.
    EXPECT_EQ(MMC_GetSELInfo(&v, &e, &f, &add, &erase, &s), MMC_ERR_SIMULATED);
    // A close that reports the simulated failure still gives up its open, so nothing is left to
    // close at the end.
    EXPECT_EQ(RetryMMC_CloseDevice(), MMC_ERR_SIMULATED);
    ASSERT_EQ(tool({"fail", "none"}), 0);
    ASSERT_EQ(tool({"add-time", "auto"}), 0);
    qxmcusim::State st;
    ASSERT_EQ(qxmcusim::load(st), 0);
    EXPECT_TRUE(st.present);
    EXPECT_FALSE(st.fixedAddTime);
    EXPECT_EQ(st.failures, qxmcusim::FAIL_NONE);
    // Status 2 is the answer to words the tool refuses: here a negative time and an unknown call
    // name.
    EXPECT_EQ(tool({"add-time", "-1"}), 2);
    EXPECT_EQ(tool({"fail", "everything"}), 2);
    EXPECT_EQ(tool({"show"}), 0);
}

// Runs qxplatform mmc; its standard output.
std::string toolOut(std::initializer_list<const char*> words, int expected = 0)
{
    // A wrong exit status is recorded together with the tool's error text, but the output is still
    // returned, so the caller's own checks run as well.
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "mmc"};
    argv.insert(argv.end(), words.begin(), words.end());
    qxtest::ProcessResult r = qxtest::runProcess(argv);
    EXPECT_EQ(r.status, expected) << r.err;
    return r.out;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Another process moves the controller's clock on, expires the watchdog
// and reboots the machine; this one sees what the controller then holds.
TEST(MmcCommand, WatchdogShowAdvanceExpireAndReboot)
{
    // No test clock is installed here, because the tool in its own process could not see one; both
    // processes use the shared monotonic clock plus the stored offset.
    qxtest::FixtureRoot root;
    EXPECT_TRUE(has(toolOut({"watchdog"}), "watchdog: not set since power-on"));
    toolOut({"expire"}, 1);   // a stopped watchdog cannot expire

    ASSERT_EQ(RetryMMC_OpenDevice(), MMC_SUCCESS);
    // 6000 units of 100 ms are 600 s. Advancing by 599 s therefore leaves the timer running, and 2
    // s more take it past its end.
    ASSERT_EQ(MMC_SetOSWatchdogTimer(4, 1, 0, 0, 6000), MMC_SUCCESS);
    ASSERT_EQ(MMC_ResetOSWatchdogTimer(), MMC_SUCCESS);
    std::string shown = toolOut({"watchdog"});
    EXPECT_TRUE(has(shown, "watchdog: running, timer use 4 (SMS/OS), action 1 (hard reset)")) << shown;
    EXPECT_TRUE(has(shown, "initial countdown 6000 (600.0 s)")) << shown;
    EXPECT_TRUE(has(shown, "kicks 1")) << shown;

    shown = toolOut({"advance", "599"});
    EXPECT_TRUE(has(shown, "watchdog: running")) << shown;
    shown = toolOut({"advance", "2"});
    EXPECT_TRUE(has(shown, "watchdog: stopped")) << shown;
    EXPECT_TRUE(has(shown, "expiration flags: 0x10 (SMS/OS watchdog expired)")) << shown;
    EXPECT_TRUE(has(shown, "machine: 1 boots, 1 watchdog expiries, last reset: watchdog hard reset")) << shown;
    uint8_t use, action, pre, flags;
    uint16_t initial, present;
    // The open made before the simulated hard reset still counts, since opens belong to the
    // process and not to the machine's state.
    ASSERT_EQ(MMC_GetOSWatchdogTimer(&use, &action, &pre, &flags, &initial, &present), MMC_SUCCESS);
    EXPECT_EQ(flags, MMC_WATCHDOG_EXPIRED_SMS_OS);
    EXPECT_EQ(present, 0);

    // The set clears the old flag and changes the action to 3. The reset after it is needed
    // because a set leaves the timer stopped, and "expire" works on a running one.
    ASSERT_EQ(MMC_SetOSWatchdogTimer(4, 3, 0, MMC_WATCHDOG_EXPIRED_SMS_OS, 6000), MMC_SUCCESS);
    ASSERT_EQ(MMC_ResetOSWatchdogTimer(), MMC_SUCCESS);
    shown = toolOut({"expire"});
    EXPECT_TRUE(has(shown, "machine: 2 boots, 2 watchdog expiries, last reset: watchdog power cycle")) << shown;
    // No new set is needed after the power cycle: the watchdog still counts as programmed, so a
    // reset alone starts it again.
    ASSERT_EQ(MMC_ResetOSWatchdogTimer(), MMC_SUCCESS);
    shown = toolOut({"reboot"});
    EXPECT_TRUE(has(shown, "watchdog: stopped")) << shown;
    EXPECT_TRUE(has(shown, "machine: 3 boots, 2 watchdog expiries, last reset: reboot")) << shown;

    // Failure switches of the watchdog calls, and words the tool refuses.
    ASSERT_EQ(tool({"fail", "wdget,wdreset"}), 0);
    EXPECT_EQ(MMC_ResetOSWatchdogTimer(), MMC_ERR_SIMULATED);
    // "wdset" is not among the switches set above, so this call goes through while the reset
    // fails.
    EXPECT_EQ(MMC_SetOSWatchdogTimer(4, 1, 0, 0, 6000), MMC_SUCCESS);
    ASSERT_EQ(tool({"fail", "none"}), 0);
    // The first element names its type so that the list is deduced as one of vectors; the bare
    // braces then convert to it. The cases cover a number below and above the range, trailing
    // characters, a missing number and surplus words.
    for (auto words : {std::vector<const char*>{"advance", "0"},
                       {"advance", "86401"},
                       {"advance", "1x"},
                       {"advance"},
                       {"expire", "now"},
                       {"reboot", "1"}}) {
        std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "mmc"};
        argv.insert(argv.end(), words.begin(), words.end());
        EXPECT_EQ(qxtest::runProcess(argv).status, 2) << words[0];
    }
    EXPECT_EQ(RetryMMC_CloseDevice(), MMC_SUCCESS);
}

}   // namespace
