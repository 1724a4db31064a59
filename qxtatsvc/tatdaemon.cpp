/*
 * Runs the service from going to the background to its exit. The inventory is built before the
 * socket exists, requests are then served one after another until the running flag drops, and the
 * stop waits for a rebuild before deciding how the process ends.
 */
#include "tatdaemon.h"

#include "daemon.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "service.h"
#include "socket.h"
#include "tattoo.h"
#include "xlog.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

bool TattooServiceStop(int refreshMs)
{
    if (!CTattoo::WaitRefreshIdle(refreshMs)) {
        LogPrint(LOG_WARNING, "Rebuild still running after %d seconds", refreshMs / 1000);
        return false;
    }
    return true;
}

int TattooServiceMain()
{
    // The instance lock comes first: a second start must not take the
    // running service's socket name.
    if (!Daemon("qxtatsvc", kTattooLock)) {
        fputs("qxtatsvc: error trying to go background\n", stderr);
        return 1;
    }
    InstallSignalHandlers();
    // Synchronous, so the first request already finds the outcome of a complete rebuild.
    CTattoo::SetDriveRefresh(0, true);

    CEventLogSocket socket;
    std::string path = qxPath(kTattooSocket);
    if (!socket.Create(path.c_str()))
        LogPrint(LOG_CRIT, "Cannot create socket (errno=%d)", errno);

    CTattooService service(socket);
    while (g_bRunning)
        service.ServeOnce();
    socket.Destroy();

    if (!TattooServiceStop(30000))
        _exit(0);
    return 0;
}
