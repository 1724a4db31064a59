// The PCI agent: whether a PCI BIOS is present and its revision, and one
// row per PCI function with the main fields of its configuration header.
#ifndef QX_PCIAGT_H
#define QX_PCIAGT_H

#include "agent.h"
#include "pciinfo.h"

bool loadObjects(const AgentRequest& request);

// The functions of this run, read on first use; null when the list could
// not be built (the agent then answers an empty device table).
const PCIDevices* pciDevices();
// Reads them again (tests change the fixture between runs).
void forgetPciDevices();

// The stored revision text ("2.10") as the MIB's number ((2 << 8) | 10).
int pciRevisionNumber(const char* text);

#endif
