// qxcagsvc: serves the cage agent the drive cages, bay lights, activity-light
// flashing and the firmware download and update of one drive.
#include "cages.h"
#include "daemon.h"
#include "download.h"
#include "firmware.h"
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

int main()
{
    if (!Daemon("qxcagsvc")) {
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
    CDownload::StopDownload();
    if (!CDownload::WaitIdle(5000))
        LogPrint(LOG_WARNING, "Download did not end within 5 seconds");
    if (!g_oFirmware.WaitIdle(60000)) {
        // Its worker still reads the image: ending without the destructors
        // keeps the buffer alive until the process is gone.
        LogPrint(LOG_WARNING, "Firmware update still running after 60 seconds");
        _exit(0);
    }
    return 0;
}
