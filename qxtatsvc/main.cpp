// qxtatsvc: serves the tattoo agent the SCSI adapters and disks of the
// server, a was-located mark per disk and inventory rebuilds.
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

int main()
{
    if (!Daemon("qxtatsvc")) {
        fputs("qxtatsvc: error trying to go background\n", stderr);
        return 1;
    }
    InstallSignalHandlers();
    CTattoo::SetDriveRefresh(0, true);

    CEventLogSocket socket;
    std::string path = qxPath(kTattooSocket);
    if (!socket.Create(path.c_str()))
        LogPrint(LOG_CRIT, "Cannot create socket (errno=%d)", errno);

    CTattooService service(socket);
    while (g_bRunning)
        service.ServeOnce();
    socket.Destroy();

    // A rebuild still querying the hardware frees the tables when it ends;
    // the process must not end under it.
    if (!CTattoo::WaitRefreshIdle(30000)) {
        LogPrint(LOG_WARNING, "Rebuild still running after 30 seconds");
        _exit(0);
    }
    return 0;
}
