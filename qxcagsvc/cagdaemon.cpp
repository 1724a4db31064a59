#include "cagdaemon.h"

#include "daemon.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "service.h"
#include "socket.h"
#include "xlog.h"

#include <cerrno>
#include <cstdio>
#include <curl/curl.h>
#include <string>
#include <unistd.h>

CCages g_oCages;
CDownload g_oDownload;
CFirmware g_oFirmware;

int CageServiceMain()
{
    // The instance lock comes first: a second start must not take the
    // running service's socket name.
    if (!Daemon("qxcagsvc", kCageLock)) {
        fputs("qxcagsvc: error trying to go background\n", stderr);
        return 1;
    }
    // Before any thread exists: libcurl's global set-up is not thread-safe.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    InstallSignalHandlers();

    CEventLogSocket socket;
    CCageService service(socket, g_oCages, g_oDownload, g_oFirmware);
    service.RefreshData();

    std::string path = qxPath(kCageSocket);
    if (!socket.Create(path.c_str()))
        LogPrint(LOG_CRIT, "Cannot create socket (errno=%d)", errno);

    while (g_bRunning)
        service.ServeOnce();
    socket.Destroy();

    // The globals go away after main: a running transfer ends first, and a
    // firmware worker still reading the image is given time to finish.
    if (!CageServiceStop(g_oFirmware, 5000, 60000))
        _exit(0);
    return 0;
}
