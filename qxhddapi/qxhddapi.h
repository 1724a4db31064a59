// Disk library (libqxhddapi.so.1): the suite's one entry to the hot-swap
// drive cages and the SCSI disks, over the SCSI library (libqxscsapi) and
// the hot-swap cage library (libqxhswapi).
//
// Results are ErrorType: 0 is success, the ERR_ codes below are this
// library's own, any other value comes unchanged from the platform call (or
// the thread creation) that failed. Adapter, channel and target arguments
// are cut to their low 8 bits before they reach a platform library, a cage
// address to 16 bits.
//
// Flashing activity lights and downloading firmware run on detached worker
// threads; each reports its result through the callback registered for its
// slot, on the worker thread. Start calls are meant to come from one thread.
// Inside a callback the slot still reads busy, so a start made from there is
// refused with ERR_WORKER_BUSY. A worker's callback runs before any later
// start of its slot, so a callback must not start the other worker. A firmware image is not copied: its bytes
// must stay valid and unchanged until the firmware callback has run.
#ifndef QX_QXHDDAPI_H
#define QX_QXHDDAPI_H

#include <stdint.h>

#ifndef __cplusplus
#error "qxhddapi.h is a C++ header"
#endif

#include <atomic>

typedef uint32_t ErrorType;
typedef uint32_t Index;

#define ERR_NO_MEMORY 0x100011u            // a worker block or the unit list could not be allocated
#define ERR_WORKER_BUSY 0x10001Au          // a flash or firmware start while that worker runs
#define ERR_NOT_SUPPORTED 0x1000FFu        // DeepFormatDrive, always
#define ERR_CAGE_NOT_FOUND 0x100801u       // no discovered cage has the given address
#define ERR_TARGET_NOT_IN_CAGE 0x100A02u   // the cage has no bay with the given target id

#define QX_CAGE_MAX_BAYS 8
#define QX_CAGES_MAX 24   // records a caller of InitializeDiags provides

#pragma pack(push, 1)

// One drive bay; the cage library's header declares the same record.
#ifndef QX_BAYINFOTYPE_DEFINED
#define QX_BAYINFOTYPE_DEFINED
typedef struct {
    uint8_t idTarget;    // SCSI target id of the bay
    uint8_t bPresent;    // drive-present flag as the cage library reports it
    uint16_t location;   // location word as reported
} BayInfoType;
#endif

// One hot-swap cage. The cage service sends arrays of these records over
// its socket unchanged: this layout is a wire format (little-endian).
typedef struct {
    uint16_t cageAddr;                      // the cage's address
    uint16_t nBays;                         // bays of the cage, at most 8 here
    BayInfoType rgBays[QX_CAGE_MAX_BAYS];   // bays at and beyond nBays are left as the caller set them
} CageInfoType;

// One SCSI adapter.
typedef struct {
    uint32_t nPort;    // the adapter's index 0..n-1
    uint32_t nClass;   // adapter class from the SCSI library
    char pName[20];
    char pMfg[20];
    char pDriverVersion[30];
} AdapterScsiInfoType;
typedef AdapterScsiInfoType adapterInfo;

// One disk. Text fields are zero-padded and carry no terminator when full.
typedef struct {
    uint32_t adapterID;
    uint32_t channelID;
    uint32_t targetID;
    char pProductRev[20];   // the drive's firmware revision
    int32_t nVendorNameID;
    char pDateCode[9];
    char pSerialNum[20];
    char pProductID[30];
    uint32_t dwVolumns;   // volume mask
    uint8_t bRaidLevel;
    uint32_t dwLocator;   // always 0 from the library
    int32_t fFound;       // always 0 from the library
} DriveConfigInfoType;
typedef DriveConfigInfoType DriveConfigInfo;

#pragma pack(pop)

// A data descriptor passed by value.
typedef struct {
    uint8_t* pb;
    uint32_t cb;
} sdType;

typedef void DoneCallBackType(unsigned long result);

