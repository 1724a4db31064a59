// The controller objects behind the SAF-TE entry points, and their list.
#ifndef QX_CSFTLIST_H
#define QX_CSFTLIST_H

#include "safte.h"

#include <cstdint>

#pragma pack(push, 1)

// The state bytes of one slot, as READ BUFFER 4 gives them and WRITE
// BUFFER 10h takes them.
typedef struct {
    uint8_t bStatus;
    uint8_t bReserved1;
    uint8_t bReserved2;
} DeviceStateType;

typedef struct {
    DeviceStateType state;
    uint8_t bInsert;   // bit 0: a drive is inserted
} DeviceStatusType;

#pragma pack(pop)

enum { SAFTE_MAX_SLOTS = 32, SAFTE_MAX_CONTROLLERS = 16 };

// SCSI commands of the processor: CDB and data layouts.
namespace safte {
// INQUIRY of 96 bytes.
void InquiryCdb(uint8_t cdb[6]);
void TestUnitReadyCdb(uint8_t cdb[6]);
void ReadBufferCdb(uint8_t bufferId, uint16_t length, uint8_t cdb[10]);
void WriteBufferCdb(uint16_t length, uint8_t cdb[10]);
// The enclosure address of a processor: target bits 0-6, bit 7 set,
// channel bits 8-11, adapter bits 12-15.
uint16_t EnclosureAddress(SCSIAddressType addr);
// The controller type of a SAF-TE processor's product id (16 bytes).
uint8_t ProductType(const char productId[16]);
}   // namespace safte

class CSAFteController {
public:
    CSAFteController(SCSIAddressType address, uint8_t bType);
    // Channel 0; a target id of 0 leaves the address invalid.
    CSAFteController(uint8_t idAdapter, uint8_t idTarget, uint8_t bType);
    ~CSAFteController();
    CSAFteController(const CSAFteController&) = delete;
    CSAFteController& operator=(const CSAFteController&) = delete;

    void SetSCSIAddress(SCSIAddressType address);
    bool FIsSameAddr(SCSIAddressType address) const;
    // Is a drive inserted in the slot of idTarget? False also when the
    // status cannot be read.
    bool FIsTargetPresent(uint8_t idTarget);
    // The slot holding idTarget: a slot with a drive inserted first, then
    // the first slot of that id. Slots without a drive bay (id 0x80) are
    // never found.
    bool FFindSlot(uint8_t idTarget, Index* piSlotRet);
    uint32_t AccessSAFte();
    void ReleaseSAFte();
    uint32_t GetDriveStatus(uint8_t idTarget, DeviceStatusType* pStateRet);
    uint32_t SetDriveStatus(uint8_t idTarget, DeviceStateType State);
    // The same by slot index (SAFTE_ERR_NO_SLOT past the last slot).
    uint32_t GetSlotStatus(Index iSlot, DeviceStatusType* pStateRet);
    uint32_t SetSlotStatus(Index iSlot, DeviceStateType State);
    void ReleaseData(bool fDeleteAdapter);
    uint32_t ResetAllDrives(uint8_t bNewStatus);
    // Runs the light test pattern and restores every slot's state.
    uint32_t TestPattern();
    uint32_t GetEnclosureInfo(CageDescType* pCageDescRet);

    Index GetSlotCount() const { return nSlots; }
    uint8_t GetSlotTarget(Index iSlot) const { return iSlot < nSlots ? rgIdTargets[iSlot] : 0x80; }
    SCSIAddressType GetAddress() const { return Addr; }

private:
    uint32_t InitSAFte();
    uint32_t SAFteTestUnitReady();
    uint32_t SAFteReadOperation(uint8_t bCmd, uint32_t cbData);
    uint32_t SAFteSendOperation(uint8_t bCmd, sdType sdBuffer);
    uint32_t AllocateDataArea();
    uint32_t EnsureBuffer(uint32_t cbData);
    uint32_t RefreshData(bool fMustBeFresh);
    uint32_t CommitNewStatus();
    DeviceStatusType* Slot(Index iSlot) { return reinterpret_cast<DeviceStatusType*>(sdData.pb) + iSlot; }

    uint8_t rgIdTargets[SAFTE_MAX_SLOTS];
    Index nSlots;
    SCSIAddressType Addr;
    uint8_t bType;
    sdType sdData;
    // When the buffer last received the slot status, on the monotonic
    // clock; meaningful only while fDataValid.
    uint64_t dataAge;
    bool fDataValid;
    bool fAdapterKnown;
};

class CSAFteList {
public:
    CSAFteList();
    ~CSAFteList();
    CSAFteList(const CSAFteList&) = delete;
    CSAFteList& operator=(const CSAFteList&) = delete;

    // The controller serving addr's bus that has its target inserted, else
    // the last one on that bus; null when none serves it.
    CSAFteController* FindSAFteController(SCSIAddressType addr, Index* piUnitRet);
    CSAFteController* GetSAFteCtlr(SCSIAddressType addr);
    // False when the list is full.
    bool AddSAFteCtlr(CSAFteController* pSAFte);
    void ReleaseList(bool fReset);

    Index Count() const { return nControllers; }
    CSAFteController* At(Index i) const { return i < nControllers ? rgpSAFte[i] : nullptr; }

private:
    Index nControllers;
    CSAFteController* rgpSAFte[SAFTE_MAX_CONTROLLERS];
};

extern CSAFteList vSAFteList;

#endif
