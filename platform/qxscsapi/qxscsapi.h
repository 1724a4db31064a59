// SCSI library (libqxscsapi.so.1), simulated: adapters, the ordered list of
// units (disks and enclosure processors), activity-light exercise, firmware
// download, readiness, RAID level, drive mask and log page 0x32.
//
// The bus lives in the drives state of the simulated platform (qxplatform
// drives), shared by every process. Every call returns 0 on success or one
// of the SCSI_ERR_ codes; the library never logs.
#ifndef QX_QXSCSAPI_H
#define QX_QXSCSAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t ScsiIndex;

enum {
    SCSI_ERR_NO_ADAPTER = 0x2001,   // no adapter of that type, number or index
    SCSI_ERR_NO_UNIT = 0x2002,      // no unit at that address (or it was pulled)
    SCSI_ERR_SIMULATED = 0x2003,    // failure switched on for tests (qxplatform drives fail)
    SCSI_ERR_IO = 0x2004,           // the bus state could not be read or written
    SCSI_ERR_INVALID = 0x2005,      // null pointer, or a buffer the call cannot use
    SCSI_ERR_NOT_DISK = 0x2006      // the unit is no disk
};

typedef struct {
    uint8_t idTarget;
    uint8_t idChannel;
    uint8_t idAdapter;
} SCSIAddressType;

typedef struct {
    uint8_t deviceType;   // low 5 bits: SCSI peripheral device type (0 disk, 3 processor)
    uint32_t idVendor;
    char szFWRev[10];
    char szSerialNum[20];
    char szProductID[30];
    char szDateCode[10];
    uint32_t sDriveInMB;
    uint32_t maskVolumes;
    uint32_t iRaidLevel;
    uint32_t iRaidState;
} DiskDetailsType;

typedef struct {
    SCSIAddressType addr;
    DiskDetailsType disk;
} DriveInfoType;

typedef struct {
    uint32_t idAdapter;
    uint32_t idClass;
    uint32_t idInitiator;
    uint32_t nChannels;
    char szName[20];
    char szBrand[20];
    char szDriverVersion[30];
    char szBIOSVersion[30];
    uint32_t sDramInMB;
} HBADescType;

// The id of the adapter of that type and number (the index of the adapter
// in the bus). flags is reserved and must be 1.
uint32_t ScsiMapAdapter(uint8_t type, uint8_t number, uint32_t* pidAdapter, int flags);
// Blinks the activity lights of the target (255: every target of the
// channel) for passes passes and returns when they are done, or when an
// exercise stop arrives. All arguments 0: stops every running exercise.
uint32_t ScsiExerciseTargets(uint8_t idAdapter, uint8_t channel, uint8_t target, uint32_t passes);
uint32_t ScsiCloseAdapter(uint32_t index);
// Downloads the image into the drive; flags is reserved and must be 0. An
// image that opens with "REV=" sets the firmware revision the drive reports
// to the text after it (up to a blank, line feed or NUL; at most 10 characters).
uint32_t ScsiFWDownload(uint8_t idAdapter, uint8_t channel, uint8_t target, const void* image, uint32_t count,
                        int flags);
uint32_t ScsiGetRaidLevel(uint8_t adapter, uint8_t channel, uint8_t target, ScsiIndex* plevel);
// The drive-letter mask of the drive; 0 for no drive.
uint32_t ScsiGetDrivesMask(uint8_t adapter, uint8_t channel, uint8_t target);
// Counts adapters and units of the bus (either pointer may be null). A
// pulled drive is no unit.
uint32_t ScsiCountAllUnits(ScsiIndex* pnAdapters, ScsiIndex* pnUnits);
// Fills at most count records, in the bus's order.
uint32_t ScsiGetAllDrives(DriveInfoType* pDrives, ScsiIndex count);
uint32_t ScsiGetAdapterDetails(uint32_t index, HBADescType* pDesc);
// Log page 0x32 of the drive: a read fills the buffer from the page (the
// rest zero), a write replaces the page with the buffer.
uint32_t ScsiReadLogPage32h(uint8_t adapter, uint8_t channel, uint8_t target, void* buffer, uint32_t count);
uint32_t ScsiWriteLogPage32h(uint8_t adapter, uint8_t channel, uint8_t target, const void* buffer, uint32_t count);
uint32_t ScsiDriveReadiness(uint8_t idAdapter, uint8_t channel, uint8_t target, ScsiIndex* plevel);

// A raw command to a unit: the CDB (cbCdb bytes) and, for a command that
// reads, the buffer of cbBuffer bytes it fills (null and 0 for none). The
// unit writes only the bytes it has to give, at most the allocation length
// of the CDB and the buffer's size; the rest of the buffer is not touched.
// Every present unit answers INQUIRY (12h) and TEST UNIT READY (00h); an
// enclosure processor also answers READ BUFFER (3Ch, mode 01h) for buffer
// 0 (configuration: fans, power supplies, slots), 1 (enclosure status: a
// byte per fan and supply, the target id of each slot, 8 bytes more) and 4
// (4 bytes per slot: status, two reserved bytes, inserted bit 0).
// SCSI_ERR_INVALID for a command the unit does not know.
uint32_t ScsiIssueDeviceCmd(uint8_t adapter, uint8_t channel, uint8_t target, const uint8_t* cdb, uint32_t cbCdb,
                            void* buffer, uint32_t cbBuffer);
// A raw command that sends data: WRITE BUFFER (3Bh, mode 01h) to an
// enclosure processor with the action 10h (write device slot status: 3
// bytes per slot in slot order after the action byte; slots the data does
// not reach keep their status).
uint32_t ScsiSendDeviceData(uint8_t adapter, uint8_t channel, uint8_t target, const uint8_t* cdb, uint32_t cbCdb,
                            const void* buffer, uint32_t cbBuffer);

#ifdef __cplusplus
}
#endif

#endif
