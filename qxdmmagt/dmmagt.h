// The DIMM agent: one row per memory device as the system information
// library reports it. The program also carries the DMI driver layer
// (common/dmidriverlib), through which that library reaches the BIOS.
#ifndef QX_DMMAGT_H
#define QX_DMMAGT_H

#include "agent.h"

bool loadObjects(const AgentRequest& request);
// The library's "not present" and "out of range" end the request with
// status 0 and no answer; anything else goes to the runtime's catch-all.
int dmmagtCatch();

#endif
