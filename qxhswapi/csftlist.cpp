#include "csftlist.h"

#include "clock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

CSAFteList vSAFteList;

namespace {

// Freshness of the buffered slot status: before a write it must be almost
// current, a read may serve what is a little older.
const int64_t kFreshForWriteMs = 300;
const int64_t kFreshForReadMs = 15000;

void sleepMs(long ms)
{
    // nanosleep stores the unslept time back into left, so a signal only resumes the wait instead
    // of cutting it short. 400 ms becomes {0, 400000000}.
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}   // namespace

namespace safte {

void InquiryCdb(uint8_t cdb[6])
{
    const uint8_t bytes[6] = {0x12, 0x00, 0x00, 0x00, 0x60, 0x00};
    memcpy(cdb, bytes, 6);
}

void TestUnitReadyCdb(uint8_t cdb[6])
{
    memset(cdb, 0, 6);
}

namespace {

// READ BUFFER (0x3C) and WRITE BUFFER (0x3B) in mode 1, with the buffer id
// and the transfer length big-endian.
void BufferCdb(uint8_t opcode, uint8_t bufferId, uint16_t length, uint8_t cdb[10])
{
    memset(cdb, 0, 10);
    cdb[0] = opcode;
    cdb[1] = 0x01;
    cdb[2] = bufferId;
    cdb[7] = static_cast<uint8_t>(length >> 8);
    cdb[8] = static_cast<uint8_t>(length & 0xFF);
}

}   // namespace

void ReadBufferCdb(uint8_t bufferId, uint16_t length, uint8_t cdb[10])
{
    BufferCdb(0x3C, bufferId, length, cdb);
}

void WriteBufferCdb(uint16_t length, uint8_t cdb[10])
{
    BufferCdb(0x3B, 0x00, length, cdb);
}

uint16_t EnclosureAddress(SCSIAddressType addr)
{
    // Bits outside each field are masked off before the shift, so an oversized id cannot spill
    // into its neighbour. Target 0x85, channel 0x12, adapter 0x13 give 0x85 | 0x200 | 0x3000 =
    // 0x3285.
    return static_cast<uint16_t>((addr.idTarget & 0x7F) | 0x80 | (addr.idChannel & 0x0F) << 8 |
                                 (addr.idAdapter & 0x0F) << 12);
}

uint8_t ProductType(const char productId[16])
{
    // cbProduct is how many leading characters must match, ignoring case. The first row needs all
    // 16, the other two accept whatever follows their six characters, so "ktx604 bay" still gives
    // 0x30.
    static const struct {
        const char* pszProduct;
        uint8_t cbProduct;
        uint8_t bType;
    } vSAFtes[] = {
        {"ENCL-A; X80/R SP", 16, 0x13},
        {"KTX604", 6, 0x30},
        {"K7731Z", 6, 0x30},
    };
    for (const auto& row : vSAFtes)
        if (strncasecmp(productId, row.pszProduct, row.cbProduct) == 0)
            return row.bType;
    // An unlisted product still gets a nonzero type, because GetTargetSAFteType uses 0 to say that
    // the unit is no SAF-TE processor.
    return SAFTE_TYPE_ANY;
}

}   // namespace safte

CSAFteController::CSAFteController(SCSIAddressType address, uint8_t type)
    : nSlots(0), Addr(address), bType(type != 0 ? type : SAFTE_TYPE_ANY), sdData{nullptr, 0}, dataAge(0),
      fDataValid(false), fAdapterKnown(true)
{
    // 0x80 marks a slot without a bay, which FFindSlot refuses to look up, so no target matches
    // before AllocateDataArea fills in the real ids.
    memset(rgIdTargets, 0x80, sizeof rgIdTargets);
}

CSAFteController::CSAFteController(uint8_t idAdapter, uint8_t idTarget, uint8_t type)
    : nSlots(0), Addr{idTarget, 0, idAdapter}, bType(type != 0 ? type : SAFTE_TYPE_ANY), sdData{nullptr, 0}, dataAge(0),
      fDataValid(false), fAdapterKnown(idTarget != 0)
{
    memset(rgIdTargets, 0x80, sizeof rgIdTargets);
}

CSAFteController::~CSAFteController()
{
    ReleaseSAFte();
}

void CSAFteController::SetSCSIAddress(SCSIAddressType address)
{
    Addr = address;
    fAdapterKnown = true;
}

bool CSAFteController::FIsSameAddr(SCSIAddressType address) const
{
    // A target of 0xFF in the argument matches any processor on that adapter and channel;
    // FindSAFteController uses this to search a whole bus.
    return fAdapterKnown && Addr.idAdapter == address.idAdapter && Addr.idChannel == address.idChannel &&
           (Addr.idTarget == address.idTarget || address.idTarget == 0xFF);
}

// The status is consulted only for slots whose id matches. If it cannot be read, the first
// matching slot is still returned, so a lookup can succeed without status. *piSlotRet is left
// alone when nothing matches.
bool CSAFteController::FFindSlot(uint8_t idTarget, Index* piSlotRet)
{
    if (idTarget == 0x80)
        return false;
    bool found = false;
    Index first = 0;
    for (Index i = 0; i < nSlots; ++i) {
        if (rgIdTargets[i] != idTarget)
            continue;
        if (!found) {
            found = true;
            first = i;
        }
        // Two slots claiming one id: the one holding the drive is its slot.
        if (RefreshData(false) == 0 && (Slot(i)->bInsert & 1) != 0) {
            first = i;
            break;
        }
    }
    if (found && piSlotRet != nullptr)
        *piSlotRet = first;
    return found;
}

bool CSAFteController::FIsTargetPresent(uint8_t idTarget)
{
    Index slot;
    if (RefreshData(false) != 0 || !FFindSlot(idTarget, &slot))
        return false;
    return (Slot(slot)->bInsert & 1) != 0;
}

uint32_t CSAFteController::AccessSAFte()
{
    if (!fAdapterKnown)
        return SAFTE_ERR_NO_CONTROLLER;
    uint32_t rc = InitSAFte();
    // A half-opened controller gives back its buffer and adapter here, and the caller gets the
    // code of the step that failed.
    if (rc != 0)
        ReleaseSAFte();
    return rc;
}

uint32_t CSAFteController::InitSAFte()
{
    // The first command after a reset may report the reset itself.
    SAFteTestUnitReady();
    uint32_t rc = SAFteTestUnitReady();
    if (rc != 0)
        return rc;
    return AllocateDataArea();
}

void CSAFteController::ReleaseSAFte()
{
    ReleaseData(false);
    if (fAdapterKnown)
        ScsiCloseAdapter(Addr.idAdapter);
}

uint32_t CSAFteController::SAFteTestUnitReady()
{
    if (!fAdapterKnown)
        return SAFTE_ERR_NO_CONTROLLER;
    uint8_t cdb[6];
    safte::TestUnitReadyCdb(cdb);
    return ScsiIssueDeviceCmd(Addr.idAdapter, Addr.idChannel, Addr.idTarget, cdb, sizeof cdb, nullptr, 0);
}

// Grows the shared buffer and never shrinks it. The old contents are not carried over, so whatever
// is still needed must be copied out before a call that may grow it.
uint32_t CSAFteController::EnsureBuffer(uint32_t cbData)
{
    if (sdData.cb >= cbData)
        return 0;
    // The old buffer stays until the new one exists.
    uint8_t* pb = static_cast<uint8_t*>(calloc(cbData, 1));
    if (pb == nullptr)
        return SAFTE_ERR_NO_MEMORY;
    free(sdData.pb);
    sdData.pb = pb;
    sdData.cb = cbData;
    return 0;
}

uint32_t CSAFteController::SAFteReadOperation(uint8_t bCmd, uint32_t cbData)
{
    if (!fAdapterKnown)
        return SAFTE_ERR_NO_CONTROLLER;
    uint32_t rc = EnsureBuffer(cbData);
    if (rc != 0)
        return rc;
    // The processor may give fewer bytes than asked: none of an earlier
    // answer may show through.
    memset(sdData.pb, 0, sdData.cb);
    // All buffer ids are read into the same memory, so any read, even a failed one, destroys the
    // cached slot status. RefreshData sets the flag again after a good status read.
    fDataValid = false;
    uint8_t cdb[10];
    safte::ReadBufferCdb(bCmd, static_cast<uint16_t>(cbData), cdb);
    return ScsiIssueDeviceCmd(Addr.idAdapter, Addr.idChannel, Addr.idTarget, cdb, sizeof cdb, sdData.pb, sdData.cb);
}

uint32_t CSAFteController::SAFteSendOperation(uint8_t bCmd, sdType sdBuffer)
{
    if (!fAdapterKnown)
        return SAFTE_ERR_NO_CONTROLLER;
    sdBuffer.pb[0] = bCmd;
    uint8_t cdb[10];
    safte::WriteBufferCdb(static_cast<uint16_t>(sdBuffer.cb), cdb);
    return ScsiSendDeviceData(Addr.idAdapter, Addr.idChannel, Addr.idTarget, cdb, sizeof cdb, sdBuffer.pb, sdBuffer.cb);
}

// Buffer 0 gives the counts of fans, supplies and slots in its first three bytes. Buffer 1 holds
// one byte per fan and per supply ahead of the slot ids. With 2 fans, 1 supply and 3 slots, the
// ids are bytes 3 to 5.
uint32_t CSAFteController::AllocateDataArea()
{
    uint32_t rc = SAFteReadOperation(0, 64);
    if (rc != 0)
        return rc;
    // The counts are copied out now because the next read clears the buffer they sit in.
    uint32_t nFans = sdData.pb[0], nSupplies = sdData.pb[1], n = sdData.pb[2];
    // The cap bounds every later loop over rgIdTargets and the write data: a processor that
    // reports 40 slots is handled as having 32.
    nSlots = n > Index(SAFTE_MAX_SLOTS) ? Index(SAFTE_MAX_SLOTS) : n;
    uint32_t idOffset = nFans + nSupplies;
    rc = SAFteReadOperation(1, nFans + nSupplies + nSlots + 80);
    if (rc != 0)
        return rc;
    memset(rgIdTargets, 0x80, sizeof rgIdTargets);
    for (Index i = 0; i < nSlots; ++i)
        rgIdTargets[i] = sdData.pb[idOffset + i];
    // Status takes 4 bytes a slot, which can exceed what the id read needed: 32 slots need 128
    // bytes. Growing drops the contents, but the ids are already copied.
    return EnsureBuffer(4 * nSlots);
}

uint32_t CSAFteController::RefreshData(bool fMustBeFresh)
{
    // The clock is read before the command goes out, so the time the command takes counts towards
    // the age of the data.
    int64_t now = monotonicMs();
    int64_t limit = fMustBeFresh ? kFreshForWriteMs : kFreshForReadMs;
    // The limit itself is already too old: status aged exactly 300 ms is read again before a
    // write.
    if (fDataValid && now - static_cast<int64_t>(dataAge) < limit)
        return 0;
    uint32_t rc = SAFteReadOperation(4, sdData.cb);
    if (rc != 0)
        return rc;
    if (sdData.cb < 4 * nSlots)
        return SAFTE_ERR_NO_MEMORY;
    dataAge = static_cast<uint64_t>(now);
    fDataValid = true;
    return 0;
}

uint32_t CSAFteController::CommitNewStatus()
{
    if (!fAdapterKnown)
        return SAFTE_ERR_NO_CONTROLLER;
    uint8_t data[1 + 3 * SAFTE_MAX_SLOTS];
    memset(data, 0, sizeof data);
    for (Index i = 0; i < nSlots; ++i)
        memcpy(data + 1 + 3 * size_t(i), &Slot(i)->state, 3);
    sdType out = {data, 1 + 3 * nSlots};
    uint32_t rc = SAFteSendOperation(0x10, out);
    // What the processor did with a failed write is unknown: the next use
    // reads its status again.
    if (rc != 0)
        fDataValid = false;
    return rc;
}

uint32_t CSAFteController::GetSlotStatus(Index iSlot, DeviceStatusType* pStateRet)
{
    if (iSlot >= nSlots)
        return SAFTE_ERR_NO_SLOT;
    uint32_t rc = RefreshData(false);
    if (rc != 0)
        return rc;
    // The caller gets a copy, because the buffer is cleared by the next read and may be replaced
    // when it grows.
    if (pStateRet != nullptr)
        *pStateRet = *Slot(iSlot);
    return 0;
}

uint32_t CSAFteController::SetSlotStatus(Index iSlot, DeviceStateType State)
{
    if (iSlot >= nSlots)
        return SAFTE_ERR_NO_SLOT;
    // The write carries all slots, so the others must be nearly current too, or old flags would be
    // written back over newer ones.
    uint32_t rc = RefreshData(true);
    if (rc != 0)
        return rc;
    Slot(iSlot)->state = State;
    return CommitNewStatus();
}

uint32_t CSAFteController::GetDriveStatus(uint8_t idTarget, DeviceStatusType* pStateRet)
{
    Index slot;
    if (!FFindSlot(idTarget, &slot))
        return SAFTE_ERR_NO_SLOT;
    return GetSlotStatus(slot, pStateRet);
}

uint32_t CSAFteController::SetDriveStatus(uint8_t idTarget, DeviceStateType State)
{
    Index slot;
    if (!FFindSlot(idTarget, &slot))
        return SAFTE_ERR_NO_SLOT;
    return SetSlotStatus(slot, State);
}

// Drops the buffer and its cached status; the slot count and ids stay. With fDeleteAdapter the
// address is forgotten as well, and later commands return SAFTE_ERR_NO_CONTROLLER without reaching
// the bus.
void CSAFteController::ReleaseData(bool fDeleteAdapter)
{
    free(sdData.pb);
    sdData.pb = nullptr;
    sdData.cb = 0;
    dataAge = 0;
    fDataValid = false;
    if (fDeleteAdapter)
        fAdapterKnown = false;
}

// Applies bNewStatus to every slot, empty ones included. A failure or warning takes away the
// normal bit but keeps the other flag, so 0x40 with failure becomes 0x42. A value of 0 clears both
// flags without setting normal: 0x02 becomes 0x00 and 0x01 stays.
uint32_t CSAFteController::ResetAllDrives(uint8_t bNewStatus)
{
    uint32_t rc = RefreshData(true);
    if (rc != 0)
        return rc;
    for (Index i = 0; i < nSlots; ++i) {
        uint8_t& status = Slot(i)->state.bStatus;
        if ((bNewStatus & (SAFTE_SLOT_FAILURE | SAFTE_SLOT_WARNING)) != 0)
            status &= static_cast<uint8_t>(~SAFTE_SLOT_NORMAL);
        else
            status &= static_cast<uint8_t>(~(SAFTE_SLOT_FAILURE | SAFTE_SLOT_WARNING));
        status |= bNewStatus;
    }
    return CommitNewStatus();
}

uint32_t CSAFteController::TestPattern()
{
    uint32_t rc = RefreshData(true);
    if (rc != 0)
        return rc;
    // The states must be saved before the first pattern write, since ResetAllDrives changes the
    // buffer in place.
    DeviceStateType saved[SAFTE_MAX_SLOTS];
    for (Index i = 0; i < nSlots; ++i)
        saved[i] = Slot(i)->state;

    rc = ResetAllDrives(SAFTE_SLOT_FAILURE);
    if (rc == 0) {
        sleepMs(400);
        rc = ResetAllDrives(SAFTE_SLOT_WARNING);
    }
    if (rc == 0)
        sleepMs(400);
    // Every slot gets back what it showed before, a failure too.
    uint32_t restored = RefreshData(true);
    if (restored == 0) {
        for (Index i = 0; i < nSlots; ++i)
            Slot(i)->state = saved[i];
        restored = CommitNewStatus();
    }
    return rc != 0 ? rc : restored;
}

uint32_t CSAFteController::GetEnclosureInfo(CageDescType* pCageDescRet)
{
    uint32_t rc = RefreshData(false);
    if (rc != 0)
        return rc;
    // Cleared only after the status read succeeded, so on an error the caller's structure is
    // unchanged.
    memset(pCageDescRet, 0, sizeof *pCageDescRet);
    pCageDescRet->cageAddr = safte::EnclosureAddress(Addr);
    pCageDescRet->nBays = static_cast<uint16_t>(nSlots > Index(HSW_MAX_BAYS) ? Index(HSW_MAX_BAYS) : nSlots);
    pCageDescRet->idAdapter = Addr.idAdapter;
    pCageDescRet->idChannel = Addr.idChannel;
    pCageDescRet->bType = bType;
    pCageDescRet->reserved = 0;
    for (Index i = 0; i < pCageDescRet->nBays; ++i) {
        pCageDescRet->rgBays[i].idTarget = rgIdTargets[i];
        pCageDescRet->rgBays[i].bPresent = Slot(i)->bInsert & 1;
        pCageDescRet->rgBays[i].location = static_cast<uint16_t>(i);
    }
    return 0;
}

CSAFteList::CSAFteList() : nControllers(0)
{
    memset(rgpSAFte, 0, sizeof rgpSAFte);
}

CSAFteList::~CSAFteList()
{
    ReleaseList(false);
}

CSAFteController* CSAFteList::FindSAFteController(SCSIAddressType addr, Index* piUnitRet)
{
    CSAFteController* suspect = nullptr;
    Index suspectIndex = 0;
    SCSIAddressType bus = addr;
    // addr names a drive, not the processor, so the target is widened to match each processor on
    // the bus.
    bus.idTarget = 0xFF;
    for (Index i = 0; i < nControllers; ++i) {
        CSAFteController* c = rgpSAFte[i];
        if (!c->FIsSameAddr(bus))
            continue;
        // Remembered before the presence test, so that the last controller on the bus remains as
        // the answer when none has the drive inserted.
        suspect = c;
        suspectIndex = i;
        if (c->FIsTargetPresent(addr.idTarget))
            break;
    }
    if (suspect != nullptr && piUnitRet != nullptr)
        *piUnitRet = suspectIndex;
    return suspect;
}

CSAFteController* CSAFteList::GetSAFteCtlr(SCSIAddressType addr)
{
    for (Index i = 0; i < nControllers; ++i)
        if (rgpSAFte[i]->FIsSameAddr(addr))
            return rgpSAFte[i];
    return nullptr;
}

bool CSAFteList::AddSAFteCtlr(CSAFteController* pSAFte)
{
    if (nControllers >= SAFTE_MAX_CONTROLLERS)
        return false;
    // From here the list owns the object and ReleaseList deletes it. When the list is full,
    // ownership stays with the caller.
    rgpSAFte[nControllers++] = pSAFte;
    return true;
}

void CSAFteList::ReleaseList(bool fReset)
{
    for (Index i = 0; i < nControllers; ++i) {
        // The reset has to come before ReleaseData, which drops the address and buffer it needs.
        // Its result is ignored so that a silent processor does not stop the list from being
        // emptied.
        if (fReset)
            rgpSAFte[i]->ResetAllDrives(0);
        rgpSAFte[i]->ReleaseData(true);
        delete rgpSAFte[i];
        rgpSAFte[i] = nullptr;
    }
    nControllers = 0;
}
