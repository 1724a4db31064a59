// qxsdnsvc: the shutdown service.
#include "sdnsvc.h"

#include "foreground.h"

#include <sys/stat.h>
#include <syslog.h>

int main()
{
    if (!qxDaemonize())
        return 1;
    umask(077);
    openlog("qxsdnsvc", 0, LOG_DAEMON);
    install_signal_handlers();
    uint32_t startTime = 0;
    // Without the controller there is no start time, and without it every
    // old shutdown request in the log would reboot the server.
    if (sdown_read_start_time(&startTime) != 0)
        return 1;
    return sdown_mainloop(startTime);
}
