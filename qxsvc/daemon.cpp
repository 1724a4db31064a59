#include "daemon.h"

#include "foreground.h"
#include "xlog.h"

#include <cerrno>
#include <cstring>
#include <syslog.h>

volatile sig_atomic_t g_bRunning = 1;

bool Daemon(const char* szIdentity)
{
    if (!qxDaemonize())
        return false;
    openlog(szIdentity, 0, LOG_DAEMON);
    return true;
}

void TerminateHandler(int)
{
    g_bRunning = 0;
}

void InstallSignalHandlers()
{
    const int signals[] = {SIGTERM, SIGINT};
    for (int sig : signals) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = TerminateHandler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        if (sigaction(sig, &sa, nullptr) != 0)
            LogPrint(LOG_WARNING, "Signal handler installation failed (%d)", errno);
    }
}
