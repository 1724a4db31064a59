// qxswvclt: the BIOS and firmware collector. One run reads the system, SCSI
// and video BIOS versions and the firmware version of every management
// controller named in the polling configuration (through the IPMI library,
// loaded at run time), records every changed version in the revision
// history and rewrites the inventory that qxswvagt serves.
#ifndef QX_SWVCLT_H
#define QX_SWVCLT_H

#include "qxipmapi.h"

#include <string>

struct BIOSFirmware {
    char szName[260];
    int nType;   // 1 system BIOS, 3 SCSI BIOS, 2 video BIOS, 0 controller firmware
    char szVersion[60];
    int nUpdated;   // a change record was written for the row in this run
};

enum { FW_TYPE_CONTROLLER = 0, FW_TYPE_SYSTEM_BIOS = 1, FW_TYPE_VIDEO_BIOS = 2, FW_TYPE_SCSI_BIOS = 3 };
enum { kMaxFirmware = 15 };
extern BIOSFirmware FWArray[kMaxFirmware];
extern int nFWCount;

// The version text of a Get Device ID answer ("B.02.15"); empty below
// structure version 9.
std::string firmwareVersion(const GlobGetDeviceIdResponse& r);

// The description stored with a row.
std::string getFirmwareDescription(int type, const char* name);

// The inventory value of row i: "name,type,version,description".
std::string inventoryValue(const BIOSFirmware& row);

// Loads the IPMI library and its four entry points; false (logged, nothing
// kept open) when any is missing.
bool LoadDLLs();
void UnLoadDlls();

// Fills FWArray. False (logged) when the IPMI library or the system BIOS
// version is missing: nothing must be written then.
bool CollectBIOSFirmwareInfo();

// Compares FWArray with the inventory file and appends a firmware-change
// record for every row whose version changed and whose change the history
// does not hold yet, all at once. False when they could not be written
// (none is then). The caller holds the software files' lock.
bool updateRevisionHistory(time_t now);

// Rewrites the inventory file from FWArray.
bool writeInventory();

// The tool: into the background (unless QX_FOREGROUND=1), collect, compare,
// rewrite. The exit status.
int collectorMain();

#endif