// A worker slot: htWorker is 0 when idle, else the running worker's handle.
// Both words are atomics: the worker thread and the caller's thread read
// and write them.
typedef struct {
    std::atomic<int> htWorker;
    std::atomic<DoneCallBackType*> pCallBack;
} WorkerInfoType;

// The heap block a starting call hands to its worker; the worker frees it.
// For firmware, a copy of the image descriptor sits right behind the block
// and option holds its address.
typedef struct {
    uint32_t idAdapter;   // SCSI library adapter id, low byte used
    uintptr_t option;     // passes (flash) or address of the image descriptor (firmware)
    uint8_t channel;
    uint8_t target;
} WorkerParamsType;

static_assert(sizeof(BayInfoType) == 4, "BayInfoType is 4 bytes");
static_assert(sizeof(CageInfoType) == 36, "CageInfoType is a 36-byte wire record");
static_assert(sizeof(AdapterScsiInfoType) == 78, "AdapterScsiInfoType is 78 bytes");
static_assert(sizeof(DriveConfigInfoType) == 108, "DriveConfigInfoType is 108 bytes");
static_assert(std::atomic<int>::is_always_lock_free, "worker slots need lock-free words");

extern "C" {

extern WorkerInfoType g_Flasher;    // activity-light worker
extern WorkerInfoType g_Firmware;   // firmware worker
extern WorkerInfoType g_Format;     // holds a callback only; no format worker exists

// Discovers the cages; fills one record per cage into pSFCageMapRet (may be
// null: only the count) and stores the count in *pnCagesRet (may be null).
// The caller's array holds QX_CAGES_MAX records: at most that many cages
// are reported, and at most 8 bays of each.
ErrorType InitializeDiags(CageInfoType* pSFCageMapRet, int* pnCagesRet);
ErrorType DeInitializeDiags(void);
ErrorType StopActivity(void);
ErrorType ReleaseAdapterList(void);

void SetActivityCallback(DoneCallBackType* pCallback);
ErrorType FlashDriveActivityLight(int adaptertype, int adapternum, int channel, int target, Index passes);
ErrorType FlashActivityLightAllDrives(int adaptertype, int adapternum, int channel, Index passes);
ErrorType FlashActivityLights(void* data);

ErrorType SFAdjustPowerLED(int TargetID, int cageaddr, Index level);
ErrorType SFStartFlashPower(int TargetID, int cageaddr);
ErrorType SFStopFlashPower(int TargetID, int cageaddr);

void SetFormatCallback(DoneCallBackType* pCallback);
ErrorType DeepFormatDrive(int adaptertype, int adapternum, int channel, int target);

void SetFirmwareCallback(DoneCallBackType* pCallback);
ErrorType UpdateDriveFWImage(int adaptertype, int adapternum, int channel, int target, sdType sdImage);
ErrorType DoFWDownload(void* data);

ErrorType GetRaidLevel(int adapternum, int channel, int target, Index* piLevelRet);
uint32_t GetAllDriveLetters(int adapternum, int channel, int target);
ErrorType CountAdapterUnits(Index* pnTargetsRet, Index* pnAdaptersRet);
ErrorType GetAllDiskConfigInfo(DriveConfigInfoType* pDataRet, Index nDisksMax);
// Fills one record per adapter, but never more than the adapter count the
// caller last obtained from CountAdapterUnits (on its thread, else in the
// process; none obtained: no record): the bus may have gained adapters
// since. Records of adapters the bus has lost since are not written.
ErrorType GetAllAdapterInfo(AdapterScsiInfoType* pDataRet);
ErrorType ReadDriveLogPage(int adapternum, int channel, int target, sdType sdLogToRead);
ErrorType WriteDriveLogPage(int adapternum, int channel, int target, sdType sdLog, Index DriveClass);
ErrorType GetDriveReadiness(int adaptertype, int adapternum, int channel, int target, Index* piLevelRet);
}

#endif
