// qxesysvc: the event-log synchronisation service.
#include "esysvc.h"

#include "daemonkit.h"

int main()
{
    if (!qxStartDaemon(QxDaemonStart("qxesysvc")))
        return 1;
    install_signal_handlers();
    return esysvc_mainloop(esysvc_sleep);
}
