// qxsdnsvc: the shutdown service.
#include "sdnsvc.h"

#include "daemonkit.h"
#include "qxpaths.h"

int main()
{
    QxDaemonStart start("qxsdnsvc");
    start.mask = 077;
    start.lockPath = kShutdownServiceLock;
    if (!qxStartDaemon(start))
        return 1;
    install_signal_handlers();
    uint32_t startTime = 0;
    // Without the controller there is no start time, and without it every
    // old shutdown request in the log would reboot the server.
    int status = sdownReadStartTime(&startTime);
    if (status != 0)
        return status;
    return sdown_mainloop(startTime);
}
