// The cage service as a daemon: its three global objects, its start, its
// request loop and the order in which it stops.
#ifndef QX_CAGSVC_DAEMON_H
#define QX_CAGSVC_DAEMON_H

#include "cages.h"
#include "download.h"
#include "firmware.h"

// Constructed in this order before main, destroyed in the reverse order.
extern CCages g_oCages;
extern CDownload g_oDownload;
extern CFirmware g_oFirmware;

// The stop after the request loop: a running transfer is ended and given
// downloadMs, then a firmware worker still reading the image is given
// firmwareMs (both logged when they run on). False while the worker still
// runs: the process must then end without the destructors (_exit), which
// would free the image under it.
bool CageServiceStop(CFirmware& firmware, int downloadMs, int firmwareMs);

// The whole daemon: start, requests until SIGTERM or SIGINT, stop. The exit
// status.
int CageServiceMain();

#endif
