// qxsdnsvc: the shutdown service.
#include "sdnsvc.h"

#include "daemonkit.h"

int main()
{
    QxDaemonStart start("qxsdnsvc");
    start.mask = 077;
    if (!qxStartDaemon(start))
        return 1;
    install_signal_handlers();
    uint32_t startTime = 0;
    // Without the controller there is no start time, and without it every
    // old shutdown request in the log would reboot the server.
    if (sdown_read_start_time(&startTime) != 0)
        return 1;
    return sdown_mainloop(startTime);
}
