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

// The program file's modification time as 6 bytes (years since 1900,
// month, day, hour, minute, second); false when the file cannot be
// opened or examined. Shared with the PCI agent's agent date.
bool programDate(const std::string& path, unsigned char date[6]);

#endif
