#include "daemon.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(Daemon, StaysInTheForegroundWhenAsked)
{
    setenv("QX_FOREGROUND", "1", 1);
    pid_t before = getpid();
    mode_t old = umask(0);
    EXPECT_TRUE(Daemon("qxsvc_tests", nullptr));
    EXPECT_EQ(getpid(), before);
    mode_t now = umask(old);
    EXPECT_EQ(now, 022u);
    unsetenv("QX_FOREGROUND");
}

TEST(Daemon, TerminateAndInterruptClearTheRunningFlag)
{
    struct sigaction oldTerm, oldInt;
    sigaction(SIGTERM, nullptr, &oldTerm);
    sigaction(SIGINT, nullptr, &oldInt);
    InstallSignalHandlers();
    for (int sig : {SIGTERM, SIGINT}) {
        // Set again for each signal, or SIGINT would pass on SIGTERM's 0.
        g_bRunning = 1;
        raise(sig);
        EXPECT_EQ(g_bRunning, 0) << sig;
    }
    g_bRunning = 1;
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
}

}   // namespace
