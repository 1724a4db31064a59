// qxesysvc: the event-log synchronisation service.
#include "esysvc.h"

#include "foreground.h"

#include <syslog.h>

int main()
{
    if (!qxDaemonize())
        return 1;
    openlog("qxesysvc", 0, LOG_DAEMON);
    install_signal_handlers();
    return esysvc_mainloop(esysvc_sleep);
}
