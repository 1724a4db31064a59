// qxswvagt: the software version agent. It serves the suite's management
// programs (from its cache), the installed drivers (collected once per
// run), the BIOS and firmware versions of qxswvclt, the revision history of
// qxswvsvc and the service's polling controls.
#ifndef QX_SWVAGT_H
#define QX_SWVAGT_H

#include "agent.h"

// A set of the manual-polling or reset object with this value starts a poll
// or erases the history; any other value is refused.
const int kSwvGuardValue = 19283746;

// Forgets what this run has read (driver table, cache), for tests that run
// several requests in one process.
void resetSwvAgent();

// The table's count functions.
int mngrCount(int, const SnmpOid&);
int driverCount(int, const SnmpOid&);
int biosFWCount(int, const SnmpOid&);
int revHistCount(int, const SnmpOid&);

#endif
