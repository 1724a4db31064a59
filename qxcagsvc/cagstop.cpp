#include "cagdaemon.h"

#include "xlog.h"

bool CageServiceStop(CFirmware& firmware, int downloadMs, int firmwareMs)
{
    CDownload::StopDownload();
    if (!CDownload::WaitIdle(downloadMs))
        LogPrint(LOG_WARNING, "Download did not end within %d seconds", downloadMs / 1000);
    if (!firmware.WaitIdle(firmwareMs)) {
        LogPrint(LOG_WARNING, "Firmware update still running after %d seconds", firmwareMs / 1000);
        return false;
    }
    return true;
}
