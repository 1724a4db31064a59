#include "daemon.h"

#include "daemonkit.h"
#include "xlog.h"

volatile sig_atomic_t& g_bRunning = qxDaemonRunning;

bool Daemon(const char* szIdentity, const char* szLockPath)
{
    QxDaemonStart start(szIdentity);
    start.lockPath = szLockPath;
    return qxStartDaemon(start);
}

void InstallSignalHandlers()
{
    // The handler only clears the running flag; the loops see it at their
    // next socket wait, which the signal cuts short.
    qxStopOnSignal(SIGTERM);
    qxStopOnSignal(SIGINT);
    qxHandleSignals({SIGTERM, SIGINT}, 0, [](int, int error) {
        LogPrint(LOG_WARNING, "Signal handler installation failed (%d)", error);
        return true;
    });
}
