// qxevcsvc: serves the event log agent the formatted rows of the event log.
#include "collector.h"
#include "daemon.h"
#include "eventcache.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "socket.h"
#include "xlog.h"

#include <cerrno>
#include <cstdio>
#include <string>

CEventLogCache g_oEventLog;

int main()
{
    if (!Daemon("qxevcsvc", kCollectorLock)) {
        fputs("qxevcsvc: error trying to go background\n", stderr);
        return 1;
    }
    InstallSignalHandlers();
    g_oEventLog.FillRow(0);

    CEventLogSocket socket;
    std::string path = qxPath(EVC_SOCKET_PATH);
    if (!socket.Create(path.c_str()))
        LogPrint(LOG_CRIT, "Cannot create socket (errno=%d)", errno);

    CEventCollector collector(socket, g_oEventLog);
    while (g_bRunning)
        collector.ServeOnce();
    socket.Destroy();
    return 0;
}
