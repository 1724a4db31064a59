// qxasrsvc: the restart service.
#include "asrsvc.h"

#include "daemonkit.h"
#include "qxpaths.h"

int main()
{
    QxDaemonStart start("qxasrsvc");
    // One service per machine: a second one would take the first one's
    // socket name while the first kicks on.
    start.lockPath = kAsrServiceLock;
    // The start returns once the watchdog is armed (status 0), or with
    // status 1 when it could not be.
    start.reportStart = true;
    if (!qxStartDaemon(start))
        return 1;
    return asrServiceRun();
}
