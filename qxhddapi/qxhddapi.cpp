#include "qxhddapi.h"

#include "qxhswapi.h"
#include "qxscsapi.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>

WorkerInfoType g_Flasher{};
WorkerInfoType g_Firmware{};
WorkerInfoType g_Format{};

namespace {

static_assert(sizeof(Index) == sizeof(ScsiIndex), "the SCSI library counts in Index");

// More units than an 8-bit adapter, channel and target can name is no list
// the bus can hold: it is treated as a list that cannot be allocated.
const Index kMaxUnits = 1u << 24;

// SCSI peripheral device type "unknown or no device".
const uint8_t kNoDevice = 0x1F;

// The block a start hands to its worker: the parameters, the handle the
// start gave the run, and (firmware) the copy of the image descriptor that
// option points to.
struct WorkerBlock {
    WorkerParamsType params;
    int handle;
    sdType image;
};

// Handles name runs, not threads: a start stores the handle in its slot
// before the thread exists, so a worker that ends at once still finds it
// and clears it, and a worker whose slot was freed by a stop and taken by a
// new start sees a handle that is no longer its own.
std::atomic<int> nextHandle{0};

int newHandle()
{
    int h;
    do {
        h = nextHandle.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (h <= 0);
    return h;
}

// Orders a worker's ending (its callback and the idle mark) against a new
// start and a stop of the same slot, so the old run's callback never lands
// after the new run began. Recursive: a callback may stop its own worker.
std::recursive_mutex flasherLock, firmwareLock;

std::recursive_mutex& lockOf(WorkerInfoType& slot)
{
    return &slot == &g_Firmware ? firmwareLock : flasherLock;
}

// The handle of the latest start of each slot.
std::atomic<int> flasherLastStart{0}, firmwareLastStart{0};

std::atomic<int>& lastStartOf(WorkerInfoType& slot)
{
    return &slot == &g_Firmware ? firmwareLastStart : flasherLastStart;
}

// The slot whose callback runs on this thread, if any: a start from inside
// a callback is refused while it runs.
thread_local WorkerInfoType* inCallback = nullptr;

ErrorType endRun(WorkerInfoType& slot, WorkerBlock* block, ErrorType result)
{
    const int handle = block->handle;
    free(block);
    std::lock_guard<std::recursive_mutex> hold(lockOf(slot));
    // No start came after ours (a stop may have freed the slot): the result
    // is ours to tell. Otherwise it would overwrite the newer run's status.
    if (lastStartOf(slot).load() == handle) {
        DoneCallBackType* callback = slot.pCallBack.load();
        if (callback != nullptr) {
            inCallback = &slot;
            callback(result);
            inCallback = nullptr;
        }
    }
    int expected = handle;
    slot.htWorker.compare_exchange_strong(expected, 0);
    return result;
}

void* flashThread(void* data)
{
    FlashActivityLights(data);
    return nullptr;
}

void* firmwareThread(void* data)
{
    DoFWDownload(data);
    return nullptr;
}

ErrorType startWorker(WorkerInfoType& slot, WorkerBlock* block, void* (*run)(void*))
{
    std::unique_lock<std::recursive_mutex> hold(lockOf(slot));
    if (slot.htWorker.load() != 0) {
        hold.unlock();
        free(block);
        return ERR_WORKER_BUSY;
    }
    block->handle = newHandle();
    slot.htWorker.store(block->handle);
    lastStartOf(slot).store(block->handle);
    hold.unlock();
    const int handle = block->handle;
    pthread_t thread;
    int rc = pthread_create(&thread, nullptr, run, block);
    if (rc != 0) {
        int expected = handle;
        slot.htWorker.compare_exchange_strong(expected, 0);
        free(block);
        return static_cast<ErrorType>(rc);
    }
    pthread_detach(thread);
    return 0;
}

// The adapter count a caller last obtained from CountAdapterUnits: the room
// its adapter table has, since GetAllAdapterInfo takes no capacity. The
// bus can gain adapters between the count and the fill; the fill never
// writes past the count. A thread's own count wins over the process's
// latest, so concurrent callers each keep to the table they sized.
thread_local bool threadCounted = false;
thread_local Index threadAdapterCount = 0;
std::atomic<bool> processCounted{false};
std::atomic<Index> processAdapterCount{0};

void noteAdapterCount(Index count)
{
    threadAdapterCount = count;
    threadCounted = true;
    processAdapterCount.store(count);
    processCounted.store(true);
}

Index adapterRoom()
{
    if (threadCounted)
        return threadAdapterCount;
    return processCounted.load() ? processAdapterCount.load() : 0;
}

// A text of the SCSI library into a record field: at most the field's width,
// never past the source field, the rest zero.
void copyField(char* to, size_t toWidth, const char* from, size_t fromWidth)
{
    size_t n = 0;
    size_t limit = toWidth < fromWidth ? toWidth : fromWidth;
    while (n < limit && from[n] != '\0')
        ++n;
    memset(to, 0, toWidth);
    memcpy(to, from, n);
}

// The unit list of the bus; null with *rc set on failure.
DriveInfoType* unitList(Index count, ErrorType* rc)
{
    if (count > kMaxUnits) {
        *rc = ERR_NO_MEMORY;
        return nullptr;
    }
    DriveInfoType* list = static_cast<DriveInfoType*>(calloc(count ? count : 1, sizeof(DriveInfoType)));
    if (list == nullptr) {
        *rc = ERR_NO_MEMORY;
        return nullptr;
    }
    // Units pulled since the count leave entries unfilled: they read as "no
    // device" (type 1Fh), never as a disk at adapter 0, channel 0, target 0.
    for (Index i = 0; i < count; ++i)
        list[i].disk.deviceType = kNoDevice;
    *rc = ScsiGetAllDrives(list, count);
    if (*rc != 0) {
        free(list);
        return nullptr;
    }
    return list;
}

bool isDisk(const DriveInfoType& unit)
{
    return (unit.disk.deviceType & 0x1F) == 0;
}

// Both kinds of run share one slot each and are refused alike: while the
// slot's run goes, and from inside that slot's callback (see inCallback).
ErrorType newRun(WorkerInfoType& slot, int adaptertype, int adapternum, int channel, int target, WorkerBlock** blockRet)
{
    if (inCallback == &slot || slot.htWorker.load() != 0)
        return ERR_WORKER_BUSY;
    uint32_t id = 0;
    ErrorType rc = ScsiMapAdapter(static_cast<uint8_t>(adaptertype), static_cast<uint8_t>(adapternum), &id, 1);
    if (rc != 0)
        return rc;
    WorkerBlock* block = static_cast<WorkerBlock*>(calloc(1, sizeof(WorkerBlock)));
    if (block == nullptr)
        return ERR_NO_MEMORY;
    block->params.idAdapter = id;
    block->params.channel = static_cast<uint8_t>(channel);
    block->params.target = static_cast<uint8_t>(target);
    *blockRet = block;
    return 0;
}

}   // namespace

extern "C" {

ErrorType InitializeDiags(CageInfoType* pSFCageMapRet, int* pnCagesRet)
{
    int count = 0;
    ErrorType rc = static_cast<ErrorType>(DiscoverHSCages(&count));
    if (rc == 0 && count > QX_CAGES_MAX)
        count = QX_CAGES_MAX;
    if (rc == 0 && count < 0)
        count = 0;
    if (rc == 0 && pSFCageMapRet != nullptr) {
        for (int i = 0; i < count; ++i) {
            CageDescType desc;
            memset(&desc, 0, sizeof desc);
            rc = static_cast<ErrorType>(HSCageGetDesc(i, &desc));
            if (rc != 0)
                break;
            CageInfoType& cage = pSFCageMapRet[i];
            unsigned bays = desc.nBays < QX_CAGE_MAX_BAYS ? desc.nBays : QX_CAGE_MAX_BAYS;
            cage.cageAddr = desc.cageAddr;
            cage.nBays = static_cast<uint16_t>(bays);
            for (unsigned j = 0; j < bays; ++j)
                cage.rgBays[j] = desc.rgBays[j];
        }
    }
    if (pnCagesRet != nullptr)
        *pnCagesRet = count;
    return rc;
}

ErrorType DeInitializeDiags(void)
{
    StopActivity();
    ReleaseAdapterList();
    return 0;
}

ErrorType StopActivity(void)
{
    if (g_Flasher.htWorker.load() == 0)
        return 0;
    ErrorType rc = ScsiExerciseTargets(0, 0, 0, 0);
    std::lock_guard<std::recursive_mutex> hold(flasherLock);
    g_Flasher.htWorker.store(0);
    return rc;
}

ErrorType ReleaseAdapterList(void)
{
    for (uint32_t i = 0; ScsiCloseAdapter(i) == 0; ++i) {
    }
    return 0;
}

void SetActivityCallback(DoneCallBackType* pCallback)
{
    g_Flasher.pCallBack.store(pCallback);
}

ErrorType FlashDriveActivityLight(int adaptertype, int adapternum, int channel, int target, Index passes)
{
    if (passes == 0) {
        StopActivity();
        return 0;
    }
    WorkerBlock* block = nullptr;
    ErrorType rc = newRun(g_Flasher, adaptertype, adapternum, channel, target, &block);
    if (rc != 0)
        return rc;
    block->params.option = passes & 0xFFFFu;
    return startWorker(g_Flasher, block, flashThread);
}

ErrorType FlashActivityLightAllDrives(int adaptertype, int adapternum, int channel, Index passes)
{
    return FlashDriveActivityLight(adaptertype, adapternum, channel, 255, passes);
}

ErrorType FlashActivityLights(void* data)
{
    WorkerBlock* block = static_cast<WorkerBlock*>(data);
    ErrorType rc = ScsiExerciseTargets(static_cast<uint8_t>(block->params.idAdapter), block->params.channel,
                                       block->params.target, static_cast<uint32_t>(block->params.option));
    return endRun(g_Flasher, block, rc);
}

ErrorType SFAdjustPowerLED(int TargetID, int cageaddr, Index level)
{
    int count = 0;
    ErrorType rc = static_cast<ErrorType>(DiscoverHSCages(&count));
    if (rc != 0)
        return rc;
    const uint16_t address = static_cast<uint16_t>(cageaddr);
    const uint8_t target = static_cast<uint8_t>(TargetID);
    for (int i = 0; i < count; ++i) {
        CageDescType desc;
        memset(&desc, 0, sizeof desc);
        rc = static_cast<ErrorType>(HSCageGetDesc(i, &desc));
        if (rc != 0)
            return rc;
        if (desc.cageAddr != address)
            continue;
        unsigned bays = desc.nBays < HSW_MAX_BAYS ? desc.nBays : HSW_MAX_BAYS;
        for (unsigned j = 0; j < bays; ++j)
            if (desc.rgBays[j].idTarget == target)
                return static_cast<ErrorType>(HSCageAdjustLED(i, static_cast<int>(j), level));
        return ERR_TARGET_NOT_IN_CAGE;
    }
    return ERR_CAGE_NOT_FOUND;
}

ErrorType SFStartFlashPower(int TargetID, int cageaddr)
{
    return SFAdjustPowerLED(TargetID, cageaddr, 1);
}

ErrorType SFStopFlashPower(int TargetID, int cageaddr)
{
    return SFAdjustPowerLED(TargetID, cageaddr, 0);
}

void SetFormatCallback(DoneCallBackType* pCallback)
{
    g_Format.pCallBack.store(pCallback);
}

ErrorType DeepFormatDrive(int, int, int, int)
{
    return ERR_NOT_SUPPORTED;
}

void SetFirmwareCallback(DoneCallBackType* pCallback)
{
    g_Firmware.pCallBack.store(pCallback);
}

ErrorType UpdateDriveFWImage(int adaptertype, int adapternum, int channel, int target, sdType sdImage)
{
    WorkerBlock* block = nullptr;
    ErrorType rc = newRun(g_Firmware, adaptertype, adapternum, channel, target, &block);
    if (rc != 0)
        return rc;
    block->image = sdImage;
    block->params.option = reinterpret_cast<uintptr_t>(&block->image);
    return startWorker(g_Firmware, block, firmwareThread);
}

ErrorType DoFWDownload(void* data)
{
    WorkerBlock* block = static_cast<WorkerBlock*>(data);
    const sdType* image = reinterpret_cast<const sdType*>(block->params.option);
    ErrorType rc = ScsiFWDownload(static_cast<uint8_t>(block->params.idAdapter), block->params.channel,
                                  block->params.target, image->pb, image->cb, 0);
    return endRun(g_Firmware, block, rc);
}

ErrorType GetRaidLevel(int adapternum, int channel, int target, Index* piLevelRet)
{
    return ScsiGetRaidLevel(static_cast<uint8_t>(adapternum), static_cast<uint8_t>(channel),
                            static_cast<uint8_t>(target), piLevelRet);
}

uint32_t GetAllDriveLetters(int adapternum, int channel, int target)
{
    return ScsiGetDrivesMask(static_cast<uint8_t>(adapternum), static_cast<uint8_t>(channel),
                             static_cast<uint8_t>(target));
}

ErrorType CountAdapterUnits(Index* pnTargetsRet, Index* pnAdaptersRet)
{
    Index units = 0;
    ErrorType rc = ScsiCountAllUnits(pnAdaptersRet, &units);
    if (rc == 0 && pnAdaptersRet != nullptr)
        noteAdapterCount(*pnAdaptersRet);
    if (rc != 0 || pnTargetsRet == nullptr)
        return rc;
    DriveInfoType* list = unitList(units, &rc);
    if (list == nullptr)
        return rc;
    Index disks = 0;
    for (Index i = 0; i < units; ++i)
        disks += isDisk(list[i]) ? 1 : 0;
    free(list);
    *pnTargetsRet = disks;
    return 0;
}

ErrorType GetAllDiskConfigInfo(DriveConfigInfoType* pDataRet, Index nDisksMax)
{
    Index units = 0;
    ErrorType rc = ScsiCountAllUnits(nullptr, &units);
    if (rc != 0 || nDisksMax == 0)
        return rc;
    DriveInfoType* list = unitList(units, &rc);
    if (list == nullptr)
        return rc;
    memset(pDataRet, 0, static_cast<size_t>(nDisksMax) * sizeof(DriveConfigInfoType));
    Index filled = 0;
    for (Index i = 0; i < units && filled < nDisksMax; ++i) {
        const DriveInfoType& unit = list[i];
        if (!isDisk(unit))
            continue;
        DriveConfigInfoType& rec = pDataRet[filled++];
        rec.adapterID = unit.addr.idAdapter;
        rec.channelID = unit.addr.idChannel;
        rec.targetID = unit.addr.idTarget;
        copyField(rec.pProductRev, sizeof rec.pProductRev, unit.disk.szFWRev, sizeof unit.disk.szFWRev);
        rec.nVendorNameID = static_cast<int32_t>(unit.disk.idVendor);
        copyField(rec.pDateCode, sizeof rec.pDateCode, unit.disk.szDateCode, sizeof unit.disk.szDateCode);
        copyField(rec.pSerialNum, sizeof rec.pSerialNum, unit.disk.szSerialNum, sizeof unit.disk.szSerialNum);
        copyField(rec.pProductID, sizeof rec.pProductID, unit.disk.szProductID, sizeof unit.disk.szProductID);
        rec.dwVolumns = unit.disk.maskVolumes;
        rec.bRaidLevel = static_cast<uint8_t>(unit.disk.iRaidLevel);
    }
    free(list);
    return 0;
}

ErrorType GetAllAdapterInfo(AdapterScsiInfoType* pDataRet)
{
    Index adapters = 0;
    ErrorType rc = ScsiCountAllUnits(&adapters, nullptr);
    if (rc != 0)
        return rc;
    // Adapters added since the caller counted have no record in its table;
    // records of adapters removed since are left as the caller set them.
    const Index room = adapterRoom();
    if (adapters > room)
        adapters = room;
    for (Index i = 0; i < adapters; ++i) {
        HBADescType desc;
        memset(&desc, 0, sizeof desc);
        rc = ScsiGetAdapterDetails(i, &desc);
        if (rc != 0)
            return rc;
        AdapterScsiInfoType& rec = pDataRet[i];
        rec.nPort = i;
        rec.nClass = desc.idClass;
        copyField(rec.pName, sizeof rec.pName, desc.szName, sizeof desc.szName);
        copyField(rec.pMfg, sizeof rec.pMfg, desc.szBrand, sizeof desc.szBrand);
        copyField(rec.pDriverVersion, sizeof rec.pDriverVersion, desc.szDriverVersion, sizeof desc.szDriverVersion);
    }
    return 0;
}

ErrorType ReadDriveLogPage(int adapternum, int channel, int target, sdType sdLogToRead)
{
    return ScsiReadLogPage32h(static_cast<uint8_t>(adapternum), static_cast<uint8_t>(channel),
                              static_cast<uint8_t>(target), sdLogToRead.pb, sdLogToRead.cb);
}

ErrorType WriteDriveLogPage(int adapternum, int channel, int target, sdType sdLog, Index)
{
    return ScsiWriteLogPage32h(static_cast<uint8_t>(adapternum), static_cast<uint8_t>(channel),
                               static_cast<uint8_t>(target), sdLog.pb, sdLog.cb);
}

ErrorType GetDriveReadiness(int adaptertype, int adapternum, int channel, int target, Index* piLevelRet)
{
    uint32_t id = 0;
    ErrorType rc = ScsiMapAdapter(static_cast<uint8_t>(adaptertype), static_cast<uint8_t>(adapternum), &id, 1);
    if (rc != 0)
        return rc;
    return ScsiDriveReadiness(static_cast<uint8_t>(id), static_cast<uint8_t>(channel), static_cast<uint8_t>(target),
                              piLevelRet);
}

}   // extern "C"
