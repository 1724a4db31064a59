// The debug switch of the log: debug lines reach the sink (and syslog) only
// when QX_DEBUG=1, whatever else the environment says.
#include "log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int, std::string>>& received()
{
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
}

void keep(int priority, const char* text)
{
    received().push_back({priority, text});
}

void setDebugVariable(const char* value)
{
    if (value == nullptr)
        unsetenv("QX_DEBUG");
    else
        setenv("QX_DEBUG", value, 1);
}

// What reaches the sink of one line at each of debug, info and warning.
std::vector<std::pair<int, std::string>> logThreeLevels()
{
    received().clear();
    setLogSink(keep);
    log(LOG_DEBUG, "walked row %d", 7);
    log(LOG_INFO, "started");
    log(LOG_WARNING, "failed");
    setLogSink(nullptr);
    return received();
}

const std::vector<std::pair<int, std::string>> withoutDebug = {{LOG_DAEMON | LOG_INFO, "started"},
                                                               {LOG_DAEMON | LOG_WARNING, "failed"}};
const std::vector<std::pair<int, std::string>> withDebug = {
    {LOG_DAEMON | LOG_DEBUG, "walked row 7"}, {LOG_DAEMON | LOG_INFO, "started"}, {LOG_DAEMON | LOG_WARNING, "failed"}};

TEST(LogDebugSwitch, OnlyQxDebugOneKeepsDebugLines)
{
    struct Case {
        const char* value;
        bool debug;
    };
    const Case cases[] = {{nullptr, false}, {"1", true},   {"0", false}, {"", false},
                          {"yes", false},   {"10", false}, {"1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        setDebugVariable(c.value);
        applyLogDebugSwitch();
        EXPECT_EQ(logThreeLevels(), c.debug ? withDebug : withoutDebug);
        // syslog itself is held to the same mask.
        EXPECT_EQ((setlogmask(0) & LOG_MASK(LOG_DEBUG)) != 0, c.debug);
    }
    unsetenv("QX_DEBUG");
}

// A program that never calls the switch itself still gets it with its first
// line: each case runs in a fresh process.
TEST(LogDebugSwitchDeathTest, TheFirstLineAppliesTheEnvironment)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* values[] = {nullptr, "1"};
    for (const char* value : values) {
        SCOPED_TRACE(value == nullptr ? "(unset)" : value);
        EXPECT_EXIT(
            {
                setDebugVariable(value);
                bool ok = logThreeLevels() == (value != nullptr ? withDebug : withoutDebug);
                _exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}   // namespace
