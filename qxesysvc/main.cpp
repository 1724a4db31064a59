// qxesysvc: the event-log synchronisation service.
#include "esysvc.h"

#include "daemonkit.h"
#include "qxpaths.h"

int main()
{
    QxDaemonStart start("qxesysvc");
    start.lockPath = kSyncServiceLock;
    if (!qxStartDaemon(start))
        return 1;
    // Installed before the loop, so a stop during the initial sort ends the service at its first
    // checkpoint.
    install_signal_handlers();
    return esysvcMainloop(esysvcSleep);
}
