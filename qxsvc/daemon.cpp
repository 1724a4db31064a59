#include "daemon.h"

#include "daemonkit.h"
#include "xlog.h"

volatile sig_atomic_t g_bRunning = 1;

bool Daemon(const char* szIdentity)
{
    return qxStartDaemon(QxDaemonStart(szIdentity));
}

void InstallSignalHandlers()
{
    // The handler only clears the running flag; the loops see it at their
    // next socket wait, which the signal cuts short.
    qxSignalAlsoSets(SIGTERM, &g_bRunning, 0);
    qxSignalAlsoSets(SIGINT, &g_bRunning, 0);
    qxHandleSignals({SIGTERM, SIGINT}, 0, [](int, int error) {
        LogPrint(LOG_WARNING, "Signal handler installation failed (%d)", error);
        return true;
    });
}
